// The frame codec: control frames and their check sequences against
// independently computed vectors, the UIH header forms, the bad-frame
// table, the multiplexer commands built and parsed, NSC for what is not
// understood, and the bounds of every read.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/testing/kvl_test_util.h"
#include "stack/rfcomm/port_int.h"
#include "stack/rfcomm/rfc_int.h"

namespace {

using Bytes = std::vector<UINT8>;

class RfcFramesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GKI_init();
    rfc_cb = tRFC_CB{};
    rfc_cb.trace_level = 5;
    mcb = &rfc_cb.rfc_mcb[0];
    mcb->is_initiator = TRUE;
    mcb->l2cap_congested = TRUE;  // keeps what is sent in the command queue
  }
  void TearDown() override {
    while (void* p = GKI_dequeue(&mcb->cmd_q)) GKI_freebuf(p);
    for (UINT8 pool = 0; pool < GKI_NUM_TOTAL_BUF_POOLS; ++pool)
      EXPECT_EQ(GKI_poolcount(pool), GKI_poolfreecount(pool)) << "pool " << int(pool);
  }
  // The frames queued so far, oldest first, each taken off the queue.
  std::vector<Bytes> sent() {
    std::vector<Bytes> out;
    while (auto* p = static_cast<BT_HDR*>(GKI_dequeue(&mcb->cmd_q))) {
      out.emplace_back(bt_hdr_data(p), bt_hdr_data(p) + p->len);
      GKI_freebuf(p);
    }
    return out;
  }
  static BT_HDR* buf(const Bytes& b, UINT16 offset = 8) {
    auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + offset + b.size() + 1)));
    p->offset = offset;
    p->len = UINT16(b.size());
    p->layer_specific = 0;
    p->event = 0;
    if (!b.empty()) std::memcpy(bt_hdr_data(p), b.data(), b.size());
    return p;
  }
  // Parses b as a received frame; the information field it points to comes back in info.
  UINT8 parse(const Bytes& b, Bytes* info = nullptr) {
    BT_HDR* p = buf(b);
    UINT8 ev = rfc_parse_data(mcb, &rfc_cb.rx_frame, p);
    if (info) info->assign(bt_hdr_data(p), bt_hdr_data(p) + (ev == RFC_EVENT_UIH ? p->len : 0));
    GKI_freebuf(p);
    return ev;
  }
  // A UIH on DLCI 0 as the initiator sends it.
  static Bytes mx_frame(const Bytes& cmd) {
    Bytes f = {0x03, 0xEF};
    if (cmd.size() > 127) {
      f.push_back(UINT8((cmd.size() & 0x7F) << 1));
      f.push_back(UINT8(cmd.size() >> 7));
    } else {
      f.push_back(UINT8((cmd.size() << 1) | 1));
    }
    f.insert(f.end(), cmd.begin(), cmd.end());
    f.push_back(rfc_calc_fcs(2, f.data()));
    return f;
  }
  void mx(const Bytes& cmd) {
    BT_HDR* p = buf(cmd);
    rfc_process_mx_message(mcb, p);
  }
  tRFC_MCB* mcb = nullptr;
};

TEST_F(RfcFramesTest, ControlFramesCarryTheKnownCheckSequences) {
  rfc_send_sabme(mcb, 0);
  rfc_send_disc(mcb, 0);
  // UA and DM are responses: the initiator sends them with C/R 0; here the
  // responder's side gives the C/R 1 vectors.
  mcb->is_initiator = FALSE;
  rfc_send_ua(mcb, 0);
  rfc_send_dm(mcb, 0, TRUE);
  rfc_send_dm(mcb, 0, FALSE);
  EXPECT_EQ((std::vector<Bytes>{{0x03, 0x3F, 0x01, 0x1C},
                                {0x03, 0x53, 0x01, 0xFD},
                                {0x03, 0x73, 0x01, 0xD7},
                                {0x03, 0x1F, 0x01, 0x36},
                                {0x03, 0x0F, 0x01, rfc_calc_fcs(3, Bytes{0x03, 0x0F, 0x01}.data())}}),
            sent());
  const UINT8 uih[2] = {0x03, 0xEF};
  EXPECT_EQ(0x70, rfc_calc_fcs(2, uih));
  EXPECT_EQ(0, rfc_calc_fcs(0, uih));
  const UINT8 sabme[3] = {0x03, 0x3F, 0x01};
  EXPECT_TRUE(rfc_check_fcs(3, sabme, 0x1C));
  EXPECT_FALSE(rfc_check_fcs(3, sabme, 0x1D));
  // The residue of any frame with its own FCS is 0xCF.
  EXPECT_TRUE(rfc_check_fcs(2, uih, 0x70));
}

TEST_F(RfcFramesTest, UihHeaderFormsCreditsAndTheTwoOctetLength) {
  struct Case {
    UINT8 dlci;
    UINT16 info_len;
    UINT8 credits;
    Bytes head;
  };
  const Case cases[] = {
      {0, 3, 0, {0x03, 0xEF, 0x07}},
      {0, 3, 9, {0x03, 0xEF, 0x07}},             // no credit octet on DLCI 0
      {5, 3, 9, {0x17, 0xFF, 0x07, 0x09}},       // credit octet, not counted in the length
      {5, 127, 0, {0x17, 0xEF, 0xFF}},
      {5, 128, 0, {0x17, 0xEF, 0x00, 0x01}},     // two-octet length
      {5, 300, 2, {0x17, 0xFF, 0x58, 0x02, 0x02}},
  };
  for (const Case& c : cases) {
    Bytes info(c.info_len);
    for (size_t i = 0; i < info.size(); ++i) info[i] = UINT8(i * 7);
    BT_HDR* p = buf(info, 8);
    p->layer_specific = c.credits;
    ASSERT_TRUE(rfc_build_uih(mcb, c.dlci, p));
    Bytes got(bt_hdr_data(p), bt_hdr_data(p) + p->len);
    ASSERT_EQ(c.head.size() + c.info_len + 1, got.size());
    EXPECT_EQ(c.head, Bytes(got.begin(), got.begin() + long(c.head.size()))) << int(c.dlci) << " " << c.info_len;
    EXPECT_EQ(rfc_calc_fcs(2, got.data()), got.back());
    // It parses back to the same information and credits on a credit-based mux (as the peer).
    mcb->is_initiator = FALSE;
    mcb->flow = RFC_FC_CREDIT;
    Bytes back;
    EXPECT_EQ(RFC_EVENT_UIH, parse(got, &back));
    EXPECT_EQ(info, back);
    EXPECT_EQ(c.dlci ? c.credits : 0, rfc_cb.rx_frame.credit);
    mcb->is_initiator = TRUE;
    mcb->flow = RFC_FC_UNDECIDED;
    GKI_freebuf(p);
  }
  // No room in front or behind: refused, the buffer untouched.
  BT_HDR* p = buf(Bytes(10), 2);
  EXPECT_FALSE(rfc_build_uih(mcb, 5, p));
  EXPECT_EQ(2, p->offset);
  GKI_freebuf(p);
}

TEST_F(RfcFramesTest, ReceivedFramesAndTheBadFrameTable) {
  // This side is the responder: commands arrive with C/R 1, responses with C/R 0.
  mcb->is_initiator = FALSE;
  auto fcs3 = [](Bytes b) {
    b.push_back(rfc_calc_fcs(3, b.data()));
    return b;
  };
  auto fcs2 = [](Bytes b) {
    b.push_back(rfc_calc_fcs(2, b.data()));
    return b;
  };
  struct Case {
    const char* what;
    Bytes frame;
    UINT8 event;
    const char* log;
  };
  const Case cases[] = {
      {"SABME DLCI 0", {0x03, 0x3F, 0x01, 0x1C}, RFC_EVENT_SABME, nullptr},
      {"SABME DLCI 2", fcs3({0x0B, 0x3F, 0x01}), RFC_EVENT_SABME, nullptr},
      {"UA", fcs3({0x01, 0x73, 0x01}), RFC_EVENT_UA, nullptr},
      {"DM F=0", fcs3({0x01, 0x0F, 0x01}), RFC_EVENT_DM, nullptr},
      {"DM F=1", fcs3({0x01, 0x1F, 0x01}), RFC_EVENT_DM, nullptr},
      {"DISC", fcs3({0x03, 0x53, 0x01}), RFC_EVENT_DISC, nullptr},
      {"UIH", fcs2({0x0B, 0xEF, 0x03, 0x41}), RFC_EVENT_UIH, nullptr},
      {"UIH as response", fcs2({0x09, 0xEF, 0x03, 0x41}), RFC_EVENT_UIH, "Bad UIH - response"},
      {"two octets", {0x03, 0x3F}, RFC_EVENT_BAD_FRAME, "Bad Length1: 2"},
      {"three octets", {0x03, 0x3F, 0x01}, RFC_EVENT_BAD_FRAME, "Bad Length1: 3"},
      {"EA 0", fcs3({0x02, 0x3F, 0x01}), RFC_EVENT_BAD_FRAME, "Bad Address(EA must be 1)"},
      {"SABME DLCI 1", fcs3({0x07, 0x3F, 0x01}), RFC_EVENT_BAD_FRAME, "Bad SABME"},
      {"SABME DLCI 62", fcs3({0xFB, 0x3F, 0x01}), RFC_EVENT_BAD_FRAME, "Bad SABME"},
      {"UA DLCI 63", fcs3({0xFD, 0x73, 0x01}), RFC_EVENT_BAD_FRAME, "Bad UA"},
      {"DM DLCI 1", fcs3({0x05, 0x1F, 0x01}), RFC_EVENT_BAD_FRAME, "Bad DM"},
      {"DISC DLCI 62", fcs3({0xFB, 0x53, 0x01}), RFC_EVENT_BAD_FRAME, "Bad DISC"},
      {"UIH DLCI 63", fcs2({0xFF, 0xEF, 0x01}), RFC_EVENT_BAD_FRAME, "Bad UIH - invalid DLCI"},
      {"SABME P=0", fcs3({0x03, 0x2F, 0x01}), RFC_EVENT_BAD_FRAME, "Bad SABME"},
      {"SABME as response", fcs3({0x01, 0x3F, 0x01}), RFC_EVENT_BAD_FRAME, "Bad SABME"},
      {"UA as command", fcs3({0x03, 0x73, 0x01}), RFC_EVENT_BAD_FRAME, "Bad UA"},
      {"SABME bad FCS", {0x03, 0x3F, 0x01, 0x1D}, RFC_EVENT_BAD_FRAME, "Bad SABME"},
      {"UIH bad FCS", {0x0B, 0xEF, 0x01, 0x00}, RFC_EVENT_BAD_FRAME, "Bad UIH - FCS"},
      {"SABME length 1", fcs3({0x03, 0x3F, 0x03, 0x00}), RFC_EVENT_BAD_FRAME, "Bad SABME"},
      {"length too long", fcs2({0x0B, 0xEF, 0x05, 0x41}), RFC_EVENT_BAD_FRAME, "Bad Length2 1 2"},
      {"length too short", fcs2({0x0B, 0xEF, 0x01, 0x41}), RFC_EVENT_BAD_FRAME, "Bad Length2 1 0"},
      // A two-octet length in a payload of fewer than four octets: nothing read past it.
      {"two-octet length, 3 octets", {0x0B, 0xEF, 0x00}, RFC_EVENT_BAD_FRAME, "Bad Length1: 3"},
      {"two-octet length, 4 octets", {0x0B, 0xEF, 0x00, 0x00}, RFC_EVENT_BAD_FRAME, "Bad Length1: 4"},
      {"unknown type", fcs3({0x03, 0x11, 0x01}), RFC_EVENT_BAD_FRAME, nullptr},
  };
  for (const Case& c : cases) {
    kvl_test::LogCapture log;
    EXPECT_EQ(c.event, parse(c.frame)) << c.what;
    if (c.log) {
      EXPECT_TRUE(log.contains(c.log)) << c.what;
    }
  }
  // A credit frame on a credit-based multiplexer: the credit octet is read only when present.
  mcb->flow = RFC_FC_CREDIT;
  EXPECT_EQ(RFC_EVENT_BAD_FRAME, parse(fcs2({0x0B, 0xFF, 0x01})));
  Bytes info;
  EXPECT_EQ(RFC_EVENT_UIH, parse(fcs2({0x0B, 0xFF, 0x01, 0x21}), &info));
  EXPECT_EQ(0x21, rfc_cb.rx_frame.credit);
  EXPECT_TRUE(info.empty());
  // P/F set on DLCI 0: no credit octet.
  EXPECT_EQ(RFC_EVENT_UIH, parse(fcs2({0x03, 0xFF, 0x03, 0x21}), &info));
  EXPECT_EQ((Bytes{0x21}), info);
  EXPECT_EQ(0, rfc_cb.rx_frame.credit);
}

TEST_F(RfcFramesTest, CommandsBuiltByteForByte) {
  rfc_cb.rx_frame.u.pn_priority = 7;
  rfc_send_pn(mcb, 4, TRUE, 0x03F0, 0xF0, 7);
  rfc_send_pn(mcb, 4, FALSE, 127, 0xE0, 0);
  tPORT_SERIAL_STATE s{};
  s.baud_rate = 0x07;
  s.byte_size = 3;
  s.stop_bits = 1;
  s.parity = 1;
  s.parity_type = 2;
  s.fc_type = 0x15;
  s.rx_char1 = 0x99;
  s.xon_char = 0x11;
  s.xoff_char = 0x13;
  rfc_send_rpn(mcb, 4, TRUE, &s, 0x3F7F);
  rfc_send_rpn(mcb, 4, TRUE, nullptr, 0);
  tPORT_CTRL c{};
  c.modem_signal = MODEM_SIGNAL_DTRDSR | MODEM_SIGNAL_RTSCTS | MODEM_SIGNAL_RI | MODEM_SIGNAL_DCD;
  c.fc = TRUE;
  rfc_send_msc(mcb, 4, TRUE, &c);
  c = {};
  c.break_signal = 5;
  rfc_send_msc(mcb, 4, FALSE, &c);
  rfc_send_rls(mcb, 4, TRUE, 0x04);
  rfc_send_fcon(mcb, TRUE);
  rfc_send_fcoff(mcb, FALSE);
  mcb->is_initiator = FALSE;
  rfc_send_credit(mcb, 9, 33);
  auto f = [](Bytes mx, UINT8 addr) {
    Bytes b = {addr, 0xEF, UINT8((mx.size() << 1) | 1)};
    b.insert(b.end(), mx.begin(), mx.end());
    b.push_back(rfc_calc_fcs(2, b.data()));
    return b;
  };
  Bytes credit = {0x25, 0xFF, 0x01, 33};
  credit.push_back(rfc_calc_fcs(2, credit.data()));
  EXPECT_EQ((std::vector<Bytes>{
                f({0x83, 0x11, 4, 0xF0, 0, 0, 0xF0, 0x03, 0, 7}, 0x03),
                f({0x81, 0x11, 4, 0xE0, 7, 0, 127, 0, 0, 0}, 0x03),
                f({0x93, 0x11, 0x13, 0x07, 0x2F, 0x15, 0x11, 0x13, 0x7F, 0x3F}, 0x03),
                f({0x93, 0x03, 0x13}, 0x03),
                f({0xE3, 0x05, 0x13, 0xCF}, 0x03),
                f({0xE1, 0x07, 0x13, 0x01, 0x53}, 0x03),
                f({0x53, 0x05, 0x13, 0x05}, 0x03),
                f({0xA3, 0x01}, 0x03),
                f({0x61, 0x01}, 0x03),
                credit,
            }),
            sent());
}

// Each command reaches its handler with the receive record filled; with
// no port on the DLCI the handlers answer as a peer without that channel.
TEST_F(RfcFramesTest, CommandsParsedIntoTheReceiveRecord) {
  MX_FRAME& r = rfc_cb.rx_frame;
  auto dm = [](UINT8 dlci) {
    Bytes b = {UINT8((dlci << 2) | 1), 0x0F, 0x01};
    b.push_back(rfc_calc_fcs(3, b.data()));
    return b;
  };
  mx({0x83, 0x11, 0x04, 0xF3, 0x47, 0x0A, 0xF0, 0x03, 0x00, 0x0F});
  EXPECT_EQ(4, r.dlci);
  EXPECT_EQ(0xF0, r.u.pn_conv_layer);
  EXPECT_EQ(0x03, r.u.pn_frame_type);
  EXPECT_EQ(0x07, r.u.pn_priority);
  EXPECT_EQ(0x0A, r.u.pn_t1);
  EXPECT_EQ(0x03F0, r.u.pn_mtu);
  EXPECT_EQ(7, r.u.pn_k);
  EXPECT_EQ((std::vector<Bytes>{dm(4)}), sent());  // no port waits on DLCI 4
  rfc_timer_stop(mcb);

  // A response nobody asked for is dropped.
  mx({0x91, 0x11, 0x13, 0x07, 0x2F, 0x15, 0x11, 0x13, 0xFF, 0xFF});
  EXPECT_FALSE(r.u.rpn_is_request);
  EXPECT_EQ(0x07, r.u.rpn_baud_rate);
  EXPECT_EQ(3, r.u.rpn_data_bits);
  EXPECT_EQ(1, r.u.rpn_stop_bits);
  EXPECT_EQ(1, r.u.rpn_parity);
  EXPECT_EQ(2, r.u.rpn_parity_type);
  EXPECT_EQ(0x15, r.u.rpn_fc_type);
  EXPECT_EQ(0x3F7F, r.u.rpn_param_mask);
  EXPECT_TRUE(sent().empty());
  // A command for a DLCI without a port: every parameter refused (mask 0).
  mcb->state = RFC_MX_STATE_CONNECTED;
  mx({0x93, 0x03, 0x13});
  EXPECT_TRUE(r.u.rpn_is_request);
  auto rpn = sent();
  ASSERT_EQ(1u, rpn.size());
  EXPECT_EQ((Bytes{0x91, 0x11, 0x13}), Bytes(rpn[0].begin() + 3, rpn[0].begin() + 6));
  EXPECT_EQ(0, rpn[0][11]);
  EXPECT_EQ(0, rpn[0][12]);

  mx({0xE3, 0x07, 0x13, 0x8D, 0x53});
  EXPECT_EQ(4, r.dlci);
  EXPECT_EQ(0x8D, r.u.msc_signals);
  EXPECT_EQ(0x02, r.u.msc_break_present);
  EXPECT_EQ(5, r.u.msc_break_duration);
  mx({0xE3, 0x05, 0x13, 0x8D});
  EXPECT_EQ(0, r.u.msc_break_present);
  EXPECT_EQ(0, r.u.msc_break_duration);
  EXPECT_TRUE(sent().empty());

  // RLS is answered with the same status; FCon and FCoff commands with their responses.
  mx({0x53, 0x05, 0x17, 0x05});
  EXPECT_EQ(5, r.dlci);
  EXPECT_EQ(0x04, r.u.rls_line_status);
  mx({0xA3, 0x01});
  mx({0x63, 0x01});
  EXPECT_TRUE(rfc_cb.peer_rx_disabled);
  mx({0xA1, 0x01});  // responses change nothing
  mx({0x61, 0x01});
  EXPECT_EQ((std::vector<Bytes>{mx_frame({0x51, 0x05, 0x17, 0x05}), mx_frame({0xA1, 0x01}), mx_frame({0x61, 0x01})}),
            sent());

  mx({0x13, 0x03, 0x43});
  EXPECT_EQ(0x40, r.u.nsc_type);
  EXPECT_EQ(1, r.u.nsc_cr);
  EXPECT_EQ(1, r.u.nsc_ea);
  EXPECT_TRUE(sent().empty());
}

TEST_F(RfcFramesTest, MalformedCommandsAreAnsweredWithNscOnlyWhenCommands) {
  struct Case {
    const char* what;
    Bytes cmd;
    Bytes nsc;  // empty: nothing sent
  };
  const Case cases[] = {
      {"PN N1 22 command", {0x83, 0x11, 0x04, 0xF0, 0, 0, 22, 0, 0, 0}, {0x83}},
      {"PN N1 22 response", {0x81, 0x11, 0x04, 0xF0, 0, 0, 22, 0, 0, 0}, {}},
      {"PN N1 32768", {0x83, 0x11, 0x04, 0xF0, 0, 0, 0x00, 0x80, 0, 0}, {0x83}},
      {"PN DLCI 1", {0x83, 0x11, 0x01, 0xF0, 0, 0, 127, 0, 0, 0}, {0x83}},
      {"PN 7 octets", {0x83, 0x0F, 0x04, 0xF0, 0, 0, 127, 0, 0}, {0x83}},
      {"PSC unknown", {0x43, 0x01}, {0x43}},
      {"unknown response", {0x41, 0x01}, {}},
      {"RPN length 2", {0x93, 0x05, 0x13, 0x07}, {0x93}},
      {"RPN DLCI octet without bit 1", {0x93, 0x03, 0x11}, {0x93}},
      {"MSC DLCI 62", {0xE3, 0x05, 0xFB, 0x01}, {0xE3}},
      {"MSC one octet", {0xE3, 0x03, 0x13}, {0xE3}},
      {"RLS DLCI 1", {0x53, 0x05, 0x07, 0x05}, {0x53}},
      {"FCon with value", {0xA3, 0x03, 0x00}, {0xA3}},
      {"Test empty", {0x23, 0x01}, {0x23}},
      {"NSC response", {0x11, 0x03, 0x43}, {}},
      {"NSC length 2", {0x13, 0x05, 0x43, 0x00}, {0x13}},
  };
  for (const Case& c : cases) {
    mx(c.cmd);
    auto frames = sent();
    if (c.nsc.empty()) {
      EXPECT_TRUE(frames.empty()) << c.what;
    } else {
      ASSERT_EQ(1u, frames.size()) << c.what;
      Bytes want = {0x03, 0xEF, 0x07, 0x11, 0x03, c.nsc[0]};
      want.push_back(rfc_calc_fcs(2, want.data()));
      EXPECT_EQ(want, frames[0]) << c.what;
    }
  }
  // Dropped without an answer: EA 0, empty, a length that disagrees, a
  // two-octet length cut short, a value above 255 octets.
  const Bytes dropped[] = {{0x82, 0x01}, {}, {0x83, 0x13, 0x04}, {0x83}, {0xA3, 0x00}};
  for (const Bytes& d : dropped) {
    kvl_test::LogCapture log;
    mx(d);
    EXPECT_TRUE(sent().empty());
    EXPECT_TRUE(log.contains("Illegal MX Frame") || log.contains("Bad MX frame"));
  }
  Bytes big = {0x23, 0x58, 0x02};
  big.resize(3 + 300, 0x55);
  mx(big);
  EXPECT_TRUE(sent().empty());
}

TEST_F(RfcFramesTest, TestCommandIsEchoedWithItsValue) {
  for (size_t n : {size_t(1), size_t(127), size_t(128), size_t(400)}) {
    Bytes cmd = {0x23};
    if (n > 127) {
      cmd.push_back(UINT8((n & 0x7F) << 1));
      cmd.push_back(UINT8(n >> 7));
    } else {
      cmd.push_back(UINT8((n << 1) | 1));
    }
    Bytes value(n);
    for (size_t i = 0; i < n; ++i) value[i] = UINT8(i ^ 0x5A);
    cmd.insert(cmd.end(), value.begin(), value.end());
    if (n > 255) {
      // The command length is kept in 8 bits: a longer one never matches.
      mx(cmd);
      EXPECT_TRUE(sent().empty());
      continue;
    }
    mx(cmd);
    auto frames = sent();
    ASSERT_EQ(1u, frames.size()) << n;
    Bytes rsp = cmd;
    rsp[0] = 0x21;
    EXPECT_EQ(mx_frame(rsp), frames[0]) << n;
    // A response is freed without an answer.
    mx(rsp);
    EXPECT_TRUE(sent().empty());
  }
}

}  // namespace
