/*
 * Drives the kernel's tasks, mailboxes, buffer pools, queues, timer lists and tick, and checks
 * what they return and log. The fixture starts the kernel afresh for each test; start() stores a
 * lambda under a task id and creates the task whose entry runs it. Tasks report back through
 * atomics that the test thread polls with wait_for. Timer tests either step the clock by hand with
 * GKI_timer_update or run GKI_run on a thread of their own, which they join after GKI_shutdown.
 * Misuse shows up as exception codes in the captured log.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/gki/gki.h"
#include "platform/gki/gki_int.h"
#include "platform/testing/kvl_test_util.h"

using kvl_test::wait_for;

namespace {

// Each test task runs the body installed for its id.
std::function<void()> g_body[GKI_MAX_TASKS];
// The entry point is a plain function and can't carry a lambda, so each id gets its own instance
// that looks its body up by index.
template <int ID>
void task_entry(UINT32) {
  g_body[ID]();
}
// Indexed by task id, so the order matters. If GKI_MAX_TASKS grew, the slots not listed here would
// be null.
constexpr TASKPTR kEntries[GKI_MAX_TASKS] = {task_entry<0>, task_entry<1>, task_entry<2>,
                                             task_entry<3>, task_entry<4>, task_entry<5>,
                                             task_entry<6>};

class GkiTest : public ::testing::Test {
 protected:
  void SetUp() override { GKI_init(); }
  void TearDown() override {
    // Shutdown comes before the bodies are cleared: clearing a std::function while its task still
    // runs it would destroy the lambda under the running code.
    GKI_shutdown();
    for (auto& b : g_body) b = nullptr;
  }
  void start(UINT8 id, std::function<void()> body) {
    // The body must be in place before the task exists, because the new thread may call it at
    // once.
    g_body[id] = std::move(body);
    ASSERT_EQ(0, GKI_create_task(kEntries[id], id, "TEST", nullptr, 0));
  }
  // Built before SetUp runs, so it also holds what GKI_init logs. Tests that count exceptions
  // clear it just before the calls they examine.
  kvl_test::LogCapture log;
};

// The hop count travels inside the buffer, so it needs no lock: a task touches it only between
// receiving the buffer and sending it on.
struct Token {
  BT_HDR hdr;
  int hops;
};

TEST_F(GkiTest, TasksPingPongBuffersThroughAllFourMailboxes) {
  constexpr int kHops = 200;
  std::atomic<int> seen[2][NUM_TASK_MBOX] = {};
  std::atomic<int> finished{0};
  auto body = [&](UINT8 me, UINT8 peer) {
    for (;;) {
      // The mask takes every event, and a timeout of 0 waits without limit.
      UINT16 evt = GKI_wait(0xFFFF, 0);
      if (evt & GKI_SHUTDOWN_EVT) return;
      for (UINT8 mbox = 0; mbox < NUM_TASK_MBOX; ++mbox) {
        if (!(evt & EVENT_MASK(mbox))) continue;
        // One event bit may stand for several queued buffers, so the mailbox is read until it is
        // empty.
        while (auto* t = static_cast<Token*>(GKI_read_mbox(mbox))) {
          seen[me - 1][mbox]++;
          EXPECT_EQ(me, gki_buf_hdr(t)->task_id);  // the receiver owns it
          if (++t->hops == kHops) {
            GKI_freebuf(t);
            // Set after the buffer is freed, so the test can compare the pool counts as soon as it
            // sees the flag.
            finished = 1;
          } else {
            // Halving the hop count lets both tasks use each mailbox. Task 1 sends after hops 1,
            // 3, 5, 7 to mailboxes 0, 1, 2, 3, and task 2 after hops 2, 4, 6, 8 to 1, 2, 3, 0.
            // With plain hops % 4, task 2 would alternate between two mailboxes.
            GKI_send_msg(peer, UINT8((t->hops / 2) % NUM_TASK_MBOX), t);
          }
        }
      }
    }
  };
  start(1, [&] { body(1, 2); });
  start(2, [&] { body(2, 1); });
  auto* t = static_cast<Token*>(GKI_getbuf(sizeof(Token)));
  ASSERT_NE(nullptr, t);
  t->hops = 0;
  GKI_send_msg(1, 0, t);
  ASSERT_TRUE(wait_for([&] { return finished.load() == 1; }));
  for (auto& task : seen)
    for (auto& mbox : task) EXPECT_GT(mbox.load(), 0);
  EXPECT_EQ(GKI_poolcount(0), GKI_poolfreecount(0));
  EXPECT_TRUE(log.exception_codes().empty());
}

TEST_F(GkiTest, WaitTimesOutWithZeroAndRefreshesMailboxBitsAfterSleeping) {
  std::atomic<int> step{0};
  // The odd start value shows that the 0 found later was returned by GKI_wait and was not there
  // from the beginning.
  std::atomic<UINT16> r_timeout{0xAAAA}, r_first{0}, r_refreshed{0}, r_shutdown{0};
  start(3, [&] {
    r_timeout = GKI_wait(0x0100, 30);
    step = 1;
    r_first = GKI_wait(TASK_MBOX_0_EVT_MASK, 0);  // consumes the bit, buffer stays
    step = 2;
    // The bit is clear but the buffer still sits in mailbox 0: the task
    // sleeps until some event arrives, then finds the mailbox bit set.
    r_refreshed = GKI_wait(TASK_MBOX_0_EVT_MASK, 0);
    step = 3;
    GKI_freebuf(GKI_read_mbox(0));
    r_shutdown = GKI_wait(TASK_MBOX_1_EVT_MASK, 0);
  });
  ASSERT_TRUE(wait_for([&] { return step.load() == 1; }));
  EXPECT_EQ(0, r_timeout.load());
  GKI_send_msg(3, 0, GKI_getbuf(10));
  ASSERT_TRUE(wait_for([&] { return step.load() == 2; }));
  EXPECT_EQ(TASK_MBOX_0_EVT_MASK, r_first.load());
  // The event goes out only once the task is waiting on this mask, so that the test exercises the
  // refresh after a sleep.
  EXPECT_TRUE(wait_for([&] { return gki_cb.task[3].waiting_on == TASK_MBOX_0_EVT_MASK; }));
  // This bit is outside the mask. It only wakes the sleeper; the result must come from the buffer
  // still in the mailbox.
  GKI_send_event(3, 0x0200);
  ASSERT_TRUE(wait_for([&] { return step.load() == 3; }));
  EXPECT_EQ(TASK_MBOX_0_EVT_MASK, r_refreshed.load());
  EXPECT_TRUE(wait_for([&] { return gki_cb.task[3].waiting_on == TASK_MBOX_1_EVT_MASK; }));
  // Called here so that the sleeper's result can be checked below. TearDown then calls
  // GKI_shutdown a second time, which must also work.
  GKI_shutdown();  // the sleeper returns 0x8000 although its mask lacks it
  EXPECT_EQ(GKI_SHUTDOWN_EVT, r_shutdown.load());
  EXPECT_EQ(TASK_DEAD, GKI_get_task_state(3));
}

TEST_F(GkiTest, TaskIdsAndNames) {
  std::atomic<UINT8> id{0};
  std::string name;
  std::atomic<bool> done{false};
  start(4, [&] {
    id = GKI_get_taskid();
    name = GKI_map_taskname(GKI_TASK_ID_OF_CALLER);
    // Set last: name is a plain string, and the test thread may read it only after it has seen
    // this flag.
    done = true;
    GKI_wait(GKI_SHUTDOWN_EVT, 0);
  });
  ASSERT_TRUE(wait_for([&] { return done.load(); }));
  EXPECT_EQ(4, id.load());
  EXPECT_EQ("TEST", name);
  // The test's own thread is not a kernel task, so it has neither an id nor a name.
  EXPECT_EQ(GKI_INVALID_TASK, GKI_get_taskid());
  EXPECT_STREQ("BAD", GKI_map_taskname(GKI_TASK_ID_OF_CALLER));
  EXPECT_STREQ("BAD", GKI_map_taskname(9));
  // Id 7 is one past the last task. Failure is reported as 1, where start() expects 0 for success.
  EXPECT_EQ(1, GKI_create_task(kEntries[0], 7, "X", nullptr, 0));
  EXPECT_EQ(1, GKI_send_event(7, 1));
}

TEST_F(GkiTest, BuffersComeFromThePoolTheirSizeSelects) {
  struct Case {
    UINT16 size;
    UINT16 pool_size;  // 0: none
    unsigned exception;
  };
  // The sizes sit on the pool edges: 64 still fits the 64-byte pool and 65 moves on to 288, while
  // 49152 is the largest request served and 49153 is refused.
  const Case cases[] = {{1, 64, 0},        {64, 64, 0},         {65, 288, 0},
                        {661, 4112, 0},    {49152, 49152, 0},   {49153, 0, GKI_ERROR_BUF_SIZE_TOOBIG},
                        {0, 0, GKI_ERROR_BUF_SIZE_ZERO}};
  for (const Case& c : cases) {
    log.clear();
    void* p = GKI_getbuf(c.size);
    // For the refused sizes p is null. The size must then read as 0 without an exception of its
    // own, or the comparison below would find two codes.
    EXPECT_EQ(c.pool_size, GKI_get_buf_size(p)) << c.size;
    if (c.exception)
      EXPECT_EQ(std::vector<unsigned>{c.exception}, log.exception_codes()) << c.size;
    else
      EXPECT_TRUE(log.exception_codes().empty()) << c.size;
    if (p) GKI_freebuf(p);
  }
  EXPECT_EQ(0u, GKI_poolutilization(2));
  // An id without a pool reads as fully used, so a caller watching the load does not take it for
  // free space.
  EXPECT_EQ(100u, GKI_poolutilization(9));
  EXPECT_EQ(GKI_INVALID_POOL, GKI_set_pool_permission(9, 0));
}

TEST_F(GkiTest, ExhaustedPoolsFallBack) {
  std::vector<void*> held;
  for (int i = 0; i < GKI_BUF0_MAX; ++i) held.push_back(GKI_getbuf(10));
  EXPECT_EQ(0u, GKI_poolfreecount(0));
  void* p = GKI_getbuf(10);
  EXPECT_EQ(288u, GKI_get_buf_size(p));  // the next public pool
  held.push_back(p);
  // GKI_getpoolbuf asks for one pool by id, yet it too falls back to a public pool once that pool
  // is empty.
  for (int i = 0; i < GKI_BUF6_MAX; ++i) held.push_back(GKI_getpoolbuf(6));
  EXPECT_EQ(0u, GKI_poolfreecount(6));
  p = GKI_getpoolbuf(6);
  EXPECT_EQ(288u, GKI_get_buf_size(p));  // the smallest public pool of >= 268 bytes
  held.push_back(p);
  for (int i = 0; i < GKI_BUF3_MAX; ++i) held.push_back(GKI_getbuf(4000));
  for (int i = 0; i < GKI_BUF4_MAX; ++i) held.push_back(GKI_getbuf(5000));
  log.clear();
  // Running out of buffers gives a plain null and no exception, so callers have to check the
  // result.
  EXPECT_EQ(nullptr, GKI_getbuf(5000));
  EXPECT_TRUE(log.exception_codes().empty());
  // Every earlier request must have succeeded, the fallback ones included.
  for (void* b : held) {
    ASSERT_NE(nullptr, b);
    GKI_freebuf(b);
  }
  // A buffer served by a fallback goes back to the pool it came from and not to the one asked for,
  // so each pool is full again.
  for (UINT8 id = 0; id < GKI_NUM_FIXED_BUF_POOLS; ++id)
    EXPECT_EQ(GKI_poolcount(id), GKI_poolfreecount(id));
}

TEST_F(GkiTest, BufferLayoutKeepsDataOffsets) {
  // The header is sized by sizeof, so 32- and 64-bit builds both find
  // the data right behind it and the trailer right after the data.
  if (sizeof(void*) == 4) {
    EXPECT_EQ(8u, BUFFER_HDR_SIZE);
    // With 32-bit pointers the stride is the data size plus 12: 8 bytes of header and 4 of
    // trailer.
    EXPECT_EQ(GKI_BUF2_SIZE + 12u, gki_cb.buf.pool[2].stride);
  }
  auto* p = static_cast<UINT8*>(GKI_getbuf(600));
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(p) % alignof(void*));
  // A pointer anywhere in the data area leads back to its start, here from 17 bytes in and from
  // the very last byte.
  EXPECT_EQ(p, GKI_find_buf_start(p + 17));
  EXPECT_EQ(p, GKI_find_buf_start(p + GKI_BUF2_SIZE - 1));
  auto* q = static_cast<UINT8*>(GKI_getbuf(600));
  // Two buffers taken in a row from a fresh pool are neighbours, so their distance is the stride.
  EXPECT_EQ(gki_cb.buf.pool[2].stride, size_t(q - p));
  BT_HDR* h = reinterpret_cast<BT_HDR*>(p);
  h->offset = 4;
  // The payload begins behind the BT_HDR plus its offset, here 4 bytes further on.
  EXPECT_EQ(p + sizeof(BT_HDR) + 4, bt_hdr_data(h));
  GKI_freebuf(p);
  GKI_freebuf(q);
  // A stack variable lies in no pool, so the search must fail and report it.
  int dummy = 0;
  log.clear();
  EXPECT_EQ(nullptr, GKI_find_buf_start(&dummy));
  EXPECT_EQ(std::vector<unsigned>{GKI_ERROR_BUF_SIZE_ZERO}, log.exception_codes());
}

TEST_F(GkiTest, MisusedBuffersRaiseExceptionsAndTheKernelGoesOn) {
  // Task 1 has to exist, so that the posts to it below fail because of the buffer and not because
  // of the destination.
  start(1, [] { GKI_wait(GKI_SHUTDOWN_EVT, 0); });

  void* p = GKI_getbuf(20);
  GKI_freebuf(p);
  log.clear();
  GKI_freebuf(p);  // twice
  EXPECT_EQ(std::vector<unsigned>{GKI_ERROR_FREEBUF_BUF_LINKED}, log.exception_codes());

  // One byte past the data area: every later free, enqueue or post sees it.
  auto* over = static_cast<UINT8*>(GKI_getbuf(20));
  // Taken after the allocation. The damaged buffer never returns to the pool, so the later check
  // compares with this count and not with the pool's total.
  UINT16 free_before = GKI_poolfreecount(0);
  // XOR with 0xFF changes the byte whatever it held, so the trailer is certain to differ.
  over[GKI_get_buf_size(over)] ^= 0xFF;
  tGKI_BUF_QUEUE q;
  GKI_init_q(&q);
  log.clear();
  GKI_freebuf(over);
  GKI_enqueue(&q, over);
  GKI_send_msg(1, 0, over);
  EXPECT_EQ((std::vector<unsigned>{GKI_ERROR_BUF_CORRUPTED, GKI_ERROR_BUF_CORRUPTED,
                                   GKI_ERROR_BUF_CORRUPTED}),
            log.exception_codes());
  EXPECT_EQ(free_before, GKI_poolfreecount(0));  // not reused
  EXPECT_TRUE(GKI_queue_is_empty(&q));
  log.clear();
  GKI_freebuf(nullptr);
  EXPECT_EQ(std::vector<unsigned>{GKI_ERROR_BUF_CORRUPTED}, log.exception_codes());

  // A queued buffer can be neither posted, enqueued again nor freed.
  void* b = GKI_getbuf(20);
  // From here the buffer is linked into q. Each of the four calls below must refuse it with its
  // own code and leave the queue as it was.
  GKI_enqueue(&q, b);
  log.clear();
  GKI_send_msg(1, 0, b);
  GKI_enqueue(&q, b);
  GKI_enqueue_head(&q, b);
  GKI_freebuf(b);
  EXPECT_EQ((std::vector<unsigned>{GKI_ERROR_SEND_MSG_BUF_LINKED, GKI_ERROR_ENQUEUE_BUF_LINKED,
                                   GKI_ERROR_ENQUEUE_BUF_LINKED, GKI_ERROR_FREEBUF_BUF_LINKED}),
            log.exception_codes());
  EXPECT_EQ(1u, q.count);
  // Taking the buffer off the queue unlinks it, which makes the free legal again.
  GKI_freebuf(GKI_dequeue(&q));

  // A bad destination frees the buffer.
  UINT16 free0 = GKI_poolfreecount(0);
  log.clear();
  // Three kinds of bad destination: a mailbox past the last, a task id past the last and a valid
  // id without a task. GKI_send_msg frees the buffer in each case, so the sender must not free it
  // again.
  GKI_send_msg(1, 4, GKI_getbuf(20));
  GKI_send_msg(7, 0, GKI_getbuf(20));
  GKI_send_msg(5, 0, GKI_getbuf(20));  // task 5 was never created
  EXPECT_EQ((std::vector<unsigned>{GKI_ERROR_SEND_MSG_BAD_DEST, GKI_ERROR_SEND_MSG_BAD_DEST,
                                   GKI_ERROR_SEND_MSG_BAD_DEST}),
            log.exception_codes());
  EXPECT_EQ(free0, GKI_poolfreecount(0));
  EXPECT_TRUE(log.contains("* GKI_exception(): 65531 Sending to unknown dest"));

  // The kernel still serves buffers and mail afterwards.
  void* ok = GKI_getbuf(20);
  ASSERT_NE(nullptr, ok);
  GKI_freebuf(ok);
}

TEST_F(GkiTest, FreedBuffersAreReusedInTheOrderFreed) {
  // The rest of the pool is drained below because freed buffers join the tail: any buffer still
  // free would be handed out before them.
  void* a = GKI_getbuf(10);
  void* b = GKI_getbuf(10);
  // Drain the rest of pool 0 so the next two come from the freed ones.
  std::vector<void*> rest;
  while (GKI_poolfreecount(0)) rest.push_back(GKI_getbuf(10));
  // Freed in the reverse of the order they were taken. A last-in, first-out list would return a
  // first, while the queue returns b.
  GKI_freebuf(b);
  GKI_freebuf(a);
  EXPECT_EQ(b, GKI_getbuf(10));
  EXPECT_EQ(a, GKI_getbuf(10));
  GKI_freebuf(a);
  GKI_freebuf(b);
  for (void* r : rest) GKI_freebuf(r);
}

TEST_F(GkiTest, QueueOperations) {
  tGKI_BUF_QUEUE q;
  GKI_init_q(&q);
  void* a = GKI_getbuf(10);
  void* b = GKI_getbuf(10);
  void* c = GKI_getbuf(10);
  void* stranger = GKI_getbuf(10);
  GKI_enqueue(&q, b);
  GKI_enqueue(&q, c);
  GKI_enqueue_head(&q, a);
  EXPECT_EQ(a, GKI_getfirst(&q));
  EXPECT_EQ(b, GKI_getnext(a));
  EXPECT_EQ(c, GKI_getnext(b));
  EXPECT_EQ(nullptr, GKI_getnext(c));
  // A buffer that is not in the queue gives null, and the count stays at 3.
  EXPECT_EQ(nullptr, GKI_remove_from_queue(&q, stranger));
  EXPECT_EQ(3u, q.count);
  EXPECT_EQ(c, GKI_remove_from_queue(&q, c));  // the last: b becomes last
  EXPECT_EQ(b, q.p_last);
  // Enqueued again right after the last entry was removed: a stale p_last would link c behind
  // itself and not behind b.
  GKI_enqueue(&q, c);
  EXPECT_EQ(c, GKI_getnext(b));
  EXPECT_EQ(a, GKI_remove_from_queue(&q, a));
  EXPECT_EQ(b, GKI_dequeue(&q));
  EXPECT_EQ(c, GKI_dequeue(&q));
  EXPECT_EQ(nullptr, GKI_dequeue(&q));
  EXPECT_TRUE(GKI_queue_is_empty(&q));
  // Emptying the queue must clear p_last as well, or the next enqueue would append to a buffer
  // that has left.
  EXPECT_EQ(nullptr, q.p_last);
  for (void* p : {a, b, c, stranger}) GKI_freebuf(p);
  EXPECT_EQ(GKI_poolcount(0), GKI_poolfreecount(0));
}

TEST_F(GkiTest, CreatedPoolsJoinTheSearchOrder) {
  UINT8 id = GKI_create_pool(100, 4, GKI_PUBLIC_POOL, nullptr);
  EXPECT_EQ(8, id);  // fixed pools keep their slots before first use
  // The new pool has the highest id but is searched by size: 80 bytes go to its 100-byte buffers
  // before the 288-byte pool.
  void* p = GKI_getbuf(80);
  EXPECT_EQ(100u, GKI_get_buf_size(p));
  log.clear();
  // Refused while one of the pool's buffers is still out; the same call succeeds after the free
  // below.
  GKI_delete_pool(id);
  EXPECT_EQ(std::vector<unsigned>{GKI_ERROR_DELETE_POOL_BAD_QID}, log.exception_codes());
  GKI_freebuf(p);
  GKI_delete_pool(id);
  // With the pool gone, the same 80-byte request lands in the 288-byte pool again.
  EXPECT_EQ(288u, GKI_get_buf_size(p = GKI_getbuf(80)));
  GKI_freebuf(p);
  EXPECT_EQ(GKI_INVALID_POOL, GKI_create_pool(0xFFF4, 1, GKI_PUBLIC_POOL, nullptr));
}

// ---- Timer lists ---------------------------------------------------------

std::vector<INT32> ticks_of(const tGKI_TIMER_LIST& q) {
  // Returns the stored gaps between entries, not the delays they were added with.
  std::vector<INT32> v;
  for (auto* p = q.p_first; p; p = p->p_next) v.push_back(p->ticks);
  return v;
}

TEST(GkiTimerList, AddRemoveAndExpiryOrder) {
  GKI_init();
  struct Case {
    std::vector<INT32> delays;
    // Each entry holds the gap to the one before it, so delays 5, 10, 10 become 5, 5, 0.
    std::vector<INT32> want_ticks;
    std::vector<int> want_order;  // index of each entry, head first
  };
  // The fifth case ties in the middle. After 10, 30 and 20 the gaps are 10, 10, 10; the second 20
  // walks past the 10, has 10 left and stops at the equal gap of the first 20, so it goes before
  // it.
  const Case cases[] = {
      {{5, 10, 10}, {5, 5, 0}, {0, 1, 2}},
      {{10, 5}, {5, 5}, {1, 0}},
      {{10, 20, 10}, {10, 0, 10}, {2, 0, 1}},  // a tie with the first goes before it
      {{10, 20, 20}, {10, 10, 0}, {0, 1, 2}},  // a tie with the last goes after it
      {{10, 30, 20, 20}, {10, 10, 0, 10}, {0, 3, 2, 1}},
      {{0, 0}, {0, 0}, {0, 1}},
  };
  for (const Case& c : cases) {
    tGKI_TIMER_LIST q;
    GKI_init_timer_list(&q);
    std::vector<tGKI_TIMER_ENTRY> e(c.delays.size());
    for (size_t i = 0; i < e.size(); ++i) {
      GKI_init_timer_list_entry(&e[i]);
      e[i].ticks = c.delays[i];
      GKI_add_to_timer_list(&q, &e[i]);
    }
    EXPECT_EQ(c.want_ticks, ticks_of(q));
    std::vector<int> order;
    for (auto* p = q.p_first; p; p = p->p_next) order.push_back(int(p - e.data()));
    EXPECT_EQ(c.want_order, order);
    // Adding an entry overwrites its ticks with a gap; summing the gaps up to the entry must give
    // back the delay it was added with.
    for (size_t i = 0; i < e.size(); ++i)
      EXPECT_EQ(UINT32(c.delays[i]), GKI_get_remaining_ticks(&q, &e[i]));
    EXPECT_FALSE(GKI_timer_queue_empty());
    // The kernel keeps a pointer to a list that has entries. This list and its entries end with
    // the loop pass, so they have to be taken out first.
    for (auto& x : e) GKI_remove_from_timer_list(&q, &x);
    EXPECT_EQ(nullptr, q.p_first);
    EXPECT_TRUE(GKI_timer_queue_empty());
  }
}

TEST(GkiTimerList, RemoveGivesTicksToSuccessorAndUpdateCountsExpiries) {
  GKI_init();
  kvl_test::LogCapture log;
  tGKI_TIMER_LIST q;
  GKI_init_timer_list(&q);
  tGKI_TIMER_ENTRY e[3];
  INT32 delays[3] = {5, 10, 10};
  for (int i = 0; i < 3; ++i) {
    GKI_init_timer_list_entry(&e[i]);
    e[i].ticks = delays[i];
    GKI_add_to_timer_list(&q, &e[i]);
  }
  // The gaps were 5, 5, 0. The removed 5 passes to the last entry, which so stays due at 10.
  GKI_remove_from_timer_list(&q, &e[1]);
  EXPECT_EQ((std::vector<INT32>{5, 5}), ticks_of(q));
  EXPECT_EQ(GKI_TIMER_LIST_NOT_IN_USE, e[1].ticks);
  EXPECT_EQ(0u, GKI_get_remaining_ticks(&q, &e[1]));
  EXPECT_TRUE(log.contains("GKI_get_remaining_ticks: timer entry is not active"));
  e[1].ticks = 10;
  GKI_add_to_timer_list(&q, &e[1]);
  EXPECT_EQ((std::vector<INT32>{5, 5, 0}), ticks_of(q));
  // Only the first gap shrinks, from 5 to 3, which brings all later entries nearer as well.
  EXPECT_EQ(0, GKI_update_timer_list(&q, 2));
  EXPECT_EQ((std::vector<INT32>{3, 5, 0}), ticks_of(q));
  // The walk stops once n is used up: the third, already at 0, is not counted.
  EXPECT_EQ(2, GKI_update_timer_list(&q, 8));
  EXPECT_EQ((std::vector<INT32>{0, 0, 0}), ticks_of(q));
  EXPECT_EQ(0, q.last_ticks);
  // Expired entries are counted again on each update until they are removed.
  EXPECT_EQ(3, GKI_update_timer_list(&q, 1));
  tGKI_TIMER_ENTRY stranger, other[2]{};
  GKI_init_timer_list_entry(&stranger);
  // Set by hand to get past the in-use check, so that the neighbour check is what turns the
  // removal down.
  stranger.in_use = TRUE;
  // An entry of another list is left alone, and so is this list.
  stranger.p_prev = &other[0];
  stranger.p_next = &other[1];
  stranger.ticks = 4;
  GKI_remove_from_timer_list(&q, &stranger);
  EXPECT_EQ((std::vector<INT32>{0, 0, 0}), ticks_of(q));
  EXPECT_TRUE(stranger.in_use);
  // Without neighbours but still marked in use, the entry gets as far as the search through the
  // list, which doesn't find it.
  stranger.p_prev = stranger.p_next = nullptr;
  log.clear();
  EXPECT_EQ(0u, GKI_get_remaining_ticks(&q, &stranger));
  EXPECT_TRUE(log.contains("GKI_get_remaining_ticks: No timer entry in the list"));
  for (auto& x : e) GKI_remove_from_timer_list(&q, &x);
}

// ---- Task timers and the tick ------------------------------------------

class GkiTickTest : public GkiTest {
 protected:
  void SetUp() override {
    // The wake lock calls write their lock name to these files under the temporary root, where the
    // tests read it back.
    root.write("sys/power/wake_lock", "");
    root.write("sys/power/wake_unlock", "");
    GkiTest::SetUp();
    // Registered after GKI_init because setting up the timers clears the callback. Without it no
    // timer would take the wake lock or start the stop countdown.
    GKI_timer_queue_register_callback(gki_system_tick_start_stop_cback);
  }
  // A task that runs each command it is handed, then reports back.
  void start_timer_task(UINT8 id) {
    start(id, [this] {
      for (;;) {
        // Only the command bit is waited for, so timer events stay pending in the task for
        // take_events to find.
        UINT16 evt = GKI_wait(0x4000, 0);
        if (evt & GKI_SHUTDOWN_EVT) return;
        if (!(evt & 0x4000)) continue;  // woken by a timer event: no command
        std::function<void()> f;
        {
          std::lock_guard<std::mutex> l(cmd_mutex);
          f = std::move(cmd);
        }
        // Run outside cmd_mutex, so a command never holds up a thread that wants to store the next
        // one.
        if (f) f();
        // Counted after the command has run, so in_task returns only when its effect is in place.
        cmd_done++;
      }
    });
  }
  void in_task(UINT8 id, std::function<void()> f) {
    // Read before the event is sent; otherwise a quick task could finish first and the wait would
    // never see the count rise.
    int before = cmd_done.load();
    {
      std::lock_guard<std::mutex> l(cmd_mutex);
      cmd = std::move(f);
    }
    GKI_send_event(id, 0x4000);
    ASSERT_TRUE(wait_for([&] { return cmd_done.load() > before; }));
  }
  void tick(int n) {
    // Single steps make each expiry fall on an exact tick. Without GKI_run the kernel doesn't
    // count real time, so only these calls move it.
    for (int i = 0; i < n; ++i) GKI_timer_update(1);
  }
  UINT16 take_events(UINT8 id, UINT16 mask) {
    std::lock_guard<std::mutex> l(gki_cb.task[id].evt_mutex);
    UINT16 e = gki_cb.task[id].event & mask;
    // The bits read are cleared too, so the next check sees only later expiries. The event lock
    // keeps a send in between from being lost.
    gki_cb.task[id].event &= UINT16(~mask);
    return e;
  }
  kvl_test::TempDeviceRoot root;
  std::mutex cmd_mutex;
  std::function<void()> cmd;
  std::atomic<int> cmd_done{0};
};

TEST_F(GkiTickTest, ContinuousTimerFiresEachPeriodAndTheTickStopsTenTicksAfterTheLast) {
  start_timer_task(1);
  // Runs inside the task because a timer belongs to the task that starts it.
  in_task(1, [] { GKI_start_timer(TIMER_0, 100, TRUE); });
  EXPECT_EQ(1, g_GkiTimerWakeLockOn);
  EXPECT_EQ(GKI_WAKE_LOCK_NAME, root.read("sys/power/wake_lock"));
  for (int period = 0; period < 3; ++period) {
    tick(99);
    EXPECT_EQ(0, take_events(1, TIMER_0_EVT_MASK));
    tick(1);
    EXPECT_EQ(TIMER_0_EVT_MASK, take_events(1, TIMER_0_EVT_MASK)) << period;
  }
  in_task(1, [] { GKI_stop_timer(TIMER_0); });
  // Stopping the last timer starts a countdown of ten ticks. Nine of them keep the wake lock, and
  // the tenth releases it and suspends the tick.
  tick(9);
  EXPECT_EQ(1, g_GkiTimerWakeLockOn);
  EXPECT_TRUE(gki_cb.tm.system_tick_running);
  tick(1);
  EXPECT_EQ(0, g_GkiTimerWakeLockOn);
  EXPECT_FALSE(gki_cb.tm.system_tick_running);
  EXPECT_EQ(0, gki_cb.tm.no_timer_suspend);
  EXPECT_EQ(GKI_WAKE_LOCK_NAME, root.read("sys/power/wake_unlock"));
}

TEST_F(GkiTickTest, ZeroTicksFireAfterOneTickAndANewTimerCancelsTheStopCountdown) {
  start_timer_task(2);
  // A delay of 0 is raised to 1, so the event comes with the next tick and not within the call.
  in_task(2, [] { GKI_start_timer(TIMER_2, 0, FALSE); });
  tick(1);
  EXPECT_EQ(TIMER_2_EVT_MASK, take_events(2, TIMER_2_EVT_MASK));
  // The one-shot is done; stopping it starts the countdown.
  in_task(2, [] { GKI_stop_timer(TIMER_2); });
  // Half of the countdown passes before a new timer starts.
  tick(5);
  in_task(2, [] { GKI_start_timer(TIMER_1, 20, FALSE); });
  EXPECT_EQ(0u, gki_cb.tm.OSTicksTilStop);
  // Had the countdown gone on, the tick would have stopped after 5 of these 19.
  tick(19);
  EXPECT_EQ(1, g_GkiTimerWakeLockOn);
  tick(1);
  EXPECT_EQ(TIMER_1_EVT_MASK, take_events(2, TIMER_1_EVT_MASK));
  EXPECT_EQ(1, g_GkiTimerWakeLockOn);  // held throughout
}

TEST_F(GkiTickTest, TimerStartedMidPeriodFiresOnTimeAndLeavesTheRunningOneAlone) {
  start_timer_task(1);
  in_task(1, [] { GKI_start_timer(TIMER_0, 100, FALSE); });
  tick(50);
  in_task(1, [] { GKI_start_timer(TIMER_1, 30, FALSE); });
  tick(29);
  EXPECT_EQ(0, take_events(1, TIMER_0_EVT_MASK | TIMER_1_EVT_MASK));
  tick(1);
  EXPECT_EQ(TIMER_1_EVT_MASK, take_events(1, TIMER_0_EVT_MASK | TIMER_1_EVT_MASK));
  // At the expiry of TIMER_1, 80 of the 100 ticks had passed, so TIMER_0 has 20 left: nothing
  // after 19, the event on the next.
  tick(19);
  EXPECT_EQ(0, take_events(1, TIMER_0_EVT_MASK));
  tick(1);
  EXPECT_EQ(TIMER_0_EVT_MASK, take_events(1, TIMER_0_EVT_MASK));
  EXPECT_EQ(0, GKI_ready_to_sleep());
}

TEST_F(GkiTickTest, TimersNeedATaskAndAValidNumber) {
  GKI_start_timer(TIMER_0, 5, FALSE);  // not a task: nothing
  start_timer_task(1);
  // TIMER_2 is the highest number, so 3 is turned down before any state changes; the tick isn't
  // started either.
  in_task(1, [] { GKI_start_timer(3, 5, FALSE); });
  EXPECT_EQ(0, GKI_ready_to_sleep());
  EXPECT_EQ(0, g_GkiTimerWakeLockOn);
}

TEST_F(GkiTickTest, TickLoopDeliversTimersAndShutdownStopsItFirst) {
  std::atomic<bool> fired{false};
  start(1, [&] {
    GKI_start_timer(TIMER_0, 3, FALSE);
    for (;;) {
      UINT16 e = GKI_wait(TIMER_0_EVT_MASK, 0);
      if (e & GKI_SHUTDOWN_EVT) return;
      if (e & TIMER_0_EVT_MASK) fired = true;
    }
  });
  // No tick is counted until GKI_run starts, so the timer's three ticks all fall after this
  // reading, whichever thread gets going first.
  UINT32 t0 = GKI_get_tick_count();
  std::thread ticker([] { GKI_run(nullptr); });
  EXPECT_TRUE(wait_for([&] { return fired.load(); }));
  EXPECT_GE(GKI_get_tick_count() - t0, 3u);
  // Shutdown leaves the tick loop before it takes the tasks down, so the
  // tick thread is out of the kernel by the time it returns.
  GKI_shutdown();
  EXPECT_FALSE(gki_cb.tm.tick_loop_running);
  ticker.join();
  // The one-shot was never stopped, so no countdown ran; the lock must have been let go by the
  // shutdown.
  EXPECT_EQ(0, g_GkiTimerWakeLockOn);
}

// The tick loop sleeps from one due timer to the next: a one-second
// timer costs about one wake-up a second, not a hundred; a sooner timer
// started meanwhile still fires on time, and with no timer left the tick
// stops.
TEST_F(GkiTickTest, TickLoopSleepsUntilTheNextTimerIsDue) {
  std::atomic<int> periodic{0}, one_shot{0};
  std::atomic<UINT32> one_shot_at{0}, started_at{0};
  start(1, [&] {
    for (;;) {
      UINT16 e = GKI_wait(0x4000 | TIMER_0_EVT_MASK | TIMER_1_EVT_MASK, 0);
      if (e & GKI_SHUTDOWN_EVT) return;
      if (e & TIMER_0_EVT_MASK) {
        // The fifth expiry ends the timer, which starts the stop countdown that the test waits for
        // through the wake lock flag.
        if (++periodic == 5) GKI_stop_timer(TIMER_0);
      }
      if (e & TIMER_1_EVT_MASK) {
        one_shot_at = GKI_get_tick_count();
        ++one_shot;
      }
      if (e & 0x4000) {
        // The same event has two meanings: before the first period it starts the periodic timer,
        // afterwards the one-shot.
        if (periodic == 0) {
          GKI_start_timer(TIMER_0, 20, TRUE);
        } else {
          // Read before the timer starts, so the measured span can't come out shorter than its 5
          // ticks.
          started_at = GKI_get_tick_count();
          GKI_start_timer(TIMER_1, 5, FALSE);
        }
      }
    }
  });
  std::thread ticker([] { GKI_run(nullptr); });
  const UINT32 t0 = GKI_get_tick_count();
  GKI_send_event(1, 0x4000);
  ASSERT_TRUE(wait_for([&] { return periodic.load() >= 1; }, std::chrono::seconds(30)));
  // Between two periods of the timer, a one-shot due sooner.
  GKI_send_event(1, 0x4000);
  ASSERT_TRUE(wait_for([&] { return periodic.load() >= 5; }, std::chrono::seconds(30)));
  ASSERT_TRUE(wait_for([&] { return g_GkiTimerWakeLockOn == 0; }, std::chrono::seconds(30)));
  // Five periods of 20 ticks.
  EXPECT_GE(GKI_get_tick_count() - t0, 100u);
  EXPECT_EQ(1, one_shot.load());
  EXPECT_GE(one_shot_at - started_at, 5u);
  // 5 periods, the one-shot, the stop and the wakes of starting and
  // stopping timers; ticking through the 100 ticks would be 100.
  EXPECT_LE(gki_cb.tm.tick_wakeups.load(), 15u);
  std::printf("tick loop: %u wake-ups over %u ticks\n", unsigned(gki_cb.tm.tick_wakeups.load()),
              unsigned(GKI_get_tick_count() - t0));
  GKI_shutdown();
  ticker.join();
}

TEST(GkiTime, TimeStampText) {
  // Twelve characters and the terminator.
  char text[13];
  gki_format_time_stamp((3600 + 2 * 60 + 3) * 100 + 45, text);
  EXPECT_STREQ("01:02:03:45:", text);
  // The filler shows that the colons and the terminator checked below were written by the call.
  std::memset(text, 'x', sizeof text);
  GKI_get_time_stamp(text);
  EXPECT_EQ('\0', text[12]);
  for (int i : {2, 5, 8, 11}) EXPECT_EQ(':', text[i]);
}

}  // namespace
