// The SIM access glue and the SIM access server's call-outs. With no card
// behind the server, every APDU fails, the answer to reset is fixed and
// power and reset requests are answered from a small state record.
#include "adaptation/btapp/btapp_sc.h"

#include <cstring>

#include "adaptation/btapp/btapp_dm.h"
#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "bta/sap/bta_sc_api.h"
#include "platform/android/android_log.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "stack/btu/stack_call_record.h"
#include "stack/btu/btu.h"

#define CO_TAG "BTA_SC_CO:"

tBTAPP_SC_CB btapp_sc_cb;
const UINT8 btapp_sc_atr[5] = {0x01, 0x03, 0x3F, 0x00, 0xC0};

namespace {

struct tAPDU_INS {
  UINT8 ins;
  const char* name;
};
const tAPDU_INS btapp_sc_apdu_ins_table[] = {
    {0xA4, "SELECT"},        {0xF2, "STATUS"},       {0xB0, "READ BINARY"},  {0xD6, "UPDATE BINARY"},
    {0xB2, "READ RECORD"},   {0xDC, "UPDATE RECORD"}, {0xA2, "SEEK"},        {0x32, "INCREASE"},
    {0x20, "VERIFY CHV"},    {0x24, "CHANGE CHV"},   {0x26, "DISABLE CHV"},  {0x28, "ENABLE CHV"},
    {0x2C, "UNBLOCK CHV"},   {0x04, "INVALIDATE"},   {0x44, "REHABILITATE"}, {0x88, "RUN GSM ALGORITHM"},
    {0xFA, "SLEEP"},         {0xC0, "GET RESPONSE"},
};
const UINT8 apdu_cmd_refresh[11] = {0xD0, 0x09, 0x01, 0x03, 0x02, 0x01, 0x00, 0x02, 0x02, 0x81, 0x82};

constexpr UINT8 kGsmClass = 0xA0;
constexpr UINT16 kResultOk = 0;
constexpr UINT16 kResultError = 1;
constexpr UINT16 kResultNotAccessible = 2;
constexpr UINT16 kResultNoData = 6;

const char* const kSimStatus[] = {"UNKNOWN", "NO_SIM", "NOT_READY", "READY", "CONNECTED"};
const char* const kCardStatus[] = {"UNKNOWN", "RESET", "NOT_ACCESSIBLE", "REMOVED", "INSERTED", "RECOVERED"};

void send_evt(uint16_t id, const uint8_t* p = nullptr, uint16_t len = 0) {
  KVL_IF_CtrlSend(SUB_SAPS, SUB_SAPS, id, p, len);
}

void btapp_sc_cback(tBTA_SC_EVT event, tBTA_SC* p_data) {
  switch (event) {
    case BTA_SC_ENABLE_EVT:
      send_evt(KVLIF_SAPS_ENABLE_EVT);
      break;
    case BTA_SC_OPEN_EVT:
      btapp_sc_cb.conn_state = BTAPP_SC_CONN_OPEN;
      send_evt(KVLIF_SAPS_OPEN_EVT, p_data->open.bd_addr, BD_ADDR_LEN);
      break;
    case BTA_SC_CLOSE_EVT:
      btapp_sc_cb.conn_state = BTAPP_SC_CONN_NONE;
      send_evt(KVLIF_SAPS_CLOSE_EVT);
      break;
    case BTA_SC_DISABLE_EVT:
      send_evt(KVLIF_SAPS_DISABLE_EVT);
      break;
    default:
      APPL_TRACE_WARNING("%s: Oops, unknown event %d", __func__, event);
      break;
  }
}

// ---- call-outs (stack task) ----

void sc_co_sim_reset() {
  if (btapp_sc_cb.card_state == BTAPP_SC_CARD_REMOVED) {
    bta_sc_ci_sim_reset(kResultError);
    return;
  }
  btapp_sc_cb.card_state = BTAPP_SC_CARD_ON;
  if (btapp_sc_cb.conn_state == BTAPP_SC_CONN_OPEN && btapp_sc_cb.call_active) {
    btapp_sc_cb.conn_state = BTAPP_SC_CONN_RESET_HELD;
    bta_sc_ci_sim_reset(kResultNotAccessible);
  } else {
    btapp_sc_cb.conn_state = BTAPP_SC_CONN_RESET;
    bta_sc_ci_sim_reset(kResultOk);
  }
}

void sc_co_event(const char* name) {
  __android_log_print(ANDROID_LOG_INFO, CO_TAG, "%s", name);
  if (std::strcmp(name, "bta_sc_co_atr") == 0) {
    bta_sc_ci_atr(kResultOk, btapp_sc_atr, sizeof(btapp_sc_atr));
  } else if (std::strcmp(name, "bta_sc_co_sim_off") == 0) {
    btapp_sc_cb.card_state = BTAPP_SC_CARD_OFF;
    bta_sc_ci_sim_off(kResultOk);
  } else if (std::strcmp(name, "bta_sc_co_sim_on") == 0) {
    btapp_sc_cb.card_state = BTAPP_SC_CARD_ON;
    bta_sc_ci_sim_on(kResultOk);
  } else if (std::strcmp(name, "bta_sc_co_sim_reset") == 0) {
    sc_co_sim_reset();
  }
  // bta_sc_co_sim_open and bta_sc_co_sim_close: logged only.
}

void sc_co_apdu(const UINT8* p_apdu, UINT16 len, UINT16) {
  __android_log_print(ANDROID_LOG_INFO, CO_TAG, "bta_sc_co_apdu");
  if (len >= 1 && p_apdu[0] == kGsmClass) {
    if (len >= 2)
      for (const tAPDU_INS& r : btapp_sc_apdu_ins_table)
        if (r.ins == p_apdu[1]) {
          APPL_TRACE_DEBUG("%s: Received APDU command '%s'", __func__, r.name);
          bta_sc_ci_apdu(kResultNoData, nullptr, 0);
          return;
        }
    APPL_TRACE_DEBUG("%s: Received unrecognized APDU command '0x%x'", __func__, len >= 2 ? p_apdu[1] : 0);
  } else {
    APPL_TRACE_DEBUG("%s: Received non-GSM APDU command class (0x%x)", __func__, len >= 1 ? p_apdu[0] : 0);
  }
  bta_sc_ci_apdu(kResultError, nullptr, 0);
}

const tBTA_SC_CO_HOOKS kCoHooks = {sc_co_event, sc_co_apdu};

}  // namespace

void btapp_sc_init() {
  stack_call_record("btapp_sc_init");
  btapp_sc_cb = tBTAPP_SC_CB{};
  bta_sc_co_set_hooks(&kCoHooks);
  if (kvl_ifs_state() == 0) KVL_IF_ServerInit();
  KVL_IF_RegisterSubSystem(&btapp_sc_cb.client_handle, SUB_SAPS, nullptr, btapp_sc_on_rx_ctrl);
}

void btapp_sc_enable() {
  if (btapp_sc_cb.enabled) {
    APPL_TRACE_DEBUG("btapp_sc_enable: already enabled");
    return;
  }
  btapp_sc_cb.conn_state = BTAPP_SC_CONN_NONE;
  btapp_sc_cb.card_state = BTAPP_SC_CARD_ON;
  btapp_sc_cb.call_active = 0;
  btui_cfg.sc_security = 0x37;
  std::strncpy(btui_cfg.sc_service_name, "SIM Access", sizeof(btui_cfg.sc_service_name) - 1);
  btui_cfg.sc_service_name[sizeof(btui_cfg.sc_service_name) - 1] = '\0';
  BTA_ScEnable(btui_cfg.sc_security, btui_cfg.sc_service_name, 3, 0, 32, 300, btapp_sc_cback);
  btapp_sc_cb.enabled = 1;
  APPL_TRACE_EVENT("SIM ACCESS SERVER enabled, service name:%s", btui_cfg.sc_service_name);
}

void btapp_sc_disable() {
  stack_call_record("btapp_sc_disable");
  if (!btapp_sc_cb.enabled) {
    APPL_TRACE_DEBUG("btapp_sc_disable: not enabled");
    return;
  }
  BTA_ScDisable();
  btapp_sc_cb.enabled = 0;
}

void btapp_sc_close(UINT8 type) {
  if (btapp_sc_cb.conn_state == BTAPP_SC_CONN_NONE) {
    APPL_TRACE_DEBUG("btapp_sc_close: no connection");
    return;
  }
  BTA_ScClose(type);
}

void btapp_sc_card_insert() {
  BTA_ScCardStatus(BTA_SC_CARD_INSERTED);
  btapp_sc_cb.card_state = BTAPP_SC_CARD_OFF;
}
void btapp_sc_card_remove() {
  BTA_ScCardStatus(BTA_SC_CARD_REMOVED);
  btapp_sc_cb.card_state = BTAPP_SC_CARD_REMOVED;
}
void btapp_sc_card_reset() {
  BTA_ScCardStatus(BTA_SC_CARD_RESET);
  btapp_sc_cb.card_state = BTAPP_SC_CARD_ON;
}

void btapp_sc_call_state(UINT8 active) {
  if (active) {
    btapp_sc_cb.call_active = 1;
    return;
  }
  btapp_sc_cb.call_active = 0;
  btapp_sc_cb.conn_state = BTAPP_SC_CONN_RESET_HELD;
  btapp_sc_card_reset();
  btapp_sc_cb.conn_state = BTAPP_SC_CONN_RESET;
}

void btapp_sc_refresh() { bta_sc_ci_apdu(10, apdu_cmd_refresh, sizeof(apdu_cmd_refresh)); }

namespace {

// A client's request, on the stack task: the glue's state is the call-outs'
// too, and they run there.
void sc_handle_ctrl(uint16_t msg_id, const uint8_t* p, uint16_t len) {
  kvl::ByteReader r(p, len);
  switch (msg_id) {
    case KVLIF_SAPS_ENABLE:
      btapp_sc_enable();
      break;
    case KVLIF_SAPS_DISABLE:
      btapp_sc_disable();
      break;
    case KVLIF_SAPS_DISCONNECT: {
      const uint16_t type = r.u16le();
      if (!r.ok()) break;
      btapp_sc_close(type != 0 ? 1 : 0);
      break;
    }
    case KVLIF_SAPS_STATUS: {
      const uint16_t v = r.u16le();
      if (!r.ok()) break;
      APPL_TRACE_DEBUG("%s: SIM status %s", __func__, v < 5 ? kSimStatus[v] : "?");
      if (v == 1 || v == 2) btapp_sc_close(0);
      break;
    }
    case KVLIF_SAPS_CARD_STATUS: {
      const uint16_t v = r.u16le();
      if (!r.ok()) break;
      APPL_TRACE_DEBUG("%s: card status %s", __func__, v < 6 ? kCardStatus[v] : "?");
      switch (v) {
        case 1: btapp_sc_card_reset(); break;
        case 2:
        case 3: btapp_sc_card_remove(); break;
        case 4:
        case 5: btapp_sc_card_insert(); break;
        default: break;
      }
      break;
    }
    default:
      APPL_TRACE_WARNING("%s: Oops, unknown id %d", __func__, msg_id);
      break;
  }
}

}  // namespace

void btapp_sc_on_rx_ctrl(int, uint16_t msg_id, const uint8_t* p, uint16_t len) {
  btu_run_in_stack_task([msg_id, p, len] { sc_handle_ctrl(msg_id, p, len); });
}
