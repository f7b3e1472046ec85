// The printing client glue: the framework's printing service (sub-system
// SUB_PR, one client) enables the printing client, reads a printer's
// capabilities and prints files; the glue hands the client's events back.
// Requests and events carry nested records in the bulk encoding below
// (little-endian, no gaps): byte; int32; string (int32 length counting
// the terminating NUL, 0 for none, at most 128 on sending); fixed byte
// array (int32 length, bytes); optional record (int32 flag, then the
// record's fixed bytes). Daemon-side addresses are sent as 1 (present)
// or 0, never as their value.
#pragma once

#include <atomic>

#include "bta/pr/bta_pr_api.h"
#include "platform/gki/gki.h"

#define BTAPP_PR_STR_MAX 128
#define BTAPP_PR_EVT_REC_LEN 212
#define BTAPP_PR_BI_CAPS_LEN 48
#define BTAPP_PR_IMG_DESC_LEN 24
#define BTAPP_PR_ATT_FMT_LEN 32
#define BTAPP_PR_BP_ATTR_LEN 452
#define BTAPP_PR_BP_PARAMS_LEN 52
#define BTAPP_PR_PAYLOAD_MAX 4110

struct tBTUI_PR_CB {
  BOOLEAN enabled;
  UINT32 last_bytes;   // the byte count of the last progress event
  BOOLEAN abort_req;
  BOOLEAN caps_detail;  // log the next capabilities in detail
};
extern tBTUI_PR_CB btui_pr_cb;
extern std::atomic<int> kvl_if_pr_handle;

// The names of the document-format bits.
extern const char* const btapp_pr_type_tbl[10];

void btapp_pr_init();
void btapp_pr_enable();
void btapp_pr_abort();
void btapp_pr_get_printer_caps(const BD_ADDR bd_addr);
int btapp_pr_get_file_size();
int btapp_act_print_file();

// Client messages (the client interface's thread) and the printing
// client's events (the stack task).
void btapp_pr_on_rx_ctrl(int handle, uint16_t msg_id, const uint8_t* p, uint16_t len);
void btui_pr_cback(UINT8 event, tBTA_PR* p_data);
