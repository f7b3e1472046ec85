// The picture-sharing glue: the sharing application (sub-system SUB_VESK,
// one client) starts and ends a sharing run and sends files; the glue
// registers with the picture-sharing service, makes the handset
// visible for the run and reports search, connection, transfers and the
// run's end. A push from the peer is taken or refused as the
// "service.zntv.bt.vesk_accept" setting says (1, the default, takes
// it; the peer is paired by then, its name hash proves nothing).
#pragma once

#include <atomic>

#include "bta/busapp/bta_busapp_api.h"
#include "platform/gki/gki.h"

#define BTAPP_VESK_APP_ID 31
#define BTAPP_VESK_APP_NAME "com.zentrova.btvesk"
#define BTAPP_VESK_ACCEPT_PROP "service.zntv.bt.vesk_accept"
#define BTAPP_VESK_SEARCH_SECS 30
#define BTAPP_VESK_STATUS_LEN 266
#define BTAPP_VESK_STATUS_SHORT_LEN 11
#define BTAPP_VESK_PATH_MAX 255

// Kinds of the status record.
#define BTAPP_VESK_TX_PROGRESS 0
#define BTAPP_VESK_RX_PROGRESS 1
#define BTAPP_VESK_TX_DONE 2
#define BTAPP_VESK_RX_DONE 3
#define BTAPP_VESK_TX_MOVED 4
#define BTAPP_VESK_RX_MOVED 5

extern std::atomic<int> kvl_if_vesk_handle;

void btapp_vesk_init();
UINT8 BTAPP_BusappHandleEvents(BT_HDR* p_msg);

// Client messages (the client interface's thread) and the service's
// events (the stack task).
void btapp_vesk_on_rx_ctrl(int handle, uint16_t msg_id, const uint8_t* p, uint16_t len);
void btapp_vesk_cback(UINT8 event, tBTA_BUSAPP* p_data);
