// Interoperation with an independent OBEX implementation: openobex's
// obex_test (a black box) over TCP. The engine runs over RFCOMM on the
// fixture's simulated air; a test-only shim copies the bytes between the
// raw RFCOMM port at the other end and a TCP connection to obex_test.
// obex_test takes the fixed OBEX TCP port, so the test runs in a network
// namespace of its own where that port collides with nothing.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "adaptation/bta_co/bta_fs_co_settings.h"
#include "bta/fs/bta_fs_co.h"
#include "bta/ft/bta_ft_api.h"
#include "bta/sys/bta_sys.h"
#include "platform/testing/kvl_test_util.h"
#include "stack/btu/btu.h"
#include "stack/obex/testing/obx_rfc_fixture.h"
#include "platform/testing/oracle_test_util.h"

namespace {

using namespace obx_test;

constexpr UINT16 kObexTcpPort = 650;

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// obex_test's output without its progress lines.
std::string without_progress(const std::string& out) {
  std::stringstream in(out);
  std::string line, kept;
  while (std::getline(in, line))
    if (line.find("Made some progress") == std::string::npos) kept += line + "\n";
  return kept;
}

Bytes pattern(size_t n, UINT32 seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    b[i] = UINT8(seed >> 16);
  }
  return b;
}

// As much of data from at on as fits the packet, as Body or End of Body;
// true for the end.
bool add_body(BT_HDR* p, const Bytes& data, size_t& at) {
  UINT16 room = 0;
  UINT8* to = OBX_AddBodyStart(p, &room);
  const size_t n = std::min<size_t>(room, data.size() - at);
  std::memcpy(to, data.data() + at, n);
  at += n;
  const bool end = at == data.size();
  OBX_AddBodyEnd(p, to, UINT16(n), end);
  return end;
}

// obex_test -i as a child: its commands on a pipe, its output in a file.
struct ObexTest {
  pid_t pid = -1;
  int in = -1;
  std::string log;
  void start(const std::string& dir) {
    log = dir + "/obex_test.log";
    int p[2];
    ASSERT_EQ(0, pipe(p));
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(p[0], 0);
      int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(out, 1);
      dup2(out, 2);
      close(p[1]);
      if (chdir(dir.c_str()) != 0) _exit(126);
      execlp("obex_test", "obex_test", "-i", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(p[0]);
    in = p[1];
  }
  void say(const std::string& s) { ASSERT_EQ(ssize_t(s.size()), write(in, s.data(), s.size())); }
  // Ends the child (quit, then a kill if it has not gone after a grace
  // period); its output, whole once it has exited.
  std::string stop() {
    if (pid > 0) {
      (void)!write(in, "q\n", 2);
      close(in);
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (std::chrono::steady_clock::now() < end) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
          pid = -1;
          break;
        }
        usleep(20000);
      }
      if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        pid = -1;
      }
    }
    return read_file(log);
  }
  ~ObexTest() { stop(); }
};

class ObxOpenObexTest : public ObxRfcTest {
 protected:
  // A network namespace of our own with its loopback up; without the
  // right to make one, inside a user namespace where we are root. Done
  // while the process has one thread (before the fixture starts tasks).
  static void SetUpTestSuite() {
    if (!kvl::test::have_tool("obex_test")) {
      skip_ = "obex_test missing (openobex-apps)";
      return;
    }
    if (unshare(CLONE_NEWNET) != 0) {
      const std::string uid = "0 " + std::to_string(getuid()) + " 1", gid = "0 " + std::to_string(getgid()) + " 1";
      if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0 || !write_proc("/proc/self/setgroups", "deny") ||
          !write_proc("/proc/self/uid_map", uid) || !write_proc("/proc/self/gid_map", gid)) {
        skip_ = "no network namespace can be made here (root, or unprivileged user namespaces)";
        return;
      }
    }
    if (std::system("ip link set lo up") != 0) skip_ = "the namespace's loopback does not come up";
  }
  static bool write_proc(const char* path, const std::string& text) {
    std::ofstream f(path);
    f << text;
    f.flush();
    return bool(f);
  }
  inline static std::string skip_;
  void SetUp() override {
    if (!skip_.empty()) KVL_SKIP_UNLESS_REQUIRED(skip_);
    ObxRfcTest::SetUp();
    char tmpl[] = "/tmp/kvl_openobex.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override {
    if (!skip_.empty()) return;
    if (sock_ >= 0) close(sock_);
    if (listen_ >= 0) close(listen_);
    ObxRfcTest::TearDown();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  void listen_tcp() {
    // IPv6 and IPv4 both (obex_test connects to the IPv6 loopback).
    listen_ = socket(AF_INET6, SOCK_STREAM, 0);
    int one = 1, zero = 0;
    setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(listen_, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(kObexTcpPort);
    a.sin6_addr = in6addr_any;
    // A peer of an earlier test may hold the port for a moment after it ends.
    int r = -1;
    for (int i = 0; i < 100 && (r = bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a)) != 0; ++i) usleep(50000);
    ASSERT_EQ(0, r) << strerror(errno);
    ASSERT_EQ(0, listen(listen_, 1));
  }
  bool accept_tcp() {
    pollfd p{listen_, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) return false;
    sock_ = accept(listen_, nullptr, nullptr);
    return sock_ >= 0;
  }
  bool connect_tcp() {
    for (int i = 0; i < 200; ++i) {
      sock_ = socket(AF_INET6, SOCK_STREAM, 0);
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_port = htons(kObexTcpPort);
      a.sin6_addr = in6addr_loopback;
      if (connect(sock_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return true;
      close(sock_);
      sock_ = -1;
      usleep(20000);
    }
    return false;
  }
  // The shim: TCP bytes to the raw port as far as it takes them, the
  // port's bytes to TCP. False once TCP has closed and all is delivered.
  bool shim_step(int wait_ms) {
    if (!flush()) return false;
    bool open = true;
    pollfd p{sock_, POLLIN, 0};
    if (to_port_.size() < 65536 && poll(&p, 1, to_port_.empty() ? wait_ms : 0) == 1) {
      UINT8 buf[8192];
      ssize_t n = read(sock_, buf, sizeof buf);
      if (n <= 0)
        open = false;
      else
        to_port_.insert(to_port_.end(), buf, buf + n);
    }
    if (!to_port_.empty()) {
      UINT16 took = 0;
      UINT16 n = UINT16(std::min<size_t>(to_port_.size(), 4096));
      if (PORT_WriteData(g_raw, to_port_.data(), n, &took) == PORT_RES_SUCCESS && took)
        to_port_.erase(to_port_.begin(), to_port_.begin() + took);
    }
    return flush() && (open || !to_port_.empty());
  }
  // Runs the stack's messages and sends what the raw port got to TCP.
  bool flush() {
    run();
    Bytes out = take_raw();
    for (size_t at = 0; at < out.size();) {
      ssize_t n = write(sock_, out.data() + at, out.size() - at);
      if (n <= 0) return false;
      at += size_t(n);
    }
    return true;
  }
  // Runs the shim until done() or the deadline.
  bool shim_until(const std::function<bool()>& done, int secs = 60) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(secs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      if (!shim_step(5)) return done();
    }
    return true;
  }
  std::string dir_;
  int listen_ = -1, sock_ = -1;
  Bytes to_port_;
};

// openobex's client against our server: connect, a 1 MB Put written in
// place, a Get, a SetPath and Disconnect.
TEST_F(ObxOpenObexTest, TheirClientOurServer) {
  const Bytes put_data = pattern(1 << 20, 1), get_data = pattern(150000, 2);
  Bytes got_put;
  std::string put_name, get_name, setpath_name;
  size_t get_at = 0;
  tOBX_HANDLE served = 0;
  g_on_event = [&](const Event& e, BT_HDR* p) {
    UINT8 name[256];
    switch (e.event) {
      case OBX_CONNECT_REQ_EVT:
        OBX_ConnectRsp(e.handle, OBX_RSP_OK, nullptr);
        break;
      case OBX_PUT_REQ_EVT: {
        if (put_name.empty() && p && OBX_ReadUtf8NameHdr(p, name, sizeof name))
          put_name = reinterpret_cast<char*>(name);
        UINT8* body;
        UINT16 len;
        BOOLEAN end;
        if (p && OBX_ReadBodyHdr(p, &body, &len, &end)) got_put.insert(got_put.end(), body, body + len);
        OBX_PutRsp(e.handle, e.param.put.final ? OBX_RSP_OK : OBX_RSP_CONTINUE, nullptr);
        break;
      }
      case OBX_GET_REQ_EVT: {
        if (get_name.empty() && p && OBX_ReadUtf8NameHdr(p, name, sizeof name))
          get_name = reinterpret_cast<char*>(name);
        BT_HDR* r = OBX_HdrInit(e.handle, 8200);
        if (get_at == 0) OBX_AddLengthHdr(r, UINT32(get_data.size()));
        const bool last = add_body(r, get_data, get_at);
        OBX_GetRsp(e.handle, last ? OBX_RSP_OK : OBX_RSP_CONTINUE, r);
        break;
      }
      case OBX_SETPATH_REQ_EVT:
        if (p && OBX_ReadUtf8NameHdr(p, name, sizeof name)) setpath_name = reinterpret_cast<char*>(name);
        OBX_SetPathRsp(e.handle, OBX_RSP_OK, nullptr);
        break;
      case OBX_DISCONNECT_REQ_EVT:
        served = e.handle;
        OBX_DisconnectRsp(e.handle, OBX_RSP_OK, nullptr);
        break;
      default:
        break;
    }
  };
  start_server();
  {
    std::ofstream f(dir_ + "/up.bin", std::ios::binary);
    f.write(reinterpret_cast<const char*>(put_data.data()), std::streamsize(put_data.size()));
  }
  ASSERT_NO_FATAL_FAILURE(listen_tcp());
  ObexTest peer;
  ASSERT_NO_FATAL_FAILURE(peer.start(dir_));
  peer.say("c\n");
  ASSERT_TRUE(accept_tcp()) << peer.stop();
  ASSERT_NO_FATAL_FAILURE(raw_client());
  peer.say("p\nup.bin\nup.bin\ng\ndown.bin\nt\nsub\nd\n");
  // Until obex_test has the answer to its Disconnect: its line, or its end
  // of the link. It may close the link before it writes the line, so the
  // log is read whole, once it has exited.
  shim_until([&] { return served != 0 && read_file(peer.log).find("Disconnect done") != std::string::npos; });
  const std::string out = peer.stop();
  EXPECT_NE(0, served) << "our server saw no Disconnect";
  EXPECT_NE(std::string::npos, out.find("Disconnect done")) << out;
  EXPECT_NE(std::string::npos, out.find("Connect OK")) << out;
  EXPECT_NE(std::string::npos, out.find("PUT successful")) << out;
  EXPECT_NE(std::string::npos, out.find("SETPATH successful")) << out;
  EXPECT_EQ("up.bin", put_name);
  EXPECT_EQ(put_data.size(), got_put.size());
  EXPECT_TRUE(put_data == got_put) << "the Put's body differs";
  EXPECT_EQ("down.bin", get_name);
  EXPECT_EQ(get_data.size(), get_at);
  EXPECT_EQ("sub", setpath_name);
  EXPECT_TRUE(read_file(dir_ + "/down.bin") == std::string(get_data.begin(), get_data.end()))
      << "the file their Get wrote differs";
  std::printf("%s\n", without_progress(out).c_str());
}

// obexftp (a black box) against the application layer's file transfer
// server: a listing of the root, into a folder, a get and a put, over
// the same shim. The server's messages run in the stand-in stack task,
// as in the daemon; every access is allowed.
void fts_glue(tBTA_FTS_EVT event, tBTA_FTS* p) {
  if (event != BTA_FTS_ACCESS_EVT) return;
  if (p->access.oper == BTA_FT_OPER_LIST)
    bta_fs_ci_direntry(BTA_FS_ST_OK, BTA_FTS_CI_DIRENTRY_EVT);
  else
    BTA_FtsAccessRsp(p->access.oper, BTA_FT_ACCESS_ALLOW, p->access.p_name);
}

TEST_F(ObxOpenObexTest, ObexftpAgainstTheFileTransferServer) {
  if (!kvl::test::have_tool("obexftp")) GTEST_SKIP() << "obexftp missing";
  kvl_test::TempDeviceRoot root;
  bta_fs_co_set_owner({getuid(), getgid(), FALSE});
  const Bytes report = pattern(10000, 5), up = pattern(30000, 6);
  root.write("sdcard/docs/report.txt", std::string(report.begin(), report.end()));
  root.write("sdcard/docs/a&b.txt", "x");
  root.write("data/misc/bluetoothd/browselist.txt", "report.txt\na&b.txt\n");
  {
    std::ofstream f(dir_ + "/up.bin", std::ios::binary);
    f.write(reinterpret_cast<const char*>(up.data()), std::streamsize(up.size()));
  }
  auto drain = [this] {
    for (int i = 0; i < 1000; ++i) {
      run();
      bool any = false;
      while (BT_HDR* m = static_cast<BT_HDR*>(GKI_read_mbox(BTU_BTA_MBOX))) {
        any = true;
        bta_sys_event(m);
      }
      if (!any) return;
    }
  };
  UINT8 scn = 0;
  in_stack_task([&] {
    BTA_FtsEnable(0, "OBEX File Transfer", "/sdcard", FALSE, 0, nullptr, fts_glue, 3);
    drain();
    scn = bta_fts_scn();
    hook(obx_sr_get_scb(bta_fts_obx_handle())->xport.port_handle);
    for (BOOLEAN orig : {FALSE, TRUE}) BTM_SetSecurityLevel(orig, "FTS", 23, 0, RFCOMM_PSM, BTM_SEC_PROTO_RFCOMM, scn);
  });
  ASSERT_NE(0, scn);
  ASSERT_NO_FATAL_FAILURE(listen_tcp());
  const std::string log = dir_ + "/obexftp.log";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(out, 2);
    if (chdir(dir_.c_str()) != 0) _exit(126);
    execlp("obexftp", "obexftp", "-n", "127.0.0.1", "-l", "/", "-c", "docs", "-l", "", "-g", "report.txt", "-p",
           "up.bin", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_TRUE(accept_tcp()) << read_file(log);
  in_stack_task([&] {
    ASSERT_EQ(PORT_RES_SUCCESS, RFCOMM_CreateConnection(0x1106, scn, FALSE, 0, kB, &g_raw, raw_conn));
    PORT_SetEventCallback(g_raw, raw_event);
    PORT_SetEventMask(g_raw, PORT_MASK_ALL);
    drain();
  });
  int status = -1;
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool alive = true;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      break;
    }
    if (alive) {
      in_stack_task([&] {
        alive = shim_step(5);
        drain();
        flush();
      });
    } else {
      usleep(10000);
    }
  }
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  const std::string out = read_file(log);
  // obexftp's exit code is not its verdict; it ran to its end.
  EXPECT_TRUE(WIFEXITED(status)) << out;
  EXPECT_NE(std::string::npos, out.find("Disconnecting...")) << out;
  EXPECT_NE(std::string::npos, out.find("<folder name=\"docs\"/>")) << out;
  EXPECT_NE(std::string::npos, out.find("<parent-folder/>")) << out;
  EXPECT_NE(std::string::npos, out.find("name=\"a&amp;b.txt\" size=\"1\"")) << out;
  EXPECT_NE(std::string::npos, out.find("name=\"report.txt\" size=\"10000\"")) << out;
  EXPECT_TRUE(read_file(dir_ + "/report.txt") == std::string(report.begin(), report.end())) << out;
  EXPECT_TRUE(root.read("sdcard/docs/up.bin") == std::string(up.begin(), up.end())) << out;
  in_stack_task([&] {
    BTA_FtsDisable();
    drain();
  });
  std::printf("%s\n", out.c_str());
}

// Our client against openobex's server: connect, a 1 MB Put (the file it
// writes), a Get of a file it serves, a SetPath and Disconnect.
TEST_F(ObxOpenObexTest, OurClientTheirServer) {
  const Bytes put_data = pattern(1 << 20, 3), served = pattern(120000, 4);
  {
    std::ofstream f(dir_ + "/srv.bin", std::ios::binary);
    f.write(reinterpret_cast<const char*>(served.data()), std::streamsize(served.size()));
  }
  ObexTest peer;
  ASSERT_NO_FATAL_FAILURE(peer.start(dir_));
  peer.say("s\n");
  ASSERT_TRUE(connect_tcp()) << peer.stop();
  raw_server();
  tOBX_HANDLE h = 0;
  size_t put_at = 0;
  Bytes got;
  std::vector<std::pair<tOBX_EVENT, UINT8>> answers;  // each final answer
  bool closed = false;
  std::function<void()> next;
  auto put_part = [&] {
    BT_HDR* p = OBX_HdrInit(h, 8200);
    if (put_at == 0) {
      OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>("up.bin"));
      OBX_AddLengthHdr(p, UINT32(put_data.size()));
    }
    const bool final = add_body(p, put_data, put_at);
    EXPECT_EQ(OBX_RESULT_OK, OBX_PutReq(h, final, p));
  };
  g_on_event = [&](const Event& e, BT_HDR* p) {
    const bool cont = e.code == OBX_RSP_CONTINUE;
    if (!cont && e.event != OBX_CLOSE_IND_EVT) answers.push_back({e.event, e.code});
    switch (e.event) {
      case OBX_CONNECT_RSP_EVT:
        next = put_part;
        break;
      case OBX_PUT_RSP_EVT:
        if (cont) {
          next = put_part;
        } else {
          next = [&] {
            BT_HDR* r = OBX_HdrInit(h, 660);
            OBX_AddUtf8NameHdr(r, reinterpret_cast<const UINT8*>("srv.bin"));
            EXPECT_EQ(OBX_RESULT_OK, OBX_GetReq(h, TRUE, r));
          };
        }
        break;
      case OBX_GET_RSP_EVT: {
        UINT8* body;
        UINT16 len;
        BOOLEAN end;
        if (p && OBX_ReadBodyHdr(p, &body, &len, &end)) got.insert(got.end(), body, body + len);
        if (cont) {
          next = [&] { EXPECT_EQ(OBX_RESULT_OK, OBX_GetReq(h, TRUE, nullptr)); };
        } else {
          next = [&] {
            BT_HDR* r = OBX_HdrInit(h, 660);
            OBX_AddUtf8NameHdr(r, reinterpret_cast<const UINT8*>("sub"));
            EXPECT_EQ(OBX_RESULT_OK, OBX_SetPathReq(h, 0, r));
          };
        }
        break;
      }
      case OBX_SETPATH_RSP_EVT:
        next = [&] { EXPECT_EQ(OBX_RESULT_OK, OBX_DisconnectReq(h, nullptr)); };
        break;
      case OBX_CLOSE_IND_EVT:
        closed = true;
        break;
      default:
        break;
    }
  };
  ASSERT_EQ(OBX_RESULT_OK, OBX_ConnectReq(kB, kScn, 2000, cl_cback, &h, nullptr));
  hook(obx_cl_get_cb(h)->xport.port_handle);
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!closed && std::chrono::steady_clock::now() < end) {
    if (next) {
      auto f = std::move(next);
      next = nullptr;
      f();
    }
    if (!shim_step(5)) break;
  }
  EXPECT_TRUE(closed);
  const std::string out = peer.stop();
  const std::vector<std::pair<tOBX_EVENT, UINT8>> want = {{OBX_CONNECT_RSP_EVT, OBX_RSP_OK},
                                                          {OBX_PUT_RSP_EVT, OBX_RSP_OK},
                                                          {OBX_GET_RSP_EVT, OBX_RSP_OK},
                                                          {OBX_SETPATH_RSP_EVT, OBX_RSP_OK},
                                                          {OBX_DISCONNECT_RSP_EVT, OBX_RSP_OK}};
  EXPECT_EQ(want, answers) << without_progress(out);
  EXPECT_EQ(put_data.size(), put_at);
  EXPECT_TRUE(got == served) << "the Get's body differs: " << got.size() << " bytes";
  EXPECT_TRUE(read_file(dir_ + "/up.bin") == std::string(put_data.begin(), put_data.end()))
      << "the file their server wrote differs";
  EXPECT_NE(std::string::npos, out.find("Got a SETPATH request")) << without_progress(out);
  EXPECT_NE(std::string::npos, out.find("We got a disconnect-request")) << without_progress(out);
  std::printf("%s\n", without_progress(out).c_str());
}

}  // namespace
