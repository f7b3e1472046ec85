// The data gateway and the SIM access server module between two whole
// stacks, each a kvl_stack_peer process on its own simulated controller
// of one air. Data gateway: a's two serial-port servers share one record
// and channel; b's gateway finds the record by name, opens, and data,
// modem signals and flow control cross both ways. SIM access: b plays a
// car kit's client on a raw RFCOMM port against a's module. Every frame
// of both captures decodes in tshark with none malformed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trace/testing/tshark_test_util.h"
#include "two_peers.h"

namespace {

using kvl_peer::word;
using std::chrono::seconds;

class PeerDgScE2e : public kvl_peer::CapturedPeers {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartConnectable()); }
  std::string tshark(int i, const std::string& opts, const std::string& filter, const std::string& field) {
    return kvl::test::run("tshark -r '" + cap(i) + "' " + opts + " -Y '" + filter + "' -T fields -e " + field +
                          " 2>/dev/null");
  }
  // The next n bytes the car kit's port received, as hex (frames joined).
  std::string sap_rx(size_t n) {
    while (rx_.size() < 2 * n) {
      std::string e = b_->WaitEvent("sap_rx ", seconds(10));
      if (e.empty()) break;
      rx_ += word(e, 1);
    }
    std::string out = rx_.substr(0, 2 * n);
    rx_.erase(0, out.size());
    return out;
  }
  // CONNECT_REQ with the message size asked for (four hex digits).
  static std::string connect_req(const std::string& size) { return "00010000" "00000002" + size + "0000"; }
  std::string rx_;
};

TEST_F(PeerDgScE2e, SerialPortOpensByNameCarriesDataSignalsAndFlow) {
  // a's servers take the peer's data as buffers the module reads; b's
  // gateway hands it over from the port's data callback.
  ASSERT_TRUE(a_->Ok("dg_enable 0x11")) << diag();
  ASSERT_TRUE(b_->Ok("dg_enable 0x01")) << diag();
  EXPECT_EQ("dg 0", a_->WaitEvent("dg ", seconds(10))) << diag();
  EXPECT_EQ("dg 0", b_->WaitEvent("dg ", seconds(10))) << diag();
  // Two serial-port servers of one name share a record and a channel (b's
  // search finds one record); a dial-up server listens beside them.
  for (const char* cmd : {"dg_listen 1 Serial", "dg_listen 1 Serial", "dg_listen 2 Dial-up"})
    ASSERT_TRUE(a_->Ok(cmd)) << diag();
  for (const char* h : {"1", "2", "3"}) EXPECT_EQ(std::string("dg 1 ") + h, a_->WaitEvent("dg ", seconds(10)));
  ASSERT_TRUE(b_->Ok("dg_open " + kAddrA + " 1 Serial")) << diag();
  EXPECT_EQ("dg 2 1", b_->WaitEvent("dg ", seconds(10))) << diag();
  EXPECT_EQ("dg 3 1 1", b_->WaitEvent("dg ", seconds(60))) << diag();
  EXPECT_EQ("dg 3 1 1", a_->WaitEvent("dg ", seconds(10))) << diag();
  std::string pa = word(a_->WaitEvent("dg_co open ", seconds(10)), 2);
  std::string pb = word(b_->WaitEvent("dg_co open ", seconds(10)), 2);
  ASSERT_FALSE(pa.empty() || pb.empty()) << diag();
  // Each side's opening signals: DTR/DSR and RTS/CTS on.
  EXPECT_EQ("dg_co control " + pa + " 3 3", a_->WaitEvent("dg_co control", seconds(10))) << diag();
  EXPECT_EQ("dg_co control " + pb + " 3 3", b_->WaitEvent("dg_co control", seconds(10))) << diag();

  // Data each way, and 3000 bytes from b in three buffers arriving whole
  // and in order.
  ASSERT_TRUE(b_->Ok("dg_write " + pb + " hello-a")) << diag();
  EXPECT_EQ("dg_rx " + pa + " hello-a", a_->WaitEvent("dg_rx ", seconds(10))) << diag();
  ASSERT_TRUE(a_->Ok("dg_write " + pa + " hello-b")) << diag();
  EXPECT_EQ("dg_rx " + pb + " hello-b", b_->WaitEvent("dg_rx ", seconds(10))) << diag();
  std::string big;
  for (int i = 0; i < 300; ++i) big += std::to_string(1000000000 + i).substr(1);
  for (size_t at = 0; at < big.size(); at += 1000)
    ASSERT_TRUE(b_->Ok("dg_write " + pb + " " + big.substr(at, 1000))) << diag();
  std::string got;
  while (got.size() < big.size()) {
    std::string e = a_->WaitEvent("dg_rx " + pa + " ", seconds(10));
    ASSERT_FALSE(e.empty()) << got.size() << diag();
    got += word(e, 2);
  }
  EXPECT_EQ(big, got);

  // Modem signals: b drops RTS, then DTR; a sees CTS, then DSR, go off.
  // a rings; b sees RI.
  ASSERT_TRUE(b_->Ok("dg_control " + pb + " 2 0")) << diag();
  EXPECT_EQ("dg_co control " + pa + " 2 0", a_->WaitEvent("dg_co control", seconds(10))) << diag();
  ASSERT_TRUE(b_->Ok("dg_control " + pb + " 1 0")) << diag();
  EXPECT_EQ("dg_co control " + pa + " 1 0", a_->WaitEvent("dg_co control", seconds(10))) << diag();
  ASSERT_TRUE(a_->Ok("dg_control " + pa + " 4 4")) << diag();
  EXPECT_EQ("dg_co control " + pb + " 4 4", b_->WaitEvent("dg_co control", seconds(10))) << diag();

  // Flow: while a's platform takes nothing, b's bytes wait; they arrive
  // once it takes data again.
  ASSERT_TRUE(a_->Ok("dg_flow " + pa + " 0")) << diag();
  ASSERT_TRUE(b_->Ok("dg_write " + pb + " held")) << diag();
  EXPECT_EQ("", a_->WaitEvent("dg_rx ", seconds(1))) << diag();
  ASSERT_TRUE(a_->Ok("dg_flow " + pa + " 1")) << diag();
  EXPECT_EQ("dg_rx " + pa + " held", a_->WaitEvent("dg_rx ", seconds(10))) << diag();

  // b closes: both blocks report it; b's platform sees the signals drop
  // and both platforms are told.
  ASSERT_TRUE(b_->Ok("dg_close 1")) << diag();
  EXPECT_EQ("dg 4 1", b_->WaitEvent("dg ", seconds(10))) << diag();
  EXPECT_EQ("dg 4 1", a_->WaitEvent("dg ", seconds(10))) << diag();
  EXPECT_EQ("dg_co control " + pb + " 3 0", b_->WaitEvent("dg_co control", seconds(10))) << diag();
  EXPECT_EQ("dg_co close " + pb + " 0 0", b_->WaitEvent("dg_co close", seconds(10))) << diag();
  EXPECT_EQ("dg_co close " + pa + " 0 0", a_->WaitEvent("dg_co close", seconds(10))) << diag();

  ASSERT_NO_FATAL_FAILURE(StopCounted());
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  // b's search for the serial port found one record (the shared one) on
  // channel 2 with its name; b opened that channel.
  EXPECT_EQ("2\tSerial\n", tshark(1, "", "btsdp.pdu == 0x07", "btsdp.protocol.channel -e btsdp.service_name"));
  EXPECT_EQ("0x04\n", tshark(1, "", "btrfcomm.frame_type == 0x2f && btrfcomm.dlci != 0 && hci_h4.direction == 0x00",
                             "btrfcomm.dlci"));
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    std::string info = tshark(i, "", "btrfcomm && !btrfcomm.mcc", "_ws.col.Info");
    for (const char* want : {"\"hello-a\"", "\"hello-b\"", "\"held\"", "\"0000222"})
      EXPECT_NE(std::string::npos, info.find(want)) << want << " in\n" << info;
    EXPECT_EQ("", kvl::test::capture_faults(cap(i)));
  }
}
// b's platform writes, as hex, far more than the port holds while a's
// platform takes nothing, so that a holds b back: b's console keeps what
// the port does not take, up to its limit, beyond which it refuses a write
// whole, and writes it once a takes data again. Every byte the console
// took goes over the air and reaches a's platform, once and in order; at
// a close while held, the console tells what still waited, and what the
// port took goes out before the channel closes.
TEST_F(PeerDgScE2e, HexWritesWaitForRoomWhileThePeerHoldsThePortBack) {
  ASSERT_TRUE(a_->Ok("dg_enable 0x11")) << diag();
  ASSERT_TRUE(b_->Ok("dg_enable 0x01")) << diag();
  EXPECT_EQ("dg 0", a_->WaitEvent("dg ", seconds(10))) << diag();
  EXPECT_EQ("dg 0", b_->WaitEvent("dg ", seconds(10))) << diag();
  ASSERT_TRUE(a_->Ok("dg_listen 1 Serial")) << diag();
  EXPECT_EQ("dg 1 1", a_->WaitEvent("dg ", seconds(10))) << diag();
  ASSERT_TRUE(b_->Ok("dg_open " + kAddrA + " 1 Serial")) << diag();
  EXPECT_EQ("dg 2 1", b_->WaitEvent("dg ", seconds(10))) << diag();
  EXPECT_EQ("dg 3 1 1", b_->WaitEvent("dg ", seconds(60))) << diag();
  EXPECT_EQ("dg 3 1 1", a_->WaitEvent("dg ", seconds(10))) << diag();
  const std::string pa = word(a_->WaitEvent("dg_co open ", seconds(10)), 2);
  const std::string pb = word(b_->WaitEvent("dg_co open ", seconds(10)), 2);
  ASSERT_FALSE(pa.empty() || pb.empty()) << diag();

  // a takes nothing; b writes 900-byte pieces until its console refuses
  // one: the bytes the console took.
  const auto write_until_refused = [&](int first) {
    std::string taken, refused;
    for (int i = first; i < first + 400 && refused.empty(); ++i) {
      std::string piece, hex;
      for (int k = 0; k < 100; ++k) piece += std::to_string(1000000000 + i * 100 + k).substr(1);
      for (char c : piece) hex += std::string("3") + c;  // a digit's byte, 0x30 to 0x39
      const std::string r = b_->Do("dg_write_hex " + pb + " " + hex);
      if (r == "OK dg_write_hex")
        taken += piece;
      else
        refused = r;
    }
    EXPECT_EQ(0u, refused.rfind("ERR dg_write_hex held back: ", 0)) << refused << " after " << taken.size() << " bytes";
    EXPECT_FALSE(b_->WaitEvent("dg_co rx_flow " + pb + " 0", seconds(0)).empty()) << "b was never held back";
    return taken;
  };
  ASSERT_TRUE(a_->Ok("dg_flow " + pa + " 0")) << diag();
  const std::string taken = write_until_refused(0);

  ASSERT_TRUE(a_->Ok("dg_flow " + pa + " 1")) << diag();
  std::string got;
  while (got.size() < taken.size()) {
    const std::string e = a_->WaitEvent("dg_rx " + pa + " ", seconds(10));
    if (e.empty()) break;
    got += word(e, 2);
  }
  EXPECT_EQ(taken.size(), got.size()) << diag();
  EXPECT_TRUE(taken == got) << "the bytes differ";
  EXPECT_EQ("dg_written " + pb + " " + std::to_string(taken.size()), b_->WaitEvent("dg_written ", seconds(30)));

  // Held back again, b closes: its console says what still waited and
  // what the port took, which goes out before the channel closes once a
  // takes data again.
  ASSERT_TRUE(a_->Ok("dg_flow " + pa + " 0")) << diag();
  const std::string more = write_until_refused(400);
  ASSERT_TRUE(b_->Ok("dg_close 1")) << diag();
  const std::vector<std::string> unsent = kvl_test::split_words(b_->WaitEvent("dg_unsent " + pb + " ", seconds(10)));
  ASSERT_EQ(4u, unsent.size()) << diag();
  const size_t waited = std::stoul(unsent[2]), written = std::stoul(unsent[3]);
  EXPECT_GT(waited, 0u);
  EXPECT_EQ(taken.size() + more.size(), waited + written);
  ASSERT_TRUE(a_->Ok("dg_flow " + pa + " 1")) << diag();
  std::string rest;
  while (rest.size() < written - taken.size()) {
    const std::string e = a_->WaitEvent("dg_rx " + pa + " ", seconds(10));
    if (e.empty()) break;
    rest += word(e, 2);
  }
  EXPECT_EQ(written - taken.size(), rest.size()) << diag();
  EXPECT_TRUE(more.compare(0, rest.size(), rest) == 0) << "the bytes differ";
  EXPECT_EQ("dg 4 1", a_->WaitEvent("dg ", seconds(30))) << diag();
  ASSERT_NO_FATAL_FAILURE(StopCounted());
  // Over the air: the payload of b's frames on the channel.
  size_t air = 0;
  const std::vector<std::string> lens = kvl_test::split_words(
      tshark(1, "", "btrfcomm.dlci != 0 && btrfcomm.frame_type == 0xef && hci_h4.direction == 0x00", "btrfcomm.len"));
  for (const std::string& n : lens) air += std::stoul(n);
  EXPECT_EQ(written, air);
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    EXPECT_EQ("", kvl::test::capture_faults(cap(i)));
  }
}


TEST_F(PeerDgScE2e, CarKitNegotiatesTheSizeThenUsesTheSim) {
  ASSERT_TRUE(a_->Ok("sc_enable 100 300")) << diag();
  EXPECT_EQ("sc 0 0", a_->WaitEvent("sc ", seconds(10))) << diag();
  // The car kit finds the module's record and opens its channel.
  ASSERT_TRUE(b_->Ok("sdp_search " + kAddrA + " 0x112D attr")) << diag();
  std::string sdp = b_->WaitEvent("sdp_done", seconds(60));
  ASSERT_EQ("sdp_done 0x0000 1 scn=", sdp.substr(0, 22)) << sdp << diag();
  const std::string scn = word(sdp, 3).substr(4);
  ASSERT_TRUE(b_->Ok("sap_client " + kAddrA + " " + scn)) << diag();
  EXPECT_EQ("sap_client conn 0", b_->WaitEvent("sap_client conn", seconds(60))) << diag();
  EXPECT_EQ("sc 1 " + kAddrB, a_->WaitEvent("sc ", seconds(10))) << diag();
  EXPECT_EQ("sc_co sim_open", a_->WaitEvent("sc_co ", seconds(10))) << diag();

  // Sizes above and below the module's limits are refused with the limit
  // (CONNECT_RESP: status 2 or 3 and the size); 256 is taken, the card is
  // reset, and CONNECT_RESP and STATUS_IND (card reset) follow.
  const struct {
    const char* asked;
    const char* answer;
  } sizes[] = {
      {"0400", "01020000" "01000001" "02000000" "00000002" "012c0000"},
      {"0020", "01020000" "01000001" "03000000" "00000002" "00640000"},
  };
  for (const auto& c : sizes) {
    SCOPED_TRACE(c.asked);
    ASSERT_TRUE(b_->Ok("sap_send " + connect_req(c.asked))) << diag();
    EXPECT_EQ(c.answer, sap_rx(20));
  }
  ASSERT_TRUE(b_->Ok("sap_send " + connect_req("0100"))) << diag();
  EXPECT_EQ("sc_co sim_reset", a_->WaitEvent("sc_co ", seconds(10))) << diag();
  ASSERT_TRUE(a_->Ok("sc_ci reset 0")) << diag();
  EXPECT_EQ("010100000100000100000000" "110100000800000101000000", sap_rx(24));

  // An APDU reaches the platform with the negotiated size; its answer goes
  // back as TRANSFER_APDU_RESP.
  ASSERT_TRUE(b_->Ok("sap_send 0501000004000007a0a40000023f0000")) << diag();
  EXPECT_EQ("sc_apdu a0a40000023f00 256", a_->WaitEvent("sc_apdu ", seconds(10))) << diag();
  ASSERT_TRUE(a_->Ok("sc_ci apdu 0 9f16")) << diag();
  EXPECT_EQ("0602000002000001000000000500000" "29f160000", sap_rx(20));
  // POWER_SIM_ON while the card is on: "already on" (5) from the module.
  ASSERT_TRUE(b_->Ok("sap_send 0b000000")) << diag();
  EXPECT_EQ("0c010000" "0200000105000000", sap_rx(12));
  // RESET_SIM_REQ: the platform resets the card; RESET_SIM_RESP.
  ASSERT_TRUE(b_->Ok("sap_send 0d000000")) << diag();
  EXPECT_EQ("sc_co sim_reset", a_->WaitEvent("sc_co ", seconds(10))) << diag();
  ASSERT_TRUE(a_->Ok("sc_ci reset 0")) << diag();
  EXPECT_EQ("0e010000" "0200000100000000", sap_rx(12));
  // The card is removed: STATUS_IND (3); then an APDU and a reset are
  // answered "card removed" (4) without reaching the platform.
  ASSERT_TRUE(a_->Ok("sc_card 3")) << diag();
  EXPECT_EQ("11010000" "0800000103000000", sap_rx(12));
  ASSERT_TRUE(b_->Ok("sap_send 0501000004000007a0a40000023f0000")) << diag();
  EXPECT_EQ("06010000" "0200000104000000", sap_rx(12));
  ASSERT_TRUE(b_->Ok("sap_send 0d000000")) << diag();
  EXPECT_EQ("0e010000" "0200000104000000", sap_rx(12));
  EXPECT_EQ("", a_->WaitEvent("sc_", seconds(0))) << diag();

  // DISCONNECT_REQ: DISCONNECT_RESP, the channel closes, the platform is told.
  ASSERT_TRUE(b_->Ok("sap_send 02000000")) << diag();
  EXPECT_EQ("03000000", sap_rx(4));
  EXPECT_EQ("sc 2", a_->WaitEvent("sc ", seconds(10))) << diag();
  EXPECT_EQ("sc_co sim_close", a_->WaitEvent("sc_co ", seconds(10))) << diag();

  ASSERT_NO_FATAL_FAILURE(StopCounted());
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  const std::string sap = "-d btrfcomm.dlci==" + std::to_string(2 * std::stoi(scn)) + ",btsap";
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    // The module's messages in order (a's frames sent, b's received).
    const std::string from_a = i == 0 ? "frame.p2p_dir == 0" : "frame.p2p_dir == 1";
    EXPECT_EQ("0x01\n0x01\n0x01\n0x11\n0x06\n0x0c\n0x0e\n0x11\n0x06\n0x0e\n0x03\n",
              tshark(i, sap, "btsap && " + from_a, "btsap.msg_id"));
    EXPECT_EQ("", tshark(i, sap, "_ws.malformed", "frame.number"));
  }
}

}  // namespace
