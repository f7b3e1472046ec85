/*
 * Runs the L2CAP stack without a controller: packets it sends are caught in a shared list, and
 * made-up peer packets are fed into its receive path. SetUp installs the capture hook, and tests
 * then either take the caught packets and compare them, or let pump carry them between two handles
 * of the same stack, with an optional filter that disturbs the traffic. Four recorder slots stand
 * in for upper layers, logging callbacks and answering them as their flags say. Packet builders
 * and a btsnoop writer complete the set. Buffers come from GKI pools, and TearDown expects all of
 * them back.
 */
#include "stack/l2cap/testing/l2c_test_util.h"
#include "stack/btu/btu_neighbours.h"

#include <cstdio>
#include <cstring>
#include <fstream>

#include "platform/util/byte_stream.h"
#include "stack/btm/btm_int.h"
#include "stack/btm/btm_sec_api.h"
#include "stack/btu/btu.h"
#include "stack/btu/stack_call_record.h"
#include "stack/hci/hcisu.h"
#include "trace/btsnoop_internal.h"
#include "trace/hci_secrets.h"

namespace l2c_test {

namespace {
// Kept at file scope because the send hook is a plain function with no fixture pointer. It
// outlives a test, so SetUp and TearDown both clear it.
std::vector<AclOut> g_sent;

// Takes ownership of the buffer: the bytes are copied into the list, then the buffer is freed, so
// captured packets hold no pool memory.
BOOLEAN capture(BT_HDR* p_msg, UINT16) {
  const UINT8* p = bt_hdr_data(p_msg);
  const UINT16 handle = UINT16(kvl::ByteReader(p, p_msg->len).u16le() & HCI_HANDLE_MASK);  // 0 when too short
  // The transport would cut a long packet; the fake sends it whole.
  Bytes b(p, p + p_msg->len);
  // Makes the ACL length field match the whole packet, less its 4 header bytes: 1000 bytes in all
  // give a length of 996. Anything shorter than 4 bytes has no full header and is left as it is.
  if (b.size() >= 4) kvl::ByteWriter(b.data(), b.size()).skip(2).u16le(UINT16(b.size() - 4));
  g_sent.push_back({handle, b});
  GKI_freebuf(p_msg);
  return TRUE;
}

std::string hexs(const UINT8* p, size_t n) {
  std::string s;
  // Room for a space, two digits and the terminator. Bytes 0x0B and 0x01 become "0b 01"; no bytes
  // give an empty string.
  char t[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(t, sizeof(t), i ? " %02x" : "%02x", p[i]);
    s += t;
  }
  return s;
}

UpperRecorder g_upper[4];

// The stack calls back through bare function pointers that carry no user data, so the slot is a
// template argument and each slot gets its own set of functions.
template <int S>
struct Cb {
  static void connect_ind(const BD_ADDR bd, UINT16 lcid, UINT16 psm, UINT8 id) {
    (void)bd;
    g_upper[S].events.push_back("connect_ind " + std::to_string(lcid) + " " + std::to_string(psm));
    g_upper[S].last_cid = lcid;
    g_upper[S].last_id = id;
    if (g_upper[S].auto_accept) {
      // The response goes out before the configuration request, since a channel must be accepted
      // before it can be configured. ERTM options are passed only when use_ertm is set.
      L2CA_ErtmConnectRsp(bd, id, lcid, L2CAP_CONN_OK, 0, g_upper[S].use_ertm ? &g_upper[S].ertm : nullptr);
      if (g_upper[S].auto_cfg_req) {
        // A local copy is passed, so the stack gets no pointer into the recorder and the stored
        // settings stay the same for later channels.
        tL2CAP_CHNL_CFG c = g_upper[S].cfg_req;
        L2CA_ConfigReq(lcid, &c);
      }
    }
  }
  static void connect_cfm(UINT16 lcid, UINT16 result) {
    g_upper[S].events.push_back("connect_cfm " + std::to_string(lcid) + " " + std::to_string(result));
    g_upper[S].last_cid = lcid;
    if (result == 0 && g_upper[S].auto_cfg_req) {
      tL2CAP_CHNL_CFG c = g_upper[S].cfg_req;
      L2CA_ConfigReq(lcid, &c);
    }
  }
  static void connect_pnd(UINT16 lcid) { g_upper[S].events.push_back("connect_pnd " + std::to_string(lcid)); }
  static void config_ind(UINT16 lcid, tL2CAP_CHNL_CFG* p_cfg) {
    g_upper[S].events.push_back("config_ind " + std::to_string(lcid) + " mtu " +
                                (p_cfg->mtu_present ? std::to_string(p_cfg->mtu) : "-"));
    if (g_upper[S].auto_config) {
      p_cfg->result = L2CAP_CFG_OK;
      L2CA_ConfigRsp(lcid, p_cfg);
    }
  }
  static void config_cfm(UINT16 lcid, tL2CAP_CHNL_CFG* p_cfg) {
    g_upper[S].events.push_back("config_cfm " + std::to_string(lcid) + " " + std::to_string(p_cfg->result));
  }
  static void disc_ind(UINT16 lcid, BOOLEAN ack) {
    g_upper[S].events.push_back("disc_ind " + std::to_string(lcid) + " " + std::to_string(ack));
    if (ack && g_upper[S].auto_disc_rsp) L2CA_DisconnectRsp(lcid);
  }
  static void disc_cfm(UINT16 lcid, UINT16 result) {
    g_upper[S].events.push_back("disc_cfm " + std::to_string(lcid) + " " + std::to_string(result));
  }
  static void qos(const BD_ADDR) { g_upper[S].events.push_back("qos_violation"); }
  // The callback owns the buffer and must free it. The payload is stored twice: in data, in
  // arrival order over all channels, and in rx, sorted by channel id.
  static void data_ind(UINT16 lcid, BT_HDR* p_buf) {
    g_upper[S].data.emplace_back(bt_hdr_data(p_buf), bt_hdr_data(p_buf) + p_buf->len);
    g_upper[S].rx[lcid].push_back(g_upper[S].data.back());
    GKI_freebuf(p_buf);
  }
  static void cong(UINT16 lcid, BOOLEAN c) {
    g_upper[S].events.push_back("congested " + std::to_string(lcid) + " " + std::to_string(c));
  }
  static void tx_cmpl(UINT16, UINT16) {}
  static tL2CAP_APPL_INFO info() {
    return {connect_ind, connect_cfm, connect_pnd, config_ind, config_cfm, disc_ind,
            disc_cfm,    qos,         data_ind,    cong,       tx_cmpl};
  }
};
}  // namespace

// Use slots 0 to 3, the range in which this function and upper() pick the same recorder.
tL2CAP_APPL_INFO upper_cbacks(int slot) {
  switch (slot) {
    case 0: return Cb<0>::info();
    case 1: return Cb<1>::info();
    case 2: return Cb<2>::info();
    default: return Cb<3>::info();
  }
}
UpperRecorder& upper(int slot) { return g_upper[slot & 3]; }
void reset_uppers() {
  for (auto& u : g_upper) u = UpperRecorder();
}

Bytes le16(UINT16 v) {
  Bytes b(2);
  kvl::ByteWriter(b.data(), b.size()).u16le(v);
  return b;
}

// Builds one ACL packet holding one complete L2CAP frame. A 6-byte payload gives 14 bytes: ACL
// length 10, which counts the 4-byte L2CAP header, and L2CAP length 6. The boundary flag sits
// above the 12-bit handle, so handle 0x00B with pb 2 is written as 0x200B.
Bytes acl(UINT16 handle, UINT16 cid, const Bytes& payload, UINT8 pb) {
  Bytes b(8 + payload.size());
  kvl::ByteWriter(b.data(), b.size())
      .u16le(UINT16(handle | (pb << 12)))
      .u16le(UINT16(payload.size() + 4))
      .u16le(UINT16(payload.size()))
      .u16le(cid)
      .bytes(payload.data(), payload.size());
  return b;
}

// The length counts only the data: code 0x0B, id 5 and 8 data bytes start with 0b 05 08 00 and
// make 12 bytes.
Bytes sig(UINT8 code, UINT8 id, const Bytes& data) {
  Bytes b = {code, id};
  auto l = le16(UINT16(data.size()));
  b.insert(b.end(), l.begin(), l.end());
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

std::vector<AclOut>& L2capFixture::sent() { return g_sent; }

void L2capFixture::SetUp() {
  hci_test::StackFixture::SetUp();
  g_sent.clear();
  reset_uppers();
  btm_init();
  l2c_init();
  amp_init();  // the AMP manager starts after L2CAP, as in the stack
  btm_cb.devcb.state = BTM_DEV_STATE_READY;
  // The device manager grants the test services without security.
  UINT8 id = 1;
  for (UINT16 psm : kOpenPsms) {
    // Each PSM is registered once for incoming and once for outgoing connections under the same
    // service id; the next PSM gets the next id.
    BTM_SetSecurityLevel(FALSE, "", id, 0, psm, 0, 0);
    BTM_SetSecurityLevel(TRUE, "", id, 0, psm, 0, 0);
    ++id;
  }
  l2c_lower_send = capture;
  btu_cb.hcit_acl_pkt_size = 1700;
  // The data size is the packet size less the 4-byte ACL header.
  btu_cb.hcit_acl_data_size = 1696;
  l2c_link_processs_num_bufs(8);
  btu_cb.hci_cmd_cb[0].cmd_window = 200;  // the stand-in controller takes every command
}

void L2capFixture::TearDown() {
  // Everything that may hold buffers is let go before the pool check below, which waits until each
  // pool has as many free buffers as it has in total. Releasing something later would show up as a
  // leak.
  for (auto& l : l2cb.lcb_pool)
    if (l.in_use) l2cu_release_lcb(&l);
  while (void* p = GKI_dequeue(&l2cb.rcv_hold_q)) GKI_freebuf(p);
  btu_stop_timer(&l2cb.rcv_hold_timer);
  g_sent.clear();
  held_.clear();
  btu_hcif_flush_cmd_queue();  // the command flow keeps copies of sent commands
  // Commands on their way to the stand-in HCI task are freed there.
  for (UINT8 pool : {0, 1, 2, 3, 4})
    EXPECT_TRUE(kvl_test::wait_for([pool] { return GKI_poolcount(pool) == GKI_poolfreecount(pool); }))
        << "buffers of pool " << int(pool) << " leaked";
  l2c_lower_send = qse_hcisu_send;
  hci_test::StackFixture::TearDown();
}

void L2capFixture::feed(const Bytes& b, UINT8 controller_id) {
  // The 16 extra bytes leave 8 in front of the packet, matching the offset, and 8 behind it. The
  // buffer is handed to the receive path and not freed here.
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(UINT16(b.size() + 16 + BT_HDR_SIZE)));
  ASSERT_NE(nullptr, p);
  p->event = UINT16(0x1100 | controller_id);
  p->offset = 8;
  p->len = UINT16(b.size());
  p->layer_specific = 0;
  std::memcpy(bt_hdr_data(p), b.data(), b.size());
  l2c_rcv_acl_data(p);
}

void L2capFixture::complete_all() {
  // Completions can let the stack send queued packets, which need completing in turn, so rounds
  // repeat until no link has any outstanding. The limit stops traffic that never settles.
  for (int round = 0; round < 1000; ++round) {
    bool any = false;
    for (auto& l : l2cb.lcb_pool) {
      if (!l.in_use || l.sent_not_acked == 0) continue;
      UINT8 nc[5];
      kvl::ByteWriter(nc, sizeof nc).u8(1).u16le(l.handle).u16le(l.sent_not_acked);
      l2c_link_process_num_completed_pkts(nc);
      any = true;
    }
    if (!any) return;
  }
}

// With auto_complete on, packets waiting for controller credit are flushed into the list first.
// The swap leaves the list empty, so each packet is returned once.
std::vector<AclOut> L2capFixture::take_acl() {
  if (auto_complete) complete_all();
  std::vector<AclOut> out;
  out.swap(g_sent);
  return out;
}

std::vector<std::string> L2capFixture::take_sig(UINT16 handle) {
  if (auto_complete) complete_all();
  std::vector<std::string> out;
  std::vector<AclOut> keep;
  for (auto& a : g_sent) {
    // Bytes 6 and 7 are the channel id, low byte first, and 1 is the signalling channel. Matches
    // are returned as hex without the 8 header bytes; other packets stay in the list in their
    // order.
    if (a.handle == handle && a.bytes.size() >= 8 && a.bytes[6] == 1 && a.bytes[7] == 0)
      out.push_back(hexs(a.bytes.data() + 8, a.bytes.size() - 8));
    else
      keep.push_back(a);
  }
  g_sent.swap(keep);
  return out;
}

tL2C_LCB* L2capFixture::connected_link(const BD_ADDR addr, UINT16 handle, UINT32 peer_features, UINT8 peer_fixed_mask) {
  // The device manager knows the peer's name and that it has no simple
  // pairing, so its security check of a service without security grants
  // at once.
  tBTM_SEC_DEV_REC* p_dev = btm_find_or_alloc_dev(addr);
  p_dev->sec_flags |= BTM_SEC_NAME_KNOWN;
  p_dev->sm4 = BTM_SM4_KNOWN;
  EXPECT_TRUE(l2c_link_hci_conn_req(addr));
  l2c_link_hci_conn_comp(0, handle, addr);
  tL2C_LCB* p_lcb = l2cu_find_lcb_by_handle(handle);
  EXPECT_NE(nullptr, p_lcb);
  if (!p_lcb) return nullptr;
  // Our information request is out; the peer answers it.
  std::vector<std::string> s = take_sig(handle);
  // The answer must carry the id of the pending request, so it is read from the link after the
  // request went out, and read again for the second request below.
  UINT8 id = p_lcb->id;
  Bytes data = le16(2);
  auto r = le16(0);
  data.insert(data.end(), r.begin(), r.end());
  // Low byte first: features 0x00000280 are sent as 80 02 00 00.
  for (int i = 0; i < 4; ++i) data.push_back(UINT8(peer_features >> (8 * i)));
  feed(acl(handle, 1, sig(0x0B, id, data)));
  if (peer_features & L2CAP_EXTFEA_FIXED_CHNLS) {
    take_sig(handle);  // our request for the fixed channels
    Bytes mask = le16(3);
    // Two bytes of result 0, then the 8-byte channel mask, of which only the first byte is chosen
    // by the caller.
    mask.insert(mask.end(), {0, 0, peer_fixed_mask, 0, 0, 0, 0, 0, 0, 0});
    feed(acl(handle, 1, sig(0x0B, p_lcb->id, mask)));
  }
  return p_lcb;
}

// Carries packets between the two peers until nothing is left or max_packets have been handled. A
// held packet counts again when it comes round, so the limit also ends a filter that holds
// forever.
size_t L2capFixture::pump(size_t max_packets) {
  size_t moved = 0;
  while (moved < max_packets) {
    if (g_sent.empty()) {
      if (held_.empty()) break;
      g_sent.push_back(held_.front());
      held_.pop_front();
    }
    AclOut a = g_sent.front();
    // Removed before delivery, because feeding the peer can make the stack append replies to this
    // same list.
    g_sent.erase(g_sent.begin());
    ++moved;
    // A handle that belongs to neither peer gets 0xFFFF: its packet is completed but delivered to
    // nobody.
    UINT16 to = a.handle == peer_a_ ? peer_b_ : a.handle == peer_b_ ? peer_a_ : 0xFFFF;
    // The controller completes the packet: its buffer comes back.
    UINT8 nc[5];
    kvl::ByteWriter(nc, sizeof nc).u8(1).u16le(a.handle).u16le(1);
    Action act = air_filter ? air_filter(a, air_index_++) : kDeliver;
    Bytes b = a.bytes;
    // To the other side's handle, the flags kept.
    const UINT16 hdr = kvl::ByteReader(b.data(), b.size()).u16le();
    kvl::ByteWriter(b.data(), b.size()).u16le(UINT16((hdr & ~HCI_HANDLE_MASK) | (to & HCI_HANDLE_MASK)));
    if (act == kHold) {
      // The untouched bytes and the original handle are kept, since the packet is redirected and
      // filtered afresh, with a new index, on its next turn.
      held_.push_back({a.handle, a.bytes});
      l2c_link_process_num_completed_pkts(nc);
      continue;
    }
    // Flips bits in the third byte from the end, which in a frame closing with a 2-byte checksum
    // is the last byte it covers. Packets of 9 bytes or fewer pass unchanged.
    if (act == kCorrupt && b.size() > 9) b[b.size() - 3] ^= 0x5A;
    if (to != 0xFFFF && act != kDrop) {
      feed(b);
      if (act == kDuplicate) feed(b);
    }
    l2c_link_process_num_completed_pkts(nc);
    if (!held_.empty() && act != kHold) {
      // A held packet goes in right after the next one that is not held: with A, B, C queued and A
      // held, the order becomes B, A, C.
      g_sent.insert(g_sent.begin(), held_.front());
      held_.pop_front();
    }
  }
  return moved;
}

void L2capFixture::advance_quick(int ticks) {
  for (int i = 0; i < ticks; ++i) {
    btu_process_quick_timer_evt();
    // Pumping after every tick lets the peer's answers arrive before the next tick can expire a
    // timer.
    pump();
  }
}

void L2capFixture::advance_seconds(int secs) {
  for (int i = 0; i < secs; ++i) {
    btu_process_one_sec_tick();
    pump();
  }
}

void write_acl_btsnoop(const std::string& path, const std::vector<std::pair<bool, Bytes>>& packets,
                       int connected_handle) {
  namespace snoop = kvl::btsnoop;
  std::ofstream f(path, std::ios::binary);
  UINT8 head[snoop::kFileHeaderLen];
  f.write(reinterpret_cast<const char*>(head), std::streamsize(snoop::file_header(head)));
  UINT64 ts = 0x00E03AB44A676000ULL;
  auto record = [&](UINT32 flags, UINT8 type, const Bytes& b) {
    UINT8 rec[snoop::kRecordHeaderLen];
    // Each record is stamped 1000 later than the one before, so the order of the packets shows in
    // their times.
    ts += 1000;
    f.write(reinterpret_cast<const char*>(rec), std::streamsize(snoop::record_header(rec, type, flags, ts, b.size())));
    f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  };
  // A negative handle leaves the connection event out; otherwise it comes first, so a reader of
  // the trace meets the handle before its data.
  if (connected_handle >= 0) {
    // Connection Complete: status 0, the handle, a zero address, ACL, no encryption.
    Bytes evt(13);
    kvl::ByteWriter(evt.data(), evt.size()).u8(0x03).u8(11).u8(0x00).u16le(UINT16(connected_handle)).fill(0, 6).u8(1).u8(0);
    record(snoop::kFlagEvent, HCI_H4_EVT, evt);
  }
  for (const auto& [received, b] : packets) record(received ? snoop::kFlagReceived : snoop::kFlagSent, HCI_H4_ACL, b);
}

}  // namespace l2c_test
