#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/qse_main.h"
#include "platform/userial/userial.h"
#include "stack/btu/btu.h"
#include "stack/btu/stack_call_record.h"
#include "stack/hci/hcisu.h"
#include "stack/hci/testing/hci_test_util.h"
#include "stack/l2cap/l2c_int.h"

using hci_test::hex;
using hci_test::SentPacket;
using hci_test::to_hex;

namespace {

class H4ReceiveTest : public hci_test::StackFixture {
 protected:
  void SetUp() override {
    StackFixture::SetUp();
    USERIAL_Init(nullptr);
    hcisu_h4_init(BTU_TASK, HCI_TASK, HCISU_DATA_EVT);
  }
  // One read's worth of bytes in a UART input buffer, not yet handed over.
  static BT_HDR* input(const std::vector<UINT8>& bytes) {
    const size_t room = size_t(GKI_get_pool_bufsize(USERIAL_READ_POOL_ID) - BT_HDR_SIZE);
    EXPECT_LE(bytes.size(), room);
    BT_HDR* p = bytes.size() <= room ? static_cast<BT_HDR*>(GKI_getpoolbuf(USERIAL_READ_POOL_ID)) : nullptr;
    EXPECT_NE(nullptr, p);
    if (p == nullptr) return nullptr;
    p->offset = 0;
    p->layer_specific = 0;
    p->len = UINT16(bytes.size());
    std::memcpy(bt_hdr_data(p), bytes.data(), bytes.size());
    return p;
  }
  // Hands one read's worth of bytes to the UART input queue.
  void arrive(const std::vector<UINT8>& bytes) {
    if (BT_HDR* p = input(bytes)) userial_enqueue_rx(p);
  }
  // Takes every buffer the receiver could put a packet in.
  static std::vector<void*> hold_every_buffer() {
    std::vector<void*> held;
    while (void* p = GKI_getbuf(600)) held.push_back(p);
    return held;
  }
  // The buffers given back: the receiver takes the next packet whole.
  void release_then_next_packet_is_taken(const std::vector<void*>& held) {
    for (void* p : held) GKI_freebuf(p);
    arrive(hex("04 10 00"));
    EXPECT_EQ(3u, hcisu_h4_receive_msg());
    auto got = delivered(1);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("10 00", to_hex(got[0].bytes));
  }
  std::vector<SentPacket> delivered(size_t n) {
    EXPECT_TRUE(wait_received(n));
    return take_received();
  }
};

// Packets of every kind with stray bytes between them. The LM diagnostic
// packet is traced and dropped, never delivered.
std::vector<UINT8> mixed_stream() {
  return hex(
      "04 0e 04 01 03 0c 00"          // Command Complete of Reset
      "00 01 05"                      // stray bytes (a command type is one too)
      "02 01 20 03 00 aa bb cc"       // ACL, 3 bytes
      "03 02 00 02 11 22"             // SCO, 2 bytes
      "04 10 00"                      // event with no parameters
      "07" + std::string(63 * 2, '0') +  // LM diagnostic, 63 bytes of zeros
      "ff"                            // stray byte
      "04 13 05 01 01 00 02 00");     // Number Of Completed Packets
}

void expect_mixed(const std::vector<SentPacket>& got) {
  ASSERT_EQ(5u, got.size());
  EXPECT_EQ(0x1000, got[0].event);
  EXPECT_EQ("0e 04 01 03 0c 00", to_hex(got[0].bytes));
  EXPECT_EQ(0x1100, got[1].event);
  EXPECT_EQ("01 20 03 00 aa bb cc", to_hex(got[1].bytes));
  EXPECT_EQ(0x1200, got[2].event);
  EXPECT_EQ("02 00 02 11 22", to_hex(got[2].bytes));
  EXPECT_EQ(0x1000, got[3].event);
  EXPECT_EQ("10 00", to_hex(got[3].bytes));
  EXPECT_EQ("13 05 01 01 00 02 00", to_hex(got[4].bytes));
}

TEST_F(H4ReceiveTest, ManyPacketsInOneRead) {
  arrive(mixed_stream());
  hcisu_h4_receive_msg();
  expect_mixed(delivered(5));
  EXPECT_TRUE(log.contains("Unknown HCI message type drop this byte 0x0"));
  EXPECT_TRUE(log.contains("Unknown HCI message type drop this byte 0x1"));
  EXPECT_TRUE(log.contains("Unknown HCI message type drop this byte 0xff"));
}

TEST_F(H4ReceiveTest, OneByteAtATime) {
  for (UINT8 b : mixed_stream()) {
    arrive({b});
    hcisu_h4_receive_msg();
  }
  expect_mixed(delivered(5));
}

TEST_F(H4ReceiveTest, SplitAtEveryPoint) {
  auto s = mixed_stream();
  for (size_t cut = 1; cut < s.size(); ++cut) {
    arrive(std::vector<UINT8>(s.begin(), s.begin() + long(cut)));
    hcisu_h4_receive_msg();
    arrive(std::vector<UINT8>(s.begin() + long(cut), s.end()));
    hcisu_h4_receive_msg();
    auto got = delivered(5);
    SCOPED_TRACE("cut at " + std::to_string(cut));
    expect_mixed(got);
  }
  EXPECT_EQ(GKI_poolcount(3), GKI_poolfreecount(3));
}

TEST_F(H4ReceiveTest, ImpossibleHeaderResynchronisesAtTheNextPacketStart) {
  struct Case {
    const char* name;
    const char* garbage;
    UINT32 dropped;  // bytes given up, counted
  };
  const Case cases[] = {
      {"event code 0", "04 00 ff 77 77", 5},
      {"event code above the standard's", "04 60 02 77 77", 5},
      {"Command Complete without an opcode", "04 0e 02 77 77", 5},
      {"Command Status of the wrong length", "04 0f 09", 3},
      {"ACL longer than any buffer", "02 01 20 ff ff 77", 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UINT32 resyncs = hcisu_h4_resync_count(), dropped = hcisu_h4_dropped_bytes();
    arrive(hex(std::string(c.garbage) + " 04 10 01 00"));
    hcisu_h4_receive_msg();
    auto got = delivered(1);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("10 01 00", to_hex(got[0].bytes)) << "the Hardware Error behind it is taken";
    EXPECT_EQ(resyncs + 1, hcisu_h4_resync_count());
    EXPECT_EQ(dropped + c.dropped, hcisu_h4_dropped_bytes());
  }
  EXPECT_TRUE(log.contains("HCIS: resynchronising the receiver after impossible header (type 4, length 255)"));
  EXPECT_TRUE(log.contains("HCIS: receiver back in step after dropping 5 bytes"));
  drain_tasks();  // the stand-in stack task frees the last event after recording it
  EXPECT_EQ(GKI_poolcount(2), GKI_poolfreecount(2));
}

TEST_F(H4ReceiveTest, ResyncDropsThePacketTheReceiverIsInside) {
  // A cut header: the event claims 32 bytes and only 2 came.
  arrive(hex("04 0e 20 01 03"));
  hcisu_h4_receive_msg();
  UINT32 dropped = hcisu_h4_dropped_bytes();
  hcisu_h4_resync("a command timed out");
  EXPECT_EQ(dropped + 5, hcisu_h4_dropped_bytes());
  arrive(hex("04 0e 04 01 03 0c 00"));
  hcisu_h4_receive_msg();
  auto got = delivered(1);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ("0e 04 01 03 0c 00", to_hex(got[0].bytes));
  // Between packets there is nothing to give up.
  UINT32 resyncs = hcisu_h4_resync_count();
  hcisu_h4_resync("a command timed out");
  EXPECT_EQ(resyncs, hcisu_h4_resync_count());
  drain_tasks();  // the stand-in stack task frees the event after recording it
  EXPECT_EQ(GKI_poolcount(2), GKI_poolfreecount(2));
}

TEST_F(H4ReceiveTest, LargestEventFitsItsBuffer) {
  std::vector<UINT8> e = {0x04, 0xFF, 0xFF};
  e.resize(3 + 255, 0x5A);
  arrive(e);
  hcisu_h4_receive_msg();
  auto got = delivered(1);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(257u, got[0].bytes.size());
}

TEST_F(H4ReceiveTest, AclLargerThanItsBufferIsSkippedBeforeReassemblySeesIt) {
  // 5000 payload bytes cannot fit a 4112-byte buffer. The buffer must be
  // dropped before L2CAP's reassembly start could keep it for its link.
  std::vector<UINT8> big = hex("02 01 20 88 13");
  big.resize(5 + 5000, 0x77);
  auto next = hex("02 01 20 01 00 42");
  big.insert(big.end(), next.begin(), next.end());
  // L2CAP has a link with handle 1, so its reassembly keeps every start
  // fragment it sees until the packet completes.
  l2c_init();
  static const BD_ADDR peer = {1, 2, 3, 4, 5, 6};
  tL2C_LCB* p_lcb = l2cu_allocate_lcb(peer, FALSE);
  ASSERT_NE(nullptr, p_lcb);
  p_lcb->handle = 1;
  for (size_t at = 0; at < big.size(); at += 4000) {
    arrive(std::vector<UINT8>(big.begin() + long(at), big.begin() + long(std::min(big.size(), at + 4000))));
    hcisu_h4_receive_msg();
  }
  auto got = delivered(1);
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ("01 20 01 00 42", to_hex(got[0].bytes));
  EXPECT_TRUE(log.contains("HCIS: Invalid length for incoming HCI message."));
  // Only the packet that fitted reached the reassembly: had the large one
  // been kept as the link's first fragment, the next start would drop it.
  EXPECT_FALSE(log.contains("L2CAP - dropping incomplete pkt"));
  EXPECT_EQ(nullptr, p_lcb->p_rcv_acl);
  l2cu_release_lcb(p_lcb);
  EXPECT_TRUE(kvl_test::wait_for([] { return GKI_poolcount(3) == GKI_poolfreecount(3); }));
  EXPECT_TRUE(log.exception_codes().empty());
}

TEST_F(H4ReceiveTest, WithoutABufferTheHeaderIsReadAndThePayloadSkipped) {
  // Every buffer the receiver could use is taken; one holds the input.
  BT_HDR* p_in = input(hex("04 0e 03 01 02 03  04 10 00"));
  ASSERT_NE(nullptr, p_in);
  std::vector<void*> held = hold_every_buffer();
  userial_enqueue_rx(p_in);
  hcisu_h4_receive_msg();
  EXPECT_TRUE(log.contains("HCIS: Unable to allocate buffer for incoming HCI message."));
  release_then_next_packet_is_taken(held);
}

// Without a buffer the ACL length is still both header bytes, the second
// in a later read than the first: the 260 payload bytes are skipped to
// the last, and the receiver takes the next packet. A length read short
// or turned round would leave payload bytes to be taken as ACL packet
// starts (each one is 02), or swallow the next packet.
TEST_F(H4ReceiveTest, WithoutABufferAnAclLengthCutBetweenReadsSkipsTheWholePayload) {
  std::vector<UINT8> rest = hex("01");  // length 0x0104
  rest.resize(1 + 0x104, 0x02);
  BT_HDR* first = input(hex("02 01 20 04"));
  BT_HDR* second = input(rest);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  std::vector<void*> held = hold_every_buffer();
  userial_enqueue_rx(first);
  EXPECT_EQ(4u, hcisu_h4_receive_msg());
  userial_enqueue_rx(second);
  EXPECT_EQ(rest.size(), size_t(hcisu_h4_receive_msg()));
  release_then_next_packet_is_taken(held);
  EXPECT_EQ(0u, hcisu_h4_resync_count());
  EXPECT_TRUE(kvl_test::wait_for([] { return GKI_poolcount(3) == GKI_poolfreecount(3); }));
}

// ---- Sending over a real tty ----

class H4SendTest : public hci_test::StackFixture {
 protected:
  void SetUp() override {
    StackFixture::SetUp();
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(0, grantpt(master_));
    ASSERT_EQ(0, unlockpt(master_));
    struct termios t;
    tcgetattr(master_, &t);
    cfmakeraw(&t);
    tcsetattr(master_, TCSANOW, &t);
    snprintf(userial_dev, sizeof(userial_dev), "%s", ptsname(master_));
    USERIAL_Init(nullptr);
    hcisu_h4_init(BTU_TASK, HCI_TASK, HCISU_DATA_EVT);
    ASSERT_TRUE(hcisu_h4_open(&qse_hcisu_h4_cfg));
    btu_cb.hcit_acl_data_size = 8;
    btu_cb.hcit_acl_pkt_size = 12;
  }
  void TearDown() override {
    USERIAL_Close(0);
    close(master_);
    StackFixture::TearDown();
  }
  // Reads exactly n bytes the host wrote to the line.
  std::vector<UINT8> line(size_t n) {
    std::vector<UINT8> out;
    while (out.size() < n) {
      pollfd pf{master_, POLLIN, 0};
      if (poll(&pf, 1, 5000) <= 0) break;
      UINT8 buf[256];
      ssize_t r = read(master_, buf, std::min(sizeof(buf), n - out.size()));
      if (r <= 0) break;
      out.insert(out.end(), buf, buf + r);
    }
    return out;
  }
  bool line_is_quiet() {
    pollfd pf{master_, POLLIN, 0};
    return poll(&pf, 1, 100) == 0;
  }
  BT_HDR* acl(UINT16 data_len, UINT16 layer_specific = 0) {
    BT_HDR* p = static_cast<BT_HDR*>(GKI_getpoolbuf(3));
    p->event = 0x2100;
    p->offset = 8;
    p->layer_specific = layer_specific;
    p->len = UINT16(4 + data_len);
    UINT8* d = bt_hdr_data(p);
    d[0] = 0x01;
    d[1] = 0x20;  // handle 1, first packet
    d[2] = UINT8(data_len);
    d[3] = 0;
    for (UINT16 i = 0; i < data_len; ++i) d[4 + i] = UINT8(0xA0 + i);
    return p;
  }
  int master_ = -1;
};

TEST_F(H4SendTest, CommandGoesOutWithItsTypeByte) {
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getpoolbuf(2));
  p->event = 0x2000;
  p->offset = 0;
  p->layer_specific = 0x1234;
  p->len = 3;
  std::memcpy(bt_hdr_data(p), "\x03\x0c\x00", 3);
  hcisu_h4_send(p);
  EXPECT_EQ("01 03 0c 00", to_hex(line(4)));
}

TEST_F(H4SendTest, AclExactlyOnePacketGoesInOnePiece) {
  hcisu_h4_send(acl(8));
  EXPECT_EQ("02 01 20 08 00 a0 a1 a2 a3 a4 a5 a6 a7", to_hex(line(13)));
  EXPECT_TRUE(line_is_quiet());
}

TEST_F(H4SendTest, AclOneByteLongerGoesInTwoFragments) {
  hcisu_h4_send(acl(9));
  EXPECT_EQ("02 01 20 09 00 a0 a1 a2 a3 a4 a5 a6 a7  02 01 10 01 00 a8",
            to_hex(line(13 + 6)).insert(38, " "));
}

// Every piece after the first keeps all twelve bits of the handle and the
// broadcast flags, has the continuation flag in place of the first
// packet's boundary flags, and gives its own length; the last one is what
// is left.
TEST_F(H4SendTest, AclInThreePiecesKeepsTheWholeHandle) {
  BT_HDR* p = acl(19);
  bt_hdr_data(p)[0] = 0xBC;
  bt_hdr_data(p)[1] = 0xEA;  // handle 0xABC, broadcast flags 3, first packet
  hcisu_h4_send(p);
  EXPECT_EQ("02 bc ea 13 00 a0 a1 a2 a3 a4 a5 a6 a7|02 bc da 08 00 a8 a9 aa ab ac ad ae af|02 bc da 03 00 b0 b1 b2",
            to_hex(line(13 + 13 + 8)).replace(38, 1, "|").replace(77, 1, "|"));
  EXPECT_TRUE(line_is_quiet());
}

TEST_F(H4SendTest, AclWithAFragmentLimitGoesBackWithTheNextHeaderReady) {
  hcisu_h4_send(acl(24, 1));
  EXPECT_EQ("02 01 20 18 00 a0 a1 a2 a3 a4 a5 a6 a7", to_hex(line(13)));
  EXPECT_TRUE(line_is_quiet());
  ASSERT_TRUE(wait_received(1));
  auto back = take_received();
  ASSERT_EQ(1u, back.size());
  EXPECT_EQ(0x1900, back[0].event);
  EXPECT_EQ("01 10 08 00 a8 a9 aa ab ac ad ae af b0 b1 b2 b3 b4 b5 b6 b7", to_hex(back[0].bytes));
}

TEST_F(H4SendTest, ReceivedBytesReachTheStackTaskThroughTheReadThread) {
  auto bytes = hex("04 0e 04 01 03 0c 00");
  ASSERT_EQ(ssize_t(bytes.size()), write(master_, bytes.data(), bytes.size()));
  std::vector<SentPacket> got;
  ASSERT_TRUE(kvl_test::wait_for([&] {
    hcisu_h4_handle_event(HCISU_DATA_EVT);
    auto more = take_received();
    got.insert(got.end(), more.begin(), more.end());
    return !got.empty();
  }));
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ("0e 04 01 03 0c 00", to_hex(got[0].bytes));
}

}  // namespace

namespace {

std::atomic<int> g_cb_status{-1};
void recfg_cb(UINT8 status) { g_cb_status = status; }

TEST_F(H4SendTest, ASpeedChangeThatCannotStartIsReportedAsAFailure) {
  // 300 bit/s has no tty speed: it is never offered to the controller and
  // the change fails at once.
  UINT8 block[HCISU_PARAM_BLOCK_LEN] = {USERIAL_BAUD_300, 0, 0, 0, 0x00, 0x36, 0x6E, 0x01};
  g_cb_status = -1;
  hcisu_h4_recfg(0x0100, block, recfg_cb);
  EXPECT_EQ(1, g_cb_status.load());
  EXPECT_TRUE(take_sent().empty());

  // 460800: the controller is asked by its vendor command, and the change
  // succeeds only with the controller's answer.
  block[0] = USERIAL_BAUD_460800;
  g_cb_status = -1;
  hcisu_h4_recfg(0x0100, block, recfg_cb);
  ASSERT_TRUE(wait_sent(1));
  auto sent = take_sent();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ(to_hex(hex("18 fc 06 00 00 00 08 07 00")), to_hex(sent[0].bytes));
  EXPECT_EQ(-1, g_cb_status.load());
  feed_event(0, cmd_complete(1, 0xFC18));
  EXPECT_EQ(0, g_cb_status.load());
}

TEST(H4OpenTest, OpenReportsAUartThatCannotBeOpened) {
  kvl_test::LogCapture log;
  GKI_init();
  USERIAL_Init(nullptr);
  snprintf(userial_dev, sizeof(userial_dev), "/nonexistent/tty");
  hcisu_h4_init(BTU_TASK, HCI_TASK, HCISU_DATA_EVT);
  EXPECT_FALSE(hcisu_h4_open(&qse_hcisu_h4_cfg));
  // Not open: bytes waiting in the driver's queue stay there unread.
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getpoolbuf(USERIAL_READ_POOL_ID));
  ASSERT_NE(nullptr, p);
  const UINT8 evt[] = {0x04, 0x10, 0x01, 0x00};
  *p = BT_HDR{0, UINT16(sizeof evt), 0, 0};
  std::memcpy(bt_hdr_data(p), evt, sizeof evt);
  userial_enqueue_rx(p);
  hcisu_h4_handle_event(HCISU_DATA_EVT);
  UINT8 back[8] = {};
  EXPECT_EQ(sizeof evt, USERIAL_Read(0, back, sizeof back));
  EXPECT_EQ(0, std::memcmp(back, evt, sizeof evt));
  EXPECT_TRUE(log.contains("HCIS: unable to open the UART port 0"));
  snprintf(userial_dev, sizeof(userial_dev), "/dev/ttyHS0");
  GKI_shutdown();
}

}  // namespace
