// Signalling messages: the cut at MTU 48 and its reassembly, the bad-input
// table of received commands and responses, codec elements kept whole,
// RTP with padding, extension and CSRCs, and reports cut short.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "stack/a2d/a2d_api.h"
#include "stack/a2d/testing/a2d_test_params.h"
#include "stack/avdt/avdt_msg.h"

namespace {

using Bytes = std::vector<uint8_t>;

// SEIDs 1 and 2 stand for allocated streams. The cases below use 5, 7 and 9 where a command must
// name a stream that does not exist.
const tAVDT_SEID_CHECK kKnown = [](uint8_t seid) { return seid >= 1 && seid <= 2; };

// Each byte equals its index (modulo 256), so a byte lost, repeated or moved during the cut or the
// reassembly shows up when the parameters are compared.
Bytes iota_bytes(size_t n) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), uint8_t(0));
  return b;
}

TEST(AvdtMsgFragment, CutAtMtu48AndReassembledWhole) {
  struct Case {
    size_t len;
    std::vector<size_t> sizes;  // parameter bytes per packet
  };
  // With MTU 48 a single packet has room for 48 - 2 = 46 parameter bytes, a start packet for 45
  // and a continue or end packet for 47. So 100 splits as 45 + 47 + 8, 92 fills both packets
  // exactly, 46 still fits one packet, and 47 is one byte too many and becomes 45 + 2.
  const Case cases[] = {{100, {45, 47, 8}}, {92, {45, 47}}, {46, {46}}, {47, {45, 2}}};
  for (const Case& c : cases) {
    Bytes params = iota_bytes(c.len);
    auto pkts = avdt_msg_fragment(5, AVDT_MSG_TYPE_RSP, AVDT_SIG_GET_ALLCAP, params, 48);
    ASSERT_EQ(c.sizes.size(), pkts.size()) << c.len;
    for (size_t i = 0; i < pkts.size(); ++i) {
      EXPECT_LE(pkts[i].size(), 48u);
      // The header is 2 bytes in a single packet (first byte, signal id), 3 in a start packet,
      // which adds the packet count, and 1 in continue and end packets.
      size_t hdr = pkts.size() == 1 ? 2 : i == 0 ? 3 : 1;
      EXPECT_EQ(c.sizes[i], pkts[i].size() - hdr) << c.len << " packet " << i;
      // The first byte holds the label in its high four bits, the packet type in bits 2 and 3 and
      // the message type in the low two bits.
      uint8_t type = (pkts[i][0] >> 2) & 3;
      uint8_t want = pkts.size() == 1 ? 0 : i == 0 ? 1 : i + 1 == pkts.size() ? 3 : 2;
      EXPECT_EQ(want, type);
      EXPECT_EQ(5, pkts[i][0] >> 4);
    }
    if (pkts.size() > 1) {
      // In a start packet the count comes second, before the signal id; it includes the start
      // packet itself.
      EXPECT_EQ(pkts.size(), pkts[0][1]) << "number of packets";
    }
    tAVDT_ASMBL a;
    std::optional<Bytes> whole;
    // Each call overwrites the last result, so the assertion after the loop holds only if the
    // final packet is the one that completes the message.
    for (auto& p : pkts) whole = a.add(p);
    ASSERT_TRUE(whole);
    auto v = avdt_msg_view(*whole);
    ASSERT_TRUE(v);
    EXPECT_EQ(AVDT_SIG_GET_ALLCAP, v->sig);
    EXPECT_EQ(5, v->label);
    EXPECT_EQ(AVDT_MSG_TYPE_RSP, v->msg_type);
    EXPECT_EQ(params, Bytes(v->params.begin(), v->params.end()));
  }
}

TEST(AvdtMsgFragment, ReassemblyOutOfOrderAndInterrupted) {
  // 100 bytes give three packets: pkts[0] is the start, pkts[1] the continue and pkts[2] the end.
  auto pkts = avdt_msg_fragment(1, AVDT_MSG_TYPE_RSP, AVDT_SIG_GET_ALLCAP, iota_bytes(100), 48);
  tAVDT_ASMBL a;
  // Continue and end with no start are dropped.
  EXPECT_FALSE(a.add(pkts[1]));
  EXPECT_FALSE(a.add(pkts[2]));
  EXPECT_FALSE(a.in_progress());
  // A start then a single: the partial message goes, the single arrives.
  EXPECT_FALSE(a.add(pkts[0]));
  // 0x20 is label 2, packet type single, message type command. It is already in the form add()
  // returns, so it must come back byte for byte.
  Bytes single{0x20, AVDT_SIG_OPEN, 1 << 2};
  auto got = a.add(single);
  ASSERT_TRUE(got);
  EXPECT_EQ(single, *got);
  EXPECT_FALSE(a.in_progress());
  // Too short for its type.
  EXPECT_FALSE(a.add(Bytes{0x04, 0x02}));
  // avdt_msg_pkt_type_len asks for 3 bytes in a start packet and 2 in a single one; these have 2
  // and 1.
  EXPECT_FALSE(a.add(Bytes{0x00}));
  // A message growing past what a buffer holds is dropped whole.
  EXPECT_FALSE(a.add(pkts[0]));
  // The start packet brought 45 parameter bytes and this one adds 599. That makes 644, over the
  // 640 of AVDT_MSG_MAX even before the header is counted.
  Bytes cont(600, 0);
  cont[0] = 0x08;
  EXPECT_FALSE(a.add(cont));
  EXPECT_FALSE(a.in_progress());
}

// Returns a whole element of 8 bytes: the category, then the 7 that A2D_BldSbcInfo writes, which
// are the length 6 and six content bytes. The tables below spell out the same bytes as 7, 6, 0, 0,
// 0x21, 0x15, 2, 53.
Bytes sbc_codec_elem() {
  tA2D_SBC_PARAMS p = a2d_test_sbc_cfg();
  Bytes e(7);
  A2D_BldSbcInfo(0, &p, e.data());
  Bytes out{AVDT_CAT_CODEC};
  out.insert(out.end(), e.begin(), e.end());
  return out;
}

struct CmdCase {
  const char* what;
  uint8_t sig;
  Bytes params;
  uint8_t err;
  uint8_t err_param;
};

TEST(AvdtMsgParse, BadCommandsAreRefusedWithTheirCodeAndParameter) {
  Bytes codec = sbc_codec_elem();
  // Puts the two SEID bytes in front of the elements, each SEID in the upper six bits: acceptor 1,
  // initiator 3. The initiator's SEID belongs to the peer, so 3 is accepted although kKnown does
  // not have it.
  auto setcfg = [&](Bytes extra) {
    Bytes b{1 << 2, 3 << 2};
    b.insert(b.end(), extra.begin(), extra.end());
    return b;
  };
  Bytes with_codec = codec;
  // err_param follows the category being read, so a good command ends with 7 when the codec comes
  // last. A missing codec also reports 7, and a lone trailing byte reports the element before it.
  // Multiplexing needs 5 content bytes once reporting has been seen, so 3 are refused. A
  // well-formed recovery element is still refused in a set configuration, as is transport in a
  // reconfigure. For START the parameter is the unknown SEID itself, unshifted.
  const CmdCase cases[] = {
      {"set config ok", AVDT_SIG_SETCONFIG, setcfg(Bytes{1, 0, 7, 6, 0, 0, 0x21, 0x15, 2, 53}), 0, 7},
      {"category 9", AVDT_SIG_SETCONFIG, setcfg(Bytes{1, 0, 9, 0}), AVDT_ERR_CATEGORY, 9},
      {"recovery element", AVDT_SIG_SETCONFIG,
       setcfg(Bytes{1, 0, 3, 3, 1, 2, 2, 7, 6, 0, 0, 0x21, 0x15, 2, 53}), AVDT_ERR_INVALID_CAP, 3},
      {"recovery type 2", AVDT_SIG_SETCONFIG, setcfg(Bytes{3, 3, 2, 2, 2}), AVDT_ERR_RECOV_TYPE, 3},
      {"recovery window 25", AVDT_SIG_SETCONFIG, setcfg(Bytes{3, 3, 1, 25, 2}), AVDT_ERR_RECOV_FMT, 3},
      {"no codec", AVDT_SIG_SETCONFIG, setcfg(Bytes{1, 0}), AVDT_ERR_INVALID_CAP, 7},
      {"media transport with content", AVDT_SIG_SETCONFIG, setcfg(Bytes{1, 1, 0}),
       AVDT_ERR_MEDIA_TRANS, 1},
      {"codec of 1 byte", AVDT_SIG_SETCONFIG, setcfg(Bytes{7, 1, 0}), AVDT_ERR_INVALID_IE, 7},
      {"delay reporting not empty", AVDT_SIG_SETCONFIG, setcfg(Bytes{8, 1, 0}),
       AVDT_ERR_INVALID_IE, 8},
      {"mux 5 after reporting", AVDT_SIG_SETCONFIG,
       setcfg(Bytes{2, 0, 6, 5, 0x80, 8, 8, 16, 16, 7, 6, 0, 0, 0x21, 0x15, 2, 53}), 0, 7},
      {"mux 3 after reporting", AVDT_SIG_SETCONFIG, setcfg(Bytes{2, 0, 6, 3, 0x80, 8, 8}),
       AVDT_ERR_MUX_FMT, 6},
      {"one trailing byte", AVDT_SIG_SETCONFIG, setcfg(Bytes{1, 0, 7}), AVDT_ERR_PAYLOAD, 1},
      {"element past the end", AVDT_SIG_SETCONFIG, setcfg(Bytes{7, 6, 0, 0}), AVDT_ERR_LENGTH, 7},
      {"int seid 0", AVDT_SIG_SETCONFIG, Bytes{1 << 2, 0}, AVDT_ERR_SEID, 0},
      {"unknown acp seid", AVDT_SIG_SETCONFIG, Bytes{9 << 2, 3 << 2}, AVDT_ERR_SEID, 0},
      {"set config of 1 byte", AVDT_SIG_SETCONFIG, Bytes{1 << 2}, AVDT_ERR_LENGTH, 0},
      {"reconfig with transport", AVDT_SIG_RECONFIG, Bytes{1 << 2, 1, 0, 7, 6, 0, 0, 0x21, 0x15, 2, 53},
       AVDT_ERR_INVALID_CAP, 1},
      {"delay report of 2 bytes", AVDT_SIG_DELAY_RPT, Bytes{1 << 2, 0}, AVDT_ERR_LENGTH, 0},
      {"delay report of 3 bytes", AVDT_SIG_DELAY_RPT, Bytes{1 << 2, 0x01, 0x2C}, 0, 0},
      {"start, second unknown", AVDT_SIG_START, Bytes{1 << 2, 7 << 2}, AVDT_ERR_SEID, 7},
      {"start of four", AVDT_SIG_START, Bytes{4, 4, 4, 4}, AVDT_ERR_LENGTH, 0},
      {"open of 2 bytes", AVDT_SIG_OPEN, Bytes{4, 4}, AVDT_ERR_LENGTH, 0},
      {"abort unknown", AVDT_SIG_ABORT, Bytes{5 << 2}, AVDT_ERR_SEID, 0},
      {"security, no byte", AVDT_SIG_SECURITY, Bytes{}, AVDT_ERR_LENGTH, 0},
  };
  for (const CmdCase& c : cases) {
    // A fresh record and message for each case, so no category mask, codec count or error
    // parameter carries over from the case before.
    tAVDT_STREAM_CFG cfg;
    tAVDT_SIG_MSG m;
    m.p_cfg = &cfg;
    uint8_t err = avdt_msg_prs_cmd(c.sig, &m, c.params.data(), c.params.size(), kKnown);
    EXPECT_EQ(c.err, err) << c.what;
    // Only these signals have a meaningful parameter in the table; for the others the err_param
    // column is not compared.
    if (c.sig == AVDT_SIG_SETCONFIG || c.sig == AVDT_SIG_RECONFIG || c.sig == AVDT_SIG_START) {
      EXPECT_EQ(c.err_param, m.hdr.err_param) << c.what;
    }
  }
}

TEST(AvdtMsgParse, RejectsAreBuiltAndReadWithTheirParameter) {
  struct Case {
    uint8_t sig;
    Bytes want;
  };
  // A configuration reject is the category and then the code, a start reject the SEID in the upper
  // six bits and then the code, and an open reject the code alone.
  const Case cases[] = {{AVDT_SIG_SETCONFIG, {9, 0x17}}, {AVDT_SIG_START, {7 << 2, 0x12}},
                        {AVDT_SIG_OPEN, {0x31}}};
  for (const Case& c : cases) {
    tAVDT_SIG_MSG m;
    // The code is the last byte in all three layouts. The parameter is set for OPEN as well, which
    // shows that the builder leaves it out there.
    m.hdr.err_code = c.want.back();
    m.hdr.err_param = c.sig == AVDT_SIG_SETCONFIG ? 9 : 7;
    Bytes out(8);
    kvl::ByteWriter w(out);
    avdt_msg_bld_rej(w, c.sig, m);
    EXPECT_EQ(c.want, Bytes(out.begin(), out.begin() + long(w.size())));
    tAVDT_SIG_MSG back;
    avdt_msg_prs_rej(c.sig, &back, out.data(), w.size());
    EXPECT_EQ(m.hdr.err_code, back.hdr.err_code);
    if (c.sig != AVDT_SIG_OPEN) {
      EXPECT_EQ(m.hdr.err_param, back.hdr.err_param);
    }
  }
}

TEST(AvdtMsgParse, CapabilityResponsesSkipUnknownCategoriesAndKeepTheirMasks) {
  Bytes codec = sbc_codec_elem();
  // Transport, an unknown category 9 with two content bytes, delay reporting and recovery, then
  // the codec. The parser has to step over category 9 by its length to find the rest.
  Bytes rsp{1, 0, 9, 2, 0xAA, 0xBB, 8, 0, 3, 3, 1, 2, 2};
  rsp.insert(rsp.end(), codec.begin(), codec.end());
  for (uint8_t sig : {AVDT_SIG_GETCAP, AVDT_SIG_GET_ALLCAP}) {
    tAVDT_STREAM_CFG cfg;
    tAVDT_SIG_MSG m;
    m.p_cfg = &cfg;
    ASSERT_EQ(0, avdt_msg_prs_rsp(sig, &m, rsp.data(), rsp.size())) << int(sig);
    EXPECT_EQ(1, cfg.num_codec);
    EXPECT_EQ(6, cfg.codec_info[0]);
    // The plain get capabilities response keeps only transport from these, while the
    // all-capabilities one also keeps delay reporting and recovery. The codec has no bit in the
    // mask; num_codec counts it.
    uint16_t want = sig == AVDT_SIG_GETCAP ? AVDT_PSC_TRANS
                                           : AVDT_PSC_TRANS | AVDT_PSC_DELAY_RPT | AVDT_PSC_RECOV;
    EXPECT_EQ(want, cfg.psc_mask) << int(sig);
  }
  // A discover response fills no more entries than the caller's array has.
  std::array<tAVDT_SEP_ENTRY, 2> seps{};
  tAVDT_SIG_MSG m;
  m.p_sep_info = seps.data();
  // num_seps goes in as the capacity of the array and comes back as the number of entries filled.
  m.num_seps = 2;
  // Two bytes per endpoint: SEID in the upper six bits with the in-use flag in bit 1, then the
  // sink flag in bit 3. Three endpoints are sent for two places, so the third is dropped.
  Bytes disc{(1 << 2) | 2, 0x08, 2 << 2, 0x00, 3 << 2, 0x00};
  avdt_msg_prs_rsp(AVDT_SIG_DISCOVER, &m, disc.data(), disc.size());
  EXPECT_EQ(2, m.num_seps);
  EXPECT_EQ(1, seps[0].seid);
  EXPECT_EQ(1, seps[0].in_use);
  EXPECT_EQ(1, seps[0].tsep);
  EXPECT_EQ(2, seps[1].seid);
  EXPECT_EQ(0, seps[1].tsep);
}

TEST(AvdtMsgParse, LongCodecElementsAreKeptWholeAndEchoedAsTheyCame) {
  // 255 is the most a length byte can declare; with that byte in front, the element fills
  // codec_info's 256 bytes exactly.
  for (size_t n : {size_t(10), size_t(12), size_t(40), size_t(255)}) {
    Bytes elem{AVDT_CAT_CODEC, uint8_t(n), 0, 0xFF};  // vendor codec
    // Starts at 2 because the first two content bytes are already in place, so the content is n
    // bytes long.
    for (size_t i = 2; i < n; ++i) elem.push_back(uint8_t(i * 7));
    Bytes cmd{1 << 2, 3 << 2, 1, 0};
    cmd.insert(cmd.end(), elem.begin(), elem.end());
    tAVDT_STREAM_CFG cfg;
    tAVDT_SIG_MSG m;
    m.p_cfg = &cfg;
    ASSERT_EQ(0, avdt_msg_prs_cmd(AVDT_SIG_SETCONFIG, &m, cmd.data(), cmd.size(), kKnown)) << n;
    // Echoed as a get configuration response: every declared byte is there.
    Bytes out(600);
    kvl::ByteWriter w(out);
    tAVDT_SIG_MSG rsp;
    rsp.p_cfg = &cfg;
    avdt_msg_bld_rsp(w, AVDT_SIG_GETCONFIG, rsp);
    ASSERT_TRUE(w.ok());
    Bytes want{1, 0};
    want.insert(want.end(), elem.begin(), elem.end());
    EXPECT_EQ(want, Bytes(out.begin(), out.begin() + long(w.size()))) << n;
    // And read back by the other side unchanged.
    tAVDT_STREAM_CFG back;
    tAVDT_SIG_MSG rd;
    rd.p_cfg = &back;
    ASSERT_EQ(0, avdt_msg_prs_rsp(AVDT_SIG_GETCONFIG, &rd, out.data(), w.size()));
    // Compares the whole array, including the part past the element, which stays zero in both
    // records.
    EXPECT_EQ(cfg.codec_info, back.codec_info);
  }
}

TEST(AvdtMsgBuild, ConfigurationElementsInTheirOrder) {
  tAVDT_STREAM_CFG cfg;
  Bytes codec = sbc_codec_elem();
  // Skips the category byte, because codec_info begins with the length.
  std::copy(codec.begin() + 1, codec.end(), cfg.codec_info.begin());
  cfg.num_codec = 1;
  cfg.protect_info[0] = 2;
  cfg.protect_info[1] = 0x02;
  cfg.protect_info[2] = 0x00;
  cfg.num_protect = 1;
  cfg.psc_mask = AVDT_PSC_TRANS | AVDT_PSC_REPORT | AVDT_PSC_MUX | AVDT_PSC_DELAY_RPT;
  cfg.mux_mask = 0x80;
  cfg.mux_tsid_media = 1;
  cfg.mux_tcid_media = 2;
  cfg.mux_tsid_report = 3;
  cfg.mux_tcid_report = 4;
  tAVDT_SIG_MSG m;
  m.hdr.seid = 1;
  m.int_seid = 2;
  m.p_cfg = &cfg;
  Bytes out(64);
  kvl::ByteWriter w(out);
  avdt_msg_bld_cmd(w, AVDT_SIG_SETCONFIG, m);
  // The SEIDs 1 and 2 become 4 and 8. Then come transport, reporting, codec, content protection,
  // multiplexing and delay reporting. The multiplexing ids are shifted left by three, so 1, 2, 3,
  // 4 go out as 8, 16, 24, 32.
  Bytes want{4, 8, 1, 0, 2, 0, 7, 6, 0, 0, 0x21, 0x15, 2, 53, 4, 2, 2, 0,
             6, 5, 0x80, 8, 16, 24, 32, 8, 0};
  EXPECT_EQ(want, Bytes(out.begin(), out.begin() + long(w.size())));
  // Get capabilities leaves delay reporting out; reconfigure sends only the codec
  // and content protection.
  kvl::ByteWriter w2(out);
  avdt_msg_bld_rsp(w2, AVDT_SIG_GETCAP, m);
  // The response has no SEID bytes in front, and the last two bytes dropped are the delay
  // reporting element.
  EXPECT_EQ(Bytes(want.begin() + 2, want.end() - 2), Bytes(out.begin(), out.begin() + long(w2.size())));
  kvl::ByteWriter w3(out);
  avdt_msg_bld_cmd(w3, AVDT_SIG_RECONFIG, m);
  // Reconfigure names only the acceptor's SEID, and the bits set in psc_mask add nothing.
  Bytes re{4, 7, 6, 0, 0, 0x21, 0x15, 2, 53, 4, 2, 2, 0};
  EXPECT_EQ(re, Bytes(out.begin(), out.begin() + long(w3.size())));
}

TEST(AvdtMedia, RtpHeaderBuiltAndPayloadFoundPastCsrcExtensionAndPadding) {
  Bytes pkt(12);
  kvl::ByteWriter w(pkt);
  avdt_bld_rtp_hdr(w, 0x60, 0x1234, 0x89ABCDEF, 0x00000000);
  EXPECT_EQ((Bytes{0x80, 0x60, 0x12, 0x34, 0x89, 0xAB, 0xCD, 0xEF, 0, 0, 0, 0}), pkt);

  struct Case {
    const char* what;
    Bytes pkt;
    bool ok;
    size_t off, len;
  };
  Bytes base{0x80, 0x60, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0};
  // Replaces the first byte, whose low four bits count the CSRCs, while 0x10 marks an extension
  // and 0x20 padding.
  auto with = [&](uint8_t b0, Bytes rest) {
    Bytes b = base;
    b[0] = b0;
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
  };
  // Two CSRCs take 8 bytes, so the payload starts at 12 + 8 = 20. A one-word extension takes a
  // 4-byte header plus 4 bytes, again 20. The last padding byte counts itself: 5 - 3 leaves 2.
  const Case cases[] = {
      {"plain", with(0x80, {1, 2, 3}), true, 12, 3},
      {"two CSRCs", with(0x82, {9, 9, 9, 9, 9, 9, 9, 9, 5}), true, 20, 1},
      {"extension of 1 word", with(0x90, {0xBE, 0xDE, 0, 1, 1, 2, 3, 4, 7, 7}), true, 20, 2},
      {"padding 3", with(0xA0, {1, 2, 0, 0, 3}), true, 12, 2},
      {"padding longer than the packet", with(0xA0, {1, 200}), false, 0, 0},
      {"CSRC list past the end", with(0x8F, {1, 2, 3}), false, 0, 0},
      {"extension past the end", with(0x90, {0xBE, 0xDE, 0, 9}), false, 0, 0},
      {"extension header cut", with(0x90, {0xBE}), false, 0, 0},
      {"short header", Bytes{0x80, 0x60, 0}, false, 0, 0},
  };
  for (const Case& c : cases) {
    tAVDT_MEDIA_PKT m;
    ASSERT_EQ(c.ok, avdt_prs_rtp(c.pkt, &m)) << c.what;
    if (!c.ok) continue;
    EXPECT_EQ(c.off, m.payload_off) << c.what;
    EXPECT_EQ(c.len, m.payload_len) << c.what;
    EXPECT_EQ(1, m.seq);
    EXPECT_EQ(2u, m.time_stamp);
  }
}

TEST(AvdtMedia, ReportsAreReadOnlyAsFarAsTheyExtend) {
  Bytes sr{0x80, 200, 0, 6, 1, 2, 3, 4};
  // Fills the five 32-bit sender fields with 0 to 19, so the first reads 0x00010203 and the last
  // 0x10111213. The report is 28 bytes, matching its length field of 6: (6 + 1) * 4.
  for (uint8_t i = 0; i < 20; ++i) sr.push_back(i);
  Bytes sdes{0x81, 202, 0, 3, 1, 2, 3, 4, 1, 4, 'k', 'v', 'l', 'd'};
  Bytes both = sr;
  both.insert(both.end(), sdes.begin(), sdes.end());
  std::vector<tAVDT_REPORT_DATA> got;
  auto keep = [&](const tAVDT_REPORT_DATA& d) { got.push_back(d); };
  EXPECT_EQ(2u, avdt_prs_reports(both, keep));
  ASSERT_EQ(2u, got.size());
  EXPECT_EQ(0x00010203u, got[0].ntp_sec);
  EXPECT_EQ(0x10111213u, got[0].octet_count);
  ASSERT_EQ(4, got[1].cname_len);
  // cname points into the packet and is not a copy, so the packet must outlive the record.
  EXPECT_EQ('k', got[1].cname[0]);

  // Each cut short by a byte: the cut report is not passed on.
  got.clear();
  // After the 8-byte header comes one byte of fraction lost, 9, and a three-byte packet count, 5.
  Bytes rr{0x81, 201, 0, 7, 1, 2, 3, 4, 9, 0, 0, 5};
  for (uint8_t i = 0; i < 16; ++i) rr.push_back(i);
  for (const Bytes& full : {sr, rr, sdes}) {
    for (size_t cut = 0; cut < full.size(); ++cut) {
      Bytes b(full.begin(), full.begin() + long(cut));
      EXPECT_EQ(0u, avdt_prs_reports(b, keep)) << int(full[1]) << " cut at " << cut;
    }
    EXPECT_EQ(1u, avdt_prs_reports(full, keep));
  }
  // One record for each full report, in the order sr, rr, sdes; a cut report that slipped through
  // would raise the count.
  ASSERT_EQ(3u, got.size());
  EXPECT_EQ(9, got[1].frag_lost);
  EXPECT_EQ(5u, got[1].packet_lost);
  // An SDES length byte that claims more than the packet has.
  Bytes liar{0x81, 202, 0, 3, 1, 2, 3, 4, 1, 200, 'k'};
  EXPECT_EQ(0u, avdt_prs_reports(liar, keep));
}

}  // namespace
