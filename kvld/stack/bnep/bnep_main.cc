// BNEP's L2CAP side: the registration of PSM 0x0F, channels opened and
// accepted, their configuration, the security check, the timers, the
// receive path and congestion.
#include <cstring>

#include "platform/log/trace_gates.h"
#include "stack/bnep/bnep_int.h"
#include "stack/btm/btm_api.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"

using namespace kvl::bnep;
using kvl::ByteReader;
using kvl::ByteWriter;

tBNEP_CB bnep_cb;

namespace {

void conn_state(tBNEP_CONN* p_bcb, tBNEP_RESULT result, BOOLEAN is_role_change) {
  if (bnep_cb.p_conn_state_cb) bnep_cb.p_conn_state_cb(p_bcb->handle, p_bcb->rem_bda, result, is_role_change);
}

void restore_previous_uuids(tBNEP_CONN* p_bcb) {
  p_bcb->src_uuid = p_bcb->prv_src_uuid;
  p_bcb->dst_uuid = p_bcb->prv_dst_uuid;
}

void bnep_connect_ind(const BD_ADDR bd_addr, UINT16 l2cap_cid, UINT16, UINT8 l2cap_id) {
  tBNEP_CONN* p_bcb = bnepu_find_bcb_by_bd_addr(bd_addr);
  if (!bnep_cb.profile_registered || p_bcb != nullptr || (p_bcb = bnepu_allocate_bcb(bd_addr)) == nullptr) {
    L2CA_ConnectRsp(bd_addr, l2cap_id, l2cap_cid, L2CAP_CONN_NO_PSM, 0);
    return;
  }
  p_bcb->con_state = BNEP_STATE_CFG_SETUP;
  p_bcb->l2cap_cid = l2cap_cid;
  L2CA_ConnectRsp(bd_addr, l2cap_id, l2cap_cid, L2CAP_CONN_OK, 0);
  L2CA_ConfigReq(l2cap_cid, &bnep_cb.l2cap_my_cfg);
  btu_start_timer(&p_bcb->conn_tle, BTU_TTYPE_BNEP, BNEP_CONN_TIMEOUT);
  BNEP_TRACE_EVENT("BNEP - Rcvd L2CAP conn ind, CID: 0x%x", p_bcb->l2cap_cid);
}

void bnep_connect_cfm(UINT16 l2cap_cid, UINT16 result) {
  tBNEP_CONN* p_bcb = bnepu_find_bcb_by_cid(l2cap_cid);
  if (p_bcb == nullptr) {
    BNEP_TRACE_WARNING("BNEP - Rcvd conn cnf for unknown CID 0x%x", l2cap_cid);
    return;
  }
  if (result != L2CAP_CONN_OK || p_bcb->con_state != BNEP_STATE_CONN_START) {
    BNEP_TRACE_WARNING("BNEP - Rcvd conn cnf with error: 0x%x  CID 0x%x", result, p_bcb->l2cap_cid);
    if (p_bcb->con_flags & BNEP_FLAGS_IS_ORIG) conn_state(p_bcb, BNEP_CONN_FAILED, FALSE);
    bnepu_release_bcb(p_bcb);
    return;
  }
  p_bcb->con_state = BNEP_STATE_CFG_SETUP;
  L2CA_ConfigReq(l2cap_cid, &bnep_cb.l2cap_my_cfg);
  btu_start_timer(&p_bcb->conn_tle, BTU_TTYPE_BNEP, BNEP_CONN_TIMEOUT);
  BNEP_TRACE_EVENT("BNEP - got conn cnf, sent cfg req, CID: 0x%x", p_bcb->l2cap_cid);
}

// Both directions configured: the set-up exchange may start.
void config_done(tBNEP_CONN* p_bcb) {
  p_bcb->con_state = BNEP_STATE_SEC_CHECKING;
  btu_start_timer(&p_bcb->conn_tle, BTU_TTYPE_BNEP, BNEP_HOST_TIMEOUT);
  if (p_bcb->con_flags & BNEP_FLAGS_IS_ORIG) bnep_start_sec_check(p_bcb, TRUE);
}

void bnep_config_ind(UINT16 l2cap_cid, tL2CAP_CHNL_CFG* p_cfg) {
  tBNEP_CONN* p_bcb = bnepu_find_bcb_by_cid(l2cap_cid);
  if (p_bcb == nullptr) {
    BNEP_TRACE_WARNING("BNEP - Rcvd L2CAP cfg ind, unknown CID: 0x%x", l2cap_cid);
    return;
  }
  BNEP_TRACE_EVENT("BNEP - Rcvd cfg ind, CID: 0x%x", l2cap_cid);
  if (!p_cfg->mtu_present || p_cfg->mtu < BNEP_MTU_SIZE) {
    BNEP_TRACE_EVENT("BNEP - Rcvd cfg ind with bad MTU %d, CID: 0x%x", p_cfg->mtu_present ? p_cfg->mtu : 0,
                     l2cap_cid);
    p_cfg->mtu_present = TRUE;
    p_cfg->mtu = BNEP_MTU_SIZE;
    p_cfg->flush_to_present = FALSE;
    p_cfg->result = L2CAP_CFG_UNACCEPTABLE_PARAMS;
    L2CA_ConfigRsp(l2cap_cid, p_cfg);
    return;
  }
  p_bcb->rem_mtu_size = BNEP_MTU_SIZE;
  p_cfg->mtu_present = FALSE;
  p_cfg->flush_to_present = FALSE;
  p_cfg->result = L2CAP_CFG_OK;
  L2CA_ConfigRsp(l2cap_cid, p_cfg);
  p_bcb->con_flags |= BNEP_FLAGS_HIS_CFG_DONE;
  if (p_bcb->con_flags & BNEP_FLAGS_MY_CFG_DONE) config_done(p_bcb);
}

void bnep_config_cfm(UINT16 l2cap_cid, tL2CAP_CHNL_CFG* p_cfg) {
  tBNEP_CONN* p_bcb = bnepu_find_bcb_by_cid(l2cap_cid);
  BNEP_TRACE_EVENT("BNEP - Rcvd cfg cfm, CID: 0x%x  Result: %d", l2cap_cid, p_cfg->result);
  if (p_bcb == nullptr) {
    BNEP_TRACE_WARNING("BNEP - Rcvd L2CAP cfg ind, unknown CID: 0x%x", l2cap_cid);
    return;
  }
  if (p_cfg->result != L2CAP_CFG_OK) {
    if (p_bcb->con_flags & BNEP_FLAGS_IS_ORIG) conn_state(p_bcb, BNEP_CONN_FAILED_CFG, FALSE);
    L2CA_DisconnectReq(p_bcb->l2cap_cid);
    bnepu_release_bcb(p_bcb);
    return;
  }
  p_bcb->con_flags |= BNEP_FLAGS_MY_CFG_DONE;
  if (p_bcb->con_flags & BNEP_FLAGS_HIS_CFG_DONE) config_done(p_bcb);
}

void bnep_disconnect_ind(UINT16 l2cap_cid, BOOLEAN ack_needed) {
  if (ack_needed) L2CA_DisconnectRsp(l2cap_cid);
  tBNEP_CONN* p_bcb = bnepu_find_bcb_by_cid(l2cap_cid);
  if (p_bcb == nullptr) {
    BNEP_TRACE_WARNING("BNEP - Rcvd L2CAP disc, unknown CID: 0x%x", l2cap_cid);
    return;
  }
  BNEP_TRACE_EVENT("BNEP - Rcvd L2CAP disc, CID: 0x%x", l2cap_cid);
  if (p_bcb->con_state == BNEP_STATE_CONNECTED)
    conn_state(p_bcb, BNEP_CONN_DISCONNECTED, FALSE);
  else if (p_bcb->con_flags & (BNEP_FLAGS_IS_ORIG | BNEP_FLAGS_CONN_COMPLETED))
    conn_state(p_bcb, BNEP_CONN_FAILED, FALSE);
  bnepu_release_bcb(p_bcb);
}

void bnep_disconnect_cfm(UINT16 l2cap_cid, UINT16 result) {
  BNEP_TRACE_EVENT("BNEP - Rcvd L2CAP disc cfm, CID: 0x%x, Result 0x%x", l2cap_cid, result);
}

void bnep_read_addr_cb(void* p_bda) {
  static const BD_ADDR kZero = {0, 0, 0, 0, 0, 0};
  if (p_bda != nullptr && std::memcmp(p_bda, kZero, BD_ADDR_LEN) != 0) {
    std::memcpy(bnep_cb.my_bda, p_bda, BD_ADDR_LEN);
    bnep_cb.got_my_bd_addr = TRUE;
  } else {
    btu_start_timer(&bnep_cb.bnep_tle, BTU_TTYPE_BNEP, BNEP_LOCAL_ADDR_TIMEOUT);
  }
}

// Resends an own filter set, or gives the connection up after the last.
void filter_timeout(tBNEP_CONN* p_bcb, void (*resend)(tBNEP_CONN*)) {
  if (p_bcb->re_transmits++ < BNEP_MAX_RETRANSMITS) {
    resend(p_bcb);
    return;
  }
  L2CA_DisconnectReq(p_bcb->l2cap_cid);
  conn_state(p_bcb, BNEP_SET_FILTER_FAIL, FALSE);
  bnepu_release_bcb(p_bcb);
}

}  // namespace

tBNEP_RESULT bnep_register_with_l2cap() {
  bnep_cb.l2cap_my_cfg = tL2CAP_CHNL_CFG{};
  bnep_cb.l2cap_my_cfg.mtu_present = TRUE;
  bnep_cb.l2cap_my_cfg.mtu = BNEP_MTU_SIZE;
  bnep_cb.l2cap_my_cfg.flush_to_present = TRUE;
  bnep_cb.l2cap_my_cfg.flush_to = L2CAP_DEFAULT_FLUSH_TO;
  bnep_cb.reg_info = tL2CAP_APPL_INFO{};
  bnep_cb.reg_info.pL2CA_ConnectInd_Cb = bnep_connect_ind;
  bnep_cb.reg_info.pL2CA_ConnectCfm_Cb = bnep_connect_cfm;
  bnep_cb.reg_info.pL2CA_ConfigInd_Cb = bnep_config_ind;
  bnep_cb.reg_info.pL2CA_ConfigCfm_Cb = bnep_config_cfm;
  bnep_cb.reg_info.pL2CA_DisconnectInd_Cb = bnep_disconnect_ind;
  bnep_cb.reg_info.pL2CA_DisconnectCfm_Cb = bnep_disconnect_cfm;
  bnep_cb.reg_info.pL2CA_DataInd_Cb = bnep_data_ind;
  bnep_cb.reg_info.pL2CA_CongestionStatus_Cb = bnep_congestion_ind;
  if (!L2CA_Register(BNEP_PSM, &bnep_cb.reg_info)) {
    BNEP_TRACE_ERROR("BNEP - Registration failed");
    return BNEP_SECURITY_FAIL;
  }
  return BNEP_SUCCESS;
}

void bnep_start_sec_check(tBNEP_CONN* p_bcb, BOOLEAN is_originator) {
  btm_sec_mx_access_request(p_bcb->rem_bda, BNEP_PSM, is_originator, BTM_SEC_PROTO_BNEP,
                            bnep_get_uuid32(p_bcb->src_uuid), bnep_sec_check_complete, p_bcb);
}

void bnep_connected(tBNEP_CONN* p_bcb) {
  const BOOLEAN is_role_change = (p_bcb->con_flags & BNEP_FLAGS_CONN_COMPLETED) ? TRUE : FALSE;
  p_bcb->con_state = BNEP_STATE_CONNECTED;
  p_bcb->con_flags &= ~BNEP_FLAGS_SETUP_RCVD;
  p_bcb->con_flags |= BNEP_FLAGS_CONN_COMPLETED;
  btu_stop_timer(&p_bcb->conn_tle);
  p_bcb->re_transmits = 0;
  conn_state(p_bcb, BNEP_SUCCESS, is_role_change);
}

void bnep_sec_check_complete(const UINT8*, void* p_ref_data, UINT8 result) {
  auto* p_bcb = static_cast<tBNEP_CONN*>(p_ref_data);
  BNEP_TRACE_EVENT("BNEP security callback returned result %d", result);
  if (p_bcb->con_state != BNEP_STATE_SEC_CHECKING) {
    BNEP_TRACE_ERROR("BNEP Connection in wrong state %d when security is completed", p_bcb->con_state);
    return;
  }
  const bool role_change = (p_bcb->con_flags & BNEP_FLAGS_CONN_COMPLETED) != 0;
  if (p_bcb->con_flags & BNEP_FLAGS_SETUP_RCVD) {
    // Acceptor: the peer's setup request is answered.
    if (result != BTM_SUCCESS) {
      bnep_send_conn_responce(p_bcb, BNEP_SETUP_CONN_NOT_ALLOWED);
      if (role_change) {
        restore_previous_uuids(p_bcb);
        p_bcb->con_state = BNEP_STATE_CONNECTED;
        p_bcb->con_flags &= ~BNEP_FLAGS_SETUP_RCVD;
      } else {
        L2CA_DisconnectReq(p_bcb->l2cap_cid);
        bnepu_release_bcb(p_bcb);
      }
      return;
    }
    if (bnep_cb.p_conn_ind_cb) {
      p_bcb->con_state = BNEP_STATE_CONN_SETUP;
      bnep_cb.p_conn_ind_cb(p_bcb->handle, p_bcb->rem_bda, &p_bcb->dst_uuid, &p_bcb->src_uuid,
                            role_change ? TRUE : FALSE);
    } else {
      bnep_send_conn_responce(p_bcb, BNEP_SETUP_CONN_OK);
      bnep_connected(p_bcb);
    }
    return;
  }
  // Originator.
  if (result == BTM_SUCCESS) {
    p_bcb->con_state = BNEP_STATE_CONN_SETUP;
    bnep_send_conn_req(p_bcb);
    btu_start_timer(&p_bcb->conn_tle, BTU_TTYPE_BNEP, BNEP_CONN_TIMEOUT);
    return;
  }
  if (role_change) {
    conn_state(p_bcb, BNEP_SECURITY_FAIL, TRUE);
    p_bcb->con_state = BNEP_STATE_CONNECTED;
    restore_previous_uuids(p_bcb);
    return;
  }
  L2CA_DisconnectReq(p_bcb->l2cap_cid);
  conn_state(p_bcb, BNEP_SECURITY_FAIL, FALSE);
  bnepu_release_bcb(p_bcb);
}

void bnep_process_setup_conn_responce(tBNEP_CONN* p_bcb, UINT16 resp_code) {
  if (resp_code == BNEP_SETUP_CONN_OK) {
    bnep_connected(p_bcb);
    return;
  }
  tBNEP_RESULT result = BNEP_CONN_FAILED;
  if (resp_code == BNEP_SETUP_INVALID_DEST_UUID) result = BNEP_CONN_FAILED_DST_UUID;
  if (resp_code == BNEP_SETUP_INVALID_SRC_UUID) result = BNEP_CONN_FAILED_SRC_UUID;
  if (resp_code == BNEP_SETUP_INVALID_UUID_SIZE) result = BNEP_CONN_FAILED_UUID_SIZE;
  if (p_bcb->con_flags & BNEP_FLAGS_CONN_COMPLETED) {
    BNEP_TRACE_EVENT("BNEP - role change response is %d", resp_code);
    restore_previous_uuids(p_bcb);
    p_bcb->con_state = BNEP_STATE_CONNECTED;
    p_bcb->con_flags &= ~BNEP_FLAGS_SETUP_RCVD;
    btu_stop_timer(&p_bcb->conn_tle);
    p_bcb->re_transmits = 0;
    conn_state(p_bcb, result, TRUE);
    return;
  }
  BNEP_TRACE_ERROR("BNEP - setup response %d is not OK", resp_code);
  L2CA_DisconnectReq(p_bcb->l2cap_cid);
  if (p_bcb->con_flags & BNEP_FLAGS_IS_ORIG) conn_state(p_bcb, result, FALSE);
  bnepu_release_bcb(p_bcb);
}

void bnep_congestion_ind(UINT16 l2cap_cid, BOOLEAN is_congested) {
  tBNEP_CONN* p_bcb = bnepu_find_bcb_by_cid(l2cap_cid);
  if (p_bcb == nullptr) {
    BNEP_TRACE_WARNING("BNEP - Rcvd L2CAP cong, unknown CID: 0x%x", l2cap_cid);
    return;
  }
  if (is_congested) {
    p_bcb->con_flags |= BNEP_FLAGS_L2CAP_CONGESTED;
    if (bnep_cb.p_tx_data_flow_cb) bnep_cb.p_tx_data_flow_cb(p_bcb->handle, BNEP_TX_FLOW_OFF);
    return;
  }
  p_bcb->con_flags &= ~BNEP_FLAGS_L2CAP_CONGESTED;
  if (bnep_cb.p_tx_data_flow_cb) bnep_cb.p_tx_data_flow_cb(p_bcb->handle, BNEP_TX_FLOW_ON);
  // The flow-on callback may have released the block.
  while (p_bcb->con_state != BNEP_STATE_IDLE && !(p_bcb->con_flags & BNEP_FLAGS_L2CAP_CONGESTED)) {
    auto* p_buf = static_cast<BT_HDR*>(GKI_dequeue(&p_bcb->xmit_q));
    if (p_buf == nullptr) break;
    DispBnep(p_buf, FALSE);
    L2CA_DataWrite(p_bcb->l2cap_cid, p_buf);
  }
}

void bnep_data_ind(UINT16 l2cap_cid, BT_HDR* p_buf) {
  DispBnep(p_buf, TRUE);
  tBNEP_CONN* p_bcb = bnepu_find_bcb_by_cid(l2cap_cid);
  if (p_bcb == nullptr) {
    BNEP_TRACE_WARNING("BNEP - Rcvd L2CAP data, unknown CID: 0x%x", l2cap_cid);
    GKI_freebuf(p_buf);
    return;
  }
  UINT8* p = bt_hdr_data(p_buf);
  const UINT16 len = p_buf->len;
  const UINT8 type = len ? (p[0] & BNEP_TYPE_MASK) : 0;
  const bool ext = len && (p[0] & BNEP_EXTENSION_FLAG);
  if (len > BNEP_MTU_SIZE || len == 0 || (type < bnep_frame_hdr_sizes.size() && len <= bnep_frame_hdr_sizes[type])) {
    BNEP_TRACE_EVENT("BNEP - rcvd frame, bad len: %d  type: 0x%02x", len, type);
    GKI_freebuf(p_buf);
    return;
  }
  if (p_bcb->con_state != BNEP_STATE_CONNECTED && type != BNEP_FRAME_CONTROL &&
      !(p_bcb->con_flags & BNEP_FLAGS_CONN_COMPLETED)) {
    BNEP_TRACE_WARNING("BNEP - Ignored L2CAP data while in state: %d, CID: 0x%x", p_bcb->con_state, l2cap_cid);
    if (ext && type < bnep_frame_hdr_sizes.size()) {
      // Control extensions of an unknown type are still answered.
      ByteReader r(p + 1 + bnep_frame_hdr_sizes[type], len - 1 - bnep_frame_hdr_sizes[type]);
      tBNEP_EXT_HDR e;
      while (bnep_read_ext_hdr(r, e)) {
        if (e.type == BNEP_EXTENSION_FILTER_CONTROL && !e.payload.empty() &&
            e.payload[0] > BNEP_FILTER_MULTI_ADDR_RESPONSE_MSG)
          bnep_send_command_not_understood(p_bcb, e.payload[0]);
        if (!e.more) break;
      }
    }
    GKI_freebuf(p_buf);
    return;
  }
  if (type >= bnep_frame_hdr_sizes.size()) {
    BNEP_TRACE_EVENT("BNEP - rcvd frame, unknown type: 0x%02x", type);
    GKI_freebuf(p_buf);
    return;
  }
  BNEP_TRACE_DEBUG("BNEP - rcv frame, type: %d len: %d Ext: %d", type, len, ext ? 1 : 0);

  if (type == BNEP_FRAME_CONTROL) {
    UINT16 rem = UINT16(len - 1);
    const UINT8* start = p + 1;
    // A setup request with extension headers on a connection that is not
    // up keeps them until the upper layer answers. They are put aside
    // before the request is processed, since the answer may come at once.
    tBNEP_CTRL_MSG msg;
    ByteReader peek(start, rem);
    if (ext && p_bcb->con_state != BNEP_STATE_CONNECTED && p_bcb->p_pending_data == nullptr &&
        !(p_bcb->con_flags & BNEP_FLAGS_SETUP_RCVD) && bnep_parse_control(peek, FALSE, msg) == tBNEP_CTRL_RESULT::OK &&
        msg.ctrl_type == BNEP_SETUP_CONNECTION_REQUEST_MSG && peek.remaining() > 0) {
      const UINT16 n = UINT16(peek.remaining());
      auto* p_pend = static_cast<BT_HDR*>(GKI_getbuf(UINT16(BT_HDR_SIZE + n)));
      if (p_pend != nullptr) {
        *p_pend = BT_HDR{};
        p_pend->len = n;
        std::memcpy(bt_hdr_data(p_pend), peek.cur(), n);
        p_bcb->p_pending_data = p_pend;
      }
      bnep_process_control_packet(p_bcb, start, &rem, FALSE);
      GKI_freebuf(p_buf);
      return;
    }
    const UINT8* next = bnep_process_control_packet(p_bcb, start, &rem, FALSE);
    // The message may have released the block.
    if (next != nullptr && ext && rem > 0 && p_bcb->con_state != BNEP_STATE_IDLE)
      bnep_process_ext_chain(p_bcb, next, &rem);
    GKI_freebuf(p_buf);
    return;
  }

  // Ethernet frames.
  tBNEP_FRAME_HDR hdr;
  if (bnep_parse_frame_hdr(std::span<const UINT8>(p, len), hdr) != tBNEP_HDR_RESULT::OK) {
    GKI_freebuf(p_buf);
    return;
  }
  BD_ADDR src, dst;
  std::memcpy(dst, hdr.has_dst ? hdr.dst.data() : bnep_cb.my_bda, BD_ADDR_LEN);
  std::memcpy(src, hdr.has_src ? hdr.src.data() : p_bcb->rem_bda, BD_ADDR_LEN);
  const UINT8* pos = p + hdr.hdr_len;
  UINT16 rem = UINT16(len - hdr.hdr_len);
  BOOLEAN fw_ext_present = FALSE;
  if (ext) {
    while (rem > 0) {
      const UINT8 b0 = *pos;
      if ((b0 & BNEP_TYPE_MASK) != BNEP_EXTENSION_FILTER_CONTROL) {
        BNEP_TRACE_EVENT("Data extension type 0x%x found", b0 & BNEP_TYPE_MASK);
        fw_ext_present = TRUE;
        break;
      }
      ++pos;
      --rem;
      pos = bnep_process_control_packet(p_bcb, pos, &rem, TRUE);
      if (pos == nullptr || p_bcb->con_state == BNEP_STATE_IDLE) {
        // A malformed control extension leaves nothing to deliver.
        GKI_freebuf(p_buf);
        return;
      }
      if (!(b0 & BNEP_EXTENSION_FLAG)) break;
    }
  }
  p_buf->offset = UINT16(p_buf->offset + (pos - p));
  p_buf->len = rem;
  if (bnep_cb.p_data_buf_cb) {
    bnep_cb.p_data_buf_cb(p_bcb->handle, src, dst, hdr.protocol, p_buf, fw_ext_present);
  } else if (bnep_cb.p_data_ind_cb) {
    bnep_cb.p_data_ind_cb(p_bcb->handle, src, dst, hdr.protocol, bt_hdr_data(p_buf), p_buf->len, fw_ext_present);
    GKI_freebuf(p_buf);
  } else {
    GKI_freebuf(p_buf);
  }
}

void bnep_process_timeout(tGKI_TIMER_ENTRY* p_tle) {
  if (p_tle == &bnep_cb.bnep_tle || p_tle->param == 0) {
    // The local-address timer.
    if (bnep_cb.got_my_bd_addr) return;
    if (BTM_IsDeviceUp()) BTM_ReadLocalDeviceAddr(bnep_read_addr_cb);
    if (!bnep_cb.got_my_bd_addr) btu_start_timer(&bnep_cb.bnep_tle, BTU_TTYPE_BNEP, BNEP_LOCAL_ADDR_TIMEOUT);
    return;
  }
  auto* p_bcb = reinterpret_cast<tBNEP_CONN*>(p_tle->param);
  BNEP_TRACE_EVENT("BNEP - CCB timeout in state: %d  CID: 0x%x flags %x, re_transmit %d", p_bcb->con_state,
                   p_bcb->l2cap_cid, p_bcb->con_flags, p_bcb->re_transmits);
  if (p_bcb->con_state == BNEP_STATE_CONN_SETUP) {
    BNEP_TRACE_EVENT("BNEP - CCB timeout in state: %d  CID: 0x%x", p_bcb->con_state, p_bcb->l2cap_cid);
    if (!(p_bcb->con_flags & BNEP_FLAGS_IS_ORIG)) {
      L2CA_DisconnectReq(p_bcb->l2cap_cid);
      bnepu_release_bcb(p_bcb);
      return;
    }
    if (p_bcb->re_transmits++ < BNEP_MAX_RETRANSMITS) {
      bnep_send_conn_req(p_bcb);
      btu_start_timer(&p_bcb->conn_tle, BTU_TTYPE_BNEP, BNEP_CONN_TIMEOUT);
      return;
    }
    L2CA_DisconnectReq(p_bcb->l2cap_cid);
    conn_state(p_bcb, BNEP_CONN_FAILED, FALSE);
    bnepu_release_bcb(p_bcb);
    return;
  }
  if (p_bcb->con_state == BNEP_STATE_CONNECTED) {
    if (p_bcb->con_flags & BNEP_FLAGS_FILTER_RESP_PEND)
      filter_timeout(p_bcb, bnepu_send_peer_our_filters);
    else if (p_bcb->con_flags & BNEP_FLAGS_MULTI_RESP_PEND)
      filter_timeout(p_bcb, bnepu_send_peer_our_multi_filters);
    return;
  }
  if (p_bcb->con_state == BNEP_STATE_IDLE) return;
  BNEP_TRACE_EVENT("BNEP - CCB timeout in state: %d  CID: 0x%x", p_bcb->con_state, p_bcb->l2cap_cid);
  L2CA_DisconnectReq(p_bcb->l2cap_cid);
  if (p_bcb->con_flags & BNEP_FLAGS_IS_ORIG) conn_state(p_bcb, BNEP_CONN_FAILED, FALSE);
  bnepu_release_bcb(p_bcb);
}
