// The HID host's control block and its connection functions.
#pragma once

#include "platform/log/kvl_trace.h"
#include "stack/hid/hidh_api.h"
#include "stack/l2cap/l2c_api.h"

#define HID_TRACE_LAYER 0x1E
// The severity check comes before the call, so arguments of a disabled trace are never evaluated;
// keep side effects out of them.
#define HIDH_TRACE(sev, ...)                                       \
  do {                                                             \
    if (BT_TRACE_ENABLED(hh_cb.trace_level, (sev)))                \
      LogMsg(TRACE_WORD(HID_TRACE_LAYER, 0, (sev)), __VA_ARGS__);  \
  } while (0)
#define HIDH_TRACE_ERROR(...) HIDH_TRACE(TRACE_TYPE_ERROR, __VA_ARGS__)
#define HIDH_TRACE_WARNING(...) HIDH_TRACE(TRACE_TYPE_WARNING, __VA_ARGS__)
#define HIDH_TRACE_API(...) HIDH_TRACE(TRACE_TYPE_API, __VA_ARGS__)
#define HIDH_TRACE_EVENT(...) HIDH_TRACE(TRACE_TYPE_EVENT, __VA_ARGS__)
#define HIDH_TRACE_DEBUG(...) HIDH_TRACE(TRACE_TYPE_DEBUG, __VA_ARGS__)

// The multiplexer protocol id of HID's security records and its channels.
#define BTM_SEC_PROTO_HID 6
#define HID_SEC_CHN 1  // devices with the security-required attribute
#define HID_NOSEC_CHN 2
#define BTM_SEC_SERVICE_HIDH_SEC_CTRL 32
#define BTM_SEC_SERVICE_HIDH_NOSEC_CTRL 33
#define BTM_SEC_SERVICE_HIDH_INTR 34

// Connection states.
#define HID_CONN_STATE_UNUSED 0
// The numbers don't follow the order of progress: a device's control request waiting for
// authentication sits in SECURITY (6), before any configuration. Compare states for equality, not
// with less-than.
#define HID_CONN_STATE_CONNECTING_CTRL 1
#define HID_CONN_STATE_CONNECTING_INTR 2
#define HID_CONN_STATE_CONFIG 3
#define HID_CONN_STATE_CONNECTED 4
#define HID_CONN_STATE_DISCONNECTING 5
#define HID_CONN_STATE_SECURITY 6

// Connection flags.
#define HID_CONN_FLAGS_IS_ORIG 0x01
#define HID_CONN_FLAGS_HIS_CTRL_CFG_DONE 0x02
#define HID_CONN_FLAGS_MY_CTRL_CFG_DONE 0x04
#define HID_CONN_FLAGS_HIS_INTR_CFG_DONE 0x08
#define HID_CONN_FLAGS_MY_INTR_CFG_DONE 0x10
// The four CFG_DONE bits together: 0x02 + 0x04 + 0x08 + 0x10 = 0x1E. The originator and congestion
// bits lie outside it, so mask them off before comparing.
#define HID_CONN_FLAGS_ALL_CONFIGURED 0x1E
// One bit serves both channels: congestion reported on the interrupt channel also refuses requests
// bound for the control channel.
#define HID_CONN_FLAGS_CONGESTED 0x20

#define HID_DEV_NO_CONN 0
#define HID_DEV_CONNECTED 1

// HCI reasons of a link's loss that decide what follows it.
#define HID_HCI_AUTH_FAILURE 0x05
#define HID_HCI_KEY_MISSING 0x06
#define HID_HCI_CONNECTION_TOUT 0x08
#define HID_HCI_HOST_REJECT_SECURITY 0x0E
#define HID_HCI_REPEATED_ATTEMPTS 0x17
#define HID_HCI_PAIRING_NOT_ALLOWED 0x18
#define HID_HCI_ENCRY_MODE_NOT_ACCEPTABLE 0x25
#define HID_HCI_UNIT_KEY_USED 0x26
#define HID_HCI_PAIRING_WITH_UNIT_KEY 0x29
#define HID_HCI_UNSPECIFIED 0x1F

// Room a frame built here leaves in front of the header for L2CAP.
#define HID_FRAME_OFFSET 15

struct tHID_CONN {
  UINT8 conn_state;
  UINT8 conn_flags;
  UINT8 ctrl_id;
  UINT16 ctrl_cid;
  UINT16 intr_cid;
  // Limits a whole frame, including its one-byte header. At 48, a 100-byte payload goes as 47 + 47
  // + 6 bytes in frames of 48, 48 and 7; 94 bytes fill two frames exactly, so a header-only third
  // one marks the end.
  UINT16 rem_mtu_size;
  UINT16 disc_reason;
  tGKI_TIMER_ENTRY timer_entry;
};

struct tHID_HOST_DEV_CTB {
  BOOLEAN in_use;
  BD_ADDR addr;
  UINT16 attr_mask;
  UINT8 state;
  UINT8 conn_tries;
  tHID_CONN conn;
};

struct tHID_HOST_CTB {
  // The index is the handle given to the user, so an entry must keep its place while in use.
  tHID_HOST_DEV_CTB devices[HID_HOST_MAX_DEVICES];
  tHID_HOST_DEV_CALLBACK* callback;
  tL2CAP_CHNL_CFG l2cap_cfg;
  // The SDP fields below hold a single request, so a second one is refused as busy until the first
  // has finished.
  BOOLEAN sdp_busy;
  tHID_HOST_SDP_CALLBACK* sdp_cback;
  tSDP_DISC_DATABASE* p_sdp_db;
  tHID_HOST_SDP_INFO sdp_rec;
  BOOLEAN reg_flag;
  UINT8 trace_level;
};

extern tHID_HOST_CTB hh_cb;
extern const tL2CAP_APPL_INFO hst_reg_info;

UINT8 hidh_conn_reg();
void hidh_conn_dereg();
UINT8 hidh_conn_initiate(UINT8 dhandle);
UINT8 hidh_conn_disconnect(UINT8 dhandle);
// The first byte sent is trans_type in the high four bits and param in the low four. GET_REPORT
// with param 0x09, data 0x0040 and report_id 2 goes out as 49 02 40 00, data low byte first.
UINT8 hidh_conn_snd_data(UINT8 dhandle, UINT8 trans_type, UINT8 param, UINT16 data, UINT8 report_id, BT_HDR* buf);
