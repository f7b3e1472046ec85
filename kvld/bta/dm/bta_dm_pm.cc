// The device manager's power manager: per connected peer it combines the
// wishes of the services connected to it into active, sniff or park, after
// each wish's delay, and narrows link policies while SCO or data runs.
#include <cstring>

#include "bta/dm/bta_dm_int.h"
#include "platform/log/kvl_trace.h"
#include "stack/amp/amp_api.h"

// One entry per service, application and peer, packed at indexes 0 to count - 1. bta_dm_pm_cback
// adds, updates and removes entries as services report their status; bta_dm_pm_set_mode and the
// SSR, SCO and AMP helpers scan the table to work out what a peer's link should do. A change must
// therefore be in the table before those helpers run.
tBTA_DM_CONNECTED_SRVCS bta_dm_conn_srvcs;

namespace {
constexpr UINT8 BTA_ID_HH = 23;

// Turns the stack's report into a message, so that bta_dm_pm_btm_status handles it through the
// normal dispatch. Without a buffer the report is dropped.
void bta_dm_pm_btm_cback(const UINT8* bd_addr, UINT8 status, UINT16 value, UINT8 hci_status) {
  auto* p = static_cast<tBTA_DM_PM_BTM_STATUS*>(bta_dm_msg(BTA_DM_PM_BTM_STATUS_EVT, sizeof(tBTA_DM_PM_BTM_STATUS)));
  if (p == nullptr) return;
  bdcpy(p->bd_addr, bd_addr);
  p->status = status;
  p->value = value;
  p->hci_status = hci_status;
  bta_sys_sendmsg(p);
}

void bta_dm_pm_timer_cback(TIMER_LIST_ENT* p_tle) {
  for (UINT8 i = 0; i < BTA_DM_NUM_PM_TIMER; ++i) {
    tBTA_PM_TIMER& t = bta_dm_cb.pm_timer[i];
    // The slot is recognised by the address of its timer entry; a slot no longer in use is passed
    // over, so a stopped timer posts nothing.
    if (!t.in_use || &t.timer != p_tle) continue;
    APPL_TRACE_DEBUG("dm_pm_timer expires %d", i);
    // Released before the message is allocated, so the slot returns to the pool even when there is
    // no buffer.
    t.in_use = FALSE;
    auto* p = static_cast<tBTA_DM_PM_TIMER*>(bta_dm_msg(BTA_DM_PM_TIMER_EVT, sizeof(tBTA_DM_PM_TIMER)));
    if (p == nullptr) return;
    bdcpy(p->bd_addr, t.peer_bdaddr);
    bta_sys_sendmsg(p);
    return;
  }
}

void bta_dm_pm_stop_timer(const BD_ADDR peer) {
  // The loop does not stop at the first match, because one peer may hold several slots.
  for (tBTA_PM_TIMER& t : bta_dm_cb.pm_timer)
    if (t.in_use && bdcmp(t.peer_bdaddr, peer) == 0) {
      bta_sys_stop_timer(&t.timer);
      t.in_use = FALSE;
    }
}

// The configuration row of a service, 0 when it has none.
UINT8 cfg_row(UINT8 id, UINT8 app_id) {
  // Row 0 is a header whose app_id holds the number of rows that follow, so real rows start at 1
  // and 0 can mean "none". The first match wins: a row for one application must stand before a
  // 0xFF row of the same service, which matches any application.
  for (UINT8 j = 1; j <= p_bta_dm_pm_cfg[0].app_id; ++j)
    if (p_bta_dm_pm_cfg[j].id == id && (p_bta_dm_pm_cfg[j].app_id == 0xFF || p_bta_dm_pm_cfg[j].app_id == app_id))
      return j;
  return 0;
}

// The pointer leads into the packed table, so it is good only until an entry is removed and the
// later ones shift down.
tBTA_DM_SRVCS* find_srvc(UINT8 id, UINT8 app_id, const BD_ADDR peer) {
  for (UINT8 i = 0; i < bta_dm_conn_srvcs.count; ++i) {
    tBTA_DM_SRVCS& s = bta_dm_conn_srvcs.conn_srvc[i];
    if (s.id == id && s.app_id == app_id && bdcmp(s.peer_bdaddr, peer) == 0) return &s;
  }
  return nullptr;
}

void set_policy(const BD_ADDR peer, UINT16 policy) {
  tBTA_DM_PEER_DEVICE* p_dev = bta_dm_find_peer_device(peer);
  // The device record must follow the stack's policy, because bta_dm_pm_set_mode reads it there to
  // decide whether sniff may be asked for. A peer without a record still gets the policy set.
  if (p_dev != nullptr) p_dev->link_policy = policy;
  BTM_SetLinkPolicy(peer, &policy);
}

void bta_dm_pm_ssr(const BD_ADDR peer) {
  UINT8 ssr = 0;
  for (UINT8 i = 0; i < bta_dm_conn_srvcs.count; ++i) {
    const tBTA_DM_SRVCS& s = bta_dm_conn_srvcs.conn_srvc[i];
    if (bdcmp(s.peer_bdaddr, peer) != 0) continue;
    UINT8 j = cfg_row(s.id, s.app_id);
    if (j == 0) continue;
    APPL_TRACE_DEBUG("bta_dm_pm_ssr conn_srvc id:%d, app_id:%d", s.id, s.app_id);
    UINT8 idx = p_bta_dm_pm_spec[p_bta_dm_pm_cfg[j].spec_idx].ssr;
    // The highest index among the peer's services wins: services with 1 and 2 give row 2. With no
    // configured service, row 0 is used.
    if (idx > ssr) ssr = idx;
  }
  const tBTA_DM_SSR_SPEC& spec = p_bta_dm_ssr_spec[ssr];
  APPL_TRACE_DEBUG("bta_dm_pm_ssr:%d, lat:%d", ssr, spec.max_lat);
  // A row with latency 0 means that no parameters are sent.
  if (spec.max_lat != 0) BTM_SetSsrParams(peer, spec.max_lat, spec.min_rmt_to, spec.min_loc_to);
}

void bta_dm_pm_park(const BD_ADDR peer) {
  UINT8 mode = 0;
  BTM_ReadPowerMode(peer, &mode);
  // A link already parked is left alone.
  if (mode != BTM_PM_MD_PARK) BTM_SetPowerMode(bta_dm_cb.pm_id, peer, &p_bta_dm_pm_md[5]);
}

void bta_dm_pm_sniff(tBTA_DM_PEER_DEVICE* p_peer, UINT8 index) {
  UINT8 mode = 0;
  BTM_ReadPowerMode(p_peer->peer_bdaddr, &mode);
  APPL_TRACE_DEBUG("bta_dm_pm_sniff cur:%d, idx:%d, info:x%x", mode, index, p_peer->info);
  // With sniff subrating in use, a link already in sniff is not renegotiated.
  if (mode == BTM_PM_MD_SNIFF && (p_peer->info & BTA_DM_DI_USE_SSR)) return;
  // Works on a copy, since the force bit added below must not stay in the shared table.
  tBTM_PM_PWR_MD md = p_bta_dm_pm_md[index];
  // INT_SNIFF records that the present sniff came from our own request, so a new one is forced
  // through to replace its parameters.
  if (p_peer->info & BTA_DM_DI_INT_SNIFF) md.mode = UINT8(md.mode | BTM_PM_MD_FORCE);
  tBTM_STATUS st = BTM_SetPowerMode(bta_dm_cb.pm_id, p_peer->peer_bdaddr, &md);
  // SET_SNIFF marks a request under way. When the sniff report arrives, bta_dm_pm_btm_status uses
  // it to tell our sniff from one the peer began. A stored request counts like a started one; with
  // other results the flags stay as they were.
  if (st == BTM_CMD_STARTED || st == BTM_CMD_STORED) {
    p_peer->info = UINT8((p_peer->info | BTA_DM_DI_SET_SNIFF) & ~(BTA_DM_DI_INT_SNIFF | BTA_DM_DI_ACP_SNIFF));
  }
}

// Works out one power mode from the present states of the peer's services. timed_out is TRUE when
// the wait has already run, and the mode is then requested at once.
void bta_dm_pm_set_mode(const BD_ADDR peer, BOOLEAN timed_out) {
  tBTA_DM_PEER_DEVICE* p_peer = bta_dm_find_peer_device(peer);
  if (p_peer == nullptr) return;
  UINT8 pm_action = BTA_DM_PM_NO_ACTION, allowed = 0, pref = 0;
  UINT16 timeout = 0;
  for (UINT8 i = 0; i < bta_dm_conn_srvcs.count; ++i) {
    const tBTA_DM_SRVCS& s = bta_dm_conn_srvcs.conn_srvc[i];
    if (bdcmp(s.peer_bdaddr, peer) != 0) continue;
    UINT8 j = cfg_row(s.id, s.app_id);
    if (j == 0) continue;
    APPL_TRACE_DEBUG("bta_dm_pm_set_mode: srvcsid: %d, state: %d, j: %d", s.id, s.state, j);
    const tBTA_DM_PM_SPEC& spec = p_bta_dm_pm_spec[p_bta_dm_pm_cfg[j].spec_idx];
    allowed |= spec.allow_mask;
    // The service's last status picks the row, which holds a preferred action and a fallback.
    const tBTA_DM_PM_ACTN* act = &spec.actn_tbl[s.state][0];
    const tBTA_DM_PM_ACTN* second = &spec.actn_tbl[s.state][1];
    // The fallback is taken when the preferred mode has failed on this link before and the
    // fallback's has not.
    if ((act->power_mode & p_peer->pm_mode_failed) && !(second->power_mode & p_peer->pm_mode_failed)) act = second;
    pref |= act->power_mode;
    // The numerically highest action wins and brings its own delay. On a tie the earlier entry's
    // delay stays.
    if (act->power_mode > pm_action) {
      pm_action = act->power_mode;
      timeout = act->timeout;
    }
  }
  // The low nibble of an action is a parameter index, so 0xF0 masks it out before the mode is
  // compared with what the services allow. If the winner is not allowed, a low-power mode that is
  // both allowed and wanted by some service replaces it, without delay. For example, sniff wins
  // but just park is allowed: park is used if another service wanted it, otherwise nothing
  // happens.
  if ((pm_action & (BTA_DM_PM_PARK | BTA_DM_PM_SNIFF)) && !(pm_action & 0xF0 & allowed)) {
    pm_action = UINT8(allowed & pref & (BTA_DM_PM_PARK | BTA_DM_PM_SNIFF));
    timeout = 0;
    if (pm_action == 0) return;
  }
  // After an expiry the delay must be skipped, or the same wait would start again each time. With
  // all slots taken, the mode is not changed.
  if (!timed_out && timeout != 0) {
    for (UINT8 i = 0; i < BTA_DM_NUM_PM_TIMER; ++i) {
      tBTA_PM_TIMER& t = bta_dm_cb.pm_timer[i];
      if (t.in_use) continue;
      t.in_use = TRUE;
      bdcpy(t.peer_bdaddr, peer);
      t.timer.p_cback = bta_dm_pm_timer_cback;
      bta_sys_start_timer(&t.timer, 0, timeout);
      APPL_TRACE_DEBUG("start dm_pm_timer:%d, %d", i, timeout);
      return;
    }
    APPL_TRACE_WARNING("bta_dm_act dm_pm_timer no more");
    return;
  }
  if (pm_action == BTA_DM_PM_PARK) {
    // Noted before the request, so that a failure report can be charged to this mode.
    p_peer->pm_mode_attempted = BTA_DM_PM_PARK;
    bta_dm_pm_park(peer);
  } else if (pm_action & BTA_DM_PM_SNIFF) {
    // The policy is narrowed while SCO or data runs, and a sniff request is then given up here.
    if (!(p_peer->link_policy & HCI_ENABLE_SNIFF_MODE)) {
      APPL_TRACE_DEBUG("bta_dm_pm_set_mode: Link policy disallows SNIFF, ignore request");
      return;
    }
    p_peer->pm_mode_attempted = BTA_DM_PM_SNIFF;
    // The low nibble selects the parameter row: an action ending in 3 uses row 3.
    bta_dm_pm_sniff(p_peer, UINT8(pm_action & 0x0F));
  } else if (pm_action == BTA_DM_PM_ACTIVE) {
    bta_dm_pm_active(peer);
  }
}

// Looks at the audio gateway entries of all peers, so a call on one device also affects HID
// devices on others.
BOOLEAN bta_dm_is_sco_active() {
  BOOLEAN active = FALSE;
  for (UINT8 i = 0; i < bta_dm_conn_srvcs.count; ++i)
    if (bta_dm_conn_srvcs.conn_srvc[i].id == BTA_ID_AG && bta_dm_conn_srvcs.conn_srvc[i].state == BTA_SYS_SCO_OPEN)
      active = TRUE;
  APPL_TRACE_DEBUG("bta_dm_is_sco_active: SCO active: %d", active);
  return active;
}

void bta_dm_pm_hid_sniff_workaround_on_sco(BOOLEAN sco_active) {
  for (UINT8 i = 0; i < bta_dm_conn_srvcs.count; ++i) {
    const tBTA_DM_SRVCS& s = bta_dm_conn_srvcs.conn_srvc[i];
    if (s.id != BTA_ID_HH) continue;
    APPL_TRACE_EVENT("%s: SCO status change(Active: %d), modify HID link policy. state: %d",
                     "bta_dm_pm_hid_sniff_workaround_on_sco", sco_active, s.state);
    if (sco_active) {
      // The link is brought to active before the narrowed policy is set. The mask clears bit 2 and
      // keeps the other low bits: settings of 0x0F become 0x0B.
      bta_dm_pm_active(s.peer_bdaddr);
      set_policy(s.peer_bdaddr, UINT16(p_bta_dm_cfg->policy_settings & 0x0B));
    } else {
      // The policy must be restored first, because bta_dm_pm_set_mode drops a sniff request while
      // the stored policy forbids it.
      set_policy(s.peer_bdaddr, p_bta_dm_cfg->policy_settings);
      bta_dm_pm_set_mode(s.peer_bdaddr, FALSE);
    }
  }
}

// One open SCO, one streaming A/V service or one connected HID service, on whichever peer, is
// enough to refuse.
BOOLEAN bta_dm_pm_is_amp_allowed() {
  BOOLEAN allowed = TRUE;
  for (UINT8 i = 0; i < bta_dm_conn_srvcs.count; ++i) {
    const tBTA_DM_SRVCS& s = bta_dm_conn_srvcs.conn_srvc[i];
    if ((s.id == BTA_ID_AG && s.state == BTA_SYS_SCO_OPEN) || (s.id == BTA_ID_AV && s.state == BTA_SYS_CONN_BUSY) ||
        (s.id == BTA_ID_HH &&
         (s.state == BTA_SYS_CONN_OPEN || s.state == BTA_SYS_CONN_IDLE || s.state == BTA_SYS_CONN_BUSY)))
      allowed = FALSE;
  }
  APPL_TRACE_DEBUG("bta_dm_pm_is_amp_allowed: AMP allowed: %d", allowed);
  return allowed;
}

void bta_dm_pm_amp_workaround(tBTA_SYS_CONN_STATUS status, UINT8 id) {
  BOOLEAN refused = FALSE;
  if (status == BTA_SYS_SCO_OPEN) {
    refused = TRUE;
    APPL_TRACE_DEBUG("bta_dm_pm_cback: AMP workaround on SCO. Disable: %d", refused);
  } else if (status == BTA_SYS_CONN_AMP) {
    refused = !bta_dm_pm_is_amp_allowed();
    if (refused) APPL_TRACE_WARNING("bta_dm_pm_cback: AMP connection while an HID/SCO/AV connection is active. Disallow AMP");
  }
  if (id == BTA_ID_HH) {
    refused = status == BTA_SYS_CONN_OPEN;
    APPL_TRACE_DEBUG("bta_dm_pm_cback: AMP workaround on HID. Disable: %d", refused);
  } else if (id == BTA_ID_AV) {
    refused = status == BTA_SYS_CONN_BUSY;
    APPL_TRACE_DEBUG("bta_dm_pm_cback: AMP workaround on AV. Disable: %d", refused);
  }
  tSDP_UUID_VALUE obex{};
  obex.len = 2;
  obex.uu.uuid16 = 0x0008;
  for (UINT8 i = 0; i < bta_dm_conn_srvcs.count; ++i) {
    const tBTA_DM_SRVCS& s = bta_dm_conn_srvcs.conn_srvc[i];
    // When refusing, just the services now on AMP are changed; otherwise each entry gets the
    // permitting criteria.
    if (refused && s.state != BTA_SYS_CONN_AMP) continue;
    APPL_TRACE_DEBUG("%s: AMP Status Change conn_state: %d AMP_state:%d", "bta_dm_pm_amp_workaround", s.state,
                     !refused);
    AMP_ChangeConnCriteria(s.peer_bdaddr, &obex, refused ? 0 : 0x80000005);
  }
}

// Entry point for service status changes. The order matters: link policy, old delay, table entry,
// then the decisions that read the table.
void bta_dm_pm_cback(tBTA_SYS_CONN_STATUS status, UINT8 id, UINT8 app_id, const BD_ADDR peer) {
  APPL_TRACE_DEBUG("bta_dm_pm_cback: st(%d), id(%d), app(%d)", status, id, app_id);
  // status later selects a row of the action table and is stored as the entry's state, so it must
  // be in range here.
  if (peer == nullptr || status >= BTA_DM_PM_NUM_EVTS) return;
  // Done before the configuration lookup, so services without a row also narrow or restore the
  // policy. While busy, at most the hold bit of the configured policy is left.
  if (status == BTA_SYS_SCO_OPEN || status == BTA_SYS_CONN_BUSY)
    set_policy(peer, UINT16(p_bta_dm_cfg->policy_settings & HCI_ENABLE_HOLD_MODE));
  else if (status == BTA_SYS_SCO_CLOSE || status == BTA_SYS_CONN_IDLE)
    set_policy(peer, p_bta_dm_cfg->policy_settings);
  UINT8 j = cfg_row(id, app_id);
  if (j == 0) return;
  // The pending delay was based on the old states; bta_dm_pm_set_mode starts a new one if it is
  // still needed.
  bta_dm_pm_stop_timer(peer);
  const tBTA_DM_PM_ACTN& act = p_bta_dm_pm_spec[p_bta_dm_pm_cfg[j].spec_idx].actn_tbl[status][0];
  if (act.power_mode == BTA_DM_PM_NO_ACTION) return;
  tBTA_DM_SRVCS* s = find_srvc(id, app_id, peer);
  // Saved before the state is overwritten, so that leaving AMP can be noticed at the end. 0xFF
  // stands for a service that had no entry.
  UINT8 prev_state = s ? s->state : 0xFF;
  if (act.power_mode == BTA_DM_PM_NO_PREF) {
    if (s == nullptr) {
      APPL_TRACE_WARNING("bta_dm_act no entry for connected service cbs");
      return;
    }
    // Closes the gap and keeps the order: removing index 1 of 4 moves 2 to 1 and 3 to 2, leaving a
    // count of 3.
    size_t i = size_t(s - bta_dm_conn_srvcs.conn_srvc.data());
    for (; i + 1 < bta_dm_conn_srvcs.count; ++i) bta_dm_conn_srvcs.conn_srvc[i] = bta_dm_conn_srvcs.conn_srvc[i + 1];
    --bta_dm_conn_srvcs.count;
    s = nullptr;
  } else {
    if (s == nullptr) {
      if (bta_dm_conn_srvcs.count >= BTA_DM_NUM_CONN_SRVS) {
        APPL_TRACE_WARNING("bta_dm_act no more connected service cbs");
        return;
      }
      s = &bta_dm_conn_srvcs.conn_srvc[bta_dm_conn_srvcs.count++];
      *s = tBTA_DM_SRVCS{};
      bdcpy(s->peer_bdaddr, peer);
      s->id = id;
      s->app_id = app_id;
      APPL_TRACE_EVENT("new conn_srvc id:%d, app_id:%d", id, app_id);
    }
    s->state = status;
  }
  // A zero latency in row 0 turns subrating off for the whole module.
  if (p_bta_dm_ssr_spec[0].max_lat != 0) bta_dm_pm_ssr(peer);
  bta_dm_pm_set_mode(peer, FALSE);
  if (status == BTA_SYS_SCO_OPEN || status == BTA_SYS_SCO_CLOSE)
    bta_dm_pm_hid_sniff_workaround_on_sco(status == BTA_SYS_SCO_OPEN);
  else if (id == BTA_ID_HH && status == BTA_SYS_CONN_OPEN && bta_dm_is_sco_active())
    bta_dm_pm_hid_sniff_workaround_on_sco(TRUE);
  if ((id == BTA_ID_HH && (status == BTA_SYS_CONN_OPEN || status == BTA_SYS_CONN_CLOSE)) ||
      (id == BTA_ID_AV && (status == BTA_SYS_CONN_IDLE || status == BTA_SYS_CONN_BUSY)) ||
      status == BTA_SYS_SCO_OPEN || status == BTA_SYS_SCO_CLOSE || status == BTA_SYS_CONN_AMP)
    bta_dm_pm_amp_workaround(status, id);
  bta_dm_update_as_threshold();
  // A service removed above is not found here and gets no AMP notice.
  s = find_srvc(id, app_id, peer);
  if (s != nullptr && (status == BTA_SYS_CONN_AMP || prev_state == BTA_SYS_CONN_AMP))
    bta_dm_co_amp_state_changed(id, peer, status == BTA_SYS_CONN_AMP);
}
}  // namespace

void bta_dm_init_pm() {
  bta_dm_conn_srvcs = tBTA_DM_CONNECTED_SRVCS{};
  // With no configuration rows there is nothing to manage, and neither callback is registered.
  if (p_bta_dm_pm_cfg[0].app_id == 0) return;
  bta_sys_pm_register(bta_dm_pm_cback);
  // 0xFF marks a failed registration, which bta_dm_disable_pm checks before it deregisters.
  if (BTM_PmRegister(BTM_PM_REG_SET | BTM_PM_REG_NOTIF, &bta_dm_cb.pm_id, bta_dm_pm_btm_cback) != BTM_SUCCESS)
    bta_dm_cb.pm_id = 0xFF;
}

void bta_dm_disable_pm() {
  if (bta_dm_cb.pm_id != 0xFF) BTM_PmRegister(BTM_PM_DEREG, &bta_dm_cb.pm_id, nullptr);
  bta_dm_cb.pm_id = 0xFF;
  for (UINT8 i = 0; i < BTA_DM_NUM_PM_TIMER; ++i) {
    tBTA_PM_TIMER& t = bta_dm_cb.pm_timer[i];
    if (!t.in_use) continue;
    APPL_TRACE_DEBUG("stop dm_pm_timer:%d", i);
    // A timer left running would still post an event after the power manager was disabled.
    bta_sys_stop_timer(&t.timer);
    t.in_use = FALSE;
  }
}

void bta_dm_pm_active(const BD_ADDR peer_addr) {
  tBTM_PM_PWR_MD pm{};
  pm.mode = BTM_PM_MD_ACTIVE;
  BTM_SetPowerMode(bta_dm_cb.pm_id, peer_addr, &pm);
}

void bta_dm_pm_btm_status(tBTA_DM_MSG* p_data) {
  const tBTA_DM_PM_BTM_STATUS& m = p_data->pm_status;
  APPL_TRACE_DEBUG("bta_dm_pm_btm_status:%d", m.status);
  tBTA_DM_PEER_DEVICE* p_dev = bta_dm_find_peer_device(m.bd_addr);
  if (p_dev == nullptr) return;
  switch (m.status) {
    case BTM_PM_MD_ACTIVE:
      if (m.hci_status != 0) {
        // An error on a link for which no low-power mode was attempted gives nothing to learn
        // from, so the present mode stays.
        if (!(p_dev->pm_mode_attempted & (BTA_DM_PM_PARK | BTA_DM_PM_SNIFF))) return;
        // Remembers the failed mode, so that the recalculation below can move on to a service's
        // second action.
        p_dev->pm_mode_failed = UINT8(p_dev->pm_mode_failed | (p_dev->pm_mode_attempted & 0x30));
      } else {
        // prev_low is set when hold or park was entered with subrating in use; the parameters are
        // then sent again on return to active.
        if (p_dev->prev_low) bta_dm_pm_ssr(p_dev->peer_bdaddr);
        p_dev->prev_low = 0;
      }
      bta_dm_pm_stop_timer(m.bd_addr);
      bta_dm_pm_set_mode(m.bd_addr, FALSE);
      break;
    case BTM_PM_MD_HOLD:
    case BTM_PM_MD_PARK:
      // Sniff is not recorded here, so leaving it does not resend the subrating parameters.
      if (p_dev->info & BTA_DM_DI_USE_SSR) p_dev->prev_low = m.status;
      break;
    case BTM_PM_MD_SNIFF: {
      // Turns the request mark into its outcome. Exactly one flag is left: INT_SNIFF if we asked
      // for this sniff, ACP_SNIFF if we did not.
      BOOLEAN ours = (p_dev->info & BTA_DM_DI_SET_SNIFF) != 0;
      p_dev->info = UINT8(p_dev->info & ~(BTA_DM_DI_SET_SNIFF | BTA_DM_DI_INT_SNIFF | BTA_DM_DI_ACP_SNIFF));
      p_dev->info = UINT8(p_dev->info | (ours ? BTA_DM_DI_INT_SNIFF : BTA_DM_DI_ACP_SNIFF));
      break;
    }
    case BTM_PM_STS_SSR:
      if (m.value)
        p_dev->info |= BTA_DM_DI_USE_SSR;
      else
        p_dev->info = UINT8(p_dev->info & ~BTA_DM_DI_USE_SSR);
      break;
    case BTM_PM_STS_ERROR:
      // The request is over, so a later sniff begun by the peer must not be taken for ours.
      p_dev->info = UINT8(p_dev->info & ~BTA_DM_DI_SET_SNIFF);
      break;
    default:
      break;
  }
}

void bta_dm_pm_timer(tBTA_DM_MSG* p_data) {
  APPL_TRACE_EVENT("proc dm_pm_timer expires");
  // TRUE skips the delay that has just passed. The mode is worked out afresh from the services'
  // present states.
  bta_dm_pm_set_mode(p_data->pm_timer.bd_addr, TRUE);
}
