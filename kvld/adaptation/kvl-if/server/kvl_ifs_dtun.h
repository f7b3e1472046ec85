// DTUN: method calls from the framework's Bluetooth service and signals
// back to it, carried as control frames of the DTUN sub-system. A record
// is u16 id, u16 parameter length, parameters (little-endian).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#define DTUN_IDS(X)                                                                                     \
  X(DTUN_METHOD_BEGIN) X(DTUN_METHOD_DM_GET_LOCAL_INFO) X(DTUN_METHOD_DM_START_DISCOVERY)               \
  X(DTUN_METHOD_DM_CANCEL_DISCOVERY) X(DTUN_METHOD_DM_GET_REMOTE_SERVICE_CHANNEL)                       \
  X(DTUN_METHOD_DM_GET_REMOTE_SERVICES) X(DTUN_METHOD_DM_GET_ALL_REMOTE_SERVICES)                       \
  X(DTUN_METHOD_DM_CREATE_BONDING) X(DTUN_METHOD_DM_REMOVE_BONDING) X(DTUN_METHOD_DM_PIN_REPLY)         \
  X(DTUN_METHOD_DM_PIN_NEG_REPLY) X(DTUN_METHOD_DM_AUTHORIZE_RSP) X(DTUN_METHOD_DM_SET_MODE)            \
  X(DTUN_METHOD_DM_SET_NAME) X(DTUN_METHOD_DM_RESOLVE_NAME) X(DTUN_METHOD_DM_ADD_DEV)                   \
  X(DTUN_METHOD_DM_SSP_CONFIRM_REPLY) X(DTUN_METHOD_DM_DISC_RMT_DEV) X(DTUN_METHOD_DM_ADD_SDP_REC)      \
  X(DTUN_METHOD_DM_DEL_SDP_REC) X(DTUN_METHOD_DM_SET_TESTMODE) X(DTUN_METHOD_DM_FETCH_REMOTE_DI_INFO)   \
  X(DTUN_METHOD_DM_BLOCK_DEV) X(DTUN_METHOD_READ_LOCAL_OOB_DATA) X(DTUN_METHOD_AM_AV_OPEN)              \
  X(DTUN_METHOD_AM_AV_DISC) X(DTUN_METHOD_AM_AV_STARTSTOP) X(DTUN_METHOD_OPC_ENABLE)                    \
  X(DTUN_METHOD_OPC_CLOSE) X(DTUN_METHOD_OPS_CLOSE) X(DTUN_METHOD_OPC_PUSH_OBJECT)                      \
  X(DTUN_METHOD_OPC_PULL_VCARD) X(DTUN_METHOD_OPC_EXCH_VCARD) X(DTUN_METHOD_OP_GRANT_ACCESS)            \
  X(DTUN_METHOD_OP_SET_OWNER_VCARD) X(DTUN_METHOD_OP_SET_EXCHANGE_FOLDER) X(DTUN_METHOD_OP_CREATE_VCARD) \
  X(DTUN_METHOD_OP_STORE_VCARD) X(DTUN_METHOD_SDP_ADD_RECORD) X(DTUN_METHOD_SDP_REMOVE_RECORD)          \
  X(DTUN_METHOD_END) X(DTUN_SIG_BEGIN) X(DTUN_SIG_DM_LOCAL_INFO) X(DTUN_SIG_DM_DISCOVERY_STARTED)       \
  X(DTUN_SIG_DM_DISCOVERY_COMPLETE) X(DTUN_SIG_DM_DEVICE_FOUND) X(DTUN_SIG_DM_RMT_NAME)                 \
  X(DTUN_SIG_DM_RMT_SERVICE_CHANNEL) X(DTUN_SIG_DM_RMT_SERVICES) X(DTUN_SIG_DM_PIN_REQ)                 \
  X(DTUN_SIG_DM_AUTHORIZE_REQ) X(DTUN_SIG_DM_AUTH_COMP) X(DTUN_SIG_DM_IO_CAP_REQ)                       \
  X(DTUN_SIG_DM_IO_CAP_RSP) X(DTUN_SIG_DM_LINK_DOWN) X(DTUN_SIG_DM_SSP_CFM_REQ)                         \
  X(DTUN_SIG_DM_SSP_KEY_NOTIF) X(DTUN_SIG_DM_LINK_UP) X(DTUN_SIG_DM_SDP_REC_HANDLE)                     \
  X(DTUN_SIG_DM_TESTMODE_STATE) X(DTUN_SIG_DM_FETCH_REMOTE_DI_INFO) X(DTUN_SIG_DM_FETCH_REMOTE_DI_REC)  \
  X(DTUN_SIG_DM_LOCAL_OOB_KEYS) X(DTUN_SIG_DM_AMP_STATE_CHANGED) X(DTUN_SIG_AM_AV_EVENT)                \
  X(DTUN_SIG_AG_DUALHF_NOTIFY_APP) X(DTUN_SIG_AG_DUALHF_SLC_UP) X(DTUN_SIG_OPC_ENABLE)                  \
  X(DTUN_SIG_OPC_OPEN) X(DTUN_SIG_OPC_PROGRESS) X(DTUN_SIG_OPC_OBJECT_RECEIVED)                         \
  X(DTUN_SIG_OPC_OBJECT_PUSHED) X(DTUN_SIG_OPC_CLOSE) X(DTUN_SIG_OPS_PROGRESS)                          \
  X(DTUN_SIG_OPS_OBJECT_RECEIVED) X(DTUN_SIG_OPS_OPEN) X(DTUN_SIG_OPS_ACCESS_REQUEST)                   \
  X(DTUN_SIG_OPS_CLOSE) X(DTUN_SIG_OP_CREATE_VCARD) X(DTUN_SIG_OP_OWNER_VCARD_NOT_SET)                  \
  X(DTUN_SIG_OP_STORE_VCARD) X(DTUN_SIG_ADD_SDP_RECORD) X(DTUN_SIG_REMOVE_SDP_RECORD)                   \
  X(DTUN_SIG_END) X(DTUN_DM_ERROR) X(DTUN_ID_MAX)

enum tDTUN_ID : uint16_t {
#define DTUN_ENUM_ROW(n) n,
  DTUN_IDS(DTUN_ENUM_ROW)
#undef DTUN_ENUM_ROW
};
static_assert(DTUN_METHOD_END == 40 && DTUN_SIG_BEGIN == 41 && DTUN_SIG_DM_LOCAL_INFO == 42 &&
                  DTUN_SIG_REMOVE_SDP_RECORD == 82 && DTUN_ID_MAX == 85,
              "the DTUN numbering is fixed by the protocol");

#define DTUN_HDR_LEN 4
#define DTUN_MAX_PARAMS (4110 - DTUN_HDR_LEN)

// A method as the dispatcher hands it over: the parameters are bounded by
// both the record's length field and the frame that carried it.
struct tDTUN_METHOD_CALL {
  uint16_t id;
  std::span<const uint8_t> params;
};
typedef void (*tDTUN_METHOD_HANDLER)(const tDTUN_METHOD_CALL& call);
// One row of a method table: the handler and the shortest parameter
// block it reads; shorter calls are dropped before the handler runs.
struct tDTUN_METHOD {
  tDTUN_METHOD_HANDLER handler;
  uint16_t min_len;
};
#define DTUN_METHOD_COUNT 39
typedef tDTUN_METHOD tDTUN_METHOD_TBL[DTUN_METHOD_COUNT];

const char* dtun_id_name(unsigned id);
void dtun_server_register_interface(int iface, const tDTUN_METHOD* table);
void dtun_server_start();
void dtun_server_stop();
void dtun_receive_msg(int handle, uint16_t msg_id, const uint8_t* p, uint16_t len);
// Sends one signal; 0 sent, 1 not.
int dtun_server_send_signal(uint16_t id, std::span<const uint8_t> params);
int dtun_server_send_signal_id(uint16_t id);
int get_iface_by_id(unsigned id);
int get_index_by_id(unsigned id);
// Tests: forget the interface table and the started mark.
void dtun_server_reset_for_test();
