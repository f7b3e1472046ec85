// Device records: the table of 100 security records of remote devices,
// their allocation and replacement, searches, the application layer's
// add, delete and read operations, and the BR/EDR and AMP keys.
#include <cstring>

#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_int.h"

namespace {

// Keeps the security records in the fixed array btm_cb.sec.sec_dev_rec: finds, hands out, recycles
// and frees them. Lookups are linear scans by address, handle or security state, and a slot is
// taken while BTM_SEC_IN_USE is set in its flags. A new record comes about in two ways:
// btm_sec_alloc_dev may take over the oldest replaceable record when the table is full, while
// BTM_SecAddDevice uses free slots alone. Age is a counter value stamped at allocation and at each
// add. The AMP keys sit in three slots beside the record's BR/EDR link key.
const UINT8 kAmpNoKey[BTM_AMP_KEY_LEN] = {};

bool in_use(const tBTM_SEC_DEV_REC& r) { return (r.sec_flags & BTM_SEC_IN_USE) != 0; }

// Address printed as its first four and last two bytes.
UINT32 addr_hi(const UINT8* a) {
  return (UINT32(a[0]) << 24) | (UINT32(a[1]) << 16) | (UINT32(a[2]) << 8) | a[3];
}
UINT32 addr_lo(const UINT8* a) { return (UINT32(a[4]) << 8) | a[5]; }

// Takes the next value of one shared counter, so a smaller timestamp means an older record;
// oldest() relies on this.
void stamp(tBTM_SEC_DEV_REC* p) { p->timestamp = btm_cb.sec.dev_rec_count++; }

// Wipes whatever the slot held before, keys and flags included, so nothing of the former device
// passes to the new one. The handle is looked up because the device may already be linked when its
// record is made.
void init_record(tBTM_SEC_DEV_REC* p, const UINT8* bd_addr) {
  std::memset(p, 0, sizeof(*p));
  p->sec_flags = BTM_SEC_IN_USE;
  std::memcpy(p->bd_addr, bd_addr, BD_ADDR_LEN);
  p->hci_handle = BTM_GetHCIConnHandle(bd_addr);
}

// A record the table may give to another device: no live link to its
// device, no access request or security procedure waiting on it, and no
// pairing with it in progress (which may wait for the local PIN, the
// remote name or a confirmation before any link exists).
bool replaceable(const tBTM_SEC_DEV_REC& r) {
  if (BTM_IsAclConnectionUp(r.bd_addr) || btm_sec_dev_busy(&r)) return false;
  if (btm_cb.sec.pairing_state != BTM_PAIR_STATE_IDLE &&
      std::memcmp(btm_cb.sec.pairing_bda, r.bd_addr, BD_ADDR_LEN) == 0)
    return false;
  // A pointer to the collided record is still held for a later connection attempt; recycling the
  // record would leave that pointer on another device.
  return btm_cb.sec.p_collided_dev_rec != &r;
}

// Returns the replaceable record with the smallest timestamp, or null. With keyless_only, records
// that have a link key are passed over: if 0 to 9 have keys and 10 to 20 have none, record 10 is
// chosen although 0 is older. BTM_SEC_IN_USE is not tested, so callers look for a free slot first.
tBTM_SEC_DEV_REC* oldest(bool keyless_only) {
  tBTM_SEC_DEV_REC* best = nullptr;
  for (auto& r : btm_cb.sec.sec_dev_rec) {
    if (!replaceable(r)) continue;
    if (keyless_only && (r.sec_flags & BTM_SEC_LINK_KEY_KNOWN)) continue;
    if (best == nullptr || r.timestamp < best->timestamp) best = &r;
  }
  return best;
}

}  // namespace

// Busy means an access request's callback is waiting, a security procedure is under way, or a
// request or connection is marked pending in sm4. One of the three is enough to keep the record
// from being replaced.
BOOLEAN btm_sec_dev_busy(const tBTM_SEC_DEV_REC* p) {
  return p->p_callback != nullptr || p->sec_state != BTM_SEC_STATE_IDLE ||
         (p->sm4 & (BTM_SM4_REQ_PEND | BTM_SM4_CONN_PEND)) != 0;
}

// A null address gives null, which lets the callers below pass theirs on unchecked.
tBTM_SEC_DEV_REC* btm_find_dev(const UINT8* bd_addr) {
  if (bd_addr == nullptr) return nullptr;
  for (auto& r : btm_cb.sec.sec_dev_rec)
    if (in_use(r) && std::memcmp(r.bd_addr, bd_addr, BD_ADDR_LEN) == 0) return &r;
  return nullptr;
}

// Pass the handle of a live link: records of unlinked devices hold HCI_INVALID_HANDLE, so that
// value would match the first of them.
tBTM_SEC_DEV_REC* btm_find_dev_by_handle(UINT16 handle) {
  for (auto& r : btm_cb.sec.sec_dev_rec)
    if (in_use(r) && r.hci_handle == handle) return &r;
  return nullptr;
}

// When several records are in the state, the first in table order is returned, not the oldest.
tBTM_SEC_DEV_REC* btm_sec_find_dev_by_sec_state(UINT8 state) {
  for (auto& r : btm_cb.sec.sec_dev_rec)
    if (in_use(r) && r.sec_state == state) return &r;
  return nullptr;
}

// Does not look for an existing record, so call it after btm_find_dev has failed; otherwise the
// address gets two records. The result may be null, and a record taken over loses its link key.
tBTM_SEC_DEV_REC* btm_sec_alloc_dev(const UINT8* bd_addr) {
  tBTM_SEC_DEV_REC* p = nullptr;
  for (auto& r : btm_cb.sec.sec_dev_rec)
    if (!in_use(r)) {
      p = &r;
      break;
    }
  // Full: the oldest keyless record, else the oldest of all; a record
  // whose device is linked or has a request pending is never taken.
  if (p == nullptr) p = oldest(true);
  if (p == nullptr) p = oldest(false);
  if (p == nullptr) {
    // Every record belongs to a linked, busy or pairing device: none is
    // taken from it, and the caller refuses what needed the record.
    BTM_LOG(TRACE_TYPE_WARNING, "btm_sec_alloc_dev: no record for %08x%04x, every record is in use",
            unsigned(addr_hi(bd_addr)), unsigned(addr_lo(bd_addr)));
    return nullptr;
  }
  init_record(p, bd_addr);
  // The device class comes from the inquiry database if the device was seen there, else from the
  // incoming connection if the address matches it; otherwise it stays zero from init_record.
  tBTM_INQ_INFO* p_inq = BTM_InqDbRead(bd_addr);
  if (p_inq != nullptr)
    std::memcpy(p->dev_class, p_inq->results.dev_class, DEV_CLASS_LEN);
  else if (std::memcmp(bd_addr, btm_cb.connecting_bda, BD_ADDR_LEN) == 0)
    std::memcpy(p->dev_class, btm_cb.connecting_dc, DEV_CLASS_LEN);
  stamp(p);
  return p;
}

// Answers beforehand, without changing the table, whether btm_find_or_alloc_dev would give a
// record. It has to follow the same order: existing record, free slot, replaceable record.
BOOLEAN btm_sec_dev_rec_available(const UINT8* bd_addr) {
  if (btm_find_dev(bd_addr)) return TRUE;
  for (auto& r : btm_cb.sec.sec_dev_rec)
    if (!in_use(r)) return TRUE;
  return oldest(false) != nullptr;
}

tBTM_SEC_DEV_REC* btm_find_or_alloc_dev(const UINT8* bd_addr) {
  BTM_LOG(TRACE_TYPE_EVENT, "btm_find_or_alloc_dev() found");
  tBTM_SEC_DEV_REC* p = btm_find_dev(bd_addr);
  return p ? p : btm_sec_alloc_dev(bd_addr);
}

// Zero flags make the slot free, as the searches skip records without BTM_SEC_IN_USE. Pointers to
// the record kept elsewhere must not be used afterwards.
void btm_sec_free_dev(tBTM_SEC_DEV_REC* p) {
  p->sec_flags = 0;
  btm_sec_clear_amp_keys(p);
}

// True when each bit of each mask word is set; a single cleared bit, as in 0xFFFFFFFE, gives
// FALSE.
BOOLEAN btm_sec_are_all_trusted(const UINT32* p_mask) {
  for (int i = 0; i < BTM_SEC_SERVICE_ARRAY_SIZE; ++i)
    if (p_mask[i] != 0xFFFFFFFFu) return FALSE;
  return TRUE;
}

void btm_sec_update_clock_offset(UINT16 handle, UINT16 clock_offset) {
  tBTM_SEC_DEV_REC* p = btm_find_dev_by_handle(handle);
  if (p == nullptr) return;
  // Bit 15 marks the offset as valid in HCI commands: 0x1234 is stored as 0x9234. The inquiry
  // entry gets the same value so that both copies agree.
  p->clock_offset = UINT16(clock_offset | 0x8000);
  tBTM_INQ_INFO* p_inq = BTM_InqDbRead(p->bd_addr);
  if (p_inq != nullptr) p_inq->results.clock_offset = p->clock_offset;
}

// Bit 0x20 of feature byte 0 is role switch, and both sides must have it. An active SCO link rules
// the switch out, and an unknown device counts as not supporting it.
BOOLEAN btm_dev_support_switch(const UINT8* bd_addr) {
  if (btm_is_sco_active_by_bdaddr(bd_addr)) return FALSE;
  tBTM_SEC_DEV_REC* p = btm_find_dev(bd_addr);
  return p != nullptr && (btm_cb.devcb.local_features[0] & 0x20) && (p->features[0] & 0x20);
}

// Adds a device or updates its record, returning FALSE when a new one finds no free slot. On an
// update a null class, trusted mask or link key leaves the stored one alone, while null features
// and a missing name clear theirs.
BOOLEAN BTM_SecAddDevice(const UINT8* bd_addr, const UINT8* dev_class, const char* bd_name,
                         const UINT8* features, const UINT32* trusted_mask, const UINT8* link_key,
                         UINT8 key_type, UINT8 io_cap) {
  tBTM_SEC_DEV_REC* p = btm_find_dev(bd_addr);
  if (p == nullptr) {
    for (auto& r : btm_cb.sec.sec_dev_rec)
      if (!in_use(r)) {
        p = &r;
        break;
      }
    if (p == nullptr) return FALSE;
    init_record(p, bd_addr);
  }
  stamp(p);
  if (dev_class) std::memcpy(p->dev_class, dev_class, DEV_CLASS_LEN);
  // Zeroing the whole name first gives the terminator: strncpy writes none when the name fills
  // BTM_MAX_REM_BD_NAME_LEN, so a 300-character name ends up as 248 characters and a zero.
  std::memset(p->sec_bd_name, 0, sizeof(p->sec_bd_name));
  if (bd_name && bd_name[0]) {
    std::strncpy(p->sec_bd_name, bd_name, BTM_MAX_REM_BD_NAME_LEN);
    p->sec_flags |= BTM_SEC_NAME_KNOWN;
  }
  if (features)
    std::memcpy(p->features, features, sizeof(p->features));
  else
    std::memset(p->features, 0, sizeof(p->features));
  if (trusted_mask) std::memcpy(p->trusted_mask, trusted_mask, sizeof(p->trusted_mask));
  if (link_key) {
    BTM_LOG(TRACE_TYPE_EVENT, "BTM_SecAddDevice()  BDA: %02x:%02x:%02x:%02x:%02x:%02x", bd_addr[0], bd_addr[1],
            bd_addr[2], bd_addr[3], bd_addr[4], bd_addr[5]);
    p->sec_flags |= BTM_SEC_LINK_KEY_KNOWN;
    std::memcpy(p->link_key, link_key, sizeof(p->link_key));
    p->link_key_type = key_type;
  }
  p->rmt_io_caps = io_cap;
  return TRUE;
}

// Refused while the device is linked. An address without a record returns before
// BTM_DeleteStoredLinkKey, where a null address would mean all keys.
BOOLEAN BTM_SecDeleteDevice(const UINT8* bd_addr) {
  if (BTM_IsAclConnectionUp(bd_addr)) {
    BTM_LOG(TRACE_TYPE_WARNING, "BTM_SecDeleteDevice FAILED: Cannot Delete when connection is active");
    return FALSE;
  }
  tBTM_SEC_DEV_REC* p = btm_find_dev(bd_addr);
  if (p == nullptr) return FALSE;
  btm_sec_free_dev(p);
  BTM_DeleteStoredLinkKey(bd_addr, nullptr);
  return TRUE;
}

// Returns a pointer into the record, not a copy; its content changes when the record is updated or
// given to another device.
char* BTM_SecReadDevName(const UINT8* bd_addr) {
  tBTM_SEC_DEV_REC* p = btm_find_dev(bd_addr);
  return p ? p->sec_bd_name : nullptr;
}

tBTM_STATUS BTM_SecGetDeviceLinkKey(const UINT8* bd_addr, UINT8* link_key) {
  tBTM_SEC_DEV_REC* p = btm_find_dev(bd_addr);
  if (p != nullptr && (p->sec_flags & BTM_SEC_LINK_KEY_KNOWN)) {
    std::memcpy(link_key, p->link_key, sizeof(p->link_key));
    return BTM_SUCCESS;
  }
  return BTM_UNKNOWN_ADDR;
}

UINT32* BTM_ReadTrustedMask(const UINT8* bd_addr) {
  tBTM_SEC_DEV_REC* p = btm_find_dev(bd_addr);
  return p ? p->trusted_mask : nullptr;
}

BOOLEAN BTM_GetSecurityFlags(const UINT8* bd_addr, UINT8* p_sec_flags) {
  tBTM_SEC_DEV_REC* p = btm_find_dev(bd_addr);
  if (p != nullptr) {
    *p_sec_flags = p->sec_flags;
    BTM_LOG(TRACE_TYPE_EVENT, "BTM_GetSecurityFlags: %u", unsigned(p->sec_flags));
    return TRUE;
  }
  BTM_LOG(TRACE_TYPE_ERROR, "BTM_GetSecurityFlags false");
  return FALSE;
}

// On success fills both outputs and returns p_key; on null neither output has been written.
UINT8* btm_sec_get_bt_key(const UINT8* bd_addr, UINT8* p_key_type, UINT8* p_key) {
  tBTM_SEC_DEV_REC* p = btm_find_dev(bd_addr);
  if (p == nullptr || !(p->sec_flags & BTM_SEC_LINK_KEY_KNOWN)) return nullptr;
  *p_key_type = p->link_key_type;
  std::memcpy(p_key, p->link_key, sizeof(p->link_key));
  BTM_LOG(TRACE_TYPE_DEBUG, "(btm_sec_get_bt_key) Get Link Key: type %d found for BDA: %08x%04x !!",
          p->link_key_type, unsigned(addr_hi(bd_addr)), unsigned(addr_lo(bd_addr)));
  return p_key;
}

// The type is the slot number, 0 to 2. The value put in p_key_type is that of the BR/EDR link key,
// not of the AMP key, and it is written before the slot is checked.
UINT8* btm_sec_get_amp_key(const UINT8* bd_addr, UINT8 type, UINT8* p_key_type, UINT8* p_key) {
  tBTM_SEC_DEV_REC* p = btm_find_dev(bd_addr);
  auto not_found = [&]() -> UINT8* {
    BTM_LOG(TRACE_TYPE_WARNING, "(btm_sec_get_amp_key) AMP key type %d Not Found or Unknown BDA or type: %08x%04x !!",
            type, unsigned(bd_addr ? addr_hi(bd_addr) : 0), unsigned(bd_addr ? addr_lo(bd_addr) : 0));
    return nullptr;
  };
  if (p == nullptr) return not_found();
  *p_key_type = p->link_key_type;
  if (type > 2) {
    BTM_LOG(TRACE_TYPE_WARNING, "btm_sec_get_amp_key (Bad AMP key_type %d)", type);
    return nullptr;
  }
  // A slot equal to kAmpNoKey counts as empty; btm_sec_clear_amp_keys removes keys by bringing
  // slots back to that value.
  if (std::memcmp(p->amp_key[type], kAmpNoKey, BTM_AMP_KEY_LEN) == 0) return not_found();
  std::memcpy(p_key, p->amp_key[type], BTM_AMP_KEY_LEN);
  BTM_LOG(TRACE_TYPE_DEBUG, "(btm_sec_get_amp_key) AMP key type %d found for BDA: %08x%04x", type,
          unsigned(addr_hi(bd_addr)), unsigned(addr_lo(bd_addr)));
  return p_key;
}

// Types 1 and 0x80 share slot 1, types 2 and 0x81 share slot 2. With report set, a key of type 1
// or 2 goes to the link-key callback under its stored form: type 2 lands in slot 2 and is reported
// as 0x81, the form BTM_SecAddAmpKey takes back.
void btm_sec_save_amp_key(const UINT8* bd_addr, UINT8 type, const UINT8* p_key, BOOLEAN report) {
  tBTM_SEC_DEV_REC* p = btm_find_dev(bd_addr);
  if (p == nullptr) {
    BTM_LOG(TRACE_TYPE_WARNING, "AMP key type 0x%02x called for Unknown BDA or type: %08x%04x !! (btm_sec_save_amp_key)",
            type, unsigned(bd_addr ? addr_hi(bd_addr) : 0), unsigned(bd_addr ? addr_lo(bd_addr) : 0));
    return;
  }
  int slot;
  if (type == 0)
    slot = 0;
  else if (type == 1 || type == 0x80)
    slot = 1;
  else if (type == 2 || type == 0x81)
    slot = 2;
  else {
    BTM_LOG(TRACE_TYPE_WARNING, "btm_sec_save_amp_key (Bad key_type 0x%02x)", type);
    return;
  }
  std::memcpy(p->amp_key[slot], p_key, BTM_AMP_KEY_LEN);
  BTM_LOG(TRACE_TYPE_EVENT, "AMP key type 0x%02x updated for BDA: %08x%04x (btm_sec_save_amp_key)", type,
          unsigned(addr_hi(bd_addr)), unsigned(addr_lo(bd_addr)));
  if (report && (type == 1 || type == 2) && btm_cb.sec.api.p_link_key_callback)
    btm_cb.sec.api.p_link_key_callback(bd_addr, p->dev_class, p->sec_bd_name, p->amp_key[slot],
                                           UINT8(type == 1 ? 0x80 : 0x81));
}

// Slot 0, the generic key, is kept; the two others are emptied.
void btm_sec_clear_amp_keys(tBTM_SEC_DEV_REC* p) {
  BTM_LOG(TRACE_TYPE_DEBUG, "btm_sec_clear_amp_keys: Clearing AMP Keys");
  std::memset(p->amp_key[1], 0, BTM_AMP_KEY_LEN);
  std::memset(p->amp_key[2], 0, BTM_AMP_KEY_LEN);
}

// Accepts the stored forms 0x80 and 0x81, and those just for a device that has a BR/EDR link key.
// It saves with report FALSE, so the application is not told of a key it has supplied itself.
BOOLEAN BTM_SecAddAmpKey(const UINT8* bd_addr, const UINT8* key, UINT8 key_type) {
  tBTM_SEC_DEV_REC* p = btm_find_dev(bd_addr);
  if (p != nullptr && (p->sec_flags & BTM_SEC_LINK_KEY_KNOWN) && key != nullptr &&
      (key_type == 0x80 || key_type == 0x81)) {
    BTM_LOG(TRACE_TYPE_EVENT, "BTM_SecAddAmpKey()  BDA: %08x%04x, Type: 0x%02x", unsigned(addr_hi(bd_addr)),
            unsigned(addr_lo(bd_addr)), key_type);
    btm_sec_save_amp_key(bd_addr, key_type, key, FALSE);
    return TRUE;
  }
  BTM_LOG(TRACE_TYPE_WARNING,
          "BTM_SecAddAmpKey()  No BT Link Key, Wrong Type, or No Device record for bdaddr: %08x%04x, Type: %d",
          unsigned(bd_addr ? addr_hi(bd_addr) : 0), unsigned(bd_addr ? addr_lo(bd_addr) : 0), key_type);
  return FALSE;
}
