/*
 * Checks the AVDTP trace decoder in two ways, both through RPC_DispAvdtMsg. The first test turns
 * hex text into a packet, decodes it and compares the captured log lines with a table. The second
 * builds packets for many header combinations and feeds their prefixes to the decoder without
 * looking at the output, counting the calls instead. In both, the channel number ends up in
 * layer_specific, which selects the signalling, media or report path.
 */
#include <gtest/gtest.h>

#include "trace/trace_api.h"
#include "trace/trace_sweep_util.h"
#include "trace/testing/trace_test_util.h"

namespace {

using kvl::test::hex;
using kvl::test::LogCapture;
using kvl::test::Packet;
using Lines = std::vector<std::string>;

// The received default suits the table, whose expected lines say RECV; a test of the sent
// direction has to pass false.
Lines decode(const std::vector<UINT8>& bytes, UINT16 channel, bool received = true) {
  return kvl::test::lines_of_decode(bytes, [&](BT_HDR* h) { RPC_DispAvdtMsg(h, received); }, channel, true);
}

// These must match the layer_specific values that RPC_DispAvdtMsg switches on.
constexpr UINT16 kSig = 0, kMedia = 1, kReport = 2;

// One table row: the packet is hex text for hex(), lines is the whole expected output in order,
// and what names the row when it fails.
struct Case {
  const char* what;
  UINT16 channel;
  std::string packet;
  Lines lines;
};

TEST(AvdtDecoder, GoldenBlocks) {
  // Media transport with LOSC 0, then a media codec with LOSC 6: 2 + 8 = 10 octets, the total the
  // first row expects.
  const std::string sbc_caps = "01 00 07 06 00 00 ff ff 02 35";
  // Rows sit close to the decoder's limits: one parameter octet too few, one octet left over, a
  // LOSC beyond the list, padding beyond the payload. A change to the wording or spacing of a log
  // line has to be made here too, since the lines are compared as exact text.
  const std::vector<Case> cases = {
      {"GETCAP response with SBC", kSig, "32 02 " + sbc_caps,
       {"AVDTP RECV CTRL msg - label: 0x03, SINGLE(0) pkt, RSP(2) msg, GETCAP(2) signal id",
        "Service Category: total len:10", "Service Category: MEDIA TRANS(1), LOSC: 0, len:10",
        "Service Category: MEDIA CODEC(7), LOSC: 6, len:8", "Media Type: AUDIO(0)", "Codec Type: SBC(0)",
        "SBC Info samp_freq:f0, ch_mode:f, block_len:f0, num_subbands:c,",
        "alloc_mthd:3, min_bitpool:2, max_bitpool:35"}},
      {"SETCONFIG with one octet of parameters", kSig, "00 03 04",
       {"AVDTP RECV CTRL msg - label: 0x00, SINGLE(0) pkt, CMD(0) msg, SETCONFIG(3) signal id", "ACP SEID:0x1",
        "Bad message length 1"}},
      {"SETCONFIG reject: media codec, unsupported configuration", kSig, "13 03 07 29",
       {"AVDTP RECV CTRL msg - label: 0x01, SINGLE(0) pkt, REJ(3) msg, SETCONFIG(3) signal id",
        "service: MEDIA CODEC(7), error: UNSUP_CFG"}},
      {"a list of 5 bytes with LOSC 2 leaves one byte", kSig, "02 02 04 02 aa bb 01",
       {"AVDTP RECV CTRL msg - label: 0x00, SINGLE(0) pkt, RSP(2) msg, GETCAP(2) signal id",
        "Service Category: total len:5", "Service Category: CONTENT PROTECT(4), LOSC: 2, len:5",
        "title: Content Protection Capabilities", "hex: aa bb", "service category: leftover len:1"}},
      {"LOSC longer than the list", kSig, "02 02 07 09 00 00 ff",
       {"AVDTP RECV CTRL msg - label: 0x00, SINGLE(0) pkt, RSP(2) msg, GETCAP(2) signal id",
        "Service Category: total len:5", "Service Category: MEDIA CODEC(7), LOSC: 9, len:5",
        "Not enough data for losc", "title: data", "hex: 00 00 ff"}},
      {"discover response", kSig, "02 01 04 08 0a 10",
       {"AVDTP RECV CTRL msg - label: 0x00, SINGLE(0) pkt, RSP(2) msg, DISCOVER(1) signal id",
        "SEP[1]: id:0x1, used:0, media type:AUDIO[0], tsep:1", "SEP[2]: id:0x2, used:1, media type:VIDEO[1], tsep:0"}},
      {"START of two streams, delay report", kSig, "00 07 04 08",
       {"AVDTP RECV CTRL msg - label: 0x00, SINGLE(0) pkt, CMD(0) msg, START(7) signal id", "ACP SEID[0]: seid:0x1",
        "ACP SEID[1]: seid:0x2"}},
      {"delay report", kSig, "00 0d 04 01 f4",
       {"AVDTP RECV CTRL msg - label: 0x00, SINGLE(0) pkt, CMD(0) msg, DELAY_RPT(13) signal id", "ACP SEID:0x1",
        "delay: 0x01f4"}},
      {"multiplexing capability", kSig, "02 0c 06 03 80 08 10",
       {"AVDTP RECV CTRL msg - label: 0x00, SINGLE(0) pkt, RSP(2) msg, GET_ALLCAP(12) signal id",
        "Service Category: total len:5", "Service Category: MULTIPLEXING(6), LOSC: 3, len:5",
        "ok frag, TSID-media:x1, TCID:x2, ", "title: Multiplexing Capabilities", "hex: 80 08 10"}},
      {"AAC and a video codec after it", kSig, "02 02 07 08 00 02 80 01 80 84 00 00 07 02 10 09",
       {"AVDTP RECV CTRL msg - label: 0x00, SINGLE(0) pkt, RSP(2) msg, GETCAP(2) signal id",
        "Service Category: total len:14", "Service Category: MEDIA CODEC(7), LOSC: 8, len:14",
        "Media Type: AUDIO(0)", "Codec Type: MPEG-2, 4 AAC(2)",
        "MPEG-2, 4 AAC Info obj_type:80, samp_freq:180, chnl:0, vbr:1, bitrate:40000",
        "Service Category: MEDIA CODEC(7), LOSC: 2, len:4", "Media Type: VIDEO(1)", "Codec Type: unknown(9)"}},
      {"start packet", kSig, "14 03 02 aa bb",
       {"AVDTP RECV CTRL msg - label: 0x01 START(1) pkt, CMD(0) msg, GETCAP(2) signal, nosp:3", "title: start packet",
        "hex: aa bb"}},
      {"end packet", kSig, "1e 01 02",
       {"AVDTP RECV CTRL msg - label: 0x01 END(3) pkt, RSP(2) msg", "title: partial packet", "hex: 01 02"}},
      {"media packet without AL header or padding", kMedia, "80 60 00 07 00 00 01 00 12 34 56 78 01 02 03",
       {"AVDTP  RECV Media pkt - NO AL hdr",
        "    - ver:2 pad:0 extention:0 CSRC count:0 m_pt:0x60, marker:0",
        "    - seq:0x0007 timestamp:0x00000100 SSRC:0x12345678", "    - offset:12, len:15, pad_len:0",
        "title: media payload", "hex: 01 02 03"}},
      {"padding taken from the last octet, after an AL header", kMedia,
       "08 a0 60 00 07 00 00 01 00 12 34 56 78 01 02 03 00 02",
       {"title: AVDTP  RECV Media pkt - AL hdr", "hex: 08 a0 60", "    - tsid:1, cont:0, len: 0x11",
        "    - ver:2 pad:1 extention:0 CSRC count:0 m_pt:0x60, marker:0",
        "    - seq:0x0007 timestamp:0x00000100 SSRC:0x12345678", "    - offset:13, len:18, pad_len:2",
        "title: media payload", "hex: 01 02 03"}},
      {"padding longer than the payload", kMedia, "08 a0 60 00 07 00 00 01 00 12 34 56 78 01 09",
       {"title: AVDTP  RECV Media pkt - AL hdr", "hex: 08 a0 60", "    - tsid:1, cont:0, len: 0xe",
        "    - ver:2 pad:1 extention:0 CSRC count:0 m_pt:0x60, marker:0",
        "    - seq:0x0007 timestamp:0x00000100 SSRC:0x12345678", "    - offset:13, len:15, pad_len:9",
        "Got bad media packet"}},
      {"media continuation fragment", kMedia, "0e 05 01 02 03",
       {"title: AVDTP  RECV Media pkt - AL hdr", "hex: 0e 05 01", "    - tsid:1, cont:1, len: 0x5",
        "title: media payload (cont)", "hex: 01 02 03"}},
      {"receiver report", kReport,
       "81 c9 00 07 11 11 11 11 22 22 22 22 05 00 00 03 00 00 12 34 00 00 00 10 aa bb cc dd 00 00 00 20",
       {"AVDTP  RECV Report pkt - NO AL hdr", " - RR SSRC=0x11111111 rc=1 frag=5 pkt=3",
        " -    seq=0x1234 jitter=0x00000010 lsr=0xaabbccdd dlsr=0x00000020"}},
      {"sender report", kReport,
       "80 c8 00 06 11 11 11 11 00 00 00 64 80 00 00 00 00 00 01 00 00 00 00 05 00 00 02 00",
       {"AVDTP  RECV Report pkt - NO AL hdr", " - SR SSRC=0x11111111 rc=0 NTP=100.500",
        " -    RTP=0x00000100 pkts=5 octets=512"}},
      {"source description", kReport, "81 ca 00 03 11 11 11 11 01 04 6b 76 6c 64",
       {"AVDTP  RECV Report pkt - NO AL hdr", " - SDES SSRC=0x11111111 sc=1 cname len=4 kvld"}},
      {"layer_specific 3", 3, "01 02 03",
       {"AVDTP RECV - unsupported packet (ls:3)", "title: unsupported packet", "hex: 01 02 03"}},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing row by name.
  for (const Case& c : cases) EXPECT_EQ(decode(hex(c.packet), c.channel), c.lines) << c.what;
  // The table decodes received packets, so this case covers the SENT text.
  EXPECT_EQ(decode(hex("40 0a 04"), kSig, false),
            Lines({"AVDTP SENT CTRL msg - label: 0x04, SINGLE(0) pkt, CMD(0) msg, ABORT(10) signal id",
                   "ACP SEID:0x1"}));
}

// Every signal of every message type, and media and report packets of
// every header form, cut at every length: nothing is read past the
// buffer.
TEST(AvdtDecoder, Truncation) {
  kvl::test::QuietStderr quiet;
  kvl_log_set_sink(&kvl::test::Tail::sink);
  // The list holds categories 1 to 9, with codec elements for SBC, MPEG audio, AAC, an audio type
  // without a parser and a video type. It ends in 09 05, a LOSC of 5 with nothing behind it.
  const std::vector<UINT8> caps = hex("01 00 02 00 03 01 aa 04 02 00 02 05 01 00 06 04 80 08 10 18 "
                                      "07 06 00 00 ff ff 02 35 07 06 00 01 ff ff ff ff 07 08 00 02 80 01 80 84 00 00 "
                                      "07 03 00 04 01 07 02 10 09 08 00 09 05");
  size_t cases = 0;
  // Signals 0 and 14 lie just outside the named range 1 to 13, and with four message and four
  // packet types this makes 15 * 4 * 4 = 240 packets.
  for (unsigned sig = 0; sig <= 14; ++sig)
    for (unsigned msg = 0; msg < 4; ++msg)
      for (unsigned pkt = 0; pkt < 4; ++pkt) {
        // In a START packet the second octet is the packet count and the third the signal;
        // otherwise the second is the signal and the third already a parameter. A GETCAP response
        // then opens with element 02 04, which swallows the first four octets of caps and leaves
        // the walk aligned on 03 01 aa.
        std::vector<UINT8> p = {UINT8(0x10 | pkt << 2 | msg), UINT8(pkt == 1 ? 2 : sig), UINT8(sig), 0x04};
        p.insert(p.end(), caps.begin(), caps.end());
        kvl::test::every_prefix(p, [&](BT_HDR* h) {
          h->layer_specific = 0;
          RPC_DispAvdtMsg(h, TRUE);
          ++cases;
        });
      }
  // The first octets cover bare headers and the four length forms, with and without the extra
  // identifier octet or the continuation bit; 0x09, for one, is identifier 1 with form 1. Of the
  // second octets, 0xC8 to 0xCA are the report types the decoder knows and 0xCB is one it doesn't.
  for (UINT16 ch : {UINT16(1), UINT16(2)})
    for (unsigned first : {0x80u, 0xA0u, 0x90u, 0x8Fu, 0xBFu, 0x09u, 0x0Au, 0x0Bu, 0x08u, 0x01u, 0x05u, 0x81u})
      for (unsigned second : {0x60u, 0xC8u, 0xC9u, 0xCAu, 0xCBu}) {
        std::vector<UINT8> p = {UINT8(first), UINT8(second)};
        for (int i = 0; i < 70; ++i) p.push_back(UINT8(i == 2 ? 0x00 : 0x03 + i));
        // As a padding count, 127 is more than the 72 octets of the whole packet. With first
        // octets 08 60 the RTP header starts at 0x60, whose padding bit is set, so the full packet
        // reaches the padding check and fails it.
        p.back() = 0x7F;
        kvl::test::every_prefix(p, [&](BT_HDR* h) {
          h->layer_specific = ch;
          RPC_DispAvdtMsg(h, TRUE);
          ++cases;
        });
      }
  // Without this the sink would stay set after the test ends.
  kvl_log_set_sink(nullptr);
  // Guards against a pass without work: if the helper stopped calling back, nothing above would
  // fail.
  EXPECT_GT(cases, 10000u);
}

}  // namespace
