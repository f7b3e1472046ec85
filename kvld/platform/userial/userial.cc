/*
 * Runs one serial line to the Bluetooth controller, either a tty or a socket tunnel, with its
 * state in linux_cb. USERIAL_Open sets the line up and starts a thread that reads into pool
 * buffers, queues them and signals HCI_TASK; USERIAL_Read copies bytes out of that queue without
 * waiting, while USERIAL_Write sends directly on the caller's thread. A failing line is reported
 * through the callback by the reader or the writer, and USERIAL_Close is needed before another
 * open. USERIAL_Init comes before the first open, as it prepares the queue.
 */
#include "platform/userial/userial.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/android/android_log.h"
#include "platform/android/device_root.h"
#include "platform/android/uart_ioctl_standin.h"
#include "platform/hwtun/bthw_tunnel.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/repeat_limit.h"
#include "platform/qse_main.h"
#include "platform/cfg/kvl_cfg.h"

#define LOG_TAG "USERIAL_LINUX"
#define ULOGI(...) __android_log_print(ANDROID_LOG_INFO, LOG_TAG, __VA_ARGS__)
#define ULOGD(...) __android_log_print(ANDROID_LOG_DEBUG, LOG_TAG, __VA_ARGS__)
#define ULOGW(...) __android_log_print(ANDROID_LOG_WARN, LOG_TAG, __VA_ARGS__)
#define ULOGE(...) __android_log_print(ANDROID_LOG_ERROR, LOG_TAG, __VA_ARGS__)


namespace {

const UINT32 userial_baud_tbl[16] = {300,    600,    1200,    2400,    9600,    19200,   57600,   115200,
                                     230400, 460800, 921600, 1000000, 1500000, 2000000, 3000000, 4000000};

const UINT8 userial_feature_tbl[40] = {1, 1, 1, 1, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 1, 1,
                                       1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1};

// tty speed of a baud index; false for the indexes the tty cannot take.
bool userial_to_tcio_baud(UINT8 baud, speed_t* out) {
  switch (baud) {
    case USERIAL_BAUD_600: *out = B600; return true;
    case USERIAL_BAUD_1200: *out = B1200; return true;
    case USERIAL_BAUD_9600: *out = B9600; return true;
    case USERIAL_BAUD_19200: *out = B19200; return true;
    case USERIAL_BAUD_57600: *out = B57600; return true;
    case USERIAL_BAUD_115200: *out = B115200; return true;
    case USERIAL_BAUD_230400: *out = B230400; return true;
    case USERIAL_BAUD_460800: *out = B460800; return true;
    case USERIAL_BAUD_921600: *out = B921600; return true;
    case USERIAL_BAUD_1M: *out = B1000000; return true;
    case USERIAL_BAUD_2M: *out = B2000000; return true;
    case USERIAL_BAUD_3M: *out = B3000000; return true;
    case USERIAL_BAUD_4M: *out = B4000000; return true;
    default: return false;
  }
}

bool userial_valid_fmt(UINT16 fmt) {
  bool size = fmt & (USERIAL_DATABITS_5 | USERIAL_DATABITS_6 | USERIAL_DATABITS_7 | USERIAL_DATABITS_8);
  bool parity = fmt & (USERIAL_PARITY_NONE | USERIAL_PARITY_EVEN | USERIAL_PARITY_ODD);
  bool stop = fmt & (USERIAL_STOPBITS_1 | USERIAL_STOPBITS_2);
  return size && parity && stop;
}

// State of the single line, shared by the read thread, the HCI task and whoever opens and closes
// it. An fd of -1 means closed. in_q is filled and emptied under GKI_disable; p_rx_msg has no
// lock, so USERIAL_Read must stay on one task and not overlap USERIAL_Close.
struct tLINUX_CB {
  int sock_pair[2] = {-1, -1};  // stop signal for the read thread
  std::thread read_thread;
  std::atomic<bool> reading{false};
  bool is_socket = false;               // the tunnel: written with MSG_NOSIGNAL
  bool rate_ok = true;                  // the last speed change took
  std::atomic<bool> write_failed{false};  // the line refused a write (a peer gone)
  UINT8 bt_wake_asserted = 0;
  int fd = -1;
  tUSERIAL_CBACK* p_cback = nullptr;
  UINT8 port = 0;
  tUSERIAL_OPEN_CFG open_cfg{};
  tGKI_BUF_QUEUE in_q{};
  BT_HDR* p_rx_msg = nullptr;  // partly read buffer, the HCI task's
};
tLINUX_CB linux_cb;

// A failure is only logged, and without a tty the call is skipped, so arg may come back untouched:
// callers that read a result must set it beforehand.
void do_ioctl(unsigned long req, void* arg) {
  if (linux_cb.fd < 0 || linux_cb.is_socket) return;  // no tty: nothing to drive
  if (uart_ioctl(linux_cb.fd, req, arg) != 0) ULOGE("ioctl 0x%lx failed", req);
}

// The task that opens the line is being stopped: the open loop gives up.
UINT8 g_open_task = GKI_INVALID_TASK;
bool open_abandoned() { return g_open_task != GKI_INVALID_TASK && GKI_get_task_state(g_open_task) == TASK_DEAD; }

// Keeps an existing pair, so USERIAL_Open makes it and my_read normally just finds it. On failure
// both ends are -1, which the other methods take as no pair.
bool create_signal_sockets() {
  if (linux_cb.sock_pair[0] >= 0) return true;
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, linux_cb.sock_pair) < 0) {
    ULOGE("create_signal_sockets:socketpair failed, errno: %d", errno);
    linux_cb.sock_pair[0] = linux_cb.sock_pair[1] = -1;
    return false;
  }
  return true;
}

// Waits until the line or the stop socket is readable. Returns the bytes
// read, -1 when stopped, and -2 with errno set on end of file or a real
// error. Interrupted waits and reads are taken up again.
int my_read(int fd, UINT8* p, size_t size) {
  bool have_sock = create_signal_sockets();
  for (;;) {
    // select overwrites the set with what is ready, so it is rebuilt on each pass.
    fd_set in;
    FD_ZERO(&in);
    FD_SET(fd, &in);
    int maxfd = fd;
    if (have_sock) {
      FD_SET(linux_cb.sock_pair[1], &in);
      if (linux_cb.sock_pair[1] > maxfd) maxfd = linux_cb.sock_pair[1];
    }
    int n = select(maxfd + 1, &in, nullptr, nullptr, nullptr);
    if (n < 0) {
      if (errno == EINTR) continue;
      ULOGD("select failed\n");
      return -2;
    }
    if (n == 0) {
      ULOGW("Got a select TIMEOUT\n");
      continue;
    }
    // The stop socket is looked at before the line, so a steady stream of input cannot hold up
    // USERIAL_Close.
    if (have_sock && FD_ISSET(linux_cb.sock_pair[1], &in)) {
      ULOGD("socket signaled");
      char b;
      (void)!read(linux_cb.sock_pair[1], &b, 1);
      ULOGD("socket signal reseted");
      return -1;
    }
    ssize_t r = read(fd, p, size);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (r == 0) {
      ULOGW("read() returned 0!");
      // Marks end of file: the read thread prints an error text only for a nonzero errno.
      errno = 0;
      return -2;
    }
    if (r < 0) return -2;
    return int(r);
  }
}

// Reads until stopped or until the line fails, with a fresh pool buffer for each read. A filled
// buffer passes to the queue; on the way out the unused one is freed here. A stop by USERIAL_Close
// (-1) ends quietly, while a failure (-2) also calls the callback. That callback runs on this
// thread, so it must not call USERIAL_Close itself, which would join the thread it runs on.
void userial_read_thread() {
  struct sched_param sp{};
  sp.sched_priority = 10;
  (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp);  // needs the right to; goes on without
  for (;;) {
    BT_HDR* p_buf = static_cast<BT_HDR*>(GKI_getpoolbuf(USERIAL_READ_POOL_ID));
    if (p_buf == nullptr) {
      GKI_delay(100);
      KVL_LOG_LIMITED(ULOGW, "userial_read_thread(): GKI_getbuf --- 0 no more buffers\n");
      continue;
    }
    p_buf->offset = 0;
    p_buf->layer_specific = 0;
    p_buf->event = 0;
    size_t room = GKI_get_buf_size(p_buf) - BT_HDR_SIZE;
    int n = my_read(linux_cb.fd, reinterpret_cast<UINT8*>(p_buf + 1), room);
    if (n <= 0) {
      GKI_freebuf(p_buf);
      if (n == -2) {
        int err = errno;
        ULOGE("my_read: the line gave %s (%d), exiting userial_read_thread", err ? strerror(err) : "end of file",
              err);
        // Cleared before the callback, so USERIAL_IsUp already answers FALSE from inside it.
        linux_cb.reading = false;
        if (linux_cb.p_cback) linux_cb.p_cback(linux_cb.port, USERIAL_ERR_RX_STOPPED_EVT);
      } else {
        ULOGW("my_read return size <=0:%d, exiting userial_read_thread", n);
        linux_cb.reading = false;
      }
      return;
    }
    p_buf->len = UINT16(n);
    userial_enqueue_rx(p_buf);
  }
}

// Sets the tty's speed and reads it back; false when the tty refused it
// (the two sides of the line would then run at different speeds).
bool userial_set_speed(UINT8 baud) {
  speed_t sp;
  if (!userial_to_tcio_baud(baud, &sp)) return false;
  struct termios t;
  // Bytes still queued belong to the old speed, so both directions are dropped before and after
  // the change.
  tcflush(linux_cb.fd, TCIOFLUSH);
  if (tcgetattr(linux_cb.fd, &t) < 0) return false;
  cfsetospeed(&t, sp);
  cfsetispeed(&t, sp);
  // tcsetattr succeeds if even one of the requested changes was made, so the speed is read back
  // and compared.
  bool ok = tcsetattr(linux_cb.fd, TCSANOW, &t) == 0 && tcgetattr(linux_cb.fd, &t) == 0 && cfgetospeed(&t) == sp;
  tcflush(linux_cb.fd, TCIOFLUSH);
  return ok;
}

bool userial_open_tty(UINT8 baud, UINT16 fmt) {
  ULOGI("%s opening %s", "USERIAL_Open", userial_dev);
  std::string path = userial_dev[0] == '/' ? kvl_dev_path(userial_dev) : std::string(userial_dev);
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    ULOGI("%s unable to open %s", "USERIAL_Open", userial_dev);
    return false;
  }
  struct termios t;
  tcflush(fd, TCIOFLUSH);
  if (tcgetattr(fd, &t) < 0) {
    ULOGE("%s unable to read the line settings of %s", "USERIAL_Open", userial_dev);
    close(fd);
    return false;
  }
  // HCI is binary, so the tty's translations are switched off: with ICRNL left on, a data byte
  // 0x0D would arrive as 0x0A, and with IXON on, a received 0x13 would normally stop output.
  t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~tcflag_t(OPOST);
  t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~tcflag_t(CSIZE | PARENB | CSTOPB);
  t.c_cflag |= CS8 | CRTSCTS;
  if (!(fmt & USERIAL_STOPBITS_1)) t.c_cflag |= CSTOPB;
  // read blocks for at least one byte and has no timer, so a return of 0 means the line ended,
  // which is how my_read takes it.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &t) < 0) {
    ULOGE("%s unable to set the line settings of %s", "USERIAL_Open", userial_dev);
    close(fd);
    return false;
  }
  tcflush(fd, TCIOFLUSH);
  // Stored before the calls below because userial_set_speed and do_ioctl work on linux_cb.fd.
  linux_cb.fd = fd;
  userial_set_speed(baud);

  uart_ioctl_set_device(path);
  do_ioctl(UART_IOCTL_BT_WAKE_ASSERT, nullptr);
  int32_t state = 0;
  do_ioctl(UART_IOCTL_BT_WAKE_GET, &state);
  if (state == 0)
    ULOGI("\n***userial_io_init_bt_wake(): Ooops, asserted BT_WAKE signal, but still got BT_WAKE state == to %d\n",
          int(state));
  linux_cb.bt_wake_asserted = 1;
  ULOGD("sock = %d\n", fd);
  return true;
}

}  // namespace

// Takes ownership of p_buf. The lock covers only the queue; the event goes out once the buffer is
// in it, so a woken task finds it there.
void userial_enqueue_rx(BT_HDR* p_buf) {
  GKI_disable();
  GKI_enqueue(&linux_cb.in_q, p_buf);
  GKI_enable();
  GKI_send_event(HCI_TASK, USERIAL_RX_EVT);
}

// For a closed line only: the descriptor and the partly read buffer are forgotten here, not closed
// or freed.
void USERIAL_Init(void* /*p_cfg*/) {
  ULOGI("USERIAL_Init");
  linux_cb.p_cback = nullptr;
  linux_cb.fd = -1;
  linux_cb.p_rx_msg = nullptr;
  GKI_init_q(&linux_cb.in_q);
}

// Checks the arguments before touching any state, then opens the tunnel or the tty and starts the
// reader. The tunnel branch blocks until it is connected or the calling task is dead.
BOOLEAN USERIAL_Open(UINT8 port, const tUSERIAL_OPEN_CFG* p_cfg, tUSERIAL_CBACK* p_cback) {
  if (p_cfg == nullptr) return FALSE;
  ULOGI("USERIAL_Open( port: %d, baud: %d", port, p_cfg->baud);
  if (port > MAX_SERIAL_PORT) {
    ULOGD("Port > MAX_SERIAL_PORT\n");
    return FALSE;
  }
  speed_t sp;
  if (!userial_to_tcio_baud(p_cfg->baud, &sp)) {
    ULOGE("USERIAL_Open: unsupported baud idx %i", p_cfg->baud);
    return FALSE;
  }
  if (!userial_valid_fmt(p_cfg->fmt)) {
    ULOGE("USERIAL_Open: invalid line format 0x%04x", p_cfg->fmt);
    return FALSE;
  }
  if (linux_cb.fd >= 0) {
    ULOGE("USERIAL_Open: the port is already open");
    return FALSE;
  }

  if (strcmp(userial_dev, "hwtun") == 0) {
    const char* peer = bthwtun_addr[0] ? bthwtun_addr : bthw_default_peer_addr();
    ULOGI("Connecting BT HW tunnel at %s\n", peer);
    g_open_task = GKI_get_taskid();
    bthw_set_abort_check(open_abandoned);
    int s;
    while ((s = bthw_client_open(peer, kvl_cfg_get_hwtun_port(), USERIAL_GetLineSpeed(p_cfg->baud))) < 0) {
      // Between attempts it waits up to ten times GKI_delay(100), looking at the task state each
      // time, so a stop is noticed after one short wait, not ten.
      for (int i = 0; i < 10 && !open_abandoned(); ++i) GKI_delay(100);
      if (open_abandoned()) {
        ULOGI("USERIAL_Open: stopped while the tunnel was opening");
        return FALSE;
      }
    }
    linux_cb.fd = s;
    linux_cb.is_socket = true;
  } else if (!userial_open_tty(p_cfg->baud, p_cfg->fmt)) {
    return FALSE;
  }

  // The callback and port are set before the thread starts, since the thread uses them as soon as
  // the line fails.
  linux_cb.p_cback = p_cback;
  linux_cb.port = port;
  linux_cb.open_cfg = *p_cfg;
  linux_cb.write_failed = false;
  create_signal_sockets();
  // Set before the start: a reader that fails at once clears it, and setting it afterwards would
  // mark a finished thread as running.
  linux_cb.reading = true;
  try {
    // std::thread throws when no thread can be made; the descriptor is then closed, and fd goes
    // back to -1 so that a later open is not refused as already open.
    linux_cb.read_thread = std::thread(userial_read_thread);
  } catch (...) {
    linux_cb.reading = false;
    printf("pthread_create failed!\n\r");
    ULOGE("USERIAL_Open: the read thread could not be started");
    close(linux_cb.fd);
    linux_cb.fd = -1;
    return FALSE;
  }
  ULOGI("Leaving USERIAL_Open");
  return TRUE;
}

// Copies what is queued, at most len bytes, across buffers if needed; 0 means nothing was waiting.
// With 10 bytes in the first buffer and len 4, it copies 4 and keeps the buffer in p_rx_msg with
// offset up by 4 and len 6. The next call for 8 takes those 6, frees the buffer and looks to the
// queue for 2 more.
UINT16 USERIAL_Read(UINT8 /*port*/, UINT8* p_data, UINT16 len) {
  UINT16 total = 0;
  while (total < len) {
    if (linux_cb.p_rx_msg == nullptr) {
      GKI_disable();
      linux_cb.p_rx_msg = static_cast<BT_HDR*>(GKI_dequeue(&linux_cb.in_q));
      GKI_enable();
      if (linux_cb.p_rx_msg == nullptr) break;
    }
    BT_HDR* p = linux_cb.p_rx_msg;
    UINT16 n = std::min<UINT16>(p->len, UINT16(len - total));
    std::memcpy(p_data + total, bt_hdr_data(p), n);
    total = UINT16(total + n);
    p->offset = UINT16(p->offset + n);
    p->len = UINT16(p->len - n);
    if (p->len == 0) {
      GKI_freebuf(p);
      linux_cb.p_rx_msg = nullptr;
    }
  }
  return total;
}

// Blocks until all len bytes are taken or the line fails, and returns the count sent so far. After
// a failure, write_failed turns later writes away at once until the line is closed.
UINT16 USERIAL_Write(UINT8 /*port*/, const UINT8* p_data, UINT16 len) {
  UINT16 sent = 0;
  if (linux_cb.fd < 0 || linux_cb.write_failed) return 0;  // closed or gone: nothing is written
  while (sent < len) {
    // A tunnel peer that has gone gives EPIPE, never a signal.
    ssize_t n = linux_cb.is_socket ? send(linux_cb.fd, p_data + sent, len - sent, MSG_NOSIGNAL)
                                   : write(linux_cb.fd, p_data + sent, len - sent);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
      if (errno == EAGAIN) usleep(1000);
      continue;
    }
    if (n <= 0) {
      ULOGE("USERIAL_Write: write failed after %u of %u bytes: %s", sent, len, strerror(errno));
      // The line is gone (EPIPE, a reset, a bad descriptor): the transport's end.
      linux_cb.write_failed = true;
      if (linux_cb.p_cback) linux_cb.p_cback(linux_cb.port, USERIAL_ERR_RX_STOPPED_EVT);
      break;
    }
    sent = UINT16(sent + n);
    if (!linux_cb.is_socket) uart_ioctl_written(size_t(n));
  }
  return sent;
}

void USERIAL_Ioctl(UINT8 port, UINT8 op, void* p_data) {
  switch (op) {
    case USERIAL_OP_BAUD_WR: {
      if (p_data == nullptr) return;
      UINT8 baud = *static_cast<UINT8*>(p_data);
      ULOGI("USERIAL_Ioctl: Received USERIAL_OP_BAUD_WR on port: %d, ioctl baud%i\n", port, baud);
      linux_cb.port = port;
      fprintf(stderr, "userial_change_rate(): changeing baud rate via TCIO \n");
      ULOGI("userial_change_rate: (): changeing baud rate via TCIO \n");
      linux_cb.open_cfg.baud = baud;
      linux_cb.rate_ok = userial_change_rate(baud);
      if (!linux_cb.rate_ok) ULOGE("userial_change_rate: the line refused baud index %d", baud);
      break;
    }
    case USERIAL_OP_SCO_UP:
    case USERIAL_OP_SCO_DOWN: {
      if (p_data == nullptr) return;
      bool up = op == USERIAL_OP_SCO_UP;
      ULOGD(up ? "USERIAL_Ioctl: Received USERIAL_OP_SCO_UP ioctl\n" : "USERIAL_Ioctl: Received USERIAL_OP_SCO_DOWN ioctl\n");
      tUART_SCO_ARG arg{};
      std::memcpy(&arg.handle, p_data, sizeof(arg.handle));
      arg.value = up ? 0x30 : 0;
      do_ioctl(up ? UART_IOCTL_SCO_UP : UART_IOCTL_SCO_DOWN, &arg);
      break;
    }
    case USERIAL_OP_ASSERT_BT_WAKE:
      if (!linux_cb.bt_wake_asserted) {
        printf("##### USERIAL_Ioctl: BT_Wake, USERIAL_IO_BT_WAKE_ASSERT ####\n");
        do_ioctl(UART_IOCTL_BT_WAKE_ASSERT, nullptr);
        linux_cb.bt_wake_asserted = 1;
      }
      break;
    case USERIAL_OP_DEASSERT_BT_WAKE:
      if (linux_cb.bt_wake_asserted) {
        linux_cb.bt_wake_asserted = 0;
        printf("##### USERIAL_Ioctl: BT_Sleep, USERIAL_IO_BT_WAKE_DEASSERT ####\n");
        do_ioctl(UART_IOCTL_BT_WAKE_DEASSERT, nullptr);
      }
      break;
    case USERIAL_OP_GET_BT_WAKE_STATE: {
      int32_t state = 0;
      do_ioctl(UART_IOCTL_BT_WAKE_GET, &state);
      linux_cb.bt_wake_asserted = state ? 1 : 0;
      if (p_data == nullptr) {
        printf("##### USERIAL_Ioctl: BT_Wake, USERIAL_IO_BT_WAKE_GET_ST can not return the read result ####\n");
        break;
      }
      // Widened to UINT16 because that size is copied out; the caller's variable must match, as in
      // get_bt_wake_state.
      UINT16 v = linux_cb.bt_wake_asserted;
      std::memcpy(p_data, &v, sizeof(v));
      break;
    }
    default:
      break;
  }
}

// Can be called on a closed line, where steps with nothing to do are skipped. The order matters:
// stop byte, join, then close, since closing first would leave the thread selecting on a dead or
// reused descriptor.
void USERIAL_Close(UINT8 /*port*/) {
  // A thread that ended by itself after an error is still joinable and must be joined, or
  // assigning a new one in USERIAL_Open would terminate the program.
  if (linux_cb.read_thread.joinable()) {
    if (linux_cb.sock_pair[0] >= 0) {
      char b = 1;
      (void)!write(linux_cb.sock_pair[0], &b, 1);
    }
    linux_cb.read_thread.join();
  }
  linux_cb.reading = false;
  ULOGI("USERIAL_Close");
  if (linux_cb.fd >= 0) {
    do_ioctl(UART_IOCTL_BT_WAKE_DEASSERT, nullptr);
    linux_cb.bt_wake_asserted = 0;
    if (!linux_cb.is_socket) uart_ioctl_line_closed();
    if (close(linux_cb.fd) < 0) perror("close");
    linux_cb.fd = -1;
  }
  linux_cb.is_socket = false;
  linux_cb.write_failed = false;
  // A stop byte the thread never consumed would stop the next reader.
  for (int& s : linux_cb.sock_pair) {
    if (s >= 0) close(s);
    s = -1;
  }
  GKI_disable();
  while (void* p = GKI_dequeue(&linux_cb.in_q)) GKI_freebuf(p);
  GKI_enable();
  if (linux_cb.p_rx_msg) {
    GKI_freebuf(linux_cb.p_rx_msg);
    linux_cb.p_rx_msg = nullptr;
  }
}

void userial_close_port() { USERIAL_Close(linux_cb.port); }

BOOLEAN userial_change_rate(UINT8 baud) {
  // No line (or the tunnel, which has no speed): nothing to change.
  if (linux_cb.fd < 0 || linux_cb.is_socket) return TRUE;
  return userial_set_speed(baud) ? TRUE : FALSE;
}

BOOLEAN userial_rate_ok() { return linux_cb.rate_ok ? TRUE : FALSE; }

BOOLEAN USERIAL_IsReading() { return linux_cb.reading ? TRUE : FALSE; }

// Up needs all three: after a failure the descriptor stays open until USERIAL_Close, so fd alone
// would not tell.
BOOLEAN USERIAL_IsUp() { return linux_cb.fd >= 0 && linux_cb.reading && !linux_cb.write_failed ? TRUE : FALSE; }

UINT32 USERIAL_GetLineSpeed(UINT8 baud) { return baud < 16 ? userial_baud_tbl[baud] : 0; }

UINT8 USERIAL_Feature(UINT8 feature) { return feature < 40 ? userial_feature_tbl[feature] : 0; }

BOOLEAN USERIAL_ReadBuf(UINT8 port) { return port; }
BOOLEAN USERIAL_WriteBuf() { return 0; }

// The timer calls do nothing, and UTIMER_Read reports 0.
void UTIMER_Init(void*) {}
void UTIMER_Start(UINT8, UINT32) {}
void UTIMER_Stop(UINT8) {}
void UTIMER_Read(UINT8, UINT32* p_value) {
  if (p_value) *p_value = 0;
}
UINT8 UTIMER_Feature() { return 0; }
