// The AMP manager's local controller: its arrival with the controller's
// information, its removal and resets, and the local assoc read in as many
// fragments as the controller returns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stack/amp/amp_hci.h"
#include "stack/amp/amp_int.h"
#include "stack/btu/btu.h"
#include "stack/hci/testing/cmd_capture.h"
#include "stack/l2cap/l2c_int.h"

namespace {

// Read Local AMP Info parameters: AMP status, max PDU, max assoc length.
std::vector<UINT8> info(UINT8 status, UINT8 amp_status, UINT16 max_assoc) {
  std::vector<UINT8> p(31, 0);
  p[0] = status;
  p[1] = amp_status;
  p[14] = 0xD4;
  p[15] = 0x05;
  p[18] = 1;
  p[21] = UINT8(max_assoc);
  p[22] = UINT8(max_assoc >> 8);
  return p;
}

class AmpLc : public ::testing::Test {
 protected:
  void SetUp() override {
    l2c_init();
    amp_init();
  }
  // Read Local AMP Assoc commands waiting for controller 1's credits:
  // (length so far, maximum length); taken.
  std::vector<std::pair<UINT16, UINT16>> assoc_reads() {
    std::vector<std::pair<UINT16, UINT16>> out;
    while (BT_HDR* p = static_cast<BT_HDR*>(GKI_dequeue(&btu_cb.hci_cmd_cb[1].cmd_xmit_q))) {
      const UINT8* d = bt_hdr_data(p);
      if ((d[0] | (d[1] << 8)) == 0x140A) out.push_back({UINT16(d[4] | (d[5] << 8)), UINT16(d[6] | (d[7] << 8))});
      GKI_freebuf(p);
    }
    return out;
  }
  // An answer: status, handle 0, remaining length, fragment.
  BOOLEAN answer(UINT8 status, UINT16 remaining, UINT16 frag_len) {
    std::vector<UINT8> p = {status, 0, UINT8(remaining), UINT8(remaining >> 8)};
    for (UINT16 i = 0; i < frag_len; ++i) p.push_back(UINT8(i));
    return amp_hcic_read_local_amp_assoc_resp(p.data(), 1, UINT16(p.size()));
  }
  kvl_test::CmdCapture cap;
};

TEST_F(AmpLc, ArrivesCountedOnceAndLeaves) {
  EXPECT_FALSE(AMP_Add_LC(1, info(0, 1, 672).data()));
  EXPECT_FALSE(AMP_Add_LC(0, nullptr));
  auto p = info(0, 1, 672);
  ASSERT_TRUE(AMP_Add_LC(0, p.data()));
  EXPECT_EQ(1, amp_lc.in_use);
  EXPECT_EQ(AMP_LC_KNOWN, amp_lc.state);
  EXPECT_EQ(1, amp_lc.hci_info_valid);
  EXPECT_EQ(1, amp_lc.lc_id);
  EXPECT_EQ(1492u, amp_lc.info.max_pdu_size);
  EXPECT_EQ(1, l2cb.amp_ctrl.amp_id);
  ASSERT_TRUE(AMP_Add_LC(0, p.data()));  // again with new information: still one controller
  EXPECT_EQ(1, amp_cb.lcs_num);
  // A start-up placeholder's flag is consumed by the first real record.
  amp_lc.first_add = 1;
  ASSERT_TRUE(AMP_Add_LC(0, p.data()));
  EXPECT_EQ(0, amp_lc.hci_info_valid);
  ASSERT_TRUE(AMP_Add_LC(0, p.data()));
  EXPECT_EQ(1, amp_lc.hci_info_valid);
  // A failed information record drops the controller.
  EXPECT_FALSE(AMP_Add_LC(0, info(0x0C, 1, 672).data()));
  EXPECT_EQ(0, amp_lc.in_use);
  ASSERT_TRUE(AMP_Add_LC(0, p.data()));
  EXPECT_FALSE(AMP_Remove_LC(1));
  EXPECT_TRUE(AMP_Remove_LC(0));
  EXPECT_EQ(0, amp_lc.in_use);
  EXPECT_EQ(0, amp_lc.info.amp_status);  // counted controllers report powered down
  // A reset of a controller in use takes it out of the count (other indexes).
  ASSERT_TRUE(AMP_Add_LC(0, p.data()));
  amp_lc.state = AMP_LC_IN_USE;
  AMP_DeviceResetComplete(1);
  EXPECT_EQ(0, amp_cb.lcs_num);
  EXPECT_EQ(0, amp_lc.counted);
  EXPECT_EQ(0, amp_lc.in_use);
}

TEST_F(AmpLc, AssocIsReadInFragments) {
  auto p = info(0, 1, 300);
  ASSERT_TRUE(AMP_Add_LC(0, p.data()));
  assoc_reads();
  // 300 bytes in fragments of 160 and 140: the second read asks from 160.
  EXPECT_FALSE(answer(0, 300, 160));
  EXPECT_EQ((std::vector<std::pair<UINT16, UINT16>>{{160, 300}}), assoc_reads());
  EXPECT_TRUE(answer(0, 140, 140));
  EXPECT_EQ(300u, amp_lc.assoc_buf.size());
  EXPECT_EQ(0, amp_lc.assoc_failed);
  EXPECT_EQ(139, amp_lc.assoc_buf[299]);
  EXPECT_TRUE(assoc_reads().empty());
  // A fragment beyond the declared maximum fails the read.
  amp_lc.assoc_buf.clear();
  amp_lc.assoc_len = 0;
  EXPECT_FALSE(answer(0, 400, 200));
  assoc_reads();
  EXPECT_TRUE(answer(0, 200, 200));
  EXPECT_EQ(1, amp_lc.assoc_failed);
  EXPECT_TRUE(amp_lc.assoc_buf.empty());
  EXPECT_EQ(0, amp_lc.assoc_len);
  // A failed read, a physical link's handle, another controller, no data.
  EXPECT_TRUE(answer(0x0C, 0, 0));
  EXPECT_EQ(1, amp_lc.assoc_failed);
  std::vector<UINT8> other = {0, 3, 4, 0, 1, 2, 3, 4};
  EXPECT_FALSE(amp_hcic_read_local_amp_assoc_resp(other.data(), 1, 8));
  EXPECT_FALSE(amp_hcic_read_local_amp_assoc_resp(other.data(), 2, 8));
  EXPECT_FALSE(amp_hcic_read_local_amp_assoc_resp(nullptr, 1, 0));
  // The logical-link events with no channel waiting for them are not taken.
  UINT8 ll[5] = {0, 1, 0, 1, 1};
  EXPECT_FALSE(amp_hcic_logical_link_complete(ll, 1));
  EXPECT_FALSE(amp_hcic_create_logical_link_status(0, 1));
  EXPECT_FALSE(amp_hcic_disconnect_logical_link_complete(ll, 1));
  EXPECT_FALSE(amp_hcic_flow_spec_modif_status(0, 1));
}

}  // namespace
