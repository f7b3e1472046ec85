// kvld as a process on the simulated controller, driven through DTUN as
// the framework drives it: a suite fixture with devices the simulator
// plays on the air, and helpers for method calls and signals.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "adaptation/kvl-if/client/kvlif_client.h"
#include "adaptation/kvl-if/server/kvl_ifs_dtun.h"
#include "sim_kvld_fixture.h"

namespace kvl_btl {

using kvl_e2e::Bytes;
using namespace std::chrono_literals;

struct Signal {
  uint16_t id = 0;
  Bytes params;
};

// One attribute entry of a complete record as SDP_ADD_RECORD takes it:
// length, the id's header and id, then the value with its header.
inline Bytes sdp_attr(uint16_t id, const Bytes& value_with_header) {
  Bytes e;
  uint16_t n = uint16_t(3 + value_with_header.size());
  e.push_back(uint8_t(n));
  e.push_back(uint8_t(n >> 8));
  e.push_back(0x09);
  e.push_back(uint8_t(id >> 8));
  e.push_back(uint8_t(id));
  e.insert(e.end(), value_with_header.begin(), value_with_header.end());
  return e;
}

class BtlSim : public kvl_e2e::SimKvld {
 protected:
  // The simulator for the suite, with these "[remote]" sections.
  static void start_sim_with(const std::string& remotes) {
    root_ = new kvl_test::TempDeviceRoot();
    root_->write("sys/power/wake_lock", "");
    root_->write("sys/power/wake_unlock", "");
    kvlsim::SimOptions o;
    o.work_dir = root_->path();
    if (!remotes.empty()) {
      root_->write("scenario", "[controller]\n" + remotes);
      o.scenario = root_->path() + "/scenario";
    }
    o.controllers[0].root = root_->path();
    sim_ = new kvlsim::SimProcess(o);
    std::string err;
    ASSERT_TRUE(sim_->Start(&err)) << err;
  }
  void SetUp() override {
    SimKvld::SetUp();
    // Clients of this test's own user are let in.
    property_set("service.zntv.bt.kvlif_uids", std::to_string(getuid()).c_str());
    base_ = root_->path() + "/zntv.bt.kvlif";
  }
  void TearDown() override {
    if (dtun_ >= 0) close(dtun_);
    SimKvld::TearDown();
  }
  void start_and_attach() {
    start_kvld({"-hb", "0"});
    // Serving, the daemon takes the framework's registration at once.
    ASSERT_TRUE(wait_ready()) << log_text();
    ASSERT_EQ(0, kvlif::register_sub(base_, SUB_DTUN, &dtun_)) << log_text();
  }
  // Runs the test client tool on a script against this test's daemon; its
  // exit status and output lines.
  int run_client(const std::string& script_text, std::vector<std::string>* lines) {
    std::string script = root_->path() + "/client.script";
    std::ofstream(script) << script_text;
    std::string out = root_->path() + "/client.out";
    std::string cmd = std::string(getenv("KVLIF_CLIENT_BIN")) + " -r " + root_->path() + " <" + script + " >" + out;
    if (const char* emu = getenv("KVL_EMULATOR"); emu && *emu) cmd = std::string(emu) + " " + cmd;
    int st = system(cmd.c_str());
    std::ifstream in(out);
    lines->clear();
    for (std::string l; std::getline(in, l);) lines->push_back(l);
    return st;
  }
  bool method(uint16_t id, const Bytes& params) {
    Bytes rec(4);
    kvl::ByteWriter(rec).u16le(id).u16le(uint16_t(params.size()));
    rec.insert(rec.end(), params.begin(), params.end());
    return kvlif::send_frame(dtun_, KVLIF_DTUN_METHOD_CALL, SUB_DTUN, rec);
  }
  // The next DTUN signal (id 0 when none came in time).
  Signal next_signal(int timeout_ms = 5000) {
    Signal s;
    auto f = kvlif::read_frame(dtun_, timeout_ms);
    if (!f || f->id != KVLIF_DTUN_SIGNAL_EVT || f->sub != SUB_CTRL || f->payload.size() < 4) return s;
    kvl::ByteReader r(f->payload);
    s.id = r.u16le();
    uint16_t n = r.u16le();
    EXPECT_EQ(size_t(n), r.remaining()) << dtun_name(s.id);
    s.params.assign(f->payload.begin() + 4, f->payload.end());
    return s;
  }
  // Signals up to and including the first of id `until`.
  std::vector<Signal> signals_until(uint16_t until, int timeout_ms = 30000) {
    std::vector<Signal> all;
    for (;;) {
      Signal s = next_signal(timeout_ms);
      if (!s.id) break;
      all.push_back(s);
      if (s.id == until) break;
    }
    return all;
  }
  static std::string dtun_name(uint16_t id) {
    static const char* const names[] = {
#define BTL_NAME_ROW(n) #n,
        DTUN_IDS(BTL_NAME_ROW)
#undef BTL_NAME_ROW
    };
    return id < 86 ? names[id] : "?";
  }
  static std::string names_of(const std::vector<Signal>& v) {
    std::string s;
    for (auto& x : v) s += dtun_name(x.id) + " ";
    return s;
  }

  std::string base_;
  int dtun_ = -1;
};

}  // namespace kvl_btl
