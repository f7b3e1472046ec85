// Test fixture of L2CAP: a fresh kernel and L2CAP, a fake lower layer
// that keeps every ACL packet L2CAP sends, and a simulated air that joins
// two links of this one L2CAP back to back (what one link sends arrives
// on the other), with hooks to drop, duplicate, reorder or corrupt.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "stack/hci/testing/hci_test_util.h"
#include "stack/l2cap/l2c_int.h"

namespace l2c_test {

using Bytes = std::vector<UINT8>;

struct AclOut {
  UINT16 handle;
  Bytes bytes;  // the whole ACL packet, header included
};

// Builds a basic-mode L2CAP packet inside an ACL packet.
Bytes acl(UINT16 handle, UINT16 cid, const Bytes& payload, UINT8 pb = 2);
// A signalling command (code, id, data) on CID 1.
Bytes sig(UINT8 code, UINT8 id, const Bytes& data);
Bytes le16(UINT16 v);

// Services the fixture registers with the device manager's security
// without any security; other PSMs have no security record and are refused.
inline constexpr UINT16 kOpenPsms[] = {0x0011, 0x0019, 0x0021, 0x0061, 0x0101, 0x1001, 0x1003, 0x1005};

class L2capFixture : public hci_test::StackFixture {
 public:
  enum Action { kDeliver, kDrop, kDuplicate, kHold, kCorrupt };

 protected:
  void SetUp() override;
  void TearDown() override;

  // Hands one ACL packet to L2CAP's receive path as the stack task does.
  void feed(const Bytes& acl_packet, UINT8 controller_id = 0);
  // ACL packets sent since the last call, oldest first; taken.
  std::vector<AclOut> take_acl();
  // The signalling commands L2CAP sent on a handle since the last call
  // (each "code id data..." as hex); taken. Other packets are kept.
  std::vector<std::string> take_sig(UINT16 handle);
  // A connected link with its information exchange done: the peer's
  // extended features given, fixed channels those of the mask (signalling
  // only by default).
  tL2C_LCB* connected_link(const BD_ADDR addr, UINT16 handle, UINT32 peer_features = 0xB8,
                           UINT8 peer_fixed_mask = L2CAP_FIXED_CHNL_SIG_BIT);

  // Simulated air between two links: handle a <-> handle b.
  void join(UINT16 a, UINT16 b) {
    peer_a_ = a;
    peer_b_ = b;
  }
  // Chooses what the air does to each packet (index counts packets).
  std::function<Action(const AclOut&, size_t index)> air_filter;
  // Delivers queued packets until the air is quiet (or a bound is hit);
  // held packets are delivered after the next one. Returns packets moved.
  size_t pump(size_t max_packets = 100000);
  // Advances the quick timer list by ticks and the second list by seconds,
  // pumping the air after each step.
  void advance_quick(int ticks);
  void advance_seconds(int secs);

  // The controller completes every packet sent so far.
  void complete_all();
  bool auto_complete = true;  // take_acl and take_sig complete first
  static std::vector<AclOut>& sent();
  UINT16 peer_a_ = 0, peer_b_ = 0;
  size_t air_index_ = 0;
  std::deque<AclOut> held_;
};

// Records the callbacks of one registration.
struct UpperRecorder {
  std::vector<std::string> events;
  std::vector<Bytes> data;  // SDUs received, in order
  UINT16 last_cid = 0;
  UINT8 last_id = 0;
  BOOLEAN auto_accept = TRUE;     // answer connect indications with success
  BOOLEAN auto_config = TRUE;     // answer configuration indications with success
  BOOLEAN auto_disc_rsp = TRUE;   // answer disconnect indications that need it
  std::map<UINT16, std::vector<Bytes>> rx;  // SDUs received per local CID
  // Sent by L2CA_ConfigReq once a channel is connected (either side).
  BOOLEAN auto_cfg_req = FALSE;
  tL2CAP_CHNL_CFG cfg_req{};
  // Given with the acceptance of an incoming channel when set.
  BOOLEAN use_ertm = FALSE;
  tL2CAP_ERTM_PARAMS ertm{};
};
// Writes ACL packets (whole, header included) as a btsnoop capture of
// the host whose packets are not `received`, for reading in tshark; with
// a connected_handle, a Connection Complete for it comes first, so tshark
// finds the packets in that link's session.
void write_acl_btsnoop(const std::string& path, const std::vector<std::pair<bool, Bytes>>& packets,
                       int connected_handle = -1);

// The callback record that feeds recorder r (one of a few slots).
tL2CAP_APPL_INFO upper_cbacks(int slot);
UpperRecorder& upper(int slot);
void reset_uppers();

}  // namespace l2c_test
