// Task 2 "APPL": switches Bluetooth on and off through the application
// layer, starts and stops the modules chosen by configuration, and
// dispatches the glue's mail events of its mailbox 0.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bta/dm/bta_dm_glue.h"
#include "bta/fm/bta_fm.h"
#include "platform/android/android_log.h"
#include "platform/android/device_root.h"
#include "platform/android/properties.h"
#include "platform/appl/btapp_glue.h"
#include "platform/appl/qse_appl.h"
#include "platform/log/kvl_trace.h"
#include "stack/hci/hcilp.h"
#include "stack/hci/hcisu.h"

namespace {

const char kDvfsPath[] = "/sys/devices/system/cpu/cpufreq/ztv64817/dvfs";

bool mask_bit(const UINT32 mask[2], int id) { return (mask[id / 32] >> (id % 32)) & 1u; }

void module_action(int id, bool enable) {
  switch (id) {
    case 1:
      APPL_TRACE_DEBUG(enable ? "BTAPP_enable_bta(): BTA_ID_DM" : "BTAPP_disable_bta(): BTA_ID_DM");
      return;
    case 4: enable ? btapp_dg_init() : btapp_dg_disable(); return;
    case 5: enable ? btapp_ag_enable() : btapp_ag_disable(); return;
    case 6: enable ? btapp_opc_init() : BTA_OpcDisable(); return;
    case 7: enable ? btapp_ops_init() : BTA_OpsDisable(); return;
    case 8: enable ? btapp_fts_init() : btapp_fts_disable(); return;
    case 12: enable ? btapp_pr_init() : BTA_PrDisable(); return;
    case 17: enable ? btapp_sc_init() : btapp_sc_disable(); return;
    case 18: btapp_av_enable(enable ? 1 : 0); return;
    case 23: enable ? btapp_hh_init() : btapp_hh_disable(); return;
    case 24: enable ? btapp_pbs_init() : btapp_pbs_disable(); return;
    case 26:
      if (enable)
        btapp_bts_init();
      else
        APPL_TRACE_API("btapp_bts_disable not implemented");
      return;
    case 28: enable ? btapp_mse_init() : btapp_mse_disable(); return;
    case 31: enable ? btapp_fm_init() : btapp_fm_disable(); return;
    case 32: enable ? btapp_fmtx_init() : btapp_fmtx_disable(); return;
    case 38:
      if (enable) {
        APPL_TRACE_WARNING("Vesk Init");
        btapp_vesk_init();
        return;
      }
      break;
    default:
      break;
  }
  if (enable)
    APPL_TRACE_WARNING("BTAPP_enable_bta(): unsupported id: %d", id);
  else
    APPL_TRACE_WARNING("BTAPP_disable_bta(): unsupported id: %d", id);
}

void walk_modules(const UINT32 mask[2], bool enable) {
  APPL_TRACE_DEBUG("bta_module_state[%d]: x%08x", 0, unsigned(mask[0]));
  APPL_TRACE_DEBUG("bta_module_state[%d]: x%08x", 1, unsigned(mask[1]));
  for (int id = 1; id <= QSE_APPL_MAX_MODULE_ID; ++id)
    if (mask_bit(mask, id)) module_action(id, enable);
}

void profile_mask(UINT32 out[2]) {
  out[0] = qse_appl_cfg.appl_module_mask[0] & ~QSE_APPL_BASE_MASK0;
  out[1] = qse_appl_cfg.appl_module_mask[1] & ~QSE_APPL_BASE_MASK1;
}

void check_activation() {
  UINT32 mask[2];
  profile_mask(mask);
  bool active = kvl_cfg_get_android_bt_status() == 1;
  if (active && qse_appl_cb.appl_module_state == QSE_APPL_MODULE_STATE_BASE) {
    qse_appl_cb.appl_module_state = QSE_APPL_MODULE_STATE_ALL;
    APPL_TRACE_EVENT("Starting BTA sub modules");
    BTAPP_enable_bta(mask);
    btapp_dm_profiles_visibility(1);
  } else if (!active && qse_appl_cb.appl_module_state == QSE_APPL_MODULE_STATE_ALL) {
    qse_appl_cb.appl_module_state = QSE_APPL_MODULE_STATE_BASE;
    APPL_TRACE_EVENT("Stop BTA sub modules:: curent_state: %d", qse_appl_cb.appl_module_state);
    btapp_dm_profiles_visibility(0);
    BTAPP_disable_bta(mask);
  }
}

void shutdown_bt(bool& shutdown_seen) {
  bool soft = kvl_cfg_is_soft_onoff_enabled() != 0;
  if (!soft) shutdown_seen = true;
  APPL_TRACE_EVENT("QSE_APPL_SHUTDOWN_EVT: Disabling BT...");
  BTA_DmSetVisibility(0, 0);
  UINT32 mask[2] = {qse_appl_cfg.appl_module_mask[0], qse_appl_cfg.appl_module_mask[1]};
  if (soft) {
    mask[0] &= ~QSE_APPL_BASE_MASK0;
    mask[1] &= ~QSE_APPL_BASE_MASK1;
  } else {
    mask[0] |= QSE_APPL_BASE_MASK0;
    mask[1] |= QSE_APPL_BASE_MASK1;
  }
  BTAPP_disable_bta(mask);
  qse_appl_cb.appl_module_state = QSE_APPL_MODULE_STATE_NONE;
  btapp_dm_disable_bt();
}

}  // namespace

int BTAPP_enable_bta(const UINT32 mask[2]) {
  walk_modules(mask, true);
  int r = KVL_TestmodeInit(0);
  if (r != 0) APPL_TRACE_WARNING("KVL_TestModeInit() failed: %d", r);
  return 0;
}

int BTAPP_disable_bta(const UINT32 mask[2]) {
  walk_modules(mask, false);
  return 0;
}

void BTAPP_dtun_set_server_state(UINT8 state) { property_set("service.zntv.bt.srv_active", state == 1 ? "1" : "0"); }

void btapp_dispatch_mail(BT_HDR* p_msg) {
  UINT8 free_it = 1;
  UINT16 evt = p_msg->event;
  switch (evt) {
    case 0x0201:
    case 0x0202: free_it = BTAPP_DmHandleEvents(p_msg); break;
    case 0x0205: free_it = BTAPP_AgHandleEvents(p_msg); break;
    case 0x0206: free_it = BTAPP_OpcHandleEvents(p_msg); break;
    case 0x0207: free_it = BTAPP_OpsHandleEvents(p_msg); break;
    case 0x0208: free_it = BTAPP_FtsHandleEvents(p_msg); break;
    case 0x0212: free_it = BTAPP_AvHandleEvents(p_msg); break;
    case 0x021F: free_it = BTAPP_FmHandleEvents(p_msg); break;
    case 0x0226: free_it = BTAPP_BusappHandleEvents(p_msg); break;
    case 0x0800: free_it = KVL_TstHandleTestModeEvent(p_msg, nullptr); break;
    case 0x0801: free_it = QSE_TstHandleHciCbackEvent(p_msg); break;
    default:
      if ((evt & 0xFF00) == 0x0200)
        APPL_TRACE_WARNING("[btapp] Unknown BTAPP_APPL_MAIL_EVT event: x%x with layer: x%x", evt,
                           p_msg->layer_specific);
      else if ((evt & 0xFF00) != 0x0800)
        APPL_TRACE_WARNING("[btapp] Unknown MBOX0 event: x%x with layer: x%x", evt, p_msg->layer_specific);
      break;
  }
  if (free_it) GKI_freebuf(p_msg);
}

void QSE_appl_task(UINT32) {
  qse_appl_cb.appl_module_state = QSE_APPL_MODULE_STATE_NONE;
  qse_appl_cb.cpu_boost_count = 0;
  UINT16 evt = GKI_wait(0xFFFF, 0);
  if (evt & GKI_SHUTDOWN_EVT) return;
  APPL_TRACE_EVENT("QSE_APPL_STARTUP_EVT: Enabling BT...");
  btapp_startup();
  btapp_dm_init();
  btapp_dm_enable_bt();
  bool shutdown_seen = false;
  for (;;) {
    evt = GKI_wait(0xFFFF, 0);
    if (evt & GKI_SHUTDOWN_EVT) {
      __android_log_print(ANDROID_LOG_INFO, "KVL-QSE_APPL", "%s is exiting.", "QSE_appl_task");
      return;
    }
    if (evt & QSE_APPL_STARTUP_EVT) {
      // Soft on: Bluetooth comes back inside the running daemon.
      APPL_TRACE_EVENT("QSE_APPL_STARTUP_EVT: Enabling BT...");
      btapp_dm_enable_bt();
    }
    if ((evt & QSE_APPL_DM_ENABLED_EVT) && qse_appl_cb.appl_module_state == QSE_APPL_MODULE_STATE_NONE) {
      qse_appl_cb.appl_module_state = QSE_APPL_MODULE_STATE_BASE;
      const UINT32 base[2] = {QSE_APPL_BASE_MASK0, QSE_APPL_BASE_MASK1};
      BTAPP_enable_bta(base);
      // Serving once every sub-system of the start is registered: the
      // profiles too when Bluetooth is on, so that the framework, told by
      // this property, finds them all.
      if (!shutdown_seen) check_activation();
      BTAPP_dtun_set_server_state(1);
    }
    if (!shutdown_seen) check_activation();
    if (evt & QSE_APPL_SHUTDOWN_EVT) shutdown_bt(shutdown_seen);
    if (evt & QSE_APPL_MBOX_EVT) {
      while (BT_HDR* p = static_cast<BT_HDR*>(GKI_read_mbox(TASK_MBOX_0))) btapp_dispatch_mail(p);
      sched_yield();
    }
  }
}

int btapp_HCILP_Enable(UINT8 mode, void (*p_cback)(UINT8 status)) {
  if (mode == 0) {
    qse_hcisu_lp_disable(p_cback);
    return 1;
  }
  UINT8 block[HCILP_PARAM_LEN] = {};
  block[0] = p_hcisu_cfg ? p_hcisu_cfg->port : 0;
  block[1] = mode == 1 ? 1 : 0;
  block[2] = 2;
  block[3] = 2;
  block[4] = qse_appl_cfg.bt_wake_polarity;
  block[5] = qse_appl_cfg.host_wake_polarity;
  block[6] = 1;
  block[7] = 1;
  qse_hcisu_lp_enable(block, p_cback);
  return 1;
}

void qse_start_lpm_amp(UINT8 lpm, UINT8 amp) {
  if (lpm && qse_appl_cfg.lpm_enable == 1) {
    HCILP_Init(p_hcisu_cfg ? p_hcisu_cfg->port : 0);
    btapp_HCILP_Enable(1, nullptr);
  }
  if (!amp) {
    BTA_DmRegAmpStatusNotif(nullptr, 0, 0);
    return;
  }
  if (!kvl_cfg_get_amp_usage()) return;
  qse_appl_cb.amp_transport_open = HCISU_AmpInit();
  if (qse_appl_cb.amp_transport_open) {
    BTA_DmRegAmpStatusNotif(btapp_dm_amp_status_cback, 1, 1);
    APPL_TRACE_EVENT("AMP available.");
  } else {
    APPL_TRACE_EVENT("AMP not available.");
  }
}

void btapp_dm_amp_status_cback(UINT8 event, void* p_status) {
  if (event != 0) {
    APPL_TRACE_WARNING("btapp_dm_amp_status_cback(event: %d) NOT handled", event);
    return;
  }
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR) + 16));
  if (p == nullptr) return;
  *p = BT_HDR{0x0201, 8, 0, 34};
  UINT8* d = reinterpret_cast<UINT8*>(p + 1);
  std::memset(d, 0, 2);
  std::memcpy(d + 2, p_status, 8);  // 16-bit status and the 6-byte address after it
  GKI_send_msg(APPL_TASK, TASK_MBOX_0, p);
}

int BTAPP_BtNiceChange(UINT8 id, UINT8 change) {
  APPL_TRACE_EVENT("BTAPP_BtNiceChange( id: %d, nice_change: %d ), nice_count: %d", id, change,
                   qse_appl_cb.cpu_boost_count);
  UINT8& n = qse_appl_cb.cpu_boost_count;
  bool edge;
  if (change < 2) {
    edge = n == 1;
    if (n > 0) n--;
  } else {
    edge = n == 0;
    if (n < 255) n++;
  }
  if (id != 1) {
    APPL_TRACE_WARNING("BTAPP_BtNiceChange( id: %d, nice_change: %d ) ID not handled", id, change);
    return 0;
  }
  return edge ? btapp_platform_btamp_busy_change(change) : 0;
}

int btapp_platform_btamp_busy_change(UINT8 change) {
  int fd = open(kvl_dev_path(kDvfsPath).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    APPL_TRACE_WARNING("btapp_platform_btamp_busy_change()::open() failed with %d", e);
    return -e;
  }
  const char* v = change == 2 ? "n" : "y";
  if (write(fd, v, 1) != 1) {
    int e = errno;
    APPL_TRACE_WARNING("btapp_platform_btamp_busy_change( nice_change %d), write failed: errno: %d", change, e);
    close(fd);
    return -e;
  }
  close(fd);
  APPL_TRACE_API(change == 2 ? "CPU HIGH" : "CPU NORMAL");
  return 0;
}
