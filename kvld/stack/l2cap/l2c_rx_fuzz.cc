// Fuzz target: arbitrary ACL data into L2CAP's receive path on a link
// with an open channel in basic, enhanced-retransmission or streaming
// mode and an enhanced-retransmission fixed channel, with a fake lower
// layer. The device manager is up and knows the link, so a connection
// request passes its security check (PSM 0x0011 without security, 0x0013
// with authentication, which waits) and the channel goes on into
// configuration. After each input every buffer must be back in its pool.
//
// Input: one byte of set-up (bits 0-1 the channel mode: basic, ERTM,
// streaming; bit 2 FCS off; bit 3 ACL header handle forced to the link),
// then records as {word (2 bytes, little-endian), bytes}. The word's top
// two bits choose what the record is, its low 14 bits (mod 1800) how many
// bytes follow:
//   0  a whole ACL packet, given to the receive path as the stack task does;
//   1  an ACL fragment read by the HCI task: joined by the fragment joiner
//      and handed on once its L2CAP packet is complete;
//   2  an event of the link: the first byte chooses it (mod 6) - completed
//      packets (pairs of handle and count follow), link lost (reason byte),
//      link up again (status byte), time passing (quick ticks and seconds),
//      a link lost while the HCI task fills a fragment (what follows is
//      the fragment), and the user writing an SDU on the channel (what
//      follows is the SDU);
//   3  the same as 0.
// After each input every buffer must be back in its pool; the call record
// of the stand-ins is cleared, so nothing grows from one input to the next.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gki/gki.h"
#include "platform/util/byte_stream.h"
#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"
#include "stack/btu/stack_call_record.h"
#include "stack/hci/hcidefs.h"
#include "stack/l2cap/l2c_hci_entry.h"
#include "stack/l2cap/l2c_int.h"
#include "platform/testing/fuzz_packets.h"

namespace {

const BD_ADDR kPeer = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
const UINT16 kHandle = 0x0041;

BOOLEAN lower_send(BT_HDR* p_msg, UINT16) {
  GKI_freebuf(p_msg);
  return TRUE;
}

void free_data(UINT16, BT_HDR* p) { GKI_freebuf(p); }
void cfg_ind(UINT16 cid, tL2CAP_CHNL_CFG* p_cfg) {
  p_cfg->result = 0;
  L2CA_ConfigRsp(cid, p_cfg);
}
void cfg_cfm(UINT16, tL2CAP_CHNL_CFG*) {}
void disc_ind(UINT16 cid, BOOLEAN ack) {
  if (ack) L2CA_DisconnectRsp(cid);
}
void conn_ind(const BD_ADDR bd, UINT16 cid, UINT16, UINT8 id) { L2CA_ConnectRsp(bd, id, cid, 0, 0); }
void fixed_data(const BD_ADDR, BT_HDR* p) { GKI_freebuf(p); }
void fixed_conn(const BD_ADDR, BOOLEAN, UINT16) {}

void setup(UINT8 flags) {
  btm_init();
  btm_cb.trace_level = 0;
  btm_cb.devcb.state = BTM_DEV_STATE_READY;
  l2c_init();
  l2cb.trace_level = 0;
  l2c_lower_send = lower_send;
  btu_cb.hcit_acl_pkt_size = 1700;
  btu_cb.hcit_acl_data_size = 1696;
  l2c_link_processs_num_bufs(8);
  static const tL2CAP_APPL_INFO cb = {conn_ind, nullptr,  nullptr,   cfg_ind, cfg_cfm, disc_ind,
                                      nullptr,  nullptr,  free_data, nullptr, nullptr};
  L2CA_Register(0x0011, &cb);
  L2CA_Register(0x0013, &cb);
  BTM_SetSecurityLevel(FALSE, "", 1, 0, 0x0011, 0, 0);
  BTM_SetSecurityLevel(TRUE, "", 1, 0, 0x0011, 0, 0);
  BTM_SetSecurityLevel(FALSE, "", 2, BTM_SEC_IN_AUTHENTICATE, 0x0013, 0, 0);
  tL2CAP_FIXED_CHNL_REG freg{};
  freg.pL2CA_FixedConn_Cb = fixed_conn;
  freg.pL2CA_FixedData_Cb = fixed_data;
  freg.fixed_chnl_opts = {L2CAP_FCR_ERTM_MODE, 5, 3, 0, 2000, 12000, 670};
  L2CA_RegisterFixedChannel(3, &freg);

  tL2C_LCB* p_lcb = l2cu_allocate_lcb(kPeer, FALSE);
  p_lcb->handle = kHandle;
  p_lcb->link_state = LST_CONNECTED;
  p_lcb->peer_ext_fea = L2CAP_EXTFEA_SUPPORTED_MASK;
  p_lcb->peer_chnl_mask[0] = 0x0A;
  btm_acl_created(kPeer, nullptr, nullptr, kHandle, HCI_ROLE_MASTER);
  // The peer's features and name are in: a peer without simple pairing.
  tBTM_SEC_DEV_REC* p_dev = btm_find_or_alloc_dev(kPeer);
  p_dev->sm4 = BTM_SM4_KNOWN;
  p_dev->sec_flags |= BTM_SEC_NAME_KNOWN;
  tL2C_CCB* p_ccb = l2cu_allocate_ccb(p_lcb, 0);
  p_ccb->p_rcb = l2cu_find_rcb_by_psm(0x0011);
  p_ccb->remote_cid = 0x0040;
  p_ccb->chnl_state = CST_OPEN;
  p_ccb->config_done = IB_CFG_DONE | OB_CFG_DONE | RECONFIG_FLAG;
  static const UINT8 modes[4] = {L2CAP_FCR_BASIC_MODE, L2CAP_FCR_ERTM_MODE, L2CAP_FCR_STREAM_MODE,
                                 L2CAP_FCR_ERTM_MODE};
  UINT8 mode = modes[flags & 3];
  if (mode != L2CAP_FCR_BASIC_MODE) {
    tL2CAP_FCR_SETTINGS f = {mode, 8, 3, 0, 2000, 12000, 600};
    p_ccb->our_cfg.fcr = f;
    p_ccb->peer_cfg.fcr = f;
    p_ccb->tx_mps = 600;
    p_ccb->fcrb.max_held_acks = 2;
    p_ccb->ertm_info = {mode, L2CAP_FCR_CHAN_OPT_ALL_MASK, 3, 3, 3, 3};
  }
  if (flags & 4) p_ccb->fcs_bits = L2CAP_BYPASS_FCS;
}

// Points the ACL header's handle at the link, keeping its flags; nothing
// when the n bytes at d are too short for it.
void aim_at_link(UINT8* d, size_t n) {
  const UINT16 hdr = kvl::ByteReader(d, n).u16le();
  kvl::ByteWriter(d, n).u16le(UINT16((hdr & ~HCI_HANDLE_MASK) | kHandle));
}

BT_HDR* acl_buf(const uint8_t* bytes, size_t n, UINT8 flags) {
  BT_HDR* p = kvl_fuzz::packet_buf(bytes, n, 0x1100);
  if (!p) return nullptr;
  if (flags & 8) aim_at_link(bt_hdr_data(p), p->len);
  return p;
}

// What the HCI task does with one received ACL packet: a buffer of the
// ACL pool takes the header, the joiner looks at it, the payload is read
// into whatever buffer the joiner handed back, and the packet goes on to
// the stack task once its L2CAP packet is complete. lose_link_at_payload
// releases the link while the payload is being read.
void hci_task_fragment(const uint8_t* bytes, size_t n, UINT8 flags, bool lose_link_at_payload) {
  if (n < HCI_DATA_PREAMBLE_SIZE) return;
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getpoolbuf(HCI_ACL_POOL_ID));
  if (!p) return;
  p->event = 0x1100;
  p->offset = 0;
  p->len = HCI_DATA_PREAMBLE_SIZE;
  p->layer_specific = 0;
  std::memcpy(bt_hdr_data(p), bytes, HCI_DATA_PREAMBLE_SIZE);
  UINT8* d = bt_hdr_data(p);
  if (flags & 8) aim_at_link(d, p->len);
  // The payload is what the header announces, as far as the input has it.
  kvl::ByteReader hdr(d, p->len);
  hdr.skip(2);  // handle and flags
  size_t payload = std::min<size_t>(hdr.u16le(), n - HCI_DATA_PREAMBLE_SIZE);
  if (BT_HDR_SIZE + p->offset + p->len + payload > GKI_get_buf_size(p)) {
    GKI_freebuf(p);
    return;
  }
  p = l2cap_link_chk_pkt_start(p);
  if (!p) return;
  if (BT_HDR_SIZE + p->offset + p->len + payload > GKI_get_buf_size(p)) return;  // the joiner keeps it
  if (lose_link_at_payload) l2c_link_hci_disc_comp(kHandle, 0x08);
  std::memcpy(bt_hdr_data(p) + p->len, bytes + HCI_DATA_PREAMBLE_SIZE, payload);
  p->len = UINT16(p->len + payload);
  if (l2cap_link_chk_pkt_end()) l2c_rcv_acl_data(p);
}

void link_event(const uint8_t* bytes, size_t n, UINT8 flags) {
  if (n < 1) return;
  switch (bytes[0] % 6) {
    case 0: {  // completed packets
      UINT8 evt[1 + 4 * 4] = {};
      size_t pairs = std::min<size_t>((n - 1) / 4, 4);
      evt[0] = UINT8(pairs);
      std::memcpy(evt + 1, bytes + 1, pairs * 4);
      l2c_link_process_num_completed_pkts(evt);
      break;
    }
    case 1:  // link lost
      l2c_link_hci_disc_comp(kHandle, n > 1 ? bytes[1] : 0x08);
      break;
    case 2:  // link up (again) after a page
      l2c_link_hci_conn_comp(n > 1 ? bytes[1] : 0, kHandle, kPeer);
      break;
    case 3: {  // time passes
      int ticks = n > 1 ? bytes[1] : 0;
      int secs = n > 2 ? bytes[2] % 130 : 0;
      for (int i = 0; i < ticks; ++i) btu_process_quick_timer_evt();
      for (int i = 0; i < secs; ++i) btu_process_one_sec_tick();
      break;
    }
    case 4:
      hci_task_fragment(bytes + 1, n - 1, flags, true);
      break;
    case 5: {  // the user sends: framing, retransmission and their timers
      BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(n - 1 + BT_HDR_SIZE + L2CAP_MIN_OFFSET)));
      if (!p) break;
      p->offset = L2CAP_MIN_OFFSET;
      p->len = UINT16(n - 1);
      p->event = 0;
      p->layer_specific = 0;
      std::memcpy(bt_hdr_data(p), bytes + 1, n - 1);
      L2CA_DataWrite(L2CAP_BASE_APPL_CID, p);
      break;
    }
  }
}

void teardown() {
  for (auto& l : l2cb.lcb_pool)
    if (l.in_use) l2cu_release_lcb(&l);
  while (void* p = GKI_dequeue(&l2cb.rcv_hold_q)) GKI_freebuf(p);
  btu_stop_timer(&l2cb.rcv_hold_timer);
  btu_hcif_flush_cmd_queue();
  // The stand-ins' record is cleared for every input, so nothing grows.
  stack_call_reset();
  kvl_fuzz::check_pools_returned();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  GKI_init();
  QSE_Init();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  UINT8 flags = data[0];
  setup(flags);
  size_t pos = 1;
  int packets = 0;
  while (pos + 2 <= size && packets < 64) {
    UINT16 word = UINT16(data[pos] | (data[pos + 1] << 8));
    size_t n = size_t(word & 0x3FFF) % 1800;
    UINT8 kind = UINT8(word >> 14);
    pos += 2;
    if (n > size - pos) n = size - pos;
    const uint8_t* bytes = data + pos;
    pos += n;
    packets++;
    if (kind == 1) {
      hci_task_fragment(bytes, n, flags, false);
    } else if (kind == 2) {
      link_event(bytes, n, flags);
    } else if (BT_HDR* p = acl_buf(bytes, n, flags)) {
      l2c_rcv_acl_data(p);
    } else {
      break;
    }
  }
  // Let the channel's timers run.
  for (int i = 0; i < 40; ++i) btu_process_quick_timer_evt();
  for (int i = 0; i < 3; ++i) btu_process_one_sec_tick();
  teardown();
  return 0;
}
