// The device manager as the stack's security client: the stack's security
// questions become client events (the peer's name read first when the
// stack has none), the platform's call-outs give IO capabilities and OOB
// data, and the client's answers go back to the stack.
#include <cstring>

#include "bta/dm/bta_dm_int.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_sec_api.h"

namespace {

// At most 247 characters, NUL-terminated.
void copy_name(char* dst, const char* src, size_t max = BTA_DM_NAME_LEN - 1) {
  // Zeroing the whole buffer first supplies the terminator: the copy stops one byte short of the
  // end, so the last byte stays 0 even for a full-length name. A null src leaves an empty name.
  std::memset(dst, 0, BTA_DM_NAME_LEN);
  // strnlen bounds the read as well as the write, so a source field with no NUL inside its max
  // bytes is not read past its end.
  if (src) std::memcpy(dst, src, strnlen(src, max < BTA_DM_NAME_LEN - 1 ? max : BTA_DM_NAME_LEN - 1));
}

// With no client registered the event is silently dropped, so callers that need an answer from the
// client must test p_sec_cback themselves first.
void report(tBTA_DM_SEC_EVT event, tBTA_DM_SEC* p) {
  if (bta_dm_cb.p_sec_cback) bta_dm_cb.p_sec_cback(event, p);
}

// Delivers the pending request's event with the name now known.
void deliver_pending(const char* name) {
  // Everything except the name comes from the shared slot bta_dm_cb.pin, so the caller must have
  // filled address, class and event before calling.
  const tBTA_DM_PIN_CB& pin = bta_dm_cb.pin;
  tBTA_DM_SEC sec{};
  if (pin.event == BTA_DM_PIN_REQ_EVT) {
    bdcpy(sec.pin_req.bd_addr, pin.bd_addr);
    std::memcpy(sec.pin_req.dev_class, pin.dev_class, DEV_CLASS_LEN);
    copy_name(sec.pin_req.bd_name, name);
  } else {
    // Confirmation, passkey notification and remote OOB events all travel in cfm_req. For a
    // notification num_val holds the passkey, e.g. 4321, and the just-works and auth fields stay 0
    // from the reset in bta_dm_sp_cback.
    bdcpy(sec.cfm_req.bd_addr, pin.bd_addr);
    std::memcpy(sec.cfm_req.dev_class, pin.dev_class, DEV_CLASS_LEN);
    copy_name(sec.cfm_req.bd_name, name);
    sec.cfm_req.num_val = pin.num_val;
    sec.cfm_req.just_works = pin.just_works;
    sec.cfm_req.loc_auth_req = pin.loc_auth_req;
    sec.cfm_req.rmt_auth_req = pin.rmt_auth_req;
  }
  report(pin.event, &sec);
  // The client hears of the OOB request before the platform is asked for the peer's data;
  // bta_dm_ci_rmt_oob_act later carries such data to the stack.
  if (pin.event == BTA_DM_SP_RMT_OOB_EVT) bta_dm_co_rmt_oob(pin.bd_addr);
}

// Completion of the read started by name_first. wait_name tells whether the request is still
// wanted: bta_dm_bond_cancel clears it, and a late name then raises no prompt.
void bta_dm_pinname_cback(void* p1) {
  if (!bta_dm_cb.pin.wait_name) {
    APPL_TRACE_DEBUG("bta_dm_pinname_cback: the request was cancelled");
    return;
  }
  // Cleared before delivery, so a further name completion cannot raise the same request twice.
  bta_dm_cb.pin.wait_name = FALSE;
  auto* n = static_cast<tBTM_REMOTE_DEV_NAME*>(p1);
  char name[BTA_DM_NAME_LEN] = {};
  // A failed read or a null result leaves the name empty, yet the request is still delivered,
  // because the client has to answer it either way.
  if (n != nullptr && n->status == BTM_SUCCESS)
    copy_name(name, reinterpret_cast<const char*>(n->remote_bd_name), sizeof n->remote_bd_name);
  deliver_pending(name);
}

// Keeps the request and reads the name first; true when the read started.
// Otherwise the event goes out at once with an empty name.
BOOLEAN name_first(const BD_ADDR bd_addr, const DEV_CLASS dev_class, tBTA_DM_SEC_EVT event, const char* who) {
  // There is a single slot, so these writes replace whatever request it held. The number and auth
  // fields are not touched here; bta_dm_sp_cback sets them beforehand and they survive until the
  // name arrives.
  tBTA_DM_PIN_CB& pin = bta_dm_cb.pin;
  bdcpy(pin.bd_addr, bd_addr);
  std::memcpy(pin.dev_class, dev_class, DEV_CLASS_LEN);
  pin.event = event;
  // Set before the read is started, so that the completion callback finds the request marked as
  // waiting.
  pin.wait_name = TRUE;
  if (BTM_ReadRemoteDeviceName(bd_addr, bta_dm_pinname_cback) == BTM_CMD_STARTED) return TRUE;
  pin.wait_name = FALSE;
  APPL_TRACE_WARNING(" %s -> Failed to start Remote Name Request  ", who);
  deliver_pending("");
  return FALSE;
}

// Returning BTM_CMD_STARTED promises an answer later, which comes through bta_dm_pin_reply.
// Without a client nobody could give one, so the request is refused at once.
UINT8 bta_dm_pin_cback(const BD_ADDR bd_addr, const DEV_CLASS dev_class, const char* bd_name) {
  if (bta_dm_cb.p_sec_cback == nullptr) return BTM_NOT_AUTHORIZED;
  if (bd_name == nullptr || bd_name[0] == 0) {
    // The result can be ignored: the event goes out now or after the name read, and the answer to
    // the stack is the same.
    name_first(bd_addr, dev_class, BTA_DM_PIN_REQ_EVT, "bta_dm_pin_cback()");
    return BTM_CMD_STARTED;
  }
  tBTA_DM_SEC sec{};
  bdcpy(sec.pin_req.bd_addr, bd_addr);
  std::memcpy(sec.pin_req.dev_class, dev_class, DEV_CLASS_LEN);
  copy_name(sec.pin_req.bd_name, bd_name);
  report(BTA_DM_PIN_REQ_EVT, &sec);
  return BTM_CMD_STARTED;
}

UINT8 bta_dm_authorize_cback(const BD_ADDR bd_addr, const DEV_CLASS dev_class, const char* bd_name,
                             const char*, UINT8 service_id, BOOLEAN) {
  if (bta_dm_cb.p_sec_cback == nullptr) return BTM_NOT_AUTHORIZED;
  // Translates the stack's service id back to the client's by searching the table from index 1;
  // the first match wins. Stack id 6 gives service 7, and id 37, held by more than one row, gives
  // 18.
  UINT8 index = 1;
  while (index < BTA_MAX_SERVICE_ID - 1 && bta_service_id_to_btm_srv_id_lkup_tbl[index] != service_id) ++index;
  BOOLEAN matched = index < BTA_MAX_SERVICE_ID - 1;
  // Ids 52 to 64 have no table row and pass through unchanged: 55 reaches the client as 55, while
  // an unmatched 50 is refused.
  if (!matched && !(service_id >= 52 && service_id <= 64)) return BTM_NOT_AUTHORIZED;
  tBTA_DM_SEC sec{};
  bdcpy(sec.authorize.bd_addr, bd_addr);
  std::memcpy(sec.authorize.dev_class, dev_class, DEV_CLASS_LEN);
  copy_name(sec.authorize.bd_name, bd_name);
  sec.authorize.service = matched ? index : service_id;
  report(BTA_DM_AUTHORIZE_EVT, &sec);
  return BTM_CMD_STARTED;
}

UINT8 bta_dm_new_link_key_cback(const BD_ADDR bd_addr, const DEV_CLASS, const char* bd_name, const UINT8* key,
                                UINT8 key_type) {
  tBTA_DM_SEC sec{};
  // These two key types go out as an AMP key event, without a name or a success flag. Any other
  // type counts as the successful end of authentication and carries the key with it.
  if (key_type == 0x80 || key_type == 0x81) {
    bdcpy(sec.amp_key.bd_addr, bd_addr);
    std::memcpy(sec.amp_key.key, key, sizeof sec.amp_key.key);
    sec.amp_key.key_type = key_type;
    report(BTA_DM_AMP_KEY_EVT, &sec);
  } else {
    bdcpy(sec.auth_cmpl.bd_addr, bd_addr);
    copy_name(sec.auth_cmpl.bd_name, bd_name);
    sec.auth_cmpl.key_present = TRUE;
    std::memcpy(sec.auth_cmpl.key, key, sizeof sec.auth_cmpl.key);
    sec.auth_cmpl.key_type = key_type;
    sec.auth_cmpl.success = TRUE;
    report(BTA_DM_AUTH_CMPL_EVT, &sec);
  }
  return BTM_CMD_STARTED;
}

// No key is ever supplied from here; the output buffer is left unwritten.
UINT8 bta_dm_link_key_request_cback(const BD_ADDR, UINT8*) { return BTM_NOT_AUTHORIZED; }

UINT8 bta_dm_authentication_complete_cback(const BD_ADDR bd_addr, const DEV_CLASS, const char* bd_name,
                                           int result) {
  // Only failures are reported. Success was already told to the client by
  // bta_dm_new_link_key_cback, and a second event would duplicate it.
  if (result != BTM_SUCCESS) {
    tBTA_DM_SEC sec{};
    bdcpy(sec.auth_cmpl.bd_addr, bd_addr);
    copy_name(sec.auth_cmpl.bd_name, bd_name);
    sec.auth_cmpl.fail_reason = UINT8(result);
    report(BTA_DM_AUTH_CMPL_EVT, &sec);
  }
  return BTM_SUCCESS;
}

void bta_dm_bond_cancel_complete_cback(UINT8 result) {
  tBTA_DM_SEC sec{};
  sec.bond_cancel_cmpl.result = result == BTM_SUCCESS ? BTA_SUCCESS : BTA_FAILURE;
  report(BTA_DM_BOND_CANCEL_CMPL_EVT, &sec);
}

// Reads the name first when the stack has none; else delivers at once.
void sp_event(tBTA_DM_SEC_EVT event, const BD_ADDR bd_addr, const DEV_CLASS dev_class, const char* bd_name) {
  if (bd_name == nullptr || bd_name[0] == 0) {
    name_first(bd_addr, dev_class, event, "bta_dm_sp_cback()");
    return;
  }
  // With the name known the slot is filled all the same, because deliver_pending reads from it;
  // wait_name is not set, as no read is under way.
  bdcpy(bta_dm_cb.pin.bd_addr, bd_addr);
  std::memcpy(bta_dm_cb.pin.dev_class, dev_class, DEV_CLASS_LEN);
  bta_dm_cb.pin.event = event;
  deliver_pending(bd_name);
}

// The return value is the stack's answer: BTM_CMD_STARTED when the event was taken,
// BTM_NOT_AUTHORIZED when there is no client, for passkey entry and for unknown events.
UINT8 bta_dm_sp_cback(tBTM_SP_EVT event, tBTM_SP_EVT_DATA* p_data) {
  APPL_TRACE_EVENT("bta_dm_sp_cback: %d", event);
  if (bta_dm_cb.p_sec_cback == nullptr) return BTM_NOT_AUTHORIZED;
  UINT8 status = BTM_CMD_STARTED;
  tBTA_DM_PIN_CB& pin = bta_dm_cb.pin;
  switch (event) {
    case BTM_SP_IO_REQ_EVT: {
      tBTM_SP_IO_REQ& r = p_data->io_req;
      // The call-out gets pointers into the stack's own request, so what the platform writes there
      // is what the stack reads after the return.
      bta_dm_co_io_req(r.bd_addr, &r.io_cap, &r.oob_data, &r.auth_req, r.is_orig);
      // Must follow the call-out, which could otherwise overwrite the zero. The IO capability and
      // OOB values stay as the platform gave them.
      if (bta_dm_cb.just_works_override) {
        APPL_TRACE_DEBUG("Overriding auth_req:%d => %d", r.auth_req, 0);
        r.auth_req = 0;
      }
      APPL_TRACE_EVENT("io mitm: %d oob_data:%d", r.auth_req, r.oob_data);
      break;
    }
    case BTM_SP_IO_RSP_EVT:
      bta_dm_co_io_rsp(p_data->io_rsp.bd_addr, p_data->io_rsp.io_cap, p_data->io_rsp.oob_data,
                       p_data->io_rsp.auth_req);
      break;
    case BTM_SP_CFM_REQ_EVT: {
      const tBTM_SP_CFM_REQ& c = p_data->cfm_req;
      // Resetting the slot first keeps values of an earlier request, such as just_works, out of
      // this one. The order matters: reset, then the numbers, then sp_event, which may deliver
      // immediately.
      pin = tBTA_DM_PIN_CB{};
      pin.num_val = c.num_val;
      pin.just_works = c.just_works;
      pin.loc_auth_req = c.loc_auth_req;
      pin.rmt_auth_req = c.rmt_auth_req;
      APPL_TRACE_EVENT(" bta_dm_sp_cback() loc_auth_req = 0x%x rmt_auth_req 0x%x ", c.loc_auth_req,
                       c.rmt_auth_req);
      sp_event(BTA_DM_SP_CFM_REQ_EVT, c.bd_addr, c.dev_class, c.bd_name);
      break;
    }
    case BTM_SP_KEY_NOTIF_EVT: {
      const tBTM_SP_KEY_NOTIF& k = p_data->key_notif;
      pin = tBTA_DM_PIN_CB{};
      pin.num_val = k.passkey;
      sp_event(BTA_DM_SP_KEY_NOTIF_EVT, k.bd_addr, k.dev_class, k.bd_name);
      break;
    }
    case BTM_SP_KEY_REQ_EVT:
      status = BTM_NOT_AUTHORIZED;  // passkey entry is not offered
      break;
    case BTM_SP_KEYPRESS_EVT: {
      tBTA_DM_SEC sec{};
      bdcpy(sec.key_press.bd_addr, p_data->key_press.bd_addr);
      sec.key_press.notif_type = p_data->key_press.notif_type;
      report(BTA_DM_SP_KEYPRESS_EVT, &sec);
      break;
    }
    case BTM_SP_LOC_OOB_EVT:
      bta_dm_co_loc_oob(p_data->loc_oob.status == BTM_SUCCESS, p_data->loc_oob.c, p_data->loc_oob.r);
      break;
    case BTM_SP_RMT_OOB_EVT: {
      const tBTM_SP_RMT_OOB& o = p_data->rmt_oob;
      pin = tBTA_DM_PIN_CB{};
      sp_event(BTA_DM_SP_RMT_OOB_EVT, o.bd_addr, o.dev_class, o.bd_name);
      break;
    }
    // Accepted without a client event; the outcome is reported by the link key and authentication
    // callbacks.
    case BTM_SP_COMPLT_EVT:
      break;
    case BTM_SP_UPGRADE_EVT:
      // Passed by pointer so that the platform can set the upgrade decision in the stack's event
      // data.
      bta_dm_co_lk_upgrade(p_data->upgrade.bd_addr, &p_data->upgrade.upgrade);
      break;
    default:
      status = BTM_NOT_AUTHORIZED;
      break;
  }
  APPL_TRACE_EVENT("dm status: %d", status);
  return status;
}

// Works on a copy, so callers can add bits before handing the mask back. A peer without a stored
// mask counts as trusted for nothing.
void read_trusted_mask(const BD_ADDR bd_addr, UINT32 mask[BTM_SEC_SERVICE_ARRAY_SIZE]) {
  const UINT32* p = BTM_ReadTrustedMask(bd_addr);
  for (int i = 0; i < BTM_SEC_SERVICE_ARRAY_SIZE; ++i) mask[i] = p ? p[i] : 0;
}

void set_trusted(UINT32 mask[BTM_SEC_SERVICE_ARRAY_SIZE], UINT8 btm_id) {
  // One bit per stack service id, 32 to a word: id 44 sets bit 12 of word 1. The id must lie below
  // 32 times the array size.
  mask[btm_id / 32] |= UINT32{1} << (btm_id % 32);
}

}  // namespace

// The entries are positional. The null one keeps the bond-cancel and simple-pairing callbacks in
// their own members, so a new entry must follow the order of the structure.
const tBTM_SEC_CALLBACKS bta_security = {bta_dm_authorize_cback,
                                         bta_dm_pin_cback,
                                         bta_dm_new_link_key_cback,
                                         bta_dm_link_key_request_cback,
                                         bta_dm_authentication_complete_cback,
                                         nullptr,
                                         bta_dm_bond_cancel_complete_cback,
                                         bta_dm_sp_cback};

// The flag stays set until bta_dm_reset_just_works and takes effect at the next IO capability
// request; answers already given do not change.
void bta_dm_set_just_works() {
  APPL_TRACE_DEBUG("bta_dm_set_just_works()");
  bta_dm_cb.just_works_override = TRUE;
}
void bta_dm_reset_just_works() {
  APPL_TRACE_DEBUG("bta_dm_reset_just_works()");
  bta_dm_cb.just_works_override = FALSE;
}

// ---- client requests ----
void bta_dm_bond(tBTA_DM_MSG* p_data) {
  const UINT8* a = p_data->bond.bd_addr;
  tBTM_STATUS status = BTM_SecBond(a, 0, nullptr, nullptr);
  // A started bond reports its end later through the security callbacks. Only an immediate result
  // is turned into an event below.
  if (status == BTM_CMD_STARTED || bta_dm_cb.p_sec_cback == nullptr) return;
  tBTA_DM_SEC sec{};
  bdcpy(sec.auth_cmpl.bd_addr, a);
  copy_name(sec.auth_cmpl.bd_name, BTM_SecReadDevName(a));
  if (status == BTM_SUCCESS) {
    // The peer was already authenticated, so no new key exists: key_present stays FALSE although
    // success is TRUE.
    sec.auth_cmpl.success = TRUE;
  } else {
    // The client gets the fixed reason 1 here, not the stack's status code.
    sec.auth_cmpl.fail_reason = 1;
  }
  report(BTA_DM_AUTH_CMPL_EVT, &sec);
}

void bta_dm_bond_cancel(tBTA_DM_MSG* p_data) {
  APPL_TRACE_DEBUG(" bta_dm_bond_cancel ");
  // A request still waiting for the peer's name is not raised any more.
  if (bdcmp(bta_dm_cb.pin.bd_addr, p_data->bond.bd_addr) == 0) bta_dm_cb.pin.wait_name = FALSE;
  tBTM_STATUS status = BTM_SecBondCancel(p_data->bond.bd_addr);
  // For these two statuses the event is left to bta_dm_bond_cancel_complete_cback; any other
  // status is reported here as a failure.
  if (status != BTM_SUCCESS && status != BTM_CMD_STARTED) {
    tBTA_DM_SEC sec{};
    sec.bond_cancel_cmpl.result = BTA_FAILURE;
    report(BTA_DM_BOND_CANCEL_CMPL_EVT, &sec);
  }
}

void bta_dm_pin_reply(tBTA_DM_MSG* p_data) {
  const tBTA_DM_API_PIN_REPLY& r = p_data->pin_reply;
  UINT32 mask[BTM_SEC_SERVICE_ARRAY_SIZE];
  // The reply carries a trusted mask, so the peer's present one is read and handed back unchanged.
  read_trusted_mask(r.bd_addr, mask);
  // The length is checked again here: nothing beyond the PIN field is read.
  if (r.accept && r.pin_len >= 1 && r.pin_len <= sizeof r.p_pin)
    BTM_PINCodeReply(r.bd_addr, BTM_SUCCESS, r.pin_len, r.p_pin, mask);
  else
    BTM_PINCodeReply(r.bd_addr, BTM_NOT_AUTHORIZED, 0, nullptr, mask);
}

void bta_dm_auth_reply(tBTA_DM_MSG* p_data) {
  const tBTA_DM_API_AUTH_REPLY& r = p_data->auth_reply;
  UINT32 mask[BTM_SEC_SERVICE_ARRAY_SIZE];
  read_trusted_mask(r.bd_addr, mask);
  // A permanent grant adds the service's bit to the existing mask: service 7 maps to stack id 6
  // and sets 1 << 6. The bound keeps the lookup inside the table; a service beyond it is
  // authorized but not remembered. A temporary grant passes the mask as it was.
  if (r.response == BTA_DM_AUTH_PERM && r.service < BTA_MAX_SERVICE_ID - 1)
    set_trusted(mask, bta_service_id_to_btm_srv_id_lkup_tbl[r.service]);
  if (r.response == BTA_DM_AUTH_PERM || r.response == BTA_DM_AUTH_TEMP)
    BTM_DeviceAuthorized(r.bd_addr, BTM_SUCCESS, mask);
  else
    BTM_DeviceAuthorized(r.bd_addr, BTM_NOT_AUTHORIZED, mask);
}

void bta_dm_confirm(tBTA_DM_MSG* p_data) {
  // Only the exact value TRUE confirms; any other value, even non-zero, refuses.
  BTM_ConfirmReqReply(p_data->confirm.accept == TRUE ? BTM_SUCCESS : BTM_NOT_AUTHORIZED, p_data->confirm.bd_addr);
}

// The passkey 0 is a filler, since the status already refuses the request.
void bta_dm_passkey_cancel(tBTA_DM_MSG* p_data) { BTM_PasskeyReqReply(BTM_NOT_AUTHORIZED, p_data->bond.bd_addr, 0); }

void bta_dm_loc_oob(tBTA_DM_MSG*) { BTM_ReadLocalOobData(); }

void bta_dm_ci_io_req_act(tBTA_DM_MSG* p_data) {
  const tBTA_DM_CI_IO_REQ& r = p_data->ci_io_req;
  // Both answers ask for dedicated bonding; a non-zero auth_req adds man-in-the-middle protection,
  // giving 3 instead of 2.
  BTM_IoCapRsp(r.bd_addr, r.io_cap, r.oob_data, r.auth_req ? BTM_AUTH_DD_BOND | BTM_AUTH_SP_YES : BTM_AUTH_DD_BOND);
}

void bta_dm_ci_rmt_oob_act(tBTA_DM_MSG* p_data) {
  const tBTA_DM_CI_RMT_OOB& r = p_data->ci_rmt_oob;
  BTM_RemoteOobDataReply(r.accept ? BTM_SUCCESS : BTM_NOT_AUTHORIZED, r.bd_addr, r.c, r.r);
}

void bta_dm_add_device(tBTA_DM_MSG* p_data) {
  const tBTA_DM_API_ADD_DEVICE& d = p_data->add_dev;
  UINT32 mask[BTM_SEC_SERVICE_ARRAY_SIZE] = {};
  // The client's service mask is converted bit by bit to stack ids. Services 20 and 17 map to ids
  // 32 and 40, which sets bits 0 and 8 of word 1. For an untrusted device tm is ignored and the
  // mask stays zero.
  if (d.is_trusted)
    for (UINT8 i = 0; i < BTA_MAX_SERVICE_ID - 1; ++i)
      if (d.tm & (UINT32{1} << i)) set_trusted(mask, bta_service_id_to_btm_srv_id_lkup_tbl[i]);
  // A class or key not marked as known is passed as null, so that the meaningless field contents
  // are not stored.
  if (!BTM_SecAddDevice(d.bd_addr, d.dc_known ? d.dc : nullptr, nullptr, nullptr, mask,
                        d.link_key_known ? d.link_key : nullptr, d.key_type, d.io_cap))
    APPL_TRACE_ERROR("BTA_DM: Error adding device %08x%04x",
                     unsigned((d.bd_addr[0] << 24) | (d.bd_addr[1] << 16) | (d.bd_addr[2] << 8) | d.bd_addr[3]),
                     unsigned((d.bd_addr[4] << 8) | d.bd_addr[5]));
}

void bta_dm_add_ampkey(tBTA_DM_MSG* p_data) {
  const tBTA_DM_API_ADD_AMPKEY& k = p_data->add_ampkey;
  // A failure is only logged, with the address as twelve hex digits; the client gets no event.
  if (!BTM_SecAddAmpKey(k.bd_addr, k.key, k.key_type))
    APPL_TRACE_ERROR("BTA_DM: Error adding AMP Key for device %08x%04x",
                     unsigned((k.bd_addr[0] << 24) | (k.bd_addr[1] << 16) | (k.bd_addr[2] << 8) | k.bd_addr[3]),
                     unsigned((k.bd_addr[4] << 8) | k.bd_addr[5]));
}
