/*
 * Exercises the Android platform layer: device paths, properties, wake locks, the log, local
 * sockets and the identity switch. The property, wake-lock and filesystem-socket tests work under
 * a temporary device root, so their paths resolve there and not on the host. Log tests either
 * capture lines through the sink or fork a child and read its standard error back from a file,
 * since batching, the flusher thread and the flush at exit show only in the real output. The
 * identity test forks too and reports through the exit status.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/android/android_log.h"
#include "platform/android/device_root.h"
#include "platform/android/identity.h"
#include "platform/android/local_socket.h"
#include "platform/android/power.h"
#include "platform/android/properties.h"
#include "platform/testing/kvl_test_util.h"

namespace {

TEST(DeviceRoot, PrefixesAbsolutePaths) {
  {
    // Scoped so that the temporary root is gone before the test sets KVL_DEVICE_ROOT itself.
    kvl_test::TempDeviceRoot root;
    EXPECT_EQ(root.path() + "/dev/ttyHS0", kvl_dev_path("/dev/ttyHS0"));
    EXPECT_EQ("relative", kvl_dev_path("relative"));
  }
  setenv("KVL_DEVICE_ROOT", "/", 1);
  kvl_dev_root_reload();
  // A root of "/" must not double the leading slash.
  EXPECT_EQ("/sys/power/wake_lock", kvl_dev_path("/sys/power/wake_lock"));
  unsetenv("KVL_DEVICE_ROOT");
  kvl_dev_root_reload();
  EXPECT_EQ("/etc/x", kvl_dev_path("/etc/x"));
}

TEST(Properties, SetGetDefaultsAndLimits) {
  kvl_test::TempDeviceRoot root;
  char v[PROPERTY_VALUE_MAX];
  // The result is the length of the text put in v, here that of the default.
  EXPECT_EQ(3, property_get("service.zntv.bt.kvld", v, "abc"));
  EXPECT_STREQ("abc", v);
  // A null default gives an empty string and length 0.
  EXPECT_EQ(0, property_get("service.zntv.bt.kvld", v, nullptr));
  EXPECT_STREQ("", v);
  EXPECT_EQ(0, property_set("service.zntv.bt.kvld", "1"));
  EXPECT_EQ(1, property_get("service.zntv.bt.kvld", v, "0"));
  EXPECT_STREQ("1", v);
  EXPECT_EQ("1", root.read("data/property/service.zntv.bt.kvld"));

  // 31 characters for a name and 91 for a value are the longest accepted; one more of either is
  // refused with -1.
  std::string name31(31, 'n'), name32(32, 'n');
  std::string val91(91, 'v'), val92(92, 'v');
  EXPECT_EQ(0, property_set(name31.c_str(), val91.c_str()));
  EXPECT_EQ(91, property_get(name31.c_str(), v, ""));
  EXPECT_EQ(val91, v);
  EXPECT_EQ(-1, property_set(name32.c_str(), "x"));
  EXPECT_EQ(-1, property_set(name31.c_str(), val92.c_str()));
  EXPECT_EQ(val91, v);  // the old value stays
  // Names never reach outside the store.
  for (const char* bad : {"../escape", "a/b", "", ".hidden", "sp ace"})
    EXPECT_EQ(-1, property_set(bad, "x")) << bad;
  // An empty value reads as unset.
  EXPECT_EQ(0, property_set("service.zntv.bt.empty", ""));
  EXPECT_EQ(1, property_get("service.zntv.bt.empty", v, "d"));
  EXPECT_STREQ("d", v);
}

TEST(WakeLock, WritesTheLockNameToSysfs) {
  kvl_test::TempDeviceRoot root;
  EXPECT_LT(acquire_wake_lock(PARTIAL_WAKE_LOCK, "zntv_kvld"), 0);  // no sysfs files
  root.write("sys/power/wake_lock", "");
  root.write("sys/power/wake_unlock", "");
  EXPECT_EQ(0, acquire_wake_lock(PARTIAL_WAKE_LOCK, "zntv_kvld"));
  EXPECT_EQ("zntv_kvld", root.read("sys/power/wake_lock"));
  EXPECT_EQ(0, release_wake_lock("zntv_kvld"));
  EXPECT_EQ("zntv_kvld", root.read("sys/power/wake_unlock"));
}

TEST(AndroidLog, SinkGetsTheBareMessage) {
  kvl_test::LogCapture log;
  __android_log_print(ANDROID_LOG_WARN, "KVL-SERVER", "value %d\n", 5);
  auto lines = log.lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(ANDROID_LOG_WARN, lines[0].prio);
  EXPECT_EQ("KVL-SERVER", lines[0].tag);
  // The sink is called before the line is built, so it sees the newline that the written line has
  // trimmed and replaced.
  EXPECT_EQ("value 5\n", lines[0].text);
}

// Runs body in a child whose standard error goes to a file, and returns
// the file's lines once the child has exited (or, with a deadline, once
// wanted appears in it, the child then being killed).
std::vector<std::string> child_log(const std::function<void()>& body, const std::string& wanted = "",
                                   int* child_pid = nullptr) {
  // mkstemp replaces the six X's in place, so path then names the real file.
  char path[] = "/tmp/kvl_log_test_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  const pid_t pid = fork();
  if (pid == 0) {
    // The log writes to descriptor 2, so this alone sends the child's lines to the file.
    dup2(fd, 2);
    body();
    std::exit(0);  // exit, not _exit: what waits is written out
  }
  if (child_pid) *child_pid = int(pid);
  std::string text;
  // Opens the file afresh and replaces text each time, because the child may still be writing
  // while the parent polls.
  auto read_all = [&] {
    std::ifstream in(path);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  if (wanted.empty()) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    read_all();
  } else {
    // Polls up to 500 times, 10 ms apart, so a line that never comes costs about five seconds and
    // not a hang.
    for (int i = 0; i < 500; ++i) {
      read_all();
      if (text.find(wanted) != std::string::npos) break;
      usleep(10000);
    }
    // SIGKILL ends the child without its exit handlers, and waitpid then reaps it.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  close(fd);
  unlink(path);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Decoder lines wait in the log's buffer and other lines are written at
// once; from many threads, every line comes out whole, once, in each
// thread's order and with the writing process's id.
TEST(AndroidLog, LinesStayWholeAndInOrderAcrossThreads) {
  constexpr int kThreads = 4, kEach = 400;
  // Puts the parent's pid in the log's cache before the fork; the child's lines then carry the
  // right id only if the cache is reset in the child.
  __android_log_write(ANDROID_LOG_INFO, "T", "the parent's id is read first");
  int pid = 0;
  const std::vector<std::string> lines = child_log(
      [] {
        // The threads start inside the child because fork copies only the calling thread.
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
          threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) {
              // The length jumps about but stays below 900, so no line reaches the log's 1199-byte
              // cut: i = 24 gives 888 letters and i = 25 gives 25.
              const std::string text =
                  "t" + std::to_string(t) + " n" + std::to_string(i) + " " +
                  std::string(size_t(i * 37 % 900), char('a' + t));
              // Every 50th line is written at once, which must first push out the batch waiting
              // ahead of it or the order breaks.
              if (i % 50 == 0)
                __android_log_write(ANDROID_LOG_WARN, "W", text.c_str());
              else
                kvl_log_write_batched(ANDROID_LOG_INFO, "", text.c_str());
            }
          });
        }
        // Joined before the body returns, so every line has reached the log when exit flushes it.
        for (std::thread& th : threads) th.join();
      },
      "", &pid);
  // Four threads of 400 lines make 1600; a lost, doubled or split line would change the count.
  ASSERT_EQ(lines.size(), size_t(kThreads * kEach));
  std::vector<int> next(kThreads, 0);
  // The tag is W or empty, so both "W W 123" and "I  123" must fit. The letters at the end may be
  // missing too, as for i = 0.
  const std::regex form(R"(\d\d-\d\d \d\d:\d\d:\d\d\.\d\d\d ([IW]) W? ?(\d+) t(\d) n(\d+) ([a-d]*))");
  for (const std::string& l : lines) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, form)) << l;
    EXPECT_EQ(std::stoi(m[2]), pid);
    const int t = std::stoi(m[3]);
    const int i = std::stoi(m[4]);
    // Threads may interleave freely, but each one's numbers must run on from 0 without a gap.
    EXPECT_EQ(i, next[size_t(t)]) << l;
    next[size_t(t)] = i + 1;
    EXPECT_EQ(m[1] == "W", i % 50 == 0);
    EXPECT_EQ(m[5].str(), std::string(size_t(i * 37 % 900), char('a' + t)));
  }
}

TEST(AndroidLog, WaitingLinesAreWrittenWithinAMoment) {
  const std::vector<std::string> lines = child_log(
      [] {
        kvl_log_write_batched(ANDROID_LOG_INFO, "", "a decoder line");
        // Keeps the child from reaching the flush at exit while the parent polls, so the line can
        // only come from the flusher thread.
        sleep(30);
      },
      "a decoder line");
  ASSERT_EQ(lines.size(), 1u);
  // With an empty tag, the blanks after the letter and before the pid stand side by side.
  EXPECT_NE(lines[0].find(" I  "), std::string::npos) << lines[0];
}

TEST(LocalSocket, AbstractStreamServerAndClient) {
  // The pid keeps test runs going on side by side from claiming the same abstract name.
  std::string name = "kvl.test." + std::to_string(getpid());
  int server = socket_local_server(name.c_str(), ANDROID_SOCKET_NAMESPACE_ABSTRACT, SOCK_STREAM);
  ASSERT_GE(server, 0);
  // The name is taken while the server holds it.
  EXPECT_EQ(-1, socket_local_server(name.c_str(), ANDROID_SOCKET_NAMESPACE_ABSTRACT, SOCK_STREAM));
  int client = socket_local_client(name.c_str(), ANDROID_SOCKET_NAMESPACE_ABSTRACT, SOCK_STREAM);
  ASSERT_GE(client, 0);
  // The connection is already queued at the listening socket, so one thread can connect first and
  // accept afterwards.
  int conn = accept(server, nullptr, nullptr);
  ASSERT_GE(conn, 0);
  ASSERT_EQ(3, write(client, "abc", 3));
  // Zeroed and one byte longer than the data, so the three bytes read end in a terminator.
  char buf[4] = {};
  ASSERT_EQ(3, read(conn, buf, 3));
  EXPECT_STREQ("abc", buf);
  close(conn);
  close(client);
  close(server);
  EXPECT_EQ(-1, socket_local_client("kvl.test.nobody", ANDROID_SOCKET_NAMESPACE_ABSTRACT, SOCK_STREAM));
  // 200 characters do not fit in a Unix socket address, so the call must fail and not cut the
  // name.
  EXPECT_EQ(-1, socket_local_client(std::string(200, 'n').c_str(), ANDROID_SOCKET_NAMESPACE_ABSTRACT,
                                    SOCK_STREAM));
}

TEST(LocalSocket, FilesystemNamesLiveUnderTheDeviceRoot) {
  kvl_test::TempDeviceRoot root;
  int server = socket_local_server("/sock", ANDROID_SOCKET_NAMESPACE_FILESYSTEM, SOCK_STREAM);
  ASSERT_GE(server, 0);
  int client = socket_local_client("/sock", ANDROID_SOCKET_NAMESPACE_FILESYSTEM, SOCK_STREAM);
  EXPECT_GE(client, 0);
  close(client);
  close(server);
}

TEST(Identity, SwitchIsAttemptedAndRefusalsAreLoggedOnly) {
  kvl_test::TempDeviceRoot root;
  // In a child: when permitted the switch drops this process's rights.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Cleared in the child only, so that the switch is really tried; the parent's environment is
    // untouched.
    unsetenv("KVL_KEEP_IDENTITY");
    kvl_test::LogCapture log;
    uid_t before = getuid();
    set_aid_and_cap(nullptr);
    bool switched = getuid() == AID_BLUETOOTH;
    bool refused_logged = log.contains("set_aid_and_cap(): setuid(1002)");
    // Passes if the uid is now AID_BLUETOOTH or, for a process that was not root, if the refusal
    // was logged. _exit skips the exit handlers copied from the parent.
    _exit(switched || (before != 0 && refused_logged) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));

  // This half can run in the test process itself, since the variable makes the call leave the uid
  // alone.
  setenv("KVL_KEEP_IDENTITY", "1", 1);
  kvl_test::LogCapture log;
  uid_t uid = getuid();
  set_aid_and_cap(nullptr);
  EXPECT_EQ(uid, getuid());
  EXPECT_TRUE(log.contains("keeping the current identity"));
  unsetenv("KVL_KEEP_IDENTITY");
}

}  // namespace
