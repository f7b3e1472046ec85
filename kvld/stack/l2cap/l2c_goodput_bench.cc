// Goodput of one L2CAP channel moving 10 MB, in basic and in enhanced
// retransmission mode. Two links of this L2CAP are joined back to back
// (what one sends arrives on the other, each packet completed by the
// controller once delivered); the line is modelled: the bytes the sending
// side puts on its UART (H4 type byte, ACL headers of every controller
// packet, L2CAP framing) at 10 bits per byte. Prints, per line rate, the
// modelled goodput as a fraction of the line rate, and the host time
// L2CAP itself took per megabyte.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/gki/gki.h"
#include "platform/util/byte_stream.h"
#include "stack/btu/btu.h"
#include "stack/l2cap/l2c_int.h"

namespace {

const BD_ADDR kA = {0xA0, 0, 0, 0, 0, 1};
const BD_ADDR kB = {0xB0, 0, 0, 0, 0, 2};
const UINT16 kHA = 1, kHB = 2;
const UINT16 kCtrlData = 1021;  // the controller's ACL data size

struct Pkt {
  UINT16 handle;
  std::vector<UINT8> bytes;
};
std::deque<Pkt> g_air;
UINT64 g_wire_a = 0;  // bytes link A's side put on its UART
UINT64 g_rx_b = 0;    // payload bytes that reached B's user

BOOLEAN lower_send(BT_HDR* p, UINT16) {
  const UINT8* d = bt_hdr_data(p);
  UINT16 handle = UINT16(kvl::ByteReader(d, p->len).u16le() & HCI_HANDLE_MASK);
  std::vector<UINT8> b(d, d + p->len);
  UINT16 acl = UINT16(b.size() - 4);
  kvl::ByteWriter(b.data(), b.size()).skip(2).u16le(acl);  // behind handle and flags
  if (handle == kHA) {
    UINT64 pieces = (acl + kCtrlData - 1) / kCtrlData;
    if (pieces == 0) pieces = 1;
    g_wire_a += acl + pieces * 5;  // per piece: H4 type byte and ACL header
  }
  g_air.push_back({handle, std::move(b)});
  GKI_freebuf(p);
  return TRUE;
}

void data_ind(UINT16, BT_HDR* p) {
  g_rx_b += p->len;
  GKI_freebuf(p);
}
void cfg(UINT16, tL2CAP_CHNL_CFG*) {}
void disc(UINT16, BOOLEAN) {}

void pump() {
  while (!g_air.empty()) {
    Pkt pk = std::move(g_air.front());
    g_air.pop_front();
    UINT16 to = pk.handle == kHA ? kHB : kHA;
    pk.bytes[0] = UINT8(to);
    pk.bytes[1] = UINT8(pk.bytes[1] & 0xF0);
    BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(pk.bytes.size() + BT_HDR_SIZE + 8)));
    p->event = 0x1100;
    p->offset = 8;
    p->len = UINT16(pk.bytes.size());
    p->layer_specific = 0;
    std::memcpy(bt_hdr_data(p), pk.bytes.data(), pk.bytes.size());
    l2c_rcv_acl_data(p);
    UINT8 nc[5] = {1, UINT8(pk.handle), 0, 1, 0};
    l2c_link_process_num_completed_pkts(nc);
  }
}

tL2C_CCB* open_end(tL2C_LCB* p_lcb, UINT8 mode, UINT16 mps) {
  tL2C_CCB* p = l2cu_allocate_ccb(p_lcb, 0);
  p->p_rcb = l2cu_find_rcb_by_psm(0x0011);
  p->chnl_state = CST_OPEN;
  p->config_done = IB_CFG_DONE | OB_CFG_DONE | RECONFIG_FLAG;
  p->peer_cfg.mtu = 4000;
  p->max_rx_mtu = 4000;
  if (mode != L2CAP_FCR_BASIC_MODE) {
    tL2CAP_FCR_SETTINGS f = {mode, 10, 20, 0, 2000, 12000, mps};
    p->our_cfg.fcr = f;
    p->peer_cfg.fcr = f;
    p->tx_mps = mps;
    p->fcrb.max_held_acks = 3;
    p->ertm_info = {mode, L2CAP_FCR_CHAN_OPT_ERTM, 3, 3, 3, 3};
  }
  return p;
}

void run(UINT8 mode, UINT16 sdu_len) {
  l2c_init();
  l2cb.trace_level = 0;
  l2c_lower_send = lower_send;
  btu_cb.hcit_acl_pkt_size = 1700;
  btu_cb.hcit_acl_data_size = 1696;
  l2c_link_processs_num_bufs(8);
  static const tL2CAP_APPL_INFO cb = {nullptr, nullptr, nullptr,  cfg,     cfg,    disc,
                                      nullptr, nullptr, data_ind, nullptr, nullptr};
  L2CA_Register(0x0011, &cb);
  tL2C_LCB* la = l2cu_allocate_lcb(kA, FALSE);
  tL2C_LCB* lb = l2cu_allocate_lcb(kB, FALSE);
  la->handle = kHA;
  lb->handle = kHB;
  la->link_state = lb->link_state = LST_CONNECTED;
  UINT16 mps = UINT16(kCtrlData - 4 - 2 - 2 - 2);  // one I-frame per controller packet
  tL2C_CCB* a = open_end(la, mode, mps);
  tL2C_CCB* b = open_end(lb, mode, mps);
  a->remote_cid = b->local_cid;
  b->remote_cid = a->local_cid;
  g_wire_a = 0;
  g_rx_b = 0;
  const UINT64 total = 10ull * 1024 * 1024;
  UINT64 sent = 0;
  auto t0 = std::chrono::steady_clock::now();
  while (g_rx_b < total) {
    if (sent < total && !a->cong_sent) {
      UINT16 n = UINT16(total - sent < sdu_len ? total - sent : sdu_len);
      BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(n + BT_HDR_SIZE + L2CAP_MIN_OFFSET + 8)));
      if (p) {
        p->offset = L2CAP_MIN_OFFSET;
        p->len = n;
        p->event = 0;
        p->layer_specific = 0;
        std::memset(bt_hdr_data(p), 0x5A, n);
        if (L2CA_DataWrite(a->local_cid, p) != L2CAP_DW_FAILED) sent += n;
      }
    }
    pump();
    if (sent >= total && g_air.empty() && g_rx_b < total) {
      // Let a delayed acknowledgement out.
      btu_process_quick_timer_evt();
      if (g_air.empty()) break;
    }
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const char* name = mode == L2CAP_FCR_BASIC_MODE ? "basic" : "enhanced retransmission";
  for (UINT32 baud : {921600u, 3000000u}) {
    double line_secs = double(g_wire_a) * 10.0 / baud;
    double goodput = double(g_rx_b) * 8.0 / line_secs;
    std::printf("%-24s %7u baud  SDU %4u  delivered %llu of %llu bytes  goodput %.0f bit/s = %.3f of the line rate\n",
                name, baud, sdu_len, (unsigned long long)g_rx_b, (unsigned long long)total, goodput, goodput / baud);
  }
  std::printf("%-24s host time in L2CAP and the joined links: %.3f s for 10 MB (%.1f MB/s)\n", name, secs,
              10.0 / secs);
  l2cu_release_lcb(la);
  l2cu_release_lcb(lb);
}

}  // namespace

int main() {
  GKI_init();
  QSE_Init();
  std::printf("Modelled line: 8N1 UART, controller ACL data size %u, 8 controller buffers.\n", kCtrlData);
  run(L2CAP_FCR_BASIC_MODE, 1000);
  run(L2CAP_FCR_ERTM_MODE, 4000);
  return 0;
}
