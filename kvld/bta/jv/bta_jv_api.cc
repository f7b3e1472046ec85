// The JV module's API: requests posted to the stack task, and the direct
// functions that run in the caller's task.
#include <cstring>

#include "bta/jv/bta_jv_int.h"
#include "platform/log/kvl_trace.h"
#include "stack/btm/btm_api.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/gap/gap_api.h"
#include "stack/l2cap/l2c_api.h"
#include "stack/rfcomm/port_api.h"

namespace {

const tBTA_SYS_REG bta_jv_reg = {bta_jv_sm_execute, nullptr};

struct tBTA_JV_API_NONE {
  BT_HDR hdr;
};

// A zeroed request of size bytes with its event set; null when no buffer is free.
template <typename T>
T* jv_msg(UINT16 event, size_t size = sizeof(T)) {
  if (size > 0xFFFF - BT_HDR_SIZE) return nullptr;
  auto* p = static_cast<T*>(GKI_getbuf(UINT16(size)));
  if (p == nullptr) return nullptr;
  std::memset(static_cast<void*>(p), 0, size);
  p->hdr.event = event;
  return p;
}

tBTA_JV_STATUS post(void* p) {
  if (p == nullptr) return BTA_JV_FAILURE;
  bta_sys_sendmsg(p);
  return BTA_JV_SUCCESS;
}

tBTA_JV_STATUS post_bd_addr(UINT16 event, const BD_ADDR bd_addr) {
  auto* p = jv_msg<tBTA_JV_API_BD_ADDR>(event);
  if (p && bd_addr) bdcpy(p->bd_addr, bd_addr);
  return post(p);
}

// The record's attributes, copied behind the request so the caller's
// arrays may go as soon as the call returns.
tBTA_JV_STATUS post_record(UINT16 event, UINT32 handle, const UINT16* p_ids, const UINT8* const* p_values,
                           const UINT32* p_value_sizes, UINT16 array_len) {
  if (array_len && (p_ids == nullptr || p_values == nullptr || p_value_sizes == nullptr)) return BTA_JV_FAILURE;
  size_t values = 0;
  for (UINT16 i = 0; i < array_len; ++i) {
    if (p_value_sizes[i] && p_values[i] == nullptr) return BTA_JV_FAILURE;
    values += p_value_sizes[i];
    if (values > 0xFFFF) return BTA_JV_FAILURE;
  }
  size_t head = (sizeof(tBTA_JV_API_CREATE_RECORD) + 7) & ~size_t(7);
  size_t size = head + array_len * (sizeof(UINT32) + sizeof(UINT16)) + values;
  auto* p = jv_msg<tBTA_JV_API_CREATE_RECORD>(event, size);
  if (p == nullptr) return BTA_JV_FAILURE;
  UINT8* base = reinterpret_cast<UINT8*>(p) + head;
  auto* sizes = reinterpret_cast<UINT32*>(base);
  auto* ids = reinterpret_cast<UINT16*>(base + array_len * sizeof(UINT32));
  UINT8* vals = base + array_len * (sizeof(UINT32) + sizeof(UINT16));
  p->handle = handle;
  p->array_len = array_len;
  p->ids = ids;
  p->sizes = sizes;
  p->values = vals;
  for (UINT16 i = 0; i < array_len; ++i) {
    sizes[i] = p_value_sizes[i];
    ids[i] = p_ids[i];
    if (p_value_sizes[i]) std::memcpy(vals, p_values[i], p_value_sizes[i]);
    vals += p_value_sizes[i];
  }
  return post(p);
}

tBTA_JV_L2C_CB* l2c_in_use(UINT32 handle) {
  if (handle >= BTA_JV_MAX_L2C_CONN || bta_jv_cb.l2c_cb[handle].p_cback == nullptr) return nullptr;
  return &bta_jv_cb.l2c_cb[handle];
}

// Reads into the caller's buffer now and reports evt to the socket.
tBTA_JV_STATUS l2cap_read(tBTA_JV_EVT evt, UINT32 handle, UINT32 req_id, UINT8* p_data, UINT16 len) {
  tBTA_JV_L2CAP_CBACK* p_cback = nullptr;
  tBTA_JV_L2CAP_READ r{};
  tBTA_JV_API_L2CAP_CLOSE* p_close = nullptr;
  {
    tBTA_JV_LOCK lock;
    tBTA_JV_L2C_CB* p_cb = l2c_in_use(handle);
    if (p_cb == nullptr) return BTA_JV_FAILURE;
    p_cback = p_cb->p_cback;
    r.status = BTA_JV_FAILURE;
    r.handle = handle;
    r.req_id = req_id;
    r.p_data = p_data;
    if (p_cb->state == BTA_JV_ST_PEER_CLOSED) {
      // The peer has closed: what it sent before is read from the block;
      // once it is all read, the close is reported (in the stack task).
      if (p_data != nullptr && p_cb->rx_q_size != 0) {
        r.len = bta_jv_read_held(p_cb, p_data, len);
        r.status = BTA_JV_SUCCESS;
        if (r.len != 0) p_cb->last_read = GKI_get_tick_count();  // the stack task's wait goes on from here
        if (evt == BTA_JV_L2CAP_RECEIVE_EVT) bta_jv_read_held(p_cb, nullptr, 0xFFFF);
      }
      if (p_cb->rx_q_size == 0 && p_cb->rx_q.count == 0) {
        p_close = jv_msg<tBTA_JV_API_L2CAP_CLOSE>(BTA_JV_API_L2CAP_CLOSE_EVT);
        if (p_close) {  // else the next read tries again
          p_close->handle = handle;
          p_close->p_cb = p_cb;
          p_cb->state = BTA_JV_ST_NONE;
        }
      }
    } else if (p_cb->state == BTA_JV_ST_NONE) {
      return BTA_JV_FAILURE;  // its close is on the way; GAP may have given the handle to another channel
    } else if (p_data != nullptr && GAP_ConnReadData(UINT16(handle), p_data, len, &r.len) == GAP_SUCCESS) {
      r.status = BTA_JV_SUCCESS;
      if (evt == BTA_JV_L2CAP_RECEIVE_EVT) {
        UINT32 left = 0;
        UINT16 n = 0;
        while (GAP_GetRxQueueCnt(UINT16(handle), &left) == GAP_SUCCESS && left > 0) {
          if (GAP_ConnReadData(UINT16(handle), nullptr, UINT16(left > 0xFFFF ? 0xFFFF : left), &n) != GAP_SUCCESS ||
              n == 0)
            break;
        }
      }
    }
  }
  tBTA_JV d{};
  d.l2c_read = r;
  p_cback(evt, &d);
  if (p_close) post(p_close);
  return BTA_JV_SUCCESS;
}

BOOLEAN sec_flag(const BD_ADDR bd_addr, UINT8 mask) {
  UINT8 flags = 0;
  if (!BTM_GetSecurityFlags(bd_addr, &flags)) return FALSE;
  return (flags & mask) != 0;
}

}  // namespace

tBTA_JV_STATUS BTA_JvEnable(tBTA_JV_DM_CBACK* p_cback) {
  APPL_TRACE_API("BTA_JvEnable");
  if (p_cback == nullptr || bta_sys_is_register(BTA_ID_JV)) {
    APPL_TRACE_ERROR("JVenable fails");
    return BTA_JV_FAILURE;
  }
  auto* p = jv_msg<tBTA_JV_API_ENABLE>(BTA_JV_API_ENABLE_EVT);
  if (p == nullptr) return BTA_JV_FAILURE;
  {
    tBTA_JV_LOCK lock;
    bta_jv_cb = tBTA_JV_CB{};
    bta_sys_register(BTA_ID_JV, &bta_jv_reg);
  }
  p->p_cback = p_cback;
  return post(p);
}

void BTA_JvDisable() {
  APPL_TRACE_API("BTA_JvDisable");
  bta_sys_deregister(BTA_ID_JV);
  post(jv_msg<tBTA_JV_API_NONE>(BTA_JV_API_DISABLE_EVT));
}

BOOLEAN BTA_JvIsEnable() { return bta_sys_is_register(BTA_ID_JV); }

tBTA_JV_STATUS BTA_JvSetDiscoverability(UINT16 disc_mode) {
  APPL_TRACE_API("BTA_JvSetDiscoverability");
  auto* p = jv_msg<tBTA_JV_API_SET_DISCOVERABILITY>(BTA_JV_API_SET_DISCOVERABILITY_EVT);
  if (p) p->disc_mode = disc_mode;
  return post(p);
}

tBTA_JV_STATUS BTA_JvGetLocalDeviceAddr() {
  APPL_TRACE_API("BTA_JvGetLocalDeviceAddr");
  return post(jv_msg<tBTA_JV_API_NONE>(BTA_JV_API_GET_LOCAL_DEVICE_ADDR_EVT));
}

tBTA_JV_STATUS BTA_JvGetLocalDeviceName() {
  APPL_TRACE_API("BTA_JvGetLocalDeviceName");
  return post(jv_msg<tBTA_JV_API_NONE>(BTA_JV_API_GET_LOCAL_DEVICE_NAME_EVT));
}

tBTA_JV_STATUS BTA_JvGetRemoteDeviceName(const BD_ADDR bd_addr) {
  APPL_TRACE_API("BTA_JvGetRemoteDeviceName");
  return post_bd_addr(BTA_JV_API_GET_REMOTE_DEVICE_NAME_EVT, bd_addr);
}

tBTA_JV_STATUS BTA_JvSetServiceClass(UINT32 service_class) {
  APPL_TRACE_API("BTA_JvSetServiceClass");
  auto* p = jv_msg<tBTA_JV_API_SET_SERVICE_CLASS>(BTA_JV_API_SET_SERVICE_CLASS_EVT);
  if (p) p->service_class = service_class;
  return post(p);
}

tBTA_JV_STATUS BTA_JvSetEncryption(const BD_ADDR bd_addr) {
  APPL_TRACE_API("BTA_JvSetEncryption");
  return post_bd_addr(BTA_JV_API_SET_ENCRYPTION_EVT, bd_addr);
}

tBTA_JV_STATUS BTA_JvGetSCN() {
  APPL_TRACE_API("BTA_JvGetSCN");
  return post(jv_msg<tBTA_JV_API_NONE>(BTA_JV_API_GET_SCN_EVT));
}

UINT8 BTA_JvReserveSCN(UINT8 want, BOOLEAN* p_dynamic) {
  APPL_TRACE_API("BTA_JvReserveSCN");
  tBTA_JV_LOCK lock;
  UINT8 scn = 0;
  *p_dynamic = FALSE;
  if (want >= 1 && want <= BTA_JV_MAX_SCN && BTM_TryAllocateSCN(want)) {
    scn = want;
  } else {
    scn = BTM_AllocateSCN();
    *p_dynamic = TRUE;
  }
  if (scn < 1 || scn > BTA_JV_MAX_SCN) {
    if (scn) BTM_FreeSCN(scn);
    return 0;
  }
  bta_jv_cb.scn[scn - 1] = TRUE;
  return scn;
}

tBTA_JV_STATUS BTA_JvFreeSCN(UINT8 scn) {
  APPL_TRACE_API("BTA_JvFreeSCN");
  auto* p = jv_msg<tBTA_JV_API_FREE_SCN>(BTA_JV_API_FREE_SCN_EVT);
  if (p) p->scn = scn;
  return post(p);
}

tBTA_JV_STATUS BTA_JvStartDiscovery(const BD_ADDR bd_addr, UINT16 num_uuid, const tSDP_UUID_VALUE* p_uuid_list,
                                    UINT16 num_attr, const UINT16* p_attr_list) {
  APPL_TRACE_API("BTA_JvStartDiscovery");
  if (bd_addr == nullptr || num_uuid > BTA_JV_MAX_UUIDS || num_attr > BTA_JV_MAX_ATTRS ||
      (num_uuid && p_uuid_list == nullptr) || (num_attr && p_attr_list == nullptr))
    return BTA_JV_FAILURE;
  auto* p = jv_msg<tBTA_JV_API_START_DISCOVERY>(BTA_JV_API_START_DISCOVERY_EVT);
  if (p == nullptr) return BTA_JV_FAILURE;
  bdcpy(p->bd_addr, bd_addr);
  p->num_uuid = num_uuid;
  for (UINT16 i = 0; i < num_uuid; ++i) p->uuid_list[i] = p_uuid_list[i];
  p->num_attr = num_attr;
  for (UINT16 i = 0; i < num_attr; ++i) p->attr_list[i] = p_attr_list[i];
  return post(p);
}

tBTA_JV_STATUS BTA_JvCancelDiscovery() {
  APPL_TRACE_API("BTA_JvCancelDiscovery");
  return post(jv_msg<tBTA_JV_API_NONE>(BTA_JV_API_CANCEL_DISCOVERY_EVT));
}

tBTA_JV_STATUS BTA_JvGetServicesLength(BOOLEAN inc_hdr, UINT16* p_services_len, UINT16 max_entries) {
  APPL_TRACE_API("BTA_JvGetServicesLength");
  auto* p = jv_msg<tBTA_JV_API_GET_SERVICES_LENGTH>(BTA_JV_API_GET_SERVICES_LENGTH_EVT);
  if (p == nullptr) return BTA_JV_FAILURE;
  p->p_services_len = p_services_len;
  p->num = -1;
  {
    tBTA_JV_LOCK lock;
    tSDP_DISC_DATABASE* db = p_bta_jv_cfg->p_sdp_db;
    if (db->first_rec != nullptr) {
      p->num = 0;
      const UINT8* q = db->raw_data;
      const UINT8* end = q + db->raw_fill;
      UINT32 total = 0, value = 0;
      while (bta_jv_raw_element(q, end, &total, &value)) {
        if (p_services_len != nullptr && p->num < max_entries) p_services_len[p->num] = UINT16(inc_hdr ? total : value);
        ++p->num;
        q += total;
      }
      if (p_services_len != nullptr && p->num > max_entries) p->num = max_entries;
    }
  }
  return post(p);
}

tBTA_JV_STATUS BTA_JvServiceSelect(UINT16 uuid) {
  APPL_TRACE_API("BTA_JvServiceSelect");
  auto* p = jv_msg<tBTA_JV_API_SERVICE_SELECT>(BTA_JV_API_SERVICE_SELECT_EVT);
  if (p) p->uuid = uuid;
  return post(p);
}

tBTA_JV_STATUS BTA_JvCreateRecord(const UINT16* p_ids, const UINT8* const* p_values, const UINT32* p_value_sizes,
                                  UINT16 array_len) {
  APPL_TRACE_API("BTA_JvCreateRecord");
  return post_record(BTA_JV_API_CREATE_RECORD_EVT, 0, p_ids, p_values, p_value_sizes, array_len);
}

tBTA_JV_STATUS BTA_JvUpdateRecord(UINT32 handle, const UINT16* p_ids, const UINT8* const* p_values,
                                  const UINT32* p_value_sizes, UINT16 array_len) {
  APPL_TRACE_API("BTA_JvUpdateRecord");
  return post_record(BTA_JV_API_UPDATE_RECORD_EVT, handle, p_ids, p_values, p_value_sizes, array_len);
}

tBTA_JV_STATUS BTA_JvAddAttribute(UINT32 handle, UINT16 attr_id, const UINT8* p_value, UINT32 value_size) {
  APPL_TRACE_API("BTA_JvAddAttribute");
  if (value_size > 0xFFFF || (value_size && p_value == nullptr)) return BTA_JV_FAILURE;
  size_t head = sizeof(tBTA_JV_API_ADD_ATTRIBUTE);
  auto* p = jv_msg<tBTA_JV_API_ADD_ATTRIBUTE>(BTA_JV_API_ADD_ATTRIBUTE_EVT, head + value_size);
  if (p == nullptr) return BTA_JV_FAILURE;
  UINT8* v = reinterpret_cast<UINT8*>(p) + head;
  if (value_size) std::memcpy(v, p_value, value_size);
  p->handle = handle;
  p->attr_id = attr_id;
  p->value_size = value_size;
  p->p_value = v;
  return post(p);
}

tBTA_JV_STATUS BTA_JvDeleteAttribute(UINT32 handle, UINT16 attr_id) {
  APPL_TRACE_API("BTA_JvDeleteAttribute");
  auto* p = jv_msg<tBTA_JV_API_DEL_ATTRIBUTE>(BTA_JV_API_DELETE_ATTRIBUTE_EVT);
  if (p) {
    p->handle = handle;
    p->attr_id = attr_id;
  }
  return post(p);
}

tBTA_JV_STATUS BTA_JvDeleteRecord(UINT32 handle) {
  APPL_TRACE_API("BTA_JvDeleteRecord");
  auto* p = jv_msg<tBTA_JV_API_DEL_ATTRIBUTE>(BTA_JV_API_DELETE_RECORD_EVT);
  if (p) p->handle = handle;
  return post(p);
}

tBTA_JV_STATUS BTA_JvL2capConnect(UINT16 sec_mask, UINT8 role, UINT16 remote_psm, UINT16 rx_mtu,
                                  const BD_ADDR peer_bd_addr, tBTA_JV_L2CAP_CBACK* p_cback) {
  APPL_TRACE_API("BTA_JvL2capConnect");
  if (p_cback == nullptr || peer_bd_addr == nullptr) return BTA_JV_FAILURE;
  auto* p = jv_msg<tBTA_JV_API_L2CAP_CONNECT>(BTA_JV_API_L2CAP_CONNECT_EVT);
  if (p == nullptr) return BTA_JV_FAILURE;
  p->sec_mask = sec_mask;
  p->role = role;
  p->remote_psm = remote_psm;
  p->rx_mtu = rx_mtu;
  bdcpy(p->peer_bd_addr, peer_bd_addr);
  p->p_cback = p_cback;
  return post(p);
}

tBTA_JV_STATUS BTA_JvL2capClose(UINT32 handle) {
  APPL_TRACE_API("BTA_JvL2capClose");
  tBTA_JV_API_L2CAP_CLOSE* p = nullptr;
  {
    tBTA_JV_LOCK lock;
    tBTA_JV_L2C_CB* p_cb = l2c_in_use(handle);
    if (p_cb == nullptr) return BTA_JV_FAILURE;
    p = jv_msg<tBTA_JV_API_L2CAP_CLOSE>(BTA_JV_API_L2CAP_CLOSE_EVT);
    if (p) {
      p->handle = handle;
      p->p_cb = p_cb;
    }
  }
  return post(p);
}

tBTA_JV_STATUS BTA_JvL2capStartServer(UINT16 sec_mask, UINT8 role, UINT16 local_psm, UINT16 rx_mtu,
                                      tBTA_JV_L2CAP_CBACK* p_cback) {
  APPL_TRACE_API("BTA_JvL2capStartServer");
  if (p_cback == nullptr) return BTA_JV_FAILURE;
  auto* p = jv_msg<tBTA_JV_API_L2CAP_SERVER>(BTA_JV_API_L2CAP_START_SERVER_EVT);
  if (p == nullptr) return BTA_JV_FAILURE;
  p->sec_mask = sec_mask;
  p->role = role;
  p->local_psm = local_psm;
  p->rx_mtu = rx_mtu;
  p->p_cback = p_cback;
  return post(p);
}

tBTA_JV_STATUS BTA_JvL2capStopServer(UINT16 local_psm) {
  APPL_TRACE_API("BTA_JvL2capStopServer");
  auto* p = jv_msg<tBTA_JV_API_L2CAP_SERVER>(BTA_JV_API_L2CAP_STOP_SERVER_EVT);
  if (p) p->local_psm = local_psm;
  return post(p);
}

tBTA_JV_STATUS BTA_JvL2capWrite(UINT32 handle, UINT32 req_id, const UINT8* p_data, UINT16 len) {
  APPL_TRACE_API("BTA_JvL2capWrite");
  tBTA_JV_API_L2CAP_WRITE* p = nullptr;
  {
    tBTA_JV_LOCK lock;
    tBTA_JV_L2C_CB* p_cb = l2c_in_use(handle);
    if (p_cb == nullptr || (len && p_data == nullptr)) return BTA_JV_FAILURE;
    p = jv_msg<tBTA_JV_API_L2CAP_WRITE>(BTA_JV_API_L2CAP_WRITE_EVT);
    if (p) {
      p->handle = handle;
      p->req_id = req_id;
      p->p_data = p_data;
      p->len = len;
      p->p_cb = p_cb;
    }
  }
  return post(p);
}

tBTA_JV_STATUS BTA_JvRfcommConnect(UINT16 sec_mask, UINT8 role, UINT8 remote_scn, const BD_ADDR peer_bd_addr,
                                   tBTA_JV_RFCOMM_CBACK* p_cback) {
  APPL_TRACE_API("BTA_JvRfcommConnect");
  if (p_cback == nullptr || peer_bd_addr == nullptr) return BTA_JV_FAILURE;
  auto* p = jv_msg<tBTA_JV_API_RFCOMM_CONNECT>(BTA_JV_API_RFCOMM_CONNECT_EVT);
  if (p == nullptr) return BTA_JV_FAILURE;
  p->sec_mask = sec_mask;
  p->role = role;
  p->remote_scn = remote_scn;
  bdcpy(p->peer_bd_addr, peer_bd_addr);
  p->p_cback = p_cback;
  return post(p);
}

tBTA_JV_STATUS BTA_JvRfcommClose(UINT32 handle) {
  APPL_TRACE_API("BTA_JvRfcommClose");
  tBTA_JV_API_RFCOMM_CLOSE* p = nullptr;
  {
    tBTA_JV_LOCK lock;
    tBTA_JV_RFC_CB* p_cb = nullptr;
    tBTA_JV_PCB* p_pcb = nullptr;
    if (!bta_jv_rfc_lookup(handle, &p_cb, &p_pcb)) return BTA_JV_FAILURE;
    p = jv_msg<tBTA_JV_API_RFCOMM_CLOSE>(BTA_JV_API_RFCOMM_CLOSE_EVT);
    if (p) {
      p->handle = handle;
      p->p_cb = p_cb;
      p->p_pcb = p_pcb;
    }
  }
  return post(p);
}

tBTA_JV_STATUS BTA_JvRfcommStartServer(UINT16 sec_mask, UINT8 role, UINT8 local_scn, UINT8 max_session,
                                       tBTA_JV_RFCOMM_CBACK* p_cback) {
  APPL_TRACE_API("BTA_JvRfcommStartServer");
  if (p_cback == nullptr) return BTA_JV_FAILURE;
  auto* p = jv_msg<tBTA_JV_API_RFCOMM_SERVER>(BTA_JV_API_RFCOMM_START_SERVER_EVT);
  if (p == nullptr) return BTA_JV_FAILURE;
  if (max_session == 0) max_session = 1;
  if (max_session > BTA_JV_MAX_RFC_SR_SESSION) {
    APPL_TRACE_DEBUG("max_session is too big. use max (%d)", BTA_JV_MAX_RFC_SR_SESSION);
    max_session = BTA_JV_MAX_RFC_SR_SESSION;
  }
  p->sec_mask = sec_mask;
  p->role = role;
  p->local_scn = local_scn;
  p->max_session = max_session;
  p->p_cback = p_cback;
  return post(p);
}

tBTA_JV_STATUS BTA_JvRfcommStopServer(UINT8 local_scn) {
  APPL_TRACE_API("BTA_JvRfcommStopServer");
  auto* p = jv_msg<tBTA_JV_API_RFCOMM_SERVER>(BTA_JV_API_RFCOMM_STOP_SERVER_EVT);
  if (p) p->local_scn = local_scn;
  return post(p);
}

tBTA_JV_STATUS BTA_JvRfcommWrite(UINT32 handle, UINT32 req_id, const UINT8* p_data, UINT16 len) {
  APPL_TRACE_API("BTA_JvRfcommWrite");
  tBTA_JV_API_RFCOMM_WRITE* p = nullptr;
  {
    tBTA_JV_LOCK lock;
    tBTA_JV_RFC_CB* p_cb = nullptr;
    tBTA_JV_PCB* p_pcb = nullptr;
    APPL_TRACE_DEBUG("handle:0x%x, hi:%d, si:%d", unsigned(handle), int((handle & 0xFF) - 1),
                     int((handle >> 8) & 0xFF));
    if (!bta_jv_rfc_lookup(handle, &p_cb, &p_pcb) || (len && p_data == nullptr)) return BTA_JV_FAILURE;
    APPL_TRACE_DEBUG("write ok");
    p = jv_msg<tBTA_JV_API_RFCOMM_WRITE>(BTA_JV_API_RFCOMM_WRITE_EVT);
    if (p) {
      p->handle = handle;
      p->req_id = req_id;
      p->p_data = p_data;
      p->len = len;
      p->p_cb = p_cb;
      p->p_pcb = p_pcb;
    }
  }
  return post(p);
}

tBTA_JV_STATUS BTA_JvRfcommRead(UINT32 handle, UINT32 req_id, UINT8* p_data, UINT16 len) {
  APPL_TRACE_API("BTA_JvRfcommRead");
  tBTA_JV_RFCOMM_CBACK* p_cback = nullptr;
  tBTA_JV_RFCOMM_READ r{};
  {
    tBTA_JV_LOCK lock;
    tBTA_JV_RFC_CB* p_cb = nullptr;
    tBTA_JV_PCB* p_pcb = nullptr;
    if (!bta_jv_rfc_lookup(handle, &p_cb, &p_pcb) || p_cb->p_cback == nullptr) return BTA_JV_FAILURE;
    p_cback = p_cb->p_cback;
    r.status = BTA_JV_FAILURE;
    r.handle = p_pcb->handle;
    r.req_id = req_id;
    r.p_data = p_data;
    if (p_data != nullptr && PORT_ReadData(p_pcb->port_handle, p_data, len, &r.len) == PORT_RES_SUCCESS)
      r.status = BTA_JV_SUCCESS;
  }
  tBTA_JV d{};
  d.rfc_read = r;
  p_cback(BTA_JV_RFCOMM_READ_EVT, &d);
  return BTA_JV_SUCCESS;
}

UINT16 BTA_JvRfcommGetPortHdl(UINT32 handle) {
  tBTA_JV_LOCK lock;
  tBTA_JV_RFC_CB* p_cb = nullptr;
  tBTA_JV_PCB* p_pcb = nullptr;
  if (!bta_jv_rfc_lookup(handle, &p_cb, &p_pcb)) return 0xFFFF;
  return p_pcb->port_handle;
}

tBTA_JV_STATUS BTA_JvRfcommReady(UINT32 handle, UINT32* p_data_size) {
  tBTA_JV_LOCK lock;
  if (p_data_size) *p_data_size = 0;
  tBTA_JV_RFC_CB* p_cb = nullptr;
  tBTA_JV_PCB* p_pcb = nullptr;
  UINT16 n = 0;
  if (!bta_jv_rfc_lookup(handle, &p_cb, &p_pcb) || PORT_GetRxQueueCnt(p_pcb->port_handle, &n) != PORT_RES_SUCCESS)
    return BTA_JV_FAILURE;
  if (p_data_size) *p_data_size = n;
  return BTA_JV_SUCCESS;
}

tBTA_JV_STATUS BTA_JvL2capReady(UINT32 handle, UINT32* p_data_size) {
  tBTA_JV_LOCK lock;
  tBTA_JV_L2C_CB* p_cb = p_data_size != nullptr ? l2c_in_use(handle) : nullptr;
  if (p_cb == nullptr) return BTA_JV_FAILURE;
  *p_data_size = 0;
  if (p_cb->state == BTA_JV_ST_PEER_CLOSED) {
    *p_data_size = p_cb->rx_q_size;
    return BTA_JV_SUCCESS;
  }
  if (p_cb->state == BTA_JV_ST_NONE) return BTA_JV_FAILURE;
  return GAP_GetRxQueueCnt(UINT16(handle), p_data_size) == GAP_SUCCESS ? BTA_JV_SUCCESS : BTA_JV_FAILURE;
}

tBTA_JV_STATUS BTA_JvL2capRead(UINT32 handle, UINT32 req_id, UINT8* p_data, UINT16 len) {
  APPL_TRACE_API("BTA_JvL2capRead");
  return l2cap_read(BTA_JV_L2CAP_READ_EVT, handle, req_id, p_data, len);
}

tBTA_JV_STATUS BTA_JvL2capReceive(UINT32 handle, UINT32 req_id, UINT8* p_data, UINT16 len) {
  APPL_TRACE_API("BTA_JvL2capReceive");
  return l2cap_read(BTA_JV_L2CAP_RECEIVE_EVT, handle, req_id, p_data, len);
}

UINT16 BTA_JvGetPSM() {
  tBTA_JV_LOCK lock;
  UINT16 psm = L2CA_AllocatePSM();
  // Kept so a server may later open on it; the oldest is forgotten when
  // the table is full and no server uses it.
  for (UINT16& s : bta_jv_cb.psm)
    if (s == 0) {
      s = psm;
      return psm;
    }
  for (UINT16& s : bta_jv_cb.psm) {
    bool used = false;
    for (const tBTA_JV_L2C_CB& c : bta_jv_cb.l2c_cb) used |= c.state != BTA_JV_ST_NONE && c.psm == s;
    if (!used) {
      s = psm;
      return psm;
    }
  }
  return psm;
}

UINT8 BTA_JvGetSecurityMode() { return BTM_GetSecurityMode(); }
BOOLEAN BTA_JvIsAuthorized(const BD_ADDR bd_addr) { return sec_flag(bd_addr, BTM_SEC_AUTHORIZED); }
BOOLEAN BTA_JvIsAuthenticated(const BD_ADDR bd_addr) { return sec_flag(bd_addr, BTM_SEC_AUTHENTICATED); }
BOOLEAN BTA_JvIsEncrypted(const BD_ADDR bd_addr) { return sec_flag(bd_addr, BTM_SEC_ENCRYPTED); }
BOOLEAN BTA_JvIsTrusted(const BD_ADDR bd_addr) {
  return sec_flag(bd_addr, BTM_SEC_AUTHENTICATED | BTM_SEC_LINK_KEY_KNOWN);
}
UINT8* BTA_JvGetDeviceClass() { return BTM_ReadDeviceClass(); }
UINT16 BTA_JvGetDiscoverability() { return BTM_ReadDiscoverability(nullptr, nullptr); }

INT32 BTA_JvGetPreknownDevice(UINT8* p_bd_addr, UINT32 index) {
  tBTM_INQ_INFO* p = BTM_InqFirstResult();
  if (p == nullptr) return -1;
  if (p_bd_addr == nullptr) {
    INT32 n = 0;
    for (; p != nullptr && n < BTA_JV_MAX_PREKNOWN; p = BTM_InqNextResult(p)) ++n;
    return n;
  }
  if (index >= BTA_JV_MAX_PREKNOWN) return -1;
  for (UINT32 i = 0; p != nullptr && i < index; ++i) p = BTM_InqNextResult(p);
  if (p == nullptr) return -1;
  bdcpy(p_bd_addr, p->results.remote_bd_addr);
  return 0;
}

INT32 BTA_JvServiceResult(UINT8* p_buf, UINT16 buf_len) {
  tBTA_JV_LOCK lock;
  if (bta_jv_cb.p_sel_raw_data == nullptr) return -1;
  const UINT8* p = bta_jv_cb.p_sel_raw_data;
  const UINT8* end = p_bta_jv_cfg->p_sdp_db->raw_data + p_bta_jv_cfg->p_sdp_db->raw_fill;
  UINT32 total = 0, value = 0;
  if (!bta_jv_raw_element(p, end, &total, &value)) return -1;
  UINT32 n = value < buf_len ? value : buf_len;
  if (n && p_buf) std::memcpy(p_buf, p + (total - value), n);
  return p_buf ? INT32(n) : INT32(value);
}

INT32 BTA_JvGetServicesResult(BOOLEAN inc_hdr, UINT8** pp_raw) {
  tBTA_JV_LOCK lock;
  tSDP_DISC_DATABASE* db = p_bta_jv_cfg->p_sdp_db;
  if (db->first_rec == nullptr || pp_raw == nullptr) return -1;
  const UINT8* p = db->raw_data;
  const UINT8* end = p + db->raw_fill;
  INT32 n = 0;
  UINT32 total = 0, value = 0;
  while (bta_jv_raw_element(p, end, &total, &value)) {
    if (inc_hdr)
      std::memcpy(pp_raw[n], p, total);
    else
      std::memcpy(pp_raw[n], p + (total - value), value);
    ++n;
    p += total;
  }
  return n;
}

INT32 BTA_JvReadRecord(UINT32 handle, UINT8* p_data, INT32* p_data_len) {
  tBTA_JV_LOCK lock;
  UINT32 sdp_handle = bta_jv_get_sdp_handle(handle);
  if (sdp_handle == 0) return -1;
  return SDP_ReadRecord(sdp_handle, p_data, p_data_len);
}
