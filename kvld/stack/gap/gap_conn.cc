// GAP connections: eight blocks, each one L2CAP channel on the caller's
// PSM as server or client, opened, configured and closed through the AMP
// manager's interface; received data queued until the user reads it (from
// any task, under the kernel lock), sent data queued while the channel is
// congested.
#include <algorithm>
#include <cstring>

#include "stack/btm/btm_sec_api.h"
#include "stack/gap/gap_int.h"

namespace {

// A server opened with this address, or with a null one, accepts any peer; a client opened with it
// is refused, since it has nobody to connect to.
const BD_ADDR kWildcard = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

tSDP_UUID_VALUE service_uuid() {
  tSDP_UUID_VALUE u{};
  u.len = 2;
  u.uu.uuid16 = GAP_SERVICE_UUID;
  return u;
}

// The phase test matters because release_ccb leaves the old l2cap_cid in a freed block: without
// it, a late event for a closed channel would match a block that is no longer in use.
tGAP_CCB* find_ccb_by_cid(UINT16 cid) {
  for (tGAP_CCB& c : gap_cb.conn.ccb_pool)
    if (c.conn_phase != GAP_CCB_STATE_IDLE && c.l2cap_cid == cid) return &c;
  return nullptr;
}

// A handle is the block's index in the pool, so the range check must come before the pool is
// indexed. An idle block counts as no connection, which is how a second GAP_ConnClose on the same
// handle gets GAP_ERR_BAD_HANDLE.
tGAP_CCB* find_ccb_by_handle(UINT16 handle) {
  if (handle >= GAP_MAX_CONNECTIONS) return nullptr;
  tGAP_CCB* c = &gap_cb.conn.ccb_pool[handle];
  return c->conn_phase == GAP_CCB_STATE_IDLE ? nullptr : c;
}

// Takes the first idle block and wipes what its last connection left. The block is not claimed
// here: the caller does that by giving it a phase other than idle, and until then another call
// could return the same one.
tGAP_CCB* allocate_ccb() {
  for (UINT16 i = 0; i < GAP_MAX_CONNECTIONS; ++i) {
    tGAP_CCB& c = gap_cb.conn.ccb_pool[i];
    if (c.conn_phase != GAP_CCB_STATE_IDLE) continue;
    c = tGAP_CCB{};
    GKI_init_q(&c.send_queue);
    GKI_init_q(&c.rx_queue);
    c.gap_handle = i;
    // Stands as the peer's MTU until gap_config_ind works out the real one.
    c.peer_mtu = L2CAP_MTU_SIZE;
    return &c;
  }
  return nullptr;
}

void notify(tGAP_CCB* c, UINT16 event) {
  if (c->user_cback) c->user_cback(c->gap_handle, event);
}

// The byte count and both queues are cleared under one lock, so a reader in another task cannot
// see a count that disagrees with the queue.
void free_queues(tGAP_CCB* c) {
  GKI_disable();
  c->rx_queue_size = 0;
  while (void* p = GKI_dequeue(&c->rx_queue)) GKI_freebuf(p);
  while (void* p = GKI_dequeue(&c->send_queue)) GKI_freebuf(p);
  GKI_enable();
}

// Frees the block; the last block of its PSM takes the PSM's registration
// and security records with it.
void release_ccb(tGAP_CCB* c, bool registered = true) {
  free_queues(c);
  // The block must be idle before the scan below, or it would find itself as a user of the PSM and
  // the registration would stay for good. With two servers on one PSM, closing the first stops at
  // the return in the loop and closing the second deregisters.
  c->conn_phase = GAP_CCB_STATE_IDLE;
  if (!registered) return;
  for (const tGAP_CCB& o : gap_cb.conn.ccb_pool)
    if (o.conn_phase != GAP_CCB_STATE_IDLE && o.psm == c->psm) return;
  BTM_SecClrService(c->service_id);
  AMP_Deregister(c->psm);
}

// Called after each step that sets a flag, because the two configuration directions and the
// security check can finish in any order; whichever comes last opens the connection. The mask
// ignores other bits such as GAP_CCB_FLAGS_IS_ORIG, and the phase test keeps a later
// reconfiguration from reporting the connection opened again.
void checks_con_flags(tGAP_CCB* c) {
  GAP_TRACE_EVENT("gap_checks_con_flags conn_flags:0x%x, ", c->con_flags);
  if ((c->con_flags & GAP_CCB_FLAGS_CONN_DONE) == GAP_CCB_FLAGS_CONN_DONE && c->conn_phase != GAP_CCB_STATE_CONNECTED) {
    c->conn_phase = GAP_CCB_STATE_CONNECTED;
    notify(c, GAP_EVT_CONN_OPENED);
  }
}

// Fills the caller's structure and returns it, or returns null when the user's configuration has
// no retransmission options. The result points at the caller's storage and lives no longer than
// that.
const tL2CAP_ERTM_PARAMS* ertm_params(const tGAP_CCB* c, tL2CAP_ERTM_PARAMS* out) {
  if (!c->cfg.fcr_present) return nullptr;
  *out = {c->ertm_info.preferred_mode, c->ertm_info.allowed_modes, c->ertm_info.user_rx_pool_id,
          c->ertm_info.user_tx_pool_id, c->ertm_info.fcr_rx_pool_id,  c->ertm_info.fcr_tx_pool_id};
  return out;
}

// Sends queued buffers until the queue is empty or the channel congests.
UINT16 drain(tGAP_CCB* c) {
  while (!c->is_congested) {
    GKI_disable();
    auto* p = static_cast<BT_HDR*>(GKI_dequeue(&c->send_queue));
    GKI_enable();
    if (p == nullptr) break;
    UINT8 r = AMP_DataWrite(c->l2cap_cid, p);
    // A congested result stops the loop but does not put this buffer back; just the ones behind it
    // wait, until gap_congestion_ind reports the channel clear and drains again.
    if (r == L2CAP_DW_CONGESTED) {
      c->is_congested = TRUE;
      break;
    }
    if (r != L2CAP_DW_SUCCESS) return GAP_ERR_BAD_STATE;
  }
  return GAP_SUCCESS;
}

}  // namespace

// Connect_Ind_Cb is left out on purpose of this table: it depends on the role, and GAP_ConnOpen
// sets it before each registration.
void gap_conn_init() {
  tAMP_APPL_INFO& r = gap_cb.conn.reg_info;
  r = tAMP_APPL_INFO{};
  r.Connect_Cfm_Cb = gap_connect_cfm;
  r.Config_Ind_Cb = gap_config_ind;
  r.Config_Cfm_Cb = gap_config_cfm;
  r.Disconnect_Ind_Cb = gap_disconnect_ind;
  r.Data_Ind_Cb = gap_data_ind;
  r.Congestion_Ind_Cb = gap_congestion_ind;
}

// Returns a handle at once, before any channel is open; the user hears of the result through p_cb.
// A server stays listening until gap_connect_ind picks its block, while a client sends its connect
// request here and goes on in gap_connect_cfm.
UINT16 GAP_ConnOpen(const char* p_serv_name, UINT8 service_id, BOOLEAN is_server, const BD_ADDR p_rem_bda, UINT16 psm,
                    const tL2CAP_CHNL_CFG* p_cfg, UINT16 security, UINT8 chan_mode_mask, tGAP_CONN_CALLBACK* p_cb) {
  GAP_TRACE_EVENT("GAP_CONN - Open Request");
  tGAP_CCB* c = allocate_ccb();
  if (c == nullptr) return GAP_INVALID_HANDLE;
  if (p_rem_bda != nullptr) {
    if (std::memcmp(p_rem_bda, kWildcard, BD_ADDR_LEN) != 0) c->peer_given = TRUE;
    std::memcpy(c->peer_bd, p_rem_bda, BD_ADDR_LEN);
  }
  if (!is_server && !c->peer_given) {
    if (p_rem_bda != nullptr) GAP_TRACE_ERROR("GAP ERROR: Client must specify a remote BD ADDR to connect to!");
    // Nothing is registered or queued yet, so the block is simply left idle. release_ccb would
    // also clear a security service and deregister a PSM that this call never set up.
    c->conn_phase = GAP_CCB_STATE_IDLE;
    return GAP_INVALID_HANDLE;
  }
  if (p_cfg) c->cfg = *p_cfg;
  c->user_cback = p_cb;
  // The registration table is shared by all blocks, so this field has to be set anew for each
  // open, whichever role the previous one had.
  gap_cb.conn.reg_info.Connect_Ind_Cb = is_server ? gap_connect_ind : nullptr;
  c->psm = AMP_Register(psm, &gap_cb.conn.reg_info, GAP_CONN_CRITERIA);
  if (c->psm == 0) {
    GAP_TRACE_ERROR("GAP_ConnOpen: Failure registering PSM 0x%04x", psm);
    c->conn_phase = GAP_CCB_STATE_IDLE;
    return GAP_INVALID_HANDLE;
  }
  c->service_id = service_id;
  c->conn_phase = GAP_CCB_STATE_LISTENING;  // in use from here on: a failure releases the registration
  if (!BTM_SetSecurityLevel(is_server ? FALSE : TRUE, p_serv_name ? p_serv_name : "", service_id, security, c->psm, 0,
                            0)) {
    GAP_TRACE_ERROR("GAP_CONN - Security Error");
    release_ccb(c);
    return GAP_INVALID_HANDLE;
  }
  if (c->cfg.fcr_present) {
    c->ertm_info.preferred_mode = c->cfg.fcr.mode;
    c->ertm_info.user_rx_pool_id = GKI_POOL_ID_3;
    c->ertm_info.user_tx_pool_id = GKI_POOL_ID_3;
    c->ertm_info.fcr_rx_pool_id = 0xFF;
    c->ertm_info.fcr_tx_pool_id = 0xFF;
  }
  // A mask of 0 means the caller has no preference and gets basic mode.
  c->ertm_info.allowed_modes = chan_mode_mask ? chan_mode_mask : UINT8(L2CAP_FCR_CHAN_OPT_BASIC);
  if (is_server) {
    // For a server the security step counts as done from the start, so the two configuration flags
    // are all that checks_con_flags still waits for.
    c->con_flags |= GAP_CCB_FLAGS_SEC_DONE;
    return c->gap_handle;
  }
  c->conn_phase = GAP_CCB_STATE_CONN_SETUP;
  c->con_flags = GAP_CCB_FLAGS_IS_ORIG;
  // With no outgoing security asked for, the step is marked done now. With
  // BTM_SEC_OUT_AUTHENTICATE, for example, the flag stays clear and gap_connect_cfm starts the
  // check.
  if (!(security & (BTM_SEC_OUT_AUTHORIZE | BTM_SEC_OUT_AUTHENTICATE | BTM_SEC_OUT_ENCRYPT)))
    c->con_flags |= GAP_CCB_FLAGS_SEC_DONE;
  tL2CAP_ERTM_PARAMS e{};
  tSDP_UUID_VALUE u = service_uuid();
  UINT16 cid = AMP_ConnectReq(c->psm, c->peer_bd, ertm_params(c, &e), &u);
  if (cid == 0) {
    release_ccb(c);
    return GAP_INVALID_HANDLE;
  }
  c->l2cap_cid = cid;
  return c->gap_handle;
}

// The user's callback is not called for a close the user asked for. Unread and unsent buffers are
// freed with the block.
UINT16 GAP_ConnClose(UINT16 gap_handle) {
  tGAP_CCB* c = find_ccb_by_handle(gap_handle);
  if (c == nullptr) return GAP_ERR_BAD_HANDLE;
  GAP_TRACE_EVENT("GAP_CONN - close  handle: 0x%x", gap_handle);
  // A listening block has no channel yet, so there is nothing to disconnect.
  if (c->conn_phase != GAP_CCB_STATE_LISTENING) AMP_DisconnectReq(c->l2cap_cid);
  release_ccb(c);
  return GAP_SUCCESS;
}

// Copies across buffer boundaries and keeps what does not fit. With buffers of 4 and 8 bytes
// queued and max_len 10, the first is copied and freed, 6 bytes come from the second, and its
// offset moves on by 6 with 2 bytes left for the next call. A null p_data discards the bytes
// instead of copying them.
UINT16 GAP_ConnReadData(UINT16 gap_handle, UINT8* p_data, UINT16 max_len, UINT16* p_len) {
  tGAP_CCB* c = find_ccb_by_handle(gap_handle);
  if (c == nullptr || p_len == nullptr) return GAP_ERR_BAD_HANDLE;
  *p_len = 0;
  GKI_disable();
  if (GKI_queue_is_empty(&c->rx_queue)) {
    GKI_enable();
    return GAP_NO_DATA_AVAIL;
  }
  while (max_len > 0) {
    auto* p = static_cast<BT_HDR*>(GKI_getfirst(&c->rx_queue));
    if (p == nullptr) break;
    UINT16 n = std::min(max_len, p->len);
    if (p_data) {
      std::memcpy(p_data, bt_hdr_data(p), n);
      p_data += n;
    }
    max_len = UINT16(max_len - n);
    *p_len = UINT16(*p_len + n);
    c->rx_queue_size -= n;
    if (n == p->len) {
      GKI_freebuf(GKI_dequeue(&c->rx_queue));
    } else {
      p->offset = UINT16(p->offset + n);
      p->len = UINT16(p->len - n);
    }
  }
  GKI_enable();
  GAP_TRACE_DEBUG("GAP_ConnReadData - rx_queue_size left=%d, *p_len=%d", c->rx_queue_size, *p_len);
  return GAP_SUCCESS;
}

// Counts bytes, not buffers. On failure the caller's variable is left untouched.
UINT16 GAP_GetRxQueueCnt(UINT16 handle, UINT32* p_rx_queue_count) {
  tGAP_CCB* c = find_ccb_by_handle(handle);
  UINT16 rc = 0xFFFF;
  if (c != nullptr && c->conn_phase == GAP_CCB_STATE_CONNECTED && p_rx_queue_count != nullptr) {
    *p_rx_queue_count = c->rx_queue_size;
    rc = GAP_SUCCESS;
  }
  GAP_TRACE_DEBUG("GAP_GetRxQueueCnt - rc = 0x%04x, rx_queue_count=%d", rc, c ? c->rx_queue_size : 0);
  return rc;
}

// Hands over the whole first buffer, which the caller must then free. After a partial
// GAP_ConnReadData this is just the unread rest of it.
UINT16 GAP_ConnBTRead(UINT16 gap_handle, BT_HDR** pp_buf) {
  tGAP_CCB* c = find_ccb_by_handle(gap_handle);
  if (c == nullptr || pp_buf == nullptr) return GAP_ERR_BAD_HANDLE;
  GKI_disable();
  auto* p = static_cast<BT_HDR*>(GKI_dequeue(&c->rx_queue));
  if (p != nullptr) c->rx_queue_size -= p->len;
  GKI_enable();
  *pp_buf = p;
  return p ? GAP_SUCCESS : GAP_NO_DATA_AVAIL;
}

// Takes ownership of p_buf on every path: it is freed on the errors checked here and otherwise
// queued, so the caller must not touch it afterwards. Going through the queue even when the
// channel is free keeps it behind data already waiting.
UINT16 GAP_ConnBTWrite(UINT16 gap_handle, BT_HDR* p_buf) {
  tGAP_CCB* c = find_ccb_by_handle(gap_handle);
  if (c == nullptr) {
    GKI_freebuf(p_buf);
    return GAP_ERR_BAD_HANDLE;
  }
  if (c->conn_phase != GAP_CCB_STATE_CONNECTED) {
    GKI_freebuf(p_buf);
    return GAP_ERR_BAD_STATE;
  }
  if (p_buf->offset < GAP_DATA_BUF_OFFSET) {
    GKI_freebuf(p_buf);
    return GAP_ERR_BUF_OFFSET;
  }
  GKI_disable();
  GKI_enqueue(&c->send_queue, p_buf);
  GKI_enable();
  return drain(c);
}

// Cuts the data into buffers and queues them all before sending. *p_len counts the bytes queued so
// far, so after GAP_ERR_NO_BUF the caller can tell how much was taken.
UINT16 GAP_ConnWriteData(UINT16 gap_handle, const UINT8* p_data, UINT16 max_len, UINT16* p_len) {
  tGAP_CCB* c = find_ccb_by_handle(gap_handle);
  if (c == nullptr || p_len == nullptr) return GAP_ERR_BAD_HANDLE;
  *p_len = 0;
  if (c->conn_phase != GAP_CCB_STATE_CONNECTED) return GAP_ERR_BAD_STATE;
  UINT8 pool = c->mode == L2CAP_FCR_ERTM_MODE ? c->ertm_info.user_tx_pool_id : UINT8(GKI_POOL_ID_3);
  while (max_len > 0) {
    auto* p = static_cast<BT_HDR*>(GKI_getpoolbuf(pool));
    if (p == nullptr) return GAP_ERR_NO_BUF;
    UINT16 room = UINT16(GKI_get_buf_size(p) - BT_HDR_SIZE - GAP_DATA_BUF_OFFSET - 2);  // room for an FCS
    // Each piece must fit both the peer's MTU and the buffer. With a peer MTU of 1691, 5000 bytes
    // go as 1691, 1691 and 1618.
    UINT16 n = std::min({max_len, c->peer_mtu, room});
    p->offset = GAP_DATA_BUF_OFFSET;
    p->len = n;
    p->event = GAP_BUF_EVENT;
    p->layer_specific = 0;
    std::memcpy(bt_hdr_data(p), p_data, n);
    p_data += n;
    max_len = UINT16(max_len - n);
    *p_len = UINT16(*p_len + n);
    GAP_TRACE_DEBUG("GAP_WriteData %d bytes", n);
    GKI_disable();
    GKI_enqueue(&c->send_queue, p);
    GKI_enable();
  }
  return drain(c);
}

// On a listening block the new configuration is just stored, and gap_connect_ind sends it when a
// peer connects.
UINT16 GAP_ConnReconfig(UINT16 gap_handle, const tL2CAP_CHNL_CFG* p_cfg) {
  tGAP_CCB* c = find_ccb_by_handle(gap_handle);
  if (c == nullptr || p_cfg == nullptr) return GAP_ERR_BAD_HANDLE;
  c->cfg = *p_cfg;
  if (c->conn_phase == GAP_CCB_STATE_CONNECTED) AMP_ConfigReq(c->l2cap_cid, &c->cfg);
  return GAP_SUCCESS;
}

UINT16 GAP_ConnSetIdleTimeout(UINT16 gap_handle, UINT16 timeout) {
  tGAP_CCB* c = find_ccb_by_handle(gap_handle);
  if (c == nullptr || !L2CA_SetIdleTimeout(c->l2cap_cid, timeout, FALSE)) return GAP_ERR_BAD_HANDLE;
  return GAP_SUCCESS;
}

UINT8* GAP_ConnGetRemoteAddr(UINT16 gap_handle) {
  GAP_TRACE_DEBUG("GAP_ConnGetRemoteAddr gap_handle = %d", gap_handle);
  tGAP_CCB* c = find_ccb_by_handle(gap_handle);
  // Relies on idle and listening being the lowest phase values. A listening server gets null even
  // if it was opened for a named peer. The pointer returned leads into the block itself, so its
  // contents change once the block is reused.
  if (c == nullptr || c->conn_phase <= GAP_CCB_STATE_LISTENING) {
    GAP_TRACE_DEBUG("GAP_ConnGetRemoteAddr return Error ");
    return nullptr;
  }
  GAP_TRACE_DEBUG("GAP_ConnGetRemoteAddr %02x:%02x:%02x:%02x:%02x:%02x", c->peer_bd[0], c->peer_bd[1], c->peer_bd[2],
                  c->peer_bd[3], c->peer_bd[4], c->peer_bd[5]);
  return c->peer_bd;
}

UINT16 GAP_ConnGetRemMtuSize(UINT16 gap_handle) {
  tGAP_CCB* c = find_ccb_by_handle(gap_handle);
  return c ? c->peer_mtu : 0;
}

UINT16 GAP_ConnGetL2CAPCid(UINT16 gap_handle) {
  tGAP_CCB* c = find_ccb_by_handle(gap_handle);
  return c ? c->l2cap_cid : 0;
}

// Gives the channel to the first listening block on this PSM that accepts the peer. That block
// then leaves the listening phase, so a further connection needs another server block.
void gap_connect_ind(const BD_ADDR bd_addr, UINT16 l2cap_cid, UINT16 psm, UINT8 l2cap_id) {
  tGAP_CCB* c = nullptr;
  for (tGAP_CCB& x : gap_cb.conn.ccb_pool)
    if (x.conn_phase == GAP_CCB_STATE_LISTENING && x.psm == psm &&
        (!x.peer_given || std::memcmp(x.peer_bd, bd_addr, BD_ADDR_LEN) == 0)) {
      c = &x;
      break;
    }
  if (c == nullptr) {
    GAP_TRACE_WARNING("*******");
    GAP_TRACE_WARNING("WARNING: GAP Conn Indication for Unexpected Bd Addr...Disconnecting");
    GAP_TRACE_WARNING("*******");
    // Refused in the connect response: a disconnection of a channel not
    // yet answered left the peer waiting for its answer.
    tSDP_UUID_VALUE u = service_uuid();
    AMP_ConnectRsp(bd_addr, l2cap_id, l2cap_cid, L2CAP_CONN_SECURITY_BLOCK, 0, nullptr, &u);
    return;
  }
  // Phase, address and channel id are stored before the response and the configuration request go
  // out, so that the events that follow can find the block by its channel id.
  c->conn_phase = GAP_CCB_STATE_CFG_SETUP;
  std::memcpy(c->peer_bd, bd_addr, BD_ADDR_LEN);
  c->l2cap_cid = l2cap_cid;
  tL2CAP_ERTM_PARAMS e{};
  tSDP_UUID_VALUE u = service_uuid();
  AMP_ConnectRsp(bd_addr, l2cap_id, l2cap_cid, L2CAP_CONN_OK, 0, ertm_params(c, &e), &u);
  GAP_TRACE_EVENT("GAP_CONN - Rcvd L2CAP conn ind, CID: 0x%x", l2cap_cid);
  tL2CAP_CHNL_CFG cfg = c->cfg;
  AMP_ConfigReq(l2cap_cid, &cfg);
}

void gap_sec_check_complete(const UINT8*, void* p_ref_data, tBTM_STATUS res) {
  auto* c = static_cast<tGAP_CCB*>(p_ref_data);
  GAP_TRACE_EVENT("gap_sec_check_complete conn_state:%d, conn_flags:0x%x, status:%d", c->conn_phase, c->con_flags,
                  res);
  // The check can finish after the connection has ended; the block is then idle and there is
  // nobody to tell.
  if (c->conn_phase == GAP_CCB_STATE_IDLE) return;
  if (res != BTM_SUCCESS) {
    // A disconnection this side asks for is not reported back to GAP: the
    // block ends here, and its user is told.
    AMP_DisconnectReq(c->l2cap_cid);
    notify(c, GAP_EVT_CONN_CLOSED);
    release_ccb(c);
    return;
  }
  c->con_flags |= GAP_CCB_FLAGS_SEC_DONE;
  checks_con_flags(c);
}

void gap_connect_cfm(UINT16 l2cap_cid, UINT16 result) {
  tGAP_CCB* c = find_ccb_by_cid(l2cap_cid);
  if (c == nullptr) return;
  // The check may call gap_sec_check_complete before this returns, or much later. In the second
  // case configuration carries on meanwhile, and the block waits in GAP_CCB_STATE_CFG_SETUP with
  // just the security flag missing.
  if (!(c->con_flags & GAP_CCB_FLAGS_SEC_DONE))
    btm_sec_mx_access_request(c->peer_bd, c->psm, TRUE, 0, 0, gap_sec_check_complete, c);
  if (c->conn_phase == GAP_CCB_STATE_IDLE) return;  // the security check ended it
  if (result == L2CAP_CONN_OK && c->conn_phase == GAP_CCB_STATE_CONN_SETUP) {
    c->conn_phase = GAP_CCB_STATE_CFG_SETUP;
    tL2CAP_CHNL_CFG cfg = c->cfg;
    AMP_ConfigReq(l2cap_cid, &cfg);
    return;
  }
  notify(c, GAP_EVT_CONN_CLOSED);
  release_ccb(c);
}

void gap_config_ind(UINT16 l2cap_cid, tL2CAP_CHNL_CFG* p_cfg) {
  tGAP_CCB* c = find_ccb_by_cid(l2cap_cid);
  if (c == nullptr) return;
  // A peer that names no MTU, or one above the limit, gets the limit: 4000 asked in basic mode
  // becomes L2CAP_MTU_SIZE. The mode is set by gap_config_cfm, so a first request that arrives
  // before that confirmation is still held to the basic-mode limit.
  UINT16 limit = L2CAP_MTU_SIZE;
  if (c->mode == L2CAP_FCR_ERTM_MODE)
    limit = UINT16(GKI_get_pool_bufsize(c->ertm_info.user_tx_pool_id) - BT_HDR_SIZE - 23);
  c->peer_mtu = (p_cfg->mtu_present && p_cfg->mtu <= limit) ? p_cfg->mtu : limit;
  p_cfg->result = L2CAP_CFG_OK;
  // The peer's request structure is sent back as the response, so these options are switched off
  // to keep them from being echoed.
  p_cfg->mtu_present = FALSE;
  p_cfg->flush_to_present = FALSE;
  p_cfg->fcs_present = FALSE;
  AMP_ConfigRsp(l2cap_cid, p_cfg);
  c->con_flags |= GAP_CCB_FLAGS_HIS_CFG_DONE;
  checks_con_flags(c);
}

void gap_config_cfm(UINT16 l2cap_cid, tL2CAP_CHNL_CFG* p_cfg) {
  tGAP_CCB* c = find_ccb_by_cid(l2cap_cid);
  if (c == nullptr) return;
  if (p_cfg->result == L2CAP_CFG_OK) {
    c->con_flags |= GAP_CCB_FLAGS_MY_CFG_DONE;
    // The mode counts as other than basic just when both this side's configuration and the
    // confirmation carry retransmission options.
    c->mode = (c->cfg.fcr_present && p_cfg->fcr_present) ? p_cfg->fcr.mode : UINT8(L2CAP_FCR_BASIC_MODE);
    checks_con_flags(c);
    return;
  }
  // A refused configuration ends the channel too, so it does not linger
  // without a block.
  AMP_DisconnectReq(l2cap_cid);
  notify(c, GAP_EVT_CONN_CLOSED);
  release_ccb(c);
}

void gap_disconnect_ind(UINT16 l2cap_cid, BOOLEAN ack_needed) {
  GAP_TRACE_EVENT("GAP_CONN - Rcvd L2CAP disc, CID: 0x%x", l2cap_cid);
  tGAP_CCB* c = find_ccb_by_cid(l2cap_cid);
  if (c == nullptr) return;
  if (ack_needed) AMP_DisconnectRsp(l2cap_cid);
  // The user is told before the block is released, so its callback can still read queued data by
  // handle; whatever is left is freed right after.
  notify(c, GAP_EVT_CONN_CLOSED);
  release_ccb(c);
}

// Owns p_msg: it is freed if the channel is not open, otherwise queued until the user reads it.
// The notification comes after the lock is given back, so the callback can read at once.
void gap_data_ind(UINT16 l2cap_cid, BT_HDR* p_msg) {
  tGAP_CCB* c = find_ccb_by_cid(l2cap_cid);
  if (c == nullptr || c->conn_phase != GAP_CCB_STATE_CONNECTED) {
    GKI_freebuf(p_msg);
    return;
  }
  GKI_disable();
  GKI_enqueue(&c->rx_queue, p_msg);
  c->rx_queue_size += p_msg->len;
  GKI_enable();
  notify(c, GAP_EVT_CONN_DATA_AVAIL);
}

void gap_congestion_ind(UINT16 lcid, BOOLEAN is_congested) {
  GAP_TRACE_EVENT("GAP_CONN - Rcvd L2CAP Is Congested (%d), CID: 0x%x", is_congested, lcid);
  tGAP_CCB* c = find_ccb_by_cid(lcid);
  if (c == nullptr) return;
  c->is_congested = is_congested;
  if (is_congested) {
    notify(c, GAP_EVT_CONN_CONGESTED);
    return;
  }
  // The congestion flag is already clear here, so a write made from this callback joins the end of
  // the queue and drains it in order. The drain below sends what was held if the user writes
  // nothing.
  notify(c, GAP_EVT_CONN_UNCONGESTED);
  drain(c);
}
