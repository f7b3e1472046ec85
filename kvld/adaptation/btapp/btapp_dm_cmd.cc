// SUB_DM: controller memory access and the security mode for a client the
// sub-system's allow-list admits; DTUN_METHOD_DM_SET_TESTMODE.
#include "adaptation/btapp/btapp_dm_cmd.h"

#include <algorithm>
#include <cstring>

#include "adaptation/btapp/kvl_test.h"
#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "platform/android/android_log.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "stack/btm/btm_api.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"

#define TAG "KVL-BTAPP_DM"
#define DM_LOGI(...) __android_log_print(ANDROID_LOG_INFO, TAG, __VA_ARGS__)
#define DM_LOGE(...) __android_log_print(ANDROID_LOG_ERROR, TAG, __VA_ARGS__)

namespace {

int kvl_if_handle = -1;

// Memory access and the security mode are for the clients the allow-list
// admits: checked again at each request, so that a list narrowed after the
// client attached takes effect.
bool client_admitted() {
  int fd = kvl_ifs_ctrl_fd(SUB_DM);
  if (fd >= 0 && kvl_ifs_peer_allowed(fd, SUB_DM)) return true;
  DM_LOGE("%s: client not allowed, request dropped", "btapp_dm_on_rx_ctrl");
  return false;
}

void super_peek_poke(kvl::ByteReader& r, uint32_t len) {
  uint8_t acc = r.u8();
  uint32_t addr = r.u32le();
  uint32_t n = len - BTAPP_DM_PEEK_POKE_HDR;
  DM_LOGI("%s: acc_type = %d, addr = 0x%x, len = %d", "super_peek_poke", acc, unsigned(addr), int(n));
  uint8_t params[5 + BTAPP_DM_PEEK_POKE_DATA_MAX];
  kvl::ByteWriter w(params, sizeof(params));
  w.u8(acc).u32le(addr).bytes(r.take(n).data(), n);
  // The device manager is the stack task's: the command starts there.
  tBTM_STATUS s = BTM_SUCCESS;
  btu_run_in_stack_task(
      [&] { s = BTM_VendorSpecificCommand(0xFC0A, UINT8(w.size()), params, super_peek_poke_cback); });
  if (s > BTM_CMD_STARTED)
    DM_LOGE("%s: BTM_VendorSpecificCommand[HCI_CMD_PEEK_MEM]-> error %d", "super_peek_poke", s);
}

}  // namespace

void btapp_dm_cmd_init() {
  int r = KVL_IF_RegisterSubSystem(&kvl_if_handle, SUB_DM, nullptr, btapp_dm_on_rx_ctrl);
  DM_LOGI("%s: result = %d, kvl_if_handle = %d", "btapp_dm_cmd_init", r, kvl_if_handle);
}

void btapp_dm_on_rx_ctrl(int handle, uint16_t msg_id, const uint8_t* p, uint16_t plen) {
  DM_LOGI("%s: fd = %d, id = %d", "btapp_dm_on_rx_ctrl", handle, msg_id);
  if (msg_id != KVLIF_DM_CMD) {
    DM_LOGE("%s: Oops, unknown id %d", "btapp_dm_on_rx_ctrl", msg_id);
    return;
  }
  kvl::ByteReader r(p, plen);
  uint32_t len = r.u32le();
  uint16_t cmd = r.u16le();
  uint16_t sub = r.u16le();
  // A command shorter than its layout, or whose length runs past the
  // frame, is dropped: nothing is read beyond what came.
  if (!r.ok() || len < 4 || len > size_t(plen) - 4) {
    DM_LOGE("%s: command of %d bytes dropped (len %u)", "btapp_dm_on_rx_ctrl", int(plen), unsigned(len));
    return;
  }
  DM_LOGI("%s: len = %d, cmd = 0x%04x, sub_cmd = 0x%04x", "btapp_dm_on_rx_ctrl", int(len), cmd, sub);
  switch (cmd) {
    case BTAPP_DM_CMD_PEEK_POKE:
      if (sub != BTAPP_DM_SUB_PEEK_POKE) {
        DM_LOGE("%s: Oops, unknown sub_cmd 0x%x", "btapp_dm_on_rx_ctrl", sub);
        return;
      }
      if (len < BTAPP_DM_PEEK_POKE_HDR || len - BTAPP_DM_PEEK_POKE_HDR > BTAPP_DM_PEEK_POKE_DATA_MAX) {
        DM_LOGE("%s: memory access of len %u dropped", "super_peek_poke", unsigned(len));
        return;
      }
      if (!client_admitted()) return;
      super_peek_poke(r, len);
      return;
    case BTAPP_DM_CMD_SEC_MODE: {
      if (!client_admitted()) return;
      uint8_t mode = uint8_t(sub);  // the sub-command's first byte
      if (mode > 5) mode = 0;
      DM_LOGI("%s: sec_mode = %d", "set_security_mode", mode);
      btu_run_in_stack_task([mode] { BTM_SetSecurityMode(mode); });
      return;
    }
    default:
      DM_LOGE("%s: Oops, unknown cmd 0x%x", "btapp_dm_on_rx_ctrl", cmd);
      return;
  }
}

void super_peek_poke_cback(void* p) {
  const auto* c = static_cast<const tBTM_VSC_CMPL*>(p);
  if (!c) return;
  uint16_t n = c->p_param_buf ? c->param_len : 0;
  const uint8_t* ret = c->p_param_buf;
  DM_LOGI("%s: opcode = 0x%04x, len = %d, status = %d, data = 0x%x", "super_peek_poke_cback", c->opcode, n,
          n > 0 ? ret[0] : 0, n > 1 ? ret[1] : 0);
  uint8_t payload[10 + 255];
  n = uint16_t(std::min<size_t>(n, 255));
  kvl::ByteWriter w(payload, sizeof(payload));
  w.u32le(uint32_t(n) + 6).u16le(BTAPP_DM_CMD_PEEK_POKE).u16le(BTAPP_DM_SUB_PEEK_POKE).u16le(n).bytes(ret, n);
  KVL_IF_CtrlSend(kvl_if_handle, SUB_DM, KVLIF_DM_EVT, payload, uint16_t(w.size()));
}

void btapp_dm_SetTestMode(const tDTUN_METHOD_CALL& c) {
  kvl::ByteReader r(c.params);
  uint32_t mode = r.u32le();
  if (!r.ok()) return;
  if ((mode >> 16) == 0xFFFF && (mode & 0xFFFF) != 0xFFFF) {
    tBTA_SYS_TRACE_LEVEL rec[2] = {{uint8_t(mode >> 8), uint8_t(mode)}, {0, 0}};
    APPL_TRACE_ERROR("SET_TRACE_LEVEL layer_id: x%02x, x%02x", rec[0].trace_id, rec[0].level);
    BTA_SysSetTraceLevel(rec);
    return;
  }
  BT_HDR* m = static_cast<BT_HDR*>(GKI_getbuf(12));
  if (!m) {
    uint8_t s[4] = {0, 0, 0, 0};
    dtun_server_send_signal(DTUN_SIG_DM_TESTMODE_STATE, s);
    APPL_TRACE_WARNING("btapp_dm_SetTestMode( mode: %d ) resulting state: %d", int(mode), 0);
    return;
  }
  *m = BT_HDR{KVL_TST_MAIL_REQ, 4, 0, KVLIF_TST_SET_TESTMODE};
  kvl::ByteWriter(reinterpret_cast<uint8_t*>(m + 1), 4).u32le(mode == 1 ? 1 : 0);
  GKI_send_msg(APPL_TASK, TASK_MBOX_0, m);
}
