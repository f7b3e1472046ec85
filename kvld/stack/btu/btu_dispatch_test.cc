#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "stack/btm/btm_int.h"
#include "stack/btu/btu.h"
#include "stack/btu/stack_call_record.h"
#include "stack/hci/testing/hci_test_util.h"
#include "stack/l2cap/l2c_int.h"

using hci_test::hex;
using Calls = std::vector<std::string>;

namespace {

#define ADDR " 11 22 33 44 55 66 "
#define MADDR "665544332211"
#define KEY16 " 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f "

struct EventCase {
  UINT8 controller;
  const char* event;
  Calls calls;
};

// Each test starts with a fresh device manager: a reset left outstanding
// by one test must not run the bring-up in the next.
class EventDispatchTest : public hci_test::StackFixture {
 protected:
  void SetUp() override {
    hci_test::StackFixture::SetUp();
    btm_init();
  }
};

// Handlers that are the device manager's own code now, not recording
// stand-ins: the events still run through them (they must take every
// case below), but only the stand-ins' lines are compared (the SDP
// stand-in's lines come from the device manager's own start-up).
const char* const kRealHandlers[] = {
    "btm_process_inq_complete", "btm_process_inq_results", "btm_sco_connected", "btm_sco_conn_req",
    "btm_sco_removed", "btm_process_remote_name", "btm_acl_encrypt_change", "btm_acl_link_key_change",
    "btm_read_remote_features_complete", "btm_read_remote_version_complete", "btm_qos_setup_complete",
    "btm_acl_role_changed", "btm_sco_chk_pend_unpark", "btm_pm_proc_mode_change", "btm_process_clk_off_comp_evt",
    "btm_sec_update_clock_offset", "btm_read_remote_ext_features_complete", "btm_esco_proc_conn_chg",
    "btm_pm_proc_ssr_evt", "btm_proc_lsto_evt", "btm_read_link_policy_complete", "btm_event_filter_complete",
    "btm_read_linq_tx_power_complete", "btm_read_link_quality_complete", "btm_read_rssi_complete",
    "btm_pm_proc_cmd_status", "BTM_IsDeviceUp", "btm_is_sco_active", "btm_init", "btm_discovery_db_init",
    "btm_route_sco_data", "btm_acl_update_busy_level", "btm_discovery_timeout", "btm_acl_timeout", "btm_inq_rmt_name_failed",
    "SDP_InitDiscoveryDb", "sdp_init", "sdp_conn_timeout", "rfcomm_process_timeout",
    "avdt_process_timeout", "bnep_process_timeout", "hidh_proc_repage_timeout", "sap_proc_btu_event",
    "sap_process_timeout", "amp_init", "amp_manager_timeout",
    "bip_proc_btu_event", "bpp_pr_proc_event", "bpp_snd_proc_event",
    // The security manager, and the stand-ins of L2CAP and AMP it calls.
    "btm_sec_connected", "btm_sec_conn_req", "btm_sec_disconnected", "btm_sec_auth_complete",
    "btm_sec_rmt_name_request_complete", "btm_sec_encrypt_change", "btm_sec_mkey_comp_event",
    "btm_sec_pin_code_request", "btm_sec_link_key_request", "btm_sec_link_key_notification",
    "btm_io_capabilities_req", "btm_io_capabilities_rsp", "btm_proc_sp_req_evt", "btm_rem_oob_req",
    "btm_simple_pair_complete", "btm_keypress_notif_evt", "btm_sec_rmt_host_support_feat_evt",
    "btm_create_conn_cancel_complete", "btm_read_local_oob_complete", "l2c_link_hci_conn_req",
    "l2cu_update_lcb_4_bonding", "l2cu_resubmit_pending_sec_req", "l2cu_start_post_bond_timer",
    "amp_sec_get_new_gamp",
    // Local-device control and bring-up, and the module framework.
    "btm_report_device_status", "BTM_DeviceReset", "btm_vendor_specific_evt", "btm_reset_complete",
    "btm_read_local_name_complete", "btm_read_local_version_complete", "btm_read_local_features_complete",
    "btm_read_hci_buf_size_complete", "btm_read_local_addr_complete", "btm_vsc_complete", "btm_dev_timeout",
    "bta_sys_init", "bta_sys_event",
    // L2CAP.
    "l2c_init", "l2c_process_timeout", "l2c_link_hci_conn_comp", "l2c_link_hci_disc_comp", "l2c_link_role_changed",
    "l2c_pin_code_request", "l2c_link_hci_qos_violation", "l2c_rcv_acl_data", "l2c_link_segments_xmitted",
    "l2cap_link_chk_pkt_start", "l2c_amp_process_write_fc_mode_complete",
    // The device manager's AMP controller and the AMP manager's local controller.
    "btm_amp_init", "btm_amp_timeout", "btm_amp_logical_link_cancel_done", "btm_amp_reset_compl",
    "btm_amp_read_local_amp_info_done", "btm_amp_read_local_amp_assoc_done", "btm_amp_write_rem_assoc_done",
    "btm_amp_create_phys_link_status_done", "btm_amp_accept_phys_link_status_done",
    "btm_amp_disconnect_physical_link_status_done", "btm_amp_create_logical_link_status_done",
    "btm_amp_accept_logical_link_status_done", "btm_amp_disconnect_logical_link_status_done",
    "btm_amp_modify_logical_link_flow_spec_status_done", "btm_amp_vendor_specific_evt",
    "btm_amp_physical_link_complete_evt", "btm_amp_chan_selected_evt", "btm_amp_disconnect_physical_link_complete_evt",
    "btm_amp_logical_link_complete_evt", "btm_amp_disconnect_logical_link_complete_evt",
    "btm_amp_flow_spec_modify_complete_evt",
    "l2c_amp_process_read_data_block_size_complete", "l2c_amp_process_num_compl_data_blocks_evt",
    // OBEX.
    "obx_cl_proc_evt", "obx_sr_proc_evt", "obx_cl_proc_l2c_evt", "obx_sr_proc_l2c_evt", "obx_cl_timeout",
    "obx_sr_timeout", "obx_sr_sess_timeout"};

Calls stand_ins_only(const Calls& lines) {
  Calls out;
  for (const auto& l : lines) {
    bool real = false;
    for (const char* n : kRealHandlers)
      if (l.compare(0, l.find(' '), n) == 0) real = true;
    if (!real) out.push_back(l);
  }
  return out;
}

TEST_F(EventDispatchTest, EachEventReachesItsHandlers) {
  btm_cb.devcb.state = BTM_DEV_STATE_READY;  // a hardware error resets a device that is up
  const std::vector<EventCase> cases = {
      {0, "01 01 00", {"btm_process_inq_complete 0"}},
      {0, "02 0f 01" ADDR "01 00 00 0c 02 5a 34 12", {"btm_process_inq_results p=01 0"}},
      {0, "22 0f 01" ADDR "01 00 0c 02 5a 34 12 c4", {"btm_process_inq_results p=01 1"}},
      {0, "2f 0f 01" ADDR "01 00 0c 02 5a 34 12 c4", {"btm_process_inq_results p=01 2"}},
      {0, "03 0b 00 41 20" ADDR "01 00", {"btm_sec_connected " MADDR " 41 0 0", "btm_acl_update_busy_level 3"}},  // L2CAP: paging ended,
      {0, "03 0b 00 42 00" ADDR "00 00", {"btm_sco_connected 0 " MADDR " 42 ptr"}},
      {0, "04 0a" ADDR "0c 02 5a 01", {"btm_sec_conn_req " MADDR " p=5a"}},
      {0, "04 0a" ADDR "0c 02 5a 02", {"btm_sco_conn_req " MADDR " p=5a 2"}},
      {0, "05 04 00 41 20 13", {"btm_sco_removed 41 13", "btm_sec_disconnected 41 13"}},
      {0, "06 03 00 01 00", {"btm_sec_auth_complete 1 0"}},
      {0, "07 0a 00" ADDR "61 62 00",
       {"btm_process_remote_name " MADDR " p=61 3 0", "btm_sec_rmt_name_request_complete " MADDR " p=61 0"}},
      {0, "08 04 00 01 00 01", {"btm_acl_encrypt_change 1 0 1", "btm_sec_encrypt_change 1 0 1"}},
      {0, "09 03 00 01 00", {"btm_acl_link_key_change 1 0"}},
      {0, "0a 04 00 01 00 01", {"btm_sec_mkey_comp_event 1 0 1"}},
      {0, "0b 0b 00 01 00 ff ff 8f fe 9b ff 59 83", {"btm_read_remote_features_complete p=00"}},
      {0, "0c 08 00 01 00 04 0f 00 03 42", {"btm_read_remote_version_complete p=00"}},
      {0, "0d 15 00 01 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
       {"btm_qos_setup_complete 0 1 ptr"}},
      {0, "10 01 01", {"btm_report_device_status 1", "BTM_IsDeviceUp", "BTM_DeviceReset none"}},
      {0, "12 08 00" ADDR "01", {"btm_acl_role_changed 0 " MADDR " 1"}},
      {0, "14 06 00 01 00 02 00 01", {"btm_sco_chk_pend_unpark 0 1", "btm_pm_proc_mode_change 0 1 2 100"}},
      {0, "15 17 01" ADDR KEY16, {"btm_return_link_keys_evt p=01"}},
      {0, "15 01 00", {}},
      {0, "16 06" ADDR, {"l2c_pin_code_request " MADDR, "btm_sec_pin_code_request " MADDR}},
      {0, "17 06" ADDR, {"btm_sec_link_key_request " MADDR, "l2c_pin_code_request " MADDR}},
      {0, "18 17" ADDR KEY16 "04", {"btm_sec_link_key_notification " MADDR " p=0f 4"}},
      {0, "1c 05 00 41 20 34 12", {"btm_process_clk_off_comp_evt 41 1234", "btm_sec_update_clock_offset 41 1234"}},
      {0, "1c 05 01 41 20 34 12", {}},
      {0, "1e 02 41 20", {}},
      {0, "23 0d 00 01 00 01 01 00 00 00 00 00 00 00 00", {"btm_read_remote_ext_features_complete p=00"}},
      {0, "2c 11 00 01 00" ADDR "02 06 02 3c 00 3c 00 02", {"btm_sco_connected 0 " MADDR " 1 ptr"}},
      {0, "2d 09 00 01 00 06 02 3c 00 3c 00", {"btm_esco_proc_conn_chg 0 1 6 2 3c 3c"}},
      {0, "2e 0b 00 01 00 00 02 00 02 10 00 10 00", {"btm_pm_proc_ssr_evt p=00 b"}},
      {0, "31 06" ADDR, {"btm_io_capabilities_req p=11", "l2c_pin_code_request " MADDR}},
      {0, "32 09" ADDR "01 00 03", {"btm_io_capabilities_rsp p=11", "l2c_pin_code_request " MADDR}},
      {0, "33 0a" ADDR "40 e2 01 00", {"btm_proc_sp_req_evt 2 p=11"}},
      {0, "34 06" ADDR, {"btm_proc_sp_req_evt 4 p=11"}},
      {0, "3b 0a" ADDR "40 e2 01 00", {"btm_proc_sp_req_evt 3 p=11"}},
      {0, "35 06" ADDR, {"btm_rem_oob_req p=11"}},
      {0, "36 07 00" ADDR, {"btm_simple_pair_complete p=00"}},
      {0, "38 04 01 00 80 0c", {"btm_proc_lsto_evt 1 c80"}},
      {0, "3c 07" ADDR "02", {"btm_keypress_notif_evt p=11"}},
      {0, "3d 0e" ADDR "01 00 00 00 00 00 00 00", {"btm_sec_rmt_host_support_feat_evt p=11"}},
      {0, "ff 02 10 01", {"btm_vendor_specific_evt p=10 2"}},
      {0, "ef 02 10 01", {"btm_vendor_specific_evt p=10 2"}},
      {1, "ff 02 10 01", {"btm_amp_vendor_specific_evt p=10 2"}},
      {1, "40 03 00 01 00", {"amp_hcic_physical_link_complete p=00 1"}},
      {1, "41 01 01", {"amp_hcic_channel_select_event p=01 1"}},
      {1, "42 03 00 01 13", {"amp_hcic_disconnect_physical_link_complete p=00 1"}},
      {1, "45 05 00 01 00 01 01", {"btm_amp_logical_link_complete_evt p=00 1"}},
      {1, "46 04 00 01 00 13", {"btm_amp_disconnect_logical_link_complete_evt p=00 1"}},
      {1, "47 03 00 01 00", {"btm_amp_flow_spec_modify_complete_evt p=00 1"}},
      {1, "48 07 08 00 01 01 00 01 00", {"l2c_amp_process_num_compl_data_blocks_evt 1 p=08 7"}},
      {1, "01 01 00", {"btm_process_inq_complete 0"}},  // common events from the AMP side too
      {0, "40 03 00 01 00", {}},                        // an AMP event from the BR/EDR controller
      {0, "99 01 00", {}},
  };
  for (const auto& c : cases) {
    stack_call_take();
    feed_event(c.controller, hex(c.event));
    EXPECT_EQ(stand_ins_only(c.calls), stand_ins_only(calls())) << c.event;
  }
}

// Number Of Completed Packets returns buffers to L2CAP's send window; the
// count of entries is bounded by the event's length.
TEST_F(EventDispatchTest, CompletedPacketsReturnBuffersWithinTheEventLength) {
  struct Case {
    const char* event;
    UINT16 window_after;
  };
  const Case cases[] = {
      {"13 05 01 01 00 02 00", 7},
      {"13 05 05 01 00 02 00", 7},  // claims 5 entries, holds 1
      {"13 03 02 01 00", 5},        // no whole entry
  };
  for (const auto& c : cases) {
    in_stack_task([] {
      l2c_init();
      l2c_link_processs_num_bufs(10);
      l2cb.ctrl_xmit_window = 5;
    });
    feed_event(0, hex(c.event));
    EXPECT_EQ(c.window_after, l2cb.ctrl_xmit_window) << c.event;
  }
}

struct CompleteCase {
  UINT8 controller;
  UINT16 opcode;
  const char* ret;
  const char* call;
};

TEST_F(EventDispatchTest, EachCommandCompleteReachesItsHandler) {
  // A disabled AMP controller: its reset completion starts no bring-up.
  btm_amp_dev_enable(0, FALSE);
  stack_call_take();
  const std::vector<CompleteCase> cases = {
      {0, 0x0402, "00", "btm_process_inq_complete 0"},
      {0, 0x0408, "00" ADDR, "btm_create_conn_cancel_complete p=00"},
      {1, 0x043B, "00 01 02", "btm_amp_logical_link_cancel_done 1 p=00"},
      {0, 0x080C, "00 01 00 05 00", "btm_read_link_policy_complete p=00"},
      {0, 0x0C03, "00", "btm_reset_complete"},
      {1, 0x0C03, "0c", "btm_amp_reset_compl 1 c"},
      {0, 0x0C05, "00", "btm_event_filter_complete p=00"},
      {0, 0x0C0D, "00 0a 00 01 00", "btm_read_stored_link_key_complete p=00"},
      {0, 0x0C11, "00 01", "btm_write_stored_link_key_complete p=00"},
      {0, 0x0C12, "00 01 00", "btm_delete_stored_link_key_complete p=00"},
      {0, 0x0C14, "00 41 00", "btm_read_local_name_complete p=00 3"},
      {0, 0x0C57, "00", "btm_read_local_oob_complete p=00"},
      {0, 0x0C58, "00 04", "btm_read_linq_tx_power_complete p=00"},
      {1, 0x0C67, "00", "l2c_amp_process_write_fc_mode_complete 1 p=00"},
      {0, 0x1001, "00 04 00 01 04 f0 0f 03 42", "btm_read_local_version_complete p=00 9"},
      {0, 0x1003, "00 ff fe 8f fe 9b ff 59 83", "btm_read_local_features_complete p=00 9"},
      {0, 0x1005, "00 fd 03 40 08 00 01 00", "btm_read_hci_buf_size_complete p=00 8"},
      {0, 0x1009, "00" ADDR, "btm_read_local_addr_complete p=00 7"},
      {1, 0x100A, "00 00 04 00 01 08 00", "l2c_amp_process_read_data_block_size_complete 1 p=00"},
      {0, 0x1403, "00 01 00 ff", "btm_read_link_quality_complete p=00"},
      {0, 0x1405, "00 01 00 d8", "btm_read_rssi_complete p=00"},
      {1, 0x1409, "00 01", "btm_amp_read_local_amp_info_done 1 p=00"},
      {1, 0x140A, "00 01 05 00 aa", "btm_amp_read_local_amp_assoc_done 1 p=00 5"},
      {1, 0x140B, "00 01", "amp_hcic_write_rem_assoc_com_compl p=00 1"},
      {0, 0xFC27, "00", "btm_vsc_complete p=00 fc27 1 none"},
  };
  for (const auto& c : cases) {
    stack_call_take();
    feed_event(c.controller, cmd_complete(1, c.opcode, hex(c.ret)));
    EXPECT_EQ(stand_ins_only(Calls{c.call}), stand_ins_only(calls())) << std::hex << c.opcode;
  }
  stack_call_take();
  feed_event(0, cmd_complete(1, 0x0C1A, hex("00")));  // no handler
  EXPECT_TRUE(calls().empty());
}

TEST_F(EventDispatchTest, FailedCommandStatusesReachTheirHandlers) {
  const std::vector<std::pair<UINT16, Calls>> cases = {
      {0x0401, {"btm_process_inq_complete 5"}},
      {0x0411, {"btm_sec_auth_complete ffff 5"}},
      {0x0413, {"btm_sec_encrypt_change ffff 5 0"}},
      {0x0419, {"btm_process_remote_name none none 0 5", "btm_sec_rmt_name_request_complete none none 5"}},
      {0x0801, {"btm_pm_proc_cmd_status 5"}},
      {0x0804, {"btm_pm_proc_cmd_status 5"}},
      {0x080B, {"btm_acl_role_changed 5 none ff"}},
      {0xFC27, {"btm_vsc_complete p=05 fc27 1 none"}},
  };
  for (const auto& c : cases) {
    stack_call_take();
    feed_event(0, cmd_status(5, 1, c.first));
    Calls got;
    for (auto& l : calls())
      if (l.rfind("btm_is_", 0) != 0) got.push_back(l);
    EXPECT_EQ(stand_ins_only(c.second), stand_ins_only(got)) << std::hex << c.first;
  }
  // Any status, even success, reaches the AMP manager: the physical links'
  // stand-ins record it (the logical links' handlers are the manager's own).
  const std::vector<std::pair<UINT16, const char*>> amp_cases = {
      {0x0435, "amp_hcic_create_phys_link_status 0 1"}, {0x0436, "amp_hcic_accept_phys_link_status 0 1"},
      {0x0437, "amp_hcic_disconnect_physical_link_status 0 1"}, {0x0438, nullptr}, {0x0439, nullptr},
      {0x043A, nullptr}, {0x043C, nullptr}};
  for (const auto& [op, want] : amp_cases) {
    stack_call_take();
    feed_event(1, cmd_status(0, 1, op));
    auto got = stand_ins_only(calls());
    if (!want) {
      EXPECT_TRUE(got.empty()) << std::hex << op;
      continue;
    }
    ASSERT_EQ(1u, got.size()) << std::hex << op;
    EXPECT_EQ(want, got[0]);
  }
  stack_call_take();
  feed_event(0, cmd_status(0, 1, 0x0411));  // success: the completion follows
  EXPECT_TRUE(calls().empty());
}

// ---- The stack task's own dispatch and timers ----

std::atomic<int> g_range_calls{0};
void range_cb(BT_HDR* p) {
  g_range_calls++;
  GKI_freebuf(p);
}

class StackTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GKI_init();
    QSE_Init();
    stack_call_reset();
  }
  void TearDown() override { GKI_shutdown(); }
  void post(UINT8 mbox, UINT16 event) {
    BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(32));
    std::memset(p, 0, 32);
    p->event = event;
    GKI_send_msg(BTU_TASK, mbox, p);
  }
  bool wait_calls(size_t n, Calls* out) {
    return kvl_test::wait_for([&] {
      auto more = stack_call_take();
      out->insert(out->end(), more.begin(), more.end());
      return out->size() >= n;
    });
  }
  kvl_test::LogCapture log;
};

TEST_F(StackTaskTest, StartsTheLayersThenDispatchesByMessageClass) {
  l2cb.last_dyn_psm = 0;  // set again by the start-up's l2c_init
  ASSERT_EQ(0, GKI_create_task(btu_task, BTU_TASK, "BTU", nullptr, 0));
  GKI_send_event(BTU_TASK, BTU_MSG_EVT);  // the transport is open
  Calls got;
  Calls want = stand_ins_only({"btm_init", "btm_amp_init", "l2c_init", "amp_init", "sdp_init", "btm_discovery_db_init", "bta_sys_init"});
  ASSERT_TRUE(wait_calls(want.size(), &got));
  EXPECT_EQ(want, stand_ins_only(got));
  // L2CAP started (between the device manager and AMP).
  EXPECT_TRUE(kvl_test::wait_for([] { return l2cb.last_dyn_psm == 0x0FFF; }));

  btu_register_event_range(0x6400, range_cb);
  for (UINT16 e : {0x1100, 0x1200, 0x1900, 0x3100, 0x3200, 0x3400, 0x3500, 0x3A00, 0x6100, 0x6200, 0x6300})
    post(0, e);
  post(2, 0x1234);
  got.clear();
  want = stand_ins_only({"l2c_rcv_acl_data 0", "btm_route_sco_data 0", "l2c_link_segments_xmitted 0",
                         "obx_cl_proc_evt ptr", "obx_sr_proc_evt ptr", "obx_cl_proc_l2c_evt ptr",
                         "obx_sr_proc_l2c_evt ptr", "sap_proc_btu_event 3a00", "bpp_pr_proc_event 6100",
                         "bpp_snd_proc_event 6200", "bip_proc_btu_event 6300", "bta_sys_event 1234"});
  ASSERT_TRUE(wait_calls(want.size(), &got));
  EXPECT_EQ(want, stand_ins_only(got));
  // The module framework took mailbox 2's message: no module has id 0x12.
  EXPECT_TRUE(kvl_test::wait_for([&] { return log.contains("BTA got unregistered event id 18"); }));
  // L2CAP took the ACL data and the returned rest, and refused both empty buffers.
  EXPECT_TRUE(kvl_test::wait_for([&] { return log.contains("L2CAP - got incorrect hci header"); }));
  EXPECT_TRUE(kvl_test::wait_for([&] { return log.contains("L2CAP - rcvd segment complete, unknown handle: 0"); }));
  post(0, 0x6400);  // a registered range
  post(0, 0x6500);  // no range: freed
  ASSERT_TRUE(kvl_test::wait_for([] { return g_range_calls.load() == 1; }));
  ASSERT_TRUE(kvl_test::wait_for([] { return GKI_poolcount(0) == GKI_poolfreecount(0); }));
  EXPECT_TRUE(log.exception_codes().empty());
}

TEST_F(StackTaskTest, TimerTypesReachTheirHandlers) {
  const std::vector<std::pair<UINT16, const char*>> cases = {
      {1, "btm_dev_timeout ptr"},        {2, "l2c_process_timeout ptr"},  {3, "l2c_process_timeout ptr"},
      {4, "l2c_process_timeout ptr"},    {5, "sdp_conn_timeout none"},    {8, "btm_discovery_timeout"},
      {9, "btm_acl_timeout ptr"},        {10, "btm_sec_rmt_name_request_complete none none 1f"}, {11, "rfcomm_process_timeout ptr"},
      {12, "rfcomm_process_timeout ptr"}, {50, "bnep_process_timeout ptr"}, {51, "obx_cl_timeout ptr"},
      {52, "obx_sr_timeout ptr"},        {53, "obx_sr_sess_timeout ptr"}, {61, "avdt_process_timeout ptr"},
      {64, "avdt_process_timeout ptr"},  {66, "hidh_proc_repage_timeout ptr"}, {68, "sap_process_timeout"},
      {78, nullptr},                     {79, nullptr},                   {84, "btm_amp_timeout ptr"},
      {86, "amp_manager_timeout ptr"},   {90, "amp_manager_timeout ptr"}, {96, "amp_manager_timeout ptr"},
  };
  for (const auto& c : cases) {
    tGKI_TIMER_ENTRY tle{};
    tle.event = c.first;
    stack_call_take();
    btu_process_timer_entry(&tle);
    EXPECT_EQ(stand_ins_only(c.second ? Calls{c.second} : Calls{}), stand_ins_only(stack_call_take())) << c.first;
  }
  tGKI_TIMER_ENTRY stray{};
  stray.event = 85;  // no handler and no registered slot
  btu_process_timer_entry(&stray);
  EXPECT_TRUE(stack_call_take().empty());
}

std::atomic<int> g_user_calls{0};
void user_timer(tGKI_TIMER_ENTRY*) { g_user_calls++; }

TEST_F(StackTaskTest, OneSecondListExpiresInOrderAndRegisteredTimersKeepOneSlot) {
  tGKI_TIMER_ENTRY a{}, b{}, c{}, d{};
  GKI_init_timer_list_entry(&a);
  GKI_init_timer_list_entry(&b);
  GKI_init_timer_list_entry(&c);
  GKI_init_timer_list_entry(&d);
  btu_start_timer(&a, BTU_TTYPE_BTM_DEV_CTL, 2);
  btu_start_timer(&b, BTU_TTYPE_BTM_ACL, 2);
  btu_process_one_sec_tick();
  EXPECT_TRUE(stack_call_take().empty());
  btu_process_one_sec_tick();
  EXPECT_EQ(stand_ins_only({"btm_dev_timeout ptr", "btm_acl_timeout ptr"}), stand_ins_only(stack_call_take()));

  g_user_calls = 0;
  btu_register_timer(&c, 200, 1, user_timer);
  btu_register_timer(&c, 200, 1, user_timer);  // same entry: same slot
  btu_register_timer(&d, 200, 1, user_timer);
  tGKI_TIMER_ENTRY e{};
  GKI_init_timer_list_entry(&e);
  btu_register_timer(&e, 200, 1, user_timer);  // both slots taken: not started
  EXPECT_FALSE(e.in_use);
  btu_process_one_sec_tick();
  EXPECT_EQ(2, g_user_calls.load());
  btu_deregister_timer(&c);
  btu_deregister_timer(&d);

  // A user-function timer calls the function its parameter names.
  tGKI_TIMER_ENTRY f{};
  GKI_init_timer_list_entry(&f);
  f.param = reinterpret_cast<TIMER_PARAM_TYPE>(&user_timer);
  btu_start_timer(&f, BTU_TTYPE_USER_FUNC, 1);
  btu_process_one_sec_tick();
  EXPECT_EQ(3, g_user_calls.load());
}

}  // namespace
