// The file transfer server glue: the framework's file transfer service
// (sub-system SUB_FTPS, one client) enables and disables the server,
// closes its connection and answers its access requests; the glue hands
// the module's events to that client and answers OBEX authentication
// itself with the password setting.
#pragma once

#include <atomic>

#include "bta/ft/bta_ft_api.h"
#include "platform/gki/gki.h"

// The root folder of the served tree, and the password that answers a
// peer's authentication (empty by default). The password is read at each
// answer and never logged.
#define BTUI_FTS_ROOT_PROP "service.zntv.bt.FTS_ROOT_FOLDER"
#define BTUI_FTS_ROOT_DEFAULT "/mnt/sdcard"
#define BTUI_FTS_PASSWORD_PROP "service.zntv.bt.fts_password"
#define BTUI_FTS_PASSWORD_DEFAULT ""
#define BTUI_FTS_APP_ID 4
#define BTUI_FTS_ROOT_BUF_LEN 261

// Settings of the server in the application configuration.
struct tBTUI_FTS_CFG {
  char service_name[BTA_FTS_SERVICE_NAME_LEN + 1];
  UINT8 sec_mask;
  BOOLEAN auth_enabled;
  char realm[BTA_FTS_MAX_REALM_LEN + 1];
};
extern tBTUI_FTS_CFG btui_fts_cfg;

// Transfer progress: bytes so far, the reference tick (10 ms ticks) and
// the bytes at that tick.
struct tBTUI_FTS_CB {
  UINT32 bytes_transferred;
  UINT32 ref_tick;
  UINT32 bytes_at_ref;
};
extern tBTUI_FTS_CB btui_fts_cb;
extern std::atomic<int> kvl_if_fts_handle;

void btapp_fts_init();
void btapp_fts_disable();
UINT8 BTAPP_FtsHandleEvents(BT_HDR* p_msg);

// Client messages (the client interface's thread) and module events (the
// stack task).
void btapp_fts_on_rx_ctrl(int handle, uint16_t msg_id, const uint8_t* p, uint16_t len);
void btui_fts_cback(tBTA_FTS_EVT event, tBTA_FTS* p_data);

// Tests: the tick counter the progress pacing reads (nullptr: the kernel's).
void btapp_fts_set_tick_source(UINT32 (*p_tick)());
