// The audio gateway glue's AT command parser: reads one line of AT text
// (a command from a hands-free or headset unit, or an unsolicited result
// of the telephony client), answers the simple hands-free commands itself
// and relays call indications to the connected units.
#pragma once

#include "platform/gki/gki.h"

#define BTAPP_AT_CMD_MAX 512
#define BTAPP_AT_NUM_CONN 2
#define BTAPP_AG_NO_ACTIVE 0xFFFF

// Allowed forms of a table row.
#define BTAPP_AT_PLAIN 0x01
#define BTAPP_AT_SET 0x02
#define BTAPP_AT_READ 0x04
#define BTAPP_AT_TEST 0x08

struct tBTAPP_AT_CMD {
  const char* name;  // "" ends the table
  UINT8 forms;
  UINT8 fmt;
  INT16 min;
  INT16 max;
  UINT8 idx;
};
extern const tBTAPP_AT_CMD btapp_ag_at_hf_cmd[];
extern const tBTAPP_AT_CMD btapp_ag_at_ag_unsol_rsp[];

struct tBTAPP_AT_CONTEXT {
  UINT8 handled;
  char cmd[BTAPP_AT_CMD_MAX];
  UINT8 from_hf;
  UINT8 conn_idx;
  UINT16 ag_handle;
  const tBTAPP_AT_CMD* p_table;
  UINT8 keypad;
  UINT8 slc;
};

// Per-connection values the parser keeps and reads.
struct tBTAPP_AG_DUALHF_CONN {
  UINT8 cmee;      // error reporting
  UINT8 clip;      // calling-line identification
  UINT8 ind_rpt;   // fourth value of +CMER
  UINT8 features;  // low byte of the unit's +BRSF
  bool operator==(const tBTAPP_AG_DUALHF_CONN&) const = default;
};
#define BTAPP_AT_HF_3WAY 0x02
#define BTAPP_AT_HF_RVOL 0x10

struct tBTAPP_AG_DUALHF_CB {
  UINT16 num_bound;  // bound connection records
  UINT8 call_active;
  UINT16 active_conn;  // handle, BTAPP_AG_NO_ACTIVE for none
  tBTAPP_AG_DUALHF_CONN conn[BTAPP_AT_NUM_CONN];
};
extern tBTAPP_AG_DUALHF_CB btapp_ag_dualhf_cb;

// The two connections the parser answers and relays to: the audio
// gateway handle (0 for none), whether audio is up, and the service id
// (5 headset, 6 hands-free). Filled by whoever drives the parser.
struct tBTAPP_AT_CONN {
  UINT16 ag_handle;
  UINT8 audio_up;
  UINT8 service_id;
};
extern tBTAPP_AT_CONN btapp_at_conn[BTAPP_AT_NUM_CONN];

void btapp_at_parse(tBTAPP_AT_CONTEXT* p_ctx, const char* p_text, UINT16 len);
void btapp_at_handle_set_cmd(tBTAPP_AT_CONTEXT* p_ctx, const char* p_arg, UINT16 len, UINT8 idx);
void btapp_at_handle_read_cmd(tBTAPP_AT_CONTEXT* p_ctx, const char* p_text, UINT16 len, UINT8 idx);
void btapp_at_handle_test_cmd(tBTAPP_AT_CONTEXT* p_ctx, const char* p_text, UINT16 len, UINT8 idx);
void btapp_at_handle_evt(tBTAPP_AT_CONTEXT* p_ctx, const char* p_text, UINT16 len, UINT8 idx);

// Where answers go: bta_ag_ci_rx_write unless a test takes them.
typedef void(tBTAPP_AT_WRITE)(UINT16 handle, const char* p_data, UINT16 len);
void btapp_at_set_writer(tBTAPP_AT_WRITE* p_write);
