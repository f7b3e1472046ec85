// The local AMP controller in the device manager: its reset and the
// information stage with their timers and retries, the hand-over to the
// AMP manager, and AFH kept clear of the Wi-Fi channel it reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stack/amp/amp_int.h"
#include "stack/btm/btm_api.h"
#include "stack/btm/btm_hci_entry.h"
#include "stack/btu/btu.h"
#include "stack/btu/stack_call_record.h"
#include "stack/hci/testing/cmd_capture.h"
#include "stack/hci/testing/fake_amp_driver.h"
#include "stack/l2cap/l2c_int.h"

namespace {

std::vector<std::pair<UINT8, UINT8>> g_wifi;
void wifi_cb(UINT8 channel, UINT8 active) { g_wifi.push_back({channel, active}); }

class BtmAmp : public ::testing::Test {
 protected:
  void SetUp() override {
    btm_init();
    l2c_init();
    amp_init();
    stack_call_take();
    g_wifi.clear();
  }
  void TearDown() override {
    btu_stop_timer(&btm_cb.devcb.amp_ctrlr.timer_entry);
    BTM_RegForWifiChanNotif(nullptr, FALSE);
  }

  // Commands waiting for controller 1's credits, as "opcode params" hex;
  // taken.
  std::vector<std::string> amp_cmds() {
    std::vector<std::string> out;
    while (BT_HDR* p = static_cast<BT_HDR*>(GKI_dequeue(&btu_cb.hci_cmd_cb[1].cmd_xmit_q))) {
      const UINT8* d = bt_hdr_data(p);
      char b[8];
      std::snprintf(b, sizeof b, "%04x", unsigned(d[0] | (d[1] << 8)));
      std::string s = b;
      for (int i = 0; i < d[2]; ++i) {
        std::snprintf(b, sizeof b, " %02x", d[3 + i]);
        s += b;
      }
      out.push_back(s);
      GKI_freebuf(p);
    }
    return out;
  }
  // Commands that went to the AMP transport since the last call.
  size_t sent_to_amp() {
    stack_call_take();
    return driver.take_commands();
  }
  INT32 timer_secs() { return btm_cb.devcb.amp_ctrlr.timer_entry.in_use ? btm_cb.devcb.amp_ctrlr.timer_entry.ticks : -1; }

  kvl_test::FakeAmpDriver driver;
  kvl_test::CmdCapture cap;
  tBTM_AMP_CTRLR& amp = btm_cb.devcb.amp_ctrlr;
};

// Event mask page 2 0x3FFF, least significant byte first on the wire.
const std::vector<std::string> kInfoStage = {"0c63 ff 3f 00 00 00 00 00 00", "100a", "0c67 01", "0c61", "1409"};

TEST_F(BtmAmp, ResetThenInformationStageWithRetries) {
  btm_amp_dev_present(0);
  EXPECT_EQ(1u, sent_to_amp());  // the reset, on the one credit given
  EXPECT_EQ(BTM_AMP_STATE_RESETTING, amp.state);
  EXPECT_EQ(15, timer_secs());
  // A timer expiry while resetting only logs.
  btm_amp_timeout(&amp.timer_entry);
  EXPECT_EQ(BTM_AMP_STATE_RESETTING, amp.state);
  EXPECT_TRUE(amp_cmds().empty());
  // 0x1F: reset again under a new 15 s timer.
  btm_amp_reset_compl(1, 0x1F);
  EXPECT_EQ(std::vector<std::string>{"0c03"}, amp_cmds());
  EXPECT_EQ(15, timer_secs());
  // Done: four information stages under 10 s timers, then a reset.
  btm_amp_reset_compl(1, 0);
  EXPECT_EQ(BTM_AMP_STATE_READING_INFO, amp.state);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(kInfoStage, amp_cmds()) << i;
    EXPECT_EQ(10, timer_secs());
    btm_amp_timeout(&amp.timer_entry);
  }
  EXPECT_EQ(std::vector<std::string>{"0c03"}, amp_cmds());
  EXPECT_EQ(BTM_AMP_STATE_RESETTING, amp.state);
  EXPECT_EQ(15, timer_secs());

  // The information read ends bring-up: the AMP manager gets the controller.
  btm_amp_reset_compl(1, 0);
  amp_cmds();
  UINT8 info[31] = {0, 1};
  info[14] = 0xD4;  // max PDU 1492
  info[15] = 0x05;
  info[21] = 0xA0;  // max assoc length 672
  info[22] = 0x02;
  btm_amp_read_local_amp_info_done(1, info);
  EXPECT_EQ(BTM_AMP_STATE_READY, amp.state);
  EXPECT_EQ(-1, timer_secs());
  EXPECT_TRUE(amp_lc.in_use);
  EXPECT_EQ(1, amp_cb.lcs_num);
  EXPECT_EQ(1492u, amp_lc.info.max_pdu_size);
  EXPECT_EQ(1, l2cb.amp_ctrl.amp_id);  // L2CAP knows the controller
  // Another controller's read is not ours; a failed information record is.
  btm_amp_read_local_amp_info_done(2, info);
  EXPECT_EQ(BTM_AMP_STATE_READY, amp.state);

  // Disabling a ready controller resets it and takes it from the AMP manager.
  btm_amp_dev_enable(0, FALSE);
  EXPECT_EQ(std::vector<std::string>{"0c03"}, amp_cmds());
  EXPECT_EQ(BTM_AMP_STATE_RESETTING, amp.state);
  EXPECT_FALSE(amp_lc.in_use);
  btm_amp_dev_enable(0, FALSE);  // no change: nothing
  EXPECT_TRUE(amp_cmds().empty());
  btm_amp_reset_compl(1, 0);  // disabled: nothing follows
  EXPECT_TRUE(amp_cmds().empty());
  stack_call_take();
  btm_amp_dev_enable(0, TRUE);
  EXPECT_EQ(1u, sent_to_amp());  // the reset, on the credit enabling gives
  btm_amp_reset_compl(1, 0);
  amp_cmds();
  info[0] = 0x01;  // a failed read: the controller could not be added
  btm_amp_read_local_amp_info_done(1, info);
  EXPECT_EQ(BTM_AMP_STATE_NOT_ADDED, amp.state);
  EXPECT_FALSE(amp_lc.in_use);
  btm_amp_dev_absent(0);
  EXPECT_EQ(BTM_AMP_STATE_RESETTING, amp.state);
  EXPECT_EQ(-1, timer_secs());
}

TEST_F(BtmAmp, WifiChannelKeepsAfhClear) {
  btm_cb.devcb.state = BTM_DEV_STATE_READY;
  btm_cb.devcb.local_features[5] |= 0x08;  // AFH capable
  ASSERT_EQ(BTM_SUCCESS, BTM_RegForWifiChanNotif(wifi_cb, TRUE));
  EXPECT_EQ(BTM_BUSY, BTM_RegForWifiChanNotif(wifi_cb, TRUE));
  BTM_SetAfhChannels(70, 75);
  cap.take();
  auto vse = [](UINT16 chanspec, UINT8 oui0 = 0x02) {
    UINT8 p[7] = {0x06, oui0, 0x4B, 0x56, 0x03, UINT8(chanspec), UINT8(chanspec >> 8)};
    btm_amp_vendor_specific_evt(p, 7);
  };
  auto afh = [] { return std::make_pair(btm_cb.first_disabled_channel, btm_cb.last_disabled_channel); };
  struct Case {
    UINT16 chanspec;
    std::pair<UINT8, UINT8> range;
    UINT8 channel;
  } cases[] = {
      {0x2006, {23, 47}, 6},   // 20 MHz: centre 35 +- 12
      {0x2C01, {0, 32}, 1},    // 40 MHz: centre 10 +- 22, held at 0
      {0x200E, {63, 78}, 14},  // centre 75, held at 78
      {0x2C0E, {53, 78}, 14},  // 40 MHz
      {0x1024, {53, 78}, 36},  // another band: AFH unchanged, the callback still told
  };
  for (const Case& c : cases) {
    vse(c.chanspec);
    EXPECT_EQ(c.range, afh()) << std::hex << c.chanspec;
    ASSERT_FALSE(g_wifi.empty());
    EXPECT_EQ(std::make_pair(c.channel, UINT8(1)), g_wifi.back());
  }
  EXPECT_TRUE(btm_cb.devcb.afh_saved);
  EXPECT_EQ(70, btm_cb.devcb.afh_saved_first);  // the range before the first report
  // Not the maker's report: ignored.
  g_wifi.clear();
  vse(0x2006, 0x00);
  UINT8 short_evt[6] = {0x06, 0x02, 0x4B, 0x56, 0x03, 0x06};
  btm_amp_vendor_specific_evt(short_evt, 6);
  EXPECT_TRUE(g_wifi.empty());

  // A successful physical link keeps the range; the link's end restores it.
  UINT8 ok[2] = {0, 1};
  btm_amp_physical_link_complete_evt(ok, 1);
  EXPECT_EQ(std::make_pair(UINT8(53), UINT8(78)), afh());
  UINT8 disc[3] = {0, 1, 0x13};
  btm_amp_disconnect_physical_link_complete_evt(disc, 1);
  EXPECT_EQ(std::make_pair(UINT8(70), UINT8(75)), afh());
  EXPECT_FALSE(btm_cb.devcb.afh_saved);
  EXPECT_EQ((std::vector<std::pair<UINT8, UINT8>>{{0, 0}}), g_wifi);
  // Once restored, a second end changes nothing; a failed link restores
  // before the AMP manager hears of it; the BR/EDR controller's id is dropped.
  btm_amp_disconnect_physical_link_status_done(1, 0);
  EXPECT_EQ(1u, g_wifi.size());
  vse(0x2006);
  UINT8 failed[2] = {0x05, 1};
  stack_call_take();
  btm_amp_physical_link_complete_evt(failed, 0);
  EXPECT_TRUE(stack_call_take().empty());
  EXPECT_EQ(std::make_pair(UINT8(23), UINT8(47)), afh());
  btm_amp_physical_link_complete_evt(failed, 1);
  EXPECT_EQ(std::make_pair(UINT8(70), UINT8(75)), afh());
  EXPECT_EQ(std::vector<std::string>{"amp_hcic_physical_link_complete p=05 1"}, stack_call_take());
  EXPECT_EQ(BTM_SUCCESS, BTM_RegForWifiChanNotif(nullptr, FALSE));
}

}  // namespace
