// Module 2 of the device manager: one search (an inquiry, then the name
// and services of each device found), one discovery of a known device or
// one Device-ID discovery at a time; a request arriving while a cancel
// runs is held until the cancel ends.
#include <cstring>

#include "bta/dm/bta_dm_int.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_sec_api.h"

// One control block serves searches, discoveries and Device-ID discoveries, which is why just one
// can run at a time. API calls and stack callbacks mostly post messages; bta_dm_search_sm_execute
// then picks the actions by state and event, and these fill this block, start the next request and
// report to p_search_cback.
tBTA_DM_SEARCH_CB bta_dm_search_cb;
// Shared by successive SDP queries and cleared before each one, so a result that must outlive the
// query has to be copied out.
UINT8 g_disc_raw_data_buf[BTA_DM_SDP_DB_SIZE];
// Keeps the search request while a role switch runs, since the original message does not last that
// long.
tBTA_DM_API_SEARCH bta_dm_search_held;

namespace {
typedef void (*tBTA_DM_SEARCH_ACT)(BT_HDR* p_data);
tBTA_DM_SEARCH_CB& cb() { return bta_dm_search_cb; }

void report(tBTA_DM_SEARCH_EVT event, tBTA_DM_SEARCH* p) {
  if (cb().p_search_cback) cb().p_search_cback(event, p);
}

// Ends an operation through the state machine. layer_specific tells which kind ended, and len
// carries a status instead of a length; this module's dispatcher does not check len.
void post_search_cmpl(UINT16 layer_specific, UINT16 status) {
  auto* p = static_cast<BT_HDR*>(bta_dm_msg(BTA_DM_SEARCH_CMPL_EVT, sizeof(BT_HDR)));
  if (p == nullptr) return;
  p->layer_specific = layer_specific;
  p->len = status;
  bta_sys_sendmsg(p);
}

void free_sdp_db() {
  if (cb().p_sdp_db != nullptr) {
    GKI_freebuf(cb().p_sdp_db);
    // Cleared so that a second call is harmless, as several paths end here.
    cb().p_sdp_db = nullptr;
  }
}

void copy_name(char* dst, const char* src) {
  std::memset(dst, 0, BTA_DM_NAME_LEN);
  // At most BTA_DM_NAME_LEN - 1 bytes are copied into the zeroed buffer, so the name stays
  // terminated. A null source gives an empty name.
  if (src) std::memcpy(dst, src, strnlen(src, BTA_DM_NAME_LEN - 1));
}

// The name to report: the one read, else the stack's stored one.
void result_name(char* dst) {
  if (cb().peer_name[0] != 0) {
    copy_name(dst, cb().peer_name);
    return;
  }
  copy_name(dst, BTM_SecReadDevName(cb().peer_bdaddr));
}

// Posts what is known of the current peer. Raw data is added just when asked for and when the
// query's database still exists, so the caller must free the database afterwards.
void post_disc_result(UINT8 result, BOOLEAN with_raw) {
  auto* p = static_cast<tBTA_DM_DISC_RESULT*>(bta_dm_msg(BTA_DM_DISCOVERY_RESULT_EVT, sizeof(tBTA_DM_DISC_RESULT)));
  if (p == nullptr) return;
  p->result.result = result;
  p->result.services = cb().services_found;
  bdcpy(p->result.bd_addr, cb().peer_bdaddr);
  result_name(p->result.bd_name);
  if (with_raw && cb().p_sdp_db != nullptr) {
    UINT32 used = cb().p_sdp_db->raw_fill;
    if (used == 0) {
      APPL_TRACE_DEBUG("bta_dm_sdp_result raw data size is 0 or raw_data is null!!\r\n");
    } else if (UINT8* raw = static_cast<UINT8*>(GKI_getbuf(UINT16(used)))) {
      // The message needs its own copy because the next query clears the shared buffer. If no
      // buffer is available, the result still goes out without raw data.
      std::memcpy(raw, g_disc_raw_data_buf, used);
      p->result.p_raw_data = raw;
      p->result.raw_data_size = used;
    } else {
      APPL_TRACE_ERROR("bta_dm_sdp_result GKI Alloc failed to allocate %d bytes !!\r\n", used);
    }
  }
  bta_sys_sendmsg(p);
}

void bta_dm_sdp_callback(UINT16 sdp_status) {
  auto* p = static_cast<tBTA_DM_SDP_RESULT*>(bta_dm_msg(BTA_DM_SDP_RESULT_EVT, sizeof(tBTA_DM_SDP_RESULT)));
  if (p == nullptr) return;
  p->sdp_result = sdp_status;
  bta_sys_sendmsg(p);
}

void post_name(const BD_ADDR a, const char* name) {
  auto* p = static_cast<tBTA_DM_REM_NAME*>(bta_dm_msg(BTA_DM_REMT_NAME_EVT, sizeof(tBTA_DM_REM_NAME)));
  if (p == nullptr) return;
  bdcpy(p->bd_addr, a);
  copy_name(p->bd_name, name);
  bta_sys_sendmsg(p);
}

void bta_dm_service_search_remname_cback(const BD_ADDR bd_addr, const DEV_CLASS, const char* bd_name);

// Result of our own name request. A failure gives an empty name but still counts as done, so
// discovery goes on to the services instead of asking again.
void bta_dm_remname_cback(void* p1) {
  auto* n = static_cast<tBTM_REMOTE_DEV_NAME*>(p1);
  char name[BTA_DM_NAME_LEN] = {};
  if (n != nullptr && n->status == BTM_SUCCESS)
    std::memcpy(name, n->remote_bd_name, strnlen(reinterpret_cast<const char*>(n->remote_bd_name), BTA_DM_NAME_LEN - 1));
  APPL_TRACE_EVENT("bta_dm_remname_cback name=<%s>", name);
  cb().name_discover_done = TRUE;
  copy_name(cb().peer_name, name);
  BTM_SecDeleteRmtNameNotifyCallback(bta_dm_service_search_remname_cback);
  post_name(cb().peer_bdaddr, name);
}

// Registered while the stack was busy with another name request. If the name that arrives is our
// peer's, it is used; if not, the stack may be free now and our own request is tried.
void bta_dm_service_search_remname_cback(const BD_ADDR bd_addr, const DEV_CLASS, const char* bd_name) {
  if (bdcmp(bd_addr, cb().peer_bdaddr) == 0) {
    cb().name_discover_done = TRUE;
    copy_name(cb().peer_name, bd_name);
    BTM_SecDeleteRmtNameNotifyCallback(bta_dm_service_search_remname_cback);
    post_name(cb().peer_bdaddr, cb().peer_name);
    return;
  }
  tBTM_STATUS st = BTM_ReadRemoteDeviceName(cb().peer_bdaddr, bta_dm_remname_cback);
  // bta_dm_remname_cback will deliver the result and remove this registration.
  if (st == BTM_CMD_STARTED) return;
  if (st == BTM_BUSY) {
    APPL_TRACE_DEBUG("bta_dm_service_search_remname_cback: BTM_ReadRemoteDeviceName is busy");
    // The registration stays, so the next name to arrive triggers another try.
    return;
  }
  APPL_TRACE_WARNING("bta_dm_service_search_remname_cback: BTM_ReadRemoteDeviceName returns 0x%02X", st);
  BTM_SecDeleteRmtNameNotifyCallback(bta_dm_service_search_remname_cback);
  // An empty name is posted so that the state machine is not left waiting.
  post_name(cb().peer_bdaddr, "");
}

void bta_dm_find_services(const BD_ADDR bd_addr) {
  // Starts a query for the next wanted service and returns; a_sdp_result calls back for the rest.
  // With bits 2 and 4 set, indexes 0 and 1 are skipped, 2 is queried and the index is left at 3
  // with bit 4 still to do.
  while (cb().service_index < BTA_MAX_SERVICE_ID + 1) {
    UINT8 idx = cb().service_index;
    if (!(cb().services_to_search & (UINT32{1} << idx))) {
      ++cb().service_index;
      continue;
    }
    cb().p_sdp_db = static_cast<tSDP_DISC_DATABASE*>(GKI_getbuf(BTA_DM_SDP_DB_SIZE));
    if (cb().p_sdp_db == nullptr) {
      APPL_TRACE_ERROR("#### Failed to allocate SDP DB buffer! ####");
      // Without memory this service is given up and the next one is tried.
      cb().services_to_search &= ~(UINT32{1} << idx);
      ++cb().service_index;
      continue;
    }
    tSDP_UUID_VALUE uuid{};
    uuid.len = 2;
    if (cb().services == BTA_ALL_SERVICE_MASK) {
      // Searching for all services takes at most two queries: UUID 0x1200 if bit 0 is still
      // wanted, then one for every record, which clears the whole mask.
      if (cb().services_to_search & 1) {
        uuid.uu.uuid16 = 0x1200;
        cb().services_to_search &= ~UINT32{1};
      } else {
        uuid.uu.uuid16 = 0x0100;  // every record
        cb().services_to_search = 0;
      }
    } else if (idx == BTA_USER_SERVICE_ID) {
      // The client's own UUID takes the place of the table lookup.
      uuid = cb().uuid;
      cb().services_to_search &= ~(UINT32{1} << idx);
    } else {
      uuid.uu.uuid16 = bta_service_id_to_uuid_lkup_tbl[idx];
      cb().services_to_search &= ~(UINT32{1} << idx);
    }
    APPL_TRACE_EVENT("****************search UUID = %04x***********", uuid.uu.uuid16);
    SDP_InitDiscoveryDb(cb().p_sdp_db, BTA_DM_SDP_DB_SIZE, 1, &uuid, 0, nullptr);
    std::memset(g_disc_raw_data_buf, 0, sizeof g_disc_raw_data_buf);
    cb().p_sdp_db->raw_data = g_disc_raw_data_buf;
    cb().p_sdp_db->raw_bytes = sizeof g_disc_raw_data_buf;
    if (SDP_ServiceSearchAttributeRequest(bd_addr, cb().p_sdp_db, bta_dm_sdp_callback)) {
      // The index now points past the service being queried, so a_sdp_result subtracts 1 to find
      // it again.
      ++cb().service_index;
      return;
    }
    free_sdp_db();
    // Puts the index beyond the loop's limit of BTA_MAX_SERVICE_ID, so the remaining services are
    // not tried and the result is posted with what was found so far.
    cb().service_index = BTA_MAX_SERVICE_ID + 2;
  }
  post_disc_result(BTA_SUCCESS, FALSE);
}

// Runs in two passes for one peer: the first asks for the name, and the name event calls it again
// to look for services. name_discover_done is what moves it on.
void bta_dm_discover_device(const BD_ADDR remote_bd_addr) {
  bdcpy(cb().peer_bdaddr, remote_bd_addr);
  // A channel found for an earlier device or discovery is not this one's.
  cb().peer_scn = 0;
  // The name is not asked for when it has been tried already or the client has said that it knows
  // it.
  if (!cb().name_discover_done && !(cb().p_btm_inq_info && cb().p_btm_inq_info->appl_knows_rem_name)) {
    tBTM_STATUS st = BTM_ReadRemoteDeviceName(remote_bd_addr, bta_dm_remname_cback);
    if (st == BTM_CMD_STARTED) return;
    if (st == BTM_BUSY) {
      // The stack is serving another name request; the callback tries again when that one ends.
      BTM_SecAddRmtNameNotifyCallback(bta_dm_service_search_remname_cback);
      return;
    }
    APPL_TRACE_WARNING("bta_dm_read_remote_device_name: BTM_ReadRemoteDeviceName returns 0x%02X", st);
    // The name is given up, and the services are still searched for.
    cb().name_discover_done = TRUE;
  }
  if (cb().services != 0) {
    cb().services_to_search = cb().services;
    cb().services_found = 0;
    cb().service_index = 0;
    // Inquiry data can answer for some services without a connection. It is not used for a
    // client's own UUID or when the client insists on SDP.
    if (cb().p_btm_inq_info != nullptr && cb().services != BTA_USER_SERVICE_MASK && !cb().sdp_search) {
      for (UINT8 i = 0; i < BTA_MAX_SERVICE_ID; ++i) {
        UINT32 bit = UINT32{1} << i;
        if (!(cb().services_to_search & bit)) continue;
        UINT16 u = bta_service_id_to_uuid_lkup_tbl[i];
        UINT8 r = BTM_HasInquiryEirService(&cb().p_btm_inq_info->results, u);
        // A service found in the inquiry data needs no query, except 0x1200, whose record has to
        // be examined by a_sdp_result. A service known to be absent is dropped; if the data cannot
        // tell, it stays in the mask.
        if (r == BTM_EIR_FOUND && u != 0x1200) {
          cb().services_to_search &= ~bit;
          cb().services_found |= bit;
        } else if (r == BTM_EIR_NOT_FOUND) {
          cb().services_to_search &= ~bit;
        }
      }
      APPL_TRACE_EVENT("BTA EIR search result, services_to_search=0x%08X, services_found=0x%08X",
                       cb().services_to_search, cb().services_found);
    }
    if (cb().services_to_search != 0) {
      // With no link up yet, the query will open one, and the search should then wait for it to
      // close before going to the next device.
      cb().wait_disc = !BTM_IsAclConnectionUp(remote_bd_addr);
      cb().sdp_results = FALSE;
      bta_dm_find_services(remote_bd_addr);
      return;
    }
  }
  // Reached when no service was asked for or the inquiry data settled them all.
  post_disc_result(BTA_SUCCESS, FALSE);
}

// Discovers this inquiry-database entry with its name state cleared; with
// none left the search is complete.
void discover_entry(tBTM_INQ_INFO* info) {
  cb().p_btm_inq_info = info;
  if (info != nullptr) {
    // Name state left from the previous device would make this one skip its name request.
    cb().name_discover_done = FALSE;
    cb().peer_name[0] = 0;
    bta_dm_discover_device(info->results.remote_bd_addr);
    return;
  }
  // No devices are left, so the search ends through the state machine.
  cb().services = 0;
  post_search_cmpl(BTA_DM_API_DISCOVER_EVT, 0);
}

void bta_dm_discover_next_device() {
  APPL_TRACE_EVENT("bta_dm_discover_next_device");
  cb().wait_disc = FALSE;
  discover_entry(cb().p_btm_inq_info ? BTM_InqDbNext(cb().p_btm_inq_info) : nullptr);
}

// The link did not close in time, so the search moves on without it.
void bta_dm_search_timer_cback(TIMER_LIST_ENT*) { bta_dm_discover_next_device(); }

void bta_dm_inq_results_cb(tBTM_INQ_RESULTS* p_inq, UINT8* p_eir) {
  tBTA_DM_SEARCH r{};
  bdcpy(r.inq_res.bd_addr, p_inq->remote_bd_addr);
  std::memcpy(r.inq_res.dev_class, p_inq->dev_class, DEV_CLASS_LEN);
  r.inq_res.is_limited = (p_inq->dev_class[1] & 0x20) ? TRUE : FALSE;
  r.inq_res.rssi = p_inq->rssi;
  r.inq_res.p_eir = p_eir;
  // Reported directly from the stack's callback. The client may set remt_name_not_required in this
  // struct, which is read back below so that no name is requested for the device later.
  report(BTA_DM_INQ_RES_EVT, &r);
  if (tBTM_INQ_INFO* info = BTM_InqDbRead(p_inq->remote_bd_addr))
    if (r.inq_res.remt_name_not_required) info->appl_knows_rem_name = TRUE;
}

void bta_dm_inq_cmpl_cb(void* p1) {
  auto* p = static_cast<tBTA_DM_INQUIRY_CMPL*>(bta_dm_msg(BTA_DM_INQUIRY_CMPL_EVT, sizeof(tBTA_DM_INQUIRY_CMPL)));
  if (p == nullptr) return;
  // A null argument means that the inquiry never started, and counts as no responses.
  p->num = p1 ? static_cast<tBTM_INQUIRY_CMPL*>(p1)->num_resp : 0;
  bta_sys_sendmsg(p);
}

void search_start(const tBTA_DM_API_SEARCH& s);

// The role switch asked for before a search on behalf of an A/V peer ended.
void bta_dm_rs_search_cback(void*) {
  // Ignores a role change for which no search is waiting.
  if (bta_dm_cb.rs_event != 0x0200) return;
  bta_dm_cb.rs_event = 0;
  // Marks the switch as tried, so search_start goes on to the inquiry instead of asking for
  // another switch.
  bta_dm_search_held.rs_res = TRUE;
  search_start(bta_dm_search_held);
}

void search_start(const tBTA_DM_API_SEARCH& s) {
  APPL_TRACE_EVENT("bta_dm_search_start avoid_scatter=%d", p_bta_dm_cfg->avoid_scatter);
  // When scatter is to be avoided and A/V is connected, we first try to become master towards the
  // streaming peer.
  if (p_bta_dm_cfg->avoid_scatter && !s.rs_res && bta_dm_cb.cur_av_count != 0) {
    APPL_TRACE_EVENT("bta_dm_check_av:%d", bta_dm_cb.cur_av_count);
    for (UINT8 i = 0; i < bta_dm_cb.device_list.count; ++i) {
      tBTA_DM_PEER_DEVICE& d = bta_dm_cb.device_list.peer_device[i];
      APPL_TRACE_EVENT("[%d]: state:%d, info:x%x", i, d.conn_state, d.info);
      if (d.conn_state != BTA_DM_CONNECTED || !(d.info & BTA_DM_DI_AV_ACTIVE)) continue;
      tBTM_STATUS st = BTM_SwitchRole(d.peer_bdaddr, HCI_ROLE_MASTER, bta_dm_rs_search_cback);
      bta_dm_policy_cback(BTA_SYS_PLCY_CLR, 0, HCI_ENABLE_MASTER_SLAVE_SWITCH, d.peer_bdaddr);
      // The search stops here and is resumed by bta_dm_rs_search_cback. If the switch does not
      // start, the inquiry goes ahead at once; no second peer is tried.
      if (st == BTM_CMD_STARTED) {
        bta_dm_cb.rs_event = 0x0200;
        bta_dm_search_held = s;
        return;
      }
      break;
    }
  }
  // Old entries must go, since the devices visited after the inquiry are taken from this database.
  BTM_ClearInqDb(nullptr);
  cb().p_search_cback = s.p_cback;
  cb().services = s.services;
  tBTM_INQ_PARMS parms = s.inq_params;
  tBTM_STATUS st = BTM_StartInquiry(&parms, bta_dm_inq_results_cb, bta_dm_inq_cmpl_cb);
  APPL_TRACE_EVENT("bta_dm_search_start status=%d", st);
  // A failed start is treated as an empty inquiry, so the client still gets its completion events.
  if (st != BTM_CMD_STARTED) bta_dm_inq_cmpl_cb(nullptr);
}

// ---- actions ----
void a_search_start(BT_HDR* p) { search_start(*reinterpret_cast<tBTA_DM_API_SEARCH*>(p)); }

void a_search_cancel(BT_HDR*) {
  if (BTM_IsInquiryActive()) {
    BTM_CancelInquiry();
    report(BTA_DM_SEARCH_CANCEL_CMPL_EVT, nullptr);
    // The state is already CANCELLING, where this event sends a held request and returns to IDLE.
    post_search_cmpl(BTA_DM_API_DISCOVER_EVT, 0);
  } else if (cb().services == 0) {
    // With no services wanted, a name request may be what is running.
    BTM_CancelRemoteDeviceName();
  }
  // Otherwise the running SDP query finishes.
}

void a_discover(BT_HDR* p) {
  auto* d = reinterpret_cast<tBTA_DM_API_DISCOVER*>(p);
  APPL_TRACE_EVENT("bta_dm_discover services_to_search=0x%04X", d->services);
  cb().p_search_cback = d->p_cback;
  cb().services = d->services;
  cb().services_to_search = d->services;
  cb().sdp_search = d->sdp_search;
  cb().uuid = d->uuid;
  cb().service_index = 0;
  cb().services_found = 0;
  cb().name_discover_done = FALSE;
  cb().peer_name[0] = 0;
  // May be null when the device was not seen in an inquiry; its services are then found by SDP
  // alone.
  cb().p_btm_inq_info = BTM_InqDbRead(d->bd_addr);
  bta_dm_discover_device(d->bd_addr);
}

void a_inq_cmpl(BT_HDR* p) {
  tBTA_DM_SEARCH r{};
  r.inq_cmpl.num_resps = reinterpret_cast<tBTA_DM_INQUIRY_CMPL*>(p)->num;
  report(BTA_DM_INQ_CMPL_EVT, &r);
  // The database is empty after a failed start, and the search then completes straight away.
  discover_entry(BTM_InqDbFirst());
}

void a_rmt_name(BT_HDR* p) {
  auto* n = reinterpret_cast<tBTA_DM_REM_NAME*>(p);
  if (n->bd_name[0] != 0 && cb().p_btm_inq_info) cb().p_btm_inq_info->appl_knows_rem_name = TRUE;
  // The name has been dealt with, so this pass goes on to the services.
  bta_dm_discover_device(cb().peer_bdaddr);
}

void a_disc_rmt_name(BT_HDR* p) {
  auto* n = reinterpret_cast<tBTA_DM_REM_NAME*>(p);
  // A directly discovered device is looked up by address, as it may have no inquiry entry.
  tBTM_INQ_INFO* info = BTM_InqDbRead(n->bd_addr);
  if (n->bd_name[0] != 0 && info) info->appl_knows_rem_name = TRUE;
  bta_dm_discover_device(n->bd_addr);
}

void a_sdp_result(BT_HDR* p) {
  UINT16 st = reinterpret_cast<tBTA_DM_SDP_RESULT*>(p)->sdp_result;
  // No match is a valid answer, and a full database still holds usable records. Other statuses are
  // failures.
  if (st == SDP_SUCCESS || st == SDP_STATUS_NO_MATCH || st == SDP_STATUS_DB_FULL) {
    APPL_TRACE_EVENT("sdp_result::0x%x", st);
    do {
      // bta_dm_find_services has already moved on by one: after querying service 4 the index is 5,
      // giving 4 here.
      UINT8 idx = UINT8(cb().service_index - 1);
      bool found = false;
      if (idx == BTA_USER_SERVICE_ID) {
        tSDP_DISC_REC* rec = SDP_FindServiceUUIDInDb(cb().p_sdp_db, &cb().uuid, nullptr);
        tSDP_PROTO_ELEMENT pe{};
        // Takes the first parameter of the record's protocol 3 element as the server channel.
        if (rec && SDP_FindProtocolListElemInRec(rec, 3, &pe) && pe.param_count > 0)
          cb().peer_scn = UINT8(pe.params[0]);
        // A full database may have left the record out, so the service is counted as found.
        found = rec != nullptr || st == SDP_STATUS_DB_FULL;
      } else if (idx < BTA_MAX_SERVICE_ID) {
        UINT16 u = bta_service_id_to_uuid_lkup_tbl[idx];
        tSDP_DISC_REC* rec = SDP_FindServiceInDb(cb().p_sdp_db, u, nullptr);
        // For 0x1200 the record alone is not enough: it must also carry attribute 0x8001.
        found = u == 0x1200 ? rec != nullptr && SDP_FindAttributeInRec(rec, 0x8001) != nullptr
                            : rec != nullptr || st == SDP_STATUS_DB_FULL;
      }
      if (found) cb().services_found |= UINT32{1} << idx;
      // After the query for every record, one database answers for all the remaining services, so
      // the loop walks through them. A single-service query is checked once.
      if (cb().services == BTA_ALL_SERVICE_MASK && cb().services_to_search == 0)
        ++cb().service_index;
      else
        break;
    } while (cb().service_index <= BTA_MAX_SERVICE_ID + 1);
    APPL_TRACE_EVENT("bta_dm_sdp_result services_found = %04x", cb().services_found);
    if (cb().services_to_search != 0) {
      // The old database must be freed first, because bta_dm_find_services puts a new one in the
      // same pointer.
      free_sdp_db();
      bta_dm_find_services(cb().peer_bdaddr);
      return;
    }
    BTM_SecDeleteRmtNameNotifyCallback(bta_dm_service_search_remname_cback);
    UINT8 result = BTA_SUCCESS;
    if (cb().peer_scn != 0) {
      // The channel travels in the result field, raised by 3: channel 5 is reported as 8.
      result = UINT8(cb().peer_scn + 3);
      APPL_TRACE_EVENT(" Piggy back the SCN over result field  SCN=%d", cb().peer_scn);
    }
    // Posted before the database is freed, because the raw data size is read from it.
    post_disc_result(result, TRUE);
    free_sdp_db();
    return;
  }
  // With these failures there is no link whose closing is worth waiting for.
  if (st == SDP_STATUS_CONN_FAILED || st == SDP_STATUS_SECURITY_FAILED || st == SDP_STATUS_REJECTED)
    cb().wait_disc = FALSE;
  free_sdp_db();
  BTM_SecDeleteRmtNameNotifyCallback(bta_dm_service_search_remname_cback);
  post_disc_result(BTA_FAILURE, FALSE);
}

void a_search_cmpl(BT_HDR* p) {
  if (p->layer_specific == BTA_DM_API_DI_DISCOVER_EVT) {
    tBTA_DM_SEARCH r{};
    bdcpy(r.di_disc.bd_addr, cb().peer_bdaddr);
    // Here len is the SDP status put there by post_search_cmpl.
    UINT16 st = p->len;
    if (st != SDP_SUCCESS && st != SDP_STATUS_DB_FULL)
      r.di_disc.result = BTA_FAILURE;
    else
      r.di_disc.num_record = SDP_GetNumDiRecords(bta_dm_di_cb.p_di_db);
    // The records are counted before this pointer is cleared. The database itself came from the
    // client and is not freed here.
    bta_dm_di_cb.p_di_db = nullptr;
    if (cb().p_di_work) {
      GKI_freebuf(cb().p_di_work);
      cb().p_di_work = nullptr;
    }
    report(BTA_DM_DI_DISC_CMPL_EVT, &r);
    return;
  }
  report(BTA_DM_DISC_CMPL_EVT, nullptr);
}

// The discovery result message's raw-data buffer passes to the client.
void report_disc_res(BT_HDR* p) {
  auto* d = reinterpret_cast<tBTA_DM_DISC_RESULT*>(p);
  tBTA_DM_SEARCH r{};
  r.disc_res = d->result;
  report(BTA_DM_DISC_RES_EVT, &r);
  // With no client to take the buffer over, it has to be freed here.
  if (cb().p_search_cback == nullptr && d->result.p_raw_data) GKI_freebuf(d->result.p_raw_data);
}

void a_search_result(BT_HDR* p) {
  auto* d = reinterpret_cast<tBTA_DM_DISC_RESULT*>(p);
  APPL_TRACE_EVENT("bta_dm_search_result searching:0x%04x, result:0x%04x", cb().services, d->result.services);
  // When services were asked for, a device with none of them is not reported, and its raw data is
  // freed instead.
  if (cb().services == 0 || d->result.services != 0)
    report_disc_res(p);
  else if (d->result.p_raw_data)
    GKI_freebuf(d->result.p_raw_data);
  if (cb().wait_disc) {
    // Tells bta_dm_search_link_down that the result is in, so it may move on when the link closes.
    // The timer covers a link that stays up.
    cb().sdp_results = TRUE;
    cb().search_timer.p_cback = bta_dm_search_timer_cback;
    bta_sys_start_timer(&cb().search_timer, 0, 5000);
    return;
  }
  bta_dm_discover_next_device();
}

void a_disc_result(BT_HDR* p) {
  report_disc_res(p);
  // A discovery covers one device, so its result is followed at once by completion.
  post_search_cmpl(BTA_DM_API_DISCOVER_EVT, 0);
}

void a_free_sdp_db(BT_HDR*) { free_sdp_db(); }

void queue(BT_HDR* p, UINT16 size) {
  // Just one request is held; a newer one replaces it.
  if (cb().p_search_queue) GKI_freebuf(cb().p_search_queue);
  cb().p_search_queue = static_cast<BT_HDR*>(GKI_getbuf(size));
  if (cb().p_search_queue) std::memcpy(cb().p_search_queue, p, size);
}
void a_queue_search(BT_HDR* p) { queue(p, sizeof(tBTA_DM_API_SEARCH)); }
void a_queue_disc(BT_HDR* p) { queue(p, sizeof(tBTA_DM_API_DISCOVER)); }
void a_search_clear_queue(BT_HDR*) {
  if (cb().p_search_queue) GKI_freebuf(cb().p_search_queue);
  cb().p_search_queue = nullptr;
}
void a_search_cancel_cmpl(BT_HDR*) {
  if (cb().p_search_queue) {
    // Ownership passes to the message system, so the pointer is cleared without freeing.
    bta_sys_sendmsg(cb().p_search_queue);
    cb().p_search_queue = nullptr;
  }
}
void a_search_cancel_transac_cmpl(BT_HDR*) {
  free_sdp_db();
  report(BTA_DM_SEARCH_CANCEL_CMPL_EVT, nullptr);
}
void a_search_cancel_notify(BT_HDR*) { report(BTA_DM_SEARCH_CANCEL_CMPL_EVT, nullptr); }

void bta_dm_di_disc_callback(UINT16 status) { post_search_cmpl(BTA_DM_API_DI_DISCOVER_EVT, status); }

void a_di_disc(BT_HDR* p) {
  auto* d = reinterpret_cast<tBTA_DM_API_DI_DISC*>(p);
  cb().p_search_cback = d->p_cback;
  bdcpy(cb().peer_bdaddr, d->bd_addr);
  bta_dm_di_cb.p_di_db = d->p_sdp_db;
  cb().p_di_work = static_cast<UINT8*>(GKI_getbuf(BTA_DM_SDP_DB_SIZE));
  // Without this buffer no discovery is started. Failure is posted as a completion, like a refused
  // start, so the client is still told.
  if (cb().p_di_work == nullptr) {
    APPL_TRACE_ERROR("No buffer to start DI discovery");
  } else if (SDP_DiDiscover(d->bd_addr, d->p_sdp_db, d->len, bta_dm_di_disc_callback) == SDP_SUCCESS) {
    return;
  }
  post_search_cmpl(BTA_DM_API_DI_DISCOVER_EVT, BTA_FAILURE);
}

// The order must match bta_dm_search_action, since these values index it. X lies one past the last
// action and means "none".
enum : UINT8 {
  SEARCH_START, SEARCH_CANCEL, DISCOVER, INQ_CMPL, RMT_NAME, SDP_RESULT, SEARCH_CMPL, FREE_SDP_DB, DISC_RESULT,
  SEARCH_RESULT, QUEUE_SEARCH, QUEUE_DISC, SEARCH_CLEAR_QUEUE, SEARCH_CANCEL_CMPL, SEARCH_CANCEL_NOTIFY,
  SEARCH_CANCEL_TRANSAC_CMPL, DISC_RMT_NAME, DI_DISC, NUM_ACTIONS, X = NUM_ACTIONS
};
const tBTA_DM_SEARCH_ACT bta_dm_search_action[NUM_ACTIONS] = {
    a_search_start, a_search_cancel,   a_discover,       a_inq_cmpl,          a_rmt_name,
    a_sdp_result,   a_search_cmpl,     a_free_sdp_db,    a_disc_result,       a_search_result,
    a_queue_search, a_queue_disc,      a_search_clear_queue, a_search_cancel_cmpl, a_search_cancel_notify,
    a_search_cancel_transac_cmpl, a_disc_rmt_name, a_di_disc,
};

// {first action, second action, next state} per event.
struct Cell {
  UINT8 a1, a2, next;
};
constexpr UINT8 I = BTA_DM_SEARCH_IDLE, S = BTA_DM_SEARCH_ACTIVE, C = BTA_DM_SEARCH_CANCELLING, D = BTA_DM_DISCOVER_ACTIVE;
// Rows follow the event numbers, in this and the other tables. A late SDP result arriving in IDLE
// still frees its database.
const Cell bta_dm_search_idle_st_table[BTA_DM_SEARCH_MAX_EVT] = {
    {SEARCH_START, X, S}, {SEARCH_CANCEL_NOTIFY, X, I}, {DISCOVER, X, D}, {X, X, I}, {X, X, I},
    {FREE_SDP_DB, X, I},  {X, X, I},                    {X, X, I},       {DI_DISC, X, S}};
// New search and discovery requests are ignored here. Device-ID discovery also runs in this state
// and ends through SEARCH_CMPL.
const Cell bta_dm_search_search_active_st_table[BTA_DM_SEARCH_MAX_EVT] = {
    {X, X, S},          {SEARCH_CANCEL, X, C}, {X, X, S},            {INQ_CMPL, X, S}, {RMT_NAME, X, S},
    {SDP_RESULT, X, S}, {SEARCH_CMPL, X, I},   {SEARCH_RESULT, X, S}, {X, X, S}};
// New requests are held, and another cancel drops the held one. The first completion of the
// running step returns to IDLE and sends the held request; for a name or SDP result the database
// is freed and the client told first.
const Cell bta_dm_search_search_cancelling_st_table[BTA_DM_SEARCH_MAX_EVT] = {
    {QUEUE_SEARCH, X, C},
    {SEARCH_CLEAR_QUEUE, SEARCH_CANCEL_NOTIFY, C},
    {QUEUE_DISC, X, C},
    {SEARCH_CANCEL_CMPL, X, I},
    {SEARCH_CANCEL_TRANSAC_CMPL, SEARCH_CANCEL_CMPL, I},
    {SEARCH_CANCEL_TRANSAC_CMPL, SEARCH_CANCEL_CMPL, I},
    {SEARCH_CANCEL_CMPL, X, I},
    {SEARCH_CANCEL_CMPL, X, I},
    {X, X, C}};
// A cancel just notifies the client; the discovery itself runs on to its result.
const Cell bta_dm_search_disc_active_st_table[BTA_DM_SEARCH_MAX_EVT] = {
    {X, X, D},          {SEARCH_CANCEL_NOTIFY, X, D}, {X, X, D},          {X, X, D}, {DISC_RMT_NAME, X, D},
    {SDP_RESULT, X, D}, {SEARCH_CMPL, X, I},          {DISC_RESULT, X, D}, {X, X, D}};
// Indexed by the state value, so the order must follow the state numbers.
const Cell* const bta_dm_search_st_tbl[] = {bta_dm_search_idle_st_table, bta_dm_search_search_active_st_table,
                                            bta_dm_search_search_cancelling_st_table,
                                            bta_dm_search_disc_active_st_table};
}  // namespace

void bta_dm_search_init() {
  // Buffers are freed and the timer stopped before the block is overwritten, as the pointers would
  // be lost afterwards.
  if (bta_dm_search_cb.p_search_queue) GKI_freebuf(bta_dm_search_cb.p_search_queue);
  if (bta_dm_search_cb.p_sdp_db) GKI_freebuf(bta_dm_search_cb.p_sdp_db);
  if (bta_dm_search_cb.p_di_work) GKI_freebuf(bta_dm_search_cb.p_di_work);
  bta_sys_stop_timer(&bta_dm_search_cb.search_timer);
  bta_dm_search_cb = tBTA_DM_SEARCH_CB{};
}

void bta_dm_search_end() {
  if (cb().state == BTA_DM_SEARCH_IDLE) return;
  APPL_TRACE_EVENT("bta_dm_search_end state:%d", cb().state);
  // Nothing more is asked of the stack: the inquiry or name request under
  // way is cancelled, the wait for the next device ends, a held request
  // is dropped. An SDP query under way is answered in IDLE, which frees
  // its database.
  if (BTM_IsInquiryActive()) BTM_CancelInquiry();
  if (!cb().name_discover_done) BTM_CancelRemoteDeviceName();
  BTM_SecDeleteRmtNameNotifyCallback(bta_dm_service_search_remname_cback);
  bta_sys_stop_timer(&cb().search_timer);
  cb().wait_disc = FALSE;
  a_search_clear_queue(nullptr);
  cb().state = BTA_DM_SEARCH_IDLE;
  report(BTA_DM_SEARCH_CANCEL_CMPL_EVT, nullptr);
  // What the cancelled requests still post finds the module idle and no
  // client to report to.
  cb().p_search_cback = nullptr;
}

BOOLEAN bta_dm_search_sm_execute(BT_HDR* p_msg) {
  UINT8 event = UINT8(p_msg->event & 0x00FF);
  APPL_TRACE_EVENT("bta_dm_search_sm_execute state:%d, event:0x%x", cb().state, p_msg->event);
  // Both values index tables, so anything out of range is ignored.
  if (event >= BTA_DM_SEARCH_MAX_EVT || cb().state > BTA_DM_DISCOVER_ACTIVE) return TRUE;
  const Cell& c = bta_dm_search_st_tbl[cb().state][event];
  // The new state is set before the actions run, so whatever they trigger finds the module already
  // in it.
  cb().state = c.next;
  if (c.a1 != X) {
    bta_dm_search_action[c.a1](p_msg);
    if (c.a2 != X) bta_dm_search_action[c.a2](p_msg);
  }
  return TRUE;
}

const tBTA_SYS_REG bta_dm_search_reg = {bta_dm_search_sm_execute, nullptr};

void bta_dm_search_link_down(const BD_ADDR bd_addr) {
  if (!cb().wait_disc || bdcmp(cb().peer_bdaddr, bd_addr) != 0) return;
  cb().wait_disc = FALSE;
  // If the result has not arrived yet, clearing wait_disc is enough: a_search_result then goes to
  // the next device by itself.
  if (cb().sdp_results) {
    APPL_TRACE_EVENT(" timer stopped  ");
    bta_sys_stop_timer(&cb().search_timer);
    bta_dm_discover_next_device();
  }
}

// ---- API ----
void BTA_DmSearch(const tBTM_INQ_PARMS* p_dm_inq, tBTA_SVC_MASK services, tBTA_DM_SEARCH_CBACK* p_cback) {
  auto* p = static_cast<tBTA_DM_API_SEARCH*>(bta_dm_msg(BTA_DM_API_SEARCH_EVT, sizeof(tBTA_DM_API_SEARCH)));
  if (p == nullptr) return;
  // The parameters are copied, so p_dm_inq need not outlive the call, but it must not be null.
  p->inq_params = *p_dm_inq;
  p->services = services;
  p->p_cback = p_cback;
  // Lets search_start try the role switch once.
  p->rs_res = FALSE;
  bta_sys_sendmsg(p);
}

void BTA_DmSearchCancel() {
  if (auto* p = static_cast<BT_HDR*>(bta_dm_msg(BTA_DM_API_SEARCH_CANCEL_EVT, sizeof(BT_HDR)))) bta_sys_sendmsg(p);
}

void BTA_DmDiscover(const BD_ADDR bd_addr, tBTA_SVC_MASK services, tBTA_DM_SEARCH_CBACK* p_cback, BOOLEAN sdp_search) {
  auto* p = static_cast<tBTA_DM_API_DISCOVER*>(bta_dm_msg(BTA_DM_API_DISCOVER_EVT, sizeof(tBTA_DM_API_DISCOVER)));
  if (p == nullptr) return;
  bdcpy(p->bd_addr, bd_addr);
  p->services = services;
  p->p_cback = p_cback;
  p->sdp_search = sdp_search;
  bta_sys_sendmsg(p);
}

void BTA_DmDiscoverUUID(const BD_ADDR bd_addr, const tBT_UUID* p_uuid, tBTA_DM_SEARCH_CBACK* p_cback,
                        BOOLEAN sdp_search) {
  auto* p = static_cast<tBTA_DM_API_DISCOVER*>(bta_dm_msg(BTA_DM_API_DISCOVER_EVT, sizeof(tBTA_DM_API_DISCOVER)));
  if (p == nullptr) return;
  bdcpy(p->bd_addr, bd_addr);
  // This mask makes the search use the UUID below and skip the inquiry data.
  p->services = BTA_USER_SERVICE_MASK;
  p->p_cback = p_cback;
  p->sdp_search = sdp_search;
  p->uuid = *p_uuid;
  bta_sys_sendmsg(p);
}

void BTA_DmDiDiscover(const BD_ADDR bd_addr, tSDP_DISC_DATABASE* p_db, UINT32 len, tBTA_DM_SEARCH_CBACK* p_cback) {
  auto* p = static_cast<tBTA_DM_API_DI_DISC*>(bta_dm_msg(BTA_DM_API_DI_DISCOVER_EVT, sizeof(tBTA_DM_API_DI_DISC)));
  if (p == nullptr) return;
  bdcpy(p->bd_addr, bd_addr);
  // Just the pointer is passed, so the client's database must stay valid until the completion is
  // reported.
  p->p_sdp_db = p_db;
  p->len = len;
  p->p_cback = p_cback;
  bta_sys_sendmsg(p);
}
