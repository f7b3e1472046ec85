// Set-up shared by SDP's fuzz targets: the kernel, the device manager,
// L2CAP and SDP started once; a connection block on no channel (what SDP
// sends is refused by L2CAP and freed); the input cut into PDUs as
// {length (2 bytes, little-endian), bytes}; after each input every buffer
// must be back in its pool.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/gki/gki.h"
#include "platform/kvl_boot_deps.h"
#include "stack/btm/btm_int.h"
#include "stack/btu/btu.h"
#include "stack/l2cap/l2c_int.h"
#include "stack/sdp/sdp_int.h"
#include "platform/testing/fuzz_packets.h"


namespace sdp_fuzz {

inline void start() {
  GKI_init();
  QSE_Init();
  btm_init();
  btm_cb.trace_level = 0;
  l2c_init();
  l2cb.trace_level = 0;
  sdp_init();
  sdp_cb.trace_level = 0;
}

inline tSDP_CONN_BLOCK* block(bool client, UINT16 peer_mtu) {
  tSDP_CONN_BLOCK* c = sdpu_allocate_ccb();
  c->conn_phase = SDP_STATE_CONNECTED;
  c->con_flags = client ? SDP_FLAGS_IS_ORIG : 0;
  c->l2cap_cid = 0;
  c->peer_mtu = peer_mtu;
  return c;
}

// Calls feed with each PDU of the input (from pos on) in a buffer.
inline void for_each_pdu(const uint8_t* data, size_t size, size_t pos, const std::function<void(BT_HDR*)>& feed) {
  kvl_fuzz::for_each_packet(data, size, pos, 1700, [&](BT_HDR* p, uint16_t) {
    feed(p);
    GKI_freebuf(p);
  });
}

inline void finish() {
  for (tSDP_CONN_BLOCK& c : sdp_cb.ccb)
    if (c.conn_phase != SDP_STATE_IDLE) sdpu_release_ccb(&c);
  kvl_fuzz::check_pools_returned();
}

}  // namespace sdp_fuzz
