// ACL links: the four-entry link table, what is read from the peer after
// a connection, the settings every new link gets, role switch and link-key
// change with their pause of encryption, the per-link queries with their
// guard timers, the busy level, RFCOMM server channel numbers and the page
// queue that pages one peer at a time.
#include <cstring>

#include "platform/util/byte_stream.h"
#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_int.h"
#include "stack/btu/btu.h"
#include "stack/l2cap/l2c_hci_entry.h"

// btm_acl_init writes this tag into rlinkp_timer.param, and btm_acl_timeout compares against it to
// pick the link-policy timer out of those started with BTU_TTYPE_BTM_ACL.
#define BTM_RLINKP_TIMER_PARAM 4
#define BTM_DEV_REPLY_TIMEOUT 3
// Basic-rate packet types, where a set bit allows the type. The enhanced-data-rate bits in the
// next mask work the other way round: a set bit forbids the type.
#define BTM_ACL_PKT_TYPES_MASK 0xCC18
#define BTM_ACL_EDR_NO_USE_MASK 0x3306
#define HCI_ERR_PEER_USER 0x13
#define HCI_ERR_NO_CONNECTION 0x02
#define HCI_ERR_HW_FAILURE 0x03
#define HCI_ERR_UNSUPPORTED_VALUE 0x11

namespace {

tBTM_DEVCB& dev() { return btm_cb.devcb; }
const UINT8* lf() { return btm_cb.devcb.local_features; }

bool feat(const UINT8* f, int byte, int bit) { return (f[byte] >> bit) & 1; }

// Both sides can pause encryption (LMP feature byte 5 bit 2).
bool pause_encryption_supported(const tACL_CONN* p) { return feat(lf(), 5, 2) && feat(p->features, 5, 2); }

// Asks the security record, not the link's encrypt_state, which tracks the pause of encryption
// during a role switch or key change. A peer with no record counts as unencrypted.
bool dev_rec_encrypted(const tACL_CONN* p) {
  tBTM_SEC_DEV_REC* r = btm_find_dev(p->remote_addr);
  return r != nullptr && (r->sec_flags & BTM_SEC_ENCRYPTED);
}

// Connect and disconnect events go through here and are sent whatever bl_evt_mask holds. The mask
// gates the role and level events.
void tell_busy_cb(tBTM_BL_EVENT_DATA& evt) {
  if (btm_cb.p_bl_changed_cb) btm_cb.p_bl_changed_cb(&evt);
}

void report_role_event(const UINT8* bda, UINT8 role, UINT8 hci_status) {
  if (btm_cb.p_bl_changed_cb && (btm_cb.bl_evt_mask & BTM_BL_ROLE_CHG_MASK)) {
    tBTM_BL_EVENT_DATA evt{};
    evt.event = BTM_BL_ROLE_CHG_EVT;
    evt.p_bda = bda;
    evt.new_role = role;
    evt.hci_status = hci_status;
    btm_cb.p_bl_changed_cb(&evt);
  }
}

// Calls the link-key-change callback with the stored result and forgets it.
void report_key_change() {
  tBTM_CMPL_CB* cb = dev().p_chg_link_key_cb;
  // Cleared before the call, so that a key change started from inside the callback keeps the
  // callback it registers. The callback gets the shared record itself and must read it before
  // starting another change, which zeroes it.
  dev().p_chg_link_key_cb = nullptr;
  if (cb) cb(&dev().chg_link_key_ref_data);
}

// A query's callback, forgotten before it is called.
template <typename R>
void finish_query(tGKI_TIMER_ENTRY& timer, tBTM_CMPL_CB*& slot, R& res) {
  // The completion handlers call this on failure as well as success, since it is what frees the
  // slot for the next query of that kind.
  btu_stop_timer(&timer);
  tBTM_CMPL_CB* cb = slot;
  // start_query answers BTM_BUSY while the slot is filled, so it is emptied first and the callback
  // may ask again at once. The result lives on the completing function's stack and is valid only
  // during the call.
  slot = nullptr;
  if (cb) cb(&res);
}

// Shared start of the link-policy, RSSI and link-quality queries. The callback slot doubles as the
// busy flag, and there is one per kind of query, not per link: an RSSI read for one peer blocks an
// RSSI read for another.
tBTM_STATUS start_query(const UINT8* bda, tGKI_TIMER_ENTRY& timer, tBTM_CMPL_CB*& slot, tBTM_CMPL_CB* p_cb,
                        BOOLEAN (*send)(UINT16)) {
  if (slot) return BTM_BUSY;
  tACL_CONN* p = btm_bda_to_acl(bda);
  if (p == nullptr) return BTM_UNKNOWN_ADDR;
  // Timer and slot are both set before the command goes out. If the send is refused both are
  // undone, otherwise the next query would meet BTM_BUSY with no answer on its way.
  btu_start_timer(&timer, BTU_TTYPE_BTM_ACL, BTM_DEV_REPLY_TIMEOUT);
  slot = p_cb;
  if (!send(p->hci_handle)) {
    btu_stop_timer(&timer);
    slot = nullptr;
    return BTM_NO_RESOURCES;
  }
  return BTM_CMD_STARTED;
}

// An unknown handle leaves the output untouched. Callers pass a zeroed result, so the address then
// reads as all zeros.
void copy_handle_addr(UINT16 handle, UINT8* out) {
  UINT8 i = btm_handle_to_acl_index(handle);
  if (i < MAX_L2CAP_LINKS) std::memcpy(out, btm_cb.acl_db[i].remote_addr, BD_ADDR_LEN);
}

}  // namespace

// Packet types of a link from the requested and the locally and remotely
// supported ones.
tBTM_STATUS btm_set_packet_types(tACL_CONN* p, UINT16 pkt_types) {
  UINT16 supported = dev().supported_pkt_types;
  // For the basic-rate bits a type needs both sides of the AND: asked for and supported by the
  // local controller.
  UINT16 t = UINT16(pkt_types & supported & BTM_ACL_PKT_TYPES_MASK);
  bool edr = btm_get_hci_version() > 2;
  // The no-use bits are ORed because they forbid: a type is ruled out if either the request or the
  // local controller rules it out.
  if (edr) t = UINT16(t | ((pkt_types | supported) & BTM_ACL_EDR_NO_USE_MASK));
  // What the peer supports.
  const UINT8* f = p->features;
  // Without 3-slot support in the peer the two 3-slot basic types go, and without 5-slot support
  // the two 5-slot types on the next line.
  if (!feat(f, 0, 0)) t = UINT16(t & ~0x0C00);
  if (!feat(f, 0, 1)) t = UINT16(t & ~0xC000);
  if (edr) {
    bool edr2 = feat(f, 3, 1), edr3 = feat(f, 3, 2);
    // For a peer lacking a data rate the no-use bits of that rate are set for 1, 3 and 5 slots.
    // Example: request and local support 0xCC18, peer with 3 and 5 slots but no enhanced rate:
    // 0xCC18 | 0x1102 = 0xDD1A, then | 0x2204 = 0xFF1E.
    if (!edr2) t |= 0x1102;
    if (!edr3) t |= 0x2204;
    // The slot limits for enhanced-rate packets have feature bits of their own. They matter only
    // if at least one rate is left, as otherwise the no-use bits are all set already.
    if (edr2 || edr3) {
      if (!feat(f, 4, 7)) t |= 0x0300;
      if (!feat(f, 5, 0)) t |= 0x3000;
    }
  }
  BTM_LOG(TRACE_TYPE_EVENT, "SetPacketType Mask -> 0x%04x", t);
  if (!btsnd_hcic_change_conn_type(p->hci_handle, t)) return BTM_NO_RESOURCES;
  // Stored only once the command was accepted, so that btm_get_max_packet_size and
  // BTM_ReadPacketTypes do not report a mask that was not sent.
  p->pkt_types_mask = t;
  return BTM_CMD_STARTED;
}

// Last step of bringing up a link. It must run after the peer's features are in the entry, because
// the packet types are cut down by them. btm_acl_created comes here directly when a device record
// already holds the features, otherwise the feature completions do.
void btm_establish_continue(tACL_CONN* p) {
  btm_set_packet_types(p, dev().supported_pkt_types);
  if (btm_cb.btm_def_link_policy) {
    // A copy, because BTM_SetLinkPolicy clears unsupported bits in the value it is given; the
    // default itself must stay as configured.
    UINT16 policy = btm_cb.btm_def_link_policy;
    BTM_SetLinkPolicy(p->remote_addr, &policy);
  }
  BTM_SetLinkSuperTout(p->remote_addr, btm_cb.btm_def_link_super_tout);
  if (btm_cb.p_bl_changed_cb) {
    tBTM_BL_EVENT_DATA evt{};
    evt.event = BTM_BL_CONN_EVT;
    evt.p_bda = p->remote_addr;
    evt.p_dc = p->remote_dc;
    evt.p_bdn = p->remote_name;
    evt.p_features = p->features;
    tell_busy_cb(evt);
  }
  // The link is counted here and not when its entry is taken, so BTM_GetNumAclLinks does not yet
  // include a link whose features are still being read.
  btm_acl_update_busy_level(BTM_BLI_ACL_UP_EVT);
}

void btm_acl_init() {
  btm_cb.btm_def_link_super_tout = BTM_DEFAULT_LINK_SUPER_TOUT;
  btm_cb.acl_disc_reason = 0xFF;
  GKI_init_q(&btm_cb.page_queue);
  for (auto& a : btm_cb.acl_db) a.hci_handle = HCI_INVALID_HANDLE;
  dev().rlinkp_timer.param = BTM_RLINKP_TIMER_PARAM;
  // The power-mode records are indexed like the link table: no mode
  // command is outstanding yet.
  btm_cb.pm_pend_link = MAX_L2CAP_LINKS;
  btm_cb.pm_pend_id = BTM_PM_SET_ONLY_ID;
}

// A match needs in_use, because btm_acl_removed clears just that flag and leaves the old address
// in the entry. A null address finds nothing, which lets callers pass one on unchecked.
tACL_CONN* btm_bda_to_acl(const UINT8* bda) {
  if (bda == nullptr) return nullptr;
  for (auto& a : btm_cb.acl_db)
    if (a.in_use && std::memcmp(a.remote_addr, bda, BD_ADDR_LEN) == 0) return &a;
  return nullptr;
}

// Gives MAX_L2CAP_LINKS when no live link has the handle. That is one past the table, so the
// result must be compared before it is used as an index.
UINT8 btm_handle_to_acl_index(UINT16 hci_handle) {
  for (UINT8 i = 0; i < MAX_L2CAP_LINKS; ++i)
    if (btm_cb.acl_db[i].in_use && btm_cb.acl_db[i].hci_handle == hci_handle) return i;
  return MAX_L2CAP_LINKS;
}

BOOLEAN BTM_IsAclConnectionUp(const UINT8* remote_bda) { return btm_bda_to_acl(remote_bda) != nullptr; }
// Also asked off the stack task (the daemon's stop sizes its wait by it):
// the count is written and read atomically.
UINT16 BTM_GetNumAclLinks() { return __atomic_load_n(&btm_cb.num_acl, __ATOMIC_RELAXED); }

UINT16 BTM_GetHCIConnHandle(const UINT8* remote_bda) {
  tACL_CONN* p = btm_bda_to_acl(remote_bda);
  return p ? p->hci_handle : HCI_INVALID_HANDLE;
}
UINT16 BTM_ReadPacketTypes(const UINT8* remote_bda) {
  tACL_CONN* p = btm_bda_to_acl(remote_bda);
  return p ? p->pkt_types_mask : 0;
}
UINT16 BTM_ReadClockOffset(const UINT8* remote_bda) {
  tACL_CONN* p = btm_bda_to_acl(remote_bda);
  return p ? p->clock_offset : 0;
}
// The pointer leads into the link table. The entry is wiped and reused for another peer after the
// link ends, so it must not be kept.
UINT8* BTM_ReadRemoteFeatures(const UINT8* addr) {
  tACL_CONN* p = btm_bda_to_acl(addr);
  return p ? p->features : nullptr;
}
// Each output may be null if it is not wanted. The values are zero until
// btm_read_remote_version_complete has filled them in.
tBTM_STATUS BTM_ReadRemoteVersion(const UINT8* addr, UINT8* lmp_version, UINT16* manufacturer,
                                  UINT16* lmp_sub_version) {
  tACL_CONN* p = btm_bda_to_acl(addr);
  if (p == nullptr) return BTM_UNKNOWN_ADDR;
  if (lmp_version) *lmp_version = p->lmp_version;
  if (manufacturer) *manufacturer = p->manufacturer;
  if (lmp_sub_version) *lmp_sub_version = p->lmp_subversion;
  return BTM_SUCCESS;
}
tBTM_STATUS BTM_GetRole(const UINT8* remote_bd_addr, UINT8* p_role) {
  tACL_CONN* p = btm_bda_to_acl(remote_bd_addr);
  if (p == nullptr) {
    *p_role = BTM_ROLE_UNDEFINED;
    return BTM_UNKNOWN_ADDR;
  }
  *p_role = p->link_role;
  return BTM_SUCCESS;
}
UINT8 btm_get_acl_disc_reason_code() { return btm_cb.acl_disc_reason; }

UINT16 btm_get_max_packet_size(const UINT8* addr) {
  UINT16 t;
  // A linked peer is judged by the types set on its link, the device's own address by what the
  // local controller supports, and another address gives 0.
  tACL_CONN* p = btm_bda_to_acl(addr);
  if (p)
    t = p->pkt_types_mask;
  else if (std::memcmp(addr, dev().local_addr, BD_ADDR_LEN) == 0)
    t = dev().supported_pkt_types;
  else
    return 0;
  if (t == 0) return 0;
  // The first test that holds decides. The negated tests are on no-use bits, where clear means
  // allowed; the plain ones are on basic-rate bits, where set means allowed. Example: with 0xFF1E
  // the bits 0x2000, 0x1000 and 0x0200 are set, so those types are out, and 0x8000 then gives 339.
  if (!(t & 0x2000)) return btu_cb.hcit_acl_data_size == 1017 ? 1017 : 1021;
  if (!(t & 0x1000)) return 679;
  if (!(t & 0x0200)) return 552;
  if (t & 0x8000) return 339;
  if (!(t & 0x0100)) return 367;
  if (t & 0x4000) return 224;
  if (t & 0x0800) return 183;
  if (t & 0x0400) return 121;
  if (!(t & 0x0004)) return 83;
  if (!(t & 0x0002)) return 54;
  if (t & 0x0010) return 27;
  if (t & 0x0008) return 17;
  return 0;
}

void btm_acl_created(const UINT8* bda, const UINT8* dc, const char* bdn, UINT16 hci_handle, UINT8 link_role) {
  tACL_CONN* p = btm_bda_to_acl(bda);
  // The address already has an entry: only handle and role are refreshed and the default policy is
  // sent again. The link is not counted a second time and the peer is not read again.
  if (p) {
    bool now_master = p->link_role != HCI_ROLE_MASTER && link_role == HCI_ROLE_MASTER;
    p->hci_handle = hci_handle;
    p->link_role = link_role;
    BTM_LOG(TRACE_TYPE_EVENT, "Duplicate btm_acl_created: RemBdAddr: %02x%02x%02x%02x%02x%02x", bda[0], bda[1],
            bda[2], bda[3], bda[4], bda[5]);
    UINT16 policy = btm_cb.btm_def_link_policy;
    BTM_SetLinkPolicy(bda, &policy);
    // Only the master writes the supervision time-out, as after a role
    // change: a link first recorded with the other role gets it now.
    if (now_master) BTM_SetLinkSuperTout(bda, p->link_super_tout);
    return;
  }
  for (UINT8 i = 0; i < MAX_L2CAP_LINKS; ++i) {
    p = &btm_cb.acl_db[i];
    if (p->in_use) continue;
    // Wipes what the previous link left behind. A stale saved_pkt_types, for one, would make
    // btm_chg_all_acl_pkt_types treat the new link as already saved and later restore the old
    // peer's types.
    std::memset(p, 0, sizeof(*p));
    p->in_use = TRUE;
    p->hci_handle = hci_handle;
    p->link_role = link_role;
    btm_pm_sm_alloc(i);
    std::memcpy(p->remote_addr, bda, BD_ADDR_LEN);
    if (dc) std::memcpy(p->remote_dc, dc, DEV_CLASS_LEN);
    if (bdn) std::strncpy(p->remote_name, bdn, BTM_MAX_REM_BD_NAME_LEN);
    tBTM_SEC_DEV_REC* r = btm_find_dev_by_handle(hci_handle);
    if (r) {
      // Clock offset and version are asked for without waiting. Their completions just fill in the
      // entry, and the rest of the setup does not depend on them.
      btsnd_hcic_read_rmt_clk_offset(hci_handle);
      btsnd_hcic_rmt_ver_req(hci_handle);
      // All-zero features in the record mean that they were not read yet, so the normal feature
      // request below is made.
      bool any = false;
      for (UINT8 b : r->features) any = any || b != 0;
      if (any) {
        std::memcpy(p->features, r->features, sizeof(p->features));
        // When simple pairing is in use locally and the peer's controller has it, the setup waits
        // for extended feature page 1 and goes on in btm_read_remote_ext_features_complete. If
        // that request cannot be sent, the link is set up at once with what is known.
        if (btm_cb.sec.security_mode == BTM_SEC_MODE_SP && feat(r->features, 6, 3) &&
            btsnd_hcic_rmt_ext_features(hci_handle, 1))
          return;
        r->sm4 |= BTM_SM4_KNOWN;
        btm_establish_continue(p);
        return;
      }
    }
    // Nothing usable is stored for this peer. btm_read_remote_features_complete picks the setup up
    // from here.
    btsnd_hcic_rmt_features_req(hci_handle);
    return;
  }
  // A fifth link finds no entry: it gets none and nothing is read.
}

void btm_read_remote_version_complete(UINT8* p) {
  kvl::ByteReader r(p, 8);
  UINT8 status = r.u8();
  // A connection handle has 12 bits, and the upper four of the field are masked off: 0x200B is
  // looked up as 0x00B. The other completions do the same.
  UINT16 handle = UINT16(r.u16le() & 0x0FFF);
  if (status != 0) return;
  UINT8 i = btm_handle_to_acl_index(handle);
  if (i >= MAX_L2CAP_LINKS) return;
  tACL_CONN& a = btm_cb.acl_db[i];
  a.lmp_version = r.u8();
  a.manufacturer = r.u16le();
  a.lmp_subversion = r.u16le();
}

namespace {
// Callers work out was_pending before they write sm4, since that assignment replaces the whole
// field and with it BTM_SM4_REQ_PEND. The security request held back for want of the features is
// resubmitted first, then the link gets its settings.
void features_settled(tACL_CONN* p, tBTM_SEC_DEV_REC* r, bool was_pending) {
  if (was_pending) l2cu_resubmit_pending_sec_req(r->bd_addr);
  btm_establish_continue(p);
}
}  // namespace

void btm_read_remote_features_complete(UINT8* p) {
  kvl::ByteReader rd(p, 11);
  UINT8 status = rd.u8();
  UINT16 handle = UINT16(rd.u16le() & 0x0FFF);
  if (status != 0) return;
  UINT8 i = btm_handle_to_acl_index(handle);
  if (i >= MAX_L2CAP_LINKS) return;
  tACL_CONN* a = &btm_cb.acl_db[i];
  rd.bytes(a->features, 8);
  tBTM_SEC_DEV_REC* r = btm_find_dev_by_handle(handle);
  // A peer not met before gets a device record here, so that its features outlive the link entry.
  if (r == nullptr) r = btm_find_or_alloc_dev(a->remote_addr);
  if (r == nullptr) return;  // no record free: nothing to keep them in
  // Kept in the record so that btm_acl_created can skip the feature request when it finds the
  // record by the link's handle.
  std::memcpy(r->features, a->features, 8);
  // Same choice as in btm_acl_created: if page 1 is on its way the function ends here, and sm4
  // with its pending flag is left for that completion to settle.
  if (btm_cb.sec.security_mode == BTM_SEC_MODE_SP && feat(a->features, 6, 3) &&
      btsnd_hcic_rmt_ext_features(handle, 1))
    return;
  bool pending = (r->sm4 & BTM_SM4_REQ_PEND) != 0;
  r->sm4 = BTM_SM4_KNOWN;
  features_settled(a, r, pending);
}

void btm_read_remote_ext_features_complete(UINT8* p) {
  kvl::ByteReader rd(p, 13);
  UINT8 status = rd.u8();
  UINT16 handle = UINT16(rd.u16le() & 0x0FFF);
  UINT8 page = rd.u8();
  UINT8 max_page = rd.u8();
  UINT8 f0 = rd.u8();
  if (status != 0) return;
  UINT8 i = btm_handle_to_acl_index(handle);
  if (i >= MAX_L2CAP_LINKS) return;
  tBTM_SEC_DEV_REC* r = btm_find_dev_by_handle(handle);
  if (r == nullptr) r = btm_find_or_alloc_dev(btm_cb.acl_db[i].remote_addr);
  if (r == nullptr) return;
  bool pending = (r->sm4 & BTM_SM4_REQ_PEND) != 0;
  // Bit 0 of page 1 says that the peer's host, not just its controller, has simple pairing
  // enabled. Example: page 1, max_page 1 and f0 0x01 give BTM_SM4_TRUE, while f0 0x00 leaves sm4
  // as it was.
  if (page == 1 && max_page != 0 && (f0 & 0x01)) r->sm4 = BTM_SM4_TRUE;
  BTM_LOG(TRACE_TYPE_API, "ext_features_complt page_num:%d max_page:%d f[0]:x%02x, sm4:%x, pend:%d", page,
          max_page, f0, r->sm4, pending);
  // Anything short of a yes is settled as BTM_SM4_KNOWN, which also drops a pending flag. A record
  // that already said BTM_SM4_TRUE keeps it.
  if (r->sm4 != BTM_SM4_TRUE) r->sm4 = BTM_SM4_KNOWN;
  features_settled(&btm_cb.acl_db[i], r, pending);
}

void btm_process_clk_off_comp_evt(UINT16 hci_handle, UINT16 clock_offset) {
  UINT8 i = btm_handle_to_acl_index(hci_handle);
  if (i < MAX_L2CAP_LINKS) btm_cb.acl_db[i].clock_offset = clock_offset;
}

void btm_acl_removed(const UINT8* bda) {
  tACL_CONN* p = btm_bda_to_acl(bda);
  if (p == nullptr) return;
  // The entry is released before anyone is told, so callbacks that ask BTM_IsAclConnectionUp
  // already see the link as gone.
  p->in_use = FALSE;
  // Ends a role switch still waiting on this peer, whose result can no longer arrive. The report
  // compares addresses, so a switch on another link is left alone.
  btm_acl_report_role_change(HCI_ERR_NO_CONNECTION, bda);
  if (btm_cb.p_bl_changed_cb) {
    tBTM_BL_EVENT_DATA evt{};
    evt.event = BTM_BL_DISCN_EVT;
    evt.p_bda = bda;
    tell_busy_cb(evt);
  }
  btm_acl_update_busy_level(BTM_BLI_ACL_DOWN_EVT);
}

// Puts every live link through L2CAP's normal disconnect path with a hardware failure as the
// reason, as if the controller had reported each loss.
void btm_acl_device_down() {
  for (auto& a : btm_cb.acl_db)
    if (a.in_use) l2c_link_hci_disc_comp(a.hci_handle, HCI_ERR_HW_FAILURE);
}

tBTM_STATUS btm_remove_acl(const UINT8* bd_addr) {
  // Success means that the command was sent, not that the link is down. The entry stays in use
  // until btm_acl_removed.
  return btsnd_hcic_disconnect(BTM_GetHCIConnHandle(bd_addr), HCI_ERR_PEER_USER) ? BTM_SUCCESS
                                                                                 : BTM_NO_RESOURCES;
}

void btm_remove_all_acl(UINT8 reason) {
  // The table is walked on the stack task, so it covers the links that exist when the task runs,
  // not at the moment of the call. The reason is captured by value because this function may have
  // returned by then.
  btu_post_to_stack_task([reason] {
    for (const tACL_CONN& a : btm_cb.acl_db)
      if (a.in_use) btsnd_hcic_disconnect(a.hci_handle, reason);
  });
}

// ---- Settings -------------------------------------------------------------------
void BTM_SetDefaultLinkPolicy(UINT16 settings) { btm_cb.btm_def_link_policy = settings; }
// Like the default policy, this is used when a link is set up later; links that already run keep
// their value.
void BTM_SetDefaultLinkSuperTout(UINT16 timeout) { btm_cb.btm_def_link_super_tout = timeout; }

void btm_set_default_link_policy_bits(UINT16 set_mask, UINT16 clear_mask) {
  // Clearing comes before setting, so a bit in both masks ends up set. Example: policy 0x0005, set
  // 0x0004, clear 0x0005 gives 0x0000, then 0x0004.
  btm_cb.btm_def_link_policy = UINT16((btm_cb.btm_def_link_policy & ~clear_mask) | set_mask);
}

// The settings are input and output: modes the local controller lacks are cleared in the caller's
// variable, even when the peer then turns out to have no link. Example: 0x000F on a controller
// without park mode becomes 0x0007.
tBTM_STATUS BTM_SetLinkPolicy(const UINT8* remote_bda, UINT16* settings) {
  BTM_LOG(TRACE_TYPE_API, "BTM_SetLinkPolicy: requested settings: 0x%04x", *settings);
  // Each row ties a policy bit to the byte and bit of the local feature mask that it needs.
  struct {
    UINT16 bit;
    int byte, b;
    const char* text;
  } const kModes[] = {
      {HCI_ENABLE_MASTER_SLAVE_SWITCH, 0, 5, "BTM_SetLinkPolicy switch not supported (settings: 0x%04x)"},
      {HCI_ENABLE_HOLD_MODE, 0, 6, "BTM_SetLinkPolicy hold not supported (settings: 0x%04x)"},
      {HCI_ENABLE_SNIFF_MODE, 0, 7, "BTM_SetLinkPolicy sniff not supported (settings: 0x%04x)"},
      {HCI_ENABLE_PARK_MODE, 1, 0, "BTM_SetLinkPolicy park not supported (settings: 0x%04x)"},
  };
  for (auto& m : kModes)
    if ((*settings & m.bit) && !feat(lf(), m.byte, m.b)) {
      *settings = UINT16(*settings & ~m.bit);
      BTM_LOG(TRACE_TYPE_API, m.text, *settings);
    }
  tACL_CONN* p = btm_bda_to_acl(remote_bda);
  if (p == nullptr) return BTM_UNKNOWN_ADDR;
  return btsnd_hcic_write_policy_set(p->hci_handle, *settings) ? BTM_CMD_STARTED : BTM_NO_RESOURCES;
}

tBTM_STATUS BTM_ReadLinkPolicy(const UINT8* a, tBTM_CMPL_CB* p_cb) {
  BTM_LOG(TRACE_TYPE_API, "BTM_ReadLinkPolicy: RemBdAddr: %02x%02x%02x%02x%02x%02x", a[0], a[1], a[2], a[3], a[4],
          a[5]);
  // The callback runs once, from whichever comes first: btm_read_link_policy_complete,
  // btm_acl_timeout or btm_fail_link_requests. The first to run empties the slot.
  return start_query(a, dev().rlinkp_timer, dev().p_rlinkp_cmpl_cb, p_cb, btsnd_hcic_read_policy_set);
}

void btm_read_link_policy_complete(UINT8* p) {
  kvl::ByteReader r(p, 5);
  tBTM_LNK_POLICY_RESULTS res{};
  res.hci_status = r.u8();
  UINT16 handle = UINT16(r.u16le() & 0x0FFF);
  // Settings and address are filled in on success alone; after a failure the callback sees both as
  // zero.
  if (res.hci_status == 0) {
    res.status = BTM_SUCCESS;
    res.settings = r.u16le();
    copy_handle_addr(handle, res.rem_bda);
  } else {
    res.status = BTM_ERR_PROCESSING;
  }
  finish_query(dev().rlinkp_timer, dev().p_rlinkp_cmpl_cb, res);
}

tBTM_STATUS BTM_SetLinkSuperTout(const UINT8* remote_bda, UINT16 timeout) {
  tACL_CONN* p = btm_bda_to_acl(remote_bda);
  if (p == nullptr) return BTM_UNKNOWN_ADDR;
  // Remembered even when this side is not the master. btm_acl_role_changed writes it to the
  // controller if the link becomes master later.
  p->link_super_tout = timeout;
  // BTM_SUCCESS here means stored with no command sent, while BTM_CMD_STARTED below means the
  // controller was told.
  if (p->link_role != HCI_ROLE_MASTER) return BTM_SUCCESS;
  return btsnd_hcic_write_link_super_tout(HCI_BREDR_CONTROLLER_ID, p->hci_handle, timeout) ? BTM_CMD_STARTED
                                                                                            : BTM_NO_RESOURCES;
}

tBTM_STATUS BTM_SetPacketTypes(const UINT8* remote_bda, UINT16 pkt_types) {
  tACL_CONN* p = btm_bda_to_acl(remote_bda);
  if (p == nullptr) return BTM_UNKNOWN_ADDR;
  return btm_set_packet_types(p, pkt_types);
}

tBTM_STATUS BTM_SetQoS(const UINT8* bd, const tBTM_FLOW_SPEC* p_flow, tBTM_CMPL_CB* p_cb) {
  BTM_LOG(TRACE_TYPE_API, "BTM_SetQoS: BdAddr: %02x%02x%02x%02x%02x%02x", bd[0], bd[1], bd[2], bd[3], bd[4], bd[5]);
  if (dev().p_qossu_cmpl_cb) return BTM_BUSY;
  tACL_CONN* p = btm_bda_to_acl(bd);
  if (p == nullptr) return BTM_UNKNOWN_ADDR;
  // Same pattern as start_query, written out because this command carries a flow specification and
  // not just the handle.
  btu_start_timer(&dev().qossu_timer, BTU_TTYPE_BTM_ACL, BTM_DEV_REPLY_TIMEOUT);
  dev().p_qossu_cmpl_cb = p_cb;
  if (!btsnd_hcic_qos_setup(p->hci_handle, p_flow->qos_flags, p_flow->service_type, p_flow->token_rate,
                            p_flow->peak_bandwidth, p_flow->latency, p_flow->delay_variation)) {
    dev().p_qossu_cmpl_cb = nullptr;
    btu_stop_timer(&dev().qossu_timer);
    return BTM_NO_RESOURCES;
  }
  return BTM_CMD_STARTED;
}

void btm_qos_setup_complete(UINT8 status, UINT16 handle, FLOW_SPEC* p_flow) {
  tBTM_QOS_SETUP_CMPL res{};
  res.status = status;
  res.handle = handle;
  // Without a flow specification the result keeps its zeroed flow, and the callback is still
  // called.
  if (p_flow) {
    res.flow.qos_flags = p_flow->qos_flags;
    res.flow.service_type = p_flow->service_type;
    res.flow.token_rate = p_flow->token_rate;
    res.flow.peak_bandwidth = p_flow->peak_bandwidth;
    res.flow.latency = p_flow->latency;
    res.flow.delay_variation = p_flow->delay_variation;
  }
  BTM_LOG(TRACE_TYPE_DEBUG, "BTM: p_flow->delay_variation: 0x%02x", unsigned(res.flow.delay_variation));
  finish_query(dev().qossu_timer, dev().p_qossu_cmpl_cb, res);
}

tBTM_STATUS BTM_ReadRSSI(const UINT8* a, tBTM_CMPL_CB* p_cb) {
  BTM_LOG(TRACE_TYPE_API, "BTM_ReadRSSI: RemBdAddr: %02x%02x%02x%02x%02x%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
  return start_query(a, dev().rssi_timer, dev().p_rssi_cmpl_cb, p_cb, btsnd_hcic_read_rssi);
}

tBTM_STATUS BTM_ReadLinkQuality(const UINT8* a, tBTM_CMPL_CB* p_cb) {
  BTM_LOG(TRACE_TYPE_API, "BTM_ReadLinkQuality: RemBdAddr: %02x%02x%02x%02x%02x%02x", a[0], a[1], a[2], a[3], a[4],
          a[5]);
  return start_query(a, dev().lnk_quality_timer, dev().p_lnk_qual_cmpl_cb, p_cb, btsnd_hcic_get_link_quality);
}

void btm_read_rssi_complete(UINT8* p) {
  kvl::ByteReader r(p, 4);
  tBTM_RSSI_RESULTS res{};
  res.hci_status = r.u8();
  UINT16 handle = UINT16(r.u16le() & 0x0FFF);
  // RSSI is a signed byte: 0xF6 on the wire is reported as -10.
  res.rssi = INT8(r.u8());
  res.status = res.hci_status ? BTM_ERR_PROCESSING : BTM_SUCCESS;
  BTM_LOG(TRACE_TYPE_EVENT, "BTM RSSI Complete: rssi %d, hci status 0x%02x", res.rssi, res.hci_status);
  copy_handle_addr(handle, res.rem_bda);
  finish_query(dev().rssi_timer, dev().p_rssi_cmpl_cb, res);
}

void btm_read_link_quality_complete(UINT8* p) {
  kvl::ByteReader r(p, 4);
  tBTM_LINK_QUALITY_RESULTS res{};
  res.hci_status = r.u8();
  UINT16 handle = UINT16(r.u16le() & 0x0FFF);
  res.link_quality = r.u8();
  res.status = res.hci_status ? BTM_ERR_PROCESSING : BTM_SUCCESS;
  BTM_LOG(TRACE_TYPE_EVENT, "BTM Link Quality Complete: Link Quality %d, hci status 0x%02x", res.link_quality,
          res.hci_status);
  copy_handle_addr(handle, res.rem_bda);
  finish_query(dev().lnk_quality_timer, dev().p_lnk_qual_cmpl_cb, res);
}

void btm_acl_timeout(tGKI_TIMER_ENTRY* p_tle) {
  if (p_tle->param != BTM_RLINKP_TIMER_PARAM) return;
  tBTM_CMPL_CB* cb = dev().p_rlinkp_cmpl_cb;
  dev().p_rlinkp_cmpl_cb = nullptr;
  if (cb) {
    // The caller gets an error with zero address and settings. An answer arriving after this finds
    // the slot empty and calls nobody, unless a new query has filled it meanwhile.
    tBTM_LNK_POLICY_RESULTS res{};
    res.status = BTM_ERR_PROCESSING;
    cb(&res);
  }
}

// Ends a waiting link-policy read and a waiting RSSI read with the given status, without an answer
// from the controller. Each slot is emptied before its callback runs, so a late completion cannot
// report the same request twice.
void btm_fail_link_requests(UINT8 status) {
  tBTM_CMPL_CB* cb = dev().p_rlinkp_cmpl_cb;
  dev().p_rlinkp_cmpl_cb = nullptr;
  if (cb) {
    btu_stop_timer(&dev().rlinkp_timer);
    tBTM_LNK_POLICY_RESULTS res{};
    res.status = status;
    cb(&res);
  }
  cb = dev().p_rssi_cmpl_cb;
  dev().p_rssi_cmpl_cb = nullptr;
  if (cb) {
    btu_stop_timer(&dev().rssi_timer);
    tBTM_RSSI_RESULTS res{};
    res.status = status;
    cb(&res);
  }
}

// ---- Role switch and link key ----------------------------------------------------------
void btm_acl_report_role_change(UINT8 hci_status, const UINT8* bda) {
  tBTM_ROLE_SWITCH_CMPL& ref = dev().switch_role_ref_data;
  // One switch at a time can have a callback waiting, so the address has to match before it is
  // told. With no callback, a null address or another peer nothing happens and the stored result
  // stays.
  if (dev().p_switch_role_cb && bda && std::memcmp(ref.remote_bd_addr, bda, BD_ADDR_LEN) == 0) {
    ref.hci_status = hci_status;
    tBTM_CMPL_CB* cb = dev().p_switch_role_cb;
    dev().p_switch_role_cb = nullptr;
    cb(&ref);
    // The stored result is wiped after the callback. Code that still needs its role, status or
    // address after a report must copy them out first, as btm_acl_encrypt_change does.
    std::memset(&ref, 0, sizeof(ref));
  }
}

tBTM_STATUS BTM_SwitchRole(const UINT8* a, UINT8 new_role, tBTM_CMPL_CB* p_cb) {
  BTM_LOG(TRACE_TYPE_API, "BTM_SwitchRole BDA: %02x-%02x-%02x-%02x-%02x-%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
  if (!feat(lf(), 0, 5)) return BTM_MODE_UNSUPPORTED;
  // The clash is over the single callback slot, so a request without a callback is not stopped by
  // a switch waiting on another link. The per-link rs_st check further down still applies to it.
  if (p_cb && dev().p_switch_role_cb) {
    const UINT8* o = dev().switch_role_ref_data.remote_bd_addr;
    BTM_LOG(TRACE_TYPE_DEBUG, "Role switch on other device is in progress 0x%02x%02x%02x%02x%02x%02x", o[0], o[1],
            o[2], o[3], o[4], o[5]);
    return BTM_BUSY;
  }
  tACL_CONN* p = btm_bda_to_acl(a);
  if (p == nullptr) return BTM_UNKNOWN_ADDR;
  // Already in the wanted role: success is returned directly and the callback is not called.
  if (p->link_role == new_role) return BTM_SUCCESS;
  if (btm_is_sco_active_by_bdaddr(a)) return BTM_NO_RESOURCES;
  if (p->rs_st != BTM_ACL_SWKEY_STATE_IDLE) {
    BTM_LOG(TRACE_TYPE_DEBUG, "BTM_SwitchRole busy: %d", p->rs_st);
    return BTM_BUSY;
  }
  UINT8 mode;
  tBTM_STATUS st = BTM_ReadPowerMode(a, &mode);
  if (st != BTM_SUCCESS) return st;
  // A link in sniff or park is first made active. rs_st then waits in MODE_CHANGE until
  // btm_cont_rswitch_or_chglinkkey carries on.
  if (mode == BTM_PM_MD_SNIFF || mode == BTM_PM_MD_PARK) {
    tBTM_PM_PWR_MD settings{};
    settings.mode = BTM_PM_MD_ACTIVE;
    if (BTM_SetPowerMode(BTM_PM_SET_ONLY_ID, a, &settings) != BTM_CMD_STARTED) return BTM_WRONG_MODE;
    p->rs_st = BTM_ACL_SWKEY_STATE_MODE_CHANGE;
  } else if (dev_rec_encrypted(p) && !pause_encryption_supported(p)) {
    // Unless both sides can pause encryption, it has to be turned off for the switch. If it is
    // already off, as when a key change on this link turned it off, no second command is sent.
    // btm_acl_encrypt_change performs the switch once the controller confirms.
    if (p->encrypt_state != BTM_ACL_ENCRYPT_STATE_ENCRYPT_OFF &&
        !btsnd_hcic_set_conn_encrypt(p->hci_handle, FALSE))
      return BTM_NO_RESOURCES;
    p->encrypt_state = BTM_ACL_ENCRYPT_STATE_ENCRYPT_OFF;
    p->rs_st = BTM_ACL_SWKEY_STATE_ENCRYPTION_OFF;
  } else {
    if (!btsnd_hcic_switch_role(a, new_role)) return BTM_NO_RESOURCES;
    p->rs_st = BTM_ACL_SWKEY_STATE_IN_PROGRESS;
  }
  // Stored only after a command was accepted, so a request that fails above leaves no callback
  // behind.
  if (p_cb) {
    std::memcpy(dev().switch_role_ref_data.remote_bd_addr, a, BD_ADDR_LEN);
    dev().switch_role_ref_data.role = new_role;
    // A failure is filled in beforehand. If the switch dies before the controller gives a status,
    // as when btm_acl_encrypt_change cannot send it, the report still shows an error and not a
    // zero that reads as success.
    dev().switch_role_ref_data.hci_status = HCI_ERR_UNSUPPORTED_VALUE;
    dev().p_switch_role_cb = p_cb;
  }
  return BTM_CMD_STARTED;
}

void btm_acl_role_changed(UINT8 hci_status, const UINT8* bd_addr, UINT8 new_role) {
  tBTM_ROLE_SWITCH_CMPL& ref = dev().switch_role_ref_data;
  // Without an address the result is taken to be for the switch whose address is stored.
  const UINT8* a = bd_addr ? bd_addr : ref.remote_bd_addr;
  tACL_CONN* p = btm_bda_to_acl(a);
  if (p == nullptr) {
    // With no link to update, a failure is still reported so that the waiting caller is released.
    if (hci_status) btm_acl_report_role_change(hci_status, a);
    return;
  }
  // The address may be the stored result's own: keep a copy.
  BD_ADDR bda;
  std::memcpy(bda, a, BD_ADDR_LEN);
  ref.hci_status = hci_status;
  if (hci_status == 0) {
    ref.role = new_role;
    std::memcpy(ref.remote_bd_addr, bda, BD_ADDR_LEN);
    p->link_role = new_role;
    // The supervision time-out is written by the master, so the value remembered by
    // BTM_SetLinkSuperTout while in the other role is sent now.
    if (new_role == HCI_ROLE_MASTER) BTM_SetLinkSuperTout(bda, p->link_super_tout);
  }
  btm_sco_chk_pend_rolechange(p->hci_handle);
  if (p->rs_st == BTM_ACL_SWKEY_STATE_SWITCHING) {
    // A key change on the same link still needs encryption off, so turning it on is left to that
    // one. Example: both in SWITCHING, the role result arrives first and sets rs_st to
    // ENCRYPTION_ON; btm_acl_link_key_change then finds no switch running, turns encryption on,
    // and the encryption event finishes both.
    if (p->lkey_st == BTM_ACL_SWKEY_STATE_SWITCHING) {
      p->rs_st = BTM_ACL_SWKEY_STATE_ENCRYPTION_ON;
      return;
    }
    // While encryption is coming back the report is held, and btm_acl_encrypt_change makes it from
    // the stored result. If the command cannot be sent, the result is reported right away below.
    if (btsnd_hcic_set_conn_encrypt(p->hci_handle, TRUE)) {
      p->encrypt_state = BTM_ACL_ENCRYPT_STATE_ENCRYPT_ON;
      p->rs_st = BTM_ACL_SWKEY_STATE_ENCRYPTION_ON;
      return;
    }
  }
  if (p->rs_st == BTM_ACL_SWKEY_STATE_IN_PROGRESS) {
    p->encrypt_state = BTM_ACL_ENCRYPT_STATE_IDLE;
    p->rs_st = BTM_ACL_SWKEY_STATE_IDLE;
  }
  btm_acl_report_role_change(hci_status, bda);
  // Uses the link's own role, because the report just before may have wiped the stored result.
  report_role_event(bda, p->link_role, hci_status);
  BTM_LOG(TRACE_TYPE_EVENT, "Role Switch Event: new_role 0x%02x, HCI Status 0x%02x, rs_st:%d", p->link_role,
          hci_status, p->rs_st);
}

tBTM_STATUS BTM_ChangeLinkKey(const UINT8* a, tBTM_CMPL_CB* p_cb) {
  tACL_CONN* p = btm_bda_to_acl(a);
  if (p == nullptr) return BTM_UNKNOWN_ADDR;
  // Checked per link: a second request is refused until the first has gone back to idle.
  if (p->lkey_st != BTM_ACL_SWKEY_STATE_IDLE) {
    BTM_LOG(TRACE_TYPE_DEBUG,
            "Link key change request declined since the previous request for this device has not completed ");
    return BTM_BUSY;
  }
  std::memset(&dev().chg_link_key_ref_data, 0, sizeof(dev().chg_link_key_ref_data));
  UINT8 mode;
  tBTM_STATUS st = BTM_ReadPowerMode(a, &mode);
  if (st != BTM_SUCCESS) return st;
  // Park alone has to be left first; unlike a role switch, a key change is started from sniff mode
  // as it is.
  if (mode == BTM_PM_MD_PARK) {
    tBTM_PM_PWR_MD settings{};
    settings.mode = BTM_PM_MD_ACTIVE;
    if (BTM_SetPowerMode(BTM_PM_SET_ONLY_ID, a, &settings) != BTM_CMD_STARTED) return BTM_WRONG_MODE;
    p->lkey_st = BTM_ACL_SWKEY_STATE_MODE_CHANGE;
  } else if (dev_rec_encrypted(p) && !pause_encryption_supported(p)) {
    // Same pause as for a role switch: encryption off, key change, encryption on again, with
    // btm_acl_encrypt_change driving the steps. An encryption already off for a role switch is
    // used as it is.
    if (p->encrypt_state != BTM_ACL_ENCRYPT_STATE_ENCRYPT_OFF &&
        !btsnd_hcic_set_conn_encrypt(p->hci_handle, FALSE))
      return BTM_NO_RESOURCES;
    p->encrypt_state = BTM_ACL_ENCRYPT_STATE_ENCRYPT_OFF;
    p->lkey_st = BTM_ACL_SWKEY_STATE_ENCRYPTION_OFF;
  } else {
    if (!btsnd_hcic_change_link_key(p->hci_handle)) return BTM_NO_RESOURCES;
    p->lkey_st = BTM_ACL_SWKEY_STATE_IN_PROGRESS;
  }
  std::memcpy(dev().chg_link_key_ref_data.remote_bd_addr, a, BD_ADDR_LEN);
  dev().p_chg_link_key_cb = p_cb;
  return BTM_CMD_STARTED;
}

// Carries on what BTM_SwitchRole and BTM_ChangeLinkKey left in MODE_CHANGE. Both may be waiting on
// the same link, so each is moved on by itself. A null device record counts as not encrypted.
void btm_cont_rswitch_or_chglinkkey(tACL_CONN* p, tBTM_SEC_DEV_REC* r, UINT8 hci_status) {
  bool rs = p->rs_st == BTM_ACL_SWKEY_STATE_MODE_CHANGE;
  bool lk = p->lkey_st == BTM_ACL_SWKEY_STATE_MODE_CHANGE;
  if (!rs && !lk) return;
  auto fail = [&]() {
    if (rs) {
      p->rs_st = BTM_ACL_SWKEY_STATE_IDLE;
      btm_acl_report_role_change(hci_status, p->remote_addr);
    }
    if (lk) {
      p->lkey_st = BTM_ACL_SWKEY_STATE_IDLE;
      dev().chg_link_key_ref_data.hci_status = hci_status;
      report_key_change();
    }
  };
  if (r != nullptr && (r->sec_flags & BTM_SEC_ENCRYPTED) && !pause_encryption_supported(p)) {
    // One command turns encryption off for both waiting operations, and if it is refused both are
    // ended and reported.
    if (btsnd_hcic_set_conn_encrypt(p->hci_handle, FALSE)) {
      if (rs) p->rs_st = BTM_ACL_SWKEY_STATE_ENCRYPTION_OFF;
      if (lk) p->lkey_st = BTM_ACL_SWKEY_STATE_ENCRYPTION_OFF;
      p->encrypt_state = BTM_ACL_ENCRYPT_STATE_ENCRYPT_OFF;
    } else {
      fail();
    }
    return;
  }
  if (rs) {
    // The requested role is not kept on the link, but BTM_SwitchRole refuses a request for the
    // current role, so the opposite is the one wanted. Example: slave, role 1, asks for role 0,
    // master.
    if (btsnd_hcic_switch_role(p->remote_addr, UINT8(!p->link_role))) {
      p->rs_st = BTM_ACL_SWKEY_STATE_IN_PROGRESS;
    } else {
      p->rs_st = BTM_ACL_SWKEY_STATE_IDLE;
      btm_acl_report_role_change(hci_status, p->remote_addr);
    }
  }
  if (lk) {
    if (btsnd_hcic_change_link_key(p->hci_handle)) {
      p->lkey_st = BTM_ACL_SWKEY_STATE_IN_PROGRESS;
    } else {
      p->lkey_st = BTM_ACL_SWKEY_STATE_IDLE;
      dev().chg_link_key_ref_data.hci_status = hci_status;
      report_key_change();
    }
  }
}

// Driven by encryption events, a switch goes from ENCRYPTION_OFF to SWITCHING, then through
// btm_acl_role_changed to ENCRYPTION_ON, and on the next event to idle. The key change follows the
// same states in lkey_st. The two blocks are separate ifs because one event can move both on.
void btm_acl_encrypt_change(UINT16 handle, UINT8 status, UINT8 encr_enable) {
  UINT8 i = btm_handle_to_acl_index(handle);
  if (i >= MAX_L2CAP_LINKS) return;
  tACL_CONN* p = &btm_cb.acl_db[i];
  tBTM_ROLE_SWITCH_CMPL& ref = dev().switch_role_ref_data;
  (void)status;
  if (p->rs_st == BTM_ACL_SWKEY_STATE_ENCRYPTION_OFF) {
    if (encr_enable) {
      p->encrypt_state = BTM_ACL_ENCRYPT_STATE_IDLE;
      p->rs_st = BTM_ACL_SWKEY_STATE_IDLE;
    } else {
      // Encryption is now off, so the switch itself can go out.
      p->rs_st = BTM_ACL_SWKEY_STATE_SWITCHING;
      p->encrypt_state = BTM_ACL_ENCRYPT_STATE_TEMP_FUNC;
    }
    if (!btsnd_hcic_switch_role(p->remote_addr, UINT8(!p->link_role))) {
      p->rs_st = BTM_ACL_SWKEY_STATE_IDLE;
      p->encrypt_state = BTM_ACL_ENCRYPT_STATE_IDLE;
      btm_acl_report_role_change(ref.hci_status, p->remote_addr);
    }
  } else if (p->rs_st == BTM_ACL_SWKEY_STATE_ENCRYPTION_ON) {
    p->rs_st = BTM_ACL_SWKEY_STATE_IDLE;
    p->encrypt_state = BTM_ACL_ENCRYPT_STATE_IDLE;
    BD_ADDR bda;
    // Copied before the report, which wipes the stored result when it calls the waiting callback.
    std::memcpy(bda, ref.remote_bd_addr, BD_ADDR_LEN);
    UINT8 role = ref.role, st = ref.hci_status;
    btm_acl_report_role_change(st, p->remote_addr);
    report_role_event(bda, role, st);
    BTM_LOG(TRACE_TYPE_EVENT, "Role Switch Event: new_role 0x%02x, HCI Status 0x%02x, rs_st:%d", role, st, p->rs_st);
  }

  if (p->lkey_st == BTM_ACL_SWKEY_STATE_ENCRYPTION_OFF) {
    if (encr_enable) {
      p->encrypt_state = BTM_ACL_ENCRYPT_STATE_IDLE;
      p->lkey_st = BTM_ACL_SWKEY_STATE_IDLE;
    } else {
      p->lkey_st = BTM_ACL_SWKEY_STATE_SWITCHING;
      p->encrypt_state = BTM_ACL_ENCRYPT_STATE_TEMP_FUNC;
    }
    if (!btsnd_hcic_change_link_key(p->hci_handle)) {
      p->lkey_st = BTM_ACL_SWKEY_STATE_IDLE;
      p->encrypt_state = BTM_ACL_ENCRYPT_STATE_IDLE;
      report_key_change();
    }
  } else if (p->lkey_st == BTM_ACL_SWKEY_STATE_ENCRYPTION_ON) {
    // Encryption is back on, so the key change is complete and the status stored by
    // btm_acl_link_key_change is reported now.
    p->lkey_st = BTM_ACL_SWKEY_STATE_IDLE;
    p->encrypt_state = BTM_ACL_ENCRYPT_STATE_IDLE;
    report_key_change();
  }
}

void btm_acl_link_key_change(UINT16 handle, UINT8 status) {
  UINT8 i = btm_handle_to_acl_index(handle);
  if (i >= MAX_L2CAP_LINKS) return;
  tACL_CONN* p = &btm_cb.acl_db[i];
  // Stored first, because the report may have to wait until encryption is on again.
  dev().chg_link_key_ref_data.hci_status = status;
  if (p->lkey_st == BTM_ACL_SWKEY_STATE_SWITCHING) {
    // Mirror of the check in btm_acl_role_changed: a role switch still running needs encryption
    // off and will turn it on for both when it ends.
    if (p->rs_st == BTM_ACL_SWKEY_STATE_SWITCHING) {
      p->lkey_st = BTM_ACL_SWKEY_STATE_ENCRYPTION_ON;
      return;
    }
    if (btsnd_hcic_set_conn_encrypt(p->hci_handle, TRUE)) {
      p->lkey_st = BTM_ACL_SWKEY_STATE_ENCRYPTION_ON;
      p->encrypt_state = BTM_ACL_ENCRYPT_STATE_ENCRYPT_ON;
      return;
    }
  }
  // No pause of encryption was needed, so the operation ends with this event.
  if (p->lkey_st == BTM_ACL_SWKEY_STATE_IN_PROGRESS) {
    p->lkey_st = BTM_ACL_SWKEY_STATE_IDLE;
    p->encrypt_state = BTM_ACL_ENCRYPT_STATE_IDLE;
  }
  report_key_change();
  BTM_LOG(TRACE_TYPE_ERROR, "Change Link Key Complete Event: Handle 0x%02x, HCI Status 0x%02x", handle, status);
}

// ---- Supervision timeout events and busy level -------------------------------------------
void BTM_RegForLstoEvt(tBTM_LSTO_CBACK* p_cback) { btm_cb.p_lsto_cback = p_cback; }

void btm_proc_lsto_evt(UINT16 handle, UINT16 timeout) {
  UINT8 i = btm_handle_to_acl_index(handle);
  if (btm_cb.p_lsto_cback && i < MAX_L2CAP_LINKS) btm_cb.p_lsto_cback(btm_cb.acl_db[i].remote_addr, timeout);
}

tBTM_STATUS BTM_RegBusyLevelNotif(tBTM_BL_CHANGE_CB* p_cb, UINT8* p_level, UINT16 evt_mask) {
  // The current level is handed out even when the registration is then refused.
  if (p_level) *p_level = btm_cb.busy_level;
  btm_cb.bl_evt_mask = evt_mask;
  // A second callback does not replace the first. Registering null removes the present one and
  // makes room.
  if (p_cb && btm_cb.p_bl_changed_cb) return BTM_BUSY;
  btm_cb.p_bl_changed_cb = p_cb;
  return BTM_SUCCESS;
}

void btm_acl_update_busy_level(UINT8 event) {
  switch (event) {
    case BTM_BLI_ACL_UP_EVT:
      // Load and store are atomic one by one for readers on other threads, but the addition as a
      // whole is not. Updates must therefore all come from one thread.
      __atomic_store_n(&btm_cb.num_acl, UINT8(btm_cb.num_acl + 1), __ATOMIC_RELAXED);
      break;
    case BTM_BLI_ACL_DOWN_EVT:
      // The check for zero keeps the 8-bit count from wrapping to 255.
      if (btm_cb.num_acl) __atomic_store_n(&btm_cb.num_acl, UINT8(btm_cb.num_acl - 1), __ATOMIC_RELAXED);
      break;
    case BTM_BLI_PAGE_EVT:
      btm_cb.is_paging = TRUE;
      break;
    case BTM_BLI_PAGE_DONE_EVT:
      btm_cb.is_paging = FALSE;
      break;
    case BTM_BLI_INQ_EVT:
      btm_cb.is_inquiry = TRUE;
      break;
    case BTM_BLI_INQ_DONE_EVT:
      btm_cb.is_inquiry = FALSE;
      break;
    default:
      break;
  }
  // Paging or inquiry outranks the number of links. Example: two links give level 2, an inquiry
  // raises it to 10, and its end brings it back to 2. An event is sent only when the level
  // changes.
  UINT8 level = (btm_cb.is_paging || btm_cb.is_inquiry) ? 10 : btm_cb.num_acl;
  if (level == btm_cb.busy_level) return;
  btm_cb.busy_level = level;
  if (btm_cb.p_bl_changed_cb && (btm_cb.bl_evt_mask & BTM_BL_UPDATE_MASK)) {
    tBTM_BL_EVENT_DATA evt{};
    evt.event = BTM_BL_UPDATE_EVT;
    evt.busy_level = level;
    btm_cb.p_bl_changed_cb(&evt);
  }
}

// ---- Packet types while SCO links run -------------------------------------------------------
void btm_chg_all_acl_pkt_types(BOOLEAN entering_sco) {
  for (UINT8 i = 0; i < MAX_L2CAP_LINKS; ++i) {
    tACL_CONN* p = &btm_cb.acl_db[i];
    if (!p->in_use) continue;
    if (entering_sco) {
      BTM_LOG(TRACE_TYPE_DEBUG, "btm BEFORE SCO setting to 1 slot; hci hdl 0x%x", p->hci_handle);
      // Saved only if nothing is saved yet. A second SCO link would otherwise store the one-slot
      // mask over the original types, and these could not be restored.
      if (p->saved_pkt_types == 0) p->saved_pkt_types = p->pkt_types_mask;
      // One-slot packets only. In 0x3318 the 0x0018 allows the basic one-slot types and 0x3300
      // forbids enhanced-rate packets of 3 and 5 slots. If peer and controller support both rates
      // the mask stays 0x3318, and btm_get_max_packet_size gives 83.
      btm_set_packet_types(p, btm_get_hci_version() > 2 ? 0x3318 : 0x0018);
      continue;
    }
    UINT8 mode;
    if (p->saved_pkt_types == 0 || BTM_ReadPowerMode(p->remote_addr, &mode) != BTM_SUCCESS) continue;
    // A sniffing link is only made active here. saved_pkt_types is kept, so a later call that
    // finds the link out of sniff can restore the types.
    if (mode == BTM_PM_MD_SNIFF) {
      BTM_LOG(TRACE_TYPE_DEBUG, "btm last SCO removed; unsniffing hci hdl 0x%x", p->hci_handle);
      tBTM_PM_PWR_MD settings{};
      settings.mode = BTM_PM_MD_ACTIVE;
      BTM_SetPowerMode(BTM_PM_SET_ONLY_ID, p->remote_addr, &settings);
    } else {
      BTM_LOG(TRACE_TYPE_DEBUG, "btm last SCO removed; hci hdl 0x%x, types 0x%02x", p->hci_handle,
              p->saved_pkt_types);
      btm_set_packet_types(p, p->saved_pkt_types);
      p->saved_pkt_types = 0;
    }
  }
}

// ---- RFCOMM server channels ------------------------------------------------------------------
// Channels 1 to 30 are RFCOMM's server channel numbers; channel 1 is kept
// for the layer's own use, so handing out runs from 2 to 30. The stack
// task's profiles and the client interface's server thread (its socket
// reservations) share the table: each look and mark is one step under the
// kernel lock.
namespace {
// Holds the kernel lock for as long as the object lives, so each return path releases it. Copying
// is ruled out because a copy would release the lock a second time.
struct tBTM_SCN_LOCK {
  tBTM_SCN_LOCK() { GKI_disable(); }
  ~tBTM_SCN_LOCK() { GKI_enable(); }
  tBTM_SCN_LOCK(const tBTM_SCN_LOCK&) = delete;
  tBTM_SCN_LOCK& operator=(const tBTM_SCN_LOCK&) = delete;
};
}  // namespace

UINT8 BTM_AllocateSCN() {
  tBTM_SCN_LOCK lock;
  // Channel n has entry n - 1: channel 2 is entry 1, channel 30 entry 29. The lowest free channel
  // is handed out, and 0 means that none is left.
  for (UINT8 scn = 2; scn <= 30; ++scn)
    if (!btm_cb.btm_scn[scn - 1]) {
      btm_cb.btm_scn[scn - 1] = TRUE;
      return scn;
    }
  return 0;
}

BOOLEAN BTM_TryAllocateSCN(UINT8 scn) {
  // Channel 1 is refused here because it is reserved, and the range is checked before the table is
  // indexed.
  if (scn <= 1 || scn > 30) return FALSE;
  tBTM_SCN_LOCK lock;
  if (btm_cb.btm_scn[scn - 1]) return FALSE;
  btm_cb.btm_scn[scn - 1] = TRUE;
  return TRUE;
}

BOOLEAN BTM_FreeSCN(UINT8 scn) {
  // The range is wider than for allocating and takes in channel 1. Freeing a channel that is
  // already free also returns TRUE.
  if (scn == 0 || scn > BTM_MAX_SCN) return FALSE;
  tBTM_SCN_LOCK lock;
  btm_cb.btm_scn[scn - 1] = FALSE;
  return TRUE;
}

// ---- Page queue ----------------------------------------------------------------------------------
namespace {
// Sends the page command and makes this peer the one being paged. btm_acl_paging compares later
// requests with connecting_bda. The class of device is zeroed if no record could be had, so that
// the previous peer's does not linger.
void page_now(BT_HDR* p, const UINT8* bda) {
  tBTM_SEC_DEV_REC* r = btm_find_or_alloc_dev(bda);
  std::memcpy(btm_cb.connecting_bda, bda, BD_ADDR_LEN);
  if (r)
    std::memcpy(btm_cb.connecting_dc, r->dev_class, DEV_CLASS_LEN);
  else
    std::memset(btm_cb.connecting_dc, 0, DEV_CLASS_LEN);
  btu_hcif_send_cmd(HCI_BREDR_CONTROLLER_ID, p);
  btm_cb.paging = TRUE;
}
}  // namespace

void btm_acl_paging(BT_HDR* p, const BD_ADDR bda) {
  BTM_LOG(TRACE_TYPE_DEBUG, "btm_acl_paging discing:%d, paging:%d BDA: %06x%06x", btm_cb.discing, btm_cb.paging,
          unsigned((bda[0] << 16) | (bda[1] << 8) | bda[2]), unsigned((bda[3] << 16) | (bda[4] << 8) | bda[5]));
  // While links are being disconnected no page goes out. The command joins the queue, and paging
  // is marked so that later requests to other peers queue up behind it.
  if (btm_cb.discing) {
    btm_cb.paging = TRUE;
    GKI_enqueue(&btm_cb.page_queue, p);
    return;
  }
  // The peer already has a link, so the command need not wait for a page in progress and leaves
  // the paging state as it is.
  if (btm_bda_to_acl(bda)) {
    btu_hcif_send_cmd(HCI_BREDR_CONTROLLER_ID, p);
    return;
  }
  const UINT8* c = btm_cb.connecting_bda;
  BTM_LOG(TRACE_TYPE_DEBUG, "connecting_bda: %06x%06x", unsigned((c[0] << 16) | (c[1] << 8) | c[2]),
          unsigned((c[3] << 16) | (c[4] << 8) | c[5]));
  // Only a page to a different peer has to wait. Example: while A is being paged a command for B
  // is queued, but another for A is sent at once.
  if (btm_cb.paging && std::memcmp(bda, btm_cb.connecting_bda, BD_ADDR_LEN) != 0) {
    GKI_enqueue(&btm_cb.page_queue, p);
    return;
  }
  page_now(p, bda);
}

// Each call sends at most one queued command, which keeps pages one after another. An empty queue
// ends the paging state, and the next btm_acl_paging can then send directly.
void btm_acl_resubmit_page() {
  BT_HDR* p = static_cast<BT_HDR*>(GKI_dequeue(&btm_cb.page_queue));
  if (p == nullptr) {
    btm_cb.paging = FALSE;
    return;
  }
  // The command's first parameter is the peer's address in wire order.
  BD_ADDR bda;
  // Skips the three-byte command header, two bytes of opcode and one of length. The address is
  // little-endian on the wire: 06 05 04 03 02 01 becomes 01 02 03 04 05 06, the order used in the
  // link table.
  kvl::ByteReader r(bt_hdr_data(p) + 3, BD_ADDR_LEN);
  r.bytes_reversed(bda, BD_ADDR_LEN);
  page_now(p, bda);
}

// The queue owns the commands waiting in it, so they are freed here and not sent. A page command
// already handed to the controller is not affected.
void btm_acl_reset_paging() {
  while (void* p = GKI_dequeue(&btm_cb.page_queue)) GKI_freebuf(p);
  btm_cb.paging = FALSE;
}

// Clearing the flag does not start the queue; the commands held back go out through
// btm_acl_resubmit_page.
void btm_acl_set_discing(BOOLEAN discing) { btm_cb.discing = discing; }
