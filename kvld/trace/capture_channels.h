// The L2CAP channels of a btsnoop capture, learnt from the connection
// requests and responses it holds, and the protocol decoder each whole
// L2CAP frame goes to (as the layers hand their packets to the trace
// gates in the daemon). Used by the tshark agreement checks and the
// decode benchmark.
#pragma once

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "platform/gki/bt_types.h"
#include "trace/trace_api.h"

namespace kvl::test {

constexpr unsigned kPsmSdp = 0x0001, kPsmRfcomm = 0x0003, kPsmBnep = 0x000F, kPsmAvctp = 0x0017,
                   kPsmAvdtp = 0x0019, kPsmAvctpBrowsing = 0x001B;

// One ACL packet that holds a whole L2CAP frame (for the browsing channel,
// the SDU of an unsegmented I-frame).
struct L2capFrame {
  unsigned handle = 0;
  bool received = false;
  unsigned cid = 0;
  const UINT8* payload = nullptr;  // after the L2CAP header
  size_t len = 0;
};

class CaptureChannels {
 public:
  // acl: the HCI ACL packet (after the H4 type byte). False for a packet
  // that is not a first fragment holding its whole L2CAP frame.
  bool frame(const UINT8* acl, size_t n, bool received, L2capFrame& f) {
    if (n < 8) return false;
    const unsigned hw = unsigned(acl[0] | acl[1] << 8), pb = (hw >> 12) & 3;
    const size_t acl_len = size_t(acl[2] | acl[3] << 8), l2_len = size_t(acl[4] | acl[5] << 8);
    if (pb == 1 || acl_len + 4 != n || l2_len + 4 != acl_len) return false;
    f.handle = hw & 0xFFF;
    f.received = received;
    f.cid = unsigned(acl[6] | acl[7] << 8);
    f.payload = acl + 8;
    f.len = l2_len;
    if (f.cid == 0x0001) learn(f);
    // The browsing channel runs in enhanced retransmission mode with the
    // frame check sequence: an unsegmented I-frame carries one whole
    // packet between its 2-byte control field and its 2-byte check; S-frames
    // and segmented SDUs are left out, as fragmented frames are.
    if (psm(f) == kPsmAvctpBrowsing) {
      if (f.len < 4 || (f.payload[0] & 0x01) || (f.payload[1] >> 6) != 0) return false;
      f.payload += 2;
      f.len -= 4;
    }
    return true;
  }

  // The PSM of the frame's channel, 0 when unknown; for AVDTP the kind of
  // channel in the order they opened (0 signalling, 1 media, 2 reporting).
  unsigned psm(const L2capFrame& f) const {
    auto it = psm_of_.find(key(f));
    return it == psm_of_.end() ? 0 : it->second;
  }
  UINT16 avdtp_kind(const L2capFrame& f) const {
    auto it = avdtp_kind_.find(key(f));
    return it == avdtp_kind_.end() ? 0 : it->second;
  }

  // Hands a whole frame to the decoder of its channel, in a buffer that
  // mem (at least sizeof(BT_HDR) + len bytes) holds; false when no
  // decoder takes it. Signalling is decoded by the caller from the ACL
  // packet.
  bool decode(const L2capFrame& f, UINT8* mem) const {
    const unsigned p = psm(f);
    if (p != kPsmSdp && p != kPsmRfcomm && p != kPsmAvdtp && p != kPsmBnep && p != kPsmAvctp &&
        p != kPsmAvctpBrowsing)
      return false;
    BT_HDR* h = reinterpret_cast<BT_HDR*>(mem);
    *h = BT_HDR{0, UINT16(f.len), 0, 0};
    std::copy(f.payload, f.payload + f.len, mem + sizeof(BT_HDR));
    switch (p) {
      case kPsmSdp: RPC_DispSdp(h, f.received, FALSE); break;
      case kPsmRfcomm: RPC_DispRFCOMMFrame(h, f.received); break;
      case kPsmBnep: RPC_DispBnep(h, f.received); break;
      case kPsmAvctp:
      case kPsmAvctpBrowsing:
        h->layer_specific = p == kPsmAvctp ? 1 : 2;
        RPC_DispAvct(h, f.received);
        break;
      default:
        h->layer_specific = avdtp_kind(f);
        RPC_DispAvdtMsg(h, f.received);
        break;
    }
    return true;
  }

 private:
  using Key = std::tuple<unsigned, bool, unsigned>;  // handle, received, cid
  static Key key(const L2capFrame& f) { return {f.handle, f.received, f.cid}; }

  void learn(const L2capFrame& f) {
    for (size_t p = 0; p + 4 <= f.len;) {
      const unsigned code = f.payload[p], id = f.payload[p + 1];
      const size_t len = size_t(f.payload[p + 2] | f.payload[p + 3] << 8);
      const UINT8* c = f.payload + p + 4;
      if (p + 4 + len > f.len) return;
      if (code == 0x02 && len >= 4) {
        pending_[{f.handle, !f.received, id}] = {unsigned(c[0] | c[1] << 8), unsigned(c[2] | c[3] << 8)};
      } else if (code == 0x03 && len >= 8 && (c[4] | c[5] << 8) == 0) {
        // The response goes the other way from its request.
        auto it = pending_.find({f.handle, f.received, id});
        if (it != pending_.end()) {
          const unsigned psm = it->second.first, src = it->second.second, dst = unsigned(c[0] | c[1] << 8);
          // Frames towards the requester carry its source CID, frames
          // towards the responder the destination CID.
          const bool we_requested = f.received;  // a response we received answers our request
          const Key to_requester{f.handle, we_requested, src}, to_responder{f.handle, !we_requested, dst};
          psm_of_[to_requester] = psm_of_[to_responder] = psm;
          if (psm == kPsmAvdtp) avdtp_kind_[to_requester] = avdtp_kind_[to_responder] = avdtp_opened_[f.handle]++;
          pending_.erase(it);
        }
      }
      p += 4 + len;
    }
  }

  std::map<Key, unsigned> psm_of_;
  std::map<Key, UINT16> avdtp_kind_;
  std::map<unsigned, UINT16> avdtp_opened_;
  // Outstanding connection requests: (handle, we sent it, id) -> PSM, source CID.
  std::map<Key, std::pair<unsigned, unsigned>> pending_;
};

}  // namespace kvl::test
