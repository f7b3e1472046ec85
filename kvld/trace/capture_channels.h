// The L2CAP channels of a btsnoop capture, learnt from the connection
// requests and responses it holds, and the protocol decoder each whole
// L2CAP frame goes to (as the layers hand their packets to the trace
// gates in the daemon). Used by the tshark agreement checks and the
// decode benchmark.
#pragma once

#include <algorithm>
#include <deque>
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
    if (psm(f) == kPsmAvdtp && avdtp_kind(f) == 0) learn_avdtp(f);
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
  // channel (0 signalling, 1 media, 2 reporting), as the signalling gave it:
  // an accepted OPEN makes the stream's next channels its media channel
  // and, when its configuration holds reporting, its reporting channel;
  // any other AVDTP channel is a signalling channel.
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
          if (psm == kPsmAvdtp) {
            std::deque<UINT16>& next = avdtp_next_[f.handle];
            const UINT16 kind = next.empty() ? 0 : next.front();
            if (!next.empty()) next.pop_front();
            avdtp_kind_[to_requester] = avdtp_kind_[to_responder] = kind;
          }
          pending_.erase(it);
        }
      }
      p += 4 + len;
    }
  }

  // An AVDTP signal, single packets only: SET CONFIGURATION commands tell
  // which streams report, an accepted OPEN which channels come next.
  void learn_avdtp(const L2capFrame& f) {
    if (f.len < 2 || ((f.payload[0] >> 2) & 3) != 0) return;
    const unsigned msg = f.payload[0] & 3, signal = f.payload[1] & 0x3F, label = f.payload[0] >> 4;
    constexpr unsigned kCommand = 0, kAccept = 2, kSetConfig = 0x03, kOpen = 0x06;
    constexpr UINT8 kReporting = 0x02;
    if (msg == kCommand && signal == kSetConfig && f.len >= 4) {
      bool reports = false;
      for (size_t p = 4; p + 2 <= f.len; p += 2 + f.payload[p + 1]) reports = reports || f.payload[p] == kReporting;
      reporting_[{f.handle, f.received, unsigned(f.payload[2] >> 2)}] = reports;
    } else if (msg == kCommand && signal == kOpen && f.len >= 3) {
      // The answer comes the other way, with the command's label.
      opening_[{f.handle, !f.received, label}] = {f.handle, f.received, unsigned(f.payload[2] >> 2)};
    } else if (msg == kAccept && signal == kOpen) {
      auto it = opening_.find({f.handle, f.received, label});
      if (it == opening_.end()) return;
      std::deque<UINT16>& next = avdtp_next_[f.handle];
      next.push_back(1);
      if (reporting_[it->second]) next.push_back(2);
      opening_.erase(it);
    }
  }

  std::map<Key, unsigned> psm_of_;
  std::map<Key, UINT16> avdtp_kind_;
  // By link: the kinds of the transport channels the accepted OPENs ask
  // for, in the order they open.
  std::map<unsigned, std::deque<UINT16>> avdtp_next_;
  // Whether a stream's configuration holds reporting, by the link, the
  // direction of its SET CONFIGURATION and the acceptor's SEID.
  std::map<Key, bool> reporting_;
  // OPEN commands awaiting their answer, by the link, the answer's
  // direction and the label: their stream, as reporting_ names it.
  std::map<Key, Key> opening_;
  // Outstanding connection requests: (handle, we sent it, id) -> PSM, source CID.
  std::map<Key, std::pair<unsigned, unsigned>> pending_;
};

}  // namespace kvl::test
