// The kernel's control block, shared by the task, buffer and timer parts.
#pragma once

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/gki/gki.h"

struct tGKI_TASK {
  pthread_t thread_id;
  bool thread_started;  // thread_id holds a joinable thread
  std::mutex evt_mutex;
  std::condition_variable evt_cond;
  const char* name;
  UINT8 state;
  UINT16 event;
  UINT16 waiting_on;
  UINT32 wake_seq;  // counts sends, so a sleeper knows it was woken
  INT32 wait_timer;
  BUFFER_HDR_T* mbox_first[NUM_TASK_MBOX];
  BUFFER_HDR_T* mbox_last[NUM_TASK_MBOX];
};

struct tGKI_POOL {
  BUFFER_HDR_T* p_first;
  BUFFER_HDR_T* p_last;
  UINT16 size;
  UINT16 total;
  UINT16 cur_cnt;
  UINT16 max_cnt;
  UINT8* p_start;
  UINT8* p_end;
  size_t stride;
  bool own_memory;  // the kernel allocated p_start
};

struct tGKI_BUF_CB {
  tGKI_POOL pool[GKI_NUM_TOTAL_BUF_POOLS];
  UINT8 pool_list[GKI_NUM_TOTAL_BUF_POOLS];
  UINT8 curr_total_no_of_pools;
  UINT16 pool_access_mask;
  void* p_user_mempool;
};

struct tGKI_TIMER_CB {
  UINT32 ticks;
  INT32 OSTicksTilExp;
  INT32 OSNumOrigTicks;
  UINT32 OSTicksTilStop;
  INT32 OSTaskTmr[GKI_MAX_TASKS][3];
  INT32 OSTaskTmrR[GKI_MAX_TASKS][3];
  UINT8 timer_nesting;
  SYSTEM_TICK_CBACK* p_tick_cb;
  BOOLEAN system_tick_running;
  tGKI_TIMER_LIST* timer_queues[GKI_MAX_TIMER_QUEUES];
  // Tick thread: run flag, its mutex and condition.
  int no_timer_suspend;
  std::mutex tick_mutex;
  std::condition_variable tick_cond;
  bool tick_quit;          // GKI_shutdown asks the tick loop to return
  bool tick_loop_running;  // GKI_run is inside its loop
  bool tick_rearmed;       // a timer changed: the tick loop sleeps anew
  // While the tick loop counts (it runs, not suspended): when it last gave
  // the timers their ticks (kernel lock).
  bool tick_counting;
  std::chrono::steady_clock::time_point tick_last;
  std::atomic<UINT32> tick_wakeups;  // the tick loop's wake-ups, for tests
};

struct tGKI_CB {
  tGKI_TASK task[GKI_MAX_TASKS];
  tGKI_BUF_CB buf;
  tGKI_TIMER_CB tm;
};

extern tGKI_CB gki_cb;

void gki_buffer_init();
void gki_timers_init();
// GKI_get_time_stamp's text for a tick count (10 ms units).
void gki_format_time_stamp(UINT32 ticks, char* tbuf);
// The kernel lock; it lives as long as the process.
std::recursive_mutex& gki_kernel_lock();

// Buffer helpers shared with the mailboxes.
inline BUFFER_HDR_T* gki_buf_hdr(void* p_buf) {
  return reinterpret_cast<BUFFER_HDR_T*>(static_cast<UINT8*>(p_buf) - BUFFER_HDR_SIZE);
}
inline void* gki_buf_data(BUFFER_HDR_T* p_hdr) {
  return reinterpret_cast<UINT8*>(p_hdr) + BUFFER_HDR_SIZE;
}
// True when the buffer is null or its trailer was overwritten.
bool gki_chk_buf_damage(void* p_buf);
// True when the buffer is intact and unlinked, so it may be freed,
// queued or posted; otherwise reports the exception and returns false.
bool gki_buf_may_pass(void* p_buf, const char* damaged_text, UINT16 linked_code,
                      const char* linked_text);
