// A real ping across PAN: two daemons, each in a network namespace of its
// own (unshare -rn, no privilege needed), each with a TAP device (through
// its device root's /dev/net/tun) joined to PAN by the test console. The
// user's kernel pings the access point's across BNEP; ARP's broadcasts
// and the echoes cross as BNEP frames, which tshark reads in both
// captures with none malformed. The addresses are link-local ones on
// devices that exist only inside the two namespaces.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "trace/testing/tshark_test_util.h"
#include "two_peers.h"

namespace {

using kvl_peer::StackPeer;

const std::string kA = "02:4B:56:00:00:0A", kB = "02:4B:56:00:00:0B";

bool can_make_namespaces() {
  return access("/dev/net/tun", R_OK | W_OK) == 0 &&
         std::system("unshare -rn true >/dev/null 2>&1") == 0 &&
         std::system("command -v ip >/dev/null 2>&1 && command -v ping >/dev/null 2>&1") == 0;
}

class PeerPanTapE2e : public kvl_peer::CapturedPeers {};

TEST_F(PeerPanTapE2e, PingCrossesFromOneDaemonsTapToTheOthers) {
  if (!can_make_namespaces())
    KVL_SKIP_UNLESS_REQUIRED("no /dev/net/tun, unshare -rn, ip or ping here (root, or unprivileged user namespaces)");
  for (const char* d : {"a", "b"}) {
    root_.write(std::string(d) + "/dev/net/.keep", "");
    ASSERT_EQ(0, symlink("/dev/net/tun", (root_.path() + "/" + d + "/dev/net/tun").c_str()));
  }
  // Each daemon starts in a new user and network namespace.
  const char* old = std::getenv("KVL_EMULATOR");
  const std::string saved = old ? old : "";
  setenv("KVL_EMULATOR", ("unshare -rn " + saved).c_str(), 1);
  ASSERT_NO_FATAL_FAILURE(StartConnectable());
  if (old)
    setenv("KVL_EMULATOR", saved.c_str(), 1);
  else
    unsetenv("KVL_EMULATOR");
  for (StackPeer* p : {a_.get(), b_.get()}) ASSERT_TRUE(p->Ok("pan_register")) << diag();
  ASSERT_TRUE(a_->Ok("pan_role 1")) << diag();
  ASSERT_TRUE(b_->Ok("pan_role 4")) << diag();
  std::string ha;
  ASSERT_TRUE(a_->Ok("pan_connect " + kB + " 1 4", &ha)) << diag();
  EXPECT_EQ("pan_state " + ha + " " + kB + " 0 0 1 4", a_->WaitEvent("pan_state ", std::chrono::seconds(60)))
      << diag();
  const std::string hb = kvl_peer::word(b_->WaitEvent("pan_state ", std::chrono::seconds(60)), 1);
  ASSERT_FALSE(hb.empty()) << diag();

  struct Side {
    StackPeer* p;
    std::string handle, mac, ip;
  } sides[] = {{a_.get(), ha, kA, "169.254.33.1"}, {b_.get(), hb, kB, "169.254.33.2"}};
  for (const Side& s : sides) {
    ASSERT_TRUE(s.p->Ok("pan_tap bt0 " + s.handle)) << s.p->Diagnostics();
    ASSERT_TRUE(s.p->Ok("tap_sh ip link set bt0 address " + s.mac + " && ip link set bt0 up && ip addr add " + s.ip +
                        "/24 dev bt0"))
        << s.p->Diagnostics();
    EXPECT_EQ("tap_ping 0 -", s.p->WaitEvent("tap_ping ", std::chrono::seconds(30))) << s.p->Diagnostics();
  }
  // The first echo right after the devices come up was seen to go
  // unanswered (the request reached b's controller, no reply left b); the
  // pings start once both have settled.
  ASSERT_TRUE(a_->Ok("tap_sh sleep 2 && ping -c 3 -W 5 169.254.33.2")) << diag();
  std::string got = a_->WaitEvent("tap_ping ", std::chrono::seconds(60));
  EXPECT_EQ(0u, got.rfind("tap_ping 0 3 packets transmitted, 3 received", 0)) << got << diag();
  ASSERT_NO_FATAL_FAILURE(StopCounted());
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    const std::string q = "tshark -r '" + cap(i) + "' ";
    std::string icmp = kvl::test::run(q + "-Y 'btbnep && icmp' -T fields -e icmp.type 2>/dev/null");
    EXPECT_EQ("8\n0\n8\n0\n8\n0\n", icmp);
    std::string arp = kvl::test::run(q + "-Y 'btbnep && arp' -T fields -e arp.opcode 2>/dev/null");
    EXPECT_NE(std::string::npos, arp.find("1\n")) << arp;
    EXPECT_EQ("", kvl::test::capture_faults(cap(i)));
  }
}

}  // namespace
