#include "platform/cfg/kvl_cfg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/android/android_log.h"
#include "platform/android/device_root.h"
#include "platform/android/properties.h"
#include "platform/gki/gki.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/scru.h"
#include "trace/trace_api.h"

#define CFG_TAG "KVL_CFG"

const char* const property_names[KVL_CFG_PROP_MAX_IDX + 1] = {
    "service.zntv.bt.mac",
    "persist.service.zntv.bt.mac",
    "service.zntv.bt.patchfile",
    "service.zntv.bt.bt_wake_polar",
    "service.zntv.bt.host_wake_polar",
    "service.zntv.bt.3way_support",
    "service.zntv.bt.pcm_clk",
    "service.zntv.bt.pcm_ms_role",
    "service.zntv.bt.contacts_db",
    "service.zntv.bt.hwtun_port",
    "service.zntv.bt.use_amp",
};

const tKVL_CFG_CONF_TABLE conf_table[] = {
    {"bt.btsnoop", kvl_cfg_btsnoop},
    {"bt.afh_first", kvl_cfg_afh_first},
    {"bt.afh_last", kvl_cfg_afh_last},
    {"bt.trace", kvl_cfg_set_trace_conf},
    {nullptr, nullptr},
};

const UINT32 prop_ignore_at_boot[] = {KVL_CFG_CONF_IDX_TRACE, 0};

// ---- Properties ------------------------------------------------------------

namespace {
bool name_too_long(const char* name) {
  size_t len = name ? std::strlen(name) : 0;
  if (len < KVL_CFG_PROP_NAME_MAX) return false;
  __android_log_print(ANDROID_LOG_ERROR, CFG_TAG, "property [%s] name is too long (%d), must be < %d",
                      name, int(len), KVL_CFG_PROP_NAME_MAX);
  return true;
}

// Reads a property into value (KVL_CFG_PROP_VALUE_MAX bytes); logs what
// it read as "function: key=value".
int read_logged(const char* func, const char* key, char* value, const char* def,
                int prio = ANDROID_LOG_INFO) {
  int len = get_property_by_name(key, value, def);
  __android_log_print(prio, CFG_TAG, "%s: %s=%s", func, key, value);
  return len;
}

int dec_value(const char* text) { return int(std::strtol(text, nullptr, 10)); }

UINT8 hex_byte(const char* text) {
  UINT8 v = 0;
  scru_ascii_2_uint(text, 1, &v);
  return v;
}
}  // namespace

BOOLEAN kvl_cfg_get_property(const char* name, char* value, const char* default_value) {
  if (name_too_long(name)) return FALSE;
  property_get(name, value, default_value);
  return TRUE;
}

int get_property_by_name(const char* name, char* value, const char* default_value) {
  value[0] = 0;
  if (name_too_long(name)) return 0;
  int len = property_get(name, value, default_value);
  if (len <= 0)
    __android_log_print(ANDROID_LOG_ERROR, CFG_TAG, "WARNING : [%s] property_get failed (%d)", name,
                        len);
  return len > 0 ? len : 0;
}

int get_property_by_key(int key, char* value, const char* default_value) {
  if (key < 0 || key > KVL_CFG_PROP_MAX_IDX) {
    value[0] = 0;
    __android_log_write(ANDROID_LOG_ERROR, CFG_TAG, "invalid property key");
    return 0;
  }
  return get_property_by_name(property_names[key], value, default_value);
}

BOOLEAN kvl_cfg_get_kvld_status() {
  char v[KVL_CFG_PROP_VALUE_MAX];
  property_get(KVL_CFG_PROP_KVLD_STATUS, v, "0");
  __android_log_print(ANDROID_LOG_VERBOSE, CFG_TAG, "%s: %s=%s\n", __func__,
                      KVL_CFG_PROP_KVLD_STATUS, v);
  return std::strcmp(v, "1") == 0 ? TRUE : FALSE;
}

int kvl_cfg_set_kvld_status(BOOLEAN on) {
  const char* v = on ? "1" : "0";
  int ret = property_set(KVL_CFG_PROP_KVLD_STATUS, v);
  __android_log_print(ANDROID_LOG_VERBOSE, CFG_TAG, "%s: %s=%s, ret=%d\n", __func__,
                      KVL_CFG_PROP_KVLD_STATUS, v, ret);
  return ret;
}

int kvl_cfg_set_kvld_pid(int pid) {
  char v[16];
  std::snprintf(v, sizeof v, "%d", pid);
  __android_log_print(ANDROID_LOG_VERBOSE, CFG_TAG, "kvld_cfg_kvld_pid : %s = %s\n",
                      KVL_CFG_PROP_KVLD_PID, v);
  int ret = property_set(KVL_CFG_PROP_KVLD_PID, v);
  if (ret != 0)
    __android_log_print(ANDROID_LOG_ERROR, CFG_TAG, "kvl_cfg_set_kvld_pid failed : %s = %s, ret = %d\n",
                        KVL_CFG_PROP_KVLD_PID, v, ret);
  else
    __android_log_print(ANDROID_LOG_VERBOSE, CFG_TAG,
                        "kvl_cfg_set_kvld_pid success : %s = %s, ret = %d\n", KVL_CFG_PROP_KVLD_PID,
                        v, ret);
  return ret;
}

int kvl_cfg_set_srv_active(BOOLEAN on) { return property_set(KVL_CFG_PROP_SRV_ACTIVE, on ? "1" : "0"); }

int kvl_cfg_get_android_bt_status() {
  char v[KVL_CFG_PROP_VALUE_MAX];
  read_logged(__func__, KVL_CFG_PROP_ACTIVATION, v, "0");
  return std::strcmp(v, "1") == 0 ? 1 : 0;
}

int kvl_cfg_is_soft_onoff_enabled() {
  if (qse_appl_cfg.soft_onoff == -1) {
    char v[KVL_CFG_PROP_VALUE_MAX];
    property_get(KVL_CFG_PROP_SOFT_ONOFF, v, "0");
    int n = dec_value(v);
    qse_appl_cfg.soft_onoff = INT8(n);
    __android_log_print(ANDROID_LOG_VERBOSE, CFG_TAG, "kvl_cfg_get_soft_onoff_enabled : %s = %s\n",
                        KVL_CFG_PROP_SOFT_ONOFF, v);
  } else {
    __android_log_print(ANDROID_LOG_VERBOSE, CFG_TAG,
                        "kvl_cfg_get_soft_onoff_enabled() : cached value: = %d\n",
                        qse_appl_cfg.soft_onoff);
  }
  return qse_appl_cfg.soft_onoff;
}

BOOLEAN kvl_cfg_get_avrcp_pass_thru_status() {
  char v[KVL_CFG_PROP_VALUE_MAX];
  read_logged(__func__, KVL_CFG_PROP_AVRCP_PASS_THRU, v, "1");
  return std::strcmp(v, "1") == 0 ? TRUE : FALSE;
}

BOOLEAN kvl_cfg_get_call_active_status() {
  char v[KVL_CFG_PROP_VALUE_MAX];
  read_logged(__func__, KVL_CFG_PROP_CALL_ACTIVE, v, nullptr);
  return std::strcmp(v, "1") == 0 ? TRUE : FALSE;
}

BOOLEAN kvl_cfg_get_btport_redirection_enable() {
  char v[KVL_CFG_PROP_VALUE_MAX];
  read_logged(__func__, KVL_CFG_PROP_BTPORT_REDIR, v, nullptr);
  return std::strcmp(v, "1") == 0 ? TRUE : FALSE;
}

BOOLEAN kvl_cfg_getBDAFilterCond(BD_ADDR bd_addr) {
  __android_log_print(ANDROID_LOG_INFO, CFG_TAG, "+kvl_cfg_getBDAFilterCond getting property %s",
                      KVL_CFG_PROP_INQ_FILTER_BDA);
  char v[KVL_CFG_PROP_VALUE_MAX];
  get_property_by_name(KVL_CFG_PROP_INQ_FILTER_BDA, v, "");
  unsigned b[6];
  char tail;
  int n = std::sscanf(v, "%2x:%2x:%2x:%2x:%2x:%2x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5],
                      &tail);
  BOOLEAN ok = n == 6 ? TRUE : FALSE;
  if (ok)
    for (int i = 0; i < 6; ++i) bd_addr[i] = UINT8(b[i]);
  __android_log_print(ANDROID_LOG_INFO, CFG_TAG, "-kvl_cfg_getBDAFilterCond bdaddr=%s, nRet=%d", v,
                      ok);
  return ok;
}

void kvl_cfg_init_rand() { srandom(unsigned(std::time(nullptr))); }

UINT8 kvl_cfg_uint8_rand() { return UINT8((random() >> 8) & 0xFF); }

void kvl_cfg_get_bdaddr(BD_ADDR bd_addr) {
  char v[KVL_CFG_PROP_VALUE_MAX];
  if (property_get(property_names[KVL_CFG_PROP_BDADDR], v, nullptr) > 0) {
    __android_log_print(ANDROID_LOG_INFO, CFG_TAG, "%s: BDA=%s", __func__, v);
    BD_ADDR a;
    // Only 12 hex digits make an address; anything else counts as unset.
    if (scru_parse_bdaddr(v, a) && std::strcmp(v, KVL_CFG_BDA_RESERVED_INVALID) != 0) {
      std::memcpy(bd_addr, a, BD_ADDR_LEN);
      return;
    }
  }
  if (property_get(property_names[KVL_CFG_PROP_PERSIST_BDADDR], v, nullptr) > 0) {
    __android_log_print(ANDROID_LOG_INFO, CFG_TAG, "%s: auto BDA=%s", __func__, v);
    if (scru_parse_bdaddr(v, bd_addr)) return;
  }
  kvl_cfg_init_rand();
  bd_addr[0] = 0x43;
  bd_addr[1] = 0x25;
  for (int i = 2; i < BD_ADDR_LEN; ++i) bd_addr[i] = kvl_cfg_uint8_rand();
  char text[2 * BD_ADDR_LEN + 1];
  scru_bdaddr_2_ascii(bd_addr, text);
  __android_log_print(ANDROID_LOG_INFO, CFG_TAG, "%s: No preset BDA. Generating BDA: %s for prop %s",
                      __func__, text, property_names[KVL_CFG_PROP_PERSIST_BDADDR]);
  property_set(property_names[KVL_CFG_PROP_PERSIST_BDADDR], text);
}

void kvl_cfg_get_patchram_path(char* path) {
  char v[KVL_CFG_PROP_VALUE_MAX];
  if (read_logged(__func__, property_names[KVL_CFG_PROP_PATCHFILE], v, nullptr) > 0)
    std::snprintf(path, QSE_PATCH_PATH_MAX, "%s", v);
}

void kvl_cfg_get_3way_conf_support(UINT8* p_support) {
  char v[KVL_CFG_PROP_VALUE_MAX];
  read_logged(__func__, property_names[KVL_CFG_PROP_3WAY_SUPPORT], v, "true");
  *p_support = 1;
  if (std::strcmp(v, "false") == 0) *p_support = 0;
}

void kvl_cfg_get_lpm_params(UINT8* p_bt_wake, UINT8* p_host_wake) {
  char v[KVL_CFG_PROP_VALUE_MAX];
  get_property_by_key(KVL_CFG_PROP_BT_WAKE_POLAR, v, "0");
  *p_bt_wake = hex_byte(v);
  __android_log_print(ANDROID_LOG_INFO, CFG_TAG, "%s: %s=%d", __func__,
                      property_names[KVL_CFG_PROP_BT_WAKE_POLAR], *p_bt_wake);
  get_property_by_key(KVL_CFG_PROP_HOST_WAKE_POLAR, v, "0");
  *p_host_wake = hex_byte(v);
  __android_log_print(ANDROID_LOG_INFO, CFG_TAG, "%s: %s=%d", __func__,
                      property_names[KVL_CFG_PROP_HOST_WAKE_POLAR], *p_host_wake);
}

void kvl_cfg_get_sco_pcm_params(UINT8* p_params) {
  char v[KVL_CFG_PROP_VALUE_MAX];
  read_logged(__func__, property_names[KVL_CFG_PROP_PCM_CLK], v, "0");
  p_params[1] = hex_byte(v);
  read_logged(__func__, property_names[KVL_CFG_PROP_PCM_MS_ROLE], v, "0");
  p_params[3] = hex_byte(v);
  p_params[4] = p_params[3];
}

void kvl_cfg_get_contacts_db(char* path) {
  char v[KVL_CFG_PROP_VALUE_MAX];
  if (read_logged(__func__, property_names[KVL_CFG_PROP_CONTACTS_DB], v, nullptr) > 0)
    std::snprintf(path, QSE_CONTACTS_DB_PATH_MAX, "%s", v);
}

int kvl_cfg_get_hwtun_port() {
  char v[KVL_CFG_PROP_VALUE_MAX];
  read_logged(__func__, property_names[KVL_CFG_PROP_HWTUN_PORT], v, "10000");
  return dec_value(v);
}

UINT8 kvl_cfg_get_amp_usage() {
  char v[KVL_CFG_PROP_VALUE_MAX];
  read_logged(__func__, property_names[KVL_CFG_PROP_USE_AMP], v, "true");
  return std::strcmp(v, "false") == 0 ? 0 : 1;
}

void kvl_cfg_getproperties() {
  kvl_cfg_get_bdaddr(qse_appl_cfg.local_bd_addr);
  kvl_cfg_get_patchram_path(qse_appl_cfg.patchfile);
  kvl_cfg_get_3way_conf_support(&qse_appl_cfg.three_way_calling);
  kvl_cfg_get_lpm_params(&qse_appl_cfg.bt_wake_polarity, &qse_appl_cfg.host_wake_polarity);
  kvl_cfg_get_sco_pcm_params(qse_appl_cfg.sco_pcm_params);
  kvl_cfg_get_contacts_db(qse_appl_cfg.contacts_db);
}

BOOLEAN kvl_cfg_get_trace_prop() {
  char v[KVL_CFG_PROP_VALUE_MAX];
  if (property_get(KVL_CFG_PROP_TRACE_GATE, v, nullptr) <= 0) return FALSE;
  tBTA_SYS_TRACE_LEVEL pairs[32];
  int n = 0;
  for (const tBTTRC_LEVEL_MAP* row = bttrc_set_level_map; row->trc_id_first && n < 31; ++row) {
    std::string key = std::string(KVL_CFG_PROP_TRACE_PREFIX) + row->trc_name;
    if (property_get(key.c_str(), v, nullptr) > 0) pairs[n++] = {row->trc_id_first, hex_byte(v)};
  }
  pairs[n] = {0, 0};
  BTA_SysSetTraceLevel(pairs);
  __android_log_print(ANDROID_LOG_INFO, CFG_TAG, "[bttrc] Set Trace Levels for %d modules. map size: %d",
                      n, bttrc_map_size);
  return TRUE;
}

// ---- FM receiver settings ------------------------------------------------

namespace {
int fm_value(const char* key, const char* def) {
  char v[KVL_CFG_PROP_VALUE_MAX];
  get_property_by_name(key, v, def);
  return dec_value(v);
}

int kvl_cfg_get_fm_property(const char* key, const char* def) {
  char v[KVL_CFG_PROP_VALUE_MAX];
  if (property_get(key, v, nullptr) > 0) {
    __android_log_print(ANDROID_LOG_INFO, CFG_TAG, "kvl_cfg_get_fm_property: %s=%s", key, v);
  } else {
    std::snprintf(v, sizeof v, "%s", def);
    __android_log_print(ANDROID_LOG_INFO, CFG_TAG, "%s : Set it as default value %s", key, def);
  }
  return dec_value(v);
}

UINT8 below_64(int v, int def) { return UINT8(v) >= 64 ? UINT8(def) : UINT8(v); }
UINT8 signed_byte(int v, int def) { return UINT8(INT8((v >= -128 && v <= 127) ? v : def)); }
}  // namespace

UINT32 KVL_CfgGetFmPiMatchTimeout() {
  int v = fm_value("service.zntv.fm.pi_timeout_cnt", "5");
  if (v >= 1 && v <= 20) return UINT32(v) * 9700;
  __android_log_print(ANDROID_LOG_INFO, CFG_TAG, "Out of range: %d, Keep default value %d = %dms => %dcnt",
                      v, 5, 1500, 48500);
  return 48500;
}

UINT8 KVL_CfgGetFmAfSnrTolerance() { return UINT8(fm_value("service.zntv.fm.af_snrtolerance", "0")); }

INT8 KVL_CfgGetFmAfSnrThresh() {
  INT8 v = INT8(fm_value("service.zntv.fm.af_snrthresh", "127"));
  if (v == 127) v = 16;
  __android_log_print(ANDROID_LOG_INFO, CFG_TAG, "KVL_CfgGetFmAfSnrThresh : af_snr_thresh : return %d", v);
  return v;
}

UINT8 KVL_CfgGetFmScanStep() { return UINT8(fm_value("service.zntv.fm.scan_step", "0")); }

UINT8 KVL_CfgGetFmAfRssiThresh() {
  int v = fm_value("service.zntv.fm.af_rssithresh", "105");
  return (v & 0x80) ? 105 : UINT8(v);
}

INT8 KVL_CfgGetFmSnrThresh() {
  INT8 v = INT8(fm_value("service.zntv.fm.snr_thresh", "127"));
  return v < 0 ? 32 : v;
}

void kvl_cfg_get_fm_blndmute_config(UINT8* r) {
  r[0] = below_64(kvl_cfg_get_fm_property("service.zntv.fm.start_snr", "50"), 50);
  r[1] = below_64(kvl_cfg_get_fm_property("service.zntv.fm.stop_snr", "35"), 35);
  r[2] = signed_byte(kvl_cfg_get_fm_property("service.zntv.fm.start_rssi", "-56"), -56);
  r[3] = signed_byte(kvl_cfg_get_fm_property("service.zntv.fm.stop_rssi", "-85"), -85);
  int mute = kvl_cfg_get_fm_property("service.zntv.fm.start_mute", "10");
  r[4] = (UINT8(mute) < 64 || UINT8(mute) == 255) ? UINT8(mute) : 10;
  r[5] = signed_byte(kvl_cfg_get_fm_property("service.zntv.fm.stop_atten", "30"), 30);
  r[6] = below_64(kvl_cfg_get_fm_property("service.zntv.fm.mute_rate", "9"), 9);
  r[7] = signed_byte(kvl_cfg_get_fm_property("service.zntv.fm.snr40", "-81"), -81);
}

void KVL_CfgGetFmBlndmuteIfNeeded(UINT8* p_record) {
  char v[KVL_CFG_PROP_VALUE_MAX];
  read_logged(__func__, "service.zntv.fm.set_blndmute", v, "0");
  kvl_cfg_get_fm_blndmute_config(p_record);
}

// ---- Configuration file ----------------------------------------------------

namespace {
int find_key(const tKVL_CFG_CONF_TABLE* table, const char* name) {
  for (int i = 0; table[i].name; ++i)
    if (std::strcmp(table[i].name, name) == 0) return i + 1;
  return 0;
}

bool ignored(const UINT32* ignore, UINT32 idx) {
  for (; ignore && *ignore; ++ignore)
    if (*ignore == idx) return true;
  return false;
}

int apply_entry(const tKVL_CFG_CONF_TABLE* table, const tKVL_CFG_CONF_ENTRY& e) {
  const tKVL_CFG_CONF_TABLE& row = table[e.idx - 1];
  if (row.setter(int(e.idx), row.name, e.value) < 0) {
    __android_log_print(ANDROID_LOG_WARN, CFG_TAG,
                        "kvl_cfg_set_conf() setting FAILED for option idx: %d, param:>%s<", int(e.idx),
                        e.value);
    return -1;
  }
  return 1;
}

// Reads one line of the file into buf; a line longer than the limit is
// consumed whole and reported as too long.
bool read_line(FILE* f, std::string& line, bool& too_long) {
  line.clear();
  too_long = false;
  int c;
  while ((c = std::fgetc(f)) != EOF) {
    if (line.size() < KVL_CFG_CONF_LINE_MAX)
      line.push_back(char(c));
    else if (c != '\n')
      too_long = true;
    if (c == '\n') break;
  }
  return !(c == EOF && line.empty());
}
}  // namespace

int kvl_cfg_read_conf(const char* path, const tKVL_CFG_CONF_TABLE* table,
                      tKVL_CFG_CONF_ENTRY* entries, int max) {
  if (!path || !table || !entries || max <= 0) return -1;
  FILE* f = std::fopen(kvl_dev_path(path).c_str(), "re");
  if (!f) return -1;
  int n = 0;
  std::string line;
  bool too_long;
  while (n < max && read_line(f, line, too_long)) {
    if (too_long) {
      // Never split a line: its tail would read as a line of its own.
      __android_log_print(ANDROID_LOG_WARN, CFG_TAG,
                          "kvl_cfg_read_conf(): line longer than %d characters skipped",
                          KVL_CFG_CONF_LINE_MAX);
      continue;
    }
    if (!line.empty() && line[0] == '#') continue;
    char* save = nullptr;
    char* name = strtok_r(line.data(), " =\t\r\n", &save);
    if (!name) {
      __android_log_print(ANDROID_LOG_WARN, CFG_TAG, "kvl_cfg_read_conf(): NO assignement in this line: >%s<",
                          line.c_str());
      continue;
    }
    char* value = strtok_r(nullptr, "=\t\r\n", &save);
    if (!value) {
      __android_log_print(ANDROID_LOG_WARN, CFG_TAG, "kvl_cfg_read_conf(): no value found for name: >%s<",
                          name);
      continue;
    }
    int idx = find_key(table, name);
    if (!idx) continue;
    entries[n].idx = UINT32(idx);
    std::snprintf(entries[n].value, sizeof entries[n].value, "%s", value);
    ++n;
  }
  std::fclose(f);
  entries[n].idx = 0;
  entries[n].value[0] = 0;
  return n;
}

int kvl_cfg_set_conf(const tKVL_CFG_CONF_TABLE* table, tKVL_CFG_CONF_ENTRY* entries,
                     const UINT32* ignore) {
  if (!table || !entries) return -1;
  int net = 0;
  for (tKVL_CFG_CONF_ENTRY* e = entries; e->idx; ++e)
    if (!ignored(ignore, e->idx)) net += apply_entry(table, *e);
  return net;
}

int kvl_cfg_set_by_idx_conf(const tKVL_CFG_CONF_TABLE* table, tKVL_CFG_CONF_ENTRY* entries,
                            UINT32 idx) {
  if (!table || !entries || idx == 0) return -1;
  __android_log_print(ANDROID_LOG_INFO, CFG_TAG, "kvl_cfg_set_by_idx_conf(): first option idx: %u, prop_index: %u",
                      unsigned(entries[0].idx), unsigned(idx));
  int net = 0;
  for (tKVL_CFG_CONF_ENTRY* e = entries; e->idx; ++e)
    if (e->idx == idx) net += apply_entry(table, *e);
  return net;
}

int kvl_cfg_set_boot_conf(tQSE_APPL_CFG* p_cfg, BOOLEAN free_entries) {
  if (!p_cfg->p_conf_params) {
    p_cfg->p_conf_params = static_cast<tKVL_CFG_CONF_ENTRY*>(
        GKI_os_malloc(sizeof(tKVL_CFG_CONF_ENTRY) * KVL_CFG_CONF_ENTRIES));
    if (!p_cfg->p_conf_params) {
      __android_log_write(ANDROID_LOG_WARN, CFG_TAG, "kvl_cfg_set_boot_conf(): GKI_os_malloc() failed");
      return -1;
    }
  }
  const int max = KVL_CFG_CONF_ENTRIES - 1;
  int ret = kvl_cfg_read_conf(KVL_CFG_CONF_FILE, conf_table, p_cfg->p_conf_params, max);
  if (ret < 0) ret = kvl_cfg_read_conf(KVL_CFG_CONF_FILE_ALT, conf_table, p_cfg->p_conf_params, max);
  __android_log_print(ANDROID_LOG_VERBOSE, CFG_TAG, "kvl_cfg_set_boot_conf(): read_conf ret: %d, free_params: %d",
                      ret, free_entries);
  if (ret > 0) {
    ret = kvl_cfg_set_conf(conf_table, p_cfg->p_conf_params, prop_ignore_at_boot);
    if (!free_entries) return ret;
  }
  GKI_os_free(p_cfg->p_conf_params);
  p_cfg->p_conf_params = nullptr;
  return ret;
}

int kvl_cfg_btsnoop(int idx, const char* name, const char* value) {
  __android_log_print(ANDROID_LOG_INFO, CFG_TAG, "kvl_cfg_btsnoop(idx: %d, prop_name: %s, param: >%s<", idx,
                      name, value);
  if (std::strcmp(value, "enable") == 0) return DispBtSnoopOpen() == 1 ? 1 : -1;
  if (std::strcmp(value, "disable") == 0) return DispBtSnoopClose() == 1 ? 1 : -1;
  return -1;
}

namespace {
int afh_channel(const char* which, int idx, const char* name, const char* value, UINT8* p_out) {
  __android_log_print(ANDROID_LOG_INFO, CFG_TAG, "kvl_cfg_ahf_%s(idx:%d, name:>%s<, value:>%s< )", which, idx,
                      name, value);
  int v = dec_value(value);
  if ((v >= 0 && v <= 78) || v == 255) {
    *p_out = UINT8(v);
    return 1;
  }
  __android_log_print(ANDROID_LOG_WARN, CFG_TAG, "kvl_cfg_ahf_%s(): unsupported value %d", which, v);
  return -1;
}
}  // namespace

int kvl_cfg_afh_first(int idx, const char* name, const char* value) {
  return afh_channel("first", idx, name, value, &qse_appl_cfg.afh_first);
}

int kvl_cfg_afh_last(int idx, const char* name, const char* value) {
  return afh_channel("last", idx, name, value, &qse_appl_cfg.afh_last);
}

int kvl_cfg_set_trace_conf(int, const char*, const char* value) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s", value ? value : "");
  char* save = nullptr;
  char* layer = strtok_r(buf, ":\t\r\n", &save);
  char* level = strtok_r(nullptr, ":\t\r\n", &save);
  const tBTTRC_LEVEL_MAP* row = bttrc_find_row(layer);
  if (!row) return -1;
  tBTA_SYS_TRACE_LEVEL pairs[2] = {{row->trc_id_first, hex_byte(level)}, {0, 0}};
  BTA_SysSetTraceLevel(pairs);
  return 1;
}

// ---- Start-up trace levels -----------------------------------------------

void QSE_InitTraceLevels() {
  if (kvl_cfg_get_trace_prop()) {
    // The properties win; the file's saved entries are not needed.
    GKI_os_free(qse_appl_cfg.p_conf_params);
    qse_appl_cfg.p_conf_params = nullptr;
    return;
  }
  if (!qse_appl_cfg.p_conf_params) {
    LogMsg(TRACE_TYPE_DEBUG, "[bttrc] using compile default trace settings");
    return;
  }
  if (kvl_cfg_set_by_idx_conf(conf_table, qse_appl_cfg.p_conf_params, KVL_CFG_CONF_IDX_TRACE) < 0)
    LogMsg(TRACE_TYPE_DEBUG, "[bttrc] using compile default trace settings");
  GKI_os_free(qse_appl_cfg.p_conf_params);
  qse_appl_cfg.p_conf_params = nullptr;
  LogMsg(TRACE_TYPE_DEBUG, "QSE_InitTraceLevels(): freed p_conf_params");
}
