// The HCI transport against the simulated controller: the real HCI task
// on the simulator's pty (and on its TCP tunnel), the command flow in a
// stack task, the controller's answers back through the H4 receiver to
// the event dispatcher.
#include <gtest/gtest.h>
#include <signal.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <sstream>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "e2e_stack_task.h"
#include "kvld_child.h"
#include "kvlsim_client.h"
#include "platform/android/properties.h"
#include "platform/gki/gki.h"
#include "platform/qse_main.h"
#include "platform/testing/kvl_test_util.h"
#include "platform/userial/userial.h"
#include "stack/btm/btm_api.h"
#include "stack/btm/btm_devctl.h"
#include "stack/btm/btm_int.h"
#include "stack/btu/btu.h"
#include "stack/btu/stack_call_record.h"
#include "stack/hci/hcimsgs.h"
#include "stack/hci/hcisu.h"
#include "stack/l2cap/l2c_int.h"

namespace {

// What the device manager hands on: the controller's name and its device
// status reports.
std::mutex g_dm_lock;
std::string g_local_name;
std::vector<UINT8> g_dev_status;
void on_local_name(void* p_name) {
  std::lock_guard<std::mutex> g(g_dm_lock);
  g_local_name = p_name ? static_cast<const char*>(p_name) : "(none)";
}
void on_dev_status(UINT8 status) {
  std::lock_guard<std::mutex> g(g_dm_lock);
  g_dev_status.push_back(status);
}
bool dev_status_seen(UINT8 status) {
  std::lock_guard<std::mutex> g(g_dm_lock);
  return std::find(g_dev_status.begin(), g_dev_status.end(), status) != g_dev_status.end();
}
bool local_name_is(const std::string& name) {
  std::lock_guard<std::mutex> g(g_dm_lock);
  return g_local_name == name;
}

// What the stored-link-key callback was told, as text: "1 keys=ADDR:KEY,...",
// "2 st=S max=M read=N", "3 st=S n=N", "4 st=S n=N".
std::vector<std::string> g_key_results;
std::string hex_of(const UINT8* p, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    snprintf(b, sizeof b, "%02x", p[i]);
    s += b;
  }
  return s;
}
void on_stored_keys(void* pv) {
  const UINT8* p = static_cast<const UINT8*>(pv);
  std::string r = std::to_string(p[0]);
  switch (p[0]) {
    case BTM_CB_EVT_RETURN_LINK_KEYS:
      r += " keys=";
      for (int i = 0; i < p[1]; ++i) r += hex_of(p + 2 + 22 * i, 6) + ":" + hex_of(p + 8 + 22 * i, 16) + ",";
      break;
    case BTM_CB_EVT_READ_STORED_LINK_KEYS: {
      auto* x = static_cast<const tBTM_READ_STORED_LINK_KEY_COMPLETE*>(pv);
      r += " st=" + std::to_string(x->status) + " max=" + std::to_string(x->max_keys) +
           " read=" + std::to_string(x->read_keys);
      break;
    }
    case BTM_CB_EVT_WRITE_STORED_LINK_KEYS: {
      auto* x = static_cast<const tBTM_WRITE_STORED_LINK_KEY_COMPLETE*>(pv);
      r += " st=" + std::to_string(x->status) + " n=" + std::to_string(x->num_keys);
      break;
    }
    case BTM_CB_EVT_DELETE_STORED_LINK_KEYS: {
      auto* x = static_cast<const tBTM_DELETE_STORED_LINK_KEY_COMPLETE*>(pv);
      r += " st=" + std::to_string(x->status) + " n=" + std::to_string(x->num_keys);
      break;
    }
  }
  std::lock_guard<std::mutex> g(g_dm_lock);
  g_key_results.push_back(r);
}
std::vector<std::string> key_results() {
  std::lock_guard<std::mutex> g(g_dm_lock);
  return g_key_results;
}

std::string lower(std::string s) {
  for (auto& c : s) c = char(tolower(c));
  return s;
}

class HciTransportE2eTest : public ::testing::Test {
 protected:
  void start(bool tunnel) {
    kvlsim::SimOptions o;
    o.work_dir = root_.path();
    o.controllers[0].root = root_.path();
    if (tunnel) {
      tunnel_port_ = kvl_test::free_port();
      o.controllers[0].tunnel_port = tunnel_port_;
    }
    sim_ = std::make_unique<kvlsim::SimProcess>(o);
    std::string err;
    ASSERT_TRUE(sim_->Start(&err)) << err;
    ASSERT_TRUE(sim_->SetPower(true));

    GKI_init();
    QSE_Init();
    stack_call_reset();
    USERIAL_Init(nullptr);
    if (tunnel) {
      snprintf(userial_dev, sizeof(userial_dev), "hwtun");
      snprintf(bthwtun_addr, sizeof(bthwtun_addr), "127.0.0.1");
      ASSERT_EQ(0, property_set("service.zntv.bt.hwtun_port", std::to_string(tunnel_port_).c_str()));
    } else {
      snprintf(userial_dev, sizeof(userial_dev), "/dev/ttyHS0");
    }
    qse_hcisu_use_h4();
    kvl_e2e::g_transport_open = false;
    ASSERT_EQ(0, GKI_create_task(kvl_e2e::e2e_stack_task, BTU_TASK, "BTU", nullptr, 0));
    ASSERT_EQ(0, GKI_create_task(qse_hcisu_task, HCI_TASK, "HCI", nullptr, 0));
    ASSERT_TRUE(kvl_test::wait_for([] { return kvl_e2e::g_transport_open.load(); }, std::chrono::seconds(30)));
    started_ = true;
  }
  void TearDown() override {
    if (started_) GKI_shutdown();
    if (sim_) {
      EXPECT_EQ("", sim_->Violations()) << "host faults the simulator counted";
      sim_->Stop();
    }
    snprintf(userial_dev, sizeof(userial_dev), "/dev/ttyHS0");
    bthwtun_addr[0] = 0;
  }
  void in_stack(const std::function<void()>& fn) {
    ASSERT_TRUE(kvl_e2e::in_stack(fn));
  }
  bool wait_call(const std::string& prefix) {
    return kvl_test::wait_for([&] {
      for (auto& l : stack_call_take()) {
        seen_.push_back(l);
      }
      for (auto& l : seen_)
        if (l.rfind(prefix, 0) == 0) return true;
      return false;
    }, std::chrono::seconds(20));
  }
  // The commands the controller received, as hex lines.
  std::string sim_commands() { return lower(sim_->Command("commands")); }

  // Sends a row of commands and checks they reach the controller byte for
  // byte, one credit at a time, and that each answer reaches its handler.
  void commands_cross_byte_exact() {
    {
      std::lock_guard<std::mutex> g(g_dm_lock);
      g_local_name.clear();
    }
    in_stack([] {
      btm_cb.devcb.p_rln_cmpl_cb = on_local_name;  // a local-name read waits for its answer
      std::memset(btm_cb.devcb.local_addr, 0, BD_ADDR_LEN);
      const BD_ADDR none = {0, 0, 0, 0, 0, 0};
      const DEV_CLASS cls = {0x5A, 0x02, 0x0C};
      btsnd_hcic_reset(0);
      btsnd_hcic_read_local_ver(0);
      btsnd_hcic_read_bd_addr();
      btsnd_hcic_write_dev_class(cls);
      btsnd_hcic_read_stored_key(none, TRUE);
      btsnd_hcic_change_name("kvld e2e");
      btsnd_hcic_read_name();
    });
    // The answers reached the device manager: the name the controller was
    // given comes back, and the controller's address is taken.
    ASSERT_TRUE(kvl_test::wait_for([] { return local_name_is("kvld e2e"); }, std::chrono::seconds(20)));
    BD_ADDR addr = {};
    in_stack([&] { std::memcpy(addr, btm_cb.devcb.local_addr, BD_ADDR_LEN); });
    const BD_ADDR zero = {};
    EXPECT_NE(0, std::memcmp(addr, zero, BD_ADDR_LEN));
    EXPECT_TRUE(wait_call("btm_read_stored_link_key_complete"));
    std::string cmds = sim_commands();
    for (const char* c : {"030c00", "011000", "091000", "240c03 0c025a", "0d0c07 00000000000001", "140c00"}) {
      std::string want = c;
      want.erase(std::remove(want.begin(), want.end(), ' '), want.end());
      std::string flat = cmds;
      flat.erase(std::remove(flat.begin(), flat.end(), ' '), flat.end());
      EXPECT_NE(std::string::npos, flat.find(want)) << c << " in " << cmds;
    }
    EXPECT_NE(std::string::npos, cmds.find("6b766c6420653265")) << cmds;  // "kvld e2e"
    auto st = sim_->Status();
    EXPECT_EQ("0", st["credit_violations"]);
    EXPECT_EQ("0", st["garbled_in"]);
    EXPECT_EQ(0, btu_cb.hci_cmd_cb[0].cmd_cmpl_q.count);
  }

  kvl_test::TempDeviceRoot root_;
  kvl_test::LogCapture log_;
  std::unique_ptr<kvlsim::SimProcess> sim_;
  std::vector<std::string> seen_;
  int tunnel_port_ = 0;
  bool started_ = false;
};

TEST_F(HciTransportE2eTest, CommandsAndAnswersCrossThePty) {
  start(false);
  commands_cross_byte_exact();
  // The line was opened at 115200 baud with BT_WAKE asserted.
  auto st = sim_->Status();
  EXPECT_EQ("115200", st["host_speed"]);
  EXPECT_NE(std::string::npos, sim_->Command("lines").find("BT_WAKE_1"));
}

TEST_F(HciTransportE2eTest, CommandsAndAnswersCrossTheTunnel) {
  start(true);
  commands_cross_byte_exact();
  EXPECT_EQ("115200", sim_->Status()["tunnel_speed"]);
}

TEST_F(HciTransportE2eTest, UnsolicitedEventsReachTheirHandlers) {
  start(false);
  in_stack([] { BTM_RegisterForDeviceStatusNotif(on_dev_status); });
  ASSERT_TRUE(sim_->Ok("hwerror 1"));
  // The device manager reports the controller down after a hardware error.
  EXPECT_TRUE(kvl_test::wait_for([] { return dev_status_seen(BTM_DEV_STATUS_DOWN); }, std::chrono::seconds(20)));
  // The controller's total as Read Buffer Size would have set it.
  l2cb.num_ctrl_acl_bufs = 0x0400;
  const UINT16 window = l2cb.ctrl_xmit_window;
  ASSERT_TRUE(sim_->Ok("event 13 0501010003000200"));  // claims 5 entries, holds 1
  // L2CAP's send window gets the number of the one whole entry (handle
  // 0x0101, 0x0300 packets).
  EXPECT_TRUE(kvl_test::wait_for([&] { return l2cb.ctrl_xmit_window == window + 0x0300; }))
      << window << " " << l2cb.ctrl_xmit_window;
  ASSERT_TRUE(sim_->Ok("credits 3"));
  ASSERT_TRUE(kvl_test::wait_for([] { return btu_cb.hci_cmd_cb[0].cmd_window == 3; }));
}

}  // namespace

namespace {

// kvld itself on the simulator's line: it powers the controller through
TEST_F(HciTransportE2eTest, LocalDeviceControlSendsItsCommandsAndTellsTheCompletions) {
  start(false);
  {
    std::lock_guard<std::mutex> g(g_dm_lock);
    g_key_results.clear();
  }
  ASSERT_TRUE(sim_->Ok("commands clear"));
  // Two keys, memory order (the controller gets them byte-reversed).
  static BD_ADDR addrs[20];
  static LINK_KEY keys[20];
  for (int i = 0; i < 20; ++i) {
    for (int j = 0; j < 6; ++j) addrs[i][j] = UINT8(0x10 * (i + 1) + j);
    for (int j = 0; j < 16; ++j) keys[i][j] = UINT8(0xA0 + i + j);
  }
  tBTM_STATUS write = 0xFF, busy = 0xFF;
  in_stack([&] {
    btm_init();
    btm_cb.devcb.state = 5;  // up
    const UINT8 f[8] = {0xFF, 0xFE, 0x8F, 0xFE, 0x9B, 0xFF, 0x59, 0x83};  // the simulator's
    std::memcpy(btm_cb.devcb.local_features, f, 8);
    write = BTM_WriteStoredLinkKey(2, addrs, keys, on_stored_keys);
    busy = BTM_ReadStoredLinkKey(nullptr, on_stored_keys);
  });
  EXPECT_EQ(BTM_SUCCESS, write);
  EXPECT_EQ(BTM_BUSY, busy) << "one stored-key request at a time";
  ASSERT_TRUE(kvl_test::wait_for([] { return key_results().size() == 1; }, std::chrono::seconds(20)));
  EXPECT_EQ("3 st=0 n=2", key_results()[0]);

  tBTM_STATUS read = 0xFF;
  in_stack([&] { read = BTM_ReadStoredLinkKey(nullptr, on_stored_keys); });
  EXPECT_EQ(BTM_SUCCESS, read);
  ASSERT_TRUE(kvl_test::wait_for([] { return key_results().size() >= 4; }, std::chrono::seconds(20)));
  // Return Link Keys first (the simulator sends one event a key), the keys
  // in memory order again, then the result.
  auto r = key_results();
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ("1 keys=" + hex_of(addrs[i], 6) + ":" + hex_of(keys[i], 16) + ",", r[size_t(1 + i)]);
  EXPECT_EQ("2 st=0", r[3].substr(0, 6));
  EXPECT_NE(std::string::npos, r[3].find(" read=2")) << r[3];

  tBTM_STATUS del = 0xFF;
  in_stack([&] { del = BTM_DeleteStoredLinkKey(addrs[0], on_stored_keys); });
  EXPECT_EQ(BTM_SUCCESS, del);
  ASSERT_TRUE(kvl_test::wait_for([] { return key_results().size() >= 5; }, std::chrono::seconds(20)));
  EXPECT_EQ("4 st=0 n=1", key_results()[4]);

  // At most 11 keys in one command.
  tBTM_STATUS many = 0xFF;
  in_stack([&] { many = BTM_WriteStoredLinkKey(20, addrs, keys, on_stored_keys); });
  EXPECT_EQ(BTM_SUCCESS, many);
  ASSERT_TRUE(kvl_test::wait_for([] { return key_results().size() >= 6; }, std::chrono::seconds(20)));
  EXPECT_EQ("3 st=0 n=11", key_results()[5]);

  // The settings, and the test mode's steps in order.
  tBTM_STATUS voice = 0xFF, page = 0xFF, afh = 0xFF, afh_no = 0xFF, dut = 0xFF;
  in_stack([&] {
    voice = BTM_WriteVoiceSettings(0xFC60);  // the low 10 bits only
    page = BTM_WritePageTimeout(0x2000);
    afh = BTM_SetAfhChannelAssessment(1);
    btm_cb.devcb.local_features[4] &= UINT8(~0x08);  // no AFH-capable slave
    afh_no = BTM_SetAfhChannelAssessment(1);
    dut = BTM_EnableTestMode();
  });
  EXPECT_EQ(BTM_SUCCESS, voice);
  EXPECT_EQ(BTM_SUCCESS, page);
  EXPECT_EQ(BTM_SUCCESS, afh);
  EXPECT_EQ(BTM_MODE_UNSUPPORTED, afh_no);
  EXPECT_EQ(BTM_SUCCESS, dut);
  const std::vector<std::string> want = {
      "110c2d02",          // Write Stored Link Key, 2 keys
      "0d0c07000000000000" "01",  // Read Stored Link Key, all
      "120c07",            // Delete Stored Link Key (its address checked below)
      "110cf30b",          // 11 keys: 1 + 11 x 22 = 243 bytes
      "260c026000", "180c020020", "490c0101",
      "050c03020002",      // connection set-up filter: all devices, auto accept without role switch
      "010c080000000000000000", "031800"};
  std::string flat;
  ASSERT_TRUE(kvl_test::wait_for([&] {
    flat = sim_commands();
    flat.erase(std::remove(flat.begin(), flat.end(), ' '), flat.end());
    return flat.find("031800") != std::string::npos;
  }, std::chrono::seconds(20))) << flat;
  size_t at = 0;
  for (const auto& w : want) {
    size_t f = flat.find(w, at);
    EXPECT_NE(std::string::npos, f) << w << " after " << at << " in " << flat;
    if (f != std::string::npos) at = f + w.size();
  }
  std::string del_addr;
  for (int j = 5; j >= 0; --j) del_addr += hex_of(&addrs[0][j], 1);
  EXPECT_NE(std::string::npos, flat.find("120c07" + del_addr + "00")) << flat;
  EXPECT_EQ("0", sim_->Status()["credit_violations"]);
}

// rfkill, opens the tty at 115200 baud with BT_WAKE asserted, and powers
// the controller down again when it stops.
TEST(KvldOnSimulator, OpensTheLineAndPowersDownAtStop) {
  const char* bin = std::getenv("KVLD_BIN");
  ASSERT_NE(nullptr, bin);
  kvl_test::TempDeviceRoot root;
  root.write("sys/power/wake_lock", "");
  root.write("sys/power/wake_unlock", "");
  kvlsim::SimOptions o;
  o.work_dir = root.path();
  o.controllers[0].root = root.path();
  kvlsim::SimProcess sim(o);
  std::string err;
  ASSERT_TRUE(sim.Start(&err)) << err;

  // Reconfigure baud 0: the bring-up keeps the line at the speed it was
  // opened with, so the check below cannot race a speed change.
  kvl_e2e::KvldChild c;
  c.bin = bin;
  c.args = {"-hp", "/dev/ttyHS0", "-hb", "0"};
  c.log_path = root.path() + "/kvld.log";
  c.out_path = root.path() + "/out";
  c.err_path = root.path() + "/err";
  pid_t pid = kvl_e2e::start_kvld(c);
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(sim.WaitStatus("power", "1"));
  EXPECT_TRUE(kvl_test::wait_for([&] { return sim.Command("lines").find("BT_WAKE_1") != std::string::npos; },
                                 std::chrono::seconds(30)));
  EXPECT_EQ("115200", sim.Status()["host_speed"]);

  EXPECT_EQ(0, kvl_e2e::stop_kvld(pid));
  EXPECT_TRUE(sim.WaitStatus("power", "0"));
  EXPECT_EQ("", sim.Violations()) << "host faults the simulator counted; commands: " << sim.Command("commands");
  sim.Stop();
}

}  // namespace
