// kvld under faults, as a process on the simulated controller: a local
// GPS client that floods the relay, a controller that garbles or cuts
// what it sends, bring-up answers that fail.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/kvl_test_util.h"
#include "sim_kvld_fixture.h"

namespace {

using namespace kvl_e2e;
using Faults = SimKvld;

using kvl_test::count_of;

// Each thread's voluntary context switches (its wake-ups from sleep), by
// thread id.
std::map<int, unsigned long> voluntary_switches(pid_t pid) {
  std::map<int, unsigned long> out;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::ifstream in(task.path() / "status");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
        out[std::stoi(task.path().filename().string())] = std::stoul(line.substr(line.find(':') + 1));
  }
  return out;
}

// The simulator's counters of what a host may never do.
void expect_no_violations(kvlsim::SimProcess& sim) {
  auto st = sim.Status();
  EXPECT_EQ("0", st["credit_violations"]);
  EXPECT_EQ("0", st["gps_errors"]);
  EXPECT_EQ("0", st["garbled_in"]);
}

// A test that provokes a speed mismatch garbles bytes on purpose: those are
// expected, any other host fault is not. The counters are cleared after.
void expect_only_garbled(kvlsim::SimProcess& sim) {
  std::string v = sim.Violations();
  EXPECT_NE(std::string::npos, v.find("garbled_")) << v;
  std::stringstream in(v);
  for (std::string w; in >> w;) {
    if (w == "controller" || w.back() == ':') continue;
    EXPECT_TRUE(w.rfind("garbled_in=", 0) == 0 || w.rfind("garbled_out=", 0) == 0) << v;
  }
  sim.ClearViolations();
}

// A reset through the Hardware Error path runs the bring-up again to its
// last vendor query: the stack's command flow is alive.
void expect_reset_brings_up(kvlsim::SimProcess& sim) {
  ASSERT_TRUE(sim.Ok("commands clear"));
  ASSERT_TRUE(sim.Ok("hwerror"));
  EXPECT_TRUE(wait_for([&] {
    auto c = commands(sim);
    int reset = index_of(c, 0x0C03);
    return reset >= 0 && index_of(c, 0xFC79, reset) > reset;
  }, 30s)) << sim.Command("commands");
}

TEST_F(Faults, GpsFloodIsBoundedAndTheStackRecovers) {
  start_kvld({"-hb", "0"});
  ASSERT_TRUE(wait_ready()) << log_text();
  int fd = kvl_e2e::gps_connect(gps_port_);
  ASSERT_GE(fd, 0);
  Bytes block;
  for (int i = 0; block.size() + 8 <= 2048; ++i) {
    Bytes c = gps_cmd(0xFF, 0, uint8_t(i));
    block.insert(block.end(), c.begin(), c.end());
  }
  // Ten seconds of whole GPS commands as fast as the relay takes them,
  // reading what the controller echoes back.
  size_t written = 0, at = 0;  // at: where in the block the stream goes on
  auto end = std::chrono::steady_clock::now() + 10s;
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN | POLLOUT, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    if (p.revents & POLLIN) {
      uint8_t buf[4096];
      if (recv(fd, buf, sizeof(buf), MSG_DONTWAIT) == 0) break;
    }
    if (p.revents & POLLOUT) {
      ssize_t n = send(fd, block.data() + at, block.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        written += size_t(n);
        at = (at + size_t(n)) % block.size();
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
    }
    if (p.revents & (POLLHUP | POLLERR)) break;
  }
  close(fd);
  EXPECT_GT(written, 0u);
  // Normal GPS traffic afterwards: one command reaches the controller.
  Bytes a = gps_cmd(0xFF, 0, 0x55);
  fd = kvl_e2e::gps_connect(gps_port_);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(sim_->Ok("commands clear"));
  ASSERT_EQ(8, write(fd, a.data(), a.size()));
  EXPECT_TRUE(wait_for([&] {
    for (auto& c : commands(*sim_))
      if (c == "89fc0908" + kvlsim::ToHex(a)) return true;
    return false;
  }, 60s)) << sim_->Command("commands");
  close(fd);
  expect_reset_brings_up(*sim_);
  expect_no_violations(*sim_);
  // Repeated error lines are rate-limited, not one per failed buffer.
  std::string log = log_text();
  EXPECT_LT(count_of(log, "Unable to allocate buffer"), 40u);
  EXPECT_LT(count_of(log, "could not allocate a buffer for gps traffic"), 40u);
  EXPECT_LT(count_of(log, "no more buffers"), 40u);
}

TEST_F(Faults, FailedOrShortBringUpReadsAreAskedAgain) {
  struct Case {
    const char* fault;
    uint16_t opcode;
  };
  const Case cases[] = {
      {"fault status 1003 0x1f times=1", 0x1003},  // Read Local Supported Features failed
      {"fault truncate 1003 3 times=1", 0x1003},   // its features cut short
      {"fault status 1005 0x1f times=1", 0x1005},  // Read Buffer Size failed
      {"fault truncate 1005 2 times=1", 0x1005},
      {"fault status 1001 0x0c times=1", 0x1001},  // Read Local Version failed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    property_set("service.zntv.bt.srv_active", "0");
    start_kvld({"-hb", "0"});
    ASSERT_TRUE(sim_->WaitStatus("power", "1"));
    ASSERT_TRUE(sim_->Ok(c.fault));
    EXPECT_TRUE(wait_ready(60s)) << log_text();
    auto cmds = commands(*sim_);
    EXPECT_EQ(2, count_op(cmds, c.opcode)) << "asked once more, not reset";
    EXPECT_EQ(1, count_op(cmds, 0x0C03));
    expect_no_violations(*sim_);
    stop_kvld();
  }
}

// Reads what the relay sends the client until want has arrived or the
// deadline passed.
bool gps_echo_arrives(int fd, const Bytes& want, std::chrono::seconds deadline) {
  Bytes got;
  return wait_for([&] {
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 0) > 0) {
      uint8_t buf[2048];
      ssize_t n = recv(fd, buf, sizeof(buf), MSG_DONTWAIT);
      if (n <= 0) break;
      got.insert(got.end(), buf, buf + n);
    }
    return std::search(got.begin(), got.end(), want.begin(), want.end()) != got.end();
  }, deadline);
}

TEST_F(Faults, ImpossibleHeaderDoesNotSwallowThePacketsBehindIt) {
  start_kvld({"-hb", "0"});
  ASSERT_TRUE(wait_ready()) << log_text();
  const char* garbage[] = {
      "02 01 00 ff ff",  // ACL data longer than any buffer
      "04 00 ff",        // event code 0
      "04 0e 01",        // a Command Complete too short for its opcode
      "04 0f 09",        // a Command Status of the wrong length
      "00 99 55 aa 13",  // bytes that start no packet
  };
  for (const char* g : garbage) {
    SCOPED_TRACE(g);
    std::string hex;
    for (const char* c = g; *c; ++c)
      if (*c != ' ') hex += *c;
    ASSERT_TRUE(sim_->Ok("raw " + hex));
    // The Hardware Error right behind the garbage is taken.
    expect_reset_brings_up(*sim_);
  }
  std::string log = log_text();
  EXPECT_NE(std::string::npos, log.find("HCIS: resynchronising the receiver after impossible header")) << log;
  EXPECT_NE(std::string::npos, log.find("HCIS: receiver back in step after dropping"));
  expect_no_violations(*sim_);
}

TEST_F(Faults, CutHeaderIsGivenUpAtTheCommandTimeOut) {
  start_kvld({"-hb", "0"});
  ASSERT_TRUE(wait_ready()) << log_text();
  int fd = kvl_e2e::gps_connect(gps_port_);
  ASSERT_GE(fd, 0);
  // A Command Complete header whose body never comes: the answers to the
  // next command go into it and are lost.
  ASSERT_TRUE(sim_->Ok("raw 040e20"));
  Bytes a = gps_cmd(0xFF, 0, 0x21), b = gps_cmd(0xFF, 0, 0x42);
  ASSERT_EQ(8, write(fd, a.data(), a.size()));
  // After the command's time-out the receiver is back in step: the next
  // command's answer and its echo arrive whole.
  ASSERT_TRUE(wait_for([&] { return log_text().find("command timeout") != std::string::npos; }, 30s));
  for (uint8_t seed : {0x42, 0x43, 0x44}) {
    b = gps_cmd(0xFF, 0, seed);
    ASSERT_EQ(8, write(fd, b.data(), b.size()));
    EXPECT_TRUE(gps_echo_arrives(fd, b, 20s)) << int(seed);
  }
  close(fd);
  EXPECT_EQ(1u, count_of(log_text(), "command timeout")) << "one answer lost, no more";
  EXPECT_NE(std::string::npos, log_text().find("HCIS: resynchronising the receiver after a command timed out"));
  expect_reset_brings_up(*sim_);
  expect_no_violations(*sim_);
}

TEST_F(Faults, UartThatCannotBeOpenedIsRetriedWithBackOffUntilItAppears) {
  const std::string late = root_->path() + "/dev/ttyLATE";
  std::filesystem::remove(late);
  start_kvld({"-hb", "0", "-hp", "/dev/ttyLATE"});
  ASSERT_TRUE(wait_for([&] { return log_text().find("HCIS: unable to open the UART port") != std::string::npos; },
                       30s)) << log_text();
  // Absent for a while: tried again with back-off (1, 2, 4 s), nothing
  // written anywhere, no tick kept running for it: from one retry to the
  // next (2 s) the daemon's main thread, which runs the tick, wakes a few
  // times, not 100 times a second.
  auto retries = [&] { return count_of(log_text(), "still cannot be opened"); };
  ASSERT_TRUE(wait_for([&] { return retries() >= 1; }, 30s)) << log_text();
  const std::map<int, unsigned long> before = voluntary_switches(pid_);
  const size_t first = retries();
  ASSERT_TRUE(wait_for([&] { return retries() > first; }, 30s)) << log_text();
  const std::map<int, unsigned long> after = voluntary_switches(pid_);
  ASSERT_TRUE(before.count(pid_) && after.count(pid_));
  unsigned long all = 0;
  for (const auto& [tid, n] : after)
    if (before.count(tid)) all += n - before.at(tid);
  std::printf("between two retries: %lu main-thread wake-ups, %lu in all %zu threads\n",
              after.at(pid_) - before.at(pid_), all, after.size());
  EXPECT_LE(after.at(pid_) - before.at(pid_), 10u);
  EXPECT_LE(all, 20u);
  std::string log = log_text();
  size_t lines = count_of(log, "\n");
  EXPECT_GE(count_of(log, "still cannot be opened"), 1u);
  EXPECT_LE(count_of(log, "still cannot be opened"), 3u);
  EXPECT_EQ(0u, count_of(log, "USERIAL_Write"));
  std::this_thread::sleep_for(2s);
  EXPECT_LT(count_of(log_text(), "\n") - lines, 20u) << "the daemon idles while the UART is absent";
  EXPECT_EQ(0, kill(pid_, 0));
  // The UART appears: opened at the next try, and the controller is
  // brought up.
  ASSERT_EQ(0, symlink(std::filesystem::read_symlink(root_->path() + "/dev/ttyHS0").c_str(), late.c_str()));
  EXPECT_TRUE(wait_ready(60s)) << log_text();
  EXPECT_NE(std::string::npos, log_text().find("HCIS: the transport to the controller is open again"));
  expect_no_violations(*sim_);
  stop_kvld();
  std::filesystem::remove(late);
}

TEST_F(Faults, ControllerThatRestartsAt115200IsFoundAndBroughtUpAgain) {
  start_kvld({"-hb", "460800"});
  ASSERT_TRUE(wait_ready()) << log_text();
  ASSERT_EQ("460800", sim_->Status()["host_speed"]);
  int fd = kvl_e2e::gps_connect(gps_port_);
  ASSERT_GE(fd, 0);
  // The controller restarts on its own, back at 115200 baud: the host's
  // commands arrive garbled and nothing answers them.
  ASSERT_TRUE(sim_->Ok("power 0"));
  ASSERT_TRUE(sim_->Ok("power 1"));
  ASSERT_TRUE(sim_->Ok("commands clear"));
  for (uint8_t seed : {0x31, 0x32}) {
    Bytes c = gps_cmd(0xFF, 0, seed);
    ASSERT_EQ(8, write(fd, c.data(), c.size()));
    std::this_thread::sleep_for(100ms);
  }
  // Two time-outs in a row: both sides back to 115200, a fresh bring-up.
  EXPECT_TRUE(wait_for([&] {
    auto st = sim_->Status();
    auto c = commands(*sim_);
    int reset = index_of(c, 0x0C03);
    return st["host_speed"] == "115200" && st["speed"] == "115200" && reset >= 0 &&
           index_of(c, 0x1003, reset) > reset;
  }, 60s)) << sim_->Command("status") << log_text();
  EXPECT_NE(std::string::npos, log_text().find("assuming it lost the speed"));
  // Working again: a GPS command goes through and comes back.
  const std::string garbled = sim_->Status()["garbled_in"];
  Bytes d = gps_cmd(0xFF, 0, 0x33);
  ASSERT_EQ(8, write(fd, d.data(), d.size()));
  EXPECT_TRUE(gps_echo_arrives(fd, d, 30s));
  close(fd);
  auto st = sim_->Status();
  EXPECT_EQ(garbled, st["garbled_in"]);
  EXPECT_EQ("0", st["credit_violations"]);
  expect_only_garbled(*sim_);
}

TEST_F(Faults, LaunchRamAnswerCutShortEndsAtMatchedSpeeds) {
  // The patched controller restarts at 115200 while the host, told of a
  // failed launch by the cut answer, stays at the working speed.
  write_file("system/bin/ZTV7310.hcd", hcd_of(pattern(100, 5)));
  start_kvld({"-hb", "460800"});
  ASSERT_TRUE(sim_->WaitStatus("power", "1"));
  ASSERT_TRUE(sim_->Ok("fault truncate fc4e 0 times=1"));
  EXPECT_TRUE(wait_for([&] {
    auto st = sim_->Status();
    return srv_active() && st["speed"] == st["host_speed"];
  }, 90s)) << sim_->Command("status") << log_text();
  auto st = sim_->Status();
  EXPECT_EQ("115200", st["host_speed"]);
  EXPECT_EQ("0", st["credit_violations"]);
  // Working: a GPS command goes through and comes back.
  int fd = kvl_e2e::gps_connect(gps_port_);
  ASSERT_GE(fd, 0);
  Bytes d = gps_cmd(0xFF, 0, 0x35);
  ASSERT_EQ(8, write(fd, d.data(), d.size()));
  EXPECT_TRUE(gps_echo_arrives(fd, d, 30s));
  close(fd);
  expect_only_garbled(*sim_);
}

// The controller reached through the HCI TCP tunnel.
class TunnelFaults : public SimKvld {
 protected:
  static void SetUpTestSuite() {
    tunnel_port_ = kvl_test::free_port();
    start_sim(tunnel_port_);
  }
  static inline int tunnel_port_ = 0;
};

TEST_F(TunnelFaults, PeerThatGoesAwayIsReconnectedAndTheControllerBroughtUpAgain) {
  property_set("service.zntv.bt.hwtun_port", std::to_string(tunnel_port_).c_str());
  start_kvld({"-hb", "0", "-hwtun", "127.0.0.1"});
  ASSERT_TRUE(wait_ready()) << log_text();
  ASSERT_EQ("1", sim_->Status()["tunnel"]);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(sim_->Ok("commands clear"));
    ASSERT_TRUE(sim_->Ok("tunnel-close"));
    // Reported lost, connected again, and brought up from a reset.
    EXPECT_TRUE(wait_for([&] {
      auto c = commands(*sim_);
      int reset = index_of(c, 0x0C03);
      return reset >= 0 && index_of(c, 0xFC79, reset) > reset;
    }, 30s)) << sim_->Command("commands") << log_text();
    EXPECT_EQ(0, kill(pid_, 0)) << "still running";
  }
  std::string log = log_text();
  EXPECT_NE(std::string::npos, log.find("HCIS: the transport to the controller is lost"));
  EXPECT_NE(std::string::npos, log.find("HCIS: the transport to the controller is open again"));
  expect_no_violations(*sim_);
}

TEST_F(TunnelFaults, StopIsHonouredWhileTheTunnelConnectsOrListens) {
  struct Case {
    const char* addr;
    const char* waiting;  // what the tunnel prints while it waits
  };
  const Case cases[] = {{"127.0.0.1", "Connecting to [127.0.0.1:"}, {"0.0.0.0", "Starting listener"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.addr);
    // A port no one serves: the simulator's tunnel is elsewhere.
    property_set("service.zntv.bt.hwtun_port", std::to_string(kvl_test::free_port()).c_str());
    property_set("service.zntv.bt.kvld", "0");
    start_kvld({"-hb", "0", "-hwtun", c.addr});
    ASSERT_TRUE(wait_for([&] { return out_text().find(c.waiting) != std::string::npos; }, 30s)) << out_text();
    std::this_thread::sleep_for(300ms);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(0, kvl_e2e::stop_kvld(pid_));
    pid_ = -1;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, under_emulator() ? 4s : 3s);
    char v[PROPERTY_VALUE_MAX];
    property_get("service.zntv.bt.kvld", v, "");
    EXPECT_STREQ("0", v);
  }
}

}  // namespace
