// The picture-sharing glue. Client messages arrive on the client
// interface's thread and are carried out in the stack task, where the
// service's events arrive and send control messages to the one client.
// A run's end is reported once the service has been asked to let the run
// go, so that a run the client starts on the report finds it free.
#include "adaptation/btapp/btapp_vesk.h"

#include <cstring>
#include <string>
#include <vector>

#include "adaptation/btapp/btapp_dm.h"
#include "adaptation/btapp/btapp_dm_disc.h"
#include "adaptation/btapp/btapp_op.h"
#include "adaptation/kvl-if/server/kvl_if_msg.h"
#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "bta/op/bta_opc_api.h"
#include "platform/android/android_log.h"
#include "platform/android/properties.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "stack/btu/btu.h"
#include "stack/btu/stack_call_record.h"

#define TAG "BTAPP_VESK"

std::atomic<int> kvl_if_vesk_handle{-1};

namespace {

constexpr UINT8 kDiscoveryOwner = 4;
constexpr size_t kPeerNameLen = 248;

void send(uint16_t id, const uint8_t* p = nullptr, uint16_t len = 0) {
  KVL_IF_CtrlSend(kvl_if_vesk_handle.load(), SUB_VESK, id, p, len);
}

// The status record: bytes, size, kind, value and, for a received object,
// its path.
void send_status(UINT32 bytes, UINT32 size, UINT8 kind, UINT8 value, const std::string& path = {}) {
  uint8_t b[BTAPP_VESK_STATUS_LEN] = {};
  kvl::ByteWriter w(b, sizeof(b));
  w.u32le(bytes).u32le(size).u8(kind).u8(value);
  w.bytes(reinterpret_cast<const uint8_t*>(path.data()), std::min<size_t>(path.size(), BTAPP_VESK_PATH_MAX));
  const bool short_form = kind == BTAPP_VESK_TX_DONE || kind == BTAPP_VESK_TX_MOVED || kind == BTAPP_VESK_RX_MOVED;
  send(KVLIF_VESK_TXRX_STATUS_EVT, b, short_form ? BTAPP_VESK_STATUS_SHORT_LEN : BTAPP_VESK_STATUS_LEN);
}

// The end of a run: visibility back, the search owner released, the
// registration gone, the channel switch off, the client told.
void end_run() {
  btapp_dm_RecoverScanMode();
  btapp_dm_discovery_in_progress = 0;
  BTA_BusAppDeregister(BTAPP_VESK_APP_ID);
  BTA_OpcSetSwitchMode(0);
  send(KVLIF_VESK_FINISHED_EVT);
}

void btapp_vesk_open() {
  APPL_TRACE_EVENT("btapp_vesk_open()");
  const tBTUI_OP_CFG cfg = btapp_op_get_cfg();
  if (BTA_BusAppRegister(BTAPP_VESK_APP_ID, btapp_vesk_cback, BTAPP_VESK_APP_NAME, cfg.exch_folder, 0) !=
      BTA_BUSAPP_OK) {
    APPL_TRACE_WARNING("btapp_vesk_open(): failed");
    return;
  }
  btapp_dm_discovery_in_progress = kDiscoveryOwner;
  BTA_DmSetVisibility(2, 1);
  // "BT Vesk" in 16-bit units, padded to 8 units.
  UINT8 info[16] = {};
  const char text[] = "BT Vesk";
  for (size_t i = 0; i < sizeof(text) - 1; ++i) info[2 * i] = UINT8(text[i]);
  BTA_BusAppSetAppInfo(BTAPP_VESK_APP_ID, info, sizeof(info));
  BTA_BusAppActiveConnect(BTAPP_VESK_APP_ID, BTAPP_VESK_SEARCH_SECS);
}

void btapp_vesk_close() {
  APPL_TRACE_EVENT("btapp_vesk_close()");
  btapp_dm_RecoverScanMode();
  btapp_dm_discovery_in_progress = 0;
  BTA_BusAppDeregister(BTAPP_VESK_APP_ID);
  BTA_OpcSetSwitchMode(0);
  send(KVLIF_VESK_FINISHED_EVT);
}

void btapp_vesk_send_file(const uint8_t* p, uint16_t len) {
  if (p == nullptr || len == 0) return;
  // The path ends at its zero or at the end of the message.
  const std::string path(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), len));
  BTA_BusAppSendObject(BTAPP_VESK_APP_ID, 0xFF, path.c_str());
}

std::string received_path(const char* name) {
  std::string path = btapp_op_get_cfg().exch_folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  if (path.size() > BTAPP_VESK_PATH_MAX) path.resize(BTAPP_VESK_PATH_MAX);
  return path;
}

bool accept_push() {
  char v[PROPERTY_VALUE_MAX];
  property_get(BTAPP_VESK_ACCEPT_PROP, v, "1");
  return std::strcmp(v, "0") != 0;
}

}  // namespace

void btapp_vesk_init() {
  stack_call_record("btapp_vesk_init");
  int r = KVL_IF_ServerInit();
  APPL_TRACE_DEBUG("%s IFS init result = %d", "btapp_vesk_init", r);
  int h = -1;
  r = KVL_IF_RegisterSubSystem(&h, SUB_VESK, nullptr, btapp_vesk_on_rx_ctrl);
  kvl_if_vesk_handle = h;
  APPL_TRACE_DEBUG("KVL_IF_RegisterSubSystem result = %d kvl_if_vesk_handle = %d", r, h);
}

UINT8 BTAPP_BusappHandleEvents(BT_HDR* p_msg) {
  stack_call_record("BTAPP_BusappHandleEvents " + rec_u(p_msg->event));
  APPL_TRACE_EVENT("BTAPP_BusappHandleEvents( Event %d )", p_msg->event);
  APPL_TRACE_WARNING("BTAPP_BusappHandleEvents( unhandled event %d (0x%x) )", p_msg->event, p_msg->event);
  return 1;
}

void btapp_vesk_on_rx_ctrl(int handle, uint16_t msg_id, const uint8_t* p, uint16_t len) {
  kvl_if_vesk_handle = handle;
  switch (msg_id) {
    case KVLIF_VESK_ENABLE_REQ: btu_post_to_stack_task(btapp_vesk_open); break;
    case KVLIF_VESK_DISABLE_REQ: btu_post_to_stack_task(btapp_vesk_close); break;
    case KVLIF_VESK_SEND_REQ: {
      std::vector<uint8_t> path(p, p + (p ? len : 0));
      btu_post_to_stack_task([path] { btapp_vesk_send_file(path.data(), uint16_t(path.size())); });
      break;
    }
    default: APPL_TRACE_DEBUG("%s unknow command %d", "btapp_vesk_on_rx_ctrl", msg_id); break;
  }
}

void btapp_vesk_cback(UINT8 event, tBTA_BUSAPP* p_data) {
  static tBTA_BUSAPP none{};
  if (p_data == nullptr) p_data = &none;
  switch (event) {
    case BTA_BUSAPP_SEARCH_START_EVT:
      APPL_TRACE_DEBUG("btapp_vesk_cback(): BTA_BUSAPP_SEARCH_START_EVT");
      send(KVLIF_VESK_SEARCH_STARTED_EVT);
      break;
    case BTA_BUSAPP_FOUND_EVT:
      APPL_TRACE_DEBUG("btapp_vesk_cback(): BTA_BUSAPP_FOUND_EVT <%s>", p_data->peer.name);
      break;
    case BTA_BUSAPP_SEARCH_COMP_EVT:
      APPL_TRACE_DEBUG("btapp_vesk_cback(): BTA_BUSAPP_SEARCH_COMP_EVT");
      btapp_dm_RecoverScanMode();
      btapp_dm_discovery_in_progress = 0;
      BTA_BusAppDeregister(BTAPP_VESK_APP_ID);
      send(KVLIF_VESK_FINISHED_EVT);
      break;
    case BTA_BUSAPP_CONNECTING_EVT:
      APPL_TRACE_DEBUG("btapp_vesk_cback(): BTA_BUSAPP_CONNECTING_EVT <%s>", p_data->peer.name);
      break;
    case BTA_BUSAPP_CONNECTED_EVT: {
      uint8_t b[BD_ADDR_LEN + kPeerNameLen] = {};
      std::memcpy(b, p_data->peer.bd_addr, BD_ADDR_LEN);
      std::memcpy(b + BD_ADDR_LEN, p_data->peer.name, strnlen(p_data->peer.name, kPeerNameLen - 1));
      send(KVLIF_VESK_CONNECTED_EVT, b, sizeof(b));
      BTA_OpcSetSwitchMode(1);
      break;
    }
    case BTA_BUSAPP_DISCONNECTED_EVT:
      APPL_TRACE_DEBUG("btapp_vesk_cback(): BTA_BUSAPP_DISCONNECTED_EVT");
      end_run();
      break;
    case BTA_BUSAPP_TX_PROGRESS_EVT:
    case BTA_BUSAPP_RX_PROGRESS_EVT: {
      const bool tx = event == BTA_BUSAPP_TX_PROGRESS_EVT;
      APPL_TRACE_EVENT(" Vesk TXRX Progress evt = %s, prog = %d, sz = %d", tx ? "TX " : "RX", p_data->prog.bytes,
                       int(p_data->prog.obj_size));
      send_status(p_data->prog.bytes, p_data->prog.obj_size, tx ? BTAPP_VESK_TX_PROGRESS : BTAPP_VESK_RX_PROGRESS, 0);
      break;
    }
    case BTA_BUSAPP_TX_MOVE_CH_EVT:
    case BTA_BUSAPP_RX_MOVE_CH_EVT: {
      const bool tx = event == BTA_BUSAPP_TX_MOVE_CH_EVT;
      APPL_TRACE_EVENT(" Vesk TXRX Move-Ch evt = %s, mode = %s", tx ? "TX " : "RX", p_data->move_ch == 6 ? "AMP" : "BT");
      send_status(0, 0, tx ? BTAPP_VESK_TX_MOVED : BTAPP_VESK_RX_MOVED, p_data->move_ch);
      break;
    }
    case BTA_BUSAPP_OBJ_SENT_EVT: {
      const tBTA_BUSAPP_OBJ& o = p_data->obj;
      if (o.status == 0)
        APPL_TRACE_EVENT(" Vesk Client: Object Sent [name %s]", o.name);
      else if (o.status == 3)
        APPL_TRACE_EVENT(" Vesk Client: Object Not Sent [No Permission]");
      else
        APPL_TRACE_EVENT(" Vesk Client: Object Not Sent [Failed]");
      send_status(0, 0, BTAPP_VESK_TX_DONE, o.status);
      break;
    }
    case BTA_BUSAPP_OBJ_RCVD_EVT: {
      const tBTA_BUSAPP_OBJ& o = p_data->obj;
      APPL_TRACE_EVENT(" Vesk Server received: Name [%s]", o.name);
      send_status(0, 0, BTAPP_VESK_RX_DONE, UINT8(o.name[0]), received_path(o.name));
      break;
    }
    case BTA_BUSAPP_ERROR_EVT:
      APPL_TRACE_DEBUG("btapp_vesk_cback(): BTA_BUSAPP_ERROR_EVT");
      end_run();
      break;
    case BTA_BUSAPP_ACCESS_EVT: {
      const bool yes = accept_push();
      APPL_TRACE_EVENT(" Vesk Server push [%s]: %s", p_data->access.p_name ? p_data->access.p_name : "",
                       yes ? "taken" : "refused");
      BTA_BusAppAccessRsp(BTAPP_VESK_APP_ID, yes ? 0 : 1);
      break;
    }
    default: APPL_TRACE_ERROR("btapp_vesk_cback(): Unknown event = %d", event); break;
  }
}
