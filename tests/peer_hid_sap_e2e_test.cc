// The HID host and the SIM access server between two whole stacks, each a
// kvl_stack_peer process on its own simulated controller of one air. A is
// the handset; B plays a keyboard on raw L2CAP channels, then a car kit's
// SAP client on a raw RFCOMM port. Both pair by numeric comparison first,
// as the host and the server demand. Every HID and SAP frame in both
// controllers' captures decodes in tshark with none malformed (tshark's
// false alarms on header-only HID frames filtered exactly). The application
// layer's HID host module is driven the same way against the keyboard.
#include <gtest/gtest.h>

#include <string>

#include "trace/testing/tshark_test_util.h"
#include "two_peers.h"

namespace {

using kvl_peer::word;
using std::chrono::seconds;

class PeerHidSapE2e : public kvl_peer::CapturedPeers {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartConnectable()); }
  // Frames of the filter in capture i as tshark lists them (one a line).
  std::string tshark(int i, const std::string& opts, const std::string& filter, const std::string& field) {
    return kvl::test::run("tshark -r '" + cap(i) + "' " + opts + " -Y '" + filter + "' -T fields -e " + field +
                          " 2>/dev/null");
  }
  static size_t lines(const std::string& s) { return size_t(std::count(s.begin(), s.end(), '\n')); }
};

TEST_F(PeerHidSapE2e, KeyboardOpensCarriesTransactionsAndUnplugs) {
  ASSERT_TRUE(a_->Ok("hid_host")) << diag();
  ASSERT_TRUE(b_->Ok("hid_dev " + kAddrA + " 48")) << diag();
  // The HID record's descriptor, read as the host reads it.
  ASSERT_TRUE(a_->Ok("hid_sdp " + kAddrB)) << diag();
  std::string sdp = a_->WaitEvent("hid_sdp ", seconds(60));
  EXPECT_EQ("hid_sdp 0x00 0x47 47", sdp.substr(0, sdp.rfind(' '))) << diag();
  EXPECT_EQ("05010906a1018501", word(sdp, 4).substr(0, 16));
  // An unlisted device opening its control channel is refused.
  ASSERT_TRUE(b_->Ok("hid_dev_connect")) << diag();
  std::string refused = b_->WaitEvent("hid_dev_conn 0x11 ", seconds(60));
  EXPECT_EQ("3", word(refused, 3)) << diag();
  // The host opens both channels.
  std::string h;
  ASSERT_TRUE(a_->Ok("hid_add " + kAddrB + " 0x0002", &h)) << diag();
  ASSERT_TRUE(a_->Ok("hid_open " + h)) << diag();
  EXPECT_EQ("hid " + h + " 0 0x00 -", a_->WaitEvent("hid " + h + " ", seconds(60))) << diag();
  EXPECT_EQ("0", word(b_->WaitEvent("hid_dev_conn 0x11 ", seconds(10)), 3));
  EXPECT_EQ("0", word(b_->WaitEvent("hid_dev_conn 0x13 ", seconds(10)), 3));
  // 100 bytes of DATA at the device's MTU 48: 48, 48 and 7 bytes.
  ASSERT_TRUE(a_->Ok("hid_write " + h + " 10 2 0 0 100")) << diag();
  for (size_t want : {48u, 48u, 7u}) {
    std::string f = word(b_->WaitEvent("hid_dev_rx 0x13 ", seconds(10)), 2);
    EXPECT_EQ(want * 2, f.size()) << f;
    EXPECT_EQ(want == 48 && f.substr(0, 2) == "a2" ? "a2" : "b2", f.substr(0, 2)) << f;
  }
  // SET_IDLE and GET_REPORT on the control channel.
  ASSERT_TRUE(a_->Ok("hid_write " + h + " 9 0 0x0a 0")) << diag();
  EXPECT_EQ("hid_dev_rx 0x11 900a", b_->WaitEvent("hid_dev_rx 0x11 ", seconds(10)));
  ASSERT_TRUE(a_->Ok("hid_write " + h + " 4 9 0x40 2")) << diag();
  EXPECT_EQ("hid_dev_rx 0x11 49024000", b_->WaitEvent("hid_dev_rx 0x11 ", seconds(10)));
  // The device's handshake and a keyboard report.
  ASSERT_TRUE(b_->Ok("hid_dev_send 0x11 00")) << diag();
  EXPECT_EQ("hid " + h + " 7 0x00 -", a_->WaitEvent("hid " + h + " ", seconds(10)));
  ASSERT_TRUE(b_->Ok("hid_dev_send 0x13 a1010000040000000000")) << diag();
  EXPECT_EQ("hid " + h + " 3 0x01 010000040000000000", a_->WaitEvent("hid " + h + " ", seconds(10)));
  // Virtual cable unplug: the host says so and closes both channels.
  ASSERT_TRUE(b_->Ok("hid_dev_send 0x11 15")) << diag();
  EXPECT_EQ("hid " + h + " 8 0x00 -", a_->WaitEvent("hid " + h + " ", seconds(10)));
  EXPECT_EQ("hid " + h + " 1", a_->WaitEvent("hid " + h + " ", seconds(10)).substr(0, 6 + h.size()));
  EXPECT_FALSE(b_->WaitEvent("hid_dev_disc ", seconds(10)).empty());
  EXPECT_FALSE(b_->WaitEvent("hid_dev_disc ", seconds(10)).empty());

  // The link lost (reason 0x08) under a normally connectable device: the
  // host pages it again 2 s later and opens both channels anew.
  ASSERT_TRUE(a_->Ok("hid_open " + h)) << diag();
  EXPECT_EQ("hid " + h + " 0 0x00 -", a_->WaitEvent("hid " + h + " ", seconds(60))) << diag();
  std::string up = a_->WaitEvent("acl_up " + kAddrB, seconds(1));
  for (const std::string& e : a_->Events())
    if (e.rfind("acl_up " + kAddrB, 0) == 0) up = e;
  ASSERT_FALSE(up.empty()) << diag();
  ASSERT_TRUE(sim_->Ok("lose-link " + word(up, 2), 0));
  EXPECT_EQ("hid " + h + " 2 0x01 -", a_->WaitEvent("hid " + h + " ", seconds(30))) << diag();
  EXPECT_EQ("hid " + h + " 0 0x00 -", a_->WaitEvent("hid " + h + " ", seconds(60))) << diag();
  ASSERT_TRUE(a_->Ok("hid_close " + h)) << diag();
  EXPECT_EQ("1", word(a_->WaitEvent("hid " + h + " ", seconds(10)), 2));

  ASSERT_NO_FATAL_FAILURE(StopCounted());
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    // DATA in three frames, SET_IDLE, GET_REPORT, the handshake, the
    // report and the unplug.
    EXPECT_EQ(8u, lines(tshark(i, "", "bthid", "frame.number")));
    // tshark 4.0 reads a byte that a header-only DATC or GET_PROTOCOL does
    // not have; nothing else may be malformed.
    EXPECT_EQ("", tshark(i, "", "_ws.malformed && !(btl2cap.length == 1 && (bthid.transaction_type == 11 || "
                                "bthid.transaction_type == 6))",
                         "frame.number"));
  }
}

TEST_F(PeerHidSapE2e, CarKitReachesTheSimAfterPairing) {
  ASSERT_TRUE(a_->Ok("sap_server 9")) << diag();
  ASSERT_TRUE(b_->Ok("sap_client " + kAddrA + " 9")) << diag();
  EXPECT_EQ("sap_client conn 0", b_->WaitEvent("sap_client conn", seconds(60))) << diag();
  EXPECT_EQ("sap 0 " + kAddrB, a_->WaitEvent("sap ", seconds(30))) << diag();
  // CONNECT_REQ in two frames; CONNECT_RESP, then STATUS_IND.
  ASSERT_TRUE(b_->Ok("sap_send 0001000000")) << diag();
  ASSERT_TRUE(b_->Ok("sap_send 00000201000000")) << diag();
  EXPECT_EQ("sap 2 256", a_->WaitEvent("sap ", seconds(10))) << diag();
  ASSERT_TRUE(a_->Ok("sap_connect_rsp 0 0 1")) << diag();
  std::string rx;
  while (rx.size() < 48) {
    std::string e = b_->WaitEvent("sap_rx ", seconds(10));
    ASSERT_FALSE(e.empty()) << rx << diag();
    rx += word(e, 1);
  }
  EXPECT_EQ("010100000100000100000000" "110100000800000101000000", rx);
  // An APDU and its answer.
  ASSERT_TRUE(b_->Ok("sap_send 0501000004000007a0a40000023f0000")) << diag();
  EXPECT_EQ("sap 4 a0a40000023f00", a_->WaitEvent("sap ", seconds(10))) << diag();
  ASSERT_TRUE(a_->Ok("sap_apdu_rsp 0 9000")) << diag();
  rx.clear();
  while (rx.size() < 40) {
    std::string e = b_->WaitEvent("sap_rx ", seconds(10));
    ASSERT_FALSE(e.empty()) << rx << diag();
    rx += word(e, 1);
  }
  EXPECT_EQ("0602000002000001000000000500000290000000", rx);
  // DISCONNECT_REQ; DISCONNECT_RESP; the server closes 2 s later.
  ASSERT_TRUE(b_->Ok("sap_send 02000000")) << diag();
  EXPECT_EQ("sap 3", a_->WaitEvent("sap ", seconds(10))) << diag();
  ASSERT_TRUE(a_->Ok("sap_disconnect_rsp")) << diag();
  EXPECT_EQ("sap_rx 03000000", b_->WaitEvent("sap_rx ", seconds(10))) << diag();
  EXPECT_EQ("sap 1", a_->WaitEvent("sap ", seconds(10))) << diag();
  EXPECT_FALSE(b_->WaitEvent("sap_client conn", seconds(10)).empty()) << diag();

  ASSERT_NO_FATAL_FAILURE(StopCounted());
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  const std::string sap = "-d btrfcomm.dlci==18,btsap";
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    // The server's messages in order: CONNECT_RESP, STATUS_IND,
    // TRANSFER_APDU_RESP, DISCONNECT_RESP (a's frames sent, b's received).
    const std::string from_a = i == 0 ? "frame.p2p_dir == 0" : "frame.p2p_dir == 1";
    EXPECT_EQ("0x01\n0x11\n0x06\n0x03\n", tshark(i, sap, "btsap && " + from_a, "btsap.msg_id"));
    EXPECT_GE(lines(tshark(i, sap, "btsap", "btsap.msg_id")), 7u);
    // Nothing malformed but, when RFCOMM sent the two halves of the test's
    // CONNECT_REQ apart, its first half (tshark does not join them).
    EXPECT_EQ("", tshark(i, sap, "_ws.malformed && !(btsap.msg_id == 0x00)", "frame.number"));
  }
}

// The application layer's HID host module on A (the console playing its
// call-outs) against B's keyboard: opened in boot mode after the record's
// sub-class is checked, boot reports read by the module's parser, a
// GET_REPORT answered with data that reaches the client, and a
// virtual-cable unplug closing the device and removing it (its handle
// then names no device).
TEST_F(PeerHidSapE2e, HostModuleOpensAKeyboardReadsBootReportsAndUnplugs) {
  ASSERT_TRUE(b_->Ok("hid_dev " + kAddrA + " 48")) << diag();
  ASSERT_TRUE(a_->Ok("hh_enable")) << diag();
  EXPECT_EQ("hh 0 0", a_->WaitEvent("hh 0 ", seconds(10))) << diag();
  ASSERT_TRUE(a_->Ok("hh_open " + kAddrB + " 1")) << diag();
  EXPECT_EQ("0", word(b_->WaitEvent("hid_dev_conn 0x11 ", seconds(60)), 3)) << diag();
  EXPECT_EQ("0", word(b_->WaitEvent("hid_dev_conn 0x13 ", seconds(10)), 3)) << diag();
  EXPECT_EQ("hid_dev_rx 0x11 70", b_->WaitEvent("hid_dev_rx 0x11 ", seconds(10))) << diag();  // SET_PROTOCOL boot
  ASSERT_TRUE(b_->Ok("hid_dev_send 0x11 00")) << diag();
  const std::string open = a_->WaitEvent("hh 2 ", seconds(10));
  EXPECT_EQ("0", word(open, 2)) << open << diag();
  const std::string h = word(open, 3);
  EXPECT_EQ("hh 2 0 " + h + " " + kAddrB, open);
  const std::string co_open = a_->WaitEvent("hh_co open", seconds(10));
  EXPECT_EQ(h, word(co_open, 2)) << co_open;
  EXPECT_EQ("0x40", word(co_open, 3)) << co_open;
  // Left shift with 'a' and 'b' down, through the boot-report parser.
  ASSERT_TRUE(b_->Ok("hid_dev_send 0x13 a10102000405000000000000")) << diag();
  EXPECT_EQ("hh_co data " + h + " 1 0x40 0102000405000000000000", a_->WaitEvent("hh_co data", seconds(10)));
  EXPECT_EQ("hh_boot 1 0,1,0,0 0 040500000000", a_->WaitEvent("hh_boot", seconds(10)));
  // GET_REPORT: the device's data reaches the client.
  ASSERT_TRUE(a_->Ok("hh_get_report " + h + " 1 1 0")) << diag();
  EXPECT_EQ("hid_dev_rx 0x11 4101", b_->WaitEvent("hid_dev_rx 0x11 ", seconds(10))) << diag();
  ASSERT_TRUE(b_->Ok("hid_dev_send 0x11 a1010000070000000000")) << diag();
  EXPECT_EQ("hh get_rpt 0 " + h + " 010000070000000000", a_->WaitEvent("hh get_rpt", seconds(10))) << diag();
  // Virtual cable unplug from the device: closed, then removed.
  ASSERT_TRUE(b_->Ok("hid_dev_send 0x11 15")) << diag();
  EXPECT_EQ("hh 13 0 " + h, a_->WaitEvent("hh 13 ", seconds(10))) << diag();
  EXPECT_EQ(h, word(a_->WaitEvent("hh_co close", seconds(10)), 2));
  EXPECT_FALSE(b_->WaitEvent("hid_dev_disc ", seconds(10)).empty());
  EXPECT_FALSE(b_->WaitEvent("hid_dev_disc ", seconds(10)).empty());
  // The handle names no device now.
  ASSERT_TRUE(a_->Ok("hh_get_proto " + h)) << diag();
  EXPECT_EQ("hh 6 13 " + h + " 0", a_->WaitEvent("hh 6 ", seconds(10))) << diag();

  ASSERT_NO_FATAL_FAILURE(StopCounted());
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    EXPECT_GE(lines(tshark(i, "", "bthid", "frame.number")), 6u);
    EXPECT_EQ("", tshark(i, "", "_ws.malformed && !(btl2cap.length == 1 && (bthid.transaction_type == 11 || "
                                "bthid.transaction_type == 6))",
                         "frame.number"));
  }
}

}  // namespace
