// The data gateway: RFCOMM serial services (serial port, dial-up
// networking, fax, LAN access) whose data and modem signals the client
// moves itself through the call-outs and call-ins.
#pragma once

#include "platform/gki/gki.h"

#ifndef BTA_ID_DG
#define BTA_ID_DG 4
#endif

#define BTA_SPP_SERVICE_ID 1
#define BTA_DUN_SERVICE_ID 2
#define BTA_FAX_SERVICE_ID 3
#define BTA_LAP_SERVICE_ID 4
#define BTA_DG_SERVICE_NAME_LEN 35
#define BTA_DG_NUM_SCB 5

// Data-path options (low nibble client to peer, high nibble peer to client).
#define BTA_DG_RX_PUSH_BUF 0x01
#define BTA_DG_RX_PULL 0x02
#define BTA_DG_TX_PUSH 0x00
#define BTA_DG_TX_PUSH_BUF 0x10
#define BTA_DG_TX_PULL 0x20

// Modem signals of the call-in and call-out words.
#define BTA_DG_DTRDSR 0x01
#define BTA_DG_RTSCTS 0x02
#define BTA_DG_RI 0x04
#define BTA_DG_CD 0x08

#define BTA_DG_ENABLE_EVT 0
#define BTA_DG_LISTEN_EVT 1
#define BTA_DG_OPENING_EVT 2
#define BTA_DG_OPEN_EVT 3
#define BTA_DG_CLOSE_EVT 4
typedef UINT8 tBTA_DG_EVT;

struct tBTA_DG_LISTEN {
  UINT16 handle;
  UINT8 app_id;
};
struct tBTA_DG_OPEN {
  BD_ADDR bd_addr;
  UINT16 handle;
  UINT8 service;
  UINT8 app_id;
};
union tBTA_DG {
  tBTA_DG_LISTEN listen;
  tBTA_DG_LISTEN opening;
  tBTA_DG_OPEN open;
  tBTA_DG_LISTEN close;
};
typedef void(tBTA_DG_CBACK)(tBTA_DG_EVT event, tBTA_DG* p_data);

void BTA_DgEnable(tBTA_DG_CBACK* p_cback);
void BTA_DgDisable();
void BTA_DgListen(UINT8 service, UINT8 sec_mask, const char* p_service_name, UINT8 app_id);
void BTA_DgOpen(const BD_ADDR bd_addr, UINT8 service, UINT8 sec_mask, const char* p_service_name, UINT8 app_id);
void BTA_DgClose(UINT16 handle);
void BTA_DgShutdown(UINT16 handle);

// Call-ins, by RFCOMM port handle.
void bta_dg_ci_tx_ready(UINT16 port_handle);
void bta_dg_ci_rx_ready(UINT16 port_handle);
void bta_dg_ci_tx_flow(UINT16 port_handle, BOOLEAN enable);
void bta_dg_ci_rx_writebuf(UINT16 port_handle, BT_HDR* p_buf);
void bta_dg_ci_control(UINT16 port_handle, UINT8 signals, UINT8 values);
void bta_dg_ci_rx_write(UINT16 port_handle);

// Call-outs, implemented by the adaptation layer (or a test through the hooks).
UINT8 bta_dg_co_init(UINT16 port_handle, UINT8 app_id);
void bta_dg_co_open(UINT16 port_handle, UINT8 app_id, UINT8 service, UINT16 mtu);
void bta_dg_co_close(UINT16 port_handle, UINT8 app_id);
void bta_dg_co_control(UINT16 port_handle, UINT8 app_id, UINT8 signals, UINT8 values);
void bta_dg_co_rx_flow(UINT16 port_handle, UINT8 app_id, BOOLEAN on);
void bta_dg_co_rx_path(UINT16 port_handle, UINT8 app_id, UINT16 mtu);
void bta_dg_co_tx_path(UINT16 port_handle, UINT8 app_id);
void bta_dg_co_tx_write(UINT16 port_handle, UINT8 app_id, const UINT8* p_data, UINT16 len);
void bta_dg_co_tx_writebuf(UINT16 port_handle, UINT8 app_id, BT_HDR* p_buf);  // takes the buffer
struct tBTA_DG_CO_HOOKS {
  UINT8 (*init)(UINT16 port, UINT8 app_id);
  void (*event)(const char* what, UINT16 port, UINT32 a, UINT32 b);
  void (*tx_write)(UINT16 port, const UINT8* p_data, UINT16 len);
  void (*tx_writebuf)(UINT16 port, BT_HDR* p_buf);
};
void bta_dg_co_set_hooks(const tBTA_DG_CO_HOOKS* p_hooks);

BOOLEAN bta_dg_hdl_event(BT_HDR* p_msg);
