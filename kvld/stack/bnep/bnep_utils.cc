// BNEP's connection blocks, the sending side (headers, the transmit
// queue, the control messages this device sends) and the processing of
// the control messages and filter sets a peer sends.
#include <algorithm>
#include <cstring>

#include "platform/log/trace_gates.h"
#include "stack/bnep/bnep_int.h"
#include "stack/btu/btu.h"

using namespace kvl::bnep;
using kvl::ByteReader;
using kvl::ByteWriter;

namespace {

// Keeps the table of connection blocks in bnep_cb and does the packet work around it. Outgoing
// control messages are built in a pool buffer by send_ctrl and passed to bnepu_check_send_packet,
// which writes them to L2CAP or holds them back under congestion. Incoming ones are parsed by
// bnep_process_control_packet and handed to a handler that checks con_state and con_flags before
// it changes the block or answers. The filter sets stored that way are what bnep_is_packet_allowed
// consults. A block is in use while con_state is not idle, from its allocation until
// bnepu_release_bcb.
constexpr UINT16 kFrameOffset = 2 * BNEP_CTRL_OFFSET;  // 30: the payload's place after a move

bool same_addr(const UINT8* a, const UINT8* b) { return std::memcmp(a, b, BD_ADDR_LEN) == 0; }

Addr to_addr(const UINT8* p) {
  Addr a{};
  std::memcpy(a.data(), p, a.size());
  return a;
}

// A control message in a buffer of pool 3 at offset 15, sent (or queued
// while congested); build writes it and returns its length, 0 on failure.
template <typename Build>
bool send_ctrl(tBNEP_CONN* p_bcb, const char* no_buf_error, Build build) {
  // Returns true once the message is built and handed over, which is not proof of transmission:
  // under congestion it may sit in the queue or be dropped there. The filter senders use the
  // result to decide whether to wait for an answer.
  auto* p_buf = static_cast<BT_HDR*>(GKI_getpoolbuf(GKI_POOL_ID_3));
  if (p_buf == nullptr) {
    BNEP_TRACE_ERROR("%s", no_buf_error);
    return false;
  }
  p_buf->offset = BNEP_CTRL_OFFSET;
  p_buf->layer_specific = 0;
  // The room left after the buffer header and the 15 bytes of headroom bounds what build may
  // write. Ownership of the buffer passes on at bnepu_check_send_packet, so it is freed here only
  // when build returns 0.
  const size_t room = GKI_get_buf_size(p_buf) - BT_HDR_SIZE - BNEP_CTRL_OFFSET;
  const size_t n = build(std::span<UINT8>(bt_hdr_data(p_buf), room));
  if (n == 0) {
    GKI_freebuf(p_buf);
    return false;
  }
  p_buf->len = UINT16(n);
  bnepu_check_send_packet(p_bcb, p_buf);
  return true;
}

// A role change on a live connection puts con_state back to SEC_CHECKING while CONN_COMPLETED
// stays set. Testing the flag as well keeps filter messages working during that check.
bool up_or_was_up(const tBNEP_CONN* p_bcb) {
  return p_bcb->con_state == BNEP_STATE_CONNECTED || (p_bcb->con_flags & BNEP_FLAGS_CONN_COMPLETED);
}

// Accepts a peer's setup request, first or repeated, and starts the security check for it.
// Refusals are answered at once; an accepted request gets no answer here, since the outcome
// depends on the check.
void bnep_process_setup_conn_req(tBNEP_CONN* p_bcb, const tBNEP_CTRL_MSG& msg) {
  BNEP_TRACE_EVENT("BNEP - bnep_process_setup_conn_req for CID: 0x%x", p_bcb->l2cap_cid);
  if (p_bcb->con_state != BNEP_STATE_CONN_SETUP && p_bcb->con_state != BNEP_STATE_SEC_CHECKING &&
      p_bcb->con_state != BNEP_STATE_CONNECTED) {
    BNEP_TRACE_ERROR("BNEP - setup request in bad state %d", p_bcb->con_state);
    bnep_send_conn_responce(p_bcb, BNEP_SETUP_CONN_NOT_ALLOWED);
    return;
  }
  // The flag marks a request whose check has begun. A repeat is dropped without an answer so that
  // the UUIDs under check are not replaced midway.
  if (p_bcb->con_flags & BNEP_FLAGS_SETUP_RCVD) {
    BNEP_TRACE_EVENT("BNEP - Duplicate Setup message received while doing security check");
    return;
  }
  // On a live connection this is a role change, so the current UUIDs are saved before anything
  // overwrites them. The originator test applies only before the connection is up: afterwards a
  // request is taken from the peer whichever side connected first.
  if (p_bcb->con_state == BNEP_STATE_CONNECTED) {
    p_bcb->prv_src_uuid = p_bcb->src_uuid;
    p_bcb->prv_dst_uuid = p_bcb->dst_uuid;
  } else if (p_bcb->con_flags & BNEP_FLAGS_IS_ORIG) {
    BNEP_TRACE_ERROR("BNEP - setup request when we are originator");
    bnep_send_conn_responce(p_bcb, BNEP_SETUP_CONN_NOT_ALLOWED);
    return;
  }
  tSDP_UUID_VALUE local{}, remote{};
  if (bnep_read_setup_uuids(msg, local, remote) != BNEP_SETUP_CONN_OK) {
    BNEP_TRACE_ERROR("BNEP - Bad UID len %d in ConnReq", msg.uuid_size);
    bnep_send_conn_responce(p_bcb, BNEP_SETUP_INVALID_UUID_SIZE);
    return;
  }
  // For example, with roles 0x1116 (local) and 0x1115 (remote) in force, a request for the same
  // pair is answered OK with con_state and the UUIDs untouched. Any other pair goes through the
  // security check again.
  if (p_bcb->con_state == BNEP_STATE_CONNECTED && local.len == 2 && p_bcb->prv_src_uuid.len == 2 &&
      p_bcb->prv_dst_uuid.len == 2 && local.uu.uuid16 == p_bcb->prv_src_uuid.uu.uuid16 &&
      remote.uu.uuid16 == p_bcb->prv_dst_uuid.uu.uuid16) {
    // The same roles again: nothing changes.
    bnep_send_conn_responce(p_bcb, BNEP_SETUP_CONN_OK);
    return;
  }
  p_bcb->src_uuid = local;
  p_bcb->dst_uuid = remote;
  // State and flag are set before the check starts, so a repeated request that arrives while it
  // runs meets the duplicate test above.
  p_bcb->con_state = BNEP_STATE_SEC_CHECKING;
  p_bcb->con_flags |= BNEP_FLAGS_SETUP_RCVD;
  BNEP_TRACE_EVENT("BNEP initiating security check for incoming call for uuid 0x%x", bnep_get_uuid32(local));
  bnep_start_sec_check(p_bcb, FALSE);
}

// A response counts only while this side is the originator and still in CONN_SETUP. Otherwise it
// is logged and ignored, so a stray or late response cannot alter a connection.
void setup_conn_responce(tBNEP_CONN* p_bcb, UINT16 code) {
  BNEP_TRACE_DEBUG("BNEP received setup responce");
  if (p_bcb->con_state != BNEP_STATE_CONN_SETUP) {
    BNEP_TRACE_ERROR("BNEP - setup response in bad state %d", p_bcb->con_state);
    return;
  }
  if (!(p_bcb->con_flags & BNEP_FLAGS_IS_ORIG)) {
    BNEP_TRACE_ERROR("BNEP - setup response when we are not originator");
    return;
  }
  bnep_process_setup_conn_responce(p_bcb, code);
}

// Stores the peer's protocol filters and answers with the code the list parser returns. Without a
// connection the set is ignored and no response goes out.
void bnepu_process_peer_filter_set(tBNEP_CONN* p_bcb, std::span<const UINT8> list) {
  if (!up_or_was_up(p_bcb)) {
    BNEP_TRACE_DEBUG("BNEP received filter set from peer when there is no connection");
    return;
  }
  BNEP_TRACE_DEBUG("BNEP received filter set from peer");
  // This test only logs. The verdict on the length comes from bnepu_process_peer_filter_list, and
  // its code is sent to the peer whatever it is.
  if (list.size() % 4 != 0) BNEP_TRACE_EVENT("BNEP - bad filter len: %d", int(list.size()));
  const UINT16 code = bnepu_process_peer_filter_list(list, p_bcb->rcvd_prot_filters);
  // The upper layer hears of accepted sets only. TRUE marks a set from the peer, as opposed to the
  // FALSE that filter_rsp passes for an answer to our own set. The list is a view, not a copy, so
  // a callback that needs it later must copy it.
  if (code == BNEP_FILTER_CRL_OK && bnep_cb.p_filter_ind_cb)
    bnep_cb.p_filter_ind_cb(p_bcb->handle, TRUE, 0, UINT16(list.size()), const_cast<UINT8*>(list.data()));
  bnepu_send_peer_filter_rsp(p_bcb, code);
}

void bnepu_process_peer_multicast_filter_set(tBNEP_CONN* p_bcb, std::span<const UINT8> list) {
  if (!up_or_was_up(p_bcb)) {
    BNEP_TRACE_DEBUG("BNEP received multicast filter set from peer when there is no connection");
    return;
  }
  // One multicast range takes 12 bytes, a first and a last address of 6 bytes: 24 bytes are two
  // ranges, 20 are malformed. As above, both tests only log and the list parser decides.
  if (list.size() % 12 != 0)
    BNEP_TRACE_EVENT("BNEP - bad filter len: %d", int(list.size()));
  else if (list.size() > 12 * size_t(BNEP_MAX_MULTI_FILTERS))
    BNEP_TRACE_EVENT("BNEP - Too many filters");
  const UINT16 code = bnepu_process_peer_multicast_list(list, p_bcb->rcvd_mcast_filters);
  // A refused set is answered and not indicated. For an accepted one the response goes out before
  // the callback, the reverse of the protocol filter order.
  if (code != BNEP_FILTER_CRL_OK) {
    bnepu_send_peer_multicast_filter_rsp(p_bcb, code);
    return;
  }
  BNEP_TRACE_EVENT("BNEP multicast filters %d", p_bcb->rcvd_mcast_filters.count);
  bnepu_send_peer_multicast_filter_rsp(p_bcb, code);
  if (bnep_cb.p_mfilter_ind_cb)
    bnep_cb.p_mfilter_ind_cb(p_bcb->handle, TRUE, 0, UINT16(list.size()), const_cast<UINT8*>(list.data()));
}

// The peer's answer to an own filter set (flag 0x10 or 0x20).
void filter_rsp(tBNEP_CONN* p_bcb, UINT16 code, UINT8 flag, bool multicast) {
  BNEP_TRACE_DEBUG(multicast ? "BNEP received multicast filter responce" : "BNEP received filter responce");
  if (!up_or_was_up(p_bcb)) {
    BNEP_TRACE_ERROR(multicast ? "BNEP - multicast filter response in bad state %d"
                               : "BNEP - filter response in bad state %d",
                     p_bcb->con_state);
    return;
  }
  // The flag is set when our own set is sent, so an answer without it was not asked for. It is
  // dropped before it can stop the timer or reach the upper layer.
  if (!(p_bcb->con_flags & flag)) {
    BNEP_TRACE_ERROR(multicast ? "BNEP - multicast filter response when not expecting"
                               : "BNEP - filter response when not expecting");
    return;
  }
  btu_stop_timer(&p_bcb->conn_tle);
  p_bcb->re_transmits = 0;
  p_bcb->con_flags &= ~flag;
  // The peer's several refusal codes collapse into one failure result. The callback gets length 0
  // and a null list, because an answer carries no filters.
  const tBNEP_RESULT result = code == BNEP_FILTER_CRL_OK ? BNEP_SUCCESS : BNEP_SET_FILTER_FAIL;
  if (multicast) {
    if (bnep_cb.p_mfilter_ind_cb) bnep_cb.p_mfilter_ind_cb(p_bcb->handle, FALSE, result, 0, nullptr);
  } else if (bnep_cb.p_filter_ind_cb) {
    bnep_cb.p_filter_ind_cb(p_bcb->handle, FALSE, result, 0, nullptr);
  }
}

}  // namespace

// Released blocks keep their old channel id, so the idle test is what stops a stale id from
// matching.
tBNEP_CONN* bnepu_find_bcb_by_cid(UINT16 cid) {
  for (tBNEP_CONN& b : bnep_cb.bcb)
    if (b.con_state != BNEP_STATE_IDLE && b.l2cap_cid == cid) return &b;
  return nullptr;
}

tBNEP_CONN* bnepu_find_bcb_by_bd_addr(const UINT8* p_bda) {
  for (tBNEP_CONN& b : bnep_cb.bcb)
    if (b.con_state != BNEP_STATE_IDLE && same_addr(b.rem_bda, p_bda)) return &b;
  return nullptr;
}

// Takes the first idle block and resets it, or returns nullptr when none is left. The caller sets
// con_state, channel id and UUIDs itself.
tBNEP_CONN* bnepu_allocate_bcb(const BD_ADDR p_rem_bda) {
  for (size_t i = 0; i < BNEP_MAX_CONNECTIONS; ++i) {
    tBNEP_CONN& b = bnep_cb.bcb[i];
    if (b.con_state != BNEP_STATE_IDLE) continue;
    b = tBNEP_CONN{};
    GKI_init_q(&b.xmit_q);
    // Handles are the index plus one: block 0 gets handle 1, and handle 0 is never valid.
    // bnepu_bcb_by_handle reverses this.
    b.handle = UINT16(i + 1);
    std::memcpy(b.rem_bda, p_rem_bda, BD_ADDR_LEN);
    // The timer carries the block's address, so a timeout can be traced back to its connection.
    b.conn_tle.param = reinterpret_cast<TIMER_PARAM_TYPE>(&b);
    return &b;
  }
  return nullptr;
}

// Stops the timer and frees the pending packet and the queued ones. The buffers must go here,
// since the next allocation overwrites the block, queue included, without looking at it.
void bnepu_release_bcb(tBNEP_CONN* p_bcb) {
  btu_stop_timer(&p_bcb->conn_tle);
  if (p_bcb->p_pending_data) GKI_freebuf(p_bcb->p_pending_data);
  p_bcb->p_pending_data = nullptr;
  p_bcb->con_state = BNEP_STATE_IDLE;
  while (!GKI_queue_is_empty(&p_bcb->xmit_q)) GKI_freebuf(GKI_dequeue(&p_bcb->xmit_q));
}

// Checks the range only. An idle block is returned too, so callers that need a live connection
// must test con_state.
tBNEP_CONN* bnepu_bcb_by_handle(UINT16 handle) {
  if (handle < 1 || handle > BNEP_MAX_CONNECTIONS) return nullptr;
  return &bnep_cb.bcb[handle - 1];
}

// Takes ownership of p_buf in every case: it is written, queued or freed, and the caller must not
// touch it afterwards. The depth limit keeps a channel that stays congested from draining the
// buffer pool.
void bnepu_check_send_packet(tBNEP_CONN* p_bcb, BT_HDR* p_buf) {
  BNEP_TRACE_EVENT("BNEP - bnepu_check_send_packet for CID: 0x%x", p_bcb->l2cap_cid);
  if (p_bcb->con_flags & BNEP_FLAGS_L2CAP_CONGESTED) {
    if (p_bcb->xmit_q.count >= BNEP_MAX_XMITQ_DEPTH) {
      BNEP_TRACE_EVENT("BNEP - congested, dropping buf, CID: 0x%x", p_bcb->l2cap_cid);
      GKI_freebuf(p_buf);
    } else {
      GKI_enqueue(&p_bcb->xmit_q, p_buf);
    }
    return;
  }
  DispBnep(p_buf, FALSE);
  L2CA_DataWrite(p_bcb->l2cap_cid, p_buf);
}

// Writes the header in front of the payload, within the same buffer. An address the peer can infer
// is left out: the source when it is null or our own, the destination when it is the peer itself.
bool bnepu_build_bnep_hdr(tBNEP_CONN* p_bcb, BT_HDR* p_buf, UINT16 protocol, const UINT8* p_src_addr,
                          const UINT8* p_dest_addr, BOOLEAN fw_ext_present) {
  const bool src_omitted =
      p_src_addr == nullptr || (bnep_cb.got_my_bd_addr && same_addr(p_src_addr, bnep_cb.my_bda));
  const bool dst_omitted = same_addr(p_dest_addr, p_bcb->rem_bda);
  const UINT8 type = bnepu_hdr_type(src_omitted, dst_omitted);
  const UINT16 hdr_len = UINT16(bnepu_hdr_len(type));
  // A full header is 15 bytes (type, two addresses, protocol), and 15 more must stay free below
  // it, hence an offset of at least 30. A payload at offset 20 is moved to 30, and the full header
  // then starts at 15.
  if (p_buf->offset < hdr_len + BNEP_CTRL_OFFSET) {
    // Without room for the move the function returns false with offset, length and payload
    // unchanged. The buffer still belongs to the caller.
    if (GKI_get_buf_size(p_buf) < BT_HDR_SIZE + kFrameOffset + p_buf->len) return false;
    UINT8* base = reinterpret_cast<UINT8*>(p_buf + 1);
    // The old and new places can overlap, so memmove is needed rather than memcpy.
    std::memmove(base + kFrameOffset, base + p_buf->offset, p_buf->len);
    p_buf->offset = kFrameOffset;
  }
  p_buf->offset = UINT16(p_buf->offset - hdr_len);
  p_buf->len = UINT16(p_buf->len + hdr_len);
  ByteWriter w(bt_hdr_data(p_buf), hdr_len);
  bnepu_write_hdr(w, type, fw_ext_present, to_addr(p_dest_addr),
                  p_src_addr ? to_addr(p_src_addr) : to_addr(bnep_cb.my_bda), protocol);
  return w.ok();
}

// One size byte covers both UUIDs, destination first. With 16-bit UUIDs the message is 3 + 2 + 2 =
// 7 bytes. A UUID that cannot be written makes the builder return 0, and nothing is sent.
void bnep_send_conn_req(tBNEP_CONN* p_bcb) {
  BNEP_TRACE_DEBUG("BNEP sending setup req with dst uuid %x", bnep_get_uuid32(p_bcb->dst_uuid));
  send_ctrl(p_bcb, "BNEP - not able to send connection request", [&](std::span<UINT8> out) -> size_t {
    ByteWriter w(out);
    w.u8(BNEP_FRAME_CONTROL).u8(BNEP_SETUP_CONNECTION_REQUEST_MSG).u8(UINT8(p_bcb->dst_uuid.len));
    if (!bnep_write_uuid(w, p_bcb->dst_uuid) || !bnep_write_uuid(w, p_bcb->src_uuid)) return 0;
    return w.ok() ? w.size() : 0;
  });
}

void bnep_send_conn_responce(tBNEP_CONN* p_bcb, UINT16 resp_code) {
  BNEP_TRACE_EVENT("BNEP - bnep_send_conn_responce for CID: 0x%x", p_bcb->l2cap_cid);
  send_ctrl(p_bcb, "BNEP - not able to send connection response", [&](std::span<UINT8> out) {
    return bnep_build_code_msg(out, BNEP_SETUP_CONNECTION_RESPONSE_MSG, resp_code);
  });
}

void bnep_send_command_not_understood(tBNEP_CONN* p_bcb, UINT8 cmd_code) {
  BNEP_TRACE_EVENT("BNEP - bnep_send_command_not_understood for CID: 0x%x, cmd 0x%x", p_bcb->l2cap_cid, cmd_code);
  send_ctrl(p_bcb, "BNEP - not able to send connection response",
            [&](std::span<UINT8> out) { return bnep_build_not_understood(out, cmd_code); });
}

void bnepu_send_peer_our_filters(tBNEP_CONN* p_bcb) {
  BNEP_TRACE_DEBUG("BNEP sending peer our filters");
  if (!send_ctrl(p_bcb, "BNEP - no buffer send filters",
                 [&](std::span<UINT8> out) { return bnep_build_prot_filters(out, p_bcb->sent_prot_filters); }))
    return;
  // Flag and timer are set only after the message was handed over. Without the flag filter_rsp
  // would reject the peer's answer, and with no message sent there is none to wait for.
  p_bcb->con_flags |= BNEP_FLAGS_FILTER_RESP_PEND;
  btu_start_timer(&p_bcb->conn_tle, BTU_TTYPE_BNEP, BNEP_FILTER_SET_TIMEOUT);
}

void bnepu_send_peer_our_multi_filters(tBNEP_CONN* p_bcb) {
  BNEP_TRACE_DEBUG("BNEP sending peer our multicast filters");
  if (!send_ctrl(p_bcb, "BNEP - no buffer to send multicast filters",
                 [&](std::span<UINT8> out) { return bnep_build_multi_filters(out, p_bcb->sent_mcast_filters); }))
    return;
  p_bcb->con_flags |= BNEP_FLAGS_MULTI_RESP_PEND;
  btu_start_timer(&p_bcb->conn_tle, BTU_TTYPE_BNEP, BNEP_FILTER_SET_TIMEOUT);
}

void bnepu_send_peer_filter_rsp(tBNEP_CONN* p_bcb, UINT16 response_code) {
  BNEP_TRACE_DEBUG("BNEP sending filter response");
  send_ctrl(p_bcb, "BNEP - no buffer filter rsp", [&](std::span<UINT8> out) {
    return bnep_build_code_msg(out, BNEP_FILTER_NET_TYPE_RESPONSE_MSG, response_code);
  });
}

void bnepu_send_peer_multicast_filter_rsp(tBNEP_CONN* p_bcb, UINT16 response_code) {
  BNEP_TRACE_DEBUG("BNEP sending multicast filter response %d", response_code);
  send_ctrl(p_bcb, "BNEP - no buffer filter rsp", [&](std::span<UINT8> out) {
    return bnep_build_code_msg(out, BNEP_FILTER_MULTI_ADDR_RESPONSE_MSG, response_code);
  });
}

// Handles one control message and returns the position behind it, with *rem_len reduced to what is
// left. A bad length returns nullptr and sets *rem_len to 0, because the start of whatever follows
// is then unknown.
const UINT8* bnep_process_control_packet(tBNEP_CONN* p_bcb, const UINT8* p, UINT16* rem_len, BOOLEAN is_ext) {
  ByteReader r(p, *rem_len);
  tBNEP_CTRL_MSG msg;
  const tBNEP_CTRL_RESULT res = bnep_parse_control(r, is_ext, msg);
  BNEP_TRACE_EVENT("BNEP processing control packet rem_len %d, is_ext %d, ctrl_type %d", *rem_len, is_ext ? 1 : 0,
                   msg.ctrl_type);
  if (res == tBNEP_CTRL_RESULT::BAD_LENGTH) {
    if (msg.ctrl_type == BNEP_SETUP_CONNECTION_REQUEST_MSG)
      BNEP_TRACE_ERROR("BNEP Received Setup message with bad length");
    else if (msg.ctrl_type == BNEP_FILTER_NET_TYPE_SET_MSG)
      BNEP_TRACE_ERROR("BNEP Received Filter set message with bad length");
    else if (msg.ctrl_type == BNEP_FILTER_MULTI_ADDR_SET_MSG)
      BNEP_TRACE_ERROR("BNEP Received Multicast Filter Set message with bad length");
    BNEP_TRACE_ERROR("BNEP - bad ctl pkt length: %d", *rem_len);
    *rem_len = 0;
    return nullptr;
  }
  // An unknown type is answered rather than treated as fatal, and parsing can go on behind it.
  if (res == tBNEP_CTRL_RESULT::UNKNOWN_TYPE) {
    BNEP_TRACE_ERROR("BNEP - bad ctl pkt type: %d", msg.ctrl_type);
    bnep_send_command_not_understood(p_bcb, msg.ctrl_type);
  } else {
    switch (msg.ctrl_type) {
      case BNEP_CONTROL_COMMAND_NOT_UNDERSTOOD:
        BNEP_TRACE_ERROR("BNEP Received Cmd not understood for ctl pkt type: %d", msg.not_understood_type);
        break;
      case BNEP_SETUP_CONNECTION_REQUEST_MSG:
        // Setup requests and responses count only as control packets of their own. Inside an
        // extension header they are skipped, while filter messages are accepted in both places.
        if (!is_ext) bnep_process_setup_conn_req(p_bcb, msg);
        break;
      case BNEP_SETUP_CONNECTION_RESPONSE_MSG:
        if (!is_ext) setup_conn_responce(p_bcb, msg.code);
        break;
      case BNEP_FILTER_NET_TYPE_SET_MSG:
        bnepu_process_peer_filter_set(p_bcb, msg.list);
        break;
      case BNEP_FILTER_NET_TYPE_RESPONSE_MSG:
        filter_rsp(p_bcb, msg.code, BNEP_FLAGS_FILTER_RESP_PEND, false);
        break;
      case BNEP_FILTER_MULTI_ADDR_SET_MSG:
        bnepu_process_peer_multicast_filter_set(p_bcb, msg.list);
        break;
      case BNEP_FILTER_MULTI_ADDR_RESPONSE_MSG:
        filter_rsp(p_bcb, msg.code, BNEP_FLAGS_MULTI_RESP_PEND, true);
        break;
      default:
        break;
    }
  }
  *rem_len = UINT16(r.remaining());
  return r.cur();
}

// Walks the extension headers in front of a payload. In the leading byte the low bits are the type
// and the flag bit says that another extension follows. A type other than control ends the walk
// with p still on that byte. The state is tested on each round because a handler may have ended
// the connection.
const UINT8* bnep_process_ext_chain(tBNEP_CONN* p_bcb, const UINT8* p, UINT16* rem_len) {
  while (*rem_len > 0 && p_bcb->con_state != BNEP_STATE_IDLE) {
    const UINT8 b0 = *p;
    if ((b0 & BNEP_TYPE_MASK) != BNEP_EXTENSION_FILTER_CONTROL) break;
    ++p;
    --*rem_len;
    p = bnep_process_control_packet(p_bcb, p, rem_len, TRUE);
    if (p == nullptr || !(b0 & BNEP_EXTENSION_FLAG)) break;
  }
  return p;
}

// Applies the filters the peer set to a frame about to be sent to it. Null data becomes an empty
// span whatever len says, and a refusal always comes back as BNEP_IGNORE_CMD.
tBNEP_RESULT bnep_is_packet_allowed(tBNEP_CONN* p_bcb, const UINT8* p_dest_addr, UINT16 protocol,
                                    BOOLEAN fw_ext_present, const UINT8* p_data, UINT16 len) {
  const Addr dst = to_addr(p_dest_addr);
  const tBNEP_RESULT r = kvl::bnep::bnep_is_packet_allowed(p_bcb->rcvd_prot_filters, p_bcb->rcvd_mcast_filters, dst,
                                                            protocol, fw_ext_present,
                                                            std::span<const UINT8>(p_data, p_data ? len : 0));
  if (r == 0) return BNEP_SUCCESS;
  // This condition only selects the log text. A group address (lowest bit of the first byte) with
  // multicast filters set is logged as a multicast refusal, not a protocol one.
  if (p_bcb->rcvd_prot_filters.count > 0 && !((dst[0] & 0x01) && p_bcb->rcvd_mcast_filters.count > 0))
    BNEP_TRACE_DEBUG("Ignoring protocol 0x%x in BNEP data write", protocol);
  else
    BNEP_TRACE_DEBUG("Ignoring multicast address %x.%x.%x.%x.%x.%x in BNEP data write", dst[0], dst[1], dst[2],
                     dst[3], dst[4], dst[5]);
  return BNEP_IGNORE_CMD;
}
