// The application task's event script: start, device manager enabled,
// the activation property, disable, with and without soft on/off, and
// its mail dispatch.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/android/properties.h"
#include "platform/appl/qse_appl.h"
#include "platform/testing/kvl_test_util.h"
#include "stack/btu/stack_call_record.h"

namespace {

using Lines = std::vector<std::string>;

const Lines kProfilesOn = {"btapp_dg_init",  "btapp_ag_enable", "btapp_opc_init",    "btapp_ops_init",
                           "btapp_fts_init", "btapp_pr_init",   "btapp_sc_init",     "btapp_av_enable 1",
                           "btapp_hh_init",  "btapp_pbs_init",  "btapp_bts_init",    "btapp_mse_init",
                           "btapp_vesk_init", "KVL_TestmodeInit 0", "BTA_DmSetVisibility 0 0"};
const Lines kProfilesOff = {"BTA_DmSetVisibility 0 0", "btapp_dg_disable", "btapp_ag_disable",
                            "BTA_OpcDisable",          "BTA_OpsDisable",   "btapp_fts_disable",
                            "BTA_PrDisable",           "btapp_sc_disable", "btapp_av_enable 0",
                            "btapp_hh_disable",        "btapp_pbs_disable", "btapp_mse_disable"};

class ApplTask : public ::testing::Test {
 protected:
  void SetUp() override {
    GKI_init();
    qse_appl_cfg_reset();
    stack_call_reset();
    property_set("service.zntv.bt.activation", "0");
  }
  void TearDown() override { GKI_shutdown(); }

  void start(int soft_onoff) {
    qse_appl_cfg.soft_onoff = INT8(soft_onoff);
    ASSERT_EQ(0, GKI_create_task(QSE_appl_task, APPL_TASK, "APPL", nullptr, 0));
  }
  // Sends the event and returns the calls it caused once `last` appears.
  Lines send(UINT16 evt, const std::string& last) {
    GKI_send_event(APPL_TASK, evt);
    Lines got;
    bool seen = kvl_test::wait_for([&] {
      for (auto& l : stack_call_take()) got.push_back(l);
      return std::find(got.begin(), got.end(), last) != got.end();
    });
    EXPECT_TRUE(seen) << "no " << last;
    return got;
  }
  // Sends the event and returns what it caused up to a marker mail.
  Lines send_and_settle(UINT16 evt) {
    GKI_send_event(APPL_TASK, evt);
    return mail(0x0205, "BTAPP_AgHandleEvents 205");
  }
  // Sends a mail from the pool and returns the calls it caused once its
  // handler's line `expect` appears; the task frees the mail after that.
  Lines mail(UINT16 evt, const std::string& expect, UINT8 pool = GKI_POOL_ID_0) {
    BT_HDR* p = static_cast<BT_HDR*>(GKI_getpoolbuf(pool));
    *p = BT_HDR{evt, 0, 0, 0};
    GKI_send_msg(APPL_TASK, TASK_MBOX_0, p);
    Lines got;
    EXPECT_TRUE(kvl_test::wait_for([&] {
      for (auto& l : stack_call_take()) got.push_back(l);
      return std::find(got.begin(), got.end(), expect) != got.end();
    }));
    got.erase(std::remove(got.begin(), got.end(), expect), got.end());
    return got;
  }
  // Waits until the task has handled and freed every mail sent before.
  // The marker mail that shows it comes from pool 1: pool 0's count
  // stands still afterwards, whenever the task gets to freeing the marker.
  void settle_pool0() { EXPECT_TRUE(mail(0x0205, "BTAPP_AgHandleEvents 205", GKI_POOL_ID_1).empty()); }
  static bool has(const Lines& l, const std::string& s) { return std::find(l.begin(), l.end(), s) != l.end(); }
  kvl_test::TempDeviceRoot root;
};

TEST_F(ApplTask, ScriptWithoutSoftOnOff) {
  start(0);
  EXPECT_EQ((Lines{"btapp_startup", "btapp_dm_init", "btapp_dm_enable_bt"}), send(0x0100, "btapp_dm_enable_bt"));
  // Activation before the device manager is up: nothing yet.
  property_set("service.zntv.bt.activation", "1");
  EXPECT_TRUE(send_and_settle(0x0001).empty());
  // 0x1000: the FM modules, then (activation already "1") the profiles.
  Lines l = send(0x1000, "BTA_DmSetVisibility 0 0");
  Lines want = {"btapp_fm_init", "btapp_fmtx_init", "KVL_TestmodeInit 0"};
  want.insert(want.end(), kProfilesOn.begin(), kProfilesOn.end());
  EXPECT_EQ(want, l);
  // The service-active property follows the profiles' start, after their
  // last call: wait for it rather than reading it at once.
  EXPECT_TRUE(kvl_test::wait_for([] {
    char v[PROPERTY_VALUE_MAX];
    property_get("service.zntv.bt.srv_active", v, "");
    return std::string(v) == "1";
  })) << "service.zntv.bt.srv_active never became 1";
  // 0x1000 again starts nothing twice.
  EXPECT_TRUE(send_and_settle(0x1000).empty());
  // Activation "0": the profiles stop at the next wake-up.
  property_set("service.zntv.bt.activation", "0");
  EXPECT_EQ(kProfilesOff, send_and_settle(0x0001));
  // Disable: everything including the FM modules; then no automatic start.
  l = send(0x0200, "btapp_dm_disable_bt");
  EXPECT_TRUE(has(l, "btapp_fm_disable"));
  EXPECT_TRUE(has(l, "btapp_fmtx_disable"));
  property_set("service.zntv.bt.activation", "1");
  EXPECT_TRUE(send_and_settle(0x0001).empty());
}

TEST_F(ApplTask, ScriptWithSoftOnOff) {
  start(1);
  send(0x0100, "btapp_dm_enable_bt");
  send(0x1000, "KVL_TestmodeInit 0");
  property_set("service.zntv.bt.activation", "1");
  EXPECT_EQ(kProfilesOn, send_and_settle(0x0001));
  // Soft off: the FM modules stay up.
  Lines l = send(0x0200, "btapp_dm_disable_bt");
  EXPECT_FALSE(has(l, "btapp_fm_disable"));
  EXPECT_TRUE(has(l, "btapp_dg_disable"));
  // Soft on: Bluetooth comes back, and the profiles follow the property.
  EXPECT_TRUE(has(send(0x0100, "btapp_dm_enable_bt"), "btapp_dm_enable_bt"));
  l = send(0x1000, "BTA_DmSetVisibility 0 0");
  EXPECT_TRUE(has(l, "btapp_dg_init"));
}

TEST_F(ApplTask, MailDispatch) {
  start(0);
  send(0x0100, "btapp_dm_enable_bt");
  EXPECT_TRUE(mail(0x0201, "BTAPP_DmHandleEvents 201").empty());
  EXPECT_TRUE(mail(0x021F, "BTAPP_FmHandleEvents").empty());
  EXPECT_TRUE(mail(0x0801, "QSE_TstHandleHciCbackEvent 801").empty());
  // Unknown events reach no handler and are freed. Both counts are taken
  // with the task quiet: a handled mail is freed only after its handler.
  settle_pool0();
  UINT16 free_before = GKI_poolfreecount(GKI_POOL_ID_0);
  for (UINT16 e : {0x0203, 0x0805, 0x0300}) {
    BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR)));
    *p = BT_HDR{e, 0, 0, 0};
    GKI_send_msg(APPL_TASK, TASK_MBOX_0, p);
  }
  settle_pool0();
  EXPECT_EQ(free_before, GKI_poolfreecount(GKI_POOL_ID_0));
}

}  // namespace
