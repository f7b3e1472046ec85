/*
 * Shares one AVDTP registration, one AVCTP registration and one AVRCP record per service between
 * two A/V roles, each known by a bit that its module id maps to. All state sits in bta_ar_cb: the
 * first bit set in a protocol's mask makes the real registration, and clearing the last one
 * releases it. AVDTP events come in through one callback here and fan out to the roles' own
 * callbacks. The controller record is shared and carries both roles' categories, while the target
 * record belongs to the role that created it. bta_ar_init has to run before the rest, as it
 * forgets handles and masks without releasing what they stand for.
 */
#include "bta/ar/bta_ar_api.h"

#include "bta/sys/bta_sys.h"
#include "bta/sys/bta_sys_conn.h"
#include "stack/avct/avct_api.h"
#include "stack/avrc/avrc_api.h"
#include "stack/sdp/sdp_api.h"

#define BTA_AR_AV_MASK 0x01
// The role bits also index ct_categories as mask - 1: 0x01 gives 0 and 0x02 gives 1. A further
// role bit of 0x04 would give 3, past the end of that array.
#define BTA_AR_AVK_MASK 0x02
#define BTA_ID_AVK 19
#define AVRC_ATTR_SUPPORTED_FEATURES 0x0311

namespace {

struct tBTA_AR_CB {
  tAVDT_EVT_CBACK p_av_conn_cback = nullptr;
  tAVDT_EVT_CBACK p_avk_conn_cback = nullptr;
  UINT8 avdt_registered = 0;
  UINT8 avct_registered = 0;
  // Handle 0 means that no record exists, for both services.
  UINT32 sdp_tg_handle = 0;
  UINT32 sdp_ct_handle = 0;
  // Kept per role rather than as one merged value, so that the union can be worked out again when
  // a role leaves.
  UINT16 ct_categories[2] = {0, 0};
  // The mask of the one role that owns the target record, not a set of roles like the two masks
  // above.
  UINT8 tg_registered = 0;
};
tBTA_AR_CB bta_ar_cb;

// The role's bit, 0 for an id that is no A/V role.
UINT8 bta_ar_id(UINT8 sys_id) {
  if (sys_id == BTA_ID_AV) return BTA_AR_AV_MASK;
  if (sys_id == BTA_ID_AVK) return BTA_AR_AVK_MASK;
  return 0;
}

// Both roles see every event, whichever of them caused it; a role without a callback is skipped.
void bta_ar_avdt_cback(uint8_t handle, const uint8_t* bd_addr, uint8_t event, const tAVDT_SIG_MSG* p_data) {
  if (bta_ar_cb.p_av_conn_cback) bta_ar_cb.p_av_conn_cback(handle, bd_addr, event, p_data);
  if (bta_ar_cb.p_avk_conn_cback) bta_ar_cb.p_avk_conn_cback(handle, bd_addr, event, p_data);
}

// Attribute 0x0311 as an unsigned integer of 2 bytes, most significant first.
void write_features(UINT32 handle, UINT16 categories) {
  UINT8 v[2] = {UINT8(categories >> 8), UINT8(categories)};
  SDP_AddAttribute(handle, AVRC_ATTR_SUPPORTED_FEATURES, UINT_DESC_TYPE, 2, v);
}

}  // namespace

void bta_ar_init() { bta_ar_cb = tBTA_AR_CB{}; }

// Only the first role's p_reg reaches AVDTP. A second role just adds its callback and its bit, and
// its settings are not looked at.
void bta_ar_reg_avdt(const tAVDT_REG_SETTINGS* p_reg, tAVDT_EVT_CBACK p_cback, UINT8 sys_id) {
  UINT8 mask = bta_ar_id(sys_id);
  if (mask == 0) return;
  if (mask == BTA_AR_AV_MASK)
    bta_ar_cb.p_av_conn_cback = p_cback;
  else
    bta_ar_cb.p_avk_conn_cback = p_cback;
  if (bta_ar_cb.avdt_registered == 0) AVDT_Register(p_reg, bta_ar_avdt_cback);
  bta_ar_cb.avdt_registered |= mask;
}

void bta_ar_dereg_avdt(UINT8 sys_id) {
  UINT8 mask = bta_ar_id(sys_id);
  if (mask == 0) return;
  if (mask == BTA_AR_AV_MASK)
    bta_ar_cb.p_av_conn_cback = nullptr;
  else
    bta_ar_cb.p_avk_conn_cback = nullptr;
  // With both roles in, 0x03 & ~0x01 leaves 0x02, so AVDTP stays registered for the second role.
  bta_ar_cb.avdt_registered &= UINT8(~mask);
  if (bta_ar_cb.avdt_registered == 0) AVDT_Deregister();
}

// Tells the role that did not make the connection. An id that is no A/V role selects no callback,
// so nothing is sent.
void bta_ar_avdt_conn(UINT8 sys_id, const BD_ADDR bd_addr) {
  UINT8 mask = bta_ar_id(sys_id);
  tAVDT_EVT_CBACK other = mask == BTA_AR_AV_MASK ? bta_ar_cb.p_avk_conn_cback
                          : mask == BTA_AR_AVK_MASK ? bta_ar_cb.p_av_conn_cback
                                                    : nullptr;
  if (other == nullptr) return;
  // The event carries no details, but receivers may read the message, so they get a zeroed one
  // instead of a null pointer.
  tAVDT_SIG_MSG data{};
  other(0, bd_addr, BTA_AR_AVDT_CONN_EVT, &data);
}

// The MTUs and security mask of the first role hold for as long as the registration lasts; a later
// role's values are ignored.
void bta_ar_reg_avct(UINT16 mtu, UINT16 mtu_br, UINT8 sec_mask, UINT8 sys_id) {
  UINT8 mask = bta_ar_id(sys_id);
  if (mask == 0) return;
  if (bta_ar_cb.avct_registered == 0) AVCT_Register(mtu, mtu_br, sec_mask);
  bta_ar_cb.avct_registered |= mask;
}

void bta_ar_dereg_avct(UINT8 sys_id) {
  UINT8 mask = bta_ar_id(sys_id);
  if (mask == 0) return;
  bta_ar_cb.avct_registered &= UINT8(~mask);
  if (bta_ar_cb.avct_registered == 0) AVCT_Deregister();
}

void bta_ar_reg_avrc(UINT16 service_uuid, const char* p_service_name, const char* p_provider_name, UINT16 categories,
                     UINT8 sys_id) {
  UINT8 mask = bta_ar_id(sys_id);
  if (mask == 0 || categories == 0) return;
  tBTA_AR_CB& cb = bta_ar_cb;
  if (service_uuid == UUID_SERVCLASS_AV_REM_CTRL_TARGET) {
    if (cb.sdp_tg_handle != 0) return;  // the first role's record stays
    cb.tg_registered = mask;
    cb.sdp_tg_handle = SDP_CreateRecord();
    // The UUID is announced only once a record exists, so a failed creation gives up ownership and
    // returns before that.
    if (cb.sdp_tg_handle == 0) {
      cb.tg_registered = 0;
      return;
    }
    AVRC_AddRecord(service_uuid, p_service_name, p_provider_name, categories, cb.sdp_tg_handle);
    bta_sys_add_uuid(service_uuid);
  } else if (service_uuid == UUID_SERVCLASS_AV_REMOTE_CONTROL || service_uuid == 0x110F) {
    cb.ct_categories[mask - 1] = categories;
    // Categories 2 from one role and 1 from the other give 3. Registering again replaces that
    // role's own share and leaves the other's alone.
    UINT16 all = cb.ct_categories[0] | cb.ct_categories[1];
    // An existing record only has its features rewritten. Its names stay those of the role that
    // created it, and the UUID is not added a second time.
    if (cb.sdp_ct_handle != 0) {
      write_features(cb.sdp_ct_handle, all);
      return;
    }
    cb.sdp_ct_handle = SDP_CreateRecord();
    if (cb.sdp_ct_handle == 0) return;
    AVRC_AddRecord(service_uuid, p_service_name, p_provider_name, all, cb.sdp_ct_handle);
    bta_sys_add_uuid(service_uuid);
  }
}

void bta_ar_dereg_avrc(UINT16 service_uuid, UINT8 sys_id) {
  UINT8 mask = bta_ar_id(sys_id);
  if (mask == 0) return;
  tBTA_AR_CB& cb = bta_ar_cb;
  if (service_uuid == UUID_SERVCLASS_AV_REM_CTRL_TARGET) {
    // A role that does not own the record must not delete it, since its own registration was
    // turned away while the record existed.
    if (cb.sdp_tg_handle == 0 || cb.tg_registered != mask) return;
    SDP_DeleteRecord(cb.sdp_tg_handle);
    cb.tg_registered = 0;
    cb.sdp_tg_handle = 0;
    bta_sys_remove_uuid(service_uuid);
  } else if (service_uuid == UUID_SERVCLASS_AV_REMOTE_CONTROL) {
    if (cb.sdp_ct_handle == 0) return;
    cb.ct_categories[mask - 1] = 0;
    UINT16 rest = cb.ct_categories[0] | cb.ct_categories[1];
    // The record outlives a leaving role while the other still has categories: 3 becomes 1 when
    // the role that gave 2 goes.
    if (rest != 0) {
      write_features(cb.sdp_ct_handle, rest);
      return;
    }
    SDP_DeleteRecord(cb.sdp_ct_handle);
    cb.sdp_ct_handle = 0;
    bta_sys_remove_uuid(service_uuid);
  }
}
