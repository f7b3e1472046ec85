// The phonebook server glue in the daemon itself, driven as the framework
// drives it: kvld on controller a with its client interface (the caller is
// the framework's phonebook service on PBS and its Bluetooth service on
// DTUN, answering pairing and authorisation yes) and a contacts database
// built by scripts/make-contacts-db in its device root; a whole stack on
// controller b (a kvl_stack_peer console) as the remote phonebook client.
// Shared by the end-to-end test and the pull benchmark.
#pragma once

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
#include "platform/testing/kvl_test_util.h"
#include "platform/util/byte_stream.h"
#include "stack_peer.h"
#include "two_stacks.h"

namespace pbs_rig {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

inline const char kAddrA[] = "02:4B:56:00:00:0A";
inline const char kDbRel[] = "a/data/data/com.android.providers.contacts/databases/contacts2.db";

inline std::string src(const std::string& rel) {
  const char* d = std::getenv("KVL_SRC_DIR");
  return std::string(d ? d : ".") + "/" + rel;
}

class Rig {
 public:
  ~Rig() { Stop(); }
  // Starts everything, with `contacts` contacts; "" or what failed.
  std::string Start(int contacts) {
    kvlsim::SimOptions o = kvl_peer::two_stack_air(root_, {"btsnoop=" + cap(0)}, {"btsnoop=" + cap(1)});
    kvl_e2e::handset_a_properties(root_);
    root_.write("a/dev/uinput", "");
    root_.write("a/data/data/com.android.providers.contacts/databases/.keep", "");
    root_.write("a/data/data/com.zentrova.bt.app.system/0_21.vcf",
                "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Owner;Me\r\nTEL:+1000\r\nEND:VCARD\r\n");
    root_.write("b/sdcard/.keep", "");
    if (std::system(("/usr/bin/python3 '" + src("scripts/make-contacts-db") + "' '" + db() + "' " +
                     std::to_string(contacts))
                        .c_str()) != 0)
      return "make-contacts-db failed";
    sim_ = std::make_unique<kvlsim::SimProcess>(o);
    std::string err;
    if (!sim_->Start(&err)) return err;
    b_ = std::make_unique<kvl_peer::StackPeer>(root_.path() + "/b", "b");
    if (!b_->Start(&err)) return err;
    if (!b_->Ok("set_connectable connectable") || !b_->Ok("sec_confirm accept")) return "b setup";
    pid_ = kvl_e2e::start_handset_a(root_);
    if (pid_ <= 0) return "kvld did not start";
    const std::string base = root_.path() + "/a/zntv.bt.kvlif";
    if (!kvl_e2e::handset_a_up(root_)) return "kvld not active\n" + log();
    // Serving, the daemon has its profiles' sub-systems registered.
    if (kvlif::register_sub(base, SUB_DTUN, &dtun_) != 0) return "dtun\n" + log();
    if (kvlif::register_sub(base, SUB_PBS, &pbs_) != 0) return "pbs\n" + log();
    start_reader();
    // Connectable once the search asked for next has ended.
    if (!kvl_e2e::dtun_set_mode_then_search(dtun_, 1)) return "set mode not sent";
    if (!kvl_test::wait_for([&] { return searched_.load(); }, 30s)) return "a never connectable\n" + log();
    if (!kvlif::send_frame(pbs_, KVLIF_PBS_ENABLE, SUB_PBS)) return "enable not sent";
    auto f = pbs_event();
    if (!f || f->id != KVLIF_PBS_ENABLE_EVT) return "no enable event\n" + log();
    return "";
  }
  // Stops kvld, b and the simulator; the simulator's counted faults ("" none).
  std::string Stop() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (dtun_ >= 0) close(dtun_);
    if (pbs_ >= 0) close(pbs_);
    dtun_ = pbs_ = -1;
    StopKvld();
    if (b_) b_->Stop();
    b_.reset();
    std::string v;
    if (sim_) {
      v = sim_->Violations();
      sim_->Stop();
    }
    sim_.reset();
    return v;
  }
  void StopKvld() {
    if (pid_ > 0) kvl_e2e::stop_kvld(pid_);
    pid_ = -1;
  }
  // The next PBS event.
  std::optional<kvlif::Frame> pbs_event(std::chrono::milliseconds t = 30s) {
    const auto end = std::chrono::steady_clock::now() + t;
    while (std::chrono::steady_clock::now() < end)
      if (auto f = kvlif::read_frame(pbs_, 200)) return f;
    return std::nullopt;
  }
  // Waits for an access event and answers it: "<oper> <name>" or what went wrong.
  std::string answer_access(uint8_t access) {
    auto f = pbs_event();
    if (!f) return "no access event";
    if (f->id != KVLIF_PBS_ACCESS_EVT || f->payload.size() != 526) return "event " + std::to_string(f->id);
    Bytes rsp = f->payload;
    rsp[1] = access;
    kvlif::send_frame(pbs_, KVLIF_PBS_ACCESS_RSP, SUB_PBS, rsp);
    last_access_ = f->payload;
    return std::to_string(f->payload[0]) + " " + reinterpret_cast<const char*>(f->payload.data() + 270);
  }
  std::string ev(const std::string& prefix, int secs = 30) { return b_->WaitEvent(prefix, std::chrono::seconds(secs)); }
  std::string log() {
    std::ifstream in(root_.path() + "/a/kvld.log");
    std::string s((std::istreambuf_iterator<char>(in)), {});
    return s.size() > 6000 ? s.substr(s.size() - 6000) : s;
  }
  std::string diag() { return log() + "\n" + (b_ ? b_->Diagnostics() : std::string()); }
  std::string cap(int i) { return root_.path() + (i == 0 ? "/a.btsnoop" : "/b.btsnoop"); }
  std::string db() { return root_.path() + "/" + kDbRel; }
  std::string b_file(const std::string& rel) { return root_.path() + "/b/sdcard/" + rel; }
  kvl_peer::StackPeer* b() { return b_.get(); }
  kvl_test::TempDeviceRoot& root() { return root_; }
  const Bytes& last_access() const { return last_access_; }

 private:
  void method(uint16_t id, const Bytes& params) { kvl_e2e::dtun_call(dtun_, id, params); }
  void start_reader() {
    reader_ = std::thread([this] {
      while (!stop_) {
        auto f = kvlif::read_frame(dtun_, 200);
        if (!f || f->id != KVLIF_DTUN_SIGNAL_EVT || f->payload.size() < 4) continue;
        kvl::ByteReader r(f->payload);
        const uint16_t id = r.u16le();
        if (id == DTUN_SIG_DM_DISCOVERY_COMPLETE) searched_ = true;
        kvl_e2e::answer_yes(dtun_, id, Bytes(f->payload.begin() + 4, f->payload.end()));
      }
    });
  }

  kvl_test::TempDeviceRoot root_;
  std::unique_ptr<kvlsim::SimProcess> sim_;
  std::unique_ptr<kvl_peer::StackPeer> b_;
  pid_t pid_ = -1;
  int dtun_ = -1, pbs_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> searched_{false};  // a search of the framework's has ended
  Bytes last_access_;
};

}  // namespace pbs_rig
