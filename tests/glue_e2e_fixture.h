// A profile's glue in the daemon itself, driven as the framework drives
// it: kvld on controller a with its client interface (the test is the
// framework's Bluetooth service on DTUN, answering pairing and
// authorisation yes, and the profiles' clients), a whole stack on
// controller b as the remote side. Both controllers' traffic is captured,
// cap(0) a's and cap(1) b's. TearDown (or stop_all before it) stops
// everything, checking on the way that the daemon left its stdin alone
// and at the end the simulator's violation counters.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "adaptation/kvl-if/client/kvlif_client.h"
#include "adaptation/kvl-if/server/kvl_ifs_dtun.h"
#include "kvld_child.h"
#include "dtun_framework.h"
#include "sim_kvld_fixture.h"
#include "kvlsim_client.h"
#include "platform/testing/kvl_test_util.h"
#include "platform/util/byte_stream.h"
#include "stack_peer.h"
#include "trace/testing/btsnoop_test_util.h"
#include "trace/testing/tshark_test_util.h"
#include "two_stacks.h"

namespace kvl_e2e {

class GlueKvld : public ::testing::Test {
 protected:
  using Bytes = std::vector<uint8_t>;

  // With a sub-system, the test registers as its client (client_) in SetUp.
  explicit GlueKvld(int sub = -1) : sub_(sub) {}
  // Files and properties of a's device root before anything starts.
  virtual void prepare_root() {}

  void SetUp() override {
    using namespace std::chrono_literals;
    std::vector<std::string> a_settings = a_settings_;
    a_settings.push_back("btsnoop=" + cap(0));
    kvlsim::SimOptions o = kvl_peer::two_stack_air(root_, {"btsnoop=" + cap(1)}, a_settings);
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
    ASSERT_EQ(0, kvlif::register_sub(base_, SUB_DTUN, &dtun_)) << log();
    if (sub_ >= 0) {
      ASSERT_EQ(0, kvlif::register_sub(base_, sub_, &client_)) << log();
    }
    start_reader();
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
    for (int* fd : {&dtun_, &client_})
      if (*fd >= 0) {
        close(*fd);
        *fd = -1;
      }
    StopKvld();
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
  void StopKvld() {
    if (pid_ > 0) {
      EXPECT_TRUE(stdin_untouched(pid_)) << "the daemon closed a descriptor it never opened";
      EXPECT_NE(-1, stop_kvld(pid_));
    }
    pid_ = -1;
  }
  std::string cap(int i) { return root_.path() + (i == 0 ? "/a.btsnoop" : "/b.btsnoop"); }
  // The field of the frames of a's capture that match the filter.
  std::string tshark(const std::string& filter, const std::string& field, const std::string& opts = "") {
    return kvl::test::run("tshark -r '" + cap(0) + "' " + opts + " -Y '" + filter + "' -T fields -e " + field +
                          " 2>/dev/null");
  }
  // The scan settings a's host wrote (Write Scan Enable), in order, a
  // setting written again at once counted once. The capture is written
  // record by record, so this may be read while the daemons run.
  std::vector<int> scan_writes() {
    std::vector<int> v;
    for (const kvl::test::SnoopRecord& r : kvl::test::parse_snoop(kvl::test::read_file(cap(0))).records) {
      const std::vector<UINT8>& h4 = r.data;
      if ((r.flags & 1) != 0 || h4.size() < 5 || h4[0] != 0x01 || h4[1] != 0x1A || h4[2] != 0x0C) continue;
      if (v.empty() || v.back() != h4[4]) v.push_back(h4[4]);
    }
    return v;
  }
  // Every frame of both captures decodes in tshark with the decode-as
  // rules given: none malformed, no expert error (capture_faults).
  void ExpectCapturesClean(const std::vector<std::string>& decode_as = {}) {
    for (int i : {0, 1}) {
      SCOPED_TRACE(cap(i));
      EXPECT_EQ("", kvl::test::capture_faults(cap(i), decode_as));
    }
  }
  std::string whole_log() {
    std::ifstream in(root_.path() + "/a/kvld.log");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  std::string log_all() { return whole_log(); }
  std::string log() {
    const std::string s = whole_log();
    return s.size() > 6000 ? s.substr(s.size() - 6000) : s;
  }
  std::string diag() { return log() + "\n" + b_->Diagnostics(); }
  bool log_has(const std::string& text, std::chrono::milliseconds within) {
    return kvl_test::wait_for([&] { return whole_log().find(text) != std::string::npos; }, within);
  }
  size_t log_count(const std::string& text) { return kvl_test::count_of(whole_log(), text); }
  void method(uint16_t id, const Bytes& params) { kvl_e2e::dtun_call(dtun_, id, params); }
  // The framework makes a connectable, and goes on once the search it
  // asks for next has ended (dtun_set_mode_then_search): the controller
  // page-scans then.
  bool MakeConnectable() { return kvl_e2e::dtun_call(dtun_, DTUN_METHOD_DM_SET_MODE, {1}) && Searched(); }
  // A search of the framework's has ended (dtun_search); the signals on
  // the way are passed over.
  bool Searched() {
    using namespace std::chrono_literals;
    if (!kvl_e2e::dtun_search(dtun_)) return false;
    for (;;) {
      auto s = signal(30s);
      if (!s) return false;
      if (s->first == DTUN_SIG_DM_DISCOVERY_COMPLETE) return true;
    }
  }
  void make_connectable() { ASSERT_TRUE(MakeConnectable()) << log(); }
  // Registers the client of sub on *fd (closed at the end): the daemon,
  // serving, has the sub-systems of its profiles registered. Then makes
  // the handset connectable.
  void attach(uint16_t sub, int* fd) {
    owned_fds_.push_back(fd);
    ASSERT_EQ(0, kvlif::register_sub(base_, sub, fd)) << log();
    ASSERT_NO_FATAL_FAILURE(make_connectable());
  }
  std::string ev(const std::string& prefix, int secs = 30) { return b_->WaitEvent(prefix, std::chrono::seconds(secs)); }
  // The next DTUN signal other than the pairing ones the reader answers: id, parameters.
  std::optional<std::pair<uint16_t, Bytes>> signal(std::chrono::milliseconds t = std::chrono::seconds(20)) {
    const auto end = std::chrono::steady_clock::now() + t;
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard<std::mutex> g(sig_mu_);
        if (!signals_.empty()) {
          auto s = signals_.front();
          signals_.pop_front();
          return s;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }
  // The next frame on fd with the id; the ids of frames skipped on the
  // way go to *skipped when given.
  std::optional<kvlif::Frame> next_on(int fd, uint16_t id, std::chrono::milliseconds within = std::chrono::seconds(20),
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
  int sub_;
  int dtun_ = -1, client_ = -1;
  std::string base_;
  std::vector<std::string> a_settings_;  // more scenario keys of a's controller, set before SetUp

 private:
  // The Bluetooth service says yes to pairing and authorisation; the
  // other signals wait for signal().
  void start_reader() {
    reader_ = std::thread([this] {
      while (!stop_) {
        auto f = kvlif::read_frame(dtun_, 200);
        if (!f || f->id != KVLIF_DTUN_SIGNAL_EVT || f->payload.size() < 4) continue;
        kvl::ByteReader r(f->payload);
        const uint16_t id = r.u16le();
        Bytes p(f->payload.begin() + 4, f->payload.end());
        if (!kvl_e2e::answer_yes(dtun_, id, p)) {
          std::lock_guard<std::mutex> g(sig_mu_);
          signals_.emplace_back(id, std::move(p));
        }
      }
    });
  }
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex sig_mu_;
  std::deque<std::pair<uint16_t, Bytes>> signals_;
  std::vector<int*> owned_fds_;
};

// The test as one profile's client on its sub-system, registered in SetUp.
class GlueE2e : public GlueKvld {
 protected:
  explicit GlueE2e(int sub) : GlueKvld(sub) {}
  // Device-root files the daemon needs before it starts.
  virtual void Prepare() {}

 private:
  void prepare_root() final {
    root_.write("a/dev/uinput", "");
    Prepare();
  }
};

}  // namespace kvl_e2e
