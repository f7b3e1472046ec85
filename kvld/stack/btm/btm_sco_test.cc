/*
 * These tests drive the SCO code from both sides: API calls go in at the top, and HCI events
 * written as hex strings go in at the bottom. Each test then compares the commands that came out,
 * as opcode and parameter text, and the callbacks logged in g_cb. Reading the sent commands also
 * empties the list, so a check sees just what was sent since the last read. The fixture starts
 * each test with an ACL link to Addr(1) on handle 0x0040, and some tests set or read btm_cb
 * directly to reach states that the API does not expose.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stack/btm/testing/btm_test_util.h"

using btm_test::Addr;
using btm_test::wire;

namespace {

// The log is shared by the three callbacks, so it keeps their order relative to each other. SetUp
// clears it, and ConnectionFailures clears it again between its cases.
std::vector<std::string> g_cb;
void on_conn(UINT16 i) { g_cb.push_back("conn " + std::to_string(i)); }
void on_disc(UINT16 i) { g_cb.push_back("disc " + std::to_string(i)); }
void on_ind(UINT16 i) { g_cb.push_back("ind " + std::to_string(i)); }

// Little-endian fields in the order of tBTM_ESCO_PARAMS: 40 1f 00 00 is 8000 for each direction,
// 0a 00 is latency 10, 60 00 is voice setting 0x0060, and 01 is the retransmission effort. The
// packet types follow separately, as 3f 00.
const std::string kEscoParams = "40 1f 00 00 40 1f 00 00 0a 00 60 00 01";

class ScoTest : public btm_test::BtmFixture {
 protected:
  void SetUp() override {
    BtmFixture::SetUp();
    g_cb.clear();
    link_up(Addr(1), 0x0040);
  }
  // Synchronous Connection Complete for the peer.
  void sync_complete(UINT8 status, const UINT8* bda, UINT16 handle = 0x0100) {
    char h[8];
    // HCI sends the low byte first, so the default handle 0x0100 becomes "00 01".
    std::snprintf(h, sizeof(h), "%02x %02x", handle & 0xFF, handle >> 8);
    char st[4];
    std::snprintf(st, sizeof(st), "%02x", status);
    // Length 0x11 is 17 bytes: status 1, handle 2, address 6, link type 1, interval 1, window 1,
    // receive length 2, transmit length 2, air mode 1. Both packet lengths are 3c 00, which is 60.
    event(std::string("2c 11 ") + st + " " + h + " " + wire(bda) + " 02 06 02 3c 00 3c 00 02");
  }
};

TEST_F(ScoTest, OriginatorConnectsAndDisconnects) {
  // A value that no entry has, so the check for 0 proves that the call wrote the index.
  UINT16 inx = 0xAAAA;
  ASSERT_EQ(BTM_CMD_STARTED, BTM_CreateSco(Addr(1), TRUE, 0, &inx, on_conn, on_disc));
  EXPECT_EQ(0, inx);
  auto c = cmds();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(0x0428, c[0].opcode);
  // 40 00 is the ACL handle 0x0040 given by SetUp, not a SCO handle.
  EXPECT_EQ("40 00 " + kEscoParams + " 3f 00", c[0].params);
  sync_complete(0, Addr(1));
  EXPECT_EQ((std::vector<std::string>{"conn 0"}), g_cb);
  EXPECT_EQ(0x0100, BTM_ReadScoHandle(0));
  EXPECT_EQ(1, BTM_GetNumScoLinks());
  EXPECT_TRUE(btm_is_sco_active_by_bdaddr(Addr(1)));
  EXPECT_FALSE(btm_dev_support_switch(Addr(1)));  // no role switch under a SCO link
  tBTM_ESCO_DATA d{};
  EXPECT_EQ(BTM_SUCCESS, BTM_ReadEScoLinkParms(0, &d));
  EXPECT_EQ(60, d.rx_pkt_len);
  EXPECT_EQ(BTM_CMD_STARTED, BTM_RemoveSco(0));
  c = cmds();
  ASSERT_EQ(1u, c.size());
  // SCO handle 0x0100 followed by reason 0x13, remote user terminated connection.
  EXPECT_EQ("00 01 13", c[0].params);
  event("05 04 00 00 01 13");
  EXPECT_EQ((std::vector<std::string>{"conn 0", "disc 0"}), g_cb);
  EXPECT_EQ(0x13, BTM_ReadScoDiscReason());
  // Reading the reason also resets it, so a second read gives 0xFFFF.
  EXPECT_EQ(0xFFFF, BTM_ReadScoDiscReason());
  EXPECT_EQ(BTM_UNKNOWN_ADDR, BTM_RemoveSco(0));
}

TEST_F(ScoTest, CreateRefusals) {
  UINT16 inx = 0;
  // An originator needs an ACL link, and there is none to Addr(2).
  EXPECT_EQ(BTM_UNKNOWN_ADDR, BTM_CreateSco(Addr(2), TRUE, 0, &inx, on_conn, on_disc));
  EXPECT_EQ(0xFFFF, inx);
  EXPECT_EQ(BTM_UNKNOWN_ADDR, BTM_CreateSco(nullptr, TRUE, 0, &inx, on_conn, on_disc));
  // A null address is accepted for a listening entry, which then waits for any peer. A second such
  // entry is refused as busy.
  ASSERT_EQ(BTM_CMD_STARTED, BTM_CreateSco(nullptr, FALSE, 0, &inx, on_conn, on_disc));
  EXPECT_EQ(BTM_BUSY, BTM_CreateSco(nullptr, FALSE, 0, &inx, on_conn, on_disc));
  ASSERT_EQ(BTM_CMD_STARTED, BTM_CreateSco(Addr(1), TRUE, 0, &inx, on_conn, on_disc));
  EXPECT_EQ(1, inx);
  // Entries 0 and 1 are taken by now and the table has no third.
  EXPECT_EQ(BTM_NO_RESOURCES, BTM_CreateSco(Addr(3), FALSE, 0, &inx, on_conn, on_disc));
  EXPECT_EQ(0xFFFF, inx);
}

TEST_F(ScoTest, IncomingRequestsAcceptedOrRejected) {
  UINT16 inx;
  ASSERT_EQ(BTM_CMD_STARTED, BTM_CreateSco(Addr(2), FALSE, 0, &inx, on_conn, on_disc));
  event("04 0a " + wire(Addr(2)) + " 04 02 20 02");  // eSCO request from the awaited peer
  auto c = cmds();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(0x0429, c[0].opcode);
  EXPECT_EQ(wire(Addr(2)) + " " + kEscoParams + " 3f 00", c[0].params);
  sync_complete(0, Addr(2), 0x0101);
  EXPECT_EQ((std::vector<std::string>{"conn 0"}), g_cb);

  // Nobody waits for this peer and no indication callback: rejected.
  event("04 0a " + wire(Addr(3)) + " 04 02 20 02");
  c = cmds();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(0x042A, c[0].opcode);
  // Reason 0x0d is a rejection for limited resources.
  EXPECT_EQ(wire(Addr(3)) + " 0d", c[0].params);
  // With an indication callback the free entry listens for it.
  btm_set_sco_ind_cback(on_ind);
  event("04 0a " + wire(Addr(3)) + " 04 02 20 02");
  EXPECT_EQ("ind 1", g_cb.back());
  // With an indication callback the stack sends nothing itself; the answer is left to the
  // application, here btm_reject_sco_link.
  EXPECT_TRUE(cmds().empty());
  btm_reject_sco_link(1);
  EXPECT_EQ((std::vector<UINT16>{0x042A}), opcodes());
}

TEST_F(ScoTest, EscoRequestRejectedWhenOnlyHvTypesAreAllowed) {
  // 0x03C7 holds the HV bits 0x0007, no EV bit, and 0x03C0, whose bits forbid the EDR types. No
  // eSCO packet type is left to accept the request with.
  tBTM_ESCO_PARAMS p{8000, 8000, 10, 0x0060, 0x03C7, 1};
  BTM_SetEScoMode(BTM_LINK_TYPE_ESCO, &p);
  UINT16 inx;
  ASSERT_EQ(BTM_CMD_STARTED, BTM_CreateSco(Addr(2), FALSE, 0, &inx, on_conn, on_disc));
  event("04 0a " + wire(Addr(2)) + " 04 02 20 02");
  auto c = cmds();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(0x042A, c[0].opcode);
  EXPECT_EQ(wire(Addr(2)) + " 0d", c[0].params);
  EXPECT_EQ(SCO_ST_LISTENING, btm_cb.sco_cb.sco_db[0].state);  // listening again
}

TEST_F(ScoTest, ConnectionFailures) {
  struct Case {
    UINT8 status;
    UINT16 state_after;
    bool disc_cb;
  } const cases[] = {
      {0x32, SCO_ST_PEND_ROLECHANGE, false},  // role switch pending: waits
      {0x23, SCO_ST_CONNECTING, false},       // nothing changes
      {0x04, SCO_ST_UNUSED, true},            // page time-out: freed
  };
  for (const auto& c : cases) {
    // Starting over gives every case index 0 again, which the state check relies on.
    btm_sco_init();
    btm_sco_set_esco_supported(TRUE);
    g_cb.clear();
    UINT16 inx;
    ASSERT_EQ(BTM_CMD_STARTED, BTM_CreateSco(Addr(1), TRUE, 0, &inx, on_conn, on_disc));
    cmds();
    sync_complete(c.status, Addr(1));
    EXPECT_EQ(c.state_after, btm_cb.sco_cb.sco_db[0].state) << int(c.status);
    EXPECT_EQ(c.disc_cb, !g_cb.empty()) << int(c.status);
  }
  // The waiting entry goes again when the role switch is over.
  btm_sco_init();
  btm_sco_set_esco_supported(TRUE);
  UINT16 inx;
  ASSERT_EQ(BTM_CMD_STARTED, BTM_CreateSco(Addr(1), TRUE, 0, &inx, on_conn, on_disc));
  sync_complete(0x32, Addr(1));
  cmds();
  // Role Change for Addr(1) with status 0; it releases the entry that status 0x32 had parked.
  event("12 08 00 " + wire(Addr(1)) + " 01");
  EXPECT_EQ((std::vector<UINT16>{0x0428}), opcodes());
  EXPECT_EQ(SCO_ST_CONNECTING, btm_cb.sco_cb.sco_db[0].state);
  // The ACL link goes: the entry is freed and told.
  g_cb.clear();
  btm_sco_acl_removed(Addr(1));
  EXPECT_EQ((std::vector<std::string>{"disc 0"}), g_cb);
}

TEST_F(ScoTest, WaitsForTheLinkToLeaveSniff) {
  btm_cb.pm_mode_db[0].state = BTM_PM_MD_SNIFF;
  UINT16 inx;
  ASSERT_EQ(BTM_CMD_STARTED, BTM_CreateSco(Addr(1), TRUE, 0, &inx, on_conn, on_disc));
  EXPECT_EQ(SCO_ST_PEND_UNPARK, btm_cb.sco_cb.sco_db[0].state);
  EXPECT_EQ((std::vector<UINT16>{0x0804}), opcodes());  // exit sniff
  // Command Status for opcode 0x0804 alone does not start the SCO setup. The Mode Change event
  // that follows, with mode 00 (active) on handle 0x0040, does.
  event("0f 04 00 05 04 08");
  event("14 06 00 40 00 00 00 00");
  EXPECT_EQ((std::vector<UINT16>{0x0428}), opcodes());
  EXPECT_EQ(SCO_ST_CONNECTING, btm_cb.sco_cb.sco_db[0].state);
}

TEST_F(ScoTest, PlainScoLinkPacketTypes) {
  btm_sco_set_esco_supported(FALSE);
  BTM_SetEScoMode(BTM_LINK_TYPE_SCO, nullptr);
  btm_cb.devcb.supported_sco_pkt_types = 0x0005;  // HV1 and HV3
  btm_cb.devcb.local_version.hci_version = 2;
  UINT16 inx;
  ASSERT_EQ(BTM_CMD_STARTED, BTM_CreateSco(Addr(1), TRUE, 0, &inx, on_conn, on_disc));
  auto c = cmds();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(0x0407, c[0].opcode);  // Add SCO Connection
  // The SCO packet bits sit five places higher in this command: 0x0005 << 5 is 0x00A0, sent as a0
  // 00.
  EXPECT_EQ("40 00 a0 00", c[0].params);
  event("03 0b 00 42 00 " + wire(Addr(1)) + " 00 00");
  EXPECT_EQ(0x0042, BTM_ReadScoHandle(0));
  // HV2 is asked for too, but the supported mask 0x0005 removes it, so the command again carries
  // a0 00.
  EXPECT_EQ(BTM_CMD_STARTED, BTM_SetScoPacketTypes(0, 0x0007));
  c = cmds();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(0x040F, c[0].opcode);
  EXPECT_EQ("42 00 a0 00", c[0].params);
  EXPECT_EQ(BTM_UNKNOWN_ADDR, BTM_SetScoPacketTypes(2, 0x0007));
  EXPECT_EQ(BTM_MODE_UNSUPPORTED, BTM_RegForEScoEvts(0, nullptr));
}

TEST_F(ScoTest, VoiceVendorCommands) {
  EXPECT_EQ(BTM_SUCCESS, BTM_ConfigI2SPCM(2));
  // Repeating the current setting succeeds without a second command.
  EXPECT_EQ(BTM_SUCCESS, BTM_ConfigI2SPCM(2));
  auto c = cmds();
  ASSERT_EQ(1u, c.size());
  EXPECT_EQ(0xFC6D, c[0].opcode);
  EXPECT_EQ("00 01 01 01", c[0].params);
  EXPECT_EQ(BTM_ILLEGAL_VALUE, BTM_ConfigI2SPCM(5));
  EXPECT_EQ(BTM_SUCCESS, BTM_ConfigI2SPCM(0));  // already changed to 5: nothing sent
  EXPECT_TRUE(cmds().empty());
  EXPECT_EQ(BTM_SUCCESS, BTM_SetWBSCodec(2));
  EXPECT_EQ(BTM_SUCCESS, BTM_SetWBSCodec(0));
  c = cmds();
  ASSERT_EQ(2u, c.size());
  EXPECT_EQ("01 02 00", c[0].params);
  EXPECT_EQ("00", c[1].params);
}

}  // namespace
