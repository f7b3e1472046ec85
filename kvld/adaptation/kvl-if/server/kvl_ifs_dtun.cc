/*
 * Routes DTUN method calls to the handlers of one registered table and sends signals the other
 * way. dtun_server_start hands dtun_receive_msg to the interface server as the control callback;
 * it checks a record, finds its row in srv_tbl and runs the handler before returning. Signals
 * leave through dtun_server_send_signal on the handle in dtun_ctrl. A method arriving before a
 * table is registered is logged and dropped.
 */
#include "adaptation/kvl-if/server/kvl_ifs_dtun.h"

#include "adaptation/kvl-if/server/kvl_if_msg.h"
#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "adaptation/kvl-if/server/kvl_ifs_trace.h"

namespace {

constexpr const char* id_name[] = {
#define DTUN_NAME_ROW(n) #n,
    DTUN_IDS(DTUN_NAME_ROW)
#undef DTUN_NAME_ROW
};
static_assert(sizeof(id_name) / sizeof(id_name[0]) == 86);

const tDTUN_METHOD* srv_tbl[1] = {nullptr};
int dtun_ctrl = SUB_DTUN;
bool dtun_initiated = false;

}  // namespace

const char* dtun_id_name(unsigned id) { return id < 86 ? id_name[id] : "invalid id"; }

int get_iface_by_id(unsigned id) {
  // The single range also takes in the markers 40 and 41, which get_index_by_id rejects.
  if (id >= DTUN_METHOD_DM_GET_LOCAL_INFO && id <= DTUN_SIG_REMOVE_SDP_RECORD) return 0;
  KVLIF_ERROR("[get_iface_by_id] error : invalid id %d\n", int(id));
  return -1;
}

int get_index_by_id(unsigned id) {
  if (id >= DTUN_METHOD_DM_GET_LOCAL_INFO && id <= DTUN_METHOD_SDP_REMOVE_RECORD) return int(id) - 1;
  // Signals count from zero on their own: 42 gives 0, 57 gives 15.
  if (id >= DTUN_SIG_DM_LOCAL_INFO && id <= DTUN_SIG_REMOVE_SDP_RECORD) return int(id) - 42;
  KVLIF_ERROR("[get_index_by_id] error : invalid id %d\n", int(id));
  return -1;
}

void dtun_server_register_interface(int iface, const tDTUN_METHOD* table) {
  KVLIF_TRACE("Register DTUN interface [%d]", iface);
  if (iface != 0) return;
  if (srv_tbl[0]) {
    KVLIF_ERROR("WARNING : dtun interface busy\n");
    return;
  }
  // Only the pointer is kept, so the table must outlive its use and have all DTUN_METHOD_COUNT
  // rows.
  srv_tbl[0] = table;
}

void dtun_server_start() {
  KVLIF_TRACE("dtun_server_start");
  if (dtun_initiated) {
    KVLIF_TRACE("dtun server already initiated");
    return;
  }
  dtun_initiated = true;
  KVL_IF_ServerInit();
  KVL_IF_RegisterSubSystem(&dtun_ctrl, SUB_DTUN, nullptr, dtun_receive_msg);
}

void dtun_server_stop() {
  KVLIF_TRACE("dtun_server_stop");
  // srv_tbl is left alone, so a later start serves the same table.
  if (dtun_initiated) KVL_IF_UnregisterSubSystem(SUB_DTUN);
  dtun_initiated = false;
}

void dtun_server_reset_for_test() {
  srv_tbl[0] = nullptr;
  dtun_initiated = false;
}

void dtun_receive_msg(int, uint16_t msg_id, const uint8_t* p, uint16_t len) {
  KVLIF_TRACE("[DTUN] Received message [%s] %d", dump_msg_id(msg_id), msg_id);
  if (msg_id == KVLIF_SUBSYSTEM_DETACHED) return;
  if (msg_id != KVLIF_DTUN_METHOD_CALL) {
    KVLIF_ERROR("Message not handled (%d)\n", msg_id);
    return;
  }
  kvl::ByteReader r(p, len);
  uint16_t id = r.u16le();
  uint16_t n = r.u16le();
  KVLIF_TRACE_AS("handle_method_call", "handle_method_call :: received %s (id %d), len %d", dtun_id_name(id), id, n);
  // A 6-byte frame announcing 9 parameter bytes has 2 left after the header and is dropped.
  if (!r.ok() || n > r.remaining()) {
    KVLIF_ERROR_AS("handle_method_call", "record of %d parameter bytes in a frame of %d dropped", n, len);
    return;
  }
  // Must precede the lookup: id 0 would index row -1, and id 40 row 39, one past the end.
  if (id < DTUN_METHOD_DM_GET_LOCAL_INFO || id > DTUN_METHOD_SDP_REMOVE_RECORD) {
    KVLIF_ERROR_AS("handle_method_call", "WARNING : no index or interface found\n");
    return;
  }
  int index = id - 1;
  const tDTUN_METHOD* row = srv_tbl[0] ? &srv_tbl[0][index] : nullptr;
  if (!row || !row->handler) {
    KVLIF_ERROR_AS("handle_method_call", "WARNING : no dtun method handler defined for id %s (index %d)\n",
                   dtun_id_name(id), index);
    return;
  }
  if (n < row->min_len) {
    KVLIF_ERROR_AS("handle_method_call", "%s with %d parameter bytes, %d needed: dropped", dtun_id_name(id), n,
                   row->min_len);
    return;
  }
  // The span owns no bytes; a handler copies whatever it needs after returning.
  row->handler(tDTUN_METHOD_CALL{id, r.take(n)});
}

int dtun_server_send_signal(uint16_t id, std::span<const uint8_t> params) {
  if (get_iface_by_id(id) < 0) return KVL_IF_FAILURE;
  // Keeps the record within rec and its length within 16 bits.
  if (params.size() > DTUN_MAX_PARAMS) {
    KVLIF_ERROR("signal %s with %d parameter bytes refused", dtun_id_name(id), int(params.size()));
    return KVL_IF_FAILURE;
  }
  uint8_t rec[DTUN_HDR_LEN + DTUN_MAX_PARAMS];
  kvl::ByteWriter w(rec, sizeof(rec));
  w.u16le(id).u16le(uint16_t(params.size())).bytes(params.data(), params.size());
  KVLIF_TRACE("send signal %s (id %d), len %d", dtun_id_name(id), id, int(params.size()));
  int r = KVL_IF_CtrlSend(dtun_ctrl, SUB_CTRL, KVLIF_DTUN_SIGNAL_EVT, rec, uint16_t(w.size()));
  if (r != KVL_IF_SUCCESS) KVLIF_ERROR("result %x", r);
  return r;
}

// Sends the bare 4-byte header: id 43 goes out as 2b 00 00 00.
int dtun_server_send_signal_id(uint16_t id) { return dtun_server_send_signal(id, {}); }
