// Secure simple pairing: the answers to the controller's IO capability,
// user confirmation, passkey and out-of-band requests, what the
// application is asked through the simple-pairing callback, the peer's
// host features, and the local OOB data block.
#include <cstring>
#include <span>

#include "platform/util/byte_stream.h"
#include "stack/btm/btm_sec_int.h"
#include "stack/hci/hcimsgs.h"

namespace {

// Parameters of the simple-pairing events, as the controller sends them:
// false (and a log line) when the event is shorter than its fixed fields,
// which are then not read at all.
bool params(const char* who, const UINT8* p, UINT16 evt_len, UINT16 need, kvl::ByteReader* r) {
  if (p == nullptr || evt_len < need) {
    BTM_TRACE_ERROR("%s: event too short (%u of %u bytes), dropped", who, unsigned(p ? evt_len : 0), unsigned(need));
    return false;
  }
  *r = kvl::ByteReader(std::span<const UINT8>(p, evt_len));
  return true;
}

void read_addr(kvl::ByteReader& r, BD_ADDR out) { r.bytes_reversed(out, BD_ADDR_LEN); }

void copy_name(char* dst, const tBTM_SEC_DEV_REC* p_dev, size_t max) {
  std::memset(dst, 0, BTM_MAX_REM_BD_NAME_LEN + 1);
  if (max > BTM_MAX_REM_BD_NAME_LEN) max = BTM_MAX_REM_BD_NAME_LEN;
  // The stored name may fill all 248 bytes without a terminator.
  std::memcpy(dst, p_dev->sec_bd_name, strnlen(p_dev->sec_bd_name, max));
}

void class_from_connecting(tBTM_SEC_DEV_REC* p_dev) {
  if (!std::memcmp(btm_cb.connecting_bda, p_dev->bd_addr, BD_ADDR_LEN))
    std::memcpy(p_dev->dev_class, btm_cb.connecting_dc, DEV_CLASS_LEN);
}

bool local_dd_bonding() {
  return (btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_WE_STARTED_DD) != 0;
}

bool sp_pairing_for(const BD_ADDR bda) {
  return btm_cb.sec.pairing_state != BTM_PAIR_STATE_IDLE && btm_sec_is_pairing_addr(bda);
}

// IO capability 0-3, OOB data present 0-1, authentication requirements 0-5.
bool io_values_valid(UINT8 io_cap, UINT8 oob, UINT8 auth_req) {
  return io_cap < BTM_IO_CAP_MAX && oob <= BTM_OOB_PRESENT && auth_req <= BTM_AUTH_SPGB_YES;
}

bool peer_io_refused(const BD_ADDR bda) {
  return (btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_BAD_PEER_IO) && sp_pairing_for(bda);
}

// A pairing refused for out-of-range IO capabilities ends here, failed.
void end_refused_pairing(tBTM_SEC_DEV_REC* p_dev) {
  btm_sec_set_disc_reason(HCI_ERR_AUTH_FAILURE);
  btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
  if (p_dev && btm_cb.sec.api.p_auth_complete_callback)
    btm_cb.sec.api.p_auth_complete_callback(p_dev->bd_addr, p_dev->dev_class, p_dev->sec_bd_name,
                                            HCI_ERR_AUTH_FAILURE);
}

// This side has asked to authenticate a link other than bda's, and that
// has not ended: its pairing, under way or still to come, goes first.
bool own_auth_waits(const BD_ADDR bda) {
  for (const tBTM_SEC_DEV_REC& d : btm_cb.sec.sec_dev_rec)
    if ((d.sec_flags & BTM_SEC_IN_USE) && d.sec_state == BTM_SEC_STATE_AUTHENTICATING &&
        std::memcmp(d.bd_addr, bda, BD_ADDR_LEN) != 0)
      return true;
  return false;
}

// A peer's step that must wait for another pairing: held unanswered when
// no other peer's is held; false (the caller refuses it) otherwise.
bool hold_io(const BD_ADDR bda, const UINT8* rsp_vals) {
  tBTM_SEC_CB& s = btm_cb.sec;
  if ((s.held_io_rsp || s.held_io_req) && std::memcmp(s.held_io_bda, bda, BD_ADDR_LEN) != 0) return false;
  std::memcpy(s.held_io_bda, bda, BD_ADDR_LEN);
  if (rsp_vals) {
    s.held_io_rsp = TRUE;
    std::memcpy(s.held_io_vals, rsp_vals, sizeof(s.held_io_vals));
  } else {
    s.held_io_req = TRUE;
  }
  BTM_TRACE_EVENT("btm_io_capabilities_%s() State: %s  held while another pairing of this side runs",
                  rsp_vals ? "rsp" : "req", btm_pair_state_descr(s.pairing_state));
  return true;
}

// A peer's IO capability request refused: pairing is disabled, or another
// pairing runs.
void refuse_io_req(const BD_ADDR bda) {
  btsnd_hcic_io_cap_req_neg_reply(bda, btm_cb.sec.pairing_disabled ? 0x18 : 0x38);
}

// A peer's IO capability request that must wait for another pairing: held
// when pairing is allowed and no other peer's is held, else refused.
void hold_or_refuse_io_req(const BD_ADDR bda) {
  if (btm_cb.sec.pairing_disabled || !hold_io(bda, nullptr)) refuse_io_req(bda);
}

bool held_io_ready() {
  const tBTM_SEC_CB& s = btm_cb.sec;
  return (s.held_io_rsp || s.held_io_req) && s.pairing_state == BTM_PAIR_STATE_IDLE && !own_auth_waits(s.held_io_bda);
}

// The held exchange, as its events came, outside the handler that ended
// the other pairing.
void serve_held_io(tGKI_TIMER_ENTRY*) {
  if (!held_io_ready()) return;
  tBTM_SEC_CB& s = btm_cb.sec;
  BD_ADDR bda;
  std::memcpy(bda, s.held_io_bda, BD_ADDR_LEN);
  const bool rsp = s.held_io_rsp, req = s.held_io_req;
  UINT8 ev[BD_ADDR_LEN + 3];
  kvl::ByteWriter w(ev, sizeof(ev));
  w.bytes_reversed(bda, BD_ADDR_LEN).bytes(s.held_io_vals, sizeof(s.held_io_vals));
  btm_sec_forget_held_io();
  if (!BTM_IsAclConnectionUp(bda)) return;
  if (rsp) btm_io_capabilities_rsp(ev, sizeof(ev));
  if (req) btm_io_capabilities_req(ev, BD_ADDR_LEN);
}

}  // namespace

void btm_sec_serve_held_io() {
  if (!held_io_ready()) return;
  btm_cb.sec.held_io_tle.param = reinterpret_cast<TIMER_PARAM_TYPE>(&serve_held_io);
  btu_start_quick_timer(&btm_cb.sec.held_io_tle, BTU_TTYPE_USER_FUNC, 1);
}

void btm_sec_forget_held_io() {
  btu_stop_quick_timer(&btm_cb.sec.held_io_tle);
  btm_cb.sec.held_io_rsp = btm_cb.sec.held_io_req = FALSE;
  std::memset(btm_cb.sec.held_io_bda, 0, BD_ADDR_LEN);
}

void btm_io_capabilities_req(UINT8* p, UINT16 evt_len) {
  kvl::ByteReader r;
  if (!params("btm_io_capabilities_req", p, evt_len, BD_ADDR_LEN, &r)) return;
  tBTM_SP_IO_REQ req{};
  read_addr(r, req.bd_addr);
  req.io_cap = btm_cb.devcb.loc_io_caps;
  req.oob_data = BTM_OOB_NONE;
  req.auth_req = BTM_AUTH_SP_NO;
  BTM_TRACE_EVENT("btm_io_capabilities_req() State: %s", btm_pair_state_descr(btm_cb.sec.pairing_state));
  tBTM_SEC_DEV_REC* p_dev = btm_find_or_alloc_dev(req.bd_addr);
  if (p_dev == nullptr) {
    btsnd_hcic_io_cap_req_neg_reply(req.bd_addr, 0x0D);  // limited resources
    return;
  }
  p_dev->sm4 |= BTM_SM4_TRUE;
  if (peer_io_refused(req.bd_addr)) {
    BTM_TRACE_WARNING("btm_io_capabilities_req() refused: the peer's IO capabilities are out of range");
    btsnd_hcic_io_cap_req_neg_reply(req.bd_addr, HCI_ERR_AUTH_FAILURE);
    end_refused_pairing(p_dev);
    return;
  }
  BTM_TRACE_EVENT("btm_io_capabilities_req() State: %s  Flags: 0x%04x  p_cur_service: 0x%08x",
                  btm_pair_state_descr(btm_cb.sec.pairing_state), btm_cb.sec.pairing_flags,
                  p_dev->p_cur_service ? 1u : 0u);
  const bool own = p_dev->sec_state == BTM_SEC_STATE_AUTHENTICATING;
  switch (btm_cb.sec.pairing_state) {
    case BTM_PAIR_STATE_IDLE:
      // Another peer's pairing waits for the one this side asked for.
      if (!own && own_auth_waits(req.bd_addr)) {
        hold_or_refuse_io_req(req.bd_addr);
        return;
      }
      req.is_orig = TRUE;
      break;
    case BTM_PAIR_STATE_INCOMING_SSP:
      // Only the peer whose pairing runs; another is busy (below).
      if (btm_sec_is_pairing_addr(req.bd_addr)) {
        req.is_orig = FALSE;
        if (btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_PEER_STARTED_DD) req.auth_req = BTM_AUTH_SP_YES | BTM_AUTH_DD_BOND;
        break;
      }
      [[fallthrough]];
    case BTM_PAIR_STATE_WAIT_PIN_REQ:
      if (btm_sec_is_pairing_addr(req.bd_addr)) {
        req.is_orig = TRUE;
        req.auth_req = BTM_AUTH_SP_YES | BTM_AUTH_DD_BOND;
        break;
      }
      [[fallthrough]];
    default:
      // A pairing this side asked for waits for the running one, and so
      // does another peer's while this side's own runs: neither is refused.
      if ((own || own_auth_waits(req.bd_addr)) && !btm_sec_is_pairing_addr(req.bd_addr))
        hold_or_refuse_io_req(req.bd_addr);
      else
        refuse_io_req(req.bd_addr);
      return;
  }
  if (btm_cb.sec.pairing_disabled) {
    btsnd_hcic_io_cap_req_neg_reply(req.bd_addr, 0x18);
    return;
  }
  const tBTM_SEC_SERV_REC* p_serv = p_dev->p_cur_service;
  if (!req.is_orig) {
    if (p_serv == nullptr) {
      if (p_dev->rmt_auth_req == BTM_AUTH_SPGB_YES) {
        req.auth_req = BTM_AUTH_SPGB_YES;
        BTM_TRACE_EVENT("btm_io_capabilities_req() p_cur_service was not defined, but rmt_auth_req is "
                        "BTM_AUTH_SPGB_YES");
      } else {
        req.auth_req = BTM_AUTH_SP_NO;
        BTM_TRACE_EVENT("btm_io_capabilities_req() p_cur_service was not defined, so auth_req is BTM_AUTH_SP_NO");
      }
    } else {
      if (p_serv->security_flags & (BTM_SEC_IN_AUTHENTICATE | BTM_SEC_OUT_AUTHENTICATE))
        req.auth_req = BTM_AUTH_SPGB_YES;
      BTM_TRACE_EVENT("btm_io_capabilities_req() p_cur_service was defined, so security_flags = 0x%x auth_req=0x%x",
                      p_serv->security_flags, req.auth_req);
    }
  } else if (p_dev->rmt_auth_req == BTM_AUTH_SPGB_YES) {
    req.auth_req = BTM_AUTH_SPGB_YES;
    BTM_TRACE_EVENT("btm_io_capabilities_req() rmt_auth_req is BTM_AUTH_SPGB_YES, so local auth_req is "
                    "BTM_AUTH_SPGB_YES");
  } else if (!local_dd_bonding() && p_serv) {
    if (p_serv->security_flags & BTM_SEC_OUT_AUTHENTICATE) {
      req.auth_req = BTM_AUTH_SPGB_YES;
      BTM_TRACE_EVENT("btm_io_capabilities_req() security_flags has BTM_SEC_OUT_AUTHENTICATE, so local auth_req "
                      "is BTM_AUTH_SPGB_YES");
    } else {
      req.auth_req = BTM_AUTH_SP_NO;
      BTM_TRACE_EVENT("btm_io_capabilities_req() security_flags didn't have BTM_SEC_OUT_AUTHENTICATE, so local "
                      "auth_req is BTM_AUTH_SP_NO");
    }
  } else {
    BTM_TRACE_EVENT("btm_io_capabilities_req() btm_cb.pairing_flags %d", btm_cb.sec.pairing_flags);
  }
  l2c_pin_code_request(req.bd_addr);
  std::memcpy(btm_cb.sec.pairing_bda, req.bd_addr, BD_ADDR_LEN);
  class_from_connecting(p_dev);
  btm_sec_change_pairing_state(BTM_PAIR_STATE_WAIT_LOCAL_IOCAPS);

  if (p_dev->sm4 & BTM_SM4_UPGRADE) {
    p_dev->sm4 &= ~BTM_SM4_UPGRADE;
    req.auth_req = BTM_AUTH_SPGB_YES;
  } else {
    tBTM_SP_EVT_DATA evt{};
    evt.io_req = req;
    UINT8 rc = btm_cb.sec.api.p_sp_callback ? btm_cb.sec.api.p_sp_callback(BTM_SP_IO_REQ_EVT, &evt) : 0;
    if (rc != 0 && evt.io_req.oob_data == BTM_OOB_UNKNOWN) return;
    if (btm_cb.sec.api.p_sp_callback) {
      req.io_cap = evt.io_req.io_cap;
      req.oob_data = evt.io_req.oob_data;
      req.auth_req = evt.io_req.auth_req;
    }
    if (!io_values_valid(req.io_cap, req.oob_data, req.auth_req)) {
      BTM_TRACE_ERROR("btm_io_capabilities_req() application answered IO_CAP:%d oob_data:%d auth_req:%d: refused",
                      req.io_cap, req.oob_data, req.auth_req);
      btsnd_hcic_io_cap_req_neg_reply(req.bd_addr, HCI_ERR_AUTH_FAILURE);
      end_refused_pairing(p_dev);
      return;
    }
  }
  if (local_dd_bonding()) req.auth_req = UINT8((req.auth_req & BTM_AUTH_SP_YES) | BTM_AUTH_DD_BOND);
  btm_cb.sec.loc_auth_req = req.auth_req;
  btm_cb.devcb.loc_io_caps = req.io_cap;
  BTM_TRACE_EVENT("btm_io_capabilities_req: State: %s  IO_CAP:%d oob_data:%d auth_req:%d",
                  btm_pair_state_descr(btm_cb.sec.pairing_state), req.io_cap, req.oob_data, req.auth_req);
  btsnd_hcic_io_cap_req_reply(req.bd_addr, req.io_cap, req.oob_data, req.auth_req);
}

void BTM_IoCapRsp(const BD_ADDR bd_addr, UINT8 io_cap, UINT8 oob, UINT8 auth_req) {
  BTM_TRACE_EVENT("BTM_IoCapRsp: state: %s  oob: %d io_cap: %d", btm_pair_state_descr(btm_cb.sec.pairing_state), oob,
                  io_cap);
  if (btm_cb.sec.pairing_state != BTM_PAIR_STATE_WAIT_LOCAL_IOCAPS || !btm_sec_is_pairing_addr(bd_addr)) return;
  if (!io_values_valid(io_cap, oob, auth_req)) return;
  btm_cb.sec.loc_auth_req = auth_req;
  btm_cb.devcb.loc_io_caps = io_cap;
  if (local_dd_bonding()) auth_req = UINT8((auth_req & BTM_AUTH_SP_YES) | BTM_AUTH_DD_BOND);
  btsnd_hcic_io_cap_req_reply(bd_addr, io_cap, oob, auth_req);
}

void btm_io_capabilities_rsp(UINT8* p, UINT16 evt_len) {
  kvl::ByteReader r;
  if (!params("btm_io_capabilities_rsp", p, evt_len, BD_ADDR_LEN + 3, &r)) return;
  tBTM_SP_EVT_DATA evt{};
  read_addr(r, evt.io_rsp.bd_addr);
  evt.io_rsp.io_cap = r.u8();
  evt.io_rsp.oob_data = r.u8();
  evt.io_rsp.auth_req = r.u8();
  tBTM_SEC_DEV_REC* p_dev = btm_find_or_alloc_dev(evt.io_rsp.bd_addr);
  if (p_dev == nullptr) return;  // its IO capability request is refused
  if (p_dev->sec_state != BTM_SEC_STATE_AUTHENTICATING && !sp_pairing_for(evt.io_rsp.bd_addr) &&
      own_auth_waits(evt.io_rsp.bd_addr)) {
    // The peer's pairing waits for the one this side asked for (another
    // peer held already: its request is refused as busy).
    const UINT8 vals[3] = {evt.io_rsp.io_cap, evt.io_rsp.oob_data, evt.io_rsp.auth_req};
    hold_io(evt.io_rsp.bd_addr, vals);
    return;
  }
  if (btm_cb.sec.pairing_state == BTM_PAIR_STATE_IDLE) {
    std::memcpy(btm_cb.sec.pairing_bda, evt.io_rsp.bd_addr, BD_ADDR_LEN);
    btm_sec_change_pairing_state(BTM_PAIR_STATE_INCOMING_SSP);
    std::memset(p_dev->trusted_mask, 0, sizeof(p_dev->trusted_mask));
    btm_inq_stop_on_ssp();
  }
  l2c_pin_code_request(evt.io_rsp.bd_addr);
  class_from_connecting(p_dev);
  if (!io_values_valid(evt.io_rsp.io_cap, evt.io_rsp.oob_data, evt.io_rsp.auth_req)) {
    // Neither kept nor shown: the pairing's next step is refused.
    BTM_TRACE_WARNING("btm_io_capabilities_rsp() out of range: IO_CAP:%d oob_data:%d auth_req:%d",
                      evt.io_rsp.io_cap, evt.io_rsp.oob_data, evt.io_rsp.auth_req);
    if (sp_pairing_for(evt.io_rsp.bd_addr)) btm_cb.sec.pairing_flags |= BTM_PAIR_FLAGS_BAD_PEER_IO;
    return;
  }
  if (btm_cb.sec.pairing_state == BTM_PAIR_STATE_INCOMING_SSP && btm_sec_is_pairing_addr(evt.io_rsp.bd_addr) &&
      (evt.io_rsp.auth_req == BTM_AUTH_DD_BOND || evt.io_rsp.auth_req == (BTM_AUTH_DD_BOND | BTM_AUTH_SP_YES)))
    btm_cb.sec.pairing_flags |= BTM_PAIR_FLAGS_PEER_STARTED_DD;
  p_dev->rmt_auth_req = evt.io_rsp.auth_req;
  p_dev->rmt_io_caps = evt.io_rsp.io_cap;
  if (btm_cb.sec.api.p_sp_callback) btm_cb.sec.api.p_sp_callback(BTM_SP_IO_RSP_EVT, &evt);
}

void btm_proc_sp_req_evt(UINT8 event, UINT8* p, UINT16 evt_len) {
  kvl::ByteReader r;
  if (!params("btm_proc_sp_req_evt", p, evt_len, event == BTM_SP_KEY_REQ_EVT ? BD_ADDR_LEN : BD_ADDR_LEN + 4, &r))
    return;
  BD_ADDR bda;
  read_addr(r, bda);
  BTM_TRACE_EVENT("btm_proc_sp_req_evt() BDA: %08x%04x event: 0x%x, State: %s",
                  unsigned((bda[0] << 24) + (bda[1] << 16) + (bda[2] << 8) + bda[3]), unsigned((bda[4] << 8) + bda[5]),
                  event, btm_pair_state_descr(btm_cb.sec.pairing_state));
  tBTM_SEC_DEV_REC* p_dev = btm_find_dev(bda);
  if (p_dev && peer_io_refused(bda)) {
    BTM_TRACE_WARNING("btm_proc_sp_req_evt() refused: the peer's IO capabilities are out of range");
    if (event == BTM_SP_CFM_REQ_EVT)
      btsnd_hcic_user_conf_reply(bda, FALSE);
    else if (event == BTM_SP_KEY_REQ_EVT)
      btsnd_hcic_user_passkey_neg_reply(bda);
    else if (p_dev->hci_handle != HCI_INVALID_HANDLE)
      btm_sec_send_hci_disconnect(p_dev, HCI_ERR_AUTH_FAILURE);
    end_refused_pairing(p_dev);
    return;
  }
  if (p_dev == nullptr || !sp_pairing_for(bda)) {
    btm_sec_set_disc_reason(0x0E);
    if (event == BTM_SP_CFM_REQ_EVT) {
      btsnd_hcic_user_conf_reply(bda, FALSE);
    } else if (event == BTM_SP_KEY_NOTIF_EVT) {
      if (p_dev && p_dev->hci_handle != HCI_INVALID_HANDLE) btm_sec_disconnect(p_dev->hci_handle, 0x05);
    } else {
      btsnd_hcic_user_passkey_neg_reply(bda);
    }
    return;
  }
  tBTM_SP_EVT_DATA evt{};
  // The three events share address, class and name at the same place.
  std::memcpy(evt.key_req.bd_addr, bda, BD_ADDR_LEN);
  std::memcpy(evt.key_req.dev_class, p_dev->dev_class, DEV_CLASS_LEN);
  copy_name(evt.key_req.bd_name, p_dev, BTM_MAX_REM_BD_NAME_LEN);
  switch (event) {
    case BTM_SP_KEY_NOTIF_EVT:
      evt.key_notif.passkey = r.u32le();
      BTM_TRACE_DEBUG("BTM_SP_KEY_NOTIF_EVT:  passkey: %s", btm_sec_mask(6));
      btm_sec_change_pairing_state(BTM_PAIR_STATE_WAIT_AUTH_COMPLETE);
      break;
    case BTM_SP_KEY_REQ_EVT:
      btm_sec_change_pairing_state(BTM_PAIR_STATE_KEY_ENTRY);
      break;
    default: {
      btm_sec_change_pairing_state(BTM_PAIR_STATE_WAIT_NUM_CONFIRM);
      evt.cfm_req.num_val = r.u32le();
      evt.cfm_req.just_works = TRUE;
      if (btm_cb.devcb.loc_io_caps == BTM_IO_CAP_IO && p_dev->rmt_io_caps == BTM_IO_CAP_IO &&
          ((btm_cb.sec.loc_auth_req | p_dev->rmt_auth_req) & BTM_AUTH_SP_YES))
        evt.cfm_req.just_works = FALSE;
      evt.cfm_req.loc_auth_req = btm_cb.sec.loc_auth_req;
      evt.cfm_req.rmt_auth_req = p_dev->rmt_auth_req;
      BTM_TRACE_DEBUG("btm_proc_sp_req_evt()  just_works:%d, io loc:%d, rmt:%d, auth loc:%d, rmt:%d",
                      evt.cfm_req.just_works, btm_cb.devcb.loc_io_caps, p_dev->rmt_io_caps, btm_cb.sec.loc_auth_req,
                      p_dev->rmt_auth_req);
      BTM_TRACE_EVENT("btm_proc_sp_req_evt() loc_auth_req 0x%x rmt_auth_req 0x%x ", btm_cb.sec.loc_auth_req,
                      p_dev->rmt_auth_req);
      break;
    }
  }
  if (btm_cb.sec.api.p_sp_callback) {
    UINT8 rc = btm_cb.sec.api.p_sp_callback(event, &evt);
    if (rc == BTM_NOT_AUTHORIZED) {
      if (event == BTM_SP_CFM_REQ_EVT) {
        BTM_TRACE_DEBUG("calling BTM_ConfirmReqReply with status: %d", rc);
        BTM_ConfirmReqReply(rc, bda);
      } else if (event == BTM_SP_KEY_REQ_EVT) {
        BTM_PasskeyReqReply(rc, bda, 0);
      }
    }
    return;
  }
  if (event == BTM_SP_CFM_REQ_EVT) {
    // Nobody confirmed: a just-works pairing is accepted without being
    // marked as confirmed by the user.
    tBTM_STATUS rc = evt.cfm_req.just_works ? BTM_SUCCESS_NO_SECURITY : BTM_ERR_PROCESSING;
    BTM_TRACE_DEBUG("calling BTM_ConfirmReqReply with status: %d", rc);
    BTM_ConfirmReqReply(rc, bda);
  } else if (event == BTM_SP_KEY_REQ_EVT) {
    BTM_PasskeyReqReply(BTM_ERR_PROCESSING, bda, 0);
  }
}

void BTM_ConfirmReqReply(tBTM_STATUS res, const BD_ADDR bd_addr) {
  BTM_TRACE_EVENT("BTM_ConfirmReqReply() State: %s  Res: %u", btm_pair_state_descr(btm_cb.sec.pairing_state), res);
  if (btm_cb.sec.pairing_state != BTM_PAIR_STATE_WAIT_NUM_CONFIRM || !btm_sec_is_pairing_addr(bd_addr)) return;
  btm_sec_change_pairing_state(BTM_PAIR_STATE_WAIT_AUTH_COMPLETE);
  if (res == BTM_SUCCESS || res == BTM_SUCCESS_NO_SECURITY) {
    btm_sec_set_disc_reason(0);
    if (res == BTM_SUCCESS)
      if (tBTM_SEC_DEV_REC* p_dev = btm_find_dev(bd_addr)) p_dev->sec_flags |= BTM_SEC_LINK_KEY_AUTHED;
    btsnd_hcic_user_conf_reply(bd_addr, TRUE);
  } else {
    btm_sec_set_disc_reason(0x0E);
    btsnd_hcic_user_conf_reply(bd_addr, FALSE);
  }
}

void BTM_PasskeyReqReply(tBTM_STATUS res, const BD_ADDR bd_addr, UINT32 passkey) {
  BTM_TRACE_API("BTM_PasskeyReqReply: State: %s  res:%d", btm_pair_state_descr(btm_cb.sec.pairing_state), res);
  if (!sp_pairing_for(bd_addr)) return;
  tBTM_SEC_DEV_REC* p_dev = btm_find_dev(bd_addr);
  if (btm_cb.sec.pairing_state == BTM_PAIR_STATE_WAIT_AUTH_COMPLETE && res != BTM_SUCCESS) {
    btm_sec_set_disc_reason(0x0E);
    if (p_dev == nullptr) return;
    p_dev->sec_flags &= ~(BTM_SEC_LINK_KEY_KNOWN | BTM_SEC_LINK_KEY_AUTHED);
    if (p_dev->hci_handle != HCI_INVALID_HANDLE && (btm_cb.sec.pairing_flags & BTM_PAIR_FLAGS_WE_STARTED_DD)) {
      // A bonding this side started holds a disconnection until its
      // pairing ends, which it does here: the link goes now, and its
      // disconnection ends the pairing and tells the bonding's caller.
      btm_sec_send_hci_disconnect(p_dev, 0x05);
      return;
    }
    if (p_dev->hci_handle == HCI_INVALID_HANDLE)
      BTM_SecBondCancel(bd_addr);
    else
      btm_sec_disconnect(p_dev->hci_handle, 0x05);
    btm_sec_change_pairing_state(BTM_PAIR_STATE_IDLE);
    return;
  }
  if (btm_cb.sec.pairing_state != BTM_PAIR_STATE_KEY_ENTRY) return;
  btm_sec_change_pairing_state(BTM_PAIR_STATE_WAIT_AUTH_COMPLETE);
  if (res == BTM_SUCCESS && passkey <= BTM_MAX_PASSKEY_VAL) {
    btm_sec_set_disc_reason(0);
    btsnd_hcic_user_passkey_reply(bd_addr, passkey);
  } else {
    btm_sec_set_disc_reason(0x0E);
    btsnd_hcic_user_passkey_neg_reply(bd_addr);
  }
}

void btm_rem_oob_req(UINT8* p, UINT16 evt_len) {
  kvl::ByteReader r;
  if (!params("btm_rem_oob_req", p, evt_len, BD_ADDR_LEN, &r)) return;
  tBTM_SP_EVT_DATA evt{};
  read_addr(r, evt.rmt_oob.bd_addr);
  const UINT8* a = evt.rmt_oob.bd_addr;
  BTM_TRACE_EVENT("btm_rem_oob_req() BDA: %02x:%02x:%02x:%02x:%02x:%02x", a[0], a[1], a[2], a[3], a[4], a[5]);
  tBTM_SEC_DEV_REC* p_dev = btm_find_dev(a);
  if (p_dev && peer_io_refused(a)) {
    BTM_TRACE_WARNING("btm_rem_oob_req() refused: the peer's IO capabilities are out of range");
    btsnd_hcic_rem_oob_neg_reply(a);
    end_refused_pairing(p_dev);
    return;
  }
  if (p_dev == nullptr || btm_cb.sec.api.p_sp_callback == nullptr) {
    btm_sec_set_disc_reason(0x0E);
    btsnd_hcic_rem_oob_neg_reply(a);
    return;
  }
  if (btm_cb.sec.pairing_state != BTM_PAIR_STATE_IDLE && !btm_sec_is_pairing_addr(a)) {
    // Another device is being paired: this request is not ours to answer.
    btm_sec_set_disc_reason(0x0E);
    btsnd_hcic_rem_oob_neg_reply(a);
    return;
  }
  std::memcpy(evt.rmt_oob.dev_class, p_dev->dev_class, DEV_CLASS_LEN);
  copy_name(evt.rmt_oob.bd_name, p_dev, BTM_MAX_REM_BD_NAME_LEN);
  // The reply is matched against this address.
  std::memcpy(btm_cb.sec.pairing_bda, a, BD_ADDR_LEN);
  btm_sec_change_pairing_state(BTM_PAIR_STATE_WAIT_LOCAL_OOB_RSP);
  if (btm_cb.sec.api.p_sp_callback(BTM_SP_RMT_OOB_EVT, &evt) == BTM_NOT_AUTHORIZED)
    BTM_RemoteOobDataReply(BTM_NOT_AUTHORIZED, a, nullptr, nullptr);
}

void BTM_RemoteOobDataReply(tBTM_STATUS res, const BD_ADDR bd_addr, const UINT8* c, const UINT8* r) {
  BTM_TRACE_EVENT("BTM_RemoteOobDataReply():  State: %s  res:%d", btm_pair_state_descr(btm_cb.sec.pairing_state), res);
  if (btm_cb.sec.pairing_state != BTM_PAIR_STATE_WAIT_LOCAL_OOB_RSP) return;
  // The application's data belongs to the device being paired only.
  if (!btm_sec_is_pairing_addr(bd_addr)) {
    BTM_TRACE_WARNING("BTM_RemoteOobDataReply() - Wrong BD Addr");
    return;
  }
  btm_sec_change_pairing_state(BTM_PAIR_STATE_WAIT_AUTH_COMPLETE);
  if (res == BTM_SUCCESS && c && r) {
    btm_sec_set_disc_reason(0);
    btsnd_hcic_rem_oob_reply(bd_addr, c, r);
  } else {
    btm_sec_set_disc_reason(0x0E);
    btsnd_hcic_rem_oob_neg_reply(bd_addr);
  }
}

void btm_simple_pair_complete(UINT8* p, UINT16 evt_len) {
  kvl::ByteReader r;
  if (!params("btm_simple_pair_complete", p, evt_len, 1 + BD_ADDR_LEN, &r)) return;
  UINT8 status = r.u8();
  BD_ADDR bda;
  read_addr(r, bda);
  tBTM_SEC_DEV_REC* p_dev = btm_find_dev(bda);
  if (p_dev == nullptr) {
    BTM_TRACE_ERROR("btm_simple_pair_complete() with unknown BDA: %08x%04x",
                    unsigned((bda[0] << 24) + (bda[1] << 16) + (bda[2] << 8) + bda[3]), unsigned((bda[4] << 8) + bda[5]));
    return;
  }
  BTM_TRACE_EVENT("btm_simple_pair_complete()  Pair State: %s  Status:%d  sec_state: %u",
                  btm_pair_state_descr(btm_cb.sec.pairing_state), status, p_dev->sec_state);
  tBTM_SP_EVT_DATA evt{};
  std::memcpy(evt.complt.bd_addr, bda, BD_ADDR_LEN);
  std::memcpy(evt.complt.dev_class, p_dev->dev_class, DEV_CLASS_LEN);
  bool disc = false;
  if (status == 0) {
    p_dev->sec_flags |= BTM_SEC_AUTHENTICATED;
    evt.complt.status = BTM_SUCCESS;
  } else if (status == 0x18) {
    btm_sec_change_pairing_state(BTM_PAIR_STATE_WAIT_DISCONNECT);
    btm_sec_start_timer(&btm_cb.sec.pairing_tle, 2, btm_sec_pairing_timeout);
    evt.complt.status = BTM_ERR_PROCESSING;
  } else {
    if (btm_sec_is_pairing_addr(bda)) {
      btu_stop_timer(&btm_cb.sec.pairing_tle);
      disc = p_dev->sec_state != BTM_SEC_STATE_AUTHENTICATING;
    } else {
      disc = true;
    }
    evt.complt.status = BTM_ERR_PROCESSING;
  }
  if (btm_cb.sec.api.p_sp_callback) btm_cb.sec.api.p_sp_callback(BTM_SP_COMPLT_EVT, &evt);
  if (disc && p_dev->hci_handle != HCI_INVALID_HANDLE) btm_sec_send_hci_disconnect(p_dev, 0x05);
}

void btm_keypress_notif_evt(UINT8* p, UINT16 evt_len) {
  kvl::ByteReader r;
  if (!params("btm_keypress_notif_evt", p, evt_len, BD_ADDR_LEN + 1, &r)) return;
  tBTM_SP_EVT_DATA evt{};
  read_addr(r, evt.key_press.bd_addr);
  evt.key_press.notif_type = r.u8();
  const UINT8* a = evt.key_press.bd_addr;
  BTM_TRACE_DEBUG("btm_keypress_notif_evt() BDA: %08x%04x type: %d",
                  unsigned((a[0] << 24) + (a[1] << 16) + (a[2] << 8) + a[3]), unsigned((a[4] << 8) + a[5]),
                  evt.key_press.notif_type);
  if (btm_cb.sec.api.p_sp_callback) btm_cb.sec.api.p_sp_callback(BTM_SP_KEYPRESS_EVT, &evt);
}

void btm_sec_rmt_host_support_feat_evt(UINT8* p, UINT16 evt_len) {
  kvl::ByteReader r;
  if (!params("btm_sec_rmt_host_support_feat_evt", p, evt_len, BD_ADDR_LEN + 8, &r)) return;
  BD_ADDR bda;
  read_addr(r, bda);
  UINT8 f0 = r.u8();
  tBTM_SEC_DEV_REC* p_dev = btm_find_or_alloc_dev(bda);
  if (p_dev == nullptr) return;
  BTM_TRACE_EVENT("btm_sec_rmt_host_support_feat_evt  sm4: 0x%x  p[0]: 0x%x", p_dev->sm4, f0);
  if (p_dev->sm4 & (BTM_SM4_KNOWN | 0x01)) return;
  p_dev->sm4 = BTM_SM4_KNOWN;
  if (f0 & 0x01) p_dev->sm4 = BTM_SM4_TRUE;
  BTM_TRACE_EVENT("btm_sec_rmt_host_support_feat_evt sm4: 0x%x features[0]: 0x%x", p_dev->sm4, f0);
}

tBTM_STATUS BTM_ReadLocalOobData() { return btsnd_hcic_read_local_oob_data() ? BTM_SUCCESS : BTM_NO_RESOURCES; }

void btm_read_local_oob_complete(UINT8* p, UINT16 evt_len) {
  tBTM_SP_EVT_DATA evt{};
  kvl::ByteReader r;
  // A failure may carry its status alone; a success needs both values, and
  // one without them is reported as a failure (the application waits).
  UINT8 status = params("btm_read_local_oob_complete", p, evt_len, 1, &r) ? r.u8() : HCI_ERR_UNSPECIFIED;
  BTM_TRACE_EVENT("btm_read_local_oob_complete:%d", status);
  if (status == 0 && !params("btm_read_local_oob_complete", p, evt_len, 33, &r)) status = HCI_ERR_UNSPECIFIED;
  if (status == 0) {
    r.u8();
    evt.loc_oob.status = BTM_SUCCESS;
    r.bytes_reversed(evt.loc_oob.c, 16);
    r.bytes_reversed(evt.loc_oob.r, 16);
  } else {
    evt.loc_oob.status = BTM_ERR_PROCESSING;
  }
  if (btm_cb.sec.api.p_sp_callback) btm_cb.sec.api.p_sp_callback(BTM_SP_LOC_OOB_EVT, &evt);
}

void BTM_SendKeypressNotif(const BD_ADDR bd_addr, UINT8 type) {
  if (btm_cb.sec.pairing_state == BTM_PAIR_STATE_KEY_ENTRY) btsnd_hcic_send_keypress_notif(bd_addr, type);
}

UINT16 BTM_BuildOobData(UINT8* p_data, UINT16 max_len, const UINT8* c, const UINT8* r, UINT8 name_len) {
  if (p_data == nullptr || max_len < 8) return 0;
  kvl::ByteWriter w(std::span<UINT8>(p_data, max_len));
  w.u16le(0);
  w.bytes_reversed(btm_cb.devcb.local_addr, BD_ADDR_LEN);
  UINT16 len = 8;
  auto remaining = [&]() { return UINT16(max_len - len); };
  auto element = [&](UINT8 type, const UINT8* data, UINT8 n, bool reversed) {
    w.u8(UINT8(n + 1));
    w.u8(type);
    if (reversed)
      w.bytes_reversed(data, n);
    else
      w.bytes(data, n);
    len = UINT16(len + 2 + n);
  };
  if (remaining() > 17) {
    element(0x0E, c, 16, false);
    if (remaining() > 17) element(0x0F, r, 16, false);
  }
  if (remaining() >= 5) element(0x0D, btm_cb.devcb.dev_class, DEV_CLASS_LEN, true);
  const char* name = btm_cb.local_name;
  size_t nl = name ? std::strlen(name) : 0;
  UINT8 type = 0x09;
  if (nl >= name_len) {
    nl = name_len;
    type = 0x08;
  }
  if (nl && remaining() >= nl + 2) element(type, reinterpret_cast<const UINT8*>(name), UINT8(nl), false);
  p_data[0] = UINT8(len);
  p_data[1] = UINT8(len >> 8);
  return len;
}

UINT8* BTM_ReadOobData(UINT8* p_data, UINT8 eir_tag, UINT8* p_len) {
  if (p_len) *p_len = 0;
  if (p_data == nullptr) return nullptr;
  UINT16 total = UINT16(p_data[0] | (p_data[1] << 8));
  if (total < 8) return nullptr;
  if (eir_tag == 12) {
    if (p_len) *p_len = BD_ADDR_LEN;
    return p_data + 2;
  }
  UINT16 pos = 8;
  while (pos < total) {
    UINT8 elen = p_data[pos];
    if (elen == 0 || pos + 1 + elen > total) return nullptr;
    if (p_data[pos + 1] == eir_tag) {
      if (p_len) *p_len = UINT8(elen - 1);
      return p_data + pos + 2;
    }
    pos = UINT16(pos + 1 + elen);
  }
  return nullptr;
}
