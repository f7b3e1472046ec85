// The dial-up glue's modem emulator as a table of pieces from the
// dialler (answers queued toward RFCOMM, whether PPP starts), and the
// launcher: run by its absolute path, one per port, and stopped without
// waiting in the caller even when it ignores SIGTERM.
#include "adaptation/btapp/btapp_dg.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "adaptation/kvl-if/client/kvlif_client.h"
#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "adaptation/kvl-if/server/kvl_ifs_wrapper.h"
#include "platform/android/properties.h"
#include "platform/testing/kvl_test_util.h"
#include "platform/testing/oracle_test_util.h"
#include "stack/hci/testing/hci_test_util.h"

namespace {

using Bytes = std::vector<UINT8>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

class BtappDg : public hci_test::StackFixture {
 protected:
  void SetUp() override {
    hci_test::StackFixture::SetUp();
    property_set("service.zntv.bt.call_active", "0");
    property_set("service.zntv.bt.dun_helper", "");
    for (tBTUI_DG_APP_CB& e : btui_dg_cb) GKI_init_q(&e.queue);
    for (int p = 0; p < BTAPP_DUN_NUM_PORTS; ++p) {
      dport_cb[p].pid = -1;
      dport_cb[p].data_handle = -1;
      dport_cb[p].data_port = 9100 + p;
    }
  }
  void TearDown() override {
    for (int p = 0; p < BTAPP_DUN_NUM_PORTS; ++p) stop_pppd(p);
    EXPECT_TRUE(btapp_dun_wait_reaped(5000));
    drain();
    hci_test::StackFixture::TearDown();
  }
  // The answers queued for RFCOMM on DUN port 0, taken.
  std::vector<std::string> drain() {
    std::vector<std::string> out;
    while (auto* p = static_cast<BT_HDR*>(GKI_dequeue(&btui_dg_cb[BTAPP_DUN_FIRST_ID].queue))) {
      out.emplace_back(reinterpret_cast<const char*>(p + 1) + p->offset, p->len);
      GKI_freebuf(p);
      btapp_dg_dun_tx_dequeued(BTAPP_DUN_FIRST_ID, nullptr);
    }
    return out;
  }
  // A launcher script in the device root; it records its arguments.
  std::string helper(const std::string& body) {
    root_.write("system/bin/zntv_bt_helper", "#!/bin/sh\necho \"$0 $*\" >> \"$KVL_DEVICE_ROOT/args\"\n" + body);
    const std::string p = root_.path() + "/system/bin/zntv_bt_helper";
    chmod(p.c_str(), 0755);
    return p;
  }
  bool gone(int pid) { return kill(pid, 0) != 0; }
  kvl_test::TempDeviceRoot root_;
};

TEST_F(BtappDg, ModemEmulatorAsATable) {
  const struct {
    const char* what;
    Bytes piece;
    int result;
    std::vector<std::string> answers;
  } cases[] = {
      {"dial", text("ATDT*99#\r"), 1, {"\r\nCONNECT\r\n"}},
      {"dial lower case", text("atdt*99#\r"), 1, {"\r\nCONNECT\r\n"}},
      {"reset", text("AT&F\r"), 0, {"\r\nOK\r\n"}},
      {"empty AT", text("AT\r"), 0, {"\r\nOK\r\n"}},
      {"null modem", text("CLIENT"), 1, {"CLIENTSERVER\r"}},
      {"escaped Configure-Request", {0x7E, 0xFF, 0x7D, 0x23, 0xC0, 0x21, 0x7D, 0x21, 0x7D, 0x21}, 1, {}},
      {"escaped Terminate-Request", {0x7E, 0xFF, 0x7D, 0x23, 0xC0, 0x21, 0x7D, 0x25, 0x7D, 0x22}, 0, {}},
      // The code is read where it is: right after an unescaped protocol.
      {"plain Terminate-Request", {0x7E, 0xFF, 0x03, 0xC0, 0x21, 0x05, 0x02, 0x00, 0x04}, 0, {}},
      {"plain Configure-Request", {0x7E, 0xFF, 0x03, 0xC0, 0x21, 0x01, 0x02, 0x00, 0x04}, 1, {}},
      {"IPCP", {0x7E, 0xFF, 0x03, 0x80, 0x21, 0x01, 0x02, 0x00}, 0, {}},
      // A frame that ends inside the escaped code: nothing read past it.
      {"cut in the code", {0x7E, 0xFF, 0x7D, 0x23, 0xC0, 0x21, 0x7D}, 0, {}},
      // A flag followed by fewer than six bytes is no frame: AT text.
      {"short frame", {0x7E, 0xFF, 0x03, 0xC0, 0x21, 0x01}, 0, {"\r\nOK\r\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Exactly sized, so that the sanitizer sees any read past the piece.
    std::vector<UINT8> piece(c.piece);
    EXPECT_EQ(c.result, fake_modem(0, piece.data(), int(piece.size())));
    EXPECT_EQ(c.answers, drain());
  }
  property_set("service.zntv.bt.call_active", "1");
  EXPECT_EQ(0, fake_modem(0, text("ATD*99#").data(), 7));
  EXPECT_EQ(std::vector<std::string>{"\r\nBUSY\r\n"}, drain());
}

// The dial-up and serial-port clients find their sub-systems once the
// glue has started, before the module reports its enable (which the
// stand-in stack task here never delivers): a client told by the
// service-active property registers at its first try.
TEST_F(BtappDg, ItsClientsRegisterOnceTheGlueHasStarted) {
  struct Base {  // this test's own socket names, for this test only
    const std::string before = wrp_base_name();
    Base() { setenv("KVLIF_SOCKET_BASE", ("kvlt.dg." + std::to_string(getpid())).c_str(), 1); }
    ~Base() {
      setenv("KVLIF_SOCKET_BASE", before.c_str(), 1);
      wrp_load_base_name();
      unsetenv("KVLIF_SOCKET_BASE");
    }
  } base;
  ASSERT_EQ(0, KVL_IF_ServerInit());
  ASSERT_TRUE(kvl_test::wait_for([] { return kvl_ifs_state() == 2; }));
  btapp_dg_init();
  for (const int sub : {SUB_DUN, SUB_SPP}) {
    SCOPED_TRACE(sub);
    int fd = -1;
    EXPECT_EQ(0, kvlif::register_sub(kvlif_default_base(), uint16_t(sub), &fd));
    if (fd >= 0) close(fd);
    KVL_IF_UnregisterSubSystem(sub);
  }
  KVL_IF_ServerShutdown();
}

TEST_F(BtappDg, QueuedAnswersAreCountedAndReleased) {
  for (int i = 0; i < 10; ++i) fake_modem(0, text("AT\r").data(), 3);
  EXPECT_EQ(10, dport_cb[0].buf_cnt);
  EXPECT_EQ(10, dun_buf_total_cnt);
  EXPECT_EQ(10u, drain().size());
  EXPECT_EQ(0, dport_cb[0].buf_cnt);
  EXPECT_EQ(0, dun_buf_total_cnt);
}

TEST_F(BtappDg, LauncherRunsByAbsolutePathOnceAndIsStoppedWithoutWaiting) {
  // A launcher of the same name on PATH is never the one run.
  root_.write("bin/zntv_bt_helper", "#!/bin/sh\necho wrong >> \"$KVL_DEVICE_ROOT/args\"\n");
  chmod((root_.path() + "/bin/zntv_bt_helper").c_str(), 0755);
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (root_.path() + "/bin:" + old_path).c_str(), 1);
  // A relative setting is refused: nothing starts.
  property_set("service.zntv.bt.dun_helper", "zntv_bt_helper");
  start_pppd(0);
  EXPECT_EQ(-1, dport_cb[0].pid);
  property_set("service.zntv.bt.dun_helper", "");

  // This launcher ignores SIGTERM.
  const std::string path = helper("trap '' TERM\nwhile :; do sleep 1; done\n");
  start_pppd(0);
  const int pid = dport_cb[0].pid;
  ASSERT_GT(pid, 0);
  start_pppd(0);  // already running: nothing new
  EXPECT_EQ(pid, dport_cb[0].pid);
  ASSERT_TRUE(kvl_test::wait_for([&] { return !root_.read("args").empty(); }, std::chrono::seconds(5)));
  setenv("PATH", old_path.c_str(), 1);
  // The last argument names the data listener of the port's data port.
  EXPECT_EQ(path + " pppd 172.16.0.1:172.16.0.10 zntv.bt.kvlif.9100\n", root_.read("args"));
  EXPECT_EQ(std::string::npos, root_.read("args").find("wrong"));

  stop_pppd(0);
  EXPECT_EQ(-1, dport_cb[0].pid);
  EXPECT_FALSE(gone(pid));  // still there: stop did not wait for it
  EXPECT_TRUE(btapp_dun_wait_reaped(5000));
  EXPECT_TRUE(gone(pid));  // killed after the bounded wait, and reaped
  // A port outside the three starts nothing.
  start_pppd(3);
}

TEST_F(BtappDg, RedirectionNodesUnderTheDeviceRoot) {
  if (geteuid() != 0) KVL_SKIP_UNLESS_REQUIRED("creating device nodes needs root");
  root_.write("dev/.keep", "");
  auto node = [&](const char* name, struct stat* st) { return stat((root_.path() + "/dev/" + name).c_str(), st) == 0; };
  struct stat st {};
  // Redirection off: nothing is created.
  property_set("service.zntv.bt.btport_redir_on", "0");
  root_.write("proc/devices", "Character devices:\n  1 mem\n240 BtPort\n\nBlock devices:\n  8 sd\n");
  BTPORT_Init();
  EXPECT_FALSE(BTPORT_IsEnabled());
  EXPECT_FALSE(node("BtPort0", &st));
  // On: both nodes, character devices of the driver's major, mode 0600.
  property_set("service.zntv.bt.btport_redir_on", "1");
  BTPORT_Init();
  EXPECT_TRUE(BTPORT_IsEnabled());
  for (unsigned minor : {0u, 1u}) {
    SCOPED_TRACE(minor);
    ASSERT_TRUE(node(minor ? "BtPort1" : "BtPort0", &st));
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 0777);
    EXPECT_EQ(240u, major(st.st_rdev));
    EXPECT_EQ(minor, minor(st.st_rdev));
  }
  // No BtPort line: no node, and redirection cannot open the device.
  unlink((root_.path() + "/dev/BtPort0").c_str());
  unlink((root_.path() + "/dev/BtPort1").c_str());
  root_.write("proc/devices", "Character devices:\n  1 mem\n241 BtPortX\n\nBlock devices:\n  8 sd\n");
  BTPORT_Init();
  EXPECT_FALSE(node("BtPort0", &st));
  EXPECT_EQ(-1, BTPORT_StartRedirection(0, BTPORT_TYPE_DUN, 5, 1));
  property_set("service.zntv.bt.btport_redir_on", "0");
  BTPORT_Init();
}

}  // namespace
