// The SIM access server module: starts and stops the SAP server, publishes
// its record, negotiates the message size, keeps the card and reader
// status and passes the card operations to the platform's call-outs.
#pragma once

#include "platform/gki/gki.h"

#ifndef BTA_ID_SC
#define BTA_ID_SC 17
#endif

// Card status.
#define BTA_SC_CARD_UNKNOWN_ERROR 0
#define BTA_SC_CARD_RESET 1
#define BTA_SC_CARD_NOT_ACCESSIBLE 2
#define BTA_SC_CARD_REMOVED 3
#define BTA_SC_CARD_INSERTED 4
#define BTA_SC_CARD_RECOVERED 5
typedef UINT8 tBTA_SC_CARD_STATUS;

// Client events.
#define BTA_SC_ENABLE_EVT 0
#define BTA_SC_OPEN_EVT 1
#define BTA_SC_CLOSE_EVT 2
#define BTA_SC_DISABLE_EVT 3
typedef UINT8 tBTA_SC_EVT;

struct tBTA_SC_OPEN {
  BD_ADDR bd_addr;
};
// status: 0 when the server runs, else the SAP engine's error (the
// server did not start and the module is not enabled).
struct tBTA_SC_ENABLE {
  UINT8 status;
};
union tBTA_SC {
  tBTA_SC_OPEN open;
  tBTA_SC_ENABLE enable;
};
typedef void(tBTA_SC_CBACK)(tBTA_SC_EVT event, tBTA_SC* p_data);

#define BTA_SC_SERVICE_NAME_LEN 32

void BTA_ScEnable(UINT8 sec_mask, const char* p_service_name, UINT8 reader_id, UINT16 reader_flags,
                  UINT16 min_msg_size, UINT16 max_msg_size, tBTA_SC_CBACK* p_cback);
void BTA_ScDisable();
void BTA_ScClose(UINT8 type);
void BTA_ScCardStatus(tBTA_SC_CARD_STATUS status);
void BTA_ScReaderStatus(UINT8 status);

// Call-ins of the platform.
void bta_sc_ci_sim_on(UINT16 result);
void bta_sc_ci_sim_off(UINT16 result);
void bta_sc_ci_sim_reset(UINT16 result);
void bta_sc_ci_atr(UINT16 status, const UINT8* p_atr, UINT16 len);
void bta_sc_ci_apdu(UINT16 status, const UINT8* p_apdu, UINT16 len);

// Call-outs, implemented by the adaptation layer (or a test through the hooks).
void bta_sc_co_sim_open();
void bta_sc_co_sim_close();
void bta_sc_co_sim_on();
void bta_sc_co_sim_off();
void bta_sc_co_sim_reset();
void bta_sc_co_atr();
void bta_sc_co_apdu(const UINT8* p_apdu, UINT16 len, UINT16 max_msg_size);
struct tBTA_SC_CO_HOOKS {
  void (*event)(const char* name);
  void (*apdu)(const UINT8* p_apdu, UINT16 len, UINT16 max_msg_size);
};
void bta_sc_co_set_hooks(const tBTA_SC_CO_HOOKS* p_hooks);

// The module's handler (in the stack task) and its registration.
BOOLEAN bta_sc_hdl_event(BT_HDR* p_msg);
