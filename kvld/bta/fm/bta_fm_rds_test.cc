// The RDS group decoder on block streams built here: what each group type
// reports, the repeat filter, error levels, groups split across calls,
// the AF list in both methods, ODA with RadioText Plus, and EON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bta/fm/bta_fm_rds.h"

namespace {

using Bytes = std::vector<UINT8>;

struct Ev {
  UINT8 event;
  tBTA_RDS_EVT_DATA d;
  std::string text;
  tBTA_FM_AF_LIST af{};
  tBTA_RDS_RTP rtp{};
};
std::vector<Ev> g_ev;

void cback(UINT8 event, const tBTA_RDS_EVT_DATA* p, UINT8) {
  if (event == BTA_RDS_STATS_EVT || event == BTA_RDS_REG_EVT) return;
  Ev e{event, *p, "", {}, {}};
  if (p->p_text) e.text = std::string(p->p_text, event == BTA_RDS_RT_EVT ? 64 : 8);
  if (p->p_name) e.text = std::string(p->p_name, 8);
  if (p->p_af) e.af = *p->p_af;
  if (p->p_rtp) e.rtp = *p->p_rtp;
  g_ev.push_back(e);
}

// One group: four 16-bit blocks and their error levels.
Bytes grp(UINT16 a, UINT16 b, UINT16 c, UINT16 d, std::array<UINT8, 4> err = {0, 0, 0, 0}, bool c_prime = false) {
  Bytes out;
  UINT16 w[4] = {a, b, c, d};
  for (int i = 0; i < 4; ++i) {
    UINT8 type = UINT8(i == 2 && c_prime ? 0x40 : i << 4);
    out.push_back(UINT8(type | (err[size_t(i)] << 2)));
    out.push_back(UINT8(w[i] >> 8));
    out.push_back(UINT8(w[i]));
  }
  return out;
}
Bytes cat(std::initializer_list<Bytes> l) {
  Bytes o;
  for (auto& b : l) o.insert(o.end(), b.begin(), b.end());
  return o;
}
UINT16 ch(char a, char b) { return UINT16(UINT8(a) << 8 | UINT8(b)); }

class Rds : public ::testing::Test {
 protected:
  void SetUp() override { start(0); }
  void start(UINT8 rbds) {
    g_ev.clear();
    BTA_FmRDSInitDecoder();
    ASSERT_EQ(0, BTA_FmRDSRegister(rbds, 0xFFFFFFFFu, cback, 1));
    ASSERT_EQ(0, BTA_FmRDSResetDecoder(1));
  }
  void feed(const Bytes& b) { ASSERT_EQ(0, BTA_FmRDSDecode(1, b.data(), UINT16(b.size()))); }
  std::vector<Ev> of(UINT8 event) {
    std::vector<Ev> r;
    for (auto& e : g_ev)
      if (e.event == event) r.push_back(e);
    return r;
  }
  // 0A groups for PS with block C carrying AF code pairs.
  static Bytes ps0a(UINT16 pi, const std::string& ps, std::vector<UINT16> af = {}, UINT16 b_extra = 0) {
    Bytes o;
    for (UINT16 s = 0; s < 4; ++s) {
      UINT16 c = s < af.size() ? af[s] : 0xE0CD;
      o = cat({o, grp(pi, UINT16(0x0000 | b_extra | s), c, ch(ps[2 * s], ps[2 * s + 1]))});
    }
    return o;
  }
};

TEST_F(Rds, PiIsReportedOnTheThirdGroupOnceAndPtyNamesFollowTheTable) {
  Bytes g = grp(0x1234, 0x0040, 0xE0CD, ch('A', 'B'));  // 0A, PTY 2
  feed(g);
  feed(g);
  EXPECT_TRUE(of(BTA_RDS_PI_EVT).empty());
  feed(g);
  ASSERT_EQ(1u, of(BTA_RDS_PI_EVT).size());
  EXPECT_EQ(0x1234, of(BTA_RDS_PI_EVT)[0].d.pi);
  feed(g);
  EXPECT_EQ(1u, of(BTA_RDS_PI_EVT).size());
  ASSERT_EQ(1u, of(BTA_RDS_TPY_EVT).size());
  EXPECT_EQ("Affairs ", of(BTA_RDS_TPY_EVT)[0].text);
  start(1);
  for (int i = 0; i < 3; ++i) feed(g);
  ASSERT_EQ(1u, of(BTA_RDS_TPY_EVT).size());
  EXPECT_EQ("Inform  ", of(BTA_RDS_TPY_EVT)[0].text);
  // Names across the table.
  struct {
    UINT8 pty, type;
    const char* name;
  } names[] = {{0, 0, "None    "}, {31, 0, "Alarm_! "}, {31, 1, "ALERT_! "}, {24, 1, "        "}, {29, 1, "Weather "}};
  for (auto& n : names) EXPECT_STREQ(n.name, std::string(bta_rds_pty_name(n.pty, n.type), 8).c_str());
}

TEST_F(Rds, TrafficFlagsMusicSpeechAndDecoderIdentification) {
  // TP (bit 10) and TA (bit 4) in 0A; music (bit 3); DI bit 3 - s in bit 2.
  Bytes g;
  for (UINT16 s = 0; s < 4; ++s) g = cat({g, grp(0x1234, UINT16(0x0418 | (s == 3 ? 4 : 0) | s), 0xE0CD, ch(' ', ' '))});
  feed(g);
  feed(g);
  feed(g);
  ASSERT_EQ(1u, of(BTA_RDS_TP_EVT).size());
  EXPECT_EQ(0x11, of(BTA_RDS_TP_EVT)[0].d.byte);
  ASSERT_EQ(1u, of(BTA_RDS_MS_EVT).size());
  EXPECT_EQ(2, of(BTA_RDS_MS_EVT)[0].d.byte);
  ASSERT_FALSE(of(BTA_RDS_DI_EVT).empty());
  EXPECT_EQ(0x01, of(BTA_RDS_DI_EVT)[0].d.byte);  // segment 3 carries DI bit 0 (stereo)
}

TEST_F(Rds, PsIsReportedWhenCompleteAndAgainOnlyAfterAChangedNameIsWholeAgain) {
  feed(ps0a(0x1234, "RADIO 1 "));
  ASSERT_EQ(1u, of(BTA_RDS_PS_EVT).size());
  EXPECT_EQ("RADIO 1 ", of(BTA_RDS_PS_EVT)[0].text);
  feed(ps0a(0x1234, "RADIO 1 "));  // unchanged: nothing new
  EXPECT_EQ(1u, of(BTA_RDS_PS_EVT).size());
  // One character changes: the name starts over and needs all four segments.
  feed(grp(0x1234, 0x0000, 0xE0CD, ch('X', 'A')));
  feed(grp(0x1234, 0x0001, 0xE0CD, ch('D', 'I')));
  feed(grp(0x1234, 0x0002, 0xE0CD, ch('O', ' ')));
  EXPECT_EQ(1u, of(BTA_RDS_PS_EVT).size());
  feed(grp(0x1234, 0x0003, 0xE0CD, ch('1', ' ')));
  ASSERT_EQ(2u, of(BTA_RDS_PS_EVT).size());
  EXPECT_EQ("XADIO 1 ", of(BTA_RDS_PS_EVT)[1].text);
  // Block D with more than one error: the segment is not taken.
  start(0);
  Bytes bad = ps0a(0x1234, "ABCDEFGH");
  bad[9 + 12] = UINT8(0x30 | (2 << 2));
  feed(bad);
  EXPECT_TRUE(of(BTA_RDS_PS_EVT).empty());
}

TEST_F(Rds, RadiotextEndsAtCarriageReturnAndKeepsTheBetterCopyOfAPair) {
  // "Hello" and CR in segment 1: complete once segments 0 and 1 are stored.
  feed(grp(0x1234, 0x2000, ch('H', 'e'), ch('l', 'l')));
  auto rt = of(BTA_RDS_RT_EVT);
  ASSERT_FALSE(rt.empty());
  EXPECT_FALSE(rt.back().d.complete);
  feed(grp(0x1234, 0x2001, ch('o', '\r'), ch(' ', ' ')));
  rt = of(BTA_RDS_RT_EVT);
  EXPECT_TRUE(rt.back().d.complete);
  EXPECT_EQ(0x2A, rt.back().d.grp_type);
  EXPECT_EQ(std::string("Hello\0", 6), rt.back().text.substr(0, 6));
  // A pair received with one corrected error is not replaced by a copy
  // with more errors, but is by a clean one.
  start(0);
  feed(grp(0x1234, 0x2000, ch('A', 'B'), ch('C', 'D'), {0, 0, 1, 0}));
  feed(grp(0x1234, 0x2000, ch('X', 'Y'), ch('C', 'D'), {0, 0, 2, 0}));  // more than 1 error: skipped
  EXPECT_EQ("AB", of(BTA_RDS_RT_EVT).back().text.substr(0, 2));
  feed(grp(0x1234, 0x2000, ch('Q', 'R'), ch('C', 'D'), {0, 0, 0, 0}));
  EXPECT_EQ("QR", of(BTA_RDS_RT_EVT).back().text.substr(0, 2));
  // The A/B flag changes: the text starts over. 2B carries 2 characters
  // a segment; a carriage return in segment 2 completes it once segments
  // 0 and 1 are there, and not before.
  feed(grp(0x1234, 0x2810, 0x1234, ch('h', 'i')));
  EXPECT_EQ(0x2B, of(BTA_RDS_RT_EVT).back().d.grp_type);
  EXPECT_EQ("hi  ", of(BTA_RDS_RT_EVT).back().text.substr(0, 4));
  feed(grp(0x1234, 0x2812, 0x1234, ch('!', '\r')));
  EXPECT_FALSE(of(BTA_RDS_RT_EVT).back().d.complete);
  feed(grp(0x1234, 0x2811, 0x1234, ch(' ', 'y')));
  EXPECT_TRUE(of(BTA_RDS_RT_EVT).back().d.complete);
  EXPECT_EQ(std::string("hi y!\0", 6), of(BTA_RDS_RT_EVT).back().text.substr(0, 6));
}

// Modified Julian day of a civil date, counted from the days of the
// proleptic Gregorian calendar (1858-11-17 is day 0).
long mjd_of(long y, long m, long d) {
  y -= m <= 2;
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 + 40587;
}

TEST_F(Rds, ClockTimePinSlowLabelsTransparentDataAndWarnings) {
  long mjd = mjd_of(2026, 12, 27);
  UINT16 b = UINT16(0x4000 | ((mjd >> 15) & 3));
  UINT16 c = UINT16(((mjd & 0x7FFF) << 1) | (21 >> 4));   // hour 21
  UINT16 d = UINT16(((21 & 0xF) << 12) | (45 << 6) | (1 << 5) | 2);  // 21:45, -1 hour
  feed(grp(0x1234, b, c, d));
  auto ct = of(BTA_RDS_CT_EVT);
  ASSERT_EQ(1u, ct.size());
  EXPECT_EQ(UINT32(mjd), ct[0].d.mjd);
  EXPECT_EQ(21, ct[0].d.hour);
  EXPECT_EQ(45, ct[0].d.minute);
  EXPECT_EQ(1, ct[0].d.ct_sign);
  EXPECT_EQ(2, ct[0].d.ct_offset);
  // 1A: slow labels (variant 0: paging and country code) and PIN 27th 08:30.
  UINT16 pin = UINT16((27 << 11) | (8 << 6) | 30);
  feed(grp(0x1234, 0x1000, 0x05E2, pin));
  feed(grp(0x1234, 0x1000, 0x05E2, pin));  // same PIN again: nothing
  feed(grp(0x1234, 0x1800, 0, UINT16((1 << 11) | (24 << 6))));  // 1B, hour 24: ignored
  ASSERT_EQ(1u, of(BTA_RDS_PIN_EVT).size());
  EXPECT_EQ(27, of(BTA_RDS_PIN_EVT)[0].d.day);
  EXPECT_EQ(8, of(BTA_RDS_PIN_EVT)[0].d.hour);
  EXPECT_EQ(30, of(BTA_RDS_PIN_EVT)[0].d.minute);
  auto slc = of(BTA_RDS_SLC_EVT);
  ASSERT_EQ(2u, slc.size());
  EXPECT_EQ(0, slc[0].d.variant);
  EXPECT_EQ(5, slc[0].d.data[0]);
  EXPECT_EQ(0xE2, slc[0].d.data[1]);
  // 5A without ODA: transparent data channel 3; 9A: an emergency warning.
  feed(grp(0x1234, 0x5003, 0xA1A2, 0xA3A4));
  ASSERT_EQ(1u, of(BTA_RDS_TDC_EVT).size());
  EXPECT_EQ(3, of(BTA_RDS_TDC_EVT)[0].d.channel);
  EXPECT_EQ(4, of(BTA_RDS_TDC_EVT)[0].d.length);
  EXPECT_EQ(0xA4, of(BTA_RDS_TDC_EVT)[0].d.data[3]);
  feed(grp(0x1234, 0x9015, 0x1111, 0x2222));
  ASSERT_EQ(1u, of(BTA_RDS_EWS_EVT).size());
  EXPECT_EQ(0x15, of(BTA_RDS_EWS_EVT)[0].d.blk_b5);
  EXPECT_EQ(0x2222, of(BTA_RDS_EWS_EVT)[0].d.blk_d);
  // 10A: the programme type name from blocks C and D of two segments.
  feed(grp(0x1234, 0xA000, ch('F', 'O'), ch('O', 'T')));
  feed(grp(0x1234, 0xA001, ch('B', 'A'), ch('L', 'L')));
  ASSERT_EQ(1u, of(BTA_RDS_TPYN_EVT).size());
  EXPECT_EQ("FOOTBALL", of(BTA_RDS_TPYN_EVT)[0].text);
}

TEST_F(Rds, GroupsWithABadBlockBAreDroppedAndGroupsSplitAcrossCallsAreJoined) {
  Bytes g = grp(0x1234, 0x2000, ch('H', 'i'), ch('!', '!'), {0, 1, 0, 0});
  feed(g);
  EXPECT_TRUE(of(BTA_RDS_RT_EVT).empty());
  // A group cut after its second block is completed by the next call.
  Bytes r = grp(0x1234, 0x2000, ch('O', 'K'), ch('.', '.'));
  feed(Bytes(r.begin(), r.begin() + 6));
  EXPECT_TRUE(of(BTA_RDS_RT_EVT).empty());
  feed(Bytes(r.begin() + 6, r.end()));
  ASSERT_EQ(1u, of(BTA_RDS_RT_EVT).size());
  EXPECT_EQ("OK..", of(BTA_RDS_RT_EVT)[0].text.substr(0, 4));
  // A block A followed by another block A: the first is dropped.
  feed(cat({Bytes(r.begin(), r.begin() + 3), grp(0x1234, 0x2001, ch('a', 'b'), ch('c', 'd'))}));
  EXPECT_EQ("abcd", of(BTA_RDS_RT_EVT).back().text.substr(4, 4));
}

TEST_F(Rds, AfMethodAListIsReportedOnceCompleteAndAnEarlyCountCutsItShort) {
  // Count 3 (227) and 89.0 MHz (code 14), then 90.1 (25) and 91.2 (36),
  // repeated as a station sends it.
  const UINT16 p1 = UINT16(227 << 8 | 14), p2 = UINT16(25 << 8 | 36);
  feed(ps0a(0x1234, "AF TEST ", {p1, p2, p1, p2}));
  auto af = of(BTA_RDS_AF_EVT);
  ASSERT_EQ(1u, af.size());
  EXPECT_EQ(3, af[0].af.num_af);
  EXPECT_EQ((std::vector<UINT16>{8890, 9000, 9110}),
            (std::vector<UINT16>{af[0].af.af_freq[0], af[0].af.af_freq[1], af[0].af.af_freq[2]}));
  EXPECT_EQ(1, af[0].af.af_type[0]);
  feed(ps0a(0x1234, "AF TEST ", {p1, p2, p1, p2}));
  EXPECT_EQ(1u, of(BTA_RDS_AF_EVT).size()) << "the same list is not reported again";
  // A new count before the list is complete: the incomplete list is
  // reported once, as it stands.
  start(0);
  feed(ps0a(0x1234, "AF TEST ", {p1, p2, p1, UINT16(229 << 8 | 40)}));
  af = of(BTA_RDS_AF_EVT);
  ASSERT_EQ(1u, af.size());
  EXPECT_EQ(1, af[0].af.num_af);
  EXPECT_EQ(8890, af[0].af.af_freq[0]);
}

TEST_F(Rds, AfMethodBPairsAroundTheTuningFrequency) {
  // Count 5 with tuning frequency 25 (90.0 MHz), pairs that hold it; a
  // descending pair marks a regional variant and is not added.
  std::vector<UINT16> pairs = {UINT16(229 << 8 | 25), UINT16(14 << 8 | 25), UINT16(25 << 8 | 36), UINT16(40 << 8 | 25)};
  feed(ps0a(0x1234, "METHOD B", pairs));
  feed(ps0a(0x1234, "METHOD B", pairs));
  ASSERT_FALSE(of(BTA_RDS_AF_EVT).empty());
  auto af = of(BTA_RDS_AF_EVT).back().af;
  EXPECT_EQ(9000, af.af_freq[0]) << "the tuning frequency leads";
  std::vector<UINT16> got(af.af_freq, af.af_freq + 3);
  EXPECT_EQ((std::vector<UINT16>{9000, 8890, 9110}), got);
}

TEST_F(Rds, OdaAnnouncesRadiotextPlusAndEonReportsTheOtherNetwork) {
  // ODA with AID 0: nothing registered; 11A data then reports nothing.
  feed(grp(0x1234, 0x3016, 0, 0));
  feed(grp(0x1234, 0xB000, 0x1111, 0x2222));
  EXPECT_TRUE(of(BTA_RDS_ODA_EVT).empty());
  // RT+ (AID 0x4BD7) in group 11A: two tags, title (1) and artist (4).
  feed(grp(0x1234, 0x3016, 0x0000, 0x4BD7));
  EXPECT_TRUE(of(BTA_RDS_ODA_EVT).empty());
  UINT16 c = UINT16((0 << 13) | (0 << 7) | (9 << 1) | 0);  // content 1: bits B0-2=0, C13-15=1? set below
  UINT16 b = UINT16(0xB000 | 0x0008);                      // running, toggle 0, content high bits 0
  c = UINT16((1 << 13) | (0 << 7) | (9 << 1));             // title at 0, 10 long (length - 1 = 9)
  UINT16 d = UINT16((4 << 11) | (11 << 5) | 6);             // artist at 11, 7 long
  feed(grp(0x1234, b, c, d));
  auto rtp = of(BTA_RDS_RTP_EVT);
  ASSERT_EQ(1u, rtp.size());
  EXPECT_EQ(2, rtp[0].rtp.tag_cnt);
  EXPECT_EQ(1, rtp[0].rtp.tag[0].content);
  EXPECT_EQ(9, rtp[0].rtp.tag[0].len);
  EXPECT_EQ(4, rtp[0].rtp.tag[1].content);
  EXPECT_EQ(11, rtp[0].rtp.tag[1].start);
  // Other AIDs are reported as ODA with the announcing block C.
  feed(grp(0x1234, 0x3018, 0x7777, 0x1D47));
  ASSERT_EQ(1u, of(BTA_RDS_ODA_EVT).size());
  EXPECT_EQ(0x1D47, of(BTA_RDS_ODA_EVT)[0].d.aid);
  EXPECT_EQ(0x7777, of(BTA_RDS_ODA_EVT)[0].d.blk_c);
  // EON: the other network's PS, segment by segment, under its PI.
  feed(grp(0x1234, 0xE000, ch('O', 'T'), 0x5678));
  auto eon = of(BTA_RDS_EON_EVT);
  ASSERT_EQ(1u, eon.size());
  EXPECT_EQ(0x5678, eon[0].d.pi);
  EXPECT_EQ(0, eon[0].d.kind);
  EXPECT_EQ("OT      ", eon[0].text);
}

TEST_F(Rds, ASeventhContentTypeIsDroppedAndOtherClientsAreRefused) {
  feed(grp(0x1234, 0x3016, 0x0000, 0x4BD7));
  for (UINT8 t = 1; t <= 7; t += 2) {
    UINT16 c = UINT16(((t & 7) << 13) | (1 << 7) | (2 << 1) | ((t + 1) >> 5));
    UINT16 d = UINT16((((t + 1) & 0x1F) << 11) | (3 << 5) | 4);
    feed(grp(0x1234, UINT16(0xB000 | (t >> 3)), c, d));
  }
  auto rtp = of(BTA_RDS_RTP_EVT);
  ASSERT_FALSE(rtp.empty());
  EXPECT_EQ(6, rtp.back().rtp.tag_cnt);
  for (auto& t : rtp.back().rtp.tag) EXPECT_NE(7, t.content) << "no seventh slot";
  // Another client while one is registered; calls with another id.
  tBTA_RDS_CBACK* cb = cback;
  EXPECT_EQ(1, BTA_FmRDSRegister(0, 0xFFFFFFFFu, cb, 2));
  const UINT8 one = 0;
  EXPECT_EQ(4, BTA_FmRDSDecode(2, &one, 1));
  EXPECT_EQ(4, BTA_FmRDSResetDecoder(2));
}

}  // namespace
