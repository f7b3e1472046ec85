// Buffer pools, buffers and buffer queues.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/gki/gki_int.h"

namespace {

struct tPOOL_DEF {
  UINT16 size;
  UINT16 count;
};
constexpr tPOOL_DEF kFixedPools[GKI_NUM_FIXED_BUF_POOLS] = {
    {GKI_BUF0_SIZE, GKI_BUF0_MAX}, {GKI_BUF1_SIZE, GKI_BUF1_MAX}, {GKI_BUF2_SIZE, GKI_BUF2_MAX},
    {GKI_BUF3_SIZE, GKI_BUF3_MAX}, {GKI_BUF4_SIZE, GKI_BUF4_MAX}, {GKI_BUF5_SIZE, GKI_BUF5_MAX},
    {GKI_BUF6_SIZE, GKI_BUF6_MAX}, {GKI_BUF7_SIZE, GKI_BUF7_MAX},
};

UINT16 round4(UINT32 size) { return UINT16((size + 3) & ~3u); }

// Buffers lie back to back; each takes header + data + trailer, rounded
// up so the next header stays aligned where pointers are 8 bytes wide
// (on the 32-bit handset this is exactly size + 12).
size_t stride_for(UINT16 size) {
  size_t s = BUFFER_HDR_SIZE + size + BUF_TRAILER_SIZE;
  size_t a = alignof(BUFFER_HDR_T);
  return (s + a - 1) / a * a;
}

void write_trailer(UINT8* p_data, UINT16 size) {
  UINT32 magic = GKI_BUF_MAGIC;
  std::memcpy(p_data + size, &magic, sizeof magic);
}

// Writes every header and trailer of a pool's memory and makes the chain
// its free list.
void gki_init_free_queue(UINT8 id, UINT16 size, UINT16 total, UINT8* p_mem) {
  tGKI_POOL& pool = gki_cb.buf.pool[id];
  // A pool whose memory comes on its first use keeps the size and count it
  // was given at start-up: they are read unlocked (a buffer's size, the
  // pools' sizes), so they are written only when they change.
  if (pool.size != size) pool.size = size;
  if (pool.total != total) pool.total = total;
  pool.cur_cnt = 0;
  pool.max_cnt = 0;
  if (pool.stride != stride_for(size)) pool.stride = stride_for(size);
  pool.p_start = p_mem;
  pool.p_end = p_mem + pool.stride * total;
  pool.p_first = nullptr;
  pool.p_last = nullptr;
  BUFFER_HDR_T* prev = nullptr;
  for (UINT16 i = 0; i < total; ++i) {
    auto* hdr = reinterpret_cast<BUFFER_HDR_T*>(p_mem + pool.stride * i);
    hdr->q_id = id;
    hdr->task_id = GKI_FREE_BUF_OWNER;
    hdr->status = BUF_STATUS_FREE;
    hdr->Type = 0;
    hdr->p_next = nullptr;
    write_trailer(static_cast<UINT8*>(gki_buf_data(hdr)), size);
    if (prev)
      prev->p_next = hdr;
    else
      pool.p_first = hdr;
    prev = hdr;
  }
  pool.p_last = prev;
}

// Lays out a declared pool's memory at its first use.
bool gki_alloc_free_queue(UINT8 id) {
  tGKI_POOL& pool = gki_cb.buf.pool[id];
  std::printf("\ngki_alloc_free_queue in, id:%d \n", id);
  size_t bytes = stride_for(pool.size) * pool.total;
  auto* mem = static_cast<UINT8*>(GKI_os_malloc(UINT32(bytes)));
  if (!mem) {
    GKI_exception(GKI_ERROR_BUF_SIZE_TOOBIG, "gki_alloc_free_queue: Not enough memory");
    std::printf("\ngki_alloc_free_queue out failed, id:%d\n", id);
    return false;
  }
  std::printf("\ngki_alloc_free_queue calling  gki_init_free_queue, id:%d  size:%d, totol:%d\n", id,
              pool.size, pool.total);
  gki_init_free_queue(id, pool.size, pool.total, mem);
  pool.own_memory = true;
  std::printf("\ngki_alloc_free_queue ret OK, id:%d  size:%d, totol:%d\n", id, pool.size,
              pool.total);
  return true;
}

void release_pool_memory(tGKI_POOL& pool) {
  if (pool.own_memory) GKI_os_free(pool.p_start);
  pool = tGKI_POOL{};
}

// Takes the first free buffer of a pool; the kernel lock is held.
BUFFER_HDR_T* take_from_pool(UINT8 id) {
  tGKI_POOL& pool = gki_cb.buf.pool[id];
  if (!pool.p_start && !gki_alloc_free_queue(id)) return nullptr;
  BUFFER_HDR_T* hdr = pool.p_first;
  if (!hdr) return nullptr;
  pool.p_first = hdr->p_next;
  if (!pool.p_first) pool.p_last = nullptr;
  if (++pool.cur_cnt > pool.max_cnt) pool.max_cnt = pool.cur_cnt;
  return hdr;
}

void* hand_out(BUFFER_HDR_T* hdr) {
  hdr->task_id = GKI_get_taskid();
  hdr->status = BUF_STATUS_UNLINKED;
  hdr->Type = 0;
  hdr->p_next = nullptr;
  return gki_buf_data(hdr);
}

bool pool_is_private(UINT8 id) { return (gki_cb.buf.pool_access_mask >> id) & 1; }

}  // namespace

void gki_buffer_init() {
  for (auto& pool : gki_cb.buf.pool) release_pool_memory(pool);
  gki_cb.buf.curr_total_no_of_pools = 0;
  std::memset(gki_cb.buf.pool_list, 0, sizeof gki_cb.buf.pool_list);
  gki_cb.buf.p_user_mempool = nullptr;
  for (UINT8 id = 0; id < GKI_NUM_FIXED_BUF_POOLS; ++id) {
    tGKI_POOL& pool = gki_cb.buf.pool[id];
    pool.size = round4(kFixedPools[id].size);
    pool.total = kFixedPools[id].count;
    pool.stride = stride_for(pool.size);
    gki_cb.buf.pool_list[id] = id;
    gki_cb.buf.curr_total_no_of_pools++;
  }
  gki_cb.buf.pool_access_mask = GKI_DEF_BUFPOOL_PERM_MASK;
}

bool gki_chk_buf_damage(void* p_buf) {
  if (!p_buf) return true;
  BUFFER_HDR_T* hdr = gki_buf_hdr(p_buf);
  UINT16 size = hdr->q_id < GKI_NUM_TOTAL_BUF_POOLS ? gki_cb.buf.pool[hdr->q_id].size : 0;
  auto* p = static_cast<UINT8*>(p_buf) + size;
  if (reinterpret_cast<uintptr_t>(p) & 1) return true;
  UINT32 magic;
  std::memcpy(&magic, p, sizeof magic);
  return magic != GKI_BUF_MAGIC;
}

bool gki_buf_may_pass(void* p_buf, const char* damaged_text, UINT16 linked_code,
                      const char* linked_text) {
  if (gki_chk_buf_damage(p_buf)) {
    GKI_exception(GKI_ERROR_BUF_CORRUPTED, damaged_text);
    return false;
  }
  if (gki_buf_hdr(p_buf)->status != BUF_STATUS_UNLINKED) {
    GKI_exception(linked_code, linked_text);
    return false;
  }
  return true;
}

BOOLEAN GKI_buf_intact(void* p_buf) { return gki_chk_buf_damage(p_buf) ? FALSE : TRUE; }

void* GKI_getbuf(UINT16 size) {
  if (size == 0) {
    GKI_exception(GKI_ERROR_BUF_SIZE_ZERO, "getbuf: Size is zero");
    return nullptr;
  }
  tGKI_BUF_CB& cb = gki_cb.buf;
  UINT8 i = 0;
  // The pools' sizes are read under the lock too: a pool is set up on its
  // first use, by whichever task takes from it first.
  GKI_disable();
  while (i < cb.curr_total_no_of_pools && size > cb.pool[cb.pool_list[i]].size) ++i;
  if (i == cb.curr_total_no_of_pools) {
    GKI_enable();
    GKI_exception(GKI_ERROR_BUF_SIZE_TOOBIG, "getbuf: Size is too big");
    return nullptr;
  }
  for (; i < cb.curr_total_no_of_pools; ++i) {
    UINT8 id = cb.pool_list[i];
    if (pool_is_private(id)) continue;
    tGKI_POOL& pool = cb.pool[id];
    if (pool.cur_cnt >= pool.total) continue;
    BUFFER_HDR_T* hdr = take_from_pool(id);
    GKI_enable();
    return hdr ? hand_out(hdr) : nullptr;
  }
  GKI_enable();
  return nullptr;
}

void* GKI_getpoolbuf(UINT8 pool_id) {
  if (pool_id >= GKI_NUM_TOTAL_BUF_POOLS) return nullptr;
  GKI_disable();
  tGKI_POOL& pool = gki_cb.buf.pool[pool_id];
  if (pool.cur_cnt >= pool.total) {
    UINT16 size = pool.size;
    GKI_enable();
    return size ? GKI_getbuf(size) : nullptr;
  }
  BUFFER_HDR_T* hdr = take_from_pool(pool_id);
  GKI_enable();
  return hdr ? hand_out(hdr) : nullptr;
}

void* GKI_igetpoolbuf(UINT8 pool_id) {
  if (pool_id >= GKI_NUM_TOTAL_BUF_POOLS) return nullptr;
  tGKI_POOL& pool = gki_cb.buf.pool[pool_id];
  if (!pool.p_start || pool.cur_cnt >= pool.total || !pool.p_first) return nullptr;
  return hand_out(take_from_pool(pool_id));
}

void GKI_freebuf(void* p_buf) {
  if (!gki_buf_may_pass(p_buf, "Free - Buf Corrupted", GKI_ERROR_FREEBUF_BUF_LINKED, "Freeing Linked Buf"))
    return;
  BUFFER_HDR_T* hdr = gki_buf_hdr(p_buf);
  if (hdr->q_id >= GKI_NUM_TOTAL_BUF_POOLS) {
    GKI_exception(GKI_ERROR_FREEBUF_BAD_QID, "Bad Buf QId");
    return;
  }
  GKI_disable();
  tGKI_POOL& pool = gki_cb.buf.pool[hdr->q_id];
  if (pool.p_last)
    pool.p_last->p_next = hdr;
  else
    pool.p_first = hdr;
  pool.p_last = hdr;
  hdr->p_next = nullptr;
  hdr->task_id = GKI_FREE_BUF_OWNER;
  hdr->status = BUF_STATUS_FREE;
  if (pool.cur_cnt > 0) pool.cur_cnt--;
  GKI_enable();
}

UINT16 GKI_get_buf_size(void* p_buf) {
  if (!p_buf || (reinterpret_cast<uintptr_t>(p_buf) & 1)) return 0;
  BUFFER_HDR_T* hdr = gki_buf_hdr(p_buf);
  if (hdr->q_id >= GKI_NUM_TOTAL_BUF_POOLS) return 0;
  return gki_cb.buf.pool[hdr->q_id].size;
}

void GKI_change_buf_owner(void* p_buf, UINT8 task_id) {
  if (p_buf) gki_buf_hdr(p_buf)->task_id = task_id;
}

void* GKI_find_buf_start(void* p_user_area) {
  auto* addr = static_cast<UINT8*>(p_user_area);
  for (auto& pool : gki_cb.buf.pool) {
    if (pool.p_start && addr > pool.p_start && addr < pool.p_end) {
      size_t index = size_t(addr - pool.p_start) / pool.stride;
      return pool.p_start + pool.stride * index + BUFFER_HDR_SIZE;
    }
  }
  GKI_exception(GKI_ERROR_BUF_SIZE_ZERO, "GKI_get_buf_start:: bad addr");
  return nullptr;
}

UINT16 GKI_poolcount(UINT8 pool_id) {
  return pool_id < GKI_NUM_TOTAL_BUF_POOLS ? gki_cb.buf.pool[pool_id].total : 0;
}

// The counts change under the kernel lock on every task's thread; a
// reader on another thread takes it too.
UINT16 GKI_poolfreecount(UINT8 pool_id) {
  if (pool_id >= GKI_NUM_TOTAL_BUF_POOLS) return 0;
  std::lock_guard<std::recursive_mutex> l(gki_kernel_lock());
  const tGKI_POOL& pool = gki_cb.buf.pool[pool_id];
  return UINT16(pool.total - pool.cur_cnt);
}

UINT16 GKI_get_pool_bufsize(UINT8 pool_id) {
  return pool_id < GKI_NUM_TOTAL_BUF_POOLS ? gki_cb.buf.pool[pool_id].size : 0;
}

UINT16 GKI_poolutilization(UINT8 pool_id) {
  if (pool_id >= GKI_NUM_TOTAL_BUF_POOLS) return 100;
  std::lock_guard<std::recursive_mutex> l(gki_kernel_lock());
  const tGKI_POOL& pool = gki_cb.buf.pool[pool_id];
  if (pool.total == 0) return 100;
  return UINT16(UINT32(pool.cur_cnt) * 100 / pool.total);
}

UINT8 GKI_set_pool_permission(UINT8 pool_id, UINT8 permission) {
  if (pool_id >= GKI_NUM_TOTAL_BUF_POOLS) return GKI_INVALID_POOL;
  if (permission == GKI_RESTRICTED_POOL)
    gki_cb.buf.pool_access_mask = UINT16(gki_cb.buf.pool_access_mask | (1u << pool_id));
  else
    gki_cb.buf.pool_access_mask = UINT16(gki_cb.buf.pool_access_mask & ~(1u << pool_id));
  return 0;
}

UINT8 GKI_create_pool(UINT16 size, UINT16 count, UINT8 permission, void* p_mem_pool) {
  if (size > 0xFFF3) return GKI_INVALID_POOL;
  tGKI_BUF_CB& cb = gki_cb.buf;
  UINT8 id = 0;
  // A declared fixed pool keeps its slot even before its memory is laid
  // out at first use: only a slot that was never declared is free.
  while (id < GKI_NUM_TOTAL_BUF_POOLS && (cb.pool[id].p_start || cb.pool[id].total)) ++id;
  if (id >= GKI_NUM_TOTAL_BUF_POOLS) return GKI_INVALID_POOL;
  size = round4(size);
  auto* mem = static_cast<UINT8*>(p_mem_pool);
  bool own = false;
  if (!mem) {
    mem = static_cast<UINT8*>(GKI_os_malloc(UINT32(stride_for(size) * count)));
    if (!mem) return GKI_INVALID_POOL;
    own = true;
  }
  GKI_disable();
  gki_init_free_queue(id, size, count, mem);
  cb.pool[id].own_memory = own;
  UINT8 pos = 0;
  while (pos < cb.curr_total_no_of_pools && cb.pool[cb.pool_list[pos]].size < size) ++pos;
  for (UINT8 j = cb.curr_total_no_of_pools; j > pos; --j) cb.pool_list[j] = cb.pool_list[j - 1];
  cb.pool_list[pos] = id;
  cb.curr_total_no_of_pools++;
  GKI_enable();
  GKI_set_pool_permission(id, permission);
  return id;
}

void GKI_delete_pool(UINT8 pool_id) {
  if (pool_id >= GKI_NUM_TOTAL_BUF_POOLS) return;
  tGKI_BUF_CB& cb = gki_cb.buf;
  GKI_disable();
  tGKI_POOL& pool = cb.pool[pool_id];
  if (!pool.p_start) {
    GKI_enable();
    return;
  }
  if (pool.cur_cnt > 0) {
    GKI_enable();
    GKI_exception(GKI_ERROR_DELETE_POOL_BAD_QID, "Deleting bad pool");
    return;
  }
  release_pool_memory(pool);
  UINT8 pos = 0;
  while (pos < cb.curr_total_no_of_pools && cb.pool_list[pos] != pool_id) ++pos;
  if (pos < cb.curr_total_no_of_pools) {
    for (UINT8 j = pos; j + 1 < cb.curr_total_no_of_pools; ++j) cb.pool_list[j] = cb.pool_list[j + 1];
    cb.curr_total_no_of_pools--;
  }
  GKI_enable();
}

void GKI_register_mempool(void* p_mem) { gki_cb.buf.p_user_mempool = p_mem; }

void* GKI_os_malloc(UINT32 size) { return std::malloc(size); }

void GKI_os_free(void* p_mem) {
  if (p_mem) std::free(p_mem);
}

// ---- Queues --------------------------------------------------------------

void GKI_init_q(tGKI_BUF_QUEUE* p_q) {
  p_q->p_first = nullptr;
  p_q->p_last = nullptr;
  p_q->count = 0;
}

namespace {
bool check_enqueue(void* p_buf, const char* linked_text) {
  return gki_buf_may_pass(p_buf, "Enqueue - Buffer corrupted", GKI_ERROR_ENQUEUE_BUF_LINKED, linked_text);
}

void unlink_hdr(BUFFER_HDR_T* hdr) {
  hdr->p_next = nullptr;
  hdr->status = BUF_STATUS_UNLINKED;
}
}  // namespace

void GKI_enqueue(tGKI_BUF_QUEUE* p_q, void* p_buf) {
  if (!check_enqueue(p_buf, "Eneueue - buf already linked")) return;
  BUFFER_HDR_T* hdr = gki_buf_hdr(p_buf);
  GKI_disable();
  if (p_q->p_last)
    gki_buf_hdr(p_q->p_last)->p_next = hdr;
  else
    p_q->p_first = p_buf;
  p_q->p_last = p_buf;
  p_q->count++;
  hdr->p_next = nullptr;
  hdr->status = BUF_STATUS_QUEUED;
  GKI_enable();
}

void GKI_enqueue_head(tGKI_BUF_QUEUE* p_q, void* p_buf) {
  if (!check_enqueue(p_buf, "Eneueue head - buf already linked")) return;
  BUFFER_HDR_T* hdr = gki_buf_hdr(p_buf);
  GKI_disable();
  if (p_q->p_first) {
    hdr->p_next = gki_buf_hdr(p_q->p_first);
    p_q->p_first = p_buf;
  } else {
    p_q->p_first = p_buf;
    p_q->p_last = p_buf;
    hdr->p_next = nullptr;
  }
  p_q->count++;
  hdr->status = BUF_STATUS_QUEUED;
  GKI_enable();
}

void* GKI_dequeue(tGKI_BUF_QUEUE* p_q) {
  if (!p_q) return nullptr;
  GKI_disable();
  if (!p_q->count || !p_q->p_first) {
    GKI_enable();
    return nullptr;
  }
  void* p_buf = p_q->p_first;
  BUFFER_HDR_T* hdr = gki_buf_hdr(p_buf);
  if (hdr->p_next) {
    p_q->p_first = gki_buf_data(hdr->p_next);
  } else {
    p_q->p_first = nullptr;
    p_q->p_last = nullptr;
  }
  p_q->count--;
  unlink_hdr(hdr);
  GKI_enable();
  return p_buf;
}

void* GKI_remove_from_queue(tGKI_BUF_QUEUE* p_q, void* p_buf) {
  if (!p_q || !p_buf) return nullptr;
  GKI_disable();
  if (p_q->p_first == p_buf) {
    GKI_enable();
    return GKI_dequeue(p_q);
  }
  BUFFER_HDR_T* target = gki_buf_hdr(p_buf);
  BUFFER_HDR_T* prev = p_q->p_first ? gki_buf_hdr(p_q->p_first) : nullptr;
  for (; prev && prev->p_next; prev = prev->p_next) {
    if (prev->p_next != target) continue;
    prev->p_next = target->p_next;
    if (p_q->p_last == p_buf) p_q->p_last = gki_buf_data(prev);
    p_q->count--;
    unlink_hdr(target);
    GKI_enable();
    return p_buf;
  }
  GKI_enable();
  return nullptr;
}

void* GKI_getfirst(tGKI_BUF_QUEUE* p_q) { return p_q ? p_q->p_first : nullptr; }

void* GKI_getnext(void* p_buf) {
  if (!p_buf) return nullptr;
  BUFFER_HDR_T* next = gki_buf_hdr(p_buf)->p_next;
  return next ? gki_buf_data(next) : nullptr;
}

BOOLEAN GKI_queue_is_empty(tGKI_BUF_QUEUE* p_q) {
  if (!p_q) return TRUE;
  std::lock_guard<std::recursive_mutex> l(gki_kernel_lock());
  return p_q->count == 0 ? TRUE : FALSE;
}
