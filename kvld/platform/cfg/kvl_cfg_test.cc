#include "platform/cfg/kvl_cfg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/android/properties.h"
#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"
#include "platform/log/layer_trace_setters.h"
#include "platform/testing/kvl_test_util.h"
#include "platform/testing/trace_recorder.h"

using kvl_test::TraceRecorder;

namespace {

class CfgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qse_appl_cfg_reset();
    TraceRecorder::calls().clear();
  }
  void TearDown() override {
    GKI_os_free(qse_appl_cfg.p_conf_params);
    qse_appl_cfg.p_conf_params = nullptr;
  }
  int boot(const std::string& conf, const char* where = "etc/bluetooth/ztv_cust.conf") {
    root.write(where, conf);
    return kvl_cfg_set_boot_conf(&qse_appl_cfg, FALSE);
  }
  size_t saved_entries() const {
    size_t n = 0;
    for (auto* e = qse_appl_cfg.p_conf_params; e && e->idx; ++e) ++n;
    return n;
  }
  kvl_test::TempDeviceRoot root;
  kvl_test::LogCapture log;
};

TEST_F(CfgTest, ConfigurationFileTable) {
  const std::string long_line = std::string(260, ' ') + "bt.afh_first=9\n";
  struct Case {
    const char* name;
    std::string conf;
    int result;
    UINT8 afh_first, afh_last;
    size_t snoop_opens;
    const char* log_part;
  };
  const Case cases[] = {
      {"first", "bt.afh_first=20\n", 1, 20, 0xFF, 0, nullptr},
      {"first out of range", "bt.afh_first = 79\n", -1, 0xFF, 0xFF, 0,
       "kvl_cfg_ahf_first(): unsupported value 79"},
      {"last 255", "bt.afh_last=255\n", 1, 0xFF, 255, 0, nullptr},
      {"last 0 and 78", "bt.afh_first=0\nbt.afh_last=78\n", 2, 0, 78, 0, nullptr},
      {"negative", "bt.afh_last=-1\n", -1, 0xFF, 0xFF, 0, "kvl_cfg_ahf_last(): unsupported value -1"},
      {"btsnoop", "bt.btsnoop=enable\n", 1, 0xFF, 0xFF, 1, nullptr},
      {"btsnoop with a space", "bt.btsnoop = enable\n", -1, 0xFF, 0xFF, 0,
       "kvl_cfg_set_conf() setting FAILED for option idx: 1, param:> enable<"},
      {"btsnoop unknown word", "bt.btsnoop=maybe\n", -1, 0xFF, 0xFF, 0, nullptr},
      {"comment", "# bt.afh_first=5\n#bt.afh_last=6\n", 0, 0xFF, 0xFF, 0, nullptr},
      {"unknown key", "bt.unknown=5\nBT.AFH_FIRST=4\nbt.afh_first=7\n", 1, 7, 0xFF, 0, nullptr},
      {"no value", "bt.afh_first\n", 0, 0xFF, 0xFF, 0, "no value found for name: >bt.afh_first<"},
      {"blank line", "\nbt.afh_last=3", 1, 0xFF, 3, 0, "NO assignement in this line"},
      {"over-long line", long_line + "bt.afh_last=4\n", 1, 0xFF, 4, 0, "line longer than 255"},
      {"one failure among successes", "bt.afh_first=1\nbt.afh_last=99\nbt.afh_last=2\n", 1, 1, 2, 0,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qse_appl_cfg_reset();
    TraceRecorder::calls().clear();
    log.clear();
    EXPECT_EQ(c.result, boot(c.conf));
    EXPECT_EQ(c.afh_first, qse_appl_cfg.afh_first);
    EXPECT_EQ(c.afh_last, qse_appl_cfg.afh_last);
    EXPECT_EQ(c.snoop_opens, TraceRecorder::calls().size());
    if (c.log_part) {
      EXPECT_TRUE(log.contains(c.log_part)) << c.log_part;
    }
    TearDown();
  }
}

TEST_F(CfgTest, SdcardFileIsTheFallbackAndNoFileAppliesNothing) {
  EXPECT_EQ(-1, kvl_cfg_set_boot_conf(&qse_appl_cfg, FALSE));
  EXPECT_EQ(nullptr, qse_appl_cfg.p_conf_params);
  EXPECT_EQ(1, boot("bt.afh_first=11\n", "sdcard/ztv_cust.conf"));
  EXPECT_EQ(11, qse_appl_cfg.afh_first);
  TearDown();
  // With both present, /etc wins.
  root.write("etc/bluetooth/ztv_cust.conf", "bt.afh_first=12\n");
  EXPECT_EQ(1, kvl_cfg_set_boot_conf(&qse_appl_cfg, FALSE));
  EXPECT_EQ(12, qse_appl_cfg.afh_first);
}

TEST_F(CfgTest, AtMost31EntriesAreKept) {
  std::string conf;
  for (int i = 0; i < 40; ++i) conf += "bt.afh_first=" + std::to_string(i) + "\n";
  EXPECT_EQ(31, boot(conf));
  EXPECT_EQ(31u, saved_entries());
  EXPECT_EQ(30, qse_appl_cfg.afh_first);
  // free_entries drops the block once applied.
  EXPECT_EQ(31, kvl_cfg_set_boot_conf(&qse_appl_cfg, TRUE));
  EXPECT_EQ(nullptr, qse_appl_cfg.p_conf_params);
}

TEST_F(CfgTest, TraceLinesWaitForTheStackAndPropertiesWin) {
  UINT8 saved_l2c = L2CA_SetTraceLevel(BT_TRACE_LEVEL_QUERY);
  UINT8 saved_btm = BTM_SetTraceLevel(BT_TRACE_LEVEL_QUERY);
  UINT8 saved_appl = BTAPP_SetTraceLevel(BT_TRACE_LEVEL_QUERY);
  L2CA_SetTraceLevel(2);
  EXPECT_EQ(0, boot("bt.trace=TRC_L2CAP:5\nbt.trace=TRC_NOPE:3\n"));  // none applied at boot
  EXPECT_EQ(2, L2CA_SetTraceLevel(BT_TRACE_LEVEL_QUERY));
  EXPECT_EQ(2u, saved_entries());
  log.clear();
  QSE_InitTraceLevels();  // what the stack task runs once it has started
  EXPECT_EQ(5, L2CA_SetTraceLevel(BT_TRACE_LEVEL_QUERY));
  EXPECT_TRUE(log.contains("kvl_cfg_set_conf() setting FAILED for option idx: 4, param:>TRC_NOPE:3<"));
  EXPECT_TRUE(log.contains("QSE_InitTraceLevels(): freed p_conf_params"));
  EXPECT_EQ(nullptr, qse_appl_cfg.p_conf_params);

  // No saved entries: the compiled defaults stay.
  log.clear();
  QSE_InitTraceLevels();
  EXPECT_TRUE(log.contains("[bttrc] using compile default trace settings"));

  // Properties, once "service.zntv.bt.TRC_BTAPP" is set, take precedence.
  boot("bt.trace=TRC_L2CAP:1\n");
  ASSERT_EQ(0, property_set("service.zntv.bt.TRC_BTAPP", "4"));
  ASSERT_EQ(0, property_set("service.zntv.bt.TRC_BTM", "5"));
  log.clear();
  QSE_InitTraceLevels();
  EXPECT_EQ(4, BTAPP_SetTraceLevel(BT_TRACE_LEVEL_QUERY));
  EXPECT_EQ(5, BTM_SetTraceLevel(BT_TRACE_LEVEL_QUERY));
  EXPECT_EQ(5, L2CA_SetTraceLevel(BT_TRACE_LEVEL_QUERY));  // the file line was not applied
  EXPECT_TRUE(log.contains("[bttrc] Set Trace Levels for 2 modules. map size: 23"));

  L2CA_SetTraceLevel(saved_l2c);
  BTM_SetTraceLevel(saved_btm);
  BTAPP_SetTraceLevel(saved_appl);
}

TEST_F(CfgTest, DeviceAddressFromPropertiesOrGenerated) {
  BD_ADDR a{};
  ASSERT_EQ(0, property_set("service.zntv.bt.mac", "001247012345"));  // reserved
  ASSERT_EQ(0, property_set("persist.service.zntv.bt.mac", "0022ab33CD44"));
  kvl_cfg_get_bdaddr(a);
  EXPECT_EQ(0, std::memcmp(a, "\x00\x22\xAB\x33\xCD\x44", 6));
  ASSERT_EQ(0, property_set("service.zntv.bt.mac", "112233445566"));
  kvl_cfg_get_bdaddr(a);
  EXPECT_EQ(0, std::memcmp(a, "\x11\x22\x33\x44\x55\x66", 6));
  ASSERT_EQ(0, property_set("service.zntv.bt.mac", "12345"));  // malformed: as unset
  kvl_cfg_get_bdaddr(a);
  EXPECT_EQ(0, std::memcmp(a, "\x00\x22\xAB\x33\xCD\x44", 6));

  ASSERT_EQ(0, property_set("service.zntv.bt.mac", ""));
  ASSERT_EQ(0, property_set("persist.service.zntv.bt.mac", ""));
  kvl_cfg_get_bdaddr(a);
  EXPECT_EQ(0x43, a[0]);
  EXPECT_EQ(0x25, a[1]);
  char v[PROPERTY_VALUE_MAX];
  ASSERT_EQ(12, property_get("persist.service.zntv.bt.mac", v, ""));
  BD_ADDR again{};
  kvl_cfg_get_bdaddr(again);  // the next start reuses it
  EXPECT_EQ(0, std::memcmp(a, again, 6));
}

TEST_F(CfgTest, PropertyReaders) {
  kvl_cfg_getproperties();
  EXPECT_EQ(1, qse_appl_cfg.three_way_calling);
  EXPECT_STREQ(QSE_DEFAULT_CONTACTS_DB, qse_appl_cfg.contacts_db);
  EXPECT_STREQ("", qse_appl_cfg.patchfile);
  property_set("service.zntv.bt.3way_support", "false");
  property_set("service.zntv.bt.bt_wake_polar", "1");
  property_set("service.zntv.bt.pcm_clk", "1f");
  property_set("service.zntv.bt.pcm_ms_role", "2");
  property_set("service.zntv.bt.patchfile", "/system/bin/x.hcd");
  property_set("service.zntv.bt.contacts_db", "/data/c.db");
  kvl_cfg_getproperties();
  EXPECT_EQ(0, qse_appl_cfg.three_way_calling);
  EXPECT_EQ(1, qse_appl_cfg.bt_wake_polarity);
  EXPECT_EQ(0, qse_appl_cfg.host_wake_polarity);
  EXPECT_EQ(0x1F, qse_appl_cfg.sco_pcm_params[1]);
  EXPECT_EQ(2, qse_appl_cfg.sco_pcm_params[3]);
  EXPECT_EQ(2, qse_appl_cfg.sco_pcm_params[4]);
  EXPECT_STREQ("/system/bin/x.hcd", qse_appl_cfg.patchfile);
  EXPECT_STREQ("/data/c.db", qse_appl_cfg.contacts_db);

  EXPECT_EQ(10000, kvl_cfg_get_hwtun_port());
  EXPECT_EQ(1, kvl_cfg_get_amp_usage());
  property_set("service.zntv.bt.use_amp", "false");
  EXPECT_EQ(0, kvl_cfg_get_amp_usage());

  // Soft on/off is read once, then cached.
  property_set("service.zntv.bt.soft_onoff", "1");
  EXPECT_EQ(1, kvl_cfg_is_soft_onoff_enabled());
  property_set("service.zntv.bt.soft_onoff", "0");
  EXPECT_EQ(1, kvl_cfg_is_soft_onoff_enabled());

  char v[KVL_CFG_PROP_VALUE_MAX];
  log.clear();
  EXPECT_EQ(0, get_property_by_name("service.zntv.bt.a_name_that_is_long", v, "x"));
  EXPECT_TRUE(log.contains("name is too long (35), must be < 32"));
  EXPECT_EQ(0, get_property_by_key(11, v, "x"));
  EXPECT_TRUE(log.contains("invalid property key"));
  EXPECT_EQ(0, get_property_by_name("service.zntv.bt.unset", v, nullptr));
  EXPECT_TRUE(log.contains("WARNING : [service.zntv.bt.unset] property_get failed (0)"));

  BD_ADDR f{};
  EXPECT_FALSE(kvl_cfg_getBDAFilterCond(f));
  property_set("service.zntv.bt.INQ_FILTER_BDA", "00:11:22:aa:bb:cc");
  EXPECT_TRUE(kvl_cfg_getBDAFilterCond(f));
  EXPECT_EQ(0, std::memcmp(f, "\x00\x11\x22\xAA\xBB\xCC", 6));
  property_set("service.zntv.bt.INQ_FILTER_BDA", "00:11:22:aa:bb");
  EXPECT_FALSE(kvl_cfg_getBDAFilterCond(f));
}

TEST_F(CfgTest, StatusAndPid) {
  EXPECT_FALSE(kvl_cfg_get_kvld_status());
  EXPECT_EQ(0, kvl_cfg_set_kvld_status(TRUE));
  EXPECT_TRUE(kvl_cfg_get_kvld_status());
  EXPECT_EQ(0, kvl_cfg_set_kvld_pid(1234));
  EXPECT_EQ("1234", root.read("data/property/service.zntv.bt.kvld_pid"));
}

TEST_F(CfgTest, FmSettings) {
  EXPECT_EQ(48500u, KVL_CfgGetFmPiMatchTimeout());
  property_set("service.zntv.fm.pi_timeout_cnt", "0");
  EXPECT_EQ(48500u, KVL_CfgGetFmPiMatchTimeout());
  property_set("service.zntv.fm.pi_timeout_cnt", "20");
  EXPECT_EQ(194000u, KVL_CfgGetFmPiMatchTimeout());
  EXPECT_EQ(16, KVL_CfgGetFmAfSnrThresh());
  EXPECT_EQ(127, KVL_CfgGetFmSnrThresh());
  property_set("service.zntv.fm.snr_thresh", "-3");
  EXPECT_EQ(32, KVL_CfgGetFmSnrThresh());
  EXPECT_EQ(105, KVL_CfgGetFmAfRssiThresh());
  property_set("service.zntv.fm.af_rssithresh", "200");
  EXPECT_EQ(105, KVL_CfgGetFmAfRssiThresh());
  property_set("service.zntv.fm.af_rssithresh", "90");
  EXPECT_EQ(90, KVL_CfgGetFmAfRssiThresh());
  UINT8 r[8];
  KVL_CfgGetFmBlndmuteIfNeeded(r);
  const UINT8 defaults[8] = {50, 35, UINT8(-56), UINT8(-85), 10, 30, 9, UINT8(-81)};
  EXPECT_EQ(0, std::memcmp(r, defaults, 8));
  property_set("service.zntv.fm.start_snr", "64");
  property_set("service.zntv.fm.start_rssi", "-200");
  property_set("service.zntv.fm.start_mute", "255");
  property_set("service.zntv.fm.mute_rate", "63");
  kvl_cfg_get_fm_blndmute_config(r);
  EXPECT_EQ(50, r[0]);
  EXPECT_EQ(UINT8(-56), r[2]);
  EXPECT_EQ(255, r[4]);
  EXPECT_EQ(63, r[6]);
}

}  // namespace
