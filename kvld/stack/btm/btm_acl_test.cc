/*
 * Drives the ACL side of the device manager and checks what comes out: the HCI commands it queues,
 * the callbacks it runs and the state it leaves in btm_cb. Tests bring links up with link_up or
 * btm_acl_created, feed controller events in as hex text through event, and take the queued
 * commands with cmds or opcodes. Taking them empties the queue, so a check sees just what was sent
 * since the last take. The callbacks record into the shared g, which the fixture clears before
 * each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "stack/btm/testing/btm_test_util.h"
#include "stack/btu/btu.h"

using btm_test::Addr;
using btm_test::wire;

namespace {

// The busy strings keep a whole sequence in order, but role and rssi hold the latest result alone,
// so a test must check one before it causes the next.
struct Seen {
  std::vector<std::string> busy;  // "up", "down", "level N", "role R S"
  int role_cbs = 0;
  tBTM_ROLE_SWITCH_CMPL role{};
  int rssi_cbs = 0;
  tBTM_RSSI_RESULTS rssi{};
  int key_cbs = 0;
} g;

void on_busy(tBTM_BL_EVENT_DATA* e) {
  switch (e->event) {
    case BTM_BL_CONN_EVT: g.busy.push_back("up"); break;
    case BTM_BL_DISCN_EVT: g.busy.push_back("down"); break;
    case BTM_BL_UPDATE_EVT: g.busy.push_back("level " + std::to_string(e->busy_level)); break;
    // Any other event kind ends up here too, so an unexpected one shows as extra "role" text and
    // fails the sequence comparison.
    default: g.busy.push_back("role " + std::to_string(e->new_role) + " " + std::to_string(e->hci_status));
  }
}
void on_role(void* p) {
  g.role_cbs++;
  // Copies the result instead of keeping p, so the checks do not depend on how long the caller's
  // storage lives.
  g.role = *static_cast<tBTM_ROLE_SWITCH_CMPL*>(p);
}
void on_rssi(void* p) {
  g.rssi_cbs++;
  g.rssi = *static_cast<tBTM_RSSI_RESULTS*>(p);
}
void on_key(void*) { g.key_cbs++; }

class AclTest : public btm_test::BtmFixture {
 protected:
  void SetUp() override {
    BtmFixture::SetUp();
    // g is a global that outlives the fixture object; without this, counts from one test would
    // leak into the next.
    g = Seen{};
  }
};

TEST_F(AclTest, ServerChannelsOneToThirty) {
  // Channel 1 is not handed out, so allocation starts at 2 and these 29 calls use up the range;
  // the next one returns 0 for none left.
  for (UINT8 want = 2; want <= 30; ++want) EXPECT_EQ(want, BTM_AllocateSCN());
  EXPECT_EQ(0, BTM_AllocateSCN());  // 31 is not an RFCOMM server channel
  EXPECT_TRUE(BTM_FreeSCN(7));
  EXPECT_EQ(7, BTM_AllocateSCN());
  EXPECT_FALSE(BTM_FreeSCN(0));
  EXPECT_FALSE(BTM_FreeSCN(32));
  // Initialising again empties the channel table, which was full, so 30 can be claimed by number
  // below.
  btm_init();
  for (UINT8 scn : {0, 1, 31, 32}) EXPECT_FALSE(BTM_TryAllocateSCN(scn)) << int(scn);
  EXPECT_TRUE(BTM_TryAllocateSCN(30));
  EXPECT_FALSE(BTM_TryAllocateSCN(30));
}

TEST_F(AclTest, LargestPayloadByPacketTypes) {
  link_up(Addr(1), 0x0040);
  tACL_CONN* p = btm_bda_to_acl(Addr(1));
  // The basic-rate bits allow a packet type, while the EDR bits 0x3306 forbid one. 0x330E forbids
  // all EDR and leaves DM1, 17 bytes; 0x2306 lacks bit 0x1000, so 2-DH5 is allowed and gives 679.
  // A mask of 0 means no types at all, not "EDR allowed", and gives 0.
  struct Case {
    UINT16 types;
    UINT16 size;
  } const cases[] = {
      {0x0000, 0}, {0x0018, 1021}, {0x330E, 17}, {0x331E, 27}, {0x2306, 679}, {0xB306, 339},
      {0x3106, 552}, {0x7306, 224}, {0x3B06, 183}, {0x3706, 121}, {0x3302, 83}, {0x3304, 54},
  };
  for (const auto& c : cases) {
    p->pkt_types_mask = c.types;
    EXPECT_EQ(c.size, btm_get_max_packet_size(Addr(1))) << std::hex << c.types;
  }
  // The controller's own buffer size caps the answer: the mask alone would give 1021.
  btu_cb.hcit_acl_data_size = 1017;
  p->pkt_types_mask = 0x0018;
  EXPECT_EQ(1017, btm_get_max_packet_size(Addr(1)));
  EXPECT_EQ(0, btm_get_max_packet_size(Addr(9)));
}

TEST_F(AclTest, NewLinkReadsThePeerThenAppliesTheSettings) {
  ASSERT_EQ(BTM_SUCCESS, BTM_RegBusyLevelNotif(on_busy, nullptr, BTM_BL_UPDATE_MASK | BTM_BL_ROLE_CHG_MASK));
  BTM_SetDefaultLinkPolicy(0x000F);
  // Clearing bit 0 drops park, so the default policy 0x000F goes out as 0x0007.
  btm_cb.devcb.local_features[1] = 0xFE;  // no park
  btm_acl_created(Addr(1), nullptr, "peer", 0x0040, HCI_ROLE_MASTER);
  auto c = cmds();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(0x041B, c[0].opcode);  // Read Remote Supported Features
  // The peer: 3- and 5-slot, no EDR.
  event("0b 0b 00 40 00 03 00 00 00 00 00 00 00");
  // The settings wait for the peer's features because the packet types depend on them: 0xCC18 |
  // 0x3306 is 0xFF1E, sent low byte first.
  c = cmds();
  ASSERT_EQ(3u, c.size());
  EXPECT_EQ(0x040F, c[0].opcode);
  EXPECT_EQ("40 00 1e ff", c[0].params);  // basic rate 0xCC18 plus the no-EDR bits 0x3306
  EXPECT_EQ(0x080D, c[1].opcode);
  EXPECT_EQ("40 00 07 00", c[1].params);  // park removed
  EXPECT_EQ(0x0C37, c[2].opcode);
  // 0x7D00 is 32000 slots of 0.625 ms, a supervision timeout of 20 s.
  EXPECT_EQ("40 00 00 7d", c[2].params);
  EXPECT_EQ((std::vector<std::string>{"up", "level 1"}), g.busy);
  EXPECT_EQ(1, BTM_GetNumAclLinks());
  ASSERT_NE(nullptr, btm_find_dev(Addr(1)));
  EXPECT_EQ(BTM_SM4_KNOWN, btm_find_dev(Addr(1))->sm4);
  // Version and clock offset land in the entry.
  event("0c 08 00 40 00 04 0f 00 03 42");
  event("1c 05 00 40 00 34 12");
  UINT8 v;
  UINT16 m, s;
  EXPECT_EQ(BTM_SUCCESS, BTM_ReadRemoteVersion(Addr(1), &v, &m, &s));
  EXPECT_EQ(4, v);
  EXPECT_EQ(0x000F, m);
  EXPECT_EQ(0x4203, s);
  EXPECT_EQ(0x1234, BTM_ReadClockOffset(Addr(1)));
  // A known device with features and simple pairing waits for page 1.
  btm_acl_removed(Addr(1));
  // The device entry outlives the link. It needs the new handle for the page 1 event, and its
  // stored simple pairing bit makes the second link ask for extended features (0x041C) in place of
  // 0x041B.
  btm_find_dev(Addr(1))->hci_handle = 0x0041;
  btm_find_dev(Addr(1))->features[6] = 0x08;
  btm_acl_created(Addr(1), nullptr, nullptr, 0x0041, HCI_ROLE_SLAVE);
  EXPECT_EQ((std::vector<UINT16>{0x041F, 0x041D, 0x041C}), opcodes());
  // Page 1 carries the host's simple pairing bit; just after it are sm4 settled and the packet
  // types sent.
  event("23 0d 00 41 00 01 01 01 00 00 00 00 00 00 00");
  EXPECT_EQ(BTM_SM4_TRUE, btm_find_dev(Addr(1))->sm4);
  EXPECT_EQ(0x040F, opcodes().at(0));
}

TEST_F(AclTest, AFifthLinkGetsNoEntry) {
  for (UINT8 n = 1; n <= 4; ++n) link_up(Addr(n), UINT16(0x40 + n));
  // Four links fill the table, so this one leaves no trace: no command, no handle and no change in
  // the count.
  btm_acl_created(Addr(5), nullptr, nullptr, 0x0045, HCI_ROLE_MASTER);
  EXPECT_TRUE(cmds().empty());
  EXPECT_FALSE(BTM_IsAclConnectionUp(Addr(5)));
  EXPECT_EQ(4, BTM_GetNumAclLinks());
  EXPECT_EQ(HCI_INVALID_HANDLE, BTM_GetHCIConnHandle(Addr(5)));
  btm_acl_removed(Addr(2));
  EXPECT_EQ(3, BTM_GetNumAclLinks());
  UINT8 role;
  // The role is written even when the call fails, so the caller does not read an unset variable.
  EXPECT_EQ(BTM_UNKNOWN_ADDR, BTM_GetRole(Addr(2), &role));
  EXPECT_EQ(BTM_ROLE_UNDEFINED, role);
}

TEST_F(AclTest, ASecondPageWaitsForTheFirst) {
  ASSERT_TRUE(btsnd_hcic_create_conn(Addr(1), 0xCC18, 1, 0, 0, 1));
  // TRUE here means accepted, not sent: the second request is held while the first page runs.
  ASSERT_TRUE(btsnd_hcic_create_conn(Addr(2), 0xCC18, 1, 0, 0, 1));
  auto c = cmds();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(0x0405, c[0].opcode);
  // Six hex pairs and five spaces make the 17 characters of the address.
  EXPECT_EQ(wire(Addr(1)), c[0].params.substr(0, 17));
  EXPECT_EQ(0, std::memcmp(btm_cb.connecting_bda, Addr(1).a, 6));
  // A name request to the peer being paged goes at once.
  ASSERT_TRUE(btsnd_hcic_rmt_name_req(Addr(1), 1, 0, 0));
  EXPECT_EQ((std::vector<UINT16>{0x0419}), opcodes());
  btm_acl_resubmit_page();  // the first connection is done
  c = cmds();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(wire(Addr(2)), c[0].params.substr(0, 17));
  EXPECT_EQ(0, std::memcmp(btm_cb.connecting_bda, Addr(2).a, 6));
  // With no request left waiting, this call ends the paging state instead of sending.
  btm_acl_resubmit_page();
  EXPECT_FALSE(btm_cb.paging);
  EXPECT_TRUE(cmds().empty());
}

TEST_F(AclTest, RoleSwitchPausesEncryptionWhenThePeerCannot) {
  ASSERT_EQ(BTM_SUCCESS, BTM_RegBusyLevelNotif(on_busy, nullptr, BTM_BL_ROLE_CHG_MASK));
  link_up(Addr(1), 0x0040);  // the peer lacks pause encryption
  // This flag makes the switch take the long way: encryption off, switch, encryption on. An
  // unencrypted link sends 0x080B at once.
  btm_find_dev(Addr(1))->sec_flags |= BTM_SEC_ENCRYPTED;
  ASSERT_EQ(BTM_CMD_STARTED, BTM_SwitchRole(Addr(1), HCI_ROLE_SLAVE, on_role));
  EXPECT_EQ(BTM_BUSY, BTM_SwitchRole(Addr(1), HCI_ROLE_SLAVE, on_role));
  auto c = cmds();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(0x0413, c[0].opcode);
  EXPECT_EQ("40 00 00", c[0].params);
  event("08 04 00 40 00 00");  // encryption off
  c = cmds();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(0x080B, c[0].opcode);
  EXPECT_EQ(wire(Addr(1)) + " 01", c[0].params);
  event("12 08 00 " + wire(Addr(1)) + " 01");  // role changed
  c = cmds();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ("40 00 01", c[0].params);  // encryption back on
  // The role has changed, but the caller is not told until encryption is back on.
  EXPECT_EQ(0, g.role_cbs);
  event("08 04 00 40 00 01");
  EXPECT_EQ(1, g.role_cbs);
  EXPECT_EQ(0, g.role.hci_status);
  EXPECT_EQ(HCI_ROLE_SLAVE, g.role.role);
  EXPECT_EQ((std::vector<std::string>{"up", "role 1 0"}), g.busy);  // link up whatever the mask
  UINT8 role;
  EXPECT_EQ(BTM_SUCCESS, BTM_GetRole(Addr(1), &role));
  EXPECT_EQ(HCI_ROLE_SLAVE, role);
  EXPECT_EQ(BTM_SUCCESS, BTM_SwitchRole(Addr(1), HCI_ROLE_SLAVE, on_role));  // already there
}

TEST_F(AclTest, LinkFailuresReachTheCallers) {
  link_up(Addr(1), 0x0040);
  // A role switch the peer refuses with 0x23.
  ASSERT_EQ(BTM_CMD_STARTED, BTM_SwitchRole(Addr(1), HCI_ROLE_SLAVE, on_role));
  EXPECT_EQ((std::vector<UINT16>{0x080B}), opcodes());
  event("12 08 23 " + wire(Addr(1)) + " 00");
  EXPECT_EQ(1, g.role_cbs);
  EXPECT_EQ(0x23, g.role.hci_status);
  // The switch state must return to idle on failure, or the next request would be answered
  // BTM_BUSY.
  EXPECT_EQ(0, btm_bda_to_acl(Addr(1))->rs_st);
  // A switch whose command the controller refuses at once.
  ASSERT_EQ(BTM_CMD_STARTED, BTM_SwitchRole(Addr(1), HCI_ROLE_SLAVE, on_role));
  // Command status 0x0C, one credit, then opcode 0x080B low byte first.
  event("0f 04 0c 01 0b 08");
  EXPECT_EQ(2, g.role_cbs);
  EXPECT_EQ(0x0C, g.role.hci_status);
  // A link that goes while a switch is pending reports 0x02.
  ASSERT_EQ(BTM_CMD_STARTED, BTM_SwitchRole(Addr(1), HCI_ROLE_SLAVE, on_role));
  btm_acl_removed(Addr(1));
  EXPECT_EQ(3, g.role_cbs);
  EXPECT_EQ(0x02, g.role.hci_status);
  EXPECT_EQ(BTM_UNKNOWN_ADDR, BTM_SwitchRole(Addr(1), HCI_ROLE_SLAVE, on_role));
  // Without local role-switch support.
  btm_cb.devcb.local_features[0] = 0;
  EXPECT_EQ(BTM_MODE_UNSUPPORTED, BTM_SwitchRole(Addr(1), HCI_ROLE_SLAVE, on_role));
}

TEST_F(AclTest, LinkKeyChangeAndSupervisionTimeoutAsSlave) {
  link_up(Addr(1), 0x0040, HCI_ROLE_SLAVE);
  // The value is kept while the local side is slave and written once it becomes master; 0x1F40 is
  // 8000 slots, or 5 s.
  EXPECT_EQ(BTM_SUCCESS, BTM_SetLinkSuperTout(Addr(1), 0x1F40));
  EXPECT_TRUE(cmds().empty());  // a slave does not write it
  event("12 08 00 " + wire(Addr(1)) + " 00");  // becomes master
  auto c = cmds();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(0x0C37, c[0].opcode);
  EXPECT_EQ("40 00 40 1f", c[0].params);
  ASSERT_EQ(BTM_CMD_STARTED, BTM_ChangeLinkKey(Addr(1), on_key));
  EXPECT_EQ(BTM_BUSY, BTM_ChangeLinkKey(Addr(1), on_key));
  EXPECT_EQ((std::vector<UINT16>{0x0415}), opcodes());
  event("09 03 00 40 00");
  EXPECT_EQ(1, g.key_cbs);
  EXPECT_EQ(BTM_CMD_STARTED, BTM_ChangeLinkKey(Addr(1), on_key));
}

TEST_F(AclTest, QueriesKeepOneRequestEach) {
  link_up(Addr(1), 0x0040);
  ASSERT_EQ(BTM_CMD_STARTED, BTM_ReadRSSI(Addr(1), on_rssi));
  EXPECT_EQ(BTM_BUSY, BTM_ReadRSSI(Addr(1), on_rssi));
  EXPECT_EQ(BTM_UNKNOWN_ADDR, BTM_ReadLinkQuality(Addr(2), on_rssi));
  EXPECT_EQ((std::vector<UINT16>{0x1405}), opcodes());
  // The RSSI is a signed byte: 0xD8 is 216 - 256 = -40.
  event("0e 08 05 05 14 00 40 00 d8");
  EXPECT_EQ(1, g.rssi_cbs);
  EXPECT_EQ(BTM_SUCCESS, g.rssi.status);
  EXPECT_EQ(-40, g.rssi.rssi);
  EXPECT_EQ(0, std::memcmp(Addr(1).a, g.rssi.rem_bda, 6));
  ASSERT_EQ(BTM_CMD_STARTED, BTM_ReadRSSI(Addr(1), on_rssi));
  event("0e 08 05 05 14 02 40 00 00");
  EXPECT_EQ(BTM_ERR_PROCESSING, g.rssi.status);
  // A reset fails the outstanding link queries with 12.
  ASSERT_EQ(BTM_CMD_STARTED, BTM_ReadRSSI(Addr(1), on_rssi));
  btm_fail_link_requests(BTM_DEV_RESET);
  EXPECT_EQ(3, g.rssi_cbs);
  EXPECT_EQ(BTM_DEV_RESET, g.rssi.status);
}

TEST_F(AclTest, BusyLevelFollowsLinksPagingAndInquiry) {
  // Starts at 0xFF so that the 0 checked below proves the call wrote the current level.
  UINT8 level = 0xFF;
  ASSERT_EQ(BTM_SUCCESS, BTM_RegBusyLevelNotif(on_busy, &level, BTM_BL_UPDATE_MASK));
  EXPECT_EQ(0, level);
  EXPECT_EQ(BTM_BUSY, BTM_RegBusyLevelNotif(on_busy, nullptr, BTM_BL_UPDATE_MASK));
  link_up(Addr(1), 0x0040);
  // Inquiry and paging overlap here, yet 10 is reported once and the return to 1 once: they do not
  // add up, and an unchanged level is not reported again.
  btm_acl_update_busy_level(BTM_BLI_INQ_EVT);
  btm_acl_update_busy_level(BTM_BLI_PAGE_EVT);
  btm_acl_update_busy_level(BTM_BLI_INQ_DONE_EVT);
  btm_acl_update_busy_level(BTM_BLI_PAGE_DONE_EVT);
  btm_acl_removed(Addr(1));
  btm_acl_update_busy_level(BTM_BLI_ACL_DOWN_EVT);  // never below 0
  EXPECT_EQ((std::vector<std::string>{"up", "level 1", "level 10", "level 1", "down", "level 0"}), g.busy);
}

}  // namespace
