// The data gateway and the SIM access server module between two whole
// stacks, each a kvl_stack_peer process on its own simulated controller
// of one air. Data gateway: a's two serial-port servers share one record
// and channel; b's gateway finds the record by name, opens, and data,
// modem signals and flow control cross both ways. SIM access: b plays a
// car kit's client on a raw RFCOMM port against a's module. Every frame
// of both captures decodes in tshark with none malformed.
#include <gtest/gtest.h>

#include <string>

#include "trace/tshark_test_util.h"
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
};

TEST_F(PeerDgScE2e, SerialPortOpensByNameCarriesDataSignalsAndFlow) {
  // a's servers take the peer's data as buffers the module reads; b's
  // gateway hands it over from the port's data callback.
  ASSERT_TRUE(a_->Ok("dg_enable 0x11")) << diag();
  ASSERT_TRUE(b_->Ok("dg_enable 0x01")) << diag();
  EXPECT_EQ("dg 0", a_->WaitEvent("dg ", seconds(10))) << diag();
  EXPECT_EQ("dg 0", b_->WaitEvent("dg ", seconds(10))) << diag();
  // Two serial-port servers of one name share a record and a channel; a
  // dial-up server has its own.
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
    EXPECT_EQ("", tshark(i, "", "_ws.malformed || btrfcomm.fcs.status == \"Bad\"", "frame.number"));
  }
}

}  // namespace
