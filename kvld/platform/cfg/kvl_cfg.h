// Properties and the configuration file.
#pragma once

#include "platform/gki/bt_types.h"
#include "platform/qse_appl_cfg.h"

#define KVL_CFG_PROP_NAME_MAX 32
#define KVL_CFG_PROP_VALUE_MAX 92

// Keys of the property table (index: key).
enum {
  KVL_CFG_PROP_BDADDR = 0,
  KVL_CFG_PROP_PERSIST_BDADDR,
  KVL_CFG_PROP_PATCHFILE,
  KVL_CFG_PROP_BT_WAKE_POLAR,
  KVL_CFG_PROP_HOST_WAKE_POLAR,
  KVL_CFG_PROP_3WAY_SUPPORT,
  KVL_CFG_PROP_PCM_CLK,
  KVL_CFG_PROP_PCM_MS_ROLE,
  KVL_CFG_PROP_CONTACTS_DB,
  KVL_CFG_PROP_HWTUN_PORT,
  KVL_CFG_PROP_USE_AMP,
  KVL_CFG_PROP_MAX_IDX = KVL_CFG_PROP_USE_AMP,
};
extern const char* const property_names[KVL_CFG_PROP_MAX_IDX + 1];

#define KVL_CFG_PROP_KVLD_STATUS "service.zntv.bt.kvld"
#define KVL_CFG_PROP_KVLD_PID "service.zntv.bt.kvld_pid"
#define KVL_CFG_PROP_SRV_ACTIVE "service.zntv.bt.srv_active"
#define KVL_CFG_PROP_ACTIVATION "service.zntv.bt.activation"
#define KVL_CFG_PROP_SOFT_ONOFF "service.zntv.bt.soft_onoff"
#define KVL_CFG_PROP_AVRCP_PASS_THRU "service.zntv.bt.avrcp_pass_thru"
#define KVL_CFG_PROP_CALL_ACTIVE "service.zntv.bt.call_active"
#define KVL_CFG_PROP_BTPORT_REDIR "service.zntv.bt.btport_redir_on"
#define KVL_CFG_PROP_INQ_FILTER_BDA "service.zntv.bt.INQ_FILTER_BDA"
#define KVL_CFG_PROP_TRACE_PREFIX "service.zntv.bt."
#define KVL_CFG_PROP_TRACE_GATE "service.zntv.bt.TRC_BTAPP"

// The reserved address that "service.zntv.bt.mac" may not name.
#define KVL_CFG_BDA_RESERVED_INVALID "001247012345"

// Configuration file.
#define KVL_CFG_CONF_FILE "/etc/bluetooth/ztv_cust.conf"
#define KVL_CFG_CONF_FILE_ALT "/sdcard/ztv_cust.conf"
#define KVL_CFG_CONF_LINE_MAX 255
#define KVL_CFG_CONF_VALUE_MAX 124
#define KVL_CFG_CONF_ENTRIES 32  // 31 entries and the end mark
#define KVL_CFG_CONF_IDX_BTSNOOP 1
#define KVL_CFG_CONF_IDX_AFH_FIRST 2
#define KVL_CFG_CONF_IDX_AFH_LAST 3
#define KVL_CFG_CONF_IDX_TRACE 4

// One saved entry: its 1-based table index (0 ends the list) and value.
struct tKVL_CFG_CONF_ENTRY {
  UINT32 idx;
  char value[KVL_CFG_CONF_VALUE_MAX];
};
static_assert(sizeof(tKVL_CFG_CONF_ENTRY) * KVL_CFG_CONF_ENTRIES == 4096,
              "the saved entries take one 4096-byte block");

typedef int (*tKVL_CFG_SETTER)(int idx, const char* name, const char* value);
struct tKVL_CFG_CONF_TABLE {
  const char* name;
  tKVL_CFG_SETTER setter;
};
// Key table, ended by a null row; entry index n is row n - 1.
extern const tKVL_CFG_CONF_TABLE conf_table[];
// Indexes applied later, ended by 0: "bt.trace" waits for the stack.
extern const UINT32 prop_ignore_at_boot[];

BOOLEAN kvl_cfg_get_property(const char* name, char* value, const char* default_value);
int get_property_by_name(const char* name, char* value, const char* default_value);
int get_property_by_key(int key, char* value, const char* default_value);

void kvl_cfg_getproperties();
int kvl_cfg_set_boot_conf(tQSE_APPL_CFG* p_cfg, BOOLEAN free_entries);
int kvl_cfg_read_conf(const char* path, const tKVL_CFG_CONF_TABLE* table,
                      tKVL_CFG_CONF_ENTRY* entries, int max);
int kvl_cfg_set_conf(const tKVL_CFG_CONF_TABLE* table, tKVL_CFG_CONF_ENTRY* entries,
                     const UINT32* ignore);
int kvl_cfg_set_by_idx_conf(const tKVL_CFG_CONF_TABLE* table, tKVL_CFG_CONF_ENTRY* entries,
                            UINT32 idx);

// Setters of the key table: 1 on success, -1 on failure.
int kvl_cfg_btsnoop(int idx, const char* name, const char* value);
int kvl_cfg_afh_first(int idx, const char* name, const char* value);
int kvl_cfg_afh_last(int idx, const char* name, const char* value);
int kvl_cfg_set_trace_conf(int idx, const char* name, const char* value);

// Readers.
BOOLEAN kvl_cfg_get_kvld_status();
int kvl_cfg_set_kvld_status(BOOLEAN on);
int kvl_cfg_set_kvld_pid(int pid);
int kvl_cfg_set_srv_active(BOOLEAN on);
int kvl_cfg_get_android_bt_status();
int kvl_cfg_is_soft_onoff_enabled();
BOOLEAN kvl_cfg_get_avrcp_pass_thru_status();
BOOLEAN kvl_cfg_get_call_active_status();
BOOLEAN kvl_cfg_get_btport_redirection_enable();
BOOLEAN kvl_cfg_getBDAFilterCond(BD_ADDR bd_addr);
void kvl_cfg_get_bdaddr(BD_ADDR bd_addr);
void kvl_cfg_get_patchram_path(char* path);
void kvl_cfg_get_3way_conf_support(UINT8* p_support);
void kvl_cfg_get_lpm_params(UINT8* p_bt_wake, UINT8* p_host_wake);
void kvl_cfg_get_sco_pcm_params(UINT8* p_params);
void kvl_cfg_get_contacts_db(char* path);
int kvl_cfg_get_hwtun_port();
UINT8 kvl_cfg_get_amp_usage();
BOOLEAN kvl_cfg_get_trace_prop();
UINT8 kvl_cfg_uint8_rand();
void kvl_cfg_init_rand();

// FM receiver settings.
UINT32 KVL_CfgGetFmPiMatchTimeout();
UINT8 KVL_CfgGetFmAfSnrTolerance();
INT8 KVL_CfgGetFmAfSnrThresh();
UINT8 KVL_CfgGetFmScanStep();
UINT8 KVL_CfgGetFmAfRssiThresh();
INT8 KVL_CfgGetFmSnrThresh();
// Blend and soft-mute record: 8 bytes.
void KVL_CfgGetFmBlndmuteIfNeeded(UINT8* p_record);
void kvl_cfg_get_fm_blndmute_config(UINT8* p_record);
