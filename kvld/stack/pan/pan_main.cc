// PAN's side of BNEP: which incoming connections and role changes are
// taken, the outcome of connections, and received frames, relayed between
// the users of a GN or NAP or handed up.
#include <cstring>

#include "stack/pan/pan_int.h"

namespace {

// The Bluetooth base UUID after its first 4 bytes.
const UINT8 constant_pan_uuid[] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB};

// The 16-bit form of a service UUID, or false when it has none.
bool uuid16_of(const tSDP_UUID_VALUE* u, UINT16* out) {
  if (u->len == 2) {
    *out = u->uu.uuid16;
    return true;
  }
  if (u->len == 4) {
    if (u->uu.uuid32 & 0xFFFF0000u) return false;
    *out = UINT16(u->uu.uuid32);
    return true;
  }
  if (u->len == 16) {
    if (u->uu.uuid128[0] != 0 || u->uu.uuid128[1] != 0 ||
        std::memcmp(u->uu.uuid128 + 4, constant_pan_uuid, sizeof constant_pan_uuid) != 0)
      return false;
    *out = UINT16((u->uu.uuid128[2] << 8) | u->uu.uuid128[3]);
    return true;
  }
  return false;
}

bool is_pan_uuid(UINT16 u) { return u >= UUID_SERVCLASS_PANU && u <= UUID_SERVCLASS_GN; }

void bridge(const tPAN_CONN* p_pcb, BOOLEAN on) {
  if (pan_cb.cb.pan_bridge_req_cb) pan_cb.cb.pan_bridge_req_cb(p_pcb->rem_bda, on);
}

void pan_tx_data_flow_cb(UINT16 handle, tBNEP_RESULT event) {
  if (pan_cb.cb.pan_tx_data_flow_cb) pan_cb.cb.pan_tx_data_flow_cb(handle, event);
}

void pan_proto_filt_ind_cb(UINT16 handle, BOOLEAN indication, tBNEP_RESULT result, UINT16 num_filters,
                           UINT8* p_filters) {
  PAN_TRACE_EVENT("pan_proto_filt_ind_cb - called for handle %d with ind %d, result %d, num %d", handle, indication,
                  result, num_filters);
  if (pan_cb.cb.pan_pfilt_ind_cb) pan_cb.cb.pan_pfilt_ind_cb(handle, indication, result, num_filters, p_filters);
}

void pan_mcast_filt_ind_cb(UINT16 handle, BOOLEAN indication, tBNEP_RESULT result, UINT16 num_filters,
                           UINT8* p_filters) {
  PAN_TRACE_EVENT("pan_mcast_filt_ind_cb - called for handle %d with ind %d, result %d, num %d", handle, indication,
                  result, num_filters);
  if (pan_cb.cb.pan_mfilt_ind_cb) pan_cb.cb.pan_mfilt_ind_cb(handle, indication, result, num_filters, p_filters);
}

// Hands a received frame to the upper layer, which takes the buffer.
void to_upper(UINT16 handle, const UINT8* src, const UINT8* dst, UINT16 protocol, BT_HDR* p_buf, BOOLEAN ext,
              BOOLEAN forward) {
  if (pan_cb.cb.pan_data_buf_ind_cb) {
    pan_cb.cb.pan_data_buf_ind_cb(handle, src, dst, protocol, p_buf, ext, forward);
    return;
  }
  if (pan_cb.cb.pan_data_ind_cb) pan_cb.cb.pan_data_ind_cb(handle, src, dst, protocol, bt_hdr_data(p_buf), p_buf->len, ext, forward);
  GKI_freebuf(p_buf);
}

}  // namespace

void pan_register_with_bnep() {
  tBNEP_REGISTER reg{};
  reg.p_conn_ind_cb = pan_conn_ind_cb;
  reg.p_conn_state_cb = pan_connect_state_cb;
  reg.p_data_buf_cb = pan_data_buf_ind_cb;
  reg.p_data_ind_cb = nullptr;
  reg.p_tx_data_flow_cb = pan_tx_data_flow_cb;
  reg.p_filter_ind_cb = pan_proto_filt_ind_cb;
  reg.p_mfilter_ind_cb = pan_mcast_filt_ind_cb;
  BNEP_Register(&reg);
}

void pan_conn_ind_cb(UINT16 handle, const BD_ADDR p_bda, const tSDP_UUID_VALUE* remote_uuid,
                     const tSDP_UUID_VALUE* local_uuid, BOOLEAN is_role_change) {
  UINT16 src = 0, dst = 0;  // the remote (source) and local (destination) services
  const bool size_ok = remote_uuid->len == 2 || remote_uuid->len == 4 || remote_uuid->len == 16;
  if (size_ok && !uuid16_of(remote_uuid, &src)) {
    PAN_TRACE_ERROR("PAN Connection failed because of wrong remote UUID ");
    BNEP_ConnectResp(handle, BNEP_CONN_FAILED_SRC_UUID);
    return;
  }
  if (size_ok && !uuid16_of(local_uuid, &dst)) {
    PAN_TRACE_ERROR("PAN Connection failed because of wrong local UUID ");
    BNEP_ConnectResp(handle, BNEP_CONN_FAILED_DST_UUID);
    return;
  }
  PAN_TRACE_EVENT("pan_conn_ind_cb - for handle %d, current role %d, dst uuid 0x%x, src uuid 0x%x, role change %s",
                  handle, pan_cb.role, dst, src, is_role_change ? "YES" : "NO");
  if (!size_ok) {
    PAN_TRACE_ERROR("PAN Connection failed because of wrong UUID size %d", remote_uuid->len);
    BNEP_ConnectResp(handle, BNEP_CONN_FAILED_UUID_SIZE);
    return;
  }
  if (!is_pan_uuid(src)) {
    PAN_TRACE_ERROR("Src UUID 0x%x is not valid", src);
    BNEP_ConnectResp(handle, BNEP_CONN_FAILED_SRC_UUID);
    return;
  }
  if (!is_pan_uuid(dst)) {
    PAN_TRACE_ERROR("Dst UUID 0x%x is not valid", dst);
    BNEP_ConnectResp(handle, BNEP_CONN_FAILED_DST_UUID);
    return;
  }
  if (!(pan_cb.role & pan_role_of_uuid(dst))) {
    PAN_TRACE_ERROR("PAN Connection failed because of unsupported destination UUID 0x%x", dst);
    BNEP_ConnectResp(handle, BNEP_CONN_FAILED_DST_UUID);
    return;
  }
  tPAN_CONN* p_pcb = pan_get_pcb_by_handle(handle);
  if (p_pcb != nullptr) {
    if (pan_cb.num_conns > 1 && dst == UUID_SERVCLASS_PANU) {
      PAN_TRACE_ERROR("Dst UUID should be either GN or NAP only because there are other connections");
      BNEP_ConnectResp(handle, BNEP_CONN_FAILED_DST_UUID);
      return;
    }
    if (p_pcb->con_state == PAN_STATE_CONNECTED) {
      PAN_TRACE_EVENT("PAN Role changing New Src 0x%x Dst 0x%x", src, dst);
      p_pcb->prv_src_uuid = p_pcb->src_uuid;
      p_pcb->prv_dst_uuid = p_pcb->dst_uuid;
      if (p_pcb->src_uuid == UUID_SERVCLASS_NAP && dst != UUID_SERVCLASS_NAP) bridge(p_pcb, FALSE);
    }
    pan_cb.active_role = pan_role_of_uuid(dst);
    p_pcb->src_uuid = dst;
    p_pcb->dst_uuid = src;
    BNEP_ConnectResp(handle, BNEP_SUCCESS);
    return;
  }
  if (pan_cb.num_conns && (dst == UUID_SERVCLASS_PANU || pan_cb.active_role == PAN_ROLE_CLIENT)) {
    PAN_TRACE_ERROR("PAN already have a connection and can't be user");
    BNEP_ConnectResp(handle, BNEP_CONN_FAILED_DST_UUID);
    return;
  }
  PAN_TRACE_DEBUG("New connection indication for handle %d", handle);
  p_pcb = pan_allocate_pcb(p_bda, handle);
  if (p_pcb == nullptr) {
    PAN_TRACE_ERROR("PAN no control block for new connection");
    BNEP_ConnectResp(handle, BNEP_CONN_FAILED);
    return;
  }
  PAN_TRACE_EVENT("PAN connection destination UUID is 0x%x", dst);
  pan_cb.active_role = pan_role_of_uuid(dst);
  p_pcb->con_state = PAN_STATE_CONN_START;
  p_pcb->src_uuid = dst;
  p_pcb->dst_uuid = src;
  pan_cb.num_conns++;
  BNEP_ConnectResp(handle, BNEP_SUCCESS);
}

void pan_connect_state_cb(UINT16 handle, const BD_ADDR, tBNEP_RESULT result, BOOLEAN is_role_change) {
  PAN_TRACE_EVENT("pan_connect_state_cb - for handle %d, result %d", handle, result);
  tPAN_CONN* p_pcb = pan_get_pcb_by_handle(handle);
  if (p_pcb == nullptr) {
    PAN_TRACE_ERROR("PAN State change indication for wrong handle %d", handle);
    return;
  }
  if (result == BNEP_SUCCESS) {
    pan_cb.active_role = pan_role_of_uuid(p_pcb->src_uuid);
    p_pcb->con_state = PAN_STATE_CONNECTED;
    p_pcb->con_flags &= ~PAN_FLAGS_CONN_COMPLETED;
    if (pan_cb.cb.pan_conn_state_cb)
      pan_cb.cb.pan_conn_state_cb(handle, p_pcb->rem_bda, result, is_role_change, pan_role_of_uuid(p_pcb->src_uuid),
                               pan_role_of_uuid(p_pcb->dst_uuid));
    if (p_pcb->src_uuid == UUID_SERVCLASS_NAP) {
      PAN_TRACE_EVENT("PAN requesting for bridge");
      bridge(p_pcb, TRUE);
    }
    return;
  }
  if (pan_cb.cb.pan_conn_state_cb) pan_cb.cb.pan_conn_state_cb(handle, p_pcb->rem_bda, result, is_role_change, 0, 0);
  if (p_pcb->con_flags & PAN_FLAGS_CONN_COMPLETED) {
    // A role change this side asked for failed: the old connection stays.
    PAN_TRACE_EVENT("restoring the connection state to active");
    p_pcb->con_flags &= ~PAN_FLAGS_CONN_COMPLETED;
    p_pcb->src_uuid = p_pcb->prv_src_uuid;
    p_pcb->dst_uuid = p_pcb->prv_dst_uuid;
    p_pcb->con_state = PAN_STATE_CONNECTED;
    pan_cb.active_role = pan_cb.prv_active_role;
    if (p_pcb->src_uuid == UUID_SERVCLASS_NAP) bridge(p_pcb, TRUE);
    return;
  }
  if (p_pcb->con_state == PAN_STATE_CONNECTED && p_pcb->src_uuid == UUID_SERVCLASS_NAP) bridge(p_pcb, FALSE);
  if (pan_cb.num_conns) pan_cb.num_conns--;
  pan_release_pcb(p_pcb);
}

void pan_data_buf_ind_cb(UINT16 handle, const UINT8* src, const UINT8* dst, UINT16 protocol, BT_HDR* p_buf,
                         BOOLEAN ext) {
  tPAN_CONN* p_pcb = pan_get_pcb_by_handle(handle);
  if (p_pcb == nullptr) {
    PAN_TRACE_ERROR("PAN Data buffer indication for wrong handle %d", handle);
    GKI_freebuf(p_buf);
    return;
  }
  if (p_pcb->con_state != PAN_STATE_CONNECTED) {
    PAN_TRACE_ERROR("PAN Data indication in wrong state %d for handle %d", p_pcb->con_state, handle);
    GKI_freebuf(p_buf);
    return;
  }
  PAN_TRACE_EVENT("pan_data_buf_ind_cb - for handle %d, protocol 0x%x, length %d, ext %d", handle, protocol,
                  p_buf->len, ext);
  if (p_pcb->src_uuid == UUID_SERVCLASS_PANU) {
    to_upper(handle, src, dst, protocol, p_buf, ext, FALSE);
    return;
  }
  const BOOLEAN forward = p_pcb->src_uuid == UUID_SERVCLASS_NAP ? TRUE : FALSE;
  if (dst[0] & 0x01) {
    PAN_TRACE_DEBUG("PAN received broadcast packet on handle %d, src uuid 0x%x", handle, p_pcb->src_uuid);
    for (tPAN_CONN& c : pan_cb.pcb) {
      if (&c == p_pcb || c.con_state != PAN_STATE_CONNECTED || c.src_uuid != p_pcb->src_uuid) continue;
      BNEP_Write(c.handle, dst, bt_hdr_data(p_buf), p_buf->len, protocol, src, ext);
    }
    to_upper(handle, src, dst, protocol, p_buf, ext, forward);
    return;
  }
  for (tPAN_CONN& c : pan_cb.pcb) {
    if (c.con_state == PAN_STATE_IDLE || std::memcmp(c.rem_bda, dst, BD_ADDR_LEN) != 0) continue;
    PAN_TRACE_EVENT("pan_data_buf_ind_cb - destination PANU found and sending the data");
    const tBNEP_RESULT r = BNEP_WriteBuf(c.handle, dst, p_buf, protocol, src, ext);
    if (r != BNEP_SUCCESS && r != BNEP_IGNORE_CMD) PAN_TRACE_ERROR("Failed to write data for PAN connection handle %d", c.handle);
    return;
  }
  to_upper(handle, src, dst, protocol, p_buf, ext, forward);
}
