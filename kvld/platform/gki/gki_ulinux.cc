// Tasks, events, mailboxes, the kernel lock and the exception report.
#include <pthread.h>
#include <sched.h>
#include <sys/times.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/android/android_log.h"
#include "platform/android/power.h"
#include "platform/gki/gki_int.h"

tGKI_CB gki_cb;

namespace {

struct tGKI_PTHREAD_INFO {
  UINT8 task_id;
  TASKPTR task_entry;
  UINT32 params;
};
tGKI_PTHREAD_INFO gki_pthread_info[GKI_MAX_TASKS];

thread_local UINT8 t_task_id = GKI_INVALID_TASK;

BUFFER_HDR_T* load_ptr(BUFFER_HDR_T* const& p) { return __atomic_load_n(&p, __ATOMIC_ACQUIRE); }
void store_ptr(BUFFER_HDR_T*& p, BUFFER_HDR_T* v) { __atomic_store_n(&p, v, __ATOMIC_RELEASE); }
UINT8 load_state(const tGKI_TASK& t) { return __atomic_load_n(&t.state, __ATOMIC_ACQUIRE); }
void store_state(tGKI_TASK& t, UINT8 s) { __atomic_store_n(&t.state, s, __ATOMIC_RELEASE); }

void* gki_task_entry(void* arg) {
  auto* info = static_cast<tGKI_PTHREAD_INFO*>(arg);
  t_task_id = info->task_id;
  __android_log_print(ANDROID_LOG_INFO, "GKI_LINUX", "gki_task_entry task_id=%i\n",
                      info->task_id);
  info->task_entry(info->params);
  __android_log_print(ANDROID_LOG_INFO, "GKI_LINUX", "gki_task task_id=%i terminating\n",
                      info->task_id);
  return nullptr;
}

// The tick loop leaves GKI_run before the kernel goes down, so the tick
// thread never takes the kernel lock of a kernel being shut down.
void stop_tick_loop() {
  std::unique_lock<std::mutex> l(gki_cb.tm.tick_mutex);
  gki_cb.tm.tick_quit = true;
  gki_cb.tm.tick_cond.notify_all();
  gki_cb.tm.tick_cond.wait(l, [] { return !gki_cb.tm.tick_loop_running; });
}

}  // namespace

std::recursive_mutex& gki_kernel_lock() {
  // Never destroyed: threads still running at process exit may hold it.
  static auto* m = new std::recursive_mutex;
  return *m;
}

void GKI_disable() { gki_kernel_lock().lock(); }
void GKI_enable() { gki_kernel_lock().unlock(); }

void GKI_init() {
  gki_kernel_lock();
  for (auto& t : gki_cb.task) {
    t.thread_id = pthread_t();
    t.thread_started = false;
    t.name = nullptr;
    store_state(t, TASK_DEAD);
    t.event = 0;
    t.waiting_on = 0;
    t.wake_seq = 0;
    t.wait_timer = 0;
    for (int i = 0; i < NUM_TASK_MBOX; ++i) {
      t.mbox_first[i] = nullptr;
      t.mbox_last[i] = nullptr;
    }
  }
  std::memset(gki_pthread_info, 0, sizeof gki_pthread_info);
  gki_buffer_init();
  gki_timers_init();
  struct tms buf;
  gki_cb.tm.ticks = UINT32(times(&buf));
  {
    std::lock_guard<std::mutex> l(gki_cb.tm.tick_mutex);
    gki_cb.tm.no_timer_suspend = 1;
    gki_cb.tm.tick_quit = false;
  }
}

UINT8 GKI_create_task(TASKPTR task_entry, UINT8 task_id, const char* taskname,
                      UINT16* stack, UINT16 stacksize) {
  if (task_id >= GKI_MAX_TASKS) {
    GKI_TRACE("Error! task ID > max task allowed");
    return 1;
  }
  tGKI_TASK& t = gki_cb.task[task_id];
  {
    // The tick loop reads the wait timer under the kernel lock.
    std::lock_guard<std::recursive_mutex> k(gki_kernel_lock());
    std::lock_guard<std::mutex> l(t.evt_mutex);
    store_state(t, TASK_READY);
    t.event = 0;
    t.waiting_on = 0;
    t.name = taskname;
    t.wait_timer = 0;
  }
  __android_log_print(ANDROID_LOG_INFO, "GKI_LINUX", "GKI creating JOINABLE task %i\n", task_id);
  gki_pthread_info[task_id] = {task_id, task_entry, 0};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE);
  int ret = pthread_create(&t.thread_id, &attr, gki_task_entry, &gki_pthread_info[task_id]);
  pthread_attr_destroy(&attr);
  if (ret != 0) {
    std::printf("pthread_create failed(%d), %s!\n\r", ret, taskname ? taskname : "");
    return 1;
  }
  t.thread_started = true;
  int policy;
  struct sched_param param;
  if (pthread_getschedparam(t.thread_id, &policy, &param) == 0) {
    param.sched_priority = 0;
    pthread_setschedparam(t.thread_id, SCHED_OTHER, &param);
  }
  __android_log_print(ANDROID_LOG_INFO, "GKI_LINUX", "Leaving GKI_create_task %p %d %lx %s %p %d\n",
                      reinterpret_cast<void*>(task_entry), task_id,
                      static_cast<unsigned long>(t.thread_id), taskname ? taskname : "",
                      static_cast<void*>(stack), stacksize);
  return 0;
}

void GKI_exit_task(UINT8 task_id) {
  if (task_id >= GKI_MAX_TASKS) return;
  GKI_disable();
  store_state(gki_cb.task[task_id], TASK_DEAD);
  GKI_enable();
  GKI_TRACE("GKI_exit_task %d done", task_id);
}

void GKI_stop() {
  for (UINT8 id = 0; id < GKI_MAX_TASKS; ++id)
    if (load_state(gki_cb.task[id]) != TASK_DEAD) GKI_exit_task(id);
}

void GKI_shutdown() {
  stop_tick_loop();
  for (int id = GKI_MAX_TASKS - 1; id >= 0; --id) {
    tGKI_TASK& t = gki_cb.task[id];
    if (load_state(t) == TASK_DEAD) {
      // A task that ended on its own (its owner stopped it with
      // GKI_exit_task) has a thread still to be joined; one that has not
      // returned within a short bound is left as it is.
      if (t.thread_started) {
        GKI_send_event(UINT8(id), GKI_SHUTDOWN_EVT);
        struct timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_sec += 2;
        if (pthread_timedjoin_np(t.thread_id, nullptr, &until) == 0)
          t.thread_started = false;
        else
          __android_log_print(ANDROID_LOG_WARN, "GKI_LINUX", "task %d stopped but its thread did not end", id);
      }
      continue;
    }
    {
      std::lock_guard<std::mutex> l(t.evt_mutex);
      store_state(t, TASK_DEAD);
      t.event &= UINT16(~(TASK_MBOX_0_EVT_MASK | TASK_MBOX_1_EVT_MASK | TASK_MBOX_2_EVT_MASK |
                          TASK_MBOX_3_EVT_MASK));
    }
    GKI_send_event(UINT8(id), GKI_SHUTDOWN_EVT);
    if (t.thread_started) {
      int result = pthread_join(t.thread_id, nullptr);
      if (result != 0)
        __android_log_print(ANDROID_LOG_ERROR, "GKI_LINUX", "pthread_join() FAILED: result: %d",
                            result);
      t.thread_started = false;
    }
    GKI_exit_task(UINT8(id));
  }
  // The kernel lock outlives the kernel (see gki_kernel_lock): the tick
  // thread and late driver threads may still take it.
  if (g_GkiTimerWakeLockOn) {
    GKI_TRACE("GKI_shutdown :  release_wake_lock(zntv_kvld)");
    release_wake_lock(GKI_WAKE_LOCK_NAME);
    g_GkiTimerWakeLockOn = 0;
  }
}

UINT8 GKI_send_event(UINT8 task_id, UINT16 event) {
  if (task_id >= GKI_MAX_TASKS) return 1;
  tGKI_TASK& t = gki_cb.task[task_id];
  std::lock_guard<std::mutex> l(t.evt_mutex);
  t.event |= event;
  ++t.wake_seq;
  t.evt_cond.notify_all();
  return 0;
}

UINT8 GKI_isend_event(UINT8 task_id, UINT16 event) {
  GKI_TRACE("GKI_isend_event %d %x", task_id, event);
  UINT8 r = GKI_send_event(task_id, event);
  GKI_TRACE("GKI_isend_event %d %x done", task_id, event);
  return r;
}

UINT16 GKI_wait(UINT16 flag, UINT32 timeout) {
  UINT8 rtask = GKI_get_taskid();
  if (rtask >= GKI_MAX_TASKS) return 0;
  tGKI_TASK& t = gki_cb.task[rtask];
  std::unique_lock<std::mutex> l(t.evt_mutex);
  t.waiting_on = flag;
  if (!(t.event & flag)) {
    UINT32 seq = t.wake_seq;
    auto woken = [&] { return t.wake_seq != seq || load_state(t) == TASK_DEAD; };
    if (timeout == 0) {
      t.evt_cond.wait(l, woken);
    } else {
      auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
      t.evt_cond.wait_until(l, deadline, woken);
    }
    for (int i = 0; i < NUM_TASK_MBOX; ++i)
      if (load_ptr(t.mbox_first[i])) t.event |= EVENT_MASK(i);
    if (load_state(t) == TASK_DEAD) {
      t.event = 0;
      t.waiting_on = 0;
      return GKI_SHUTDOWN_EVT;
    }
  }
  UINT16 evt = t.event & flag;
  t.event &= UINT16(~flag);
  t.waiting_on = 0;
  return evt;
}

void GKI_send_msg(UINT8 task_id, UINT8 mbox, void* msg) {
  if (task_id >= GKI_MAX_TASKS || mbox >= NUM_TASK_MBOX ||
      load_state(gki_cb.task[task_id]) == TASK_DEAD) {
    GKI_exception(GKI_ERROR_SEND_MSG_BAD_DEST, "Sending to unknown dest");
    GKI_freebuf(msg);
    return;
  }
  if (!gki_buf_may_pass(msg, "Send - Buffer corrupted", GKI_ERROR_SEND_MSG_BUF_LINKED, "Send - buffer linked"))
    return;
  BUFFER_HDR_T* p_hdr = gki_buf_hdr(msg);
  tGKI_TASK& t = gki_cb.task[task_id];
  GKI_disable();
  if (t.mbox_first[mbox])
    t.mbox_last[mbox]->p_next = p_hdr;
  else
    store_ptr(t.mbox_first[mbox], p_hdr);
  t.mbox_last[mbox] = p_hdr;
  p_hdr->p_next = nullptr;
  p_hdr->status = BUF_STATUS_QUEUED;
  p_hdr->task_id = task_id;
  GKI_enable();
  GKI_send_event(task_id, EVENT_MASK(mbox));
}

void* GKI_read_mbox(UINT8 mbox) {
  UINT8 task_id = GKI_get_taskid();
  if (mbox >= NUM_TASK_MBOX || task_id >= GKI_MAX_TASKS) return nullptr;
  tGKI_TASK& t = gki_cb.task[task_id];
  void* p_buf = nullptr;
  GKI_disable();
  BUFFER_HDR_T* p_hdr = t.mbox_first[mbox];
  if (p_hdr) {
    store_ptr(t.mbox_first[mbox], p_hdr->p_next);
    if (!p_hdr->p_next) t.mbox_last[mbox] = nullptr;
    p_hdr->p_next = nullptr;
    p_hdr->status = BUF_STATUS_UNLINKED;
    p_buf = gki_buf_data(p_hdr);
  }
  GKI_enable();
  return p_buf;
}

void GKI_delay(UINT32 timeout_ms) {
  struct timespec delay;
  delay.tv_sec = time_t(timeout_ms / 1000);
  delay.tv_nsec = long(timeout_ms % 1000) * 1000000L;
  while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
  }
}

UINT8 GKI_get_taskid() { return t_task_id; }

UINT8 GKI_get_task_state(UINT8 task_id) {
  return task_id < GKI_MAX_TASKS ? load_state(gki_cb.task[task_id]) : TASK_DEAD;
}

const char* GKI_map_taskname(UINT8 task_id) {
  GKI_TRACE("GKI_map_taskname %d", task_id);
  if (task_id == GKI_TASK_ID_OF_CALLER) task_id = GKI_get_taskid();
  if (task_id < GKI_MAX_TASKS) {
    const char* name = gki_cb.task[task_id].name;
    if (!name) name = "";
    GKI_TRACE("GKI_map_taskname %d %s done", task_id, name);
    return name;
  }
  return "BAD";
}

void GKI_sched_lock() { GKI_TRACE("GKI_sched_lock"); }
void GKI_sched_unlock() { GKI_TRACE("GKI_sched_unlock"); }

UINT8 GKI_suspend_task(UINT8 task_id) {
  GKI_TRACE("GKI_suspend_task %d - NOT implemented", task_id);
  GKI_TRACE("GKI_suspend_task %d done", task_id);
  return 0;
}

UINT8 GKI_resume_task(UINT8 task_id) {
  GKI_TRACE("GKI_resume_task %d - NOT implemented", task_id);
  GKI_TRACE("GKI_resume_task %d done", task_id);
  return 0;
}

void GKI_TRACE(const char* fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  __android_log_write(ANDROID_LOG_INFO, "GKI_LINUX", buf);
}

void GKI_exception(UINT16 code, const char* msg) {
  if (!msg) msg = "";
  GKI_TRACE("GKI_exception(): Task State Table\n");
  for (int id = 0; id < GKI_MAX_TASKS; ++id) {
    const char* name = gki_cb.task[id].name;
    GKI_TRACE("TASK ID [%d] task name [%s] state [%d]\n", id, name ? name : "",
              load_state(gki_cb.task[id]));
  }
  GKI_TRACE("GKI_exception %d %s", code, msg);
  GKI_TRACE("\n********************************************************************\n");
  GKI_TRACE("* GKI_exception(): %d %s\n", code, msg);
  GKI_TRACE("********************************************************************\n");
  GKI_TRACE("GKI_exception %d %s done", code, msg);
}
