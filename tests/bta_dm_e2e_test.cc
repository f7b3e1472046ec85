// The application-layer device manager in the whole daemon on the simulated
// controller: once bring-up is done it sets the class of device and the
// page time-out, reports itself enabled, and writes the extended inquiry
// response once, at the first one-second tick.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kvld_child.h"
#include "kvlsim_client.h"
#include "sim_kvld_fixture.h"
#include "platform/android/properties.h"
#include "platform/testing/kvl_test_util.h"

namespace {

using namespace std::chrono_literals;
using kvl_test::wait_for;
using namespace kvl_e2e;
using DmOnSim = SimKvld;

TEST_F(DmOnSim, EnableSetsTheControllerUpAndWritesTheEirOnce) {
  start_kvld({"-hb", "0"});
  ASSERT_TRUE(wait_ready()) << log_text();
  ASSERT_TRUE(wait_for([&] { return count_op(commands(*sim_), 0x0C52) >= 1; }, 10s)) << log_text();
  auto cmds = commands(*sim_);
  // After the last Reset: bring-up's class of device, then the device
  // manager's own (40 02 0c, reversed on the wire) and its page time-out
  // (0x2000), and after them the extended inquiry response.
  int reset = -1;
  for (int i = index_of(cmds, 0x0C03); i >= 0; i = index_of(cmds, 0x0C03, i + 1)) reset = i;
  ASSERT_GE(reset, 0);
  int cls = -1;
  for (int i = reset; i < int(cmds.size()); ++i)
    if (cmds[size_t(i)] == "240c030c0240") cls = i;
  ASSERT_GT(cls, reset) << "no class of device 40 02 0c";
  int page = -1;
  for (int i = cls; i < int(cmds.size()); ++i)
    if (cmds[size_t(i)] == "180c020020") page = i;
  EXPECT_GT(page, cls) << "no page time-out 0x2000 after the class";
  int eir = index_of(cmds, 0x0C52);
  EXPECT_GT(eir, page);
  // The block: FEC required, the daemon's name, then the 16-bit UUIDs with
  // the Device ID record's 0x1200 among them.
  const std::string& e = cmds[size_t(eir)];
  ASSERT_GE(e.size(), 2u * (3 + 1 + 240));
  EXPECT_EQ("520cf101", e.substr(0, 8));
  EXPECT_NE(std::string::npos, e.find("0012")) << e;
  // Nothing more is written while nothing changes.
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(1, count_op(commands(*sim_), 0x0C52));
}

}  // namespace
