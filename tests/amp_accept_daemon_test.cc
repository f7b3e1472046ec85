// The daemon against its simulated AMP controller when the controller
// misbehaves: a reset that asks to be repeated (0x1F) is sent again, an
// information stage whose last answer never comes is sent again after
// its 10 s guard, and the controller then comes up; driver frames over
// their area or too short to carry a packet are dropped and the
// transport goes on; a block size of 0 is taken without harm and read
// again when the controller asks. Every HCI packet of the AMP
// controller's capture decodes in tshark with no fault.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "kvld_child.h"
#include "kvlsim_client.h"
#include "sim_kvld_fixture.h"
#include "platform/testing/kvl_test_util.h"
#include "trace/testing/btsnoop_test_util.h"
#include "trace/testing/tshark_test_util.h"

using namespace std::chrono_literals;

namespace {

using namespace kvl_e2e;

class AmpAcceptDaemon : public SimKvldAmpCapture {
 protected:
  std::string amp_commands() { return sim_->Command("amp-commands"); }
  bool has(const std::string& s) { return log_text().find(s) != std::string::npos; }
};

// Reset, then the information stage; the AMP controller's commands as the
// simulator saw them.
const std::string kReset = " 030c00";
const std::string kInfo = " 630c08ff3f000000000000 0a1000 670c0101 610c00 091400";

TEST_F(AmpAcceptDaemon, RetriesBringTheControllerUpAndBadFramesAreDropped) {
  root_->write("proc/net/dev", "Inter-|   Receive\n face |bytes\n    lo: 0 0\n wlan0: 1 2\n");
  root_->write("sys/class/net/wlan0/driver", "zqsim\n");
  ASSERT_EQ("ok", sim_->Command("amp-reset-status 0x1f"));  // the first reset asks for another
  ASSERT_EQ("ok", sim_->Command("amp-mute 1409"));          // the first Read Local AMP Info is lost
  start_kvld({});
  ASSERT_TRUE(wait_ready());
  ASSERT_TRUE(wait_for([&] { return amp_commands() == "ok" + kReset + kReset + kInfo; }, 60s)) << amp_commands();
  // The stage goes again when its 10 s guard runs out: not before, and not
  // 10 s after the command time-out answered the lost read 0x1F (8 s into
  // the stage), which would make it 18 s. Timed on the controller's clock,
  // from one stage's first command to the next's, so that neither this
  // test's polling nor the control socket's delay counts.
  ASSERT_TRUE(wait_for([&] { return amp_commands() == "ok" + kReset + kReset + kInfo + kInfo; }, 60s))
      << amp_commands() << log_text();
  std::vector<UINT64> stages;
  for (const kvl::test::SnoopRecord& r : kvl::test::parse_snoop(kvl::test::read_file(capture())).records)
    if ((r.flags & 1) == 0 && r.data.size() >= 3 && r.data[0] == 0x01 && r.data[1] == 0x63 && r.data[2] == 0x0c)
      stages.push_back(r.timestamp);
  ASSERT_GE(stages.size(), 2u);
  const auto waited = std::chrono::microseconds(stages.back() - stages[stages.size() - 2]);
  EXPECT_GE(waited, 9s) << waited.count() << " us";
  EXPECT_LE(waited, 15s) << waited.count() << " us";

  // Frames of the driver that carry nothing usable: an event frame over
  // the 256-byte area, a data frame under its 8-byte header, a data frame
  // of a header alone. The transport keeps its sockets.
  ASSERT_EQ("ok", sim_->Command("amp-raw event 300 00000000000002000000000088 6c"));
  ASSERT_EQ("ok", sim_->Command("amp-raw data 5 aaaa030019"));
  ASSERT_EQ("ok", sim_->Command("amp-raw data 8 aaaa030019580001"));
  ASSERT_EQ("ok", sim_->Command("amp-raw data 2200 aaaa030019580001 0130 8c08"));  // over the 2096-byte area
  EXPECT_TRUE(wait_for([&] { return has("event frame of 300 bytes is over the 256-byte area, refused"); }, 5s))
      << log_text();
  EXPECT_TRUE(wait_for([&] { return has("data frame of 2200 bytes is over the 2096-byte area, refused"); }, 5s))
      << log_text();
  // A block size of 0: the controller asks for its size to be read and
  // answers 0; then it asks again and answers 400. The daemon reads it
  // each time and is still there to do so.
  ASSERT_EQ("ok", sim_->Command("amp-commands clear"));
  ASSERT_EQ("ok", sim_->Command("amp-block-len 0"));
  ASSERT_EQ("ok", sim_->Command("amp-total0"));
  EXPECT_TRUE(wait_for([&] { return amp_commands() == "ok 0a1000"; }, 5s)) << amp_commands();
  // The stack task sent that read after it had taken the second
  // information's answer, which brought the controller to the AMP manager:
  // no failed read took it there first (the command time-out answers a
  // lost read 0x1F).
  EXPECT_FALSE(has("amp_save_static_ctrlr_info() failed")) << log_text();
  EXPECT_TRUE(has("read_local_amp_info_done() status 0x1f: the information stage goes again")) << log_text();
  ASSERT_EQ("ok", sim_->Command("amp-block-len 400"));
  ASSERT_EQ("ok", sim_->Command("amp-total0"));
  EXPECT_TRUE(wait_for([&] { return amp_commands() == "ok 0a1000 0a1000"; }, 5s)) << amp_commands();
  // The event and data sockets, the driver's only clients once the read's
  // own request socket is closed (it closes once its answer is read).
  EXPECT_TRUE(wait_for([&] { return sim_->Command("amp-status").find("clients=2 ") != std::string::npos; }, 10s))
      << sim_->Command("amp-status");
  EXPECT_FALSE(has("lost contact with amp driver")) << log_text();
  stop_kvld();

  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  // Every command and event of the AMP controller decodes with no fault.
  std::string frames = kvl::test::run("tshark -r " + capture() + " -T fields -e frame.number 2>/dev/null");
  int count = 0;
  for (char c : frames) count += c == '\n';
  // 14 commands, 13 answers (the lost one has none), 2 completed-blocks events of total 0.
  EXPECT_EQ(14 + 13 + 2, count) << frames;
  EXPECT_EQ("", kvl::test::capture_faults(capture()));
}

}  // namespace
