// Inquiry, visibility and remote names: single and periodic inquiry with
// the event filter, the inquiry database with duplicate suppression and
// its replacement rule, discoverable and connectable modes, scan types,
// inquiry mode and transmit power, and remote name requests.
#include <cstring>

#include "platform/util/byte_stream.h"
#include "stack/btm/btm_int.h"
#include "stack/btu/btu.h"

namespace {

// Every function here works on this one record. An inquiry moves its state from clearing the
// filter, to setting the filter, to active, then back to inactive. inq_active holds the kind of
// inquiry as flag bits, and inqfilt_active is set while a filter command awaits its Command
// Complete.
tBTM_INQUIRY_VAR_ST& inq() { return btm_cb.btm_inq_vars; }

const LAP kGeneralInqLap = {0x9E, 0x8B, 0x33};
const LAP kLimitedInqLap = {0x9E, 0x8B, 0x00};

#define BTM_MIN_INQ_DUR 1
#define BTM_MAX_INQ_DUR 48
#define HCI_PAGE_SCAN_REP_MODE_R1 1
#define BTM_SCAN_MIN_WIN 0x0011
#define BTM_SCAN_MAX 0x1000
#define BTM_SCAN_MIN_INTERVAL 0x0012

bool device_up() { return BTM_IsDeviceUp(); }
const UINT8* features() { return btm_cb.devcb.local_features; }

// Zeroing both counts with the pointer keeps check_duplicate from indexing a list that is gone.
// Calling this with no list held is harmless.
void free_addr_list() {
  if (inq().p_bd_db) {
    GKI_freebuf(inq().p_bd_db);
    inq().p_bd_db = nullptr;
  }
  inq().num_bd_entries = 0;
  inq().max_bd_entries = 0;
}

// A failed allocation leaves a null list and zero capacity. The inquiry still runs:
// check_duplicate then reports nothing as a duplicate, and the inq_count stamp in the database
// entry takes over.
void alloc_addr_list() {
  free_addr_list();
  inq().p_bd_db = static_cast<tINQ_BDADDR*>(GKI_getbuf(BTM_INQ_ADDR_LIST_BUF));
  if (inq().p_bd_db) {
    std::memset(inq().p_bd_db, 0, BTM_INQ_ADDR_LIST_BUF);
    inq().max_bd_entries = BTM_INQ_ADDR_LIST_MAX;
  }
}

// True when the address was already heard in this inquiry; else it is
// added while there is room.
bool check_duplicate(const UINT8* bda) {
  tINQ_BDADDR* p = inq().p_bd_db;
  if (p == nullptr) return false;
  for (UINT16 i = 0; i < inq().num_bd_entries; ++i)
    if (p[i].inq_count == inq().inq_counter && std::memcmp(p[i].bd_addr, bda, BD_ADDR_LEN) == 0) return true;
  // With the list full, an unknown address is not recorded and still counts as new, so its
  // response is processed rather than lost.
  if (inq().num_bd_entries < inq().max_bd_entries) {
    p[inq().num_bd_entries].inq_count = inq().inq_counter;
    std::memcpy(p[inq().num_bd_entries].bd_addr, bda, BD_ADDR_LEN);
    inq().num_bd_entries++;
  }
  return false;
}

tINQ_DB_ENT* db_find(const UINT8* bda) {
  for (auto& e : inq().inq_db)
    if (e.in_use && std::memcmp(e.inq_info.results.remote_bd_addr, bda, BD_ADDR_LEN) == 0) return &e;
  return nullptr;
}

void notify_change(tINQ_DB_ENT* e, BOOLEAN added) {
  if (inq().p_inq_change_cb) inq().p_inq_change_cb(&e->inq_info, added);
}

// Takes the first free slot, or else evicts the entry with the oldest response: among times 500,
// 200 and 900 the one at 200 goes. The new entry has only its address and in_use set; the caller
// fills in the stamp and time.
tINQ_DB_ENT* db_new(const UINT8* bda) {
  tINQ_DB_ENT* p = nullptr;
  for (auto& e : inq().inq_db)
    if (!e.in_use) {
      p = &e;
      break;
    }
  if (p == nullptr) {
    for (auto& e : inq().inq_db)
      if (p == nullptr || e.time_of_resp < p->time_of_resp) p = &e;
    // The listener is told before the memset, while the entry still holds the evicted device's
    // data.
    notify_change(p, FALSE);
  }
  std::memset(p, 0, sizeof(*p));
  std::memcpy(p->inq_info.results.remote_bd_addr, bda, BD_ADDR_LEN);
  p->in_use = TRUE;
  return p;
}

tBTM_STATUS set_inq_event_filter(UINT8 cond_type, const UINT8* cond) {
  UINT8 len;
  switch (cond_type) {
    case BTM_CLR_INQUIRY_FILTER:
      len = 0;
      break;
    case BTM_FILTER_COND_DEVICE_CLASS:
    case BTM_FILTER_COND_BD_ADDR:
      // Both conditions take six bytes: a device class with its mask (3 + 3), or one device
      // address.
      len = 6;
      break;
    default:
      return BTM_ILLEGAL_VALUE;
  }
  // Set before sending, because btm_event_filter_complete ignores a completion while this flag is
  // clear. If the send fails, the caller has to clear it again.
  inq().inqfilt_active = TRUE;
  if (!btsnd_hcic_set_event_filter(1, cond_type, len ? cond : nullptr, len)) return BTM_NO_RESOURCES;
  return BTM_CMD_STARTED;
}

// An inquiry first clears the old result filter (then sets its own, when
// it has one); the caller's filter type is overwritten, the copy keeps it.
tBTM_STATUS start_filter_sequence(tBTM_INQ_PARMS* p_inqparms) {
  if (p_inqparms->filter_cond_type != BTM_CLR_INQUIRY_FILTER) {
    inq().state = BTM_INQ_CLR_FILT_STATE;
    p_inqparms->filter_cond_type = BTM_CLR_INQUIRY_FILTER;
  } else {
    // With no filter of its own, the inquiry skips a step: the completion of this clear command
    // already counts as the filter being set, so btm_event_filter_complete goes straight on to
    // start the inquiry.
    inq().state = BTM_INQ_SET_FILT_STATE;
  }
  if (set_inq_event_filter(BTM_CLR_INQUIRY_FILTER, nullptr) != BTM_CMD_STARTED) {
    inq().state = BTM_INQ_INACTIVE_STATE;
    inq().inq_active = 0;
    inq().inqfilt_active = FALSE;
    return BTM_NO_RESOURCES;
  }
  return BTM_CMD_STARTED;
}

// Runs once the filter commands are complete. inq_active, set when the inquiry was requested,
// decides the access code and whether the inquiry is single or periodic.
void initiate_inquiry() {
  btm_acl_update_busy_level(BTM_BLI_INQ_EVT);
  // Simple pairing may have begun while the filter commands were outstanding. The inquiry then
  // ends with an error and is not sent to the controller.
  if (inq().inq_active & BTM_SSP_INQUIRY_ACTIVE) {
    btm_process_inq_complete(HCI_ERR_UNSPECIFIED);
    return;
  }
  if (inq().inqparms.max_resps > BTM_INQ_DB_SIZE) inq().inqparms.max_resps = BTM_INQ_DB_SIZE;
  const UINT8* lap = (inq().inq_active & BTM_LIMITED_INQUIRY_ACTIVE) ? kLimitedInqLap : kGeneralInqLap;
  BOOLEAN sent;
  if (inq().inq_active & BTM_PERIODIC_INQUIRY_ACTIVE) {
    sent = btsnd_hcic_per_inq_mode(inq().per_max_delay, inq().per_min_delay, lap, inq().inqparms.duration,
                                   inq().inqparms.max_resps);
  } else {
    // Only a single inquiry uses the address list; a periodic one relies on the stamps in the
    // database entries.
    alloc_addr_list();
    // The final 0 sets no response limit in the controller. btm_process_inq_results counts
    // distinct devices that passed the filter callback and cancels the inquiry at max_resps, so
    // repeated responses do not use up the limit.
    sent = btsnd_hcic_inquiry(lap, inq().inqparms.duration, 0);
  }
  // The API call returned BTM_CMD_STARTED long ago, so a failed send is reported through the
  // completion path.
  if (!sent) btm_process_inq_complete(HCI_ERR_UNSPECIFIED);
}

// Puts the strongest signal first by swapping whole entries in place. A pointer into the table
// obtained before the sort may show another device afterwards. Without a buffer for the swap the
// order is left as it is.
void sort_inq_result() {
  UINT8 n = inq().inq_cmpl_info.num_resp;
  if (n > BTM_INQ_DB_SIZE) n = BTM_INQ_DB_SIZE;
  void* tmp = GKI_getbuf(sizeof(tINQ_DB_ENT));
  if (tmp == nullptr) return;
  for (UINT8 i = 0; i + 1 < n; ++i)
    for (UINT8 j = UINT8(i + 1); j < n; ++j)
      if (inq().inq_db[j].inq_info.results.rssi > inq().inq_db[i].inq_info.results.rssi) {
        std::memcpy(tmp, &inq().inq_db[i], sizeof(tINQ_DB_ENT));
        std::memcpy(&inq().inq_db[i], &inq().inq_db[j], sizeof(tINQ_DB_ENT));
        std::memcpy(&inq().inq_db[j], tmp, sizeof(tINQ_DB_ENT));
      }
  GKI_freebuf(tmp);
}

// Common end of an application name request, for success, failure, timeout and reset. The result
// lives on the stack, so the callback must copy what it wants to keep.
void finish_rem_name(tBTM_STATUS status, const UINT8* name, UINT16 len) {
  btu_stop_timer(&inq().rmt_name_timer_ent);
  inq().remname_active = FALSE;
  tBTM_REMOTE_DEV_NAME rem{};
  rem.status = status;
  if (status == BTM_SUCCESS && name != nullptr) {
    // The terminator goes to index n, which can equal BTM_MAX_REM_BD_NAME_LEN, so remote_bd_name
    // needs one byte more than that.
    if (len > BTM_MAX_REM_BD_NAME_LEN) len = BTM_MAX_REM_BD_NAME_LEN;
    // The controller's name field is 248 bytes and is not terminated when
    // it is full: copy what is there and terminate it.
    UINT16 n = 0;
    while (n < len && name[n] != 0) ++n;
    std::memcpy(rem.remote_bd_name, name, n);
    rem.remote_bd_name[n] = 0;
    rem.length = n;
  }
  std::memset(inq().remname_bda, 0, BD_ADDR_LEN);
  tBTM_CMPL_CB* cb = inq().p_remname_cmpl_cb;
  // The request is fully closed before the callback runs, so the callback may start another name
  // request without getting BTM_BUSY.
  inq().p_remname_cmpl_cb = nullptr;
  if (cb) cb(&rem);
}

}  // namespace

// Wipes the whole record, including registered callbacks and the address list pointer, and frees
// nothing. It belongs at start-up; btm_inq_db_reset handles a reset of a running device.
void btm_inq_db_init() {
  std::memset(&inq(), 0, sizeof(inq()));
  inq().no_inc_ssp = 0;
}

// Changes only the host's copies and sends no command. BTM_SetDiscoverability and
// BTM_SetConnectability compare against these values and skip the configuration command when
// nothing differs, so they have to match what the controller uses.
void btm_inq_restore_scan_defaults() {
  inq().page_scan_window = BTM_DEFAULT_SCAN_WIN;
  inq().page_scan_period = BTM_DEFAULT_SCAN_INTERVAL;
  inq().inq_scan_window = BTM_DEFAULT_DISC_WINDOW;
  inq().inq_scan_period = 0x1000;
  inq().inq_scan_type = 0;
  inq().page_scan_type = 0;
}

tBTM_STATUS BTM_StartInquiry(tBTM_INQ_PARMS* p_inqparms, tBTM_INQ_RESULTS_CB* p_results_cb,
                             tBTM_CMPL_CB* p_cmpl_cb) {
  BTM_LOG(TRACE_TYPE_API, "BTM_StartInquiry: mode: %d, dur: %d, rsps: %d, flt: %d", p_inqparms->mode,
          p_inqparms->duration, p_inqparms->max_resps, p_inqparms->filter_cond_type);
  // inq_active also carries the simple pairing bit, so a new inquiry is refused from
  // btm_inq_stop_on_ssp until btm_inq_clear_ssp, even when no inquiry runs.
  if (inq().inq_active || inq().inqfilt_active) return BTM_BUSY;
  if (!device_up()) return BTM_WRONG_MODE;
  if (p_inqparms->mode > BTM_LIMITED_INQUIRY) return BTM_ILLEGAL_VALUE;
  if (p_inqparms->filter_cond_type > BTM_FILTER_COND_BD_ADDR) return BTM_ILLEGAL_VALUE;
  // Copied before start_filter_sequence overwrites the caller's filter type;
  // btm_event_filter_complete later reads the real filter from this copy.
  inq().inqparms = *p_inqparms;
  inq().p_inq_cmpl_cb = p_cmpl_cb;
  inq().p_inq_results_cb = p_results_cb;
  inq().inq_cmpl_info.num_resp = 0;
  inq().inq_active = UINT8(p_inqparms->mode == BTM_LIMITED_INQUIRY ? BTM_LIMITED_INQUIRY_ACTIVE
                                                                     : BTM_GENERAL_INQUIRY_ACTIVE);
  return start_filter_sequence(p_inqparms);
}

tBTM_STATUS BTM_SetPeriodicInquiryMode(tBTM_INQ_PARMS* p_inqparms, UINT16 max_delay, UINT16 min_delay,
                                       tBTM_INQ_RESULTS_CB* p_results_cb) {
  BTM_LOG(TRACE_TYPE_API, "BTM_SetPeriodicInquiryMode: mode: %d, dur: %d, rsps: %d, flt: %d, min: %d, max: %d",
          p_inqparms->mode, p_inqparms->duration, p_inqparms->max_resps, p_inqparms->filter_cond_type,
          min_delay, max_delay);
  if (!device_up()) return BTM_WRONG_MODE;
  if (inq().inq_active || inq().inqfilt_active) return BTM_BUSY;
  // The rule is duration < min_delay < max_delay, with a duration of 1 to 48 (units of 1.28 s, so
  // at most 61.44 s). The smallest accepted set is 1, 2, 3. A min_delay of 0xFFFF is refused
  // because no 16-bit maximum could exceed it.
  if (p_inqparms->mode > BTM_LIMITED_INQUIRY || p_inqparms->duration < BTM_MIN_INQ_DUR ||
      p_inqparms->duration > BTM_MAX_INQ_DUR || p_inqparms->duration >= min_delay || min_delay <= 1 ||
      min_delay == 0xFFFF || max_delay <= min_delay || max_delay <= 2)
    return BTM_ILLEGAL_VALUE;
  inq().inqparms = *p_inqparms;
  inq().per_min_delay = min_delay;
  inq().per_max_delay = max_delay;
  inq().inq_cmpl_info.num_resp = 0;
  inq().p_inq_results_cb = p_results_cb;
  inq().inq_active = UINT8((p_inqparms->mode == BTM_LIMITED_INQUIRY ? BTM_LIMITED_INQUIRY_ACTIVE
                                                                      : BTM_GENERAL_INQUIRY_ACTIVE) |
                           BTM_PERIODIC_INQUIRY_ACTIVE);
  tBTM_STATUS st = start_filter_sequence(p_inqparms);
  if (st != BTM_CMD_STARTED) inq().p_inq_results_cb = nullptr;
  return st;
}

// Ends a single inquiry without calling its completion callback. With no inquiry, or with a
// periodic one, it changes nothing and returns BTM_SUCCESS.
tBTM_STATUS BTM_CancelInquiry() {
  BTM_LOG(TRACE_TYPE_API, "BTM_CancelInquiry called");
  if (!device_up()) return BTM_WRONG_MODE;
  if (!inq().inq_active || (inq().inq_active & BTM_PERIODIC_INQUIRY_ACTIVE)) return BTM_SUCCESS;
  tBTM_STATUS status = BTM_SUCCESS;
  inq().inq_active = 0;
  inq().state = BTM_INQ_INACTIVE_STATE;
  inq().p_inq_results_cb = nullptr;
  inq().p_inq_cmpl_cb = nullptr;
  // While a filter command is outstanding, the inquiry itself has not been sent, so there is
  // nothing to cancel in the controller. The command's completion will still arrive and is counted
  // here to be ignored.
  if (inq().inqfilt_active) {
    inq().inqfilt_active = FALSE;
    inq().pending_filt_complete_event++;
  } else if (!btsnd_hcic_inq_cancel()) {
    status = BTM_NO_RESOURCES;
  }
  btm_acl_update_busy_level(BTM_BLI_INQ_DONE_EVT);
  // Closes the round: entries heard so far now carry inq_counter - 1, which is how walk recognises
  // the latest results, and the next inquiry sees them as not yet heard.
  inq().inq_counter++;
  free_addr_list();
  return status;
}

tBTM_STATUS BTM_CancelPeriodicInquiry() {
  BTM_LOG(TRACE_TYPE_API, "BTM_CancelPeriodicInquiry called");
  if (!device_up()) return BTM_WRONG_MODE;
  if (!(inq().inq_active & BTM_PERIODIC_INQUIRY_ACTIVE)) return BTM_SUCCESS;
  inq().inq_active = 0;
  inq().p_inq_results_cb = nullptr;
  tBTM_STATUS status = btsnd_hcic_exit_per_inq() ? BTM_SUCCESS : BTM_NO_RESOURCES;
  if (inq().inqfilt_active) {
    inq().pending_filt_complete_event++;
    inq().inqfilt_active = FALSE;
  }
  inq().inq_counter++;
  return status;
}

UINT16 BTM_IsInquiryActive() { return inq().inq_active; }

void BTM_SetInquiryFilterCallback(tBTM_INQ_FILT_CB* p_callback) { inq().p_inq_filter_cb = p_callback; }

// There is room for one listener. A second one gets BTM_BUSY until the first is removed by passing
// null.
tBTM_STATUS BTM_InquiryRegisterForChanges(tBTM_INQ_DB_CHANGE_CB* p_cb) {
  if (p_cb != nullptr && inq().p_inq_change_cb != nullptr) return BTM_BUSY;
  inq().p_inq_change_cb = p_cb;
  return BTM_SUCCESS;
}

void btm_event_filter_complete(UINT8* p) {
  // Completions arrive in command order, so those of cancelled inquiries come first. If an inquiry
  // is cancelled during its filter step and a new one starts at once, the count is 1: the first
  // completion is dropped and the second moves the new inquiry on.
  if (inq().pending_filt_complete_event) {
    inq().pending_filt_complete_event--;
    return;
  }
  if (!inq().inqfilt_active) return;
  UINT8 hci_status = p[0];
  tBTM_STATUS status = BTM_SUCCESS;
  if (hci_status != 0) {
    BTM_LOG(TRACE_TYPE_WARNING, "BTM Warning: Set Event Filter Failed (HCI returned 0x%x)", hci_status);
    status = BTM_ERR_PROCESSING;
  }
  // No inquiry is in progress, so this completion belongs to a filter command issued by itself and
  // goes to its own callback.
  if (inq().state == BTM_INQ_INACTIVE_STATE) {
    inq().inqfilt_active = FALSE;
    tBTM_CMPL_CB* cb = inq().p_inqfilter_cmpl_cb;
    if (cb) cb(&status);
    return;
  }
  if (status != BTM_SUCCESS) {
    // For a periodic inquiry this call records the error and returns with inq_active still set, so
    // the flags are cleared explicitly below.
    btm_process_inq_complete(BTM_ERR_PROCESSING);
    inq().state = BTM_INQ_INACTIVE_STATE;
    inq().inqfilt_active = FALSE;
    inq().inq_active = 0;
    return;
  }
  if (inq().state == BTM_INQ_CLR_FILT_STATE) {
    // The clear has completed; now the filter saved in inqparms is sent, and its completion comes
    // back here in the set state.
    if (set_inq_event_filter(inq().inqparms.filter_cond_type, inq().inqparms.filter_cond) == BTM_CMD_STARTED) {
      inq().state = BTM_INQ_SET_FILT_STATE;
    } else {
      inq().inqfilt_active = FALSE;
      btm_process_inq_complete(BTM_ERR_PROCESSING);
    }
    return;
  }
  inq().inqfilt_active = FALSE;
  inq().state = BTM_INQ_ACTIVE_STATE;
  initiate_inquiry();
}

// p: the event's parameters (number of responses first); the parameter
// length is the byte before them, bounded by the dispatcher's buffer.
void btm_process_inq_results(UINT8* p, UINT8 inq_res_mode) {
  if (!inq().inq_active) return;
  kvl::ByteReader r(p, p[-1]);
  UINT8 num = r.u8();
  UINT8 max_resps = inq().inqparms.max_resps;
  for (UINT8 i = 0; i < num; ++i) {
    // A max_resps of 0 means no limit.
    if (max_resps && inq().inq_cmpl_info.num_resp >= max_resps) return;
    BD_ADDR bda;
    if (!r.bytes_reversed(bda, BD_ADDR_LEN)) return;
    // The layout depends on the mode. The scan mode byte exists only in the standard format, and
    // the RSSI byte only in the other two, so either way a response takes 14 bytes. The extended
    // format adds 240 bytes of EIR, which with the count byte makes 255.
    UINT8 rep = r.u8(), per = r.u8(), psm = 0;
    if (inq_res_mode == BTM_INQ_RESULT_STANDARD) psm = r.u8();
    DEV_CLASS dc;
    r.bytes_reversed(dc, DEV_CLASS_LEN);
    UINT16 clk = r.u16le();
    INT8 rssi = BTM_INQ_RSSI_UNKNOWN;
    if (inq_res_mode != BTM_INQ_RESULT_STANDARD) rssi = INT8(r.u8());
    UINT8 eir[BTM_EIR_MAX_LEN] = {};
    if (inq_res_mode == BTM_INQ_RESULT_EXTENDED) {
      // An EIR shorter than the full block is accepted; the rest of the zero-filled buffer reads
      // as the end of the data.
      size_t n = r.remaining() < BTM_EIR_MAX_LEN ? r.remaining() : BTM_EIR_MAX_LEN;
      r.bytes(eir, n);
    }
    // Checked before anything is stored, so a truncated response leaves no partial entry.
    // Responses handled earlier in the event remain.
    if (!r.ok()) return;

    bool update_rssi = false;
    bool single = !(inq().inq_active & BTM_PERIODIC_INQUIRY_ACTIVE);
    tINQ_DB_ENT* e = db_find(bda);
    // For a single inquiry this also records the address, before the filter callback is asked. A
    // device that callback rejects and that has no database entry is therefore dropped silently
    // when it answers again.
    if (single && check_duplicate(bda)) {
      // A repeat is reported only if the caller asked for duplicates and the signal got stronger:
      // -60 after -70 is passed on, -75 is not.
      if (rssi != 0 && inq().inqparms.report_dup && e != nullptr && rssi > e->inq_info.results.rssi) {
        BTM_LOG(TRACE_TYPE_DEBUG, "update RSSI new:%d, old:%d", rssi, e->inq_info.results.rssi);
        e->inq_info.results.rssi = rssi;
        update_rssi = true;
      } else {
        continue;
      }
    }
    if (!update_rssi) {
      if (inq().p_inq_filter_cb && !inq().p_inq_filter_cb(bda, dc)) continue;
      // Determined before db_new, which zeroes the stamp. As inq_counter starts at 0, a fresh
      // entry would otherwise look as if it had been heard in the very first inquiry.
      bool is_new = e == nullptr || e->inq_count != inq().inq_counter;
      if (e == nullptr) e = db_new(bda);
      e->inq_info.results.rssi = rssi;
      // Already heard in this round, as happens in a periodic inquiry: only the RSSI is refreshed
      // and no callback runs.
      if (!is_new) continue;
      tBTM_INQ_RESULTS& res = e->inq_info.results;
      res.page_scan_rep_mode = rep;
      res.page_scan_per_mode = per;
      res.page_scan_mode = psm;
      std::memcpy(res.dev_class, dc, DEV_CLASS_LEN);
      // Bit 15 marks the clock offset as valid for a later page or name request: 0x1234 is stored
      // as 0x9234.
      res.clock_offset = UINT16(clk | 0x8000);
      e->time_of_resp = GKI_get_tick_count();
      e->inq_count = inq().inq_counter;
      e->in_use = TRUE;
      inq().inq_cmpl_info.num_resp++;
      if (single && max_resps && inq().inq_cmpl_info.num_resp == max_resps) {
        btsnd_hcic_inq_cancel();
        btm_acl_update_busy_level(BTM_BLI_INQ_DONE_EVT);
      }
      e->inq_info.appl_knows_rem_name = FALSE;
      UINT8* p_eir = nullptr;
      if (inq_res_mode == BTM_INQ_RESULT_EXTENDED) {
        // Cleared first so that service bits from an earlier inquiry do not mix with those in this
        // response.
        std::memset(res.eir_uuid, 0, sizeof(res.eir_uuid));
        btm_set_eir_uuid(eir, &res);
        p_eir = eir;
      }
      if (inq().p_inq_results_cb) inq().p_inq_results_cb(&res, p_eir);
      notify_change(e, TRUE);
      continue;
    }
    // A stronger repeat is reported with a null EIR pointer, so the results callback must accept
    // null even in extended mode.
    if (inq().p_inq_results_cb) inq().p_inq_results_cb(&e->inq_info.results, nullptr);
    notify_change(e, TRUE);
  }
}

// Also called within this file to end an inquiry that could not start. Any nonzero status is
// reported as BTM_ERR_PROCESSING.
void btm_process_inq_complete(UINT8 status) {
  btm_acl_update_busy_level(BTM_BLI_INQ_DONE_EVT);
  if (!inq().inq_active) return;
  inq().inq_counter++;
  inq().inq_cmpl_info.status = status ? BTM_ERR_PROCESSING : BTM_SUCCESS;
  // For a periodic inquiry only one round has ended. It stays active, and the raised counter lets
  // every device be reported again in the next round.
  if (inq().inq_active & BTM_PERIODIC_INQUIRY_ACTIVE) return;
  inq().state = BTM_INQ_INACTIVE_STATE;
  free_addr_list();
  // Bit 0x40 of feature byte 3 means the controller can report RSSI with results; without it there
  // is nothing to sort by.
  if (inq().inq_cmpl_info.status == BTM_SUCCESS && (features()[3] & 0x40)) sort_inq_result();
  tBTM_CMPL_CB* cb = inq().p_inq_cmpl_cb;
  // Callbacks and inq_active are cleared before the call below, so this inquiry no longer counts
  // as active when the callback runs.
  inq().p_inq_cmpl_cb = nullptr;
  inq().p_inq_results_cb = nullptr;
  inq().inq_active = 0;
  BTM_LOG(TRACE_TYPE_DEBUG, "BTM Inq Compl Callback: status 0x%02x, num results %d", inq().inq_cmpl_info.status,
          inq().inq_cmpl_info.num_resp);
  if (cb) cb(&inq().inq_cmpl_info);
}

// Ends whatever was pending when the device resets: a single inquiry completes with BTM_SUCCESS,
// while a name request and a filter command get BTM_DEV_RESET. A periodic inquiry has no
// completion callback to call.
void btm_inq_db_reset() {
  UINT8 was = inq().inq_active;
  inq().inq_active = 0;
  if (was & (BTM_GENERAL_INQUIRY_ACTIVE | BTM_LIMITED_INQUIRY_ACTIVE) && !(was & BTM_PERIODIC_INQUIRY_ACTIVE)) {
    tBTM_CMPL_CB* cb = inq().p_inq_cmpl_cb;
    inq().p_inq_cmpl_cb = nullptr;
    inq().inq_cmpl_info.status = BTM_SUCCESS;
    if (cb) cb(&inq().inq_cmpl_info);
  }
  if (inq().remname_active) finish_rem_name(BTM_DEV_RESET, nullptr, 0);
  if (inq().inqfilt_active) {
    inq().inqfilt_active = FALSE;
    tBTM_STATUS st = BTM_DEV_RESET;
    if (inq().p_inqfilter_cmpl_cb) inq().p_inqfilter_cmpl_cb(&st);
  }
  inq().state = BTM_INQ_INACTIVE_STATE;
  // Commands sent before the reset will not be answered. A leftover count would swallow the
  // completion of the next inquiry's filter command and stall it.
  inq().pending_filt_complete_event = 0;
  inq().p_inq_results_cb = nullptr;
  btm_clr_inq_db(nullptr);
  free_addr_list();
  // A reset controller has both scans off, so the stored modes must say the same; each visibility
  // call reads the other's mode.
  inq().discoverable_mode = 0;
  inq().connectable_mode = 0;
  inq().page_scan_type = 0;
  inq().inq_scan_type = 0;
}

// A null address clears the whole database. Entries are only marked free, so the change callback
// can still read the removed device's data.
void btm_clr_inq_db(const UINT8* p_bda) {
  for (auto& e : inq().inq_db)
    if (e.in_use && (p_bda == nullptr || std::memcmp(e.inq_info.results.remote_bd_addr, p_bda, BD_ADDR_LEN) == 0)) {
      e.in_use = FALSE;
      notify_change(&e, FALSE);
    }
}

tBTM_STATUS BTM_ClearInqDb(const UINT8* p_bda) {
  if (inq().inq_active || inq().inqfilt_active) return BTM_BUSY;
  btm_clr_inq_db(p_bda);
  return BTM_SUCCESS;
}

// Returns a pointer into the table, not a copy. It describes this device only until the entry is
// cleared and reused, evicted, or moved by the sort.
tBTM_INQ_INFO* BTM_InqDbRead(const UINT8* p_bda) {
  if (p_bda == nullptr) return nullptr;
  BTM_LOG(TRACE_TYPE_API, "BTM_InqDbRead: bd addr [%02x%02x%02x%02x%02x%02x]", p_bda[0], p_bda[1], p_bda[2],
          p_bda[3], p_bda[4], p_bda[5]);
  tINQ_DB_ENT* e = db_find(p_bda);
  return e ? &e->inq_info : nullptr;
}

namespace {
int entry_index(const tBTM_INQ_INFO* p) {
  for (int i = 0; i < BTM_INQ_DB_SIZE; ++i)
    if (&inq().inq_db[i].inq_info == p) return i;
  return -1;
}
// Continues after p_cur in table order. With last_only set it returns just the devices of the
// round that ended last: entries stamped 5 match once completion has raised the counter to 6.
tBTM_INQ_INFO* walk(const tBTM_INQ_INFO* p_cur, bool last_only) {
  int start = p_cur ? entry_index(p_cur) + 1 : 0;
  // A pointer that is not in the table gives index -1 and start 0; ending here keeps the walk from
  // starting over.
  if (p_cur && start == 0) return nullptr;
  for (int i = start; i < BTM_INQ_DB_SIZE; ++i) {
    tINQ_DB_ENT& e = inq().inq_db[i];
    if (e.in_use && (!last_only || e.inq_count == inq().inq_counter - 1)) return &e.inq_info;
  }
  return nullptr;
}
}  // namespace

tBTM_INQ_INFO* BTM_InqDbFirst() { return walk(nullptr, false); }
tBTM_INQ_INFO* BTM_InqDbNext(tBTM_INQ_INFO* p_cur) { return walk(p_cur, false); }
tBTM_INQ_INFO* BTM_InqFirstResult() { return walk(nullptr, true); }
tBTM_INQ_INFO* BTM_InqNextResult(tBTM_INQ_INFO* p_cur) {
  return p_cur ? walk(p_cur, true) : walk(nullptr, false);
}

UINT16 BTM_ReadNumInqDbEntries() {
  UINT16 n = 0;
  for (auto& e : inq().inq_db) n = UINT16(n + (e.in_use ? 1 : 0));
  return n;
}

// ---- Visibility --------------------------------------------------------------
namespace {
// Both values count 0.625 ms slots, up to 0x1000 (2.56 s). A window equal to the interval is
// allowed and means continuous scanning.
bool scan_bounds_ok(UINT16 window, UINT16 interval) {
  return window >= BTM_SCAN_MIN_WIN && window <= BTM_SCAN_MAX && interval >= BTM_SCAN_MIN_INTERVAL &&
         interval <= BTM_SCAN_MAX && interval >= window;
}
}  // namespace

tBTM_STATUS BTM_SetDiscoverability(UINT16 inq_mode, UINT16 window, UINT16 interval) {
  if (inq_mode > BTM_GENERAL_DISCOVERABLE) return BTM_ILLEGAL_VALUE;
  if (btm_cb.devcb.state < 3) return BTM_DEV_RESET;
  // Zero asks for the default, so callers need not know the values.
  if (window == 0) window = BTM_DEFAULT_DISC_WINDOW;
  if (interval == 0) interval = BTM_DEFAULT_DISC_INTERVAL;
  BTM_LOG(TRACE_TYPE_API,
          "BTM_SetDiscoverability: mode %d [NonDisc-0, Lim-1, Gen-2], window 0x%04x, interval 0x%04x", inq_mode,
          window, interval);
  if (inq_mode != BTM_NON_DISCOVERABLE) {
    if (!scan_bounds_ok(window, interval)) return BTM_ILLEGAL_VALUE;
    LAP laps[2];
    UINT8 n = 0;
    // Limited mode answers to both access codes, limited first (n = 2); general mode answers to
    // the general code only (n = 1).
    if (inq_mode == BTM_LIMITED_DISCOVERABLE) std::memcpy(laps[n++], kLimitedInqLap, sizeof(LAP));
    std::memcpy(laps[n++], kGeneralInqLap, sizeof(LAP));
    if (!btsnd_hcic_write_cur_iac_lap(n, laps)) return BTM_NO_RESOURCES;
  }
  if (window != inq().inq_scan_window || interval != inq().inq_scan_period) {
    if (!btsnd_hcic_write_inqscan_cfg(interval, window)) return BTM_NO_RESOURCES;
    inq().inq_scan_window = window;
    inq().inq_scan_period = interval;
  }
  // One command sets both scans, bit 0 for inquiry scan and bit 1 for page scan. The page bit is
  // rebuilt from connectable_mode, or this call would make the device unconnectable. Discoverable
  // and connectable together give 0x03.
  UINT8 scan = 0;
  if (inq_mode != BTM_NON_DISCOVERABLE) scan |= 0x01;
  if (inq().connectable_mode & BTM_CONNECTABLE) scan |= 0x02;
  if (!btsnd_hcic_write_scan_enable(scan)) return BTM_NO_RESOURCES;
  inq().discoverable_mode = UINT16((inq().discoverable_mode & ~0x0003) | (inq_mode & 0x0003));
  const UINT8* dc = BTM_ReadDeviceClass();
  bool limited_bit = (dc[1] & 0x20) != 0;
  bool is_limited = inq_mode == BTM_LIMITED_DISCOVERABLE;
  // Bit 0x20 of the middle byte is the class of device's limited discoverable bit. The class is
  // rewritten only when that bit disagrees with the new mode: leaving limited mode turns 0x22 into
  // 0x02.
  if (limited_bit != is_limited) {
    DEV_CLASS cod = {dc[0], dc[1], dc[2]};
    if (is_limited)
      cod[1] |= 0x20;
    else
      cod[1] = UINT8(cod[1] & ~0x20);
    cod[2] = UINT8(cod[2] & 0xFC);
    BTM_SetDeviceClass(cod);
  }
  return BTM_SUCCESS;
}

tBTM_STATUS BTM_SetConnectability(UINT16 page_mode, UINT16 window, UINT16 interval) {
  if (page_mode > BTM_CONNECTABLE) return BTM_ILLEGAL_VALUE;
  if (btm_cb.devcb.state < 3) return BTM_DEV_RESET;
  if (window == 0) window = BTM_DEFAULT_SCAN_WIN;
  if (interval == 0) interval = BTM_DEFAULT_SCAN_INTERVAL;
  BTM_LOG(TRACE_TYPE_API, "BTM_SetConnectability: mode %d [NonConn-0, Conn-1], window 0x%04x, interval 0x%04x",
          page_mode, window, interval);
  if (page_mode == BTM_CONNECTABLE && !scan_bounds_ok(window, interval)) return BTM_ILLEGAL_VALUE;
  if (window != inq().page_scan_window || interval != inq().page_scan_period) {
    inq().page_scan_window = window;
    inq().page_scan_period = interval;
    if (!btsnd_hcic_write_pagescan_cfg(interval, window)) return BTM_NO_RESOURCES;
  }
  UINT8 scan = 0;
  if (page_mode == BTM_CONNECTABLE) scan |= 0x02;
  // Keeps the inquiry scan as BTM_SetDiscoverability left it, since the command below replaces
  // both bits.
  if (inq().discoverable_mode & 0x0003) scan |= 0x01;
  if (!btsnd_hcic_write_scan_enable(scan)) return BTM_NO_RESOURCES;
  inq().connectable_mode = UINT16((inq().connectable_mode & ~0x0001) | page_mode);
  return BTM_SUCCESS;
}

// Either pointer may be null when the caller wants only the mode.
UINT16 BTM_ReadDiscoverability(UINT16* p_window, UINT16* p_interval) {
  if (p_window) *p_window = inq().inq_scan_window;
  if (p_interval) *p_interval = inq().inq_scan_period;
  return inq().discoverable_mode;
}

UINT16 BTM_ReadConnectability(UINT16* p_window, UINT16* p_interval) {
  if (p_window) *p_window = inq().page_scan_window;
  if (p_interval) *p_interval = inq().page_scan_period;
  return inq().connectable_mode;
}

namespace {
// Shared by inquiry and page scan. Asking for the current type succeeds without a command, even
// when the device is down. stored refers to the field in the inquiry record and changes only after
// the command was sent.
tBTM_STATUS set_scan_type(UINT16 type, UINT8 feature_mask, UINT16& stored, BOOLEAN (*send)(UINT8)) {
  if (type > 1) return BTM_ILLEGAL_VALUE;
  if (!(features()[3] & feature_mask)) return BTM_MODE_UNSUPPORTED;
  if (type == stored) return BTM_SUCCESS;
  if (!device_up()) return BTM_WRONG_MODE;
  if (!send(UINT8(type))) return BTM_NO_RESOURCES;
  stored = type;
  return BTM_SUCCESS;
}
}  // namespace

tBTM_STATUS BTM_SetInquiryScanType(UINT16 scan_type) {
  return set_scan_type(scan_type, 0x10, inq().inq_scan_type, btsnd_hcic_write_inqscan_type);
}

tBTM_STATUS BTM_SetPageScanType(UINT16 scan_type) {
  return set_scan_type(scan_type, 0x20, inq().page_scan_type, btsnd_hcic_write_pagescan_type);
}

// RSSI and extended results each need their feature bit in the controller; the standard mode needs
// none.
tBTM_STATUS BTM_SetInquiryMode(UINT8 mode) {
  if (mode > BTM_INQ_RESULT_EXTENDED) return BTM_ILLEGAL_VALUE;
  if (mode == BTM_INQ_RESULT_WITH_RSSI && !(features()[3] & 0x40)) return BTM_MODE_UNSUPPORTED;
  if (mode == BTM_INQ_RESULT_EXTENDED && !(features()[6] & 0x01)) return BTM_MODE_UNSUPPORTED;
  if (!device_up()) return BTM_WRONG_MODE;
  return btsnd_hcic_write_inquiry_mode(mode) ? BTM_SUCCESS : BTM_NO_RESOURCES;
}

tBTM_STATUS BTM_WriteInquiryTxPower(INT8 tx_power) {
  if (tx_power < -70 || tx_power > 20) return BTM_ILLEGAL_VALUE;
  return btsnd_hcic_write_inq_tx_power(tx_power) ? BTM_SUCCESS : BTM_NO_RESOURCES;
}

tBTM_STATUS BTM_ReadInquiryRspTxPower(tBTM_CMPL_CB* p_cb) {
  tBTM_DEVCB& d = btm_cb.devcb;
  // The stored callback doubles as the busy mark, so one read can be outstanding at a time.
  if (d.p_txpwer_cmpl_cb) return BTM_BUSY;
  btu_start_timer(&d.txpwer_timer, BTU_TTYPE_BTM_ACL, 3);
  d.p_txpwer_cmpl_cb = p_cb;
  // Timer and callback are set before sending and must both be undone on failure, or later reads
  // would return BTM_BUSY.
  if (!btsnd_hcic_read_inq_tx_power()) {
    d.p_txpwer_cmpl_cb = nullptr;
    btu_stop_timer(&d.txpwer_timer);
    return BTM_NO_RESOURCES;
  }
  return BTM_CMD_STARTED;
}

void btm_read_linq_tx_power_complete(UINT8* p) {
  tBTM_DEVCB& d = btm_cb.devcb;
  btu_stop_timer(&d.txpwer_timer);
  tBTM_CMPL_CB* cb = d.p_txpwer_cmpl_cb;
  d.p_txpwer_cmpl_cb = nullptr;
  // With no callback stored, nobody is waiting for this answer and it is dropped.
  if (cb == nullptr) return;
  tBTM_INQ_TXPWR_RESULTS res{};
  res.hci_status = p[0];
  if (res.hci_status == 0) {
    res.status = BTM_SUCCESS;
    res.tx_power = INT8(p[1]);
  } else {
    res.status = BTM_ERR_PROCESSING;
  }
  BTM_LOG(TRACE_TYPE_EVENT, "BTM INQ TX POWER Complete: tx_power %d, hci status 0x%02x", res.tx_power,
          res.hci_status);
  cb(&res);
}

// ---- Simple pairing -----------------------------------------------------------------
void btm_inq_stop_on_ssp() {
  // btm_inq_db_init sets no_inc_ssp to 0, so unless it is changed, pairing leaves inquiries alone.
  if (!inq().no_inc_ssp) return;
  if (inq().state == BTM_INQ_ACTIVE_STATE) {
    if (inq().inq_active & BTM_PERIODIC_INQUIRY_ACTIVE)
      BTM_CancelPeriodicInquiry();
    else if (inq().inq_active & (BTM_GENERAL_INQUIRY_ACTIVE | BTM_LIMITED_INQUIRY_ACTIVE))
      btsnd_hcic_inq_cancel();
  }
  // Set even when no inquiry runs: it blocks new ones, and makes initiate_inquiry give up one that
  // is still in its filter step.
  inq().inq_active |= BTM_SSP_INQUIRY_ACTIVE;
}

void btm_inq_clear_ssp() { inq().inq_active = UINT8(inq().inq_active & ~BTM_SSP_INQUIRY_ACTIVE); }

// ---- Remote names ---------------------------------------------------------------------
tBTM_STATUS BTM_ReadRemoteDeviceName(const UINT8* remote_bda, tBTM_CMPL_CB* p_cb) {
  BTM_LOG(TRACE_TYPE_API, "BTM_ReadRemoteDeviceName: bd addr [%02x%02x%02x%02x%02x%02x]", remote_bda[0],
          remote_bda[1], remote_bda[2], remote_bda[3], remote_bda[4], remote_bda[5]);
  return btm_initiate_rem_name(remote_bda, BTM_InqDbRead(remote_bda), BTM_RMT_NAME_APP, BTM_EXT_RMT_NAME_TIMEOUT,
                               p_cb);
}

tBTM_STATUS btm_initiate_rem_name(const UINT8* remote_bda, tBTM_INQ_INFO* p_cur, UINT8 origin, UINT32 timeout,
                                  tBTM_CMPL_CB* p_cb) {
  if (!device_up()) return BTM_WRONG_MODE;
  // A request from security is only sent: the timeout and callback are not used, and it neither
  // checks nor sets remname_active, so it can go out beside an application request.
  if (origin == BTM_RMT_NAME_SEC)
    return btsnd_hcic_rmt_name_req(remote_bda, HCI_PAGE_SCAN_REP_MODE_R1, 0, 0) ? BTM_CMD_STARTED
                                                                                : BTM_NO_RESOURCES;
  if (origin != BTM_RMT_NAME_APP) return BTM_ILLEGAL_VALUE;
  if (inq().remname_active) return BTM_BUSY;
  inq().p_remname_cmpl_cb = p_cb;
  std::memcpy(inq().remname_bda, remote_bda, BD_ADDR_LEN);
  btu_start_timer(&inq().rmt_name_timer_ent, BTU_TTYPE_BTM_RMT_NAME, timeout);
  BOOLEAN sent;
  // Scan mode and clock offset from the inquiry help the controller reach the device faster.
  // Without them it pages with mode R1 and clock offset 0, whose valid bit is clear.
  if (p_cur) {
    const tBTM_INQ_RESULTS& r = p_cur->results;
    sent = btsnd_hcic_rmt_name_req(remote_bda, r.page_scan_rep_mode, r.page_scan_mode,
                                   UINT16(r.clock_offset | 0x8000));
  } else {
    sent = btsnd_hcic_rmt_name_req(remote_bda, HCI_PAGE_SCAN_REP_MODE_R1, 0, 0);
  }
  if (!sent) return BTM_NO_RESOURCES;
  inq().remname_active = TRUE;
  return BTM_CMD_STARTED;
}

// Only asks the controller to cancel. The request stays active, and its callback waits until
// finish_rem_name runs.
tBTM_STATUS BTM_CancelRemoteDeviceName() {
  BTM_LOG(TRACE_TYPE_API, "BTM_CancelRemoteDeviceName()");
  if (!inq().remname_active) return BTM_WRONG_MODE;
  return btsnd_hcic_rmt_name_req_cancel(inq().remname_bda) ? BTM_CMD_STARTED : BTM_NO_RESOURCES;
}

void btm_process_remote_name(const UINT8* bda, const UINT8* bdn, UINT16 evt_len, UINT8 hci_status) {
  if (bda == nullptr) {
    BTM_LOG(TRACE_TYPE_ERROR, "btm_process_remote_name() got NULL BDA");
    return;
  }
  const UINT8* s = inq().remname_bda;
  BTM_LOG(TRACE_TYPE_EVENT, "BDA %02x:%02x:%02x:%02x:%02x:%02x", bda[0], bda[1], bda[2], bda[3], bda[4], bda[5]);
  BTM_LOG(TRACE_TYPE_EVENT, "Inquire BDA %02x:%02x:%02x:%02x:%02x:%02x", s[0], s[1], s[2], s[3], s[4], s[5]);
  // Names for other addresses, such as those security asked for, are not the application's answer
  // and leave its request pending.
  if (!inq().remname_active || std::memcmp(bda, s, BD_ADDR_LEN) != 0) return;
  if (hci_status != 0)
    finish_rem_name(BTM_FAILED, nullptr, 0);
  else
    finish_rem_name(BTM_SUCCESS, bdn, evt_len);
}

void btm_inq_rmt_name_failed() {
  BTM_LOG(TRACE_TYPE_ERROR, "btm_inq_rmt_name_failed()  remname_active=%d", inq().remname_active);
  if (inq().remname_active) finish_rem_name(BTM_FAILED, nullptr, 0);
  // Security is told as well, with a null address because no particular device is known here, so
  // that a pairing waiting for a name can go on.
  btm_sec_rmt_name_request_complete(nullptr, nullptr, 0, HCI_ERR_UNSPECIFIED);
}
