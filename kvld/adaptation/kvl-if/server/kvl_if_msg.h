// The client interface protocol: sub-systems, message ids, the control
// frame and its incremental reader. Everything here is what a client of
// kvld sees on the wire; the server (kvl_ifs) and the test client share it.
#pragma once

#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/util/byte_stream.h"

enum tKVL_IF_SUBSYSTEM : uint16_t {
  SUB_NONE = 0,
  SUB_CTRL,
  SUB_DTUN,
  SUB_AG,
  SUB_AV,
  SUB_FM,
  SUB_FMTX,
  SUB_SCO,
  SUB_PR,
  SUB_PBS,
  SUB_FTPS,
  SUB_DUN,
  SUB_HH,
  SUB_SPP,
  SUB_TEST,
  SUB_SAPS,
  SUB_BTS,
  SUB_HCIUTILS,
  SUB_MSE,
  SUB_DM,
  SUB_AVRC,
  SUB_VESK,
  SUB_DBG,
  SUB_MAX,  // 23: marks a free socket record
};

// Client interface operations: 0 success, 1 failure.
#define KVL_IF_SUCCESS 0
#define KVL_IF_FAILURE 1
#define KVL_IF_ALREADY_STARTED 6

#define KVLIF_BASE_NAME "zntv.bt.kvlif"
#define KVLIF_CTRL_PORT 9000
#define KVLIF_NAME_MAX 108       // buffer of a socket name
#define KVLIF_BASE_NAME_LIMIT 98  // a base of this length or longer is refused
#define KVLIF_INVALID_PORT 65278  // 0xFEFE
#define KVLIF_DYN_PORT_FIRST 9049
#define KVLIF_DYN_PORTS 64
#define KVLIF_DUN_PORTS 3  // the dial-up servers' data ports from SUB_DUN's base

// Frame: u16 id, u16 length (2 + payload), u16 sub-system, payload.
#define KVLIF_HDR_ID_LEN 4
#define KVLIF_HDR_LEN 6
#define KVLIF_BODY_MAX 4112
#define KVLIF_PAYLOAD_MAX (KVLIF_BODY_MAX - 2)
#define KVLIF_FRAME_MAX (KVLIF_HDR_ID_LEN + KVLIF_BODY_MAX)

// Registration statuses.
#define KVLIF_STATUS_DONE 0
#define KVLIF_STATUS_NOT_REGISTERED 4
#define KVLIF_STATUS_SUB_NOT_REGISTERED 7
#define KVLIF_STATUS_INVALID_SUB 8
#define KVLIF_STATUS_BUSY 9
#define KVLIF_STATUS_PROTOCOL_ERROR 10

// X(name, value) for every named message id.
#define KVLIF_MSG_IDS(X)                                                                                              \
  X(KVLIF_REGISTER_SUBSYS_REQ, 0x1001) X(KVLIF_REGISTER_SUBSYS_RSP, 0x1002) X(KVLIF_UNREGISTER_SUBSYS_REQ, 0x1003)  \
  X(KVLIF_UNREGISTER_SUBSYS_RSP, 0x1004) X(KVLIF_CONNECT_REQ, 0x1005) X(KVLIF_CONNECT_RSP, 0x1006)                   \
  X(KVLIF_CONNECT_IND, 0x1007) X(KVLIF_DISCONNECT_REQ, 0x1008) X(KVLIF_DISCONNECT_RSP, 0x1009)                       \
  X(KVLIF_DISCONNECT_IND, 0x100a) X(KVLIF_LISTEN_REQ, 0x100b) X(KVLIF_SET_CONFIG, 0x100c)                            \
  X(KVLIF_GET_CONFIG, 0x100d) X(KVLIF_DATA_CHAN_IND, 0x100e) X(KVLIF_DATA_CH_DISC_IND, 0x100f)                       \
  X(KVLIF_SUBSYSTEM_ATTACHED, 0x1010) X(KVLIF_SUBSYSTEM_DETACHED, 0x1011) X(KVLIF_CONNECT_IND_ACK, 0x1012)           \
  X(KVLIF_DISC_RX_BUF_PENDING, 0x1013) X(KVLIF_NOTIFY_SLC_ESTABLISHED, 0x1014)                                       \
  X(KVLIF_DTUN_METHOD_CALL, 0x1102) X(KVLIF_DTUN_SIGNAL_EVT, 0x1103)                                                 \
  X(KVLIF_FM_ENABLE, 0x110a) X(KVLIF_FM_DISABLE, 0x110b) X(KVLIF_FM_TUNE, 0x110c) X(KVLIF_FM_MUTE, 0x110d)           \
  X(KVLIF_FM_SEARCH, 0x110e) X(KVLIF_FM_SEARCH_ABORT, 0x110f) X(KVLIF_FM_SET_RDS_MODE, 0x1110)                       \
  X(KVLIF_FM_SET_RDS_RBDS, 0x1111) X(KVLIF_FM_RDS_UPDATE, 0x1112) X(KVLIF_FM_AUDIO_MODE, 0x1113)                     \
  X(KVLIF_FM_AUDIO_PATH, 0x1114) X(KVLIF_FM_SCAN_STEP, 0x1115) X(KVLIF_FM_SET_REGION, 0x1116)                        \
  X(KVLIF_FM_CONFIGURE_DEEMPHASIS, 0x1117) X(KVLIF_FM_ESTIMATE_NFL, 0x1118) X(KVLIF_FM_GET_AUDIO_QUALITY, 0x1119)    \
  X(KVLIF_FM_CONFIGURE_SIGNAL_NOTIFICATION, 0x111a) X(KVLIF_FM_AF_JMP_EVT, 0x111b) X(KVLIF_FM_SET_VOLUME, 0x111c)    \
  X(KVLIF_FM_SET_VOLUME_EVT, 0x111d)                                                                                 \
  X(KVLIF_FMTX_ENABLE, 0x1121) X(KVLIF_FMTX_DISABLE, 0x1122) X(KVLIF_FMTX_TXPOWER, 0x1123)                           \
  X(KVLIF_FMTX_TXFREQ, 0x1124) X(KVLIF_FMTX_CONFIG, 0x1125) X(KVLIF_FMTX_SETMUTE, 0x1126)                            \
  X(KVLIF_FMTX_INTF_NOTIF, 0x1127) X(KVLIF_FMTX_SEARCH_BEST_CHANS, 0x1128) X(KVLIF_FMTX_ABORT_SEARCH, 0x1129)        \
  X(KVLIF_FMTX_AUDIO_CHIRP, 0x112a)                                                                                  \
  X(KVLIF_PR_ENABLE, 0x112f) X(KVLIF_PR_DISABLE, 0x1130) X(KVLIF_PR_GET_CAPS, 0x1131) X(KVLIF_PR_AUTH_RSP, 0x1132)   \
  X(KVLIF_PR_PRINT, 0x1133) X(KVLIF_PR_PARTIAL_IMAGE_RSP, 0x1134) X(KVLIF_PR_REF_OBJ_RSP, 0x1135)                    \
  X(KVLIF_PR_ABORT, 0x1136) X(KVLIF_PR_CANCEL_BP_STATUS, 0x1137) X(KVLIF_PR_CARD_TO_XHTML, 0x1138)                   \
  X(KVLIF_PR_CAL_TO_XHTML, 0x1139) X(KVLIF_PR_NOTE_TO_XHTML, 0x113a)                                                 \
  X(KVLIF_PBS_ENABLE, 0x113d) X(KVLIF_PBS_DISABLE, 0x113e) X(KVLIF_PBS_AUTH_RSP, 0x113f)                             \
  X(KVLIF_PBS_ACCESS_RSP, 0x1140)                                                                                    \
  X(KVLIF_FTPS_ENABLE, 0x1143) X(KVLIF_FTPS_DISABLE, 0x1144) X(KVLIF_FTPS_CLOSE, 0x1145)                             \
  X(KVLIF_FTPS_AUTH_RSP, 0x1146) X(KVLIF_FTPS_ACCESS_RSP, 0x1147)                                                    \
  X(KVLIF_DG_ENABLE, 0x114a) X(KVLIF_DG_DISABLE, 0x114b) X(KVLIF_DG_LISTEN, 0x114c) X(KVLIF_DG_OPEN, 0x114d)         \
  X(KVLIF_DG_CLOSE, 0x114e) X(KVLIF_DG_SHUTDOWN, 0x114f) X(KVLIF_DG_SPP_CREATE, 0x1150)                              \
  X(KVLIF_DG_SPP_DESTORY, 0x1151) X(KVLIF_DG_CONNECT_DATA_PATH, 0x1152) X(KVLIF_DG_RIL_FLOW_CTRL_REQ, 0x1153)        \
  X(KVLIF_HH_ENABLE, 0x1156) X(KVLIF_HH_DISABLE, 0x1157) X(KVLIF_HH_OPEN, 0x1158) X(KVLIF_HH_CLOSE, 0x1159)          \
  X(KVLIF_HH_VUP, 0x115a) X(KVLIF_HH_HID_INFO, 0x115b) X(KVLIF_HH_GET_PROTO, 0x115c) X(KVLIF_HH_SET_PROTO, 0x115d)   \
  X(KVLIF_HH_GET_RPT, 0x115e) X(KVLIF_HH_SET_RPT, 0x115f) X(KVLIF_HH_SEND_DATA, 0x1160)                              \
  X(KVLIF_TST_SET_TESTMODE, 0x1163) X(KVLIF_TST_GET_TST_STATE, 0x1164) X(KVLIF_TST_TX_RX_TEST, 0x1165)               \
  X(KVLIF_TST_SEND_TST_CMD, 0x1166)                                                                                  \
  X(KVLIF_SAPS_ENABLE, 0x1169) X(KVLIF_SAPS_DISABLE, 0x116a) X(KVLIF_SAPS_DISCONNECT, 0x116b)                        \
  X(KVLIF_SAPS_STATUS, 0x116c) X(KVLIF_SAPS_CARD_STATUS, 0x116d) X(KVLIF_SAPS_READER_STATUS, 0x116e)                 \
  X(KVLIF_SAPS_RIL_SIM_ON, 0x116f) X(KVLIF_SAPS_RIL_SIM_OFF, 0x1170) X(KVLIF_SAPS_RIL_SIM_RESET, 0x1171)             \
  X(KVLIF_SAPS_RIL_SIM_ATR, 0x1172) X(KVLIF_SAPS_RIL_SIM_APDU, 0x1173)                                               \
  X(KVLIF_BTS_RFC_BIND_REQ, 0x1176) X(KVLIF_BTS_RFC_BIND_RSP, 0x1177) X(KVLIF_BTS_RFC_LISTEN_REQ, 0x1178)            \
  X(KVLIF_BTS_RFC_LISTEN_RSP, 0x1179) X(KVLIF_BTS_RFC_LISTEN_CANCEL, 0x117a) X(KVLIF_BTS_RFC_CON_IND, 0x117b)        \
  X(KVLIF_BTS_RFC_CON_IND_ACK, 0x117c) X(KVLIF_BTS_RFC_CON_REQ, 0x117d) X(KVLIF_BTS_RFC_CON_RSP, 0x117e)             \
  X(KVLIF_BTS_RFC_CLOSE, 0x117f) X(KVLIF_BTS_RFC_CLOSE_CFM, 0x1180) X(KVLIF_BTS_RFC_DISC_IND, 0x1181)                \
  X(KVLIF_BTS_RFC_DISC_IND_ACK, 0x1182) X(KVLIF_BTS_RFC_LST_NOTIFY_DSOCK, 0x1183)                                    \
  X(KVLIF_BTS_L2C_LISTEN_REQ, 0x1184) X(KVLIF_BTS_L2C_LISTEN_RSP, 0x1185) X(KVLIF_BTS_L2C_CONNECT_REQ, 0x1186)       \
  X(KVLIF_BTS_L2C_CONNECT_RSP, 0x1187) X(KVLIF_BTS_L2C_DISC_REQ, 0x1188) X(KVLIF_BTS_L2C_DISC_RSP, 0x1189)           \
  X(KVLIF_BTS_L2C_DISC_IND, 0x118a) X(KVLIF_BTS_SCO_CON_REQ, 0x118b) X(KVLIF_BTS_SCO_CON_RSP, 0x118c)                \
  X(KVLIF_BTS_SCO_DISC_REQ, 0x118e) X(KVLIF_BTS_SCO_DISC_RSP, 0x118f) X(KVLIF_BTS_SCO_DISC_IND, 0x1190)              \
  X(KVLIF_BTS_EVT_ABORT, 0x1191)                                                                                     \
  X(KVLIF_DM_CMD, 0x11a6) X(KVLIF_AVRC_REMOTE_CMD_REQ, 0x11a9) X(KVLIF_AVRC_META_MSG_REQ, 0x11aa)                    \
  X(KVLIF_AVRC_META_MSG_RSP, 0x11ab) X(KVLIF_VESK_ENABLE_REQ, 0x11ad) X(KVLIF_VESK_DISABLE_REQ, 0x11ae)              \
  X(KVLIF_VESK_SEND_REQ, 0x11af)                                                                                     \
  X(KVLIF_PR_ENABLE_EVT, 0x11b5) X(KVLIF_PR_OPEN_EVT, 0x11b6) X(KVLIF_PR_PROGRESS_EVT, 0x11b7)                       \
  X(KVLIF_PR_CLOSE_EVT, 0x11b8) X(KVLIF_PR_GETCAPS_EVT, 0x11b9) X(KVLIF_PR_AUTH_EVT, 0x11ba)                         \
  X(KVLIF_PR_THUMBNAIL_EVT, 0x11bb) X(KVLIF_PR_PARTIAL_IMAGE_EVT, 0x11bc) X(KVLIF_PR_GET_OBJ_EVT, 0x11bd)            \
  X(KVLIF_PR_BP_DOC_CMPL_EVT, 0x11be) X(KVLIF_PR_JOB_STATUS_EVT, 0x11bf)                                             \
  X(KVLIF_PBS_ENABLE_EVT, 0x11c2) X(KVLIF_PBS_OPEN_EVT, 0x11c3) X(KVLIF_PBS_CLOSE_EVT, 0x11c4)                       \
  X(KVLIF_PBS_AUTH_EVT, 0x11c5) X(KVLIF_PBS_ACCESS_EVT, 0x11c6) X(KVLIF_PBS_OPER_CMPL_EVT, 0x11c7)                   \
  X(KVLIF_FTPS_ENABLE_EVT, 0x11ca) X(KVLIF_FTPS_DISABLE_EVT, 0x11cb) X(KVLIF_FTPS_OPEN_EVT, 0x11cc)                  \
  X(KVLIF_FTPS_CLOSE_EVT, 0x11cd) X(KVLIF_FTPS_AUTH_EVT, 0x11ce) X(KVLIF_FTPS_ACCESS_EVT, 0x11cf)                    \
  X(KVLIF_FTPS_FILE_TRANSFER_IN_PRGS_CMPL_EVT, 0x11d0) X(KVLIF_FTPS_OPER_PUT_CMPL_EVT, 0x11d1)                       \
  X(KVLIF_FTPS_OPER_GET_CMPL_EVT, 0x11d2) X(KVLIF_FTPS_OPER_DEL_CMPL_EVT, 0x11d3)                                    \
  X(KVLIF_DG_ENABLE_EVT, 0x11d6) X(KVLIF_DG_DISABLE_EVT, 0x11d7) X(KVLIF_DG_LISTEN_EVT, 0x11d8)                      \
  X(KVLIF_DG_OPENING_EVT, 0x11d9) X(KVLIF_DG_OPEN_EVT, 0x11da) X(KVLIF_DG_CLOSE_EVT, 0x11db)                         \
  X(KVLIF_DG_SHUTDOWN_EVT, 0x11dc) X(KVLIF_DG_RIL_FLOW_CTRL_EVT, 0x11dd)                                             \
  X(KVLIF_HH_ENABLE_EVT, 0x11e0) X(KVLIF_HH_DISABLE_EVT, 0x11e1) X(KVLIF_HH_OPEN_EVT, 0x11e2)                        \
  X(KVLIF_HH_CLOSE_EVT, 0x11e3) X(KVLIF_HH_VUP_EVT, 0x11e4) X(KVLIF_HH_HID_INFO_EVT, 0x11e5)                         \
  X(KVLIF_SAPS_ENABLE_EVT, 0x11ee) X(KVLIF_SAPS_DISABLE_EVT, 0x11ef) X(KVLIF_SAPS_OPEN_EVT, 0x11f0)                  \
  X(KVLIF_SAPS_CLOSE_EVT, 0x11f1) X(KVLIF_SAPS_RIL_SIM_ON_EVT, 0x11f4) X(KVLIF_SAPS_RIL_SIM_OFF_EVT, 0x11f5)         \
  X(KVLIF_SAPS_RIL_SIM_RESET_EVT, 0x11f6) X(KVLIF_SAPS_RIL_SIM_ATR_EVT, 0x11f7) X(KVLIF_SAPS_RIL_SIM_APDU_EVT, 0x11f8) \
  X(KVLIF_HCIUTILS_NOTIFY_EVT, 0x11fd)                                                                               \
  X(KVLIF_FMTX_ENABLE_EVT, 0x1211) X(KVLIF_FMTX_DISABLE_EVT, 0x1212) X(KVLIF_FMTX_POWER_EVT, 0x1213)                 \
  X(KVLIF_FMTX_SET_FREQ_EVT, 0x1214) X(KVLIF_FMTX_CFG_EVT, 0x1215) X(KVLIF_FMTX_MUTE_EVT, 0x1216)                    \
  X(KVLIF_FMTX_INTF_EVT, 0x1217) X(KVLIF_FMTX_BCHNL_EVT, 0x1218)                                                     \
  X(KVLIF_DM_EVT, 0x121c)                                                                                            \
  X(KVLIF_VESK_SEARCH_STARTED_EVT, 0x1221) X(KVLIF_VESK_CONNECTED_EVT, 0x1222) X(KVLIF_VESK_FINISHED_EVT, 0x1223)    \
  X(KVLIF_VESK_TXRX_STATUS_EVT, 0x1224)

// X(name, value) for every other id the protocol has: the daemon's trace
// lines leave these unnamed (dump_msg_id), the client tool names them.
// The test replies, the message access sub-system's requests and events,
// the FM receiver's search-complete event and the FM transmitter's chirp
// event.
#define KVLIF_UNTRACED_MSG_IDS(X)                                                                                   \
  X(KVLIF_TST_SET_TESTMODE_RSP, 0x11e8) X(KVLIF_TST_GET_TST_STATE_RSP, 0x11e9) X(KVLIF_TST_TX_RX_TEST_RSP, 0x11ea)  \
  X(KVLIF_TST_SEND_TST_CMD_RSP, 0x11eb)                                                                              \
  X(KVLIF_MSE_START_REQ, 0x1193) X(KVLIF_MSE_STOP_REQ, 0x1194) X(KVLIF_MSE_FOLDER_ENTRY_RSP, 0x1195)                 \
  X(KVLIF_MSE_MSG_LIST_INFO_RSP, 0x1196) X(KVLIF_MSE_MSG_LIST_ENTRY_RSP, 0x1197) X(KVLIF_MSE_GET_MSG_RSP, 0x1198)    \
  X(KVLIF_MSE_PUSH_MSG_RSP, 0x1199) X(KVLIF_MSE_SET_MSG_STATUS_RSP, 0x119a) X(KVLIF_MSE_NOTIF_REG_RSP, 0x119b)       \
  X(KVLIF_MSE_SEND_NOTIF_REQ, 0x119c) X(KVLIF_MSE_ACCESS_RSP, 0x119d)                                                \
  X(KVLIF_MSE_STARTED_EVT, 0x11ff) X(KVLIF_MSE_STOPPED_EVT, 0x1200) X(KVLIF_MSE_OPEN_EVT, 0x1201)                   \
  X(KVLIF_MSE_CLOSE_EVT, 0x1202) X(KVLIF_MSE_UPDATE_INBOX_EVT, 0x1203) X(KVLIF_MSE_ACCESS_EVT, 0x1204)              \
  X(KVLIF_MSE_SET_FOLDER_EVT, 0x1206) X(KVLIF_MSE_GET_FOLDER_ENTRY_EVT, 0x1208)                                      \
  X(KVLIF_MSE_GET_MSG_LIST_INFO_EVT, 0x1209) X(KVLIF_MSE_GET_MSG_LIST_ENTRY_EVT, 0x120a)                             \
  X(KVLIF_MSE_GET_MSG_EVT, 0x120b) X(KVLIF_MSE_PUSH_MSG_EVT, 0x120c) X(KVLIF_MSE_SET_MSG_STATUS_EVT, 0x120d)        \
  X(KVLIF_MSE_NOTIF_REG_EVT, 0x120e)                                                                                 \
  X(KVLIF_FM_SEARCH_CMPL_EVT, 0x111e) X(KVLIF_FMTX_CHIRP_EVT, 0x1219)

enum tKVLIF_MSG_ID : uint16_t {
#define KVLIF_ENUM_ROW(n, v) n = v,
  KVLIF_MSG_IDS(KVLIF_ENUM_ROW) KVLIF_UNTRACED_MSG_IDS(KVLIF_ENUM_ROW)
#undef KVLIF_ENUM_ROW
};

// The sub-system's printable name; "" outside the table.
const char* sub2str(unsigned sub);
// The message id's name for trace lines, or "Unknown message id %d" (also
// for the untraced ids); the text stays valid (a per-thread buffer for the
// formatted case).
const char* dump_msg_id(unsigned id);
// The name of any id the protocol has, traced or not; nullptr for none.
const char* kvlif_msg_name(unsigned id);
// The id of such a name; -1 for none.
int kvlif_msg_id(const std::string& name);

// The socket base name: environment KVLIF_SOCKET_BASE when set (a name a
// test chose); else, under a device root other than "/", that root and
// "/zntv.bt.kvlif", so that daemons in separate roots never share names;
// else "zntv.bt.kvlif". A base too long for a name falls back to the last.
std::string kvlif_default_base();

// Data base port of a sub-system, 0 for one without data ports.
uint16_t kvlif_base_port(unsigned sub);

// The socket name "%s.%d" of base and port into out (KVLIF_NAME_MAX
// bytes); false when the base is null or too long.
bool kvlif_make_local_server_name(char* out, const char* base, int port);

// The abstract-namespace address of a socket name into *a and *len;
// false when the name does not fit.
bool kvlif_abstract_addr(const char* name, struct sockaddr_un* a, unsigned* len);

// The folder of the control port's and the data channels' sockets for a
// base: beside an absolute base, "<its folder>/kvlif"; else the device's
// "/dev/socket/kvlif". The daemon keeps it so that only its own user and
// group can create sockets there: nobody else can take a port's name.
std::string kvlif_data_dir(const std::string& base);

// The file of a port's socket outside the abstract namespace: the file
// named "%s.%d" of the base's last component and the port in the data
// folder; "" when the base is null or too long. It may be longer than a
// socket address holds.
std::string kvlif_port_path(const char* base, int port);

// The address of a port's socket into *a and *len: the dial-up launcher's
// ports by their name "%s.%d" in the abstract namespace (the launcher is
// handed that name); the control port's and any other data port's as the
// file named "%s.%d" of the base's last component and the port in the
// data folder. false when the name does not fit.
bool kvlif_port_addr(const char* base, int port, struct sockaddr_un* a, unsigned* len);

// One frame header as read from a stream.
struct tKVLIF_CTRL_HDR {
  uint16_t id = 0;
  uint16_t len = 0;  // 2 + payload length
  uint16_t sub = 0;
};

// Builds one frame into out; the frame's size, or 0 when it does not fit
// or the payload is longer than KVLIF_PAYLOAD_MAX.
size_t kvlif_build_frame(std::span<uint8_t> out, uint16_t id, uint16_t sub, std::span<const uint8_t> payload);

// Reads control frames from a stream of bytes that arrive in any pieces.
// want() tells how many bytes the reader can take next, so that a caller
// reading from a socket never reads past the frame it is in (a handshake
// answered after its header reads nothing more). A frame whose length
// field is above KVLIF_BODY_MAX is cut: its first KVLIF_BODY_MAX body bytes
// make the frame (length field set to 4112, excess() tells what was cut)
// and the rest is read and dropped before the next header.
class KvlIfFrameReader {
 public:
  enum Result { kMore, kHeader, kFrame };
  // At most want() bytes: the number of bytes used goes to *used.
  // kHeader: the 4-byte id and length are complete (the caller may look at
  // hdr() and stop); kFrame: a whole frame is in frame().
  Result feed(std::span<const uint8_t> in, size_t* used);
  size_t want() const;
  const tKVLIF_CTRL_HDR& hdr() const { return hdr_; }
  uint16_t declared_len() const { return declared_; }
  size_t excess() const { return excess_; }
  // The whole frame (header with the length field as cut, and the body).
  std::span<const uint8_t> frame() const { return {buf_, size_t(KVLIF_HDR_ID_LEN) + hdr_.len}; }
  std::span<const uint8_t> payload() const {
    return hdr_.len >= 2 ? std::span<const uint8_t>(buf_ + KVLIF_HDR_LEN, size_t(hdr_.len) - 2)
                         : std::span<const uint8_t>();
  }
  void reset();

 private:
  enum State { kInHeader, kInBody, kDiscard };
  State state_ = kInHeader;
  size_t have_ = 0;
  size_t excess_ = 0;
  size_t discard_ = 0;
  uint16_t declared_ = 0;
  tKVLIF_CTRL_HDR hdr_{};
  uint8_t buf_[KVLIF_FRAME_MAX]{};
};
