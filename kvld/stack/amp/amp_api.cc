// The channel interface: each call answers at once or becomes one event
// of the channel's logical-link state machine.
#include <cstring>

#include "platform/gki/gki.h"
#include "stack/amp/amp_int.h"
#include "stack/btm/btm_hci_entry.h"
#include "stack/l2cap/l2c_int.h"

namespace {

// Criteria taken from the map or a registration: levels above 6 become 2,
// the switch bit alone or with 6 is dropped.
tAMP_CRITERIA amp_normalise_criteria(tAMP_CRITERIA c) {
  // The switch bit is masked off so that only the level is compared. 0xFFFFFFFF, which
  // AMP_ConnectRsp passes for a channel without a registration, comes out as 2.
  if ((c & ~AMP_AUTO_SWITCH_BIT) > AMP_USE_AMP_ONLY) return 2;
  if (c == AMP_AUTO_SWITCH_BIT) return AMP_USE_AMP_NEVER;
  if (c == (AMP_AUTO_SWITCH_BIT | AMP_USE_AMP_ONLY)) return AMP_USE_AMP_ONLY;
  return c;
}

// The map's entry for the device and service, consumed; else `fallback`.
tAMP_CRITERIA take_criteria(const BD_ADDR bd_addr, const tSDP_UUID_VALUE& uuid, tAMP_CRITERIA fallback) {
  tAMP_CRIT_MAP_ENTRY* e = amp_find_crit_map_entry_by_uuid(bd_addr, uuid);
  if (e == nullptr) return fallback;
  // An entry serves one connection only. Clearing the flag leaves the criteria in place for the
  // return below.
  e->in_use = 0;
  return e->criteria;
}

// The pass-through start: the channel opens on BR/EDR.
UINT16 amp_start_l2cap_no_amp_connect(UINT16 psm, const BD_ADDR bd_addr, const tL2CAP_ERTM_PARAMS* p_ertm,
                                      tAMP_CRITERIA criteria, const tSDP_UUID_VALUE& uuid) {
  // This path opens on BR/EDR, which an AMP-only channel must not use, so 0 is returned before
  // L2CAP is asked for anything.
  if (criteria == AMP_USE_AMP_ONLY) {
    AMP_TRACE_WARNING("amp_start_l2cap_no_amp_connect()  PSM 0x%04x is configured to use AMP only. Drop the connection.",
                      psm);
    return 0;
  }
  // Shared state that holds the registration for just as long as the L2CAP request runs; code
  // called inside the request can look it up there and set refused.
  amp_connecting = {amp_find_rcb_by_psm(psm), FALSE};
  UINT16 cid = L2CA_ErtmConnectReq(psm, bd_addr, p_ertm);
  // Copied out before the reset on the next line wipes it.
  const bool refused = amp_connecting.refused;
  amp_connecting = {};
  // A refused request still returns its CID, but gets no logical-link block.
  if (cid == 0 || refused) return cid;
  tAMP_LLCB* p = amp_allocate_llcb(cid, psm);
  if (p == nullptr) return cid;  // L2CAP's CID outside the manager's range: L2CAP alone carries it
  // The descriptor is a local and holds a pointer to the uuid, so it is good only for the length
  // of this call.
  tAMP_CONN_DESCR d{bd_addr, psm, criteria, &uuid, 0};
  amp_ll_sm_exec(p, UL__BR_EDR_FROM_NONE, &d);
  return cid;
}

}  // namespace

// Returns the PSM that L2CAP gave, which can differ from the one passed in, or 0 on failure. The
// block is filed under the returned value, so AMP_Deregister has to be given that one.
UINT16 AMP_Register(UINT16 psm, const tAMP_APPL_INFO* p, tAMP_CRITERIA default_criteria) {
  if (p == nullptr || p->Config_Ind_Cb == nullptr || p->Config_Cfm_Cb == nullptr ||
      p->Disconnect_Ind_Cb == nullptr || p->Data_Ind_Cb == nullptr) {
    AMP_TRACE_ERROR("AMP    no cb registering PSM: 0x%04x", psm);
    return 0;
  }
  // An outgoing-only PSM is registered without a connect indication, so
  // that L2CAP hands back a virtual PSM.
  tL2CA_CONNECT_IND_CB* const ind = amp_cb.l2c_appl.pL2CA_ConnectInd_Cb;
  // One callback table serves every registration, so the null may stand only during this call. It
  // is restored before the result is tested, which keeps a failure from leaving it behind.
  if (p->Connect_Ind_Cb == nullptr) amp_cb.l2c_appl.pL2CA_ConnectInd_Cb = nullptr;
  UINT16 l2c_psm = L2CA_Register(psm, &amp_cb.l2c_appl);
  amp_cb.l2c_appl.pL2CA_ConnectInd_Cb = ind;
  if (l2c_psm == 0) return 0;
  tAMP_RCB* r = nullptr;
  // Registering a PSM again reuses its block and replaces the callbacks instead of taking a second
  // block.
  for (auto& b : amp_cb.rcb)
    if (b.in_use && b.psm == l2c_psm) r = &b;
  if (r == nullptr) r = amp_allocate_rcb(l2c_psm);
  if (r == nullptr) {
    AMP_TRACE_WARNING("AMP    no RCB available, Real PSM: 0x%04x  Virtual PSM: 0x%04x", psm, l2c_psm);
    // Undoes the L2CAP registration, which would otherwise stay without a block behind it.
    L2CA_Deregister(l2c_psm);
    return 0;
  }
  r->cb_info = *p;
  r->criteria = default_criteria;
  return l2c_psm;
}

// The order matters: channels get the event while their registration is still attached, L2CAP is
// told next, and the block is freed last, once no channel points to it.
void AMP_Deregister(UINT16 psm) {
  tAMP_RCB* r = nullptr;
  for (auto& b : amp_cb.rcb)
    if (b.in_use && b.psm == psm) r = &b;
  if (r == nullptr) {
    AMP_TRACE_WARNING("AMP - PSM: 0x%04x not found for deregistration", psm);
  } else {
    for (auto& l : amp_cb.llcb)
      if (l.in_use && l.p_rcb == r) amp_ll_sm_exec(&l, UL__PSM_DEREGISTER, nullptr);
  }
  // Runs even when no block was found, so L2CAP drops the PSM in either case.
  L2CA_Deregister(psm);
  if (r != nullptr) {
    // Channels still waiting for their L2CAP side keep no reference to it.
    for (auto& l : amp_cb.llcb)
      if (l.p_rcb == r) l.p_rcb = nullptr;
    amp_deallocate_rcb(r);
  }
}

// Returns the channel's CID, or 0 when the request is dropped. Over an operating physical link the
// channel starts through amp_start_l2cap_connect. In the other cases an AMP-only channel is parked
// in a waiting state or dropped, and the rest open on BR/EDR.
UINT16 AMP_ConnectReq(UINT16 psm, const BD_ADDR bd_addr, const tL2CAP_ERTM_PARAMS* p_ertm_info,
                      const tSDP_UUID_VALUE* p_uuid) {
  if (bd_addr == nullptr) {
    AMP_TRACE_ERROR("AMP    AMP_ConnectReq()  rcvd bd_addr == NULL");
    return 0;
  }
  if (p_uuid == nullptr) AMP_TRACE_DEBUG("AMP    AMP_ConnectReq()  p_uuid == NULL, use default");
  const tSDP_UUID_VALUE& uuid = p_uuid ? *p_uuid : amp_default_uuid();
  tAMP_RCB* r = amp_find_rcb_by_psm(psm);
  if (r == nullptr) {
    AMP_TRACE_WARNING("AMP    AMP_ConnectReq() no RCB for L2CA_conn_req, PSM: 0x%04x", psm);
    return 0;
  }
  // The map entry is used up even if the request fails further down. An unknown PSM returned
  // earlier and so leaves the entry alone.
  tAMP_CRITERIA criteria = amp_normalise_criteria(take_criteria(bd_addr, uuid, r->criteria));
  // Without ERTM parameters L2CAP keeps its own default, basic mode (what a
  // user whose configuration asks for basic mode needs), so the channel
  // stays on BR/EDR.
  if (p_ertm_info == nullptr || p_ertm_info->preferred_mode == L2CAP_FCR_BASIC_MODE) {
    // Overrides AMP-only as well. Because it comes before the test for local controllers, such a
    // channel opens on BR/EDR instead of being dropped.
    criteria = AMP_USE_AMP_NEVER;
    AMP_TRACE_DEBUG("AMP    AMP_ConnectReq()  PSM: 0x%04x  uses Basic Mode. Set criteria to BR/EDR only", psm);
  }
  if (amp_cb.lcs_num == 0 && criteria == AMP_USE_AMP_ONLY) {
    AMP_TRACE_WARNING(
        "AMP    AMP_ConnectReq()  No local AMP controllers. Connection uses AMP only. Drop the connection.");
    return 0;
  }
  if (criteria == AMP_USE_AMP_NEVER) return amp_start_l2cap_no_amp_connect(psm, bd_addr, p_ertm_info, criteria, uuid);
  const tAMP_PAIR_IDX none{AMP_NO_INDEX, AMP_NO_INDEX, AMP_NO_INDEX};
  tAMP_RHCB* p_rh = amp_find_p_rh_by_bd_addr(bd_addr);
  if (p_rh == nullptr) {
    if (criteria == AMP_USE_AMP_ONLY) {
      // The remote host is not known yet, so its signalling channel has to be brought up first;
      // the data channel then waits for it with no controller pair chosen.
      if (!L2CA_ConnectFixedChnl(L2CAP_A2MP_CID, bd_addr)) {
        AMP_TRACE_WARNING("AMP    AMP_ConnectReq()  failed to create signaling. Connection uses AMP only. Drop it.");
        return 0;
      }
      return amp_set_conn_descr_in_llcb(AMP_WAIT_REMOTE_HOST_PAGING, psm, criteria, bd_addr, p_ertm_info, uuid, none);
    }
    AMP_TRACE_DEBUG("AMP    AMP_ConnectReq()  Rem Host unknown. Criteria:0x%08x. Start via BR/EDR.", criteria);
    return amp_start_l2cap_no_amp_connect(psm, bd_addr, p_ertm_info, criteria, uuid);
  }
  // The host is known but has not answered discovery, so its controllers cannot be chosen from
  // yet. AMP-only waits and the others start on BR/EDR.
  if (p_rh->sign_state != 2) {
    AMP_TRACE_DEBUG("AMP    AMP_ConnectReq()  Discover Response is not received from BDA: %08x%04x",
                    BDA_ARGS_AMP(bd_addr));
    if (criteria == AMP_USE_AMP_ONLY)
      return amp_set_conn_descr_in_llcb(AMP_WAIT_REMOTE_HOST_PAGING, psm, criteria, bd_addr, p_ertm_info, uuid, none);
    return amp_start_l2cap_no_amp_connect(psm, bd_addr, p_ertm_info, criteria, uuid);
  }
  // eff steers the choices below, while the channel itself is handed the unchanged criteria.
  const tAMP_CRITERIA eff = amp_effective_criteria(p_rh, criteria);
  tAMP_LCCB* p_lc = nullptr;
  tAMP_RCCB* p_rc = nullptr;
  if (!amp_find_best_amp_ctrlr_pair(p_rh, 0, &p_lc, &p_rc)) {
    if (eff == AMP_USE_AMP_ONLY) {
      AMP_TRACE_WARNING("AMP    AMP_ConnectReq()  No AMP ctrlr pair to use. Connection uses AMP only. Drop it.");
      return 0;
    }
    return amp_start_l2cap_no_amp_connect(psm, bd_addr, p_ertm_info, criteria, uuid);
  }
  const UINT16 i_rh = UINT16(p_rh - &amp_cb.rh[0]);
  // The pair is kept as indices into the control block's tables, not as pointers.
  const tAMP_PAIR_IDX pair{0, i_rh, UINT16(p_rc - &p_rh->rc[0])};
  if (p_lc->info.amp_status == 0) {
    AMP_TRACE_DEBUG("AMP    AMP_ConnectReq()  The selected local controller is OFF");
    // No power control is installed: nothing switches the controller on.
    if (eff == AMP_USE_AMP_ONLY)
      return amp_set_conn_descr_in_llcb(2, psm, criteria, bd_addr, p_ertm_info, uuid, pair);
    return amp_start_l2cap_no_amp_connect(psm, bd_addr, p_ertm_info, criteria, uuid);
  }
  // The lookup wants the remote controller's id, not its index in the table.
  tAMP_PLCB* p_pl = amp_find_plcb_by_rh_rc_id(i_rh, p_rc->rc_id);
  if (p_pl == nullptr) {
    if (eff != AMP_USE_AMP_ONLY) {
      AMP_TRACE_DEBUG("AMP    AMP_ConnectReq()  For now start on BR/EDR to BDA: %08x%04x", BDA_ARGS_AMP(bd_addr));
      return amp_start_l2cap_no_amp_connect(psm, bd_addr, p_ertm_info, criteria, uuid);
    }
    // Parked without a pair first, since the event below needs a channel block to run on; the pair
    // then travels with that event.
    const UINT16 cid =
        amp_set_conn_descr_in_llcb(AMP_WAIT_REMOTE_HOST_PAGING, psm, criteria, bd_addr, p_ertm_info, uuid, none);
    if (cid == 0) {
      AMP_TRACE_WARNING("AMP    AMP_ConnectReq()  Can't allocate CID. Drop connection request.");
      return 0;
    }
    tAMP_PAIR_IDX d = pair;
    amp_ll_sm_exec(amp_find_llcb_by_cid(cid), UL__SEND_AMP_INFO_ASSOC_REQ, &d);
    return cid;
  }
  if (p_pl->state == AMP_PL_OPERATING)
    return amp_start_l2cap_connect(p_pl, psm, bd_addr, p_ertm_info, criteria, uuid);
  if (p_pl->state == AMP_PL_DISCONNECTING) {
    // With the link going down, only an AMP-only channel waits for it, and only while subst is not
    // 0x16. At 0x16 AMP-only gets 0; a channel free to use BR/EDR starts there at once.
    if (p_pl->subst == 0x16 || eff != AMP_USE_AMP_ONLY) {
      if (eff == AMP_USE_AMP_ONLY) return 0;
      return amp_start_l2cap_no_amp_connect(psm, bd_addr, p_ertm_info, criteria, uuid);
    }
    AMP_TRACE_DEBUG("AMP    AMP_ConnectReq()  Waiting for Physical Link to disconnect");
    return amp_set_conn_descr_in_llcb(7, psm, criteria, bd_addr, p_ertm_info, uuid, pair);
  }
  // The physical link is neither operating nor disconnecting here, so AMP-only waits for its
  // creation to finish.
  if (eff == AMP_USE_AMP_ONLY)
    return amp_set_conn_descr_in_llcb(AMP_WAIT_PHYSICAL_LINK_CREATION, psm, criteria, bd_addr, p_ertm_info, uuid,
                                      pair);
  return amp_start_l2cap_no_amp_connect(psm, bd_addr, p_ertm_info, criteria, uuid);
}

BOOLEAN AMP_ConnectRsp(const BD_ADDR bd_addr, UINT8 id, UINT16 lcid, UINT16 result, UINT16 status,
                       const tL2CAP_ERTM_PARAMS* p_ertm_info, const tSDP_UUID_VALUE* p_uuid) {
  if (bd_addr == nullptr) {
    AMP_TRACE_ERROR("AMP    AMP_ConnectRsp()  rcvd bd_addr == NULL");
    return FALSE;
  }
  tAMP_LLCB* p = amp_find_llcb_by_cid(lcid);
  if (p == nullptr) {
    AMP_TRACE_WARNING("AMP - no LLCB for AMP_ConnectRsp, CID: %d", lcid);
    return FALSE;
  }
  const tSDP_UUID_VALUE& uuid = p_uuid ? *p_uuid : amp_default_uuid();
  // The registration pointer can be null once AMP_Deregister has run; the all-ones fallback then
  // normalises to level 2.
  tAMP_CRITERIA criteria = amp_normalise_criteria(take_criteria(bd_addr, uuid, p->p_rcb ? p->p_rcb->criteria : 0xFFFFFFFF));
  if (p_ertm_info == nullptr || p_ertm_info->preferred_mode == L2CAP_FCR_BASIC_MODE) {
    criteria = AMP_USE_AMP_NEVER;
    AMP_TRACE_DEBUG("AMP_ConnectRsp()  CID: 0x%04x  uses Basic Mode. Set criteria to BR/EDR only", lcid);
  }
  // Stored before the answer goes down, so anything that runs inside the L2CAP call already sees
  // the new values.
  p->criteria = criteria;
  p->uuid = uuid;
  BOOLEAN r = L2CA_ErtmConnectRsp(bd_addr, id, lcid, result, status, p_ertm_info);
  // A refused channel never comes up: L2CAP tells nothing more of it, so
  // its block is given back now.
  if (result != L2CAP_CONN_OK && result != L2CAP_CONN_PENDING) amp_go_to_full_disconn(p);
  return r;
}

BOOLEAN AMP_ConfigReq(UINT16 cid, tL2CAP_CHNL_CFG* p_cfg) {
  if (p_cfg == nullptr) {
    AMP_TRACE_ERROR("AMP    AMP_ConfigReq() rcvd p_cfg == NULL");
    return FALSE;
  }
  tAMP_LLCB* p = amp_find_llcb_by_cid(cid);
  if (p == nullptr) {
    AMP_TRACE_WARNING("AMP - no LLCB for AMP_ConfigReq, CID: %d", cid);
    return FALSE;
  }
  // The state machine's result is not passed on: TRUE means only that the channel was found.
  // AMP_ConfigRsp does report the result.
  amp_ll_sm_exec(p, UL_CONF_REQ, p_cfg);
  return TRUE;
}

BOOLEAN AMP_ConfigRsp(UINT16 cid, tL2CAP_CHNL_CFG* p_cfg) {
  if (p_cfg == nullptr) {
    AMP_TRACE_ERROR("AMP    AMP_ConfigRsp() rcvd p_cfg == NULL");
    return FALSE;
  }
  tAMP_LLCB* p = amp_find_llcb_by_cid(cid);
  if (p == nullptr) {
    AMP_TRACE_WARNING("AMP - no LLCB for AMP_ConfigRsp, CID: 0x%04x", cid);
    return FALSE;
  }
  return amp_ll_sm_exec(p, UL_CONF_RESP, p_cfg) == AMP_SM_OK;
}

UINT8 AMP_DataWrite(UINT16 cid, BT_HDR* p_data) {
  if (p_data == nullptr) {
    AMP_TRACE_ERROR("AMP_DataWrite()  rcvd p_data == NULL");
    return L2CAP_DW_FAILED;
  }
  tAMP_LLCB* p = amp_find_llcb_by_cid(cid);
  if (p == nullptr) {
    AMP_TRACE_ERROR("AMP_DataWrite()  can't find log link for CID 0x%04x", cid);
    // The buffer belongs to this call even when the channel is unknown, so it is freed here;
    // otherwise it goes to the state machine with the event.
    GKI_freebuf(p_data);
    return L2CAP_DW_FAILED;
  }
  UINT16 r = amp_ll_sm_exec(p, UL_DATA_REQ, p_data);
  // The result may be a state-machine code instead of an L2CAP write code; anything but success or
  // congested is reported as failed.
  return (r == L2CAP_DW_SUCCESS || r == L2CAP_DW_CONGESTED) ? UINT8(r) : L2CAP_DW_FAILED;
}

BOOLEAN AMP_DisconnectReq(UINT16 cid) {
  tAMP_LLCB* p = amp_find_llcb_by_cid(cid);
  if (p == nullptr) {
    AMP_TRACE_WARNING("AMP - AMP_DisconnectReq no LLCB for CID: 0x%04x", cid);
    return FALSE;
  }
  return amp_ll_sm_exec(p, UL_DISC_REQ, nullptr) == AMP_SM_OK;
}

BOOLEAN AMP_DisconnectRsp(UINT16 cid) {
  tAMP_LLCB* p = amp_find_llcb_by_cid(cid);
  // A channel without a block here is carried by L2CAP alone, so the response goes straight there.
  if (p == nullptr) return L2CA_DisconnectRsp(cid);
  // Set before the event so that its handler already finds the flag.
  p->disc_rsp_owed = 1;
  amp_ll_sm_exec(p, UL_DISC_RESP, nullptr);
  return TRUE;
}

// Stores criteria for the next connection to this device and service, consumed by AMP_ConnectReq
// or AMP_ConnectRsp. Earlier entries for the pair are released first, so there is at most one and
// its slot can be reused at once. FALSE with a valid address means that the table is full.
BOOLEAN AMP_SetNextConnCriteria(const BD_ADDR bd_addr, const tSDP_UUID_VALUE* p_uuid, tAMP_CRITERIA criteria) {
  if (bd_addr == nullptr) {
    AMP_TRACE_ERROR("AMP    AMP_SetNextConnCriteria()  rcvd dest_bda == NULL");
    return FALSE;
  }
  const tSDP_UUID_VALUE& uuid = p_uuid ? *p_uuid : amp_default_uuid();
  while (tAMP_CRIT_MAP_ENTRY* e = amp_find_crit_map_entry_by_uuid(bd_addr, uuid)) e->in_use = 0;
  for (auto& e : amp_cb.crit_map) {
    if (e.in_use) continue;
    e.in_use = 1;
    std::memcpy(e.bd_addr, bd_addr, BD_ADDR_LEN);
    e.uuid = uuid;
    // Kept as given; the value is normalised when it is taken out.
    e.criteria = criteria;
    return TRUE;
  }
  AMP_TRACE_WARNING("AMP    AMP_SetNextConnCriteria()  Can't save uuid/criteria for BDA: %08x%04x",
                    BDA_ARGS_AMP(bd_addr));
  return FALSE;
}

namespace {

// Whether new criteria c end a channel's move onto AMP that is still
// preparing: levels 0 to 2, a switch by throughput that has not fired on
// the host, and 4 towards a powered-down controller give it up.
bool move_to_amp_abandoned(const tAMP_LLCB& l, tAMP_CRITERIA c) {
  const tAMP_RHCB* rh = amp_find_p_rh_by_bd_addr(l.bd_addr);
  // The verdict rests on the criteria as they work out for this host, which may be null here.
  c = amp_effective_criteria(rh, c);
  if (c & AMP_AUTO_SWITCH_BIT) return true;
  if (c <= 2) return true;
  // Levels 3, 5 and 6 let the move go on; 4 depends on the remote controller's state.
  if (c != 4) return false;
  // The index is checked against the table before use. A controller that is not known does not
  // count as powered down, so the move continues.
  const bool known = rh && l.i_rc < AMP_MAX_REMOTE_CTRLRS && rh->rc[l.i_rc].in_use;
  return known && rh->rc[l.i_rc].status == 0;
}

}  // namespace

// Applies the criteria to each matching channel in use, as several may share a device and service.
// TRUE means that one matched, even if nothing had to change.
BOOLEAN AMP_ChangeConnCriteria(const BD_ADDR bd_addr, const tSDP_UUID_VALUE* p_uuid, tAMP_CRITERIA criteria) {
  if (bd_addr == nullptr) {
    AMP_TRACE_ERROR("AMP    AMP_ChangeConnCriteria()  rcvd dest_bda == NULL");
    return FALSE;
  }
  const tSDP_UUID_VALUE& uuid = p_uuid ? *p_uuid : amp_default_uuid();
  BOOLEAN found = FALSE;
  for (auto& l : amp_cb.llcb) {
    if (!l.in_use || std::memcmp(l.bd_addr, bd_addr, BD_ADDR_LEN) != 0 || !amp_uuid_equal(l.uuid, uuid)) continue;
    found = TRUE;
    tAMP_CRITERIA c = criteria;
    const bool open = l.state == LOG_LINK_OPERATIONAL || l.state == BR_EDR || l.state == LOG_LINK_MOVING;
    // An open channel without a retransmission mode cannot go onto AMP, so any request becomes
    // BR/EDR only.
    if (open && (!l.own_cfg.fcr_present || l.own_cfg.fcr.mode == L2CAP_FCR_BASIC_MODE)) {
      if (c != AMP_USE_AMP_NEVER)
        AMP_TRACE_WARNING("AMP    CID: 0x%04x has Basic FCR mode, must use criteria AMP_USE_AMP_NEVER", l.cid);
      c = AMP_USE_AMP_NEVER;
    } else if (c == AMP_AUTO_SWITCH_BIT) {
      c = AMP_USE_AMP_NEVER;
    } else if (c == (AMP_AUTO_SWITCH_BIT | AMP_USE_AMP_ONLY)) {
      c = AMP_USE_AMP_ONLY;
    }
    // Compared after the adjustments above, so the switch bit alone does nothing on a channel that
    // is already BR/EDR only.
    if (c == l.criteria) continue;
    // Stored before the branches, so the actions they start work with the new criteria.
    l.criteria = c;
    const bool drop = (l.state == BR_EDR || l.state == AMP_BR_EDR_CONFIG) && c == AMP_USE_AMP_ONLY;
    if (drop) {
      AMP_TRACE_WARNING("AMP    CID 0x%04x requests AMP only and has to be disconnected", l.cid);
      // The CID and the callbacks are taken out first because the block is released before the
      // user is told. u points into the registration, not into that block.
      const UINT16 cid = l.cid;
      const tAMP_APPL_INFO* u = l.p_rcb ? &l.p_rcb->cb_info : nullptr;
      L2CA_DisconnectReq(cid);
      amp_deallocate_llcb(cid);
      if (u && u->Disconnect_Ind_Cb) u->Disconnect_Ind_Cb(cid, FALSE);
    } else if (l.state == AMP_LOG_LINK_WAITING) {
      amp_use_br_edr_for_one(&l);
    } else if (l.state == AMP_AMP_CONFIG && c == AMP_USE_AMP_NEVER) {
      amp_sm_drop_on_amp(&l);
    } else if (l.state == LOG_LINK_MOVING && !l.p_pl && l.subst >= 1 && l.subst <= 3) {
      if (move_to_amp_abandoned(l, c)) amp_sm_abandon_move_to_amp(&l);
    } else if (l.state == BR_EDR) {
      // AMP-only was dealt with by the drop above, so the channel may stay on BR/EDR if the
      // attempt comes to nothing.
      amp_ll_sm_exec(&l, UL__TRY_TO_MOVE_TO_AMP, nullptr);
    } else if (l.state == LOG_LINK_OPERATIONAL && c == AMP_USE_AMP_NEVER) {
      amp_chan_move_req(l.cid);
    } else if (l.state == LOG_LINK_OPERATIONAL && (c & AMP_AUTO_SWITCH_BIT)) {
      amp_incr_amp_ctrl_auto_sw_cnt(&l, 0);  // the controller's count starts
    }
  }
  return found;
}

UINT8 AMP_MoveReq(UINT16 lcid, tAMP_CRITERIA new_criteria) {
  tAMP_LLCB* p = amp_find_llcb_by_cid(lcid);
  if (p == nullptr) {
    AMP_TRACE_ERROR("AMP   CID 0x%04x is invalid - move fails", lcid);
    return AMP_MOVE_REQ_FAILED;
  }
  // The new criteria stay in force even if the move request below fails.
  if (new_criteria != AMP_KEEP_CRITERIA) p->criteria = new_criteria;
  return amp_chan_move_req(lcid);
}

// TRUE marks a response and FALSE, in AMP_MoveCfm, a confirmation; both go through the same
// function.
void AMP_MoveRsp(UINT16 lcid, UINT16 result) { amp_chan_move_resp_conf(lcid, result, TRUE); }

void AMP_MoveCfm(UINT16 lcid, UINT16 result) { amp_chan_move_resp_conf(lcid, result, FALSE); }

BOOLEAN AMP_AddAMPCtrlr(UINT8 index) {
  AMP_TRACE_API("AMP - Adding Ctrlr Idx %d", index);
  return btm_amp_dev_enable(index, TRUE);
}

BOOLEAN AMP_RemoveAMPCtrlr(UINT8 index) {
  AMP_TRACE_API("AMP - Removing Ctrlr Idx %d", index);
  return btm_amp_dev_enable(index, FALSE);
}

// Returns 0 when no channel matches or when the match has no physical link. The first matching
// block decides, even if a later one is on AMP. Unlike in the calls above, a null uuid is an error
// and not the default.
UINT8 AMP_GetCtrlrUsedForConn(const BD_ADDR bd_addr, const tSDP_UUID_VALUE* p_uuid) {
  if (bd_addr == nullptr) {
    AMP_TRACE_ERROR("AMP    AMP_GetCtrlrUsedForConn()  rcvd dest_bda == NULL");
    return 0;
  }
  if (p_uuid == nullptr) {
    AMP_TRACE_ERROR("AMP    AMP_GetCtrlrUsedForConn()  rcvd p_uuid == NULL");
    return 0;
  }
  for (const auto& l : amp_cb.llcb)
    if (l.in_use && std::memcmp(l.bd_addr, bd_addr, BD_ADDR_LEN) == 0 && amp_uuid_equal(l.uuid, *p_uuid))
      return l.p_pl ? l.ctrl_id : 0;
  return 0;
}

UINT8 AMP_RegisterForStatusNotif(tAMP_STATUS_CBACK* p_cback, BOOLEAN is_register, UINT32 mask) {
  if (!is_register) {
    amp_cb.status_cback = nullptr;
    amp_cb.notif_mask = 0;
    return 0;
  }
  // There is room for one listener. A second one gets 3 until the first is removed, and this is
  // tested before its arguments are.
  if (amp_cb.status_cback != nullptr) return 3;
  if (p_cback == nullptr || mask == 0) return 5;
  amp_cb.status_cback = p_cback;
  amp_cb.notif_mask = mask;
  return 0;
}

void AMP_SetAsThreshold(UINT32 threshold_on_br_edr, UINT32 threshold_on_amp) {
  amp_cb.threshold_on_br_edr = threshold_on_br_edr;
  amp_cb.threshold_on_amp = threshold_on_amp;
}

UINT8 AMP_SetTraceLevel(UINT8 new_level) {
  // The query value changes nothing, and the level in force is returned either way.
  if (new_level != BT_TRACE_LEVEL_QUERY) amp_cb.trace_level = new_level;
  return amp_cb.trace_level;
}

// A channel with a physical link gets the AMP controller's size, or 0 if the address is not its
// own. Others, including CIDs outside the manager's range, get the BR/EDR size, for which the
// address is not compared. If no ACL data size is set, it is the packet size less the 4-byte ACL
// header.
UINT16 AMP_GetMaxPacketSize(const BD_ADDR bd_addr, UINT16 lcid) {
  if (!bd_addr) {
    AMP_TRACE_ERROR("AMP    AMP_GetMaxPacketSize()  rcvd bd_addr == NULL");
    return 0;
  }
  // The range test keeps the index below inside the table, as CIDs map one to one onto blocks.
  if (lcid >= AMP_FIRST_CID && lcid < AMP_FIRST_CID + AMP_MAX_LLCB) {
    const tAMP_LLCB& l = amp_cb.llcb[lcid - AMP_FIRST_CID];
    if (l.in_use && l.cid == lcid && l.p_pl)
      return std::memcmp(l.bd_addr, bd_addr, BD_ADDR_LEN) == 0 ? UINT16(amp_lc.info.max_pdu_size) : 0;
  }
  // BR/EDR: the controller's ACL data size, as every BR/EDR channel's
  // outgoing MPS has been sized so far.
  return btu_cb.hcit_acl_data_size ? btu_cb.hcit_acl_data_size : UINT16(btu_cb.hcit_acl_pkt_size - 4);
}
