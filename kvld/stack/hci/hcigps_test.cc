// GPS relay consolidation: what goes to the controller for the queues of
// relay packets the socket side produces.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/testing/kvl_test_util.h"
#include "stack/btu/btu.h"
#include "stack/hci/testing/cmd_capture.h"

namespace {

using Bytes = std::vector<UINT8>;

// The consolidation works from len, not from the two length bytes, which hold only the low 8 bits
// of a long stream. A 640-byte stream has len 644, d[2] 129 and d[3] 128; the header is written
// afresh when the packet is cut.
BT_HDR* relay_packet(const Bytes& stream, UINT16 client = 0) {
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getpoolbuf(2));
  p->event = BT_EVT_TO_BTU_HCI_CMD;
  p->offset = 4;
  p->len = UINT16(stream.size() + 4);
  p->layer_specific = client;
  UINT8* d = bt_hdr_data(p);
  d[0] = 0x89;
  d[1] = 0xFC;
  d[2] = UINT8(stream.size() + 1);
  d[3] = UINT8(stream.size());
  if (!stream.empty()) std::memcpy(d + 4, stream.data(), stream.size());
  return p;
}

// Event 0 keeps this packet out of the GPS handling, so btu_hcif_consolidate_gps passes it on
// unchanged.
BT_HDR* other_command() {
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getpoolbuf(2));
  *p = BT_HDR{0, 3, 0, 0};
  UINT8* d = bt_hdr_data(p);
  d[0] = 0x14;
  d[1] = 0x0C;
  d[2] = 0;
  return p;
}

// An 8-byte command; seed tells commands apart in the joined stream, and last can replace the
// valid end byte 0xFC.
Bytes cmd_ff(UINT8 seed, UINT8 last = 0xFC) {
  Bytes c = {0xFF, seed, 2, 3, 4, 5, 6, last};
  return c;
}
// The second byte sets the length, 12 + 4 * n4: 50 gives 212 bytes, more than one HCI command may
// carry.
Bytes cmd_fe(UINT8 n4) {
  Bytes c(12 + 4 * size_t(n4), 0x11);
  c[0] = 0xFE;
  c[1] = n4;
  c.back() = 0xFC;
  return c;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct Sent {
  bool gps;
  Bytes stream;
};

// Runs the command flow's loop over the queue: what was sent, and whether
// it ended waiting.
class Flow : public ::testing::Test {
 protected:
  kvl_test::CmdCapture cap;  // kernel up
  tGKI_BUF_QUEUE q{};
  std::vector<Sent> sent;
  bool waited = false;
  void SetUp() override { GKI_init_q(&q); }
  // TearDown runs before the members are destroyed, so cap still keeps the kernel up while packets
  // left waiting are freed.
  void TearDown() override {
    while (void* p = GKI_dequeue(&q)) GKI_freebuf(p);
  }
  // Returns when the queue is empty or the flow has to wait. Neither waited nor sent is reset
  // here, so a test that runs the flow twice clears what it wants to check again.
  void run() {
    // A packet that is put back returns to the queue, so the bound turns an endless cycle into a
    // test failure.
    for (int guard = 0; guard < 100; ++guard) {
      BT_HDR* p = static_cast<BT_HDR*>(GKI_dequeue(&q));
      if (p == nullptr) return;
      // The call may free p, requeue it or replace it with a new buffer. Only after BTU_GPS_SEND
      // does p belong to this loop, which then frees it.
      tBTU_GPS_ACTION a = btu_hcif_consolidate_gps(&p, &q);
      if (a == BTU_GPS_TRY_NEXT) continue;
      if (a == BTU_GPS_WAIT) {
        waited = true;
        return;
      }
      const UINT8* d = bt_hdr_data(p);
      bool gps = p->event == BT_EVT_TO_BTU_HCI_CMD;
      if (gps) {
        // The header always matches the buffer's length.
        EXPECT_EQ(0x89, d[0]);
        EXPECT_EQ(0xFC, d[1]);
        EXPECT_EQ(UINT8(p->len - 3), d[2]);
        EXPECT_EQ(UINT8(p->len - 4), d[3]);
        sent.push_back({true, Bytes(d + 4, d + p->len)});
      } else {
        sent.push_back({false, {}});
      }
      GKI_freebuf(p);
    }
    ADD_FAILURE() << "the flow did not settle";
  }
};

TEST_F(Flow, LongPacketIsCutIntoWholeCommandsOfAtMost199Bytes) {
  Bytes s;
  for (int i = 0; i < 80; ++i) s = cat({s, cmd_ff(UINT8(i))});
  GKI_enqueue(&q, relay_packet(s));
  run();
  ASSERT_EQ(4u, sent.size());
  Bytes joined;
  for (int i = 0; i < 4; ++i) {
    // 24 commands of 8 bytes make 192, the most that fits in 199. The 640 bytes therefore go as
    // three times 192 and a rest of 64.
    EXPECT_EQ(i < 3 ? 192u : 64u, sent[size_t(i)].stream.size());
    joined = cat({joined, sent[size_t(i)].stream});
  }
  EXPECT_EQ(s, joined);
  EXPECT_FALSE(waited);
}

TEST_F(Flow, CutCommandIsCompletedFromThePacketBehind) {
  Bytes a = cmd_ff(1), b = cmd_ff(2), c = cmd_ff(3);
  // The first packet lacks 3 bytes of b. They come off the front of the second, which keeps 7
  // bytes of c; those lack their last byte and wait.
  GKI_enqueue(&q, relay_packet(cat({a, Bytes(b.begin(), b.begin() + 5)})));
  GKI_enqueue(&q, relay_packet(cat({Bytes(b.begin() + 5, b.end()), Bytes(c.begin(), c.begin() + 7)})));
  run();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(cat({a, b}), sent[0].stream);
  EXPECT_TRUE(waited);
  ASSERT_EQ(1, q.count);
  BT_HDR* rest = static_cast<BT_HDR*>(GKI_getfirst(&q));
  EXPECT_EQ(7 + 4, rest->len);
  // The rest of c arrives: c goes out whole.
  GKI_enqueue(&q, relay_packet({c.back()}));
  waited = false;
  run();
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ(c, sent[1].stream);
}

TEST_F(Flow, CompletedCommandNeverTakesAPacketAbove199Bytes) {
  // 24 whole commands (192 bytes) and 5 bytes of a 25th: completing it
  // would make 200 stream bytes, so the 24 go alone and the 25th follows.
  Bytes whole;
  for (int i = 0; i < 24; ++i) whole = cat({whole, cmd_ff(UINT8(i))});
  Bytes last = cmd_ff(99);
  GKI_enqueue(&q, relay_packet(cat({whole, Bytes(last.begin(), last.begin() + 5)})));
  GKI_enqueue(&q, relay_packet(Bytes(last.begin() + 5, last.end())));
  run();
  // 197 bytes present plus 3 missing exceed 199, so the packet is cut at 192. Its 5-byte rest goes
  // back to the head of the queue and is completed from the second packet.
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ(whole, sent[0].stream);
  EXPECT_EQ(last, sent[1].stream);
  for (auto& x : sent) EXPECT_LE(x.stream.size(), 199u);
}

TEST_F(Flow, SingleByteWaitsAndOthersStillGo) {
  // One byte is not enough to classify a command, and with an empty queue there is nothing to
  // borrow, so the flow waits.
  GKI_enqueue(&q, relay_packet({0xFF}));
  run();
  EXPECT_TRUE(sent.empty());
  EXPECT_TRUE(waited);
  // A command queued behind the waiting byte still goes out.
  GKI_enqueue(&q, other_command());
  waited = false;
  // The lone byte is requeued behind the other command, which makes the flow try the next packet
  // instead of waiting.
  run();
  ASSERT_EQ(1u, sent.size());
  EXPECT_FALSE(sent[0].gps);
}

TEST_F(Flow, MalformedDataIsCutBackOrDropped) {
  struct Case {
    const char* name;
    Bytes stream;
    Bytes out;  // empty: nothing of it goes out
  };
  const std::vector<Case> cases = {
      {"bad end byte", cat({cmd_ff(1), cmd_ff(2, 0x00)}), cmd_ff(1)},
      {"bad type", cat({cmd_ff(1), {0x42, 1, 2, 3, 4, 5, 6, 0xFC}}), cmd_ff(1)},
      {"bad type first", {0x42, 1, 2, 3, 4, 5, 6, 0xFC}, {}},
      {"command above 199 bytes", cmd_fe(50), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sent.clear();
    GKI_enqueue(&q, relay_packet(c.stream));
    GKI_enqueue(&q, other_command());
    run();
    // With whole commands in front of the bad data the packet is shortened to them; otherwise it
    // is freed and only the other command is seen.
    ASSERT_EQ(c.out.empty() ? 1u : 2u, sent.size());
    if (!c.out.empty()) {
      EXPECT_EQ(c.out, sent[0].stream);
    }
    EXPECT_FALSE(sent.back().gps) << "the next waiting command is sent";
  }
}

TEST_F(Flow, TopUpJoinsWholeCommandsUpTo199Bytes) {
  Bytes s1 = cat({cmd_ff(1), cmd_ff(2)});
  Bytes s2;
  for (int i = 0; i < 30; ++i) s2 = cat({s2, cmd_ff(UINT8(10 + i))});
  GKI_enqueue(&q, relay_packet(s1));
  GKI_enqueue(&q, relay_packet(s2));
  run();
  ASSERT_EQ(2u, sent.size());
  // The 16 bytes of s1 leave room for 183, so 22 commands (176 bytes) of s2 join them. The
  // remaining 8 commands go in the second packet.
  EXPECT_EQ(192u, sent[0].stream.size());
  EXPECT_EQ(cat({s1, s2}), cat({sent[0].stream, sent[1].stream}));
}

TEST_F(Flow, CutCommandOfAClientThatLeftIsNeverJoinedWithTheNext) {
  Bytes a = cmd_ff(1), b = cmd_ff(2), c = cmd_ff(3);
  GKI_enqueue(&q, relay_packet(cat({a, Bytes(b.begin(), b.begin() + 3)}), 1));
  run();
  EXPECT_TRUE(waited);
  EXPECT_TRUE(sent.empty());
  // The next client's stream arrives: b's cut head is dropped, a goes out,
  // and the new stream is not glued onto b.
  GKI_enqueue(&q, relay_packet(c, 2));
  waited = false;
  run();
  ASSERT_EQ(2u, sent.size());
  EXPECT_EQ(a, sent[0].stream);
  EXPECT_EQ(c, sent[1].stream);
  EXPECT_FALSE(waited);
}

}  // namespace
