// The A/V module: the handset as an A2DP audio source with AVRCP remote
// control (target and controller). API functions and call-ins only post
// messages to the stack task; everything else runs there.
#pragma once

#include "platform/gki/gki.h"
#include "stack/a2d/a2d_api.h"
#include "stack/avrc/avrc_api.h"

// Channels and handles.
typedef UINT8 tBTA_AV_CHNL;
typedef UINT8 tBTA_AV_HNDL;
#define BTA_AV_CHNL_AUDIO 0x40
#define BTA_AV_CHNL_VIDEO 0x80
#define BTA_AV_CHNL_MSK 0xC0
#define BTA_AV_HNDL_MSK 0x3F
#define BTA_AV_NUM_STRS 2
#define BTA_AV_NUM_RCB 4
#define BTA_AV_NUM_LINKS 2
#define BTA_AV_RC_HANDLE_NONE 0xFF

// Features.
typedef UINT16 tBTA_AV_FEAT;
#define BTA_AV_FEAT_RC_TARGET 0x0001
#define BTA_AV_FEAT_RC_CONTROLLER 0x0002
#define BTA_AV_FEAT_PROTECT 0x0004
#define BTA_AV_FEAT_VENDOR 0x0008
#define BTA_AV_FEAT_BROWSE 0x0010
#define BTA_AV_FEAT_REPORT 0x0020
#define BTA_AV_FEAT_METADATA 0x0040
#define BTA_AV_FEAT_MASTER 0x0100
#define BTA_AV_FEAT_ADV_CTRL 0x0200
#define BTA_AV_FEAT_DELAY_RPT 0x0400
#define BTA_AV_FEAT_NO_SCO_SUSPEND 0x8000

// Status.
typedef UINT8 tBTA_AV_STATUS;
#define BTA_AV_SUCCESS 0
#define BTA_AV_FAIL 1
#define BTA_AV_FAIL_SDP 2
#define BTA_AV_FAIL_STREAM 3
#define BTA_AV_FAIL_RESOURCES 4
#define BTA_AV_FAIL_ROLE 5

// Callback events.
#define BTA_AV_ENABLE_EVT 0
#define BTA_AV_REGISTER_EVT 1
#define BTA_AV_OPEN_EVT 2
#define BTA_AV_CLOSE_EVT 3
#define BTA_AV_START_EVT 4
#define BTA_AV_STOP_EVT 5
#define BTA_AV_PROTECT_REQ_EVT 6
#define BTA_AV_PROTECT_RSP_EVT 7
#define BTA_AV_RC_OPEN_EVT 8
#define BTA_AV_RC_CLOSE_EVT 9
#define BTA_AV_REMOTE_CMD_EVT 10
#define BTA_AV_REMOTE_RSP_EVT 11
#define BTA_AV_VENDOR_CMD_EVT 12
#define BTA_AV_VENDOR_RSP_EVT 13
#define BTA_AV_RECONFIG_EVT 14
#define BTA_AV_SUSPEND_EVT 15
#define BTA_AV_PENDING_EVT 16
#define BTA_AV_META_MSG_EVT 17
#define BTA_AV_REJECT_EVT 18
#define BTA_AV_RC_FEAT_EVT 19
typedef UINT8 tBTA_AV_EVT;

// EDR bits of the open event.
#define BTA_AV_EDR_2MBPS 0x01
#define BTA_AV_EDR_3MBPS 0x02

struct tBTA_AV_ENABLE {
  tBTA_AV_FEAT features;
};
struct tBTA_AV_REGISTER {
  tBTA_AV_CHNL chnl;
  tBTA_AV_HNDL hndl;
  UINT8 app_id;
  tBTA_AV_STATUS status;
};
struct tBTA_AV_OPEN {
  tBTA_AV_CHNL chnl;
  tBTA_AV_HNDL hndl;
  BD_ADDR bd_addr;
  tBTA_AV_STATUS status;
  BOOLEAN starting;
  UINT8 edr;
};
struct tBTA_AV_CLOSE {
  tBTA_AV_CHNL chnl;
  tBTA_AV_HNDL hndl;
};
struct tBTA_AV_START {
  tBTA_AV_CHNL chnl;
  tBTA_AV_HNDL hndl;
  tBTA_AV_STATUS status;
  BOOLEAN initiator;
  BOOLEAN suspending;
};
// Also the record of the stop event (initiator and status not set).
struct tBTA_AV_SUSPEND {
  tBTA_AV_CHNL chnl;
  tBTA_AV_HNDL hndl;
  BOOLEAN initiator;
  tBTA_AV_STATUS status;
};
struct tBTA_AV_PROTECT_REQ {
  tBTA_AV_CHNL chnl;
  tBTA_AV_HNDL hndl;
  UINT8* p_data;
  UINT16 len;
};
struct tBTA_AV_PROTECT_RSP {
  tBTA_AV_CHNL chnl;
  tBTA_AV_HNDL hndl;
  UINT8* p_data;
  UINT16 len;
  UINT8 err_code;
};
struct tBTA_AV_RC_OPEN {
  UINT8 rc_handle;
  tBTA_AV_FEAT peer_features;
  BD_ADDR peer_addr;
  tBTA_AV_STATUS status;
};
struct tBTA_AV_RC_CLOSE {
  UINT8 rc_handle;
  BD_ADDR peer_addr;
};
struct tBTA_AV_REMOTE_CMD {
  UINT8 rc_handle;
  UINT8 rc_id;
  UINT8 key_state;
  UINT8 len;
  UINT8* p_data;
  tAVRC_HDR hdr;
  UINT8 label;
};
struct tBTA_AV_REMOTE_RSP {
  UINT8 rc_handle;
  UINT8 rc_id;
  UINT8 key_state;
  UINT8 rsp_code;
  UINT8 label;
};
struct tBTA_AV_VENDOR {
  UINT8 rc_handle;
  UINT16 len;
  UINT8 label;
  UINT8 code;
  UINT32 company_id;
  UINT8* p_data;
};
struct tBTA_AV_RECONFIG {
  tBTA_AV_CHNL chnl;
  tBTA_AV_HNDL hndl;
  tBTA_AV_STATUS status;
};
struct tBTA_AV_PEND {
  BD_ADDR bd_addr;
};
struct tBTA_AV_REJECT {
  BD_ADDR bd_addr;
  tBTA_AV_HNDL hndl;
};
struct tBTA_AV_RC_FEAT {
  UINT8 rc_handle;
  tBTA_AV_FEAT peer_features;
};

union tBTA_AV {
  tBTA_AV_CHNL chnl;
  tBTA_AV_ENABLE enable;
  tBTA_AV_REGISTER registr;
  tBTA_AV_OPEN open;
  tBTA_AV_CLOSE close;
  tBTA_AV_START start;
  tBTA_AV_SUSPEND suspend;
  tBTA_AV_PROTECT_REQ protect_req;
  tBTA_AV_PROTECT_RSP protect_rsp;
  tBTA_AV_RC_OPEN rc_open;
  tBTA_AV_RC_CLOSE rc_close;
  tBTA_AV_REMOTE_CMD remote_cmd;
  tBTA_AV_REMOTE_RSP remote_rsp;
  tBTA_AV_VENDOR vendor_cmd;
  tBTA_AV_VENDOR vendor_rsp;
  tBTA_AV_RECONFIG reconfig;
  tBTA_AV_PEND pend;
  tBTA_AV_REJECT reject;
  tBTA_AV_RC_FEAT rc_feat;
};
typedef tBTA_AV tBTA_AV_CBACK_DATA;
typedef void(tBTA_AV_CBACK)(tBTA_AV_EVT event, tBTA_AV* p_data);

// Codec information of the call-outs and of a reconfiguration.
#define BTA_AV_CODEC_INFO_LEN 10

void BTA_AvEnable(UINT8 sec_mask, tBTA_AV_FEAT features, tBTA_AV_CBACK* p_cback);
void BTA_AvDisable();
void BTA_AvRegister(tBTA_AV_CHNL chnl, const char* p_service_name, UINT8 app_id);
void BTA_AvDeregister(tBTA_AV_HNDL hndl);
void BTA_AvOpen(const BD_ADDR bd_addr, tBTA_AV_HNDL hndl, BOOLEAN use_rc, UINT8 sec_mask);
void BTA_AvClose(tBTA_AV_HNDL hndl);
void BTA_AvDisconnect(const BD_ADDR bd_addr);
void BTA_AvStart();
void BTA_AvStop(BOOLEAN suspend);
void BTA_AvReconfig(tBTA_AV_HNDL hndl, BOOLEAN suspend, UINT8 sep_info_idx, const UINT8* p_codec_info,
                    UINT8 num_protect, const UINT8* p_protect_info);
void BTA_AvProtectReq(tBTA_AV_HNDL hndl, const UINT8* p_data, UINT16 len);
void BTA_AvProtectRsp(tBTA_AV_HNDL hndl, UINT8 error_code, const UINT8* p_data, UINT16 len);
void BTA_AvRemoteCmd(UINT8 rc_handle, UINT8 label, UINT8 rc_id, UINT8 key_state);
void BTA_AvVendorCmd(UINT8 rc_handle, UINT8 label, UINT8 ctype, const UINT8* p_data, UINT16 len);
void BTA_AvVendorRsp(UINT8 rc_handle, UINT8 label, UINT8 rsp_code, const UINT8* p_data, UINT16 len,
                     UINT32 company_id);
void BTA_AvOpenRc(tBTA_AV_HNDL hndl);
void BTA_AvCloseRc(UINT8 rc_handle);
void BTA_AvMetaCmd(UINT8 rc_handle, UINT8 label, UINT8 cmd_code, BT_HDR* p_pkt);
void BTA_AvMetaRsp(UINT8 rc_handle, UINT8 label, UINT8 rsp_code, BT_HDR* p_pkt);

// Call-ins of the codec call-outs.
void bta_av_ci_setconfig(tBTA_AV_HNDL hndl, UINT8 err_code, UINT8 category, UINT8 num_seid, const UINT8* p_seid,
                         BOOLEAN recfg_needed);
void bta_av_ci_src_data_ready(tBTA_AV_CHNL chnl);

// SBC support routines for the audio path.
void bta_av_sbc_init_up_sample(UINT32 src_sps, UINT32 dst_sps, UINT16 bits, UINT16 n_channels);
int bta_av_sbc_up_sample(const void* p_src, void* p_dst, UINT32 src_samples, UINT32 dst_samples, UINT32* p_ret);
void bta_av_sbc_bld_hdr(BT_HDR* p_buf, UINT16 num_frames);
UINT8 bta_av_sbc_cfg_in_cap(const UINT8* p_cfg, const tA2D_SBC_PARAMS* p_cap);
UINT8 bta_av_sbc_cfg_for_cap(UINT8* p_peer, const tA2D_SBC_PARAMS* p_cap, const tA2D_SBC_PARAMS* p_pref);
