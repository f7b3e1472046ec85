// Module registration and dispatch of the stack task's mailbox 2.
#include "bta/sys/bta_sys.h"

#include <array>
#include <cstring>

#include "bta/ar/bta_ar_api.h"
#include "bta/dm/bta_dm_glue.h"
#include "bta/sys/bta_sys_int.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_api.h"
#include "stack/btu/btu.h"

namespace {
// Dispatch in bta_sys_event looks only at the pointer, while bta_sys_disable also needs the flag
// below. The two are kept apart so that a module that has deregistered can still handle messages
// already queued for it.
std::array<const tBTA_SYS_REG*, BTA_ID_MAX> bta_sys_reg{};
std::array<UINT8, BTA_ID_MAX> bta_sys_is_reg{};

// The timer service: a delta list counted in milliseconds, advanced by
// the kernel ticks that passed since the last update.
struct tPTIM_CB {
  tGKI_TIMER_LIST timer_queue;
  INT32 period;
  UINT32 last_gki_ticks;
  UINT8 timer_id;
};
tPTIM_CB bta_sys_ptim;
UINT8 bta_sys_timers_disabled = 0;

const tBTA_SYS_REG bta_sys_hw_reg = {bta_sys_sm_execute, nullptr};

bool timer_list_empty() {
  GKI_disable();
  bool empty = bta_sys_ptim.timer_queue.p_first == nullptr;
  GKI_enable();
  return empty;
}
}  // namespace

void bta_sys_init() {
  bta_sys_reg.fill(nullptr);
  bta_sys_is_reg.fill(0);
  bta_sys_ptim = tPTIM_CB{};
  GKI_init_timer_list(&bta_sys_ptim.timer_queue);
  bta_sys_ptim.period = BTA_SYS_TIMER_PERIOD;
  bta_sys_ptim.timer_id = BTA_SYS_TIMER;
  bta_sys_timers_disabled = 0;
  bta_sys_hw_init();
  bta_sys_conn_init();
  bta_sys_register(BTA_ID_SYS, &bta_sys_hw_reg);
  BTM_RegisterForDeviceStatusNotif(bta_sys_hw_btm_cback);
  bta_ar_init();
  bta_dm_glue_register();
}

void bta_sys_set_trace_level(UINT8 level) { appl_trace_level = level; }

void bta_sys_event(BT_HDR* p_msg) {
  APPL_TRACE_DEBUG("BTA got event 0x%x", p_msg->event);
  UINT8 id = UINT8(p_msg->event >> 8);
  BOOLEAN free_it = TRUE;
  // Event 0x1103 goes to id 0x11, module 17. The limit 0x2700 is BTA_ID_MAX (39) shifted up by
  // eight bits. A message without a handler is logged and, as free_it is still TRUE, freed below.
  if (p_msg->event < BTA_SYS_EVT_LIMIT && id < BTA_ID_MAX && bta_sys_reg[id] != nullptr)
    free_it = bta_sys_reg[id]->evt_hdlr(p_msg);
  else
    APPL_TRACE_WARNING("BTA got unregistered event id %d", id);
  if (free_it) GKI_freebuf(p_msg);
}

void bta_sys_start_timer(TIMER_LIST_ENT* p_tle, UINT16 type, INT32 timeout) {
  tPTIM_CB& t = bta_sys_ptim;
  // An empty list means the kernel timer is stopped and last_gki_ticks is stale. Taking a new base
  // keeps the idle time from being charged to this entry at the next update.
  if (timer_list_empty()) {
    t.last_gki_ticks = GKI_get_tick_count();
    GKI_start_timer(t.timer_id, GKI_MS_TO_TICKS(t.period), TRUE);
  }
  GKI_disable();
  // A running entry is restarted by unlinking it before its ticks are overwritten, so it is never
  // linked twice.
  if (p_tle->in_use) GKI_remove_from_timer_list(&t.timer_queue, p_tle);
  p_tle->event = type;
  p_tle->ticks = timeout;
  GKI_add_to_timer_list(&t.timer_queue, p_tle);
  GKI_enable();
}

void bta_sys_stop_timer(TIMER_LIST_ENT* p_tle) {
  GKI_disable();
  GKI_remove_from_timer_list(&bta_sys_ptim.timer_queue, p_tle);
  GKI_enable();
  if (timer_list_empty()) GKI_stop_timer(bta_sys_ptim.timer_id);
}

void bta_sys_timer_update() {
  if (bta_sys_timers_disabled) return;
  tPTIM_CB& t = bta_sys_ptim;
  UINT32 now = GKI_get_tick_count();
  // The unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFFB to 5 is 10
  // ticks. The factor is an integer division, exact only for tick rates that divide 1000.
  INT32 elapsed = INT32((now - t.last_gki_ticks) * (1000 / GKI_TICKS_PER_SEC));
  t.last_gki_ticks = now;
  GKI_disable();
  GKI_update_timer_list(&t.timer_queue, elapsed);
  GKI_enable();
  // The head is read afresh on each pass and unlinked before its callback runs outside the lock,
  // so a callback may start or stop timers, its own included. Two entries due together both leave
  // in one call, the second having a delta of 0.
  for (;;) {
    GKI_disable();
    TIMER_LIST_ENT* p_tle = t.timer_queue.p_first;
    if (p_tle == nullptr || p_tle->ticks > 0) {
      GKI_enable();
      break;
    }
    GKI_remove_from_timer_list(&t.timer_queue, p_tle);
    GKI_enable();
    if (p_tle->p_cback != nullptr) {
      p_tle->p_cback(p_tle);
    } else if (p_tle->event != 0) {
      BT_HDR* p_msg = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR)));
      if (p_msg != nullptr) {
        *p_msg = BT_HDR{p_tle->event, 0, 0, 0};
        bta_sys_sendmsg(p_msg);
      }
    }
  }
  // Checked after the callbacks, since one of them may have started a timer that still needs the
  // kernel timer.
  if (timer_list_empty()) GKI_stop_timer(t.timer_id);
}

void bta_sys_disable_timers() { bta_sys_timers_disabled = 1; }

void bta_sys_register(UINT8 id, const tBTA_SYS_REG* p_reg) {
  if (id >= BTA_ID_MAX) return;
  // Only the pointer is stored, so the registration must outlive even a later deregistration;
  // static data fits.
  bta_sys_reg[id] = p_reg;
  bta_sys_is_reg[id] = 1;
}

void bta_sys_deregister(UINT8 id) {
  if (id < BTA_ID_MAX) bta_sys_is_reg[id] = 0;
}

BOOLEAN bta_sys_is_register(UINT8 id) { return id < BTA_ID_MAX && bta_sys_is_reg[id] != 0; }

void bta_sys_disable(tBTA_SYS_HW_MODULE module) {
  UINT8 first, last;
  switch (module) {
    case BTA_SYS_HW_BLUETOOTH:
      first = BTA_ID_DM;
      // Stops just below BTA_ID_FM (31), so disabling Bluetooth leaves the FM and GPS modules
      // running.
      last = 30;
      break;
    case BTA_SYS_HW_FMRX:
      first = last = BTA_ID_FM;
      break;
    case BTA_SYS_HW_FMTX:
      first = last = BTA_ID_FMTX;
      break;
    case BTA_SYS_HW_GPS:
      first = last = BTA_ID_GPS;
      break;
    default:
      APPL_TRACE_WARNING("bta_sys_disable: unkown module");
      return;
  }
  for (UINT8 id = first; id <= last; id++)
    if (bta_sys_reg[id] != nullptr && bta_sys_is_reg[id] && bta_sys_reg[id]->disable != nullptr)
      bta_sys_reg[id]->disable();
}

void bta_sys_sendmsg(void* p_msg) { GKI_send_msg(BTU_TASK, BTU_BTA_MBOX, p_msg); }

// The header's extern declarations give these constants external linkage; a const at namespace
// scope would otherwise be local to this file.
const BD_ADDR bd_addr_any = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const BD_ADDR bd_addr_null = {0, 0, 0, 0, 0, 0};

int bdcmp(const BD_ADDR a, const BD_ADDR b) { return std::memcmp(a, b, BD_ADDR_LEN) == 0 ? 0 : -1; }
int bdcmpany(const BD_ADDR a) { return bdcmp(a, bd_addr_any); }
void bdsetany(BD_ADDR a) { bdcpy(a, bd_addr_any); }
void bdcpy(BD_ADDR dst, const BD_ADDR src) { std::memcpy(dst, src, BD_ADDR_LEN); }
