// kvl_stack_peer: the daemon's whole stack on one simulated controller,
// driven over standard input and output (protocol in peer_commands.h).
//
// The daemon starts as it does for real (kvl_main: configuration, the
// kernel, the application, stack and HCI tasks, the controller's
// bring-up). This thread waits for the daemon to report itself up (its
// server-active property), then gets into the stack task once through a
// user timer and there registers a message class of the stack task's
// mailbox whose messages carry the commands to run; from then on each
// command runs in the stack task by message. "quit" stops the daemon the
// way SIGTERM does.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peer_internal.h"
#include "platform/android/device_root.h"
#include "platform/android/properties.h"
#include "platform/cfg/kvl_cfg.h"
#include "platform/gki/gki.h"
#include "platform/testing/kvl_test_util.h"
#include "stack/btm/btm_api.h"
#include "stack/amp/amp_api.h"
#include "stack/btu/btu.h"
#include "stack/l2cap/l2c_api.h"

int kvl_main(int, char**);

namespace kvl_peer {
namespace {

// The stack task's message class for the peer's commands.
constexpr UINT16 kPeerRunEvt = kPeerRunMsg;
constexpr auto kStartTimeout = std::chrono::seconds(90);
constexpr auto kCommandTimeout = std::chrono::seconds(60);

struct Job {
  std::function<void()> fn;
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
};

void finish(Job& j) {
  std::lock_guard<std::mutex> l(j.m);
  j.done = true;
  j.cv.notify_all();
}

// Runs in the stack task: the message carries a heap copy of the job's
// shared pointer.
void run_msg(BT_HDR* p_msg) {
  std::shared_ptr<Job>* holder = nullptr;
  std::memcpy(&holder, p_msg + 1, sizeof holder);
  GKI_freebuf(p_msg);
  (*holder)->fn();
  finish(**holder);
  delete holder;
}

// Runs fn in the stack task; false when it did not finish in time.
bool in_stack(std::function<void()> fn) {
  auto job = std::make_shared<Job>();
  job->fn = std::move(fn);
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(sizeof(BT_HDR) + sizeof(void*))));
  if (p == nullptr) return false;
  p->event = kPeerRunEvt;
  p->len = sizeof(void*);
  p->offset = 0;
  p->layer_specific = 0;
  auto* holder = new std::shared_ptr<Job>(job);
  std::memcpy(p + 1, &holder, sizeof holder);
  GKI_send_msg(BTU_TASK, BTU_HCI_RCV_MBOX, p);
  std::unique_lock<std::mutex> l(job->m);
  return job->cv.wait_for(l, kCommandTimeout, [&] { return job->done; });
}

// The first entry into the stack task, by a one-shot user timer.
std::mutex g_hook_mutex;
std::condition_variable g_hook_cv;
bool g_hook_done = false;
int g_trace_level = -1;
tGKI_TIMER_ENTRY g_hook_tle;

// The handlers of the peer's own messages, by the low byte of their event.
std::array<void (*)(BT_HDR*), 256> g_msg_handlers{};

void peer_msg(BT_HDR* p_msg) {
  void (*h)(BT_HDR*) = g_msg_handlers[p_msg->event & 0xFF];
  if (h != nullptr) h(p_msg);
  else GKI_freebuf(p_msg);
}

void hook_in_stack(tGKI_TIMER_ENTRY*) {
  g_msg_handlers[kPeerRunEvt & 0xFF] = run_msg;
  btu_register_event_range(kPeerRunEvt & 0xFF00, peer_msg);
  if (g_trace_level >= 0) {
    BTM_SetTraceLevel(UINT8(g_trace_level));
    L2CA_SetTraceLevel(UINT8(g_trace_level));
    AMP_SetTraceLevel(UINT8(g_trace_level));
  }
  for (auto& f : table().on_start) f();
  std::lock_guard<std::mutex> l(g_hook_mutex);
  g_hook_done = true;
  g_hook_cv.notify_all();
}

bool daemon_up() {
  char v[PROPERTY_VALUE_MAX];
  property_get(KVL_CFG_PROP_SRV_ACTIVE, v, "0");
  return std::strcmp(v, "1") == 0;
}

std::string help_text() {
  std::string s = "help | quit";
  for (auto& [name, c] : table().commands) s += " | " + name + (c.usage.empty() ? "" : " " + c.usage);
  return s;
}

void stop_daemon() { kill(getpid(), SIGTERM); }

void run_line(const std::string& line) {
  auto w = kvl_test::split_words(line);
  if (w.empty()) return;
  std::string name = w[0];
  Args args(w.begin() + 1, w.end());
  if (name == "help") {
    write_line("OK help " + help_text());
    return;
  }
  auto it = table().commands.find(name);
  if (it == table().commands.end()) {
    write_line("ERR " + name + " unknown command");
    return;
  }
  bool ok = false;
  std::string reply;
  const Command& cmd = it->second;
  bool ran = in_stack([&] {
    try {
      ok = cmd.run(args, &reply);
    } catch (const std::exception& e) {
      ok = false;
      reply = std::string("failed: ") + e.what();
    }
  });
  if (!ran) {
    // The job still holds references to this frame's reply; it can only
    // be left behind by a stack task that is stuck for good.
    write_line("ERR " + name + " stack task did not run the command");
    std::fprintf(stderr, "kvl_stack_peer: stack task stuck, stopping\n");
    std::_Exit(2);
  }
  if (ok)
    write_line("OK " + name + (reply.empty() ? "" : " " + reply));
  else
    write_line("ERR " + name + " " + (reply.empty() ? "failed" : reply));
}

void driver() {
  auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  while (!daemon_up()) {
    if (std::chrono::steady_clock::now() > deadline) {
      std::fprintf(stderr, "kvl_stack_peer: the daemon did not come up\n");
      std::_Exit(3);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  GKI_init_timer_list_entry(&g_hook_tle);
  g_hook_tle.param = reinterpret_cast<TIMER_PARAM_TYPE>(&hook_in_stack);
  btu_start_timer(&g_hook_tle, BTU_TTYPE_USER_FUNC, 1);
  {
    std::unique_lock<std::mutex> l(g_hook_mutex);
    if (!g_hook_cv.wait_for(l, kStartTimeout, [] { return g_hook_done; })) {
      std::fprintf(stderr, "kvl_stack_peer: no way into the stack task\n");
      std::_Exit(3);
    }
  }
  BD_ADDR a{};
  in_stack([&] { BTM_GetLocalDeviceAddr(a); });
  emit("up " + bd_addr_text(a));
  std::string line;
  while (std::getline(std::cin, line)) {
    auto w = kvl_test::split_words(line);
    if (!w.empty() && w[0] == "quit") break;
    run_line(line);
  }
  write_line("OK quit");
  stop_daemon();
}

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: kvl_stack_peer --root DIR [--log FILE] [--trace LEVEL] [--baud N]\n");
  std::exit(2);
}

}  // namespace

void on_peer_msg(unsigned short event, void (*handler)(BT_HDR*)) { g_msg_handlers[event & 0xFF] = handler; }

}  // namespace kvl_peer

int main(int argc, char** argv) {
  std::string root, log, baud = "0";
  for (int i = 1; i < argc; ++i) {
    std::string o = argv[i];
    if (i + 1 >= argc) kvl_peer::usage();
    std::string v = argv[++i];
    unsigned long n = 0;
    if (o == "--root")
      root = v;
    else if (o == "--log")
      log = v;
    else if (o == "--trace" && kvl_peer::parse_uint(v, &n) && n <= 255)
      kvl_peer::g_trace_level = int(n);
    else if (o == "--baud" && kvl_peer::parse_uint(v, &n) && n <= 4000000)
      baud = std::to_string(n);
    else
      kvl_peer::usage();
  }
  if (root.empty()) kvl_peer::usage();
  if (log.empty()) log = root + "/kvld.log";
  setenv("KVL_DEVICE_ROOT", root.c_str(), 1);
  setenv("KVL_LOG_FILE", log.c_str(), 1);
  setenv("KVL_KEEP_IDENTITY", "1", 1);
  kvl_dev_root_reload();

  // The protocol keeps the original standard output; whatever the daemon
  // prints goes to standard error.
  int out = dup(1);
  if (out < 0 || dup2(2, 1) < 0) return 2;
  kvl_peer::set_output(out);
  kvl_cfg_set_srv_active(FALSE);

  // The daemon's signals go to its signal thread only, also from here.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGUSR2);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(kvl_peer::driver).detach();

  std::string hp = "/dev/ttyHS0";
  std::vector<std::string> args = {"kvld", "-hp", hp, "-hb", baud};
  std::vector<char*> av;
  for (auto& a : args) av.push_back(a.data());
  av.push_back(nullptr);
  kvl_main(int(args.size()), av.data());
  // kvl_main returns only when it refused its options.
  return 1;
}
