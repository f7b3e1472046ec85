#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/android/android_log.h"
#include "platform/android/device_root.h"
#include "platform/android/power.h"
#include "platform/android/properties.h"
#include "platform/testing/kvl_test_util.h"

namespace {

TEST(DeviceRoot, PrefixesAbsolutePaths) {
  {
    kvl_test::TempDeviceRoot root;
    EXPECT_EQ(root.path() + "/dev/ttyHS0", kvl_dev_path("/dev/ttyHS0"));
    EXPECT_EQ("relative", kvl_dev_path("relative"));
  }
  setenv("KVL_DEVICE_ROOT", "/", 1);
  kvl_dev_root_reload();
  EXPECT_EQ("/sys/power/wake_lock", kvl_dev_path("/sys/power/wake_lock"));
  unsetenv("KVL_DEVICE_ROOT");
  kvl_dev_root_reload();
  EXPECT_EQ("/etc/x", kvl_dev_path("/etc/x"));
}

TEST(Properties, SetGetDefaultsAndLimits) {
  kvl_test::TempDeviceRoot root;
  char v[PROPERTY_VALUE_MAX];
  EXPECT_EQ(3, property_get("service.zntv.bt.kvld", v, "abc"));
  EXPECT_STREQ("abc", v);
  EXPECT_EQ(0, property_get("service.zntv.bt.kvld", v, nullptr));
  EXPECT_STREQ("", v);
  EXPECT_EQ(0, property_set("service.zntv.bt.kvld", "1"));
  EXPECT_EQ(1, property_get("service.zntv.bt.kvld", v, "0"));
  EXPECT_STREQ("1", v);
  EXPECT_EQ("1", root.read("data/property/service.zntv.bt.kvld"));

  std::string name31(31, 'n'), name32(32, 'n');
  std::string val91(91, 'v'), val92(92, 'v');
  EXPECT_EQ(0, property_set(name31.c_str(), val91.c_str()));
  EXPECT_EQ(91, property_get(name31.c_str(), v, ""));
  EXPECT_EQ(val91, v);
  EXPECT_EQ(-1, property_set(name32.c_str(), "x"));
  EXPECT_EQ(-1, property_set(name31.c_str(), val92.c_str()));
  EXPECT_EQ(val91, v);  // the old value stays
  // Names never reach outside the store.
  for (const char* bad : {"../escape", "a/b", "", ".hidden", "sp ace"})
    EXPECT_EQ(-1, property_set(bad, "x")) << bad;
  // An empty value reads as unset.
  EXPECT_EQ(0, property_set("service.zntv.bt.empty", ""));
  EXPECT_EQ(1, property_get("service.zntv.bt.empty", v, "d"));
  EXPECT_STREQ("d", v);
}

TEST(WakeLock, WritesTheLockNameToSysfs) {
  kvl_test::TempDeviceRoot root;
  EXPECT_LT(acquire_wake_lock(PARTIAL_WAKE_LOCK, "zntv_kvld"), 0);  // no sysfs files
  root.write("sys/power/wake_lock", "");
  root.write("sys/power/wake_unlock", "");
  EXPECT_EQ(0, acquire_wake_lock(PARTIAL_WAKE_LOCK, "zntv_kvld"));
  EXPECT_EQ("zntv_kvld", root.read("sys/power/wake_lock"));
  EXPECT_EQ(0, release_wake_lock("zntv_kvld"));
  EXPECT_EQ("zntv_kvld", root.read("sys/power/wake_unlock"));
}

TEST(AndroidLog, SinkGetsTheBareMessage) {
  kvl_test::LogCapture log;
  __android_log_print(ANDROID_LOG_WARN, "KVL-SERVER", "value %d\n", 5);
  auto lines = log.lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(ANDROID_LOG_WARN, lines[0].prio);
  EXPECT_EQ("KVL-SERVER", lines[0].tag);
  EXPECT_EQ("value 5\n", lines[0].text);
}

}  // namespace
