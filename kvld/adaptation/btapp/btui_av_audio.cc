// The A2DP audio path: the audio client writes 44.1 kHz 16-bit stereo PCM
// to the local socket; a pacing thread wakes the reader task once per
// 10240 bytes of audio time, the reader fills a ring of six buffers and
// the SBC task encodes each full one into media packets for the A/V
// module. Voice calls drain the client until their SCO link is gone.
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "adaptation/btapp/btapp_av.h"
#include "platform/android/android_log.h"
#include "platform/log/kvl_trace.h"

#define TAG "KVL_AV_CODEC:"

extern UINT16 BTUI_CODEC_FR_PER_BUF;
extern UINT16 BTUI_CODEC_BUF_MAX;

namespace {

// The next buffer the PCM reader fills; the encoder starts its walk there.
std::atomic<tBTUI_PCM_BUF*> p_wav_hdr{nullptr};
UINT16 outq_max = 0;
std::atomic<bool> started_sent{false};
std::atomic<UINT8> drain_until{0};
std::atomic<int> num_pcm_bufs_to_read{1};
std::atomic<bool> AV_WAS_SUSPENDED_BY_AG{false};
std::atomic<int64_t> last_sco_close_ns{-1};
UINT8 mp3_buffer[2 * BTUI_AV_PCM_BUF_LEN];
UINT8* save_ptr = mp3_buffer;
size_t save_length = 0;
pthread_t wav_timer_thread_id;
std::atomic<bool> wav_timer_thread_created{false};
// Wakes the pacing thread out of its waits (codec close).
int g_wake[2] = {-1, -1};
// The audio client went away (kClientClosed: it closed; kClientFailed:
// its socket failed). pcm_eof is the reader's own note of it; client_gone
// is set once the reader has queued the last of the client's audio, and
// the encoder ends the stream when that is encoded and fetched.
constexpr UINT8 kClientClosed = 1, kClientFailed = 2;
std::atomic<UINT8> pcm_eof{0};
std::atomic<UINT8> client_gone{0};
// Ticks the encoder has waited since for the last packets to be fetched.
std::atomic<int> gone_ticks{0};
// How many ticks the last packets may take to be fetched (the queue's
// limit in packets is far more than a tick's worth).
constexpr int kGoneTicksMax = 16;

int64_t mono_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Waits up to ns for the wake pipe; true when woken.
bool wait_wake(int64_t ns) {
  if (ns < 0) ns = 0;
  pollfd p{g_wake[0], POLLIN, 0};
  timespec ts{time_t(ns / 1000000000LL), long(ns % 1000000000LL)};
  return ppoll(&p, 1, &ts, nullptr) > 0;
}

void close_pcm() {
  const int fd = btui_av_cb.pcm_fd.exchange(-1);
  if (fd >= 0) {
    APPL_TRACE_DEBUG("btui_wav_close status: fd:%x", fd);
    close(fd);
  }
}

void release(tBTUI_PCM_BUF* b) {
  b->index = btui_av_cb.buf_counter++;
  b->size = 0;
  b->free = 1;
  b->status = 0;
}

// One receive of up to n bytes; 0 when nothing came (time-out or error).
size_t btui_wav_buffer_read(UINT8* dst, size_t n) {
  const int fd = btui_av_cb.pcm_fd;
  if (fd < 0) return 0;
  pollfd p{fd, POLLIN, 0};
  const int r = poll(&p, 1, 58);
  if (r == 0) {
    APPL_TRACE_DEBUG("underrun");
    return 0;
  }
  // The client gone: what it wrote is still sent (btui_client_gone_end).
  if (r < 0 || (p.revents & (POLLERR | POLLNVAL)) || ((p.revents & POLLHUP) && !(p.revents & POLLIN))) {
    __android_log_print(ANDROID_LOG_ERROR, TAG, "A2dp socket closed (err %d), SUSPEND remote device", errno);
    pcm_eof = kClientFailed;
    return 0;
  }
  const ssize_t got = recv(fd, dst, n, MSG_DONTWAIT);
  if (got == 0) {
    __android_log_print(ANDROID_LOG_ERROR, TAG, "A2dp socket closed, SUSPEND remote device");
    pcm_eof = kClientClosed;
    return 0;
  }
  if (got < 0) {
    APPL_TRACE_DEBUG("btui_wav_buffer_read: NO data available %d", errno == EAGAIN ? 1 : 0);
    return 0;
  }
  if (size_t(got) < n) APPL_TRACE_DEBUG("only read %d bytes (fd %d) out of %d\n", int(got), fd, int(n));
  return size_t(got);
}

size_t btui_wav_get_data(UINT8* dst, size_t want) {
  size_t have = 0;
  while (have < want && !pcm_eof) {
    if (save_length == 0) {
      const size_t got = btui_wav_buffer_read(mp3_buffer, BTUI_AV_PCM_BUF_LEN);
      if (got == 0) break;
      save_ptr = mp3_buffer;
      save_length = got;
    }
    const size_t n = std::min(save_length, want - have);
    std::memcpy(dst + have, save_ptr, n);
    have += n;
    save_ptr += n;
    save_length -= n;
  }
  return have;
}

void btui_drain_socket() {
  static UINT8 scratch[BTUI_AV_PCM_BUF_LEN];
  size_t total = 0;
  while (total < BTUI_AV_PCM_BUF_LEN) {
    const int fd = btui_av_cb.pcm_fd;
    if (fd < 0) return;
    pollfd p{fd, POLLIN, 0};
    const int r = poll(&p, 1, 58);
    if (r == 0) {
      APPL_TRACE_DEBUG("btui_drain_socket underrun");
      return;
    }
    if (r < 0 || (p.revents & (POLLERR | POLLNVAL)) || ((p.revents & POLLHUP) && !(p.revents & POLLIN))) {
      APPL_TRACE_DEBUG("Close detected from drain poll");
      btui_codec_stop(0);
      return;
    }
    const ssize_t got = recv(fd, scratch, std::min<size_t>(BTUI_CODEC_BUF_MAX, sizeof(scratch)), MSG_DONTWAIT);
    if (got == 0) {
      APPL_TRACE_DEBUG("Close detected from drain recv");
      btui_codec_stop(0);
      return;
    }
    if (got < 0) return;
    total += size_t(got);
  }
  APPL_TRACE_DEBUG("stop drain socket");
}

// While the stream's start is on its way the client's audio is not read:
// it waits in the socket, whose buffer bounds what is held (the client's
// writes block beyond it), and is read from its first byte once the codec
// starts. A client that went away with nothing left to read ends the
// stream as in the drain.
void btui_hold_socket() {
  const int fd = btui_av_cb.pcm_fd;
  if (fd < 0) return;
  pollfd p{fd, POLLIN, 0};
  const int r = poll(&p, 1, 0);
  if (r < 0 || (p.revents & (POLLERR | POLLNVAL)) || ((p.revents & POLLHUP) && !(p.revents & POLLIN))) {
    APPL_TRACE_DEBUG("Close detected while the start is on its way");
    btui_codec_stop(0);
  }
}

// The audio client went away and the last of its audio has been encoded
// and fetched (or has waited its bound): the codec stops and the stream
// is suspended, unless the sink had suspended it itself.
void btui_client_gone_end() {
  const UINT8 how = client_gone.exchange(0);
  if (how == 0) return;  // the codec was stopped meanwhile (stream stopped or closed)
  btui_codec_stop(0);
  if (how == kClientClosed && av_was_suspended_by_hs) {
    APPL_TRACE_DEBUG("Local close on a remote suspended device");
    av_was_suspended_by_hs = false;
    return;
  }
  btui_av_cb.state = BTUI_AV_STATE_SUSPENDING;
  BTA_AvStop(TRUE);
}

// Waits for the audio client and decides what its connection does.
// Returns false when the thread is to end.
bool accept_client() {
  APPL_TRACE_DEBUG("SBC_ENCODE_TASK: waiting for incoming socket connection...");
  for (;;) {
    if (btui_av_cb.terminate) return false;
    pollfd p[2] = {{btui_av_cb.listen_fd, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
    if (p[0].fd < 0) {
      if (wait_wake(20000000LL)) return false;
      continue;
    }
    const int r = poll(p, 2, 200);
    if (r < 0 && errno != EINTR) return false;
    if (p[1].revents) return false;
    if (r <= 0 || !(p[0].revents & POLLIN)) continue;
    const int fd = accept(p[0].fd, nullptr, nullptr);
    if (fd < 0) {
      APPL_TRACE_ERROR("accept: %s", strerror(errno));
      return false;
    }
    APPL_TRACE_DEBUG("SBC_ENCODE_TASK: incoming socket connection !");
    if (btui_av_cb.state == BTUI_AV_STATE_DISCONNECTING || btui_av_cb.terminate) {
      APPL_TRACE_DEBUG("Detected state BTUI_AV_STATE_DISCONNECTING, close codec");
      close(fd);
      continue;
    }
    if (av_was_suspended_by_hs && !isRestartOnSuspendNeeded()) {
      APPL_TRACE_DEBUG("AVDTP Suspended: Close socket");
      close(fd);
      continue;
    }
    if (AV_WAS_SUSPENDED_BY_AG) {
      btui_av_cb.pcm_fd = fd;
      drain_until |= 1;
      btui_wav_start_timer(btui_av_cb.wav_clk_tick);
      APPL_TRACE_DEBUG("Timer-tick: Suspended");
      return true;
    }
    APPL_TRACE_DEBUG("SCO not active, start stream");
    btui_av_cb.pcm_fd = fd;
    started_sent = true;
    if (btui_av_cb.state == BTUI_AV_STATE_STARTED) {
      APPL_TRACE_DEBUG("Resuming without sending A2DP_Start");
    } else {
      const int64_t c = last_sco_close_ns;
      const int64_t now = mono_ns();
      if (c >= 0 && btui_sco_closed_recently(c / 1000000000LL, c % 1000000000LL, now / 1000000000LL,
                                             now % 1000000000LL)) {
        APPL_TRACE_DEBUG("SCO closed recently. Delay AV start");
        if (wait_wake(500000000LL)) return false;
      }
      btapp_av_start_play();
    }
    av_was_suspended_by_hs = false;
    return true;
  }
}

void* btui_wav_timer_cback(void*) {
  int64_t r = 0;
  while (!btui_av_cb.terminate) {
    if (!started_sent && !drain_until) {
      if (!accept_client()) break;
      continue;
    }
    if (btui_av_cb.pcm_fd < 0) {
      if (wait_wake(2000000LL)) break;
      continue;
    }
    GKI_send_event(AVR_TASK, BTUI_AVR_READ_EVT);
    int bufs = 1;
    const int64_t sleep = btui_wav_next_sleep(&r, mono_ns(), &bufs);
    if (bufs > 1) num_pcm_bufs_to_read = bufs;
    if (wait_wake(sleep)) break;
  }
  return nullptr;
}

}  // namespace

void btui_av_create_pacing_thread() {
  if (wav_timer_thread_created) return;
  if (g_wake[0] < 0 && pipe(g_wake) != 0) return;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (pthread_create(&wav_timer_thread_id, &attr, btui_wav_timer_cback, nullptr) != 0) {
    APPL_TRACE_ERROR("pthread_create failed!\n\r");
    pthread_attr_destroy(&attr);
    return;
  }
  pthread_attr_destroy(&attr);
  wav_timer_thread_created = true;
  sched_param sp{};
  int policy = 0;
  if (pthread_getschedparam(wav_timer_thread_id, &policy, &sp) == 0) {
    sp.sched_priority = 13;
    pthread_setschedparam(wav_timer_thread_id, SCHED_FIFO, &sp);  // allowed only with the right; else stays
  }
}

int64_t btui_wav_next_sleep(int64_t* r, int64_t now, int* bufs) {
  const int64_t P = BTUI_WAV_TICK_NS;
  *bufs = 1;
  if (*r == 0) {
    *r = now;
    return P;
  }
  const int64_t e = now - *r;
  if (e <= 2 * P) {
    *r += P;
    return 2 * P - e;
  }
  APPL_TRACE_DEBUG("*******>>>>LATE-FOR-THE-PARTY<<<<******* = %d", int(e));
  *bufs = int(std::min<int64_t>(e / P + 1, 2));
  *r += (e / P) * P;
  return (e / P + 1) * P - e;
}

bool btui_sco_closed_recently(int64_t close_s, int64_t close_ns, int64_t now_s, int64_t now_ns) {
  // Whole nanoseconds since the close, so a close at x.9 s is still
  // recent at (x+1).2 s.
  const int64_t d = (now_s - close_s) * 1000000000LL + (now_ns - close_ns);
  return d >= 0 && d <= 500000000LL;
}

void btui_set_last_sco_close(int64_t s, int64_t ns) { last_sco_close_ns = s * 1000000000LL + ns; }
bool btui_sco_up() { return AV_WAS_SUSPENDED_BY_AG; }

void kvl_av_sco_status(UINT8 up) {
  APPL_TRACE_DEBUG("######### SCO LINK IS %s #########", up ? "UP" : "DOWN");
  AV_WAS_SUSPENDED_BY_AG = up != 0;
  if (!up) last_sco_close_ns = mono_ns();
}

void btui_wav_start_timer(UINT32 tick) {
  btui_av_cb.wav_clk_tick = tick;
  // Set first: the tasks woken below act only while pacing runs.
  if (btui_av_cb.timer_running.exchange(true)) APPL_TRACE_DEBUG("btui_wav_start_timer: Timer is already started!");
  if (!btui_av_cb.started) return;
  // A started stream does not wait for the pacing's next tick: the
  // encoder is woken, and the reader takes two buffers at once, so the
  // sink starts with two buffers of audio in hand.
  GKI_send_event(SBC_TASK, BTUI_SBC_TICK_EVT);
  num_pcm_bufs_to_read = 2;
  GKI_send_event(AVR_TASK, BTUI_AVR_READ_EVT);
}

void btui_wav_stop_timer() {
  // A read already asked for takes nothing once pacing has stopped.
  num_pcm_bufs_to_read = 0;
  if (!btui_av_cb.timer_running.exchange(false)) APPL_TRACE_DEBUG("btui_wav_stop_timer: Timer is already stopped!");
}

UINT32 btui_wav_get_clk_tick() { return btui_av_cb.wav_clk_tick; }
void btui_wav_set_clk_tick(UINT32 tick) { btui_av_cb.wav_clk_tick = tick; }
UINT8 btui_codec_get_cur_idx() { return btui_av_cb.cur_idx; }

void btui_codec_start(UINT8 codec_type) {
  tBTUI_AV_CB& cb = btui_av_cb;
  if (cb.started) return;
  for (int i = 0; i < BTUI_AV_NUM_BUFS; ++i) {
    tBTUI_PCM_BUF& b = cb.buf[i];
    b.p_next = &cb.buf[(i + 1) % BTUI_AV_NUM_BUFS];
    b.p_data = b.data;
    b.size = 0;
    release(&b);
  }
  btui_av_flush_tx_q();
  if (codec_type == 0) {
    p_wav_hdr = &cb.buf[0];
    // Cleared before the reader is woken: what it reads from now on is kept.
    save_length = 0;
    pcm_eof = 0;
    client_gone = 0;
    cb.started = true;
    btui_wav_start_timer(cb.wav_clk_tick);
  }
}

void btui_codec_stop(UINT8) {
  drain_until = 0;
  pcm_eof = 0;
  client_gone = 0;
  btui_av_cb.started = false;
  started_sent = false;
  btui_wav_stop_timer();
  close_pcm();
  btui_av_flush_tx_q();
}

void btui_codec_close(UINT8 codec_type) {
  btui_codec_stop(codec_type);
  btui_av_cb.terminate = true;
  if (wav_timer_thread_created.exchange(false)) {
    const char b = 1;
    if (write(g_wake[1], &b, 1) != 1) APPL_TRACE_ERROR("btui_codec_close: cannot wake the pacing thread");
    pthread_join(wav_timer_thread_id, nullptr);
    close(g_wake[0]);
    close(g_wake[1]);
    g_wake[0] = g_wake[1] = -1;
  }
}

BT_HDR* btui_codec_readbuf(UINT8 codec_type) {
  if (codec_type > 1) {
    APPL_TRACE_ERROR("btui_codec_readbuf: Unknown codec type");
    return nullptr;
  }
  return static_cast<BT_HDR*>(GKI_dequeue(&btui_av_cb.outq));
}

void btui_av_read_step() {
  tBTUI_AV_CB& cb = btui_av_cb;
  const int n = num_pcm_bufs_to_read;
  for (int i = 0; i < n; ++i) {
    BTUI_CODEC_FR_PER_BUF = 20;
    BTUI_CODEC_BUF_MAX = 10240;
    cb.out_q_max = 16;
    if (cb.started && cb.pcm_fd >= 0 && p_wav_hdr != nullptr) {
      if (client_gone) break;  // all it wrote is queued
      tBTUI_PCM_BUF* b = p_wav_hdr;
      if (b->status != 0) continue;  // the encoder has not given it back yet
      // A buffer the client did not fill within a poll is kept and filled
      // on at the next read; it goes to the encoder once full, or as the
      // last one when the client has gone.
      b->size += UINT32(btui_wav_get_data(b->data + b->size, BTUI_AV_PCM_BUF_LEN - b->size));
      const UINT8 eof = pcm_eof;
      if (b->size == BTUI_AV_PCM_BUF_LEN || (eof && b->size != 0)) {
        b->free = 0;
        b->status = 1;
        p_wav_hdr = b->p_next;
      }
      if (eof) {
        gone_ticks = 0;
        client_gone = eof;  // after the last buffer is marked: the encoder sees it
        break;
      }
    } else if (started_sent && !(drain_until & 1)) {
      APPL_TRACE_DEBUG("Not started yet: the client's audio waits for the start");
      btui_hold_socket();
      break;
    } else {
      __android_log_print(ANDROID_LOG_ERROR, TAG, "Not started yet!");
      btui_drain_socket();
    }
  }
  if (cb.timer_running) GKI_send_event(SBC_TASK, BTUI_SBC_TICK_EVT);
  num_pcm_bufs_to_read = 1;
}

// The encoder's queue is emptied by the stack task's reads: its count is
// taken under the kernel lock.
static UINT16 queued_packets(tGKI_BUF_QUEUE* q) {
  GKI_disable();
  const UINT16 n = q->count;
  GKI_enable();
  return n;
}

void btui_av_encode_step() {
  tBTUI_AV_CB& cb = btui_av_cb;
  if (!cb.timer_running) return;
  if (!cb.started) {
    if ((drain_until & 1) && !AV_WAS_SUSPENDED_BY_AG) {
      __android_log_print(ANDROID_LOG_ERROR, TAG, "SBC_ENCODE_TASK: Clearing Draining");
      drain_until &= UINT8(~1u);
      btapp_av_start_play();
      started_sent = true;
    }
    btui_av_flush_tx_q();
    return;
  }
  // Taken before the walk: once set, the walk finds the client's last buffer.
  const bool gone = client_gone != 0;
  tBTUI_PCM_BUF* const head = p_wav_hdr;
  tBTUI_PCM_BUF* b = head != nullptr ? head : &cb.buf[0];
  for (int step = 0; step < BTUI_AV_NUM_BUFS; ++step, b = b->p_next) {
    if (b == nullptr || b->status != 1) continue;
    b->status = 2;
    if (cb.terminate) break;
    if (b->size == 0 || !cb.encoder_ok) {
      release(b);
      continue;
    }
    // Whole frames; the client's last buffer ends in silence to the end of its frame.
    UINT16 frames = UINT16(b->size / cb.bytes_per_fr);
    if (b->size % cb.bytes_per_fr != 0 && UINT32(frames + 1) * cb.bytes_per_fr <= BTUI_AV_PCM_BUF_LEN) {
      std::memset(b->data + b->size, 0, size_t(frames + 1) * cb.bytes_per_fr - b->size);
      ++frames;
    }
    if (GKI_queue_is_empty(&cb.outq) == FALSE && queued_packets(&cb.outq) >= cb.out_q_max) {
      APPL_TRACE_DEBUG("Congested: making space for new data");
      for (int k = 0; k < 3; ++k)
        if (void* old = GKI_dequeue(&cb.outq)) GKI_freebuf(old);
    }
    const auto* pcm = reinterpret_cast<const int16_t*>(b->data);
    const size_t samples_per_fr = cb.bytes_per_fr / 2;
    UINT16 done = 0;
    while (done < frames) {
      auto* p = static_cast<BT_HDR*>(GKI_getpoolbuf(BTUI_AV_PKT_POOL));
      if (p == nullptr) {
        APPL_TRACE_ERROR("Out of GKI buffers");
        break;
      }
      const UINT16 n = UINT16(std::min<int>(cb.fr_per_pkt, frames - done));
      *p = BT_HDR{0, 0, BTUI_AV_PKT_OFFSET, 0};
      UINT8* out = reinterpret_cast<UINT8*>(p + 1) + p->offset;
      const size_t room = GKI_get_buf_size(p) - sizeof(BT_HDR) - p->offset;
      cb.encoder.ps16PcmBuffer = std::span<const int16_t>(pcm + size_t(done) * samples_per_fr, n * samples_per_fr);
      cb.encoder.pu8Packet = std::span<uint8_t>(out, room);
      cb.encoder.u8NumPacketToEncode = UINT8(n);
      const int got = SBC_Encoder(cb.encoder);
      p->len = UINT16(got * cb.encoder.u16PacketLength);
      p->layer_specific = UINT16(got);
      p->event = UINT16(got * cb.encoder.s16NumOfSubBands * cb.encoder.s16NumOfBlocks);
      done = UINT16(done + n);
      if (got <= 0) {
        GKI_freebuf(p);
        break;
      }
      GKI_enqueue(&cb.outq, p);
      outq_max = std::max<UINT16>(outq_max, cb.outq.count);
    }
    release(b);
  }
  if (av_was_suspended_by_hs) {
    APPL_TRACE_DEBUG("sbc codec drop packets due to remote suspend");
    btui_av_flush_tx_q();
  } else if (!GKI_queue_is_empty(&cb.outq) && cb.p_data_cback != nullptr) {
    cb.p_data_cback(1);
  }
  if (gone && (queued_packets(&cb.outq) == 0 || ++gone_ticks > kGoneTicksMax)) btui_client_gone_end();
}

void sbc_encode_task(UINT32) {
  // Signals stay with the daemon's signal thread.
  for (;;) {
    const UINT16 evt = GKI_wait(0xFFFF, 0);
    if (evt & GKI_SHUTDOWN_EVT) {
      APPL_TRACE_DEBUG("SBC TASK: EXITING TASK");
      btui_codec_close(0);
      return;
    }
    if (evt & BTUI_SBC_CREATE_THREAD_EVT) {
      btui_av_cb.terminate = false;
      btui_av_create_pacing_thread();
    }
    if (evt & BTUI_SBC_TICK_EVT) btui_av_encode_step();
  }
}

void av_src_read_task(UINT32) {
  for (;;) {
    const UINT16 evt = GKI_wait(BTUI_AVR_READ_EVT | GKI_SHUTDOWN_EVT, 0);
    if (evt & GKI_SHUTDOWN_EVT) {
      __android_log_print(ANDROID_LOG_INFO, TAG, "%s is exiting.", "av_src_read_task");
      return;
    }
    if (evt & BTUI_AVR_READ_EVT) btui_av_read_step();
  }
}
