// The phonebook server glue: the framework's phonebook service (sub-system
// SUB_PBS, one client) enables and disables the server and answers its
// access requests; the glue hands the server's events to that client and
// answers OBEX authentication itself with the password and user id
// settings. The phonebook itself comes from the contacts database
// (bta_pbs_co_sql.h).
#pragma once

#include <atomic>

#include "bta/pb/bta_pbs_api.h"

// The password answered to a peer's challenge and the user id sent with
// it; read at each answer, never logged.
#define BTUI_PBS_PASSWORD_PROP "service.zntv.bt.pbs_password"
#define BTUI_PBS_PASSWORD_DEFAULT "4826"
#define BTUI_PBS_USERID_PROP "service.zntv.bt.pbs_userid"
#define BTUI_PBS_USERID_DEFAULT "Guest"
#define BTUI_PBS_APP_ID 18
#define BTUI_PBS_ROOT_BUF_LEN 261
#define BTUI_PBS_ACCESS_LEN 526

// Settings written at every enable.
struct tBTUI_PBS_CFG {
  char service_name[BTA_PBS_SERVICE_NAME_LEN + 1];
  UINT8 sec_mask;
  BOOLEAN auth_enabled;
  char realm[BTA_PBS_REALM_LEN + 1];
  UINT8 realm_len;
};
extern tBTUI_PBS_CFG btui_pbs_cfg;

// The glue's state: the server state (0 disabled, 1 enabled, 2 a peer
// connected).
struct tBTUI_PBS_CB {
  std::atomic<UINT8> state{0};
  UINT8 reserved = 0;
};
extern tBTUI_PBS_CB btui_pbs_cb;
extern std::atomic<int> kvl_if_pbs_handle;

void btapp_pbs_init();
void btapp_pbs_disable();
void btapp_pbs_on_rx_enable();
// Client messages (the client interface's thread) and server events (the
// stack task).
void btapp_pbs_on_rx_ctrl(int handle, uint16_t msg_id, const uint8_t* p, uint16_t len);
void btui_pbs_cback(tBTA_PBS_EVT event, tBTA_PBS* p_data);
