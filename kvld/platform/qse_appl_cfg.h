// The daemon's configuration record, filled from the command line, the
// properties and the configuration file, and read by the controller
// bring-up callbacks and the adaptation glue.
#pragma once

#include <atomic>

#include "platform/gki/bt_types.h"

#define QSE_PATCH_PATH_MAX 128
#define QSE_CONTACTS_DB_PATH_MAX 256
#define QSE_DEFAULT_CONTACTS_DB "/data/data/com.android.providers.contacts/databases/contacts2.db"

struct tKVL_CFG_CONF_ENTRY;

typedef void (*tQSE_RESET_CMPT_CBACK)(UINT8 status);

struct tQSE_APPL_CFG {
  char patchfile[QSE_PATCH_PATH_MAX];  // empty: chosen by the controller's name
  UINT32 reserved1;
  UINT32 patch_addr;       // patch-RAM download address, 0 = the loader's default
  UINT32 reconfig_baud;    // UART speed after each controller reset; 0 = stay at 115200
  UINT32 uart_clock_rate;  // controller UART clock in Hz
  BD_ADDR local_bd_addr;   // all zero: keep the controller's own
  BD_ADDR sink_bd_addr;    // default A2DP sink
  UINT8 lpm_enable;        // 1: UART low-power protocol on when Bluetooth comes up
  UINT8 bt_wake_polarity;
  UINT8 host_wake_polarity;
  UINT8 three_way_calling;
  UINT16 voice_settings;
  UINT8 pcm_config[5];
  UINT8 sco_pcm_params[5];  // [1] PCM clock, [3] and [4] master/slave role
  tQSE_RESET_CMPT_CBACK p_reset_cmpt_cback;
  char contacts_db[QSE_CONTACTS_DB_PATH_MAX];
  UINT32 reserved2;
  UINT32 appl_module_mask[2];  // bit n of the pair = application module id n
  tKVL_CFG_CONF_ENTRY* p_conf_params;  // file entries kept for the trace stage
  UINT8 afh_first;
  UINT8 afh_last;
  INT8 soft_onoff;  // cached soft on/off setting, -1 = not read yet
};

extern tQSE_APPL_CFG qse_appl_cfg;
// Back to the initial values (start-up; tests).
void qse_appl_cfg_reset();

// Set by the device-manager glue once Bluetooth has been disabled.
extern std::atomic<UINT8> bBtaDisabled;
