// The device-manager glue's memory of remote devices: up to 25 known
// devices and the results of the current search, with the local name and
// the enabled and visibility settings. It lives in memory only; the
// framework keeps pairings and gives them back after each start.
#pragma once

#include "bta/dm/bta_dm_api.h"
#include "platform/gki/bt_types.h"

#define BTUI_MAX_DEVICES 25
#define BTUI_NAME_LEN 148
#define BTUI_DEFAULT_LOCAL_NAME "ZNTV Bluetooth"
#define BTUI_RSSI_INVALID 127
#define BTUI_ALL_SERVICES 0x1FFFFFFF

struct tBTUI_DEV_RECORD {
  UINT8 in_use;
  BD_ADDR bd_addr;
  char name[BTUI_NAME_LEN + 1];
  DEV_CLASS dev_class;
  char short_name[BTUI_NAME_LEN + 1];
  UINT8 link_key[16];
  UINT8 key_type;
  UINT8 io_cap;
  UINT8 link_key_present;
  UINT8 is_trusted;
  tBTA_SVC_MASK trusted_mask;
  UINT8 is_default;
  tBTA_SVC_MASK services;
  INT8 rssi;
  INT8 rank_bonus;
};

struct tBTUI_DEVICE_DB {
  UINT8 bt_enabled;
  char local_device_name[BTUI_NAME_LEN + 1];
  UINT8 visibility;
  tBTUI_DEV_RECORD device[BTUI_MAX_DEVICES];
};
struct tBTUI_INQ_DB {
  tBTUI_DEV_RECORD remote_device[BTUI_MAX_DEVICES];
  UINT8 rem_index;
};

extern tBTUI_DEVICE_DB btui_device_db;
extern tBTUI_INQ_DB btui_inq_db;

void btui_init_device_db();
void btui_nv_init_device_db();
void btui_nv_init_fm_db();
void btui_nv_store_fm_db();
void btui_nv_store_device_db();
void btui_platform_startup();
void btui_store_bt_enable_setting(UINT8 enabled);
void btui_store_local_name(const char* name);
void btui_store_visibility_setting(UINT8 visible);

tBTUI_DEV_RECORD* btui_get_device_record(const BD_ADDR bd_addr);
tBTUI_DEV_RECORD* btui_get_inquiry_record(const BD_ADDR bd_addr);
const char* btui_get_dev_name(const BD_ADDR bd_addr);
tBTUI_DEV_RECORD* btui_alloc_device_record(const BD_ADDR bd_addr);
UINT8 btui_store_device(const tBTUI_DEV_RECORD* p_rec);
void btui_delete_device(const BD_ADDR bd_addr);

void btui_add_devices();
void btapp_dm_sec_add_device(const tBTUI_DEV_RECORD* p_rec);
UINT8 btapp_dm_set_trusted(tBTA_SVC_MASK services, tBTUI_DEV_RECORD* p_rec);
void btapp_dm_set_not_trusted(tBTUI_DEV_RECORD* p_rec);
void btapp_dm_rename_device(tBTUI_DEV_RECORD* p_rec, const char* name);
// On the current record (btui_cb.p_selected_rem_device): stores it (1, 0
// when the database is full); forgets the device in the device manager and
// the database (0 while its link is up); forgets its link key (1 when the
// device manager forgot the device, 0 otherwise).
UINT8 btapp_dm_add_device();
UINT8 btapp_dm_delete_device();
UINT8 btapp_dm_stored_device_unbond();
// The device manager forgets the device and the database its record; FALSE
// (nothing changed) while its link is up.
BOOLEAN btapp_dm_forget_device(const BD_ADDR bd_addr);
tBTUI_DEV_RECORD* btapp_dm_db_get_device_info(const BD_ADDR bd_addr);
// 9 when at least one record was copied into out (room for 2 x 25), else 8.
UINT8 btapp_dm_db_get_device_list(tBTA_SVC_MASK services, tBTUI_DEV_RECORD* out, UINT8* p_count,
                                  BOOLEAN inq_only);
