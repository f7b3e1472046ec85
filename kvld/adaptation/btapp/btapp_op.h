// The object push client and server glue: the framework drives both
// modules through DTUN methods 27 to 37 and hears them through signals
// 67 to 80. The server asks the framework before it takes a push or
// serves a pull, unless this connection already refused that kind.
#pragma once

#include <string>

#include "adaptation/kvl-if/server/kvl_ifs_dtun.h"
#include "bta/op/bta_op_api.h"
#include "bta/op/bta_opc_api.h"
#include "platform/gki/gki.h"

#define BTUI_OP_PATH_MAX 512
#define BTUI_OP_NAME_MAX 255
#define BTUI_OP_EXCH_FOLDER_DEFAULT "/data/data/com.zentrova.bt.app.opp/"
#define BTUI_OP_OWNER_VCARD_DEFAULT "op_default.vcf"
#define BTUI_OPS_FORMATS 0x75

// The settings of both, shared with the stack task under one lock.
struct tBTUI_OP_CFG {
  char exch_folder[BTUI_OP_PATH_MAX + 1];  // always ends in '/'
  char owner_vcard[BTUI_OP_PATH_MAX + 1];  // relative to the folder unless it starts with '/'
  char ops_service_name[33];
  UINT8 ops_enabled;
  UINT8 ops_sec_mask;
  BOOLEAN opc_single_op;
};

struct tBTUI_OPC_CB {
  UINT32 bytes_transferred;
  UINT32 ref_tick;
  UINT32 bytes_at_ref;
  UINT8 operation;
  UINT8 enabled;
};
struct tBTUI_OPS_CB {
  UINT32 bytes_transferred;
  UINT32 ref_tick;
  UINT32 bytes_at_ref;
  UINT8 pull_refused;
  UINT8 push_refused;
};
extern tBTUI_OPC_CB btui_opc_cb;
extern tBTUI_OPS_CB btui_ops_cb;

void btapp_opc_init();
void btapp_ops_init();
UINT8 BTAPP_OpcHandleEvents(BT_HDR* p_msg);
UINT8 BTAPP_OpsHandleEvents(BT_HDR* p_msg);

void btui_opc_cback(tBTA_OPC_EVT event, tBTA_OPC* p_data);
void bta_ops_cback(tBTA_OPS_EVT event, tBTA_OPS* p_data);

// DTUN methods 27 to 35.
void btapp_opc_dtun_enable(const tDTUN_METHOD_CALL& call);
void btapp_opc_dtun_close(const tDTUN_METHOD_CALL& call);
void btapp_ops_dtun_close(const tDTUN_METHOD_CALL& call);
void btapp_opc_dtun_push(const tDTUN_METHOD_CALL& call);
void btapp_opc_dtun_pull(const tDTUN_METHOD_CALL& call);
void btapp_opc_dtun_exch(const tDTUN_METHOD_CALL& call);
void btapp_op_dtun_grant_access(const tDTUN_METHOD_CALL& call);
void btapp_op_dtun_set_owner_vcard(const tDTUN_METHOD_CALL& call);
void btapp_op_dtun_set_exchange_folder(const tDTUN_METHOD_CALL& call);

// DTUN methods 36 and 37: a business card made from a contact, and
// received card files stored in the contacts (a file of several cards
// split into one part file each).
void btapp_op_dtun_create_vcard(const tDTUN_METHOD_CALL& call);
void btapp_op_dtun_store_vcard(const tDTUN_METHOD_CALL& call);

// The contacts database's vCard builder and store, which those two hand
// their files to. Until one is installed both report a failure (builder
// result 0, store status 0).
struct tBTAPP_OP_VCARD_IF {
  UINT8 (*build)(char* p_contact_ref, const char* p_out_path);
  // Stores the cards of one file: the status, the stored contact's name
  // and its row id.
  UINT16 (*store)(const char* p_path, UINT8 dup_policy, std::string* p_name, UINT32* p_row_id);
};
void btapp_op_set_vcard_if(const tBTAPP_OP_VCARD_IF* p_if);

// The format a pushed file is sent as, by the texts in its path.
tBTA_OP_FMT btapp_op_fmt_of(const char* p_path);
tBTUI_OP_CFG btapp_op_get_cfg();
// Tests: the tick counter progress reads (nullptr: the kernel's).
void btapp_op_set_tick_source(UINT32 (*p_tick)());
