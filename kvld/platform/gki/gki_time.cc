// Task timers, timer lists and the 10 ms system tick.
#include <sched.h>
#include <sys/times.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/android/android_log.h"
#include "platform/android/power.h"
#include "platform/gki/gki_int.h"
#include "platform/log/kvl_trace.h"

// 1 from just after the wake lock is taken until just after it is released.
volatile int g_GkiTimerWakeLockOn = 0;

namespace {

constexpr UINT16 kTimerEvt[3] = {TIMER_0_EVT_MASK, TIMER_1_EVT_MASK, TIMER_2_EVT_MASK};
constexpr std::chrono::milliseconds kTick(10);

// The ticks passed since the tick loop last counted, given to the timers
// (kernel lock held): the loop sleeps through ticks on which nothing is
// due, and a timer started meanwhile counts from now.
void catch_up_ticks() {
  tGKI_TIMER_CB& tm = gki_cb.tm;
  // Not counting means that no tick loop runs or that it is suspended; the time that passes then
  // is not given to the timers.
  if (!tm.tick_counting) return;
  const int64_t n = (std::chrono::steady_clock::now() - tm.tick_last) / kTick;
  if (n <= 0) return;
  const INT32 step = INT32(std::min<int64_t>(n, 0x3FFFFFFF));
  // Moves on by whole ticks and not to the present, so the remainder isn't lost: after 37 ms, 3
  // ticks are given and 7 ms stay for the next call.
  tm.tick_last += step * kTick;
  GKI_timer_update(step);
}

// Ticks until a timer is due or the tick stops; 0 when neither.
INT32 ticks_until_due() {
  const tGKI_TIMER_CB& tm = gki_cb.tm;
  // With 20 ticks to the next expiry and 10 to the stop the result is 10. 0 makes GKI_run sleep
  // without a deadline.
  INT32 due = tm.OSTicksTilExp > 0 ? tm.OSTicksTilExp : 0;
  if (tm.OSTicksTilStop && (due == 0 || INT32(tm.OSTicksTilStop) < due)) due = INT32(tm.OSTicksTilStop);
  return due;
}

// A timer started or stopped: the tick loop takes its new next due time.
void rearm_tick() {
  tGKI_TIMER_CB& tm = gki_cb.tm;
  // The flag is set under the mutex, so a change made just before the loop starts to wait isn't
  // missed: the loop tests the flag first.
  std::lock_guard<std::mutex> l(tm.tick_mutex);
  tm.tick_rearmed = true;
  tm.tick_cond.notify_all();
}

// The tick loop counts from now (kernel lock).
void start_counting() {
  GKI_disable();
  gki_cb.tm.tick_counting = true;
  gki_cb.tm.tick_last = std::chrono::steady_clock::now();
  GKI_enable();
}

bool any_task_timer_running() {
  for (int t = 0; t < GKI_MAX_TASKS; ++t)
    for (int i = 0; i < 3; ++i)
      if (gki_cb.tm.OSTaskTmr[t][i] > 0) return true;
  return false;
}

void register_timer_list(tGKI_TIMER_LIST* q) {
  auto& slots = gki_cb.tm.timer_queues;
  // A list already present keeps its one slot, however many entries are added to it.
  for (auto* s : slots)
    if (s == q) return;
  for (auto*& s : slots)
    if (!s) {
      s = q;
      return;
    }
}

void unregister_timer_list(tGKI_TIMER_LIST* q) {
  for (auto*& s : gki_cb.tm.timer_queues)
    if (s == q) s = nullptr;
}

void gki_set_timer_scheduling() {
  // Pid 0 means the calling thread, which is the one that runs GKI_run. A failure is only logged,
  // and the loop then goes on under its current policy.
  int policy = sched_getscheduler(0);
  if (policy < 0)
    __android_log_print(ANDROID_LOG_WARN, "GKI_LINUX", "getscheduler failed: %d", errno);
  __android_log_print(ANDROID_LOG_WARN, "GKI_LINUX",
                      "gki_set_timer_scheduling(()::scheduler current policy: %d", policy);
  struct sched_param param;
  std::memset(&param, 0, sizeof param);
  param.sched_priority = 12;
  if (sched_setscheduler(0, SCHED_FIFO, &param) != 0)
    __android_log_print(ANDROID_LOG_WARN, "GKI_LINUX",
                        "sched_setscheduler() failed with error: %d", errno);
}

}  // namespace

void gki_timers_init() {
  tGKI_TIMER_CB& tm = gki_cb.tm;
  tm.ticks = 0;
  tm.OSTicksTilExp = 0;
  tm.OSNumOrigTicks = 0;
  tm.OSTicksTilStop = 0;
  std::memset(tm.OSTaskTmr, 0, sizeof tm.OSTaskTmr);
  std::memset(tm.OSTaskTmrR, 0, sizeof tm.OSTaskTmrR);
  tm.timer_nesting = 0;
  // While this is null, starting or stopping a timer neither takes the wake lock nor starts the
  // stop countdown.
  tm.p_tick_cb = nullptr;
  tm.system_tick_running = FALSE;
  for (auto*& s : tm.timer_queues) s = nullptr;
  tm.tick_rearmed = false;
  tm.tick_counting = false;
  tm.tick_wakeups = 0;
}

void GKI_start_timer(UINT8 tnum, INT32 ticks, BOOLEAN is_continuous) {
  UINT8 task_id = GKI_get_taskid();
  if (tnum > TIMER_2 || task_id >= GKI_MAX_TASKS) return;
  tGKI_TIMER_CB& tm = gki_cb.tm;
  GKI_disable();
  // The loop may have slept through ticks. They are given out first, or the new timer would be
  // charged for time before its start.
  catch_up_ticks();
  // Asked before the new count is stored, since that would itself look like a running timer.
  // During a stop countdown the tick is still on, so cancelling the countdown is enough.
  if (!any_task_timer_running()) {
    if (tm.OSTicksTilStop) {
      tm.OSTicksTilStop = 0;
    } else if (tm.p_tick_cb) {
      tm.system_tick_running = TRUE;
      tm.p_tick_cb(TRUE);
    }
  }
  if (ticks < 1) ticks = 1;
  INT32 reload = is_continuous ? ticks : 0;
  // Count from the start of the current period, so that the tick's
  // period subtraction lands on the wanted expiry.
  int64_t count = int64_t(ticks) + (int64_t(tm.OSNumOrigTicks) - tm.OSTicksTilExp);
  if (count >= 0x7FFFFFFF) count = 0x7FFFFFFF;
  // With 50 of a 100-tick period gone, a 30-tick timer stores 30 + (100 - 50) = 80. The period is
  // cut to 80 as well, so 30 ticks later 80 is taken from both timers: the new one reaches 0 and
  // the old one keeps 20.
  tm.OSTaskTmr[task_id][tnum] = INT32(count);
  tm.OSTaskTmrR[task_id][tnum] = reload;
  // Only a timer due sooner shortens the period. A later one waits for a following period, its
  // count already covering the part that has passed.
  if (ticks > 0 && (tm.OSNumOrigTicks == 0 || ticks < tm.OSTicksTilExp)) {
    tm.OSNumOrigTicks = ticks + (tm.OSNumOrigTicks - tm.OSTicksTilExp);
    tm.OSTicksTilExp = ticks;
  }
  rearm_tick();
  GKI_enable();
}

void GKI_stop_timer(UINT8 tnum) {
  UINT8 task_id = GKI_get_taskid();
  if (tnum > TIMER_2 || task_id >= GKI_MAX_TASKS) return;
  tGKI_TIMER_CB& tm = gki_cb.tm;
  GKI_disable();
  catch_up_ticks();
  tm.OSTaskTmr[task_id][tnum] = 0;
  tm.OSTaskTmrR[task_id][tnum] = 0;
  // The tick runs on for a short countdown, so a timer started soon after needn't take the wake
  // lock anew. OSTicksTilExp stays; if that expiry comes, it finds nothing to fire.
  if (!any_task_timer_running() && tm.p_tick_cb && tm.system_tick_running && !tm.OSTicksTilStop) {
    tm.OSTicksTilStop = GKI_TICK_STOP_COUNT;
    rearm_tick();
  }
  GKI_enable();
}

UINT32 GKI_get_tick_count() {
  GKI_disable();
  // Brings the count up to date although the loop may be asleep. Timers that are due fire from
  // here, on the caller's thread.
  catch_up_ticks();
  UINT32 t = gki_cb.tm.ticks;
  GKI_enable();
  return t;
}
UINT32 GKI_get_os_tick_count() { return GKI_get_tick_count(); }

INT32 GKI_ready_to_sleep() {
  GKI_disable();
  catch_up_ticks();
  INT32 t = gki_cb.tm.OSTicksTilExp;
  GKI_enable();
  return t;
}

void GKI_timer_update(INT32 ticks_since_last_update) {
  tGKI_TIMER_CB& tm = gki_cb.tm;
  GKI_disable();
  INT32 til_exp_before = tm.OSTicksTilExp;
  tm.ticks += UINT32(ticks_since_last_update);
  tm.OSTicksTilExp -= ticks_since_last_update;
  // The kernel lock is recursive, so the callback below can get back in here on the same thread.
  // Such a call only counts its ticks.
  if (tm.timer_nesting) {
    GKI_enable();
    return;
  }
  tm.timer_nesting = 1;
  if (tm.OSTicksTilStop) {
    if (tm.OSTicksTilStop <= UINT32(ticks_since_last_update)) {
      tm.system_tick_running = FALSE;
      // Off before the callback runs, so no further time is counted until the loop resumes and
      // calls start_counting.
      tm.tick_counting = false;
      if (tm.p_tick_cb) tm.p_tick_cb(FALSE);
      tm.OSTicksTilStop = 0;
      tm.timer_nesting = 0;
      GKI_enable();
      return;
    }
    tm.OSTicksTilStop -= UINT32(ticks_since_last_update);
  }
  if (tm.OSTicksTilExp > 0) {
    tm.timer_nesting = 0;
    GKI_enable();
    return;
  }
  // The ticks really passed since the counts were last reduced, late ones included: a period of 20
  // with 5 left and a step of 8 gives 20 + 8 - 5 = 23.
  tm.OSNumOrigTicks += ticks_since_last_update - til_exp_before;
  INT32 period = tm.OSNumOrigTicks;
  INT32 next_expiration = 0x7FFFFFFF;
  for (int t = 0; t < GKI_MAX_TASKS; ++t) {
    tGKI_TASK& task = gki_cb.task[t];
    if (task.wait_timer > 0) {
      task.wait_timer -= period;
      if (task.wait_timer <= 0) {
        task.wait_timer = 0;
        __atomic_store_n(&task.state, UINT8(TASK_READY), __ATOMIC_RELEASE);
      }
    }
    for (int i = 0; i < 3; ++i) {
      INT32& count = tm.OSTaskTmr[t][i];
      if (count <= 0) continue;
      count -= period;
      if (count <= 0) {
        GKI_send_event(UINT8(t), kTimerEvt[i]);
        // A one-shot has a reload of 0 and so ends here. A periodic timer restarts in full and
        // sends one event per update, however late: with a reload of 20, a step of 45 still sends
        // one.
        count = tm.OSTaskTmrR[t][i];
      }
      if (count > 0 && count < next_expiration) next_expiration = count;
    }
  }
  // Zero in both marks the kernel as idle, so the next timer started opens a new period.
  if (next_expiration == 0x7FFFFFFF) {
    tm.OSTicksTilExp = 0;
    tm.OSNumOrigTicks = 0;
  } else {
    tm.OSTicksTilExp = next_expiration;
    tm.OSNumOrigTicks = next_expiration;
  }
  tm.timer_nesting = 0;
  GKI_enable();
}

void GKI_timer_queue_register_callback(SYSTEM_TICK_CBACK* p_callback) {
  GKI_disable();
  gki_cb.tm.p_tick_cb = p_callback;
  GKI_enable();
}

BOOLEAN GKI_timer_queue_empty() {
  // Looks at timer lists only; running task timers don't count.
  for (auto* s : gki_cb.tm.timer_queues)
    if (s) return FALSE;
  return TRUE;
}

void gki_system_tick_start_stop_cback(BOOLEAN start) {
  tGKI_TIMER_CB& tm = gki_cb.tm;
  if (start) {
    // The wake lock is held before the loop is let go, and on the stop path it is released only
    // after the loop has been told to suspend.
    acquire_wake_lock(PARTIAL_WAKE_LOCK, GKI_WAKE_LOCK_NAME);
    g_GkiTimerWakeLockOn = 1;
    std::lock_guard<std::mutex> l(tm.tick_mutex);
    tm.no_timer_suspend = 1;
    tm.tick_cond.notify_all();
  } else {
    {
      std::lock_guard<std::mutex> l(tm.tick_mutex);
      tm.no_timer_suspend = 0;
    }
    release_wake_lock(GKI_WAKE_LOCK_NAME);
    g_GkiTimerWakeLockOn = 0;
  }
}

void GKI_run(void*) {
  tGKI_TIMER_CB& tm = gki_cb.tm;
  gki_set_timer_scheduling();
  GKI_timer_queue_register_callback(gki_system_tick_start_stop_cback);
  __android_log_print(ANDROID_LOG_DEBUG, "GKI_LINUX",
                      "GKI_run(): Start/Stop GKI_timer_update_registered!");
  GKI_TRACE("GKI_run ");
  {
    std::lock_guard<std::mutex> l(tm.tick_mutex);
    // Tested under the same mutex that sets the running flag, so a quit asked for earlier ends the
    // call before the loop counts as running.
    if (tm.tick_quit) return;
    tm.tick_loop_running = true;
  }
  // The loop sleeps until the next timer is due (or the tick is to stop),
  // not tick by tick: a timer started or stopped meanwhile wakes it to
  // take the new due time. While no timer runs the tick is suspended.
  start_counting();
  for (;;) {
    GKI_disable();
    const INT32 due = ticks_until_due();
    // Measured from the last counted tick and not from now, so a late wake-up doesn't push back
    // the next expiry.
    const auto deadline = tm.tick_last + due * kTick;
    GKI_enable();
    {
      std::unique_lock<std::mutex> l(tm.tick_mutex);
      auto woken = [&] { return tm.tick_quit || tm.tick_rearmed; };
      if (due > 0)
        tm.tick_cond.wait_until(l, deadline, woken);
      else
        tm.tick_cond.wait(l, woken);
      if (tm.tick_quit) break;
      // Cleared under the mutex after waking: a change that comes later sets it again and makes
      // the next wait return at once.
      tm.tick_rearmed = false;
      ++tm.tick_wakeups;
    }
    GKI_disable();
    catch_up_ticks();
    GKI_enable();
    std::unique_lock<std::mutex> l(tm.tick_mutex);
    // The catch-up above may just have ended the stop countdown, whose callback clears this flag.
    if (tm.no_timer_suspend == 1) continue;
    tm.tick_cond.wait(l, [&] { return tm.no_timer_suspend == 1 || tm.tick_quit; });
    if (tm.tick_quit) break;
    tm.tick_rearmed = false;
    // GKI_start_timer takes the kernel lock first and this mutex second. Taking the kernel lock
    // while still holding the mutex could deadlock.
    l.unlock();
    start_counting();
  }
  GKI_disable();
  tm.tick_counting = false;
  GKI_enable();
  std::lock_guard<std::mutex> l(tm.tick_mutex);
  // Cleared last, when the loop has finished with the kernel lock and the timers.
  tm.tick_loop_running = false;
  tm.tick_cond.notify_all();
}

void GKI_get_time_stamp(char* tbuf) {
  struct tms buf;
  UINT32 ticks = UINT32(times(&buf));
  GKI_disable();
  gki_cb.tm.ticks = ticks;
  GKI_enable();
  gki_format_time_stamp(ticks, tbuf);
}

void gki_format_time_stamp(UINT32 ticks, char* tbuf) {
  UINT32 cs = ticks % 100;
  UINT32 s = ticks / 100;
  // 372345 ticks become "01:02:03:45:". The text is 12 characters, so tbuf needs 13 bytes; the
  // hours wrap at 100.
  std::snprintf(tbuf, 13, "%02u:%02u:%02u:%02u:", unsigned((s / 3600) % 100),
                unsigned((s / 60) % 60), unsigned(s % 60), unsigned(cs));
}

// ---- Timer lists -----------------------------------------------------------

void GKI_init_timer_list(tGKI_TIMER_LIST* p_timer_listq) {
  p_timer_listq->p_first = nullptr;
  p_timer_listq->p_last = nullptr;
  p_timer_listq->last_ticks = 0;
}

void GKI_init_timer_list_entry(tGKI_TIMER_ENTRY* p_tle) {
  p_tle->p_next = nullptr;
  p_tle->p_prev = nullptr;
  p_tle->ticks = GKI_TIMER_LIST_NOT_IN_USE;
  p_tle->in_use = FALSE;
}

// Each entry stores its delay after the one before it, and last_ticks is their sum, so time can
// pass by reducing the head alone. The caller sets ticks to the full delay, which is replaced by
// the gap.
void GKI_add_to_timer_list(tGKI_TIMER_LIST* q, tGKI_TIMER_ENTRY* p_tle) {
  if (p_tle->ticks < 0) return;
  if (!q->p_first) {
    p_tle->p_next = p_tle->p_prev = nullptr;
    q->p_first = q->p_last = p_tle;
    q->last_ticks = p_tle->ticks;
  } else if (p_tle->ticks >= q->last_ticks) {
    // Due at or after the last entry: append.
    p_tle->ticks -= q->last_ticks;
    // The entry now holds its gap: a delay of 10 added behind last_ticks 5 leaves 5, and
    // last_ticks becomes 10.
    q->last_ticks += p_tle->ticks;
    p_tle->p_prev = q->p_last;
    p_tle->p_next = nullptr;
    q->p_last->p_next = p_tle;
    q->p_last = p_tle;
  } else {
    tGKI_TIMER_ENTRY* p_temp = q->p_first;
    while (p_temp && p_tle->ticks > p_temp->ticks) {
      // Entries that have expired take nothing off the delay.
      if (p_temp->ticks > 0) p_tle->ticks -= p_temp->ticks;
      p_temp = p_temp->p_next;
    }
    if (!p_temp) {
      // Counts drifted past the list's end: the entry goes last.
      p_tle->p_prev = q->p_last;
      p_tle->p_next = nullptr;
      q->p_last->p_next = p_tle;
      q->p_last = p_tle;
      q->last_ticks += p_tle->ticks;
      p_tle->in_use = TRUE;
      register_timer_list(q);
      return;
    }
    // Insert before p_temp, which is due no earlier.
    p_tle->p_next = p_temp;
    p_tle->p_prev = p_temp->p_prev;
    if (p_temp->p_prev)
      p_temp->p_prev->p_next = p_tle;
    else
      q->p_first = p_tle;
    p_temp->p_prev = p_tle;
    // The follower gives up the new gap, so its due time stays: adding 20 between 10 and 30 cuts
    // the follower's 20 to 10. last_ticks doesn't change.
    p_temp->ticks -= p_tle->ticks;
  }
  p_tle->in_use = TRUE;
  register_timer_list(q);
}

void GKI_remove_from_timer_list(tGKI_TIMER_LIST* q, tGKI_TIMER_ENTRY* p_tle) {
  // Removing an entry twice does nothing, as the first removal clears in_use.
  if (!p_tle || !p_tle->in_use || !q->p_first) return;
  bool first = q->p_first == p_tle;
  bool last = q->p_last == p_tle;
  // A middle entry whose neighbours do not point back to it is not in
  // this list: leave everything as it is.
  if (!first && !last &&
      !(p_tle->p_next && p_tle->p_next->p_prev == p_tle && p_tle->p_prev &&
        p_tle->p_prev->p_next == p_tle))
    return;
  // The gap passes to the follower, which keeps its due time; without a follower the list gets
  // shorter by it.
  if (p_tle->p_next)
    p_tle->p_next->ticks += p_tle->ticks;
  else
    q->last_ticks -= p_tle->ticks;
  if (first) {
    q->p_first = p_tle->p_next;
    if (q->p_first) q->p_first->p_prev = nullptr;
    if (last) q->p_last = nullptr;
  } else if (last) {
    q->p_last = p_tle->p_prev;
    if (q->p_last) q->p_last->p_next = nullptr;
  } else {
    p_tle->p_next->p_prev = p_tle->p_prev;
    p_tle->p_prev->p_next = p_tle->p_next;
  }
  p_tle->p_next = p_tle->p_prev = nullptr;
  p_tle->ticks = GKI_TIMER_LIST_NOT_IN_USE;
  p_tle->in_use = FALSE;
  // An empty list gives up its slot, so the kernel no longer points to it and its owner may
  // discard it.
  if (!q->p_first) {
    q->last_ticks = 0;
    unregister_timer_list(q);
  }
}

UINT16 GKI_update_timer_list(tGKI_TIMER_LIST* q, INT32 num_units_since_last_update) {
  UINT16 num_time_out = 0;
  tGKI_TIMER_ENTRY* p_tle = q->p_first;
  // Entries that expired earlier are counted again each time; removing them is left to the caller.
  while (p_tle && p_tle->ticks <= 0) {
    num_time_out++;
    p_tle = p_tle->p_next;
  }
  INT32 rem = num_units_since_last_update;
  while (p_tle && rem > 0) {
    INT32 t = p_tle->ticks;
    p_tle->ticks -= rem;
    if (p_tle->ticks <= 0) {
      p_tle->ticks = 0;
      num_time_out++;
    }
    // Subtracts the gap as it was before the update, so only the units left over reach the next
    // entry: 8 units on gaps 3 and 5 leave 5, then 0.
    rem -= t;
    p_tle = p_tle->p_next;
  }
  q->last_ticks -= num_units_since_last_update;
  if (q->last_ticks < 0) q->last_ticks = 0;
  return num_time_out;
}

UINT32 GKI_get_remaining_ticks(tGKI_TIMER_LIST* q, tGKI_TIMER_ENTRY* p_target_tle) {
  if (!p_target_tle->in_use) {
    LogMsg(0x1A0000, "GKI_get_remaining_ticks: timer entry is not active");
    return 0;
  }
  UINT32 rem = 0;
  for (tGKI_TIMER_ENTRY* p = q->p_first; p; p = p->p_next) {
    // Adds up the gaps as far as the target, which gives its delay from now.
    rem += UINT32(p->ticks);
    if (p == p_target_tle) return rem;
  }
  LogMsg(0x1A0000, "GKI_get_remaining_ticks: No timer entry in the list");
  return 0;
}
