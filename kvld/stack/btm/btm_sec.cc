// Security services and access control: security modes, service
// records, the access requests of L2CAP and of the multiplexers above it,
// the queue of delayed requests, the security procedure (name,
// authentication, encryption, authorisation), encryption changes with
// LMP transaction collisions, and the abort of a request.
#include <cstring>

#include "platform/android/properties.h"
#include "stack/btm/btm_sec_int.h"
#include "stack/hci/hcimsgs.h"


namespace {

// 1 where the peer's (row) and the local (column) IO capabilities can
// make an authenticated key.
const UINT8 btm_sec_io_map[BTM_IO_CAP_MAX][BTM_IO_CAP_MAX] = {
    {0, 0, 1, 0},
    {0, 1, 1, 0},
    {1, 1, 1, 0},
    {0, 0, 0, 0},
};

// The sm4 field gives three answers: Secure Simple Pairing peer, known legacy peer, or not known
// yet. An unknown peer is neither of the two tested here, so !is_legacy_peer is not the same as
// is_sm4_peer.
bool is_sm4_peer(const tBTM_SEC_DEV_REC* p) { return (p->sm4 & BTM_SM4_TRUE) == BTM_SM4_TRUE; }
bool is_legacy_peer(const tBTM_SEC_DEV_REC* p) { return (p->sm4 & BTM_SM4_TRUE) == BTM_SM4_KNOWN; }

// The pairing state is global, so a pairing with one device makes requests for every other device
// wait too. The callback part concerns this device alone: a set p_callback means a request is
// still unanswered.
bool sec_busy(const tBTM_SEC_DEV_REC* p) {
  return p->p_callback != nullptr || btm_cb.sec.pairing_state != BTM_PAIR_STATE_IDLE;
}

tBTM_SEC_SERV_REC* find_first_serv(UINT16 psm) {
  for (auto& s : btm_cb.sec.sec_serv_rec)
    if ((s.security_flags & BTM_SEC_IN_USE) && s.psm == psm) return &s;
  return nullptr;
}

// Several records on one PSM mean a multiplexer such as RFCOMM. At L2CAP level it is then unknown
// which service is wanted, so the full check is left to btm_sec_mx_access_request.
bool another_serv_on_psm(const tBTM_SEC_SERV_REC* p_first) {
  for (auto& s : btm_cb.sec.sec_serv_rec)
    if (&s != p_first && (s.security_flags & BTM_SEC_IN_USE) && s.psm == p_first->psm) return true;
  return false;
}

tBTM_SEC_SERV_REC* find_mx_serv(BOOLEAN is_originator, UINT16 psm, UINT32 proto, UINT32 chan) {
  BTM_TRACE_DEBUG("btm_sec_find_mx_serv");
  // The outgoing record picked last wins if it matches in PSM, protocol and channel. It is
  // returned without an in-use test, which is why free_serv must clear p_out_serv.
  tBTM_SEC_SERV_REC* p_out = btm_cb.sec.p_out_serv;
  if (is_originator && p_out && p_out->psm == psm && p_out->mx_proto_id == proto && p_out->orig_mx_chan_id == chan)
    return p_out;
  for (auto& s : btm_cb.sec.sec_serv_rec) {
    if (!(s.security_flags & BTM_SEC_IN_USE) || s.psm != psm || s.mx_proto_id != proto) continue;
    if ((is_originator && s.orig_mx_chan_id == chan) || (!is_originator && s.term_mx_chan_id == chan)) return &s;
  }
  return nullptr;
}

// The link's current state decides a request that cannot start now.
bool link_already_satisfies(const tBTM_SEC_DEV_REC* p, UINT16 flags, BOOLEAN is_originator) {
  // Both directions are brought to the same three low bits. Outgoing flags of 0x0030 become 0x0030
  // >> 3 = 0x06, which asks for an encrypted link; incoming flags of 0x0006 give the same case.
  // Combinations without a case of their own, such as 0x01 or 0x04, count as not satisfied, and
  // the request waits.
  UINT16 bits = is_originator ? UINT16(flags & 0x0038) : UINT16(flags & 0x0007);
  if (is_originator) bits = UINT16(bits >> 3);
  switch (bits) {
    case 0:
      return true;
    case 0x02:
      return (p->sec_flags & BTM_SEC_AUTHENTICATED) != 0;
    case 0x06:
      return (p->sec_flags & BTM_SEC_ENCRYPTED) != 0;
    case 0x07:
      return (p->sec_flags & BTM_SEC_AUTHORIZED) != 0;
    default:
      return false;
  }
}

void queue_mx_request(const BD_ADDR bd_addr, UINT16 psm, BOOLEAN is_orig, UINT32 proto, UINT32 chan,
                      tBTM_SEC_CBACK* p_callback, void* p_ref_data) {
  // The entry belongs to the queue until btm_sec_check_pending_reqs frees it. The address is
  // copied, but p_ref_data is kept as a bare pointer and must stay valid until the callback runs.
  auto* p_e = static_cast<tBTM_SEC_QUEUE_ENTRY*>(GKI_getbuf(sizeof(tBTM_SEC_QUEUE_ENTRY)));
  if (p_e == nullptr) {
    // Without a buffer the request cannot wait: its caller learns so now.
    BTM_TRACE_ERROR("btm_sec_queue_mx_request() no buffer for PSM: 0x%04x", psm);
    if (p_callback) p_callback(bd_addr, p_ref_data, BTM_NO_RESOURCES);
    return;
  }
  std::memcpy(p_e->bd_addr, bd_addr, BD_ADDR_LEN);
  p_e->psm = psm;
  p_e->is_orig = is_orig;
  p_e->p_callback = p_callback;
  p_e->p_ref_data = p_ref_data;
  p_e->mx_proto_id = proto;
  p_e->mx_chan_id = chan;
  BTM_TRACE_EVENT("btm_sec_queue_mx_request() PSM: 0x%04x  Is_Orig: %u  mx_proto_id: %u  mx_chan_id: %u", psm,
                  is_orig, unsigned(proto), unsigned(chan));
  GKI_enqueue(&btm_cb.sec.sec_pending_q, p_e);
}

void write_auth_and_encr(UINT8 v) {
  btsnd_hcic_write_auth_enable(v);
  btsnd_hcic_write_encr_mode(v);
}

}  // namespace

void btm_sec_start_timer(tGKI_TIMER_ENTRY* p_tle, UINT32 secs, tUSER_TIMEOUT_FUNC* p_func) {
  // The timer's param field carries the function to call, which is what the BTU_TTYPE_USER_FUNC
  // type stands for.
  p_tle->param = reinterpret_cast<TIMER_PARAM_TYPE>(p_func);
  btu_start_timer(p_tle, BTU_TTYPE_USER_FUNC, secs);
}

// Gives a string of len stars by pointing into the tail of a fixed one: len 4 returns stars + 12,
// which leaves "****". Lengths above 16 show 16 stars, so the pointer never moves before the
// array.
const char* btm_sec_mask(UINT32 len) {
  static const char stars[] = "****************";
  if (len > 16) len = 16;
  return stars + (16 - len);
}

// Byte 6, bit 3 of the LMP feature mask is feature 51, Secure Simple Pairing.
BOOLEAN btm_sec_local_ssp_supported() { return (btm_cb.devcb.local_features[6] & 0x08) != 0; }

void btm_sec_init(UINT8 sec_mode) {
  // Everything starts as zero; what follows sets the fields for which zero would be wrong. A zero
  // hci_handle in particular would look like a live link, because btm_sec_execute_procedure
  // compares it with HCI_INVALID_HANDLE.
  std::memset(&btm_cb.sec, 0, sizeof(btm_cb.sec));
  GKI_init_q(&btm_cb.sec.sec_pending_q);
  std::memset(btm_cb.sec.pairing_bda, 0xFF, BD_ADDR_LEN);
  btm_cb.sec.max_collision_delay = BTM_SEC_MAX_COLLISION_DELAY;
  btm_cb.sec.security_mode = sec_mode;
  for (auto& d : btm_cb.sec.sec_dev_rec) d.hci_handle = HCI_INVALID_HANDLE;
  char v[92];
  property_get("service.zntv.bt.insecure_keys", v, "0");
  // Only the first character counts, and a missing property reads as "0", so the default is off.
  btm_cb.sec.allow_insecure_keys = v[0] == '1';
  btm_cb.sec.min_enc_key_size = btm_sec_min_enc_key_size_setting();
}

void BTM_SecAllowInsecureKeys(BOOLEAN allow) { btm_cb.sec.allow_insecure_keys = allow; }

void btm_sec_dev_reset() {
  // Link-level security is looked at first and keeps its mode even on a controller with Simple
  // Pairing. A controller without Simple Pairing falls back to service-level security.
  if (btm_cb.sec.security_mode == BTM_SEC_MODE_LINK) {
    write_auth_and_encr(1);
  } else if (btm_sec_local_ssp_supported()) {
    static const UINT8 mask[8] = {0x1D, 0xBF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    btsnd_hcic_write_simple_pairing_mode(1);
    btsnd_hcic_set_event_mask(0, mask);
    btm_cb.devcb.loc_io_caps = BTM_IO_CAP_IO;
    // Gives PSM 3 an incoming record with no requirements of its own. btm_sec_l2cap_access_req
    // answers BTM_MODE_UNSUPPORTED for a PSM without a record.
    BTM_SetSecurityLevel(FALSE, "RFC_MUX", BTM_SEC_SERVICE_RFC_MUX, 0, 3, BTM_SEC_PROTO_RFCOMM, 0);
  } else {
    btm_cb.sec.security_mode = BTM_SEC_MODE_SERVICE;
  }
  BTM_TRACE_DEBUG("btm_sec_dev_reset sec mode: %d", btm_cb.sec.security_mode);
}

void btm_sec_reset_all_states() {
  // Only the state goes back to idle; p_callback and the security flags of each device are left as
  // they are.
  for (auto& d : btm_cb.sec.sec_dev_rec) d.sec_state = BTM_SEC_STATE_IDLE;
  btm_sec_forget_held_io();
}

void BTM_SetSecurityMode(UINT8 security_mode) {
  if (security_mode == 0 || security_mode > BTM_SEC_MODE_SP_DEBUG) {
    BTM_TRACE_ERROR("BTM_SetSecurityMode: unknown mode:%d", security_mode);
    return;
  }
  UINT8 old_mode = btm_cb.sec.security_mode;
  btm_cb.sec.security_mode = security_mode;
  // With Simple Pairing in the controller, every valid mode ends up as BTM_SEC_MODE_SP. The
  // requested value then decides just whether debug mode is on.
  if (btm_sec_local_ssp_supported()) {
    btm_cb.sec.security_mode = BTM_SEC_MODE_SP;
    btm_cb.sec.sp_debug_mode = security_mode == BTM_SEC_MODE_SP_DEBUG;
    BTM_TRACE_DEBUG("BTM_SetSecurityMode: SP:%d, debug:%d", 1, security_mode == BTM_SEC_MODE_SP_DEBUG);
    btsnd_hcic_write_simple_pairing_mode(1);
    btsnd_hcic_write_simp_pair_debug_mode(security_mode == BTM_SEC_MODE_SP_DEBUG ? 1 : 0);
    return;
  }
  // Authentication and encryption in the controller are switched only on entering or leaving
  // link-level mode. Changes between the other modes send no command.
  if (old_mode == BTM_SEC_MODE_LINK && security_mode != BTM_SEC_MODE_LINK) {
    BTM_TRACE_DEBUG("BTM_SetSecurityMode: Authen Enable -> FALSE");
    write_auth_and_encr(0);
  } else if (old_mode != BTM_SEC_MODE_LINK && security_mode == BTM_SEC_MODE_LINK) {
    BTM_TRACE_DEBUG("BTM_SetSecurityMode: Authen Enable -> TRUE");
    write_auth_and_encr(1);
  }
}

UINT8 BTM_GetSecurityMode() { return btm_cb.sec.security_mode; }

BOOLEAN BTM_SetSecurityLevel(BOOLEAN is_originator, const char* p_name, UINT8 service_id, UINT16 sec_level,
                             UINT16 psm, UINT32 mx_proto_id, UINT32 mx_chan_id) {
  if (p_name == nullptr) p_name = "";
  tBTM_SEC_SERV_REC* p_free = nullptr;
  tBTM_SEC_SERV_REC* p_srec = nullptr;
  int index = 0;
  // The loop runs on after it has found a free record, because a matching one may come later and
  // must be reused. A match on either direction's name counts, so registering the same service
  // once as originator and once as acceptor fills the two halves of one record.
  for (int i = 0; i < BTM_SEC_MAX_SERVICE_RECORDS; ++i) {
    tBTM_SEC_SERV_REC& s = btm_cb.sec.sec_serv_rec[i];
    if (!(s.security_flags & BTM_SEC_IN_USE)) {
      if (p_free == nullptr) {
        std::memset(&s, 0, sizeof(s));
        p_free = &s;
        index = i;
      }
    } else if (s.psm == psm && s.mx_proto_id == mx_proto_id && s.service_id == service_id &&
               (!std::strncmp(p_name, s.orig_service_name, BTM_SEC_SERVICE_NAME_LEN) ||
                !std::strncmp(p_name, s.term_service_name, BTM_SEC_SERVICE_NAME_LEN))) {
      p_srec = &s;
      index = i;
      break;
    }
  }
  if (p_srec == nullptr) {
    // The table is full and nothing matched: no field has been changed, and the caller gets FALSE.
    if (p_free == nullptr) {
      BTM_TRACE_WARNING("BTM_SEC_REG: Out of Service Records (%d)", BTM_SEC_MAX_SERVICE_RECORDS);
      return FALSE;
    }
    p_srec = p_free;
  }
  p_srec->psm = psm;
  p_srec->service_id = service_id;
  p_srec->mx_proto_id = mx_proto_id;
  // The direction's own bits: what of the old flags it replaces, what of
  // the given bits belongs to the other direction, and its protection,
  // authentication and encryption bits.
  struct Dir {
    UINT32* chan;
    char* name;
    UINT16 replaced, foreign, auth, mitm, enc;
    const char* mitm_log;
  };
  const Dir d = is_originator
                    ? Dir{&p_srec->orig_mx_chan_id, p_srec->orig_service_name, 0x0038 | 0x2F00,
                          0x0007 | BTM_SEC_IN_MITM, BTM_SEC_OUT_AUTHENTICATE, BTM_SEC_OUT_MITM, BTM_SEC_OUT_ENCRYPT,
                          "btm_sec_set_security_level: set BTM_SEC_OUT_MITM"}
                    : Dir{&p_srec->term_mx_chan_id, p_srec->term_service_name, 0x0007 | 0x1F00,
                          0x0038 | BTM_SEC_OUT_MITM, BTM_SEC_IN_AUTHENTICATE, BTM_SEC_IN_MITM, BTM_SEC_IN_ENCRYPT,
                          "btm_sec_set_security_level: set BTM_SEC_IN_MITM"};
  *d.chan = mx_chan_id;
  // At most BTM_SEC_SERVICE_NAME_LEN characters are copied. strncpy adds no end mark to a name of
  // that length or longer, so the next line sets it.
  std::strncpy(d.name, p_name, BTM_SEC_SERVICE_NAME_LEN);
  d.name[BTM_SEC_SERVICE_NAME_LEN] = 0;
  // Only this direction's bits are replaced, so the other direction's requirements survive. For an
  // originator, old flags of 0x0032 lose 0x0030 and keep the incoming 0x0002. Bits of the other
  // direction in sec_level are dropped on the next line.
  UINT16 old = UINT16(p_srec->security_flags & ~d.replaced);
  UINT16 bits = UINT16(sec_level & ~d.foreign);
  // In Simple Pairing mode a service that asks for authentication also gets protection against a
  // man in the middle. PSM 3 is left out, since RFCOMM itself is shared by services with their own
  // records.
  if (btm_cb.sec.security_mode == BTM_SEC_MODE_SP && psm != 3 && (bits & d.auth)) {
    bits |= d.mitm;
    BTM_TRACE_WARNING("%s", d.mitm_log);
  }
  // Encryption needs a link key, so it brings authentication with it. This comes after the
  // protection step on purpose: a service that asked for encryption alone gets the authentication
  // bit but not the MITM bit.
  if (bits & d.enc) bits |= d.auth;
  // The newest outgoing registration becomes the record that outgoing access requests try first.
  if (is_originator) btm_cb.sec.p_out_serv = p_srec;
  p_srec->security_flags = UINT16(old | bits | BTM_SEC_IN_USE);
  BTM_TRACE_API("BTM_SEC_REG[%d]: id %d, is_orig %d, psm 0x%04x, proto_id %d, chan_id %d", index, service_id,
                is_originator, psm, unsigned(mx_proto_id), unsigned(mx_chan_id));
  BTM_TRACE_API("BTM_SEC_REG[%d]: security_flags 0x%x", index, p_srec->security_flags);
  BTM_TRACE_API("               : sec: 0x%x, service name [%s] (up to %d chars saved)", bits, p_name,
                BTM_SEC_SERVICE_NAME_LEN);
  return TRUE;
}

namespace {
void free_serv(tBTM_SEC_SERV_REC& s, int i, const char* fmt) {
  BTM_TRACE_API(fmt, i, s.service_id);
  s.security_flags = 0;
  // Pointers to the record are cleared along with it. The slot can be given to another service,
  // and a device still pointing at it would then be checked under the wrong service id.
  if (btm_cb.sec.p_out_serv == &s) btm_cb.sec.p_out_serv = nullptr;
  for (auto& d : btm_cb.sec.sec_dev_rec)
    if (d.p_cur_service == &s) d.p_cur_service = nullptr;
}
}  // namespace

UINT8 BTM_SecClrService(UINT8 service_id) {
  UINT8 num = 0;
  for (int i = 0; i < BTM_SEC_MAX_SERVICE_RECORDS; ++i) {
    tBTM_SEC_SERV_REC& s = btm_cb.sec.sec_serv_rec[i];
    // Service id 0 matches every service. Records on PSM 1, which is SDP, are kept in either case.
    if ((s.security_flags & BTM_SEC_IN_USE) && s.psm != 1 && (service_id == 0 || s.service_id == service_id)) {
      free_serv(s, i, "BTM_SEC_CLR[%d]: id %d");
      num++;
    }
  }
  return num;
}

UINT8 btm_sec_clr_service_by_psm(UINT16 psm) {
  UINT8 num = 0;
  for (int i = 0; i < BTM_SEC_MAX_SERVICE_RECORDS; ++i) {
    tBTM_SEC_SERV_REC& s = btm_cb.sec.sec_serv_rec[i];
    if ((s.security_flags & BTM_SEC_IN_USE) && s.psm == psm) {
      free_serv(s, i, "BTM_SEC_CLR[%d]: id %d ");
      num++;
    }
  }
  BTM_TRACE_API("btm_sec_clr_service_by_psm psm:0x%x num_freed:%d", psm, num);
  return num;
}

// Chooses the record for the next outgoing request, which matters where several services share a
// PSM. With no match p_out_serv is left on the first record; the users compare its PSM, and for a
// multiplexer its protocol and channel, before they take it.
void BTM_SetOutService(const BD_ADDR bd_addr, UINT8 service_id, UINT32 mx_chan_id) {
  btm_cb.sec.p_out_serv = &btm_cb.sec.sec_serv_rec[0];
  for (auto& s : btm_cb.sec.sec_serv_rec) {
    if ((s.security_flags & BTM_SEC_IN_USE) && s.service_id == service_id && s.orig_mx_chan_id == mx_chan_id) {
      BTM_TRACE_API("BTM_SetOutService p_out_serv id %d, psm 0x%04x, proto_id %d, chan_id %d", s.service_id, s.psm,
                    unsigned(s.mx_proto_id), unsigned(s.orig_mx_chan_id));
      btm_cb.sec.p_out_serv = &s;
      if (tBTM_SEC_DEV_REC* p_dev = btm_find_dev(bd_addr)) p_dev->p_cur_service = &s;
      break;
    }
  }
}

BOOLEAN BTM_SetUCDSecurityLevel(BOOLEAN, const char*, UINT8, UINT16, UINT16, UINT32, UINT32) { return FALSE; }
UINT8 BTM_SecClrUCDService(UINT8) { return 0; }

// Decides whether an L2CAP channel may open. The result comes as BTM_CMD_STARTED when the answer
// is still to come, or as a final status that the callback has already been given. In the busy and
// unknown-feature cases the callback is not stored, because L2CAP submits the request again later.
tBTM_STATUS btm_sec_l2cap_access_req(const BD_ADDR bd_addr, UINT16 psm, UINT16 handle, BOOLEAN is_originator,
                                     tBTM_SEC_CBACK* p_callback, void* p_ref_data) {
  BTM_TRACE_DEBUG("btm_sec_l2cap_access_req is_originator:%d, 0x%x", is_originator, psm);
  tBTM_SEC_DEV_REC* p_dev = btm_find_or_alloc_dev(bd_addr);
  if (p_dev == nullptr) {
    if (p_callback) p_callback(bd_addr, p_ref_data, BTM_NO_RESOURCES);
    return BTM_NO_RESOURCES;
  }
  p_dev->hci_handle = handle;
  // Tested before anything else is decided, so no new security step begins on a link that is going
  // down.
  if (p_dev->link_refused) {
    BTM_TRACE_WARNING("btm_sec_l2cap_access_req PSM:0x%x refused: the link is being dropped", psm);
    if (p_callback) p_callback(bd_addr, p_ref_data, BTM_ERR_PROCESSING);
    return BTM_ERR_PROCESSING;
  }

  tBTM_SEC_SERV_REC* p_serv = nullptr;
  // An outgoing request prefers the chosen record, since find_first_serv would give whichever
  // service on the PSM comes first in the table.
  if (is_originator && btm_cb.sec.p_out_serv && btm_cb.sec.p_out_serv->psm == psm &&
      (btm_cb.sec.p_out_serv->security_flags & BTM_SEC_IN_USE))
    p_serv = btm_cb.sec.p_out_serv;
  else
    p_serv = find_first_serv(psm);
  if (p_serv == nullptr) {
    BTM_TRACE_WARNING("btm_sec_l2cap_access_req()  PSM:%d no application registerd", psm);
    if (p_callback) p_callback(bd_addr, p_ref_data, BTM_MODE_UNSUPPORTED);
    return BTM_MODE_UNSUPPORTED;
  }
  // Service discovery has to work before pairing, so PSM 1 is granted without any security step
  // and the callback is told so by its own status.
  if (psm == 1) {
    if (p_callback) p_callback(bd_addr, p_ref_data, BTM_SUCCESS_NO_SECURITY);
    return BTM_SUCCESS;
  }

  bool mode4 = btm_cb.sec.security_mode == BTM_SEC_MODE_SP;
  if (sec_busy(p_dev)) {
    BTM_TRACE_EVENT("btm_sec_l2cap_access_req() - busy - PSM:%d delayed  state: %s", psm,
                    btm_pair_state_descr(btm_cb.sec.pairing_state));
    // For a peer that is, or may yet prove to be, a Simple Pairing device, the present link flags
    // are not used to decide. The request waits, and sec_req_pending makes
    // btm_sec_check_pending_reqs have L2CAP submit it again.
    if (mode4 && !is_legacy_peer(p_dev)) {
      btm_cb.sec.sec_req_pending = TRUE;
      return BTM_CMD_STARTED;
    }
    BTM_TRACE_EVENT("security_flags:x%x, sec_flags:x%x", p_serv->security_flags, p_dev->sec_flags);
    // A legacy peer whose link already meets the service's level need not wait for the work in
    // progress.
    if (link_already_satisfies(p_dev, p_serv->security_flags, is_originator)) {
      if (p_callback) p_callback(bd_addr, p_ref_data, BTM_SUCCESS);
      return BTM_SUCCESS;
    }
    btm_cb.sec.sec_req_pending = TRUE;
    return BTM_CMD_STARTED;
  }

  p_dev->p_cur_service = p_serv;
  UINT16 required = p_serv->security_flags;
  bool both_sm4 = false;
  if (mode4) {
    if (p_dev->sm4 & BTM_SM4_KNOWN) {
      if (is_sm4_peer(p_dev)) {
        // Between two Simple Pairing devices authentication and encryption are required whatever
        // the service asked for. For an incoming request, both_sm4 also records that the peer was
        // expected to secure the link before it connected.
        if (!is_originator) {
          required |= BTM_SEC_IN_AUTHENTICATE | BTM_SEC_IN_ENCRYPT;
          both_sm4 = true;
        } else {
          required |= BTM_SEC_OUT_AUTHENTICATE | BTM_SEC_OUT_ENCRYPT;
        }
      }
    } else {
      // The requirement depends on whether the peer supports Simple Pairing. Until its features
      // are known nothing more is decided; the flag marks that a request is waiting for them.
      p_dev->sm4 |= BTM_SM4_REQ_PEND;
      if (!is_originator)
        BTM_TRACE_DEBUG("(rsp) remote features unknown!!sec_flags:0x%x", p_dev->sec_flags);
      else
        BTM_TRACE_DEBUG("remote features unknown!!sec_flags:0x%x", p_dev->sec_flags);
      return BTM_CMD_STARTED;
    }
  }
  BTM_TRACE_DEBUG("btm_sec_l2cap_access_req()  sm4:0x%x, sec_flags:0x%x, security_required:0x%x chk:%d",
                  p_dev->sm4, p_dev->sec_flags, required, both_sm4);
  // Kept for postpone, which must leave the device record's requirement and direction as they
  // were, because no procedure is started for this request.
  UINT16 old_required = p_dev->security_required;
  BOOLEAN old_is_orig = p_dev->is_originator;
  p_dev->security_required = required;
  p_dev->p_ref_data = p_ref_data;
  p_dev->is_originator = is_originator;

  auto postpone = [&]() {
    p_dev->security_required = old_required;
    p_dev->is_originator = old_is_orig;
    if (p_callback) p_callback(bd_addr, p_ref_data, BTM_SUCCESS);
    return tBTM_STATUS(BTM_SUCCESS);
  };
  if (another_serv_on_psm(p_serv)) {
    BTM_TRACE_DEBUG("no next_serv sm4:0x%x, chk:%d", p_dev->sm4, both_sm4);
    // A legacy peer is let through to the multiplexer, which asks again with the real channel. A
    // Simple Pairing peer goes on, as its link has to be secured already at this level.
    if (!is_sm4_peer(p_dev)) {
      BTM_TRACE_EVENT("Security Manager: l2cap_access_req PSM:%d postponed for multiplexer", psm);
      return postpone();
    }
  }
  // Dynamic PSMs start at 0x1001. An outgoing request to one of them, with a peer that does not
  // use Simple Pairing, is the one case that skips this block and is postponed to the upper layer.
  if (!is_originator || (mode4 && is_sm4_peer(p_dev)) || psm <= 0x1000) {
    if (both_sm4) {
      BTM_TRACE_DEBUG("(SM4 to SM4) btm_sec_l2cap_access_req rspd. authenticated: x%x, enc: x%x",
                      p_dev->sec_flags & BTM_SEC_AUTHENTICATED, p_dev->sec_flags & BTM_SEC_ENCRYPTED);
      if ((p_dev->sec_flags & (BTM_SEC_AUTHENTICATED | BTM_SEC_ENCRYPTED)) !=
          (BTM_SEC_AUTHENTICATED | BTM_SEC_ENCRYPTED)) {
        BTM_TRACE_ERROR("peer should have initiated security process by now (SM4 to SM4)");
        // The channel cannot be judged until encryption is on. The stored callback makes sec_busy
        // true meanwhile. When encryption ends, btm_sec_encryption_done drops it without a call
        // and has L2CAP submit the request again.
        p_dev->sec_state = BTM_SEC_STATE_DELAY_FOR_ENC;
        p_dev->p_callback = p_callback;
        if (p_callback) p_callback(bd_addr, p_ref_data, BTM_DELAY_CHECK);
        return BTM_SUCCESS;
      }
    }
    // Authorisation holds for one request, not for the link, so it is asked for anew each time.
    p_dev->sec_flags &= ~BTM_SEC_AUTHORIZED;
    p_dev->p_callback = p_callback;
    // Must come before the procedure: an upgrade clears BTM_SEC_AUTHENTICATED, and that is what
    // makes the procedure authenticate again for a better key.
    if (is_sm4_peer(p_dev)) btm_sec_check_upgrade(p_dev, is_originator);
    BTM_TRACE_EVENT("Security Manager: l2cap_access_req PSM:%d Handle:%d State:%d Flags:0x%x Required:0x%x "
                    "Service ID:%d",
                    psm, handle, p_dev->sec_state, p_dev->sec_flags, p_dev->security_required, p_serv->service_id);
    tBTM_STATUS rc = btm_sec_execute_procedure(p_dev);
    // A final result is reported here, with p_callback cleared first so that the device no longer
    // counts as busy. On BTM_CMD_STARTED the stored callback is used later by
    // btm_sec_dev_rec_cback_event.
    if (rc != BTM_CMD_STARTED) {
      p_dev->p_callback = nullptr;
      if (p_callback) p_callback(bd_addr, p_ref_data, rc);
    }
    return rc;
  }
  BTM_TRACE_EVENT("dynamic PSM:0x%x in legacy mode - postponed for upper layer", psm);
  return postpone();
}

// The same check for one service above a multiplexer, found by protocol and channel. Unlike the
// L2CAP request, one that comes while the device is busy is stored here in full and submitted
// again from the queue, because no lower layer would repeat it.
tBTM_STATUS btm_sec_mx_access_request(const BD_ADDR bd_addr, UINT16 psm, BOOLEAN is_originator,
                                      UINT32 mx_proto_id, UINT32 mx_chan_id, tBTM_SEC_CBACK* p_callback,
                                      void* p_ref_data) {
  BTM_TRACE_DEBUG("btm_sec_mx_access_request is_originator:%d", is_originator);
  tBTM_SEC_DEV_REC* p_dev = btm_find_or_alloc_dev(bd_addr);
  if (p_dev == nullptr) {
    if (p_callback) p_callback(bd_addr, p_ref_data, BTM_NO_RESOURCES);
    return BTM_NO_RESOURCES;
  }
  if (p_dev->link_refused) {
    BTM_TRACE_WARNING("btm_sec_mx_access_request PSM:0x%x refused: the link is being dropped", psm);
    if (p_callback) p_callback(bd_addr, p_ref_data, BTM_ERR_PROCESSING);
    return BTM_ERR_PROCESSING;
  }
  tBTM_SEC_SERV_REC* p_serv = find_mx_serv(is_originator, psm, mx_proto_id, mx_chan_id);
  if (p_serv == nullptr) {
    if (p_callback) p_callback(bd_addr, p_ref_data, BTM_MODE_UNSUPPORTED);
    BTM_TRACE_ERROR("Security Manager: MX service not found PSM:%d Proto:%d SCN:%d", psm, unsigned(mx_proto_id),
                    unsigned(mx_chan_id));
    return BTM_NO_RESOURCES;
  }
  if (sec_busy(p_dev)) {
    BTM_TRACE_EVENT("btm_sec_mx_access_request service PSM:%d Proto:%d SCN:%d delayed  state: %s", psm,
                    unsigned(mx_proto_id), unsigned(mx_chan_id), btm_pair_state_descr(btm_cb.sec.pairing_state));
    queue_mx_request(bd_addr, psm, is_originator, mx_proto_id, mx_chan_id, p_callback, p_ref_data);
    return BTM_CMD_STARTED;
  }
  p_dev->p_cur_service = p_serv;
  // Replaces what the L2CAP request had set: from here on the service's own flags count, not those
  // of the multiplexer's PSM.
  p_dev->security_required = p_serv->security_flags;
  if (btm_cb.sec.security_mode == BTM_SEC_MODE_SP && is_sm4_peer(p_dev)) btm_sec_check_upgrade(p_dev, is_originator);
  p_dev->is_originator = is_originator;
  p_dev->p_callback = p_callback;
  p_dev->p_ref_data = p_ref_data;
  p_dev->sec_flags &= ~BTM_SEC_AUTHORIZED;
  BTM_TRACE_EVENT("Security Manager: mx_access_req proto_id:%d chan_id:%d State:%d Flags:0x%x Required:0x%x "
                  "Service ID:%d",
                  unsigned(mx_proto_id), unsigned(mx_chan_id), p_dev->sec_state, p_dev->sec_flags,
                  p_dev->security_required, p_serv->service_id);
  tBTM_STATUS rc = btm_sec_execute_procedure(p_dev);
  if (rc != BTM_CMD_STARTED) {
    p_dev->p_callback = nullptr;
    if (p_callback) p_callback(bd_addr, p_ref_data, rc);
  }
  return rc;
}

// Called when a request has been answered, to restart what had to wait. It does nothing while a
// pairing is running, since every request would just be delayed again.
void btm_sec_check_pending_reqs() {
  if (btm_cb.sec.pairing_state != BTM_PAIR_STATE_IDLE) return;
  btm_sec_serve_held_io();
  if (btm_cb.sec.sec_req_pending) {
    // Cleared before the call, so that a request delayed once more during the resubmission can set
    // it again.
    btm_cb.sec.sec_req_pending = FALSE;
    l2cu_resubmit_pending_sec_req(nullptr);
  }
  // The waiting entries are moved to a local queue first. A submitted request may find the device
  // busy and go back on sec_pending_q; with a single queue this loop would keep taking out what it
  // has just put in.
  tGKI_BUF_QUEUE bq = btm_cb.sec.sec_pending_q;
  GKI_init_q(&btm_cb.sec.sec_pending_q);
  while (auto* p_e = static_cast<tBTM_SEC_QUEUE_ENTRY*>(GKI_dequeue(&bq))) {
    // A request whose ACL link has gone is not submitted; its entry is just freed.
    if (BTM_IsAclConnectionUp(p_e->bd_addr)) {
      BTM_TRACE_EVENT("btm_sec_check_pending_reqs() submitting  PSM: 0x%04x  Is_Orig: %u  mx_proto_id: %u  "
                      "mx_chan_id: %u",
                      p_e->psm, p_e->is_orig, unsigned(p_e->mx_proto_id), unsigned(p_e->mx_chan_id));
      btm_sec_mx_access_request(p_e->bd_addr, p_e->psm, p_e->is_orig, p_e->mx_proto_id, p_e->mx_chan_id,
                                p_e->p_callback, p_e->p_ref_data);
    }
    GKI_freebuf(p_e);
  }
}

// Runs the next missing step and returns; the event that ends the step calls in again, until
// nothing is missing. The order is fixed: name, authentication, encryption, authorisation. An
// incoming request that needs encryption on a fresh link thus passes through here once for the
// name, once to authenticate, once to encrypt, and then reaches BTM_SUCCESS.
tBTM_STATUS btm_sec_execute_procedure(tBTM_SEC_DEV_REC* p_dev) {
  BTM_TRACE_EVENT("btm_sec_execute_procedure: Required:0x%x Flags:0x%x State:%d", p_dev->security_required,
                  p_dev->sec_flags, p_dev->sec_state);
  if (p_dev->link_refused) return BTM_ERR_PROCESSING;
  // A step is already under way. Code that ends a step must therefore set the state back to idle
  // before calling here, or the procedure would stand still.
  if (p_dev->sec_state != BTM_SEC_STATE_IDLE) return BTM_CMD_STARTED;
  bool link = p_dev->hci_handle != HCI_INVALID_HANDLE;
  bool orig = p_dev->is_originator;
  UINT16 req = p_dev->security_required;

  // This step and the next two send HCI commands for a connection, so they are passed over when
  // the device has no handle. The name comes first because the authorisation callback is given it.
  if (!(p_dev->sec_flags & BTM_SEC_NAME_KNOWN) && link) {
    BTM_TRACE_EVENT("Security Manager: Start get name");
    UINT8 old = p_dev->sec_state;
    p_dev->sec_state = BTM_SEC_STATE_GETTING_NAME;
    if (btm_initiate_rem_name(p_dev->bd_addr, nullptr, 2, 0, nullptr) != BTM_CMD_STARTED) {
      p_dev->sec_state = old;
      return BTM_NO_RESOURCES;
    }
    return BTM_CMD_STARTED;
  }
  if (!(p_dev->sec_flags & BTM_SEC_AUTHENTICATED) &&
      ((orig && (req & BTM_SEC_OUT_AUTHENTICATE)) || (!orig && (req & BTM_SEC_IN_AUTHENTICATE))) && link) {
    BTM_TRACE_EVENT("Security Manager: Start authentication");
    p_dev->sec_state = BTM_SEC_STATE_AUTHENTICATING;
    if (!btsnd_hcic_auth_request(p_dev->hci_handle)) {
      // The command did not go out, so no event will come to end the step; the state must not stay
      // at authenticating.
      p_dev->sec_state = BTM_SEC_STATE_IDLE;
      return BTM_NO_RESOURCES;
    }
    return BTM_CMD_STARTED;
  }
  if (!(p_dev->sec_flags & BTM_SEC_ENCRYPTED) &&
      ((orig && (req & BTM_SEC_OUT_ENCRYPT)) || (!orig && (req & BTM_SEC_IN_ENCRYPT))) && link) {
    BTM_TRACE_EVENT("Security Manager: Start encryption");
    if (!btsnd_hcic_set_conn_encrypt(p_dev->hci_handle, TRUE)) return BTM_NO_RESOURCES;
    // Set only after the command was accepted, so a failure leaves the state idle without further
    // work.
    p_dev->sec_state = BTM_SEC_STATE_ENCRYPTING;
    return BTM_CMD_STARTED;
  }
  if (!(p_dev->sec_flags & BTM_SEC_AUTHORIZED) &&
      ((orig && (req & BTM_SEC_OUT_AUTHORIZE)) || (!orig && (req & BTM_SEC_IN_AUTHORIZE)))) {
    const tBTM_SEC_SERV_REC* p_serv = p_dev->p_cur_service;
    UINT8 id = p_serv ? p_serv->service_id : 0;
    // A service id inside the trusted mask can be trusted; every other
    // service that asks for authorisation is always asked.
    bool trusted = btm_sec_are_all_trusted(p_dev->trusted_mask) ||
                   (id < BTM_SEC_MAX_TRUSTED_ID && (p_dev->trusted_mask[id / 32] & (1u << (id % 32))));
    BTM_TRACE_EVENT("service id:%d, is trusted:%d", id, trusted);
    if (!trusted) {
      BTM_TRACE_EVENT("Security Manager: Start authorization");
      if (btm_cb.sec.api.p_authorize_callback == nullptr) return BTM_MODE_UNSUPPORTED;
      // Set before the callback, so that an answer given through BTM_DeviceAuthorized finds the
      // state it checks for.
      p_dev->sec_state = BTM_SEC_STATE_AUTHORIZING;
      const char* name = nullptr;
      if (p_serv) name = orig ? p_serv->orig_service_name : p_serv->term_service_name;
      UINT8 res = btm_cb.sec.api.p_authorize_callback(p_dev->bd_addr, p_dev->dev_class, p_dev->sec_bd_name,
                                                       name, id, orig);
      // Three kinds of answer: BTM_CMD_STARTED means that BTM_DeviceAuthorized will follow,
      // BTM_SUCCESS grants at once, and any other status refuses the request and is passed on.
      if (res == BTM_CMD_STARTED) return BTM_CMD_STARTED;
      p_dev->sec_state = BTM_SEC_STATE_IDLE;
      if (res != BTM_SUCCESS) return res;
      p_dev->sec_flags |= BTM_SEC_AUTHORIZED;
    }
  }
  // The request is met, so its requirement bits are removed; just 0x00C0 and the top four bits
  // stay. Otherwise BTM_SetEncryption, which adds to this field, would carry them into the next
  // request.
  p_dev->security_required &= (0x00C0 | 0xF000);
  BTM_TRACE_EVENT("Security Manager: trusted:0x%04x%04x", unsigned(p_dev->trusted_mask[1]),
                  unsigned(p_dev->trusted_mask[0]));
  BTM_TRACE_EVENT("Security Manager: access granted");
  return BTM_SUCCESS;
}

// The one place where a stored request is answered. p_callback is cleared before the call, so the
// callback can issue a new request without finding the device busy; afterwards the requests that
// were waiting get their turn.
void btm_sec_dev_rec_cback_event(tBTM_SEC_DEV_REC* p_dev, UINT8 res) {
  tBTM_SEC_CBACK* p_cb = p_dev->p_callback;
  if (p_cb) {
    p_dev->p_callback = nullptr;
    p_cb(p_dev->bd_addr, p_dev->p_ref_data, res);
  }
  btm_sec_check_pending_reqs();
}

void BTM_DeviceAuthorized(const BD_ADDR bd_addr, UINT8 res, const UINT32* p_trusted_mask) {
  tBTM_SEC_DEV_REC* p_dev = btm_find_dev(bd_addr);
  if (p_dev == nullptr) {
    BTM_TRACE_WARNING("Security Manager: Attempting Authorization of Unknown Device Address "
                      "[%02x%02x%02x%02x%02x%02x]",
                      bd_addr[0], bd_addr[1], bd_addr[2], bd_addr[3], bd_addr[4], bd_addr[5]);
    return;
  }
  BTM_TRACE_EVENT("Security Manager: authorized status:%d State:%d Trusted:%08x %08x", res, p_dev->sec_state,
                  p_trusted_mask ? unsigned(p_trusted_mask[0]) : 0u, p_trusted_mask ? unsigned(p_trusted_mask[1]) : 0u);
  // The grant and the new trusted mask are kept even when no authorisation is running. Only the
  // rest of the function depends on the state.
  if (res == BTM_SUCCESS) {
    p_dev->sec_flags |= BTM_SEC_AUTHORIZED;
    if (p_trusted_mask) std::memcpy(p_dev->trusted_mask, p_trusted_mask, sizeof(p_dev->trusted_mask));
  }
  if (p_dev->sec_state != BTM_SEC_STATE_AUTHORIZING) return;
  p_dev->sec_state = BTM_SEC_STATE_IDLE;
  if (res != BTM_SUCCESS) {
    btm_sec_dev_rec_cback_event(p_dev, res);
    return;
  }
  // Authorisation is the last step, but the procedure runs again to see whether an earlier one is
  // now missing, and to clear the requirement bits.
  tBTM_STATUS rc = btm_sec_execute_procedure(p_dev);
  if (rc != BTM_CMD_STARTED) btm_sec_dev_rec_cback_event(p_dev, rc);
}

// Asks for an authenticated and encrypted link without naming a service. If the link is already
// both, success is reported at once. A request in progress gives BTM_BUSY here; nothing is queued.
tBTM_STATUS BTM_SetEncryption(const BD_ADDR bd_addr, tBTM_SEC_CBACK* p_callback, void* p_ref_data) {
  tBTM_SEC_DEV_REC* p_dev = btm_find_dev(bd_addr);
  if (p_dev == nullptr || p_dev->hci_handle == HCI_INVALID_HANDLE) {
    BTM_TRACE_WARNING("Security Manager: BTM_SetEncryption not connected");
    if (p_callback) p_callback(bd_addr, p_ref_data, BTM_WRONG_MODE);
    return BTM_WRONG_MODE;
  }
  if (p_dev->link_refused) {
    BTM_TRACE_WARNING("Security Manager: BTM_SetEncryption refused: the link is being dropped");
    if (p_callback) p_callback(bd_addr, p_ref_data, BTM_ERR_PROCESSING);
    return BTM_ERR_PROCESSING;
  }
  if ((p_dev->sec_flags & (BTM_SEC_AUTHENTICATED | BTM_SEC_ENCRYPTED)) ==
      (BTM_SEC_AUTHENTICATED | BTM_SEC_ENCRYPTED)) {
    BTM_TRACE_EVENT("Security Manager: BTM_SetEncryption already encrypted");
    if (p_callback) p_callback(bd_addr, p_ref_data, BTM_SUCCESS);
    return BTM_SUCCESS;
  }
  if (p_dev->p_callback) {
    BTM_TRACE_WARNING("Security Manager: BTM_SetEncryption busy");
    if (p_callback) p_callback(bd_addr, p_ref_data, BTM_BUSY);
    return BTM_BUSY;
  }
  p_dev->p_ref_data = p_ref_data;
  // The incoming bits are paired with is_originator FALSE on the next line, since the procedure
  // looks only at the bits of the current direction.
  p_dev->security_required |= BTM_SEC_IN_AUTHENTICATE | BTM_SEC_IN_ENCRYPT;
  p_dev->is_originator = FALSE;
  p_dev->p_callback = p_callback;
  BTM_TRACE_API("Security Manager: BTM_SetEncryption Handle:%d State:%d Flags:0x%x Required:0x%x",
                p_dev->hci_handle, p_dev->sec_state, p_dev->sec_flags, p_dev->security_required);
  tBTM_STATUS rc = btm_sec_execute_procedure(p_dev);
  if (rc != BTM_CMD_STARTED) {
    p_dev->p_callback = nullptr;
    if (p_callback) p_callback(bd_addr, p_ref_data, rc);
  }
  return rc;
}

BOOLEAN BTM_snd_conn_encrypt(UINT16 handle, BOOLEAN enable) {
  tBTM_SEC_DEV_REC* p_dev = btm_find_dev_by_handle(handle);
  BTM_TRACE_EVENT("BTM_snd_conn_encrypt Security Manager: encrypt_change p_dev_rec : 0x%x, enable = %s",
                  p_dev ? 1u : 0u, enable ? "TRUE" : "FALSE");
  if (p_dev == nullptr) {
    BTM_TRACE_EVENT("BTM_snd_conn_encrypt Error no  p_dev_rec : 0x%x\n", 0u);
    return FALSE;
  }
  // Refused while a step is running: the Encryption Change event is matched to its cause by
  // sec_state alone, so two steps at once could not be told apart.
  if (p_dev->sec_state != BTM_SEC_STATE_IDLE) return FALSE;
  if (!btsnd_hcic_set_conn_encrypt(handle, enable)) return FALSE;
  p_dev->sec_state = BTM_SEC_STATE_ENCRYPTING;
  return TRUE;
}

// An LMP transaction collision (0x23, 0x2A): the step is tried again 2
// seconds later while collisions have not gone on for too long.
void btm_sec_collision(UINT16 handle) {
  // Zero means that no series of collisions is running; the first one notes the time.
  // btm_sec_encrypt_change sets it back to zero when a change ends with any other status. Once the
  // series has lasted max_collision_delay, no further retry is scheduled.
  if (btm_cb.sec.collision_start_time == 0) btm_cb.sec.collision_start_time = GKI_get_tick_count();
  if (GKI_get_tick_count() - btm_cb.sec.collision_start_time >= btm_cb.sec.max_collision_delay) return;
  // Without a usable handle, the device is found by its state: the one that is authenticating is
  // taken as the one that collided.
  tBTM_SEC_DEV_REC* p_dev = handle == HCI_INVALID_HANDLE
                                ? btm_sec_find_dev_by_sec_state(BTM_SEC_STATE_AUTHENTICATING)
                                : btm_find_dev_by_handle(handle);
  if (p_dev == nullptr) return;
  // The step that collided starts again from idle when the timer runs.
  if (p_dev->sec_state == BTM_SEC_STATE_AUTHENTICATING || p_dev->sec_state == BTM_SEC_STATE_ENCRYPTING)
    p_dev->sec_state = BTM_SEC_STATE_IDLE;
  btm_cb.sec.p_collided_dev_rec = p_dev;
  // The device is passed through p_collided_dev_rec, as the timer's param already holds the
  // function. There is one such slot and one timer for all devices.
  btm_sec_start_timer(&btm_cb.sec.sec_collision_tle, 2, btm_sec_collision_timeout);
}

void btm_sec_encrypt_change(UINT16 handle, UINT8 status, UINT8 encr_enable) {
  tBTM_SEC_DEV_REC* p_dev = btm_find_dev_by_handle(handle);
  BTM_TRACE_EVENT("Security Manager: encrypt_change status:%d State:%d, encr_enable = %d", status,
                  p_dev ? p_dev->sec_state : 0, encr_enable);
  // Collisions are handled before the series is reset and before the device is tested, so they
  // leave both the start time and the encrypted flag alone.
  if (status == 0x23 || status == 0x2A) {
    btm_sec_collision(handle);
    return;
  }
  btm_cb.sec.collision_start_time = 0;
  if (p_dev == nullptr || p_dev->link_refused) return;
  if (status == 0 && encr_enable) {
    // Encrypted only once the key is known to be long enough.
    btm_sec_read_enc_key_size(p_dev);
    return;
  }
  // Encryption was switched off. For a failed change the flag keeps its value, since the link is
  // still as it was.
  if (status == 0) p_dev->sec_flags &= ~BTM_SEC_ENCRYPTED;
  btm_sec_encryption_done(p_dev, status);
}

// Continues whatever was waiting for encryption. A request of our own goes on to its next step or
// is answered with an error. For one that waited for the peer to encrypt, L2CAP submits it again
// and the link flags decide afresh, so status is not looked at there.
void btm_sec_encryption_done(tBTM_SEC_DEV_REC* p_dev, UINT8 status) {
  if (p_dev->sec_state == BTM_SEC_STATE_ENCRYPTING) {
    p_dev->sec_state = BTM_SEC_STATE_IDLE;
    if (status != 0) {
      btm_sec_dev_rec_cback_event(p_dev, BTM_ERR_PROCESSING);
      return;
    }
    tBTM_STATUS rc = btm_sec_execute_procedure(p_dev);
    if (rc != BTM_CMD_STARTED) btm_sec_dev_rec_cback_event(p_dev, rc);
  } else if (p_dev->sec_state == BTM_SEC_STATE_DELAY_FOR_ENC) {
    // Dropped without a call, because btm_sec_l2cap_access_req has already told this callback
    // BTM_DELAY_CHECK.
    p_dev->p_callback = nullptr;
    p_dev->sec_state = BTM_SEC_STATE_IDLE;
    l2cu_resubmit_pending_sec_req(p_dev->bd_addr);
  }
}

void btm_sec_collision_timeout(tGKI_TIMER_ENTRY* p_tle) {
  BTM_TRACE_EVENT("btm_sec_collision_timeout()");
  p_tle->param = 0;
  tBTM_SEC_DEV_REC* p_dev = btm_cb.sec.p_collided_dev_rec;
  if (p_dev == nullptr) return;
  // btm_sec_collision has put the state back to idle, so the step that collided is chosen and sent
  // again here.
  tBTM_STATUS rc = btm_sec_execute_procedure(p_dev);
  if (rc != BTM_CMD_STARTED) btm_sec_dev_rec_cback_event(p_dev, rc);
}

// Gives up a request at the authentication or authorisation step without calling its callback. The
// application's abort callback runs for any known device, whatever its state.
void btm_sec_abort_access_req(const BD_ADDR bd_addr) {
  tBTM_SEC_DEV_REC* p_dev = btm_find_dev(bd_addr);
  if (p_dev == nullptr) return;
  if (btm_cb.sec.api.p_abort_callback)
    btm_cb.sec.api.p_abort_callback(bd_addr, p_dev->dev_class, p_dev->sec_bd_name);
  if (p_dev->sec_state == BTM_SEC_STATE_AUTHENTICATING || p_dev->sec_state == BTM_SEC_STATE_AUTHORIZING) {
    p_dev->p_callback = nullptr;
    p_dev->sec_state = BTM_SEC_STATE_IDLE;
  }
}

// Looks for a link key made without man-in-the-middle protection where the service now asks for
// it. The key is worth replacing only if both sides' IO capabilities can do better: remote 0 with
// local 2 gives 1 in the table, remote 0 with local 3 gives 0 and the key stays.
void btm_sec_check_upgrade(tBTM_SEC_DEV_REC* p_dev, BOOLEAN is_originator) {
  if (!(p_dev->sec_flags & BTM_SEC_LINK_KEY_KNOWN)) return;
  UINT16 mitm = is_originator ? BTM_SEC_OUT_MITM : BTM_SEC_IN_MITM;
  BTM_TRACE_DEBUG("btm_sec_check_upgrade id:%d, link_key_typet:%d, rmt_io_caps:%d, chk flags:x%x, flags:x%x",
                  p_dev->p_cur_service ? p_dev->p_cur_service->service_id : 0, p_dev->link_key_type,
                  p_dev->rmt_io_caps, mitm, p_dev->security_required);
  if (!(p_dev->security_required & mitm) || p_dev->link_key_type != BTM_LKEY_TYPE_UNAUTH_COMB ||
      p_dev->rmt_io_caps >= BTM_IO_CAP_MAX ||
      btm_sec_io_map[p_dev->rmt_io_caps][btm_cb.devcb.loc_io_caps % BTM_IO_CAP_MAX] != 1)
    return;
  BTM_TRACE_DEBUG("need upgrade!! sec_flags:0x%x", p_dev->sec_flags);
  tBTM_SP_EVT_DATA evt{};
  std::memcpy(evt.upgrade.bd_addr, p_dev->bd_addr, BD_ADDR_LEN);
  // The application may set this to FALSE in the callback to keep the old key. Without a callback
  // the upgrade goes ahead.
  evt.upgrade.upgrade = TRUE;
  if (btm_cb.sec.api.p_sp_callback) btm_cb.sec.api.p_sp_callback(BTM_SP_UPGRADE_EVT, &evt);
  BTM_TRACE_DEBUG("evt_data.upgrade:0x%x", evt.upgrade.upgrade);
  if (evt.upgrade.upgrade) {
    p_dev->sm4 |= BTM_SM4_UPGRADE;
    // Forgetting the key and the authentication makes the procedure that follows authenticate
    // again.
    p_dev->sec_flags &= ~(BTM_SEC_AUTHENTICATED | BTM_SEC_LINK_KEY_KNOWN | BTM_SEC_LINK_KEY_AUTHED);
    BTM_TRACE_DEBUG("sec_flags:0x%x", p_dev->sec_flags);
  }
}
