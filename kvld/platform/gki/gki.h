// Task kernel: seven tasks with event words and four mailboxes each,
// fixed buffer pools, buffer queues, three timers per task, delta-ordered
// timer lists and the 10 ms system tick.
#pragma once

#include <cstdint>

#include "platform/gki/bt_types.h"

// ---- Tasks ---------------------------------------------------------------
#define GKI_MAX_TASKS 7
#define GKI_INVALID_TASK 255  // GKI_get_taskid from a thread that is not a task
#define GKI_TASK_ID_OF_CALLER 7  // GKI_map_taskname: the calling task

#define HCI_TASK 0
#define BTU_TASK 1
#define APPL_TASK 2
#define SBC_TASK 3
#define AVR_TASK 4
#define PBS_TASK 5
#define UIPC_TASK 6

#define TASK_DEAD 0
#define TASK_READY 1

// Event bits of a task's event word.
#define NUM_TASK_MBOX 4
#define TASK_MBOX_0 0
#define TASK_MBOX_1 1
#define TASK_MBOX_2 2
#define TASK_MBOX_3 3
#define TASK_MBOX_0_EVT_MASK 0x0001
#define TASK_MBOX_1_EVT_MASK 0x0002
#define TASK_MBOX_2_EVT_MASK 0x0004
#define TASK_MBOX_3_EVT_MASK 0x0008
#define TIMER_0 0
#define TIMER_1 1
#define TIMER_2 2
#define TIMER_0_EVT_MASK 0x0010
#define TIMER_1_EVT_MASK 0x0020
#define TIMER_2_EVT_MASK 0x0040
#define EVENT_MASK(evt) ((UINT16)(0x0001 << (evt)))
#define GKI_SHUTDOWN_EVT 0x8000

// A task's entry; its parameter is always 0. It returns when GKI_wait
// reports GKI_SHUTDOWN_EVT.
typedef void (*TASKPTR)(UINT32 param);

void GKI_init();
// 0 on success, 1 on failure. stack and stack_size are only logged.
UINT8 GKI_create_task(TASKPTR task_entry, UINT8 task_id, const char* taskname,
                      UINT16* stack, UINT16 stacksize);
void GKI_exit_task(UINT8 task_id);
void GKI_stop();
// Stops and joins every task (6 down to 0) and stops the tick loop.
void GKI_shutdown();

UINT8 GKI_send_event(UINT8 task_id, UINT16 event);
UINT8 GKI_isend_event(UINT8 task_id, UINT16 event);
// Bits of mask that were pending (cleared), GKI_SHUTDOWN_EVT while the
// task is taken down, 0 on a time-out. timeout 0 waits without limit.
UINT16 GKI_wait(UINT16 flag, UINT32 timeout);
void GKI_send_msg(UINT8 task_id, UINT8 mbox, void* msg);
void* GKI_read_mbox(UINT8 mbox);
void GKI_delay(UINT32 timeout_ms);
UINT8 GKI_get_taskid();
const char* GKI_map_taskname(UINT8 task_id);
UINT8 GKI_get_task_state(UINT8 task_id);

// The kernel's one recursive lock.
void GKI_disable();
void GKI_enable();
void GKI_sched_lock();
void GKI_sched_unlock();
UINT8 GKI_suspend_task(UINT8 task_id);
UINT8 GKI_resume_task(UINT8 task_id);

// Error report: trace lines only, the daemon goes on.
void GKI_exception(UINT16 code, const char* msg);
// At most 256 bytes at info priority under the tag "GKI_LINUX".
void GKI_TRACE(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Exception codes.
#define GKI_ERROR_BUF_CORRUPTED 0xFFFF
#define GKI_ERROR_NOT_BUF_OWNER 0xFFFE
#define GKI_ERROR_FREEBUF_BAD_QID 0xFFFD
#define GKI_ERROR_FREEBUF_BUF_LINKED 0xFFFC
#define GKI_ERROR_SEND_MSG_BAD_DEST 0xFFFB
#define GKI_ERROR_SEND_MSG_BUF_LINKED 0xFFFA
#define GKI_ERROR_ENQUEUE_BUF_LINKED 0xFFF9
#define GKI_ERROR_DELETE_POOL_BAD_QID 0xFFF8
#define GKI_ERROR_BUF_SIZE_TOOBIG 0xFFF7
#define GKI_ERROR_BUF_SIZE_ZERO 0xFFF6

// ---- Buffers and pools ---------------------------------------------------
#define GKI_NUM_FIXED_BUF_POOLS 8
#define GKI_NUM_TOTAL_BUF_POOLS 9
#define GKI_INVALID_POOL 0xFF
#define GKI_PUBLIC_POOL 0
#define GKI_RESTRICTED_POOL 1

#define GKI_POOL_ID_0 0
#define GKI_BUF0_SIZE 64
#define GKI_BUF0_MAX 48
#define GKI_POOL_ID_1 1
#define GKI_BUF1_SIZE 288
#define GKI_BUF1_MAX 26
#define GKI_POOL_ID_2 2
#define GKI_BUF2_SIZE 660
#define GKI_BUF2_MAX 45
#define GKI_POOL_ID_3 3
#define GKI_BUF3_SIZE 4112
#define GKI_BUF3_MAX 100
#define GKI_POOL_ID_4 4
#define GKI_BUF4_SIZE 49152
#define GKI_BUF4_MAX 20
#define GKI_POOL_ID_5 5
#define GKI_BUF5_SIZE 748
#define GKI_BUF5_MAX 64
#define GKI_POOL_ID_6 6
#define GKI_BUF6_SIZE 268
#define GKI_BUF6_MAX 60
#define GKI_POOL_ID_7 7
#define GKI_BUF7_SIZE 9472
#define GKI_BUF7_MAX 2
#define GKI_DEF_BUFPOOL_PERM_MASK 0xFFE0
#define GKI_MAX_BUF_SIZE GKI_BUF4_SIZE

// Buffer states.
#define BUF_STATUS_FREE 0
#define BUF_STATUS_UNLINKED 1
#define BUF_STATUS_QUEUED 2
#define GKI_FREE_BUF_OWNER 0xF0

// The hidden header in front of every buffer's data area. Its size is
// taken with sizeof: 8 bytes on the 32-bit handset, more where pointers
// are wider; the data area follows it in every build.
struct BUFFER_HDR_T {
  BUFFER_HDR_T* p_next;  // next buffer on whatever list this one is on
  UINT8 q_id;            // pool id
  UINT8 task_id;         // owner
  UINT8 status;          // BUF_STATUS_*
  UINT8 Type;
};
#define BUFFER_HDR_SIZE (sizeof(BUFFER_HDR_T))
#define BUF_TRAILER_SIZE (sizeof(UINT32))
#define BUFFER_PADDING_SIZE (BUFFER_HDR_SIZE + BUF_TRAILER_SIZE)
#define GKI_BUF_MAGIC 0xDDBADDBAu

void* GKI_getbuf(UINT16 size);
void* GKI_getpoolbuf(UINT8 pool_id);
void* GKI_igetpoolbuf(UINT8 pool_id);
void GKI_freebuf(void* p_buf);
UINT16 GKI_get_buf_size(void* p_buf);
void GKI_change_buf_owner(void* p_buf, UINT8 task_id);
void* GKI_find_buf_start(void* p_user_area);
// True when the buffer's trailer is intact.
BOOLEAN GKI_buf_intact(void* p_buf);

UINT16 GKI_poolcount(UINT8 pool_id);
UINT16 GKI_poolfreecount(UINT8 pool_id);
UINT16 GKI_get_pool_bufsize(UINT8 pool_id);
UINT16 GKI_poolutilization(UINT8 pool_id);
UINT8 GKI_set_pool_permission(UINT8 pool_id, UINT8 permission);
UINT8 GKI_create_pool(UINT16 size, UINT16 count, UINT8 permission, void* p_mem_pool);
void GKI_delete_pool(UINT8 pool_id);
void GKI_register_mempool(void* p_mem);
void* GKI_os_malloc(UINT32 size);
void GKI_os_free(void* p_mem);

// A queue of buffers chained through their hidden headers.
struct tGKI_BUF_QUEUE {
  void* p_first;
  void* p_last;
  UINT16 count;
};
typedef tGKI_BUF_QUEUE BUFFER_Q;

void GKI_init_q(tGKI_BUF_QUEUE* p_q);
void GKI_enqueue(tGKI_BUF_QUEUE* p_q, void* p_buf);
void GKI_enqueue_head(tGKI_BUF_QUEUE* p_q, void* p_buf);
void* GKI_dequeue(tGKI_BUF_QUEUE* p_q);
void* GKI_remove_from_queue(tGKI_BUF_QUEUE* p_q, void* p_buf);
void* GKI_getfirst(tGKI_BUF_QUEUE* p_q);
void* GKI_getnext(void* p_buf);
BOOLEAN GKI_queue_is_empty(tGKI_BUF_QUEUE* p_q);

// ---- Timers and the tick -------------------------------------------------
#define GKI_TICKS_PER_SEC 100
#define GKI_MS_TO_TICKS(x) ((x) / 10)
#define GKI_SECS_TO_TICKS(x) ((x) * GKI_TICKS_PER_SEC)
#define GKI_TIMER_LIST_NOT_IN_USE ((INT32)0x80000000)
#define GKI_MAX_TIMER_QUEUES 3
#define GKI_TICK_STOP_COUNT 10
#define GKI_WAKE_LOCK_NAME "zntv_kvld"

struct tGKI_TIMER_ENTRY;
typedef void (*TIMER_CBACK)(tGKI_TIMER_ENTRY* p_tle);
// The owner's parameter: wide enough for a pointer in every build.
typedef uintptr_t TIMER_PARAM_TYPE;

// One entry of a delta-ordered timer list.
struct tGKI_TIMER_ENTRY {
  tGKI_TIMER_ENTRY* p_next;
  tGKI_TIMER_ENTRY* p_prev;
  TIMER_CBACK p_cback;     // the owner's; the kernel never calls it
  INT32 ticks;             // after the previous entry; NOT_IN_USE when unlisted
  TIMER_PARAM_TYPE param;  // the owner's
  UINT16 event;            // the owner's timer type
  UINT8 in_use;
};
typedef tGKI_TIMER_ENTRY TIMER_LIST_ENT;

struct tGKI_TIMER_LIST {
  tGKI_TIMER_ENTRY* p_first;
  tGKI_TIMER_ENTRY* p_last;
  INT32 last_ticks;  // ticks from now until the last entry expires
};
typedef tGKI_TIMER_LIST TIMER_LIST_Q;

// Tick start/stop callback: start TRUE when the first timer starts.
typedef void (SYSTEM_TICK_CBACK)(BOOLEAN start);

void GKI_start_timer(UINT8 tnum, INT32 ticks, BOOLEAN is_continuous);
void GKI_stop_timer(UINT8 tnum);
UINT32 GKI_get_tick_count();
UINT32 GKI_get_os_tick_count();
INT32 GKI_ready_to_sleep();
void GKI_timer_update(INT32 ticks_since_last_update);
void GKI_timer_queue_register_callback(SYSTEM_TICK_CBACK* p_callback);
BOOLEAN GKI_timer_queue_empty();
void GKI_init_timer_list(tGKI_TIMER_LIST* p_timer_listq);
void GKI_init_timer_list_entry(tGKI_TIMER_ENTRY* p_tle);
void GKI_add_to_timer_list(tGKI_TIMER_LIST* p_timer_listq, tGKI_TIMER_ENTRY* p_tle);
void GKI_remove_from_timer_list(tGKI_TIMER_LIST* p_timer_listq, tGKI_TIMER_ENTRY* p_tle);
UINT16 GKI_update_timer_list(tGKI_TIMER_LIST* p_timer_listq, INT32 num_units_since_last_update);
UINT32 GKI_get_remaining_ticks(tGKI_TIMER_LIST* p_timer_listq, tGKI_TIMER_ENTRY* p_target_tle);
// The tick loop of the main thread. It returns only once GKI_shutdown
// has stopped the kernel.
void GKI_run(void* p_task_id);
// Process clock as "hh:mm:ss:cc:" into a 13-byte text.
void GKI_get_time_stamp(char* tbuf);

// The tick's start/stop callback that GKI_run registers.
void gki_system_tick_start_stop_cback(BOOLEAN start);
// 1 while the tick holds the wake lock "zntv_kvld".
extern volatile int g_GkiTimerWakeLockOn;
