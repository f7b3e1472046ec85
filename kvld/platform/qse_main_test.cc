#include "platform/qse_main.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/android/properties.h"
#include "platform/cfg/kvl_cfg.h"
#include "platform/testing/kvl_test_util.h"

namespace {

int parse(std::vector<std::string> args, int* nice) {
  args.insert(args.begin(), "kvld");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return qse_main_parse_cmdline(int(args.size()), argv.data(), nice);
}

TEST(QseMain, CommandLineTable) {
  struct Case {
    std::vector<std::string> args;
    int bad;
    int nice;
  };
  const Case cases[] = {
      {{}, 0, -5},
      {{"onrestart"}, 0, -5},
      {{"-nice", "3", "onrestart", "-bogus"}, 0, 3},
      {{"-nice"}, 1, -5},
      {{"bogus"}, 1, -5},
      {{"-nice", "2", "bogus"}, 3, 2},
      {{"-bogus", "-nice", "4"}, 1, 4},  // the scan goes on after an unknown option
      {{"-pa", "100"}, 1, -5},
      {{"-nice", "25"}, 0, -5},
      {{"-nice", "-20"}, 0, -5},
      {{"-nice", "-19"}, 0, -19},
      {{"-nice", "19"}, 0, 19},
      {{"-nice", "seven"}, 0, -5},
      {{"-nice", "2", "-nice", "4"}, 0, 4},
      {{"-snk", "0022ab33CD4"}, 1, -5},
      {{"-snk", "0022ab33CDzz"}, 1, -5},
      {{"-snk", ""}, 1, -5},
      {{"-hb", "3000000", "-snk", "0022ab33CD44"}, 0, -5},
  };
  for (const Case& c : cases) {
    qse_appl_cfg_reset();
    int nice = 99;
    std::string label;
    for (auto& a : c.args) label += a + " ";
    EXPECT_EQ(c.bad, parse(c.args, &nice)) << label;
    EXPECT_EQ(c.nice, nice) << label;
  }
  EXPECT_EQ(0, std::memcmp(qse_appl_cfg.sink_bd_addr, "\x00\x22\xAB\x33\xCD\x44", 6));
  EXPECT_EQ(3000000u, qse_appl_cfg.reconfig_baud);
}

TEST(QseMain, OptionsFillTheConfiguration) {
  qse_appl_cfg_reset();
  int nice;
  ASSERT_EQ(0, parse({"-hp", "/dev/ttyS1", "-hclk", "48000000", "-pf", "/system/bin/a.hcd", "-lpm",
                      "257"},
                     &nice));
  EXPECT_STREQ("/dev/ttyS1", userial_dev);
  EXPECT_EQ(48000000u, qse_appl_cfg.uart_clock_rate);
  EXPECT_STREQ("/system/bin/a.hcd", qse_appl_cfg.patchfile);
  EXPECT_EQ(1, qse_appl_cfg.lpm_enable);
  ASSERT_EQ(0, parse({"-hwtun", "127.0.0.1", "-hwtport", "1234"}, &nice));
  EXPECT_STREQ("hwtun", userial_dev);
  EXPECT_STREQ("127.0.0.1", bthwtun_addr);
  EXPECT_EQ(1234, bthwtun_port);
  std::string long_path(300, 'p');
  ASSERT_EQ(0, parse({"-pf", long_path, "-hp", long_path}, &nice));
  EXPECT_EQ(127u, std::strlen(qse_appl_cfg.patchfile));
  EXPECT_EQ(256u, std::strlen(userial_dev));
  EXPECT_EQ(KVLD_CMDLINE_OPT_MAX, qse_main_get_cmdline_option("-"));
  EXPECT_EQ(KVLD_CMDLINE_OPT_HWTPORT, qse_main_get_cmdline_option("-hwtport"));
}

TEST(QseMain, AddressExceptionTables) {
  const BD_ADDR slave = {0x00, 0x1C, 0xA4, 1, 2, 3};
  const BD_ADDR both = {0x00, 0x0E, 0x9F, 9, 9, 9};
  const BD_ADDR none = {0x00, 0x1C, 0xA5, 1, 2, 3};
  EXPECT_TRUE(qse_main_slave_exception(slave));
  EXPECT_FALSE(qse_main_auth_write_exception(slave));
  EXPECT_TRUE(qse_main_slave_exception(both));
  EXPECT_TRUE(qse_main_auth_write_exception(both));
  EXPECT_FALSE(qse_main_slave_exception(none));
}

TEST(QseMain, StaleStatusDoesNotCountAsActive) {
  kvl_test::TempDeviceRoot root;
  EXPECT_FALSE(kvld_active_elsewhere());
  property_set(KVL_CFG_PROP_KVLD_STATUS, "1");
  for (const char* pid : {"0", "", "abc", "-4"}) {
    property_set(KVL_CFG_PROP_KVLD_PID, pid);
    EXPECT_FALSE(kvld_active_elsewhere()) << pid;
  }
  // This process: alive, but it is us.
  property_set(KVL_CFG_PROP_KVLD_PID, std::to_string(getpid()).c_str());
  EXPECT_FALSE(kvld_active_elsewhere());
  // A live process that is not a kvld (the pid was reused).
  property_set(KVL_CFG_PROP_KVLD_PID, std::to_string(getppid()).c_str());
  EXPECT_FALSE(kvld_active_elsewhere());
}

}  // namespace
