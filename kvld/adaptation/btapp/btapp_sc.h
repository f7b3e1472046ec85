// The SIM access glue: the framework's SIM access client switches the
// SIM access server on and off and reports SIM and card status; the
// server's call-outs have no card behind them.
#pragma once

#include "platform/gki/gki.h"

#define BTAPP_SC_CONN_NONE 0
#define BTAPP_SC_CONN_OPEN 1
#define BTAPP_SC_CONN_RESET_HELD 2
#define BTAPP_SC_CONN_RESET 3

#define BTAPP_SC_CARD_ON 0
#define BTAPP_SC_CARD_OFF 1
#define BTAPP_SC_CARD_REMOVED 2

struct tBTAPP_SC_CB {
  int client_handle;
  UINT8 enabled;
  UINT8 conn_state;
  UINT8 card_state;
  UINT8 call_active;
};
extern tBTAPP_SC_CB btapp_sc_cb;
extern const UINT8 btapp_sc_atr[5];

void btapp_sc_init();
void btapp_sc_enable();
void btapp_sc_disable();
void btapp_sc_close(UINT8 type);
void btapp_sc_card_insert();
void btapp_sc_card_remove();
void btapp_sc_card_reset();
void btapp_sc_call_state(UINT8 active);
void btapp_sc_refresh();
void btapp_sc_on_rx_ctrl(int handle, uint16_t msg_id, const uint8_t* p, uint16_t len);
