// BNEP's interface to its upper layer: registration, connections and
// their answers, writes, own filter sets and the status.
#include <cstring>

#include "stack/bnep/bnep_int.h"
#include "stack/btu/btu.h"

using namespace kvl::bnep;
using kvl::ByteReader;
using kvl::ByteWriter;

namespace {

tBNEP_RESULT check_write_bcb(tBNEP_CONN* p_bcb) {
  if (p_bcb == nullptr || p_bcb->con_state == BNEP_STATE_IDLE) return BNEP_WRONG_HANDLE;
  // Frames go only on a connection that is up or was (during a role change).
  if (p_bcb->con_state != BNEP_STATE_CONNECTED && !(p_bcb->con_flags & BNEP_FLAGS_CONN_COMPLETED))
    return BNEP_WRONG_STATE;
  return BNEP_SUCCESS;
}

// The peer's filters exclude the frame at p_data (len bytes, extension
// headers in front): what is left to send is its extension headers, for
// an 802.1Q frame with the tag whose type is set to 0. The new length and
// protocol, or BNEP_IGNORE_CMD.
tBNEP_RESULT strip_to_extensions(UINT8* p_data, UINT16* len, UINT16* protocol) {
  size_t total = 0;
  while (total + 2 <= *len) {
    const bool more = p_data[total] & BNEP_EXTENSION_FLAG;
    total += 2 + size_t(p_data[total + 1]);
    if (!more) break;
  }
  const bool tagged = *protocol == BNEP_802_1Q_PROTOCOL;
  if (total > *len || (tagged && total + 4 > *len)) return BNEP_IGNORE_CMD;
  if (tagged) {
    p_data[total + 2] = 0;
    p_data[total + 3] = 0;
    *len = UINT16(total + 4);
  } else {
    *len = UINT16(total);
    *protocol = 0;
  }
  return BNEP_SUCCESS;
}

// The frame in p_buf after the filters: built and sent, or refused
// (the buffer freed).
tBNEP_RESULT filter_and_send(tBNEP_CONN* p_bcb, const UINT8* p_dest_addr, BT_HDR* p_buf, UINT16 protocol,
                             const UINT8* p_src_addr, BOOLEAN fw_ext_present) {
  if (bnep_is_packet_allowed(p_bcb, p_dest_addr, protocol, fw_ext_present, bt_hdr_data(p_buf), p_buf->len) ==
      BNEP_IGNORE_CMD) {
    if (!fw_ext_present || strip_to_extensions(bt_hdr_data(p_buf), &p_buf->len, &protocol) != BNEP_SUCCESS) {
      GKI_freebuf(p_buf);
      return BNEP_IGNORE_CMD;
    }
  }
  if (p_bcb->xmit_q.count >= BNEP_MAX_XMITQ_DEPTH) {
    GKI_freebuf(p_buf);
    return BNEP_Q_SIZE_EXCEEDED;
  }
  if (!bnepu_build_bnep_hdr(p_bcb, p_buf, protocol, p_src_addr, p_dest_addr, fw_ext_present)) {
    GKI_freebuf(p_buf);
    return BNEP_NO_RESOURCES;
  }
  // L2CAP drops an SDU above the peer's MTU: refuse it here instead.
  if (p_buf->len > p_bcb->rem_mtu_size) {
    BNEP_TRACE_ERROR("BNEP_Write() length %d exceeded MTU %d", p_buf->len, p_bcb->rem_mtu_size);
    GKI_freebuf(p_buf);
    return BNEP_MTU_EXCEDED;
  }
  bnepu_check_send_packet(p_bcb, p_buf);
  return BNEP_SUCCESS;
}

tBNEP_CONN* connected_or_was(UINT16 handle, tBNEP_RESULT* result) {
  tBNEP_CONN* p_bcb = bnepu_bcb_by_handle(handle);
  if (p_bcb == nullptr) {
    *result = BNEP_WRONG_HANDLE;
    return nullptr;
  }
  if (p_bcb->con_state != BNEP_STATE_CONNECTED && !(p_bcb->con_flags & BNEP_FLAGS_CONN_COMPLETED)) {
    *result = BNEP_WRONG_STATE;
    return nullptr;
  }
  return p_bcb;
}

}  // namespace

void BNEP_Init() {
  // A second start (tests) takes the old timers off the stack task's list first.
  if (bnep_cb.bnep_tle.in_use) btu_stop_timer(&bnep_cb.bnep_tle);
  for (tBNEP_CONN& b : bnep_cb.bcb) {
    if (b.conn_tle.in_use) btu_stop_timer(&b.conn_tle);
    while (!GKI_queue_is_empty(&b.xmit_q)) GKI_freebuf(GKI_dequeue(&b.xmit_q));
    if (b.p_pending_data) GKI_freebuf(b.p_pending_data);
  }
  bnep_cb = tBNEP_CB{};
  bnep_cb.trace_level = BT_TRACE_LEVEL_WARNING;
  for (tBNEP_CONN& b : bnep_cb.bcb) GKI_init_q(&b.xmit_q);
  bnep_cb.bnep_tle.param = 0;
  btu_start_timer(&bnep_cb.bnep_tle, BTU_TTYPE_BNEP, BNEP_LOCAL_ADDR_TIMEOUT);
}

tBNEP_RESULT BNEP_Register(const tBNEP_REGISTER* p_reg_info) {
  if (p_reg_info == nullptr || p_reg_info->p_conn_state_cb == nullptr) return BNEP_SECURITY_FAIL;
  bnep_cb.p_conn_ind_cb = p_reg_info->p_conn_ind_cb;
  bnep_cb.p_conn_state_cb = p_reg_info->p_conn_state_cb;
  bnep_cb.p_data_ind_cb = p_reg_info->p_data_ind_cb;
  bnep_cb.p_data_buf_cb = p_reg_info->p_data_buf_cb;
  bnep_cb.p_filter_ind_cb = p_reg_info->p_filter_ind_cb;
  bnep_cb.p_mfilter_ind_cb = p_reg_info->p_mfilter_ind_cb;
  bnep_cb.p_tx_data_flow_cb = p_reg_info->p_tx_data_flow_cb;
  if (bnep_register_with_l2cap() != BNEP_SUCCESS) return BNEP_SECURITY_FAIL;
  bnep_cb.profile_registered = TRUE;
  return BNEP_SUCCESS;
}

void BNEP_Deregister() {
  bnep_cb.profile_registered = FALSE;
  bnep_cb.p_conn_ind_cb = nullptr;
  bnep_cb.p_conn_state_cb = nullptr;
  bnep_cb.p_data_ind_cb = nullptr;
  bnep_cb.p_data_buf_cb = nullptr;
  bnep_cb.p_filter_ind_cb = nullptr;
  bnep_cb.p_mfilter_ind_cb = nullptr;
  L2CA_Deregister(BNEP_PSM);
}

tBNEP_RESULT BNEP_Connect(const BD_ADDR p_rem_bda, const tSDP_UUID_VALUE* src_uuid, const tSDP_UUID_VALUE* dst_uuid,
                          UINT16* p_handle) {
  BNEP_TRACE_API("BNEP_Connect()  BDA: %02x-%02x-%02x-%02x-%02x-%02x", p_rem_bda[0], p_rem_bda[1], p_rem_bda[2],
                 p_rem_bda[3], p_rem_bda[4], p_rem_bda[5]);
  if (!bnep_cb.profile_registered) return BNEP_WRONG_STATE;
  if (src_uuid == nullptr || dst_uuid == nullptr || src_uuid->len != dst_uuid->len) return BNEP_CONN_FAILED_UUID_SIZE;
  // A size a setup request cannot carry would leave the peer waiting.
  if (src_uuid->len != 2 && src_uuid->len != 4 && src_uuid->len != 16) return BNEP_CONN_FAILED_UUID_SIZE;
  tBNEP_CONN* p_bcb = bnepu_find_bcb_by_bd_addr(p_rem_bda);
  const bool role_change = p_bcb != nullptr;
  if (p_bcb != nullptr) {
    if (p_bcb->con_state != BNEP_STATE_CONNECTED) return BNEP_WRONG_STATE;
    p_bcb->prv_src_uuid = p_bcb->src_uuid;
    p_bcb->prv_dst_uuid = p_bcb->dst_uuid;
  } else if ((p_bcb = bnepu_allocate_bcb(p_rem_bda)) == nullptr) {
    return BNEP_NO_RESOURCES;
  }
  p_bcb->con_flags |= BNEP_FLAGS_IS_ORIG;
  p_bcb->src_uuid = *src_uuid;
  p_bcb->dst_uuid = *dst_uuid;
  if (role_change) {
    p_bcb->con_state = BNEP_STATE_SEC_CHECKING;
    BNEP_TRACE_API("BNEP initiating security procedures for src uuid 0x%x", bnep_get_uuid32(*src_uuid));
    if (p_handle) *p_handle = p_bcb->handle;
    bnep_start_sec_check(p_bcb, TRUE);
    return BNEP_SUCCESS;
  }
  p_bcb->con_state = BNEP_STATE_CONN_START;
  p_bcb->l2cap_cid = L2CA_ConnectReq(BNEP_PSM, p_bcb->rem_bda);
  if (p_bcb->l2cap_cid == 0) {
    BNEP_TRACE_ERROR("BNEP - Originate failed");
    if (bnep_cb.p_conn_state_cb) bnep_cb.p_conn_state_cb(p_bcb->handle, p_bcb->rem_bda, BNEP_CONN_FAILED, FALSE);
    bnepu_release_bcb(p_bcb);
    return BNEP_CONN_FAILED;
  }
  btu_start_timer(&p_bcb->conn_tle, BTU_TTYPE_BNEP, BNEP_CONN_TIMEOUT);
  if (p_handle) *p_handle = p_bcb->handle;
  return BNEP_SUCCESS;
}

tBNEP_RESULT BNEP_ConnectResp(UINT16 handle, tBNEP_RESULT resp) {
  tBNEP_CONN* p_bcb = bnepu_bcb_by_handle(handle);
  if (p_bcb == nullptr) return BNEP_WRONG_HANDLE;
  if (p_bcb->con_state != BNEP_STATE_CONN_SETUP || !(p_bcb->con_flags & BNEP_FLAGS_SETUP_RCVD))
    return BNEP_WRONG_STATE;
  BNEP_TRACE_API("BNEP_ConnectResp()  for handle %d, responce %d", handle, resp);
  UINT16 code = BNEP_SETUP_CONN_NOT_ALLOWED;
  if (resp == BNEP_SUCCESS) code = BNEP_SETUP_CONN_OK;
  if (resp == BNEP_CONN_FAILED_DST_UUID) code = BNEP_SETUP_INVALID_DEST_UUID;
  if (resp == BNEP_CONN_FAILED_SRC_UUID) code = BNEP_SETUP_INVALID_SRC_UUID;
  if (resp == BNEP_CONN_FAILED_UUID_SIZE) code = BNEP_SETUP_INVALID_UUID_SIZE;
  bnep_send_conn_responce(p_bcb, code);
  p_bcb->con_flags &= ~BNEP_FLAGS_SETUP_RCVD;
  if (code == BNEP_SETUP_CONN_OK) {
    bnep_connected(p_bcb);
  } else if (p_bcb->con_flags & BNEP_FLAGS_CONN_COMPLETED) {
    p_bcb->src_uuid = p_bcb->prv_src_uuid;
    p_bcb->dst_uuid = p_bcb->prv_dst_uuid;
    p_bcb->con_state = BNEP_STATE_CONNECTED;
  }
  // The extension headers that came with the request, now that it is answered.
  if (p_bcb->p_pending_data != nullptr && p_bcb->con_state != BNEP_STATE_IDLE) {
    BT_HDR* p_pend = p_bcb->p_pending_data;
    p_bcb->p_pending_data = nullptr;
    UINT16 rem = p_pend->len;
    bnep_process_ext_chain(p_bcb, bt_hdr_data(p_pend), &rem);
    GKI_freebuf(p_pend);
  }
  return BNEP_SUCCESS;
}

tBNEP_RESULT BNEP_Disconnect(UINT16 handle) {
  tBNEP_CONN* p_bcb = bnepu_bcb_by_handle(handle);
  if (p_bcb == nullptr || p_bcb->con_state == BNEP_STATE_IDLE) return BNEP_WRONG_HANDLE;
  BNEP_TRACE_API("BNEP_Disconnect()  for handle %d", handle);
  L2CA_DisconnectReq(p_bcb->l2cap_cid);
  bnepu_release_bcb(p_bcb);
  return BNEP_SUCCESS;
}

tBNEP_RESULT BNEP_Write(UINT16 handle, const UINT8* p_dest_addr, const UINT8* p_data, UINT16 len, UINT16 protocol,
                        const UINT8* p_src_addr, BOOLEAN fw_ext_present) {
  if (len > BNEP_MTU_SIZE) {
    BNEP_TRACE_ERROR("BNEP_Write() length %d exceeded MTU %d", len, BNEP_MTU_SIZE);
    return BNEP_MTU_EXCEDED;
  }
  tBNEP_CONN* p_bcb = bnepu_bcb_by_handle(handle);
  if (tBNEP_RESULT r = check_write_bcb(p_bcb); r != BNEP_SUCCESS) return r;
  if (p_dest_addr == nullptr || (len > 0 && p_data == nullptr)) return BNEP_IGNORE_CMD;
  // Refusals that need no copy come first.
  if (bnep_is_packet_allowed(p_bcb, p_dest_addr, protocol, fw_ext_present, p_data, len) == BNEP_IGNORE_CMD &&
      !fw_ext_present)
    return BNEP_IGNORE_CMD;
  if (p_bcb->xmit_q.count >= BNEP_MAX_XMITQ_DEPTH) return BNEP_Q_SIZE_EXCEEDED;
  auto* p_buf = static_cast<BT_HDR*>(GKI_getpoolbuf(GKI_POOL_ID_3));
  if (p_buf == nullptr) {
    BNEP_TRACE_ERROR("BNEP_Write() not able to get buffer");
    return BNEP_NO_RESOURCES;
  }
  p_buf->offset = 2 * BNEP_CTRL_OFFSET;
  p_buf->len = len;
  p_buf->layer_specific = 0;
  if (len) std::memcpy(bt_hdr_data(p_buf), p_data, len);
  return filter_and_send(p_bcb, p_dest_addr, p_buf, protocol, p_src_addr, fw_ext_present);
}

tBNEP_RESULT BNEP_WriteBuf(UINT16 handle, const UINT8* p_dest_addr, BT_HDR* p_buf, UINT16 protocol,
                           const UINT8* p_src_addr, BOOLEAN fw_ext_present) {
  if (p_buf == nullptr) return BNEP_NO_RESOURCES;
  tBNEP_CONN* p_bcb = bnepu_bcb_by_handle(handle);
  if (tBNEP_RESULT r = check_write_bcb(p_bcb); r != BNEP_SUCCESS) {
    GKI_freebuf(p_buf);
    return r;
  }
  if (p_buf->len > BNEP_MTU_SIZE) {
    BNEP_TRACE_ERROR("BNEP_Write() length %d exceeded MTU %d", p_buf->len, BNEP_MTU_SIZE);
    GKI_freebuf(p_buf);
    return BNEP_MTU_EXCEDED;
  }
  if (p_dest_addr == nullptr) {
    GKI_freebuf(p_buf);
    return BNEP_IGNORE_CMD;
  }
  return filter_and_send(p_bcb, p_dest_addr, p_buf, protocol, p_src_addr, fw_ext_present);
}

tBNEP_RESULT BNEP_SetProtocolFilters(UINT16 handle, UINT16 num_filters, const UINT16* p_start_array,
                                     const UINT16* p_end_array) {
  tBNEP_RESULT result = BNEP_SUCCESS;
  tBNEP_CONN* p_bcb = connected_or_was(handle, &result);
  if (p_bcb == nullptr) return result;
  if (num_filters && (p_start_array == nullptr || p_end_array == nullptr)) return BNEP_SET_FILTER_FAIL;
  if (num_filters > BNEP_MAX_PROT_FILTERS) return BNEP_TOO_MANY_FILTERS;
  tBNEP_PROT_FILTERS& f = p_bcb->sent_prot_filters;
  f = tBNEP_PROT_FILTERS{};
  for (UINT16 i = 0; i < num_filters; ++i) {
    f.start[i] = p_start_array[i];
    f.end[i] = p_end_array[i];
  }
  f.count = num_filters;
  bnepu_send_peer_our_filters(p_bcb);
  return BNEP_SUCCESS;
}

tBNEP_RESULT BNEP_SetMulticastFilters(UINT16 handle, UINT16 num_filters, const UINT8* p_start_array,
                                      const UINT8* p_end_array) {
  tBNEP_RESULT result = BNEP_SUCCESS;
  tBNEP_CONN* p_bcb = connected_or_was(handle, &result);
  if (p_bcb == nullptr) return result;
  if (num_filters && (p_start_array == nullptr || p_end_array == nullptr)) return BNEP_SET_FILTER_FAIL;
  if (num_filters > BNEP_MAX_MULTI_FILTERS) return BNEP_TOO_MANY_FILTERS;
  tBNEP_MULTI_FILTERS& f = p_bcb->sent_mcast_filters;
  f = tBNEP_MULTI_FILTERS{};
  for (UINT16 i = 0; i < num_filters; ++i) {
    std::memcpy(f.start[i].data(), p_start_array + i * BD_ADDR_LEN, BD_ADDR_LEN);
    std::memcpy(f.end[i].data(), p_end_array + i * BD_ADDR_LEN, BD_ADDR_LEN);
  }
  f.count = num_filters;
  bnepu_send_peer_our_multi_filters(p_bcb);
  return BNEP_SUCCESS;
}

tBNEP_RESULT BNEP_GetStatus(UINT16 handle, tBNEP_STATUS* p_status) {
  if (p_status == nullptr) return BNEP_NO_RESOURCES;
  tBNEP_RESULT result = BNEP_SUCCESS;
  tBNEP_CONN* p_bcb = connected_or_was(handle, &result);
  if (p_bcb == nullptr) return result;
  *p_status = tBNEP_STATUS{};
  p_status->con_status = 1;
  p_status->l2cap_cid = p_bcb->l2cap_cid;
  std::memcpy(p_status->rem_bda, p_bcb->rem_bda, BD_ADDR_LEN);
  p_status->rem_mtu_size = p_bcb->rem_mtu_size;
  p_status->xmit_q_depth = p_bcb->xmit_q.count;
  p_status->sent_num_filters = p_bcb->sent_prot_filters.count;
  p_status->sent_mcast_filters = p_bcb->sent_mcast_filters.count;
  p_status->rcvd_num_filters = p_bcb->rcvd_prot_filters.count;
  p_status->rcvd_mcast_filters = p_bcb->rcvd_mcast_filters.count;
  p_status->src_uuid = p_bcb->src_uuid;
  p_status->dst_uuid = p_bcb->dst_uuid;
  return BNEP_SUCCESS;
}

const UINT8* BNEP_GetMyBdAddr() { return bnep_cb.got_my_bd_addr ? bnep_cb.my_bda : nullptr; }

UINT8 BNEP_SetTraceLevel(UINT8 new_level) {
  if (new_level != BT_TRACE_LEVEL_QUERY) bnep_cb.trace_level = new_level;
  return bnep_cb.trace_level;
}

void bnep_dump_status() {
  const UINT8* a = bnep_cb.my_bda;
  BNEP_TRACE_DEBUG("BNEP my BD Addr %x.%x.%x.%x.%x.%x", a[0], a[1], a[2], a[3], a[4], a[5]);
  BNEP_TRACE_DEBUG("profile registered %d, trace %d, got_my_bd_addr %d", bnep_cb.profile_registered,
                   bnep_cb.trace_level, bnep_cb.got_my_bd_addr);
  for (size_t i = 0; i < BNEP_MAX_CONNECTIONS; ++i) {
    const tBNEP_CONN& b = bnep_cb.bcb[i];
    const UINT8* r = b.rem_bda;
    BNEP_TRACE_DEBUG("%d state %d, flags 0x%x, cid %d, pfilts %d, mfilts %d, src 0x%x, dst 0x%x, BD %x.%x.%x.%x.%x.%x",
                     int(i), b.con_state, b.con_flags, b.l2cap_cid, b.rcvd_prot_filters.count,
                     b.rcvd_mcast_filters.count, bnep_get_uuid32(b.src_uuid), bnep_get_uuid32(b.dst_uuid), r[0], r[1],
                     r[2], r[3], r[4], r[5]);
  }
}
