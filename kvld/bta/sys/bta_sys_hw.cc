// The hardware state machine: powers the shared controller on for its
// first user and off after its last, and tells each user ON and OFF
// through its hardware callback. A table of state and event gives up to
// two actions and the next state; the next state is stored first.
#include <array>

#include "bta/sys/bta_sys.h"
#include "bta/sys/bta_sys_int.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_api.h"
#include "stack/btm/btm_hci_entry.h"

namespace {

struct tBTA_SYS_HW_CB {
  UINT8 state = BTA_SYS_HW_OFF;
  std::array<tBTA_SYS_HW_CBACK*, BTA_SYS_MAX_HW_MODULES> hw_cback{};
  // The last callback each user registered, kept after it unregistered:
  // recovery from a controller failure tells the users that were on
  // through it, without taking their state or their clients from them.
  std::array<tBTA_SYS_HW_CBACK*, BTA_SYS_MAX_HW_MODULES> kept_cback{};
  UINT32 active_mask = 0;
  UINT32 recover_mask = 0;  // users to tell ON once the controller is back
};
tBTA_SYS_HW_CB bta_sys_hw_cb;

UINT32 bit(tBTA_SYS_HW_MODULE m) { return m < 32 ? 1u << m : 0; }

enum : UINT8 {
  BTA_SYS_HW_API_ENABLE,
  BTA_SYS_HW_EVT_ENABLED,
  BTA_SYS_HW_EVT_STACK_ENABLED,
  BTA_SYS_HW_API_DISABLE,
  BTA_SYS_HW_EVT_DISABLED,
  BTA_SYS_HW_ERROR,
  BTA_SYS_HW_RECORD_ENABLE,
  BTA_SYS_HW_RESTART,
  BTA_SYS_HW_RECORD_DISABLE,
  BTA_SYS_IGNORE,
};

void bta_sys_hw_api_enable(const tBTA_SYS_HW_MSG* p) {
  tBTA_SYS_HW_CB& cb = bta_sys_hw_cb;
  if (cb.active_mask == 0) {
    cb.active_mask = bit(p->hw_module);
    bta_sys_hw_co_enable(p->hw_module);
  } else {
    cb.active_mask |= bit(p->hw_module);
    bta_sys_hw_ci_enabled(p->hw_module);
  }
}

void bta_sys_hw_evt_enabled(const tBTA_SYS_HW_MSG*) { BTM_DeviceReset(nullptr); }

void bta_sys_hw_evt_stack_enabled(const tBTA_SYS_HW_MSG*) {
  tBTA_SYS_HW_CB& cb = bta_sys_hw_cb;
  UINT32 recover = cb.recover_mask;
  cb.recover_mask = 0;
  for (size_t m = 0; m < cb.hw_cback.size(); ++m) {
    if (cb.hw_cback[m] != nullptr) {
      cb.hw_cback[m](BTA_SYS_HW_ON_EVT);
    } else if ((recover & bit(tBTA_SYS_HW_MODULE(m))) && (cb.active_mask & bit(tBTA_SYS_HW_MODULE(m))) &&
               cb.kept_cback[m] != nullptr) {
      APPL_TRACE_EVENT("bta_sys: hardware module %d back on", int(m));
      cb.kept_cback[m](BTA_SYS_HW_ON_EVT);
    }
  }
}

void bta_sys_hw_api_disable(const tBTA_SYS_HW_MSG* p) {
  tBTA_SYS_HW_CB& cb = bta_sys_hw_cb;
  bta_sys_disable(p->hw_module);
  cb.active_mask &= ~bit(p->hw_module);
  if (cb.active_mask != 0) {
    if (p->hw_module < cb.hw_cback.size() && cb.hw_cback[p->hw_module] != nullptr)
      cb.hw_cback[p->hw_module](BTA_SYS_HW_OFF_EVT);
  } else {
    cb.state = BTA_SYS_HW_STOPPING;
    bta_sys_hw_co_disable(p->hw_module);
  }
}

// Every registered callback is told OFF, except those of users that are
// still counted: they asked for the hardware again while it went off.
void bta_sys_hw_evt_disabled(const tBTA_SYS_HW_MSG*) {
  tBTA_SYS_HW_CB& cb = bta_sys_hw_cb;
  for (size_t m = 0; m < cb.hw_cback.size(); ++m)
    if (cb.hw_cback[m] != nullptr && !(cb.active_mask & bit(tBTA_SYS_HW_MODULE(m))))
      cb.hw_cback[m](BTA_SYS_HW_OFF_EVT);
}

tBTA_SYS_HW_MODULE lowest_active() {
  for (tBTA_SYS_HW_MODULE m = 1; m < BTA_SYS_MAX_HW_MODULES; ++m)
    if (bta_sys_hw_cb.active_mask & bit(m)) return m;
  return 0;
}

// The hardware went off while users asked for it again: power it on for
// the users that are counted, or stay off when none is.
void bta_sys_hw_restart(const tBTA_SYS_HW_MSG*) {
  tBTA_SYS_HW_CB& cb = bta_sys_hw_cb;
  if (cb.active_mask == 0) {
    cb.state = BTA_SYS_HW_OFF;
    return;
  }
  bta_sys_hw_co_enable(lowest_active());
}

// The controller failed (a device-down report, or the platform's off
// report while on). The users keep their bits, their state and their
// clients; they are told ON through their kept callbacks once the stack
// has the controller up again (the stack resets it after a failure; after
// a power loss the hardware is powered on again here).
void bta_sys_hw_error(const tBTA_SYS_HW_MSG* p) {
  tBTA_SYS_HW_CB& cb = bta_sys_hw_cb;
  APPL_TRACE_ERROR("bta_sys_hw_error: active modules 0x%x", unsigned(cb.active_mask));
  if (cb.active_mask == 0) {
    cb.state = BTA_SYS_HW_ON;
    return;
  }
  cb.recover_mask |= cb.active_mask;
  if (p->hdr.event == BTA_SYS_EVT_DISABLED_EVT) bta_sys_hw_co_enable(lowest_active());
}

void bta_sys_hw_record_enable(const tBTA_SYS_HW_MSG* p) { bta_sys_hw_cb.active_mask |= bit(p->hw_module); }

// A user leaves while the hardware is still coming up: it no longer counts
// and is told OFF at once. With other users left the machine goes on
// starting; with none it is stopping, and powers off once the controller
// is up.
void bta_sys_hw_record_disable(const tBTA_SYS_HW_MSG* p) {
  tBTA_SYS_HW_CB& cb = bta_sys_hw_cb;
  cb.active_mask &= ~bit(p->hw_module);
  if (cb.active_mask != 0) cb.state = BTA_SYS_HW_STARTING;
  if (p->hw_module < cb.hw_cback.size() && cb.hw_cback[p->hw_module] != nullptr)
    cb.hw_cback[p->hw_module](BTA_SYS_HW_OFF_EVT);
}

typedef void (*tBTA_SYS_ACTION)(const tBTA_SYS_HW_MSG*);
const tBTA_SYS_ACTION bta_sys_action[] = {
    bta_sys_hw_api_enable,   bta_sys_hw_evt_enabled, bta_sys_hw_evt_stack_enabled, bta_sys_hw_api_disable,
    bta_sys_hw_evt_disabled, bta_sys_hw_error,       bta_sys_hw_record_enable,     bta_sys_hw_restart,
    bta_sys_hw_record_disable,
};

struct Cell {
  UINT8 action1, action2, next;
};
constexpr UINT8 X = BTA_SYS_IGNORE;
// Rows: API_ENABLE, EVT_ENABLED, EVT_STACK_ENABLED, API_DISABLE,
// EVT_DISABLED, ERROR.
const Cell bta_sys_st_tbl[4][BTA_SYS_MAX_EVT] = {
    // OFF
    {{BTA_SYS_HW_API_ENABLE, X, BTA_SYS_HW_STARTING},
     {X, X, BTA_SYS_HW_STARTING},
     {X, X, BTA_SYS_HW_ON},
     {BTA_SYS_HW_EVT_DISABLED, X, BTA_SYS_HW_OFF},
     {X, X, BTA_SYS_HW_OFF},
     {X, X, BTA_SYS_HW_OFF}},
    // STARTING
    {{BTA_SYS_HW_RECORD_ENABLE, X, BTA_SYS_HW_STARTING},
     {BTA_SYS_HW_EVT_ENABLED, X, BTA_SYS_HW_STARTING},
     {BTA_SYS_HW_EVT_STACK_ENABLED, X, BTA_SYS_HW_ON},
     {BTA_SYS_HW_RECORD_DISABLE, X, BTA_SYS_HW_STOPPING},
     {BTA_SYS_HW_EVT_DISABLED, BTA_SYS_HW_RESTART, BTA_SYS_HW_STARTING},
     {BTA_SYS_HW_ERROR, X, BTA_SYS_HW_STARTING}},
    // ON
    {{BTA_SYS_HW_RECORD_ENABLE, BTA_SYS_HW_EVT_STACK_ENABLED, BTA_SYS_HW_ON},
     {X, X, BTA_SYS_HW_ON},
     {X, X, BTA_SYS_HW_ON},
     {BTA_SYS_HW_API_DISABLE, X, BTA_SYS_HW_ON},
     {BTA_SYS_HW_ERROR, X, BTA_SYS_HW_STARTING},
     {BTA_SYS_HW_ERROR, X, BTA_SYS_HW_STARTING}},
    // STOPPING
    {{BTA_SYS_HW_RECORD_ENABLE, X, BTA_SYS_HW_STARTING},
     {BTA_SYS_HW_EVT_ENABLED, X, BTA_SYS_HW_STOPPING},
     {BTA_SYS_HW_EVT_STACK_ENABLED, BTA_SYS_HW_API_DISABLE, BTA_SYS_HW_STOPPING},
     {X, X, BTA_SYS_HW_STOPPING},
     {BTA_SYS_HW_EVT_DISABLED, X, BTA_SYS_HW_OFF},
     {BTA_SYS_HW_API_DISABLE, X, BTA_SYS_HW_STOPPING}},
};

}  // namespace

void bta_sys_hw_init() { bta_sys_hw_cb = tBTA_SYS_HW_CB{}; }

BOOLEAN bta_sys_sm_execute(BT_HDR* p_msg) {
  tBTA_SYS_HW_CB& cb = bta_sys_hw_cb;
  UINT8 event = UINT8(p_msg->event & 0xFF);
  APPL_TRACE_EVENT("bta_sys_sm_execute state:%d, event:0x%x", cb.state, p_msg->event);
  if (event >= BTA_SYS_MAX_EVT || cb.state > BTA_SYS_HW_STOPPING) {
    APPL_TRACE_WARNING("bta_sys_sm_execute: event 0x%x out of the table", p_msg->event);
    return TRUE;
  }
  const Cell& c = bta_sys_st_tbl[cb.state][event];
  cb.state = c.next;
  const auto* p = reinterpret_cast<const tBTA_SYS_HW_MSG*>(p_msg);
  if (c.action1 != X) {
    bta_sys_action[c.action1](p);
    if (c.action2 != X) bta_sys_action[c.action2](p);
  }
  return TRUE;
}

void bta_sys_hw_register(tBTA_SYS_HW_MODULE module, tBTA_SYS_HW_CBACK* p_cback) {
  if (module >= BTA_SYS_MAX_HW_MODULES) return;
  bta_sys_hw_cb.hw_cback[module] = p_cback;
  if (p_cback != nullptr) bta_sys_hw_cb.kept_cback[module] = p_cback;
}

void bta_sys_hw_unregister(tBTA_SYS_HW_MODULE module) {
  if (module < BTA_SYS_MAX_HW_MODULES) bta_sys_hw_cb.hw_cback[module] = nullptr;
}

BOOLEAN bta_sys_hw_post(UINT16 event, tBTA_SYS_HW_MODULE module) {
  auto* p = static_cast<tBTA_SYS_HW_MSG*>(GKI_getbuf(sizeof(tBTA_SYS_HW_MSG)));
  if (p == nullptr) return FALSE;
  p->hdr = BT_HDR{event, 0, 0, 0};
  p->hw_module = module;
  bta_sys_sendmsg(p);
  return TRUE;
}

// The platform has nothing to switch: each call-out answers at once.
void bta_sys_hw_co_enable(tBTA_SYS_HW_MODULE module) { bta_sys_hw_ci_enabled(module); }
void bta_sys_hw_co_disable(tBTA_SYS_HW_MODULE module) { bta_sys_hw_ci_disabled(module); }
void bta_sys_hw_ci_enabled(tBTA_SYS_HW_MODULE module) { bta_sys_hw_post(BTA_SYS_EVT_ENABLED_EVT, module); }
void bta_sys_hw_ci_disabled(tBTA_SYS_HW_MODULE module) { bta_sys_hw_post(BTA_SYS_EVT_DISABLED_EVT, module); }

void bta_sys_hw_btm_cback(UINT8 status) {
  UINT16 event;
  if (status == BTM_DEV_STATUS_UP)
    event = BTA_SYS_EVT_STACK_ENABLED_EVT;
  else if (status == BTM_DEV_STATUS_DOWN)
    event = BTA_SYS_ERROR_EVT;
  else
    return;
  if (!bta_sys_hw_post(event, 0)) APPL_TRACE_ERROR("ERROR bta_sys_hw_btm_cback couldn't send msg");
}

UINT8 bta_sys_hw_state() { return bta_sys_hw_cb.state; }
UINT32 bta_sys_hw_active_mask() { return bta_sys_hw_cb.active_mask; }

void bta_sys_hw_force(UINT8 state, UINT32 active_mask) {
  bta_sys_hw_cb.state = state;
  bta_sys_hw_cb.active_mask = active_mask;
}
