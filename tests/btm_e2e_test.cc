// The device manager against the simulated air: inquiry, remote names,
// visibility, paging and a link with its settings and power mode. The
// stack task and the HCI task run in this process on the simulator's pty;
// the peers are devices the simulator plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "e2e_stack_task.h"
#include "kvlsim_client.h"
#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"
#include "platform/qse_main.h"
#include "platform/testing/kvl_test_util.h"
#include "platform/userial/userial.h"
#include "stack/btm/btm_int.h"
#include "stack/btu/btu.h"
#include "stack/btu/stack_call_record.h"
#include "stack/hci/hcimsgs.h"
#include "stack/hci/hcisu.h"

namespace {


struct Found {
  std::string addr;
  UINT8 cls[3];
  INT8 rssi;
  bool eir;
  UINT32 mask0;
  BOOLEAN complete;
};
std::mutex g_mu;
std::vector<Found> g_found;
int g_completes = 0;
UINT8 g_num_resp = 0;
std::vector<tBTM_REMOTE_DEV_NAME> g_names;

std::string addr_text(const UINT8* a) {
  char b[18];
  std::snprintf(b, sizeof(b), "%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
  return b;
}
void on_result(tBTM_INQ_RESULTS* r, UINT8* eir) {
  std::lock_guard<std::mutex> g(g_mu);
  g_found.push_back({addr_text(r->remote_bd_addr), {r->dev_class[0], r->dev_class[1], r->dev_class[2]}, r->rssi,
                     eir != nullptr, r->eir_uuid[0], r->eir_complete_list});
}
void on_complete(void* p) {
  std::lock_guard<std::mutex> g(g_mu);
  g_completes++;
  g_num_resp = static_cast<tBTM_INQUIRY_CMPL*>(p)->num_resp;
}
void on_name(void* p) {
  std::lock_guard<std::mutex> g(g_mu);
  g_names.push_back(*static_cast<tBTM_REMOTE_DEV_NAME*>(p));
}

const BD_ADDR kKit = {0x02, 0x0C, 0x0C, 0x00, 0x00, 0x03};
const BD_ADDR kLong = {0x02, 0x0D, 0x0D, 0x00, 0x00, 0x04};
const BD_ADDR kNobody = {0x02, 0x0F, 0x0F, 0x00, 0x00, 0x09};
const BD_ADDR kRejecter = {0x02, 0x0E, 0x0E, 0x00, 0x00, 0x05};

std::vector<std::string> g_pm;  // "mode interval"
void on_pm(const UINT8*, UINT8 status, UINT16 value, UINT8) {
  std::lock_guard<std::mutex> g(g_mu);
  g_pm.push_back(std::to_string(status) + " " + std::to_string(value));
}

class BtmE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      std::lock_guard<std::mutex> g(g_mu);
      g_found.clear();
      g_names.clear();
      g_completes = 0;
    }
    std::string scenario = root_.path() + "/scenario";
    std::ofstream f(scenario);
    f << "[controller]\naddress = 02:4B:56:00:00:01\n"
      << "[remote]\naddress = 02:0C:0C:00:00:03\nname = Kit\nclass = 24 04 20\nrssi = -50\n"
      << "eir = 07 03 0b 11 1e 11 08 11 04 09 4b 69 74\n"
      << "[remote]\naddress = 02:0D:0D:00:00:04\nclass = 5a 02 0c\nrssi = -70\nname = " << std::string(248, 'L')
      << "\n[remote]\naddress = 02:0E:0E:00:00:05\nbehaviour = reject\n";
    f.close();
    kvlsim::SimOptions o;
    o.work_dir = root_.path();
    o.scenario = scenario;
    o.controllers[0].root = root_.path();
    sim_ = std::make_unique<kvlsim::SimProcess>(o);
    std::string err;
    ASSERT_TRUE(sim_->Start(&err)) << err;
    ASSERT_TRUE(sim_->SetPower(true));

    started_ = true;
    ASSERT_TRUE(kvl_e2e::start_stack(kvl_e2e::e2e_stack_task));
    // The device manager as bring-up leaves it: up, with the simulated
    // controller's features and version.
    in_stack([] {
      btm_init();
      btm_discovery_db_init();
      btm_pm_reset();
      const UINT8 features[8] = {0xFF, 0xFE, 0x8F, 0xFE, 0x9B, 0xFF, 0x59, 0x83};
      std::memcpy(btm_cb.devcb.local_features, features, 8);
      btm_cb.devcb.local_version.hci_version = 4;
      btm_cb.devcb.state = BTM_DEV_STATE_READY;
      btm_inq_restore_scan_defaults();
      BTM_SetInquiryMode(BTM_INQ_RESULT_EXTENDED);
    });
  }
  void TearDown() override {
    if (started_) GKI_shutdown();
    if (sim_) {
      EXPECT_EQ("", sim_->Violations()) << "host faults the simulator counted";
      sim_->Stop();
    }
  }
  void in_stack(const std::function<void()>& fn) {
    ASSERT_TRUE(kvl_e2e::in_stack(fn));
  }
  // Pages the peer through the page queue and waits for the connection's
  // result at L2CAP's stand-in; returns "status handle".
  // Pages the peer and answers "<status> <handle>" in hex from the
  // Connection Complete, as the security manager reports it.
  std::string page(const UINT8* bda) {
    UINT8 saved = btm_cb.trace_level;
    btm_cb.trace_level = BT_TRACE_LEVEL_DEBUG;
    log_.clear();
    in_stack([bda] { btsnd_hcic_create_conn(bda, 0xCC18, 1, 0, 0, 1); });
    std::string got;
    kvl_test::wait_for([&] {
      for (auto& l : log_.lines()) {
        unsigned handle = 0, status = 0;
        auto at = l.text.find("btm_sec_connected in state:");
        if (at == std::string::npos) continue;
        auto h = l.text.find("handle:", at);
        if (h == std::string::npos ||
            std::sscanf(l.text.c_str() + h, "handle:%u status:%u", &handle, &status) != 2)
          continue;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%x %x", status, handle);
        got = buf;
      }
      return !got.empty();
    }, std::chrono::seconds(30));
    btm_cb.trace_level = saved;
    in_stack([] { btm_acl_resubmit_page(); });  // as the security module does
    return got;
  }
  // The commands the controller received, run together.
  std::string commands() {
    std::string s;
    for (const std::string& w : sim_->Commands()) s += w;
    return s;
  }
  bool wait_completes(int n) {
    return kvl_test::wait_for([n] {
      std::lock_guard<std::mutex> g(g_mu);
      return g_completes >= n;
    }, std::chrono::seconds(30));
  }
  bool wait_names(size_t n) {
    return kvl_test::wait_for([n] {
      std::lock_guard<std::mutex> g(g_mu);
      return g_names.size() >= n;
    }, std::chrono::seconds(30));
  }

  kvl_test::TempDeviceRoot root_;
  kvl_test::LogCapture log_;
  std::unique_ptr<kvlsim::SimProcess> sim_;
  bool started_ = false;
};

TEST_F(BtmE2eTest, InquiryFindsThePeersWithClassRssiAndEir) {
  tBTM_STATUS st = 0xFF;
  in_stack([&] {
    tBTM_INQ_PARMS p{BTM_GENERAL_INQUIRY, 4, 0, TRUE, 0, {}};
    st = BTM_StartInquiry(&p, on_result, on_complete);
  });
  ASSERT_EQ(BTM_CMD_STARTED, st);
  ASSERT_TRUE(wait_completes(1));
  std::lock_guard<std::mutex> g(g_mu);
  EXPECT_EQ(3, g_num_resp);
  ASSERT_EQ(3u, g_found.size());
  const Found* kit = nullptr;
  const Found* other = nullptr;
  for (auto& f : g_found) {
    if (f.addr == addr_text(kKit)) kit = &f;
    if (f.addr == addr_text(kLong)) other = &f;
  }
  ASSERT_NE(nullptr, kit);
  ASSERT_NE(nullptr, other);
  EXPECT_EQ(0x24, kit->cls[0]);
  EXPECT_EQ(0x20, kit->cls[2]);
  EXPECT_EQ(-50, kit->rssi);
  EXPECT_TRUE(kit->eir);
  EXPECT_TRUE(kit->complete);
  UINT32 want[2] = {};
  BTM_AddEirService(want, 0x110B);
  BTM_AddEirService(want, 0x111E);
  BTM_AddEirService(want, 0x1108);
  EXPECT_EQ(want[0], kit->mask0);
  EXPECT_EQ(-70, other->rssi);
  EXPECT_FALSE(other->complete);
  // The inquiry's commands: the filter cleared, then the general inquiry.
  std::string c = commands();
  EXPECT_NE(std::string::npos, c.find("050c020100")) << c;
  EXPECT_NE(std::string::npos, c.find("010405338b9e0400")) << c;
  EXPECT_NE(std::string::npos, c.find("450c0102")) << c;
}

TEST_F(BtmE2eTest, MaximumResponsesCancelTheInquiry) {
  in_stack([] {
    tBTM_INQ_PARMS p{BTM_GENERAL_INQUIRY, 4, 1, FALSE, 0, {}};
    BTM_StartInquiry(&p, on_result, on_complete);
  });
  ASSERT_TRUE(wait_completes(1));
  std::lock_guard<std::mutex> g(g_mu);
  EXPECT_EQ(1u, g_found.size());
  EXPECT_EQ(1, g_num_resp);
  EXPECT_NE(std::string::npos, commands().find("020400"));
}

TEST_F(BtmE2eTest, RemoteNamesAndTheirFailures) {
  tBTM_STATUS st = 0xFF;
  in_stack([&] { st = BTM_ReadRemoteDeviceName(kKit, on_name); });
  ASSERT_EQ(BTM_CMD_STARTED, st);
  ASSERT_TRUE(wait_names(1));
  // A full 248-byte name comes without terminator. The security manager
  // took the first name's result in the same event, so the page queue
  // holds nothing and the request goes out at once.
  in_stack([&] { st = BTM_ReadRemoteDeviceName(kLong, on_name); });
  ASSERT_EQ(BTM_CMD_STARTED, st);
  UINT16 held = 0;
  in_stack([&] {
    held = btm_cb.page_queue.count;
    btm_acl_resubmit_page();
  });
  EXPECT_EQ(0, held);
  ASSERT_TRUE(wait_names(2));
  // Nobody answers this page.
  in_stack([&] {
    btm_acl_resubmit_page();
    st = BTM_ReadRemoteDeviceName(kNobody, on_name);
  });
  ASSERT_EQ(BTM_CMD_STARTED, st);
  ASSERT_TRUE(wait_names(3));
  std::lock_guard<std::mutex> g(g_mu);
  EXPECT_EQ(BTM_SUCCESS, g_names[0].status);
  EXPECT_STREQ("Kit", g_names[0].remote_bd_name);
  EXPECT_EQ(3, g_names[0].length);
  EXPECT_EQ(BTM_SUCCESS, g_names[1].status);
  EXPECT_EQ(248, g_names[1].length);
  EXPECT_EQ(std::string(248, 'L'), std::string(g_names[1].remote_bd_name));
  EXPECT_EQ(BTM_FAILED, g_names[2].status);
}

TEST_F(BtmE2eTest, VisibilityReachesTheController) {
  tBTM_STATUS a = 0xFF, b = 0xFF;
  in_stack([&] {
    a = BTM_SetConnectability(BTM_CONNECTABLE, 0x0012, 0x0400);
    b = BTM_SetDiscoverability(BTM_GENERAL_DISCOVERABLE, 0x0012, 0x0800);
  });
  EXPECT_EQ(BTM_SUCCESS, a);
  EXPECT_EQ(BTM_SUCCESS, b);
  ASSERT_TRUE(kvl_test::wait_for([&] { return commands().find("1a0c0103") != std::string::npos; }));
  std::string c = commands();
  EXPECT_NE(std::string::npos, c.find("1c0c0400041200")) << c;  // page scan activity
  EXPECT_NE(std::string::npos, c.find("3a0c0401338b9e")) << c;  // general access code
  EXPECT_NE(std::string::npos, c.find("1a0c0102")) << c;        // page scan only, then both
}

}  // namespace

namespace {

TEST_F(BtmE2eTest, PageFailuresFromScriptedPeers) {
  EXPECT_EQ("4 0", page(kNobody));    // page time-out
  EXPECT_EQ("f 0", page(kRejecter));  // the peer refuses the connection
  tBTM_STATUS st = 0xFF;
  in_stack([&] { st = BTM_SwitchRole(kRejecter, HCI_ROLE_SLAVE, nullptr); });
  EXPECT_EQ(BTM_UNKNOWN_ADDR, st);
}

TEST_F(BtmE2eTest, LinkToAScriptedPeerGetsItsSettingsAndSniffs) {
  std::string r = page(kKit);
  ASSERT_EQ("0 ", r.substr(0, 2)) << r;
  UINT16 handle = UINT16(std::stoul(r.substr(2), nullptr, 16));
  UINT8 pm_id = 0xFF;
  in_stack([&] {
    BTM_SetDefaultLinkPolicy(0x0005);
    btm_acl_created(kKit, nullptr, nullptr, handle, HCI_ROLE_MASTER);  // as L2CAP does
    BTM_PmRegister(BTM_PM_REG_SET | BTM_PM_REG_NOTIF, &pm_id, on_pm);
  });
  // The peer's features come back and the link gets its packet types,
  // policy and supervision timeout.
  // The link's settings follow the peer's features, which may come after
  // our own call above has already set the policy: wait for all of them.
  ASSERT_TRUE(kvl_test::wait_for([&] {
    std::string c = commands();
    return c.find("370c04") != std::string::npos && c.find("0f0404") != std::string::npos;
  })) << commands();
  std::string c = commands();
  EXPECT_NE(std::string::npos, c.find("1b0402")) << c;  // Read Remote Supported Features
  EXPECT_NE(std::string::npos, c.find("0f0404")) << c;  // Change Connection Packet Type
  EXPECT_NE(std::string::npos, c.find("0d0804")) << c;  // Write Link Policy Settings
  tBTM_STATUS st = 0xFF;
  in_stack([&] {
    tBTM_PM_PWR_MD md{800, 400, 4, 1, BTM_PM_MD_SNIFF};
    st = BTM_SetPowerMode(pm_id, kKit, &md);
  });
  EXPECT_EQ(BTM_CMD_STARTED, st);
  ASSERT_TRUE(kvl_test::wait_for([] {
    std::lock_guard<std::mutex> g(g_mu);
    return !g_pm.empty() && g_pm.back().rfind("2 ", 0) == 0;
  }, std::chrono::seconds(30)));
  UINT8 mode = 0xFF;
  in_stack([&] { BTM_ReadPowerMode(kKit, &mode); });
  EXPECT_EQ(BTM_PM_MD_SNIFF, mode);
  EXPECT_NE(std::string::npos, sim_->Command("links").find("mode=")) << sim_->Command("links");
}

}  // namespace
