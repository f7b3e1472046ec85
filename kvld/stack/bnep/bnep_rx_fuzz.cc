// Fuzz target of BNEP's receive path on live connections with PAN as its
// upper layer: byte 0 is PAN's roles (bits 0-2), whether a second user is
// connected (bit 3) and the first block's state (bits 4-5: connected,
// waiting for the setup request, setup exchange, connected before);
// byte 1 the first block's UUIDs (bits 0-1 local, 2-3 remote: PANU, NAP,
// GN or 0x1234). Then packets of the first block's channel as {length
// (2 bytes, little-endian), bytes}: control packets, extensions, filter
// sets, setup requests and responses, role changes and frames that PAN
// relays or hands up. What is sent goes to channel ids L2CAP does not know
// and is freed. After each input every buffer must be back in its pool.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gki/gki.h"
#include "platform/kvl_boot_deps.h"
#include "stack/bnep/bnep_int.h"
#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/l2cap/l2c_int.h"
#include "stack/pan/pan_int.h"
#include "stack/sdp/sdp_api.h"
#include "platform/testing/fuzz_packets.h"

namespace {

const BD_ADDR kPeer1 = {0x02, 0, 0, 0, 0, 0x01};
const BD_ADDR kPeer2 = {0x02, 0, 0, 0, 0, 0x02};
const UINT16 kUuids[4] = {0x1115, 0x1116, 0x1117, 0x1234};

void on_data(UINT16, const UINT8*, const UINT8*, UINT16, BT_HDR* p, BOOLEAN, BOOLEAN) {
  volatile UINT8 sink = 0;
  for (UINT16 i = 0; i < p->len; ++i) sink = sink ^ bt_hdr_data(p)[i];
  GKI_freebuf(p);
}
void on_filt(UINT16, BOOLEAN, tBNEP_RESULT, UINT16 len, UINT8* p) {
  volatile UINT8 sink = 0;
  for (UINT16 i = 0; p && i < len; ++i) sink = sink ^ p[i];
}

bool start() {
  GKI_init();
  QSE_Init();
  btm_init();
  btm_cb.trace_level = 0;
  l2c_init();
  l2cb.trace_level = 0;
  sdp_init();
  BNEP_Init();
  PAN_Init();
  tPAN_REGISTER reg{};
  reg.pan_data_buf_ind_cb = on_data;
  reg.pan_pfilt_ind_cb = on_filt;
  reg.pan_mfilt_ind_cb = on_filt;
  PAN_Register(&reg);
  bnep_cb.trace_level = 0;
  pan_cb.trace_level = 0;
  for (UINT16 uuid : kUuids)
    for (BOOLEAN orig : {TRUE, FALSE})
      BTM_SetSecurityLevel(orig, "", UINT8(60 + (uuid & 7)), 0, kvl::bnep::BNEP_PSM, BTM_SEC_PROTO_BNEP, uuid);
  return true;
}

tBNEP_CONN* block(const BD_ADDR peer, UINT16 cid, UINT8 state, UINT8 flags, UINT16 local, UINT16 remote) {
  tBNEP_CONN* b = bnepu_allocate_bcb(peer);
  b->con_state = state;
  b->con_flags = flags;
  b->l2cap_cid = cid;
  b->rem_mtu_size = 1691;
  b->src_uuid.len = b->dst_uuid.len = 2;
  b->src_uuid.uu.uuid16 = local;
  b->dst_uuid.uu.uuid16 = remote;
  return b;
}

void pan_block(const tBNEP_CONN* b) {
  tPAN_CONN* p = pan_allocate_pcb(b->rem_bda, b->handle);
  if (p == nullptr) return;
  p->con_state = PAN_STATE_CONNECTED;
  p->src_uuid = b->src_uuid.uu.uuid16;
  p->dst_uuid = b->dst_uuid.uu.uuid16;
  pan_cb.num_conns++;
  pan_cb.active_role = pan_role_of_uuid(p->src_uuid);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = start();
  (void)started;
  if (size < 2) return 0;
  pan_cb.role = data[0] & 0x07;
  static const UINT8 kStates[4][2] = {{BNEP_STATE_CONNECTED, BNEP_FLAGS_CONN_COMPLETED},
                                      {BNEP_STATE_SEC_CHECKING, 0},
                                      {BNEP_STATE_CONN_SETUP, BNEP_FLAGS_IS_ORIG},
                                      {BNEP_STATE_SEC_CHECKING, BNEP_FLAGS_CONN_COMPLETED}};
  const UINT8* st = kStates[(data[0] >> 4) & 3];
  tBNEP_CONN* b1 = block(kPeer1, 0x0F01, st[0], st[1], kUuids[data[1] & 3], kUuids[(data[1] >> 2) & 3]);
  if (st[0] == BNEP_STATE_CONNECTED) pan_block(b1);
  if (data[0] & 0x08) pan_block(block(kPeer2, 0x0F02, BNEP_STATE_CONNECTED, BNEP_FLAGS_CONN_COMPLETED, 0x1116, 0x1115));
  const UINT16 cid = b1->l2cap_cid;
  kvl_fuzz::for_each_packet(data, size, 2, 1800, [cid](BT_HDR* p, uint16_t) { bnep_data_ind(cid, p); });
  for (tBNEP_CONN& b : bnep_cb.bcb)
    if (b.con_state != BNEP_STATE_IDLE) bnepu_release_bcb(&b);
  for (tPAN_CONN& c : pan_cb.pcb) pan_release_pcb(&c);
  pan_cb.num_conns = 0;
  pan_cb.active_role = 0;
  kvl_fuzz::check_pools_returned();
  return 0;
}
