// The device manager's enable and disable, its local settings, and the
// table of connected peers with their roles and link policies.
#include <cstring>

#include "bta/dm/bta_dm_int.h"
#include "platform/log/kvl_trace.h"
#include "stack/amp/amp_api.h"
#include "stack/btm/btm_api.h"
#include "stack/btm/btm_devctl.h"
#include "stack/btm/btm_hci_entry.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/l2cap/l2c_api.h"
#include "stack/sdp/sdp_api.h"

namespace {

void bta_dm_local_addr_cback(void* p1) {
  if (bta_dm_cb.p_sec_cback == nullptr) return;
  tBTA_DM_SEC sec{};
  bdcpy(sec.enable.bd_addr, static_cast<const UINT8*>(p1));
  sec.enable.status = BTA_SUCCESS;
  bta_dm_cb.p_sec_cback(BTA_DM_ENABLE_EVT, &sec);
}

void bta_dm_bl_change_cback(tBTM_BL_EVENT_DATA* p_data) {
  auto* p = static_cast<tBTA_DM_ACL_CHANGE*>(bta_dm_msg(BTA_DM_ACL_CHANGE_EVT, sizeof(tBTA_DM_ACL_CHANGE)));
  if (p == nullptr) return;
  p->event = p_data->event;
  p->is_new = FALSE;
  switch (p_data->event) {
    case BTM_BL_CONN_EVT:
      p->is_new = TRUE;
      bdcpy(p->bd_addr, p_data->p_bda);
      break;
    case BTM_BL_DISCN_EVT:
      bdcpy(p->bd_addr, p_data->p_bda);
      break;
    case BTM_BL_UPDATE_EVT:
      p->busy_level = p_data->busy_level;
      break;
    case BTM_BL_ROLE_CHG_EVT:
      p->new_role = p_data->new_role;
      p->hci_status = p_data->hci_status;
      bdcpy(p->bd_addr, p_data->p_bda);
      break;
    default:
      break;
  }
  bta_sys_sendmsg(p);
}

void clear_keep_callback() {
  tBTA_DM_SEC_CBACK* keep = bta_dm_cb.p_sec_cback;
  bta_dm_clear_cb();
  bta_dm_cb.p_sec_cback = keep;
}

void bta_dm_disable_timer_cback(TIMER_LIST_ENT*) {
  APPL_TRACE_EVENT(" bta_dm_disable_timer_cback  ");
  if (BTM_GetNumAclLinks() != 0) {
    for (UINT8 i = 0; i < bta_dm_cb.device_list.count; ++i)
      btm_remove_acl(bta_dm_cb.device_list.peer_device[i].peer_bdaddr);
    return;
  }
  // No link left: the hardware is released as on the one-second path, so
  // that the framework does not count Bluetooth as a user for ever.
  bta_sys_remove_uuid(0x1200);
  bta_dm_disable_conn_down_timer_cback(nullptr);
}

void bta_dm_rssi_cback(void* p1) {
  auto* r = static_cast<tBTM_RSSI_RESULTS*>(p1);
  if (r->status != BTM_SUCCESS || bta_dm_cb.p_sec_cback == nullptr) return;
  tBTA_DM_SEC sec{};
  bdcpy(sec.sig_strength.bd_addr, r->rem_bda);
  sec.sig_strength.mask = BTA_DM_SIG_STRENGTH_RSSI;
  sec.sig_strength.rssi_value = r->rssi;
  bta_dm_cb.p_sec_cback(BTA_DM_SIG_STRENGTH_EVT, &sec);
}

void bta_dm_link_quality_cback(void* p1) {
  auto* r = static_cast<tBTM_LINK_QUALITY_RESULTS*>(p1);
  if (r->status != BTM_SUCCESS || bta_dm_cb.p_sec_cback == nullptr) return;
  tBTA_DM_SEC sec{};
  bdcpy(sec.sig_strength.bd_addr, r->rem_bda);
  sec.sig_strength.mask = BTA_DM_SIG_STRENGTH_LINK_QUALITY;
  sec.sig_strength.link_quality_value = r->link_quality;
  bta_dm_cb.p_sec_cback(BTA_DM_SIG_STRENGTH_EVT, &sec);
}

void bta_dm_read_sig_strength() {
  for (UINT8 i = 0; i < bta_dm_cb.device_list.count; ++i) {
    const UINT8* a = bta_dm_cb.device_list.peer_device[i].peer_bdaddr;
    if (bta_dm_cb.signal_strength_mask & BTA_DM_SIG_STRENGTH_RSSI) BTM_ReadRSSI(a, bta_dm_rssi_cback);
    if (bta_dm_cb.signal_strength_mask & BTA_DM_SIG_STRENGTH_LINK_QUALITY)
      BTM_ReadLinkQuality(a, bta_dm_link_quality_cback);
  }
}

void bta_dm_signal_strength_timer_cback(TIMER_LIST_ENT*) {
  bta_dm_read_sig_strength();
  if (bta_dm_cb.signal_strength_period != 0)
    bta_sys_start_timer(&bta_dm_cb.signal_strength_timer, 0, INT32(bta_dm_cb.signal_strength_period) * 1000);
}

// The role-switch completion asked for on behalf of an A/V stream.
void bta_dm_rs_cback(void*) {
  if (bta_dm_cb.rs_event == 0x0200) bta_dm_cb.rs_event = 0;
}

tBTA_DM_PEER_DEVICE* first_av_peer() {
  for (UINT8 i = 0; i < bta_dm_cb.device_list.count; ++i) {
    tBTA_DM_PEER_DEVICE& d = bta_dm_cb.device_list.peer_device[i];
    APPL_TRACE_EVENT("[%d]: state:%d, info:x%x", i, d.conn_state, d.info);
    if (d.conn_state == BTA_DM_CONNECTED && (d.info & BTA_DM_DI_AV_ACTIVE)) return &d;
  }
  return nullptr;
}

void bta_dm_adjust_roles() {
  const tBTA_DM_RM& hdr = p_bta_dm_rm_cfg[0];
  UINT8 count = bta_dm_cb.device_list.count;
  if (count == 0) {
    L2CA_SetDesireRole(HCI_ROLE_SLAVE);
    return;
  }
  BOOLEAN set_master = FALSE;
  if (hdr.cfg == 0 || (bta_dm_cb.cur_av_count != 0 && count > 1)) {
    L2CA_SetDesireRole(HCI_ROLE_MASTER);
    set_master = TRUE;
  }
  for (UINT8 i = 0; i < count; ++i) {
    tBTA_DM_PEER_DEVICE& d = bta_dm_cb.device_list.peer_device[i];
    if (d.conn_state != BTA_DM_CONNECTED) continue;
    if (!set_master && d.pref_role != BTA_DM_ROLE_ANY && hdr.cfg == 1) {
      L2CA_SetDesireRole(HCI_ROLE_MASTER);
      set_master = TRUE;
    }
    if (d.pref_role == BTA_DM_ROLE_MASTER_ONLY || count > 1) BTM_SwitchRole(d.peer_bdaddr, HCI_ROLE_MASTER, nullptr);
  }
  if (!set_master) L2CA_SetDesireRole(HCI_ROLE_SLAVE);
}

// Sets or clears policy bits of a connected peer's link; a link that may
// no longer sniff or park is brought back to active mode.
void change_policy(tBTA_DM_PEER_DEVICE& d, UINT16 policy, BOOLEAN set) {
  if (set)
    d.link_policy |= policy;
  else
    d.link_policy &= UINT16(~policy);
  BTM_SetLinkPolicy(d.peer_bdaddr, &d.link_policy);
  if (!set && (policy & (HCI_ENABLE_SNIFF_MODE | HCI_ENABLE_PARK_MODE))) bta_dm_pm_active(d.peer_bdaddr);
}

}  // namespace

// ---- enable and disable ----
BOOLEAN bta_dm_stack_released = FALSE;

// Timers still listed are taken out of the timer service's list and the
// maker-specific buffer is given back before the block is cleared.
void bta_dm_clear_cb() {
  bta_sys_stop_timer(&bta_dm_cb.disable_timer);
  bta_sys_stop_timer(&bta_dm_cb.signal_strength_timer);
  bta_sys_stop_timer(&bta_dm_cb.app_ready_timer);
  for (tBTA_PM_TIMER& t : bta_dm_cb.pm_timer) bta_sys_stop_timer(&t.timer);
  if (bta_dm_cb.p_zntv_spec != nullptr) GKI_freebuf(bta_dm_cb.p_zntv_spec);
  bta_dm_cb = tBTA_DM_CB{};
}

void bta_dm_enable(tBTA_DM_MSG* p_data) {
  tBTA_DM_SEC_CBACK* p_cback = p_data->hdr.len >= sizeof(tBTA_DM_API_ENABLE) - sizeof(BT_HDR)
                                   ? p_data->enable.p_sec_cback
                                   : nullptr;
  if (bta_dm_cb.is_bta_dm_active) {
    APPL_TRACE_WARNING("bta_dm_enable - device already started by another application");
    if (p_cback) {
      tBTA_DM_SEC sec{};
      sec.enable.status = BTA_FAILURE;
      p_cback(BTA_DM_ENABLE_EVT, &sec);
    }
    return;
  }
  bta_sys_hw_register(BTA_SYS_HW_BLUETOOTH, bta_dm_sys_hw_cback);
  if (p_cback) bta_dm_cb.p_sec_cback = p_cback;
  bta_dm_cb.is_bta_dm_active = TRUE;
  bta_sys_hw_post(BTA_SYS_API_ENABLE_EVT, BTA_SYS_HW_BLUETOOTH);
}

void bta_dm_sys_hw_cback(UINT8 event) {
  if (event == BTA_SYS_HW_ON_EVT) {
    bta_sys_hw_unregister(BTA_SYS_HW_BLUETOOTH);
    clear_keep_callback();
    bta_dm_cb.is_bta_dm_active = TRUE;
    // Once the test console has taken the stack's callbacks over, a later
    // "on" (after a hardware error) leaves them with it.
    bta_dm_cb.owns_stack_cbacks = !bta_dm_stack_released;
    bta_dm_cb.cur_as_weight = 100;
    bta_dm_cb.cur_as_index = 0xFF;  // the first update always sets the thresholds
    bta_dm_di_cb = tBTA_DM_DI_CB{};
    bta_dm_search_init();
    BTM_SetDeviceClass(p_bta_dm_cfg->dev_class);
    if (bta_dm_cb.owns_stack_cbacks) BTM_SecRegister(&bta_security);
    BTM_SetDefaultLinkSuperTout(p_bta_dm_cfg->link_timeout);
    BTM_WritePageTimeout(p_bta_dm_cfg->page_timeout);
    bta_dm_cb.cur_policy = p_bta_dm_cfg->policy_settings;
    BTM_SetDefaultLinkPolicy(bta_dm_cb.cur_policy);
    if (bta_dm_cb.owns_stack_cbacks)
      BTM_RegBusyLevelNotif(bta_dm_bl_change_cback, nullptr, BTM_BL_UPDATE_MASK | BTM_BL_ROLE_CHG_MASK);
    BTM_ReadLocalDeviceAddr(bta_dm_local_addr_cback);
    if (bta_dm_cb.owns_stack_cbacks) {
      bta_sys_rm_register(bta_dm_rm_cback);
      bta_dm_init_pm();
      bta_sys_policy_register(bta_dm_policy_cback);
    }
    if (VKT_ExtCreateRecord()) {
      bta_dm_cb.app_ready_timer.p_cback = bta_dm_app_ready_timer_cback;
      bta_sys_start_timer(&bta_dm_cb.app_ready_timer, 0, 100);
      bta_sys_add_uuid(0x1200);
      bta_dm_di_cb.di_num = 1;
      bta_dm_di_cb.di_handle[0] = 0;
    }
  } else if (event == BTA_SYS_HW_OFF_EVT) {
    tBTA_DM_SEC_CBACK* p_cback = bta_dm_cb.p_sec_cback;
    if (p_cback) p_cback(BTA_DM_DISABLE_EVT, nullptr);
    bta_dm_clear_cb();
    bta_sys_hw_unregister(BTA_SYS_HW_BLUETOOTH);
    bta_dm_cb.is_bta_dm_active = FALSE;
  } else {
    APPL_TRACE_DEBUG(" --- ignored event");
  }
}

void bta_dm_disable(tBTA_DM_MSG*) {
  bta_dm_search_end();
  L2CA_SetIdleTimeoutByBdAddr(bd_addr_any, 0);
  bta_sys_disable(BTA_SYS_HW_BLUETOOTH);
  BTM_SetDiscoverability(0, 0, 0);
  BTM_SetConnectability(0, 0, 0);
  bta_dm_disable_pm();
  bta_dm_cb.disabling = TRUE;
  if (BTM_GetNumAclLinks() != 0) {
    bta_dm_cb.disable_timer.p_cback = bta_dm_disable_timer_cback;
    bta_sys_start_timer(&bta_dm_cb.disable_timer, 0, 5000);
  } else {
    bta_dm_cb.disable_timer.p_cback = bta_dm_disable_conn_down_timer_cback;
    bta_sys_start_timer(&bta_dm_cb.disable_timer, 0, 1000);
  }
}

void bta_dm_disable_conn_down_timer_cback(TIMER_LIST_ENT*) {
  bta_sys_hw_register(BTA_SYS_HW_BLUETOOTH, bta_dm_sys_hw_cback);
  bta_sys_hw_post(BTA_SYS_API_DISABLE_EVT, BTA_SYS_HW_BLUETOOTH);
  bta_dm_cb.disabling = FALSE;
}

void bta_dm_release_stack_cbacks() {
  bta_dm_stack_released = TRUE;
  if (!bta_dm_cb.owns_stack_cbacks) return;
  bta_dm_cb.owns_stack_cbacks = FALSE;
  BTM_RegBusyLevelNotif(nullptr, nullptr, 0);
  bta_sys_rm_register(nullptr);
  bta_sys_pm_register(nullptr);
  bta_sys_policy_register(nullptr);
  bta_dm_disable_pm();
  bta_sys_stop_timer(&bta_dm_cb.app_ready_timer);
  bta_dm_cb.device_list = tBTA_DM_ACTIVE_LINK{};
}

// ---- local settings ----
void bta_dm_set_dev_name(tBTA_DM_MSG* p_data) {
  p_data->set_name.name[BTA_DM_NAME_LEN - 1] = 0;
  BTM_SetLocalDeviceName(p_data->set_name.name);
  bta_dm_set_eir(p_data->set_name.name);
}

void bta_dm_set_visibility(tBTA_DM_MSG* p_data) {
  // The test console sets visibility itself: a request of the application
  // task reaching the stack task after the console's own would undo it.
  if (bta_dm_stack_released) {
    APPL_TRACE_DEBUG("bta_dm_set_visibility: left to the console");
    return;
  }
  BTM_SetDiscoverability(p_data->set_visibility.disc_mode, 0, 0);
  BTM_SetConnectability(p_data->set_visibility.conn_mode, 0, 0);
}

void bta_dm_set_afhchannels(tBTA_DM_MSG* p_data) {
  BTM_SetAfhChannels(p_data->set_afhchannels.first, p_data->set_afhchannels.last);
}

void bta_dm_set_afh_channel_assesment(tBTA_DM_MSG* p_data) {
  BTM_SetAfhChannelAssessment(p_data->set_afh_channel_assessment.enable_or_disable);
}

void bta_dm_reg_wifichannotif(tBTA_DM_MSG* p_data) {
  BTM_RegForWifiChanNotif(p_data->reg_wifichannotif.p_cback, p_data->reg_wifichannotif.flag != 0);
}

void bta_dm_tx_inqpower(tBTA_DM_MSG* p_data) {
  if (BTM_WriteInquiryTxPower(p_data->tx_inq_pwr.tx_power) == BTM_ILLEGAL_VALUE)
    APPL_TRACE_ERROR("Invalid Inquiry Tx Power: %d", p_data->tx_inq_pwr.tx_power);
}

void bta_dm_enable_test_mode(tBTA_DM_MSG*) { BTM_EnableTestMode(); }
void bta_dm_disable_test_mode(tBTA_DM_MSG*) { BTM_DeviceReset(nullptr); }

void bta_dm_signal_strength(tBTA_DM_MSG* p_data) {
  const tBTA_DM_API_SIG_STRENGTH& s = p_data->sig_strength;
  if (!s.start) {
    bta_sys_stop_timer(&bta_dm_cb.signal_strength_timer);
    return;
  }
  bta_dm_cb.signal_strength_mask = s.mask;
  bta_dm_cb.signal_strength_period = s.period;
  bta_dm_read_sig_strength();
  if (s.period != 0) {
    bta_dm_cb.signal_strength_timer.p_cback = bta_dm_signal_strength_timer_cback;
    bta_sys_start_timer(&bta_dm_cb.signal_strength_timer, 0, INT32(s.period) * 1000);
  }
}

// ---- links and roles ----
tBTA_DM_PEER_DEVICE* bta_dm_find_peer_device(const BD_ADDR peer_addr) {
  for (UINT8 i = 0; i < bta_dm_cb.device_list.count; ++i)
    if (bdcmp(bta_dm_cb.device_list.peer_device[i].peer_bdaddr, peer_addr) == 0)
      return &bta_dm_cb.device_list.peer_device[i];
  return nullptr;
}

void bta_dm_acl_change(tBTA_DM_MSG* p_data) {
  const tBTA_DM_ACL_CHANGE& a = p_data->acl_change;
  tBTA_DM_SEC sec{};
  tBTA_DM_ACTIVE_LINK& list = bta_dm_cb.device_list;
  if (a.event == BTM_BL_UPDATE_EVT) {
    sec.busy_level.level = a.busy_level;
    if (bta_dm_cb.p_sec_cback) bta_dm_cb.p_sec_cback(BTA_DM_BUSY_LEVEL_EVT, &sec);
    return;
  }
  if (a.event == BTM_BL_ROLE_CHG_EVT) {
    tBTA_DM_PEER_DEVICE* p_dev = bta_dm_find_peer_device(a.bd_addr);
    if (p_dev == nullptr) return;
    APPL_TRACE_DEBUG("bta_dm_acl_change role chg info:x%x new_role:%d dev count:%d", p_dev->info, a.new_role,
                     list.count);
    if (p_dev->info & BTA_DM_DI_AV_ACTIVE) {
      if (a.new_role == HCI_ROLE_SLAVE && list.count > 1 && a.hci_status == 0) {
        BTM_SwitchRole(p_dev->peer_bdaddr, HCI_ROLE_MASTER, nullptr);
        bta_dm_policy_cback(BTA_SYS_PLCY_CLR, 0, HCI_ENABLE_MASTER_SLAVE_SWITCH, p_dev->peer_bdaddr);
      } else if (p_bta_dm_cfg->avoid_scatter && a.new_role == HCI_ROLE_MASTER) {
        bta_dm_policy_cback(BTA_SYS_PLCY_CLR, 0, HCI_ENABLE_MASTER_SLAVE_SWITCH, p_dev->peer_bdaddr);
      }
    } else if (bta_dm_cb.cur_av_count != 0) {
      APPL_TRACE_EVENT("bta_dm_check_av:%d", bta_dm_cb.cur_av_count);
      if (tBTA_DM_PEER_DEVICE* av = first_av_peer()) {
        if (BTM_SwitchRole(av->peer_bdaddr, HCI_ROLE_MASTER, bta_dm_rs_cback) == BTM_CMD_STARTED)
          bta_dm_cb.rs_event = 0;
        bta_dm_policy_cback(BTA_SYS_PLCY_CLR, 0, HCI_ENABLE_MASTER_SLAVE_SWITCH, av->peer_bdaddr);
      }
    }
    bta_sys_notify_role_chg(a.bd_addr, a.new_role, a.hci_status);
    bdcpy(sec.role_chg.bd_addr, a.bd_addr);
    sec.role_chg.new_role = a.new_role;
    if (bta_dm_cb.p_sec_cback) bta_dm_cb.p_sec_cback(BTA_DM_ROLE_CHG_EVT, &sec);
    return;
  }
  if (a.is_new) {
    tBTA_DM_PEER_DEVICE* p_dev = bta_dm_find_peer_device(a.bd_addr);
    if (p_dev == nullptr) {
      if (list.count >= BTA_DM_NUM_PEER_DEVICE) {
        APPL_TRACE_ERROR("bta_dm_acl_change: peer table full");
      } else {
        p_dev = &list.peer_device[list.count++];
        *p_dev = tBTA_DM_PEER_DEVICE{};
        bdcpy(p_dev->peer_bdaddr, a.bd_addr);
        p_dev->link_policy = bta_dm_cb.cur_policy;
      }
    }
    if (p_dev != nullptr) {
      p_dev->conn_state = BTA_DM_CONNECTED;
      p_dev->pref_role = BTA_DM_ROLE_ANY;
      p_dev->info = 0;
      const UINT8* loc = BTM_ReadLocalFeatures();
      const UINT8* rmt = BTM_ReadRemoteFeatures(a.bd_addr);
      if (loc && rmt && (loc[5] & 0x02) && (rmt[5] & 0x02)) p_dev->info |= BTA_DM_DI_USE_SSR;
      APPL_TRACE_EVENT("info:x%x", p_dev->info);
    }
    bdcpy(sec.link_up.bd_addr, a.bd_addr);
    if (bta_dm_cb.p_sec_cback) bta_dm_cb.p_sec_cback(BTA_DM_LINK_UP_EVT, &sec);
  } else {
    for (UINT8 i = 0; i < list.count; ++i) {
      if (bdcmp(list.peer_device[i].peer_bdaddr, a.bd_addr) != 0) continue;
      for (UINT8 j = i; j + 1 < list.count; ++j) list.peer_device[j] = list.peer_device[j + 1];
      --list.count;
      break;
    }
    bta_dm_search_link_down(a.bd_addr);
    if (bta_dm_cb.disabling && BTM_GetNumAclLinks() == 0) {
      bta_dm_cb.disable_timer.p_cback = bta_dm_disable_conn_down_timer_cback;
      bta_sys_start_timer(&bta_dm_cb.disable_timer, 0, 1000);
    }
    bdcpy(sec.link_down.bd_addr, a.bd_addr);
    sec.link_down.status = btm_get_acl_disc_reason_code();
    if (bta_dm_cb.p_sec_cback) bta_dm_cb.p_sec_cback(BTA_DM_LINK_DOWN_EVT, &sec);
  }
  bta_dm_adjust_roles();
  bta_dm_update_as_threshold();
}

void bta_dm_rm_cback(tBTA_SYS_CONN_STATUS status, UINT8 id, UINT8 app_id, const BD_ADDR peer_addr) {
  tBTA_DM_PEER_DEVICE* p_dev = peer_addr ? bta_dm_find_peer_device(peer_addr) : nullptr;
  if (status == BTA_SYS_CONN_OPEN && p_dev != nullptr) {
    p_dev->conn_state = BTA_DM_CONNECTED;
    UINT8 rows = p_bta_dm_rm_cfg[0].app_id;
    for (UINT8 j = 1; j <= rows; ++j) {
      const tBTA_DM_RM& r = p_bta_dm_rm_cfg[j];
      if (r.id == id && (r.app_id == 0xFF || r.app_id == app_id)) {
        if (r.cfg > p_dev->pref_role) p_dev->pref_role = r.cfg;
        break;
      }
    }
  }
  if (id == BTA_ID_AV || id == BTA_ID_AV + 1) {
    if (status == BTA_SYS_CONN_BUSY || status == BTA_SYS_CONN_IDLE) {
      if (p_dev != nullptr) {
        if (status == BTA_SYS_CONN_BUSY)
          p_dev->info |= BTA_DM_DI_AV_ACTIVE;
        else
          p_dev->info &= UINT8(~BTA_DM_DI_AV_ACTIVE);
      }
      if (id == BTA_ID_AV) bta_dm_cb.cur_av_count = app_id;
    }
    APPL_TRACE_EVENT("bta_dm_rm_cback:%d, status:%d", bta_dm_cb.cur_av_count, status);
  }
  bta_dm_adjust_roles();
}

void bta_dm_policy_cback(tBTA_SYS_CONN_STATUS status, UINT8 id, UINT8 policy, const BD_ADDR peer_addr) {
  APPL_TRACE_EVENT(" bta_dm_policy_cback cmd:%d, policy:0x%x", status, policy);
  tBTA_DM_PEER_DEVICE* p_dev = peer_addr ? bta_dm_find_peer_device(peer_addr) : nullptr;
  switch (status) {
    case BTA_SYS_PLCY_SET:
    case BTA_SYS_PLCY_CLR:
      if (p_dev != nullptr) change_policy(*p_dev, policy, status == BTA_SYS_PLCY_SET);
      break;
    case BTA_SYS_PLCY_DEF_SET:
      if (id < 32) bta_dm_cb.role_policy_mask &= ~(UINT32{1} << id);
      if (bta_dm_cb.role_policy_mask == 0) {
        bta_dm_cb.cur_policy |= HCI_ENABLE_MASTER_SLAVE_SWITCH;
        BTM_SetDefaultLinkPolicy(bta_dm_cb.cur_policy);
      }
      break;
    case BTA_SYS_PLCY_DEF_CLR:
      if (id < 32) bta_dm_cb.role_policy_mask |= UINT32{1} << id;
      bta_dm_cb.cur_policy &= UINT16(~HCI_ENABLE_MASTER_SLAVE_SWITCH);
      BTM_SetDefaultLinkPolicy(bta_dm_cb.cur_policy);
      break;
    default:
      break;
  }
}

void bta_dm_link_policy(tBTA_DM_MSG* p_data) {
  const tBTA_DM_API_LINK_POLICY& l = p_data->link_policy;
  APPL_TRACE_DEBUG(" bta_dm_link_policy set:%d, policy:0x%x", l.set, l.policy_mask);
  if (tBTA_DM_PEER_DEVICE* p_dev = bta_dm_find_peer_device(l.bd_addr)) change_policy(*p_dev, l.policy_mask, l.set);
}

void bta_dm_update_as_threshold() {
  UINT8 idx = BTA_DM_AS_IDX_DEFAULT;
  BOOLEAN av = FALSE;
  for (UINT8 i = 0; i < bta_dm_cb.device_list.count; ++i)
    if (bta_dm_cb.device_list.peer_device[i].info & BTA_DM_DI_AV_ACTIVE) av = TRUE;
  if (av)
    idx = BTA_DM_AS_IDX_AV;
  else if (BTM_GetNumScoLinks() != 0)
    idx = BTA_DM_AS_IDX_SCO;
  else if (BTM_GetNumAclLinks() > 1)
    idx = BTA_DM_AS_IDX_MULTI_ACL;
  APPL_TRACE_DEBUG("bta_dm_update_as_threshold() amp_as_index old:%d, new:%d", bta_dm_cb.cur_as_index, idx);
  if (idx == bta_dm_cb.cur_as_index) return;
  bta_dm_cb.cur_as_index = idx;
  UINT32 w = bta_dm_cb.cur_as_weight;
  AMP_SetAsThreshold(w * p_bta_dm_amp_switch_cfg[BTA_DM_AS_IDX_NUM + idx] / 100,
                     w * p_bta_dm_amp_switch_cfg[2 * BTA_DM_AS_IDX_NUM + idx] / 100);
}

void BTA_DmSetASWeight(UINT16 weight) {
  APPL_TRACE_API("BTA_DmSetASWeight weight:%d%% => %d%%", bta_dm_cb.cur_as_weight, weight);
  bta_dm_cb.cur_as_weight = weight;
}

BOOLEAN BTA_DmNeedAmp(UINT32 size) {
  UINT8 idx = bta_dm_cb.cur_as_index < BTA_DM_AS_IDX_NUM ? bta_dm_cb.cur_as_index : BTA_DM_AS_IDX_DEFAULT;
  UINT32 threshold = p_bta_dm_amp_switch_cfg[idx];
  APPL_TRACE_API("BTA_DmNeedAmp file_size:%d, threshold:%d", size, threshold);
  return size >= threshold ? TRUE : FALSE;
}
