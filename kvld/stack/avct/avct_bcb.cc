// AVCTP's browsing channels: the browsing blocks (one per link block),
// their actions in the link state machine, and the L2CAP callbacks of the
// browsing channel (PSM 0x1B, enhanced retransmission only). Browsing
// messages go as single packets only, never fragmented.
#include <cstring>

#include "platform/log/trace_gates.h"
#include "platform/util/byte_stream.h"
#include "stack/avct/avct_int.h"
#include "stack/btm/btm_sec_api.h"

// Turns L2CAP's browsing callbacks and the API's requests into events for a state machine shared
// with the control links. A callback finds its block by channel id and calls avct_bcb_event, which
// looks up state and event in avct_lcb_st_tbl, stores the next state and runs up to two actions.
// The actions call L2CAP, report to the connections bound to the block, and may raise further
// events from inside themselves. Apart from that state, ch_state and ch_flags follow the L2CAP
// setup, and the open event is raised once both configuration directions are done. A connection
// holds its control link and its browsing block as separate pointers, so either can go first.
const tL2CAP_FCR_SETTINGS avct_l2c_br_fcr_opts_def = {L2CAP_FCR_ERTM_MODE, 10, 20, 0, 2000, 12000, 0};
const tL2CAP_ERTM_PARAMS avct_l2c_br_ertm_info = {L2CAP_FCR_ERTM_MODE, L2CAP_FCR_CHAN_OPT_ERTM,
                                                   GKI_POOL_ID_3,       GKI_POOL_ID_3,
                                                   GKI_POOL_ID_3,       GKI_POOL_ID_3};

namespace {

void cback(tAVCT_CCB* p_ccb, UINT8 event, UINT16 result, BD_ADDR* addr) {
  if (p_ccb->cc.p_ctrl_cback) p_ccb->cc.p_ctrl_cback(avct_ccb_to_idx(p_ccb), event, result, addr);
}

// The allocation bit is tested too, so a pointer left in a free entry does not count as a binding.
bool bound(const tAVCT_CCB& c, const tAVCT_BCB* p_bcb) { return (c.allocated & AVCT_ALOC_LCB) && c.p_bcb == p_bcb; }

// Points into the link block with the same index, not to a copy, so it shows whatever that block
// holds when it is read.
BD_ADDR* peer_of(tAVCT_BCB* p_bcb) { return &avct_lcb_by_bcb(p_bcb)->peer_addr; }

void close_evt(tAVCT_BCB* p_bcb, UINT16 result) {
  tAVCT_LCB_EVT e{};
  e.result = result;
  avct_bcb_event(p_bcb, AVCT_LCB_LL_CLOSE_EVT, &e);
}

// Lets a connection go from the browsing block. One left with no control
// link either is released: an initiator always (it lost its link), an
// acceptor only when this side closed the channel (an acceptor that lost
// its control link otherwise stays, waiting for the next link). The
// callback, taken first, then gets the event.
void unbind(tAVCT_CCB* p_ccb, UINT8 event, UINT16 result, BD_ADDR* addr, bool release_acceptor = false) {
  // Callback and index are read before the release, which may clear the entry. The callback runs
  // last and finds the connection already unbound, and its handle possibly already free.
  tAVCT_CTRL_CBACK* p_cback = p_ccb->cc.p_ctrl_cback;
  const UINT8 idx = avct_ccb_to_idx(p_ccb);
  p_ccb->p_bcb = nullptr;
  if (p_ccb->p_lcb == nullptr && (p_ccb->cc.role == AVCT_INT || release_acceptor))
    avct_ccb_dealloc(p_ccb, AVCT_NO_EVT, 0, nullptr);
  if (event != AVCT_NO_EVT && p_cback) p_cback(idx, event, result, addr);
}

void avct_bcb_chnl_open(tAVCT_BCB* p_bcb, tAVCT_LCB_EVT*) {
  tAVCT_LCB* p_lcb = avct_lcb_by_bcb(p_bcb);
  BTM_SetOutService(p_lcb->peer_addr, 43, 0);
  // Set before the request, because avct_l2c_br_connect_cfm_cback drops a confirmation that
  // arrives in any other ch_state.
  p_bcb->ch_state = AVCT_CH_CONN;
  p_bcb->ch_lcid = L2CA_ErtmConnectReq(AVCT_BR_PSM, p_lcb->peer_addr, &avct_l2c_br_ertm_info);
  // Channel id 0 means no channel was made, so no confirmation will follow. The failure is raised
  // here as a close event, nested in the running action, to reach the waiting connections.
  if (p_bcb->ch_lcid == 0) close_evt(p_bcb, AVCT_RESULT_FAIL);
}

void avct_bcb_chnl_disc(tAVCT_BCB* p_bcb, tAVCT_LCB_EVT*) { L2CA_DisconnectReq(p_bcb->ch_lcid); }

void avct_bcb_send_msg(tAVCT_BCB* p_bcb, tAVCT_LCB_EVT* p_data) {
  BT_HDR* p_buf = p_data->ul_msg.p_buf;
  // The limit applies to body plus header: with a peer MTU of 400 a body of 397 bytes goes out and
  // one of 398 is freed. The caller is not told, since AVCT_MsgReq still returns success.
  if (p_buf->len > p_bcb->peer_mtu - AVCT_HDR_LEN_SINGLE) {
    AVCT_TRACE_ERROR("avct_bcb_send_msg msg len (%d) exceeds peer mtu(%d-%d)!!", p_buf->len, p_bcb->peer_mtu,
                     AVCT_HDR_LEN_SINGLE);
    GKI_freebuf(p_buf);
    return;
  }
  // The header is written in place, into the room in front of the body. From the usual offset of
  // 16 this leaves 13, just what L2CAP needs for its own headers.
  p_buf->offset = static_cast<UINT16>(p_buf->offset - AVCT_HDR_LEN_SINGLE);
  p_buf->len = static_cast<UINT16>(p_buf->len + AVCT_HDR_LEN_SINGLE);
  kvl::ByteWriter w(bt_hdr_data(p_buf), AVCT_HDR_LEN_SINGLE);
  // Label in the high four bits, packet type 0 (single) in bits 2 and 3, C/R in the low two. Label
  // 7 with a response (2) gives 0x72.
  w.u8(static_cast<UINT8>(p_data->ul_msg.cr | (p_data->ul_msg.label << 4)));
  w.u16be(p_data->ul_msg.p_ccb->cc.pid);
  p_buf->layer_specific = AVCT_DATA_BROWSE;
  DispAvct(p_buf, FALSE);
  L2CA_DataWrite(p_bcb->ch_lcid, p_buf);
}

// Two kinds of connection are served: those already pointing at this block were waiting for it and
// get the confirmation (6), while unbound acceptors on the same control link are bound now and get
// the indication (7).
void avct_bcb_open_ind(tAVCT_BCB* p_bcb, tAVCT_LCB_EVT* p_data) {
  tAVCT_LCB* p_lcb = avct_lcb_by_bcb(p_bcb);
  tAVCT_CCB* p_last = nullptr;
  for (tAVCT_CCB& c : avct_cb.ccb) {
    if (!(c.allocated & AVCT_ALOC_LCB)) continue;
    if (c.p_bcb == p_bcb) {
      cback(&c, AVCT_BROWSE_CONN_CFM_EVT, 0, c.p_lcb ? &c.p_lcb->peer_addr : nullptr);
      p_last = &c;
    } else if (c.p_bcb == nullptr && c.cc.role == AVCT_ACP && c.p_lcb == p_lcb) {
      // Only a connection on this peer's own control link takes its
      // browsing channel.
      c.p_bcb = p_bcb;
      cback(&c, AVCT_BROWSE_CONN_IND_EVT, 0, &p_lcb->peer_addr);
      p_last = &c;
    }
  }
  // Nobody wants the channel, so it is closed again rather than left open without an owner.
  if (p_last == nullptr) {
    avct_bcb_event(p_bcb, AVCT_LCB_INT_CLOSE_EVT, p_data);
    return;
  }
  if (p_bcb->p_tx_msg) {
    BT_HDR* p_buf = p_bcb->p_tx_msg;
    // The block gives up the buffer before the send, which frees it or hands it to L2CAP. A
    // pointer kept here would be freed a second time by avct_bcb_dealloc.
    p_bcb->p_tx_msg = nullptr;
    tAVCT_LCB_EVT e{};
    e.ul_msg.p_buf = p_buf;
    e.ul_msg.p_ccb = p_last;
    // Undoes the packing of avct_bcb_discard_msg: 0x0207 is label 7, C/R 2.
    e.ul_msg.label = static_cast<UINT8>(p_buf->layer_specific & 0xFF);
    e.ul_msg.cr = static_cast<UINT8>(p_buf->layer_specific >> 8);
    p_buf->layer_specific = AVCT_DATA_BROWSE;
    avct_bcb_event(p_bcb, AVCT_LCB_UL_MSG_EVT, &e);
  }
}

// The connections waiting for this channel hear that it failed (event 6
// with the failure), so none waits for ever.
void avct_bcb_open_fail(tAVCT_BCB* p_bcb, tAVCT_LCB_EVT* p_data) {
  for (tAVCT_CCB& c : avct_cb.ccb)
    if (bound(c, p_bcb)) unbind(&c, AVCT_BROWSE_CONN_CFM_EVT, p_data ? p_data->result : AVCT_RESULT_FAIL, nullptr);
}

// The role picks the event: an initiator hears 8 with the peer's address, an acceptor 9 without
// one. Both get result 0, whatever result the close event carried.
void avct_bcb_close_ind(tAVCT_BCB* p_bcb, tAVCT_LCB_EVT*) {
  BD_ADDR* addr = peer_of(p_bcb);
  for (tAVCT_CCB& c : avct_cb.ccb) {
    if (!bound(c, p_bcb)) continue;
    if (c.cc.role == AVCT_INT)
      unbind(&c, AVCT_BROWSE_DISCONN_CFM_EVT, 0, addr);
    else
      unbind(&c, AVCT_BROWSE_DISCONN_IND_EVT, 0, nullptr);
  }
}

void avct_bcb_close_cfm(tAVCT_BCB* p_bcb, tAVCT_LCB_EVT* p_data) {
  // A non-zero ch_close means avct_bcb_chk_disc started this close, so the connections get a
  // confirmation instead of an indication.
  const UINT8 event = p_bcb->ch_close ? AVCT_BROWSE_DISCONN_CFM_EVT : AVCT_BROWSE_DISCONN_IND_EVT;
  p_bcb->ch_close = 0;
  // Cleared before the callbacks run, so lookups by channel id no longer find this block. The
  // connections are then unbound with release_acceptor set: an acceptor whose control channel
  // closed first is released here, while one that still has its link stays.
  p_bcb->allocated = 0;
  for (tAVCT_CCB& c : avct_cb.ccb)
    if (bound(c, p_bcb)) unbind(&c, event, p_data->result, nullptr, true);
}

void avct_bcb_msg_ind(tAVCT_BCB* p_bcb, tAVCT_LCB_EVT* p_data) {
  BT_HDR* p_buf = p_data->p_buf;
  p_buf->layer_specific = AVCT_DATA_BROWSE;
  DispAvct(p_buf, TRUE);
  // An empty packet has to go before the type is read from the first byte. Each early return below
  // frees the buffer, which otherwise passes to avct_msg_deliver.
  if (p_buf->len == 0) {
    AVCT_TRACE_WARNING("Bad length during reassembly");
    GKI_freebuf(p_buf);
    return;
  }
  // Bits 2 and 3 hold the packet type: 0x30 gives 0, a single packet, while 0x44 gives 1, a start
  // packet, and is dropped.
  const UINT8 pkt_type = (bt_hdr_data(p_buf)[0] >> 2) & 0x03;
  if (pkt_type != AVCT_PKT_TYPE_SINGLE) {
    AVCT_TRACE_WARNING("Pkt type=%d - fragmentation not allowed. drop it", pkt_type);
    GKI_freebuf(p_buf);
    return;
  }
  if (p_buf->len < AVCT_HDR_LEN_SINGLE) {
    AVCT_TRACE_WARNING("Bad length during reassembly");
    GKI_freebuf(p_buf);
    return;
  }
  avct_msg_deliver(avct_lcb_by_bcb(p_bcb), p_buf, p_bcb->ch_lcid, AVCT_DATA_BROWSE);
}

void avct_bcb_cong_ind(tAVCT_BCB* p_bcb, tAVCT_LCB_EVT* p_data) {
  const UINT8 event = p_data->cong ? AVCT_BROWSE_CONG_IND_EVT : AVCT_BROWSE_UNCONG_IND_EVT;
  BD_ADDR* addr = peer_of(p_bcb);
  for (tAVCT_CCB& c : avct_cb.ccb)
    if (bound(c, p_bcb)) cback(&c, event, 0, addr);
}

// Joins the one connection named in the event to the block and confirms at once, without the
// search through all connections that avct_bcb_open_ind makes.
void avct_bcb_bind_conn(tAVCT_BCB* p_bcb, tAVCT_LCB_EVT* p_data) {
  p_data->p_ccb->p_bcb = p_bcb;
  cback(p_data->p_ccb, AVCT_BROWSE_CONN_CFM_EVT, 0, peer_of(p_bcb));
}

void avct_bcb_bind_fail(tAVCT_BCB*, tAVCT_LCB_EVT* p_data) {
  p_data->p_ccb->p_bcb = nullptr;
  cback(p_data->p_ccb, AVCT_BROWSE_CONN_CFM_EVT, AVCT_RESULT_FAIL, nullptr);
}

// Clears the pointer directly instead of calling unbind, so the connection stays allocated
// whatever its role, even with no control link.
void avct_bcb_unbind_disc(tAVCT_BCB*, tAVCT_LCB_EVT* p_data) {
  p_data->p_ccb->p_bcb = nullptr;
  cback(p_data->p_ccb, AVCT_BROWSE_DISCONN_CFM_EVT, 0, nullptr);
}

void avct_bcb_chk_disc(tAVCT_BCB* p_bcb, tAVCT_LCB_EVT* p_data) {
  AVCT_TRACE_WARNING("avct_bcb_chk_disc");
  // Holds the handle plus one if this connection is the last user, else 0; the plus one keeps
  // handle 0 from reading as "not closing". The last user stays bound until avct_bcb_close_cfm
  // tells it, while one of several is unbound and told now.
  p_bcb->ch_close = avct_bcb_last_ccb(p_bcb, p_data->p_ccb);
  if (p_bcb->ch_close) {
    AVCT_TRACE_WARNING("b closing");
    avct_bcb_event(p_bcb, AVCT_LCB_INT_CLOSE_EVT, p_data);
  } else {
    AVCT_TRACE_WARNING("b unbind_disc");
    avct_bcb_unbind_disc(p_bcb, p_data);
  }
}

// Despite its name this keeps the new message until the channel opens. The block has a single
// slot, so an older waiting message is freed first.
void avct_bcb_discard_msg(tAVCT_BCB* p_bcb, tAVCT_LCB_EVT* p_data) {
  AVCT_TRACE_WARNING("save msg in control block");
  if (p_bcb->p_tx_msg) {
    GKI_freebuf(p_bcb->p_tx_msg);
    p_bcb->p_tx_msg = nullptr;
  }
  tAVCT_CCB* p_ccb = p_data->ul_msg.p_ccb;
  BT_HDR* p_buf = p_data->ul_msg.p_buf;
  // The block's allocated value is taken from the connection's control link below, so without a
  // link the message cannot be kept.
  if (p_ccb->p_lcb == nullptr) {
    GKI_freebuf(p_buf);
    return;
  }
  // The buffer itself carries label and C/R while it waits: label in the low byte, C/R in the high
  // one, so label 2 of a command is stored as 0x0002.
  p_buf->layer_specific = static_cast<UINT16>(p_data->ul_msg.label | (p_data->ul_msg.cr << 8));
  p_bcb->p_tx_msg = p_buf;
  AVCT_TRACE_DEBUG("ch_state: %d, allocated:%d", p_bcb->ch_state, p_bcb->allocated);
  p_bcb->allocated = p_ccb->p_lcb->allocated;
  AVCT_TRACE_DEBUG("ch_state: %d, allocated:%d", p_bcb->ch_state, p_bcb->allocated);
  // A fresh event is needed because the bind actions read p_ccb, not ul_msg.p_ccb.
  tAVCT_LCB_EVT e{};
  e.p_ccb = p_ccb;
  avct_bcb_event(p_bcb, AVCT_LCB_UL_BIND_EVT, &e);
}

void avct_bcb_free_msg_ind(tAVCT_BCB*, tAVCT_LCB_EVT* p_data) {
  if (p_data && p_data->p_buf) GKI_freebuf(p_data->p_buf);
}

using tAVCT_BCB_ACTION = void (*)(tAVCT_BCB*, tAVCT_LCB_EVT*);
// Indexed by the action numbers in the rows of avct_lcb_st_tbl, so the order must match those
// constants. The assertion below checks the count but would not notice two swapped entries.
const tAVCT_BCB_ACTION avct_bcb_action[] = {
    avct_bcb_chnl_open, avct_bcb_chnl_disc,  avct_bcb_send_msg,    avct_bcb_open_ind,
    avct_bcb_open_fail, avct_bcb_close_ind,  avct_bcb_close_cfm,   avct_bcb_msg_ind,
    avct_bcb_cong_ind,  avct_bcb_bind_conn,  avct_bcb_bind_fail,   avct_bcb_unbind_disc,
    avct_bcb_chk_disc,  avct_bcb_discard_msg, avct_bcb_dealloc,    avct_bcb_free_msg_ind};
static_assert(sizeof avct_bcb_action / sizeof avct_bcb_action[0] == AVCT_LCB_IGNORE);

// ---- L2CAP callbacks of the browsing channel ------------------------------

void avct_bcb_send_cfg_req(UINT16 lcid) {
  tL2CAP_CHNL_CFG cfg{};
  cfg.mtu_present = TRUE;
  cfg.mtu = avct_cb.mtu_br;
  cfg.fcr_present = TRUE;
  cfg.fcr = avct_l2c_br_fcr_opts_def;
  L2CA_ConfigReq(lcid, &cfg);
}

// Called after either direction of the configuration completes, in whichever order they come; the
// second call opens the channel. The open event carries no data, so its actions must cope with a
// null p_data.
void avct_bcb_opened_if_done(tAVCT_BCB* p_bcb) {
  if ((p_bcb->ch_flags & (AVCT_L2C_CFG_IND_DONE | AVCT_L2C_CFG_CFM_DONE)) !=
      (AVCT_L2C_CFG_IND_DONE | AVCT_L2C_CFG_CFM_DONE))
    return;
  p_bcb->ch_state = AVCT_CH_OPEN;
  avct_bcb_event(p_bcb, AVCT_LCB_LL_OPEN_EVT, nullptr);
}

void avct_l2c_br_connect_ind_cback(const BD_ADDR bd_addr, UINT16 lcid, UINT16 /*psm*/, UINT8 id) {
  tAVCT_LCB* p_lcb = avct_lcb_by_bd(bd_addr);
  tAVCT_BCB* p_bcb = p_lcb ? avct_bcb_by_lcb(p_lcb) : nullptr;
  // The browsing channel needs an existing control link to the same peer and a free block. A
  // second request while one is in use is refused and leaves the first untouched.
  if (p_bcb == nullptr || p_bcb->allocated) {
    L2CA_ErtmConnectRsp(bd_addr, id, lcid, L2CAP_CONN_NO_RESOURCES, 0, &avct_l2c_br_ertm_info);
    return;
  }
  // Marks the block as taken, which avct_bcb_by_lcid requires before it finds the block for later
  // callbacks. The state machine's state is not touched; it moves when the open event comes.
  p_bcb->allocated = p_lcb->allocated;
  L2CA_ErtmConnectRsp(bd_addr, id, lcid, L2CAP_CONN_OK, 0, &avct_l2c_br_ertm_info);
  p_bcb->ch_state = AVCT_CH_CFG;
  p_bcb->ch_lcid = lcid;
  avct_bcb_send_cfg_req(lcid);
}

void avct_l2c_br_connect_cfm_cback(UINT16 lcid, UINT16 result) {
  tAVCT_BCB* p_bcb = avct_bcb_by_lcid(lcid);
  if (p_bcb == nullptr || p_bcb->ch_state != AVCT_CH_CONN) return;
  if (result != L2CAP_CONN_OK) {
    close_evt(p_bcb, result);
    return;
  }
  p_bcb->ch_state = AVCT_CH_CFG;
  avct_bcb_send_cfg_req(lcid);
}

void avct_l2c_br_config_ind_cback(UINT16 lcid, tL2CAP_CHNL_CFG* p_cfg) {
  tAVCT_BCB* p_bcb = avct_bcb_by_lcid(lcid);
  if (p_bcb == nullptr) return;
  // The answer starts as a copy of the peer's request, so its retransmission options go back
  // unchanged; quality of service, flush timeout and MTU are then taken out or replaced.
  tL2CAP_CHNL_CFG rsp = *p_cfg;
  rsp.qos_present = FALSE;
  rsp.flush_to_present = FALSE;
  rsp.mtu_present = FALSE;
  if (p_cfg->mtu_present) {
    p_bcb->peer_mtu = p_cfg->mtu;
    // A larger MTU is accepted but held to the maximum: 5000 is answered with 4089, and 4089 is
    // used for sending.
    if (p_bcb->peer_mtu > AVCT_MAX_BROWSE_PEER_MTU) {
      rsp.mtu_present = TRUE;
      rsp.mtu = AVCT_MAX_BROWSE_PEER_MTU;
      p_bcb->peer_mtu = AVCT_MAX_BROWSE_PEER_MTU;
    }
  } else {
    p_bcb->peer_mtu = L2CAP_DEFAULT_MTU;
  }
  AVCT_TRACE_DEBUG("avct_l2c_br_config_ind_cback peer_mtu:%d use:%d", p_bcb->peer_mtu, AVCT_MAX_BROWSE_PEER_MTU);
  // 335 passes; 334 is refused with 335 offered instead. A request without the option counts as
  // 672 and passes.
  const bool refused = p_bcb->peer_mtu < AVCT_MIN_BROWSE_MTU;
  if (refused) {
    rsp.result = L2CAP_CFG_UNACCEPTABLE_PARAMS;
    rsp.mtu_present = TRUE;
    rsp.mtu = AVCT_MIN_BROWSE_MTU;
  } else {
    rsp.result = L2CAP_CFG_OK;
  }
  L2CA_ConfigRsp(lcid, &rsp);
  // After a refusal the done bit stays clear, so a later acceptable request can still complete the
  // setup. When the bit is already set, returning here keeps a repeated request from raising the
  // open event twice.
  if (refused || (p_bcb->ch_flags & AVCT_L2C_CFG_IND_DONE)) return;
  p_bcb->ch_flags |= AVCT_L2C_CFG_IND_DONE;
  avct_bcb_opened_if_done(p_bcb);
}

void avct_l2c_br_config_cfm_cback(UINT16 lcid, tL2CAP_CHNL_CFG* p_cfg) {
  tAVCT_BCB* p_bcb = avct_bcb_by_lcid(lcid);
  if (p_bcb == nullptr || p_bcb->ch_state != AVCT_CH_CFG) return;
  if (p_cfg->result != L2CAP_CFG_OK) {
    // Kept because the close is finished later, in avct_l2c_br_disconnect_cfm_cback, whose own
    // result would not tell the connections why the setup failed.
    p_bcb->ch_result = p_cfg->result;
    L2CA_DisconnectReq(lcid);
    return;
  }
  p_bcb->ch_flags |= AVCT_L2C_CFG_CFM_DONE;
  avct_bcb_opened_if_done(p_bcb);
}

void avct_l2c_br_disconnect_ind_cback(UINT16 lcid, BOOLEAN ack_needed) {
  tAVCT_BCB* p_bcb = avct_bcb_by_lcid(lcid);
  if (p_bcb == nullptr) return;
  if (ack_needed) L2CA_DisconnectRsp(lcid);
  close_evt(p_bcb, AVCT_RESULT_FAIL);
}

void avct_l2c_br_disconnect_cfm_cback(UINT16 lcid, UINT16 result) {
  tAVCT_BCB* p_bcb = avct_bcb_by_lcid(lcid);
  if (p_bcb == nullptr) return;
  const UINT16 res = p_bcb->ch_result != 0 ? p_bcb->ch_result : result;
  p_bcb->ch_result = 0;
  close_evt(p_bcb, res);
}

void avct_l2c_br_data_ind_cback(UINT16 lcid, BT_HDR* p_buf) {
  tAVCT_BCB* p_bcb = avct_bcb_by_lcid(lcid);
  if (p_bcb == nullptr) {
    // With no block for the channel no action will take the buffer, so it is freed here.
    GKI_freebuf(p_buf);
    return;
  }
  tAVCT_LCB_EVT e{};
  e.p_buf = p_buf;
  avct_bcb_event(p_bcb, AVCT_LCB_LL_MSG_EVT, &e);
}

void avct_l2c_br_congestion_ind_cback(UINT16 lcid, BOOLEAN is_congested) {
  tAVCT_BCB* p_bcb = avct_bcb_by_lcid(lcid);
  if (p_bcb == nullptr) return;
  tAVCT_LCB_EVT e{};
  e.cong = is_congested;
  avct_bcb_event(p_bcb, AVCT_LCB_LL_CONG_EVT, &e);
}

}  // namespace

const tL2CAP_APPL_INFO avct_l2c_br_appl = {
    avct_l2c_br_connect_ind_cback, avct_l2c_br_connect_cfm_cback,    nullptr,
    avct_l2c_br_config_ind_cback,  avct_l2c_br_config_cfm_cback,     avct_l2c_br_disconnect_ind_cback,
    avct_l2c_br_disconnect_cfm_cback, nullptr,                       avct_l2c_br_data_ind_cback,
    avct_l2c_br_congestion_ind_cback, nullptr};

// ---- Blocks ---------------------------------------------------------------

tAVCT_BCB* avct_bcb_by_lcb(const tAVCT_LCB* p_lcb) { return &avct_cb.bcb[p_lcb - avct_cb.lcb]; }
// Link and browsing blocks are paired by array index: bcb[1] belongs to lcb[1]. The pointer must
// therefore point into avct_cb.bcb, and the result says nothing about whether the link is in use.
tAVCT_LCB* avct_lcb_by_bcb(const tAVCT_BCB* p_bcb) { return &avct_cb.lcb[p_bcb - avct_cb.bcb]; }

tAVCT_BCB* avct_bcb_by_lcid(UINT16 lcid) {
  for (tAVCT_BCB& b : avct_cb.bcb)
    if (b.allocated && b.ch_lcid == lcid) return &b;
  AVCT_TRACE_WARNING("No bcb for lcid %x", lcid);
  return nullptr;
}

// Returns the handle plus one when p_ccb_last is the sole connection bound to the block, and 0
// when another is bound or none is.
UINT8 avct_bcb_last_ccb(tAVCT_BCB* p_bcb, tAVCT_CCB* p_ccb_last) {
  UINT8 idx = 0;
  for (tAVCT_CCB& c : avct_cb.ccb) {
    if (!bound(c, p_bcb)) continue;
    if (&c != p_ccb_last) return 0;
    idx = static_cast<UINT8>(avct_ccb_to_idx(&c) + 1);
  }
  return idx;
}

// The event's p_ccb must name the connection being removed, since avct_bcb_chk_disc reads it.
void avct_close_bcb(tAVCT_LCB* p_lcb, tAVCT_LCB_EVT* p_data) {
  tAVCT_BCB* p_bcb = avct_bcb_by_lcb(p_lcb);
  if (p_bcb->allocated) avct_bcb_event(p_bcb, AVCT_LCB_UL_UNBIND_EVT, p_data);
}

void avct_bcb_dealloc(tAVCT_BCB* p_bcb, tAVCT_LCB_EVT*) {
  for (tAVCT_CCB& c : avct_cb.ccb) {
    if (bound(c, p_bcb)) {
      AVCT_TRACE_DEBUG("avct_bcb_dealloc used by ccb: %d", avct_ccb_to_idx(&c));
      unbind(&c, AVCT_NO_EVT, 0, nullptr);
      break;
    }
  }
  AVCT_TRACE_DEBUG("avct_bcb_dealloc %d", p_bcb->allocated);
  // The reset below would drop the pointer without freeing the waiting message. It also clears the
  // state and the configuration flags, so the next channel starts from idle.
  if (p_bcb->p_tx_msg) GKI_freebuf(p_bcb->p_tx_msg);
  *p_bcb = tAVCT_BCB{};
}

void avct_bcb_event(tAVCT_BCB* p_bcb, UINT8 event, tAVCT_LCB_EVT* p_data) {
  AVCT_TRACE_EVENT("BCB lcb=%d event=%s state=%s", p_bcb->allocated, avct_lcb_evt_str[event],
                   avct_lcb_st_str[p_bcb->state]);
  const tAVCT_ROW& row = avct_lcb_st_tbl[p_bcb->state][event];
  // Stored before the actions run, because they can raise events on the same block. A nested event
  // then sees the new state, and what it sets is not overwritten on return. The second action
  // still comes from the row chosen here, even if the first one changed the state.
  p_bcb->state = row.next;
  if (row.act1 == AVCT_LCB_IGNORE) return;
  avct_bcb_action[row.act1](p_bcb, p_data);
  if (row.act2 != AVCT_LCB_IGNORE) avct_bcb_action[row.act2](p_bcb, p_data);
}
