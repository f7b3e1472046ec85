// The audio gateway glue: the framework's telephony client drives the
// gateway module (headset and hands-free, in pass-through mode) through
// two client sub-systems, SUB_AG for the connection and its AT bytes and
// SUB_SCO for the audio link. The AT dialogue is the client's: the bytes
// cross unchanged both ways, save "AT+BVRA", which is refused here.
#pragma once

#include <cstdint>

#include "bta/ag/bta_ag_api.h"
#include "bta/ag/bta_ag_co.h"
#include "platform/gki/gki.h"

struct tBTUI_DEV_RECORD;
struct tBTM_ROLE_SWITCH_CMPL;

#define BTAPP_AG_MAIL_EVT 0x0205
#define BTAPP_AG_AT_DATA_EVT 32  // AT bytes from the peer (mail only)
#define BTAPP_AG_NUM_LISTENERS 2
#define BTAPP_AG_LISTENER_HF 0
#define BTAPP_AG_LISTENER_HS 1
#define BTAPP_AG_NO_DATA 0xFFFF
#define BTAPP_AG_SEC_MASK 0x36
#define BTAPP_AG_SERVICES (BTA_HSP_SERVICE_MASK | BTA_HFP_SERVICE_MASK)
#define BTAPP_AG_FEATURES 0x101E2
#define BTAPP_AG_SVC_HS 5
#define BTAPP_AG_SVC_HF 6
#define BTAPP_AG_GAIN_MAX 15
#define BTAPP_AG_FM_AUDIO_REQUESTED 2  // fm_audio_state once audio was asked for FM

struct tBTAPP_AG_CONN_INFO {
  BD_ADDR bd_addr;
  UINT16 ag_handle;
  tGKI_BUF_QUEUE tx_q;  // AT mail waiting for the data channel
  INT32 channel;        // the client's channel; -1 when not bound
  INT32 data_handle;    // BTAPP_AG_NO_DATA until the data channel is up
  UINT8 app_id;
  UINT8 outgoing;
  UINT8 disc_req;
  UINT8 audio_up;
  UINT8 service_id;
};
extern tBTAPP_AG_CONN_INFO btapp_ag_conn_info_tbl;

struct tBTAPP_AG_LISTENER_INFO {
  INT32 ctrl_handle;
  INT32 channel;  // -1 when free
  UINT8 in_use;
  BD_ADDR bd_addr;
  UINT16 ag_handle;
};
extern tBTAPP_AG_LISTENER_INFO btapp_ag_listener_info_tbl[BTAPP_AG_NUM_LISTENERS];

struct tBTUI_AG_CB {
  UINT8 enabled;
  UINT16 handle;  // the registration's
  UINT8 opened;
  UINT8 audio_open;
  UINT8 spk_gain;  // 0 to 15
  UINT8 mic_gain;
  // The FM route: a connection the FM side asked for, whose audio goes to
  // the radio and not to the telephony client.
  UINT8 fm_route;
  UINT16 fm_open_handle;  // the handle of the last open event
  UINT8 fm_audio_state;
  UINT8 vr_state;  // voice recognition: nothing in this system sets it
};
extern tBTUI_AG_CB btui_ag_cb;

extern int btapp_ag_kvlif_chdl;
extern int btapp_ag_sco_chdl;

void btapp_ag_enable();
void btapp_ag_disable();
UINT8 BTAPP_AgHandleEvents(BT_HDR* p_msg);
void btui_ag_cback(tBTA_AG_EVT event, tBTA_AG* p_data);
BOOLEAN btapp_ag_service_connected(const BD_ADDR bd_addr, UINT8 service_id);

void btapp_ag_on_rx_ctrl(int handle, uint16_t msg_id, const uint8_t* p, uint16_t len);
void btapp_ag_on_rx_data(int data_handle, const uint8_t* p, int len);
void btapp_ag_on_rx_sco_ctrl(int handle, uint16_t msg_id, const uint8_t* p, uint16_t len);
void btapp_ag_on_rx_sco_data(int data_handle, const uint8_t* p, int len);

void reverse_bdaddr(const UINT8* src, UINT8* dst);
UINT16 btapp_ag_skt_to_handle(int channel);
int btapp_ag_handle_to_rf_chan(UINT16 handle);
// 1 when the text ends with an OK or ERROR result, 2 when it is a +CME
// ERROR, else 0.
int get_response_type(const char* text, int len);
// 0 when listener entry `index` is free; 1 when it is in use or names no
// entry of the table.
int get_free_listener(int index);
void btapp_remove_ag_conn_attempt(const BD_ADDR bd_addr);
void btapp_ag_on_skt_disconnect();
void btapp_ag_do_sco_switch(const tBTAPP_AG_CONN_INFO* p_conn);

// Opens the gateway toward a device the handset knows. With fm_route the
// connection's audio is the FM side's (opened at the service-level
// connection, not reported to the SCO client). 0 when a connection was
// opened before and nothing starts; 1 when the open was asked for.
UINT8 btapp_ag_connect_device(const tBTUI_DEV_RECORD* p_device, UINT8 fm_route);
// One step of the speaker or microphone gain of the application (within
// 0 to 15), sent to the peer.
void btapp_ag_change_spk_volume(UINT8 app_id, BOOLEAN up);
void btapp_ag_change_mic_volume(UINT8 app_id, BOOLEAN up);
// The device becomes the one default headset of the device database.
void btapp_ag_set_device_default_headset(tBTUI_DEV_RECORD* p_device);
// The device may use the headset and hands-free services without asking.
void btapp_ag_set_audio_device_authorized(tBTUI_DEV_RECORD* p_device);
// A role switch completed: audio opens on the bound connection to that peer.
void btapp_ag_on_btm_role_switch_complete(const tBTM_ROLE_SWITCH_CMPL* p_event);
// DTUN_SIG_AG_DUALHF_SLC_UP for the peer.
void btapp_ag_dualhf_notify_slc_up(const BD_ADDR bd_addr);
// 1 when no voice recognition is active, else 0.
UINT8 btapp_ag_find_active_vr();
// Ends active voice recognition at the peer (BVRA 0) for the application.
void btapp_ag_disable_vr(UINT8 app_id);
// Logs the first bytes (at most five) of a buffer of len bytes.
void coredump(const UINT8* p, int len);

// The gateway module's call-outs as this glue answers them
// (bta_co/bta_ag_co.cc); btapp_ag_enable installs them.
extern const tBTA_AG_CO_HOOKS btapp_ag_co_hooks;
