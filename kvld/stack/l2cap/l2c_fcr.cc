// Enhanced retransmission and streaming modes: segmentation and
// reassembly, sequence numbers, acknowledgements, supervisory frames,
// retransmission and monitor timers, the frame check sequence, and the
// choice and checks of the channel mode during configuration.
#include <cstring>

#include "platform/util/byte_stream.h"
#include "stack/btu/btu.h"
#include "stack/l2cap/l2c_int.h"

namespace {

// Lookup table of l2c_fcr_updcrc, indexed by the low byte of the running checksum XORed with the
// next data byte. Both ends of a channel must compute the same check sequence, so a single changed
// entry makes the peer drop frames as corrupt.
const UINT16 crctab[256] = {
    0x0000, 0xc0c1, 0xc181, 0x0140, 0xc301, 0x03c0, 0x0280, 0xc241, 0xc601, 0x06c0, 0x0780, 0xc741, 0x0500,
    0xc5c1, 0xc481, 0x0440, 0xcc01, 0x0cc0, 0x0d80, 0xcd41, 0x0f00, 0xcfc1, 0xce81, 0x0e40, 0x0a00, 0xcac1,
    0xcb81, 0x0b40, 0xc901, 0x09c0, 0x0880, 0xc841, 0xd801, 0x18c0, 0x1980, 0xd941, 0x1b00, 0xdbc1, 0xda81,
    0x1a40, 0x1e00, 0xdec1, 0xdf81, 0x1f40, 0xdd01, 0x1dc0, 0x1c80, 0xdc41, 0x1400, 0xd4c1, 0xd581, 0x1540,
    0xd701, 0x17c0, 0x1680, 0xd641, 0xd201, 0x12c0, 0x1380, 0xd341, 0x1100, 0xd1c1, 0xd081, 0x1040, 0xf001,
    0x30c0, 0x3180, 0xf141, 0x3300, 0xf3c1, 0xf281, 0x3240, 0x3600, 0xf6c1, 0xf781, 0x3740, 0xf501, 0x35c0,
    0x3480, 0xf441, 0x3c00, 0xfcc1, 0xfd81, 0x3d40, 0xff01, 0x3fc0, 0x3e80, 0xfe41, 0xfa01, 0x3ac0, 0x3b80,
    0xfb41, 0x3900, 0xf9c1, 0xf881, 0x3840, 0x2800, 0xe8c1, 0xe981, 0x2940, 0xeb01, 0x2bc0, 0x2a80, 0xea41,
    0xee01, 0x2ec0, 0x2f80, 0xef41, 0x2d00, 0xedc1, 0xec81, 0x2c40, 0xe401, 0x24c0, 0x2580, 0xe541, 0x2700,
    0xe7c1, 0xe681, 0x2640, 0x2200, 0xe2c1, 0xe381, 0x2340, 0xe101, 0x21c0, 0x2080, 0xe041, 0xa001, 0x60c0,
    0x6180, 0xa141, 0x6300, 0xa3c1, 0xa281, 0x6240, 0x6600, 0xa6c1, 0xa781, 0x6740, 0xa501, 0x65c0, 0x6480,
    0xa441, 0x6c00, 0xacc1, 0xad81, 0x6d40, 0xaf01, 0x6fc0, 0x6e80, 0xae41, 0xaa01, 0x6ac0, 0x6b80, 0xab41,
    0x6900, 0xa9c1, 0xa881, 0x6840, 0x7800, 0xb8c1, 0xb981, 0x7940, 0xbb01, 0x7bc0, 0x7a80, 0xba41, 0xbe01,
    0x7ec0, 0x7f80, 0xbf41, 0x7d00, 0xbdc1, 0xbc81, 0x7c40, 0xb401, 0x74c0, 0x7580, 0xb541, 0x7700, 0xb7c1,
    0xb681, 0x7640, 0x7200, 0xb2c1, 0xb381, 0x7340, 0xb101, 0x71c0, 0x7080, 0xb041, 0x5000, 0x90c1, 0x9181,
    0x5140, 0x9301, 0x53c0, 0x5280, 0x9241, 0x9601, 0x56c0, 0x5780, 0x9741, 0x5500, 0x95c1, 0x9481, 0x5440,
    0x9c01, 0x5cc0, 0x5d80, 0x9d41, 0x5f00, 0x9fc1, 0x9e81, 0x5e40, 0x5a00, 0x9ac1, 0x9b81, 0x5b40, 0x9901,
    0x59c0, 0x5880, 0x9841, 0x8801, 0x48c0, 0x4980, 0x8941, 0x4b00, 0x8bc1, 0x8a81, 0x4a40, 0x4e00, 0x8ec1,
    0x8f81, 0x4f40, 0x8d01, 0x4dc0, 0x4c80, 0x8c41, 0x4400, 0x84c1, 0x8581, 0x4540, 0x8701, 0x47c0, 0x4680,
    0x8641, 0x8201, 0x42c0, 0x4380, 0x8341, 0x4100, 0x81c1, 0x8081, 0x4040};

// Indexed by the top two bits of a control field, so the order is that of the SAR values on the
// air: 0 unsegmented, 1 start, 2 end, 3 continuation. Shifting a 16-bit word right by 14 gives 0
// to 3, which keeps the index in range.
const char* const SAR_str[] = {"Unsegmented", "Start", "End", "Continuation"};
// Indexed by the two-bit supervisory code; the users mask with 3 before the lookup.
const char* const SUP_str[] = {"RR", "REJ", "RNR", "SREJ"};
// Stands for "everything unacknowledged" in retransmit_i_frames. Sequence numbers have six bits, 0
// to 63, so 0xFF cannot be mistaken for one.
#define ALL_FRAMES 0xFF

// The 16-bit field `at` bytes into the buffer's data; 0 when the data ends
// before its end.
UINT16 rd16(const BT_HDR* p_buf, UINT16 at) {
  kvl::ByteReader r(bt_hdr_data(p_buf), p_buf->len);
  r.skip(at);
  return r.u16le();
}

// An exact comparison, not a bit test: while fcs_bits holds anything but the full L2CAP_BYPASS_FCS
// value, frames carry a check sequence. The answer governs both directions, the length written
// into sent frames as well as the trimming of received ones.
BOOLEAN fcs_used(tL2C_CCB* p_ccb) { return p_ccb->fcs_bits != L2CAP_BYPASS_FCS; }

UINT8 rx_pool(tL2C_CCB* p_ccb) { return p_ccb->ertm_info.user_rx_pool_id; }

// Room behind the data of a buffer.
UINT32 tail_room(BT_HDR* p_buf) {
  // The subtraction is unsigned, so header, offset and data must already fit the buffer; otherwise
  // the result would wrap to a huge room.
  return UINT32(GKI_get_buf_size(p_buf)) - BT_HDR_SIZE - p_buf->offset - p_buf->len;
}

// The frame's check sequence behind it, when the buffer has the room.
void append_fcs(BT_HDR* p_buf) {
  // Computed before the two bytes are written and before len grows, so the sequence covers the
  // header, control field and payload but not itself. The L2CAP length field is covered too, which
  // is why callers count the check sequence in it beforehand.
  const UINT16 fcs = l2c_fcr_tx_get_fcs(p_buf);
  kvl::ByteWriter w(bt_hdr_data(p_buf) + p_buf->len, tail_room(p_buf));
  if (w.u16le(fcs).ok()) p_buf->len = UINT16(p_buf->len + L2CAP_FCS_LEN);
}

void resume_sending(tL2C_CCB* p_ccb) {
  if (p_ccb->p_lcb) l2c_chnl_check_send_pkts(p_ccb, nullptr);
}

// Asked after each step that can run application code or disconnect the channel, such as
// delivering an SDU or retransmitting. Once it is FALSE the channel's sequence state must no
// longer be acted on.
BOOLEAN still_open(tL2C_CCB* p_ccb) { return p_ccb->in_use && p_ccb->chnl_state == CST_OPEN; }

// Last step before an I-frame leaves: fills in the control field and appends the check sequence.
// It runs at sending time, not at queueing time, because the acknowledgement and F bit it carries
// must be current. A new frame brings its SAR bits in layer_specific; a retransmitted one already
// has SAR and TxSeq in its data.
void prepare_I_frame(tL2C_CCB* p_ccb, BT_HDR* p_buf, BOOLEAN is_retransmission) {
  tL2C_FCRB* p_fcrb = &p_ccb->fcrb;
  UINT16 ctrl;
  if (!is_retransmission) {
    // Example: a start segment (SAR 1) with TxSeq 5 gives 0x4000 | 0x000A = 0x400A. With
    // next_seq_expected at 3 the acknowledgement below makes it 0x430A, and an owed F bit makes it
    // 0x438A.
    ctrl = UINT16((p_buf->layer_specific & L2CAP_FCR_SAR_BITS) | (p_fcrb->next_tx_seq << L2CAP_FCR_TX_SEQ_BITS_SHIFT));
    // The mask wraps the six-bit counter, so 63 is followed by 0.
    p_fcrb->next_tx_seq = UINT8((p_fcrb->next_tx_seq + 1) & L2CAP_FCR_SEQ_MODULO);
  } else {
    // TxSeq and SAR must stay as first sent, or the peer could not fit the frame into its gap. The
    // old ReqSeq and F are cleared, since OR-ing new values over them would mix the bits.
    ctrl = UINT16(rd16(p_buf, L2CAP_PKT_OVERHEAD) & ~(L2CAP_FCR_F_BIT | L2CAP_FCR_REQ_SEQ_BITS));
  }
  if (p_ccb->peer_cfg.fcr.mode == L2CAP_FCR_ERTM_MODE) {
    ctrl = UINT16(ctrl | (p_fcrb->next_seq_expected << L2CAP_FCR_REQ_SEQ_BITS_SHIFT));
    // The answer to a peer's poll can ride on an I-frame. Clearing the flag here keeps
    // process_s_frame from answering the same poll a second time with an S-frame.
    if (p_fcrb->send_f_rsp) {
      ctrl |= L2CAP_FCR_F_BIT;
      p_fcrb->send_f_rsp = FALSE;
    }
    // ReqSeq in this frame acknowledges all that was received so far, so a pending delayed
    // acknowledgement has nothing left to say and its timer is stopped.
    p_fcrb->last_ack_sent = p_fcrb->next_seq_expected;
    btu_stop_quick_timer(&p_fcrb->ack_timer);
  }
  // The control field sits right behind the four bytes of length and channel id. It has to be
  // written before append_fcs, because the check sequence covers it.
  kvl::ByteWriter(bt_hdr_data(p_buf), p_buf->len).skip(L2CAP_PKT_OVERHEAD).u16le(ctrl);
  if (fcs_used(p_ccb)) append_fcs(p_buf);
  L2CAP_TRACE_EVENT(is_retransmission
                        ? "L2CAP eRTM ReTx I-frame  CID: 0x%04x  Len: %u  SAR: %s  TxSeq: %u  ReqSeq: %u  F: %u"
                        : "L2CAP eRTM Tx I-frame CID: 0x%04x  Len: %u  SAR: %-12s  TxSeq: %u  ReqSeq: %u  F: %u",
                    p_ccb->local_cid, p_buf->len, SAR_str[ctrl >> L2CAP_FCR_SAR_BITS_SHIFT],
                    (ctrl & L2CAP_FCR_TX_SEQ_BITS) >> 1, (ctrl & L2CAP_FCR_REQ_SEQ_BITS) >> 8,
                    (ctrl & L2CAP_FCR_F_BIT) ? 1 : 0);
  // Has no effect when the timer already runs, so the period counts from the oldest unacknowledged
  // frame rather than from the latest one. Streaming mode gets no acknowledgements and needs no
  // timer.
  if (p_ccb->peer_cfg.fcr.mode == L2CAP_FCR_ERTM_MODE) l2c_fcr_start_timer(p_ccb);
}

// Hands a complete SDU upwards and gives up the buffer: a fixed channel's goes to its registered
// callback, or is freed when there is none, and any other goes through the channel state machine.
// The receiver may close the channel during the call, so callers check the channel again before
// using it.
void deliver_sdu(tL2C_CCB* p_ccb, BT_HDR* p_buf) {
  if (p_ccb->local_cid < L2CAP_BASE_APPL_CID) {
    // Signed on purpose: a channel id below the first fixed channel gives a negative index that
    // the range check rejects, where an unsigned one would wrap.
    int idx = p_ccb->local_cid - L2CAP_FIRST_FIXED_CHNL;
    if (idx >= 0 && idx < L2CAP_NUM_FIXED_CHNLS && l2cb.fixed_reg[idx].pL2CA_FixedData_Cb && p_ccb->p_lcb)
      l2cb.fixed_reg[idx].pL2CA_FixedData_Cb(p_ccb->p_lcb->remote_bd_addr, p_buf);
    else
      GKI_freebuf(p_buf);
  } else {
    l2c_csm_execute(p_ccb, L2CEVT_L2CAP_DATA, p_buf);
  }
}

// The largest SDU we take: what our buffers hold, and no more than the
// MTU we announced.
UINT16 rx_sdu_limit(tL2C_CCB* p_ccb) {
  UINT16 lim = p_ccb->max_rx_mtu;
  if (p_ccb->our_cfg.mtu_present && p_ccb->our_cfg.mtu < lim) lim = p_ccb->our_cfg.mtu;
  return lim;
}

// Takes the frame in either case.
BOOLEAN do_sar_reassembly(tL2C_CCB* p_ccb, BT_HDR* p_buf, UINT16 ctrl) {
  // p_rx_sdu is non-null exactly while an SDU is open, from its start frame until its end frame or
  // an error. FALSE means data was lost: process_i_frame then disconnects, while streaming mode
  // goes on with the next SDU.
  tL2C_FCRB* p_fcrb = &p_ccb->fcrb;
  UINT16 sar = UINT16(ctrl >> L2CAP_FCR_SAR_BITS_SHIFT);
  BOOLEAN ok = TRUE;
  // A frame that opens an SDU must find none open, and one that continues or ends an SDU must find
  // one. The sequence numbers were already checked, so a mismatch here means that the segmentation
  // itself is broken.
  if ((sar == L2CAP_FCR_UNSEG_SDU || sar == L2CAP_FCR_START_SDU) && p_fcrb->p_rx_sdu) {
    L2CAP_TRACE_WARNING("SAR - got unexpected unsegmented or start SDU  Expected len: %u  Got so far: %u",
                        p_fcrb->rx_sdu_len, p_fcrb->p_rx_sdu->len);
    ok = FALSE;
  } else if ((sar == L2CAP_FCR_CONTINUATION_SDU || sar == L2CAP_FCR_END_SDU) && !p_fcrb->p_rx_sdu) {
    L2CAP_TRACE_WARNING("SAR - got unexpected cont or end SDU");
    ok = FALSE;
  } else if (sar == L2CAP_FCR_START_SDU && p_buf->len < L2CAP_SDU_LEN_OVERHEAD) {
    L2CAP_TRACE_WARNING("SAR start packet too short: %u", p_buf->len);
    ok = FALSE;
  }
  if (!ok) {
    GKI_freebuf(p_buf);
    // The partly built SDU goes as well as the frame, since its missing piece will not come any
    // more; the next start frame then finds the state empty.
    if (p_fcrb->p_rx_sdu) {
      GKI_freebuf(p_fcrb->p_rx_sdu);
      p_fcrb->p_rx_sdu = nullptr;
    }
    return FALSE;
  }
  // An unsegmented SDU needs no copy: the frame's own buffer, with headers already stripped, is
  // passed up.
  if (sar == L2CAP_FCR_UNSEG_SDU) {
    if (p_buf->len > rx_sdu_limit(p_ccb)) {
      L2CAP_TRACE_WARNING("SAR - SDU len: %u  larger than MTU: %u", p_buf->len, rx_sdu_limit(p_ccb));
      GKI_freebuf(p_buf);
      return FALSE;
    }
    deliver_sdu(p_ccb, p_buf);
    return TRUE;
  }
  if (sar == L2CAP_FCR_START_SDU) {
    // A start frame carries the total SDU length in its first two bytes, which are not part of the
    // data. No SDU is open at this point, so the early returns below have just the frame to free.
    p_fcrb->rx_sdu_len = rd16(p_buf, 0);
    p_buf->offset = UINT16(p_buf->offset + 2);
    p_buf->len = UINT16(p_buf->len - 2);
    if (p_fcrb->rx_sdu_len > rx_sdu_limit(p_ccb)) {
      L2CAP_TRACE_WARNING("SAR - SDU len: %u  larger than MTU: %u", p_fcrb->rx_sdu_len, rx_sdu_limit(p_ccb));
      GKI_freebuf(p_buf);
      return FALSE;
    }
    BT_HDR* p_sdu = static_cast<BT_HDR*>(GKI_getpoolbuf(rx_pool(p_ccb)));
    // The pool's buffers may be smaller than the announced length requires. The 4 in the sum is
    // the offset given to the new buffer below; the two must be changed together.
    if (p_sdu && UINT32(GKI_get_buf_size(p_sdu)) < BT_HDR_SIZE + 4u + p_fcrb->rx_sdu_len) {
      GKI_freebuf(p_sdu);
      p_sdu = nullptr;
    }
    if (!p_sdu) {
      L2CAP_TRACE_ERROR("SAR - no buffer for SDU start user_rx_pool_id:%d", rx_pool(p_ccb));
      GKI_freebuf(p_buf);
      return FALSE;
    }
    p_sdu->offset = 4;
    p_sdu->len = 0;
    p_sdu->event = 0;
    p_sdu->layer_specific = 0;
    p_fcrb->p_rx_sdu = p_sdu;
  }
  // The payload of a start frame takes the same path as that of later segments: it is appended to
  // the buffer that was just set up, at length 0.
  BT_HDR* p_sdu = p_fcrb->p_rx_sdu;
  // This bounds the copy below, since the buffer was sized for rx_sdu_len. With 100 bytes
  // announced and 60 collected, a segment of 50 would make 110 and fails; an end segment of 30
  // would make 90 and fails as incomplete.
  if (UINT32(p_sdu->len) + p_buf->len > p_fcrb->rx_sdu_len) {
    L2CAP_TRACE_ERROR("SAR - SDU len exceeded  Type: %u   Lengths: %u %u %u", sar, p_sdu->len, p_buf->len,
                      p_fcrb->rx_sdu_len);
    ok = FALSE;
  } else if (sar == L2CAP_FCR_END_SDU && p_sdu->len + p_buf->len != p_fcrb->rx_sdu_len) {
    L2CAP_TRACE_WARNING("SAR - SDU end rcvd but SDU incomplete: %u %u %u", p_sdu->len, p_buf->len,
                        p_fcrb->rx_sdu_len);
    ok = FALSE;
  }
  if (!ok) {
    GKI_freebuf(p_buf);
    GKI_freebuf(p_sdu);
    p_fcrb->p_rx_sdu = nullptr;
    return FALSE;
  }
  std::memcpy(bt_hdr_data(p_sdu) + p_sdu->len, bt_hdr_data(p_buf), p_buf->len);
  p_sdu->len = UINT16(p_sdu->len + p_buf->len);
  GKI_freebuf(p_buf);
  if (sar == L2CAP_FCR_END_SDU) {
    // The pointer is cleared before delivery because the receiver may close the channel, and
    // l2c_fcr_cleanup would then free a buffer that has already been handed over.
    p_fcrb->p_rx_sdu = nullptr;
    deliver_sdu(p_ccb, p_sdu);
  }
  return TRUE;
}

// Queues copies of unacknowledged frames and starts sending them. The originals stay in
// waiting_for_ack_q until the peer acknowledges them, and l2c_fcr_get_next_xmit_sdu_seg takes
// retrans_q ahead of new data. FALSE means the tries are used up and the channel is being
// disconnected; an unknown tx_seq or a lack of buffers still returns TRUE.
BOOLEAN retransmit_i_frames(tL2C_CCB* p_ccb, UINT8 tx_seq) {
  tL2C_FCRB* p_fcrb = &p_ccb->fcrb;
  // A max_transmit of 0 sets no limit. The count is shared with l2c_fcr_proc_tout, which also adds
  // to it, and process_reqseq sets it back to 0 whenever the peer acknowledges something new.
  if (p_fcrb->waiting_for_ack_q.count && p_ccb->peer_cfg.fcr.max_transmit != 0 &&
      p_fcrb->num_tries >= p_ccb->peer_cfg.fcr.max_transmit) {
    L2CAP_TRACE_EVENT("Max Tries Exceeded:  (last_acq: %d  CID: 0x%04x  num_tries: %u (max: %u) ack_q_count: %u",
                      p_fcrb->last_rx_ack, p_ccb->local_cid, p_fcrb->num_tries, p_ccb->peer_cfg.fcr.max_transmit,
                      p_fcrb->waiting_for_ack_q.count);
    l2cu_disconnect_chnl(p_ccb);
    return FALSE;
  }
  if (tx_seq == ALL_FRAMES) {
    // Frames of this channel that have not yet reached the controller are withdrawn first;
    // otherwise the peer would get them twice, once from here and once as a retransmission.
    tL2C_LCB* p_lcb = p_ccb->p_lcb;
    if (p_lcb) {
      // Whole I-frames of this channel still waiting for the controller.
      BT_HDR* p_buf = static_cast<BT_HDR*>(GKI_getfirst(&p_lcb->link_xmit_data_q));
      while (p_buf) {
        // Fetched before the buffer may be unlinked and freed, after which its link could not be
        // followed.
        BT_HDR* p_next = static_cast<BT_HDR*>(GKI_getnext(p_buf));
        // The link queue is shared, so each buffer is identified from its bytes: 4 of HCI header,
        // 4 of L2CAP header and 2 of control field make the minimum of 10. Packets whose boundary
        // flags mark a continuing fragment are skipped, since no L2CAP header starts them.
        // S-frames stay queued, as they are not among the copies made below.
        if (p_buf->event == p_ccb->local_cid && p_buf->len >= 10 && p_buf->layer_specific == 0 &&
            (rd16(p_buf, 0) & 0x3000) != 0x1000 && rd16(p_buf, 6) == p_ccb->remote_cid &&
            !(rd16(p_buf, 8) & L2CAP_FCR_S_FRAME_BIT)) {
          GKI_remove_from_queue(&p_lcb->link_xmit_data_q, p_buf);
          GKI_freebuf(p_buf);
        }
        p_buf = p_next;
      }
    }
    while (void* p = GKI_dequeue(&p_fcrb->retrans_q)) GKI_freebuf(p);
    // Walked from oldest to newest, so the copies go out in TxSeq order. The copies queued by an
    // earlier request were dropped just before, because this round replaces them.
    for (BT_HDR* p_buf = static_cast<BT_HDR*>(GKI_getfirst(&p_fcrb->waiting_for_ack_q)); p_buf;
         p_buf = static_cast<BT_HDR*>(GKI_getnext(p_buf))) {
      BT_HDR* p_copy = l2c_fcr_clone_buf(p_buf, p_buf->offset, p_buf->len, p_ccb->ertm_info.fcr_tx_pool_id);
      // Stopping at the first failure leaves an unbroken run of the oldest frames. The others
      // remain in the waiting queue, and a later timeout or request can bring them back.
      if (!p_copy) break;
      GKI_enqueue(&p_fcrb->retrans_q, p_copy);
    }
  } else {
    BT_HDR* p_buf = static_cast<BT_HDR*>(GKI_getfirst(&p_fcrb->waiting_for_ack_q));
    for (; p_buf; p_buf = static_cast<BT_HDR*>(GKI_getnext(p_buf))) {
      // The stored copy still holds the TxSeq it was first sent with, and it is found by that
      // rather than by its position in the queue.
      UINT8 seq = UINT8((rd16(p_buf, L2CAP_PKT_OVERHEAD) & L2CAP_FCR_TX_SEQ_BITS) >> 1);
      L2CAP_TRACE_DEBUG("retransmit_i_frames()   cur seq: %u  looking for: %u", seq, tx_seq);
      if (seq == tx_seq) break;
    }
    if (!p_buf) {
      L2CAP_TRACE_ERROR("retransmit_i_frames() UNKNOWN seq: %u  q_count: %u", tx_seq, p_fcrb->waiting_for_ack_q.count);
      return TRUE;
    }
    BT_HDR* p_copy = l2c_fcr_clone_buf(p_buf, p_buf->offset, p_buf->len, p_ccb->ertm_info.fcr_tx_pool_id);
    if (p_copy) GKI_enqueue(&p_fcrb->retrans_q, p_copy);
  }
  resume_sending(p_ccb);
  // Checked after sending, since the channel may be gone by then. The timer makes sure that a lost
  // retransmission is noticed.
  if (p_ccb->in_use && p_fcrb->waiting_for_ack_q.count) {
    p_fcrb->num_tries++;
    l2c_fcr_start_timer(p_ccb);
  }
  return TRUE;
}

BOOLEAN process_reqseq(tL2C_CCB* p_ccb, UINT16 ctrl) {
  tL2C_FCRB* p_fcrb = &p_ccb->fcrb;
  // In an SREJ without P, ReqSeq names the one frame the peer misses and acknowledges nothing.
  // Taking it as an acknowledgement would discard frames that the peer may still need.
  if ((ctrl & L2CAP_FCR_S_FRAME_BIT) &&
      ((ctrl & L2CAP_FCR_SUP_BITS) >> L2CAP_FCR_SUP_SHIFT) == L2CAP_FCR_SUP_SREJ && !(ctrl & L2CAP_FCR_P_BIT))
    return TRUE;
  UINT8 req_seq = UINT8((ctrl & L2CAP_FCR_REQ_SEQ_BITS) >> L2CAP_FCR_REQ_SEQ_BITS_SHIFT);
  // The mask makes the difference right across the wrap: with last_rx_ack 62 and ReqSeq 2 it gives
  // 4, for frames 62, 63, 0 and 1.
  UINT8 num_acked = UINT8((req_seq - p_fcrb->last_rx_ack) & L2CAP_FCR_SEQ_MODULO);
  // The peer cannot acknowledge more than was sent. The check also guarantees that the loop below
  // finds a buffer at every dequeue. An acknowledgement that moves backwards shows up here too:
  // from 5 to 4 gives 63.
  if (num_acked > p_fcrb->waiting_for_ack_q.count) {
    L2CAP_TRACE_WARNING("L2CAP eRTM Frame BAD Req_Seq - ctrl_word: 0x%04x  req_seq 0x%02x  last_rx_ack: 0x%02x  "
                        "QCount: %u", ctrl, req_seq, p_fcrb->last_rx_ack, p_fcrb->waiting_for_ack_q.count);
    l2cu_disconnect_chnl(p_ccb);
    return FALSE;
  }
  p_fcrb->last_rx_ack = req_seq;
  if (num_acked) {
    p_fcrb->num_tries = 0;
    UINT16 full_sdus = 0;
    for (UINT8 i = 0; i < num_acked; ++i) {
      BT_HDR* p = static_cast<BT_HDR*>(GKI_dequeue(&p_fcrb->waiting_for_ack_q));
      UINT16 sar = UINT16(rd16(p, L2CAP_PKT_OVERHEAD) >> L2CAP_FCR_SAR_BITS_SHIFT);
      // An SDU counts as sent when its last frame is acknowledged, so the start and continuation
      // frames are not counted. Start, continuation and end acknowledged together report one SDU.
      if (sar == L2CAP_FCR_UNSEG_SDU || sar == L2CAP_FCR_END_SDU) full_sdus++;
      GKI_freebuf(p);
    }
    // While a poll is out, the same timer entry runs as the monitor timer for the F bit and must
    // not be stopped. Otherwise it is stopped here and started afresh below if frames still wait,
    // which gives those a full period.
    if (!p_fcrb->wait_ack) l2c_fcr_stop_timer(p_ccb);
    if (full_sdus && p_ccb->p_rcb && p_ccb->p_rcb->api.pL2CA_TxComplete_Cb) {
      // 0xFFFF replaces the count when nothing is left, neither waiting for acknowledgement nor
      // held for sending.
      if (GKI_queue_is_empty(&p_fcrb->waiting_for_ack_q) && GKI_queue_is_empty(&p_ccb->xmit_hold_q))
        full_sdus = 0xFFFF;
      p_ccb->p_rcb->api.pL2CA_TxComplete_Cb(p_ccb->local_cid, full_sdus);
      // The callback runs application code that may release the channel. FALSE tells the caller to
      // drop its frame and stop.
      if (!p_ccb->in_use) return FALSE;
    }
  }
  if (!GKI_queue_is_empty(&p_fcrb->waiting_for_ack_q)) l2c_fcr_start_timer(p_ccb);
  return TRUE;
}

// Acknowledges with the frame type that also tells our own state: RNR asks the peer to hold its
// I-frames, RR lets it go on.
void send_ack(tL2C_CCB* p_ccb) {
  l2c_fcr_send_S_frame(p_ccb, p_ccb->fcrb.local_busy ? L2CAP_FCR_SUP_RNR : L2CAP_FCR_SUP_RR, 0);
}

// Handles an I-frame whose control field has already been skipped, and takes over p_buf on every
// path. An expected frame is reassembled and acknowledged; a later one leads to SREJ or REJ, and
// an earlier one is a duplicate. delay_ack is TRUE for frames replayed from the hold queue, so
// that a run of them does not draw one acknowledgement each.
void process_i_frame(tL2C_CCB* p_ccb, BT_HDR* p_buf, UINT16 ctrl, BOOLEAN delay_ack) {
  tL2C_FCRB* p_fcrb = &p_ccb->fcrb;
  // l2c_fcr_proc_pdu leaves F set when it answers our poll. process_reqseq has by now removed what
  // the peer did receive, so whatever still waits was lost and is sent again.
  if (ctrl & L2CAP_FCR_F_BIT) {
    if (!retransmit_i_frames(p_ccb, ALL_FRAMES)) {
      GKI_freebuf(p_buf);
      return;
    }
  }
  UINT8 tx_seq = UINT8((ctrl & L2CAP_FCR_TX_SEQ_BITS) >> L2CAP_FCR_TX_SEQ_BITS_SHIFT);
  // While busy we ask for no missing frame, as we could not take it; the RNR repeats which frame
  // is expected next.
  if (tx_seq != p_fcrb->next_seq_expected && p_fcrb->local_busy) {
    L2CAP_TRACE_WARNING("Dropping bad I-Frame since we flowed off, tx_seq:%u", tx_seq);
    l2c_fcr_send_S_frame(p_ccb, L2CAP_FCR_SUP_RNR, 0);
    GKI_freebuf(p_buf);
    return;
  }
  // next_seq_expected is left alone, so to the peer this frame was simply lost on the air and will
  // be sent again. Accepting it without a buffer to build the SDU in would lose data for good.
  if (GKI_poolfreecount(rx_pool(p_ccb)) == 0) {
    L2CAP_TRACE_WARNING("L2CAP CID: 0x%04x  Dropping I-Frame seq: %u  User RX Pool: %u  (Size: %u)  has no free buffers!!",
                        p_ccb->local_cid, tx_seq, rx_pool(p_ccb), GKI_get_pool_bufsize(rx_pool(p_ccb)));
    GKI_freebuf(p_buf);
    return;
  }
  if (tx_seq != p_fcrb->next_seq_expected) {
    UINT8 lost = UINT8((tx_seq - p_fcrb->next_seq_expected) & L2CAP_FCR_SEQ_MODULO);
    // Separates the future from the past on the circular number range. With 10 expected and a
    // window of 8, frame 12 gives 2 and follows a gap, while frame 9 gives 63 and has been
    // received before.
    if (lost >= p_ccb->our_cfg.fcr.tx_win_sz) {
      L2CAP_TRACE_WARNING("process_i_frame() Dropping Duplicate Frame tx_seq:%u  ExpectedTxSeq %u", tx_seq,
                          p_fcrb->next_seq_expected);
      GKI_freebuf(p_buf);
      return;
    }
    L2CAP_TRACE_WARNING("process_i_frame() CID: 0x%04x  Lost: %u  tx_seq:%u  ExpTxSeq %u  Rej: %u  SRej: %u",
                        p_ccb->local_cid, lost, tx_seq, p_fcrb->next_seq_expected, p_fcrb->rej_sent,
                        p_fcrb->srej_sent);
    // Held frames keep their control field in front of the data.
    p_buf->offset = UINT16(p_buf->offset - L2CAP_FCR_OVERHEAD);
    p_buf->len = UINT16(p_buf->len + L2CAP_FCR_OVERHEAD);
    // Keeps the sequence number at hand: the next frame to be held is compared with the one stored
    // last.
    p_buf->layer_specific = tx_seq;
    if (p_fcrb->srej_sent) {
      BT_HDR* p_last = static_cast<BT_HDR*>(p_fcrb->srej_rcv_hold_q.p_last);
      // The hold queue must stay an unbroken run, because it is replayed in order once the gap is
      // filled. If 5 is missing and 6 is held, 7 is taken, but 9 after it is not.
      UINT8 next_srej = p_last ? UINT8((p_last->layer_specific + 1) & L2CAP_FCR_SEQ_MODULO) : tx_seq;
      if (tx_seq == next_srej && p_fcrb->srej_rcv_hold_q.count < p_ccb->our_cfg.fcr.tx_win_sz) {
        GKI_enqueue(&p_fcrb->srej_rcv_hold_q, p_buf);
      } else {
        L2CAP_TRACE_WARNING("process_i_frame() CID: 0x%04x  frame dropped in Srej Sent next_srej:%u  hold_q.count:%u  "
                            "win_sz:%u", p_ccb->local_cid, next_srej, p_fcrb->srej_rcv_hold_q.count,
                            p_ccb->our_cfg.fcr.tx_win_sz);
        // A second gap cannot be reported while the first is being repaired. The flag makes
        // l2c_fcr_proc_pdu send a REJ once the held frames have been replayed.
        p_fcrb->rej_after_srej = TRUE;
        GKI_freebuf(p_buf);
      }
    } else if (p_fcrb->rej_sent) {
      L2CAP_TRACE_WARNING("process_i_frame() CID: 0x%04x  Lost: %u  tx_seq:%u  ExpTxSeq %u  Rej: 1  SRej: %u",
                          p_ccb->local_cid, lost, tx_seq, p_fcrb->next_seq_expected, p_fcrb->srej_sent);
      // The REJ already asks the peer to send everything again from the expected frame on, so this
      // one will come once more and need not be kept.
      GKI_freebuf(p_buf);
    } else {
      // With a single frame missing it is cheaper to keep this one and ask for the other by SREJ.
      // With more missing, all is requested again by REJ and this frame is dropped.
      if (lost == 1) {
        if (p_fcrb->srej_rcv_hold_q.count)
          L2CAP_TRACE_ERROR("process_i_frame() CID: 0x%04x  sending SREJ tx_seq:%d hold_q.count:%u", p_ccb->local_cid,
                            tx_seq, p_fcrb->srej_rcv_hold_q.count);
        GKI_enqueue(&p_fcrb->srej_rcv_hold_q, p_buf);
        p_fcrb->srej_sent = TRUE;
        l2c_fcr_send_S_frame(p_ccb, L2CAP_FCR_SUP_SREJ, 0);
      } else {
        GKI_freebuf(p_buf);
        p_fcrb->rej_sent = TRUE;
        l2c_fcr_send_S_frame(p_ccb, L2CAP_FCR_SUP_REJ, 0);
      }
      btu_stop_quick_timer(&p_fcrb->ack_timer);
    }
    return;
  }
  // The expected frame has arrived, which ends either kind of recovery. With srej_sent cleared,
  // l2c_fcr_proc_pdu can replay the hold queue.
  p_fcrb->rej_sent = FALSE;
  p_fcrb->srej_sent = FALSE;
  // Advanced before the data is delivered: if the receiver sends from within its callback, the
  // outgoing frame then acknowledges this one as well.
  p_fcrb->next_seq_expected = UINT8((tx_seq + 1) & L2CAP_FCR_SEQ_MODULO);
  if (!do_sar_reassembly(p_ccb, p_buf, ctrl)) {
    L2CAP_TRACE_WARNING("process_i_frame() CID: 0x%04x  reassembly failed", p_ccb->local_cid);
    // The sequence number has already been passed, so the peer would not send the frame again and
    // the stream cannot be made whole. The channel is given up, unless it was released already.
    if (p_ccb->in_use) l2cu_disconnect_chnl(p_ccb);
    return;
  }
  if (!still_open(p_ccb)) return;
  // Counts the frames received since our last acknowledgement. It is 0 when a frame sent during
  // delivery has already carried it.
  UINT8 n = UINT8((p_fcrb->next_seq_expected - p_fcrb->last_ack_sent) & L2CAP_FCR_SEQ_MODULO);
  if (n == 0) return;
  // With max_held_acks at 3, the first two frames start or leave running the timer, and the third
  // is acknowledged at once. While we are busy the count does not matter, as the peer should learn
  // of it soon.
  if (delay_ack || (n < p_fcrb->max_held_acks && !p_fcrb->local_busy)) {
    if (!p_fcrb->ack_timer.in_use)
      btu_start_quick_timer(&p_fcrb->ack_timer, BTU_TTYPE_L2CAP_FCR_ACK, L2CAP_FCR_ACK_TOUT_TICKS);
  } else if ((GKI_queue_is_empty(&p_ccb->xmit_hold_q) || l2c_fcr_is_flow_controlled(p_ccb)) &&
             GKI_queue_is_empty(&p_fcrb->srej_rcv_hold_q)) {
    // Reached when no I-frame is about to leave that could carry the acknowledgement: either
    // nothing is held for sending or the peer's window blocks it.
    send_ack(p_ccb);
  }
}

// Acts on a supervisory frame after process_reqseq has taken its acknowledgement, so that a
// retransmission covers just what is still missing. Everything needed is in ctrl, which is why the
// buffer is freed at once.
void process_s_frame(tL2C_CCB* p_ccb, BT_HDR* p_buf, UINT16 ctrl) {
  tL2C_FCRB* p_fcrb = &p_ccb->fcrb;
  if (p_buf->len != 0) L2CAP_TRACE_WARNING("Incorrect S-frame Length (%d)", p_buf->len);
  GKI_freebuf(p_buf);
  UINT16 s_frame_type = UINT16((ctrl & L2CAP_FCR_SUP_BITS) >> L2CAP_FCR_SUP_SHIFT);
  UINT8 req_seq = UINT8((ctrl & L2CAP_FCR_REQ_SEQ_BITS) >> L2CAP_FCR_REQ_SEQ_BITS_SHIFT);
  if (ctrl & L2CAP_FCR_P_BIT) {
    p_fcrb->rej_sent = FALSE;
    // A poll has to be answered with F. If the handling below sends an I-frame, that frame carries
    // the F; otherwise the S-frame at the end does.
    p_fcrb->send_f_rsp = TRUE;
  }
  BOOLEAN all_ok = TRUE;
  switch (s_frame_type) {
    case L2CAP_FCR_SUP_RR: {
      BOOLEAN was_busy = p_fcrb->remote_busy;
      p_fcrb->remote_busy = FALSE;
      // An F answers our poll and shows what the peer has received. A peer that comes back from
      // busy may have dropped what arrived meanwhile. In both cases everything unacknowledged is
      // sent again.
      if ((ctrl & L2CAP_FCR_F_BIT) || was_busy) all_ok = retransmit_i_frames(p_ccb, ALL_FRAMES);
      break;
    }
    case L2CAP_FCR_SUP_REJ:
      p_fcrb->remote_busy = FALSE;
      all_ok = retransmit_i_frames(p_ccb, ALL_FRAMES);
      break;
    case L2CAP_FCR_SUP_RNR:
      p_fcrb->remote_busy = TRUE;
      // A busy peer is not expected to acknowledge, so running out of time would waste tries.
      // Sending is blocked through l2c_fcr_is_flow_controlled until a frame other than RNR clears
      // remote_busy.
      l2c_fcr_stop_timer(p_ccb);
      break;
    case L2CAP_FCR_SUP_SREJ:
      p_fcrb->remote_busy = FALSE;
      all_ok = retransmit_i_frames(p_ccb, req_seq);
      break;
  }
  if (!all_ok) {
    L2CAP_TRACE_DEBUG("process_s_frame hit_max_retries");
    return;
  }
  if (still_open(p_ccb) && p_fcrb->send_f_rsp) {
    UINT16 f = p_fcrb->srej_sent ? L2CAP_FCR_SUP_SREJ : p_fcrb->local_busy ? L2CAP_FCR_SUP_RNR : L2CAP_FCR_SUP_RR;
    l2c_fcr_send_S_frame(p_ccb, f, L2CAP_FCR_F_BIT);
    p_fcrb->send_f_rsp = FALSE;
  }
}

// The peer polls while our own poll waits for its F. The answer says
// what we are (SREJ while one is outstanding, RNR while busy, else RR);
// it is no retransmission of ours, so it counts no try. The poll still
// tells whether the peer's receiver is ready: after a move we hold our
// I-frames until the initiator's poll, and when that poll comes while we
// wait for F only it can end the hold (the F may come on an I-frame,
// which says nothing of it). A peer that polls is there: our own monitor
// timer is brought forward to run out within the second, so a poll of
// ours the air lost goes again soon, but never put back, so polls of the
// peer cannot hold off our own tries.
void answer_poll_while_waiting(tL2C_CCB* p_ccb, UINT16 ctrl) {
  tL2C_FCRB* p_fcrb = &p_ccb->fcrb;
  // Set in both directions: RNR raises the flag, and any other polling frame lowers it.
  p_fcrb->remote_busy = ((ctrl & L2CAP_FCR_SUP_BITS) >> L2CAP_FCR_SUP_SHIFT) == L2CAP_FCR_SUP_RNR ? TRUE : FALSE;
  UINT16 f = p_fcrb->srej_sent ? L2CAP_FCR_SUP_SREJ : p_fcrb->local_busy ? L2CAP_FCR_SUP_RNR : L2CAP_FCR_SUP_RR;
  l2c_fcr_send_S_frame(p_ccb, f, L2CAP_FCR_F_BIT);
  if (!p_fcrb->mon_retrans_timer.in_use ||
      btu_remaining_quick_time(&p_fcrb->mon_retrans_timer) > L2CAP_FCR_POLL_RESP_TICKS) {
    // Stopped first and then started directly, because l2c_fcr_start_timer would ignore a running
    // timer and would use the full monitor timeout.
    l2c_fcr_stop_timer(p_ccb);
    btu_start_quick_timer(&p_fcrb->mon_retrans_timer, BTU_TTYPE_L2CAP_CHNL, L2CAP_FCR_POLL_RESP_TICKS);
  }
}

// Removes the frame check sequence after checking it; a bad frame is
// freed and FALSE returned. The frame is at least the control field long.
BOOLEAN check_fcs(tL2C_CCB* p_ccb, BT_HDR* p_buf) {
  if (!fcs_used(p_ccb)) return TRUE;
  if (p_buf->len < L2CAP_FCR_OVERHEAD + L2CAP_FCS_LEN) {
    GKI_freebuf(p_buf);
    return FALSE;
  }
  const UINT16 fcs = rd16(p_buf, UINT16(p_buf->len - L2CAP_FCS_LEN));
  // The length is cut before the calculation, since l2c_fcr_rx_get_fcs covers exactly len bytes
  // plus the header in front. It also leaves the caller with a frame free of the trailing two
  // bytes.
  p_buf->len = UINT16(p_buf->len - L2CAP_FCS_LEN);
  if (l2c_fcr_rx_get_fcs(p_buf) != fcs) {
    L2CAP_TRACE_WARNING("Rx L2CAP PDU: CID: 0x%04x  BAD FCS", p_ccb->local_cid);
    GKI_freebuf(p_buf);
    return FALSE;
  }
  return TRUE;
}

// Streaming mode sends no acknowledgements and asks for nothing again. A gap costs the SDU it
// falls into, and reception goes on from the frame that did arrive.
void process_stream_frame(tL2C_CCB* p_ccb, BT_HDR* p_buf) {
  tL2C_FCRB* p_fcrb = &p_ccb->fcrb;
  if (!check_fcs(p_ccb, p_buf)) return;
  UINT16 ctrl = rd16(p_buf, 0);
  p_buf->offset = UINT16(p_buf->offset + L2CAP_FCR_OVERHEAD);
  p_buf->len = UINT16(p_buf->len - L2CAP_FCR_OVERHEAD);
  if (ctrl & L2CAP_FCR_S_FRAME_BIT) {
    L2CAP_TRACE_WARNING("Rx L2CAP PDU: CID: 0x%04x  BAD S-frame in streaming mode  ctrl_word: 0x%04x",
                        p_ccb->local_cid, ctrl);
    GKI_freebuf(p_buf);
    return;
  }
  UINT8 tx_seq = UINT8((ctrl & L2CAP_FCR_TX_SEQ_BITS) >> 1);
  L2CAP_TRACE_EVENT("L2CAP eRTM Rx I-frame: cid: 0x%04x  Len: %u  SAR: %-12s  TxSeq: %u  ReqSeq: %u  F: %u",
                    p_ccb->local_cid, p_buf->len, SAR_str[ctrl >> 14], tx_seq, (ctrl & L2CAP_FCR_REQ_SEQ_BITS) >> 8,
                    (ctrl & L2CAP_FCR_F_BIT) ? 1 : 0);
  // With 5 expected and 8 received, the open SDU is dropped and 9 is expected next. If frame 8
  // belongs to the middle of an SDU, reassembly refuses it and the rest of that SDU until a new
  // one starts.
  if (tx_seq != p_fcrb->next_seq_expected) {
    L2CAP_TRACE_WARNING("Rx L2CAP PDU: CID: 0x%04x  Lost frames Exp: %u  Got: %u  p_rx_sdu: 0x%08x",
                        p_ccb->local_cid, p_fcrb->next_seq_expected, tx_seq, p_fcrb->p_rx_sdu ? 1u : 0u);
    if (p_fcrb->p_rx_sdu) {
      GKI_freebuf(p_fcrb->p_rx_sdu);
      p_fcrb->p_rx_sdu = nullptr;
    }
  }
  p_fcrb->next_seq_expected = UINT8((tx_seq + 1) & L2CAP_FCR_SEQ_MODULO);
  do_sar_reassembly(p_ccb, p_buf, ctrl);
}

}  // namespace

// Carries the checksum on over icnt more bytes, so a long area may be done in pieces by passing
// the last result as icrc; a count of 0 returns icrc unchanged. Example: from 0, the byte 0x01
// picks entry 1 of the table and gives 0xc0c1.
UINT16 l2c_fcr_updcrc(UINT16 icrc, const UINT8* icp, UINT16 icnt) {
  UINT16 crc = icrc;
  for (UINT16 i = 0; i < icnt; ++i) crc = UINT16((crc >> 8) ^ crctab[(crc ^ icp[i]) & 0xFF]);
  return crc;
}

// The data must begin at the L2CAP header and must not yet include the check sequence.
UINT16 l2c_fcr_tx_get_fcs(BT_HDR* p_buf) { return l2c_fcr_updcrc(0, bt_hdr_data(p_buf), p_buf->len); }

UINT16 l2c_fcr_rx_get_fcs(BT_HDR* p_buf) {
  // A received frame's data begins behind the L2CAP header, so the sum reaches back over those
  // four bytes to cover what the sender covered. They must still be intact in the buffer.
  return l2c_fcr_updcrc(0, bt_hdr_data(p_buf) - L2CAP_PKT_OVERHEAD, UINT16(p_buf->len + L2CAP_PKT_OVERHEAD));
}

// One timer entry serves two purposes: waiting for the F bit with mon_tout while wait_ack is set,
// and waiting for acknowledgements with rtrans_tout otherwise. A running timer is left as it is,
// so switching from one purpose to the other takes a stop first.
void l2c_fcr_start_timer(tL2C_CCB* p_ccb) {
  if (p_ccb->fcrb.mon_retrans_timer.in_use) return;
  UINT32 ms = p_ccb->fcrb.wait_ack ? p_ccb->our_cfg.fcr.mon_tout : p_ccb->our_cfg.fcr.rtrans_tout;
  UINT32 ticks = ms * BTU_TICKS_PER_SECOND / 1000;
  // Whole-number division can round a short timeout down to nothing. At 10 ticks a second, for
  // example, 50 ms would give 0 ticks and is raised to 1.
  if (ticks == 0) ticks = 1;
  btu_start_quick_timer(&p_ccb->fcrb.mon_retrans_timer, BTU_TTYPE_L2CAP_CHNL, ticks);
}

void l2c_fcr_stop_timer(tL2C_CCB* p_ccb) { btu_stop_quick_timer(&p_ccb->fcrb.mon_retrans_timer); }

// Frees all that the mode holds for a channel and leaves the control block ready for use again.
// The timers must be stopped before the block is cleared, since clearing would wipe entries that
// are still linked into the timer list.
void l2c_fcr_cleanup(tL2C_CCB* p_ccb) {
  tL2C_FCRB* p_fcrb = &p_ccb->fcrb;
  l2c_fcr_stop_timer(p_ccb);
  btu_stop_quick_timer(&p_fcrb->ack_timer);
  if (p_fcrb->p_rx_sdu) GKI_freebuf(p_fcrb->p_rx_sdu);
  while (void* p = GKI_dequeue(&p_fcrb->waiting_for_ack_q)) GKI_freebuf(p);
  while (void* p = GKI_dequeue(&p_fcrb->srej_rcv_hold_q)) GKI_freebuf(p);
  while (void* p = GKI_dequeue(&p_fcrb->retrans_q)) GKI_freebuf(p);
  std::memset(p_fcrb, 0, sizeof(*p_fcrb));
  // The zero fill has also wiped the queues and timers, so each is initialised again, and the
  // timers get back the channel pointer by which a timeout finds its channel.
  GKI_init_q(&p_fcrb->waiting_for_ack_q);
  GKI_init_q(&p_fcrb->srej_rcv_hold_q);
  GKI_init_q(&p_fcrb->retrans_q);
  GKI_init_timer_list_entry(&p_fcrb->ack_timer);
  GKI_init_timer_list_entry(&p_fcrb->mon_retrans_timer);
  p_fcrb->ack_timer.param = reinterpret_cast<TIMER_PARAM_TYPE>(p_ccb);
  p_fcrb->mon_retrans_timer.param = reinterpret_cast<TIMER_PARAM_TYPE>(p_ccb);
}

// Copies no_of_bytes from the start of the data into a new buffer at new_offset, which leaves the
// wanted room in front for headers. It returns null when the pool is too full, too small or empty;
// the original is untouched in every case, so the caller can try again later.
BT_HDR* l2c_fcr_clone_buf(BT_HDR* p_buf, UINT16 new_offset, UINT16 no_of_bytes, UINT8 pool) {
  // The ACL pool is shared, so copies stop before they use it up.
  if (pool == HCI_ACL_POOL_ID && GKI_poolutilization(HCI_ACL_POOL_ID) > L2CAP_FCR_MAX_POOL_UTIL) {
    L2CAP_TRACE_ERROR("L2CAP - failed to clone buffer on HCI_ACL_POOL_ID Utilization: %u",
                      GKI_poolutilization(HCI_ACL_POOL_ID));
    return nullptr;
  }
  // The sum leaves 8 bytes behind the data, enough for append_fcs to add its two to any copy.
  UINT32 need = UINT32(new_offset) + no_of_bytes + 8 + BT_HDR_SIZE;
  if (GKI_get_pool_bufsize(pool) < need) {
    L2CAP_TRACE_ERROR("##### l2c_fcr_clone_buf (NumBytes %d) -> Exceeds poolsize %d [bytes %d + BT_HDR %d + offset %d]",
                      int(need), GKI_get_pool_bufsize(pool), no_of_bytes, int(BT_HDR_SIZE), new_offset);
    return nullptr;
  }
  BT_HDR* p_buf2 = static_cast<BT_HDR*>(GKI_getpoolbuf(pool));
  if (!p_buf2 || GKI_get_buf_size(p_buf2) < need) {
    if (p_buf2) GKI_freebuf(p_buf2);
    L2CAP_TRACE_ERROR("L2CAP - failed to clone buffer, Pool: %u  Count: %u", pool, GKI_poolfreecount(pool));
    return nullptr;
  }
  p_buf2->offset = new_offset;
  p_buf2->len = no_of_bytes;
  p_buf2->event = p_buf->event;
  // Must follow the copy, since event and layer_specific steer later steps, such as the SAR bits
  // that prepare_I_frame reads.
  p_buf2->layer_specific = p_buf->layer_specific;
  std::memcpy(bt_hdr_data(p_buf2), bt_hdr_data(p_buf), no_of_bytes);
  return p_buf2;
}

BOOLEAN l2c_fcr_is_flow_controlled(tL2C_CCB* p_ccb) {
  if (p_ccb->peer_cfg.fcr.mode != L2CAP_FCR_ERTM_MODE) return FALSE;
  // Every frame in waiting_for_ack_q takes up a place in the peer's window: with a window of 10,
  // sending stops at 10 waiting frames and resumes when an acknowledgement removes some.
  return p_ccb->fcrb.remote_busy || p_ccb->fcrb.waiting_for_ack_q.count >= p_ccb->peer_cfg.fcr.tx_win_sz;
}

// Builds and sends a supervisory frame, which also acknowledges everything received in order. It
// does nothing unless the channel is open and has a link.
void l2c_fcr_send_S_frame(tL2C_CCB* p_ccb, UINT16 function_code, UINT16 pf_bit) {
  if (!p_ccb->in_use || p_ccb->chnl_state != CST_OPEN || !p_ccb->p_lcb) return;
  tL2C_FCRB* p_fcrb = &p_ccb->fcrb;
  if (pf_bit == L2CAP_FCR_P_BIT) {
    // Set before the timer starts, because l2c_fcr_start_timer picks the monitor timeout by it.
    // This happens before the buffer is requested, so a poll that finds no buffer is repeated when
    // the timer runs out.
    p_fcrb->wait_ack = TRUE;
    l2c_fcr_stop_timer(p_ccb);
    l2c_fcr_start_timer(p_ccb);
  }
  // Example: an RR with next_seq_expected 7 and P set is 0x0700 | 0x0000 | 0x0001 | 0x0010 =
  // 0x0711. An SREJ for the same frame without P is 0x070D.
  UINT16 ctrl = UINT16((p_fcrb->next_seq_expected << L2CAP_FCR_REQ_SEQ_BITS_SHIFT) |
                       ((function_code & 3) << L2CAP_FCR_SUP_SHIFT) | L2CAP_FCR_S_FRAME_BIT | pf_bit);
  BT_HDR* p_buf = static_cast<BT_HDR*>(GKI_getpoolbuf(L2CAP_CMD_POOL_ID));
  if (!p_buf) {
    L2CAP_TRACE_ERROR("l2c_fcr_send_S_frame(No Resources) cid 0x%04x, Type: 0x%4x", p_ccb->local_cid, function_code);
    return;
  }
  p_buf->offset = HCI_DATA_PREAMBLE_SIZE + 1;
  // Six bytes: the L2CAP header and the control field. The length field written below already
  // counts the two bytes that append_fcs adds afterwards.
  p_buf->len = L2CAP_PKT_OVERHEAD + L2CAP_FCR_OVERHEAD;
  kvl::ByteWriter(bt_hdr_data(p_buf), p_buf->len)
      .u16le(UINT16(fcs_used(p_ccb) ? 4 : 2))
      .u16le(p_ccb->remote_cid)
      .u16le(ctrl);
  if (fcs_used(p_ccb)) append_fcs(p_buf);
  p_buf->layer_specific = L2CAP_NON_FLUSHABLE_PKT;
  l2cu_set_acl_hci_header(p_buf, p_ccb);
  if (function_code == L2CAP_FCR_SUP_REJ || function_code == L2CAP_FCR_SUP_SREJ)
    L2CAP_TRACE_WARNING("L2CAP eRTM Tx S-frame  CID: 0x%04x  ctrlword: 0x%04x  Type: %s  ReqSeq: %u  P: %u  F: %u",
                        p_ccb->local_cid, ctrl, SUP_str[function_code & 3], p_fcrb->next_seq_expected,
                        (ctrl & L2CAP_FCR_P_BIT) ? 1 : 0, (ctrl & L2CAP_FCR_F_BIT) ? 1 : 0);
  else
    L2CAP_TRACE_EVENT("L2CAP eRTM Tx S-frame  CID: 0x%04x  ctrlword: 0x%04x  Type: %s  ReqSeq: %u  P: %u  F: %u",
                      p_ccb->local_cid, ctrl, SUP_str[function_code & 3], p_fcrb->next_seq_expected,
                      (ctrl & L2CAP_FCR_P_BIT) ? 1 : 0, (ctrl & L2CAP_FCR_F_BIT) ? 1 : 0);
  // Recorded once the frame exists; when no buffer was found, the acknowledgement remains owed.
  p_fcrb->last_ack_sent = p_fcrb->next_seq_expected;
  btu_stop_quick_timer(&p_fcrb->ack_timer);
  l2c_chnl_check_send_pkts(p_ccb, p_buf);
}

// Entry point for each received frame of a channel in these modes; it takes over p_buf, whose data
// begins at the control field. Streaming frames branch off early. For the rest the order matters:
// check sequence, end of our own poll, acknowledgement, the frame itself, frames held behind a
// gap, our acknowledgement, and last the sending that the peer's acknowledgement may have made
// possible.
void l2c_fcr_proc_pdu(tL2C_CCB* p_ccb, BT_HDR* p_buf) {
  tL2C_FCRB* p_fcrb = &p_ccb->fcrb;
  UINT16 min_pdu_len = fcs_used(p_ccb) ? 4 : 2;
  if (p_buf->len < min_pdu_len) {
    L2CAP_TRACE_WARNING("Rx L2CAP PDU: CID: 0x%04x  Len too short: %u", p_ccb->local_cid, p_buf->len);
    GKI_freebuf(p_buf);
    return;
  }
  if (p_ccb->peer_cfg.fcr.mode == L2CAP_FCR_STREAM_MODE) {
    process_stream_frame(p_ccb, p_buf);
    return;
  }
  if (!check_fcs(p_ccb, p_buf)) return;
  UINT16 ctrl = rd16(p_buf, 0);
  p_buf->offset = UINT16(p_buf->offset + L2CAP_FCR_OVERHEAD);
  p_buf->len = UINT16(p_buf->len - L2CAP_FCR_OVERHEAD);
  L2CAP_TRACE_EVENT("      eRTM Rx Nxt_tx_seq %u, Lst_rx_ack %u, Nxt_seq_exp %u, Lst_ack_snt %u, wt_q.cnt %u, tries %u",
                    p_fcrb->next_tx_seq, p_fcrb->last_rx_ack, p_fcrb->next_seq_expected, p_fcrb->last_ack_sent,
                    p_fcrb->waiting_for_ack_q.count, p_fcrb->num_tries);

  if (p_fcrb->wait_ack) {
    if (ctrl & L2CAP_FCR_F_BIT) {
      // A frame that answers our poll is not taken as a poll itself, which would draw another
      // answer.
      if (ctrl & L2CAP_FCR_S_FRAME_BIT) ctrl = UINT16(ctrl & ~L2CAP_FCR_P_BIT);
      p_fcrb->wait_ack = FALSE;
      // With nothing unacknowledged, the answer shows that the peer is alive and the count starts
      // over. Otherwise the tries keep counting until a frame is really acknowledged.
      if (GKI_queue_is_empty(&p_fcrb->waiting_for_ack_q)) p_fcrb->num_tries = 0;
      l2c_fcr_stop_timer(p_ccb);
    } else if (ctrl & L2CAP_FCR_S_FRAME_BIT) {
      // Our poll is out: an S-frame without F acknowledges, and a poll is
      // answered, but what else it asks of our sending waits for the F,
      // whose retransmission covers it.
      if (process_reqseq(p_ccb, ctrl) && (ctrl & L2CAP_FCR_P_BIT)) answer_poll_while_waiting(p_ccb, ctrl);
      GKI_freebuf(p_buf);
      return;
    }
    // An I-frame without F is taken as any other while our poll is out:
    // the peer may be sending, in answer to its own poll, the frame we
    // asked for.
  } else {
    // An F without a poll of ours answers nothing. Left set, it would cause a needless
    // retransmission of everything that waits.
    ctrl = UINT16(ctrl & ~L2CAP_FCR_F_BIT);
  }

  if (!process_reqseq(p_ccb, ctrl)) {
    GKI_freebuf(p_buf);
    return;
  }
  if (ctrl & L2CAP_FCR_S_FRAME_BIT)
    process_s_frame(p_ccb, p_buf, ctrl);
  else
    process_i_frame(p_ccb, p_buf, ctrl, FALSE);

  if (!still_open(p_ccb)) return;
  // srej_sent is cleared when the missing frame arrives, so the frames held behind it are now next
  // in line. While we are busy they stay held.
  if (!p_fcrb->local_busy && !p_fcrb->srej_sent && !GKI_queue_is_empty(&p_fcrb->srej_rcv_hold_q)) {
    // Moved to a local queue, because process_i_frame may put frames back into the channel's hold
    // queue during the loop.
    tGKI_BUF_QUEUE temp_q = p_fcrb->srej_rcv_hold_q;
    GKI_init_q(&p_fcrb->srej_rcv_hold_q);
    while (BT_HDR* p_held = static_cast<BT_HDR*>(GKI_dequeue(&temp_q))) {
      if (!still_open(p_ccb)) {
        // The rest are freed here: the channel's cleanup cannot reach frames that were moved to
        // the local queue.
        GKI_freebuf(p_held);
        continue;
      }
      // F was already acted on when the frame first arrived; a second time would send everything
      // again.
      UINT16 held_ctrl = UINT16(rd16(p_held, 0) & ~L2CAP_FCR_F_BIT);
      p_held->offset = UINT16(p_held->offset + L2CAP_FCR_OVERHEAD);
      p_held->len = UINT16(p_held->len - L2CAP_FCR_OVERHEAD);
      L2CAP_TRACE_DEBUG("l2c_fcr_proc_pdu() CID: 0x%04x  Process Buffer from SREJ_Hold_Q   TxSeq: %u  Expected_Seq: %u",
                        p_ccb->local_cid, p_held->layer_specific, p_fcrb->next_seq_expected);
      p_held->layer_specific = 0;
      process_i_frame(p_ccb, p_held, held_ctrl, TRUE);
    }
    if (!still_open(p_ccb)) return;
    // Example: 5 is missing, 6 and 7 are held and 9 was dropped. After 5 arrives and 6 and 7 are
    // replayed, 8 is expected, and the REJ asks for everything from there on.
    if (p_fcrb->rej_after_srej) {
      p_fcrb->rej_after_srej = FALSE;
      p_fcrb->rej_sent = TRUE;
      l2c_fcr_send_S_frame(p_ccb, L2CAP_FCR_SUP_REJ, 0);
    }
  }
  if (!still_open(p_ccb)) return;
  if (p_fcrb->rr_owed && !p_fcrb->wait_ack) {
    // The peer took us as busy all through our poll, with no timer of its
    // own running: it is told now, and polled, so a loss is recovered.
    p_fcrb->rr_owed = FALSE;
    l2c_fcr_send_S_frame(p_ccb, L2CAP_FCR_SUP_RR, L2CAP_FCR_P_BIT);
  }
  // Acknowledges what process_i_frame left open, such as a frame that expected an outgoing one to
  // carry it. A running timer or an outstanding REJ or SREJ means that the acknowledgement has its
  // own way out.
  if (!p_fcrb->local_busy && !p_fcrb->rej_sent && !p_fcrb->srej_sent &&
      p_fcrb->next_seq_expected != p_fcrb->last_ack_sent && !p_fcrb->ack_timer.in_use) {
    send_ack(p_ccb);
  } else {
    L2CAP_TRACE_DEBUG("l2c_fcr_proc_pdu() not sending RR CID: 0x%04x  local_busy:%d rej_sent:%d srej_sent:%d "
                      "Expected_Seq:%u Last_Ack:%u", p_ccb->local_cid, p_fcrb->local_busy, p_fcrb->rej_sent,
                      p_fcrb->srej_sent, p_fcrb->next_seq_expected, p_fcrb->last_ack_sent);
  }
  // An acknowledgement may have opened the window. During our own poll nothing is sent, as its
  // answer decides what must go again first.
  if ((!GKI_queue_is_empty(&p_ccb->xmit_hold_q) || !GKI_queue_is_empty(&p_fcrb->retrans_q)) && !p_fcrb->wait_ack &&
      !l2c_fcr_is_flow_controlled(p_ccb))
    resume_sending(p_ccb);
}

// Runs when either the retransmission or the monitor timer expires. Instead of resending at once
// it polls the peer, whose F answer shows what really is missing.
void l2c_fcr_proc_tout(tL2C_CCB* p_ccb) {
  tL2C_FCRB* p_fcrb = &p_ccb->fcrb;
  L2CAP_TRACE_DEBUG("l2c_fcr_proc_tout:  CID: 0x%04x  num_tries: %u (max: %u)  wait_ack: %u  ack_q_count: %u",
                    p_ccb->local_cid, p_fcrb->num_tries, p_ccb->peer_cfg.fcr.max_transmit, p_fcrb->wait_ack,
                    p_fcrb->waiting_for_ack_q.count);
  // With max_transmit 3 and no acknowledgement, three timeouts send a poll and the fourth
  // disconnects. With 0 the count is not touched and polling goes on without limit.
  if (p_ccb->peer_cfg.fcr.max_transmit != 0 && ++p_fcrb->num_tries > p_ccb->peer_cfg.fcr.max_transmit) {
    l2cu_disconnect_chnl(p_ccb);
    return;
  }
  // The poll goes out whatever REJ or SREJ of our own is outstanding:
  // with data both ways, ours (asking for the peer's frames) and the
  // peer's (asking for ours) may both be lost, and then only the answer
  // to a poll moves either side again. Sending it also starts the
  // monitor timer, so a timer runs for as long as frames wait.
  l2c_fcr_send_S_frame(p_ccb, p_fcrb->local_busy ? L2CAP_FCR_SUP_RNR : L2CAP_FCR_SUP_RR, L2CAP_FCR_P_BIT);
}

// Sends the delayed acknowledgement if no outgoing frame has carried it since the timer was
// started.
void l2c_fcr_proc_ack_tout(tL2C_CCB* p_ccb) {
  tL2C_FCRB* p_fcrb = &p_ccb->fcrb;
  L2CAP_TRACE_DEBUG("l2c_fcr_proc_ack_tout:  CID: 0x%04x State: %u  Wack:%u  Rq:%d  Acked:%d", p_ccb->local_cid,
                    p_ccb->chnl_state, p_fcrb->wait_ack, p_fcrb->next_seq_expected, p_fcrb->last_ack_sent);
  // Also while our poll waits for F: the I-frames taken meanwhile are
  // acknowledged, so the peer's window does not fill waiting for them.
  if (p_ccb->chnl_state == CST_OPEN && p_fcrb->last_ack_sent != p_fcrb->next_seq_expected) send_ack(p_ccb);
}

// Gives the next frame to send, ready but for the HCI header, or null when there is nothing or no
// buffer. Retransmissions come first. SDUs must enter xmit_hold_q with event 0: this marks an SDU
// of which nothing was sent yet, and it changes to the channel id once the first segment is cut
// off.
BT_HDR* l2c_fcr_get_next_xmit_sdu_seg(tL2C_CCB* p_ccb, UINT16 max_packet_length) {
  tL2C_FCRB* p_fcrb = &p_ccb->fcrb;
  if (BT_HDR* p_re = static_cast<BT_HDR*>(GKI_dequeue(&p_fcrb->retrans_q))) {
    prepare_I_frame(p_ccb, p_re, TRUE);
    p_re->event = p_ccb->local_cid;
    return p_re;
  }
  UINT16 max_pdu = p_ccb->tx_mps ? p_ccb->tx_mps : L2CAP_DEFAULT_ERM_MPS;
  // Keeps the payload 12 bytes below the packet limit: 339 gives 327 when the MPS is larger. A
  // limit of 12 or less is ignored, which also keeps the subtraction from wrapping.
  if (max_packet_length > 12 && max_packet_length < max_pdu + 12) max_pdu = UINT16(max_packet_length - 12);
  BT_HDR* p_buf = static_cast<BT_HDR*>(GKI_getfirst(&p_ccb->xmit_hold_q));
  if (!p_buf) return nullptr;
  BT_HDR* p_xmit;
  UINT16 sar;
  BOOLEAN first_seg = p_buf->event == 0;
  // Taken before the SDU is trimmed, since the start frame must announce the whole length.
  UINT16 sdu_len = p_buf->len;
  if (p_buf->len > max_pdu) {
    p_xmit = l2c_fcr_clone_buf(p_buf, L2CAP_FCR_SEG_OFFSET, max_pdu, p_ccb->ertm_info.fcr_tx_pool_id);
    if (!p_xmit) {
      L2CAP_TRACE_ERROR("L2CAP - cannot get buffer, for segmentation, pool: %u", p_ccb->ertm_info.fcr_tx_pool_id);
      return nullptr;
    }
    // The SDU shrinks after the copy has succeeded, so a failed copy loses nothing and the same
    // segment is tried next time.
    p_buf->offset = UINT16(p_buf->offset + max_pdu);
    p_buf->len = UINT16(p_buf->len - max_pdu);
    // Example: 1500 bytes with a limit of 600 leave as a start of 600, a continuation of 600 and
    // an end of 300. The end is cut by the branches below, as the remainder then fits.
    sar = first_seg ? L2CAP_FCR_START_SDU : L2CAP_FCR_CONTINUATION_SDU;
    p_buf->event = p_ccb->local_cid;
  } else if (fcs_used(p_ccb) && tail_room(p_buf) < L2CAP_FCS_LEN) {
    // The SDU's own buffer has no room behind it for the FCS: the last
    // piece goes out in a copy that has.
    p_xmit = l2c_fcr_clone_buf(p_buf, L2CAP_FCR_SEG_OFFSET, p_buf->len, p_ccb->ertm_info.fcr_tx_pool_id);
    if (!p_xmit) {
      L2CAP_TRACE_ERROR("L2CAP - cannot get buffer, for segmentation, pool: %u", p_ccb->ertm_info.fcr_tx_pool_id);
      return nullptr;
    }
    GKI_freebuf(GKI_dequeue(&p_ccb->xmit_hold_q));
    sar = first_seg ? L2CAP_FCR_UNSEG_SDU : L2CAP_FCR_END_SDU;
  } else {
    if (p_buf->offset < L2CAP_MIN_OFFSET) {
      // Too little room in front for the headers: the SDU is dropped.
      GKI_freebuf(GKI_dequeue(&p_ccb->xmit_hold_q));
      return nullptr;
    }
    // The last or sole piece travels in the SDU's own buffer, so no copy is needed for sending.
    p_xmit = static_cast<BT_HDR*>(GKI_dequeue(&p_ccb->xmit_hold_q));
    sar = first_seg ? L2CAP_FCR_UNSEG_SDU : L2CAP_FCR_END_SDU;
  }
  p_xmit->event = p_ccb->local_cid;
  UINT16 hdr = L2CAP_PKT_OVERHEAD + L2CAP_FCR_OVERHEAD + (sar == L2CAP_FCR_START_SDU ? L2CAP_SDU_LEN_OVERHEAD : 0);
  p_xmit->offset = UINT16(p_xmit->offset - hdr);
  UINT16 payload = p_xmit->len;
  p_xmit->len = UINT16(p_xmit->len + hdr);
  kvl::ByteWriter w(bt_hdr_data(p_xmit), p_xmit->len);
  // The length counts what follows the four-byte header. A start segment of 600 bytes with a check
  // sequence gives 8 - 4 + 600 + 2 = 606.
  w.u16le(UINT16(hdr - L2CAP_PKT_OVERHEAD + payload + (fcs_used(p_ccb) ? L2CAP_FCS_LEN : 0)))
      .u16le(p_ccb->remote_cid)
      .u16le(0);  // the control field, set as the frame goes out
  if (sar == L2CAP_FCR_START_SDU) w.u16le(sdu_len);
  // Parks the SAR bits where prepare_I_frame looks for them in a new frame.
  p_xmit->layer_specific = UINT16(sar << L2CAP_FCR_SAR_BITS_SHIFT);
  prepare_I_frame(p_ccb, p_xmit, FALSE);
  if (p_ccb->peer_cfg.fcr.mode == L2CAP_FCR_STREAM_MODE) return p_xmit;
  // The stored copy leaves out the check sequence, because each retransmission changes the control
  // field and has a new one appended.
  UINT16 keep_len = UINT16(p_xmit->len - (fcs_used(p_ccb) ? L2CAP_FCS_LEN : 0));
  BT_HDR* p_wack = l2c_fcr_clone_buf(p_xmit, L2CAP_FCR_SEG_OFFSET - HCI_DATA_PREAMBLE_SIZE - 2, keep_len,
                                     p_ccb->ertm_info.fcr_tx_pool_id);
  if (!p_wack) {
    L2CAP_TRACE_ERROR("L2CAP - no buffer for xmit cloning, CID: 0x%04x  Pool: %u  Count: %u", p_ccb->local_cid,
                      p_ccb->ertm_info.fcr_tx_pool_id, GKI_poolfreecount(p_ccb->ertm_info.fcr_tx_pool_id));
    // The frame has used up a sequence number and must not be lost. With no second buffer it waits
    // in place of its copy, and the timer that prepare_I_frame started leads to its
    // retransmission.
    p_xmit->len = keep_len;
    GKI_enqueue(&p_fcrb->waiting_for_ack_q, p_xmit);
    return nullptr;
  }
  // Frames enter in TxSeq order, which process_reqseq relies on when it removes acknowledged ones
  // from the front.
  GKI_enqueue(&p_fcrb->waiting_for_ack_q, p_wack);
  return p_xmit;
}

// ---- configuration of the channel mode ----

UINT8 l2c_fcr_chk_chan_modes(tL2C_CCB* p_ccb) {
  // Narrows the allowed modes to those that the peer's extended features announce, so the features
  // must be known before the call. Basic mode is left as it was; a result of 0 means there is no
  // mode in common.
  tL2C_LCB* p_lcb = p_ccb->p_lcb;
  if (p_lcb && !(p_lcb->peer_ext_fea & L2CAP_EXTFEA_ENH_RETRANS))
    p_ccb->ertm_info.allowed_modes = UINT8(p_ccb->ertm_info.allowed_modes & ~L2CAP_FCR_CHAN_OPT_ERTM);
  if (p_lcb && !(p_lcb->peer_ext_fea & L2CAP_EXTFEA_STREAM_MODE))
    p_ccb->ertm_info.allowed_modes = UINT8(p_ccb->ertm_info.allowed_modes & ~L2CAP_FCR_CHAN_OPT_STREAM);
  if (!p_ccb->ertm_info.allowed_modes) L2CAP_TRACE_WARNING("L2CAP - Peer does not support our desired channel types");
  return p_ccb->ertm_info.allowed_modes;
}

// Fits our configuration request to what both sides can do, and keeps the chosen mode in our_cfg
// for later negotiation. FALSE means the request must not go out, either because no mode is left
// and the channel is being disconnected, or because the MTU or MPS exceeds our receive buffers.
BOOLEAN l2c_fcr_adj_our_req_options(tL2C_CCB* p_ccb, tL2CAP_CHNL_CFG* p_cfg) {
  tL2CAP_ERTM_PARAMS* p_ertm = &p_ccb->ertm_info;
  if (p_cfg->fcr_present && p_cfg->fcr.mode != p_ertm->preferred_mode) {
    L2CAP_TRACE_WARNING("l2c_fcr_adj_our_req_options - preferred_mode (%d), does not match mode (%d)",
                        p_ertm->preferred_mode, p_cfg->fcr.mode);
    p_cfg->fcr.mode = p_ertm->preferred_mode;
  }
  if (p_ertm->allowed_modes == L2CAP_FCR_CHAN_OPT_BASIC) {
    if (p_cfg->fcr_present && p_cfg->fcr.mode != L2CAP_FCR_BASIC_MODE)
      L2CAP_TRACE_WARNING("l2c_fcr_adj_our_req_options (mode %d): ERROR: No FCR options set using BASIC mode",
                          p_cfg->fcr.mode);
    p_cfg->fcr.mode = L2CAP_FCR_BASIC_MODE;
  }
  // Basic mode needs no mode option, and a reconfiguration of a running channel must not change
  // its mode.
  if (!p_cfg->fcr_present || (p_ccb->config_done & RECONFIG_FLAG)) {
    p_ccb->our_cfg.fcr_present = FALSE;
    return TRUE;
  }
  if (l2c_fcr_chk_chan_modes(p_ccb) == 0) {
    l2cu_disconnect_chnl(p_ccb);
    return FALSE;
  }
  if (p_ertm->allowed_modes == L2CAP_FCR_CHAN_OPT_BASIC) p_cfg->fcr.mode = L2CAP_FCR_BASIC_MODE;
  // The checks run in this order so that one can lead into the next: streaming falls back to
  // enhanced retransmission, and that to basic when the peer lacks it too.
  if (p_cfg->fcr.mode == L2CAP_FCR_STREAM_MODE && !(p_ertm->allowed_modes & L2CAP_FCR_CHAN_OPT_STREAM)) {
    L2CAP_TRACE_WARNING("L2C CFG: mode is STREAM, but peer does not support; Try ERTM");
    p_cfg->fcr.mode = L2CAP_FCR_ERTM_MODE;
  }
  if (p_cfg->fcr.mode == L2CAP_FCR_ERTM_MODE && !(p_ertm->allowed_modes & L2CAP_FCR_CHAN_OPT_ERTM)) {
    L2CAP_TRACE_WARNING("L2C CFG: mode is ERTM, but peer does not support; Try BASIC");
    p_cfg->fcr.mode = L2CAP_FCR_BASIC_MODE;
  }
  // The mode we fell back to is now the one we prefer, so that the peer's
  // request in that mode is not refused as "not our preference".
  p_ertm->preferred_mode = p_cfg->fcr.mode;
  if (p_cfg->fcr.mode == L2CAP_FCR_BASIC_MODE) {
    p_cfg->fcr_present = FALSE;
    p_cfg->fcs_present = FALSE;
    p_cfg->ext_flow_spec_present = FALSE;
  } else {
    if (p_cfg->mtu_present && p_cfg->mtu > p_ccb->max_rx_mtu) {
      L2CAP_TRACE_WARNING("L2CAP - MTU: %u  larger than buf size: %u", p_cfg->mtu, p_ccb->max_rx_mtu);
      return FALSE;
    }
    // Zero stands for no choice and takes the default. A size above our receive buffers is
    // refused, while one above the limit of the link is merely lowered.
    if (p_cfg->fcr.mps == 0) p_cfg->fcr.mps = L2CAP_DEFAULT_ERM_MPS;
    if (p_cfg->fcr.mps > p_ccb->max_rx_mtu) {
      L2CAP_TRACE_WARNING("L2CAP - MPS  %u  invalid  MTU: %u", p_cfg->fcr.mps, p_ccb->max_rx_mtu);
      return FALSE;
    }
    if (p_cfg->fcr.mps > L2CAP_MPS_OVER_BR_EDR) p_cfg->fcr.mps = L2CAP_MPS_OVER_BR_EDR;
  }
  p_ccb->our_cfg.fcr = p_cfg->fcr;
  return TRUE;
}

void l2c_fcr_adj_monitor_retran_timeout(tL2C_CCB* p_ccb) {
  if (!p_ccb->out_cfg_fcr_present) return;
  if (p_ccb->peer_cfg.fcr.mode == L2CAP_FCR_ERTM_MODE) {
    if (!p_ccb->p_llcb) {
      p_ccb->our_cfg.fcr.mon_tout = L2CAP_BR_EDR_MON_TOUT;
      p_ccb->our_cfg.fcr.rtrans_tout = L2CAP_BR_EDR_RTRANS_TOUT;
    } else {
      // The peer's value is extended by 500 ms: 2000 becomes 2500. Without a value from the peer,
      // 1000 is used.
      p_ccb->our_cfg.fcr.mon_tout =
          UINT16(p_ccb->peer_cfg.fcr.mon_tout ? p_ccb->peer_cfg.fcr.mon_tout + 500 : 1000);
      p_ccb->our_cfg.fcr.rtrans_tout =
          UINT16(p_ccb->peer_cfg.fcr.rtrans_tout ? p_ccb->peer_cfg.fcr.rtrans_tout + 500 : 1000);
    }
  } else {
    p_ccb->our_cfg.fcr.mon_tout = 0;
    p_ccb->our_cfg.fcr.rtrans_tout = 0;
  }
  L2CAP_TRACE_DEBUG("l2c_fcr_adj_monitor_retran_timeout: mon_tout:%d, rtrans_tout:%d", p_ccb->our_cfg.fcr.mon_tout,
                    p_ccb->our_cfg.fcr.rtrans_tout);
}

void l2c_fcr_adj_our_rsp_options(tL2C_CCB* p_ccb, tL2CAP_CHNL_CFG* p_cfg) {
  // Must come first, as the timeouts it puts into our_cfg are copied into the response below.
  l2c_fcr_adj_monitor_retran_timeout(p_ccb);
  p_cfg->fcr_present = p_ccb->out_cfg_fcr_present;
  if (p_cfg->fcr_present) {
    p_cfg->fcr.mode = p_ccb->peer_cfg.fcr.mode;
    p_cfg->fcr.tx_win_sz = p_ccb->peer_cfg.fcr.tx_win_sz;
    // The smaller window wins: a peer asking for 32 where ours is 10 gets 10. A window of 0 on our
    // side sets no limit.
    if (p_cfg->fcr.tx_win_sz > p_ccb->our_cfg.fcr.tx_win_sz && p_ccb->our_cfg.fcr.tx_win_sz) {
      L2CAP_TRACE_DEBUG("%s: adjusting requested tx_win_sz from %i to %i", "l2c_fcr_adj_our_rsp_options",
                        p_cfg->fcr.tx_win_sz, p_ccb->our_cfg.fcr.tx_win_sz);
      p_cfg->fcr.tx_win_sz = p_ccb->our_cfg.fcr.tx_win_sz;
    }
    p_cfg->fcr.max_transmit = p_ccb->peer_cfg.fcr.max_transmit;
    p_cfg->fcr.mps = p_ccb->peer_cfg.fcr.mps;
    p_cfg->fcr.rtrans_tout = p_ccb->our_cfg.fcr.rtrans_tout;
    p_cfg->fcr.mon_tout = p_ccb->our_cfg.fcr.mon_tout;
  }
}

// Handles a refusal of our mode by choosing another and sending a new request. TRUE means the
// request is on its way and the configuration timer runs again. FALSE means either that the
// refusal was not about the mode, or that no common mode was found and the channel is being
// disconnected.
BOOLEAN l2c_fcr_renegotiate_chan(tL2C_CCB* p_ccb, tL2CAP_CHNL_CFG* p_cfg) {
  UINT8 peer_mode = p_ccb->our_cfg.fcr.mode;
  BOOLEAN can_renegotiate = FALSE;
  if (p_cfg->result != L2CAP_CFG_UNACCEPTABLE_PARAMS || !p_cfg->fcr_present ||
      p_cfg->fcr.mode == p_ccb->our_cfg.fcr.mode || (p_ccb->config_done & RECONFIG_FLAG))
    return FALSE;
  peer_mode = p_cfg->fcr.mode;
  if (--p_ccb->fcr_cfg_tries == 0) {
    // Overwriting the result makes the check below fail, so no further mode is tried and the
    // channel is disconnected.
    p_cfg->result = L2CAP_CFG_FAILED_NO_REASON;
    L2CAP_TRACE_WARNING("l2c_fcr_renegotiate_chan (Max retries exceeded)");
  }
  if (p_cfg->result == L2CAP_CFG_UNACCEPTABLE_PARAMS) {
    if (p_ccb->our_cfg.fcr.mode == L2CAP_FCR_STREAM_MODE && peer_mode == L2CAP_FCR_ERTM_MODE &&
        (p_ccb->ertm_info.allowed_modes & L2CAP_FCR_CHAN_OPT_ERTM)) {
      L2CAP_TRACE_DEBUG("l2c_fcr_renegotiate_chan(Trying ERTM)");
      p_ccb->our_cfg.fcr.mode = L2CAP_FCR_ERTM_MODE;
      can_renegotiate = TRUE;
    } else if ((p_ccb->our_cfg.fcr.mode == L2CAP_FCR_STREAM_MODE ||
                p_ccb->our_cfg.fcr.mode == L2CAP_FCR_ERTM_MODE) &&
               (p_ccb->ertm_info.allowed_modes & L2CAP_FCR_CHAN_OPT_BASIC)) {
      L2CAP_TRACE_DEBUG("l2c_fcr_renegotiate_chan(Trying Basic)");
      p_ccb->our_cfg.fcr.mode = L2CAP_FCR_BASIC_MODE;
      can_renegotiate = TRUE;
    } else if (p_ccb->our_cfg.fcr.mode == L2CAP_FCR_BASIC_MODE) {
      // Basic mode is every device's: a peer that proposes another mode for
      // a channel in basic mode is asked basic mode once more, which a peer
      // allowing it then takes.
      L2CAP_TRACE_DEBUG("l2c_fcr_renegotiate_chan(Asking Basic again)");
      can_renegotiate = TRUE;
    }
  }
  if (can_renegotiate) {
    // The mode we now ask is the one we prefer, so that the peer's request
    // in that mode is taken.
    p_ccb->ertm_info.preferred_mode = p_ccb->our_cfg.fcr.mode;
    p_ccb->our_cfg.fcr_present = TRUE;
    if (p_ccb->our_cfg.fcr.mode == L2CAP_FCR_BASIC_MODE) {
      p_ccb->our_cfg.fcs_present = FALSE;
      p_ccb->our_cfg.ext_flow_spec_present = FALSE;
      if (p_cfg->mtu_present && p_cfg->mtu > L2CAP_MTU_SIZE) {
        L2CAP_TRACE_WARNING("L2CAP - adjust MTU: %u too large", p_cfg->mtu);
        p_cfg->mtu = L2CAP_MTU_SIZE;
      }
    }
    // A copy is processed and sent, so adjustments made for the message do not alter our_cfg
    // through this pointer.
    tL2CAP_CHNL_CFG req = p_ccb->our_cfg;
    l2cu_process_our_cfg_req(p_ccb, &req);
    l2cu_send_peer_config_req(p_ccb, &req);
    btu_start_timer(&p_ccb->timer_entry, BTU_TTYPE_L2CAP_CHNL, L2CAP_CHNL_CFG_TIMEOUT);
    return TRUE;
  }
  if (p_ccb->our_cfg.fcr.mode != peer_mode) {
    L2CAP_TRACE_WARNING("L2C CFG:  Channels incompatible (local %d, peer %d)", p_ccb->our_cfg.fcr.mode, peer_mode);
    l2cu_disconnect_chnl(p_ccb);
  }
  return FALSE;
}

// Judges the peer's requested mode and parameters. 1 accepts them, 0 refuses them with our
// proposal written into p_cfg, and 2 means that no agreement is possible. At most one refusal with
// 0 is given, counted by fcr_cfg_rejected_once for mode and window together, so negotiation cannot
// go round for ever.
UINT8 l2c_fcr_process_peer_cfg_req(tL2C_CCB* p_ccb, tL2CAP_CHNL_CFG* p_cfg) {
  if (p_ccb->p_lcb) p_ccb->p_lcb->w4_info_rsp = FALSE;
  UINT8 fcr_ok = 1;
  // A request without a mode option asks for basic mode.
  UINT8 m = p_cfg->fcr_present ? p_cfg->fcr.mode : L2CAP_FCR_BASIC_MODE;
  UINT8 p = p_ccb->ertm_info.preferred_mode;
  L2CAP_TRACE_EVENT("l2c_fcr_process_peer_cfg_req() CFG fcr_present:%d fcr.mode:%d CCB FCR mode:%d preferred: %u "
                    "allowed:%u", p_cfg->fcr_present, p_cfg->fcr.mode, p_ccb->our_cfg.fcr.mode, p,
                    p_ccb->ertm_info.allowed_modes);
  if (m == L2CAP_FCR_BASIC_MODE && !(p_ccb->ertm_info.allowed_modes & L2CAP_FCR_CHAN_OPT_BASIC)) return 2;
  // A peer that asks basic mode again after we refused its mode keeps to
  // it: basic mode being allowed, the channel settles on it, and our own
  // request follows when the peer refuses it for basic.
  if (m == L2CAP_FCR_BASIC_MODE && m != p && p_ccb->fcr_cfg_rejected_once && !(p_ccb->config_done & RECONFIG_FLAG)) {
    L2CAP_TRACE_DEBUG("l2c_fcr_process_peer_cfg_req() CID: 0x%04x  peer keeps to basic mode", p_ccb->local_cid);
    p = p_ccb->ertm_info.preferred_mode = L2CAP_FCR_BASIC_MODE;
  }
  if (m != p) {
    // An unknown mode, or any other mode where we prefer enhanced retransmission, is answered with
    // our own mode, window and retry limit.
    if ((m != L2CAP_FCR_BASIC_MODE && m != L2CAP_FCR_ERTM_MODE && m != L2CAP_FCR_STREAM_MODE) ||
        p == L2CAP_FCR_ERTM_MODE) {
      p_cfg->fcr.mode = p;
      p_cfg->fcr.tx_win_sz = p_ccb->our_cfg.fcr.tx_win_sz;
      p_cfg->fcr.max_transmit = p_ccb->our_cfg.fcr.max_transmit;
      p_cfg->fcr_present = TRUE;
      fcr_ok = 0;
    } else if (p == L2CAP_FCR_BASIC_MODE) {
      std::memset(&p_cfg->fcr, 0, sizeof(p_cfg->fcr));
      p_cfg->fcr_present = TRUE;
      p_ccb->our_cfg.fcr.rtrans_tout = 0;
      p_ccb->our_cfg.fcr.mon_tout = 0;
      p_ccb->our_cfg.fcr.mps = 0;
      fcr_ok = 0;
    } else if (p == L2CAP_FCR_STREAM_MODE && m == L2CAP_FCR_ERTM_MODE) {
      // Enhanced retransmission in place of preferred streaming is taken if it is allowed; fcr_ok
      // stays 1 and the remaining checks still apply.
      if (!(p_ccb->ertm_info.allowed_modes & L2CAP_FCR_CHAN_OPT_ERTM)) return 2;
    } else {
      // Streaming preferred, the peer asks basic: refuse with our mode once.
      p_cfg->fcr.mode = p;
      p_cfg->fcr.tx_win_sz = p_ccb->our_cfg.fcr.tx_win_sz;
      p_cfg->fcr.max_transmit = p_ccb->our_cfg.fcr.max_transmit;
      p_cfg->fcr_present = TRUE;
      fcr_ok = 0;
    }
    if (fcr_ok == 0) {
      if (p_ccb->fcr_cfg_rejected_once) return 2;
      p_ccb->fcr_cfg_rejected_once = TRUE;
      return 0;
    }
  }
  // A transmit window outside 1..63 cannot run enhanced retransmission:
  // refused once with ours, then the channel goes.
  if (p_cfg->fcr_present && p_cfg->fcr.mode == L2CAP_FCR_ERTM_MODE &&
      (p_cfg->fcr.tx_win_sz < 1 || p_cfg->fcr.tx_win_sz > L2CAP_FCR_MAX_TX_WIN_SZ)) {
    L2CAP_TRACE_WARNING("L2CAP - CID: 0x%04x  peer tx_win_sz: %u outside 1..%u", p_ccb->local_cid,
                        p_cfg->fcr.tx_win_sz, L2CAP_FCR_MAX_TX_WIN_SZ);
    UINT8 ours = p_ccb->our_cfg.fcr.tx_win_sz;
    // Our window is proposed if it lies in the valid range itself, and the largest valid one
    // otherwise.
    p_cfg->fcr.tx_win_sz = ours >= 1 && ours <= L2CAP_FCR_MAX_TX_WIN_SZ ? ours : L2CAP_FCR_MAX_TX_WIN_SZ;
    if (p_ccb->fcr_cfg_rejected_once) return 2;
    p_ccb->fcr_cfg_rejected_once = TRUE;
    return 0;
  }
  // Decides whether the response will repeat the mode option. It is set again when the MPS had to
  // be changed, and for enhanced retransmission in any case, since that response also returns the
  // timeouts.
  p_ccb->out_cfg_fcr_present = FALSE;
  if (p_cfg->fcr_present && (p_cfg->fcr.mode == L2CAP_FCR_ERTM_MODE || p_cfg->fcr.mode == L2CAP_FCR_STREAM_MODE)) {
    if (p_cfg->fcs_present) {
      p_ccb->peer_cfg.fcs = p_cfg->fcs;
      p_ccb->peer_cfg.fcs_present = TRUE;
      p_ccb->peer_cfg_bits |= L2CAP_CH_CFG_MASK_FCS;
      // A value of 0 is the peer's wish to go without the check sequence; fcs_used then weighs
      // this bit with the rest of fcs_bits.
      if (p_cfg->fcs == 0) p_ccb->fcs_bits |= L2CAP_CFG_FCS_PEER;
    }
    UINT16 peer_mtu = p_cfg->mtu_present ? p_cfg->mtu : p_ccb->peer_cfg.mtu;
    UINT16 orig = p_cfg->fcr.mps;
    // A segment larger than the peer's MTU would be useless, so the MTU is the upper limit; it
    // also replaces an MPS of 0.
    if (p_cfg->fcr.mps == 0 || p_cfg->fcr.mps > peer_mtu) {
      p_cfg->fcr.mps = peer_mtu;
      p_ccb->out_cfg_fcr_present = TRUE;
    }
    // Ties the segment size to the pool that transmit copies come from. Buffers of 660 bytes, for
    // example, allow an MPS of at most 633.
    UINT16 pool_max = UINT16(GKI_get_pool_bufsize(p_ccb->ertm_info.fcr_tx_pool_id) - 27);
    if (p_cfg->fcr.mps > pool_max) {
      p_cfg->fcr.mps = pool_max;
      p_ccb->out_cfg_fcr_present = TRUE;
    }
    if (p_cfg->fcr.mps != orig) L2CAP_TRACE_DEBUG("CFG: Overriding MPS to %d (orig %d)", p_cfg->fcr.mps, orig);
    if (p_cfg->fcr.mode == L2CAP_FCR_ERTM_MODE) p_ccb->out_cfg_fcr_present = TRUE;
  }
  if (p_cfg->fcr_present) {
    // Stored after the corrections above, so that sending works with the reduced MPS and not with
    // the one requested.
    p_ccb->peer_cfg.fcr = p_cfg->fcr;
    p_ccb->peer_cfg.fcr_present = TRUE;
    p_ccb->peer_cfg_bits |= L2CAP_CH_CFG_MASK_FCR;
  } else {
    p_ccb->peer_cfg.fcr.mode = L2CAP_FCR_BASIC_MODE;
  }
  return 1;
}
