// GAP's interface to the modules above it: byte- or buffer-stream
// connections over one L2CAP channel on a PSM of the caller's choice, and
// the device manager's discovery, mode, naming and security services
// under one prefix with GAP's own status numbers.
#pragma once

#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btm/btm_sec_cback.h"
#include "stack/l2cap/l2c_api.h"

// ---- connection results and events ----
#define GAP_INVALID_HANDLE 0xFFFF
#define GAP_MAX_CONNECTIONS 8
#define GAP_ERR_BAD_HANDLE 0x010E
#define GAP_ERR_BUF_OFFSET 0x010F
#define GAP_ERR_BAD_STATE 0x0110
#define GAP_NO_DATA_AVAIL 0x0111
#define GAP_ERR_CONGESTED 0x0110
#define GAP_ERR_NO_BUF 0x0112

#define GAP_EVT_CONN_OPENED 0x0100
#define GAP_EVT_CONN_CLOSED 0x0101
#define GAP_EVT_CONN_DATA_AVAIL 0x0102
#define GAP_EVT_CONN_CONGESTED 0x0103
#define GAP_EVT_CONN_UNCONGESTED 0x0104

#define GAP_DATA_BUF_OFFSET 15

typedef void(tGAP_CONN_CALLBACK)(UINT16 gap_handle, UINT16 event);

// ---- device services: statuses and events ----
#define GAP_SUCCESS 0x0000
#define GAP_ERR_NOT_SUPPORTED 0x0101
#define GAP_EOINQDB 0x0102
#define GAP_ERR_BUSY 0x0103
#define GAP_ERR_NO_CTRL_BLK 0x0104
#define GAP_ERR_ILL_MODE 0x0107
#define GAP_ERR_ILL_INQ_TIME 0x0108
#define GAP_ERR_ILL_PARM 0x0109
#define GAP_CMD_INITIATED 0x010B
#define GAP_DEVICE_NOT_UP 0x010C
#define GAP_BAD_BD_ADDR 0x010D
#define GAP_ERR_NOT_FOUND 0x0111
#define GAP_ERR_PROCESSING 0x0114
#define GAP_ERR_TIMEOUT 0x0115

#define GAP_EVT_INQUIRY_RESULTS 1
#define GAP_EVT_INQUIRY_COMPLETE 2
#define GAP_EVT_DISCOVERY_COMPLETE 3
#define GAP_EVT_REM_NAME_COMPLETE 4
#define GAP_EVT_FIND_ADDR_COMPLETE 5

#define GAP_SET_COD_MAJOR_MINOR 0x01
#define GAP_SET_COD_SERVICE_CLASS 0x02
#define GAP_CLR_COD_SERVICE_CLASS 0x04
#define GAP_SET_COD_ALL 0x08
#define GAP_INIT_COD 0x0A

#define GAP_MAX_NAME_LEN 249

typedef void(tGAP_CALLBACK)(UINT16 event, void* p_data);

struct tGAP_INQ_CMPL {
  UINT16 status;
  UINT8 num_results;
};

struct tGAP_FINDADDR_RESULTS {
  UINT16 status;
  BD_ADDR bd_addr;
};

struct tGAP_COD {
  UINT16 service;
  UINT8 major;
  UINT8 minor;
};

// ---- set-up ----
void GAP_Init();
UINT8 GAP_SetTraceLevel(UINT8 new_level);

// ---- connections ----
UINT16 GAP_ConnOpen(const char* p_serv_name, UINT8 service_id, BOOLEAN is_server, const BD_ADDR p_rem_bda, UINT16 psm,
                    const tL2CAP_CHNL_CFG* p_cfg, UINT16 security, UINT8 chan_mode_mask, tGAP_CONN_CALLBACK* p_cb);
UINT16 GAP_ConnClose(UINT16 gap_handle);
UINT16 GAP_ConnReadData(UINT16 gap_handle, UINT8* p_data, UINT16 max_len, UINT16* p_len);
UINT16 GAP_GetRxQueueCnt(UINT16 handle, UINT32* p_rx_queue_count);
UINT16 GAP_ConnBTRead(UINT16 gap_handle, BT_HDR** pp_buf);
UINT16 GAP_ConnWriteData(UINT16 gap_handle, const UINT8* p_data, UINT16 max_len, UINT16* p_len);
UINT16 GAP_ConnBTWrite(UINT16 gap_handle, BT_HDR* p_buf);
UINT16 GAP_ConnReconfig(UINT16 gap_handle, const tL2CAP_CHNL_CFG* p_cfg);
UINT16 GAP_ConnSetIdleTimeout(UINT16 gap_handle, UINT16 timeout);
UINT8* GAP_ConnGetRemoteAddr(UINT16 gap_handle);
UINT16 GAP_ConnGetRemMtuSize(UINT16 gap_handle);
UINT16 GAP_ConnGetL2CAPCid(UINT16 gap_handle);

// ---- device services ----
UINT16 GAP_ReadLocalDeviceInfo();
UINT16 GAP_StartInquiry(tBTM_INQ_PARMS* p_inq_parms, UINT32 param, tGAP_CALLBACK* p_results_cb);
UINT16 GAP_StartPeriodicInquiry(tBTM_INQ_PARMS* p_inq_parms, UINT16 min_time, UINT16 max_time, UINT32 param);
UINT16 GAP_CancelInquiry();
UINT16 GAP_CancelPeriodicInquiry();
UINT16 GAP_GetFirstInquiryResult(tBTM_INQ_RESULTS* p_results);
UINT16 GAP_GetNextInquiryResult(tBTM_INQ_RESULTS* p_results);
UINT16 GAP_StartDiscovery(tGAP_CALLBACK* p_callback);
void GAP_SetDiscoveryParams(UINT16 num_uuid, const tSDP_UUID_VALUE* p_uuid_list, UINT16 num_attr,
                            const UINT16* p_attr_list);
UINT16 GAP_GetRemoteDeviceName(const BD_ADDR addr, tGAP_CALLBACK* callback);
UINT16 GAP_SetConnectableMode(UINT16 mode, UINT16 duration, UINT16 interval);
UINT16 GAP_SetDiscoverableMode(UINT16 mode, UINT16 duration, UINT16 interval);
UINT16 GAP_ReadConnectableMode(UINT16* duration, UINT16* interval);
UINT16 GAP_ReadDiscoverableMode(UINT16* duration, UINT16* interval);
UINT16 GAP_SetPairableMode(UINT16 mode, BOOLEAN connect_only_pairable);
UINT16 GAP_ReadDeviceClass(tGAP_COD* p_cod);
UINT16 GAP_SetDeviceClass(tGAP_COD* p_cod, UINT8 cmd);
UINT16 GAP_FindAddrByName(const char* p_name, tBTM_INQ_PARMS* p_inq_parms, tGAP_CALLBACK* p_addr_cb,
                          UINT8* p_bd_addr);
void GAP_AuthorizeRsp(const BD_ADDR bd_addr, UINT8 res, const UINT32* p_trusted_mask);
void GAP_PinRsp(const BD_ADDR bd_addr, UINT8 res, UINT8 pin_len, const UINT8* p_pin, const UINT32* trusted_mask);
BOOLEAN GAP_SecRegister(const tBTM_SEC_CALLBACKS* p_cb_info);
UINT16 GAP_Bond(const BD_ADDR bd_addr, UINT8 pin_len, const UINT8* p_pin, const UINT32* trusted_mask);
void GAP_SetSecurityMode(UINT8 sec_mode);
