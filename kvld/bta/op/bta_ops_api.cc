// The object push server's API: each call posts one message to the stack
// task, or nothing when no buffer is free.
#include <cstring>

#include "bta/op/bta_ops_int.h"
#include "bta/sys/bta_sys.h"
#include "stack/btu/stack_call_record.h"

namespace {
const tBTA_SYS_REG bta_ops_reg = {bta_ops_hdl_event, BTA_OpsDisable};

BT_HDR* new_msg(UINT16 event, UINT16 size) {
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(size));
  if (p == nullptr) return nullptr;
  std::memset(p, 0, size);
  p->event = event;
  return p;
}
}  // namespace

void BTA_OpsEnable(UINT8 sec_mask, tBTA_OP_FMT_MASK formats, const char* p_service_name, tBTA_OPS_CBACK* p_cback,
                   UINT8 srm, UINT8 app_id) {
  GKI_sched_lock();
  bta_sys_register(BTA_ID_OPS, &bta_ops_reg);
  GKI_sched_unlock();
  auto* p = reinterpret_cast<tBTA_OPS_API_ENABLE*>(new_msg(BTA_OPS_API_ENABLE_EVT, sizeof(tBTA_OPS_API_ENABLE)));
  if (p == nullptr) return;
  const size_t n = p_service_name ? strnlen(p_service_name, BTA_OPS_SERVICE_NAME_LEN) : 0;
  if (n) std::memcpy(p->servicename, p_service_name, n);
  p->p_cback = p_cback;
  p->sec_mask = sec_mask;
  p->formats = formats;
  p->srm = srm;
  p->app_id = app_id;
  bta_sys_sendmsg(p);
}

void BTA_OpsDisable() {
  // The application task's profile switch is traced as the device
  // manager's calls are.
  stack_call_record("BTA_OpsDisable");
  bta_sys_deregister(BTA_ID_OPS);
  if (BT_HDR* p = new_msg(BTA_OPS_API_DISABLE_EVT, sizeof(BT_HDR))) bta_sys_sendmsg(p);
}

void BTA_OpsClose() {
  if (BT_HDR* p = new_msg(BTA_OPS_API_CLOSE_EVT, sizeof(BT_HDR))) bta_sys_sendmsg(p);
}

void BTA_OpsAccessRsp(tBTA_OP_OPER oper, tBTA_OP_ACCESS access, const char* p_name) {
  const UINT16 room = UINT16(p_bta_fs_cfg->max_path_len + 1);  // one more than a path may have
  auto* p = reinterpret_cast<tBTA_OPS_API_ACCESSRSP*>(
      new_msg(BTA_OPS_API_ACCESSRSP_EVT, UINT16(sizeof(tBTA_OPS_API_ACCESSRSP) + room + 1)));
  if (p == nullptr) return;
  p->oper = oper;
  p->access = access;
  p->p_name = reinterpret_cast<char*>(p + 1);
  const size_t n = p_name ? strnlen(p_name, room) : 0;
  if (n) std::memcpy(p->p_name, p_name, n);
  p->p_name[n] = '\0';
  bta_sys_sendmsg(p);
}
