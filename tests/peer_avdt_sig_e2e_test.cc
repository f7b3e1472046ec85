// AVDTP's signalling between two whole stacks beyond the audio path: both
// sides offer a control MTU of 48, so long messages go out cut into start,
// continue and end packets and come back whole; the reporting channel
// with sender, receiver and source-description reports; delay reports;
// security control; reconfiguration accepted and refused; abort; a
// multiplexed stream whose packets are cut into adaptation-layer
// fragments and joined again; the A2DP record found by SDP; and a
// hand-made peer speaking bad AVDTP to a stack. tshark reads every
// capture: the fragments where they are expected, none malformed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trace/testing/tshark_test_util.h"
#include "two_peers.h"

namespace {

using kvl_peer::word;
constexpr auto kWait = std::chrono::seconds(60);

// Bytes 1, 2, ... n as hex, and the same reversed.
std::string counting_hex(unsigned n, bool reversed) {
  std::string s;
  char b[12];
  for (unsigned i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", (reversed ? n - i : i + 1) & 0xFFu);
    s += b;
  }
  return s;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& l : kvl::test::split(text, '\n'))
    if (!l.empty()) out.push_back(l);
  return out;
}

class PeerAvdtSigE2e : public kvl_peer::CapturedPeers {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartConnectable()); }

  std::string Tshark(int i, const std::string& filter, const std::string& fields) {
    return kvl::test::run("tshark -r '" + cap(i) + "' -Y '" + filter + "' -T fields " + fields + " 2>/dev/null");
  }
  void ExpectNoneMalformed() {
    if (!kvl::test::have_tshark()) return;
    for (int i : {0, 1})
      EXPECT_EQ("", kvl::test::capture_faults(cap(i))) << cap(i);
  }
  // A opens its stream 1 on B's endpoint 1 and both sides see it open.
  void Open() {
    ASSERT_TRUE(a_->Ok("avdt_open 1 " + kAddrB + " 1")) << diag();
    EXPECT_EQ("avdt_open_done 1 0x00", a_->WaitEvent("avdt_open_done ", kWait)) << diag();
    EXPECT_EQ("avdt_open_ind 1 0x00", b_->WaitEvent("avdt_open_ind ", kWait)) << diag();
  }
};

TEST_F(PeerAvdtSigE2e, LongMessagesAreCutAtMtu48AndEveryProcedureCompletes) {
  // B offers a content-protection element of 84 bytes: its capabilities
  // take 100 bytes, its capabilities without delay reporting 98.
  ASSERT_TRUE(b_->Ok("avdt_register sink 53 48 10 report delay cp84")) << diag();
  ASSERT_TRUE(a_->Ok("avdt_register src 250 48 10 report delay")) << diag();
  ASSERT_TRUE(b_->Ok("avdt_record sink KvlSink KvlProvider 0x000f")) << diag();

  // The A2DP record read back from B by SDP; B has no source record.
  std::string r;
  ASSERT_TRUE(a_->Ok("avdt_find " + kAddrB + " sink", &r)) << diag();
  EXPECT_EQ("0x00", r);
  ASSERT_TRUE(a_->Ok("avdt_find " + kAddrB + " sink", &r)) << diag();
  EXPECT_EQ("0x0b", r);  // one search at a time
  EXPECT_EQ("avdt_find 1 0x0f 0x102 KvlSink KvlProvider", a_->WaitEvent("avdt_find ", kWait)) << diag();
  ASSERT_TRUE(a_->Ok("avdt_find " + kAddrB + " src", &r)) << diag();
  EXPECT_EQ("avdt_find 0", a_->WaitEvent("avdt_find ", kWait)) << diag();

  ASSERT_TRUE(a_->Ok("avdt_discover " + kAddrB)) << diag();
  EXPECT_EQ("avdt_discover 0x00 1 1:1:0", a_->WaitEvent("avdt_discover ", kWait)) << diag();
  ASSERT_TRUE(a_->Ok("avdt_getcap " + kAddrB + " 1")) << diag();
  EXPECT_EQ("avdt_getcap 0x00 060000ffff0235 0x06", a_->WaitEvent("avdt_getcap ", kWait)) << diag();
  ASSERT_TRUE(a_->Ok("avdt_getcap " + kAddrB + " 1 all")) << diag();
  EXPECT_EQ("avdt_getcap 0x00 060000ffff0235 0x106", a_->WaitEvent("avdt_getcap ", kWait)) << diag();

  // Configured with reporting and delay reporting: the media channel, then
  // the reporting channel.
  ASSERT_NO_FATAL_FAILURE(Open());
  EXPECT_EQ("avdt_report_conn 1", a_->WaitEvent("avdt_report_conn ", kWait)) << diag();
  EXPECT_EQ("avdt_report_conn 1", b_->WaitEvent("avdt_report_conn ", kWait)) << diag();
  ASSERT_TRUE(a_->Ok("avdt_start 1")) << diag();
  EXPECT_EQ("avdt_start_done 1 0x00", a_->WaitEvent("avdt_start_done ", kWait)) << diag();

  // Reports each way; a sink sends no sender report, a source no receiver
  // report.
  ASSERT_TRUE(a_->Ok("avdt_report 1 sr", &r)) << diag();
  EXPECT_EQ("0", r);
  EXPECT_EQ("avdt_report_rx 1 200 3000 896 500", b_->WaitEvent("avdt_report_rx ", kWait)) << diag();
  ASSERT_TRUE(b_->Ok("avdt_report 1 sdes", &r)) << diag();
  EXPECT_EQ("avdt_report_rx 1 202 kvld-sink", a_->WaitEvent("avdt_report_rx ", kWait)) << diag();
  ASSERT_TRUE(b_->Ok("avdt_report 1 sr", &r)) << diag();
  EXPECT_EQ("1", r);
  ASSERT_TRUE(a_->Ok("avdt_report 1 rr", &r)) << diag();
  EXPECT_EQ("1", r);

  // The sink reports its delay.
  ASSERT_TRUE(b_->Ok("avdt_delay 1 1500")) << diag();
  EXPECT_EQ("avdt_delay_report 1 1500", a_->WaitEvent("avdt_delay_report ", kWait)) << diag();
  EXPECT_EQ("avdt_delay_done 1 0x00", b_->WaitEvent("avdt_delay_done ", kWait)) << diag();

  // Security control of 99 bytes (100 parameter bytes: 45/47/8) and of
  // 91 (92: 45/47); B answers with the data reversed.
  for (unsigned n : {99u, 91u}) {
    ASSERT_TRUE(a_->Ok("avdt_security 1 " + std::to_string(n))) << diag();
    EXPECT_EQ("avdt_security_ind 1 " + std::to_string(n) + " " + counting_hex(n, false),
              b_->WaitEvent("avdt_security_ind ", kWait))
        << diag();
    EXPECT_EQ("avdt_security_done 1 0x00 " + std::to_string(n) + " " + counting_hex(n, true),
              a_->WaitEvent("avdt_security_done ", kWait))
        << diag();
  }
  ASSERT_TRUE(a_->Ok("avdt_getconfig 1")) << diag();

  // Reconfiguration of a suspended stream: accepted, then refused.
  ASSERT_TRUE(a_->Ok("avdt_suspend 1")) << diag();
  EXPECT_EQ("avdt_suspend_done 1 0x00", a_->WaitEvent("avdt_suspend_done ", kWait)) << diag();
  ASSERT_TRUE(a_->Ok("avdt_reconfig 1 40")) << diag();
  EXPECT_EQ("avdt_reconfig_ind 1 06000021150228", b_->WaitEvent("avdt_reconfig_ind ", kWait)) << diag();
  EXPECT_EQ("avdt_reconfig_done 1 0x00 06000021150228", a_->WaitEvent("avdt_reconfig_done ", kWait)) << diag();
  ASSERT_TRUE(b_->Ok("avdt_reconfig_answer 0x29")) << diag();
  ASSERT_TRUE(a_->Ok("avdt_reconfig 1 30")) << diag();
  EXPECT_EQ("avdt_reconfig_ind 1 0600002115021e", b_->WaitEvent("avdt_reconfig_ind ", kWait)) << diag();
  EXPECT_EQ("avdt_reconfig_done 1 0x29 06000021150228", a_->WaitEvent("avdt_reconfig_done ", kWait)) << diag();

  // Abort: both channels close, each side is told.
  ASSERT_TRUE(a_->Ok("avdt_abort 1")) << diag();
  EXPECT_EQ("avdt_close_done 1 0x00", a_->WaitEvent("avdt_close_done ", kWait)) << diag();
  EXPECT_EQ("avdt_close_ind 1", b_->WaitEvent("avdt_close_ind ", kWait)) << diag();

  ASSERT_NO_FATAL_FAILURE(StopCounted());
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  ExpectNoneMalformed();
  // Every cut message as tshark reads it: packet type, number of packets
  // (start packets only) and L2CAP length; A's capture holds both
  // directions.
  std::vector<std::string> cut =
      lines(Tshark(0, "btavdtp.packet_type != 0", "-e btavdtp.packet_type -e btavdtp.num_signal_packets -e btl2cap.length"));
  const std::vector<std::string> want = {
      // GET CAPABILITIES (98) and GET ALL CAPABILITIES (100) answers
      "0x01\t3\t48", "0x02\t\t48", "0x03\t\t7", "0x01\t3\t48", "0x02\t\t48", "0x03\t\t9",
      // SECURITY CONTROL of 100 and its answer of 99; of 92 and its answer of 91
      "0x01\t3\t48", "0x02\t\t48", "0x03\t\t9", "0x01\t3\t48", "0x02\t\t48", "0x03\t\t8",
      "0x01\t2\t48", "0x03\t\t48", "0x01\t2\t48", "0x03\t\t47"};
  EXPECT_EQ(want, cut);
  // tshark reads the delay report, the reconfiguration's refusal and the
  // reports.
  EXPECT_EQ("1500", lines(Tshark(0, "btavdtp.delay", "-e btavdtp.delay")).at(0));
  EXPECT_EQ("0x29", lines(Tshark(0, "btavdtp.signal_id == 5 && btavdtp.error_code", "-e btavdtp.error_code")).at(0));
  EXPECT_EQ((std::vector<std::string>{"200", "202"}), lines(Tshark(0, "rtcp", "-e rtcp.pt")));
}

// Both endpoints multiplexed: a packet of 2000 bytes goes in three
// adaptation-layer fragments on a media channel of MTU 895 and is joined
// whole in the sink's media buffer; the RTP sequence runs on per packet.
// Removing the streaming endpoint closes it before freeing it.
TEST_F(PeerAvdtSigE2e, MultiplexedPacketsAreCutIntoFragmentsAndJoined) {
  ASSERT_TRUE(b_->Ok("avdt_register sink 53 672 10 mux")) << diag();
  ASSERT_TRUE(a_->Ok("avdt_register src 250 672 10 mux")) << diag();
  ASSERT_TRUE(a_->Ok("avdt_getcap " + kAddrB + " 1")) << diag();
  EXPECT_EQ("avdt_getcap 0x00 060000ffff0235 0x42", a_->WaitEvent("avdt_getcap ", kWait)) << diag();
  ASSERT_NO_FATAL_FAILURE(Open());
  ASSERT_TRUE(a_->Ok("avdt_start 1")) << diag();
  EXPECT_EQ("avdt_start_done 1 0x00", a_->WaitEvent("avdt_start_done ", kWait)) << diag();
  ASSERT_TRUE(a_->Ok("avdt_mux_write 1 2000 5")) << diag();
  for (unsigned i = 0; i < 5; ++i) {
    std::string m = b_->WaitEvent("avdt_mux_media ", kWait);
    ASSERT_FALSE(m.empty()) << i << diag();
    EXPECT_EQ("2000", word(m, 2)) << m;
    EXPECT_EQ(std::to_string(i), word(m, 3)) << m;
    EXPECT_EQ(std::to_string(i * 1000), word(m, 4)) << m;
    // The sum of bytes i*13 + k*7, k = 0..1999, as the sink counts it.
    unsigned long sum = 0;
    for (unsigned k = 0; k < 2000; ++k) sum = (sum * 31 + uint8_t(i * 13 + k * 7)) % 1000000007;
    EXPECT_EQ(std::to_string(sum), word(m, 5)) << m;
  }
  EXPECT_EQ("avdt_mux_done 1 5", a_->WaitEvent("avdt_mux_done ", kWait)) << diag();
  // Removing the streaming endpoint closes it first; the block is gone
  // once the close completed.
  ASSERT_TRUE(a_->Ok("avdt_remove 1")) << diag();
  EXPECT_EQ("avdt_close_done 1 0x00", a_->WaitEvent("avdt_close_done ", kWait)) << diag();
  EXPECT_EQ("avdt_close_ind 1", b_->WaitEvent("avdt_close_ind ", kWait)) << diag();
  EXPECT_NE(std::string::npos, a_->Do("avdt_start 1").find("refused 3"));
  ASSERT_NO_FATAL_FAILURE(StopCounted());
  ExpectNoneMalformed();
}

// B speaks AVDTP by hand on an L2CAP channel to A, whose sink endpoint 1
// answers: each bad command gets the reject it deserves, an ABORT of an
// unknown endpoint gets nothing, a response with the wrong label is
// dropped, a reject without its code counts as "not supported", an
// unknown signal gets a general reject, and a continue packet with no
// start before it is dropped while a single packet after a start is read;
// a media channel that never comes after OPEN ends in ABORT.
TEST_F(PeerAvdtSigE2e, AHandMadePeersBadMessagesGetTheirAnswers) {
  ASSERT_TRUE(a_->Ok("avdt_register sink 53")) << diag();
  ASSERT_TRUE(b_->Ok("l2c_register 0x19")) << diag();
  ASSERT_TRUE(b_->Ok("l2c_connect " + kAddrA + " 0x19")) << diag();
  std::string cfm = b_->WaitEvent("l2c_connect_cfm ", kWait);
  ASSERT_EQ("0x00", word(cfm, 2)) << cfm << diag();
  const std::string lcid = word(cfm, 1);
  ASSERT_TRUE(b_->Ok("l2c_config " + lcid)) << diag();
  ASSERT_FALSE(b_->WaitEvent("l2c_open " + lcid, kWait).empty()) << diag();
  EXPECT_EQ("avdt_connect " + kAddrB, a_->WaitEvent("avdt_connect ", kWait)) << diag();
  auto send = [&](const std::string& hex) { ASSERT_TRUE(b_->Ok("avdt_raw " + lcid + " " + hex)) << hex << diag(); };
  auto answer_len = [&]() { return word(b_->WaitEvent("l2c_data " + lcid + " ", kWait), 2); };

  // Rejects carry (category,) code: label 0 category 9 -> 09 17; label 1 a
  // recovery element -> 03 1a; label 2 a DELAY REPORT of 2 bytes -> 11.
  send("0003040409000706000021150235");
  EXPECT_EQ("4", answer_len());
  send("1003040403030110100706000021150235");
  EXPECT_EQ("4", answer_len());
  send("200d0400");
  EXPECT_EQ("3", answer_len());
  // Label 3: ABORT of endpoint 5, never answered; label 4: signal 63, a
  // general reject (2 bytes).
  send("300a14");
  send("403f");
  EXPECT_EQ("2", answer_len());
  // A continue packet alone, then a start packet followed by a single
  // DISCOVER (label 7): only the DISCOVER is answered (2 + 2 bytes).
  send("58aabb");
  send("640201ccdd");
  send("7001");
  EXPECT_EQ("4", answer_len());

  // A asks; B answers first with the wrong label (dropped), then right.
  ASSERT_TRUE(a_->Ok("avdt_discover " + kAddrB)) << diag();
  EXPECT_EQ("2", answer_len());
  send("f2011408");
  send("02010408");
  EXPECT_EQ("avdt_discover 0x00 1 1:1:0", a_->WaitEvent("avdt_discover ", kWait)) << diag();
  // A reject of two bytes, header and signal only: not supported.
  ASSERT_TRUE(a_->Ok("avdt_getcap " + kAddrB + " 1")) << diag();
  EXPECT_EQ("3", answer_len());
  send("1302");
  EXPECT_EQ("avdt_getcap 0x19 - 0x00", a_->WaitEvent("avdt_getcap ", kWait)) << diag();

  // B configures and opens A's endpoint but never connects the media
  // channel: 10 s after its OPEN answer A gives up with ABORT (label 2).
  send("8003040401000706000021150235");
  EXPECT_EQ("avdt_config_ind 1 1 06000021150235 0x00", a_->WaitEvent("avdt_config_ind ", kWait)) << diag();
  EXPECT_EQ("2", answer_len());
  send("900604");
  EXPECT_EQ("2", answer_len());
  const auto opened = std::chrono::steady_clock::now();
  EXPECT_EQ("3", answer_len());
  EXPECT_GE(std::chrono::steady_clock::now() - opened, std::chrono::seconds(9));
  send("220a");
  EXPECT_EQ("avdt_close_done 1 0x00", a_->WaitEvent("avdt_close_done ", kWait)) << diag();

  ASSERT_NO_FATAL_FAILURE(StopCounted());
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  // tshark calls malformed exactly B's two messages that are short on
  // purpose (the DELAY REPORT of 2 bytes, the reject without its code);
  // nothing A sent.
  for (int i : {0, 1}) {
    std::vector<std::string> bad = lines(Tshark(i, "_ws.malformed", "-e _ws.col.Info"));
    ASSERT_EQ(2u, bad.size()) << cap(i);
    EXPECT_NE(std::string::npos, bad[0].find("Command - DelayReport")) << bad[0];
    EXPECT_NE(std::string::npos, bad[1].find("ResponseReject - GetCapabilities")) << bad[1];
  }
  // A's answers as tshark reads them (A's capture): label, message type,
  // signal, error code.
  std::vector<std::string> sent = lines(Tshark(0, "btavdtp && btavdtp.message_type != 0 && bthci_acl.dst.bd_addr == " + kAddrB,
                                               "-e btavdtp.transaction -e btavdtp.message_type -e btavdtp.signal_id -e btavdtp.error_code"));
  const std::vector<std::string> want = {"0x00\t0x03\t0x03\t0x17", "0x01\t0x03\t0x03\t0x1a",
                                         "0x02\t0x03\t0x0d\t0x11", "0x04\t0x01\t0x3f\t", "0x07\t0x02\t0x01\t",
                                         "0x08\t0x02\t0x03\t",     "0x09\t0x02\t0x06\t"};
  EXPECT_EQ(want, sent);
}

// A's signalling channel needs the link paired first (simple pairing's
// security mode) and B's user refuses the pairing: the channel fails
// before its connection request goes out, A's queued DISCOVER fails with 7
// and A is told the channel is gone.
TEST_F(PeerAvdtSigE2e, ASignallingChannelThatCannotOpenFailsTheQueuedCommand) {
  ASSERT_TRUE(a_->Ok("avdt_register src 53")) << diag();
  ASSERT_TRUE(b_->Ok("l2c_register 0x19")) << diag();
  ASSERT_TRUE(b_->Ok("sec_confirm reject")) << diag();
  ASSERT_TRUE(a_->Ok("avdt_discover " + kAddrB)) << diag();
  EXPECT_EQ("avdt_discover 0x07 0", a_->WaitEvent("avdt_discover ", kWait)) << diag();
  EXPECT_EQ("avdt_disconnect " + kAddrB, a_->WaitEvent("avdt_disconnect ", kWait)) << diag();
  ASSERT_NO_FATAL_FAILURE(StopCounted());
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  ExpectNoneMalformed();
  EXPECT_EQ("", Tshark(0, "btl2cap.cmd_code == 0x02", "-e frame.number"));  // no connection request
}

// Both sides open their signalling channel to each other at once. A first
// DISCOVER pairs and encrypts the link, and its channel closes after A's
// idle time; then, with 300 ms on the air each way, both send their L2CAP
// connection requests before either arrives. Each side, its own channel
// still connecting, refuses the peer's with 4 (no resources); each own
// channel then fails with that 4 and its queued DISCOVER with 7. A
// DISCOVER afterwards opens a channel as usual.
TEST_F(PeerAvdtSigE2e, BothSidesOpenTheirSignallingChannelAtOnce) {
  ASSERT_TRUE(a_->Ok("avdt_register src 53 672 1")) << diag();
  ASSERT_TRUE(b_->Ok("avdt_register sink 53 672 1")) << diag();
  ASSERT_TRUE(a_->Ok("avdt_discover " + kAddrB)) << diag();
  EXPECT_EQ("0x00", word(a_->WaitEvent("avdt_discover ", kWait), 1)) << diag();
  EXPECT_EQ("avdt_disconnect " + kAddrB, a_->WaitEvent("avdt_disconnect ", kWait)) << diag();
  EXPECT_EQ("avdt_disconnect " + kAddrA, b_->WaitEvent("avdt_disconnect ", kWait)) << diag();
  // (The link stays for L2CAP's idle time of 4 s.)
  ASSERT_EQ("ok 1", sim_->Command("air-fault all delay 1:30000 both", 0));
  ASSERT_TRUE(a_->Ok("avdt_discover " + kAddrB)) << diag();
  ASSERT_TRUE(b_->Ok("avdt_discover " + kAddrA)) << diag();
  for (kvl_peer::StackPeer* p : {a_.get(), b_.get()})
    EXPECT_EQ("avdt_discover 0x07 0", p->WaitEvent("avdt_discover ", kWait)) << diag();
  ASSERT_EQ("ok 1", sim_->Command("air-fault clear", 0));
  ASSERT_EQ("ok 1", sim_->Command("air-fault clear", 1));
  ASSERT_TRUE(a_->Ok("avdt_discover " + kAddrB)) << diag();
  EXPECT_EQ("0x00", word(a_->WaitEvent("avdt_discover ", kWait), 1)) << diag();
  ASSERT_NO_FATAL_FAILURE(StopCounted());
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  ExpectNoneMalformed();
  // Each capture: four connection requests for PSM 0x19 (A's first and
  // last, and the two that crossed); two answers of 4, one sent, one received.
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    EXPECT_EQ(4u, lines(Tshark(i, "btl2cap.cmd_code == 0x02 && btl2cap.psm == 0x19", "-e frame.number")).size());
    std::vector<std::string> refused =
        lines(Tshark(i, "btl2cap.cmd_code == 0x03 && btl2cap.result == 4", "-e hci_h4.direction"));
    EXPECT_EQ((std::vector<std::string>{"0x00", "0x01"}), refused)
        << Tshark(i, "btl2cap.cmd_code == 0x03", "-e frame.number -e btl2cap.result -e _ws.col.Info");
  }
}

}  // namespace
