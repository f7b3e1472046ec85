// AVDTP interface: registration, stream endpoints, the signalling
// procedures towards a peer, the answers to the peer's commands, media
// writes and reports, and channel lookups. Every request checks its
// arguments and raises an event on the channel or stream state machine;
// results come back through callbacks. Everything runs in the stack task.
#pragma once

#include <cstdint>

#include "platform/gki/bt_types.h"
#include "stack/avdt/avdt_msg.h"

inline constexpr uint16_t AVDT_PSM = 0x0019;

// Results of the API calls.
inline constexpr uint16_t AVDT_SUCCESS = 0;
inline constexpr uint16_t AVDT_BAD_PARAMS = 1;
inline constexpr uint16_t AVDT_NO_RESOURCES = 2;
inline constexpr uint16_t AVDT_BAD_HANDLE = 3;
inline constexpr uint16_t AVDT_BUSY = 4;
inline constexpr uint16_t AVDT_WRITE_FAIL = 5;
inline constexpr uint16_t AVDT_ERR_BAD_STATE_RESULT = 0x31;  // AVDT_WriteDataReq: wrong state
inline constexpr uint16_t AVDT_ERR_NO_BUFFERS = 0x81;        // AVDT_WriteDataReq: no buffers

// Control callback events.
inline constexpr uint8_t AVDT_DISCOVER_DONE_EVT = 0;
inline constexpr uint8_t AVDT_GETCAP_DONE_EVT = 1;
inline constexpr uint8_t AVDT_OPEN_DONE_EVT = 2;
inline constexpr uint8_t AVDT_OPEN_IND_EVT = 3;
inline constexpr uint8_t AVDT_CONFIG_IND_EVT = 4;
inline constexpr uint8_t AVDT_START_DONE_EVT = 5;
inline constexpr uint8_t AVDT_START_IND_EVT = 6;
inline constexpr uint8_t AVDT_SUSPEND_DONE_EVT = 7;
inline constexpr uint8_t AVDT_SUSPEND_IND_EVT = 8;
inline constexpr uint8_t AVDT_CLOSE_DONE_EVT = 9;
inline constexpr uint8_t AVDT_CLOSE_IND_EVT = 10;
inline constexpr uint8_t AVDT_RECONFIG_DONE_EVT = 11;
inline constexpr uint8_t AVDT_RECONFIG_IND_EVT = 12;
inline constexpr uint8_t AVDT_SECURITY_DONE_EVT = 13;
inline constexpr uint8_t AVDT_SECURITY_IND_EVT = 14;
inline constexpr uint8_t AVDT_WRITE_DONE_EVT = 15;
inline constexpr uint8_t AVDT_CONNECT_IND_EVT = 16;
inline constexpr uint8_t AVDT_DISCONNECT_IND_EVT = 17;
inline constexpr uint8_t AVDT_REPORT_CONN_EVT = 18;
inline constexpr uint8_t AVDT_REPORT_DISCONN_EVT = 19;
inline constexpr uint8_t AVDT_DELAY_REPORT_EVT = 20;
inline constexpr uint8_t AVDT_DELAY_REPORT_DONE_EVT = 21;

inline constexpr uint8_t AVDT_TSEP_SRC = 0;
inline constexpr uint8_t AVDT_TSEP_SNK = 1;

// Commands an endpoint does not support (nsc_mask).
inline constexpr uint16_t AVDT_NSC_SUSPEND = 0x01;
inline constexpr uint16_t AVDT_NSC_RECONFIG = 0x02;
inline constexpr uint16_t AVDT_NSC_SECURITY = 0x04;

// Report packet types.
inline constexpr uint8_t AVDT_RTCP_PT_SR = 200;
inline constexpr uint8_t AVDT_RTCP_PT_RR = 201;
inline constexpr uint8_t AVDT_RTCP_PT_SDES = 202;
inline constexpr uint8_t AVDT_MAX_CNAME_SIZE = 28;

// Room a media buffer needs in front of its payload: L2CAP's headers and
// the 12-byte RTP header.
inline constexpr uint16_t AVDT_MEDIA_OFFSET = 13 + 12;

struct tAVDT_REG_SETTINGS {
  uint16_t ctrl_mtu = 672;
  uint8_t ret_tout = 4;
  uint8_t sig_tout = 4;
  uint8_t idle_tout = 10;
  uint8_t sec_mask = 0;
};

// handle 0 for channel events; bd may be null. msg->hdr.err_code is 0 on
// success. For AVDT_OPEN_DONE_EVT/AVDT_OPEN_IND_EVT the record's
// open_peer_mtu and open_lcid hold the media channel's peer MTU and
// L2CAP channel id.
using tAVDT_EVT_CBACK = void (*)(uint8_t handle, const uint8_t* bd, uint8_t event,
                                 const tAVDT_SIG_MSG* msg);
// A received media packet: the buffer's data is the payload, its
// layer_specific the RTP sequence number; the callback owns the buffer.
using tAVDT_DATA_CBACK = void (*)(uint8_t handle, BT_HDR* buf, uint32_t time_stamp, uint8_t m_pt);
// Received media copied into the buffer given with AVDT_SetMediaBuf.
using tAVDT_MEDIA_CBACK = void (*)(uint8_t handle, uint8_t* p_payload, uint32_t payload_len,
                                   uint32_t time_stamp, uint16_t seq_num, uint8_t m_pt,
                                   uint8_t marker);
// A received report.
using tAVDT_REPORT_CBACK = void (*)(uint8_t handle, uint8_t type, const tAVDT_REPORT_DATA* data);

struct tAVDT_STREAM_REG {
  tAVDT_STREAM_CFG cfg;
  tAVDT_EVT_CBACK p_ctrl_cback = nullptr;
  tAVDT_DATA_CBACK p_data_cback = nullptr;
  tAVDT_MEDIA_CBACK p_media_cback = nullptr;
  tAVDT_REPORT_CBACK p_report_cback = nullptr;
  uint16_t mtu = 672;
  uint16_t flush_to = 0xFFFF;
  uint8_t tsep = AVDT_TSEP_SRC;
  uint8_t media_type = 0;
  uint16_t nsc_mask = 0;
};

// Layer.
void AVDT_Register(const tAVDT_REG_SETTINGS* settings, tAVDT_EVT_CBACK conn_cback);
void AVDT_Deregister();
uint8_t AVDT_SetTraceLevel(uint8_t new_level);
void AVDT_WriteMultiAv();

// Streams.
uint16_t AVDT_CreateStream(uint8_t* handle, const tAVDT_STREAM_REG* reg);
uint16_t AVDT_RemoveStream(uint8_t handle);
uint16_t AVDT_SetMediaBuf(uint8_t handle, uint8_t* buf, uint32_t len);

// Channel procedures.
uint16_t AVDT_DiscoverReq(const BD_ADDR bd, tAVDT_SEP_ENTRY* seps, uint8_t max, tAVDT_EVT_CBACK cback);
uint16_t AVDT_GetCapReq(const BD_ADDR bd, uint8_t seid, tAVDT_STREAM_CFG* cfg, tAVDT_EVT_CBACK cback);
uint16_t AVDT_GetAllCapReq(const BD_ADDR bd, uint8_t seid, tAVDT_STREAM_CFG* cfg, tAVDT_EVT_CBACK cback);
uint16_t AVDT_ConnectReq(const BD_ADDR bd, uint8_t sec_mask, tAVDT_EVT_CBACK cback);
uint16_t AVDT_DisconnectReq(const BD_ADDR bd, tAVDT_EVT_CBACK cback = nullptr);
uint16_t AVDT_StartReq(const uint8_t* handles, uint8_t count);
uint16_t AVDT_SuspendReq(const uint8_t* handles, uint8_t count);

// Stream procedures.
uint16_t AVDT_OpenReq(uint8_t handle, const BD_ADDR bd, uint8_t seid, const tAVDT_STREAM_CFG* cfg);
uint16_t AVDT_ConfigRsp(uint8_t handle, uint8_t label, uint8_t err_code, uint8_t category);
uint16_t AVDT_CloseReq(uint8_t handle);
uint16_t AVDT_AbortReq(uint8_t handle);
uint16_t AVDT_GetConfigReq(uint8_t handle);
uint16_t AVDT_ReconfigReq(uint8_t handle, const tAVDT_STREAM_CFG* cfg);
uint16_t AVDT_ReconfigRsp(uint8_t handle, uint8_t label, uint8_t err_code, uint8_t category);
uint16_t AVDT_SecurityReq(uint8_t handle, const uint8_t* data, uint16_t len);
uint16_t AVDT_SecurityRsp(uint8_t handle, uint8_t label, uint8_t err_code, const uint8_t* data,
                          uint16_t len);
uint16_t AVDT_DelayReport(uint8_t handle, uint8_t seid, uint16_t delay);
// buf: payload at its offset, with at least AVDT_MEDIA_OFFSET bytes in front.
uint16_t AVDT_WriteReq(uint8_t handle, BT_HDR* buf, uint32_t time_stamp, uint8_t m_pt);
// The fragmented write of a multiplexed stream; data stays the caller's
// and must stay valid until AVDT_WRITE_DONE_EVT.
uint16_t AVDT_WriteDataReq(uint8_t handle, const uint8_t* data, uint32_t len, uint32_t time_stamp,
                           uint8_t payload_type, uint8_t marker);
uint16_t AVDT_SendReport(uint8_t handle, uint8_t type, const tAVDT_REPORT_DATA* data);

// Lookups.
uint16_t AVDT_GetSignalChannel(uint8_t handle, const BD_ADDR bd);
uint16_t AVDT_GetL2CapChannel(uint8_t handle);
// The stream's current configuration, null for an unknown handle.
const tAVDT_STREAM_CFG* AVDT_GetCurrentConfig(uint8_t handle);
