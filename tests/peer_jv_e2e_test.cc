// The JV socket module between two whole stacks (kvl_stack_peer on one
// simulated air), driven through the test console's jv_ commands:
// RFCOMM sockets with a two-session server, L2CAP sockets with the PSM
// rules, raw SDP records published by one side and discovered by the
// other. Data of 1 byte to above each MTU goes each way and arrives
// intact; each side reads in a thread of its own, never the stack task.
// Every test checks the simulator's violation counters, and every
// RFCOMM, L2CAP and SDP packet of both captures decodes in tshark with
// none malformed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "trace/testing/btsnoop_test_util.h"
#include "trace/testing/tshark_test_util.h"
#include "two_peers.h"

namespace {

using kvl_peer::StackPeer;
using kvl_peer::word;
using std::chrono::seconds;

// FNV-1a of a sequence of streams, each byte i of one being (i * 7 + (i >> 8)) & 0xFF.
struct Sum {
  unsigned h = 2166136261u;
  unsigned long total = 0;
  void add(unsigned long n) {
    for (unsigned long i = 0; i < n; ++i) h = (h ^ unsigned((i * 7 + (i >> 8)) & 0xFF)) * 16777619u;
    total += n;
  }
  std::string text() const {
    char b[12];
    std::snprintf(b, sizeof b, "%08x", h);
    return std::to_string(total) + " " + b;
  }
};

// What a capture shows of the data of dynamic L2CAP channels (CID 0x40
// up) that the capturing host received: payload bytes of L2CAP frames,
// or of RFCOMM UIH frames on data DLCIs (not the multiplexer's). Only the
// first fragment of a frame is read: it holds the length fields.
struct AirCount {
  unsigned long bytes = 0;
  unsigned disc_rsp_sent = 0;  // L2CAP Disconnection Responses the host sent
};
AirCount air_count(const std::string& path, bool rfcomm) {
  AirCount n;
  for (const kvl::test::SnoopRecord& r : kvl::test::parse_snoop(kvl::test::read_file(path)).records) {
    const std::vector<UINT8>& d = r.data;
    if (d.size() < 9 || d[0] != 0x02 || ((d[2] >> 4) & 0x3) != 0x2) continue;  // an ACL start fragment
    const unsigned l2c_len = d[5] | d[6] << 8, cid = d[7] | d[8] << 8;
    const bool received = (r.flags & 1) != 0;
    if (cid == 0x0001 && !received && d.size() > 9 && d[9] == 0x07) ++n.disc_rsp_sent;
    if (cid < 0x0040 || !received) continue;
    if (!rfcomm) {
      n.bytes += l2c_len;
      continue;
    }
    if (d.size() < 12 || (d[9] >> 2) == 0 || (d[10] & 0xEF) != 0xEF) continue;  // UIH on a data DLCI
    unsigned len = d[11] >> 1;
    if (!(d[11] & 1) && d.size() > 12) len |= unsigned(d[12]) << 7;
    n.bytes += len;
  }
  return n;
}

class PeerJvE2e : public kvl_peer::CapturedPeers {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartConnectable());
    for (StackPeer* p : {a_.get(), b_.get()}) {
      ASSERT_TRUE(p->Ok("jv_enable")) << diag();
      ASSERT_EQ("jv enable 0", p->WaitEvent("jv enable")) << diag();
    }
  }
  // Waits for the receive count of a socket to reach sum's total; its last line.
  std::string wait_rx(StackPeer* p, const std::string& kind, const std::string& h, const Sum& sum) {
    std::string last;
    while (word(last, 4) != std::to_string(sum.total)) {
      last = p->WaitEvent("jv rx " + kind + " " + h + " ", seconds(60));
      if (last.empty()) return "timed out at " + last;
    }
    return last.substr(std::string("jv rx " + kind + " " + h + " ").size());
  }
  // Sizes of 1 byte to above the MTU, each way; counts go on from rx_a, rx_b.
  void exchange(const std::string& kind, const std::string& ha, const std::string& hb, unsigned mtu, Sum* at_a,
                Sum* at_b) {
    for (unsigned long n : {1ul, mtu - 1ul, mtu + 0ul, mtu + 1ul, 3ul * mtu + 17}) {
      SCOPED_TRACE(kind + " " + std::to_string(n));
      ASSERT_TRUE(a_->Ok("jv_write " + kind + " " + ha + " " + std::to_string(n))) << diag();
      at_b->add(n);
      EXPECT_EQ("jv sent " + kind + " " + ha + " " + std::to_string(n), a_->WaitEvent("jv sent " + kind)) << diag();
      EXPECT_EQ(at_b->text(), wait_rx(b_.get(), kind, hb, *at_b)) << diag();
      ASSERT_TRUE(b_->Ok("jv_write " + kind + " " + hb + " " + std::to_string(n))) << diag();
      at_a->add(n);
      EXPECT_EQ(at_a->text(), wait_rx(a_.get(), kind, ha, *at_a)) << diag();
    }
  }
  // Both consoles stopped: their event lists then hold every event they
  // ever had (check_captures stops them again, which they have).
  void stop_both() {
    ASSERT_TRUE(a_->Stop()) << diag();
    ASSERT_TRUE(b_->Stop()) << diag();
  }
  static size_t count(StackPeer* p, const std::string& prefix) {
    size_t n = 0;
    for (const std::string& e : p->Events()) n += e.rfind(prefix, 0) == 0;
    return n;
  }
  // Stops both sides and reads both captures: every packet of the
  // protocols given decodes, none malformed; returns the frames per capture.
  void check_captures(const std::string& filter, size_t min_frames) {
    for (size_t c : {0, 1}) {
      auto st = sim_->Status(c);
      EXPECT_EQ("0", st["wake_violations"]) << c;
      EXPECT_EQ("0", st["credit_violations"]) << c;
    }
    EXPECT_FALSE(count(a_.get(), "jv read_async") || count(b_.get(), "jv read_async")) << "a read reported late";
    EXPECT_TRUE(a_->Stop()) << diag();
    EXPECT_TRUE(b_->Stop()) << diag();
    a_.reset();
    b_.reset();
    EXPECT_EQ("", sim_->Violations()) << "host faults the simulator counted";
    sim_->Stop();
    sim_.reset();
    if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
    for (int i : {0, 1}) {
      SCOPED_TRACE(cap(i));
      std::string f = kvl::test::run("tshark -r '" + cap(i) + "' -Y '" + filter + "' -T fields -e frame.number 2>/dev/null");
      size_t frames = 0;
      for (const std::string& l : kvl::test::split(f, '\n')) frames += !l.empty();
      EXPECT_GE(frames, min_frames);
      EXPECT_EQ("", kvl::test::capture_faults(cap(i)));
    }
  }
};

TEST_F(PeerJvE2e, RfcommTwoSessionServerDataCongestionAndClose) {
  // A server only on a channel the module allocated.
  ASSERT_TRUE(b_->Ok("jv_rfc_server 9 2")) << diag();
  EXPECT_EQ("jv rfc start 1 0x0 0", b_->WaitEvent("jv rfc start")) << diag();
  ASSERT_TRUE(b_->Ok("jv_get_scn")) << diag();
  std::string scn = word(b_->WaitEvent("jv scn"), 2);
  ASSERT_NE("0", scn) << diag();
  // max_session 5 counts 2.
  ASSERT_TRUE(b_->Ok("jv_rfc_server " + scn + " 5")) << diag();
  EXPECT_EQ("jv rfc start 0 0x1 52", b_->WaitEvent("jv rfc start")) << diag();
  std::string port;
  ASSERT_TRUE(b_->Ok("jv_try rfc_port 0x101", &port));
  EXPECT_EQ("65535", port) << "one listener before the first connection";

  ASSERT_TRUE(a_->Ok("jv_rfc_connect " + kAddrB + " " + scn)) << diag();
  EXPECT_EQ("jv rfc cl_init 0 0x1 52", a_->WaitEvent("jv rfc cl_init")) << diag();
  EXPECT_EQ("jv rfc open 0 0x1 " + kAddrB, a_->WaitEvent("jv rfc open", seconds(60))) << diag();
  EXPECT_EQ("jv rfc open 0 0x1 " + kAddrA, b_->WaitEvent("jv rfc open", seconds(60))) << diag();
  // The first connection made the server listen with its second slot.
  ASSERT_TRUE(b_->Ok("jv_try rfc_port 0x101", &port));
  EXPECT_NE("65535", port) << diag();

  Sum at_a, at_b;
  ASSERT_NO_FATAL_FAILURE(exchange("rfc", "0x1", "0x1", 990, &at_a, &at_b));

  // A congested write: B stops reading, A's port runs out of room and
  // reports congestion; a write then fails with nothing sent; once B
  // reads again every byte arrives in order.
  ASSERT_TRUE(b_->Ok("jv_hold rfc 0x1 1")) << diag();
  const unsigned long big = 120000;
  ASSERT_TRUE(a_->Ok("jv_write rfc 0x1 " + std::to_string(big))) << diag();
  EXPECT_EQ("jv rfc cong 0x1 1", a_->WaitEvent("jv rfc cong", seconds(60))) << diag();
  EXPECT_EQ("jv rfc write 1 0x1 0 1", a_->WaitEvent("jv rfc write 1 ", seconds(60))) << diag();
  ASSERT_TRUE(b_->Ok("jv_hold rfc 0x1 0")) << diag();
  EXPECT_EQ("jv rfc cong 0x1 0", a_->WaitEvent("jv rfc cong", seconds(60))) << diag();
  EXPECT_EQ("jv sent rfc 0x1 " + std::to_string(big), a_->WaitEvent("jv sent rfc", seconds(60))) << diag();
  at_b.add(big);
  EXPECT_EQ(at_b.text(), wait_rx(b_.get(), "rfc", "0x1", at_b)) << diag();

  // Handles the checks refuse: slot 2, block 31, a block not in use.
  for (const char* h : {"0x201", "0x1f", "0x5"}) {
    std::string r;
    ASSERT_TRUE(a_->Ok(std::string("jv_try rfc_write ") + h, &r));
    EXPECT_EQ("1", r) << h;
    ASSERT_TRUE(a_->Ok(std::string("jv_try rfc_close ") + h, &r));
    EXPECT_EQ("1", r) << h;
    ASSERT_TRUE(a_->Ok(std::string("jv_try rfc_read ") + h, &r));
    EXPECT_EQ("1", r) << h;
  }

  // A closes: one close event each side, A's from its own close (async
  // 0), B's from the peer (async 1); B's spare listener is then the
  // closed connection's port, which goes.
  ASSERT_TRUE(a_->Ok("jv_close rfc 0x1")) << diag();
  EXPECT_EQ("jv rfc close 1 19 0x1 0", a_->WaitEvent("jv rfc close", seconds(30))) << diag();
  EXPECT_EQ("jv rfc close 0 19 0x1 1", b_->WaitEvent("jv rfc close", seconds(30))) << diag();
  // (No second close on either side: counted once both have stopped, below.)
  ASSERT_TRUE(b_->Ok("jv_try rfc_port 0x1", &port));
  EXPECT_EQ("65535", port) << "the spare listener was removed";
  ASSERT_TRUE(b_->Ok("jv_try rfc_port 0x101", &port));
  EXPECT_NE("65535", port) << diag();

  // The next client lands on the second slot; a listener comes back in the first.
  ASSERT_TRUE(a_->Ok("jv_rfc_connect " + kAddrB + " " + scn)) << diag();
  EXPECT_EQ("jv rfc open 0 0x1 " + kAddrB, a_->WaitEvent("jv rfc open", seconds(60))) << diag();
  EXPECT_EQ("jv rfc open 0 0x101 " + kAddrA, b_->WaitEvent("jv rfc open", seconds(60))) << diag();
  ASSERT_TRUE(b_->Ok("jv_try rfc_port 0x1", &port));
  EXPECT_NE("65535", port) << diag();
  Sum b2;
  ASSERT_TRUE(a_->Ok("jv_write rfc 0x1 2000")) << diag();
  b2.add(2000);
  EXPECT_EQ(b2.text(), wait_rx(b_.get(), "rfc", "0x101", b2)) << diag();

  // Stopping the server frees the block and closes its connection.
  ASSERT_TRUE(b_->Ok("jv_stop rfc " + scn)) << diag();
  EXPECT_EQ("jv rfc close 0 0 0x1 0", b_->WaitEvent("jv rfc close", seconds(30))) << diag();
  EXPECT_EQ("1 ", a_->WaitEvent("jv rfc close", seconds(30)).substr(13, 2)) << diag();

  // Socket ids: thirteen servers take security ids 52 to 64, a fourteenth fails.
  for (int i = 0; i < 14; ++i) ASSERT_TRUE(b_->Ok("jv_get_scn")) << diag();
  std::vector<std::string> scns;
  for (int i = 0; i < 14; ++i) scns.push_back(word(b_->WaitEvent("jv scn"), 2));
  for (const std::string& s : scns) ASSERT_TRUE(b_->Ok("jv_rfc_server " + s)) << diag();
  for (int i = 0; i < 13; ++i) EXPECT_EQ(std::to_string(52 + i), word(b_->WaitEvent("jv rfc start"), 5)) << i;
  EXPECT_EQ("jv rfc start 1 0x0 0", b_->WaitEvent("jv rfc start")) << diag();
  // Every event either side had is in once both have stopped: one close
  // each for A's close, one each for the server's stop.
  ASSERT_NO_FATAL_FAILURE(stop_both());
  EXPECT_EQ(2u, count(a_.get(), "jv rfc close")) << "a second close";
  EXPECT_EQ(2u, count(b_.get(), "jv rfc close")) << "a second close";
  check_captures("btrfcomm", 60);
}

TEST_F(PeerJvE2e, L2capPsmRulesDataCongestionAndClose) {
  // The A/V module holds PSM 0x19 on A; reserved and malformed PSMs are
  // always refused; all before any connection.
  ASSERT_TRUE(a_->Ok("jv_sys_reg 18")) << diag();
  for (const char* psm : {"0x0019", "0x0001", "0x0003", "0x0002", "0x0101"}) {
    ASSERT_TRUE(a_->Ok("jv_l2c_connect " + kAddrB + " " + psm)) << diag();
    EXPECT_EQ("jv l2c cl_init 1 0xffff 0", a_->WaitEvent("jv l2c cl_init")) << psm << diag();
  }
  // A server only on a PSM the module handed out.
  ASSERT_TRUE(b_->Ok("jv_l2c_server 0x1001")) << diag();
  EXPECT_EQ("jv l2c start 1 0xffff 0", b_->WaitEvent("jv l2c start")) << diag();
  std::string psm;
  ASSERT_TRUE(b_->Ok("jv_get_psm", &psm)) << diag();
  ASSERT_TRUE(b_->Ok("jv_l2c_server " + psm + " 672")) << diag();
  std::string start = b_->WaitEvent("jv l2c start");
  ASSERT_EQ("jv l2c start 0", start.substr(0, 14)) << diag();
  EXPECT_EQ("52", word(start, 5));
  std::string hb = word(start, 4);

  ASSERT_TRUE(a_->Ok("jv_l2c_connect " + kAddrB + " " + psm + " 672")) << diag();
  std::string init = a_->WaitEvent("jv l2c cl_init");
  ASSERT_EQ("jv l2c cl_init 0", init.substr(0, 16)) << diag();
  EXPECT_EQ("52", word(init, 5)) << "the refused connects gave their ids back";
  std::string ha = word(init, 4);
  EXPECT_EQ("jv l2c open 0 " + ha + " " + kAddrB + " 672", a_->WaitEvent("jv l2c open", seconds(60))) << diag();
  EXPECT_EQ("jv l2c open 0 " + hb + " " + kAddrA + " 672", b_->WaitEvent("jv l2c open", seconds(60))) << diag();

  Sum at_a, at_b;
  ASSERT_NO_FATAL_FAILURE(exchange("l2c", ha, hb, 672, &at_a, &at_b));

  // A large stream congests A's channel: a write then fails with nothing
  // sent, and the stream resumes once the channel clears.
  const unsigned long big = 200000;
  ASSERT_TRUE(a_->Ok("jv_write l2c " + ha + " " + std::to_string(big))) << diag();
  EXPECT_EQ("jv l2c cong " + ha + " 1", a_->WaitEvent("jv l2c cong", seconds(60))) << diag();
  EXPECT_EQ("jv l2c write 1 " + ha + " 0 1", a_->WaitEvent("jv l2c write 1 ", seconds(60))) << diag();
  EXPECT_EQ("jv sent l2c " + ha + " " + std::to_string(big), a_->WaitEvent("jv sent l2c", seconds(90))) << diag();
  at_b.add(big);
  EXPECT_EQ(at_b.text(), wait_rx(b_.get(), "l2c", hb, at_b)) << diag();

  // Receive reads the first bytes and drops the rest of what is queued.
  ASSERT_TRUE(b_->Ok("jv_hold l2c " + hb + " 1")) << diag();
  ASSERT_TRUE(a_->Ok("jv_write l2c " + ha + " 2016")) << diag();
  EXPECT_EQ("jv sent l2c " + ha + " 2016", a_->WaitEvent("jv sent l2c")) << diag();
  std::string r;
  EXPECT_TRUE(kvl_test::wait_for([&] { return b_->Ok("jv_try l2c_ready " + hb, &r) && r == "0 2016"; })) << r;
  ASSERT_TRUE(b_->Ok("jv_receive " + hb + " 10", &r)) << diag();
  EXPECT_EQ("0 0", r);
  EXPECT_EQ("jv l2c receive 0 " + hb + " 10", b_->WaitEvent("jv l2c receive")) << diag();
  ASSERT_TRUE(b_->Ok("jv_hold l2c " + hb + " 0")) << diag();

  ASSERT_TRUE(a_->Ok("jv_try l2c_write 8", &r));
  EXPECT_EQ("1", r);
  ASSERT_TRUE(a_->Ok("jv_try l2c_close 7", &r));
  EXPECT_EQ("1", r);

  // A closes: once each side.
  ASSERT_TRUE(a_->Ok("jv_close l2c " + ha)) << diag();
  EXPECT_EQ("jv l2c close 0 " + ha + " 0", a_->WaitEvent("jv l2c close", seconds(30))) << diag();
  EXPECT_EQ("jv l2c close 0 " + hb + " 1", b_->WaitEvent("jv l2c close", seconds(30))) << diag();
  // (No second close on either side: counted once both have stopped, below.)
  ASSERT_TRUE(a_->Ok("jv_try l2c_write " + ha, &r));
  EXPECT_EQ("1", r) << "a closed socket's handle is refused";

  // A server stopped by its PSM.
  ASSERT_TRUE(b_->Ok("jv_l2c_server " + psm + " 672")) << diag();
  start = b_->WaitEvent("jv l2c start");
  ASSERT_EQ("jv l2c start 0", start.substr(0, 14)) << diag();
  ASSERT_TRUE(b_->Ok("jv_stop l2c " + psm)) << diag();
  EXPECT_EQ("jv l2c close 0 " + word(start, 4) + " 0", b_->WaitEvent("jv l2c close", seconds(30))) << diag();
  // Every event either side had is in once both have stopped: one close
  // each for A's close, and B's for the server's stop.
  ASSERT_NO_FATAL_FAILURE(stop_both());
  EXPECT_EQ(1u, count(a_.get(), "jv l2c close")) << "a second close";
  EXPECT_EQ(2u, count(b_.get(), "jv l2c close")) << "a second close";
  check_captures("btl2cap", 100);
}

TEST_F(PeerJvE2e, RawRecordsDiscoveryAndResults) {
  // B publishes a serial-port record from raw data elements: the class
  // list, an RFCOMM protocol list on channel 5 and a name.
  const std::string cls = "3503191101", proto = "350c350319010035051900030805", name = "25094a5620746573742031";
  ASSERT_TRUE(b_->Ok("jv_rec_create 0x0001:" + cls + " 0x0004:" + proto + " 0x0100:" + name)) << diag();
  EXPECT_EQ("jv rec create 0 1", b_->WaitEvent("jv rec create")) << diag();
  // Add: one whole element; an element longer than its buffer and id 0 are refused.
  ASSERT_TRUE(b_->Ok("jv_rec_add 1 0x0101:2503616263")) << diag();
  EXPECT_EQ("jv rec add 0 1", b_->WaitEvent("jv rec add")) << diag();
  ASSERT_TRUE(b_->Ok("jv_rec_add 1 0x0102:25056162")) << diag();
  EXPECT_EQ("jv rec add 1 1", b_->WaitEvent("jv rec add")) << diag();
  ASSERT_TRUE(b_->Ok("jv_rec_add 1 0x0000:0801")) << diag();
  EXPECT_EQ("jv rec add 1 1", b_->WaitEvent("jv rec add")) << diag();
  ASSERT_TRUE(b_->Ok("jv_rec_update 1 0x0200:090101")) << diag();
  EXPECT_EQ("jv rec update 0 1", b_->WaitEvent("jv rec update")) << diag();
  ASSERT_TRUE(b_->Ok("jv_rec_update 7 0x0200:090101")) << diag();
  EXPECT_EQ("jv rec update 1 7", b_->WaitEvent("jv rec update")) << diag();
  ASSERT_TRUE(b_->Ok("jv_rec_del_attr 1 0x0200")) << diag();
  EXPECT_EQ("jv rec del_attr 0 1", b_->WaitEvent("jv rec del_attr")) << diag();
  ASSERT_TRUE(b_->Ok("jv_rec_del_attr 1 0x0200")) << diag();
  EXPECT_EQ("jv rec del_attr 1 1", b_->WaitEvent("jv rec del_attr")) << diag();
  std::string rec;
  ASSERT_TRUE(b_->Ok("jv_try read_record 1", &rec)) << diag();
  // The record as the server gives it: handle, class list, protocols, name, description.
  EXPECT_NE(std::string::npos, rec.find("0900013503191101" "090004" + proto + "09010025094a5620746573742031"
                                        "09010125036162" "63"))
      << rec;

  // A discovers it.
  ASSERT_TRUE(a_->Ok("jv_cancel")) << diag();
  EXPECT_EQ("jv cancel 0", a_->WaitEvent("jv cancel")) << "cancel while idle answers at once";
  ASSERT_TRUE(a_->Ok("jv_discover " + kAddrB + " 0x1101")) << diag();
  ASSERT_TRUE(a_->Ok("jv_discover " + kAddrB + " 0x1101")) << diag();
  EXPECT_EQ("jv disc 2", a_->WaitEvent("jv disc")) << "busy while one runs";
  EXPECT_EQ("jv disc 0", a_->WaitEvent("jv disc", seconds(60))) << diag();

  std::string lens;
  ASSERT_TRUE(a_->Ok("jv_services_len 1 4", &lens)) << diag();
  EXPECT_EQ("jv services_len 1", a_->WaitEvent("jv services_len")) << diag();
  std::vector<std::string> l = kvl::test::split(lens, ',');
  ASSERT_EQ(5u, l.size()) << lens;
  EXPECT_EQ("61166", l[1]) << "nothing written past the one record";
  const unsigned full = std::stoul(l[0]);
  ASSERT_TRUE(a_->Ok("jv_services_len 0 0", &lens)) << diag();
  EXPECT_EQ("61166", lens) << "a length array with no room is left alone";
  EXPECT_EQ("jv services_len 0", a_->WaitEvent("jv services_len")) << diag();
  ASSERT_TRUE(a_->Ok("jv_services_len 0 4", &lens)) << diag();
  EXPECT_EQ("jv services_len 1", a_->WaitEvent("jv services_len")) << diag();
  const unsigned value = std::stoul(kvl::test::split(lens, ',')[0]);
  EXPECT_EQ(full, value + 2) << "a sequence below 256 bytes has a 2-byte header";
  std::string all;
  ASSERT_TRUE(a_->Ok("jv_results 1", &all)) << diag();
  EXPECT_EQ("jv services_len 1", a_->WaitEvent("jv services_len")) << diag();
  ASSERT_EQ("1 ", all.substr(0, 2)) << all;
  const std::string element = all.substr(2);
  EXPECT_EQ(2u * full, element.size());
  EXPECT_NE(std::string::npos, element.find(proto)) << element;
  ASSERT_TRUE(a_->Ok("jv_results 0", &all)) << diag();
  EXPECT_EQ("jv services_len 1", a_->WaitEvent("jv services_len")) << diag();
  EXPECT_EQ("1 " + element.substr(4), all) << "without the header, the value alone";

  // Select: the result is the value, never more than the caller's room.
  ASSERT_TRUE(a_->Ok("jv_select 0x1101")) << diag();
  EXPECT_EQ("jv sel " + kAddrB + " " + std::to_string(value), a_->WaitEvent("jv sel")) << diag();
  std::string res;
  ASSERT_TRUE(a_->Ok("jv_result 4000", &res)) << diag();
  EXPECT_EQ(std::to_string(value) + " " + element.substr(4), res);
  ASSERT_TRUE(a_->Ok("jv_result 5", &res)) << diag();
  EXPECT_EQ("5 " + element.substr(4, 10), res);
  ASSERT_TRUE(a_->Ok("jv_select 0x1105")) << diag();
  EXPECT_EQ("jv sel 00:00:00:00:00:00 0", a_->WaitEvent("jv sel")) << diag();
  ASSERT_TRUE(a_->Ok("jv_result 100", &res)) << diag();
  EXPECT_EQ("-1 -", res);

  // A cancel while a discovery runs is answered by the discovery's end,
  // and the next discovery is not busy.
  ASSERT_TRUE(a_->Ok("jv_discover " + kAddrB + " 0x1101")) << diag();
  ASSERT_TRUE(a_->Ok("jv_cancel")) << diag();
  EXPECT_EQ("jv cancel 0", a_->WaitEvent("jv cancel", seconds(60))) << diag();
  ASSERT_TRUE(a_->Ok("jv_discover " + kAddrB + " 0x1101")) << diag();
  EXPECT_EQ("jv disc 0", a_->WaitEvent("jv disc", seconds(60))) << diag();
  // (The cancelled discovery gives no completion of its own: counted once
  // both have stopped, below.)

  // Deleted, the record is gone from B's server: a new discovery finds none.
  // A delete reports nothing; the attribute delete posted after it runs
  // after it on the stack task, so its answer says the record is gone.
  ASSERT_TRUE(b_->Ok("jv_rec_delete 1")) << diag();
  ASSERT_TRUE(b_->Ok("jv_rec_del_attr 1 0x0100")) << diag();
  EXPECT_EQ("jv rec del_attr 1 1", b_->WaitEvent("jv rec del_attr")) << diag();
  ASSERT_TRUE(b_->Ok("jv_try read_record 1", &rec)) << diag();
  EXPECT_EQ("-1", rec);
  ASSERT_TRUE(a_->Ok("jv_discover " + kAddrB + " 0x1101")) << diag();
  EXPECT_EQ("jv disc", a_->WaitEvent("jv disc", seconds(60)).substr(0, 7)) << diag();
  ASSERT_TRUE(a_->Ok("jv_services_len 1 4", &lens)) << diag();
  EXPECT_EQ("jv services_len -1", a_->WaitEvent("jv services_len")) << diag();

  // The record limit: SDP's twenty records, one of them the daemon's
  // own; the refused create leaves nothing behind, so a deleted record's
  // place is taken again.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(b_->Ok("jv_rec_create 0x0100:" + name)) << diag();
  for (int i = 0; i < 19; ++i) EXPECT_EQ("jv rec create 0 " + std::to_string(i + 1), b_->WaitEvent("jv rec create"));
  EXPECT_EQ("jv rec create 1 0", b_->WaitEvent("jv rec create")) << diag();
  ASSERT_TRUE(b_->Ok("jv_rec_delete 5")) << diag();
  ASSERT_TRUE(b_->Ok("jv_rec_create 0x0100:" + name)) << diag();
  EXPECT_EQ("jv rec create 0 5", b_->WaitEvent("jv rec create")) << diag();
  ASSERT_TRUE(b_->Ok("jv_rec_create 0x0100:" + name)) << diag();
  EXPECT_EQ("jv rec create 1 0", b_->WaitEvent("jv rec create")) << diag();
  // Every event A had is in once both have stopped: the busy answer, the
  // completions of the discovery before the cancel and of the one after
  // it, and the one that found no record; none of the cancelled one's.
  ASSERT_NO_FATAL_FAILURE(stop_both());
  EXPECT_EQ(4u, count(a_.get(), "jv disc ")) << "the cancelled discovery gave a completion of its own";
  check_captures("btsdp", 4);
}

// A socket closed while what it wrote is still on its way, to a peer
// that is not reading yet: every byte the writer was told was accepted
// crosses the air, and every byte that arrived is read before the
// reader hears of the close. RFCOMM: the writer's port still holds data
// (the peer gives no credits) when it closes. L2CAP: the whole stream
// waits in the reader's queue when the peer's close arrives; a reader
// that never reads it still hears of the close, once the socket has
// waited its bound for reads (then what it left is dropped).
class PeerJvCloseE2e : public PeerJvE2e {
 protected:
  struct Case {
    std::string kind;
    unsigned long bytes;  // what A asks to write
    bool never_read = false;
  };
  void close_keeps_every_byte(const Case& c) {
    // The captures count what crossed: every channel stays on BR/EDR.
    ASSERT_NO_FATAL_FAILURE(KeepChannelsOnBrEdr());
    std::string ha, hb;
    if (c.kind == "rfc") {
      ASSERT_TRUE(b_->Ok("jv_get_scn")) << diag();
      std::string scn = word(b_->WaitEvent("jv scn"), 2);
      ASSERT_TRUE(b_->Ok("jv_rfc_server " + scn)) << diag();
      ASSERT_EQ("jv rfc start 0", b_->WaitEvent("jv rfc start").substr(0, 14)) << diag();
      ASSERT_TRUE(a_->Ok("jv_rfc_connect " + kAddrB + " " + scn)) << diag();
      ha = word(a_->WaitEvent("jv rfc open", seconds(60)), 4);
      hb = word(b_->WaitEvent("jv rfc open", seconds(60)), 4);
    } else {
      std::string psm;
      ASSERT_TRUE(b_->Ok("jv_get_psm", &psm)) << diag();
      ASSERT_TRUE(b_->Ok("jv_l2c_server " + psm + " 672")) << diag();
      hb = word(b_->WaitEvent("jv l2c start"), 4);
      ASSERT_TRUE(a_->Ok("jv_l2c_connect " + kAddrB + " " + psm + " 672")) << diag();
      ha = word(a_->WaitEvent("jv l2c cl_init"), 4);
      ASSERT_EQ("jv l2c open 0 " + ha, a_->WaitEvent("jv l2c open", seconds(60)).substr(0, 14 + ha.size())) << diag();
      ASSERT_EQ("jv l2c open 0 " + hb, b_->WaitEvent("jv l2c open", seconds(60)).substr(0, 14 + hb.size())) << diag();
    }
    ASSERT_NE("", ha) << diag();
    ASSERT_NE("", hb) << diag();
    ASSERT_TRUE(b_->Ok("jv_hold " + c.kind + " " + hb + " 1")) << diag();
    ASSERT_TRUE(a_->Ok("jv_write " + c.kind + " " + ha + " " + std::to_string(c.bytes))) << diag();
    if (c.kind == "rfc") {
      // A's port is full: a write is refused for congestion.
      ASSERT_EQ("jv rfc write 1 " + ha, a_->WaitEvent("jv rfc write 1 ", seconds(60)).substr(0, 15 + ha.size()))
          << diag();
    } else {
      ASSERT_EQ("jv sent l2c " + ha + " " + std::to_string(c.bytes), a_->WaitEvent("jv sent l2c", seconds(60)))
          << diag();
    }
    const unsigned disc_before = air_count(cap(1), c.kind == "rfc").disc_rsp_sent;
    ASSERT_TRUE(a_->Ok("jv_close " + c.kind + " " + ha)) << diag();
    if (c.kind == "l2c") {
      // B has taken the close in while holding the whole stream unread.
      EXPECT_TRUE(kvl_test::wait_for([&] { return air_count(cap(1), false).disc_rsp_sent > disc_before; },
                                     seconds(60)))
          << diag();
      std::string ready;
      ASSERT_TRUE(b_->Ok("jv_try l2c_ready " + hb, &ready)) << diag();
      EXPECT_EQ("0 " + std::to_string(c.bytes), ready) << "all of it held after the peer's close";
    }
    if (!c.never_read) {
      ASSERT_TRUE(b_->Ok("jv_hold " + c.kind + " " + hb + " 0")) << diag();
    }
    EXPECT_NE("", b_->WaitEvent("jv " + c.kind + " close", seconds(c.never_read ? 90 : 60))) << diag();
    EXPECT_NE("", a_->WaitEvent("jv " + c.kind + " close", seconds(60))) << diag();

    // Accepted: what A's write events confirmed.
    unsigned long accepted = 0;
    const std::string ok = "jv " + c.kind + " write 0 " + ha + " ";
    for (const std::string& e : a_->Events())
      if (e.rfind(ok, 0) == 0) accepted += std::stoul(word(e, 5));
    if (c.kind == "l2c") {
      EXPECT_EQ(c.bytes, accepted) << "written";
    }
    EXPECT_GT(accepted, 0u);
    // Read: B's last count.
    std::string last_rx;
    bool rx_after_close = false, closed = false;
    for (const std::string& e : b_->Events()) {
      if (e.rfind("jv " + c.kind + " close", 0) == 0) closed = true;
      if (e.rfind("jv rx " + c.kind + " " + hb + " ", 0) == 0) {
        last_rx = e;
        rx_after_close |= closed;
      }
    }
    // Over L2CAP the close is reported only after the read that emptied
    // the queue has returned. An RFCOMM read may still be reporting (in
    // the reader's thread) what it took when the close event comes.
    if (c.kind == "l2c") {
      EXPECT_FALSE(rx_after_close) << "data read after the close event";
    }
    if (c.never_read) {
      EXPECT_EQ("", last_rx) << "read";
      std::string ready;
      EXPECT_TRUE(b_->Ok("jv_try l2c_ready " + hb, &ready)) << diag();
      EXPECT_EQ("1 0", ready) << "the socket is gone with its close";
    } else {
      Sum sum;
      sum.add(accepted);
      EXPECT_EQ(sum.text(), last_rx.substr(std::min(last_rx.size(), 8 + c.kind.size() + hb.size())))
          << "read" << diag();
    }
    check_captures(c.kind == "rfc" ? "btrfcomm" : "btl2cap", 5);
    // Received: what crossed the air to B (its capture, now complete).
    EXPECT_EQ(accepted, air_count(cap(1), c.kind == "rfc").bytes) << "received";
  }
};

TEST_F(PeerJvCloseE2e, AnRfcommCloseSendsWhatThePortHeld) { close_keeps_every_byte({"rfc", 300000}); }

TEST_F(PeerJvCloseE2e, AnL2capCloseLeavesWhatArrivedToBeRead) { close_keeps_every_byte({"l2c", 8064}); }

TEST_F(PeerJvCloseE2e, AnL2capSocketThatNeverReadsStillHearsOfThePeersClose) {
  close_keeps_every_byte({"l2c", 8064, true});
}

}  // namespace
