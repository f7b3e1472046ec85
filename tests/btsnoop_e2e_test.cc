// The daemon's capture end to end: kvld configured as on a handset for a
// btsnoop capture and the HCI protocol trace ("bt.btsnoop=enable",
// "bt.trace=TRC_PROTOCOL:1" in its configuration file) brings up the
// simulated controller, relays a GPS command and takes a link the
// controller reports. The capture it writes opens in tshark with every
// packet decoded and none malformed, and tshark's opcodes, event codes,
// statuses and handles agree, packet by packet, with the decoded lines
// of the daemon's own log, from the first packet on. Needs tshark.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kvld_child.h"
#include "kvlsim_client.h"
#include "platform/android/properties.h"
#include "platform/testing/kvl_test_util.h"
#include "trace/testing/btsnoop_test_util.h"
#include "trace/testing/tshark_test_util.h"

using kvl_test::wait_for;
using namespace std::chrono_literals;

namespace {

// One packet as the daemon's log decodes it.
struct Block {
  char kind;  // C command, E event, A ACL, S SCO
  bool received;
  std::vector<std::string> lines;
};

// The decoder's blocks in the daemon's log file. Decoder lines are the
// untagged info lines that carry their own time stamp; a block runs from
// its header line to its closing "--". Other lines between them (other
// threads' messages, the raw dumps) are not the decoder's and are skipped.
std::vector<Block> decoded_blocks(const std::string& log) {
  static const std::regex decoder_line(
      "^\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} I  \\d+ \\d\\d:\\d\\d:\\d\\d\\.\\d{3} (.*)$");
  static const std::regex header("^(SENT|RCVD) (Command to|Event from|ACL Data|MULTI-AV Data|SCO Data) ");
  std::vector<Block> blocks;
  bool open = false;
  std::istringstream in(log);
  std::smatch m, h;
  for (std::string line; std::getline(in, line);) {
    if (!std::regex_match(line, m, decoder_line)) continue;
    std::string text = m[1].str();
    if (std::regex_search(text, h, header)) {
      std::string what = h[2].str();
      char kind = what == "Command to" ? 'C' : what == "Event from" ? 'E' : what == "SCO Data" ? 'S' : 'A';
      blocks.push_back({kind, h[1].str() == "RCVD", {text}});
      open = true;
    } else if (text == "--") {
      open = false;
    } else if (open) {
      blocks.back().lines.push_back(text);
    }
  }
  return blocks;
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool srv_active() {
  char v[PROPERTY_VALUE_MAX];
  property_get("service.zntv.bt.srv_active", v, "0");
  return std::string(v) == "1";
}

TEST(BtSnoopE2e, TheDaemonsCaptureDecodesInTsharkAsItsOwnLogSays) {
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  kvl_test::TempDeviceRoot root;
  root.write("sys/power/wake_lock", "");
  root.write("sys/power/wake_unlock", "");
  root.write("etc/bluetooth/ztv_cust.conf", "bt.btsnoop=enable\nbt.trace=TRC_PROTOCOL:1\n");
  std::filesystem::create_directories(root.path() + "/mnt/sdcard");  // where captures go
  property_set("service.zntv.bt.mac", "000000000000");
  property_set("service.zntv.bt.srv_active", "0");
  property_set("service.zntv.bt.activation", "0");

  kvlsim::SimOptions o;
  o.work_dir = root.path();
  o.controllers[0].root = root.path();
  kvlsim::SimProcess sim(o);
  std::string err;
  ASSERT_TRUE(sim.Start(&err)) << err;

  const int gps_port = kvl_test::free_port();
  kvl_e2e::KvldChild c;
  c.args = {"-hp", "/dev/ttyHS0"};
  c.log_path = root.path() + "/kvld.log";
  c.out_path = root.path() + "/kvld.out";
  c.env = {{"KVL_GPS_PORT", std::to_string(gps_port)}};
  pid_t pid = kvl_e2e::start_kvld(c);
  ASSERT_GT(pid, 0);
  auto log = [&] { return read_text(c.log_path); };
  ASSERT_TRUE(wait_for(srv_active, 40s)) << log();

  // A GPS command goes to the controller as a vendor command; the
  // controller's vendor event comes back on the relay.
  int fd = kvl_e2e::gps_connect(gps_port);
  ASSERT_GE(fd, 0);
  const uint8_t gps[8] = {0xFF, 1, 2, 3, 4, 5, 6, 0xFC};
  ASSERT_EQ(8, write(fd, gps, sizeof gps));
  size_t echoed = 0;
  EXPECT_TRUE(wait_for([&] {
    pollfd p{fd, POLLIN, 0};
    uint8_t buf[256];
    while (poll(&p, 1, 0) > 0) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      echoed += size_t(n);
    }
    return echoed >= sizeof gps;
  }));
  close(fd);

  // The controller reports a link (as one that accepts pages by itself
  // would), a link key for it and its end. The daemon asks about the
  // peer on the link's handle in between.
  const std::string addr = "563412efcdab";
  const std::string key = "a1a2a3a4a5a6a7a8a9aaabacadaeafb0";
  ASSERT_TRUE(sim.Ok("event 03 000b00" + addr + "0100"));
  EXPECT_TRUE(wait_for([&] { return sim.Command("commands").find(" 1904") != std::string::npos; }))
      << sim.Command("commands");
  ASSERT_TRUE(sim.Ok("event 18 " + addr + key + "00"));
  ASSERT_TRUE(sim.Ok("event 05 000b0013"));
  EXPECT_TRUE(wait_for([&] { return log().find("(Hex Code: 0x05 ") != std::string::npos; })) << log();

  EXPECT_EQ(0, kvl_e2e::stop_kvld(pid));
  EXPECT_EQ("", sim.Violations()) << "host faults the simulator counted";
  EXPECT_TRUE(sim.Stop());

  // One capture, readable by its owner only.
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(root.path() + "/mnt/sdcard"))
    if (e.path().extension() == ".cfa") files.push_back(e.path().string());
  ASSERT_EQ(1u, files.size());
  const std::string file = files[0];
  struct stat st {};
  ASSERT_EQ(0, stat(file.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);

  kvl::test::SnoopFile snoop = kvl::test::parse_snoop(kvl::test::read_file(file));
  ASSERT_TRUE(snoop.well_formed);
  // The link key notification is there with its key as zeros.
  bool notified = false;
  for (const auto& r : snoop.records) {
    const std::vector<UINT8>& d = r.data;
    if (d.size() != 26 || d[0] != 0x04 || d[1] != 0x18) continue;
    notified = true;
    EXPECT_TRUE(std::all_of(d.begin() + 9, d.begin() + 25, [](UINT8 b) { return b == 0; }));
  }
  EXPECT_TRUE(notified);

  std::string out;
  std::vector<kvl::test::TsharkRow> rows = kvl::test::tshark_rows(file, &out);
  ASSERT_EQ(rows.size(), snoop.records.size()) << out;
  ASSERT_GT(rows.size(), 40u) << out;  // the bring-up alone is more

  // Every packet is decoded in the log, the first ones too: the trace
  // level is in force before the first command.
  const std::vector<Block> blocks = decoded_blocks(log());
  ASSERT_EQ(blocks.size(), rows.size()) << out;
  ASSERT_EQ('C', blocks[0].kind);
  EXPECT_NE(std::string::npos, blocks[0].lines[0].find("HCI_Reset")) << blocks[0].lines[0];

  // Sent and received packets are traced by different tasks, each its
  // packet's record first and its block next: the two streams keep their
  // order in both the capture and the log, though they may interleave
  // differently. Each stream is compared packet by packet.
  for (bool received : {false, true}) {
    std::vector<size_t> ours, theirs;
    for (size_t i = 0; i < blocks.size(); ++i)
      if (blocks[i].received == received) ours.push_back(i);
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].received() == received) theirs.push_back(i);
    ASSERT_EQ(ours.size(), theirs.size()) << (received ? "received" : "sent");
    for (size_t n = 0; n < ours.size(); ++n) {
      const Block& b = blocks[ours[n]];
      SCOPED_TRACE("frame " + std::to_string(theirs[n] + 1) + ": " + b.lines[0]);
      kvl::test::expect_agrees(rows[theirs[n]], b.kind, b.received, kvl::test::decoded_fields(b.kind, b.lines));
    }
  }
}

}  // namespace
