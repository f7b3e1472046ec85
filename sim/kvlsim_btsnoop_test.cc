// The simulator's btsnoop capture decodes in Wireshark's tshark without a
// malformed packet.
#include <cstdio>
#include <fstream>
#include <iterator>

#include "testing/kvlsim_test_util.h"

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

// Keys, PINs and passkeys the host hands the controller are zeroed in the
// capture, the packets and their lengths kept.
TEST_F(SimTest, BtsnoopCaptureKeepsNoSecret) {
  SimOptions o;
  o.controllers[0].btsnoop = Path("uart.btsnoop");
  Start(o);
  const Bytes addr = {1, 2, 3, 4, 5, 6};
  const Bytes key = {0xA7, 0x31, 0x5C, 0xE2, 0x09, 0x6B, 0xD4, 0x18, 0x7F, 0xC3, 0x52, 0x8E, 0x26, 0xB9, 0x40, 0xF5};
  Bytes lkr = addr;
  lkr.insert(lkr.end(), key.begin(), key.end());
  Cc(0x040B, lkr);  // Link Key Request Reply
  Bytes pin = addr;
  pin.push_back(16);
  pin.insert(pin.end(), key.begin(), key.end());
  Cc(0x040D, pin);  // PIN Code Request Reply
  Bytes wslk = {1};
  wslk.insert(wslk.end(), lkr.begin(), lkr.end());
  Cc(0x0C11, wslk);  // Write Stored Link Key
  Bytes pk = addr;
  pk.insert(pk.end(), key.begin(), key.begin() + 4);
  Cc(0x042E, pk);  // User Passkey Request Reply
  ASSERT_TRUE(sim_->Stop());
  sim_.reset();

  std::ifstream in(Path("uart.btsnoop"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  for (size_t n : {16u, 4u}) {
    std::string secret(key.begin(), key.begin() + long(n));
    EXPECT_EQ(bytes.find(secret), std::string::npos) << n << " key bytes in the capture";
  }
  std::string file = Path("uart.btsnoop");
  std::string keys = Shell("tshark -r " + file + " -Y 'bthci_cmd.opcode == 0x040b' -T fields -e bthci_cmd.link_key 2>/dev/null");
  EXPECT_EQ(keys, "00000000000000000000000000000000\n") << keys;
  EXPECT_EQ(Shell("tshark -r " + file + " -Y _ws.malformed 2>/dev/null"), "");
}

}  // namespace
}  // namespace kvlsim
