// The README's main job as a test: scripts/demo_air.py run as it stands
// on this build's daemon, client tool and simulated controller. Two
// daemons driven through their client interface find each other, pair,
// connect a socket and carry a file there and back; the script itself
// ends with the simulator's violation counters and both captures through
// tshark. This test holds it to every one of those figures, so the main
// job cannot silently break.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/testing/kvl_test_util.h"
#include "trace/testing/tshark_test_util.h"

namespace {

using kvl_test::count_of;

TEST(MainJob, TwoDaemonsPairConnectAndCarryAFileBothWaysWithCleanCounters) {
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark is not installed";
  kvl_test::TempDeviceRoot tmp;
  std::string out = tmp.path() + "/demo.out";
  // The script's own temporary folders go under this test's.
  std::string cmd = "TMPDIR='" + tmp.path() + "' python3 '" + std::string(std::getenv("KVL_DEMO_AIR")) + "' unused >'" +
                    out + "' 2>&1";
  int st = std::system(cmd.c_str());
  std::ifstream in(out);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << text;
  EXPECT_EQ(1u, count_of(text, "search complete; found 02:4B:56:00:A1:1C")) << text;
  EXPECT_EQ(1u, count_of(text, "the same six-digit number on both phones: yes")) << text;
  EXPECT_EQ(1u, count_of(text, "bob: bonded, status 0, link key type 5")) << text;
  EXPECT_EQ(1u, count_of(text, "alice's record names RFCOMM channel 5")) << text;
  EXPECT_EQ(1u, count_of(text, "alice got 22400 bytes, checksum f63cf2c5: intact")) << text;
  EXPECT_EQ(1u, count_of(text, "bob got them back: intact")) << text;
  EXPECT_EQ(1u, count_of(text, "both data sockets closed")) << text;
  EXPECT_EQ(2u, count_of(text, " counters, all 0")) << text;
  EXPECT_EQ(2u, count_of(text, " RFCOMM, 0 malformed")) << text;
  EXPECT_EQ(1u, count_of(text, "the compared number in no log line or capture, in any form (4 logs, 2 captures): yes"))
      << text;
  EXPECT_EQ(1u, count_of(text, "== done in ")) << text;
}

}  // namespace
