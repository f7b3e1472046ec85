// The SIM access server: one client (a car kit) at a time reaches the
// handset's SIM through SAP messages on an RFCOMM server channel. The
// application module answers each request through the calls below.
#pragma once

#include "platform/gki/gki.h"

// Message ids.
#define SAP_CONNECT_REQ 0x00
#define SAP_CONNECT_RESP 0x01
#define SAP_DISCONNECT_REQ 0x02
#define SAP_DISCONNECT_RESP 0x03
#define SAP_DISCONNECT_IND 0x04
#define SAP_TRANSFER_APDU_REQ 0x05
#define SAP_TRANSFER_APDU_RESP 0x06
#define SAP_TRANSFER_ATR_REQ 0x07
#define SAP_TRANSFER_ATR_RESP 0x08
#define SAP_POWER_SIM_OFF_REQ 0x09
#define SAP_POWER_SIM_OFF_RESP 0x0A
#define SAP_POWER_SIM_ON_REQ 0x0B
#define SAP_POWER_SIM_ON_RESP 0x0C
#define SAP_RESET_SIM_REQ 0x0D
#define SAP_RESET_SIM_RESP 0x0E
#define SAP_TRANSFER_CARD_READER_STATUS_REQ 0x0F
#define SAP_TRANSFER_CARD_READER_STATUS_RESP 0x10
#define SAP_STATUS_IND 0x11
#define SAP_ERROR_RESP 0x12

// Parameter ids.
#define SAP_PARAM_MAX_MSG_SIZE 0
#define SAP_PARAM_CONNECTION_STATUS 1
#define SAP_PARAM_RESULT_CODE 2
#define SAP_PARAM_DISCONNECTION_TYPE 3
#define SAP_PARAM_COMMAND_APDU 4
#define SAP_PARAM_RESPONSE_APDU 5
#define SAP_PARAM_ATR 6
#define SAP_PARAM_CARD_READER_STATUS 7
#define SAP_PARAM_STATUS_CHANGE 8
#define SAP_PARAM_MAX_ID 8

// Connection statuses of CONNECT_RESP.
#define SAP_CONN_OK 0
#define SAP_CONN_ERR 1
#define SAP_CONN_MAX_SIZE_NOT_SUPPORTED 2
#define SAP_CONN_MAX_SIZE_TOO_SMALL 3
#define SAP_CONN_OK_ONGOING_CALL 4
// Disconnection types.
#define SAP_DISCONNECT_GRACEFUL 0
#define SAP_DISCONNECT_IMMEDIATE 1
// Result codes.
#define SAP_RESULT_OK 0
#define SAP_RESULT_NO_REASON 1

// Results of the calls.
#define SAP_SUCCESS 0
#define SAP_ERR_RFCOMM 1
#define SAP_ERR_ALREADY_STARTED 2
#define SAP_ERR_NO_RESOURCES 3
#define SAP_ERR_SECURITY 4

// Events to the application's callback.
#define SAP_RFCOMM_OPEN_EVT 0
#define SAP_RFCOMM_CLOSE_EVT 1
#define SAP_CONNECT_REQ_EVT 2
#define SAP_DISCONNECT_REQ_EVT 3
#define SAP_TRANSFER_APDU_REQ_EVT 4
#define SAP_TRANSFER_ATR_REQ_EVT 5
#define SAP_POWER_SIM_ON_REQ_EVT 6
#define SAP_POWER_SIM_OFF_REQ_EVT 7
#define SAP_RESET_SIM_REQ_EVT 8
#define SAP_CARD_READER_STATUS_REQ_EVT 9

// The data of an event: the client's address (open), the requested
// MaxMsgSize (connect), or the command APDU (a buffer the application
// then owns, its data the APDU).
union tSAP_EVT_DATA {
  const UINT8* bd_addr;
  UINT16 max_msg_size;
  BT_HDR* p_apdu;
};
typedef void(tSAP_CBACK)(UINT8 event, tSAP_EVT_DATA* p_data);

struct tSAP_START_PARAMS {
  tSAP_CBACK* p_cback;
  UINT16 mtu;
  UINT8 scn;
  UINT8 sec_mask;  // raised to authentication, encryption and MITM protection
  const char* service_name;
};

void SAP_Init();
UINT8 SAP_AddRecord(const char* p_service_name, UINT8 scn, UINT32 sdp_handle);
UINT8 SAP_StartServer(const tSAP_START_PARAMS* p_params);
void SAP_StopServer();
void SAP_ConnectRsp(UINT8 conn_status, UINT16 max_msg_size, UINT8 card_status);
void SAP_DisconnectRsp();
void SAP_DisconnectInd(UINT8 disc_type);
void SAP_StatusInd(UINT8 status);
void SAP_TransferApduReq(BT_HDR* p_apdu);
void SAP_TransferApduRsp(UINT8 result, BT_HDR* p_buf);
void SAP_TransferAtrRsp(UINT8 result, BT_HDR* p_buf);
void SAP_PowerSimOffRsp(UINT8 result);
void SAP_PowerSimOnRsp(UINT8 result);
void SAP_ResetSimRsp(UINT8 result);
void SAP_CardReaderStatusRsp(UINT8 result, UINT8 status);
// A buffer for an APDU or ATR of len octets, with room in front for the
// message and parameter headers; null when none is free.
BT_HDR* SAP_GetMsgBuf(UINT16 len);

void sap_proc_btu_event(BT_HDR* p_msg);
void sap_process_timeout();
