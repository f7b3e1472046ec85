// The simulator's btsnoop capture decodes in Wireshark's tshark without a
// malformed packet.
#include <cstdio>

#include "kvlsim_test_util.h"

namespace kvlsim {
namespace {

TEST_F(SimTest, BtsnoopCaptureDecodesInTshark) {
  SimOptions o;
  o.controllers[0].btsnoop = Path("uart.btsnoop");
  Start(o);
  Bytes ret;
  Cc(0x0C03);
  Cc(0x0C14);
  Cc(0x1001);
  Cc(0x1009);
  Cc(0xFC6E);
  Cc(0xFC27, {1, 2, 2, 0, 0, 1, 1, 0, 0, 0});
  Cs(0x0401, {0x33, 0x8B, 0x9E, 4, 0});
  Bytes ev;
  ASSERT_TRUE(port_.ReadEvent(0x01, &ev));
  Bytes acl = {0x02, 0x01, 0x20, 0x08, 0x00, 0x04, 0x00, 0x40, 0x00, 1, 2, 3, 4};
  ASSERT_TRUE(port_.Write(acl));
  Cc(0x0C03);  // also makes sure the ACL packet was taken
  // (an ACL packet without a link: L2CAP's own complaints about it are
  // expected and left out below)
  ASSERT_TRUE(sim_->Stop());
  sim_.reset();

  std::string file = Path("uart.btsnoop");
  std::string frames = Shell("tshark -r " + file + " -T fields -e frame.number 2>/dev/null");
  int count = 0;
  for (char c : frames) count += c == '\n';
  // 8 commands with their answers, Inquiry Complete and the ACL packet.
  EXPECT_EQ(count, 2 * 8 + 1 + 1) << frames;
  EXPECT_EQ(Shell("tshark -r " + file + " -Y _ws.malformed 2>/dev/null"), "");
  EXPECT_EQ(Shell("tshark -r " + file + " -Y '_ws.expert.severity==error && !btl2cap' 2>/dev/null"), "");
  std::string cmds = Shell("tshark -r " + file +
                         " -Y 'bthci_cmd.opcode == 0x0c03' -T fields -e frame.number 2>/dev/null");
  EXPECT_EQ(cmds, "1\n17\n") << cmds;
  std::string dirs = Shell("tshark -r " + file + " -T fields -e hci_h4.direction -c 2 2>/dev/null");
  EXPECT_EQ(dirs, "0x00\n0x01\n") << dirs;
}

}  // namespace
}  // namespace kvlsim
