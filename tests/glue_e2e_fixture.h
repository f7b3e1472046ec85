// A profile's glue in the daemon itself, driven as the framework drives
// it: kvld on controller a with its client interface (the test is the
// profile's client on its sub-system and the Bluetooth service on DTUN,
// answering pairing and authorisation yes), a whole stack on controller b
// as the remote side. TearDown stops both and checks the simulator's
// violation counters.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <deque>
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
#include "trace/tshark_test_util.h"
#include "two_stacks.h"

namespace kvl_e2e {

class GlueE2e : public ::testing::Test {
 protected:
  using Bytes = std::vector<uint8_t>;

  explicit GlueE2e(int sub) : sub_(sub) {}
  // Device-root files the daemon needs before it starts.
  virtual void Prepare() {}

  void SetUp() override {
    using namespace std::chrono_literals;
    std::vector<std::string> a_settings = a_settings_;
    a_settings.push_back("btsnoop=" + cap(1));
    kvlsim::SimOptions o = kvl_peer::two_stack_air(root_, {"btsnoop=" + cap(0)}, a_settings);
    kvl_e2e::handset_a_properties(root_);
    root_.write("a/dev/uinput", "");
    Prepare();
    sim_ = std::make_unique<kvlsim::SimProcess>(o);
    std::string err;
    ASSERT_TRUE(sim_->Start(&err)) << err;
    b_ = std::make_unique<kvl_peer::StackPeer>(root_.path() + "/b", "b");
    ASSERT_TRUE(b_->Start(&err)) << err;
    ASSERT_TRUE(b_->Ok("set_connectable connectable"));
    ASSERT_TRUE(b_->Ok("sec_confirm accept"));
    pid_ = kvl_e2e::start_handset_a(root_);
    ASSERT_GT(pid_, 0);
    const std::string base = root_.path() + "/a/zntv.bt.kvlif";
    ASSERT_TRUE(kvl_e2e::handset_a_up(root_)) << log();
    ASSERT_TRUE(kvl_test::wait_for([&] { return kvlif::register_sub(base, SUB_DTUN, &dtun_) == 0; }, 10s)) << log();
    ASSERT_TRUE(kvl_test::wait_for([&] { return kvlif::register_sub(base, sub_, &client_) == 0; }, 10s)) << log();
    start_reader();
  }
  void TearDown() override {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (dtun_ >= 0) close(dtun_);
    if (client_ >= 0) close(client_);
    StopKvld();
    if (b_) {
      EXPECT_TRUE(b_->Stop()) << b_->Diagnostics();
    }
    if (sim_) {
      EXPECT_EQ("", sim_->Violations()) << "host faults the simulator counted";
      sim_->Stop();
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
  std::string whole_log() {
    std::ifstream in(root_.path() + "/a/kvld.log");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }
  std::string log() {
    const std::string s = whole_log();
    return s.size() > 6000 ? s.substr(s.size() - 6000) : s;
  }
  std::string diag() { return log() + "\n" + b_->Diagnostics(); }
  void method(uint16_t id, const Bytes& params) { kvl_e2e::dtun_call(dtun_, id, params); }
  // The framework makes a connectable and waits until its controller scans.
  bool MakeConnectable() {
    if (!kvl_e2e::wait_profiles_started(*sim_)) return false;
    method(DTUN_METHOD_DM_SET_MODE, {1});
    return kvl_test::wait_for([&] {
      std::string v = sim_->Status(0)["scan"];
      return !v.empty() && (std::stoi(v) & 2) == 2;
    });
  }
  // No frame of the capture malformed in tshark, with the decode-as given.
  void ExpectNoneMalformed(const std::string& decode, const std::string& extra_filter = "") {
    for (int i : {0, 1}) {
      SCOPED_TRACE(cap(i));
      EXPECT_EQ("", kvl::test::run("tshark -r '" + cap(i) + "'" + decode + " -Y '_ws.malformed" + extra_filter +
                                   "' -T fields -e frame.number -e _ws.col.Info 2>/dev/null"));
    }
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

  kvl_test::TempDeviceRoot root_;
  std::unique_ptr<kvlsim::SimProcess> sim_;
  std::unique_ptr<kvl_peer::StackPeer> b_;
  pid_t pid_ = -1;
  int sub_;
  int dtun_ = -1, client_ = -1;
  std::vector<std::string> a_settings_;  // more scenario keys of a's controller, set before SetUp

 private:
  // The Bluetooth service says yes to pairing and authorisation.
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
};

}  // namespace kvl_e2e
