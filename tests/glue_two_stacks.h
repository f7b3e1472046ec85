// The profile glue in the daemon itself, driven as the framework drives
// it: kvld on controller a with its client interface (the test is the
// framework's Bluetooth service and profile clients), a whole stack on
// controller b as the peer device. Both controllers' traffic is captured.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "adaptation/kvl-if/client/kvlif_client.h"
#include "adaptation/kvl-if/server/kvl_ifs_dtun.h"
#include "kvld_child.h"
#include "dtun_framework.h"
#include "kvlsim_client.h"
#include "sim_kvld_fixture.h"
#include "platform/testing/kvl_test_util.h"
#include "platform/util/byte_stream.h"
#include "stack_peer.h"
#include "trace/tshark_test_util.h"
#include "two_stacks.h"

namespace kvl_glue {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;
inline const std::string kAddrA = "02:4B:56:00:00:0A";
inline const Bytes kAddrB = {0x02, 0x4B, 0x56, 0x00, 0x00, 0x0B};

class GlueTwoStacks : public ::testing::Test {
 protected:
  // Files and properties of a's device root before anything starts.
  virtual void prepare_root() {}
  void SetUp() override {
    kvlsim::SimOptions o = kvl_peer::two_stack_air(root_, {"btsnoop=" + cap(1)}, {"btsnoop=" + cap(0)});
    kvl_e2e::handset_a_properties(root_);
    prepare_root();
    sim_ = std::make_unique<kvlsim::SimProcess>(o);
    std::string err;
    ASSERT_TRUE(sim_->Start(&err)) << err;
    b_ = std::make_unique<kvl_peer::StackPeer>(root_.path() + "/b", "b");
    ASSERT_TRUE(b_->Start(&err)) << err;
    ASSERT_TRUE(b_->Ok("set_connectable connectable"));
    ASSERT_TRUE(b_->Ok("sec_confirm accept"));
    pid_ = kvl_e2e::start_handset_a(root_);
    ASSERT_GT(pid_, 0);
    base_ = root_.path() + "/a/zntv.bt.kvlif";
    ASSERT_TRUE(kvl_e2e::handset_a_up(root_)) << log();
    ASSERT_TRUE(kvl_test::wait_for([&] { return kvlif::register_sub(base_, SUB_DTUN, &dtun_) == 0; }, 10s)) << log();
    reader_ = std::thread([this] { answer_pairing(); });
  }
  void TearDown() override { stop_all(); }
  // Stops everything and checks the simulator's violation counters.
  void stop_all() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    for (int* fd : owned_fds_)
      if (*fd >= 0) {
        close(*fd);
        *fd = -1;
      }
    if (dtun_ >= 0) close(dtun_);
    dtun_ = -1;
    if (pid_ > 0) {
      EXPECT_TRUE(kvl_e2e::stdin_untouched(pid_)) << "the daemon closed a descriptor it never opened";
      EXPECT_NE(-1, kvl_e2e::stop_kvld(pid_));
      pid_ = -1;
    }
    if (b_) {
      EXPECT_TRUE(b_->Stop()) << b_->Diagnostics();
      b_.reset();
    }
    if (sim_) {
      EXPECT_EQ("", sim_->Violations()) << "host faults the simulator counted";
      sim_->Stop();
      sim_.reset();
    }
  }
  std::string cap(int i) { return root_.path() + (i == 0 ? "/a.btsnoop" : "/b.btsnoop"); }
  std::string tshark(const std::string& filter, const std::string& field, const std::string& opts = "") {
    return kvl::test::run("tshark -r '" + cap(0) + "' " + opts + " -Y '" + filter + "' -T fields -e " + field +
                          " 2>/dev/null");
  }
  std::string log() {
    std::string s = log_all();
    return s.size() > 6000 ? s.substr(s.size() - 6000) : s;
  }
  bool log_has(const std::string& text, std::chrono::milliseconds within) {
    return kvl_test::wait_for([&] { return log_all().find(text) != std::string::npos; }, within);
  }
  size_t log_count(const std::string& text) {
    const std::string s = log_all();
    size_t n = 0;
    for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++n;
    return n;
  }
  std::string log_all() {
    std::ifstream in(root_.path() + "/a/kvld.log");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  // The framework's Bluetooth service: yes to every pairing question.
  void answer_pairing() {
    while (!stop_) {
      auto f = kvlif::read_frame(dtun_, 200);
      if (!f || f->id != KVLIF_DTUN_SIGNAL_EVT || f->payload.size() < 4) continue;
      kvl::ByteReader r(f->payload);
      const uint16_t id = r.u16le();
      kvl_e2e::answer_yes(dtun_, id, Bytes(f->payload.begin() + 4, f->payload.end()));
    }
  }
  // Registers the client of sub on *fd once the glue has registered it
  // (closed at the end), then makes the handset connectable.
  void attach(uint16_t sub, int* fd) {
    owned_fds_.push_back(fd);
    ASSERT_TRUE(kvl_test::wait_for(
        [&] {
          if (*fd >= 0) close(*fd);
          return kvlif::register_sub(base_, sub, fd) == 0;
        },
        20s))
        << log();
    ASSERT_NO_FATAL_FAILURE(make_connectable());
  }
  // The framework makes the handset connectable once the profiles are up
  // (a mode set before kvld hides the handset at their start is undone),
  // until the controller page-scans and keeps doing so.
  void make_connectable() {
    ASSERT_TRUE(kvl_e2e::wait_profiles_started(*sim_)) << log();
    auto page_scan = [&] { return (strtol(sim_->Status()["scan"].c_str(), nullptr, 16) & 0x02) != 0; };
    bool scanning = false;
    for (int i = 0; i < 5 && !scanning; ++i) {
      ASSERT_TRUE(kvl_e2e::dtun_call(dtun_, DTUN_METHOD_DM_SET_MODE, {1}));
      scanning = kvl_test::wait_for(page_scan, 10s) && !kvl_test::wait_for([&] { return !page_scan(); }, 500ms);
    }
    ASSERT_TRUE(scanning) << log();
  }
  // The next frame on fd with the id; the ids of frames skipped on the
  // way go to *skipped when given.
  std::optional<kvlif::Frame> next_on(int fd, uint16_t id, std::chrono::milliseconds within = 20s,
                                      std::vector<uint16_t>* skipped = nullptr) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
      auto f = kvlif::read_frame(fd, 200);
      if (!f) continue;
      if (f->id == id) return f;
      if (skipped) skipped->push_back(f->id);
    }
    return std::nullopt;
  }

  kvl_test::TempDeviceRoot root_;
  std::unique_ptr<kvlsim::SimProcess> sim_;
  std::unique_ptr<kvl_peer::StackPeer> b_;
  pid_t pid_ = -1;
  int dtun_ = -1;
  std::string base_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::vector<int*> owned_fds_;
};

}  // namespace kvl_glue
