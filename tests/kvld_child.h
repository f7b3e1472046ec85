// kvld as a child process of an end-to-end test: started through the
// cross emulator when the build has one (KVL_EMULATOR), with its log in a
// file (KVL_LOG_FILE) and its output in files of the test's choosing; and
// a client of its GPS relay.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/kvl_test_util.h"

namespace kvl_e2e {

struct KvldChild {
  std::string bin;                   // the daemon; empty: $KVLD_BIN
  std::vector<std::string> args;     // its command line after the program
  std::string log_path;              // KVL_LOG_FILE
  std::string out_path;              // stdout
  std::string err_path;              // stderr; empty: appended to out_path
  std::vector<std::pair<std::string, std::string>> env;  // more variables
  bool stdin_null = false;           // standard input from /dev/null (see stdin_untouched)
};

inline std::vector<std::string> emulator_words() {
  std::vector<std::string> w;
  if (const char* emu = std::getenv("KVL_EMULATOR")) {
    std::istringstream in(emu);
    for (std::string x; in >> x;) w.push_back(x);
  }
  return w;
}

// Starts the daemon; its pid, or -1.
inline pid_t start_kvld(const KvldChild& c) {
  std::vector<std::string> argv = emulator_words();
  const char* bin = c.bin.empty() ? std::getenv("KVLD_BIN") : c.bin.c_str();
  if (!bin) return -1;
  argv.push_back(bin);
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  pid_t pid = fork();
  if (pid == 0) {
    if (c.stdin_null) {
      int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (null < 0 || dup2(null, 0) != 0) _exit(127);
      close(null);
    }
    setenv("KVL_KEEP_IDENTITY", "1", 1);
    setenv("KVL_LOG_FILE", c.log_path.c_str(), 1);
    for (const auto& [k, v] : c.env) setenv(k.c_str(), v.c_str(), 1);
    // Standard error to its own file, or onto standard output's open file
    // itself, so that neither overwrites the other's lines.
    if (!freopen(c.out_path.c_str(), "w", stdout) ||
        (c.err_path.empty() ? dup2(STDOUT_FILENO, STDERR_FILENO) != STDERR_FILENO
                            : !freopen(c.err_path.c_str(), "w", stderr)))
      _exit(127);
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    execvp(cargv[0], cargv.data());
    _exit(127);
  }
  return pid;
}

// Waits for the daemon to end: its exit status (128 + the signal's number
// when a signal ended it), or -1 when it was still running at the deadline
// (it is then killed and reaped).
inline int wait_kvld(pid_t pid, std::chrono::seconds deadline = std::chrono::seconds(30)) {
  int status = 0;
  bool done = kvl_test::wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; }, deadline);
  if (!done) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// True while a daemon started with stdin_null still has /dev/null as its
// descriptor 0: one it closed by mistake (a record's descriptor left at 0)
// is gone or taken by the next socket the daemon made.
inline bool stdin_untouched(pid_t pid) {
  char link[64] = {};
  std::string path = "/proc/" + std::to_string(pid) + "/fd/0";
  ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
  return n > 0 && std::string(link, size_t(n)) == "/dev/null";
}

// Asks the daemon to stop (SIGTERM) and waits for it as wait_kvld does.
inline int stop_kvld(pid_t pid, std::chrono::seconds deadline = std::chrono::seconds(30)) {
  kill(pid, SIGTERM);
  return wait_kvld(pid, deadline);
}

// Connects to the daemon's GPS relay on its loopback port (KVL_GPS_PORT),
// waiting until it listens; the socket, or -1.
inline int gps_connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!kvl_test::wait_for([&] { return connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0; })) {
    close(fd);
    return -1;
  }
  return fd;
}

// kvld as handset "a" of a two-stack air, as the glue tests run it: the
// framework's properties in <root>/a (profiles active, this test's user
// let in to the client interface), the daemon on a's line with its log
// and output beside them. handset_a_properties comes before anything
// starts; start_handset_a returns the pid (<= 0: not started);
// handset_a_up waits for its client server.
inline void handset_a_properties(const kvl_test::TempDeviceRoot& root) {
  root.write("a/data/property/service.zntv.bt.activation", "1");
  root.write("a/data/property/service.zntv.bt.kvlif_uids", std::to_string(getuid()));
}
inline pid_t start_handset_a(const kvl_test::TempDeviceRoot& root) {
  KvldChild c;
  c.args = {"-hp", "/dev/ttyHS0", "-hb", "0"};
  c.log_path = root.path() + "/a/kvld.log";
  c.out_path = root.path() + "/a/kvld.out";
  c.env = {{"KVL_DEVICE_ROOT", root.path() + "/a"}, {"KVL_GPS_PORT", std::to_string(kvl_test::free_port())}};
  c.stdin_null = true;
  return start_kvld(c);
}
inline bool handset_a_up(const kvl_test::TempDeviceRoot& root) {
  return kvl_test::wait_for([&] { return root.read("a/data/property/service.zntv.bt.srv_active") == "1"; },
                            std::chrono::seconds(60));
}

}  // namespace kvl_e2e
