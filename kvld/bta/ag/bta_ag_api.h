// The audio gateway: the handset side of the headset and hands-free
// profiles. API functions and call-ins post messages to the stack task;
// the module reports to its client through the registered callback.
#pragma once

#include "platform/gki/gki.h"

// Services (index 0 headset, 1 hands-free) and their mask bits.
#define BTA_AG_HSP 0
#define BTA_AG_HFP 1
#define BTA_AG_NUM_IDX 2
// Each mask below is 1 shifted by the service id: 1 << 5 is 0x20 and 1 << 6 is 0x40.
#define BTA_HSP_SERVICE_ID 5
#define BTA_HFP_SERVICE_ID 6
#define BTA_HSP_SERVICE_MASK 0x00000020
#define BTA_HFP_SERVICE_MASK 0x00000040

#define BTA_AG_PARSE 0
#define BTA_AG_PASS_THROUGH 1

// Local feature bits.
#define BTA_AG_FEAT_3WAY 0x00000001
#define BTA_AG_FEAT_ECNR 0x00000002
#define BTA_AG_FEAT_VREC 0x00000004
#define BTA_AG_FEAT_INBAND 0x00000008
#define BTA_AG_FEAT_VTAG 0x00000010
#define BTA_AG_FEAT_REJECT 0x00000020
#define BTA_AG_FEAT_ECS 0x00000040
#define BTA_AG_FEAT_ECC 0x00000080
#define BTA_AG_FEAT_EXTERR 0x00000100
#define BTA_AG_FEAT_CODEC 0x00000200
#define BTA_AG_FEAT_VOIP 0x00000400
// This bit and the two after it lie above the 0x7FF mask of the +BRSF answer, so the peer is not
// told of them.
#define BTA_AG_FEAT_BTRH 0x00010000
// Hands unknown AT commands to the client instead of refusing them.
#define BTA_AG_FEAT_UNAT 0x00020000
// Call results then send their indicators and rings without opening or closing audio.
#define BTA_AG_FEAT_NOSCO 0x00040000

// Peer feature bits.
#define BTA_AG_PEER_FEAT_ECNR 0x0001
// The positions differ from the local ones: three-way calling is 0x1 there and 0x2 here. Test each
// word with its own set of names.
#define BTA_AG_PEER_FEAT_3WAY 0x0002
#define BTA_AG_PEER_FEAT_CLI 0x0004
#define BTA_AG_PEER_FEAT_VREC 0x0008
#define BTA_AG_PEER_FEAT_VOL 0x0010
#define BTA_AG_PEER_FEAT_ECS 0x0020
#define BTA_AG_PEER_FEAT_ECC 0x0040
#define BTA_AG_PEER_FEAT_VOIP 0x0100

#define BTA_AG_HANDLE_ALL 0xFFFF
// Text fields are declared one larger, for the terminator.
#define BTA_AG_AT_MAX_LEN 512
#define BTA_AG_SERVICE_NAME_LEN 35

// Result codes of BTA_AgResult.
#define BTA_AG_RESULT_SPK 0
#define BTA_AG_RESULT_MIC 1
#define BTA_AG_RESULT_INBAND_RING 2
#define BTA_AG_RESULT_CIND 3
#define BTA_AG_RESULT_BINP 4
#define BTA_AG_RESULT_IND 5
#define BTA_AG_RESULT_BVRA 6
#define BTA_AG_RESULT_CNUM 7
#define BTA_AG_RESULT_BTRH 8
#define BTA_AG_RESULT_CLCC 9
#define BTA_AG_RESULT_COPS 10
#define BTA_AG_RESULT_IN_CALL 11
#define BTA_AG_RESULT_CALL_CONN 12
#define BTA_AG_RESULT_CALL_WAIT 13
#define BTA_AG_RESULT_OUT_CALL_ORIG 14
#define BTA_AG_RESULT_OUT_CALL_ALERT 15
#define BTA_AG_RESULT_OUT_CALL_CONN 16
#define BTA_AG_RESULT_CALL_CANCEL 17
#define BTA_AG_RESULT_END_CALL 18
#define BTA_AG_RESULT_CALL_ACTIVE 19
// The highest code. bta_ag_result drops anything above it, since the codes index two tables of 21
// entries; a new code needs a row in both.
#define BTA_AG_RESULT_TEXT 20

// ok_flag of the result data.
#define BTA_AG_OK_DONE 0
// The text is followed by OK, which ends the answer. With BTA_AG_OK_DONE no OK is sent, so further
// lines can follow.
#define BTA_AG_OK_CONTINUE 1
// The error goes out instead of the text.
#define BTA_AG_OK_ERROR 2

struct tBTA_AG_IND {
  UINT16 id;
  UINT16 value;
};

// Which members are read depends on the result code; the rest are ignored.
struct tBTA_AG_RES_DATA {
  char str[BTA_AG_AT_MAX_LEN + 1];
  tBTA_AG_IND ind;
  // A volume, a caller number's type, or a +BTRH value, where 4 stands for no +BTRH line.
  UINT16 num;
  // Equal to the connection's own handle it asks for audio there, 0 asks for audio to be closed,
  // and another value leaves the audio as it is.
  UINT16 audio_handle;
  // Reaches the peer if it is a hands-free unit that turned extended errors on; others get a plain
  // ERROR.
  UINT16 errcode;
  UINT8 ok_flag;
  BOOLEAN state;
};

// Callback events.
#define BTA_AG_ENABLE_EVT 0
// Events for AT commands must not be 0: the hands-free command table uses 0 for "nothing to
// report".
#define BTA_AG_REGISTER_EVT 1
#define BTA_AG_OPEN_EVT 2
#define BTA_AG_CLOSE_EVT 3
#define BTA_AG_CONN_EVT 4
#define BTA_AG_AUDIO_OPEN_EVT 5
#define BTA_AG_AUDIO_CLOSE_EVT 6
#define BTA_AG_SPK_EVT 7
#define BTA_AG_MIC_EVT 8
#define BTA_AG_AT_CKPD_EVT 9
#define BTA_AG_AT_A_EVT 10
#define BTA_AG_AT_D_EVT 11
#define BTA_AG_AT_CHLD_EVT 12
#define BTA_AG_AT_CHUP_EVT 13
#define BTA_AG_AT_CIND_EVT 14
#define BTA_AG_AT_VTS_EVT 15
#define BTA_AG_AT_BINP_EVT 16
#define BTA_AG_AT_BLDN_EVT 17
#define BTA_AG_AT_BVRA_EVT 18
#define BTA_AG_AT_NREC_EVT 19
#define BTA_AG_AT_CNUM_EVT 20
#define BTA_AG_AT_BTRH_EVT 21
#define BTA_AG_AT_CLCC_EVT 22
#define BTA_AG_AT_COPS_EVT 23
#define BTA_AG_AT_UNAT_EVT 24
#define BTA_AG_AT_CBC_EVT 25
// The CMD names are second names for the same values, so a switch cannot have a case for both.
#define BTA_AG_CMD_VGS_EVT BTA_AG_SPK_EVT
#define BTA_AG_CMD_VGM_EVT BTA_AG_MIC_EVT
#define BTA_AG_CMD_CKPD_EVT BTA_AG_AT_CKPD_EVT
#define BTA_AG_CMD_A_EVT BTA_AG_AT_A_EVT
#define BTA_AG_CMD_D_EVT BTA_AG_AT_D_EVT
#define BTA_AG_CMD_CHLD_EVT BTA_AG_AT_CHLD_EVT
#define BTA_AG_CMD_CHUP_EVT BTA_AG_AT_CHUP_EVT
#define BTA_AG_CMD_CIND_EVT BTA_AG_AT_CIND_EVT
#define BTA_AG_CMD_VTS_EVT BTA_AG_AT_VTS_EVT
#define BTA_AG_CMD_BINP_EVT BTA_AG_AT_BINP_EVT
#define BTA_AG_CMD_BLDN_EVT BTA_AG_AT_BLDN_EVT
#define BTA_AG_CMD_BVRA_EVT BTA_AG_AT_BVRA_EVT
#define BTA_AG_CMD_NREC_EVT BTA_AG_AT_NREC_EVT
#define BTA_AG_CMD_CNUM_EVT BTA_AG_AT_CNUM_EVT
#define BTA_AG_CMD_BTRH_EVT BTA_AG_AT_BTRH_EVT
#define BTA_AG_CMD_CLCC_EVT BTA_AG_AT_CLCC_EVT
#define BTA_AG_CMD_COPS_EVT BTA_AG_AT_COPS_EVT
#define BTA_AG_CMD_OTHER_EVT BTA_AG_AT_UNAT_EVT
#define BTA_AG_CMD_CBC_EVT BTA_AG_AT_CBC_EVT
typedef UINT8 tBTA_AG_EVT;

// The first member of each event structure, so hdr can be read through the union before the event
// is looked at.
struct tBTA_AG_HDR {
  UINT16 handle;
  UINT8 app_id;
};
struct tBTA_AG_OPEN {
  tBTA_AG_HDR hdr;
  BD_ADDR bd_addr;
  UINT8 service_id;
  UINT8 status;
};
#define BTA_AG_SUCCESS 0
#define BTA_AG_FAIL_SDP 1
#define BTA_AG_FAIL_RFCOMM 2
struct tBTA_AG_CONN {
  tBTA_AG_HDR hdr;
  UINT16 peer_feat;
};
// str is the command's argument, cut to BTA_AG_AT_MAX_LEN and terminated. num is its integer
// value, and idx the call index of a +CHLD such as "23", which gives 3.
struct tBTA_AG_VAL {
  tBTA_AG_HDR hdr;
  char str[BTA_AG_AT_MAX_LEN + 1];
  UINT16 num;
  UINT8 idx;
};
union tBTA_AG {
  tBTA_AG_HDR hdr;
  tBTA_AG_OPEN open;
  tBTA_AG_CONN conn;
  tBTA_AG_VAL val;
};
typedef void(tBTA_AG_CBACK)(tBTA_AG_EVT event, tBTA_AG* p_data);

void BTA_AgEnable(UINT8 parse_mode, tBTA_AG_CBACK* p_cback);
void BTA_AgDisable();
void BTA_AgRegister(UINT32 services, UINT8 sec_mask, UINT32 features, const char* p_service_name[2], UINT8 app_id);
void BTA_AgDeregister(UINT16 handle);
void BTA_AgOpen(UINT16 handle, const BD_ADDR bd_addr, UINT8 sec_mask, UINT32 services);
void BTA_AgClose(UINT16 handle);
void BTA_AgAudioOpen(UINT16 handle);
void BTA_AgAudioClose(UINT16 handle);
void BTA_AgResult(UINT16 handle, UINT8 result, const tBTA_AG_RES_DATA* p_data);
void BTA_AgSetCodec(UINT16 handle, UINT16 codec);

// Call-ins of the client.
void bta_ag_ci_rx_write(UINT16 handle, const char* p_data, UINT16 len);
void bta_ag_ci_slc_ready(UINT16 handle);
