// AVCTP and AVRCP between two whole stacks, each a kvl_stack_peer process
// on its own simulated controller of one air: A is the controller, B the
// target. Pass-through press and release and their responses, unit and
// subunit info answered by B's AVRCP itself, vendor-dependent messages cut
// at a control MTU of 48 and rejoined, the invalid-PID answer, and a
// peer's IPID response closing the connection; the browsing channel over
// enhanced retransmission with its MTU rules. Every AVCTP packet in both
// captures decodes in tshark with none malformed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "trace/testing/capture_agreement_util.h"
#include "trace/testing/tshark_test_util.h"
#include "two_peers.h"

namespace {

std::string vendor_sum(unsigned n) {
  unsigned h = 2166136261u;
  for (unsigned i = 0; i < n; ++i) h = (h ^ ((i * 7 + 1) & 0xFF)) * 16777619u;
  char b[12];
  std::snprintf(b, sizeof b, "%08x", h);
  return b;
}

class PeerAvrcE2e : public kvl_peer::CapturedPeers {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartConnectable());
    for (kvl_peer::StackPeer* p : {a_.get(), b_.get()}) ASSERT_TRUE(p->Ok("avct_register 48")) << diag();
  }
  std::string ev(kvl_peer::StackPeer* p, const std::string& prefix) {
    return p->WaitEvent(prefix, std::chrono::seconds(60));
  }
  void CheckCounters() {
    for (size_t c : {0, 1}) {
      auto st = sim_->Status(c);
      EXPECT_EQ("0", st["wake_violations"]) << c;
      EXPECT_EQ("0", st["credit_violations"]) << c;
    }
  }
  // Stops everything and reads both captures: every AVCTP packet decodes,
  // none malformed; returns capture a's packet types and PIDs, one line each.
  std::string StopAndDecode(size_t min_packets) {
    EXPECT_TRUE(a_->Stop()) << diag();
    EXPECT_TRUE(b_->Stop()) << diag();
    EXPECT_EQ("", sim_->Violations());
    a_.reset();
    b_.reset();
    sim_->Stop();
    sim_.reset();
    if (!kvl::test::have_tshark()) return "";
    std::string out;
    for (int i : {0, 1}) {
      SCOPED_TRACE(cap(i));
      std::string pk = kvl::test::run("tshark -r '" + cap(i) +
                                      "' -Y btavctp -T fields -e btavctp.transaction -e btavctp.packet_type "
                                      "-e btavctp.cr -e btavctp.ipid 2>/dev/null");
      size_t n = 0;
      for (const std::string& l : kvl::test::split(pk, '\n'))
        if (!l.empty()) ++n;
      EXPECT_GE(n, min_packets) << pk;
      std::string bad = kvl::test::capture_faults(cap(i));
      EXPECT_EQ("", bad);
      // Our decoders agree with tshark on every AVCTP fragment and command.
      const kvl::test::AgreementCounts counts = kvl::test::expect_capture_agrees(cap(i));
      EXPECT_GE(counts.avctp, min_packets / 2);
      EXPECT_GE(counts.signalling, 4u);
      if (i == 0) out = pk;
    }
    return out;
  }
};

TEST_F(PeerAvrcE2e, PassThroughUnitInfoAndVendorMessagesCutAtMtu48) {
  std::string hb, ha;
  ASSERT_TRUE(b_->Ok("avrc_open acp 1 0x001958", &hb)) << diag();
  ASSERT_TRUE(a_->Ok("avrc_open int 2 0 " + kAddrB, &ha)) << diag();
  EXPECT_EQ("avrc_ctrl " + ha + " 0 0x00", ev(a_.get(), "avrc_ctrl " + ha)) << diag();
  EXPECT_EQ("avrc_ctrl " + hb + " 0 0x00", ev(b_.get(), "avrc_ctrl " + hb)) << diag();
  std::string mtu;
  ASSERT_TRUE(a_->Ok("avct_mtu " + ha, &mtu));
  EXPECT_EQ("48", mtu);

  // Press and release of "play" (0x44), and the target's answers.
  ASSERT_TRUE(a_->Ok("avrc_pass " + ha + " 3 0x44 0")) << diag();
  EXPECT_EQ("avrc_pass " + hb + " 3 0x00 0x44 0 -", ev(b_.get(), "avrc_pass ")) << diag();
  ASSERT_TRUE(b_->Ok("avrc_pass " + hb + " 3 0x44 0 rsp 9")) << diag();
  EXPECT_EQ("avrc_pass " + ha + " 3 0x09 0x44 0 -", ev(a_.get(), "avrc_pass ")) << diag();
  ASSERT_TRUE(a_->Ok("avrc_pass " + ha + " 4 0x44 1")) << diag();
  EXPECT_EQ("avrc_pass " + hb + " 4 0x00 0x44 1 -", ev(b_.get(), "avrc_pass ")) << diag();
  // Vendor unique with its data.
  ASSERT_TRUE(a_->Ok("avrc_pass " + ha + " 5 0x7e 0 a1b2")) << diag();
  EXPECT_EQ("avrc_pass " + hb + " 5 0x00 0x7e 0 a1b2", ev(b_.get(), "avrc_pass ")) << diag();

  // Unit and subunit info are answered by the target's AVRCP itself.
  ASSERT_TRUE(a_->Ok("avrc_unit " + ha + " 6")) << diag();
  EXPECT_EQ("avrc_unit " + ha + " 6 0x0c 9 0 0x1958", ev(a_.get(), "avrc_unit ")) << diag();
  ASSERT_TRUE(a_->Ok("avrc_sub " + ha + " 7 0")) << diag();
  EXPECT_EQ("avrc_sub " + ha + " 7 0x0c 0 9,0,0,0 1", ev(a_.get(), "avrc_sub ")) << diag();

  // Frames of 100 (start 44, continue 47, end 9), 46 (start 44, end 2)
  // and 45 bytes (one single packet) at peer MTU 48, and a long answer.
  for (unsigned len : {94u, 40u, 39u}) {
    SCOPED_TRACE(len);
    ASSERT_TRUE(a_->Ok("avrc_vendor " + ha + " 8 cmd 1 0x001958 " + std::to_string(len))) << diag();
    EXPECT_EQ("avrc_vendor " + hb + " 8 0x01 0x1958 " + std::to_string(len) + " " + vendor_sum(len),
              ev(b_.get(), "avrc_vendor ")) << diag();
  }
  ASSERT_TRUE(b_->Ok("avrc_vendor " + hb + " 8 rsp 12 0x001958 250")) << diag();
  EXPECT_EQ("avrc_vendor " + ha + " 8 0x0c 0x1958 250 " + vendor_sum(250), ev(a_.get(), "avrc_vendor ")) << diag();

  // Closing the only connection closes the link; the target is told.
  ASSERT_TRUE(a_->Ok("avrc_close " + ha)) << diag();
  EXPECT_EQ("avrc_ctrl " + ha + " 1 0x00", ev(a_.get(), "avrc_ctrl " + ha)) << diag();
  EXPECT_EQ(0u, ev(b_.get(), "avrc_ctrl " + hb + " 1").rfind("avrc_ctrl " + hb + " 1", 0)) << diag();
  CheckCounters();
  std::string types = StopAndDecode(14);
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  // Capture a: the three vendor commands as a sent them (label 8, command):
  // start, continue, end; start, end; single.
  std::string cmds;
  for (const std::string& l : kvl::test::split(types, '\n')) {
    std::vector<std::string> f = kvl::test::split(l, '\t');
    if (f.size() >= 3 && f[0] == "0x08" && f[2] == "0x00") cmds += f[1] + ",";
  }
  EXPECT_EQ("0x01,0x02,0x03,0x01,0x03,0x00,", cmds) << types;
}

TEST_F(PeerAvrcE2e, InvalidPidAnsweredAndIpidResponseClosesTheConnection) {
  // B serves only a raw AVCTP PID 0x1234; A's AVRCP (PID 0x110E) opens the link.
  std::string hb, ha;
  ASSERT_TRUE(b_->Ok("avct_open acp 0x1234 1", &hb)) << diag();
  ASSERT_TRUE(a_->Ok("avrc_open int 2 0 " + kAddrB, &ha)) << diag();
  EXPECT_EQ("avrc_ctrl " + ha + " 0 0x00", ev(a_.get(), "avrc_ctrl " + ha)) << diag();
  EXPECT_EQ("avct_ctrl " + hb + " 1 0x00", ev(b_.get(), "avct_ctrl " + hb)) << diag();
  // B's command for PID 0x1234, which A does not serve: the 3-byte answer
  // 0x53 0x12 0x34 comes back (response with IPID, label 5).
  ASSERT_TRUE(b_->Ok("avct_send " + hb + " 5 0 010203")) << diag();
  EXPECT_EQ("avct_msg " + hb + " 5 3 -", ev(b_.get(), "avct_msg ")) << diag();
  // A message with no body goes as a bare header and is answered too.
  ASSERT_TRUE(b_->Ok("avct_send " + hb + " 7 0 -")) << diag();
  EXPECT_EQ("avct_msg " + hb + " 7 3 -", ev(b_.get(), "avct_msg ")) << diag();
  // A's unit info gets the same answer from B, and A's AVRCP drops the connection.
  ASSERT_TRUE(a_->Ok("avrc_unit " + ha + " 6")) << diag();
  EXPECT_EQ("avrc_ctrl " + ha + " 1 0x00", ev(a_.get(), "avrc_ctrl " + ha)) << diag();
  EXPECT_EQ("avct_ctrl " + hb + " 3 0x00", ev(b_.get(), "avct_ctrl " + hb)) << diag();
  CheckCounters();
  std::string types = StopAndDecode(2);
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  // The two IPID answers as capture a saw them: label, single, response, IPID.
  std::string ipid;
  for (const std::string& l : kvl::test::split(types, '\n'))
    if (l.size() > 4 && l.substr(l.size() - 4) == "0x01") ipid += l + ";";
  EXPECT_EQ("0x05\t0x00\t0x01\t0x01;0x07\t0x00\t0x01\t0x01;0x06\t0x00\t0x01\t0x01;", ipid) << types;
}

// The browsing channel (PSM 0x1B, enhanced retransmission) of raw AVCTP
// connections on AVRCP's PID: A asks for 4093 bytes and is held to 4089, B
// for 400. AVRCP browsing commands and responses as single packets; the
// invalid-PID answer comes back on the browsing channel; a message one
// byte over the peer's MTU is dropped, one at the MTU goes. Removing one
// of two connections keeps both channels; removing the last closes both.
// A browsing message while no browsing channel exists opens one and goes
// when it is open.
TEST_F(PeerAvrcE2e, BrowsingChannelOverEnhancedRetransmission) {
  ASSERT_TRUE(a_->Ok("avct_register 48 0 4093")) << diag();
  ASSERT_TRUE(b_->Ok("avct_register 48 0 400")) << diag();
  std::string hb, ha, ha2, v;
  ASSERT_TRUE(b_->Ok("avct_open acp 0x110E 1", &hb)) << diag();
  ASSERT_TRUE(b_->Ok("avct_browse " + hb + " acp")) << diag();
  ASSERT_TRUE(a_->Ok("avct_open int 0x110E 2 " + kAddrB, &ha)) << diag();
  EXPECT_EQ("avct_ctrl " + ha + " 0 0x00", ev(a_.get(), "avct_ctrl " + ha)) << diag();
  EXPECT_EQ("avct_ctrl " + hb + " 1 0x00", ev(b_.get(), "avct_ctrl " + hb)) << diag();
  ASSERT_TRUE(a_->Ok("avct_bmtu " + ha, &v));
  EXPECT_EQ("335", v);  // no browsing channel yet
  ASSERT_TRUE(a_->Ok("avct_browse " + ha + " int")) << diag();
  EXPECT_EQ("avct_ctrl " + ha + " 6 0x00", ev(a_.get(), "avct_ctrl " + ha)) << diag();
  EXPECT_EQ("avct_ctrl " + hb + " 7 0x00", ev(b_.get(), "avct_ctrl " + hb)) << diag();
  ASSERT_TRUE(a_->Ok("avct_bmtu " + ha, &v));
  EXPECT_EQ("400", v);
  ASSERT_TRUE(b_->Ok("avct_bmtu " + hb, &v));
  EXPECT_EQ("4089", v);

  // GetFolderItems of the virtual file system, and its (empty) answer.
  ASSERT_TRUE(a_->Ok("avct_send " + ha + " 1 0 71000a01000000000000000900 br")) << diag();
  EXPECT_EQ("avct_bmsg " + hb + " 1 0 71000a01000000000000000900", ev(b_.get(), "avct_bmsg ")) << diag();
  ASSERT_TRUE(b_->Ok("avct_send " + hb + " 1 2 71000504000a0000 br")) << diag();
  EXPECT_EQ("avct_bmsg " + ha + " 1 2 71000504000a0000", ev(a_.get(), "avct_bmsg ")) << diag();

  // A second connection on a PID B does not serve shares both channels;
  // B answers its browsing commands on the browsing channel (IPID). At
  // B's MTU of 400, 398 bytes of body are one too many and dropped here;
  // 397 go as one single packet of 400 bytes and are answered.
  ASSERT_TRUE(a_->Ok("avct_open int 0x1234 2 " + kAddrB, &ha2)) << diag();
  EXPECT_EQ("avct_ctrl " + ha2 + " 0 0x00", ev(a_.get(), "avct_ctrl " + ha2)) << diag();
  ASSERT_TRUE(a_->Ok("avct_browse " + ha2 + " int")) << diag();
  EXPECT_EQ("avct_ctrl " + ha2 + " 6 0x00", ev(a_.get(), "avct_ctrl " + ha2)) << diag();
  ASSERT_TRUE(a_->Ok("avct_send " + ha2 + " 2 0 fill:398 br")) << diag();
  ASSERT_TRUE(a_->Ok("avct_send " + ha2 + " 3 0 fill:397 br")) << diag();
  EXPECT_EQ("avct_bmsg " + ha2 + " 3 3 -", ev(a_.get(), "avct_bmsg ")) << diag();
  ASSERT_TRUE(a_->Ok("avct_send " + ha2 + " 5 0 0102 br")) << diag();
  EXPECT_EQ("avct_bmsg " + ha2 + " 5 3 -", ev(a_.get(), "avct_bmsg ")) << diag();
  // Removing it: browsing disconnect confirmation, then disconnect
  // confirmation, both at once; the channels stay.
  ASSERT_TRUE(a_->Ok("avrc_close " + ha2)) << diag();
  EXPECT_EQ("avct_ctrl " + ha2 + " 8 0x00", ev(a_.get(), "avct_ctrl " + ha2)) << diag();
  EXPECT_EQ("avct_ctrl " + ha2 + " 2 0x00", ev(a_.get(), "avct_ctrl " + ha2)) << diag();
  ASSERT_TRUE(a_->Ok("avct_send " + ha + " 6 0 72000b0001010000000000000005 br")) << diag();
  EXPECT_EQ("avct_bmsg " + hb + " 6 0 72000b0001010000000000000005", ev(b_.get(), "avct_bmsg ")) << diag();
  // Removing the last closes the browsing channel, then the control one.
  ASSERT_TRUE(a_->Ok("avrc_close " + ha)) << diag();
  EXPECT_EQ("avct_ctrl " + ha + " 8 0x00", ev(a_.get(), "avct_ctrl " + ha)) << diag();
  EXPECT_EQ("avct_ctrl " + ha + " 2 0x00", ev(a_.get(), "avct_ctrl " + ha)) << diag();
  EXPECT_EQ("avct_ctrl " + hb + " 9 0x00", ev(b_.get(), "avct_ctrl " + hb)) << diag();
  EXPECT_EQ("avct_ctrl " + hb + " 3 0x00", ev(b_.get(), "avct_ctrl " + hb)) << diag();

  // A new connection that only wants browsing: its first browsing message
  // opens the channel and goes once it is open.
  ASSERT_TRUE(a_->Ok("avct_open int 0x110E 2 " + kAddrB, &ha)) << diag();
  EXPECT_EQ("avct_ctrl " + ha + " 0 0x00", ev(a_.get(), "avct_ctrl " + ha)) << diag();
  EXPECT_EQ("avct_ctrl " + hb + " 1 0x00", ev(b_.get(), "avct_ctrl " + hb)) << diag();
  ASSERT_TRUE(a_->Ok("avct_browse " + ha + " acp")) << diag();
  ASSERT_TRUE(a_->Ok("avct_send " + ha + " 7 0 7000020001 br")) << diag();
  EXPECT_EQ("avct_ctrl " + ha + " 6 0x00", ev(a_.get(), "avct_ctrl " + ha)) << diag();
  EXPECT_EQ("avct_ctrl " + hb + " 7 0x00", ev(b_.get(), "avct_ctrl " + hb)) << diag();
  EXPECT_EQ("avct_bmsg " + hb + " 7 0 7000020001", ev(b_.get(), "avct_bmsg ")) << diag();
  CheckCounters();
  StopAndDecode(7);
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  // tshark reads the browsing packets of capture a (PSM 0x1B) as AVRCP
  // browsing PDUs, with no warning; the 400-byte packet is there.
  std::string pdus = kvl::test::run("tshark -r '" + cap(0) +
                                    "' -Y 'btavctp' -T fields -e btl2cap.psm -e btavctp.transaction "
                                    "-e btavctp.cr -e btavctp.pid -e btavrcp.pdu_id -e btl2cap.length 2>/dev/null");
  std::string got;
  for (const std::string& l : kvl::test::split(pdus, '\n')) {
    std::vector<std::string> f = kvl::test::split(l, '\t');
    if (f.size() < 6) continue;
    EXPECT_EQ("0x001b", f[0]) << l;
    got += f[1] + "/" + f[2] + "/" + f[3] + "/" + f[4] + ";";
  }
  EXPECT_EQ("0x01/0x00/0x110e/0x71;0x01/0x01/0x110e/0x71;0x03/0x00/0x1234/;0x03/0x01/0x1234/;"
            "0x05/0x00/0x1234/;0x05/0x01/0x1234/;0x06/0x00/0x110e/0x72;0x07/0x00/0x110e/0x70;",
            got)
      << pdus;
  EXPECT_EQ("", kvl::test::run("tshark -r '" + cap(0) + "' -Y 'btavctp && _ws.expert.severity >= warning' "
                               "-T fields -e frame.number -e _ws.col.Info 2>/dev/null"));
}

}  // namespace
