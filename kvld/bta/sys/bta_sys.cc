// Module registration and dispatch of the stack task's mailbox 2.
#include "bta/sys/bta_sys.h"

#include <array>
#include <cstring>

#include "bta/dm/bta_dm_glue.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_api.h"
#include "stack/btu/btu.h"

namespace {
std::array<const tBTA_SYS_REG*, BTA_ID_MAX> bta_sys_reg{};
}

void bta_sys_init() {
  bta_sys_reg.fill(nullptr);
  BTM_RegisterForDeviceStatusNotif(bta_sys_hw_btm_cback);
  bta_dm_glue_register();
}

void bta_sys_event(BT_HDR* p_msg) {
  APPL_TRACE_DEBUG("BTA got event 0x%x", p_msg->event);
  UINT8 id = UINT8(p_msg->event >> 8);
  BOOLEAN free_it = TRUE;
  if (p_msg->event < BTA_SYS_EVT_LIMIT && id < BTA_ID_MAX && bta_sys_reg[id] != nullptr)
    free_it = bta_sys_reg[id]->evt_hdlr(p_msg);
  else
    APPL_TRACE_WARNING("BTA got unregistered event id %d", id);
  if (free_it) GKI_freebuf(p_msg);
}

void bta_sys_timer_update() {}

void bta_sys_register(UINT8 id, const tBTA_SYS_REG* p_reg) {
  if (id < BTA_ID_MAX) bta_sys_reg[id] = p_reg;
}

void bta_sys_deregister(UINT8 id) {
  if (id < BTA_ID_MAX) bta_sys_reg[id] = nullptr;
}

BOOLEAN bta_sys_is_register(UINT8 id) { return id < BTA_ID_MAX && bta_sys_reg[id] != nullptr; }

void bta_sys_sendmsg(void* p_msg) { GKI_send_msg(BTU_TASK, BTU_BTA_MBOX, p_msg); }

void bta_sys_hw_btm_cback(UINT8 status) { bta_dm_glue_dev_status(status); }

int bdcmp(const BD_ADDR a, const BD_ADDR b) { return std::memcmp(a, b, BD_ADDR_LEN) == 0 ? 0 : -1; }
void bdcpy(BD_ADDR dst, const BD_ADDR src) { std::memcpy(dst, src, BD_ADDR_LEN); }
