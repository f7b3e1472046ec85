#include "stack/btm/testing/btm_test_util.h"
#include "stack/btu/btu_neighbours.h"

#include <cstdio>
#include <cstring>

#include "stack/btu/btu.h"
#include "stack/l2cap/l2c_int.h"

namespace btm_test {

void BtmFixture::SetUp() {
  StackFixture::SetUp();
  btm_init();
  l2c_init();  // the security manager's links live in L2CAP
  amp_init();  // the AMP manager starts after L2CAP, as in the stack
  btm_discovery_db_init();
  btm_pm_reset();
  btm_cb.devcb.state = BTM_DEV_STATE_READY;
  std::memset(btm_cb.devcb.local_features, 0xFF, 8);
  btm_cb.devcb.local_version.hci_version = 4;
  btm_cb.devcb.supported_pkt_types = 0xCC18;
  btm_cb.devcb.supported_sco_pkt_types = 0x003F;
  btm_sco_set_esco_supported(TRUE);
  btu_cb.hci_cmd_cb[0].cmd_window = 250;
}

std::vector<Cmd> BtmFixture::cmds() {
  // A marker behind everything sent so far: once the stand-in HCI task
  // has taken it, it has taken every command before it.
  const UINT16 kMarker = 0x2FFF;
  BT_HDR* m = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR) + 4));
  std::memset(m, 0, sizeof(BT_HDR) + 4);
  m->event = kMarker;
  GKI_send_msg(HCI_TASK, 2, m);
  std::vector<hci_test::SentPacket> all;
  bool seen = kvl_test::wait_for([&] {
    for (auto& p : take_sent()) all.push_back(p);
    return !all.empty() && all.back().event == kMarker;
  });
  EXPECT_TRUE(seen);
  if (seen) all.pop_back();
  std::vector<Cmd> out;
  for (auto& p : all) {
    if ((p.event & 0xFF00) != 0x2000 || p.bytes.size() < 3) continue;
    Cmd c;
    c.opcode = UINT16(p.bytes[0] | (p.bytes[1] << 8));
    c.params = hci_test::to_hex(std::vector<UINT8>(p.bytes.begin() + 3, p.bytes.end()));
    out.push_back(c);
  }
  return out;
}

std::vector<UINT16> BtmFixture::opcodes() {
  std::vector<UINT16> out;
  for (auto& c : cmds()) out.push_back(c.opcode);
  return out;
}

void BtmFixture::event(const std::string& hex_bytes) {
  feed_event(0, hci_test::hex(hex_bytes));
  // The event's own credits do not limit the tests: top them up again.
  btu_cb.hci_cmd_cb[0].cmd_window = 250;
  btu_hcif_send_cmd(HCI_BREDR_CONTROLLER_ID, nullptr);
}

void BtmFixture::link_up(const UINT8* bda, UINT16 handle, UINT8 role) {
  btm_acl_created(bda, nullptr, nullptr, handle, role);
  char h[8];
  std::snprintf(h, sizeof(h), "%02x %02x", handle & 0xFF, handle >> 8);
  // Remote features: everything but pausing encryption and simple pairing.
  event(std::string("0b 0b 00 ") + h + " ff ff ff ff ff fb f7 ff");
  cmds();
}

std::string wire(const UINT8* bda) {
  char b[20];
  std::snprintf(b, sizeof(b), "%02x %02x %02x %02x %02x %02x", bda[5], bda[4], bda[3], bda[2], bda[1], bda[0]);
  return b;
}

}  // namespace btm_test
