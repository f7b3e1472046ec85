#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "stack/btm/btm_api.h"
#include "stack/btm/btm_int.h"
#include "stack/btu/btu.h"
#include "stack/btu/stack_call_record.h"
#include "stack/hci/hcicmds_table.h"
#include "stack/hci/hcimsgs.h"
#include "stack/hci/testing/hci_test_util.h"

using hci_test::hex;
using hci_test::to_hex;
using Calls = std::vector<std::string>;

namespace {

class CmdFlowTest : public hci_test::StackFixture {
 protected:
  void SetUp() override {
    hci_test::StackFixture::SetUp();
    btm_init();
    btm_cb.trace_level = BT_TRACE_LEVEL_DEBUG;  // the security manager's log lines show what reached it
  }
  std::vector<std::string> sent_opcodes() {
    std::vector<std::string> out;
    for (auto& p : take_sent()) out.push_back(to_hex({p.bytes[0], p.bytes[1]}));
    return out;
  }
  std::vector<std::string> wait_opcodes(size_t n) {
    EXPECT_TRUE(wait_sent(n));
    return sent_opcodes();
  }
  tHCI_CMD_CB& cb0() { return btu_cb.hci_cmd_cb[0]; }
  void seconds(int n) {
    for (int i = 0; i < n; ++i) btu_process_one_sec_tick();
  }
};

TEST_F(CmdFlowTest, OneCreditSendsOneCommandAtATime) {
  ASSERT_TRUE(btsnd_hcic_read_bd_addr());
  ASSERT_TRUE(btsnd_hcic_read_buffer_size());
  ASSERT_TRUE(btsnd_hcic_read_local_features());
  EXPECT_EQ((std::vector<std::string>{"09 10"}), wait_opcodes(1));
  EXPECT_EQ(2, cb0().cmd_xmit_q.count);
  EXPECT_EQ(1, cb0().cmd_cmpl_q.count);
  EXPECT_EQ(0, cb0().cmd_window);

  feed_event(0, cmd_complete(1, 0x1009, hex("00 11 22 33 44 55 66")));
  EXPECT_EQ((std::vector<std::string>{"05 10"}), wait_opcodes(1));
  EXPECT_EQ(1, cb0().cmd_xmit_q.count);
  EXPECT_EQ(1, cb0().cmd_cmpl_q.count);  // the answered copy is gone, the new one kept
  // The device manager took the controller's address (sent byte-reversed).
  const UINT8 want[BD_ADDR_LEN] = {0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(0, std::memcmp(btm_cb.devcb.local_addr, want, BD_ADDR_LEN));
}

// Two Resets on their way (a second bring-up asked for at once): the
// first one's answer carries a credit the second Reset already took back,
// so nothing goes until the second is answered.
TEST_F(CmdFlowTest, OnlyTheLastResetsAnswerOpensTheWindow) {
  cb0().cmd_window = 2;
  ASSERT_TRUE(btsnd_hcic_reset(0));
  ASSERT_TRUE(btsnd_hcic_reset(0));
  ASSERT_TRUE(btsnd_hcic_read_bd_addr());
  EXPECT_EQ((std::vector<std::string>{"03 0c", "03 0c"}), wait_opcodes(2));
  feed_event(0, cmd_complete(1, HCI_RESET));
  in_stack_task([] {});
  EXPECT_TRUE(take_sent().empty()) << "the first Reset's credit is stale";
  EXPECT_EQ(0, cb0().cmd_window);
  feed_event(0, cmd_complete(1, HCI_RESET));
  EXPECT_EQ((std::vector<std::string>{"09 10"}), wait_opcodes(1));
  // A Reset given up as lost does not hold the window shut for good.
  ASSERT_TRUE(btsnd_hcic_reset(0));  // no credit: waits
  cb0().cmd_window = 1;
  feed_event(0, cmd_complete(1, 0x1009, hex("00 11 22 33 44 55 66")));
  EXPECT_EQ((std::vector<std::string>{"03 0c"}), wait_opcodes(1));
  btu_hcif_forget_resets();
  feed_event(0, cmd_status(0, 1, 0x0405));
  EXPECT_EQ(1, cb0().cmd_window);
}

TEST_F(CmdFlowTest, CreditOnlyAnswerReleasesThreeAndLeavesTheCopiesAlone) {
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(btsnd_hcic_read_rssi(UINT16(i)));
  EXPECT_EQ(1u, wait_opcodes(1).size());
  feed_event(0, cmd_complete(3, 0x0000, {}));
  EXPECT_EQ(3u, wait_opcodes(3).size());
  EXPECT_EQ(0, cb0().cmd_xmit_q.count);
  EXPECT_EQ(4, cb0().cmd_cmpl_q.count);
  EXPECT_EQ(0, cb0().cmd_window);
}

TEST_F(CmdFlowTest, SameOpcodeTwiceAnswersTheOlderCopy) {
  cb0().cmd_window = 2;
  ASSERT_TRUE(btsnd_hcic_read_rssi(1));
  ASSERT_TRUE(btsnd_hcic_read_rssi(2));
  wait_opcodes(2);
  feed_event(0, cmd_complete(1, 0x1405, hex("00 01 00 f0")));
  ASSERT_EQ(1, cb0().cmd_cmpl_q.count);
  BT_HDR* left = static_cast<BT_HDR*>(GKI_getfirst(&cb0().cmd_cmpl_q));
  EXPECT_EQ(2, bt_hdr_data(left)[3]);  // handle 2 still waits
}

TEST_F(CmdFlowTest, ResetDuringAResetGoesOutUntracked) {
  btu_hcif_flush_cmd_queue();
  EXPECT_EQ(0, cb0().cmd_window);
  // The device manager resets the controller: its reset goes out with no
  // credit and is not kept for an answer.
  ASSERT_EQ(BTM_CMD_STARTED, BTM_DeviceReset(nullptr));
  EXPECT_TRUE(btm_is_resetting(0));
  EXPECT_EQ((std::vector<std::string>{"03 0c"}), wait_opcodes(1));
  EXPECT_EQ(0, cb0().cmd_cmpl_q.count);
  EXPECT_FALSE(cb0().cmd_cmpl_timer.in_use);
  // A command built while the reset is out has no credit: it waits for the
  // reset's answer (a controller counts one sent earlier as a fault).
  ASSERT_TRUE(btsnd_hcic_read_rssi(1));
  EXPECT_EQ(1, cb0().cmd_xmit_q.count);
  feed_event(0, cmd_complete(1, 0x0C03));
  // The completion reached the device manager: the reset is over.
  EXPECT_FALSE(btm_is_resetting(0));
  EXPECT_EQ((std::vector<std::string>{"05 14"}), wait_opcodes(1));
}

// A second reset asked for while the first is unanswered, with a command
// already waiting: the repaired credit lets the reset out and nothing else
// (a controller takes one command after a reset; one more is lost).
TEST_F(CmdFlowTest, RepairedCreditSendsTheResetAlone) {
  ASSERT_EQ(BTM_CMD_STARTED, BTM_DeviceReset(nullptr));
  EXPECT_EQ((std::vector<std::string>{"03 0c"}), wait_opcodes(1));
  ASSERT_TRUE(btsnd_hcic_read_rssi(1));
  ASSERT_TRUE(btsnd_hcic_read_bd_addr());
  ASSERT_TRUE(btsnd_hcic_reset(0));
  EXPECT_EQ((std::vector<std::string>{"03 0c"}), wait_opcodes(1));
  EXPECT_TRUE(take_sent().empty()) << "only the reset goes on the repaired credit";
  EXPECT_EQ(0, cb0().cmd_window);
  EXPECT_EQ(2, cb0().cmd_xmit_q.count);
  // Both Resets are answered; the last one's answer gives the credit and
  // the waiting commands go in order.
  feed_event(0, cmd_complete(1, 0x0C03));
  in_stack_task([] {});
  EXPECT_TRUE(take_sent().empty()) << "the first Reset's answer frees nothing";
  feed_event(0, cmd_complete(1, 0x0C03));
  EXPECT_EQ((std::vector<std::string>{"05 14"}), wait_opcodes(1));
  feed_event(0, cmd_complete(1, 0x1405, hex("00 01 00 c0")));
  EXPECT_EQ((std::vector<std::string>{"09 10"}), wait_opcodes(1));
}

// A command built in another task (the HCI task sends Sleep Mode and the
// speed change) is handed to the stack task, whose command flow spends the
// credits: two tasks must never spend the same one.
TEST_F(CmdFlowTest, CommandFromAnotherTaskGoesOutFromTheStackTask) {
  static std::atomic<int> step{0};
  step = 0;
  auto other = [](UINT32) {
    btsnd_hcic_read_rssi(7);
    btu_hcif_send_cmd(0, nullptr);  // a nudge alone is posted too
    step = 1;
    while (!(GKI_wait(0xFFFF, 0) & GKI_SHUTDOWN_EVT)) {
    }
  };
  cb0().cmd_window = 0;
  ASSERT_EQ(0, GKI_create_task(other, APPL_TASK, "APPL", nullptr, 0));
  ASSERT_TRUE(wait_received(2));
  auto r = take_received();
  ASSERT_EQ(2u, r.size());
  EXPECT_EQ(BT_EVT_TO_BTU_HCI_CMD_POSTED, r[0].event);
  EXPECT_EQ("05 14 02 07 00", to_hex(r[0].bytes));
  EXPECT_EQ(BT_EVT_TO_BTU_HCI_CMD_POSTED, r[1].event);
  EXPECT_TRUE(r[1].bytes.empty());
  EXPECT_EQ(1, step.load());
  // It waits under the stack task's credits like any other command.
  EXPECT_TRUE(take_sent().empty());
  in_stack_task([] {});
  EXPECT_EQ(1, cb0().cmd_xmit_q.count);
  feed_event(0, cmd_complete(1, 0x0000, {}));
  EXPECT_EQ((std::vector<std::string>{"05 14"}), wait_opcodes(1));
}

// The client interface's server thread is no task, yet calls into the
// stack while the stack task runs (a client's vendor command): once it has
// said so, its commands are posted like another task's, never sent from it.
TEST_F(CmdFlowTest, CommandFromAServerThreadGoesOutFromTheStackTask) {
  cb0().cmd_window = 0;
  std::thread server([] {
    btu_hcif_post_from_this_thread();
    btsnd_hcic_read_rssi(7);
  });
  server.join();
  ASSERT_TRUE(wait_received(1));
  auto r = take_received();
  ASSERT_EQ(1u, r.size());
  EXPECT_EQ(BT_EVT_TO_BTU_HCI_CMD_POSTED, r[0].event);
  EXPECT_EQ("05 14 02 07 00", to_hex(r[0].bytes));
  EXPECT_TRUE(take_sent().empty());
  in_stack_task([] {});
  EXPECT_EQ(1, cb0().cmd_xmit_q.count);
  feed_event(0, cmd_complete(1, 0x0000, {}));
  EXPECT_EQ((std::vector<std::string>{"05 14"}), wait_opcodes(1));
}

// What such a thread does on the stack's own state runs in the stack task,
// in the order handed over; the waiting form returns with the answer; so
// does another task's. A thread that is no task and does not post, and the
// stack task itself, run it in place.
TEST_F(CmdFlowTest, CallsOfAServerThreadRunInTheStackTaskInOrder) {
  std::mutex mu;
  std::vector<std::pair<char, UINT8>> ran;  // which call, in which task
  auto note = [&](char c) {
    std::lock_guard<std::mutex> g(mu);
    ran.push_back({c, GKI_get_taskid()});
  };
  int answer = 0;
  std::thread server([&] {
    btu_hcif_post_from_this_thread();
    btu_post_to_stack_task([&] { note('a'); });
    btu_run_in_stack_task([&] {
      note('b');
      answer = 42;
    });
    EXPECT_EQ(42, answer) << "the answer is there on return";
  });
  server.join();
  EXPECT_EQ((std::vector<std::pair<char, UINT8>>{{'a', BTU_TASK}, {'b', BTU_TASK}}), ran);
  ran.clear();
  // Another task (the application task) hands its calls over too.
  static std::function<void()> s_task_body;
  static std::atomic<bool> s_task_done{false};
  s_task_done = false;
  s_task_body = [&] {
    btu_post_to_stack_task([&] { note('f'); });
    btu_run_in_stack_task([&] { note('g'); });
  };
  ASSERT_EQ(0, GKI_create_task(
                   [](UINT32) {
                     s_task_body();
                     s_task_done = true;
                     while (!(GKI_wait(0xFFFF, 0) & GKI_SHUTDOWN_EVT)) {
                     }
                   },
                   APPL_TASK, "APPL", nullptr, 0));
  ASSERT_TRUE(kvl_test::wait_for([] { return s_task_done.load(); }));
  EXPECT_EQ((std::vector<std::pair<char, UINT8>>{{'f', BTU_TASK}, {'g', BTU_TASK}}), ran);
  ran.clear();
  btu_run_in_stack_task([&] { note('c'); });
  btu_post_to_stack_task([&] { note('d'); });
  in_stack_task([&] { btu_run_in_stack_task([&] { note('e'); }); });
  EXPECT_EQ((std::vector<std::pair<char, UINT8>>{{'c', GKI_INVALID_TASK}, {'d', GKI_INVALID_TASK}, {'e', BTU_TASK}}),
            ran);
  EXPECT_TRUE(take_received().empty()) << "nothing goes by mailbox 0";
}

TEST_F(CmdFlowTest, CommandWithoutABufferForItsCopyWaitsInsteadOfGoingOutUntracked) {
  cb0().cmd_window = 0;
  ASSERT_TRUE(btsnd_hcic_read_bd_addr());
  // Every buffer of the kernel is taken.
  std::vector<void*> held;
  while (void* p = GKI_getbuf(GKI_get_pool_bufsize(HCI_CMD_POOL_ID))) held.push_back(p);
  cb0().cmd_window = 1;
  btu_hcif_send_cmd(0, nullptr);
  EXPECT_TRUE(take_sent().empty());
  EXPECT_EQ(1, cb0().cmd_xmit_q.count);
  EXPECT_EQ(1, cb0().cmd_window) << "the credit stays for the held command";
  EXPECT_TRUE(cb0().cmd_retry_timer.in_use);
  for (void* p : held) GKI_freebuf(p);
  // The quick list sends it once a buffer is free again, with its copy.
  for (int i = 0; i < 10; ++i) btu_process_quick_timer_evt();
  EXPECT_EQ((std::vector<std::string>{"09 10"}), wait_opcodes(1));
  EXPECT_EQ(1, cb0().cmd_cmpl_q.count);
  EXPECT_EQ(0, cb0().cmd_window);
}

// A Command Status may answer any outstanding command, not only the
// oldest: it must find its own copy and leave the others alone.
TEST_F(CmdFlowTest, CommandStatusFindsItsOwnCommandAmongSeveral) {
  cb0().cmd_window = 3;
  ASSERT_TRUE(btsnd_hcic_create_conn(hcicmds_table::kAddr, 0xCC18, 1, 0, 0, 1));
  ASSERT_TRUE(btsnd_hcic_auth_request(0x0042));
  wait_opcodes(2);
  stack_call_take();

  feed_event(0, cmd_status(0x05, 1, 0x0411));  // the younger one answers first
  EXPECT_TRUE(log.contains("auth_complete PairState: IDLE  handle:65535  status:5"));
  ASSERT_EQ(1, cb0().cmd_cmpl_q.count);
  EXPECT_FALSE(log.contains("Event mismatch"));

  btm_cb.is_paging = TRUE;
  feed_event(0, cmd_status(0x04, 1, 0x0405));
  // The failed page reaches the security manager, then L2CAP, which ends the paging.
  EXPECT_TRUE(log.contains("btm_sec_connected in state: IDLE  handle:65535 status:4 enc_mode:0"));
  EXPECT_FALSE(btm_cb.is_paging);
  EXPECT_EQ(0, cb0().cmd_cmpl_q.count);
  EXPECT_FALSE(cb0().cmd_cmpl_timer.in_use);

  // A status for a command nobody sent drops nothing.
  ASSERT_TRUE(btsnd_hcic_read_rssi(1));
  wait_opcodes(1);
  feed_event(0, cmd_status(0x01, 1, 0x0419));
  EXPECT_TRUE(log.contains("Event mismatch opcode=419 cmd opcode=1405"));
  EXPECT_EQ(1, cb0().cmd_cmpl_q.count);
  // Without a copy the handler runs without the command's parameters.
  EXPECT_TRUE(log.contains("rmt_name_complete PairState: IDLE  RemName:   status: 1"));
}

int g_vsc_count = 0;
std::vector<UINT8> g_vsc_params;
void vsc_cb(void* p) {
  struct Rec {
    UINT16 opcode;
    UINT16 param_len;
    UINT8* p_param_buf;
  };
  auto* r = static_cast<Rec*>(p);
  ++g_vsc_count;
  g_vsc_params.assign(r->p_param_buf, r->p_param_buf + r->param_len);
}

// What the device manager reports: its device status and its local-name
// callback.
std::vector<UINT8> g_dev_status;
void dev_status_cb(UINT8 status) { g_dev_status.push_back(status); }
int g_name_failed = 0;
void name_cb(void* p_name) {
  if (p_name == nullptr) ++g_name_failed;
}

TEST_F(CmdFlowTest, SilentControllerGetsAMadeUpCompletionAfterEightSeconds) {
  g_vsc_count = 0;
  g_dev_status.clear();
  g_name_failed = 0;
  BTM_RegisterForDeviceStatusNotif(dev_status_cb);
  btm_cb.devcb.p_rln_cmpl_cb = name_cb;  // a local-name read waits for its answer
  BT_HDR* p = static_cast<BT_HDR*>(GKI_getbuf(15 + 1));
  const UINT8 mode = 1;
  btsnd_hcic_vendor_spec_cmd(p, 0x0027, 1, &mode, vsc_cb);
  ASSERT_TRUE(btsnd_hcic_read_name());  // waits for the credit
  EXPECT_EQ((std::vector<std::string>{"27 fc"}), wait_opcodes(1));
  stack_call_take();

  seconds(7);
  EXPECT_EQ(0, g_vsc_count);
  EXPECT_TRUE(take_sent().empty());
  seconds(1);
  EXPECT_EQ(1, g_vsc_count);
  EXPECT_EQ(hex("1f"), g_vsc_params);
  EXPECT_TRUE(log.contains("# WARNING : BTU HCI(id=0) command timeout. opcode=0xfc27"));
  EXPECT_EQ((std::vector<UINT8>{BTM_DEV_STATUS_CMD_TOUT}), g_dev_status);
  g_dev_status.clear();
  // The controller gets one credit: the waiting command goes out.
  EXPECT_EQ((std::vector<std::string>{"14 0c"}), wait_opcodes(1));

  // Read Local Name times out into a completion with the single byte 0x1f.
  seconds(8);
  EXPECT_EQ(1, g_name_failed);  // the device manager reported no name
  EXPECT_EQ((std::vector<UINT8>{BTM_DEV_STATUS_CMD_TOUT}), g_dev_status);
  g_dev_status.clear();
  seconds(8);
  EXPECT_TRUE(g_dev_status.empty());  // nothing left to time out
}

TEST_F(CmdFlowTest, TimeOutOfCreateConnectionReportsStatusWithTheCopysAddress) {
  ASSERT_TRUE(btsnd_hcic_create_conn(hcicmds_table::kAddr, 0xCC18, 1, 0, 0, 1));
  wait_opcodes(1);
  stack_call_take();
  btu_hcif_cmd_timeout(0);
  EXPECT_TRUE(log.contains("btm_sec_connected in state: IDLE  handle:65535 status:31 enc_mode:0"));
}

TEST_F(CmdFlowTest, TimeOutWithNothingOutstandingOnlyRestoresTheCredit) {
  cb0().cmd_window = 0;
  btu_hcif_cmd_timeout(0);
  EXPECT_EQ(1, cb0().cmd_window);
  EXPECT_TRUE(log.contains("Cmd timeout; no cmd in queue"));
}

}  // namespace
