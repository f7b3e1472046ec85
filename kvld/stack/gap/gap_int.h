// GAP's control block: the device services' information blocks and the
// find-address-by-name search, and the connection blocks.
#pragma once

#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"
#include "stack/gap/gap_amp_deps.h"
#include "stack/gap/gap_api.h"

#define GAP_TRACE_LAYER 0x0E
#define GAP_TRACE(sev, ...)                                       \
  do {                                                            \
    if (BT_TRACE_ENABLED(gap_cb.trace_level, (sev)))              \
      LogMsg(TRACE_WORD(GAP_TRACE_LAYER, 0, (sev)), __VA_ARGS__); \
  } while (0)
#define GAP_TRACE_ERROR(...) GAP_TRACE(TRACE_TYPE_ERROR, __VA_ARGS__)
#define GAP_TRACE_WARNING(...) GAP_TRACE(TRACE_TYPE_WARNING, __VA_ARGS__)
#define GAP_TRACE_API(...) GAP_TRACE(TRACE_TYPE_API, __VA_ARGS__)
#define GAP_TRACE_EVENT(...) GAP_TRACE(TRACE_TYPE_EVENT, __VA_ARGS__)
#define GAP_TRACE_DEBUG(...) GAP_TRACE(TRACE_TYPE_DEBUG, __VA_ARGS__)

#define GAP_MAX_BLOCKS 2
#define GAP_INQ_CMPL_EVT_KIND 2

// ---- connections ----
#define GAP_CCB_STATE_IDLE 0
#define GAP_CCB_STATE_LISTENING 1
#define GAP_CCB_STATE_CONN_SETUP 2
#define GAP_CCB_STATE_CFG_SETUP 3
#define GAP_CCB_STATE_CONNECTED 5

#define GAP_CCB_FLAGS_IS_ORIG 0x01
#define GAP_CCB_FLAGS_HIS_CFG_DONE 0x02
#define GAP_CCB_FLAGS_MY_CFG_DONE 0x04
#define GAP_CCB_FLAGS_SEC_DONE 0x08
#define GAP_CCB_FLAGS_CONN_DONE 0x0E

#define GAP_CONN_CRITERIA 0x80000005u
#define GAP_SERVICE_UUID 0x0002
#define GAP_BUF_EVENT 0x1500

struct tGAP_ERTM_INFO {
  UINT8 preferred_mode;
  UINT8 allowed_modes;
  UINT8 user_rx_pool_id;
  UINT8 user_tx_pool_id;
  UINT8 fcr_rx_pool_id;
  UINT8 fcr_tx_pool_id;
};

struct tGAP_CCB {
  UINT8 conn_phase;
  UINT8 con_flags;
  UINT8 service_id;
  UINT16 gap_handle;
  UINT16 l2cap_cid;
  BOOLEAN peer_given;
  BD_ADDR peer_bd;
  UINT16 psm;
  UINT16 peer_mtu;
  BOOLEAN is_congested;
  tGKI_BUF_QUEUE send_queue;
  tGKI_BUF_QUEUE rx_queue;
  UINT32 rx_queue_size;
  tGAP_CONN_CALLBACK* user_cback;
  tL2CAP_CHNL_CFG cfg;
  tGAP_ERTM_INFO ertm_info;
  UINT8 mode;  // the channel's mode once configured
};

struct tGAP_CONN {
  tAMP_APPL_INFO reg_info;
  tGAP_CCB ccb_pool[GAP_MAX_CONNECTIONS];
};

// ---- device services ----
struct tGAP_INFO {
  UINT32 reserved;
  tGAP_CALLBACK* gap_cback;
  UINT32 gap_inq_rslt_parm;
  UINT16 event;  // the operation: 2 inquiry, 3 service discovery, 4 remote name
  UINT8 index;
  BOOLEAN in_use;
};

struct tGAP_FINDADDR_CB {
  tGAP_CALLBACK* p_cback;
  tBTM_INQ_INFO* p_cur_inq;
  tGAP_FINDADDR_RESULTS results;
  char devname[GAP_MAX_NAME_LEN + 1];
  BOOLEAN in_use;
};

struct tGAP_CB {
  tGAP_INFO blk[GAP_MAX_BLOCKS];
  tBTM_CMPL_CB* btm_cback[GAP_MAX_BLOCKS];
  UINT8 trace_level;
  tGAP_FINDADDR_CB findaddr_cb;
  tBTM_INQ_INFO* cur_inqptr;
  tGAP_CONN conn;
};

extern tGAP_CB gap_cb;

void gap_conn_init();
UINT16 gap_convert_btm_status(tBTM_STATUS btm_status);
void gap_find_addr_inq_cb(void* p);
void gap_find_addr_name_cb(void* p);
void gap_inq_results_cb(tBTM_INQ_RESULTS* p_results, UINT8* p_eir);

// Connection callbacks (through the AMP manager's interface).
void gap_connect_ind(const BD_ADDR bd_addr, UINT16 l2cap_cid, UINT16 psm, UINT8 l2cap_id);
void gap_connect_cfm(UINT16 l2cap_cid, UINT16 result);
void gap_config_ind(UINT16 l2cap_cid, tL2CAP_CHNL_CFG* p_cfg);
void gap_config_cfm(UINT16 l2cap_cid, tL2CAP_CHNL_CFG* p_cfg);
void gap_disconnect_ind(UINT16 l2cap_cid, BOOLEAN ack_needed);
void gap_data_ind(UINT16 l2cap_cid, BT_HDR* p_msg);
void gap_congestion_ind(UINT16 lcid, BOOLEAN is_congested);
void gap_sec_check_complete(const UINT8* bd_addr, void* p_ref_data, tBTM_STATUS res);
