// GAP device services: the device manager's inquiry, discovery, naming,
// mode and class services under GAP's status numbers, with two
// information blocks for the asynchronous ones, the search for a
// device's address by its name over the inquiry database, and the
// security pass-throughs.
#include <cstring>

#include "stack/gap/gap_int.h"

tGAP_CB gap_cb;

namespace {

tGAP_INFO* allocate_cb() {
  for (tGAP_INFO& b : gap_cb.blk)
    if (!b.in_use) {
      UINT8 index = b.index;
      b = tGAP_INFO{};
      b.index = index;
      b.in_use = TRUE;
      return &b;
    }
  return nullptr;
}

void free_cb(tGAP_INFO* b) {
  b->in_use = FALSE;
  b->gap_cback = nullptr;
}

void btm_cback(UINT16 index, void* p_data) {
  tGAP_INFO& b = gap_cb.blk[index];
  if (!b.in_use) return;
  UINT16 event = b.event;
  tGAP_INQ_CMPL inq{};
  void* data = p_data;
  if (event == GAP_EVT_DISCOVERY_COMPLETE) {
    UINT16 s = p_data ? *static_cast<UINT16*>(p_data) : 0;
    if (s)
      GAP_TRACE_EVENT("   GAP Discovery Complete Event(SDP Result: 0x%04x)", s);
    else
      GAP_TRACE_EVENT("   GAP Discovery Successfully Completed");
  } else if (event == GAP_EVT_REM_NAME_COMPLETE) {
    auto* n = static_cast<tBTM_REMOTE_DEV_NAME*>(p_data);
    if (n) {
      n->status = tBTM_STATUS(gap_convert_btm_status(n->status));
      GAP_TRACE_EVENT("   GAP Remote Name Complete Event (status 0x%04x)", n->status);
    }
  } else if (event == GAP_EVT_INQUIRY_COMPLETE) {
    auto* c = static_cast<tBTM_INQUIRY_CMPL*>(p_data);
    inq.status = (c && c->status == BTM_SUCCESS) ? UINT16(GAP_SUCCESS) : UINT16(GAP_ERR_PROCESSING);
    inq.num_results = c ? c->num_resp : 0;
    GAP_TRACE_EVENT("   GAP Inquiry Complete Event (Status 0x%04x, Result(s) %d)", inq.status, inq.num_results);
    data = &inq;
  }
  tGAP_CALLBACK* cb = b.gap_cback;
  free_cb(&b);
  if (cb) cb(event, data);
}

void gap_btm_cback0(void* p) { btm_cback(0, p); }
void gap_btm_cback1(void* p) { btm_cback(1, p); }

// Runs one asynchronous operation on a fresh block.
template <typename Start>
UINT16 run_op(UINT16 kind, tGAP_CALLBACK* cb, UINT32 param, Start start) {
  tGAP_INFO* b = allocate_cb();
  if (b == nullptr) return GAP_ERR_NO_CTRL_BLK;
  b->event = kind;
  b->gap_cback = cb;
  b->gap_inq_rslt_parm = param;
  UINT16 r = gap_convert_btm_status(start(gap_cb.btm_cback[b->index]));
  if (r != GAP_CMD_INITIATED) free_cb(b);
  return r;
}

void find_addr_done(UINT16 status, const UINT8* bd_addr) {
  tGAP_FINDADDR_CB& f = gap_cb.findaddr_cb;
  f.results.status = status;
  if (bd_addr) std::memcpy(f.results.bd_addr, bd_addr, BD_ADDR_LEN);
  tGAP_CALLBACK* cb = f.p_cback;
  f.p_cback = nullptr;
  f.in_use = FALSE;
  if (cb) cb(GAP_EVT_FIND_ADDR_COMPLETE, &f.results);
}

// Asks the current inquiry database entry for its name; ends the search
// when there is none or the request is refused.
void ask_name() {
  tGAP_FINDADDR_CB& f = gap_cb.findaddr_cb;
  if (f.p_cur_inq == nullptr) {
    find_addr_done(GAP_EOINQDB, nullptr);
    return;
  }
  tBTM_STATUS s = BTM_ReadRemoteDeviceName(f.p_cur_inq->results.remote_bd_addr, gap_find_addr_name_cb);
  if (s != BTM_CMD_STARTED) find_addr_done(gap_convert_btm_status(s), nullptr);
}

}  // namespace

UINT16 gap_convert_btm_status(tBTM_STATUS s) {
  switch (s) {
    case 0: return GAP_SUCCESS;
    case 1: return GAP_CMD_INITIATED;
    case 2: return GAP_ERR_BUSY;
    case 4:
    case 5: return GAP_ERR_ILL_PARM;
    case 6: return GAP_DEVICE_NOT_UP;
    case 7: return GAP_BAD_BD_ADDR;
    case 8: return GAP_ERR_TIMEOUT;
    default: return GAP_ERR_PROCESSING;
  }
}

void GAP_Init() {
  gap_cb = tGAP_CB{};
  gap_cb.trace_level = 2;
  gap_cb.btm_cback[0] = gap_btm_cback0;
  gap_cb.btm_cback[1] = gap_btm_cback1;
  for (UINT8 i = 0; i < GAP_MAX_BLOCKS; ++i) gap_cb.blk[i].index = i;
  gap_conn_init();
}

UINT8 GAP_SetTraceLevel(UINT8 new_level) {
  if (new_level != 0xFF) gap_cb.trace_level = new_level;
  return gap_cb.trace_level;
}

UINT16 GAP_ReadLocalDeviceInfo() { return GAP_ERR_NOT_SUPPORTED; }

UINT16 GAP_StartInquiry(tBTM_INQ_PARMS* p, UINT32 param, tGAP_CALLBACK* p_results_cb) {
  if (p == nullptr) return GAP_ERR_ILL_PARM;
  if (p->mode > BTM_LIMITED_INQUIRY) return GAP_ERR_ILL_MODE;
  if (p->duration < 1 || p->duration > 48) return GAP_ERR_ILL_INQ_TIME;
  return run_op(GAP_EVT_INQUIRY_COMPLETE, p_results_cb, param,
                [&](tBTM_CMPL_CB* cb) { return BTM_StartInquiry(p, gap_inq_results_cb, cb); });
}

UINT16 GAP_StartPeriodicInquiry(tBTM_INQ_PARMS* p, UINT16 min_time, UINT16 max_time, UINT32 param) {
  if (p == nullptr) return GAP_ERR_ILL_PARM;
  if (p->mode > BTM_LIMITED_INQUIRY) return GAP_ERR_ILL_MODE;
  if (p->duration < 1 || p->duration > 48 || p->duration >= min_time || min_time < 2 || min_time == 0xFFFF ||
      min_time >= max_time || max_time < 3)
    return GAP_ERR_ILL_INQ_TIME;
  return run_op(GAP_EVT_INQUIRY_COMPLETE, nullptr, param, [&](tBTM_CMPL_CB*) {
    return BTM_SetPeriodicInquiryMode(p, max_time, min_time, gap_inq_results_cb);
  });
}

static UINT16 cancel_inquiry(tBTM_STATUS (*cancel)()) {
  UINT16 r = gap_convert_btm_status(cancel());
  for (tGAP_INFO& b : gap_cb.blk)
    if (b.in_use && b.event == GAP_EVT_INQUIRY_COMPLETE) {
      free_cb(&b);
      return r;
    }
  return GAP_ERR_NO_CTRL_BLK;
}

UINT16 GAP_CancelInquiry() { return cancel_inquiry(BTM_CancelInquiry); }
UINT16 GAP_CancelPeriodicInquiry() { return cancel_inquiry(BTM_CancelPeriodicInquiry); }

UINT16 GAP_GetFirstInquiryResult(tBTM_INQ_RESULTS* p_results) {
  gap_cb.cur_inqptr = BTM_InqFirstResult();
  if (gap_cb.cur_inqptr != nullptr) {
    *p_results = gap_cb.cur_inqptr->results;
    return GAP_SUCCESS;
  }
  GAP_TRACE_DEBUG("GAP_FirstInqResults:  No BD_ADDRs Found");
  *p_results = tBTM_INQ_RESULTS{};
  return GAP_EOINQDB;
}

UINT16 GAP_GetNextInquiryResult(tBTM_INQ_RESULTS* p_results) {
  if (gap_cb.cur_inqptr == nullptr) return GAP_GetFirstInquiryResult(p_results);
  gap_cb.cur_inqptr = BTM_InqNextResult(gap_cb.cur_inqptr);
  if (gap_cb.cur_inqptr != nullptr) {
    *p_results = gap_cb.cur_inqptr->results;
    return GAP_SUCCESS;
  }
  GAP_TRACE_DEBUG("GAP_NextInqResults:  No BD_ADDRs Found");
  *p_results = tBTM_INQ_RESULTS{};
  return GAP_EOINQDB;
}

UINT16 GAP_StartDiscovery(tGAP_CALLBACK* p_callback) {
  return run_op(GAP_EVT_DISCOVERY_COMPLETE, p_callback, 0,
                [&](tBTM_CMPL_CB* cb) { return BTM_StartDiscovery(cb, nullptr); });
}

void GAP_SetDiscoveryParams(UINT16 num_uuid, const tSDP_UUID_VALUE* p_uuid_list, UINT16 num_attr,
                            const UINT16* p_attr_list) {
  BTM_SetDiscoveryParams(num_uuid, p_uuid_list, num_attr, p_attr_list);
}

UINT16 GAP_GetRemoteDeviceName(const BD_ADDR addr, tGAP_CALLBACK* callback) {
  return run_op(GAP_EVT_REM_NAME_COMPLETE, callback, 0,
                [&](tBTM_CMPL_CB* cb) { return BTM_ReadRemoteDeviceName(addr, cb); });
}

UINT16 GAP_SetConnectableMode(UINT16 mode, UINT16 duration, UINT16 interval) {
  return gap_convert_btm_status(BTM_SetConnectability(mode, duration, interval));
}

UINT16 GAP_SetDiscoverableMode(UINT16 mode, UINT16 duration, UINT16 interval) {
  return gap_convert_btm_status(BTM_SetDiscoverability(mode, duration, interval));
}

UINT16 GAP_ReadConnectableMode(UINT16* duration, UINT16* interval) { return BTM_ReadConnectability(duration, interval); }
UINT16 GAP_ReadDiscoverableMode(UINT16* duration, UINT16* interval) {
  return BTM_ReadDiscoverability(duration, interval);
}

UINT16 GAP_SetPairableMode(UINT16 mode, BOOLEAN connect_only_pairable) {
  if (mode == 1) {
    UINT16 r = gap_convert_btm_status(BTM_SetConnectability(BTM_CONNECTABLE, 0, 0));
    if (r == GAP_SUCCESS) BTM_SetPairableMode(TRUE, connect_only_pairable);
    return r;
  }
  if (mode == 0) {
    BTM_SetPairableMode(FALSE, connect_only_pairable);
    return GAP_SUCCESS;
  }
  GAP_TRACE_ERROR("GAP_SetPairableMode: illegal mode %d", mode);
  return GAP_ERR_ILL_MODE;
}

UINT16 GAP_ReadDeviceClass(tGAP_COD* p_cod) {
  const UINT8* d = BTM_ReadDeviceClass();
  p_cod->minor = UINT8(d[2] & 0xFC);
  p_cod->major = UINT8(d[1] & 0x1F);
  p_cod->service = UINT16((d[0] << 8) | (d[1] & 0xE0));
  return GAP_SUCCESS;
}

UINT16 GAP_SetDeviceClass(tGAP_COD* p_cod, UINT8 cmd) {
  tGAP_COD cur{};
  GAP_ReadDeviceClass(&cur);
  switch (cmd) {
    case GAP_SET_COD_MAJOR_MINOR:
      cur.major = p_cod->major;
      cur.minor = p_cod->minor;
      break;
    case GAP_SET_COD_SERVICE_CLASS:
      p_cod->service &= 0xFFE0;
      cur.service = UINT16(cur.service | p_cod->service);
      break;
    case GAP_CLR_COD_SERVICE_CLASS:
      p_cod->service &= 0xFFE0;
      cur.service = UINT16(cur.service & ~p_cod->service);
      break;
    case GAP_SET_COD_ALL:
      p_cod->service &= 0xFFE0;
      cur.service = UINT16(cur.service | p_cod->service);
      cur.major = p_cod->major;
      cur.minor = p_cod->minor;
      break;
    case GAP_INIT_COD:
      cur = *p_cod;
      break;
    default: return GAP_ERR_ILL_PARM;
  }
  DEV_CLASS dc;
  dc[0] = UINT8(cur.service >> 8);
  dc[1] = UINT8((cur.service & 0xE0) | (cur.major & 0x1F));
  dc[2] = UINT8(cur.minor & 0xFC);
  return gap_convert_btm_status(BTM_SetDeviceClass(dc));
}

void gap_inq_results_cb(tBTM_INQ_RESULTS* p, UINT8*) {
  if (p != nullptr) {
    GAP_TRACE_DEBUG("GAP Inquiry Results Callback (bdaddr [%02x%02x%02x%02x%02x%02x])", p->remote_bd_addr[0],
                    p->remote_bd_addr[1], p->remote_bd_addr[2], p->remote_bd_addr[3], p->remote_bd_addr[4],
                    p->remote_bd_addr[5]);
    GAP_TRACE_DEBUG("                             (COD [%02x%02x%02x], clkoff 0x%04x)", p->dev_class[0],
                    p->dev_class[1], p->dev_class[2], p->clock_offset);
  }
  for (tGAP_INFO& b : gap_cb.blk)
    if (b.in_use && b.event == GAP_EVT_INQUIRY_COMPLETE && b.gap_cback) b.gap_cback(GAP_EVT_INQUIRY_RESULTS, p);
}

UINT16 GAP_FindAddrByName(const char* p_name, tBTM_INQ_PARMS* p_inq_parms, tGAP_CALLBACK* p_addr_cb,
                          UINT8* p_bd_addr) {
  (void)p_bd_addr;  // no local name table: the answer always comes by inquiry
  tGAP_FINDADDR_CB& f = gap_cb.findaddr_cb;
  if (f.in_use) return GAP_ERR_BUSY;
  if (p_name == nullptr) return GAP_ERR_ILL_PARM;
  f.p_cback = p_addr_cb;
  f.p_cur_inq = nullptr;
  size_t n = strnlen(p_name, GAP_MAX_NAME_LEN);
  std::memcpy(f.devname, p_name, n);
  f.devname[n] = 0;
  tBTM_STATUS s = BTM_StartInquiry(p_inq_parms, nullptr, gap_find_addr_inq_cb);
  if (s == BTM_CMD_STARTED) f.in_use = TRUE;
  return gap_convert_btm_status(s);
}

void gap_find_addr_inq_cb(void* p) {
  tGAP_FINDADDR_CB& f = gap_cb.findaddr_cb;
  if (!f.in_use) return;
  auto* c = static_cast<tBTM_INQUIRY_CMPL*>(p);
  GAP_TRACE_DEBUG("   GAP: FindAddrByName Inq Cmpl Evt (Status 0x%04x, Result(s) %d)", c ? c->status : 0,
                  c ? c->num_resp : 0);
  if (c == nullptr || c->status != BTM_SUCCESS) {
    find_addr_done(gap_convert_btm_status(c ? c->status : BTM_ERR_PROCESSING), nullptr);
    return;
  }
  f.p_cur_inq = BTM_InqDbFirst();
  ask_name();
}

void gap_find_addr_name_cb(void* p) {
  tGAP_FINDADDR_CB& f = gap_cb.findaddr_cb;
  if (!f.in_use) return;
  auto* n = static_cast<tBTM_REMOTE_DEV_NAME*>(p);
  if (n == nullptr || n->status != BTM_SUCCESS) {
    UINT16 s = gap_convert_btm_status(n ? n->status : BTM_ERR_PROCESSING);
    GAP_TRACE_DEBUG("   GAP: FindAddrByName Rem Name Cmpl Evt (Status 0x%04x)", s);
    find_addr_done(s, nullptr);
    return;
  }
  GAP_TRACE_DEBUG("   GAP: FindAddrByName Rem Name Cmpl Evt (Status 0x%04x, Name [%s])", n->status, n->remote_bd_name);
  size_t want = std::strlen(f.devname);
  if (f.p_cur_inq != nullptr && strnlen(n->remote_bd_name, sizeof n->remote_bd_name) >= want &&
      std::memcmp(n->remote_bd_name, f.devname, want) == 0) {
    find_addr_done(GAP_SUCCESS, f.p_cur_inq->results.remote_bd_addr);
    return;
  }
  f.p_cur_inq = f.p_cur_inq ? BTM_InqDbNext(f.p_cur_inq) : nullptr;
  ask_name();
}

void GAP_AuthorizeRsp(const BD_ADDR bd_addr, UINT8 res, const UINT32* p_trusted_mask) {
  BTM_DeviceAuthorized(bd_addr, res, p_trusted_mask);
}

void GAP_PinRsp(const BD_ADDR bd_addr, UINT8 res, UINT8 pin_len, const UINT8* p_pin, const UINT32* trusted_mask) {
  BTM_PINCodeReply(bd_addr, res, pin_len, p_pin, trusted_mask);
}

BOOLEAN GAP_SecRegister(const tBTM_SEC_CALLBACKS* p_cb_info) { return BTM_SecRegister(p_cb_info); }

UINT16 GAP_Bond(const BD_ADDR bd_addr, UINT8 pin_len, const UINT8* p_pin, const UINT32* trusted_mask) {
  return gap_convert_btm_status(BTM_SecBond(bd_addr, pin_len, p_pin, trusted_mask));
}

void GAP_SetSecurityMode(UINT8 sec_mode) { BTM_SetSecurityMode(sec_mode); }
