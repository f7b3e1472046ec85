// L2CAP between two whole stacks on a lossy simulated air: once a channel
// is open, the air drops (or corrupts one bit of) a share of the ACL
// packets in both directions. An enhanced-retransmission channel still
// delivers the whole stream once and in order, and the capture of A's UART
// shows the recovery (SREJ or REJ, poll and final, retransmitted I-frames)
// with every packet decoded by tshark; a streaming-mode channel delivers
// what arrived, in order, and counts the rest lost.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kvlsim_client.h"
#include "platform/testing/kvl_test_util.h"
#include "stack_peer.h"
#include "trace/testing/btsnoop_test_util.h"
#include "trace/testing/tshark_test_util.h"
#include "two_peers.h"

namespace {

using kvl_peer::StackPeer;
using kvl_peer::word;

// The peers' stream: byte i is (i * 7 + i / 256) mod 256; FNV-1a over it,
// continued from h over bytes [from, to).
unsigned stream_fnv(unsigned h, unsigned long from, unsigned long to) {
  for (unsigned long i = from; i < to; ++i) h = (h ^ unsigned((i * 7 + (i >> 8)) & 0xFF)) * 16777619u;
  return h;
}
std::string hex8(unsigned h) {
  char b[12];
  std::snprintf(b, sizeof b, "%08x", h);
  return b;
}
std::string stream_sum(unsigned long n) { return hex8(stream_fnv(2166136261u, 0, n)); }

// What A's capture shows of one channel in enhanced retransmission mode.
struct ErtmTrace {
  int rows = 0, malformed = 0, false_alarms = 0;  // tshark's view of every record
  int air_corrupted = 0;  // of the records tshark flags, frames A received with a bit the air flipped
  int tshark_rej = 0, tshark_srej = 0;            // S-frames as tshark decodes them
  int i_sent = 0, retransmitted = 0;  // I-frames A sent; of them, sent again
  int rej = 0, srej = 0, poll = 0, final = 0;  // S-frames and P/F bits either way
  std::string tshark_tail;  // the end of tshark's output, for a failure's message
};

// The frame check sequence of enhanced retransmission frames.
uint16_t l2cap_fcs(const uint8_t* p, size_t n) {
  uint16_t c = 0;
  for (size_t i = 0; i < n; ++i) {
    c = uint16_t(c ^ p[i]);
    for (int k = 0; k < 8; ++k) c = uint16_t(c & 1 ? (c >> 1) ^ 0xA001 : c >> 1);
  }
  return c;
}

// An ACL record A received whose L2CAP frame, with one bit flipped back,
// ends in its right frame check sequence: the air corrupted it, and the
// receiver dropped it for its FCS. What tshark makes of such a frame says
// nothing of the stack.
bool corrupted_by_the_air(const kvl::test::SnoopRecord& r) {
  if ((r.flags & 1) == 0 || r.data.size() < 11 || r.data[0] != 0x02) return false;
  std::vector<uint8_t> f(r.data.begin() + 5, r.data.end());
  for (size_t bit = 0; bit < f.size() * 8; ++bit) {
    f[bit / 8] ^= uint8_t(1u << (bit % 8));
    bool right = l2cap_fcs(f.data(), f.size() - 2) == unsigned(f[f.size() - 2] | f[f.size() - 1] << 8);
    f[bit / 8] ^= uint8_t(1u << (bit % 8));
    if (right) return true;
  }
  return false;
}

// tshark's decoding: no record malformed but for tshark 4.0's one false
// alarm (an ERTM start-of-SDU I-frame whose SDU is longer than the frame)
// and frames the air corrupted on their way to A, and its count of REJ
// and SREJ frames of the channel.
void tshark_view(const std::string& capture, unsigned long cid_at_a, unsigned long cid_at_b, ErtmTrace* t) {
  const std::vector<kvl::test::SnoopRecord> recs = kvl::test::parse_snoop(kvl::test::read_file(capture)).records;
  std::string out = kvl::test::run(
      "tshark -r '" + capture + "' -T fields -E separator='|' -e hci_h4.direction -e btl2cap.cid "
      "-e btl2cap.length -e btl2cap.control_type -e btl2cap.control_supervisory "
      "-e btl2cap.control_sar -e btl2cap.sdulength -e _ws.malformed -e bthci_acl.length -e frame.number 2>&1");
  t->tshark_tail = out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
  for (const std::string& line : kvl::test::split(out, '\n')) {
    std::vector<std::string> f = kvl::test::split(line, '|');
    if (f.size() < 10) continue;
    ++t->rows;
    auto n = [&](size_t i) { return std::strtoul(f[i].c_str(), nullptr, 0); };
    if (!f[7].empty()) {
      bool start_of_longer_sdu = f[3] == "0x0000" && n(5) == 1 && !f[6].empty() && n(6) + 8 > n(2);
      size_t frame = n(9);
      if (start_of_longer_sdu) ++t->false_alarms;
      else if (frame >= 1 && frame <= recs.size() && corrupted_by_the_air(recs[frame - 1])) ++t->air_corrupted;
      else ++t->malformed;
    }
    unsigned long cid = f[1].empty() ? 0 : n(1);
    bool whole = !f[2].empty() && !f[8].empty() && n(2) + 4 == n(8);  // as control_fields counts
    if (whole && (cid == cid_at_a || cid == cid_at_b) && f[3] == "0x0001") {
      if (n(4) == 1) ++t->tshark_rej;
      if (n(4) == 3) ++t->tshark_srej;
    }
  }
}

// The control fields themselves, read from the capture's records: a
// btsnoop file of H4 packets, each ACL packet here one whole L2CAP frame.
void control_fields(const std::string& capture, unsigned long cid_at_a, unsigned long cid_at_b, ErtmTrace* t) {
  std::ifstream in(capture, std::ios::binary);
  std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto be32 = [&](size_t at) {
    return uint32_t(f[at]) << 24 | uint32_t(f[at + 1]) << 16 | uint32_t(f[at + 2]) << 8 | f[at + 3];
  };
  int next_new = 0;
  for (size_t at = 16; at + 24 <= f.size();) {
    size_t len = be32(at + 4);
    bool sent = (be32(at + 8) & 1) == 0;
    const uint8_t* p = f.data() + at + 24;
    at += 24 + len;
    if (at > f.size() || len < 11 || p[0] != 0x02 || ((p[2] >> 4) & 3) != 2) continue;
    // A frame the air corrupted in its length is no whole frame (tshark
    // waits for the rest of it, and the receiver drops it).
    if (unsigned(p[5] | p[6] << 8) + 4 != unsigned(p[3] | p[4] << 8)) continue;
    unsigned long cid = unsigned(p[7] | p[8] << 8);
    if (cid != (sent ? cid_at_b : cid_at_a)) continue;
    unsigned ctl = unsigned(p[9] | p[10] << 8);
    if ((ctl >> 7) & 1) ++t->final;
    if ((ctl & 1) == 0) {  // I-frame: a TxSeq other than the next new one is sent again
      if (!sent) continue;
      ++t->i_sent;
      int txseq = int((ctl >> 1) & 0x3F);
      if (txseq == next_new) next_new = (next_new + 1) % 64;
      else ++t->retransmitted;
    } else {
      unsigned s = (ctl >> 2) & 3;
      if (s == 1) ++t->rej;
      if (s == 3) ++t->srej;
      if ((ctl >> 4) & 1) ++t->poll;
    }
  }
}

class PeerL2cLossE2e : public kvl_peer::TwoPeers {
 protected:
  void SetUp() override {
    capture_a_ = root_.path() + "/a.btsnoop";
    ASSERT_NO_FATAL_FAILURE(StartPeers());
    for (StackPeer* p : {a_.get(), b_.get()}) {
      ASSERT_TRUE(p->Ok("set_connectable connectable")) << diag();
      ASSERT_TRUE(p->Ok("sec_confirm accept")) << diag();
      ASSERT_TRUE(p->Ok("l2c_register 0x1003 ertm 49133")) << diag();
      ASSERT_TRUE(p->Ok("l2c_register 0x1005 streaming 1691")) << diag();
    }
    ASSERT_TRUE(WaitScan(1, 2)) << diag();
  }
  bool open(const std::string& psm, const std::string& mode, std::string* at_a, std::string* at_b) {
    return OpenChannel(psm, mode, at_a, at_b);
  }
  // Sets the air faults of the link in both directions ("" clears them).
  void air(const std::string& kind, const std::string& value) {
    if (kind.empty()) {
      ASSERT_EQ("ok 1", sim_->Command("air-fault clear", 0));
      ASSERT_EQ("ok 1", sim_->Command("air-fault clear", 1));
      return;
    }
    ASSERT_EQ("ok 1", sim_->Command("air-fault all " + kind + " " + value + " both", 0));
  }
  long stat(size_t c, const std::string& key) { return std::stol(sim_->Status(c)[key]); }
  // The lines of the peers' logs that tell why L2CAP closed a channel.
  std::string closing_lines() {
    const std::vector<std::string> why = {"disconnect_chnl", "Max Tries", "BAD Req_Seq", "reassembly failed"};
    std::string s = a_->LogLines(why) + b_->LogLines(why);
    return s.empty() ? "(neither log says)\n" : s;
  }

  // The receiver's side of a stream of total bytes in SDUs of sdu bytes
  // on its channel cid: whole SDUs, none twice, in order; the last event.
  // A channel closed on the way fails it at once, with what the peers'
  // logs say of why.
  void receive(StackPeer* to, const std::string& cid, unsigned long total, unsigned long sdu, std::string* last) {
    unsigned long got = 0;
    while (got < total) {
      *last = to->WaitAnyEvent({"l2c_data " + cid + " ", "l2c_disc_ind " + cid}, std::chrono::seconds(120));
      ASSERT_FALSE(last->empty()) << "after " << got << " bytes to " << cid << "\n" << diag();
      ASSERT_NE("l2c_disc_ind", word(*last, 0))
          << "the channel " << cid << " was disconnected after " << got << " of " << total << " bytes to it; "
          << "the logs:\n" << closing_lines() << diag();
      unsigned long want = std::min(sdu, total - got);
      ASSERT_EQ(std::to_string(want), word(*last, 2)) << *last;  // whole SDUs, none twice
      got += want;
      ASSERT_EQ(std::to_string(got), word(*last, 3)) << *last;
    }
    EXPECT_EQ(stream_sum(total), word(*last, 4)) << "the stream to " << cid << " arrived changed or out of order";
  }

  // A writes total bytes in SDUs of sdu bytes to B over an ERTM channel
  // (and B as many to A, both_ways) with the air faults given, checks the
  // streams and the capture, and prints the figures.
  void ertm_under(const std::vector<std::pair<std::string, std::string>>& faults, unsigned long total,
                  bool poll_final, bool both_ways = false) {
    std::string ca, cb;
    ASSERT_TRUE(open("0x1003", "ertm", &ca, &cb)) << diag();
    std::string fault_text;
    for (const auto& [kind, value] : faults) {
      ASSERT_NO_FATAL_FAILURE(air(kind, value));
      fault_text += (fault_text.empty() ? "" : ", ") + kind + " " + value;
    }
    const unsigned long sdu = 49131;
    auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(a_->Ok("l2c_write " + ca + " " + std::to_string(total) + " " + std::to_string(sdu))) << diag();
    if (both_ways) {
      ASSERT_TRUE(b_->Ok("l2c_write " + cb + " " + std::to_string(total) + " " + std::to_string(sdu))) << diag();
    }
    std::string last;
    ASSERT_NO_FATAL_FAILURE(receive(b_.get(), cb, total, sdu, &last));
    if (both_ways) {
      ASSERT_NO_FATAL_FAILURE(receive(a_.get(), ca, total, sdu, &last));
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_FALSE(a_->WaitEvent("l2c_write_done " + ca + " " + std::to_string(total)).empty()) << diag();
    if (both_ways) {
      EXPECT_FALSE(b_->WaitEvent("l2c_write_done " + cb + " " + std::to_string(total)).empty()) << diag();
    }
    long dropped = stat(0, "air_dropped") + stat(1, "air_dropped");
    long corrupted = stat(0, "air_corrupted") + stat(1, "air_corrupted");
    ASSERT_NO_FATAL_FAILURE(air("", ""));
    ASSERT_TRUE(a_->Ok("l2c_disconnect " + ca)) << diag();
    EXPECT_FALSE(b_->WaitEvent("l2c_disc_ind " + cb).empty());
    ASSERT_TRUE(a_->Stop());
    ASSERT_TRUE(b_->Stop());
    if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
    ErtmTrace t;
    control_fields(capture_a_, std::stoul(ca, nullptr, 0), std::stoul(cb, nullptr, 0), &t);
    tshark_view(capture_a_, std::stoul(ca, nullptr, 0), std::stoul(cb, nullptr, 0), &t);
    std::printf("ertm, air %s%s: %lu bytes in %.1f s; %d I-frames sent by A, %d of them again; "
                "dropped %ld, corrupted %ld; REJ %d, SREJ %d, poll %d, final %d; %d records, "
                "%d malformed, %d start-of-SDU false alarms, %d flagged frames the air corrupted\n",
                fault_text.c_str(), both_ways ? ", both ways" : "", total, secs, t.i_sent, t.retransmitted, dropped,
                corrupted, t.rej, t.srej, t.poll, t.final, t.rows, t.malformed, t.false_alarms, t.air_corrupted);
    EXPECT_GT(t.rows, 100) << "the capture " << capture_a_ << " holds " << kvl::test::read_file(capture_a_).size()
                           << " bytes; the end of tshark's output:\n" << t.tshark_tail;
    EXPECT_EQ(0, t.malformed);
    EXPECT_GT(dropped + corrupted, 0);
    EXPECT_GT(t.retransmitted, 0);
    EXPECT_GT(t.rej + t.srej, 0);
    EXPECT_EQ(t.rej, t.tshark_rej);
    EXPECT_EQ(t.srej, t.tshark_srej);
    if (poll_final) {  // a recovery that needed the timers
      EXPECT_GT(t.poll, 0);
      EXPECT_GT(t.final, 0);
    }
  }

};

// At 10% loss the recovery waits on the retransmission and monitor timers
// (seconds of real time, whatever the air's time scale): the suite sends
// 200 kB; KVL_LOSS_BYTES=1000000 sends the megabyte. In 200 kB REJ and
// SREJ may recover every loss before a timer runs out (it depends on
// where the losses fall), so poll and final are required of the megabyte.
TEST_F(PeerL2cLossE2e, EnhancedRetransmissionDeliversTheStreamAtTenPercentLoss) {
  const char* n = std::getenv("KVL_LOSS_BYTES");
  unsigned long total = n ? std::strtoul(n, nullptr, 10) : 200000;
  ertm_under({{"drop", "0.1"}}, total, total >= 1000000);
}

TEST_F(PeerL2cLossE2e, EnhancedRetransmissionDeliversAMegabyteAtTwoPercentCorruption) {
  ertm_under({{"corrupt", "0.02"}}, 1000000, false);
}

// A stream each way: either side's recovery frames (SREJ, REJ, their
// answers) may be lost while its own are outstanding, and the timers
// still bring both streams back, whole.
TEST_F(PeerL2cLossE2e, EnhancedRetransmissionDeliversStreamsBothWaysAtTenPercentLoss) {
  ertm_under({{"drop", "0.1"}}, 300000, false, true);
}

TEST_F(PeerL2cLossE2e, EnhancedRetransmissionDeliversStreamsBothWaysAtLossAndCorruption) {
  ertm_under({{"drop", "0.1"}, {"corrupt", "0.05"}}, 300000, false, true);
}

// Streaming mode retransmits nothing: B gets the SDUs whose every frame
// arrived, in order, and L2CAP drops the others. The writer queues its
// SDUs faster than the air carries them, so the sender's ACL pool runs
// nearly full on the way.
TEST_F(PeerL2cLossE2e, StreamingModeDeliversWhatArrivedInOrderAtTenPercentLoss) {
  std::string ca, cb;
  ASSERT_TRUE(open("0x1005", "streaming", &ca, &cb)) << diag();
  ASSERT_NO_FATAL_FAILURE(air("drop", "0.1"));
  const unsigned long total = 200000, sdu = 1000;
  ASSERT_TRUE(a_->Ok("l2c_write " + ca + " " + std::to_string(total) + " " + std::to_string(sdu))) << diag();
  EXPECT_FALSE(a_->WaitEvent("l2c_write_done " + ca + " " + std::to_string(total), std::chrono::seconds(20)).empty())
      << sim_->Command("status", 0) << "\n" << sim_->Command("status", 1);
  // What arrives, arrives whole; the SDU count stops growing once the air is quiet.
  std::vector<std::string> got;
  for (std::string e; !(e = b_->WaitEvent("l2c_data " + cb + " ", std::chrono::seconds(3))).empty();)
    got.push_back(e);
  long dropped = stat(0, "air_dropped");
  ASSERT_NO_FATAL_FAILURE(air("", ""));
  ASSERT_FALSE(got.empty()) << diag();
  // The receiver's running checksum says which SDUs it got: each must be
  // a later one of the stream than the one before, unchanged.
  unsigned long bytes = 0;
  unsigned h = 2166136261u;
  long prev = -1;
  for (const std::string& e : got) {
    EXPECT_EQ(std::to_string(sdu), word(e, 2)) << e;
    bytes += sdu;
    EXPECT_EQ(std::to_string(bytes), word(e, 3)) << e;
    long k = prev + 1;
    for (; k < long(total / sdu); ++k)
      if (hex8(stream_fnv(h, static_cast<unsigned long>(k) * sdu, static_cast<unsigned long>(k + 1) * sdu)) == word(e, 4)) break;
    ASSERT_LT(k, long(total / sdu)) << "SDU " << got.size() << " is no later SDU of the stream: " << e;
    h = stream_fnv(h, static_cast<unsigned long>(k) * sdu, static_cast<unsigned long>(k + 1) * sdu);
    prev = k;
  }
  unsigned long lost = total / sdu - got.size();
  std::printf("streaming, air drop 0.1: %zu of %lu SDUs arrived, %lu lost; the air dropped %ld packets\n",
              got.size(), total / sdu, lost, dropped);
  EXPECT_GT(lost, 0u);
  EXPECT_GT(dropped, 0);
  EXPECT_LE(lost, static_cast<unsigned long>(dropped));
  ASSERT_TRUE(a_->Ok("l2c_disconnect " + ca)) << diag();
  EXPECT_FALSE(b_->WaitEvent("l2c_disc_ind " + cb).empty());
}

}  // namespace
