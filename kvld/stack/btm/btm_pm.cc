// Power-mode manager: the requests of each client per ACL link, combined
// into one wanted mode by a fixed precedence, one mode command at a time
// for the whole device, sniff subrating, and the reports to the clients.
#include <cstring>

#include "platform/util/byte_stream.h"
#include "stack/btm/btm_int.h"

// One past the last link index. Zero is a real link, so pm_pend_link must hold this value whenever
// no mode command is outstanding.
#define BTM_PM_NO_LINK MAX_L2CAP_LINKS

namespace {

// Both tables are indexed by mode - 1 and give the local feature byte and the bit in it. Sniff,
// entry 1, needs bit 0x80 of byte 0.
const UINT8 btm_pm_mode_off[3] = {0, 0, 1};
const UINT8 btm_pm_mode_msk[3] = {0x40, 0x80, 0x01};
// Rows the first request's mode, columns the second's (hold, sniff, park):
// 1 the first wins, 2 the second wins, 3 both are combined.
const UINT8 btm_pm_md_comp_matrix[3][3] = {{3, 2, 2}, {1, 3, 1}, {1, 2, 3}};

// The stored flag shares a byte with the state, so code that wants the mode alone strips it first.
UINT8 base_state(UINT8 st) { return UINT8(st & ~BTM_PM_STORED_MASK); }

bool low_power(UINT8 mode) { return mode >= BTM_PM_MD_HOLD && mode <= BTM_PM_MD_PARK; }

// Combines a further request into the result so far.
void combine(tBTM_PM_PWR_MD& res, const tBTM_PM_PWR_MD& req) {
  // A forced request replaces the whole result, range included. Its flag is stripped because the
  // mode is later compared with the link state and used as a table index.
  if (req.mode & BTM_PM_MD_FORCE) {
    res = req;
    res.mode = UINT8(res.mode & ~BTM_PM_MD_FORCE);
    return;
  }
  // Active has to be handled before the lookup, as mode - 1 gives no row for it.
  if (res.mode == BTM_PM_MD_ACTIVE || req.mode == BTM_PM_MD_ACTIVE) {
    res.mode = BTM_PM_MD_ACTIVE;
    return;
  }
  // Sniff beats park and hold, and park beats hold, whichever comes first. Sniff with park reads
  // row 1, column 2, which is 1, so sniff stays with its own range.
  switch (btm_pm_md_comp_matrix[res.mode - 1][req.mode - 1]) {
    case 1:
      break;
    case 2:
      res = req;
      break;
    default:
      // Equal modes keep the overlap of both ranges and the larger attempt and timeout: 800/400
      // with 600/200 gives 600/400.
      if (req.max < res.max) res.max = req.max;
      if (req.min > res.min) res.min = req.min;
      if (req.attempt > res.attempt) res.attempt = req.attempt;
      if (req.timeout > res.timeout) res.timeout = req.timeout;
      // Ranges without overlap leave the link active: 300/200 with 800/400 gives a max of 300
      // below a min of 400.
      if (res.max < res.min) res.mode = BTM_PM_MD_ACTIVE;
      break;
  }
}

// The stored requests of the clients that set modes; false when there are none.
bool combined_requests(UINT8 link, UINT8 num_slots, tBTM_PM_PWR_MD& res) {
  bool any = false;
  for (UINT8 i = 0; i < num_slots; ++i) {
    if (!(btm_cb.pm_reg_db[i].mask & BTM_PM_REG_SET)) continue;
    const tBTM_PM_PWR_MD& req = btm_cb.pm_mode_db[link].req_mode[i];
    // One plain active request settles the result. A client that has asked for nothing on this
    // link counts too, since btm_pm_sm_alloc zeroes its request and that reads as active.
    if (req.mode == BTM_PM_MD_ACTIVE) {
      res = req;
      return true;
    }
    if (!any) {
      res = req;
      res.mode = UINT8(res.mode & ~BTM_PM_MD_FORCE);
      any = true;
    } else {
      combine(res, req);
      if (res.mode == BTM_PM_MD_ACTIVE) return true;
    }
  }
  return any;
}

void notify_clients(const UINT8* bda, UINT8 status, UINT16 value, UINT8 hci_status) {
  for (UINT8 i = 0; i < 2; ++i) {
    const tBTM_PM_RCB& r = btm_cb.pm_reg_db[i];
    if ((r.mask & BTM_PM_REG_NOTIF) && r.cback) r.cback(bda, status, value, hci_status);
  }
}

bool interval_ok(UINT16 interval, const tBTM_PM_PWR_MD& md) { return interval >= md.min && interval <= md.max; }

// Works out the wanted mode, compares it with the present one and sends at most one mode command.
// p_mode is null when the manager itself re-evaluates the stored requests; a forced p_mode
// overrides them all.
tBTM_STATUS snd_md_req(UINT8 pm_id, UINT8 link, const tBTM_PM_PWR_MD* p_mode) {
  tBTM_PM_MCB& mcb = btm_cb.pm_mode_db[link];
  tACL_CONN& acl = btm_cb.acl_db[link];
  mcb.chg_ind = FALSE;
  tBTM_PM_PWR_MD md{};
  if (p_mode && (p_mode->mode & BTM_PM_MD_FORCE)) {
    md = *p_mode;
    md.mode = UINT8(md.mode & ~BTM_PM_MD_FORCE);
  } else {
    tBTM_PM_PWR_MD stored{};
    bool any = combined_requests(link, p_mode ? 2 : BTM_PM_MAX_CLIENTS, stored);
    if (!any) {
      if (p_mode) md = *p_mode;
    } else if (pm_id == BTM_PM_SET_ONLY_ID && p_mode) {
      // A request from no client is not among the client slots, so it is combined here. The
      // request of a client that sets modes was already put in its slot by BTM_SetPowerMode.
      md = *p_mode;
      combine(md, stored);
    } else {
      md = stored;
    }
  }
  UINT8 state = base_state(mcb.state);
  if (md.mode == state) {
    if (md.mode == BTM_PM_MD_ACTIVE || interval_ok(mcb.interval, md)) return BTM_PM_NO_ACTION;
    // The mode is right but the interval is out of range, so the link has to wake first. chg_ind
    // makes btm_pm_proc_mode_change evaluate it again, as when interval 800 meets a max of 600.
    mcb.chg_ind = TRUE;
  }
  // Leave the current low-power mode first; the wanted one is re-evaluated
  // when the link is active again.
  if (md.mode != BTM_PM_MD_ACTIVE && low_power(state)) md.mode = BTM_PM_MD_ACTIVE;
  // A nonzero max_lat marks parameters kept by BTM_SetSsrParams. They go out just before the sniff
  // command and are cleared so that they are sent once.
  if (md.mode == BTM_PM_MD_SNIFF && state == BTM_PM_MD_ACTIVE && mcb.max_lat) {
    btsnd_hcic_sniff_sub_rate(acl.hci_handle, mcb.max_lat, mcb.min_rmt_to, mcb.min_loc_to);
    mcb.max_lat = 0;
  }
  BOOLEAN sent = FALSE;
  switch (md.mode) {
    case BTM_PM_MD_ACTIVE:
      if (state == BTM_PM_MD_SNIFF)
        sent = btsnd_hcic_exit_sniff_mode(acl.hci_handle);
      else if (state == BTM_PM_MD_PARK)
        sent = btsnd_hcic_exit_park_mode(acl.hci_handle);
      break;
    case BTM_PM_MD_HOLD:
      sent = btsnd_hcic_hold_mode(acl.hci_handle, md.max, md.min);
      break;
    case BTM_PM_MD_SNIFF:
      sent = btsnd_hcic_sniff_mode(acl.hci_handle, md.max, md.min, md.attempt, md.timeout);
      break;
    case BTM_PM_MD_PARK:
      sent = btsnd_hcic_park_mode(acl.hci_handle, md.max, md.min);
      break;
    default:
      break;
  }
  btm_cb.pm_pend_id = pm_id;
  if (!sent) return BTM_NO_RESOURCES;
  // Claimed only once a command is out. Until btm_pm_proc_cmd_status releases it, BTM_SetPowerMode
  // stores new requests instead of sending them.
  btm_cb.pm_pend_link = link;
  return BTM_CMD_STARTED;
}

// Serves one waiting link per call, because the command it may send takes the only place for an
// outstanding one.
void check_stored() {
  for (UINT8 i = 0; i < MAX_L2CAP_LINKS; ++i)
    if (btm_cb.pm_mode_db[i].state & BTM_PM_STORED_MASK) {
      btm_cb.pm_mode_db[i].state = UINT8(btm_cb.pm_mode_db[i].state & ~BTM_PM_STORED_MASK);
      BTM_LOG(TRACE_TYPE_DEBUG, "btm_pm_check_stored :%d", i);
      snd_md_req(BTM_PM_SET_ONLY_ID, i, nullptr);
      break;
    }
}

}  // namespace

// A slot is free while its mask is 0, and its index becomes the client's id. For deregistration
// p_pm_id is an input and must be 0 or 1.
tBTM_STATUS BTM_PmRegister(UINT8 mask, UINT8* p_pm_id, tBTM_PM_STATUS_CBACK* p_cb) {
  if (mask & BTM_PM_DEREG) {
    if (*p_pm_id > 1) return BTM_ILLEGAL_VALUE;
    btm_cb.pm_reg_db[*p_pm_id].mask = 0;
    return BTM_SUCCESS;
  }
  for (UINT8 i = 0; i < 2; ++i) {
    if (btm_cb.pm_reg_db[i].mask) continue;
    if ((mask & BTM_PM_REG_NOTIF) && p_cb == nullptr) return BTM_ILLEGAL_VALUE;
    btm_cb.pm_reg_db[i].mask = mask;
    btm_cb.pm_reg_db[i].cback = p_cb;
    *p_pm_id = i;
    return BTM_SUCCESS;
  }
  return BTM_NO_RESOURCES;
}

tBTM_STATUS BTM_SetPowerMode(UINT8 pm_id, const UINT8* remote_bda, const tBTM_PM_PWR_MD* p_mode) {
  if (p_mode == nullptr) return BTM_ILLEGAL_VALUE;
  if (pm_id > 1) pm_id = BTM_PM_SET_ONLY_ID;
  BTM_LOG(TRACE_TYPE_API, "BTM_SetPowerMode: pm_id %d BDA: %08x mode:0x%x", pm_id,
          unsigned((remote_bda[2] << 24) | (remote_bda[3] << 16) | (remote_bda[4] << 8) | remote_bda[5]),
          p_mode->mode);
  UINT8 link = btm_handle_to_acl_index(BTM_GetHCIConnHandle(remote_bda));
  if (link >= MAX_L2CAP_LINKS) return BTM_UNKNOWN_ADDR;
  UINT8 mode = UINT8(p_mode->mode & ~BTM_PM_MD_FORCE);
  if (mode != BTM_PM_MD_ACTIVE) {
    // The range check comes first because the feature tables have only three entries.
    if (mode > BTM_PM_MD_PARK) return BTM_ILLEGAL_VALUE;
    if (!(btm_cb.devcb.local_features[btm_pm_mode_off[mode - 1]] & btm_pm_mode_msk[mode - 1]))
      return BTM_MODE_UNSUPPORTED;
  }
  tBTM_PM_MCB& mcb = btm_cb.pm_mode_db[link];
  // The full state is compared, so a link with the stored flag set never takes this shortcut. An
  // unforced request only needs the interval not to exceed its max; a forced one needs it inside
  // the range.
  if (mode == mcb.state) {
    bool same = mode == BTM_PM_MD_ACTIVE ||
                ((p_mode->mode & BTM_PM_MD_FORCE) ? interval_ok(mcb.interval, *p_mode) : p_mode->max >= mcb.interval);
    if (same) {
      BTM_LOG(TRACE_TYPE_DEBUG, "BTM_SetPowerMode: mode:0x%x interval %d max:%d, min:%d", p_mode->mode,
              mcb.interval, p_mode->max, p_mode->min);
      return BTM_SUCCESS;
    }
  }
  bool outstanding = btm_cb.pm_pend_link != BTM_PM_NO_LINK;
  if (pm_id == BTM_PM_SET_ONLY_ID) {
    if (outstanding) {
      mcb.req_mode[2] = *p_mode;
      btm_cb.pm_reg_db[2].mask |= BTM_PM_REG_SET;
      mcb.chg_ind = TRUE;
    }
  } else if (btm_cb.pm_reg_db[pm_id].mask & BTM_PM_REG_SET) {
    mcb.req_mode[pm_id] = *p_mode;
    mcb.chg_ind = TRUE;
  }
  UINT8 st = base_state(mcb.state);
  if (st != BTM_PM_MD_HOLD && st != BTM_PM_ST_PENDING && !outstanding) return snd_md_req(pm_id, link, p_mode);
  // If this link's own command is outstanding, chg_ind brings the request up again at the mode
  // change. Otherwise the stored flag marks the link as waiting.
  if (outstanding && btm_cb.pm_pend_link == link) return BTM_CMD_STORED;
  mcb.state |= BTM_PM_STORED_MASK;
  BTM_LOG(TRACE_TYPE_DEBUG, "btm_pm state stored:%d", link);
  return BTM_CMD_STORED;
}

// The stored flag may be set in the returned value, so callers mask it off, as BTM_CreateSco does.
tBTM_STATUS BTM_ReadPowerMode(const UINT8* remote_bda, UINT8* p_mode) {
  UINT8 link = btm_handle_to_acl_index(BTM_GetHCIConnHandle(remote_bda));
  if (link >= MAX_L2CAP_LINKS) return BTM_UNKNOWN_ADDR;
  *p_mode = btm_cb.pm_mode_db[link].state;
  return BTM_SUCCESS;
}

tBTM_STATUS BTM_SetSsrParams(const UINT8* remote_bda, UINT16 max_lat, UINT16 min_rmt_to, UINT16 min_loc_to) {
  UINT8 link = btm_handle_to_acl_index(BTM_GetHCIConnHandle(remote_bda));
  if (link >= MAX_L2CAP_LINKS) return BTM_UNKNOWN_ADDR;
  tBTM_PM_MCB& mcb = btm_cb.pm_mode_db[link];
  UINT8 st = base_state(mcb.state);
  if (st == BTM_PM_MD_ACTIVE || st == BTM_PM_MD_SNIFF)
    return btsnd_hcic_sniff_sub_rate(btm_cb.acl_db[link].hci_handle, max_lat, min_rmt_to, min_loc_to)
               ? BTM_SUCCESS
               : BTM_NO_RESOURCES;
  mcb.max_lat = max_lat;
  mcb.min_rmt_to = min_rmt_to;
  mcb.min_loc_to = min_loc_to;
  return BTM_CMD_STORED;
}

BOOLEAN BTM_IsPowerManagerOn() { return TRUE; }

void btm_pm_sm_alloc(UINT8 ind) {
  if (ind < MAX_L2CAP_LINKS) std::memset(&btm_cb.pm_mode_db[ind], 0, sizeof(btm_cb.pm_mode_db[ind]));
}

// Tells the client of an outstanding command before the masks are cleared, since the mask decides
// whether it is told. Clients must register again afterwards.
void btm_pm_reset() {
  UINT8 id = btm_cb.pm_pend_id;
  if (btm_cb.pm_pend_link != BTM_PM_NO_LINK && id < 2 && (btm_cb.pm_reg_db[id].mask & BTM_PM_REG_NOTIF) &&
      btm_cb.pm_reg_db[id].cback)
    btm_cb.pm_reg_db[id].cback(btm_cb.acl_db[btm_cb.pm_pend_link].remote_addr, BTM_PM_STS_ERROR, BTM_DEV_RESET, 0);
  btm_cb.pm_pend_link = BTM_PM_NO_LINK;
  btm_cb.pm_pend_id = BTM_PM_SET_ONLY_ID;
  btm_cb.pm_reg_db[0].mask = 0;
  btm_cb.pm_reg_db[1].mask = 0;
}

void btm_pm_proc_cmd_status(UINT8 status) {
  UINT8 link = btm_cb.pm_pend_link;
  if (link >= MAX_L2CAP_LINKS) return;
  tBTM_PM_MCB& mcb = btm_cb.pm_mode_db[link];
  UINT8 pm_status = BTM_PM_STS_ERROR;
  if (status == 0) {
    mcb.state = UINT8((mcb.state & BTM_PM_STORED_MASK) | BTM_PM_ST_PENDING);
    pm_status = BTM_PM_STS_PENDING;
  }
  UINT8 id = btm_cb.pm_pend_id;
  // Only the client that asked is told; commands the manager sent on its own carry an id above 1.
  if (id < 2 && (btm_cb.pm_reg_db[id].mask & BTM_PM_REG_NOTIF) && btm_cb.pm_reg_db[id].cback)
    btm_cb.pm_reg_db[id].cback(btm_cb.acl_db[link].remote_addr, pm_status, 0, status);
  // Must be released before check_stored, which may send the next command and claim it again.
  btm_cb.pm_pend_link = BTM_PM_NO_LINK;
  check_stored();
}

void btm_pm_proc_mode_change(UINT8 hci_status, UINT16 hci_handle, UINT8 mode, UINT16 interval) {
  UINT8 link = btm_handle_to_acl_index(hci_handle);
  if (link >= MAX_L2CAP_LINKS) return;
  tBTM_PM_MCB& mcb = btm_cb.pm_mode_db[link];
  tACL_CONN& acl = btm_cb.acl_db[link];
  // Saved first, because the assignments below overwrite the stored flag.
  UINT8 old_state = mcb.state;
  if (low_power(mode)) {
    mcb.interval = interval;
    mcb.state = mode;
  } else {
    if (BTM_GetNumScoLinks() == 0 && acl.saved_pkt_types) {
      BTM_LOG(TRACE_TYPE_DEBUG, "btm mode change AFTER unsniffing; hci hdl 0x%x, types 0x%02x/0x%02x", hci_handle,
              acl.pkt_types_mask, acl.saved_pkt_types);
      acl.pkt_types_mask = acl.saved_pkt_types;
      acl.saved_pkt_types = 0;
      btsnd_hcic_change_conn_type(hci_handle, acl.pkt_types_mask);
    }
    mcb.interval = interval;
    mcb.state = BTM_PM_MD_ACTIVE;
    // Hold runs once: without this the link would be put on hold again at the next evaluation.
    for (auto& req : mcb.req_mode)
      if (UINT8(req.mode & ~BTM_PM_MD_FORCE) == BTM_PM_MD_HOLD) req.mode = BTM_PM_MD_ACTIVE;
  }
  if (old_state & BTM_PM_STORED_MASK) {
    snd_md_req(BTM_PM_SET_ONLY_ID, link, nullptr);
  } else {
    for (UINT8 i = 0; i < MAX_L2CAP_LINKS; ++i)
      if (btm_cb.pm_mode_db[i].chg_ind) {
        snd_md_req(BTM_PM_SET_ONLY_ID, i, nullptr);
        break;
      }
  }
  // Clients hear of the change after the follow-up command was sent, so a request made from a
  // callback may be stored.
  notify_clients(acl.remote_addr, mode, interval, hci_status);
  btm_cont_rswitch_or_chglinkkey(&acl, btm_find_dev(acl.remote_addr), hci_status);
}

void btm_pm_proc_ssr_evt(UINT8* p, UINT16 evt_len) {
  kvl::ByteReader r(p, evt_len);
  UINT8 status = r.u8();
  UINT16 handle = UINT16(r.u16le() & 0x0FFF);
  r.u16le();  // maximum transmit latency
  UINT16 max_rx_lat = r.u16le();
  if (!r.ok()) return;
  UINT8 link = btm_handle_to_acl_index(handle);
  if (link >= MAX_L2CAP_LINKS) return;
  // The value is 1 when the receive latency differs from the sniff interval, as with 1000 against
  // 500, and 0 when they are equal.
  notify_clients(btm_cb.acl_db[link].remote_addr, BTM_PM_STS_SSR,
                 UINT16(max_rx_lat != btm_cb.pm_mode_db[link].interval ? 1 : 0), status);
}
