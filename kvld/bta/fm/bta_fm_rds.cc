// The RDS/RBDS group decoder: groups from the block stream, the repeat
// filter of PI, PTY and TP/TA, DI and MS, PS, PTYN, radiotext, clock time,
// PIN, slow labelling, transparent data, emergency warnings, the AF list
// in both methods, EON, ODA and RadioText Plus.
#include "bta/fm/bta_fm_rds.h"

#include <array>
#include <cstring>

#include "platform/log/kvl_trace.h"

namespace {

// Turns the receiver's block stream into client events. BTA_FmRDSDecode hands the bytes to decode,
// which aligns on block A, joins the tail of the last call with new data and passes each whole
// group to decode_group. That function reads PI, PTY and TP/TA, then branches on the group type to
// a decoder that gathers its pieces in bta_rds_cb and reports through send, which applies the
// client's event mask. There is one control block and one client at a time: register first, and
// reset the decoder to drop gathered data while keeping the registration.
struct tBTA_RDS_AF_DEC {
  tBTA_FM_AF_LIST list;
  UINT8 method;  // 0 not yet deduced, 1 A, 2 B
  // The tuned frequency as its one-byte AF code, not in kHz; bta_rds_decode_af_b takes it from the
  // pair that carries the count.
  UINT16 tn_freq;
  // The number of entries that completes the list: 255 while no count has been seen, 0 when the
  // station announces no list.
  UINT16 expected;
  UINT16 sample_len;
  UINT8 af_ready;
  UINT8 method_cnt;
  // The last two code pairs, oldest first; sample_len tells how many of the four bytes are filled.
  UINT8 sample[4];
  UINT8 cur_idx;
  // Set when code 250 has announced that the next frequency is an LF/MF one, and cleared once that
  // frequency is read.
  UINT8 lfmf;
  // Asks read_af to report a list that was cut short by a new count.
  UINT8 premature;
};

struct tBTA_RDS_CB {
  UINT32 event_mask;
  tBTA_RDS_CBACK* p_cback;
  UINT8 app_id, in_use, rds_type, result;
  UINT8 code_table;
  std::array<UINT8, 6> rep;  // repeat counters of items 1 PI .. 5 MS
  UINT16 pi;
  UINT8 pty, tp_ta, di, di_flag, ms;
  UINT8 di_rep;  // the DI value last reported, 0xFF none
  UINT8 pin_day, pin_hour, pin_min;
  char rt[65];
  UINT8 rt_dscptor[32];
  UINT8 rt_ab;
  // One bit for each character pair: bits 0 to 15 for block C of segments 0 to 15, bits 16 to 31
  // for block D.
  UINT32 rt_flag;
  UINT8 ptyn_flag;
  char ptyn[9];
  char ps[9];
  // ps_flag has one bit for each of the eight characters, and ps_group is the group type they came
  // from.
  UINT8 ps_flag, ps_group;
  tBTA_RDS_AF_DEC af;
  // Room for two groups. What is kept here between calls begins with a block A.
  UINT8 left[24];
  UINT8 left_len;
  struct {
    // Zero marks a free slot.
    UINT16 aid;
    UINT8 grp;
  } oda[10];
  // EON
  char eon_ps[9];
  UINT16 eon_last_pi, eon_ta_pi;
  tBTA_RDS_AF_DEC eon_af;
  UINT8 eon_ta, eon_delay;
  tBTA_RDS_RTP rtp;
  UINT32 blk_stats[4];
};

tBTA_RDS_CB bta_rds_cb;

const char* const ptystr[32][2] = {
    {"None    ", "None    "}, {"News    ", "News    "}, {"Affairs ", "Inform  "}, {"Info    ", "Sports  "},
    {"Sport   ", "Talk    "}, {"Educate ", "Rock    "}, {"Drama   ", "Cls_rock"}, {"Culture ", "Adlt_Hit"},
    {"Science ", "Soft_Rck"}, {"Varied  ", "Top_40  "}, {"Pop_M   ", "Country "}, {"Rock_M  ", "Oldies  "},
    {"Easy_M  ", "Soft    "}, {"Light_M ", "Nostalga"}, {"Classics", "Jazz    "}, {"Other_M ", "classicl"},
    {"Weather ", "R_&_B   "}, {"Finance ", "Soft_R&B"}, {"Children", "Language"}, {"Social  ", "Rel_musc"},
    {"Religion", "REL_TALK"}, {"Phone_In", "Persnlty"}, {"Travel  ", "Public  "}, {"Leisure ", "College "},
    {"Jazz    ", "        "}, {"Country ", "        "}, {"National", "        "}, {"Oldies  ", "        "},
    {"Folk_M  ", "        "}, {"Document", "Weather "}, {"TEST    ", "Test    "}, {"Alarm_! ", "ALERT_! "},
};

// One received block: d is its descriptor byte, with the block type in the high four bits and the
// error level in bits 2 and 3, and v is the 16-bit content.
struct Blk {
  UINT8 d;
  UINT16 v;
  UINT8 type() const { return UINT8(d & 0xF0); }
  UINT8 err() const { return UINT8((d >> 2) & 3); }
  bool is_a() const { return d < 0x10; }
};
struct Group {
  Blk b[4];
};

// Checks a block's position and error level together, where level 0 is the best and 3 the worst.
// The substitution works one way only: asking for 0x40 does not accept a plain block C.
bool quality(const Blk& b, UINT8 type, UINT8 max_err) {
  UINT8 t = b.type();
  if (type == 0x20 && t == 0x40) t = 0x20;  // C' stands for C
  return t == type && b.err() <= max_err;
}

bool enabled(UINT8 evt) {
  // These three events pass whatever the mask says.
  if (evt == 0 || evt == 16 || evt == 20) return true;
  // Event 16 has no mask bit, so the numbers after it move down by one: event 15 uses bit 14 and
  // event 17 uses bit 15.
  UINT32 bit = evt <= 15 ? evt - 1 : UINT32(evt) - 2;
  return (bta_rds_cb.event_mask >> bit) & 1;
}

// The data lives on the caller's stack, and its text and list pointers lead into bta_rds_cb, which
// later groups overwrite. A client must copy what it wants to keep before its callback returns.
void send(UINT8 evt, tBTA_RDS_EVT_DATA& d) {
  if (bta_rds_cb.p_cback && enabled(evt)) bta_rds_cb.p_cback(evt, &d, bta_rds_cb.app_id);
}

// A value seen in three groups in a row is reported once.
bool repeat(UINT8 item, bool changed) {
  // The counter goes 1 on the new value, 2 on the first repeat, 3 on the second, which reports and
  // returns it to 0. Zero means that nothing is waiting, so further repeats stay silent until the
  // value changes.
  UINT8& c = bta_rds_cb.rep[item];
  if (changed) {
    c = 1;
    return false;
  }
  if (c == 0) return false;
  if (++c >= 3) {
    c = 0;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------- AF lists

UINT16 af_freq(UINT8 code, UINT8 lfmf, UINT8* type) {
  if (lfmf) {
    *type = code < 16 ? 2 : 3;
    // In kHz, with two bands joined in one code range: code 1 gives 153 and code 15 gives 279,
    // then code 16 gives 531.
    return UINT16(code < 16 ? 144 + 9 * code : 387 + 9 * code);
  }
  *type = 1;
  // In steps of 10 kHz: code 1 gives 8760, which is 87.60 MHz, and code 204 gives 10790.
  return UINT16(8750 + 10 * code);
}

bool is_freq(UINT8 c) { return c >= 1 && c <= 204; }
// The count itself is the code minus 224, so 1 to 25.
bool is_count(UINT8 c) { return c >= 225 && c <= 249; }

bool af_has(const tBTA_RDS_AF_DEC& a, UINT16 f) {
  for (UINT8 i = 0; i < a.cur_idx; ++i)
    if (a.list.af_freq[i] == f) return true;
  return false;
}

// Duplicates and entries beyond BTA_FM_AF_MAX are dropped. The repeat of a list therefore does not
// move cur_idx, which read_af compares with the expected count.
void af_add(tBTA_RDS_AF_DEC& a, UINT8 code, bool front) {
  UINT8 type;
  UINT16 f = af_freq(code, a.lfmf, &type);
  if (af_has(a, f) || a.cur_idx >= BTA_FM_AF_MAX) return;
  if (front) {
    // Moves entries from the end backwards, so that none is overwritten before it has been copied.
    for (UINT8 i = a.cur_idx; i > 0; --i) {
      a.list.af_freq[i] = a.list.af_freq[i - 1];
      a.list.af_type[i] = a.list.af_type[i - 1];
    }
    a.list.af_freq[0] = f;
    a.list.af_type[0] = type;
  } else {
    a.list.af_freq[a.cur_idx] = f;
    a.list.af_type[a.cur_idx] = type;
  }
  ++a.cur_idx;
  APPL_TRACE_DEBUG("add freq [%d] ->[%d] into index [%d]", code, f, a.cur_idx);
}

// Leaves expected alone and num_af at the list's default; a caller that starts a new list sets
// both afterwards.
void af_clear_list(tBTA_RDS_AF_DEC& a) {
  a.list = tBTA_FM_AF_LIST{};
  a.cur_idx = 0;
  a.af_ready = 0;
}

// In method A the codes are a plain run of frequencies after the count. The pairs (227, 10) and
// (20, 30) announce three entries and give 8850, 8950 and 9050; the third makes the list complete.
void bta_rds_decode_af_a(tBTA_RDS_AF_DEC& a, UINT8 c1, UINT8 c2) {
  APPL_TRACE_DEBUG("method-A decode byte1 = %d byte2 = %d", c1, c2);
  // Code 224 means that there are no alternatives; an expected count of 0 keeps read_af from
  // reporting the empty list.
  if (c1 == 224) {
    af_clear_list(a);
    a.expected = 0;
    return;
  }
  if (is_count(c1)) {
    UINT8 n = UINT8(c1 - 224);
    UINT8 t;
    // Decides whether this count belongs to the list being gathered. A count of 1 is too weak a
    // sign by itself, so there the single frequency must already be in the list.
    bool same = (a.expected == 255 || a.expected == n) && (n > 1 || af_has(a, af_freq(c2, 0, &t)));
    if (same) {
      if (n > 1) {
        a.expected = n;
        // Fills in the count just where it was unknown, so a repeat leaves the list as it is.
        if (a.list.num_af == 255) a.list.num_af = n;
      }
    } else if (!a.af_ready && a.cur_idx) {
      APPL_TRACE_DEBUG("dump pre-mature AF list, num_af = %d", a.cur_idx);
      // A different count arrived before the list was full. What has been gathered is handed out
      // first; as read_af then marks the list ready, the next count that differs starts a new one.
      a.premature = 1;
      a.list.num_af = a.cur_idx;
    } else {
      af_clear_list(a);
      a.list.num_af = a.expected = n;
    }
    APPL_TRACE_DEBUG("num_af = %d", a.list.num_af);
  } else if (c1 == 250) {
    a.lfmf = 1;
  } else if (is_freq(c1)) {
    UINT8 t;
    if (!af_has(a, af_freq(c1, a.lfmf, &t)) && a.cur_idx < BTA_FM_AF_MAX) {
      // An unknown frequency after a finished list means that the station now sends another one.
      // Gathering starts afresh with the count unknown until the next count code.
      if (a.af_ready) {
        af_clear_list(a);
        a.expected = a.list.num_af = 255;
      }
      af_add(a, c1, false);
    }
  }
  if (is_freq(c2)) {
    af_add(a, c2, a.tn_freq && c2 == a.tn_freq);
    a.lfmf = 0;
  }
}

// In method B the tuned frequency comes with the count and again in each pair, beside one
// alternative. The pairs (229, 10), (10, 20) and (10, 30) give a list with the frequencies of 10,
// 20 and 30, the tuned one in front.
void bta_rds_decode_af_b(tBTA_RDS_AF_DEC& a, UINT8 c1, UINT8 c2) {
  APPL_TRACE_DEBUG("method-B decode byte1 = %d byte2 = %d", c1, c2);
  auto filler = [](UINT8 c) { return c == 0 || (c >= 205 && c <= 223) || c > 250; };
  if (filler(c1) || filler(c2)) return;
  if (is_count(c1)) {
    // Turns the number of codes into list entries, one for the tuned frequency and one for each
    // pair after it. For c1 = 231, seven codes follow, and 231 / 2 - 111 = 4 in integer division:
    // the tuned frequency and three pairs.
    UINT16 n = UINT16(c1 / 2 - 111);
    // Another count or another tuned frequency belongs to a different list, so the entries
    // gathered for the old one must go.
    if (n != a.expected || c2 != a.tn_freq) {
      af_clear_list(a);
      a.list.num_af = a.expected = 255;
    }
    a.list.num_af = a.expected = n;
    a.tn_freq = c2;
    af_add(a, c2, true);
    APPL_TRACE_DEBUG("Num of af method-B = %d tn_freq = %d", n, c2);
    return;
  }
  // Pairs mean nothing until a count has told which frequency is the tuned one.
  if (a.expected == 0) return;
  if (c1 < c2) {
    if (c1 == a.tn_freq || c2 == a.tn_freq) {
      UINT8 other = c1 == a.tn_freq ? c2 : c1;
      if (is_freq(other)) af_add(a, other, other == a.tn_freq);
      a.lfmf = 0;
    } else if (c2 == 250) {
      a.lfmf = 1;
    }
  } else if (c1 > c2) {
    // A pair in falling order marks a regional variant and is not stored. The expected count drops
    // with it, say from 4 to 3, or the list would never be seen as full. The value 255 means
    // unknown and is not counted down.
    if (a.expected && a.expected != 255) --a.expected;
    if (a.list.num_af && a.list.num_af != 255) --a.list.num_af;
  }
}

// Tells the methods apart by the tuned frequency, which method B repeats in successive pairs. With
// (231, 10), (10, 20) and then (10, 30), code 10 is in all three, which gives 2 for method B; with
// (227, 10) and (20, 30) nothing recurs, which gives 1 for method A.
UINT8 bta_rds_proc_sample(tBTA_RDS_AF_DEC& a, UINT8 c1, UINT8 c2) {
  UINT8 f1 = a.sample[0], f2 = a.sample[1], s1 = a.sample[2], s2 = a.sample[3];
  bool b = false;
  // With a count of 1 to 3 there may be a single pair before the list starts again, so the new
  // pair is not asked to confirm.
  if (f1 >= 225 && f1 <= 227) {
    b = f2 == s1 || f2 == s2;
  } else if (f1 >= 228 && f1 <= 249) {
    b = (f2 == s1 || f2 == s2) && (f2 == c1 || f2 == c2);
  } else {
    // No count in the oldest pair: one code must be shared by the first two pairs, and the same
    // code must be in the new pair.
    UINT8 shared = (f1 == s1 || f1 == s2) ? f1 : (f2 == s1 || f2 == s2) ? f2 : 0;
    UINT8 found = (s1 == c1 || s1 == c2) ? s1 : (s2 == c1 || s2 == c2) ? s2 : 0;
    b = shared != 0 && shared == found;
  }
  APPL_TRACE_DEBUG("bta_rds_proc_sample: method - %c deduced", b ? 'B' : 'A');
  APPL_TRACE_DEBUG("Based on sample [%d  %d] [%d  %d] [%d  %d]", f1, f2, s1, s2, c1, c2);
  // The window slides by one pair, so the next call compares the two latest pairs with its own.
  a.sample[0] = s1;
  a.sample[1] = s2;
  a.sample[2] = c1;
  a.sample[3] = c2;
  return b ? 2 : 1;
}

// One code pair of block C; true when the list is to be reported.
bool read_af(tBTA_RDS_AF_DEC& a, UINT8 c1, UINT8 c2) {
  APPL_TRACE_DEBUG("bta_rds_decode_af_u: byte1 = %d byte2 = %d", c1, c2);
  // A count of 1 has no following pair to compare, so method A is taken at once.
  if (c1 == 225) {
    a.method = 1;
  } else if (c1 >= 226 && c1 <= 249) {
    // A short list wraps to its count before a third pair is sampled:
    // the method is told from the two sampled pairs then, or it would
    // never be told at all.
    if (a.sample_len >= 4 && a.method == 0) a.method = bta_rds_proc_sample(a, c1, c2);
    // A count begins a list, so sampling restarts here and pairs of two different lists are not
    // compared.
    a.sample[0] = c1;
    a.sample[1] = c2;
    a.sample_len = 2;
  } else if (a.sample_len >= 4) {
    UINT8 m = bta_rds_proc_sample(a, c1, c2);
    if (m == a.method || a.method == 0) {
      a.method = m;
      a.method_cnt = 0;
    } else if (++a.method_cnt >= 6) {
      APPL_TRACE_DEBUG("new encoding method adopted: Method-%c", m == 2 ? 'B' : 'A');
      a.method = m;
      a.method_cnt = 0;
    }
    a.sample_len = 4;
  } else if (a.sample_len == 2) {
    a.sample[2] = c1;
    a.sample[3] = c2;
    a.sample_len = 4;
  } else {
    a.sample[0] = c1;
    a.sample[1] = c2;
    a.sample_len = 2;
  }
  // While the method is unknown, the pairs serve as samples alone; the list is gathered when the
  // station repeats it.
  if (a.method == 1) bta_rds_decode_af_a(a, c1, c2);
  else if (a.method == 2) bta_rds_decode_af_b(a, c1, c2);
  APPL_TRACE_DEBUG("AF byte1[%02x] btye2[%02x]", c1, c2);
  // af_ready keeps a finished list from being reported again at each repeat. A list cut short is
  // reported regardless.
  if ((a.expected && a.expected != 255 && a.cur_idx >= a.expected && !a.af_ready) || a.premature) {
    a.premature = 0;
    a.af_ready = 1;
    return true;
  }
  return false;
}

// The value 255 stands for a count not yet seen; a plain zeroed structure would say that the
// station has no list.
void af_reset(tBTA_RDS_AF_DEC& a) {
  a = tBTA_RDS_AF_DEC{};
  a.list.num_af = 255;
  a.expected = 255;
}

// ---------------------------------------------------------------- items

bool code_table_pair(UINT8 hi, UINT8 lo) {
  UINT8 t = 0xFF;
  if (hi == 0x0F && lo == 0x0F) t = 0;
  if (hi == 0x0E && lo == 0x0E) t = 1;
  if (hi == 0x1B && lo == 0x6E) t = 2;
  if (t == 0xFF) return false;
  bta_rds_cb.code_table = t;
  tBTA_RDS_EVT_DATA d{};
  d.byte = t;
  send(BTA_RDS_CODE_TBL_EVT, d);
  return bta_rds_cb.code_table != 3;
}

void di_ms(const Group& g) {
  tBTA_RDS_CB& cb = bta_rds_cb;
  UINT16 b = g.b[1].v;
  UINT8 s = b & 3;
  // Segment 0 carries the highest DI bit and segment 3 the lowest, so the value is complete after
  // four different segments.
  UINT8 bit = UINT8(3 - s);
  UINT8 val = (b >> 2) & 1;
  UINT8 old = cb.di;
  if (cb.di_flag & (1 << bit)) {
    // The collection starts over when a bit comes again with another value.
    if (((cb.di >> bit) & 1) != val) {
      // The other bits may belong to the old value, so only the new bit is kept and the other
      // three are awaited again.
      cb.di_flag = UINT8(1 << bit);
      cb.di = UINT8(val << bit);
    }
  } else {
    cb.di_flag |= UINT8(1 << bit);
    cb.di = UINT8((cb.di & ~(1 << bit)) | (val << bit));
  }
  // From here each group counts towards the repeat filter. After a reset, with all four bits 0,
  // the fourth segment sets the counter to 1 and the next two groups bring it to 3, so DI is
  // reported with the sixth group.
  if (cb.di_flag == 0x0F) {
    APPL_TRACE_DEBUG(" update DI[%02x] = %s p_cb->di_flag = %02x", cb.di, (cb.di & 1) ? "Stereo" : "Mono", cb.di_flag);
    // The first complete collection counts as a new value too.
    bool changed = cb.di != old || (cb.di_rep == 0xFF && cb.rep[4] == 0);
    if (changed) cb.di_rep = 0xFF;
    if (repeat(4, changed)) {
      cb.di_rep = cb.di;
      tBTA_RDS_EVT_DATA d{};
      d.byte = cb.di;
      send(BTA_RDS_DI_EVT, d);
    }
  } else if (cb.di != old) {
    // The value changed while incomplete: a count begun for the old value must not go on with the
    // new one.
    cb.rep[4] = 0;
    cb.di_rep = 0xFF;
  }
  // Uses 1 and 2, never 0, so the first flag after a reset differs from the cleared field and is
  // counted as new.
  UINT8 ms = (b & 0x08) ? 2 : 1;
  bool changed = ms != cb.ms;
  if (changed) cb.ms = ms;
  if (repeat(5, changed)) {
    tBTA_RDS_EVT_DATA d{};
    d.byte = ms;
    send(BTA_RDS_MS_EVT, d);
  }
}

void ps(const Group& g, UINT8 code) {
  tBTA_RDS_CB& cb = bta_rds_cb;
  if (!quality(g.b[3], 0x30, 1)) return;
  UINT8 s = g.b[1].v & 3;
  char c0 = char(g.b[3].v >> 8), c1 = char(g.b[3].v & 0xFF);
  if (s == 0 && code_table_pair(UINT8(c0), UINT8(c1))) return;
  // A full name is kept until something differs, and a repeated pair returns below without a new
  // report. A different pair, or a change between group types 0A and 0B, starts an empty name, so
  // parts of two names are not mixed.
  if (cb.ps_flag == 0xFF || code != cb.ps_group) {
    if (code == cb.ps_group && cb.ps[2 * s] == c0 && cb.ps[2 * s + 1] == c1) return;
    std::memset(cb.ps, 0, sizeof(cb.ps));
    cb.ps_group = code;
    cb.ps_flag = 0;
  }
  cb.ps[2 * s] = c0;
  cb.ps[2 * s + 1] = c1;
  // Two bits for each segment: segment 1 stores characters 2 and 3 and sets 0x0C. All four
  // segments give 0xFF.
  cb.ps_flag |= UINT8(3 << (2 * s));
  APPL_TRACE_DEBUG("ps_flag = %02x", cb.ps_flag);
  if (cb.ps_flag == 0xFF) {
    tBTA_RDS_EVT_DATA d{};
    d.p_text = cb.ps;
    send(BTA_RDS_PS_EVT, d);
  }
}

void ptyn(const Group& g) {
  tBTA_RDS_CB& cb = bta_rds_cb;
  UINT8 s = g.b[1].v & 1;
  for (int k = 0; k < 2; ++k) {
    const Blk& b = g.b[2 + k];
    if (!quality(b, k == 0 ? 0x20 : 0x30, 1)) continue;
    // Blocks C and D of two segments fill eight characters: segment 1, block D goes to position 6.
    UINT8 at = UINT8(4 * s + 2 * k);
    char c0 = char(b.v >> 8), c1 = char(b.v & 0xFF);
    if (at == 0 && code_table_pair(UINT8(c0), UINT8(c1))) return;
    // The flag is checked too, because equal bytes in a cleared buffer do not prove that the pair
    // was received.
    if (cb.ptyn[at] == c0 && cb.ptyn[at + 1] == c1 && (cb.ptyn_flag & (3 << at))) continue;
    // A changed pair after a complete name belongs to a new one, so the other six characters are
    // awaited again.
    if (cb.ptyn_flag == 0xFF) {
      std::memset(cb.ptyn, 0, sizeof(cb.ptyn));
      cb.ptyn_flag = 0;
    }
    cb.ptyn[at] = c0;
    cb.ptyn[at + 1] = c1;
    cb.ptyn_flag |= UINT8(3 << at);
    APPL_TRACE_DEBUG("ptyn_flag  = [%02x]", cb.ptyn_flag);
    if (cb.ptyn_flag == 0xFF) {
      tBTA_RDS_EVT_DATA d{};
      d.p_text = cb.ptyn;
      send(BTA_RDS_TPYN_EVT, d);
    }
  }
}

void rt_reset() {
  tBTA_RDS_CB& cb = bta_rds_cb;
  std::memset(cb.rt, ' ', 64);
  cb.rt[64] = 0;
  // 0xFF says that nothing is stored yet, so the first pair is accepted at any error level.
  std::memset(cb.rt_dscptor, 0xFF, sizeof(cb.rt_dscptor));
  cb.rt_flag = 0;
}

// Stores one character pair at position at (a multiple of 2) when its
// error level is not worse than the one recorded in *dsc. part is the
// pair's place in rt_flag's order (2A: 2s block C, 2s + 1 block D; 2B:
// 2s): a carriage return marks it and every later part as received.
bool rt_pair(UINT8 at, const Blk& b, UINT8* dsc, UINT8 part) {
  tBTA_RDS_CB& cb = bta_rds_cb;
  char c0 = char(b.v >> 8), c1 = char(b.v & 0xFF);
  UINT8 e = b.err();
  if (*dsc != 0xFF && e > *dsc) return false;
  // The same pair received again at the same level earns trust: a pair at level 1 drops to 0 on
  // its repeat, and from then on a level 1 block can no longer replace it.
  if (*dsc == e && e != 0 && cb.rt[at] == c0) {
    if (cb.rt[at + 1] == c1) --*dsc;
  } else {
    *dsc = e;
  }
  cb.rt[at] = c0;
  cb.rt[at + 1] = c1;
  for (int i = 0; i < 2; ++i) {
    if (cb.rt[at + i] == 0x0D) {
      // The carriage return becomes a string end, so the client sees the text stop here.
      cb.rt[at + i] = 0;
      // Everything from here on counts as received.
      for (UINT8 q = part; q < 32; ++q) cb.rt_flag |= 1u << ((q & 1) ? 16 + q / 2 : q / 2);
    }
  }
  return true;
}

void radiotext(const Group& g, UINT8 code) {
  tBTA_RDS_CB& cb = bta_rds_cb;
  UINT16 b = g.b[1].v;
  UINT8 ab = (b >> 4) & 1;
  // The station flips this flag when it starts a new message; the old text is cleared so that the
  // two do not mix.
  if (ab != cb.rt_ab) {
    rt_reset();
    cb.rt_ab = ab;
  }
  UINT8 s = b & 0x0F;
  bool stored = false;
  if (code == 0x2A) {
    if (quality(g.b[2], 0x20, 1)) {
      // A 2A segment holds four characters, block C the first two and block D the others, so a
      // text can have 64. A 2B segment holds two, in block D, which limits the text to 32.
      UINT8 at = UINT8(4 * s);
      if (!(s == 0 && code_table_pair(UINT8(g.b[2].v >> 8), UINT8(g.b[2].v)))) {
        if (rt_pair(at, g.b[2], &cb.rt_dscptor[s], UINT8(2 * s))) {
          cb.rt_flag |= 1u << s;
          stored = true;
          APPL_TRACE_DEBUG("Update RT Blk_C[%c%c]", cb.rt[at], cb.rt[at + 1]);
        } else {
          APPL_TRACE_DEBUG("Not Update RT string 2A: Block C");
        }
      }
    }
    if (quality(g.b[3], 0x30, 1)) {
      UINT8 at = UINT8(4 * s + 2);
      // Block D is judged apart from block C, so half a segment is stored when only one block is
      // good.
      if (rt_pair(at, g.b[3], &cb.rt_dscptor[(2 * s) % 32], UINT8(2 * s + 1))) {
        cb.rt_flag |= 1u << (s + 16);
        stored = true;
        APPL_TRACE_DEBUG("Update RT Blk_D[%c%c]", cb.rt[at], cb.rt[at + 1]);
      } else {
        APPL_TRACE_DEBUG("Not Update RT string 2A: Block D");
      }
    }
  } else if (quality(g.b[3], 0x30, 1)) {
    UINT8 at = UINT8(2 * s);
    if (rt_pair(at, g.b[3], &cb.rt_dscptor[s], UINT8(2 * s))) {
      // Version B has no text in block C, so one pair sets both bits; otherwise the text could
      // never count as complete.
      cb.rt_flag |= (1u << s) | (1u << (s + 16));
      stored = true;
      APPL_TRACE_DEBUG("Update RT G_2B [%c%c]", cb.rt[at], cb.rt[at + 1]);
    } else {
      APPL_TRACE_DEBUG("Not Update RT string 2B: Block D");
    }
  }
  if (!stored) return;
  APPL_TRACE_DEBUG("updating segment %d, rt_flag = 0x%08x", s, cb.rt_flag);
  tBTA_RDS_EVT_DATA d{};
  // The text is sent after each stored pair, finished or not. The client tells by complete, which
  // is set once all 32 bits are there, through received pairs or a carriage return.
  d.p_text = cb.rt;
  d.grp_type = code;
  d.complete = cb.rt_flag == 0xFFFFFFFFu;
  send(BTA_RDS_RT_EVT, d);
}

void clock_time(const Group& g) {
  if (!quality(g.b[2], 0x20, 1) || !quality(g.b[3], 0x30, 1)) return;
  UINT16 b = g.b[1].v, c = g.b[2].v, dd = g.b[3].v;
  tBTA_RDS_EVT_DATA d{};
  // The day number has 17 bits, two in block B and 15 in block C: with b & 3 = 1 and c >> 1 = 100
  // it is 32868.
  d.mjd = UINT32(b & 3) * 32768u + (c >> 1);
  // The hour is split as well: its top bit is the lowest bit of block C. With that bit set and 5
  // in the top of block D, the hour is 21.
  d.hour = UINT8((c & 1) * 16 + (dd >> 12));
  d.minute = UINT8((dd >> 6) & 0x3F);
  // Sign and size of the local offset are passed on as received; hour and minute are not adjusted.
  d.ct_sign = UINT8((dd >> 5) & 1);
  d.ct_offset = UINT8(dd & 0x1F);
  send(BTA_RDS_CT_EVT, d);
}

void pin(const Group& g) {
  tBTA_RDS_CB& cb = bta_rds_cb;
  if (!quality(g.b[3], 0x30, 1)) return;
  UINT16 v = g.b[3].v;
  // Five bits of day, five of hour, six of minute: 0x2B9E is day 5, 14:30.
  UINT8 day = UINT8(v >> 11), hour = UINT8((v >> 6) & 0x1F), min = UINT8(v & 0x3F);
  if (hour > 23 || min >= 60) return;
  // The station repeats this item, so it is reported only when it differs from the last one.
  if (day == cb.pin_day && hour == cb.pin_hour && min == cb.pin_min) return;
  cb.pin_day = day;
  cb.pin_hour = hour;
  cb.pin_min = min;
  tBTA_RDS_EVT_DATA d{};
  d.day = day;
  d.hour = hour;
  d.minute = min;
  send(BTA_RDS_PIN_EVT, d);
}

void slc(const Group& g) {
  if (!quality(g.b[2], 0x20, 2)) return;
  UINT16 c = g.b[2].v;
  UINT8 variant = UINT8((c >> 12) & 7);
  APPL_TRACE_DEBUG("variant_code = %02x data = %04x", variant, c & 0xFFF);
  tBTA_RDS_EVT_DATA d{};
  d.variant = variant == 5 ? 4 : variant;
  d.slc = UINT16(c & 0xFFF);
  if (variant == 0) {
    d.data[0] = UINT8((c >> 8) & 0x0F);  // paging
    d.data[1] = UINT8(c & 0xFF);         // extended country code
  }
  send(BTA_RDS_SLC_EVT, d);
}

void tdc(const Group& g, UINT8 code) {
  // Transparent data has no repeat filter behind it, so block D must be free of errors.
  if (!quality(g.b[3], 0x30, 0) || !quality(g.b[2], 0x20, 2)) return;
  tBTA_RDS_EVT_DATA d{};
  d.channel = UINT8(g.b[1].v & 0x1F);
  if (code == 0x5A) {
    d.length = 4;
    d.data[0] = UINT8(g.b[2].v >> 8);
    d.data[1] = UINT8(g.b[2].v);
    d.data[2] = UINT8(g.b[3].v >> 8);
    d.data[3] = UINT8(g.b[3].v);
  } else {
    d.length = 2;
    d.data[0] = UINT8(g.b[3].v >> 8);
    d.data[1] = UINT8(g.b[3].v);
  }
  APPL_TRACE_DEBUG("TDC: channel number = %02x tdc length = %02x", d.channel, d.length);
  send(BTA_RDS_TDC_EVT, d);
}

void ews(const Group& g) {
  tBTA_RDS_EVT_DATA d{};
  d.blk_b5 = UINT8(g.b[1].v & 0x1F);
  d.blk_c = g.b[2].v;
  d.blk_d = g.b[3].v;
  send(BTA_RDS_EWS_EVT, d);
}

// ---------------------------------------------------------------- ODA, RT+, EON

int oda_index(UINT8 grp) {
  for (int i = 0; i < 10; ++i)
    if (bta_rds_cb.oda[i].aid && bta_rds_cb.oda[i].grp == grp) return i;
  return -1;
}

UINT8 oda_event(UINT16 aid) { return (aid == 0xCD46 || aid == 0x4B02) ? BTA_RDS_TMC_EVT : BTA_RDS_ODA_EVT; }

void bta_rds_read_oda_aid(const Group& g) {
  tBTA_RDS_CB& cb = bta_rds_cb;
  if (!quality(g.b[3], 0x30, 0) || !quality(g.b[2], 0x20, 2)) return;
  UINT8 b5 = UINT8(g.b[1].v & 0x1F);
  UINT8 num = b5 >> 1;
  // Builds the same code that decode_group uses for a group type: 0x16 gives number 11 and version
  // A, so 0xBA. A value of 0 stays 0, a code that decode_group discards, so no group is ever
  // routed to that entry.
  UINT8 grp = (b5 == 0) ? 0 : UINT8((num << 4) | ((b5 & 1) ? 0x0B : 0x0A));
  UINT16 aid = g.b[3].v;
  APPL_TRACE_DEBUG("ODA group_type = %02x AID = %04x", grp, aid);
  int at = -1;
  // An entry for the same group is looked for before a free one, so a new AID replaces the old and
  // a group type never has two.
  for (int i = 0; i < 10 && at < 0; ++i)
    if (cb.oda[i].aid && cb.oda[i].grp == grp) at = i;
  for (int i = 0; i < 10 && at < 0; ++i)
    if (cb.oda[i].aid == 0) at = i;
  if (aid == 0 || at < 0) {
    APPL_TRACE_DEBUG("Max ODA number reached or AID for group [%02x] is %d", grp, aid);
    return;
  }
  cb.oda[at].aid = aid;
  cb.oda[at].grp = grp;
  // RadioText Plus is only noted here; bta_rds_read_rtplus reports it when its data groups arrive.
  if (aid == 0x4BD7) return;
  tBTA_RDS_EVT_DATA d{};
  d.aid = aid;
  d.grp_type = 0x3A;
  d.blk_c = g.b[2].v;
  send(oda_event(aid), d);
}

void bta_rds_rtp_add_newtag(UINT8 content, UINT8 start, UINT8 len) {
  tBTA_RDS_RTP& r = bta_rds_cb.rtp;
  APPL_TRACE_DEBUG("content = %02x start = %02x len = %02x", content, start, len);
  // Content type 0 marks an unused tag.
  if (content == 0) return;
  // A known content type is updated in place, so tag_cnt counts distinct types; a new type with no
  // empty entry left is dropped.
  for (auto& t : r.tag)
    if (t.content == content) {
      t.start = start;
      t.len = len;
      return;
    }
  for (auto& t : r.tag)
    if (t.content == 0 && t.start == 0 && t.len == 0) {
      t = {content, start, len};
      ++r.tag_cnt;
      return;
    }
}

void bta_rds_read_rtplus(const Group& g) {
  tBTA_RDS_RTP& r = bta_rds_cb.rtp;
  UINT16 b = g.b[1].v;
  UINT8 toggle = (b >> 4) & 1;
  APPL_TRACE_DEBUG("bta_rds_read_rtplus toggle bit = %02x cb_toggle_bit = %02x", toggle, r.toggle);
  // The toggle bit flips when a new item starts, so the tags of the old one are dropped.
  if (toggle != r.toggle) {
    r = tBTA_RDS_RTP{};
    r.toggle = toggle;
  }
  r.running = (b >> 3) & 1;
  if (quality(g.b[2], 0x20, 0) && quality(g.b[3], 0x30, 0)) {
    UINT16 c = g.b[2].v, d = g.b[3].v;
    // The first tag spans two blocks: three bits of its type are in block B and three in block C.
    // For b & 7 = 0 and c = 0x2018 it has type 1, start 0 and length field 12.
    bta_rds_rtp_add_newtag(UINT8(((b & 7) << 3) | (c >> 13)), UINT8((c >> 7) & 0x3F), UINT8((c >> 1) & 0x3F));
    // The second tag has five length bits instead of six: d = 0x21E9 with the low bit of c clear
    // is type 4, start 15, length field 9.
    bta_rds_rtp_add_newtag(UINT8(((c & 1) << 5) | (d >> 11)), UINT8((d >> 5) & 0x3F), UINT8(d & 0x1F));
    tBTA_RDS_EVT_DATA e{};
    e.p_rtp = &r;
    send(BTA_RDS_RTP_EVT, e);
  }
}

void bta_rds_read_oda(const Group& g, UINT8 code, int at) {
  UINT16 aid = bta_rds_cb.oda[at].aid;
  APPL_TRACE_DEBUG("bta_rds_read_oda aid[%x], rds_mask[%x]", aid, bta_rds_cb.event_mask);
  // Without the RadioText Plus event in its mask, the client gets these groups as raw application
  // data instead.
  if (aid == 0x4BD7 && enabled(BTA_RDS_RTP_EVT)) return bta_rds_read_rtplus(g);
  tBTA_RDS_EVT_DATA d{};
  d.aid = aid;
  d.grp_type = code;
  d.blk_b5 = UINT8(g.b[1].v & 0x1F);
  // In version B groups block C repeats the PI code and holds no application data.
  d.blk_c = (code & 0x0F) == 0x0B ? 0 : g.b[2].v;
  d.blk_d = g.b[3].v;
  send(oda_event(aid), d);
}

void bta_rds_read_eon(const Group& g) {
  tBTA_RDS_CB& cb = bta_rds_cb;
  if (!enabled(BTA_RDS_EON_EVT)) return;
  if (!quality(g.b[2], 0x20, 0) || !quality(g.b[3], 0x30, 0)) return;
  APPL_TRACE_DEBUG("Decoding EON");
  UINT16 pi_on = g.b[3].v, c = g.b[2].v;
  UINT8 v = g.b[1].v & 0x0F;
  tBTA_RDS_EVT_DATA d{};
  d.pi = pi_on;
  if (v <= 3) {
    // Text gathered for another station must not show through in the new name. Each pair is
    // reported, so the client sees the name fill up.
    if (pi_on != cb.eon_last_pi) {
      std::memset(cb.eon_ps, ' ', 8);
      cb.eon_ps[8] = 0;
    }
    cb.eon_ps[2 * v] = char(c >> 8);
    cb.eon_ps[2 * v + 1] = char(c & 0xFF);
    d.kind = 0;
    d.p_text = cb.eon_ps;
    send(BTA_RDS_EON_EVT, d);
  } else if (v == 4) {
    if (pi_on != cb.eon_last_pi) af_reset(cb.eon_af);
    APPL_TRACE_DEBUG("Decoding EON:: AF method-A");
    bta_rds_decode_af_a(cb.eon_af, UINT8(c >> 8), UINT8(c));
    if (cb.eon_af.expected && cb.eon_af.expected != 255 && cb.eon_af.cur_idx >= cb.eon_af.expected) {
      cb.eon_af.af_ready = 1;
      d.kind = 1;
      d.p_af = &cb.eon_af.list;
      send(BTA_RDS_EON_EVT, d);
    }
  } else if (v <= 8) {
    APPL_TRACE_DEBUG("Decoding EON:: Mapped AF variant = %d", v);
    d.kind = 2;
    // In steps of 100 kHz, unlike the AF lists: code 10 gives 885, which is 88.5 MHz.
    d.tn_freq = UINT16((c >> 8) + 875);
    d.mapped = UINT16((c & 0xFF) + 875);
    send(BTA_RDS_EON_EVT, d);
  } else if (v == 12) {
    APPL_TRACE_DEBUG("Decoding EON:: Linkage");
    d.kind = 7;
    d.la = (c >> 15) & 1;
    d.eg = (c >> 14) & 1;
    d.ils = (c >> 13) & 1;
    d.lsn = UINT16(c & 0xFFF);
    send(BTA_RDS_EON_EVT, d);
  } else if (v == 13) {
    APPL_TRACE_DEBUG("Decoding EON:: PTY/TA");
    d.kind = 4;
    d.pty = UINT8(c >> 11);
    d.p_name = bta_rds_pty_name(d.pty, cb.rds_type);
    send(BTA_RDS_EON_EVT, d);
    // One block carries two items, so there are two events, the second built from a fresh
    // structure to keep the PTY fields out of it.
    tBTA_RDS_EVT_DATA t{};
    t.pi = pi_on;
    t.kind = 5;
    t.byte = UINT8(c & 1);
    send(BTA_RDS_EON_EVT, t);
  } else if (v == 14) {
    APPL_TRACE_DEBUG("Decoding EON:: PIN");
    d.kind = 3;
    d.day = UINT8(c >> 11);
    d.hour = UINT8((c >> 6) & 0x1F);
    d.minute = UINT8(c & 0x3F);
    send(BTA_RDS_EON_EVT, d);
  }
  // Stored last, because the variants above compare with the station of the previous group.
  cb.eon_last_pi = pi_on;
}

void bta_rds_read_eon_ta(const Group& g) {
  tBTA_RDS_CB& cb = bta_rds_cb;
  if (!quality(g.b[3], 0x30, 0)) return;
  UINT16 pi_on = g.b[3].v;
  if (pi_on != cb.eon_ta_pi) {
    cb.eon_ta_pi = pi_on;
    // The values built below are 0x00, 0x01, 0x10 or 0x11, so 0xFF makes the first one of a new
    // station count as a change.
    cb.eon_ta = 0xFF;
    cb.eon_delay = 0;
  }
  UINT16 b = g.b[1].v;
  // Same layout as tp_ta: TP in bit 0, TA in bit 4.
  UINT8 val = UINT8(((b >> 4) & 1) | (((b >> 3) & 1) << 4));
  if (val != cb.eon_ta) {
    cb.eon_ta = val;
    cb.eon_delay = 1;
    return;
  }
  if (!enabled(BTA_RDS_EON_EVT) || cb.eon_delay == 0) return;
  ++cb.eon_delay;
  APPL_TRACE_DEBUG("EON TA/TP flag delayed for %d groups", cb.eon_delay);
  // The change itself counts as 1 and two equal groups bring it to 3, which reports. The delay
  // then goes to 0, and that keeps further repeats quiet.
  if (cb.eon_delay >= 3) {
    cb.eon_delay = 0;
    tBTA_RDS_EVT_DATA d{};
    d.pi = pi_on;
    d.kind = 6;
    d.byte = val;
    send(BTA_RDS_EON_EVT, d);
  }
}

// ---------------------------------------------------------------- groups

void decode_group(const Group& g) {
  tBTA_RDS_CB& cb = bta_rds_cb;
  // All four blocks are counted, also those of a group that is thrown away below, so the
  // statistics show the true reception quality.
  for (const Blk& b : g.b) ++cb.blk_stats[b.err()];
  APPL_TRACE_DEBUG("Block Stats: 0b[%d] 2b[%d] >2b[%d] err[%d]", cb.blk_stats[0], cb.blk_stats[1], cb.blk_stats[2],
                   cb.blk_stats[3]);
  UINT8 h = UINT8(g.b[1].v >> 8);
  // The high digit is the group number and the low one the version, A or B: h = 0x2C gives 0x20 |
  // 1 | 0x0A = 0x2B. Block B decides how the other blocks are read, so it must be free of errors.
  UINT8 code = g.b[1].err() == 0 && quality(g.b[1], 0x10, 0) ? UINT8((h & 0xF0) | ((h >> 3) & 1) | 0x0A) : 0;
  APPL_TRACE_DEBUG("GROUP TYPE BLK = %02x", code);
  if (code == 0) {
    APPL_TRACE_DEBUG("Invalid Group throw away");
    return;
  }
  bool version_b = code & 1;
  // PI
  UINT16 pi = 0;
  bool have_pi = false;
  // Version B groups carry PI a second time in block C, which stands in when block A is damaged. A
  // group with no good PI leaves the repeat counter alone.
  if (g.b[0].err() == 0) {
    pi = g.b[0].v;
    have_pi = true;
  } else if (version_b && quality(g.b[2], 0x40, 0) && g.b[2].v) {
    pi = g.b[2].v;
    have_pi = true;
  }
  if (have_pi) {
    bool changed = pi != cb.pi;
    if (changed) cb.pi = pi;
    if (repeat(1, changed)) {
      tBTA_RDS_EVT_DATA d{};
      d.pi = pi;
      send(BTA_RDS_PI_EVT, d);
    }
  }
  // PTY and TP/TA
  UINT16 b = g.b[1].v;
  UINT8 pty = UINT8((b >> 5) & 0x1F);
  bool changed = pty != cb.pty;
  if (changed) cb.pty = pty;
  APPL_TRACE_DEBUG("PTY = %02x rds_mode = %02x [%s]", pty, cb.rds_type, bta_rds_pty_name(pty, cb.rds_type));
  if (repeat(2, changed)) {
    tBTA_RDS_EVT_DATA d{};
    d.pty = pty;
    d.p_name = bta_rds_pty_name(pty, cb.rds_type);
    send(BTA_RDS_TPY_EVT, d);
  }
  UINT8 tp = (b >> 10) & 1;
  UINT8 tpta;
  // Only these three types carry the TA bit. For the others the last known TA is kept: after 0x11,
  // a 2A group with TP set gives 1 | 0x10 = 0x11 and counts as a repeat, not as a change.
  if (code == 0x0A || code == 0x0B || code == 0xFB)
    tpta = UINT8(tp | (((b >> 4) & 1) << 4));
  else
    tpta = UINT8(tp | (cb.tp_ta == 0xFF ? 0 : (cb.tp_ta & 0x10)));
  changed = tpta != cb.tp_ta;
  if (changed) cb.tp_ta = tpta;
  if (repeat(3, changed)) {
    tBTA_RDS_EVT_DATA d{};
    d.byte = tpta;
    send(BTA_RDS_TP_EVT, d);
  }
  int oda = oda_index(code);
  switch (code) {
    case 0x0A:
      di_ms(g);
      if (quality(g.b[2], 0x20, 0)) {
        APPL_TRACE_DEBUG("bta_rds_read_af : num_af=%d, cur_idx=%d, af_ready=%d, pre_mature=%d", cb.af.list.num_af,
                         cb.af.cur_idx, cb.af.af_ready, cb.af.premature);
        if (read_af(cb.af, UINT8(g.b[2].v >> 8), UINT8(g.b[2].v))) {
          tBTA_RDS_EVT_DATA d{};
          d.p_af = &cb.af.list;
          send(BTA_RDS_AF_EVT, d);
        }
      } else {
        APPL_TRACE_DEBUG("bta_rds_read_af :  not reliable data RETURN");
      }
      ps(g, code);
      break;
    case 0x0B: di_ms(g); ps(g, code); break;
    case 0xFB: di_ms(g); break;
    case 0x1A: slc(g); pin(g); break;
    case 0x1B: pin(g); break;
    case 0x2A: case 0x2B: radiotext(g, code); break;
    case 0x3A: bta_rds_read_oda_aid(g); break;
    case 0x4A: clock_time(g); break;
    case 0x5A: case 0x5B:
      // An application registered for this group type takes precedence over its default use as
      // transparent data.
      if (oda >= 0) bta_rds_read_oda(g, code, oda); else tdc(g, code);
      break;
    case 0x9A:
      // The group is read as an emergency warning only while no application has claimed it.
      if (oda >= 0) bta_rds_read_oda(g, code, oda); else ews(g);
      break;
    case 0xAA: ptyn(g); break;
    case 0xEA: bta_rds_read_eon(g); break;
    case 0xEB: bta_rds_read_eon_ta(g); break;
    case 0x3B: case 0x4B: case 0x6A: case 0x6B: case 0x7A: case 0x7B: case 0x8A: case 0x8B: case 0x9B:
    case 0xAB: case 0xBA: case 0xBB: case 0xCA: case 0xCB: case 0xDA: case 0xDB: case 0xFA:
      // These types have no meaning of their own here; without an entry from a 3A group they are
      // dropped.
      if (oda >= 0) bta_rds_read_oda(g, code, oda);
      break;
    default: APPL_TRACE_DEBUG("group type [%02x] not to be processed", code); break;
  }
}

// Three bytes for each block: the descriptor, then the content with its high byte first.
Blk blk_at(const UINT8* p) { return Blk{p[0], UINT16(p[1] << 8 | p[2])}; }

// A group at p (12 bytes) when it is block A and three non-A blocks.
bool group_at(const UINT8* p, Group* g) {
  for (int i = 0; i < 4; ++i) {
    g->b[i] = blk_at(p + 3 * i);
    if ((i == 0) != g->b[i].is_a()) return false;
  }
  return true;
}

void decode(const UINT8* p, UINT16 len) {
  tBTA_RDS_CB& cb = bta_rds_cb;
  UINT16 pos = 0;
  if (cb.left_len) {
    // Counts the bytes of new data before its first block A; they can only belong to the group
    // begun in the last call. With A and B kept and C and D arriving, lead is 6 and the 12 bytes
    // make a group.
    UINT16 lead = 0;
    while (lead + 3 <= len && !blk_at(p + lead).is_a()) lead = UINT16(lead + 3);
    if (cb.left_len + lead < 24) {
      std::memcpy(cb.left + cb.left_len, p, lead);
      cb.left_len = UINT8(cb.left_len + lead);
      // The main loop below skips what was joined to the tail, so no block is used twice.
      pos = lead;
    }
    bool done = false;
    for (UINT16 i = 0; i + 12 <= cb.left_len && !done; i = UINT16(i + 3)) {
      Group g;
      if (group_at(cb.left + i, &g)) {
        APPL_TRACE_DEBUG("l_blk0: %02x %02x %02x", cb.left[i], cb.left[i + 1], cb.left[i + 2]);
        decode_group(g);
        done = true;
      }
    }
    if (!done) APPL_TRACE_DEBUG("no good data was found in left over");
    // The tail is given up whether or not it made a group; its missing blocks cannot arrive later
    // than this.
    cb.left_len = 0;
  }
  UINT16 keep_from = len;
  while (pos + 3 <= len) {
    if (!blk_at(p + pos).is_a()) {
      pos = UINT16(pos + 3);
      continue;
    }
    // The group may continue in the next call, so its start is kept instead of being decoded
    // short.
    if (pos + 12 > len) {
      keep_from = pos;
      break;
    }
    UINT16 next_a = 0;
    // Another block A within the next three means that blocks were lost. Decoding restarts there:
    // in A B A B C D the first two blocks are skipped and the last four are decoded.
    for (UINT16 k = 1; k < 4 && !next_a; ++k)
      if (blk_at(p + pos + 3 * k).is_a()) next_a = UINT16(pos + 3 * k);
    if (next_a) {
      pos = next_a;
      continue;
    }
    Group g;
    // The result needs no check, as the search above found no second block A.
    group_at(p + pos, &g);
    APPL_TRACE_DEBUG("blk0: %02x %02x %02x", p[pos], p[pos + 1], p[pos + 2]);
    decode_group(g);
    pos = UINT16(pos + 12);
  }
  if (keep_from < len) {
    UINT16 n = UINT16(len - keep_from);
    // Keeps whole blocks only; one or two stray bytes at the end would shift each block joined to
    // them later.
    n = UINT16(n - n % 3);
    if (cb.left_len + n > 24) {
      APPL_TRACE_DEBUG("****** Left over data overflow, clean up");
      cb.left_len = 0;
    }
    if (n <= 24) {
      APPL_TRACE_DEBUG("Copy data from [%02x] for [%d] bytes", p[keep_from], n);
      std::memcpy(cb.left + cb.left_len, p + keep_from, n);
      cb.left_len = UINT8(cb.left_len + n);
    }
  }
}

}  // namespace

// The mask makes any value a valid index, including the 0x20 that a reset stores, which reads as
// entry 0. The second column holds the RBDS names: type 5 is "Educate " in one and "Rock    " in
// the other.
const char* bta_rds_pty_name(UINT8 pty, UINT8 rds_type) { return ptystr[pty & 31][rds_type ? 1 : 0]; }

// Clears the registration too, so a client has to register again before it can decode.
void BTA_FmRDSInitDecoder() { bta_rds_cb = tBTA_RDS_CB{}; }

UINT8 BTA_FmRDSRegister(UINT8 rds_type, UINT32 event_mask, tBTA_RDS_CBACK* p_cback, UINT8 app_id) {
  if (p_cback == nullptr) return 1;
  tBTA_RDS_CB& cb = bta_rds_cb;
  UINT8 result = 1;
  // A second application is refused while one is registered. The same application may register
  // again, which discards everything gathered so far.
  if (cb.p_cback == nullptr || cb.app_id == app_id) {
    cb = tBTA_RDS_CB{};
    cb.event_mask = event_mask;
    cb.rds_type = rds_type;
    cb.app_id = app_id;
    cb.p_cback = p_cback;
    cb.di_rep = 0xFF;
    result = 0;
  }
  tBTA_RDS_EVT_DATA d{};
  d.result = result;
  // Called directly instead of through send, because a refused caller's callback is not the one
  // stored in the control block.
  p_cback(BTA_RDS_REG_EVT, &d, app_id);
  return result;
}

UINT8 BTA_FmRDSResetDecoder(UINT8 app_id) {
  tBTA_RDS_CB& cb = bta_rds_cb;
  if (cb.p_cback == nullptr || app_id != cb.app_id || cb.in_use) return 4;
  // Only the registration survives the reset; the copy is needed because the next line clears the
  // whole block.
  tBTA_RDS_CB keep = cb;
  cb = tBTA_RDS_CB{};
  cb.event_mask = keep.event_mask;
  cb.p_cback = keep.p_cback;
  cb.app_id = keep.app_id;
  cb.rds_type = keep.rds_type;
  rt_reset();
  std::memset(cb.ps, ' ', 8);
  // These start values lie outside what a group can carry, as PTY has five bits. The first value
  // received then counts as a change, even if it is 0, and gets reported.
  cb.pty = 0x20;
  cb.tp_ta = 0xFF;
  cb.di_rep = 0xFF;
  cb.eon_ta = 0xFF;
  af_reset(cb.af);
  af_reset(cb.eon_af);
  return 0;
}

UINT8 BTA_FmRDSDecode(UINT8 app_id, const UINT8* p_data, UINT16 length) {
  tBTA_RDS_CB& cb = bta_rds_cb;
  if (cb.p_cback == nullptr || app_id != cb.app_id || cb.in_use) return 4;
  // An empty call is no error, but it sends no statistics either.
  if (length == 0 || p_data == nullptr) return 0;
  decode(p_data, length);
  tBTA_RDS_EVT_DATA d{};
  // The counters add up over calls until the decoder is reset or registered again, so a client
  // that wants the figures of one call must take the difference.
  d.p_stats = cb.blk_stats;
  send(BTA_RDS_STATS_EVT, d);
  return cb.result;
}

void BTA_FMPrintAFstatus() { APPL_TRACE_ERROR("_______ AF is ready %d", bta_rds_cb.af.af_ready); }
