// SCO and eSCO connections: two entries, created as originator or awaited
// as listener, answered when a peer asks, packet types negotiated against
// local and peer features, the waits for a link to leave sniff or park or
// to finish a role switch, eSCO events, disconnection and the voice
// vendor commands.
#include <cstring>

#include <cstdlib>

#include "platform/android/properties.h"
#include "stack/btm/btm_int.h"

#define HCI_ERR_HOST_REJECT_RESOURCES 0x0D
#define HCI_ERR_PEER_USER 0x13
#define HCI_ERR_ROLE_SWITCH_PENDING 0x32
#define HCI_ERR_ROLE_CHANGE_NOT_ALLOWED 0x23
// The three SCO packet types sit in the low bits here. The older HCI commands want them five bits
// higher, so 0x0007 is sent as 0x00E0.
#define BTM_SCO_LINK_ONLY_MASK 0x0007
// These bits work the other way round: a set bit forbids an EDR packet type. That is why they are
// combined with OR while the ordinary types are combined with AND.
#define BTM_SCO_EXCEPTION_PKTS_MASK 0x03C0
#define BTM_ESCO_LINK_ONLY_MASK 0x0038
#define HCI_ZTV_WBS_CODEC 0xFC7E
#define HCI_ZTV_I2SPCM_CONFIG 0xFC6D

namespace {

tSCO_CB& sco() { return btm_cb.sco_cb; }
UINT16 local_sco_types() { return btm_cb.devcb.supported_sco_pkt_types; }

// Company identifier of the controller's maker: with its HCI version 3
// controllers, ACL links are limited to 1-slot packets while SCO runs.
// The property holds it in decimal or with a 0x prefix.
UINT16 maker_company_id() {
  char v[PROPERTY_VALUE_MAX];
  property_get("kvl.bt.maker_company_id", v, "0x000F");
  // Base 0 accepts both notations of the property; text that does not start with a number gives 0.
  return UINT16(std::strtoul(v, nullptr, 0));
}

bool one_slot_rule() {
  return btm_cb.devcb.local_version.manufacturer == maker_company_id() && btm_get_hci_version() == 3;
}

// Reduces the wanted packet types to those the controller supports and adds the EDR prohibitions
// of both sides. Requested 0x003F with supported 0x0147 gives 0x0007 for the ordinary types plus
// 0x0140, so 0x0147.
UINT16 granted_types(UINT16 requested, bool esco) {
  UINT16 supported = local_sco_types();
  bool hci3 = btm_get_hci_version() > 2;
  if (esco && sco().esco_supported) {
    UINT16 t = UINT16(requested & supported & 0x003F);
    if (hci3) t = UINT16(t | ((requested | supported) & BTM_SCO_EXCEPTION_PKTS_MASK));
    return t;
  }
  // A plain SCO link keeps the three SCO types only, and with HCI versions above 2 every EDR type
  // is forbidden: 0x003F on both sides gives 0x03C7.
  UINT16 t = UINT16(requested & supported & BTM_SCO_LINK_ONLY_MASK);
  if (hci3) t |= BTM_SCO_EXCEPTION_PKTS_MASK;
  return t;
}

// Sends the request that fits the controller: the older add-SCO command without eSCO support, the
// synchronous setup otherwise. It leaves the entry's state alone, so each caller sets it according
// to the result.
tBTM_STATUS send_connect_request(UINT16 acl_handle, tBTM_ESCO_PARAMS* p) {
  if (one_slot_rule()) btm_chg_all_acl_pkt_types(TRUE);
  if (!sco().esco_supported)
    return btsnd_hcic_add_SCO_conn(acl_handle, UINT16((p->packet_types & BTM_SCO_LINK_ONLY_MASK) << 5))
               ? BTM_CMD_STARTED
               : BTM_NO_RESOURCES;
  UINT16 t = granted_types(p->packet_types, true);
  UINT8 i = btm_handle_to_acl_index(acl_handle);
  if (i < MAX_L2CAP_LINKS && btm_get_hci_version() > 2) {
    const UINT8* f = btm_cb.acl_db[i].features;
    // The peer's feature bits are positive, the packet bits negative, so a missing feature adds
    // prohibitions: 0x0140 covers both 2-EDR types, 0x0280 both 3-EDR types.
    if (!(f[5] & 0x20)) {
      BTM_LOG(TRACE_TYPE_WARNING, "BTM Remote does not support 2-EDR eSCO");
      t |= 0x0140;
    }
    if (!(f[5] & 0x40)) {
      BTM_LOG(TRACE_TYPE_WARNING, "BTM Remote does not support 3-EDR eSCO");
      t |= 0x0280;
    }
  }
  BTM_LOG(TRACE_TYPE_API, "      txbw 0x%x, rxbw 0x%x, lat 0x%x, voice 0x%x, retrans 0x%02x, pkt 0x%04x",
          unsigned(p->tx_bw), unsigned(p->rx_bw), p->max_latency, p->voice_contfmt, p->retrans_effort, t);
  if (!btsnd_hcic_setup_esco_conn(acl_handle, p->tx_bw, p->rx_bw, p->max_latency, p->voice_contfmt,
                                  p->retrans_effort, t))
    return BTM_NO_RESOURCES;
  // Written back only when the command went out. A later resend starts from these types, and
  // granting them again gives the same set.
  p->packet_types = t;
  return BTM_CMD_STARTED;
}

// An entry keeps the peer's address but not its ACL handle, so the handle is looked up each time.
// The entry's hci_handle belongs to the SCO link.
UINT16 acl_handle_of(const tSCO_CONN& s) { return BTM_GetHCIConnHandle(s.esco.data.bd_addr); }

// Leaves p_disc_cb in place, because btm_sco_removed calls it after freeing the entry.
void free_entry(tSCO_CONN& s) {
  s.rem_bd_known = FALSE;
  s.esco.p_esco_cback = nullptr;
  s.state = SCO_ST_UNUSED;
  s.hci_handle = HCI_INVALID_HANDLE;
}

// Answers a peer's connection request, both accepting and rejecting. An index outside the table is
// allowed with a rejection: the command is then sent without touching an entry.
void esco_conn_rsp(UINT16 inx, UINT8 hci_status, const UINT8* bda, tBTM_ESCO_PARAMS* p_parms) {
  tSCO_CONN* p = inx < BTM_MAX_SCO_LINKS ? &sco().sco_db[inx] : nullptr;
  if (hci_status != 0 || p == nullptr) {
    // An entry that waited for an answer goes back to listening, so the peer can ask again. One in
    // any other state, such as one handed out through app_sco_ind_cb, is given up.
    if (p) p->state = (p->state == SCO_ST_W4_CONN_RSP) ? SCO_ST_LISTENING : SCO_ST_UNUSED;
    BOOLEAN sent = sco().esco_supported ? btsnd_hcic_reject_esco_conn(bda, hci_status)
                                        : btsnd_hcic_reject_conn(bda, hci_status);
    if (!sent) BTM_LOG(TRACE_TYPE_ERROR, "Could not reject (e)SCO conn: No Buffer!!!");
    return;
  }
  if (one_slot_rule()) btm_chg_all_acl_pkt_types(TRUE);
  // CONNECTING also tells btm_sco_connected that this side had accepted, so a failure there ends
  // the entry instead of returning it to listening.
  p->state = SCO_ST_CONNECTING;
  if (btm_get_hci_version() < 2) {
    btsnd_hcic_accept_conn(bda, 0);
    return;
  }
  tBTM_ESCO_PARAMS& s = p->esco.setup;
  s = p_parms ? *p_parms : sco().def_esco_parms;
  // The type the peer asked for decides the set: a SCO request is answered with SCO types only,
  // even if the setup lists eSCO ones.
  UINT16 t = granted_types(s.packet_types, p->esco.data.link_type != BTM_LINK_TYPE_SCO);
  if (btsnd_hcic_accept_esco_conn(bda, s.tx_bw, s.rx_bw, s.max_latency, s.voice_contfmt, s.retrans_effort, t))
    s.packet_types = t;
  else
    BTM_LOG(TRACE_TYPE_ERROR, "Could not accept SCO conn: No Buffer!!!");
}

// Resends for the entries in the given waiting state whose peer owns this ACL link. An entry whose
// request cannot be sent keeps its state and is tried again at the next call.
void send_waiting(UINT16 state, UINT16 acl_handle, UINT8 hci_status) {
  for (auto& s : sco().sco_db) {
    if (s.state != state || acl_handle_of(s) != acl_handle) continue;
    if (state == SCO_ST_PEND_ROLECHANGE)
      BTM_LOG(TRACE_TYPE_API, "btm_sco_chk_pend_rolechange -> (e)SCO Link for ACL handle 0x%04x", acl_handle);
    else
      BTM_LOG(TRACE_TYPE_API,
              "btm_sco_chk_pend_unpark -> (e)SCO Link for ACL handle 0x%04x, Desired Type %d, hci_status 0x%02x",
              acl_handle, sco().desired_sco_mode, hci_status);
    if (send_connect_request(acl_handle, &s.esco.setup) == BTM_CMD_STARTED) s.state = SCO_ST_CONNECTING;
  }
}

}  // namespace

void btm_sco_init() {
  std::memset(&sco(), 0, sizeof(sco()));
  // Zero could be a real handle, so clearing the memory is not enough to mark the entries as
  // unconnected.
  for (auto& s : sco().sco_db) s.hci_handle = HCI_INVALID_HANDLE;
  sco().sco_disc_reason = BTM_INVALID_SCO_DISC_REASON;
  // 8000 bytes per second each way is 64 kbit/s. Packet types 0x003F allow the three SCO and three
  // eSCO types and contain no EDR prohibition.
  sco().def_esco_parms = {8000, 8000, 10, 0x0060, 0x003F, 1};
  sco().desired_sco_mode = BTM_LINK_TYPE_ESCO;
}

// btm_sco_init clears this flag, so it has to be set after that call.
void btm_sco_set_esco_supported(BOOLEAN supported) { sco().esco_supported = supported; }

// Reserves an entry and either starts the connection, leaves it waiting or listens for a peer.
// BTM_CMD_STARTED covers all three cases; on failure the index stays BTM_INVALID_SCO_INDEX. A null
// address is accepted only for a listener.
tBTM_STATUS BTM_CreateSco(const UINT8* remote_bda, BOOLEAN is_orig, UINT16 pkt_types, UINT16* p_sco_inx,
                          tBTM_SCO_CB* p_conn_cb, tBTM_SCO_CB* p_disc_cb) {
  *p_sco_inx = BTM_INVALID_SCO_INDEX;
  tACL_CONN* acl = nullptr;
  if (is_orig) {
    acl = btm_bda_to_acl(remote_bda);
    if (remote_bda == nullptr || acl == nullptr) return BTM_UNKNOWN_ADDR;
  }
  // Only one listener without an address may exist. For a known peer, an entry that is listening,
  // connecting or waiting for unpark blocks a second one, but a connected entry does not.
  for (auto& s : sco().sco_db) {
    if (remote_bda == nullptr) {
      if (s.state == SCO_ST_LISTENING && !s.rem_bd_known) return BTM_BUSY;
    } else if ((s.state == SCO_ST_LISTENING || s.state == SCO_ST_CONNECTING || s.state == SCO_ST_PEND_UNPARK) &&
               s.rem_bd_known && std::memcmp(s.esco.data.bd_addr, remote_bda, BD_ADDR_LEN) == 0) {
      return BTM_BUSY;
    }
  }
  // The value 2 stands for no free entry and is caught by the check below.
  UINT16 inx = sco().sco_db[0].state == SCO_ST_UNUSED ? 0 : (sco().sco_db[1].state == SCO_ST_UNUSED ? 1 : 2);
  if (inx >= BTM_MAX_SCO_LINKS) return BTM_NO_RESOURCES;
  tSCO_CONN& s = sco().sco_db[inx];
  UINT16 state = SCO_ST_UNUSED;
  if (remote_bda) {
    UINT8 mode;
    // The mask drops the stored flag from the mode. A link in sniff or park is asked to become
    // active, and the entry waits in SCO_ST_PEND_UNPARK until btm_sco_chk_pend_unpark sends its
    // request.
    if (is_orig && BTM_ReadPowerMode(remote_bda, &mode) == BTM_SUCCESS &&
        ((mode & 0x0F) == BTM_PM_MD_SNIFF || (mode & 0x0F) == BTM_PM_MD_PARK)) {
      tBTM_PM_PWR_MD pm{};
      pm.mode = BTM_PM_MD_ACTIVE;
      BTM_SetPowerMode(BTM_PM_SET_ONLY_ID, remote_bda, &pm);
      state = SCO_ST_PEND_UNPARK;
    }
    std::memcpy(s.esco.data.bd_addr, remote_bda, BD_ADDR_LEN);
    s.rem_bd_known = TRUE;
  } else {
    s.rem_bd_known = FALSE;
  }
  // Zero packet types mean the defaults.
  UINT16 t = pkt_types ? pkt_types : sco().def_esco_parms.packet_types;
  if (sco().desired_sco_mode == BTM_LINK_TYPE_SCO) t &= BTM_SCO_LINK_ONLY_MASK;
  UINT16 supported = local_sco_types();
  if (btm_get_hci_version() > 2) {
    // In SCO mode the default 0x003F was already cut to 0x0007, and with full support the result
    // is 0x03C7, which forbids all EDR types. In eSCO mode only prohibitions named by the request
    // or the controller are added.
    if (sco().desired_sco_mode == BTM_LINK_TYPE_ESCO)
      t = UINT16((t & supported & 0x003F) | ((t | supported) & BTM_SCO_EXCEPTION_PKTS_MASK));
    else
      t = UINT16((t & supported) | BTM_SCO_EXCEPTION_PKTS_MASK);
  } else {
    t = UINT16(t & supported);
  }
  // The entry gets its own copy, so a later BTM_SetEScoMode does not change a connection already
  // created.
  s.esco.setup = sco().def_esco_parms;
  s.esco.setup.packet_types = t;
  s.p_conn_cb = p_conn_cb;
  s.p_disc_cb = p_disc_cb;
  // Until a link exists the handle must be invalid: BTM_RemoveSco takes that as a sign that there
  // is nothing to disconnect.
  s.hci_handle = HCI_INVALID_HANDLE;
  s.is_orig = is_orig;
  if (state == SCO_ST_PEND_UNPARK) {
    s.state = state;
  } else if (is_orig) {
    // No request is sent while the ACL link is in the middle of a role or key change.
    // btm_sco_chk_pend_rolechange sends it later.
    if (acl->rs_st != BTM_ACL_SWKEY_STATE_IDLE) {
      BTM_LOG(TRACE_TYPE_API, "Role Change is in progress for ACL handle 0x%04x", acl->hci_handle);
      s.state = SCO_ST_PEND_ROLECHANGE;
    } else {
      BTM_LOG(TRACE_TYPE_API, "BTM_CreateSco -> (e)SCO Link for ACL handle 0x%04x, Desired Type %d",
              acl->hci_handle, sco().desired_sco_mode);
      if (send_connect_request(acl->hci_handle, &s.esco.setup) != BTM_CMD_STARTED) {
        // Without this the entry would stay taken although the caller never receives its index.
        free_entry(s);
        return BTM_NO_RESOURCES;
      }
      s.state = SCO_ST_CONNECTING;
    }
  } else {
    s.state = SCO_ST_LISTENING;
  }
  *p_sco_inx = inx;
  return BTM_CMD_STARTED;
}

void btm_sco_chk_pend_rolechange(UINT16 hci_handle) { send_waiting(SCO_ST_PEND_ROLECHANGE, hci_handle, 0); }

void btm_sco_chk_pend_unpark(UINT8 hci_status, UINT16 hci_handle) {
  send_waiting(SCO_ST_PEND_UNPARK, hci_handle, hci_status);
}

// Finds the entry for a peer's request, first among those meant for this peer, then by offering a
// free one to the application. Matching a CONNECTING entry covers the case where both sides ask at
// the same time.
void btm_sco_conn_req(const BD_ADDR bda, const DEV_CLASS dev_class, UINT8 link_type) {
  for (UINT16 i = 0; i < BTM_MAX_SCO_LINKS; ++i) {
    tSCO_CONN& s = sco().sco_db[i];
    bool same = std::memcmp(s.esco.data.bd_addr, bda, BD_ADDR_LEN) == 0;
    if (!((s.state == SCO_ST_LISTENING && s.rem_bd_known && same) || (s.state == SCO_ST_CONNECTING && same)))
      continue;
    s.rem_bd_known = TRUE;
    s.state = SCO_ST_W4_CONN_RSP;
    s.esco.data.link_type = link_type;
    std::memcpy(s.esco.data.bd_addr, bda, BD_ADDR_LEN);
    if (s.esco.p_esco_cback) {
      // The event lives on the stack and is valid only during the callback. The application
      // answers through BTM_EScoConnRsp, and the entry stays in SCO_ST_W4_CONN_RSP until then.
      tBTM_ESCO_EVT_DATA evt{};
      evt.conn_evt.sco_inx = i;
      std::memcpy(evt.conn_evt.bd_addr, bda, BD_ADDR_LEN);
      std::memcpy(evt.conn_evt.dev_class, dev_class, DEV_CLASS_LEN);
      evt.conn_evt.link_type = link_type;
      s.esco.p_esco_cback(BTM_ESCO_CONN_REQ_EVT, &evt);
      return;
    }
    UINT16 def = sco().def_esco_parms.packet_types;
    // Without a callback the defaults decide. An eSCO request is refused when no eSCO type is
    // allowed and all four EDR types are forbidden. Defaults of 0x03C7 refuse eSCO but accept SCO;
    // 0x003F accepts both.
    bool reject = link_type == BTM_LINK_TYPE_ESCO ? (def & 0x03F8) == 0x03C0 : !(def & BTM_SCO_LINK_ONLY_MASK);
    if (reject)
      esco_conn_rsp(i, HCI_ERR_HOST_REJECT_RESOURCES, bda, nullptr);
    else
      esco_conn_rsp(i, 0, bda, nullptr);
    return;
  }
  // The entry must be complete before the callback, which may answer at once through
  // btm_accept_sco_link or btm_reject_sco_link with this index.
  if (sco().app_sco_ind_cb) {
    for (UINT16 i = 0; i < BTM_MAX_SCO_LINKS; ++i) {
      tSCO_CONN& s = sco().sco_db[i];
      if (s.state != SCO_ST_UNUSED) continue;
      s.is_orig = FALSE;
      s.esco.data.link_type = link_type;
      s.state = SCO_ST_LISTENING;
      std::memcpy(s.esco.data.bd_addr, bda, BD_ADDR_LEN);
      s.rem_bd_known = TRUE;
      sco().app_sco_ind_cb(i);
      return;
    }
  }
  BTM_LOG(TRACE_TYPE_WARNING, "btm_sco_conn_req: No one wants this SCO connection; rejecting it");
  esco_conn_rsp(BTM_MAX_SCO_LINKS, HCI_ERR_HOST_REJECT_RESOURCES, bda, nullptr);
}

// Ignored unless the entry still waits for an answer, so a second answer to the same request has
// no effect.
void BTM_EScoConnRsp(UINT16 sco_inx, UINT8 hci_status, tBTM_ESCO_PARAMS* p_parms) {
  if (sco_inx < BTM_MAX_SCO_LINKS && sco().sco_db[sco_inx].state == SCO_ST_W4_CONN_RSP)
    esco_conn_rsp(sco_inx, hci_status, sco().sco_db[sco_inx].esco.data.bd_addr, p_parms);
}

void btm_accept_sco_link(UINT16 sco_inx, tBTM_ESCO_PARAMS* p_setup, tBTM_SCO_CB* p_conn_cb,
                         tBTM_SCO_CB* p_disc_cb) {
  if (sco_inx >= BTM_MAX_SCO_LINKS) {
    BTM_LOG(TRACE_TYPE_ERROR, "btm_accept_sco_link: Invalid sco_inx(%d)", sco_inx);
    return;
  }
  tSCO_CONN& s = sco().sco_db[sco_inx];
  s.p_conn_cb = p_conn_cb;
  s.p_disc_cb = p_disc_cb;
  // Marking the link as eSCO makes esco_conn_rsp grant eSCO types as well as SCO ones where the
  // controller supports them. A null p_setup selects the defaults.
  s.esco.data.link_type = BTM_LINK_TYPE_ESCO;
  BTM_LOG(TRACE_TYPE_DEBUG, "TCS accept SCO: Packet Types 0x%04x", p_setup ? p_setup->packet_types : 0);
  esco_conn_rsp(sco_inx, 0, s.esco.data.bd_addr, p_setup);
}

void btm_reject_sco_link(UINT16 sco_inx) {
  if (sco_inx < BTM_MAX_SCO_LINKS)
    esco_conn_rsp(sco_inx, HCI_ERR_HOST_REJECT_RESOURCES, sco().sco_db[sco_inx].esco.data.bd_addr, nullptr);
}

// Handles the end of a connection attempt, whether this side asked or accepted. The first waiting
// entry for the address is taken, or the first one with a known peer when bda is null; without a
// match the event changes only the stored reason.
void btm_sco_connected(UINT8 hci_status, const UINT8* bda, UINT16 hci_handle, tBTM_ESCO_DATA* p_esco_data) {
  sco().sco_disc_reason = hci_status;
  auto waiting = [](const tSCO_CONN& s) {
    return s.state == SCO_ST_LISTENING || s.state == SCO_ST_W4_CONN_RSP || s.state == SCO_ST_CONNECTING;
  };
  tSCO_CONN* p = nullptr;
  UINT16 inx = 0;
  for (UINT16 i = 0; i < BTM_MAX_SCO_LINKS && p == nullptr; ++i) {
    tSCO_CONN& s = sco().sco_db[i];
    if (waiting(s) && s.rem_bd_known && (bda == nullptr || std::memcmp(s.esco.data.bd_addr, bda, BD_ADDR_LEN) == 0)) {
      p = &s;
      inx = i;
    }
  }
  if (p == nullptr) return;
  if (hci_status != 0) {
    // A pending role switch puts the request back in the queue for btm_sco_chk_pend_rolechange.
    // HCI_ERR_ROLE_CHANGE_NOT_ALLOWED leaves the entry connecting without a callback, so a
    // crossing request from the peer still finds it. Any other error ends the entry.
    if (p->is_orig) {
      if (hci_status == HCI_ERR_ROLE_SWITCH_PENDING) {
        BTM_LOG(TRACE_TYPE_API, "Role Change pending for HCI handle 0x%04x", hci_handle);
        p->state = SCO_ST_PEND_ROLECHANGE;
      } else if (hci_status != HCI_ERR_ROLE_CHANGE_NOT_ALLOWED) {
        p->state = SCO_ST_UNUSED;
        if (p->p_disc_cb) p->p_disc_cb(inx);
      }
    } else if (p->state == SCO_ST_CONNECTING) {
      p->state = SCO_ST_UNUSED;
      if (p->p_disc_cb) p->p_disc_cb(inx);
    } else {
      p->state = SCO_ST_LISTENING;
    }
    return;
  }
  bool was_listening = !p->is_orig;
  p->hci_handle = hci_handle;
  p->state = SCO_ST_CONNECTED;
  if (!sco().esco_supported) {
    p->esco.data.link_type = BTM_LINK_TYPE_SCO;
    // The accepting side sets its packet types now that the link is up. BTM_ChangeEScoLinkParms
    // demands SCO_ST_CONNECTED and a valid handle, so both are assigned before this.
    if (was_listening) {
      tBTM_CHG_ESCO_PARAMS parms{p->esco.setup.max_latency, p->esco.setup.packet_types,
                                 p->esco.setup.retrans_effort};
      BTM_ChangeEScoLinkParms(inx, &parms);
    }
  } else if (p_esco_data) {
    // Replaces the whole record including the address, so the caller has to fill in bd_addr and
    // link_type too.
    p->esco.data = *p_esco_data;
  }
  // Called last, so that the callback can already read the handle and link data through the index.
  if (p->p_conn_cb) p->p_conn_cb(inx);
}

tBTM_STATUS BTM_RemoveSco(UINT16 sco_inx) {
  if (sco_inx >= BTM_MAX_SCO_LINKS || sco().sco_db[sco_inx].state == SCO_ST_UNUSED) return BTM_UNKNOWN_ADDR;
  tSCO_CONN& s = sco().sco_db[sco_inx];
  // There is no link to take down yet, so the entry is freed at once and no disconnect callback
  // follows.
  if (s.hci_handle == HCI_INVALID_HANDLE || s.state == SCO_ST_PEND_UNPARK) {
    free_entry(s);
    return BTM_SUCCESS;
  }
  UINT16 old = s.state;
  // The entry is freed later by btm_sco_removed. If the command cannot be sent, the old state
  // returns and the link stays usable.
  s.state = SCO_ST_DISCONNECTING;
  if (!btsnd_hcic_disconnect(s.hci_handle, HCI_ERR_PEER_USER)) {
    s.state = old;
    return BTM_NO_RESOURCES;
  }
  return BTM_CMD_STARTED;
}

void btm_remove_sco_links(const UINT8* bda) {
  for (UINT16 i = 0; i < BTM_MAX_SCO_LINKS; ++i) {
    tSCO_CONN& s = sco().sco_db[i];
    if (s.rem_bd_known && std::memcmp(s.esco.data.bd_addr, bda, BD_ADDR_LEN) == 0) BTM_RemoveSco(i);
  }
}

// Returns FALSE when the handle belongs to no SCO entry, so the caller can tell the two cases
// apart.
BOOLEAN btm_sco_removed(UINT16 hci_handle, UINT8 reason) {
  sco().sco_disc_reason = reason;
  // The entry being removed is still counted here, so fewer than two means that no other link
  // needs the 1-slot limit. Freeing the entry first would shift this count.
  if (one_slot_rule() && BTM_GetNumScoLinks() < 2) btm_chg_all_acl_pkt_types(FALSE);
  for (UINT16 i = 0; i < BTM_MAX_SCO_LINKS; ++i) {
    tSCO_CONN& s = sco().sco_db[i];
    if (s.state >= SCO_ST_W4_CONN_RSP && s.hci_handle == hci_handle) {
      // Freed before the callback, so the callback finds the entry available for a new connection.
      free_entry(s);
      if (s.p_disc_cb) s.p_disc_cb(i);
      return TRUE;
    }
  }
  return FALSE;
}

// With the ACL link gone there is nothing to disconnect, so entries are dropped without a command.
// A null address drops them all; otherwise a listener without a known peer is kept.
void btm_sco_acl_removed(const UINT8* bda) {
  for (UINT16 i = 0; i < BTM_MAX_SCO_LINKS; ++i) {
    tSCO_CONN& s = sco().sco_db[i];
    if (s.state == SCO_ST_UNUSED) continue;
    if (bda == nullptr || (s.rem_bd_known && std::memcmp(s.esco.data.bd_addr, bda, BD_ADDR_LEN) == 0)) {
      s.esco.p_esco_cback = nullptr;
      s.state = SCO_ST_UNUSED;
      if (s.p_disc_cb) s.p_disc_cb(i);
    }
  }
}

// Changes the defaults for connections created later. With a null p_parms and eSCO support only
// the preferred type changes.
tBTM_STATUS BTM_SetEScoMode(UINT8 sco_mode, tBTM_ESCO_PARAMS* p_parms) {
  tBTM_ESCO_PARAMS& d = sco().def_esco_parms;
  if (sco().esco_supported) {
    if (p_parms) {
      if (sco_mode == BTM_LINK_TYPE_ESCO) {
        d = *p_parms;
      } else {
        // For SCO only the packet types are taken from the caller; bandwidth, latency and voice
        // format are fixed and retransmission is off.
        d = {8000, 8000, 10, 0x0060, p_parms->packet_types, 0};
        if (btm_get_hci_version() > 2) d.packet_types |= BTM_SCO_EXCEPTION_PKTS_MASK;
      }
    }
    sco().desired_sco_mode = sco_mode;
    BTM_LOG(TRACE_TYPE_API, "BTM_SetEScoMode -> mode %d", sco_mode);
  } else {
    // Without eSCO support the requested mode is ignored and the call still succeeds: defaults of
    // 0x003F shrink to 0x0007.
    d.packet_types &= BTM_SCO_LINK_ONLY_MASK;
    d.retrans_effort = 0;
    sco().desired_sco_mode = BTM_LINK_TYPE_SCO;
    BTM_LOG(TRACE_TYPE_API, "BTM_SetEScoMode -> mode SCO (eSCO not supported)");
  }
  BTM_LOG(TRACE_TYPE_DEBUG, "    txbw 0x%08x, rxbw 0x%08x, max_lat 0x%04x, voice 0x%04x, pkt 0x%04x, rtx effort 0x%02x",
          unsigned(d.tx_bw), unsigned(d.rx_bw), d.max_latency, d.voice_contfmt, d.packet_types, d.retrans_effort);
  return BTM_SUCCESS;
}

UINT8 btm_read_def_esco_mode(tBTM_ESCO_PARAMS* p_parms) {
  *p_parms = sco().def_esco_parms;
  return sco().desired_sco_mode;
}

// The entry must be in use. Freeing it drops the callback, so registration has to be repeated for
// each new connection.
tBTM_STATUS BTM_RegForEScoEvts(UINT16 sco_inx, tBTM_ESCO_CBACK* p_esco_cback) {
  if (!sco().esco_supported) {
    if (sco_inx < BTM_MAX_SCO_LINKS) sco().sco_db[sco_inx].esco.p_esco_cback = nullptr;
    return BTM_MODE_UNSUPPORTED;
  }
  if (sco_inx >= BTM_MAX_SCO_LINKS || sco().sco_db[sco_inx].state == SCO_ST_UNUSED) return BTM_ILLEGAL_VALUE;
  sco().sco_db[sco_inx].esco.p_esco_cback = p_esco_cback;
  return BTM_SUCCESS;
}

tBTM_STATUS BTM_ChangeEScoLinkParms(UINT16 sco_inx, tBTM_CHG_ESCO_PARAMS* p_parms) {
  if (sco_inx >= BTM_MAX_SCO_LINKS || sco().sco_db[sco_inx].state != SCO_ST_CONNECTED) return BTM_WRONG_MODE;
  tSCO_CONN& s = sco().sco_db[sco_inx];
  // An eSCO link is renegotiated by sending the setup command with its own handle. Bandwidth and
  // voice format come from the original setup; the granted types are returned in p_parms, and the
  // outcome arrives in btm_esco_proc_conn_chg.
  if (s.esco.data.link_type != BTM_LINK_TYPE_SCO && sco().esco_supported) {
    UINT16 t = granted_types(p_parms->packet_types, true);
    BTM_LOG(TRACE_TYPE_API, "BTM_ChangeEScoLinkParms -> eSCO Link for handle 0x%04x", s.hci_handle);
    BTM_LOG(TRACE_TYPE_API, "      txbw 0x%x, rxbw 0x%x, lat 0x%x, voice 0x%x, retrans 0x%02x, pkt 0x%04x",
            unsigned(s.esco.setup.tx_bw), unsigned(s.esco.setup.rx_bw), p_parms->max_latency,
            s.esco.setup.voice_contfmt, p_parms->retrans_effort, t);
    if (!btsnd_hcic_setup_esco_conn(s.hci_handle, s.esco.setup.tx_bw, s.esco.setup.rx_bw, p_parms->max_latency,
                                    s.esco.setup.voice_contfmt, p_parms->retrans_effort, t))
      return BTM_NO_RESOURCES;
    p_parms->packet_types = t;
    return BTM_CMD_STARTED;
  }
  // A SCO link can change its packet types only, so latency and retransmission effort are ignored
  // here.
  s.esco.setup.packet_types = UINT16(p_parms->packet_types & local_sco_types() & BTM_SCO_LINK_ONLY_MASK);
  BTM_LOG(TRACE_TYPE_API, "BTM_ChangeEScoLinkParms -> SCO Link for handle 0x%04x, pkt 0x%04x", s.hci_handle,
          s.esco.setup.packet_types);
  return btsnd_hcic_change_conn_type(s.hci_handle, UINT16(s.esco.setup.packet_types << 5)) ? BTM_CMD_STARTED
                                                                                            : BTM_NO_RESOURCES;
}

tBTM_STATUS BTM_SetScoPacketTypes(UINT16 sco_inx, UINT16 pkt_types) {
  // Checked here because the entry is read before BTM_ChangeEScoLinkParms makes its own checks.
  if (sco_inx >= BTM_MAX_SCO_LINKS) return BTM_UNKNOWN_ADDR;
  tSCO_CONN& s = sco().sco_db[sco_inx];
  tBTM_CHG_ESCO_PARAMS parms{s.esco.setup.max_latency, pkt_types, s.esco.setup.retrans_effort};
  return BTM_ChangeEScoLinkParms(sco_inx, &parms);
}

tBTM_STATUS BTM_ReadEScoLinkParms(UINT16 sco_inx, tBTM_ESCO_DATA* p_parms) {
  BTM_LOG(TRACE_TYPE_API, "BTM_ReadEScoLinkParms -> sco_inx 0x%04x", sco_inx);
  if (sco_inx < BTM_MAX_SCO_LINKS && sco().sco_db[sco_inx].state > SCO_ST_CONNECTING) {
    *p_parms = sco().sco_db[sco_inx].esco.data;
    return BTM_SUCCESS;
  }
  // Cleared so that the caller does not read old contents after a failure.
  std::memset(p_parms, 0, sizeof(*p_parms));
  return BTM_WRONG_MODE;
}

void btm_esco_proc_conn_chg(UINT8 status, UINT16 handle, UINT8 tx_interval, UINT8 retrans_window,
                            UINT16 rx_pkt_len, UINT16 tx_pkt_len) {
  BTM_LOG(TRACE_TYPE_EVENT, "btm_esco_proc_conn_chg -> handle 0x%04x, status 0x%02x", handle, status);
  for (UINT16 i = 0; i < BTM_MAX_SCO_LINKS; ++i) {
    tSCO_CONN& s = sco().sco_db[i];
    if (s.state != SCO_ST_CONNECTED || s.hci_handle != handle) continue;
    if (s.esco.p_esco_cback) {
      s.esco.data.rx_pkt_len = rx_pkt_len;
      s.esco.data.tx_pkt_len = tx_pkt_len;
      s.esco.data.tx_interval = tx_interval;
      s.esco.data.retrans_window = retrans_window;
      tBTM_ESCO_EVT_DATA evt{};
      evt.chg_evt.sco_inx = i;
      evt.chg_evt.rx_pkt_len = rx_pkt_len;
      evt.chg_evt.tx_pkt_len = tx_pkt_len;
      std::memcpy(evt.chg_evt.bd_addr, s.esco.data.bd_addr, BD_ADDR_LEN);
      // The event is sent for failed changes too, so the callback has to look at this status.
      evt.chg_evt.hci_status = status;
      evt.chg_evt.tx_interval = tx_interval;
      evt.chg_evt.retrans_window = retrans_window;
      s.esco.p_esco_cback(BTM_ESCO_CHG_EVT, &evt);
    }
    return;
  }
}

UINT16 BTM_ReadScoHandle(UINT16 sco_inx) {
  if (sco_inx < BTM_MAX_SCO_LINKS && sco().sco_db[sco_inx].state == SCO_ST_CONNECTED)
    return sco().sco_db[sco_inx].hci_handle;
  return HCI_INVALID_HANDLE;
}

UINT16 BTM_ReadScoPacketTypes(UINT16 sco_inx) {
  if (sco_inx < BTM_MAX_SCO_LINKS && sco().sco_db[sco_inx].state == SCO_ST_CONNECTED)
    return sco().sco_db[sco_inx].esco.setup.packet_types;
  return 0;
}

// Returns a pointer into the entry, not a copy, so the address changes when the entry is reused.
UINT8* BTM_ReadScoBdAddr(UINT16 sco_inx) {
  if (sco_inx < BTM_MAX_SCO_LINKS && sco().sco_db[sco_inx].rem_bd_known) return sco().sco_db[sco_inx].esco.data.bd_addr;
  return nullptr;
}

// Reading resets the reason, so a second read gives BTM_INVALID_SCO_DISC_REASON until the next
// connection event.
UINT16 BTM_ReadScoDiscReason() {
  UINT16 r = sco().sco_disc_reason;
  sco().sco_disc_reason = BTM_INVALID_SCO_DISC_REASON;
  return r;
}

UINT16 BTM_ReadDeviceScoPacketTypes() { return local_sco_types(); }

// Counts by the numeric range of the state constants, so reordering them changes the result.
// btm_sco_removed and btm_pm_proc_mode_change depend on this count for the ACL packet types.
UINT8 BTM_GetNumScoLinks() {
  UINT8 n = 0;
  for (auto& s : sco().sco_db)
    if (s.state >= SCO_ST_W4_CONN_RSP && s.state <= SCO_ST_PEND_UNPARK) ++n;
  return n;
}

// BTM_MAX_SCO_LINKS means not found, which is what btm_is_sco_active tests for.
UINT16 btm_find_scb_by_handle(UINT16 handle) {
  for (UINT16 i = 0; i < BTM_MAX_SCO_LINKS; ++i)
    if (sco().sco_db[i].state == SCO_ST_CONNECTED && sco().sco_db[i].hci_handle == handle) return i;
  return BTM_MAX_SCO_LINKS;
}

BOOLEAN btm_is_sco_active(UINT16 handle) { return btm_find_scb_by_handle(handle) < BTM_MAX_SCO_LINKS; }

BOOLEAN btm_is_sco_active_by_bdaddr(const UINT8* remote_bda) {
  for (auto& s : sco().sco_db)
    if (s.state == SCO_ST_CONNECTED && std::memcmp(s.esco.data.bd_addr, remote_bda, BD_ADDR_LEN) == 0) return TRUE;
  return FALSE;
}

// With a null callback, requests that match no entry are rejected.
void btm_set_sco_ind_cback(tBTM_SCO_IND_CBACK* sco_ind_cb) { sco().app_sco_ind_cb = sco_ind_cb; }

tBTM_STATUS BTM_WriteScoData(UINT16, BT_HDR*) { return BTM_NO_RESOURCES; }
tBTM_STATUS BTM_ConfigScoPath(UINT8, void*, void*, BOOLEAN) { return BTM_NO_RESOURCES; }

// SCO data does not pass through the host.
void btm_route_sco_data(BT_HDR* p_msg) { GKI_freebuf(p_msg); }

// Any codec other than 2 sends the one-byte form. No completion callback is passed, so success
// only means that the command was handed over.
tBTM_STATUS BTM_SetWBSCodec(UINT16 codec_type) {
  static const UINT8 kWbs[3] = {0x01, 0x02, 0x00};
  static const UINT8 kNone[1] = {0x00};
  if (codec_type == 2)
    BTM_VendorSpecificCommand(HCI_ZTV_WBS_CODEC, 3, kWbs, nullptr);
  else
    BTM_VendorSpecificCommand(HCI_ZTV_WBS_CODEC, 1, kNone, nullptr);
  return BTM_SUCCESS;
}

tBTM_STATUS BTM_ConfigI2SPCM(UINT16 codec) {
  static const UINT8 kToWbs[4] = {0x00, 0x01, 0x01, 0x01};
  static const UINT8 kFromWbs[4] = {0x00, 0x01, 0x00, 0x01};
  UINT16 old = sco().codec_in_use;
  sco().codec_in_use = codec;
  // A command is needed only when entering or leaving codec 2. Codecs 0 and 1 share one setting,
  // so a change between them sends nothing.
  if (codec == 2 && old != 2) {
    BTM_VendorSpecificCommand(HCI_ZTV_I2SPCM_CONFIG, 4, kToWbs, nullptr);
  } else if (old == 2 && codec != 2) {
    if (codec > 1) {
      BTM_LOG(TRACE_TYPE_ERROR, "BTM_ConfigI2SPCM : Unknown codec %d", codec);
      return BTM_ILLEGAL_VALUE;
    }
    BTM_VendorSpecificCommand(HCI_ZTV_I2SPCM_CONFIG, 4, kFromWbs, nullptr);
  }
  return BTM_SUCCESS;
}
