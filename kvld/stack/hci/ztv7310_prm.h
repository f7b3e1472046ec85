// Patch-RAM loader of the ZTV7310 controllers: Download Minidriver, the
// patch data as Write RAM (or the HCD file's own) commands, Launch RAM,
// each sent when the previous one completes.
#pragma once

#include <span>

#include "platform/gki/bt_types.h"

#define ZTV7310_PRM_ST_IDLE 0
#define ZTV7310_PRM_ST_INITIALIZING 1
#define ZTV7310_PRM_ST_INITIALIZING_DONE 2
#define ZTV7310_PRM_ST_LOADING_DATA 3
#define ZTV7310_PRM_ST_LOADING_DATA_DONE 4
#define ZTV7310_PRM_ST_WAITING_FOR_LAUNCH 5

// Status given to the caller's callback.
#define ZTV7310_PRM_STS_CONTINUE 0
#define ZTV7310_PRM_STS_COMPLETE 1
#define ZTV7310_PRM_STS_ABORT 2
typedef void(tZTV7310_PRM_CBACK)(UINT8 status);

// Data formats.
#define ZTV7310_PRM_FORMAT_BIN 0
#define ZTV7310_PRM_FORMAT_HCD 1

#define ZTV7310_PRM_DEF_ADDR 0x85D00u
#define ZTV7310_PRM_RAW_CHUNK 250
#define ZTV7310_PRM_LAUNCH_ADDR 0xFFFFFFFFu

#define HCI_ZTV_DOWNLOAD_MINIDRV 0xFC2E
#define HCI_ZTV_WRITE_RAM 0xFC4C
#define HCI_ZTV_READ_RAM 0xFC4D
#define HCI_ZTV_LAUNCH_RAM 0xFC4E

struct tZTV7310_PRM_CB {
  UINT8 state;
  UINT8 internal_patch;
  UINT16 tx_patch_length;
  const UINT8* p_patch_data;
  UINT16 tx_patch_sent;
  tZTV7310_PRM_CBACK* p_cb;
  UINT32 dest_ram;
  UINT8 format_type;
};
extern tZTV7310_PRM_CB ztv7310_prm_cb;

// The patch built into the program.
extern const UINT8* const ztv7310_patchram;
extern const UINT16 ztv7310_patch_ram_length;
extern const UINT8 ztv7310_patchram_format;

void ZTV7310_PrmInit(tZTV7310_PRM_CBACK* p_cb, BOOLEAN internal, UINT32 dest_addr, UINT8 format);
BOOLEAN ZTV7310_PrmLoadData(const UINT8* p_data, UINT16 len);
BOOLEAN ZTV7310_PrmLaunchRam();
UINT8 ZTV7310_PRM_Get_State();
void ZTV7310_PRM_Reset_H5(UINT8 value);
// The vendor-command completion of every command the loader sends.
void ztv7310_prm_command_complete_cback(void* p_vsc_cmpl);

// Checks a whole HCD patch before anything of it is sent: every record
// complete, every opcode Write RAM (with its 4-byte address) or Launch
// RAM (exactly its address), and a Launch RAM record only as the last.
// Returns nullptr when the patch is sound, else why it is not.
const char* ztv7310_prm_check_hcd(std::span<const UINT8> data);
// The same rule for one record of len parameter bytes, with after bytes
// of the patch behind it.
const char* ztv7310_prm_check_hcd_record(UINT16 opcode, UINT8 len, size_t after);
