// The A/V module around its streams: remote-control connections and
// messages, signalling links and their timers, connection bookkeeping,
// deregistration and disabling.
#include <cstring>

#include "bta/ar/bta_ar_api.h"
#include "bta/av/bta_av_int.h"
#include "bta/sys/bta_sys_conn.h"
#include "bta/sys/utl.h"
#include "platform/log/kvl_trace.h"
#include "stack/l2cap/l2c_api.h"

namespace {
constexpr UINT8 AVRC_RSP_NOT_IMPL = 8;
constexpr UINT8 AVRC_RSP_ACCEPT = 9;
// In bta_av_rc_msg this value means that no answer goes out at this point, though the command is
// still reported to the callback.
constexpr UINT8 AVRC_RSP_INTERIM = 15;
// Command ctypes are 0 to 7; 8 and above are responses.
constexpr UINT8 AVRC_FIRST_RSP = 8;

// The callers in this file pass a struct on their own stack, so a callback has to copy whatever it
// wants to keep. With no callback registered the event is dropped.
void report(tBTA_AV_EVT event, tBTA_AV* p) {
  if (bta_av_cb.p_cback != nullptr) bta_av_cb.p_cback(event, p);
}

// The remote-control block of an AVRCP handle, null for a handle beyond the table.
tBTA_AV_RCB* rcb_of(UINT16 handle) { return handle < BTA_AV_NUM_RCB ? &bta_av_cb.rcb[handle] : nullptr; }

// The table holds one bit per operation id, 16 ids to a word. Id 0x44 is looked up in word 4, bit
// 4. A null table supports nothing.
bool rc_id_supported(const UINT16* p_ids, UINT8 id) {
  return p_ids != nullptr && (p_ids[id >> 4] & (1 << (id & 0x0F)));
}

// Turns an AVRCP connection event into a message, so the real work is done later by the message
// handlers and not inside the stack's callback. Events other than open and close are dropped, and
// so is the event when no buffer can be had.
void bta_av_rc_ctrl_cback(UINT8 handle, UINT8 event, UINT16, BD_ADDR* peer_addr) {
  APPL_TRACE_EVENT("bta_av_rc_ctrl_cback handle: %d event=0x%x", handle, event);
  UINT16 msg_event;
  if (event == AVRC_OPEN_IND_EVT)
    msg_event = BTA_AV_AVRC_OPEN_EVT;
  else if (event == AVRC_CLOSE_IND_EVT)
    msg_event = BTA_AV_AVRC_CLOSE_EVT;
  else
    return;
  auto* p = static_cast<tBTA_AV_RC_CONN_CHG*>(GKI_getbuf(sizeof(tBTA_AV_RC_CONN_CHG)));
  if (p == nullptr) return;
  // The zeroing also covers the case of a null peer_addr: the address in the message then stays
  // all zeros.
  std::memset(static_cast<void*>(p), 0, sizeof(*p));
  p->hdr.event = msg_event;
  p->handle = handle;
  if (peer_addr != nullptr) bdcpy(p->peer_addr, *peer_addr);
  bta_sys_sendmsg(p);
}

// Packs the message and its payload into one buffer, with the payload bytes placed directly behind
// the struct. Freeing the message therefore frees the payload as well, and no pointer to the
// caller's data is left in the vendor or pass-through payload fields.
void bta_av_rc_msg_cback(UINT8 handle, UINT8 label, UINT8 opcode, tAVRC_MSG* p_msg) {
  APPL_TRACE_EVENT("bta_av_rc_msg_cback handle: %d opcode=0x%x", handle, opcode);
  const UINT8* p_src = nullptr;
  UINT16 len = 0;
  if (opcode == AVRC_OP_VENDOR) {
    p_src = p_msg->vendor.p_vendor_data;
    // A null payload pointer counts as length 0 whatever length the message claims, so the copy
    // below never reads from null.
    len = p_src != nullptr ? p_msg->vendor.vendor_len : 0;
  } else if (opcode == AVRC_OP_PASS_THRU) {
    p_src = p_msg->pass.p_pass_data;
    len = p_src != nullptr ? p_msg->pass.pass_len : 0;
  }
  auto* p = static_cast<tBTA_AV_RC_MSG*>(GKI_getbuf(static_cast<UINT16>(sizeof(tBTA_AV_RC_MSG) + len)));
  if (p == nullptr) return;
  std::memset(static_cast<void*>(p), 0, sizeof(*p));
  p->hdr.event = BTA_AV_AVRC_MSG_EVT;
  p->handle = handle;
  p->label = label;
  p->opcode = opcode;
  p->msg = *p_msg;
  UINT8* p_copy = len > 0 ? reinterpret_cast<UINT8*>(p + 1) : nullptr;
  if (len > 0) std::memcpy(p_copy, p_src, len);
  // The struct copy above brought the caller's payload pointer along, so it has to be replaced
  // after that copy. It becomes null when there is no payload.
  if (opcode == AVRC_OP_VENDOR) {
    p->msg.vendor.p_vendor_data = p_copy;
    p->msg.vendor.vendor_len = len;
  } else if (opcode == AVRC_OP_PASS_THRU) {
    p->msg.pass.p_pass_data = p_copy;
    p->msg.pass.pass_len = static_cast<UINT8>(len);
  }
  bta_sys_sendmsg(p);
}

// The result code is ignored: a finished search posts the same event whether it succeeded or
// failed, and the features are later worked out from whatever the database holds.
void bta_av_avrc_sdp_cback(UINT16) {
  auto* p = static_cast<BT_HDR*>(GKI_getbuf(sizeof(BT_HDR)));
  if (p == nullptr) return;
  std::memset(p, 0, sizeof(*p));
  p->event = BTA_AV_SDP_AVRC_DISC_EVT;
  bta_sys_sendmsg(p);
}

// shdl is one-based and 0 means no stream, so the range test has to come before the index shdl -
// 1.
void stop_owner_timer(const tBTA_AV_RCB* p_rcb) {
  if (p_rcb->shdl > 0 && p_rcb->shdl <= BTA_AV_NUM_STRS && bta_av_cb.p_scb[p_rcb->shdl - 1] != nullptr)
    bta_sys_stop_timer(&bta_av_cb.p_scb[p_rcb->shdl - 1]->timer);
}
}  // namespace

// Opens an AVRCP endpoint and records it in the block whose index is the returned handle. An
// acceptor listens for any address, while an initiator needs a live stream in slot shdl - 1 to
// take the peer address from. Returns BTA_AV_RC_HANDLE_NONE on failure, with no block changed.
UINT8 bta_av_rc_create(tBTA_AV_CB* p_cb, UINT8 role, UINT8 shdl, UINT8 lidx) {
  BD_ADDR peer;
  UINT8 status;
  if (role == BTA_AV_RC_ROLE_ACP) {
    // Looking up shdl 0 matches a live block that has no stream yet, so asking again for an
    // unattached acceptor returns the existing handle and opens nothing.
    if (tBTA_AV_RCB* p = bta_av_get_rcb_by_shdl(shdl)) {
      APPL_TRACE_ERROR("bta_av_rc_create ACP handle exist for shdl:%d", shdl);
      return p->handle;
    }
    bdsetany(peer);
    status = BTA_AV_RC_STS_ACP;
  } else {
    if (shdl == 0 || shdl > BTA_AV_NUM_STRS || p_cb->p_scb[shdl - 1] == nullptr) return BTA_AV_RC_HANDLE_NONE;
    bdcpy(peer, p_cb->p_scb[shdl - 1]->peer_addr);
    status = 0;
  }
  tAVRC_CONN_CB ccb{};
  ccb.p_ctrl_cback = bta_av_rc_ctrl_cback;
  ccb.p_msg_cback = bta_av_rc_msg_cback;
  ccb.company_id = p_bta_av_cfg->company_id;
  ccb.conn = role;
  ccb.control = static_cast<UINT8>(p_cb->features & 0x07);
  UINT8 rc_handle = BTA_AV_RC_HANDLE_NONE;
  if (AVRC_Open(&rc_handle, &ccb, peer) != AVRC_SUCCESS) return BTA_AV_RC_HANDLE_NONE;
  tBTA_AV_RCB* p_rcb = rcb_of(rc_handle);
  if (p_rcb == nullptr) {
    // A handle the table cannot index is given back.
    APPL_TRACE_ERROR("bta_av_rc_create handle %d out of range", rc_handle);
    AVRC_Close(rc_handle);
    return BTA_AV_RC_HANDLE_NONE;
  }
  if (p_rcb->handle != BTA_AV_RC_HANDLE_NONE)
    APPL_TRACE_ERROR("bta_av_rc_create found duplicated handle:%d", rc_handle);
  // An acceptor starts with the ACP bit and an initiator with 0; bta_av_rc_opened adds the OPEN
  // bit. bta_av_del_rc and bta_av_rc_closed choose their cleanup by these two bits.
  p_rcb->status = status;
  p_rcb->handle = rc_handle;
  p_rcb->shdl = shdl;
  p_rcb->lidx = lidx;
  p_rcb->peer_features = 0;
  if (lidx == BTA_AV_RC_LIDX_ACP) {
    p_cb->rc_acp_handle = rc_handle;
    // The index is one-based so that 0 can mean no acceptor: handle 0 is stored as 1.
    // bta_av_conn_chg tests for 0 and subtracts 1 again before using it.
    p_cb->rc_acp_idx = static_cast<UINT8>(rc_handle + 1);
    APPL_TRACE_DEBUG("rc_acp_handle:%d idx:%d", p_cb->rc_acp_handle, p_cb->rc_acp_idx);
  }
  APPL_TRACE_DEBUG("create %d, role: %d, shdl:%d, rc_handle:%d, lidx:%d, status:0x%x", rc_handle, role, shdl,
                   rc_handle, lidx, status);
  return rc_handle;
}

// Returns the first live block with this stream number. Free blocks also carry shdl 0, which is
// why the handle has to be checked too.
tBTA_AV_RCB* bta_av_get_rcb_by_shdl(UINT8 shdl) {
  for (tBTA_AV_RCB& rcb : bta_av_cb.rcb)
    if (rcb.shdl == shdl && rcb.handle != BTA_AV_RC_HANDLE_NONE) return &rcb;
  return nullptr;
}

// Searches only the first BTA_AV_NUM_LINKS entries, and of those only the ones marked in conn_lcb.
// The extra entry at index BTA_AV_NUM_LINKS, used for a peer with remote control but no stream, is
// never found here. BTA_AV_LCB_FREE just clears the bit: the returned entry keeps its contents,
// and bta_av_sig_chg still reads conn_msk from it.
tBTA_AV_LCB* bta_av_find_lcb(const BD_ADDR addr, UINT8 op) {
  for (int i = 0; i < BTA_AV_NUM_LINKS; i++) {
    const UINT8 mask = static_cast<UINT8>(1 << i);
    if ((bta_av_cb.conn_lcb & mask) && bdcmp(bta_av_cb.lcb[i].addr, addr) == 0) {
      if (op == BTA_AV_LCB_FREE) {
        bta_av_cb.conn_lcb &= ~mask;
        APPL_TRACE_DEBUG("conn_lcb: 0x%x", bta_av_cb.conn_lcb);
      }
      return &bta_av_cb.lcb[i];
    }
  }
  return nullptr;
}

// Detaches a block from its stream and closes its AVRCP handle. Does nothing for a block that is
// already free, so it can be run over the whole table, as bta_av_disable does.
void bta_av_del_rc(tBTA_AV_RCB* p_rcb) {
  if (p_rcb->handle == BTA_AV_RC_HANDLE_NONE) return;
  // Kept in a local because the block's own handle may be cleared before AVRC_Close needs it.
  const UINT8 handle = p_rcb->handle;
  if (p_rcb->shdl > 0 && p_rcb->shdl <= BTA_AV_NUM_STRS) {
    if (tBTA_AV_SCB* p_scb = bta_av_cb.p_scb[p_rcb->shdl - 1]) {
      APPL_TRACE_DEBUG("bta_av_del_rc shdl:%d, srch:%d rc_handle:%d", p_rcb->shdl, p_scb->hdi + 1, p_scb->rc_handle);
      if (p_scb->rc_handle == handle) p_scb->rc_handle = BTA_AV_RC_HANDLE_NONE;
      bta_sys_stop_timer(&p_scb->timer);
    }
  }
  APPL_TRACE_EVENT("bta_av_del_rc  handle: %d status=0x%x, rc_acp_handle:%d, idx:%d", handle, p_rcb->status,
                   bta_av_cb.rc_acp_handle, bta_av_cb.rc_acp_idx);
  // A connected acceptor, with both ACP and OPEN set, keeps its block until the close event
  // arrives. bta_av_rc_closed then clears OPEN and calls this function again, and that second call
  // empties the block. With only one of the bits, or neither, the block is emptied at once.
  if ((p_rcb->status & (BTA_AV_RC_STS_ACP | BTA_AV_RC_STS_OPEN)) != (BTA_AV_RC_STS_ACP | BTA_AV_RC_STS_OPEN)) {
    p_rcb->handle = BTA_AV_RC_HANDLE_NONE;
    p_rcb->shdl = 0;
    p_rcb->lidx = 0;
    p_rcb->status = 0;
  }
  AVRC_Close(handle);
  // bta_av_rc_closed and bta_av_conn_chg take BTA_AV_RC_HANDLE_NONE here as the sign that a new
  // acceptor has to be created.
  if (bta_av_cb.rc_acp_handle == handle) bta_av_cb.rc_acp_handle = BTA_AV_RC_HANDLE_NONE;
  APPL_TRACE_EVENT("end del_rc handle: %d status=0x%x, rc_acp_handle:%d, lidx:%d", p_rcb->handle, p_rcb->status,
                   bta_av_cb.rc_acp_handle, p_rcb->lidx);
}

// Starts an SDP search for the peer's remote-control service. The argument names who asked: either
// BTA_AV_RC_DISC_SEARCHING_RC combined with an AVRCP handle, or a stream handle. It is stored in
// bta_av_cb.disc, where a nonzero value means a search is running, so a second request is ignored
// until bta_av_rc_disc_done or bta_av_disable resets it.
void bta_av_rc_disc(UINT8 disc) {
  APPL_TRACE_DEBUG("bta_av_rc_disc 0x%x, %d", disc, bta_av_cb.disc);
  if (bta_av_cb.disc != 0 || disc == 0) return;
  const UINT8* p_addr = nullptr;
  if ((disc & BTA_AV_CHNL_MSK) == BTA_AV_RC_DISC_SEARCHING_RC) {
    tBTA_AV_RCB* p_rcb = rcb_of(disc & ~BTA_AV_CHNL_MSK);
    // lidx is one-based and may go up to BTA_AV_NUM_LINKS + 1, because the link table has one
    // extra entry for a peer without a stream.
    if (p_rcb == nullptr || p_rcb->lidx == 0 || p_rcb->lidx > BTA_AV_NUM_LINKS + 1) return;
    p_addr = bta_av_cb.lcb[p_rcb->lidx - 1].addr;
  } else {
    tBTA_AV_SCB* p_scb = bta_av_hndl_to_scb(disc);
    if (p_scb == nullptr) return;
    APPL_TRACE_DEBUG("rc_handle %d", p_scb->rc_handle);
    p_addr = p_scb->peer_addr;
  }
  // A buffer left from a search that could not be started is used again. It is freed when a search
  // is done or the module is disabled.
  if (bta_av_cb.p_disc_db == nullptr)
    bta_av_cb.p_disc_db = static_cast<tSDP_DISC_DATABASE*>(GKI_getbuf(BTA_AV_RC_DISC_BUF_SIZE));
  if (bta_av_cb.p_disc_db == nullptr) return;
  // In SDP, 0x0001 is the service class list and 0x0009 the profile descriptor list.
  // bta_av_check_peer_features reads these same three attributes, so one left out here would never
  // be seen there.
  static UINT16 attrs[] = {0x0001, 0x0009, ATTR_ID_SUPPORTED_FEATURES};
  tAVRC_SDP_DB_PARAMS q{};
  q.db_len = BTA_AV_RC_DISC_BUF_SIZE;
  q.p_db = bta_av_cb.p_disc_db;
  q.num_attr = 3;
  q.p_attrs = attrs;
  if (AVRC_FindService(UUID_SERVCLASS_AV_REMOTE_CONTROL, p_addr, &q, bta_av_avrc_sdp_cback) == AVRC_SUCCESS) {
    // Set only once the search has started, so a failed start does not block the next request.
    bta_av_cb.disc = disc;
    APPL_TRACE_DEBUG("disc %d", bta_av_cb.disc);
  }
}

// Collects feature bits over all records of the given service class found in the search database.
// It must run before the database is freed; without one it returns 0. The controller and target
// bits come from looking up those services in the database as a whole.
tBTA_AV_FEAT bta_av_check_peer_features(UINT16 service_uuid) {
  APPL_TRACE_DEBUG("bta_av_check_peer_features service_uuid:x%x", service_uuid);
  tBTA_AV_FEAT peer_features = 0;
  if (bta_av_cb.p_disc_db == nullptr) return 0;
  for (tSDP_DISC_REC* p_rec = SDP_FindServiceInDb(bta_av_cb.p_disc_db, service_uuid, nullptr); p_rec != nullptr;
       p_rec = SDP_FindServiceInDb(bta_av_cb.p_disc_db, service_uuid, p_rec)) {
    if (SDP_FindAttributeInRec(p_rec, 0x0001) != nullptr) {
      if (SDP_FindServiceInDb(bta_av_cb.p_disc_db, UUID_SERVCLASS_AV_REMOTE_CONTROL, nullptr) != nullptr)
        peer_features |= BTA_AV_FEAT_RC_CONTROLLER;
      if (SDP_FindServiceInDb(bta_av_cb.p_disc_db, UUID_SERVCLASS_AV_REM_CTRL_TARGET, nullptr) != nullptr)
        peer_features |= BTA_AV_FEAT_RC_TARGET;
    }
    if (SDP_FindAttributeInRec(p_rec, 0x0009) != nullptr) {
      // Stays 0 when the record holds no version for this profile, and then neither version branch
      // is taken.
      UINT16 version = 0;
      SDP_FindProfileVersionInRec(p_rec, UUID_SERVCLASS_AV_REMOTE_CONTROL, &version);
      APPL_TRACE_DEBUG("peer_rc_version 0x%x", version);
      // Version 0x0103 adds metadata and vendor support. A higher one, such as 0x0104, adds
      // advanced control as well, and browsing if bit 0x40 is set in the record's supported
      // features. A version of 0x0100 adds none of these.
      if (version == 0x0103) {
        peer_features |= BTA_AV_FEAT_METADATA | BTA_AV_FEAT_VENDOR;
      } else if (version > 0x0103) {
        peer_features |= BTA_AV_FEAT_METADATA | BTA_AV_FEAT_VENDOR | BTA_AV_FEAT_ADV_CTRL;
        tSDP_DISC_ATTRIBUTE* p_attr = SDP_FindAttributeInRec(p_rec, ATTR_ID_SUPPORTED_FEATURES);
        if (p_attr != nullptr && (p_attr->attr_val.u16 & 0x40)) peer_features |= BTA_AV_FEAT_BROWSE;
      }
    }
  }
  APPL_TRACE_DEBUG("peer_features:x%x", peer_features);
  return peer_features;
}

// Keeps one bit per stream in the mask of its channel, so hdi 1 is 0x02. The priority belongs to
// the ACL link and not to a single stream, which is why a stop looks at the streams of the other
// channel before lowering it.
void bta_av_stream_chg(tBTA_AV_SCB* p_scb, BOOLEAN started) {
  const UINT8 bit = static_cast<UINT8>(1 << p_scb->hdi);
  UINT8& mine = p_scb->chnl == BTA_AV_CHNL_AUDIO ? bta_av_cb.audio_streams : bta_av_cb.video_streams;
  APPL_TRACE_DEBUG("bta_av_stream_chg started:%d started_msk:x%x chnl:x%x", started, bit, p_scb->chnl);
  if (started) {
    L2CA_SetAclPriority(p_scb->peer_addr, 1);
    mine |= bit;
    return;
  }
  mine &= ~bit;
  bool keep = false;
  if (p_scb->chnl == BTA_AV_CHNL_AUDIO) {
    keep = bta_av_cb.video_streams != 0;
  } else {
    for (tBTA_AV_SCB* p : bta_av_cb.p_scb)
      if (p != nullptr && p->chnl == BTA_AV_CHNL_AUDIO && (bta_av_cb.audio_streams & (1 << p->hdi)) &&
          bdcmp(p->peer_addr, p_scb->peer_addr) == 0)
        keep = true;
  }
  APPL_TRACE_DEBUG("no_streams:%d i:%d, audio_streams:x%x, video_streams:x%x", !keep, p_scb->hdi,
                   bta_av_cb.audio_streams, bta_av_cb.video_streams);
  if (!keep) L2CA_SetAclPriority(p_scb->peer_addr, 0);
}

UINT8 bta_av_proc_meta_cmd(UINT8* p_rsp) {
  // Metadata commands are not served here: the answer is a rejection.
  APPL_TRACE_DEBUG("AVRCP 1.3 Metadata not supporteed. Reject command.");
  if (p_rsp != nullptr) p_rsp[1] = 0;
  return 0;
}

// ---- Main state machine actions ----

void bta_av_rc_opened(tBTA_AV_CB* p_cb, tBTA_AV_DATA* p_data) {
  // Ties a new remote-control connection to the stream with the same peer address. If there is
  // none, the connection goes into the extra link entry. The open event is then reported, unless
  // the matching stream does not want remote control.
  const tBTA_AV_RC_CONN_CHG& m = p_data->rc_conn_chg;
  tBTA_AV_RCB* p_rcb = rcb_of(m.handle);
  // The open event was queued as a message, and the block may have been released before it was
  // handled.
  if (p_rcb == nullptr || p_rcb->handle == BTA_AV_RC_HANDLE_NONE) {
    APPL_TRACE_ERROR("not a valid handle:%d any more", m.handle);
    return;
  }
  tBTA_AV_SCB* p_scb = nullptr;
  UINT8 shdl = 0;
  UINT8 disc = 0;
  for (int i = 0; i < BTA_AV_NUM_STRS; i++) {
    if (p_cb->p_scb[i] != nullptr && bdcmp(p_cb->p_scb[i]->peer_addr, m.peer_addr) == 0) {
      p_scb = p_cb->p_scb[i];
      shdl = static_cast<UINT8>(i + 1);
      p_scb->rc_handle = m.handle;
      APPL_TRACE_ERROR("use_rc:%d", p_scb->use_rc);
      bta_sys_stop_timer(&p_scb->timer);
      disc = p_scb->hndl;
      break;
    }
  }
  // The peer reached the general acceptor although its stream already has a block of its own, so
  // the two trade places. Say handle 0 is the acceptor and handle 1 has shdl 1 and lidx 1: handle
  // 0 takes over shdl 1 and lidx 1, while handle 1 becomes the acceptor with shdl 0, making
  // rc_acp_handle 1 and rc_acp_idx 2.
  if (p_rcb->lidx == BTA_AV_RC_LIDX_ACP && shdl != 0) {
    if (tBTA_AV_RCB* p_own = bta_av_get_rcb_by_shdl(shdl)) {
      p_own->shdl = 0;
      p_rcb->lidx = p_own->lidx;
      p_own->lidx = BTA_AV_RC_LIDX_ACP;
      p_cb->rc_acp_handle = p_own->handle;
      p_cb->rc_acp_idx = static_cast<UINT8>(p_own->handle + 1);
      APPL_TRACE_DEBUG("switching RCB rc_acp_handle:%d idx:%d", p_cb->rc_acp_handle, p_cb->rc_acp_idx);
    }
  }
  p_rcb->shdl = shdl;
  APPL_TRACE_DEBUG("bta_av_rc_opened rcb[%d] shdl:%d lidx:%d/%d", m.handle, shdl, p_rcb->lidx,
                   p_cb->lcb[BTA_AV_NUM_LINKS].lidx);
  // Has to be set before the possible bta_av_del_rc below: with OPEN set, an acceptor's block
  // survives until its close event comes in.
  p_rcb->status |= BTA_AV_RC_STS_OPEN;
  // The stream has remote control switched off, so the connection is closed again and no open
  // event is reported.
  if (p_scb != nullptr && !p_scb->use_rc) {
    APPL_TRACE_DEBUG("closing rc channel");
    bta_av_del_rc(p_rcb);
    return;
  }
  // A lidx of 0 marks the extra link entry as unused. If another peer already holds it, disc stays
  // 0 and bta_av_rc_disc returns without a search.
  if (p_scb == nullptr && p_cb->lcb[BTA_AV_NUM_LINKS].lidx == 0) {
    tBTA_AV_LCB& lcb = p_cb->lcb[BTA_AV_NUM_LINKS];
    bdcpy(lcb.addr, m.peer_addr);
    // Nonzero marks the entry as connected. Bit 0 stands for no stream, since stream bits start at
    // 1 << 1.
    lcb.conn_msk = 1;
    lcb.lidx = BTA_AV_RC_LIDX_ACP;
    p_rcb->lidx = BTA_AV_RC_LIDX_ACP;
    APPL_TRACE_DEBUG("rc_only bd_addr:%02x-%02x-%02x-%02x-%02x-%02x", m.peer_addr[0], m.peer_addr[1],
                     m.peer_addr[2], m.peer_addr[3], m.peer_addr[4], m.peer_addr[5]);
    APPL_TRACE_DEBUG("rcb[%d].lidx=%d, lcb.conn_msk=x%x", m.handle, p_rcb->lidx, lcb.conn_msk);
    disc = static_cast<UINT8>(BTA_AV_RC_DISC_SEARCHING_RC | m.handle);
  }
  tBTA_AV av{};
  av.rc_open.rc_handle = m.handle;
  bdcpy(av.rc_open.peer_addr, m.peer_addr);
  av.rc_open.peer_features = p_rcb->peer_features;
  av.rc_open.status = BTA_AV_SUCCESS;
  APPL_TRACE_DEBUG("local features:x%x peer_features:x%x", p_cb->features, p_rcb->peer_features);
  // Zero means the peer's features are not known yet. The event then carries the controller
  // feature as a provisional value, the block itself keeps 0, and the search's result follows in
  // BTA_AV_RC_FEAT_EVT.
  if (av.rc_open.peer_features == 0) {
    av.rc_open.peer_features = BTA_AV_FEAT_RC_CONTROLLER;
    bta_av_rc_disc(disc);
  }
  report(BTA_AV_RC_OPEN_EVT, &av);
}

// Sorts an incoming message by opcode and ctype, answers the commands this module decides on
// itself and reports the rest. Payload pointers in the reported events lead into the message
// buffer filled by bta_av_rc_msg_cback.
void bta_av_rc_msg(tBTA_AV_CB* p_cb, tBTA_AV_DATA* p_data) {
  tBTA_AV_RC_MSG& m = p_data->rc_msg;
  if (rcb_of(m.handle) == nullptr) return;
  tBTA_AV av{};
  if (m.opcode == AVRC_OP_PASS_THRU) {
    const UINT8 ctype = m.msg.hdr.ctype;
    if (ctype == AVRC_CMD_CTRL) {
      UINT8 rsp = AVRC_RSP_NOT_IMPL;
      const UINT8 id = m.msg.pass.op_id;
      // The vendor id, or a missing table, leaves the answer at not implemented. The second table
      // counts only when the configured response is interim and the first table does not list the
      // id.
      if (id != AVRC_ID_VENDOR && p_bta_av_rc_id != nullptr) {
        if (rc_id_supported(p_bta_av_rc_id, id))
          rsp = AVRC_RSP_ACCEPT;
        else if (p_bta_av_cfg->rc_pass_rsp == AVRC_RSP_INTERIM && rc_id_supported(p_bta_av_rc_id_ac, id))
          rsp = AVRC_RSP_INTERIM;
      }
      // For an interim result nothing is sent. The event below carries the label and header, which
      // an answer to this command would need.
      if (rsp != AVRC_RSP_INTERIM) {
        tAVRC_PASS_MSG pass{};
        pass.ctype = rsp;
        pass.subunit_type = m.msg.hdr.subunit_type;
        pass.subunit_id = m.msg.hdr.subunit_id;
        pass.opcode = AVRC_OP_PASS_THRU;
        pass.op_id = m.msg.pass.op_id;
        pass.state = m.msg.pass.state;
        pass.p_pass_data = m.msg.pass.p_pass_data;
        pass.pass_len = m.msg.pass.pass_len;
        AVRC_PassRsp(m.handle, m.label, &pass);
      }
      if (rsp == AVRC_RSP_ACCEPT || rsp == AVRC_RSP_INTERIM) {
        av.remote_cmd.rc_handle = m.handle;
        av.remote_cmd.rc_id = m.msg.pass.op_id;
        av.remote_cmd.key_state = m.msg.pass.state;
        av.remote_cmd.len = m.msg.pass.pass_len;
        av.remote_cmd.p_data = m.msg.pass.p_pass_data;
        av.remote_cmd.hdr = m.msg.hdr;
        av.remote_cmd.label = m.label;
        report(BTA_AV_REMOTE_CMD_EVT, &av);
      }
    } else if (ctype < AVRC_FIRST_RSP) {
      // A pass-through command of another type, such as ctype 1, is rejected and not reported. The
      // answer has no payload, as pass_len stays 0.
      tAVRC_PASS_MSG pass{};
      pass.ctype = AVRC_RSP_REJ;
      pass.subunit_type = m.msg.hdr.subunit_type;
      pass.subunit_id = m.msg.hdr.subunit_id;
      pass.opcode = AVRC_OP_PASS_THRU;
      pass.op_id = m.msg.pass.op_id;
      pass.state = m.msg.pass.state;
      AVRC_PassRsp(m.handle, m.label, &pass);
    } else {
      av.remote_rsp.rc_handle = m.handle;
      av.remote_rsp.rc_id = m.msg.pass.op_id;
      av.remote_rsp.key_state = m.msg.pass.state;
      av.remote_rsp.rsp_code = ctype;
      av.remote_rsp.label = m.label;
      report(BTA_AV_REMOTE_RSP_EVT, &av);
    }
  } else if (m.opcode == AVRC_OP_VENDOR) {
    const UINT8 ctype = m.msg.hdr.ctype;
    // Types 0 to 4 are commands and 8 upward are responses. Types 5 to 7 fall in neither group and
    // are ignored.
    const bool is_cmd = ctype <= 4;
    const bool is_rsp = ctype >= AVRC_FIRST_RSP;
    if (p_cb->features & BTA_AV_FEAT_VENDOR) {
      if (is_cmd || is_rsp) {
        av.vendor_cmd.rc_handle = m.handle;
        av.vendor_cmd.len = m.msg.vendor.vendor_len;
        av.vendor_cmd.label = m.label;
        av.vendor_cmd.code = ctype;
        av.vendor_cmd.company_id = m.msg.vendor.company_id;
        av.vendor_cmd.p_data = m.msg.vendor.p_vendor_data;
        report(is_cmd ? BTA_AV_VENDOR_CMD_EVT : BTA_AV_VENDOR_RSP_EVT, &av);
      }
    } else if (is_cmd) {
      // Without the vendor feature a command is refused with its own company id and data sent
      // back, while a response is silently dropped.
      tAVRC_VENDOR_MSG v{};
      v.ctype = AVRC_RSP_NOT_IMPL;
      v.subunit_type = m.msg.hdr.subunit_type;
      v.subunit_id = m.msg.hdr.subunit_id;
      v.opcode = AVRC_OP_VENDOR;
      v.company_id = m.msg.vendor.company_id;
      v.p_vendor_data = m.msg.vendor.p_vendor_data;
      v.vendor_len = m.msg.vendor.vendor_len;
      AVRC_VendorRsp(m.handle, m.label, &v);
    }
  }
}

// Nothing to release here: the payload lies in the same buffer as the message and goes with it.
void bta_av_rc_free_msg(tBTA_AV_CB*, tBTA_AV_DATA*) {}

// Sends a pass-through command on the handle given in layer_specific, provided that the local
// controller feature is on and the connection is open.
void bta_av_rc_remote_cmd(tBTA_AV_CB* p_cb, tBTA_AV_DATA* p_data) {
  tBTA_AV_RCB* p_rcb = rcb_of(p_data->hdr.layer_specific);
  if (!(p_cb->features & BTA_AV_FEAT_RC_CONTROLLER) || p_rcb == nullptr || !(p_rcb->status & BTA_AV_RC_STS_OPEN))
    return;
  tAVRC_PASS_MSG pass = p_data->api_remote_cmd.msg;
  // These fields are set here whatever the request held, so the caller only supplies the
  // operation, key state and payload.
  pass.ctype = AVRC_CMD_CTRL;
  pass.subunit_type = AVRC_SUB_PANEL;
  pass.subunit_id = 0;
  pass.opcode = AVRC_OP_PASS_THRU;
  AVRC_PassCmd(static_cast<UINT8>(p_data->hdr.layer_specific), p_data->api_remote_cmd.label, &pass);
}

void bta_av_rc_vendor_cmd(tBTA_AV_CB* p_cb, tBTA_AV_DATA* p_data) {
  // The masked features are compared with the full mask, so both bits have to be set; one alone is
  // not enough.
  if ((p_cb->features & (BTA_AV_FEAT_RC_CONTROLLER | BTA_AV_FEAT_VENDOR)) !=
          (BTA_AV_FEAT_RC_CONTROLLER | BTA_AV_FEAT_VENDOR) ||
      rcb_of(p_data->hdr.layer_specific) == nullptr)
    return;
  AVRC_VendorCmd(static_cast<UINT8>(p_data->hdr.layer_specific), p_data->api_vendor.label, &p_data->api_vendor.msg);
}

void bta_av_rc_vendor_rsp(tBTA_AV_CB* p_cb, tBTA_AV_DATA* p_data) {
  // Sending a response is the target's part, so this asks for the target feature where
  // bta_av_rc_vendor_cmd asks for the controller feature.
  if ((p_cb->features & (BTA_AV_FEAT_RC_TARGET | BTA_AV_FEAT_VENDOR)) !=
          (BTA_AV_FEAT_RC_TARGET | BTA_AV_FEAT_VENDOR) ||
      rcb_of(p_data->hdr.layer_specific) == nullptr)
    return;
  AVRC_VendorRsp(static_cast<UINT8>(p_data->hdr.layer_specific), p_data->api_vendor.label, &p_data->api_vendor.msg);
}

// Uses up the packet on both paths: it is either handed to AVRCP or freed. The pointer is then
// cleared, so a later bta_av_rc_free_rsp on the same message does not free it a second time.
void bta_av_rc_meta_rsp(tBTA_AV_CB* p_cb, tBTA_AV_DATA* p_data) {
  tBTA_AV_API_META_RSP& m = p_data->api_meta_rsp;
  const tBTA_AV_FEAT need = m.is_rsp ? BTA_AV_FEAT_RC_TARGET : BTA_AV_FEAT_RC_CONTROLLER;
  if ((p_cb->features & BTA_AV_FEAT_METADATA) && (p_cb->features & need) &&
      rcb_of(p_data->hdr.layer_specific) != nullptr) {
    // The AVRCP layer owns the packet from the call on.
    AVRC_MsgReq(static_cast<UINT8>(p_data->hdr.layer_specific), m.label, m.code, m.p_pkt);
  } else if (m.p_pkt != nullptr) {
    GKI_freebuf(m.p_pkt);
  }
  m.p_pkt = nullptr;
}

// Drops a metadata packet without sending it. Clearing the pointer makes a repeated call harmless.
void bta_av_rc_free_rsp(tBTA_AV_CB*, tBTA_AV_DATA* p_data) {
  if (p_data->api_meta_rsp.p_pkt != nullptr) GKI_freebuf(p_data->api_meta_rsp.p_pkt);
  p_data->api_meta_rsp.p_pkt = nullptr;
}

// Only asks AVRCP to close. The block stays as it is, and bta_av_rc_closed cleans it up when the
// close event arrives. bta_av_del_rc differs in that it empties most blocks immediately.
void bta_av_rc_close(tBTA_AV_CB*, tBTA_AV_DATA* p_data) {
  tBTA_AV_RCB* p_rcb = rcb_of(p_data->hdr.layer_specific);
  if (p_rcb == nullptr || p_rcb->handle == BTA_AV_RC_HANDLE_NONE) return;
  APPL_TRACE_DEBUG("bta_av_rc_close handle: %d, status=0x%x", p_rcb->handle, p_rcb->status);
  stop_owner_timer(p_rcb);
  AVRC_Close(p_rcb->handle);
}

void bta_av_disable(tBTA_AV_CB* p_cb, tBTA_AV_DATA*) {
  // Set before the teardown because bta_av_conn_chg creates no new acceptor while it is on.
  // bta_av_dereg_comp clears it once no audio or video registration is left.
  p_cb->disabling = TRUE;
  for (tBTA_AV_RCB& rcb : p_cb->rcb) bta_av_del_rc(&rcb);
  // A search still running would write the peer's answer into the freed
  // database and keep AVRCP from starting the next one: cancel it first;
  // its end then finds no search and reports nothing.
  if (p_cb->disc != 0 && p_cb->p_disc_db != nullptr) SDP_CancelServiceSearch(p_cb->p_disc_db);
  p_cb->disc = 0;
  utl_freebuf(reinterpret_cast<void**>(&p_cb->p_disc_db));
  // Only a header exists behind the cast to tBTA_AV_DATA, so fields beyond hdr must not be read
  // through it. The two calls pass stream handles 1 and 2 in layer_specific.
  BT_HDR hdr{};
  hdr.layer_specific = 1;
  bta_av_api_deregister(reinterpret_cast<tBTA_AV_DATA*>(&hdr));
  hdr.layer_specific = 2;
  bta_av_api_deregister(reinterpret_cast<tBTA_AV_DATA*>(&hdr));
}

// ---- Handlers without a state machine ----

void bta_av_rc_disc_done(tBTA_AV_DATA*) {
  tBTA_AV_CB* p_cb = &bta_av_cb;
  // The stored value tells who asked for the search, encoded as in bta_av_rc_disc. Zero means the
  // search was given up in the meantime.
  const UINT8 disc = p_cb->disc;
  APPL_TRACE_DEBUG("bta_av_rc_disc_done disc:x%x", disc);
  if (disc == 0) return;
  tBTA_AV_SCB* p_scb = nullptr;
  UINT8 rc_handle;
  if ((disc & BTA_AV_CHNL_MSK) == BTA_AV_RC_DISC_SEARCHING_RC) {
    rc_handle = static_cast<UINT8>(disc & ~BTA_AV_CHNL_MSK);
  } else {
    p_scb = bta_av_hndl_to_scb(disc);
    // The stream went away during the search. The result has no owner any more, but the search
    // state must still be reset or no later search could start.
    if (p_scb == nullptr) {
      p_cb->disc = 0;
      utl_freebuf(reinterpret_cast<void**>(&p_cb->p_disc_db));
      return;
    }
    rc_handle = p_scb->rc_handle;
  }
  APPL_TRACE_DEBUG("rc_handle %d", rc_handle);
  tBTA_AV_FEAT peer = bta_av_check_peer_features(UUID_SERVCLASS_AV_REMOTE_CONTROL);
  // With local advanced control, the peer's target records are read too if the first pass did not
  // show that feature. The new bits are added to those already found.
  if ((p_cb->features & BTA_AV_FEAT_ADV_CTRL) && !(peer & BTA_AV_FEAT_ADV_CTRL))
    peer |= bta_av_check_peer_features(UUID_SERVCLASS_AV_REM_CTRL_TARGET);
  // The records have been read by now, so the database can go. Resetting disc before the events
  // are reported means a new search is possible from then on.
  p_cb->disc = 0;
  utl_freebuf(reinterpret_cast<void**>(&p_cb->p_disc_db));
  APPL_TRACE_DEBUG("peer_features 0x%x, features 0x%x", peer, p_cb->features);
  tBTA_AV av{};
  // The connection already exists, so only its features are filled in and reported.
  if (tBTA_AV_RCB* p_rcb = rcb_of(rc_handle)) {
    p_rcb->peer_features = peer;
    av.rc_feat.rc_handle = rc_handle;
    av.rc_feat.peer_features = peer;
    report(BTA_AV_RC_FEAT_EVT, &av);
    return;
  }
  // With no block to update, only a search made for a stream goes further: it decides whether to
  // open a connection to the peer.
  if (p_scb == nullptr) return;
  // The two sides have to complement each other: a local controller needs a peer target, or a
  // local target a peer controller.
  if (((p_cb->features & BTA_AV_FEAT_RC_CONTROLLER) && (peer & BTA_AV_FEAT_RC_TARGET)) ||
      ((p_cb->features & BTA_AV_FEAT_RC_TARGET) && (peer & BTA_AV_FEAT_RC_CONTROLLER))) {
    tBTA_AV_LCB* p_lcb = bta_av_find_lcb(p_scb->peer_addr, BTA_AV_LCB_FIND);
    if (p_lcb == nullptr) {
      APPL_TRACE_ERROR("can not find LCB!!");
      return;
    }
    const UINT8 h = bta_av_rc_create(p_cb, BTA_AV_RC_ROLE_INT, static_cast<UINT8>(p_scb->hdi + 1), p_lcb->lidx);
    // Stored after the create call, which resets the field to 0. When the connection opens,
    // bta_av_rc_opened finds the features known and starts no second search.
    if (tBTA_AV_RCB* p_new = rcb_of(h)) p_new->peer_features = peer;
  } else if (p_scb->use_rc) {
    // No matching role was found, so remote control is switched off for this stream and the
    // callback learns of it through a failed open event. If it was off already, nothing is
    // reported.
    p_scb->use_rc = FALSE;
    av.rc_open.rc_handle = BTA_AV_RC_HANDLE_NONE;
    bdcpy(av.rc_open.peer_addr, p_scb->peer_addr);
    av.rc_open.peer_features = 0;
    av.rc_open.status = BTA_AV_FAIL_SDP;
    report(BTA_AV_RC_OPEN_EVT, &av);
  }
}

// Resets the block of the closed connection, puts a listening acceptor back where needed, and
// checks over the whole table whether another connection is still open.
void bta_av_rc_closed(tBTA_AV_DATA* p_data) {
  tBTA_AV_CB* p_cb = &bta_av_cb;
  const tBTA_AV_RC_CONN_CHG& m = p_data->rc_conn_chg;
  APPL_TRACE_DEBUG("bta_av_rc_closed rc_handle:%d", m.handle);
  tBTA_AV av{};
  av.rc_close.rc_handle = m.handle;
  bdcpy(av.rc_close.peer_addr, m.peer_addr);
  bool any_open = false;
  for (int i = 0; i < BTA_AV_NUM_RCB; i++) {
    tBTA_AV_RCB* p_rcb = &p_cb->rcb[i];
    APPL_TRACE_DEBUG("bta_av_rc_closed rcb[%d] rc_handle:%d, status=0x%x", i, p_rcb->handle, p_rcb->status);
    if (p_rcb->handle == m.handle && p_rcb->handle != BTA_AV_RC_HANDLE_NONE) {
      p_rcb->peer_features = 0;
      p_rcb->status &= ~BTA_AV_RC_STS_OPEN;
      if (p_rcb->shdl > 0 && p_rcb->shdl <= BTA_AV_NUM_STRS && p_cb->p_scb[p_rcb->shdl - 1] != nullptr) {
        tBTA_AV_SCB* p_scb = p_cb->p_scb[p_rcb->shdl - 1];
        // The stream's address replaces the one from the event, which is all zeros if the stack
        // gave none.
        bdcpy(av.rc_close.peer_addr, p_scb->peer_addr);
        APPL_TRACE_DEBUG("shdl:%d, srch:%d", p_rcb->shdl, p_scb->rc_handle);
        if (p_scb->rc_handle == m.handle) p_scb->rc_handle = BTA_AV_RC_HANDLE_NONE;
        p_rcb->shdl = 0;
      } else if (p_rcb->lidx == BTA_AV_RC_LIDX_ACP) {
        APPL_TRACE_DEBUG("rc_only closed bd_addr:%02x-%02x-%02x-%02x-%02x-%02x", m.peer_addr[0], m.peer_addr[1],
                         m.peer_addr[2], m.peer_addr[3], m.peer_addr[4], m.peer_addr[5]);
        // Empties the extra link entry, so that bta_av_rc_opened can use it for the next peer
        // without a stream.
        p_cb->lcb[BTA_AV_NUM_LINKS].conn_msk = 0;
        p_cb->lcb[BTA_AV_NUM_LINKS].lidx = 0;
      }
      p_rcb->lidx = 0;
      // OPEN was cleared above, so bta_av_del_rc now really empties this block. A new acceptor is
      // created only if none is left: after a swap in bta_av_rc_opened another block holds that
      // part, and rc_acp_handle still names it.
      if (p_rcb->status & BTA_AV_RC_STS_ACP) {
        bta_av_del_rc(p_rcb);
        if (p_cb->rc_acp_handle == BTA_AV_RC_HANDLE_NONE && (p_cb->features & BTA_AV_FEAT_RC_TARGET))
          bta_av_rc_create(p_cb, BTA_AV_RC_ROLE_ACP, 0, BTA_AV_RC_LIDX_ACP);
      } else {
        p_rcb->handle = BTA_AV_RC_HANDLE_NONE;
        p_rcb->status = 0;
      }
    }
    // Tested after the cleanup, so the connection that just closed does not count.
    if (p_rcb->handle != BTA_AV_RC_HANDLE_NONE && (p_rcb->status & BTA_AV_RC_STS_OPEN)) any_open = true;
  }
  if (!any_open) bta_av_sm_execute(p_cb, BTA_AV_AVRC_NONE_EVT, nullptr);
  report(BTA_AV_RC_CLOSE_EVT, &av);
}

// Handles signalling link events, with the event code in layer_specific. A connect claims a free
// link entry, BTA_AR_AVDT_CONN_EVT stops the pending-link timer, and other codes are treated as a
// disconnect.
void bta_av_sig_chg(tBTA_AV_DATA* p_data) {
  tBTA_AV_CB* p_cb = &bta_av_cb;
  const UINT16 event = p_data->hdr.layer_specific;
  const UINT8* peer = p_data->sig_chg.peer_addr;
  APPL_TRACE_DEBUG("bta_av_sig_chg event: %d", event);
  if (event == AVDT_CONNECT_IND_EVT) {
    if (bta_av_find_lcb(peer, BTA_AV_LCB_FIND) != nullptr) return;
    for (int xx = 0; xx < BTA_AV_NUM_LINKS; xx++) {
      const UINT8 mask = static_cast<UINT8>(1 << xx);
      if (p_cb->conn_lcb & mask) continue;
      // Link entry xx is paired with the stream slot of the same index. If no stream is registered
      // there, the link is refused.
      tBTA_AV_SCB* p_scb = p_cb->p_scb[xx];
      if (p_scb == nullptr) {
        APPL_TRACE_ERROR("av scb not available for avdt connection");
        AVDT_DisconnectReq(peer, nullptr);
        return;
      }
      tBTA_AV_LCB& lcb = p_cb->lcb[xx];
      bdcpy(lcb.addr, peer);
      // Zero means signalling is up but no stream is connected yet, which is the state
      // bta_av_sig_timer looks for.
      lcb.conn_msk = 0;
      lcb.lidx = static_cast<UINT8>(xx + 1);
      if (p_cb->features & BTA_AV_FEAT_RC_TARGET) bta_av_rc_create(p_cb, BTA_AV_RC_ROLE_ACP, 0, lcb.lidx);
      // Must be set before the direct call of bta_av_sig_timer below, which skips entries without
      // this bit.
      p_cb->conn_lcb |= mask;
      APPL_TRACE_DEBUG("start sig timer %d", p_data->hdr.offset);
      if (p_data->hdr.offset == 1) {
        APPL_TRACE_DEBUG("Incoming L2CAP acquired, set state as incoming");
        bdcpy(p_scb->peer_addr, peer);
        p_scb->use_rc = TRUE;
        bta_av_ssm_execute(p_scb, BTA_AV_ACP_CONNECT_EVT, p_data);
        bta_av_sig_timer(nullptr);
        // An assignment, so earlier collision bits are dropped. The bit has to be there when the
        // timer ends: the callback does nothing without it, and it uses param as the stream index.
        p_scb->coll_mask = BTA_AV_COLL_INC_TMR;
        p_cb->acp_sig_tmr.param = static_cast<TIMER_PARAM_TYPE>(xx);
        p_cb->acp_sig_tmr.p_cback = bta_av_acp_sig_timer_cback;
        bta_sys_start_timer(&p_cb->acp_sig_tmr, 0, BTA_AV_ACP_SIG_TIME_VAL);
      }
      return;
    }
    // Both link slots are taken.
    AVDT_DisconnectReq(peer, nullptr);
  } else if (event == BTA_AR_AVDT_CONN_EVT) {
    bta_sys_stop_timer(&p_cb->sig_tmr);
  } else {
    // Releases the entry's bit, but conn_msk can still be read to learn which streams used the
    // link.
    tBTA_AV_LCB* p_lcb = bta_av_find_lcb(peer, BTA_AV_LCB_FREE);
    if (p_lcb != nullptr && p_lcb->conn_msk) {
      APPL_TRACE_DEBUG("conn_msk: 0x%x", p_lcb->conn_msk);
      // The bits are 1 << shdl: 0x02 is stream 1 in slot 0 and 0x04 is stream 2 in slot 1. With
      // 0x06 both streams get the disconnect event.
      if ((p_lcb->conn_msk & 0x02) && p_cb->p_scb[0] != nullptr)
        bta_av_ssm_execute(p_cb->p_scb[0], BTA_AV_AVDT_DISCONNECT_EVT, nullptr);
      if ((p_lcb->conn_msk & 0x04) && p_cb->p_scb[1] != nullptr)
        bta_av_ssm_execute(p_cb->p_scb[1], BTA_AV_AVDT_DISCONNECT_EVT, nullptr);
    }
  }
  APPL_TRACE_DEBUG("conn_lcb: 0x%x", p_cb->conn_lcb);
}

// Reports links that have signalling but no stream, and starts the timer again as long as there is
// one. bta_av_sig_chg calls it directly with null, which works because the argument is not used.
void bta_av_sig_timer(tBTA_AV_DATA*) {
  APPL_TRACE_DEBUG("bta_av_sig_timer");
  for (int xx = 0; xx < BTA_AV_NUM_LINKS; xx++) {
    if (!(bta_av_cb.conn_lcb & (1 << xx)) || bta_av_cb.lcb[xx].conn_msk != 0) continue;
    bta_av_cb.sig_tmr.p_cback = nullptr;
    bta_sys_start_timer(&bta_av_cb.sig_tmr, BTA_AV_SIG_TIMER_EVT, BTA_AV_SIG_TIME_VAL);
    tBTA_AV av{};
    bdcpy(av.pend.bd_addr, bta_av_cb.lcb[xx].addr);
    report(BTA_AV_PENDING_EVT, &av);
  }
}

// Ends the wait that follows an incoming link. A stream that is opening by now goes on with
// discovery. One still in the incoming state gets its saved open request replayed, if an open was
// asked for during the wait.
void bta_av_acp_sig_timer_cback(TIMER_LIST_ENT* p_tle) {
  const TIMER_PARAM_TYPE idx = p_tle->param;
  if (idx >= BTA_AV_NUM_STRS) return;
  tBTA_AV_SCB* p_scb = bta_av_cb.p_scb[idx];
  if (p_scb == nullptr) return;
  APPL_TRACE_DEBUG("bta_av_acp_sig_timer_cback, coll_mask = 0x%02X", p_scb->coll_mask);
  if (!(p_scb->coll_mask & BTA_AV_COLL_INC_TMR)) return;
  p_scb->coll_mask &= ~BTA_AV_COLL_INC_TMR;
  if (bta_av_is_scb_opening(p_scb)) {
    bta_av_discover_req(p_scb, nullptr);
  } else if (bta_av_is_scb_incoming(p_scb) && (p_scb->coll_mask & BTA_AV_COLL_API_CALLED)) {
    // Cleared first so that the saved request is sent only once.
    p_scb->coll_mask &= ~BTA_AV_COLL_API_CALLED;
    auto* p = static_cast<tBTA_AV_API_OPEN*>(GKI_getbuf(sizeof(tBTA_AV_API_OPEN)));
    if (p == nullptr) return;
    *p = p_scb->open_api;
    bta_sys_sendmsg(p);
  }
}

void bta_av_api_disconnect(tBTA_AV_DATA* p_data) {
  AVDT_DisconnectReq(p_data->api_discnt.bd_addr, bta_av_conn_cback);
  bta_sys_stop_timer(&bta_av_cb.sig_tmr);
}

// Updates the books when a stream's connection goes up or down: connection masks, the audio count,
// the remote-control blocks, and the link settings that depend on the count.
void bta_av_conn_chg(tBTA_AV_DATA* p_data) {
  tBTA_AV_CB* p_cb = &bta_av_cb;
  const tBTA_AV_CONN_CHG& m = p_data->conn_chg;
  const UINT8 shdl = static_cast<UINT8>(m.hdr.layer_specific & BTA_AV_HNDL_MSK);
  if (shdl == 0 || shdl > BTA_AV_NUM_STRS) return;
  const UINT8 index = static_cast<UINT8>(shdl - 1);
  // Two different masks are in use. For stream 2, conn_msk is 0x04 in the link entry, whose bit 0
  // is not a stream, while mask is 0x02 in conn_audio and conn_video.
  const UINT8 conn_msk = static_cast<UINT8>(1 << shdl);
  const UINT8 mask = static_cast<UINT8>(1 << index);
  tBTA_AV_SCB* p_scb = p_cb->p_scb[index];
  tBTA_AV_LCB* p_lcb = bta_av_find_lcb(m.peer_addr, BTA_AV_LCB_FIND);
  bool chk_restore = false;
  if (m.is_up) {
    if (p_scb == nullptr) return;
    if (p_lcb != nullptr) {
      p_lcb->conn_msk |= conn_msk;
      // The first block on the same link now belongs to this stream, so the down path can find it
      // by shdl.
      for (int i = 0; i < BTA_AV_NUM_RCB; i++) {
        if (p_cb->rcb[i].lidx == p_lcb->lidx) {
          p_cb->rcb[i].shdl = shdl;
          APPL_TRACE_DEBUG("conn_chg up[%d]: %d, status=0x%x, shdl:%d, lidx:%d", i, p_cb->rcb[i].handle,
                           p_cb->rcb[i].status, shdl, p_cb->rcb[i].lidx);
          break;
        }
      }
    }
    UINT8& conn = p_scb->chnl == BTA_AV_CHNL_AUDIO ? p_cb->conn_audio : p_cb->conn_video;
    // Counted only when the bit was still clear, so a repeated up event does not raise the count
    // twice.
    if (!(conn & mask) && p_scb->chnl == BTA_AV_CHNL_AUDIO) p_cb->audio_open_cnt++;
    conn |= mask;
    APPL_TRACE_DEBUG("rc_acp_handle:%d rc_acp_idx:%d", p_cb->rc_acp_handle, p_cb->rc_acp_idx);
    // The peer may have connected its remote control before the stream, and then sits in the extra
    // link entry. That connection is moved to the stream, and the stream's own block, if it has a
    // different one, becomes the new acceptor.
    tBTA_AV_LCB& rc_lcb = p_cb->lcb[BTA_AV_NUM_LINKS];
    if (p_lcb != nullptr && p_cb->rc_acp_handle != BTA_AV_RC_HANDLE_NONE && p_cb->rc_acp_idx != 0 &&
        rc_lcb.conn_msk != 0 && bdcmp(rc_lcb.addr, m.peer_addr) == 0) {
      APPL_TRACE_DEBUG("rc_acp is connected && conn_chg on same addr p_lcb_rc->conn_msk:x%x", rc_lcb.conn_msk);
      rc_lcb.conn_msk = 0;
      rc_lcb.lidx = 0;
      // Has to happen before rc_acp_handle is given to the new acceptor further down.
      p_scb->rc_handle = p_cb->rc_acp_handle;
      tBTA_AV_RCB* p_acp = rcb_of(p_cb->rc_acp_idx - 1);
      // Looked up before p_acp receives the same shdl; afterwards the search could return p_acp
      // itself.
      tBTA_AV_RCB* p_own = bta_av_get_rcb_by_shdl(shdl);
      if (p_acp != nullptr) {
        p_acp->shdl = shdl;
        APPL_TRACE_DEBUG("update rc_acp shdl:%d/%d srch:%d", index + 1, p_acp->shdl, p_scb->rc_handle);
      }
      if (p_own != nullptr && p_own != p_acp) {
        p_own->shdl = 0;
        p_own->lidx = BTA_AV_RC_LIDX_ACP;
        p_cb->rc_acp_handle = p_own->handle;
        p_cb->rc_acp_idx = static_cast<UINT8>(p_own->handle + 1);
        APPL_TRACE_DEBUG("new rc_acp_handle:%d, idx:%d", p_cb->rc_acp_handle, p_cb->rc_acp_idx);
        APPL_TRACE_DEBUG("rc2 handle:%d lidx:%d/%d", p_own->handle, p_own->lidx, p_lcb->lidx);
      }
      if (p_acp != nullptr) {
        p_acp->lidx = p_lcb->lidx;
        APPL_TRACE_DEBUG("rc handle:%d lidx:%d/%d", p_acp->handle, p_acp->lidx, p_lcb->lidx);
      }
    }
  } else {
    // The bit test keeps a repeated down event from lowering the count twice, and the second test
    // keeps the count from going below zero.
    if ((p_cb->conn_audio & mask) && p_cb->audio_open_cnt > 0) p_cb->audio_open_cnt--;
    p_cb->conn_audio &= ~mask;
    p_cb->conn_video &= ~mask;
    if (p_scb != nullptr) {
      bdcpy(p_scb->peer_addr, bd_addr_null);
      if (p_scb->chnl == BTA_AV_CHNL_AUDIO) {
        if (p_lcb != nullptr) p_lcb->conn_msk &= ~conn_msk;
        bta_sys_stop_timer(&p_scb->timer);
        chk_restore = true;
      }
    }
    APPL_TRACE_DEBUG("bta_av_conn_chg shdl:%d", shdl);
    for (int i = 0; i < BTA_AV_NUM_RCB; i++) {
      if (p_cb->rcb[i].shdl == shdl) {
        APPL_TRACE_DEBUG("conn_chg dn[%d]: %d, status=0x%x, shdl:%d, lidx:%d", i, p_cb->rcb[i].handle,
                         p_cb->rcb[i].status, p_cb->rcb[i].shdl, p_cb->rcb[i].lidx);
        bta_av_del_rc(&p_cb->rcb[i]);
        break;
      }
    }
    // With the last stream gone, the blocks still tied to a stream are removed as well. An
    // unattached acceptor stays, except when the module is being disabled.
    if (p_cb->conn_audio == 0 && p_cb->conn_video == 0) {
      for (tBTA_AV_RCB& rcb : p_cb->rcb)
        if (p_cb->disabling || rcb.shdl != 0) bta_av_del_rc(&rcb);
    }
    // bta_av_del_rc may just have removed the acceptor. A local target needs one to stay
    // reachable, but not while disabling.
    if (p_cb->rc_acp_handle == BTA_AV_RC_HANDLE_NONE && (p_cb->features & BTA_AV_FEAT_RC_TARGET) &&
        !p_cb->disabling)
      bta_av_rc_create(p_cb, BTA_AV_RC_ROLE_ACP, 0, BTA_AV_RC_LIDX_ACP);
  }
  APPL_TRACE_DEBUG("bta_av_conn_chg audio:%x video:%x up:%d conn_msk:0x%x chk_restore:%d audio_open_cnt:%d",
                   p_cb->conn_audio, p_cb->conn_video, m.is_up, conn_msk, chk_restore, p_cb->audio_open_cnt);
  if (chk_restore) {
    // Only one audio stream is left, so role switching is allowed again.
    if (p_cb->audio_open_cnt == 1) {
      bta_sys_set_default_policy(BTA_ID_AV, BTA_AV_POLICY_SWITCH);
      bta_av_restore_switch();
    }
    // Also protects the index audio_open_cnt - 1. When the count falls from 2 to 1, a running
    // stream with co_started 2 is set to 1 and gets the flush timeout at index 0. Streams that are
    // not started have co_started 0 and are skipped.
    if (p_cb->audio_open_cnt > 0) {
      for (tBTA_AV_SCB* p : p_cb->p_scb) {
        if (p == nullptr || p->chnl != BTA_AV_CHNL_AUDIO || !p->co_started || p->co_started == p_cb->audio_open_cnt)
          continue;
        p->co_started = p_cb->audio_open_cnt;
        L2CA_SetFlushTimeout(p->peer_addr, p_bta_av_cfg->p_audio_flush_to[p_cb->audio_open_cnt - 1]);
      }
    }
  }
}

// Removes one stream after its deregistration, and gives up what the streams share once no
// registration remains.
void bta_av_dereg_comp(tBTA_AV_DATA* p_data) {
  tBTA_AV_CB* p_cb = &bta_av_cb;
  tBTA_AV_SCB* p_scb = bta_av_hndl_to_scb(p_data->hdr.layer_specific);
  if (p_scb != nullptr) {
    APPL_TRACE_DEBUG("deregistered %d(h%d)", p_scb->chnl, p_scb->hndl);
    const UINT8 mask = static_cast<UINT8>(1 << p_scb->hdi);
    if (p_scb->chnl == BTA_AV_CHNL_AUDIO) {
      p_cb->reg_audio &= ~mask;
      // A stream may still be connected at this point. Clearing its bit together with the count
      // keeps a later down event from counting it again.
      if ((p_cb->conn_audio & mask) && p_cb->audio_open_cnt > 0) p_cb->audio_open_cnt--;
      p_cb->conn_audio &= ~mask;
      bta_av_free_buf_queue(&p_scb->a2d_list);
      // The source record and the remote-control registration are shared by the audio streams, so
      // they go only with the last one.
      if (p_cb->reg_audio == 0) {
        bta_ar_dereg_avrc(UUID_SERVCLASS_AV_REMOTE_CONTROL, BTA_ID_AV);
        if (p_cb->sdp_a2d_handle != 0) SDP_DeleteRecord(p_cb->sdp_a2d_handle);
        p_cb->sdp_a2d_handle = 0;
        bta_sys_remove_uuid(A2D_UUID_AUDIO_SOURCE);
      }
    } else {
      p_cb->reg_video &= ~mask;
      p_cb->conn_video &= ~mask;
      if (p_cb->sdp_vdp_handle != 0) SDP_DeleteRecord(p_cb->sdp_vdp_handle);
      p_cb->sdp_vdp_handle = 0;
      bta_sys_remove_uuid(0x1303);
    }
    bta_sys_stop_timer(&p_scb->timer);
    // The slot is emptied before the memory is freed; other functions test it for null before they
    // use a stream.
    p_cb->p_scb[p_scb->hdi] = nullptr;
    GKI_freebuf(p_scb);
  }
  APPL_TRACE_DEBUG("audio 0x%x, video: 0x%x, disable:%d", p_cb->reg_audio, p_cb->reg_video, p_cb->disabling);
  // Runs even if no stream matched the handle, so disabling can also finish here when nothing was
  // registered.
  if (p_cb->reg_audio == 0 && p_cb->reg_video == 0) {
    bta_ar_dereg_avdt(BTA_ID_AV);
    bta_ar_dereg_avrc(UUID_SERVCLASS_AV_REM_CTRL_TARGET, BTA_ID_AV);
    bta_ar_dereg_avct(BTA_ID_AV);
    if (p_cb->disabling) {
      p_cb->disabling = FALSE;
      p_cb->features = 0;
    }
    tBTA_UTL_COD cod{};
    cod.service = 0x0800;
    utl_set_device_class(&cod, BTA_UTL_CLR_COD_SERVICE_CLASS);
  }
}

// ---- Stream actions ----

void bta_av_open_rc(tBTA_AV_SCB* p_scb, tBTA_AV_DATA*) {
  // Serves two cases: a stream start that waited for the link role, and the remote-control
  // connection of an opened stream. The first returns early and never touches remote control.
  APPL_TRACE_DEBUG("bta_av_open_rc use_rc: %d, wait: x%x role:x%x", p_scb->use_rc, p_scb->wait, p_scb->role);
  if ((p_scb->wait & BTA_AV_WAIT_ROLE_SW_BITS) && p_scb->q_tag == BTA_AV_Q_TAG_START) {
    // Either the start goes on with BTA_AV_RS_OK, or the wait bits are cleared and the callback
    // gets a start event with BTA_AV_FAIL_ROLE.
    if (bta_av_link_role_ok(p_scb, 1)) {
      bta_av_cb.rs_idx = 0;
      BT_HDR hdr{};
      hdr.offset = BTA_AV_RS_OK;
      bta_av_start_ok(p_scb, reinterpret_cast<tBTA_AV_DATA*>(&hdr));
    } else {
      APPL_TRACE_ERROR("failed to start streaming for role management reasons!!");
      bta_sys_stop_timer(&p_scb->timer);
      p_scb->wait &= ~BTA_AV_WAIT_ROLE_SW_BITS;
      bta_av_cb.rs_idx = 0;
      tBTA_AV av{};
      av.start.chnl = p_scb->chnl;
      av.start.hndl = p_scb->hndl;
      av.start.status = BTA_AV_FAIL_ROLE;
      av.start.initiator = TRUE;
      report(BTA_AV_START_EVT, &av);
    }
    return;
  }
  // Remote control is left out only if the stream does not want it and the acceptor bit is clear
  // in its role; a connection it still has is then closed.
  if (!p_scb->use_rc && !(p_scb->role & BTA_AV_ROLE_AD_ACP)) {
    if (p_scb->rc_handle != BTA_AV_RC_HANDLE_NONE) AVRC_Close(p_scb->rc_handle);
  } else if (bta_av_cb.disc == 0) {
    // bta_av_rc_disc_done continues from here and creates the connection if the peer's features
    // fit.
    bta_av_rc_disc(static_cast<UINT8>(p_scb->hdi + 1));
  } else if (p_scb->rc_handle == BTA_AV_RC_HANDLE_NONE) {
    // Only one search can run at a time, so this stream has to try later. During a role switch
    // that is noted in the wait bits; otherwise a timer event brings it back.
    if (p_scb->wait & BTA_AV_WAIT_ROLE_SW_BITS)
      p_scb->wait |= BTA_AV_WAIT_CHECK_RC;
    else
      bta_av_start_str_timer(p_scb, BTA_AV_AVRC_TIMER_EVT, BTA_AV_RC_TIMER_VAL);
  }
}
