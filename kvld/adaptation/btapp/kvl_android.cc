#include "adaptation/btapp/kvl_android.h"

#include <cstring>

#include "adaptation/btapp/btapp_dm.h"
#include "platform/log/kvl_trace.h"

tBTUI_DEVICE_DB btui_device_db;
tBTUI_INQ_DB btui_inq_db;

namespace {
bool same(const BD_ADDR a, const BD_ADDR b) { return memcmp(a, b, BD_ADDR_LEN) == 0; }
void copy_name(char* dst, const char* src) {
  strncpy(dst, src, BTUI_NAME_LEN);
  dst[BTUI_NAME_LEN] = '\0';
}
}  // namespace

// Storage hooks: nothing is kept across starts.
void btui_nv_init_device_db() {}
void btui_nv_init_fm_db() {}
void btui_nv_store_fm_db() {}
void btui_nv_store_device_db() {}
void btui_platform_startup() {}
void btui_store_bt_enable_setting(UINT8) { btui_nv_store_device_db(); }
void btui_store_local_name(const char*) { btui_nv_store_device_db(); }
void btui_store_visibility_setting(UINT8) { btui_nv_store_device_db(); }

void btui_init_device_db() {
  btui_device_db = tBTUI_DEVICE_DB{};
  btui_inq_db = tBTUI_INQ_DB{};
  btui_device_db.bt_enabled = 1;
  btui_device_db.visibility = 1;
  copy_name(btui_device_db.local_device_name, BTUI_DEFAULT_LOCAL_NAME);
  btui_nv_init_device_db();
  btui_nv_init_fm_db();
}

tBTUI_DEV_RECORD* btui_get_device_record(const BD_ADDR bd_addr) {
  for (tBTUI_DEV_RECORD& r : btui_device_db.device)
    if (r.in_use && same(r.bd_addr, bd_addr)) return &r;
  return nullptr;
}

tBTUI_DEV_RECORD* btui_get_inquiry_record(const BD_ADDR bd_addr) {
  for (tBTUI_DEV_RECORD& r : btui_inq_db.remote_device)
    if (same(r.bd_addr, bd_addr)) return &r;
  return nullptr;
}

const char* btui_get_dev_name(const BD_ADDR bd_addr) {
  tBTUI_DEV_RECORD* r = btui_get_device_record(bd_addr);
  if (!r) r = btui_get_inquiry_record(bd_addr);
  if (!r) return nullptr;
  if (r->short_name[0]) return r->short_name;
  if (r->name[0]) return r->name;
  return nullptr;
}

tBTUI_DEV_RECORD* btui_alloc_device_record(const BD_ADDR bd_addr) {
  for (tBTUI_DEV_RECORD& r : btui_device_db.device) {
    if (r.in_use) continue;
    r = tBTUI_DEV_RECORD{};
    r.in_use = 1;
    memcpy(r.bd_addr, bd_addr, BD_ADDR_LEN);
    return &r;
  }
  return nullptr;
}

UINT8 btui_store_device(const tBTUI_DEV_RECORD* p_rec) {
  for (tBTUI_DEV_RECORD& r : btui_device_db.device) {
    if (r.in_use && !same(r.bd_addr, p_rec->bd_addr)) continue;
    if (&r != p_rec) r = *p_rec;
    r.in_use = 1;
    // Names only: nothing of the key goes to the log.
    APPL_TRACE_EVENT("store device %s, services = %08X", r.name, unsigned(r.services));
    btui_nv_store_device_db();
    return 1;
  }
  return 0;
}

void btui_delete_device(const BD_ADDR bd_addr) {
  tBTUI_DEV_RECORD* d = btui_device_db.device;
  for (int i = 0; i < BTUI_MAX_DEVICES; ++i) {
    if (!d[i].in_use || !same(d[i].bd_addr, bd_addr)) continue;
    for (int j = i; j + 1 < BTUI_MAX_DEVICES; ++j) d[j] = d[j + 1];
    d[BTUI_MAX_DEVICES - 1] = tBTUI_DEV_RECORD{};
    break;
  }
  btui_nv_store_device_db();
}

void btapp_dm_sec_add_device(const tBTUI_DEV_RECORD* r) {
  static const DEV_CLASS no_class = {0, 0, 0};
  BTA_DmAddDevice(r->bd_addr, no_class, r->link_key_present ? r->link_key : nullptr, r->trusted_mask, r->is_trusted,
                  r->key_type, r->io_cap);
}

void btui_add_devices() {
  for (const tBTUI_DEV_RECORD& r : btui_device_db.device)
    if (r.in_use && (r.link_key_present || r.is_trusted)) btapp_dm_sec_add_device(&r);
}

UINT8 btapp_dm_set_trusted(tBTA_SVC_MASK services, tBTUI_DEV_RECORD* r) {
  r->is_trusted = 1;
  r->trusted_mask |= services;
  btui_store_device(r);
  btapp_dm_sec_add_device(r);
  return 1;
}

void btapp_dm_set_not_trusted(tBTUI_DEV_RECORD* r) {
  r->is_trusted = 0;
  btui_store_device(r);
  btapp_dm_sec_add_device(r);
}

void btapp_dm_rename_device(tBTUI_DEV_RECORD* r, const char* name) {
  copy_name(r->short_name, name);
  btui_store_device(r);
}

BOOLEAN btapp_dm_forget_device(const BD_ADDR bd_addr) {
  // The address may lie in the record that goes.
  BD_ADDR a;
  memcpy(a, bd_addr, BD_ADDR_LEN);
  if (BTA_DmRemoveDevice(a) != BTA_SUCCESS) return FALSE;
  // Closing the gap moves records: the current one is found again by its
  // address (none when it went).
  tBTUI_DEV_RECORD* current = btui_cb.p_selected_rem_device;
  BD_ADDR kept = {};
  bool had = current && current->in_use && current >= btui_device_db.device &&
             current < btui_device_db.device + BTUI_MAX_DEVICES;
  if (had) memcpy(kept, current->bd_addr, BD_ADDR_LEN);
  btui_delete_device(a);
  if (had) btui_cb.p_selected_rem_device = btui_get_device_record(kept);
  return TRUE;
}

UINT8 btapp_dm_add_device() {
  return btui_cb.p_selected_rem_device ? btui_store_device(btui_cb.p_selected_rem_device) : 0;
}

UINT8 btapp_dm_delete_device() {
  tBTUI_DEV_RECORD* r = btui_cb.p_selected_rem_device;
  return r && btapp_dm_forget_device(r->bd_addr) ? 1 : 0;
}

UINT8 btapp_dm_stored_device_unbond() {
  tBTUI_DEV_RECORD* r = btui_cb.p_selected_rem_device;
  if (!r) return 0;
  UINT8 forgotten = r->link_key_present && BTA_DmRemoveDevice(r->bd_addr) == BTA_SUCCESS ? 1 : 0;
  r->link_key_present = 0;
  btui_store_device(r);
  return forgotten;
}

tBTUI_DEV_RECORD* btapp_dm_db_get_device_info(const BD_ADDR bd_addr) {
  if (tBTUI_DEV_RECORD* r = btui_get_device_record(bd_addr)) return r;
  for (tBTUI_DEV_RECORD& r : btui_inq_db.remote_device)
    if (r.in_use && same(r.bd_addr, bd_addr)) return &r;
  return nullptr;
}

UINT8 btapp_dm_db_get_device_list(tBTA_SVC_MASK services, tBTUI_DEV_RECORD* out, UINT8* p_count, BOOLEAN inq_only) {
  APPL_TRACE_DEBUG("btui_get_device_list");
  APPL_TRACE_DEBUG("btui_get_device_list - searched services = %x", unsigned(services));
  if (services == 0) services = BTUI_ALL_SERVICES;
  auto match = [&](const tBTUI_DEV_RECORD& r) { return services == BTUI_ALL_SERVICES || (services & r.services); };
  UINT8 n = 0;
  for (int i = 0; i < BTUI_MAX_DEVICES; ++i) {
    const tBTUI_DEV_RECORD& d = btui_device_db.device[i];
    if (!inq_only && d.in_use && match(d)) out[n++] = d;
    const tBTUI_DEV_RECORD& q = btui_inq_db.remote_device[i];
    if (q.in_use && match(q)) {
      APPL_TRACE_DEBUG("btui_get_device_list - device services = %x", unsigned(q.services));
      out[n++] = q;
    }
  }
  *p_count = n;
  APPL_TRACE_DEBUG("%i devices into inq db", n);
  return n ? 9 : 8;
}
