// The daemon and the simulated AMP controller: the transport opens at
// start and the device manager resets the controller and reads its
// information; after the driver drops every client the daemon loses
// contact, probes the interface again, reopens the port and does both
// again; and again when the packet socket alone ends first.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "kvld_child.h"
#include "kvlsim_client.h"
#ifdef KVL_AMP_TSHARK
#include "testing/kvlsim_test_util.h"
#endif
#include "sim_kvld_fixture.h"
#include "platform/testing/kvl_test_util.h"

using namespace std::chrono_literals;

namespace {

using namespace kvl_e2e;

#ifdef KVL_AMP_TSHARK
// The same run with the AMP controller's packets captured.
using AmpE2e = SimKvldAmpCapture;
#else
using AmpE2e = SimKvld;
#endif

TEST_F(AmpE2e, TransportOpensAndComesBackAfterLostContact) {
  // The Wi-Fi interface whose driver the transport takes.
  root_->write("proc/net/dev", "Inter-|   Receive\n face |bytes\n    lo: 0 0\n wlan0: 1 2\n");
  root_->write("sys/class/net/wlan0/driver", "zqsim\n");
  auto has = [&](const std::string& s) { return log_text().find(s) != std::string::npos; };
  auto clients = [&](int n) {
    return sim_->Command("amp-status").find("clients=" + std::to_string(n) + " ") != std::string::npos;
  };
  start_kvld({});
  ASSERT_TRUE(wait_ready());
  ASSERT_TRUE(wait_for([&] { return has("uamp port opened"); }, 10s));
  EXPECT_TRUE(wait_for([&] { return clients(2); }, 10s)) << sim_->Command("amp-status");
  // Each time the controller is there: HCI Reset, then the information
  // stage (event mask page 2, data block size, flow control mode 1,
  // logical link accept timeout, local AMP info), all answered.
  const std::string first = " 030c00 630c08ff3f000000000000 0a1000 670c0101 610c00 091400";
  EXPECT_TRUE(wait_for([&] { return sim_->Command("amp-commands") == "ok" + first; }, 10s))
      << sim_->Command("amp-commands");
  EXPECT_FALSE(has("hcisu_amp_open: unable to open AMP port"));
  // Each command is a connection of its own, which the driver counts until
  // it has seen the daemon close it: the last one may still be open here.
  EXPECT_TRUE(wait_for([&] { return clients(2); }, 10s)) << sim_->Command("amp-status");

  EXPECT_EQ("ok 2", sim_->Command("amp-drop-clients"));
  EXPECT_TRUE(wait_for([&] { return has("hcisu_amp_dev_present: Re-stored contact with amp driver"); }, 10s));
  EXPECT_TRUE(has("hcisu_amp_error: lost contact with amp driver"));
  EXPECT_TRUE(has("handle_event: Re-enable wifi interface for BT AMP"));
  EXPECT_TRUE(wait_for([&] { return clients(2); }, 10s)) << sim_->Command("amp-status");
  // Reset and information stage again, every command answered.
  EXPECT_TRUE(wait_for([&] { return sim_->Command("amp-commands") == "ok" + first + first; }, 10s))
      << sim_->Command("amp-commands");
  EXPECT_TRUE(wait_for([&] { return sim_->Command("amp-status").find(" events=12 ") != std::string::npos; }, 10s))
      << sim_->Command("amp-status");
  // The packet socket alone ends first: its receiver closes the port,
  // which stops the event receiver before it sees its end, so the packet
  // side reopens.
  auto times = [&](const std::string& s) { return kvl_test::count_of(log_text(), s); };
  EXPECT_EQ("ok 1", sim_->Command("amp-drop-clients data"));
  EXPECT_TRUE(wait_for([&] { return times("hcisu_amp_dev_present: Re-stored contact with amp driver") == 2; }, 10s))
      << log_text();
  EXPECT_TRUE(wait_for([&] { return clients(2); }, 10s)) << sim_->Command("amp-status");
  EXPECT_TRUE(wait_for([&] { return sim_->Command("amp-commands") == "ok" + first + first + first; }, 10s))
      << sim_->Command("amp-commands");
  EXPECT_TRUE(wait_for([&] { return sim_->Command("amp-status").find(" events=18 ") != std::string::npos; }, 10s))
      << sim_->Command("amp-status");
#ifdef KVL_AMP_TSHARK
  // Every HCI packet of the daemon's AMP controller decodes, none malformed.
  stop_kvld();
  const std::string file = capture();
  std::string frames = kvlsim::Shell("tshark -r " + file + " -T fields -e frame.number 2>/dev/null");
  int count = 0;
  for (char c : frames) count += c == '\n';
  EXPECT_EQ(36, count) << frames;  // eighteen commands, eighteen events
  EXPECT_EQ("", kvlsim::Shell("tshark -r " + file + " -Y _ws.malformed 2>/dev/null"));
  EXPECT_EQ("", kvlsim::Shell("tshark -r " + file + " -Y '_ws.expert.severity==error' 2>/dev/null"));
  std::string ops = kvlsim::Shell("tshark -r " + file + " -Y bthci_cmd -T fields -e bthci_cmd.opcode 2>/dev/null");
  EXPECT_EQ(3u * 6u, size_t(std::count(ops.begin(), ops.end(), '\n'))) << ops;
  EXPECT_NE(std::string::npos, ops.find("0x1409")) << ops;
#endif
}

}  // namespace
