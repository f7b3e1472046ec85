// AVDTP interface: registration, stream endpoints, the signalling
// procedures towards one peer and media on the stream's transport channel.
// Everything runs in the stack task.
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
inline constexpr uint8_t AVDT_WRITE_DONE_EVT = 15;
inline constexpr uint8_t AVDT_CONNECT_IND_EVT = 16;
inline constexpr uint8_t AVDT_DISCONNECT_IND_EVT = 17;
inline constexpr uint8_t AVDT_DELAY_REPORT_EVT = 20;

inline constexpr uint8_t AVDT_TSEP_SRC = 0;
inline constexpr uint8_t AVDT_TSEP_SNK = 1;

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

// handle 0 for channel events; bd may be null. msg->hdr.err_code is 0 on success.
using tAVDT_EVT_CBACK = void (*)(uint8_t handle, const uint8_t* bd, uint8_t event,
                                 const tAVDT_SIG_MSG* msg);
// A received media packet: the buffer's data is the payload, its
// layer_specific the RTP sequence number; the callback owns the buffer.
using tAVDT_DATA_CBACK = void (*)(uint8_t handle, BT_HDR* buf, uint32_t time_stamp, uint8_t m_pt);

struct tAVDT_STREAM_REG {
  tAVDT_STREAM_CFG cfg;
  tAVDT_EVT_CBACK p_ctrl_cback = nullptr;
  tAVDT_DATA_CBACK p_data_cback = nullptr;
  uint16_t mtu = 672;
  uint8_t tsep = AVDT_TSEP_SRC;
  uint8_t media_type = 0;
  uint16_t nsc_mask = 0;
};

void AVDT_Register(const tAVDT_REG_SETTINGS* settings, tAVDT_EVT_CBACK conn_cback);
void AVDT_Deregister();
uint16_t AVDT_CreateStream(uint8_t* handle, const tAVDT_STREAM_REG* reg);
uint16_t AVDT_DiscoverReq(const BD_ADDR bd, tAVDT_SEP_ENTRY* seps, uint8_t max, tAVDT_EVT_CBACK cback);
uint16_t AVDT_GetCapReq(const BD_ADDR bd, uint8_t seid, tAVDT_STREAM_CFG* cfg, tAVDT_EVT_CBACK cback);
uint16_t AVDT_GetAllCapReq(const BD_ADDR bd, uint8_t seid, tAVDT_STREAM_CFG* cfg, tAVDT_EVT_CBACK cback);
uint16_t AVDT_OpenReq(uint8_t handle, const BD_ADDR bd, uint8_t seid, const tAVDT_STREAM_CFG* cfg);
uint16_t AVDT_ConfigRsp(uint8_t handle, uint8_t label, uint8_t err_code, uint8_t category);
uint16_t AVDT_StartReq(const uint8_t* handles, uint8_t count);
uint16_t AVDT_SuspendReq(const uint8_t* handles, uint8_t count);
uint16_t AVDT_CloseReq(uint8_t handle);
// buf: payload at its offset, with at least AVDT_MEDIA_OFFSET bytes in front.
uint16_t AVDT_WriteReq(uint8_t handle, BT_HDR* buf, uint32_t time_stamp, uint8_t m_pt);
uint16_t AVDT_DisconnectReq(const BD_ADDR bd);
// The stream's current configuration, null for an unknown handle.
const tAVDT_STREAM_CFG* AVDT_GetCurrentConfig(uint8_t handle);
