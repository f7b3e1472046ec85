// The daemon on the simulated controller as two processes: a fixture
// that starts one kvlsim for a whole suite and one kvld per test in its
// device root, and helpers that read the commands the controller received.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "kvld_child.h"
#include "kvld_profiles.h"
#include "kvlsim_client.h"
#include "platform/android/properties.h"
#include "platform/testing/kvl_test_util.h"

namespace kvl_e2e {

using kvl_test::split_words;
using kvl_test::wait_for;
using kvlsim::Bytes;
using namespace std::chrono_literals;

inline bool under_emulator() {
  const char* e = std::getenv("KVL_EMULATOR");
  return e && *e;
}

// Commands of the simulator's record, each "opcode(le) len params" in hex.
inline std::vector<std::string> commands(kvlsim::SimProcess& sim) {
  std::string r = sim.Command("commands");
  auto w = split_words(r);
  if (!w.empty()) w.erase(w.begin());
  return w;
}
inline std::string opcode_hex(uint16_t op) {
  char b[5];
  snprintf(b, sizeof(b), "%02x%02x", op & 0xFF, op >> 8);
  return b;
}
inline int count_op(const std::vector<std::string>& cmds, uint16_t op) {
  int n = 0;
  for (auto& c : cmds) n += c.rfind(opcode_hex(op), 0) == 0;
  return n;
}
inline int index_of(const std::vector<std::string>& cmds, uint16_t op, int from = 0) {
  for (int i = from; i < int(cmds.size()); ++i)
    if (cmds[size_t(i)].rfind(opcode_hex(op), 0) == 0) return i;
  return -1;
}

class SimKvld : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { start_sim(0); }
  // The simulator for the suite; tunnel_port: its HCI tunnel (0: none);
  // settings: the controller's own "key=value" settings.
  static void start_sim(int tunnel_port, const std::vector<std::string>& settings = {}) {
    root_ = new kvl_test::TempDeviceRoot();
    root_->write("sys/power/wake_lock", "");
    root_->write("sys/power/wake_unlock", "");
    kvlsim::SimOptions o;
    o.work_dir = root_->path();
    o.controllers[0].root = root_->path();
    o.controllers[0].tunnel_port = tunnel_port;
    o.controllers[0].settings = settings;
    sim_ = new kvlsim::SimProcess(o);
    std::string err;
    ASSERT_TRUE(sim_->Start(&err)) << err;
  }
  static void TearDownTestSuite() {
    if (sim_) sim_->Stop();
    delete sim_;
    delete root_;
    sim_ = nullptr;
    root_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(nullptr, sim_);
    std::filesystem::remove_all(root_->path() + "/system/bin");
    std::filesystem::create_directories(root_->path() + "/system/bin");
    property_set("service.zntv.bt.mac", "000000000000");
    property_set("service.zntv.bt.srv_active", "0");
    property_set("service.zntv.bt.activation", "0");
    ASSERT_TRUE(sim_->Ok("faults clear"));
    ASSERT_TRUE(sim_->Ok("silence off"));
    gps_port_ = kvl_test::free_port();
  }
  // The simulator is shared by the suite: each test ends with no host
  // fault counted, and the next one starts from zero.
  void TearDown() override {
    stop_kvld();
    if (sim_) {
      std::string v = sim_->Violations();
      EXPECT_EQ("", v) << "host faults the simulator counted";
      if (!v.empty()) report_violation_context();
      sim_->ClearViolations();
    }
  }

  void start_kvld(const std::vector<std::string>& args) {
    ASSERT_TRUE(sim_->Ok("commands clear"));
    log_ = root_->path() + "/kvld.log";
    std::filesystem::remove(log_);
    kvl_e2e::KvldChild c;
    c.args = {"-hp", "/dev/ttyHS0"};  // under the device root
    c.args.insert(c.args.end(), args.begin(), args.end());
    c.log_path = log_;
    c.out_path = root_->path() + "/kvld.out";
    c.env = {{"KVL_GPS_PORT", std::to_string(gps_port_)}};
    pid_ = kvl_e2e::start_kvld(c);
  }

  void stop_kvld() {
    if (pid_ <= 0) return;
    bool done = kvl_e2e::stop_kvld(pid_) != -1;
    pid_ = -1;
    EXPECT_TRUE(done);
    EXPECT_TRUE(sim_->WaitStatus("power", "0"));
  }

  static bool srv_active() {
    char v[PROPERTY_VALUE_MAX];
    property_get("service.zntv.bt.srv_active", v, "0");
    return std::string(v) == "1";
  }
  // The device manager reported the controller up and the application
  // task started its base modules.
  bool wait_ready(std::chrono::seconds d = 40s) { return wait_for(srv_active, d); }

  std::string out_text() {
    std::ifstream in(root_->path() + "/kvld.out");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // What a failed teardown needs to find the cause: the controller's
  // command record and the end of the daemon's log.
  void report_violation_context() {
    std::string cmds;
    for (const std::string& c : commands(*sim_)) cmds += c.substr(0, 4) + " ";
    std::string log = log_text();
    size_t at = log.size();
    for (int lines = 0; at != std::string::npos && at > 0 && lines < 200; ++lines) at = log.rfind('\n', at - 1);
    ADD_FAILURE() << "commands (opcode bytes little-endian): " << cmds << "\nthe daemon's log, last lines:\n"
                  << log.substr(at == std::string::npos ? 0 : at);
  }

  std::string log_text() {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  void write_file(const std::string& rel, const Bytes& b) {
    std::ofstream(root_->path() + "/" + rel, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                                     std::streamsize(b.size()));
  }

  static inline kvl_test::TempDeviceRoot* root_ = nullptr;
  static inline kvlsim::SimProcess* sim_ = nullptr;
  pid_t pid_ = -1;
  std::string log_;
  int gps_port_ = 0;
};

// The same suite with the simulated AMP controller's HCI packets captured
// to capture(), removed when the suite ends.
class SimKvldAmpCapture : public SimKvld {
 protected:
  static std::string capture() {
    return std::filesystem::temp_directory_path() / ("kvld_amp_" + std::to_string(getpid()) + ".btsnoop");
  }
  static void SetUpTestSuite() { start_sim(0, {"amp_btsnoop=" + capture()}); }
  static void TearDownTestSuite() {
    SimKvld::TearDownTestSuite();
    std::filesystem::remove(capture());
  }
};

inline Bytes pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 7);
  return b;
}

inline Bytes gps_cmd(uint8_t type, uint8_t n4, uint8_t seed) {
  size_t len = type == 0xFF ? 8 : 12 + 4 * size_t(n4);
  Bytes c(len);
  c[0] = type;
  if (type == 0xFE) c[1] = n4;
  for (size_t i = (type == 0xFE ? 2 : 1); i + 1 < len; ++i) c[i] = uint8_t(seed + i);
  c[len - 1] = 0xFC;
  return c;
}

inline Bytes gps_received(kvlsim::SimProcess& sim) {
  auto w = split_words(sim.Command("gps-received"));
  Bytes all;
  for (size_t i = 1; i < w.size(); ++i) {
    Bytes b = kvlsim::FromHex(w[i]);
    all.insert(all.end(), b.begin(), b.end());
  }
  return all;
}

inline void put_le32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// An HCD file writing image from 0x85D00 in records of at most 200 bytes.
inline Bytes hcd_of(const Bytes& image, bool launch = true) {
  Bytes f;
  for (size_t off = 0; off < image.size(); off += 200) {
    size_t n = std::min<size_t>(200, image.size() - off);
    f.push_back(0x4C);
    f.push_back(0xFC);
    f.push_back(uint8_t(n + 4));
    put_le32(f, uint32_t(0x85D00 + off));
    f.insert(f.end(), image.begin() + long(off), image.begin() + long(off + n));
  }
  if (launch) {
    f.insert(f.end(), {0x4E, 0xFC, 4});
    put_le32(f, 0xFFFFFFFF);
  }
  return f;
}

}  // namespace kvl_e2e
