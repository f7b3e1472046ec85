#include <cstring>

#include "bta/sap/bta_sc_api.h"
#include "bta/sys/bta_sys.h"
#include "bta/sys/bta_sys_conn.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/sap/sap_api.h"
#include "stack/sdp/sdp_api.h"

tSAP_CBACK* bta_sc_sap_cback_ptr();

namespace {

enum {
  BTA_SC_API_ENABLE_EVT = BTA_ID_SC << 8,
  BTA_SC_API_DISABLE_EVT,
  BTA_SC_API_CLOSE_EVT,
  BTA_SC_API_CARDSTATUS_EVT,
  BTA_SC_API_READERSTATUS_EVT,
  BTA_SC_SAP_EVT,
  BTA_SC_CI_APDU_EVT,
  BTA_SC_CI_ATR_EVT,
  BTA_SC_CI_SIM_ON_EVT,
  BTA_SC_CI_SIM_OFF_EVT,
  BTA_SC_CI_SIM_RESET_EVT,
  BTA_SC_MAX_EVT
};

#define BTA_SC_SEC_SERVICE_ID 40
#define BTA_SC_RFC_MTU 127
#define BTA_SC_UUID 0x112D

struct tBTA_SC_CB {
  tBTA_SC_CBACK* p_cback;
  BT_HDR* p_apdu_req;
  UINT32 sdp_handle;
  UINT32 reader_flags;
  UINT16 min_msg_size;
  UINT16 max_msg_size;
  UINT16 msg_size;
  UINT8 enabled;
  UINT8 connect_pending;
  UINT8 card_status;
  UINT8 reader_status;
  UINT8 scn;
  UINT8 reader_id;
};
tBTA_SC_CB bta_sc_cb;

struct tBTA_SC_API_ENABLE {
  BT_HDR hdr;
  UINT8 sec_mask;
  char service_name[BTA_SC_SERVICE_NAME_LEN + 1];
  UINT8 reader_id;
  UINT16 reader_flags;
  UINT16 min_msg_size;
  UINT16 max_msg_size;
  tBTA_SC_CBACK* p_cback;
};
struct tBTA_SC_BYTE_MSG {
  BT_HDR hdr;
  UINT8 value;
};
struct tBTA_SC_RESULT_MSG {
  BT_HDR hdr;
  UINT16 result;
};
struct tBTA_SC_SAP_MSG {
  BT_HDR hdr;
  UINT8 event;
  BD_ADDR bd_addr;
  UINT16 max_msg_size;
  BT_HDR* p_apdu;
};

// Result codes for a request the card status refuses.
const UINT8 bta_sc_cardstatus_to_errorcode[6] = {1, 5, 2, 4, 3, 5};

const tBTA_SYS_REG bta_sc_reg = {bta_sc_hdl_event, BTA_ScDisable};
const tBTA_SC_CO_HOOKS* g_hooks = nullptr;

void co(const char* name) {
  APPL_TRACE_DEBUG("%s", name);
  if (g_hooks && g_hooks->event) g_hooks->event(name);
}

void report(tBTA_SC_EVT event, tBTA_SC* p_data) {
  if (bta_sc_cb.p_cback) bta_sc_cb.p_cback(event, p_data);
}

template <typename T>
T* msg(UINT16 event) {
  T* p = static_cast<T*>(GKI_getbuf(sizeof(T)));
  if (p == nullptr) return nullptr;
  std::memset(p, 0, sizeof(T));
  p->hdr.event = event;
  return p;
}

bool card_on() {
  return bta_sc_cb.card_status == BTA_SC_CARD_RESET || bta_sc_cb.card_status == BTA_SC_CARD_RECOVERED;
}
UINT8 card_error() {
  return bta_sc_cb.card_status <= 5 ? bta_sc_cardstatus_to_errorcode[bta_sc_cb.card_status] : SAP_RESULT_NO_REASON;
}

void release_apdu_req() {
  if (bta_sc_cb.p_apdu_req) GKI_freebuf(bta_sc_cb.p_apdu_req);
  bta_sc_cb.p_apdu_req = nullptr;
}

// The SAP engine's events.
void sap_event(tBTA_SC_SAP_MSG* p) {
  tBTA_SC data{};
  switch (p->event) {
    case SAP_RFCOMM_OPEN_EVT:
      bdcpy(data.open.bd_addr, p->bd_addr);
      report(BTA_SC_OPEN_EVT, &data);
      bta_sc_co_sim_open();
      break;
    case SAP_RFCOMM_CLOSE_EVT:
      release_apdu_req();
      bta_sc_cb.connect_pending = FALSE;
      report(BTA_SC_CLOSE_EVT, nullptr);
      bta_sc_co_sim_close();
      break;
    case SAP_CONNECT_REQ_EVT:
      bta_sc_cb.msg_size = p->max_msg_size;
      if (p->max_msg_size < bta_sc_cb.min_msg_size) {
        SAP_ConnectRsp(SAP_CONN_MAX_SIZE_TOO_SMALL, bta_sc_cb.min_msg_size, 0);
      } else if (p->max_msg_size > bta_sc_cb.max_msg_size) {
        SAP_ConnectRsp(SAP_CONN_MAX_SIZE_NOT_SUPPORTED, bta_sc_cb.max_msg_size, 0);
      } else {
        bta_sc_cb.connect_pending = TRUE;
        bta_sc_co_sim_reset();
      }
      break;
    case SAP_DISCONNECT_REQ_EVT:
      SAP_DisconnectRsp();
      break;
    case SAP_TRANSFER_APDU_REQ_EVT:
      release_apdu_req();
      bta_sc_cb.p_apdu_req = p->p_apdu;
      p->p_apdu = nullptr;
      if (card_on() && bta_sc_cb.p_apdu_req) {
        bta_sc_co_apdu(bt_hdr_data(bta_sc_cb.p_apdu_req), bta_sc_cb.p_apdu_req->len, bta_sc_cb.msg_size);
      } else {
        release_apdu_req();
        SAP_TransferApduRsp(card_error(), nullptr);
      }
      break;
    case SAP_TRANSFER_ATR_REQ_EVT:
      if (card_on())
        bta_sc_co_atr();
      else
        SAP_TransferAtrRsp(card_error(), nullptr);
      break;
    case SAP_POWER_SIM_ON_REQ_EVT:
      if (bta_sc_cb.card_status == BTA_SC_CARD_INSERTED)
        bta_sc_co_sim_on();
      else
        SAP_PowerSimOnRsp(card_error());
      break;
    case SAP_POWER_SIM_OFF_REQ_EVT:
      if (card_on())
        bta_sc_co_sim_off();
      else
        SAP_PowerSimOffRsp(card_error());
      break;
    case SAP_RESET_SIM_REQ_EVT:
      if (card_on())
        bta_sc_co_sim_reset();
      else
        SAP_ResetSimRsp(card_error());
      break;
    case SAP_CARD_READER_STATUS_REQ_EVT: {
      UINT8 value = UINT8(bta_sc_cb.reader_id & 7);
      if (bta_sc_cb.reader_flags & 1)
        value |= 0x08;
      else if (value == 0)
        value |= 0x10;
      if (card_on())
        value = UINT8((value & 0x3F) | 0xC0);
      else if (bta_sc_cb.card_status == BTA_SC_CARD_INSERTED)
        value |= 0x40;
      UINT8 result = (bta_sc_cb.card_status == BTA_SC_CARD_UNKNOWN_ERROR ||
                      bta_sc_cb.card_status == BTA_SC_CARD_NOT_ACCESSIBLE)
                         ? 1
                         : 0;
      SAP_CardReaderStatusRsp(result, value);
      break;
    }
    default:
      break;
  }
}

void enable(tBTA_SC_API_ENABLE* p) {
  if (bta_sc_cb.enabled) return;
  bta_sc_cb.enabled = TRUE;
  bta_sc_cb.min_msg_size = p->min_msg_size;
  bta_sc_cb.max_msg_size = p->max_msg_size;
  bta_sc_cb.reader_id = p->reader_id;
  bta_sc_cb.reader_flags = p->reader_flags;
  bta_sc_cb.p_cback = p->p_cback;
  bta_sc_cb.scn = BTM_AllocateSCN();
  tSAP_START_PARAMS sp{bta_sc_sap_cback_ptr(), BTA_SC_RFC_MTU, bta_sc_cb.scn, p->sec_mask, p->service_name};
  UINT8 status = SAP_StartServer(&sp);
  tBTA_SC data{};
  if (status != SAP_SUCCESS) {
    // The client hears of it and may enable again: nothing is left running.
    APPL_TRACE_ERROR("BTA_SC: SAP_StartServer failed (0x%x)", status);
    BTM_FreeSCN(bta_sc_cb.scn);
    bta_sc_cb.scn = 0;
    bta_sc_cb.enabled = FALSE;
    data.enable.status = status;
    report(BTA_SC_ENABLE_EVT, &data);
    return;
  }
  bta_sc_cb.sdp_handle = SDP_CreateRecord();
  if (bta_sc_cb.sdp_handle) {
    SAP_AddRecord(p->service_name, bta_sc_cb.scn, bta_sc_cb.sdp_handle);
    bta_sys_add_uuid(BTA_SC_UUID);
  } else {
    APPL_TRACE_ERROR("BTA_SC: Unable to create SDP record for SAP.");
  }
  report(BTA_SC_ENABLE_EVT, &data);
}

void disable() {
  if (!bta_sc_cb.enabled) return;
  bta_sc_cb.enabled = FALSE;
  SAP_StopServer();
  release_apdu_req();
  if (bta_sc_cb.sdp_handle) {
    SDP_DeleteRecord(bta_sc_cb.sdp_handle);
    bta_sc_cb.sdp_handle = 0;
    bta_sys_remove_uuid(BTA_SC_UUID);
  }
  BTM_FreeSCN(bta_sc_cb.scn);
  BTM_SecClrService(BTA_SC_SEC_SERVICE_ID);
  report(BTA_SC_DISABLE_EVT, nullptr);
}

void sim_reset_answer(UINT16 result) {
  UINT8 res = SAP_RESULT_NO_REASON, conn = SAP_CONN_OK;
  if (result == 0) {
    bta_sc_cb.card_status = BTA_SC_CARD_RESET;
    res = SAP_RESULT_OK;
  } else if (result == 2) {
    bta_sc_cb.card_status = BTA_SC_CARD_NOT_ACCESSIBLE;
    res = SAP_RESULT_OK;
    conn = SAP_CONN_OK_ONGOING_CALL;
  }
  if (bta_sc_cb.connect_pending) {
    bta_sc_cb.connect_pending = FALSE;
    SAP_ConnectRsp(conn, bta_sc_cb.msg_size, bta_sc_cb.card_status);
  } else {
    SAP_ResetSimRsp(res);
  }
}

// A call-in's buffer from the SAP engine with the bytes in its data area.
void post_buf(UINT16 event, UINT16 status, const UINT8* p_data, UINT16 len, bool copy) {
  if (!copy) len = 0;
  BT_HDR* p = SAP_GetMsgBuf(len);
  if (p == nullptr) return;
  if (len) std::memcpy(bt_hdr_data(p), p_data, len);
  p->event = event;
  p->layer_specific = status;
  bta_sys_sendmsg(p);
}

void post_result(UINT16 event, UINT16 result) {
  if (auto* p = msg<tBTA_SC_RESULT_MSG>(event)) {
    p->result = result;
    bta_sys_sendmsg(p);
  }
}

void post_byte(UINT16 event, UINT8 value) {
  if (auto* p = msg<tBTA_SC_BYTE_MSG>(event)) {
    p->value = value;
    bta_sys_sendmsg(p);
  }
}

}  // namespace

void bta_sc_sap_cback(UINT8 event, tSAP_EVT_DATA* p_data);
tSAP_CBACK* bta_sc_sap_cback_ptr() { return bta_sc_sap_cback; }

void bta_sc_sap_cback(UINT8 event, tSAP_EVT_DATA* p_data) {
  auto* p = msg<tBTA_SC_SAP_MSG>(BTA_SC_SAP_EVT);
  if (p == nullptr) {
    if (event == SAP_TRANSFER_APDU_REQ_EVT && p_data && p_data->p_apdu) GKI_freebuf(p_data->p_apdu);
    return;
  }
  p->event = event;
  if (p_data) {
    if (event == SAP_RFCOMM_OPEN_EVT && p_data->bd_addr) bdcpy(p->bd_addr, p_data->bd_addr);
    if (event == SAP_CONNECT_REQ_EVT) p->max_msg_size = p_data->max_msg_size;
    if (event == SAP_TRANSFER_APDU_REQ_EVT) p->p_apdu = p_data->p_apdu;
  }
  bta_sys_sendmsg(p);
}

void BTA_ScEnable(UINT8 sec_mask, const char* p_service_name, UINT8 reader_id, UINT16 reader_flags,
                  UINT16 min_msg_size, UINT16 max_msg_size, tBTA_SC_CBACK* p_cback) {
  GKI_sched_lock();
  bta_sys_register(BTA_ID_SC, &bta_sc_reg);
  GKI_sched_unlock();
  auto* p = msg<tBTA_SC_API_ENABLE>(BTA_SC_API_ENABLE_EVT);
  if (p == nullptr) return;
  p->sec_mask = sec_mask;
  if (p_service_name) std::strncpy(p->service_name, p_service_name, BTA_SC_SERVICE_NAME_LEN);
  p->reader_id = reader_id;
  p->reader_flags = reader_flags;
  p->min_msg_size = min_msg_size;
  p->max_msg_size = max_msg_size;
  p->p_cback = p_cback;
  bta_sys_sendmsg(p);
}

void BTA_ScDisable() {
  bta_sys_deregister(BTA_ID_SC);
  if (auto* p = msg<tBTA_SC_BYTE_MSG>(BTA_SC_API_DISABLE_EVT)) bta_sys_sendmsg(p);
}
void BTA_ScClose(UINT8 type) { post_byte(BTA_SC_API_CLOSE_EVT, type); }
void BTA_ScCardStatus(tBTA_SC_CARD_STATUS status) { post_byte(BTA_SC_API_CARDSTATUS_EVT, status); }
void BTA_ScReaderStatus(UINT8 status) { post_byte(BTA_SC_API_READERSTATUS_EVT, status); }

void bta_sc_ci_sim_on(UINT16 result) { post_result(BTA_SC_CI_SIM_ON_EVT, result); }
void bta_sc_ci_sim_off(UINT16 result) { post_result(BTA_SC_CI_SIM_OFF_EVT, result); }
void bta_sc_ci_sim_reset(UINT16 result) { post_result(BTA_SC_CI_SIM_RESET_EVT, result); }
void bta_sc_ci_atr(UINT16 status, const UINT8* p_atr, UINT16 len) {
  post_buf(BTA_SC_CI_ATR_EVT, status, p_atr, len, status == 0);
}
void bta_sc_ci_apdu(UINT16 status, const UINT8* p_apdu, UINT16 len) {
  post_buf(BTA_SC_CI_APDU_EVT, status, p_apdu, len, status == 0 || status == 10);
}

BOOLEAN bta_sc_hdl_event(BT_HDR* p_msg) {
  switch (p_msg->event) {
    case BTA_SC_API_ENABLE_EVT:
      enable(reinterpret_cast<tBTA_SC_API_ENABLE*>(p_msg));
      break;
    case BTA_SC_API_DISABLE_EVT:
      disable();
      break;
    case BTA_SC_API_CLOSE_EVT:
      if (bta_sc_cb.enabled) SAP_DisconnectInd(reinterpret_cast<tBTA_SC_BYTE_MSG*>(p_msg)->value);
      break;
    case BTA_SC_API_CARDSTATUS_EVT:
      if (bta_sc_cb.enabled) {
        UINT8 status = reinterpret_cast<tBTA_SC_BYTE_MSG*>(p_msg)->value;
        if (status > BTA_SC_CARD_RECOVERED) {
          APPL_TRACE_WARNING("BTA_SC: BTA_ScCardStatus called with invalid status (0x%x)", status);
          status = BTA_SC_CARD_UNKNOWN_ERROR;
        }
        bta_sc_cb.card_status = status;
        SAP_StatusInd(status);
      }
      break;
    case BTA_SC_API_READERSTATUS_EVT:
      if (bta_sc_cb.enabled) {
        bta_sc_cb.reader_status = reinterpret_cast<tBTA_SC_BYTE_MSG*>(p_msg)->value;
        if (bta_sc_cb.reader_status == 1) BTA_ScCardStatus(BTA_SC_CARD_NOT_ACCESSIBLE);
      }
      break;
    case BTA_SC_SAP_EVT: {
      auto* p = reinterpret_cast<tBTA_SC_SAP_MSG*>(p_msg);
      if (p->event <= SAP_CARD_READER_STATUS_REQ_EVT) sap_event(p);
      if (p->p_apdu) GKI_freebuf(p->p_apdu);  // not taken: never kept
      break;
    }
    case BTA_SC_CI_APDU_EVT:
      if (p_msg->layer_specific == 10) {
        // A status the card gave without an answer for the client: the held
        // request is released and the client hears of the failure.
        release_apdu_req();
        SAP_TransferApduRsp(SAP_RESULT_NO_REASON, nullptr);
        break;
      }
      release_apdu_req();
      if (p_msg->layer_specific == 0) {
        SAP_TransferApduRsp(0, p_msg);
        return FALSE;
      }
      SAP_TransferApduRsp(UINT8(p_msg->layer_specific), nullptr);
      break;
    case BTA_SC_CI_ATR_EVT:
      if (p_msg->layer_specific == 0) {
        SAP_TransferAtrRsp(0, p_msg);
        return FALSE;
      }
      SAP_TransferAtrRsp(UINT8(p_msg->layer_specific), nullptr);
      break;
    case BTA_SC_CI_SIM_ON_EVT: {
      UINT16 result = reinterpret_cast<tBTA_SC_RESULT_MSG*>(p_msg)->result;
      if (result == 0) bta_sc_cb.card_status = BTA_SC_CARD_RECOVERED;
      SAP_PowerSimOnRsp(UINT8(result));
      break;
    }
    case BTA_SC_CI_SIM_OFF_EVT: {
      UINT16 result = reinterpret_cast<tBTA_SC_RESULT_MSG*>(p_msg)->result;
      if (result == 0) bta_sc_cb.card_status = BTA_SC_CARD_INSERTED;
      SAP_PowerSimOffRsp(UINT8(result));
      break;
    }
    case BTA_SC_CI_SIM_RESET_EVT:
      sim_reset_answer(reinterpret_cast<tBTA_SC_RESULT_MSG*>(p_msg)->result);
      break;
    default:
      break;
  }
  return TRUE;
}

// ---- call-outs: the adaptation layer's, reached through the hooks ----

void bta_sc_co_set_hooks(const tBTA_SC_CO_HOOKS* p_hooks) { g_hooks = p_hooks; }
void bta_sc_co_sim_open() { co("bta_sc_co_sim_open"); }
void bta_sc_co_sim_close() { co("bta_sc_co_sim_close"); }
void bta_sc_co_sim_on() { co("bta_sc_co_sim_on"); }
void bta_sc_co_sim_off() { co("bta_sc_co_sim_off"); }
void bta_sc_co_sim_reset() { co("bta_sc_co_sim_reset"); }
void bta_sc_co_atr() { co("bta_sc_co_atr"); }
void bta_sc_co_apdu(const UINT8* p_apdu, UINT16 len, UINT16 max_msg_size) {
  APPL_TRACE_DEBUG("bta_sc_co_apdu len:%d", len);
  if (g_hooks && g_hooks->apdu) g_hooks->apdu(p_apdu, len, max_msg_size);
}
