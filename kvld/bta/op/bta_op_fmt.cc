#include "bta/op/bta_op_fmt.h"

#include <cstring>

namespace {

struct tBTA_OP_PARAM_TBL {
  const char* const* words;
  UINT8 n;
};
struct tBTA_OP_PROP_ROW {
  const char* name;
  tBTA_OP_PARAM_TBL params;
  UINT8 filter_bit;
};

const char* const bta_op_vcard_adr[] = {"DOM", "INTL", "POSTAL", "PARCEL", "HOME", "WORK"};
const char* const bta_op_vcard_email[] = {"PREF", "INTERNET", "X400"};
const char* const bta_op_vcard_tel[] = {"PREF", "WORK", "HOME", "VOICE", "FAX", "MSG", "CELL", "PAGER"};
const char* const bta_op_vcard_photo[] = {"VALUE=URI", "VALUE=URL", "JPEG", "GIF"};
const char* const bta_op_vcard_sound[] = {"VALUE=URI", "VALUE=URL", "BASIC", "WAVE"};
#define TBL(t) tBTA_OP_PARAM_TBL{t, UINT8(sizeof(t) / sizeof(t[0]))}
#define NONE tBTA_OP_PARAM_TBL{nullptr, 0}

// Row 0 unused; rows 1 to 15.
const tBTA_OP_PROP_ROW bta_op_vcard_tbl[] = {
    {"", NONE, 0},
    {"ADR", TBL(bta_op_vcard_adr), 5},
    {"EMAIL", TBL(bta_op_vcard_email), 8},
    {"FN", NONE, 1},
    {"NOTE", NONE, 17},
    {"NICKNAME", NONE, 23},
    {"N", NONE, 2},
    {"ORG", NONE, 16},
    {"TEL", TBL(bta_op_vcard_tel), 7},
    {"TITLE", NONE, 12},
    {"URL", NONE, 20},
    {"X-IRMC-LUID", NONE, 21},
    {"BDAY", NONE, 4},
    {"PHOTO", TBL(bta_op_vcard_photo), 3},
    {"SOUND", TBL(bta_op_vcard_sound), 19},
    {"X-IRMC-CALL-DATETIME", NONE, 28},
};
#undef TBL
#undef NONE

const char* const bta_op_encodings[] = {"", "QUOTED-PRINTABLE", "8BIT", "b", "BASE64"};
const char* const bta_op_charsets[] = {"",           "BIG5",       "EUC-JP",     "EUC-KR",     "GB2312",
                                       "ISO-2022-JP", "ISO-8859-1", "ISO-8859-2", "ISO-8859-3", "ISO-8859-4",
                                       "ISO-8859-5", "ISO-8859-6", "ISO-8859-7", "ISO-8859-8", "KOI8-R",
                                       "SHIFT_JIS",  "UTF-8"};
constexpr UINT8 kNumCharsets = sizeof bta_op_charsets / sizeof bta_op_charsets[0];

const char bta_op_vcard_21_begin[] = "BEGIN:VCARD\r\nVERSION:2.1\r\n";
const char bta_op_vcard_30_begin[] = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
const char bta_op_vcard_prs_begin[] = "BEGIN:VCARD\r\n";
const char bta_op_vcard_end[] = "END:VCARD\r\n";
constexpr UINT16 kBeginLen = sizeof bta_op_vcard_21_begin - 1;  // 26
constexpr UINT16 kEndLen = sizeof bta_op_vcard_end - 1;         // 11
constexpr UINT16 kMinObj = kBeginLen + kEndLen;                 // 37
static_assert(kBeginLen == 26 && kMinObj == 37);

UINT32 bta_op_prop_filter_mask = 0;

bool is_media(UINT16 row) { return row == BTA_OP_PHOTO || row == BTA_OP_SOUND; }

// Case-insensitive: does p (n bytes) begin with word?
bool begins(const UINT8* p, size_t n, const char* word) {
  const size_t w = strlen(word);
  if (n < w) return false;
  for (size_t i = 0; i < w; ++i) {
    UINT8 a = p[i], b = UINT8(word[i]);
    if (a >= 'a' && a <= 'z') a = UINT8(a - 32);
    if (b >= 'a' && b <= 'z') b = UINT8(b - 32);
    if (a != b) return false;
  }
  return true;
}

// A line written in place, bounded by the room before the end text.
struct Line {
  UINT8* out;
  size_t cap;
  size_t n = 0;
  bool over = false;
  void add(const void* p, size_t len) {
    if (over || len > cap - n) {
      over = true;
      return;
    }
    std::memcpy(out + n, p, len);
    n += len;
  }
  void add(const char* s) { add(s, strlen(s)); }
};

void build_params(Line& l, const tBTA_OP_CARD_PROP& r, UINT8 fmt) {
  const tBTA_OP_PROP_ROW& row = bta_op_vcard_tbl[r.name];
  if (r.parameters == 0) {
    if (r.p_param && r.param_len) {
      l.add(";");
      l.add(r.p_param, r.param_len);
    }
    return;
  }
  const UINT8 enc = UINT8(r.parameters & BTA_OP_ENC_MASK);
  const UINT8 cs = UINT8((r.parameters & BTA_OP_CHAR_MASK) >> BTA_OP_CHAR_SHIFT);
  if (enc && enc < sizeof bta_op_encodings / sizeof bta_op_encodings[0]) {
    l.add(";ENCODING=");
    l.add(bta_op_encodings[enc]);
  }
  if (is_media(r.name)) {
    for (UINT8 i = 0; i < row.params.n; ++i) {
      if (!(r.parameters & BTA_OP_PARAM(i + 1))) continue;
      l.add(";");
      if (i >= 2) l.add("TYPE=");
      l.add(row.params.words[i]);
      break;
    }
    return;
  }
  if (cs && cs < kNumCharsets) {
    l.add(";CHARSET=");
    l.add(bta_op_charsets[cs]);
  }
  bool first = true;
  for (UINT8 i = 0; i < row.params.n; ++i) {
    if (!(r.parameters & BTA_OP_PARAM(i + 1))) continue;
    if (fmt == BTA_OP_VCARD21_FMT)
      l.add(";");
    else
      l.add(first ? ";TYPE=" : ",");
    l.add(row.params.words[i]);
    first = false;
  }
}

}  // namespace

void BTA_OpSetCardPropFilterMask(UINT32 mask) { bta_op_prop_filter_mask = mask; }

UINT8 BTA_OpBuildCard(UINT8* p_card, UINT16* p_len, UINT8 fmt, const tBTA_OP_CARD_PROP* p_prop, UINT8 num_prop) {
  if (fmt != BTA_OP_VCARD21_FMT && fmt != BTA_OP_VCARD30_FMT) {
    *p_len = 0;
    return BTA_OP_FAIL;
  }
  const UINT16 size = *p_len;
  if (size < kMinObj) {
    *p_len = 0;
    return BTA_OP_MEM;
  }
  std::memcpy(p_card, fmt == BTA_OP_VCARD21_FMT ? bta_op_vcard_21_begin : bta_op_vcard_30_begin, kBeginLen);
  size_t at = kBeginLen;
  const size_t limit = size - kEndLen;
  UINT8 result = BTA_OP_OK;
  for (UINT8 i = 0; i < num_prop; ++i) {
    const tBTA_OP_CARD_PROP& r = p_prop[i];
    if (r.name == 0 || r.name > BTA_OP_VCARD_NUM_PROPS) {
      result = BTA_OP_FAIL;
      break;
    }
    const tBTA_OP_PROP_ROW& row = bta_op_vcard_tbl[r.name];
    if (bta_op_prop_filter_mask && !(bta_op_prop_filter_mask & (1u << row.filter_bit))) continue;
    if (fmt == BTA_OP_VCARD30_FMT && r.parameters != 0) {
      const UINT8 enc = UINT8(r.parameters & BTA_OP_ENC_MASK);
      if ((r.parameters & BTA_OP_CHAR_MASK) || (enc && enc != BTA_OP_ENC_BINARY)) continue;
    }
    Line l{p_card + at, limit - at};
    l.add(row.name);
    build_params(l, r, fmt);
    l.add(r.name == BTA_OP_CALL_DATETIME ? ";" : ":");
    if (r.len) l.add(r.p_data, r.len);
    l.add("\r\n");
    if (l.over) {
      result = BTA_OP_MEM;
      break;
    }
    at += l.n;
  }
  std::memcpy(p_card + at, bta_op_vcard_end, kEndLen);
  *p_len = UINT16(at + kEndLen);
  return result;
}

namespace {

// The end of the line that starts at i: the CR LF not followed by a blank
// or tab (nor, with soft breaks, preceded by "="); n when none.
size_t line_end(const UINT8* p, size_t i, size_t n, bool soft_breaks) {
  for (; i + 1 < n; ++i) {
    if (p[i] != '\r' || p[i + 1] != '\n') continue;
    if (i + 2 < n && (p[i + 2] == ' ' || p[i + 2] == '\t')) continue;
    if (soft_breaks && i > 0 && p[i - 1] == '=') continue;
    return i;
  }
  return n;
}

UINT16 find_row(const UINT8* p, size_t n) {
  for (UINT16 r = 1; r <= BTA_OP_VCARD_NUM_PROPS; ++r)
    if (n == strlen(bta_op_vcard_tbl[r].name) && begins(p, n, bta_op_vcard_tbl[r].name)) return r;
  return 0;
}

bool has_header(const UINT8* p, size_t n) {
  const size_t bl = sizeof bta_op_vcard_prs_begin - 1;
  for (size_t i = 0; i + bl <= n; i = line_end(p, i, n, false) + 2) {
    if (!begins(p + i, n - i, bta_op_vcard_prs_begin)) {
      if (line_end(p, i, n, false) >= n) return false;
      continue;
    }
    const UINT8* v = p + i + bl;
    const size_t left = n - i - bl;
    if (begins(v, left, "VERSION:2.1\r\n") || begins(v, left, "VERSION:3.0\r\n")) return true;
    if (line_end(p, i, n, false) >= n) return false;
  }
  return false;
}

}  // namespace

UINT8 BTA_OpParseCard(tBTA_OP_CARD_PROP* p_prop, UINT8* p_num_prop, const UINT8* p, UINT16 len) {
  const UINT8 room = *p_num_prop;
  *p_num_prop = 0;
  const size_t n = len;
  if (n < kMinObj || !has_header(p, n)) return BTA_OP_FAIL;
  UINT8 count = 0;
  size_t i = 0;
  while (i < n && count < room) {
    const size_t eol_plain = line_end(p, i, n, false);
    // The name: up to ".", ";" or ":"; a group label ends in ".".
    size_t s = i, j = i;
    while (j < eol_plain && p[j] != '.' && p[j] != ';' && p[j] != ':') ++j;
    if (j < eol_plain && p[j] == '.') {
      s = j + 1;
      j = s;
      while (j < eol_plain && p[j] != '.' && p[j] != ';' && p[j] != ':') ++j;
    }
    const UINT16 row = find_row(p + s, j - s);
    if (row == 0 || j >= eol_plain) {
      if (eol_plain >= n) break;
      i = eol_plain + 2;
      continue;
    }
    tBTA_OP_CARD_PROP r{};
    r.name = row;
    const tBTA_OP_PARAM_TBL& tbl = bta_op_vcard_tbl[row].params;
    bool qp = false;
    size_t k = j;
    while (k < eol_plain && p[k] != ':') {
      // One parameter after ";" or ",".
      const size_t ps = k + 1;
      size_t pe = ps;
      while (pe < eol_plain && p[pe] != ',' && p[pe] != ';' && p[pe] != ':') ++pe;
      const UINT8* w = p + ps;
      const size_t wl = pe - ps;
      if (begins(w, wl, "ENCODING=")) {
        const UINT8* e = w + 9;
        const size_t el = wl - 9;
        if (begins(e, el, "QUOTED-PRINTABLE")) {
          r.parameters = (r.parameters & ~UINT32(BTA_OP_ENC_MASK)) | BTA_OP_ENC_QUOTED_PRINTABLE;
          qp = true;
        } else if (begins(e, el, "8BIT")) {
          r.parameters = (r.parameters & ~UINT32(BTA_OP_ENC_MASK)) | BTA_OP_ENC_8BIT;
        } else if (begins(e, el, "b")) {
          r.parameters = (r.parameters & ~UINT32(BTA_OP_ENC_MASK)) | BTA_OP_ENC_BINARY;
        }
      } else if (begins(w, wl, "CHARSET=")) {
        for (UINT8 c = kNumCharsets - 1; c >= 1; --c)
          if (begins(w + 8, wl - 8, bta_op_charsets[c])) {
            r.parameters = (r.parameters & ~UINT32(BTA_OP_CHAR_MASK)) | (UINT32(c) << BTA_OP_CHAR_SHIFT);
            break;
          }
      } else if (tbl.n) {
        const UINT8* t = w;
        size_t tl = wl;
        if (begins(t, tl, "TYPE=")) {
          t += 5;
          tl -= 5;
        }
        for (int q = tbl.n - 1; q >= 0; --q)
          if (begins(t, tl, tbl.words[q])) {
            r.parameters |= BTA_OP_PARAM(q + 1);
            break;
          }
      } else {
        if (r.p_param == nullptr) {
          r.p_param = w;
          r.param_len = UINT16(wl);
        } else {
          r.param_len = UINT16(pe - size_t(r.p_param - p));
        }
      }
      k = pe;
    }
    if (k >= eol_plain) {  // no value on this line
      if (eol_plain >= n) break;
      i = eol_plain + 2;
      continue;
    }
    const size_t vs = k + 1;
    const size_t eol = qp ? line_end(p, vs, n, true) : eol_plain;
    if (eol >= n) break;  // the data ends inside the line
    r.p_data = p + vs;
    r.len = UINT16(eol - vs);
    if (r.len) p_prop[count++] = r;
    i = eol + 2;
  }
  *p_num_prop = count;
  return BTA_OP_OK;
}

UINT8 BTA_OpGetCardProperty(UINT8* p_value, UINT16* p_len, const tBTA_OP_CARD_PROP* p_prop, UINT8 num_prop,
                            const char* p_name) {
  const UINT16 room = *p_len;
  const size_t nl = strlen(p_name);
  for (UINT8 i = 0; i < num_prop; ++i) {
    const tBTA_OP_CARD_PROP& r = p_prop[i];
    if (r.name == 0 || r.name > BTA_OP_VCARD_NUM_PROPS) break;
    if (!begins(reinterpret_cast<const UINT8*>(p_name), nl, bta_op_vcard_tbl[r.name].name)) continue;
    *p_len = r.len;
    if (r.len > room) return BTA_OP_MEM;
    if (r.len) std::memcpy(p_value, r.p_data, r.len);
    return BTA_OP_OK;
  }
  *p_len = 0;
  return BTA_OP_FAIL;
}
