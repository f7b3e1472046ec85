// kvld as a process in a temporary device root: start-up, the single
// instance check, command-line errors, soft on/off and the stop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kvld_child.h"
#include "platform/testing/kvl_test_util.h"

using kvl_test::wait_for;

namespace {

using kvl_test::split_words;

// The stop with no ACL link: (0 links + 1) s, with a margin for taking the
// tasks down (more under the cross emulator).
const auto kStopBound = std::chrono::milliseconds(std::getenv("KVL_EMULATOR") && *std::getenv("KVL_EMULATOR") ? 2500 : 1500);

// Logged when the stack task applies the configuration file's trace levels.
const char kTraceLevelsSet[] = "kvl_cfg_set_by_idx_conf(): first option idx";

struct Child {
  pid_t pid = -1;
  std::string out_path, err_path;
};

class KvldProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bin = std::getenv("KVLD_BIN");
    ASSERT_NE(nullptr, bin);
    bin_ = bin;
    root.write("sys/power/wake_lock", "");
    root.write("sys/power/wake_unlock", "");
    // The application task's event lines are written at its event level,
    // set from the configuration file once the stack task has started.
    root.write("etc/bluetooth/ztv_cust.conf", "bt.trace=TRC_BTAPP:5\n");
    log_path_ = root.path() + "/kvld.log";
  }
  void TearDown() override {
    for (pid_t p : children_) {
      if (kill(p, 0) == 0) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
      }
    }
  }

  Child start(const std::vector<std::string>& args, const std::string& tag = "a") {
    Child r;
    r.out_path = root.path() + "/out." + tag;
    r.err_path = root.path() + "/err." + tag;
    kvl_e2e::KvldChild c;
    c.bin = bin_;
    c.args = args;
    c.log_path = log_path_;
    c.out_path = r.out_path;
    c.err_path = r.err_path;
    c.env = {{"KVL_DEVICE_ROOT", root.path()}};
    pid_t pid = kvl_e2e::start_kvld(c);
    r.pid = pid;
    children_.push_back(pid);
    return r;
  }

  // Waits for the process to end; its exit status, or -1.
  int wait_exit(const Child& r, std::chrono::seconds deadline = std::chrono::seconds(30)) {
    return kvl_e2e::wait_kvld(r.pid, deadline);
  }

  std::string file(const std::string& path) const {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string log() const { return file(log_path_); }
  bool log_has(const std::string& s) const { return log().find(s) != std::string::npos; }
  size_t log_count(const std::string& s) const { return kvl_test::count_of(log(), s); }
  bool wait_log(const std::string& s) const {
    return wait_for([&] { return log_has(s); }, std::chrono::seconds(30));
  }
  std::string prop(const std::string& name) const { return root.read("data/property/" + name); }

  Child start_running(const std::vector<std::string>& args = {}) {
    Child r = start(args);
    EXPECT_TRUE(wait_log("GKI_run ")) << log();
    return r;
  }

  kvl_test::TempDeviceRoot root;
  std::string bin_, log_path_;
  std::vector<pid_t> children_;
};

TEST_F(KvldProcess, StartsRefusesASecondInstanceAndStopsCleanlyOnSigterm) {
  Child r = start_running();
  EXPECT_EQ("1", prop("service.zntv.bt.kvld"));
  EXPECT_EQ(std::to_string(r.pid), prop("service.zntv.bt.kvld_pid"));
  EXPECT_TRUE(log_has("nice increment:-5"));
  for (int id = 0; id <= 5; ++id)
    EXPECT_TRUE(log_has("GKI creating JOINABLE task " + std::to_string(id))) << id;

  Child second = start({}, "second");
  EXPECT_EQ(1, wait_exit(second));
  EXPECT_NE(std::string::npos, file(second.err_path).find("KVLD active already, exit"));
  EXPECT_EQ("1", prop("service.zntv.bt.kvld"));

  // Soft on/off disabled: SIGUSR2 tells the application task that the
  // device manager is enabled; it starts its base modules (FM receiver
  // and transmitter) and reports the server active.
  EXPECT_TRUE(wait_log(kTraceLevelsSet)) << log();
  kill(r.pid, SIGUSR2);
  EXPECT_TRUE(wait_for([&] { return prop("service.zntv.bt.srv_active") == "1"; }, std::chrono::seconds(30)));
  EXPECT_TRUE(wait_log("bta_module_state[0]: x80000000"));
  EXPECT_TRUE(wait_log("bta_module_state[1]: x00000001"));

  auto t0 = std::chrono::steady_clock::now();
  kill(r.pid, SIGTERM);
  EXPECT_EQ(0, wait_exit(r));
  // No ACL link is open: the stop waits at most one second for the
  // application layer, then takes the tasks down.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, kStopBound);
  EXPECT_TRUE(log_has("QSE_APPL_SHUTDOWN_EVT: Disabling BT..."));
  for (int id = 0; id <= 5; ++id)
    EXPECT_TRUE(log_has("gki_task task_id=" + std::to_string(id) + " terminating")) << id;
  EXPECT_TRUE(log_has("### shutdown done ###"));
  EXPECT_EQ("0", prop("service.zntv.bt.kvld"));
  EXPECT_EQ("0", prop("service.zntv.bt.kvld_pid"));
  EXPECT_EQ("0", prop("service.zntv.bt.srv_active"));
}

TEST_F(KvldProcess, StopAtAnyMomentOfStartUpIsTheNormalStop) {
  root.write("sys/class/rfkill/rfkill0/type", "bluetooth");
  struct Case {
    int delay_ms;
    int sig;
  };
  // From the moment main has marked the daemon active: before the power
  // line, inside the 200 ms after it, while the tasks start, and running.
  const Case cases[] = {{0, SIGTERM}, {0, SIGINT}, {20, SIGTERM}, {120, SIGINT}, {260, SIGTERM}, {700, SIGTERM}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.delay_ms) + " ms, signal " + std::to_string(c.sig));
    root.write("sys/class/rfkill/rfkill0/state", "0");
    root.write("data/property/service.zntv.bt.kvld", "0");
    Child r = start({}, "sig" + std::to_string(n++));
    ASSERT_TRUE(wait_for([&] { return prop("service.zntv.bt.kvld_pid") == std::to_string(r.pid); },
                         std::chrono::seconds(30)));
    std::this_thread::sleep_for(std::chrono::milliseconds(c.delay_ms));
    kill(r.pid, c.sig);
    EXPECT_EQ(0, wait_exit(r)) << file(r.err_path);
    EXPECT_EQ("0", prop("service.zntv.bt.kvld"));
    EXPECT_EQ("0", prop("service.zntv.bt.kvld_pid"));
    EXPECT_EQ("0", prop("service.zntv.bt.srv_active"));
    EXPECT_EQ("0", root.read("sys/class/rfkill/rfkill0/state"));
  }
}

TEST_F(KvldProcess, SoftOnOffSendsEnableOrDisable) {
  root.write("data/property/service.zntv.bt.soft_onoff", "1");
  root.write("data/property/service.zntv.bt.activation", "1");
  Child r = start_running({"onrestart"});
  EXPECT_TRUE(wait_log(kTraceLevelsSet)) << log();
  const size_t starts = log_count("QSE_APPL_STARTUP_EVT: Enabling BT...");
  kill(r.pid, SIGUSR2);
  EXPECT_TRUE(wait_for([&] { return log_count("QSE_APPL_STARTUP_EVT: Enabling BT...") > starts; },
                       std::chrono::seconds(30)));
  root.write("data/property/service.zntv.bt.activation", "0");
  kill(r.pid, SIGUSR2);
  EXPECT_TRUE(wait_log("Automatically shall enter low power mode"));
  EXPECT_TRUE(wait_log("QSE_APPL_SHUTDOWN_EVT: Disabling BT..."));
  EXPECT_EQ(0, kill(r.pid, 0));  // still running
  kill(r.pid, SIGTERM);
  EXPECT_EQ(0, wait_exit(r));
}

TEST_F(KvldProcess, CommandLineErrorsClearTheStatusAndReturnZero) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"-bogus"}, "kvld: error parsing command line option -bogus 1"},
      {{"-nice"}, "kvld: error parsing command line option -nice 1"},
      {{"-nice", "2", "word"}, "kvld: error parsing command line option word 3"},
      {{"-snk", "0022ab"}, "kvld: error parsing command line option -snk 1"},
      {{"-snk", "0022ab33CDxz"}, "kvld: error parsing command line option -snk 1"},
  };
  int n = 0;
  for (const Case& c : cases) {
    Child r = start(c.args, std::to_string(n++));
    EXPECT_EQ(0, wait_exit(r)) << c.message;
    EXPECT_NE(std::string::npos, file(r.out_path).find(c.message)) << file(r.out_path);
    EXPECT_EQ("0", prop("service.zntv.bt.kvld"));
    EXPECT_EQ("0", prop("service.zntv.bt.kvld_pid"));
  }
  EXPECT_FALSE(log_has("GKI_run "));  // no task was ever created
}

TEST_F(KvldProcess, StaleStatusFromACrashDoesNotBlockAStartAndNiceIsBounded) {
  // A daemon that crashed left "active" behind with a pid that is no
  // kvld (here: this test's parent).
  root.write("data/property/service.zntv.bt.kvld", "1");
  root.write("data/property/service.zntv.bt.kvld_pid", std::to_string(getppid()));
  Child r = start_running({"-nice", "25"});
  EXPECT_TRUE(log_has("nice increment:-5"));
  EXPECT_EQ(std::to_string(r.pid), prop("service.zntv.bt.kvld_pid"));
  kill(r.pid, SIGTERM);
  EXPECT_EQ(0, wait_exit(r));
}

TEST_F(KvldProcess, PropertyTools) {
  auto run_tool = [&](const char* env, std::vector<std::string> args, std::string* out) {
    const char* bin = std::getenv(env);
    EXPECT_NE(nullptr, bin);
    if (!bin) return -1;
    std::string saved = bin_;
    bin_ = bin;
    Child c = start(args, std::string("tool") + std::to_string(children_.size()));
    bin_ = saved;
    int rc = wait_exit(c);
    if (out) *out = file(c.out_path);
    return rc;
  };
  std::string out;
  EXPECT_EQ(0, run_tool("KVLPROP_SET_BIN", {"service.zntv.bt.activation", "1"}, nullptr));
  EXPECT_EQ("1", prop("service.zntv.bt.activation"));
  EXPECT_EQ(0, run_tool("KVLPROP_GET_BIN", {"service.zntv.bt.activation"}, &out));
  EXPECT_EQ("1\n", out);
  EXPECT_EQ(0, run_tool("KVLPROP_GET_BIN", {"service.zntv.bt.unset", "dflt"}, &out));
  EXPECT_EQ("dflt\n", out);
  EXPECT_EQ(1, run_tool("KVLPROP_SET_BIN", {std::string(32, 'n'), "1"}, nullptr));
  EXPECT_EQ(1, run_tool("KVLPROP_SET_BIN", {"service.zntv.bt.x", std::string(92, 'v')}, nullptr));
  EXPECT_EQ(2, run_tool("KVLPROP_SET_BIN", {"only.a.name"}, nullptr));
}

}  // namespace
