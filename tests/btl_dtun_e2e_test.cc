// kvld as a process on the simulated controller, driven through its client
// interface as the framework drives it: the DTUN tunnel's registration,
// the local address, visibility and name, and the test client tool.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "btl_fixture.h"

namespace {

using namespace std::chrono_literals;
using namespace kvl_e2e;
using kvl_test::wait_for;
using kvl_btl::Bytes;

class BtlOnSim : public kvl_btl::BtlSim {
 protected:
  static void SetUpTestSuite() { start_sim_with(""); }
  int wait_cmd(uint16_t op, int at_least) {
    kvl_test::wait_for([&] { return count_op(commands(*sim_), op) >= at_least; }, 5s);
    return count_op(commands(*sim_), op);
  }
  std::string last_cmd(uint16_t op) {
    auto c = commands(*sim_);
    for (int i = int(c.size()) - 1; i >= 0; --i)
      if (c[size_t(i)].rfind(opcode_hex(op), 0) == 0) return c[size_t(i)];
    return "";
  }
};

TEST_F(BtlOnSim, GetLocalInfoIsAnsweredWithTheAddressInExactBytes) {
  start_and_attach();
  // A second Bluetooth service is refused and closed.
  int second = -1;
  EXPECT_EQ(KVLIF_STATUS_BUSY, kvlif::register_sub(base_, SUB_DTUN, &second));
  EXPECT_TRUE(kvlif::closed_by_peer(second));
  close(second);
  ASSERT_TRUE(method(DTUN_METHOD_DM_GET_LOCAL_INFO, {}));
  uint8_t h[10];
  ASSERT_TRUE(kvlif::read_exact(dtun_, h, sizeof(h), 5000));
  // The frame's length field counts the sub-system field and the 10-byte
  // record: 12.
  EXPECT_EQ((Bytes{0x03, 0x11, 0x0c, 0x00, 0x01, 0x00, 0x2a, 0x00, 0x06, 0x00}), Bytes(h, h + 10));
  uint8_t addr[6];
  ASSERT_TRUE(kvlif::read_exact(dtun_, addr, 6, 5000));
  // The controller's address as the simulator gives it, most significant first.
  std::string want = sim_->Status()["address"];
  char got[13];
  snprintf(got, sizeof(got), "%02x%02x%02x%02x%02x%02x", addr[0], addr[1], addr[2], addr[3], addr[4], addr[5]);
  std::string plain;
  for (char ch : want)
    if (ch != ':') plain += char(tolower(ch));
  EXPECT_EQ(plain, got) << want;
}

// A listening socket at a whose listener is user u: made here, then bound
// (after making the folder dir, when given, open to all) and listened on
// by a child that became u. -1 when the child could not.
int listen_as(const passwd* u, const sockaddr_un& a, unsigned len, const std::string& dir) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    if (setgid(u->pw_gid) != 0 || setuid(u->pw_uid) != 0) _exit(2);
    if (!dir.empty() && (mkdir(dir.c_str(), 0777) != 0 || chmod(dir.c_str(), 0777) != 0)) _exit(3);
    _exit(bind(fd, reinterpret_cast<const sockaddr*>(&a), len) == 0 && listen(fd, 5) == 0 ? 0 : 4);
  }
  int st = -1;
  if (child < 0 || waitpid(child, &st, 0) != child || !WIFEXITED(st) || WEXITSTATUS(st) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// The bytes every connection waiting on a listener sent, and how many
// connections there were.
std::pair<size_t, size_t> heard_by(int listener) {
  size_t conns = 0, bytes = 0;
  for (int c; (c = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; close(c)) {
    ++conns;
    uint8_t b[256];
    for (ssize_t n; (n = recv(c, b, sizeof b, MSG_DONTWAIT)) > 0;) bytes += size_t(n);
  }
  return {conns, bytes};
}

// A process of another user takes the control port's name before the
// daemon starts. The daemon serves on a name out of that user's reach, or,
// when that user made the daemon's folder, ends with status 1 and its log
// line (never an abort); the framework's client sends the other process
// nothing.
TEST_F(BtlOnSim, AnotherUserCannotStandInForTheDaemon) {
  ASSERT_EQ(0u, getuid()) << "playing another user takes root";
  const passwd* nobody = getpwnam("nobody");
  ASSERT_TRUE(nobody);
  const std::string dir = kvlif_data_dir(base_);
  struct stat root_st {};
  ASSERT_EQ(0, stat(root_->path().c_str(), &root_st));
  struct Case {
    const char* what;
    bool in_folder;  // the squatter makes the daemon's folder and binds there
    int status;      // the daemon's exit status; -1: it serves
  } const cases[] = {
      {"the name the control port had in the abstract namespace", false, -1},
      {"the control port's file in a folder it made first", true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir);
    sockaddr_un a;
    unsigned len = 0;
    if (c.in_folder) {
      ASSERT_TRUE(kvlif_port_addr(base_.c_str(), KVLIF_CTRL_PORT, &a, &len));
      ASSERT_EQ(0, chmod(root_->path().c_str(), 0777));  // anyone may make the folder
    } else {
      char name[KVLIF_NAME_MAX];
      ASSERT_TRUE(kvlif_make_local_server_name(name, base_.c_str(), KVLIF_CTRL_PORT));
      ASSERT_TRUE(kvlif_abstract_addr(name, &a, &len));
    }
    const int squat = listen_as(nobody, a, len, c.in_folder ? dir : "");
    chmod(root_->path().c_str(), root_st.st_mode & 07777);
    // However the case ends, the name and the other user's folder go with
    // it: the suite's next daemons need both.
    struct Release {
      int fd;
      std::string dir;
      ~Release() {
        if (fd >= 0) close(fd);
        std::filesystem::remove_all(dir);
      }
    } release{squat, dir};
    ASSERT_GE(squat, 0) << "the other user could not take the name";
    start_kvld({"-hb", "0"});
    int fd = -1;
    if (c.status < 0) {
      ASSERT_TRUE(wait_ready()) << log_text() << out_text();
      EXPECT_EQ(0, kvlif::register_sub(base_, SUB_DTUN, &fd)) << log_text();
      stop_kvld();
    } else {
      EXPECT_EQ(c.status, wait_kvld(pid_)) << out_text();
      pid_ = -1;
      EXPECT_NE(std::string::npos, out_text().find("critical error :: main ctrl channel listen failed")) << out_text();
      EXPECT_EQ(-1, kvlif::register_sub(base_, SUB_DTUN, &fd)) << "registered with the other user's process";
      // The client tool says why it registered nothing.
      std::vector<std::string> lines;
      EXPECT_EQ(0, run_client("register DTUN\nquit\n", &lines));
      const std::string refused = "registered DTUN status -1 (refused: the listener at " +
                                  kvlif_port_path(base_.c_str(), KVLIF_CTRL_PORT) + " is user " +
                                  std::to_string(nobody->pw_uid) + "'s, not the daemon's (root, 1002 or 0))";
      EXPECT_EQ(std::vector<std::string>{refused}, lines);
    }
    EXPECT_EQ(std::string::npos, out_text().find("terminate called")) << out_text();
    if (fd >= 0) close(fd);
    const auto [conns, bytes] = heard_by(squat);
    EXPECT_EQ(0u, bytes) << "the framework's client wrote to the other user's process (" << conns
                         << " connections)";
  }
}

TEST_F(BtlOnSim, SetModeFollowsItsTableAndSetNameReachesTheController) {
  start_and_attach();
  struct Case {
    uint8_t mode;
    const char* scan;  // Write Scan Enable parameter, "" for none sent
  } cases[] = {{0, "00"}, {2, "03"}, {1, "02"}, {3, "03"}, {2, "03"}, {5, ""}};
  auto scan = [&] { return strtol(sim_->Status()["scan"].c_str(), nullptr, 16); };
  // The stack task takes the methods in turn and sends their commands in
  // that order: once the name a second method writes is out, whatever the
  // first method wrote went out before it. The marker name differs from the
  // one set below.
  const std::string marker = "marker";
  auto sent_before_marker = [&](uint16_t op) {
    const int n = count_op(commands(*sim_), 0x0C13);
    EXPECT_TRUE(method(DTUN_METHOD_DM_SET_NAME, Bytes(marker.begin(), marker.end() + 1)));
    EXPECT_GE(wait_cmd(0x0C13, n + 1), n + 1) << "the marker name never went out";
    auto c = commands(*sim_);
    int last = -1;
    for (int i = 0; i < int(c.size()); ++i)
      if (c[size_t(i)].rfind(opcode_hex(0x0C13), 0) == 0) last = i;
    return count_op(std::vector<std::string>(c.begin(), c.begin() + std::max(last, 0)), op);
  };
  // What the earlier modes wrote is out; the record starts empty.
  auto settle = [&] {
    sent_before_marker(0x0C1A);
    ASSERT_TRUE(sim_->Ok("commands clear"));
  };
  for (const Case& c : cases) {
    if (*c.scan) {
      ASSERT_TRUE(method(DTUN_METHOD_DM_SET_MODE, {c.mode}));
      long want = strtol(c.scan, nullptr, 16);
      EXPECT_TRUE(wait_for([&] { return scan() == want; }, 5s)) << "mode " << int(c.mode) << ": scan " << scan();
    } else {
      // The controller's scans stay as the last mode left them.
      settle();
      long before = scan();
      ASSERT_TRUE(method(DTUN_METHOD_DM_SET_MODE, {c.mode}));
      EXPECT_EQ(0, sent_before_marker(0x0C1A)) << "mode " << int(c.mode);
      EXPECT_EQ(before, scan()) << "mode " << int(c.mode) << " changed the scans";
    }
  }
  // A mode without its parameter byte is dropped.
  settle();
  ASSERT_TRUE(method(DTUN_METHOD_DM_SET_MODE, {}));
  EXPECT_EQ(0, sent_before_marker(0x0C1A));
  ASSERT_TRUE(sim_->Ok("commands clear"));

  const std::string name = "Phone of the framework";
  ASSERT_TRUE(method(DTUN_METHOD_DM_SET_NAME, Bytes(name.begin(), name.end() + 1)));
  ASSERT_GE(wait_cmd(0x0C13, 1), 1);
  std::string n = last_cmd(0x0C13);
  std::string hexname;
  for (char ch : name) {
    char t[3];
    snprintf(t, sizeof(t), "%02x", uint8_t(ch));
    hexname += t;
  }
  EXPECT_EQ("130cf8" + hexname + "00", n.substr(0, 6 + hexname.size() + 2));
}

TEST_F(BtlOnSim, TheTestClientToolRegistersSendsAndPrintsSignals) {
  start_kvld({"-hb", "0"});
  ASSERT_TRUE(wait_ready()) << log_text();
  std::vector<std::string> lines;
  ASSERT_EQ(0, run_client("register DTUN\n"
                          "register BTS\n"
                          "dtun DTUN_METHOD_DM_GET_LOCAL_INFO\n"
                          "wait DTUN_SIG_DM_LOCAL_INFO 5\n"
                          "register DTUN\n"
                          "register 30\n"
                          "quit\n",
                          &lines));
  ASSERT_EQ(5u, lines.size());
  EXPECT_EQ("registered DTUN status 0", lines[0]);
  EXPECT_EQ("registered BTS status 7", lines[1]) << "no Java socket glue yet";
  EXPECT_EQ(0u, lines[2].rfind("signal DTUN_SIG_DM_LOCAL_INFO ", 0)) << lines[2];
  EXPECT_EQ(30u + 12u, lines[2].size());
  EXPECT_EQ("registered DTUN status 9", lines[3]);
  EXPECT_EQ("registered 30 status 8", lines[4]);
}

}  // namespace

namespace {

using kvl_btl::sdp_attr;

TEST_F(BtlOnSim, ACompleteRecordIsAddedWithItsUuidInTheEirAndRemoved) {
  start_and_attach();
  ASSERT_GE(wait_cmd(0x0C52, 1), 1) << "the first extended inquiry response";
  // Service class list {UUID16 0x1101}: a data element sequence of 3 bytes;
  // a service name "K" as text of 1 byte (size index 5).
  Bytes params = sdp_attr(0x0001, {0x35, 0x03, 0x19, 0x11, 0x01});
  Bytes name = sdp_attr(0x0100, {0x25, 0x01, 'K'});
  params.insert(params.end(), name.begin(), name.end());
  ASSERT_TRUE(sim_->Ok("commands clear"));
  ASSERT_TRUE(method(DTUN_METHOD_SDP_ADD_RECORD, params));
  kvl_btl::Signal s = next_signal();
  ASSERT_EQ(DTUN_SIG_ADD_SDP_RECORD, s.id);
  ASSERT_EQ(4u, s.params.size());
  kvl::ByteReader r(s.params);
  uint32_t handle = r.u32le();
  EXPECT_NE(0u, handle);
  ASSERT_GE(wait_cmd(0x0C52, 1), 1) << "no new extended inquiry response";
  EXPECT_NE(std::string::npos, last_cmd(0x0C52).find("0111")) << last_cmd(0x0C52);

  // Handle 0 is refused: every other record stays (the Device ID record's
  // 0x1200 stays in the response).
  ASSERT_TRUE(sim_->Ok("commands clear"));
  ASSERT_TRUE(method(DTUN_METHOD_SDP_REMOVE_RECORD, {0, 0, 0, 0}));
  s = next_signal();
  ASSERT_EQ(DTUN_SIG_REMOVE_SDP_RECORD, s.id);
  EXPECT_EQ((Bytes{0, 0, 0, 0}), s.params);
  uint8_t h[4];
  kvl::ByteWriter(h, 4).u32le(handle);
  ASSERT_TRUE(method(DTUN_METHOD_SDP_REMOVE_RECORD, Bytes(h, h + 4)));
  s = next_signal();
  EXPECT_EQ((Bytes{1, 0, 0, 0}), s.params);
  ASSERT_GE(wait_cmd(0x0C52, 1), 1);
  EXPECT_EQ(std::string::npos, last_cmd(0x0C52).find("0111")) << last_cmd(0x0C52);
  EXPECT_NE(std::string::npos, last_cmd(0x0C52).find("0012")) << last_cmd(0x0C52);

  // An entry longer than the parameters makes no record.
  Bytes bad = sdp_attr(0x0001, {0x35, 0x03, 0x19, 0x11, 0x01});
  bad[0] = 40;
  ASSERT_TRUE(method(DTUN_METHOD_SDP_ADD_RECORD, bad));
  s = next_signal();
  ASSERT_EQ(DTUN_SIG_ADD_SDP_RECORD, s.id);
  EXPECT_EQ((Bytes{0, 0, 0, 0}), s.params);
  // A value whose length runs past its entry makes none either.
  ASSERT_TRUE(method(DTUN_METHOD_SDP_ADD_RECORD, sdp_attr(0x0100, {0x25, 0x09, 'K'})));
  s = next_signal();
  EXPECT_EQ((Bytes{0, 0, 0, 0}), s.params);
}

}  // namespace
