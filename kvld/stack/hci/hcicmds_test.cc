#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "stack/btm/btm_int.h"
#include "stack/btu/btu.h"
#include "stack/btu/stack_call_record.h"
#include "stack/hci/hci_vsc_cback.h"
#include "stack/hci/hcicmds_table.h"
#include "stack/hci/hcimsgs.h"
#include "stack/hci/hcisu.h"
#include "stack/hci/testing/fake_amp_driver.h"
#include "stack/hci/testing/hci_test_util.h"

using hci_test::hex;
using hci_test::to_hex;

namespace {

class HcicmdsTest : public hci_test::StackFixture {
 protected:
  // Lets the next command go out at once and forgets kept copies.
  void open_flow() {
    btu_hcif_flush_cmd_queue();
    for (auto& cb : btu_cb.hci_cmd_cb) cb.cmd_window = 1;
  }
  std::vector<UINT8> build_one(const hcicmds_table::Case& c) {
    open_flow();
    EXPECT_TRUE(c.build()) << c.name;
    EXPECT_TRUE(wait_sent(1)) << c.name;
    auto sent = take_sent();
    EXPECT_EQ(1u, sent.size()) << c.name;
    if (sent.empty()) return {};
    EXPECT_EQ(0x2000, sent[0].event) << c.name;
    return sent[0].bytes;
  }
};

TEST_F(HcicmdsTest, EveryBuilderLaysOutTheCommandAsTheControllerExpects) {
  for (const auto& c : hcicmds_table::cases()) {
    auto bytes = build_one(c);
    EXPECT_EQ(to_hex(hex(c.bytes)), to_hex(bytes)) << c.name;
    // Parameter length always matches what follows it.
    if (bytes.size() >= 3) {
      EXPECT_EQ(bytes.size() - 3, bytes[2]) << c.name;
    }
  }
  EXPECT_TRUE(log.exception_codes().empty());
}

TEST_F(HcicmdsTest, WithoutAFreeBufferABuilderFailsAndNothingIsSent) {
  std::vector<void*> held;
  while (void* p = GKI_getbuf(600)) held.push_back(p);
  EXPECT_FALSE(btsnd_hcic_disconnect(1, 0x13));
  EXPECT_FALSE(btsnd_hcic_reset(0));
  EXPECT_FALSE(btsnd_hcic_create_conn(hcicmds_table::kAddr, 0xCC18, 1, 0, 0, 1));
  for (void* p : held) GKI_freebuf(p);
  EXPECT_TRUE(btu_cb.hci_cmd_cb[0].cmd_xmit_q.count == 0);
  EXPECT_TRUE(calls("btm_acl_paging").empty());
  EXPECT_TRUE(take_sent().empty());
}

TEST_F(HcicmdsTest, LimitsAndVariableLengths) {
  // Twelve keys: eleven go, parameter length 243.
  BD_ADDR addrs[12];
  LINK_KEY keys[12];
  for (int i = 0; i < 12; ++i) {
    std::memset(addrs[i], i, BD_ADDR_LEN);
    std::memset(keys[i], 0x80 + i, LINK_KEY_LEN);
  }
  open_flow();
  ASSERT_TRUE(btsnd_hcic_write_stored_key(12, addrs, keys));
  ASSERT_TRUE(wait_sent(1));
  auto sent = take_sent();
  ASSERT_EQ(3u + 243u, sent[0].bytes.size());
  EXPECT_EQ(243, sent[0].bytes[2]);
  EXPECT_EQ(11, sent[0].bytes[3]);
  EXPECT_EQ(0x8a, sent[0].bytes.back());  // the eleventh key is the last
  // The standard's layout: the eleven addresses, then the eleven keys.
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(i, sent[0].bytes[size_t(4 + 6 * i)]) << i;
    EXPECT_EQ(0x80 + i, sent[0].bytes[size_t(4 + 66 + 16 * i)]) << i;
  }

  // A name of 300 characters: 248 bytes, no terminator.
  std::string longname(300, 'n');
  open_flow();
  ASSERT_TRUE(btsnd_hcic_change_name(longname.c_str()));
  ASSERT_TRUE(wait_sent(1));
  sent = take_sent();
  ASSERT_EQ(3u + 248u, sent[0].bytes.size());
  EXPECT_EQ('n', sent[0].bytes.back());

  // A remote AMP assoc of 300 bytes goes 248 at a time.
  std::vector<UINT8> assoc(300, 0x5A);
  open_flow();
  ASSERT_TRUE(btsnd_hcic_write_remote_amp_assoc(0, 1, 0, 300, assoc.data()));
  ASSERT_TRUE(wait_sent(1));
  sent = take_sent();
  EXPECT_EQ(248 + 5, sent[0].bytes[2]);
  EXPECT_EQ(hex("2c 01"), std::vector<UINT8>(sent[0].bytes.begin() + 6, sent[0].bytes.begin() + 8));

  // Conditions too short to carry their class or address are refused.
  const UINT8 shortc[3] = {1, 2, 3};
  EXPECT_FALSE(btsnd_hcic_set_event_filter(1, 1, shortc, 3));
  EXPECT_FALSE(btsnd_hcic_set_event_filter(1, 2, shortc, 3));
}

TEST_F(HcicmdsTest, PagingCommandsGoThroughThePagingQueue) {
  open_flow();
  for (auto& cb : btu_cb.hci_cmd_cb) cb.cmd_window = 2;
  ASSERT_TRUE(btsnd_hcic_create_conn(hcicmds_table::kAddr, 0xCC18, 1, 0, 0, 1));
  ASSERT_TRUE(btsnd_hcic_rmt_name_req(hcicmds_table::kAddr, 1, 0, 0));
  // The device manager's page queue pages the peer and lets the name
  // request to the same peer through.
  ASSERT_TRUE(wait_sent(2));
  auto sent = take_sent();
  EXPECT_EQ(hex("05 04 0d"), std::vector<UINT8>(sent[0].bytes.begin(), sent[0].bytes.begin() + 3));
  EXPECT_EQ(hex("19 04 0a"), std::vector<UINT8>(sent[1].bytes.begin(), sent[1].bytes.begin() + 3));
  EXPECT_TRUE(btm_cb.paging);
  open_flow();
  btm_cb.discing = TRUE;
  ASSERT_TRUE(btsnd_hcic_reset(1));
  EXPECT_TRUE(btm_cb.paging);  // only controller 0 forgets paging
  ASSERT_TRUE(btsnd_hcic_reset(0));
  EXPECT_FALSE(btm_cb.paging);
  EXPECT_FALSE(btm_cb.discing);
}

TEST_F(HcicmdsTest, CommandsForTheAmpControllerBypassTheUart) {
  kvl_test::FakeAmpDriver driver;
  btu_cb.hci_cmd_cb[1].cmd_window = 1;
  ASSERT_TRUE(btsnd_hcic_read_local_amp_info(1));
  // The driver's command variable, then the packet: opcode 0x1409, no parameters.
  std::vector<UINT8> want = {'H', 'C', 'I', '_', 'c', 'm', 'd', 0, 0x09, 0x14, 0x00};
  EXPECT_EQ((std::vector<std::vector<UINT8>>{want}), driver.take_set_vars());
  EXPECT_TRUE(take_sent().empty());
}

int g_vsc_calls = 0;
void count_vsc(void*) { ++g_vsc_calls; }

TEST_F(HcicmdsTest, VendorCommandKeepsItsCallbackInAFourByteSlot) {
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(15 + 1));
  ASSERT_NE(nullptr, p);
  const UINT8 d[1] = {7};
  open_flow();
  btsnd_hcic_vendor_spec_cmd(p, 0xFC45, 1, d, count_vsc);
  // The kept copy holds the same slot: an index, not a pointer.
  BT_HDR* copy = static_cast<BT_HDR*>(GKI_getfirst(&btu_cb.hci_cmd_cb[0].cmd_cmpl_q));
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(4, copy->offset);
  EXPECT_EQ(4, copy->len);
  UINT32 index;
  std::memcpy(&index, copy + 1, 4);
  EXPECT_NE(0u, index);
  EXPECT_EQ(&count_vsc, hci_vsc_cback_load(copy));
  EXPECT_EQ(index, hci_vsc_cback_index(count_vsc));  // one slot per callback
  EXPECT_EQ(nullptr, hci_vsc_cback_at(0));
  EXPECT_EQ(nullptr, hci_vsc_cback_at(0xFFFFFFFF));
  ASSERT_TRUE(wait_sent(1));
  EXPECT_EQ(hex("45 fc 01 07"), take_sent()[0].bytes);
}

TEST_F(HcicmdsTest, AclDataGetsItsHeaderInFront) {
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getpoolbuf(3));
  ASSERT_NE(nullptr, p);
  p->offset = 8;
  p->len = 3;
  p->layer_specific = 0;
  std::memcpy(bt_hdr_data(p), "\x01\x02\x03", 3);
  ASSERT_TRUE(btsnd_hcic_data(p, 3, 0x0ABC, 2, 1));
  ASSERT_TRUE(wait_sent(1));
  auto sent = take_sent();
  EXPECT_EQ(0x2100, sent[0].event);
  EXPECT_EQ(hex("bc 6a 03 00 01 02 03"), sent[0].bytes);

  BT_HDR* q = static_cast<BT_HDR*>(GKI_getpoolbuf(3));
  ASSERT_NE(nullptr, q);
  q->offset = 2;  // no room for the header: refused and freed
  q->len = 1;
  EXPECT_FALSE(btsnd_hcic_data(q, 1, 1, 2, 0));
  EXPECT_TRUE(log.exception_codes().empty());
}

}  // namespace
