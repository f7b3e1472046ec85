// Controller bring-up end to end: kvld on the simulated controller, from
// power-on to a device manager that is up, with the simulator recording
// every command and checking the line speed at each step.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kvld_child.h"
#include "kvlsim_client.h"
#include "sim_kvld_fixture.h"
#include "platform/android/properties.h"
#include "platform/testing/kvl_test_util.h"

using kvl_test::wait_for;
using kvlsim::Bytes;
using namespace std::chrono_literals;

namespace {

using namespace kvl_e2e;
using Bringup = SimKvld;

enum class Patch { hcd, raw, absent, failing };
struct Row {
  uint32_t baud;
  Patch patch;
  bool addr;
};

std::string row_name(const ::testing::TestParamInfo<Row>& i) {
  const char* p[] = {"hcd", "raw", "absent", "failing"};
  return "baud" + std::to_string(i.param.baud) + "_" + p[int(i.param.patch)] + (i.param.addr ? "_addr" : "_noaddr");
}

class BringupTable : public Bringup, public ::testing::WithParamInterface<Row> {};

TEST_P(BringupTable, EndsReadyWithMatchedSpeedsAndImage) {
  const Row r = GetParam();
  if (under_emulator() && r.baud > 460800) GTEST_SKIP() << "qemu-arm maps no tty speed above 460800";
  Bytes image = pattern(r.patch == Patch::raw ? 600 : 450, uint8_t(r.baud));
  std::vector<std::string> args = {"-hb", std::to_string(r.baud)};
  switch (r.patch) {
    case Patch::hcd:  // chosen by the controller's name
      write_file("system/bin/ZTV7310_rev2.hcd", hcd_of(image));
      break;
    case Patch::raw:
      write_file("system/bin/ztv_image.bin", image);
      args.insert(args.end(), {"-pf", "/system/bin/ztv_image.bin"});
      break;
    case Patch::absent:
      break;
    case Patch::failing: {
      // A record of an opcode a patch may not carry, after good ones: the
      // whole file is refused before anything is written.
      Bytes f = hcd_of(image, false);
      f.insert(f.end(), {0x03, 0x0C, 0x00});
      write_file("system/bin/ZTV7310.hcd", f);
      break;
    }
  }
  if (r.addr) property_set("service.zntv.bt.mac", "0A1B2C3D4E5F");
  start_kvld(args);
  ASSERT_TRUE(wait_ready()) << log_text();

  auto st = sim_->Status();
  uint32_t want = r.baud ? r.baud : 115200;
  EXPECT_EQ(std::to_string(want), st["speed"]);
  EXPECT_EQ(st["speed"], st["host_speed"]);
  EXPECT_EQ("0", st["garbled_in"]);
  EXPECT_EQ("0", st["garbled_out"]);
  EXPECT_EQ(r.addr ? "0A:1B:2C:3D:4E:5F" : "02:4B:56:00:00:01", st["address"]);

  auto cmds = commands(*sim_);
  bool loaded = r.patch == Patch::hcd || r.patch == Patch::raw;
  EXPECT_EQ(loaded ? "running" : "none", st["patch"]) << st["patch"];
  if (loaded) {
    std::string ram = sim_->Command("ram 0x85d00 " + std::to_string(image.size()));
    EXPECT_EQ("ok " + kvlsim::ToHex(image), ram);
  } else {
    EXPECT_EQ(0, count_op(cmds, 0xFC4C)) << "nothing may be written";
  }
  // Speed changes: one before the patch, one after a launch; the clock
  // command first above 3 Mbps.
  int speed_changes = count_op(cmds, 0xFC18);
  EXPECT_EQ(r.baud == 0 ? 0 : (loaded ? 2 : 1), speed_changes);
  if (r.baud > 3000000) {
    int clk = index_of(cmds, 0xFC45);
    ASSERT_GE(clk, 0);
    EXPECT_LT(clk, index_of(cmds, 0xFC18));
  } else {
    EXPECT_EQ(0, count_op(cmds, 0xFC45));
  }
  EXPECT_EQ(r.addr ? 1 : 0, count_op(cmds, 0xFC01));
  // Buffer sizes, version, address and features follow the start-up work.
  int rbs = index_of(cmds, 0x1005);
  ASSERT_GE(rbs, 0);
  EXPECT_GT(index_of(cmds, 0x1001, rbs), rbs);
  EXPECT_GT(index_of(cmds, 0x1009, rbs), rbs);
  EXPECT_GT(index_of(cmds, 0x1003, rbs), rbs);
  EXPECT_GT(index_of(cmds, 0x0C24, rbs), rbs);  // class of device 00 1F 00
}

std::vector<Row> table() {
  std::vector<Row> rows;
  for (uint32_t b : {0u, 460800u, 921600u, 3000000u, 4000000u})
    for (Patch p : {Patch::hcd, Patch::raw, Patch::absent, Patch::failing})
      for (bool a : {false, true}) rows.push_back({b, p, a});
  return rows;
}
INSTANTIATE_TEST_SUITE_P(Speeds, BringupTable, ::testing::ValuesIn(table()), row_name);

TEST_F(Bringup, RefusedSpeedsNeverReachTheController) {
  for (const char* baud : {"300", "2400", "1500000", "3500000"}) {
    SCOPED_TRACE(baud);
    start_kvld({"-hb", baud});
    ASSERT_TRUE(wait_ready()) << log_text();
    auto st = sim_->Status();
    EXPECT_EQ("115200", st["speed"]);
    EXPECT_EQ("115200", st["host_speed"]);
    EXPECT_EQ(0, count_op(commands(*sim_), 0xFC18));
    EXPECT_NE(std::string::npos, log_text().find(std::string("Unsupported baud rate: ") + baud));
    stop_kvld();
  }
}

TEST_F(Bringup, LostSpeedChangeFallsBackTo115200AndResets) {
  // The controller switches but its answer is lost: the host cannot know
  // the controller's speed any more.
  start_kvld({"-hb", "460800"});
  // Power-up clears the controller's faults: arm it once it is on, in the
  // 200 ms before the daemon opens the UART.
  ASSERT_TRUE(sim_->WaitStatus("power", "1"));
  ASSERT_TRUE(sim_->Ok("fault drop fc18 times=1"));
  ASSERT_TRUE(wait_ready(60s)) << log_text();
  auto st = sim_->Status();
  EXPECT_EQ("115200", st["speed"]);
  EXPECT_EQ("115200", st["host_speed"]);
  auto cmds = commands(*sim_);
  EXPECT_EQ(1, count_op(cmds, 0xFC18)) << "no second attempt";
  EXPECT_GE(count_op(cmds, 0x0C03), 2) << "a new reset after the fall-back";
}

TEST_F(Bringup, SilentBufferSizeIsAskedAgainThenReset) {
  start_kvld({"-hb", "0"});
  ASSERT_TRUE(sim_->WaitStatus("power", "1"));
  ASSERT_TRUE(sim_->Ok("fault drop 1005 times=1000"));
  // Asked again (as often as the command flow lets it through), then the
  // controller is reset.
  ASSERT_TRUE(wait_for([&] {
    auto c = commands(*sim_);
    int first = index_of(c, 0x1005);
    return first >= 0 && count_op(c, 0x1005) >= 2 && index_of(c, 0x0C03, first) > first;
  }, 60s)) << sim_->Command("commands");
  auto cmds = commands(*sim_);
  int first = index_of(cmds, 0x1005), reset = index_of(cmds, 0x0C03, first);
  int before = 0;
  for (int i = first; i >= 0 && i < reset; i = index_of(cmds, 0x1005, i + 1)) ++before;
  EXPECT_LE(before, 4);
  // Once the controller answers again the bring-up ends.
  ASSERT_TRUE(sim_->Ok("faults clear"));
  EXPECT_TRUE(wait_ready(60s));
}

TEST_F(Bringup, HardwareErrorTakesTheLaterResetPath) {
  write_file("system/bin/ZTV7310.hcd", hcd_of(pattern(100, 3)));
  start_kvld({"-hb", "460800"});
  ASSERT_TRUE(wait_ready()) << log_text();
  ASSERT_TRUE(wait_for([&] { return count_op(commands(*sim_), 0xFC79) == 1; }));
  ASSERT_TRUE(sim_->Ok("commands clear"));
  ASSERT_TRUE(sim_->Ok("hwerror"));
  ASSERT_TRUE(wait_for([&] { return count_op(commands(*sim_), 0xFC79) == 1; }, 30s));
  auto cmds = commands(*sim_);
  EXPECT_EQ(1, count_op(cmds, 0x0C03));
  EXPECT_EQ(0, count_op(cmds, 0xFC18));
  EXPECT_EQ(0, count_op(cmds, 0xFC2E));
  EXPECT_EQ(0, count_op(cmds, 0xFC4C));
  auto st = sim_->Status();
  EXPECT_EQ("460800", st["speed"]);
  EXPECT_EQ(st["speed"], st["host_speed"]);
}

TEST_F(Bringup, LowPowerModeDrivesBtWake) {
  start_kvld({"-hb", "0", "-lpm", "1"});
  ASSERT_TRUE(wait_ready()) << log_text();
  ASSERT_TRUE(wait_for([&] { return count_op(commands(*sim_), 0xFC27) == 1; }));
  auto cmds = commands(*sim_);
  EXPECT_EQ("27fc0a01020200000101000000", cmds[size_t(index_of(cmds, 0xFC27))]);
  // Idle: BT_WAKE goes to its sleep value.
  ASSERT_TRUE(sim_->WaitStatus("asleep", "1")) << sim_->Command("lines");
  // A host transmission wakes the line first.
  ASSERT_TRUE(sim_->Ok("event 0e 04 01 00 00 00"));  // a spare credit
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(sim_->Ok("commands clear"));
    int fd = kvl_e2e::gps_connect(gps_port_);
    ASSERT_GE(fd, 0);
    const uint8_t cmd[8] = {0xFF, 1, 2, 3, 4, 5, 6, 0xFC};
    ASSERT_EQ(8, write(fd, cmd, 8));
    ASSERT_TRUE(wait_for([&] { return count_op(commands(*sim_), 0xFC89) == 1; }));
    close(fd);
    ASSERT_TRUE(sim_->WaitStatus("asleep", "1"));
  }
  auto st = sim_->Status();
  EXPECT_EQ("0", st["wake_violations"]);
  EXPECT_GE(std::stoi(st["sleeps"]), 4);
}

// ---- GPS relay ----

struct GpsCase {
  const char* name;
  std::vector<Bytes> writes;  // written one by one, each its own send
  Bytes expected;             // what the controller must receive
};

std::vector<GpsCase> gps_cases() {
  std::vector<GpsCase> cs;
  Bytes a = gps_cmd(0xFF, 0, 1), b = gps_cmd(0xFE, 3, 2), c = gps_cmd(0xFE, 40, 3);
  cs.push_back({"whole", {a, b}, {}});
  cs.back().expected = a;
  cs.back().expected.insert(cs.back().expected.end(), b.begin(), b.end());
  {
    Bytes all = a;
    all.insert(all.end(), c.begin(), c.end());
    GpsCase g{"split", {}, all};
    g.writes.push_back(Bytes(all.begin(), all.begin() + 5));
    g.writes.push_back(Bytes(all.begin() + 5, all.begin() + 40));
    g.writes.push_back(Bytes(all.begin() + 40, all.end()));
    cs.push_back(g);
  }
  {
    Bytes bad = {0x42, 1, 2, 3, 4, 5, 6, 0xFC};
    GpsCase g{"bad_type", {a, bad}, a};
    cs.push_back(g);
  }
  {
    Bytes big = gps_cmd(0xFE, 50, 9);  // 212 bytes: above 199
    GpsCase g{"too_long", {big, a}, a};
    cs.push_back(g);
  }
  {
    Bytes thousand;
    while (thousand.size() + 8 <= 1000) {
      Bytes x = gps_cmd(0xFF, 0, uint8_t(thousand.size()));
      thousand.insert(thousand.end(), x.begin(), x.end());
    }
    GpsCase g{"thousand_at_once", {thousand}, thousand};
    cs.push_back(g);
  }
  return cs;
}

TEST_F(Bringup, GpsRelayCarriesWholeCommandsBothWays) {
  start_kvld({"-hb", "0"});
  ASSERT_TRUE(wait_ready()) << log_text();
  for (auto& c : gps_cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(sim_->Ok("commands clear"));
    Bytes before = gps_received(*sim_);
    int fd = kvl_e2e::gps_connect(gps_port_);
    ASSERT_GE(fd, 0);
    for (auto& w : c.writes) {
      ASSERT_EQ(ssize_t(w.size()), write(fd, w.data(), w.size()));
      std::this_thread::sleep_for(20ms);  // separate reads on the relay's side
    }
    Bytes want = before;
    want.insert(want.end(), c.expected.begin(), c.expected.end());
    EXPECT_TRUE(wait_for([&] { return gps_received(*sim_) == want; }))
        << kvlsim::ToHex(gps_received(*sim_));
    EXPECT_EQ("0", sim_->Status()["gps_errors"]);
    // Every command carried whole commands of at most 199 stream bytes.
    for (auto& cmd : commands(*sim_)) {
      if (cmd.rfind("89fc", 0) != 0) continue;
      Bytes b = kvlsim::FromHex(cmd);
      EXPECT_LE(b.size() - 4, 199u);
    }
    // The controller's vendor events come back unchanged.
    Bytes echoed;
    EXPECT_TRUE(wait_for([&] {
      pollfd p{fd, POLLIN, 0};
      while (poll(&p, 1, 0) > 0) {
        uint8_t buf[2048];
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n <= 0) break;
        echoed.insert(echoed.end(), buf, buf + n);
      }
      return echoed == c.expected;
    })) << kvlsim::ToHex(echoed);
    close(fd);  // the next case reconnects
  }
}

TEST_F(Bringup, GpsClientThatLeavesMidCommandLeavesNothingBehind) {
  start_kvld({"-hb", "0"});
  ASSERT_TRUE(wait_ready()) << log_text();
  Bytes a = gps_cmd(0xFF, 0, 1), b = gps_cmd(0xFF, 0, 2);
  const Bytes before = gps_received(*sim_);  // what earlier runs left
  auto got = [&] {
    Bytes all = gps_received(*sim_);
    return Bytes(all.begin() + long(std::min(all.size(), before.size())), all.end());
  };
  int fd = kvl_e2e::gps_connect(gps_port_);
  ASSERT_GE(fd, 0);
  Bytes first = a;
  first.insert(first.end(), b.begin(), b.begin() + 3);  // b cut
  ASSERT_EQ(ssize_t(first.size()), write(fd, first.data(), first.size()));
  close(fd);  // a goes out once the relay knows b will not be completed
  ASSERT_TRUE(wait_for([&] { return got() == a; })) << kvlsim::ToHex(got());
  fd = kvl_e2e::gps_connect(gps_port_);
  ASSERT_GE(fd, 0);
  Bytes c = gps_cmd(0xFF, 0, 3);
  ASSERT_EQ(8, write(fd, c.data(), c.size()));
  Bytes want = a;
  want.insert(want.end(), c.begin(), c.end());
  EXPECT_TRUE(wait_for([&] { return got() == want; })) << kvlsim::ToHex(got());
  EXPECT_EQ("0", sim_->Status()["gps_errors"]);
  close(fd);
}

TEST_F(Bringup, GpsClientThatStopsReadingIsDroppedWithoutHoldingTheStack) {
  start_kvld({"-hb", "0"});
  ASSERT_TRUE(wait_ready()) << log_text();
  int fd = kvl_e2e::gps_connect(gps_port_);
  ASSERT_GE(fd, 0);
  int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
  // The controller sends far more GPS data than the client, which never
  // reads, and the relay's bounded queue can hold.
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < 1200; ++i) ASSERT_TRUE(sim_->Ok("gps " + kvlsim::ToHex(pattern(200, uint8_t(i)))));
  // One client at a time: a second one is served only once the first was
  // dropped, and its data reaching the controller shows the stack running.
  ASSERT_TRUE(sim_->Ok("commands clear"));
  int fd2 = kvl_e2e::gps_connect(gps_port_);
  ASSERT_GE(fd2, 0);
  Bytes a = gps_cmd(0xFF, 0, 7);
  ASSERT_EQ(8, write(fd2, a.data(), a.size()));
  EXPECT_TRUE(wait_for([&] { return count_op(commands(*sim_), 0xFC89) == 1; }, 30s));
  close(fd2);
  // A client that resets its connection while the controller sends.
  int fd3 = kvl_e2e::gps_connect(gps_port_);
  ASSERT_GE(fd3, 0);
  ASSERT_EQ(8, write(fd3, a.data(), a.size()));
  EXPECT_TRUE(wait_for([&] { return count_op(commands(*sim_), 0xFC89) == 2; }, 30s));
  linger reset{1, 0};
  setsockopt(fd3, SOL_SOCKET, SO_LINGER, &reset, sizeof(reset));
  close(fd3);
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(sim_->Ok("gps " + kvlsim::ToHex(pattern(200, uint8_t(i)))));
  // Every packet that could not go out is a fault the log reports, at most
  // ten times a second per line however many packets there were.
  auto lines = [&](const char* what) { return kvl_test::count_of(log_text(), what); };
  EXPECT_TRUE(wait_for([&] { return lines("UIPC_Send(") > 0; })) << log_text();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t0).count();
  for (const char* what : {"could not send gps data", "p_send_fcn FAILED", "no active connection"})
    EXPECT_LE(lines(what), size_t(10 * (secs + 2))) << what << " in " << secs << " s";
  close(fd);
}

}  // namespace
