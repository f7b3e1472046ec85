// btsnoop capture: every HCI packet the trace gates hand over is
// appended, while a capture file is open, as one record of the published
// btsnoop format (version 1, datalink 1002: H4).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/android/android_log.h"
#include "platform/android/device_root.h"
#include "platform/gki/gki.h"
#include "platform/util/byte_stream.h"
#include "trace/btsnoop_internal.h"
#include "trace/hci_secrets.h"
#include "trace/trace_api.h"

namespace {

const char kTag[] = "BTSNOOP-DISP";

// Descriptor of the open capture file, -1 when none is open. Written
// only under the kernel lock; read without it for the quick test.
std::atomic<int> hci_btsnoop_fd{-1};

std::atomic<kvl::btsnoop::ClockFn> g_clock{nullptr};

int read_clock(struct timeval* tv) {
  if (auto fn = g_clock.load()) return fn(tv);
  return gettimeofday(tv, nullptr);
}

using kvl::btsnoop::kFlagCommand;
using kvl::btsnoop::kFlagEvent;
using kvl::btsnoop::kFlagReceived;
using kvl::btsnoop::kFlagSent;

// Writes one record: the 24-byte record header, the H4 type byte and the
// HCI packet, in one call so that a record is never split.
void append_record(UINT8 h4_type, UINT32 flags, const UINT8* p, size_t hci_len) {
  if (hci_btsnoop_fd.load() < 0) return;

  // Commands and events are short; a copy lets secrets be zeroed.
  UINT8 masked[260];
  if ((h4_type == HCI_H4_CMD || h4_type == HCI_H4_EVT) && hci_len <= sizeof masked) {
    std::memcpy(masked, p, hci_len);
    if (kvl_hci_zero_secrets(h4_type, masked, hci_len)) p = masked;
  }

  GKI_disable();
  int fd = hci_btsnoop_fd.load();
  if (fd >= 0) {
    struct timeval tv {};
    read_clock(&tv);
    UINT8 head[kvl::btsnoop::kRecordHeaderLen];
    const size_t head_len = kvl::btsnoop::record_header(
        head, h4_type, flags, kvl::btsnoop::timestamp_us(UINT32(tv.tv_sec), UINT32(tv.tv_usec)), hci_len);
    struct iovec iov[2] = {{head, head_len}, {const_cast<UINT8*>(p), hci_len}};
    // Write errors are not reported: the writer keeps appending.
    if (writev(fd, iov, 2) < 0) {
    }
  }
  GKI_enable();
}

}  // namespace

namespace kvl::btsnoop {

size_t file_header(UINT8 (&out)[kFileHeaderLen]) {
  kvl::ByteWriter w(out, sizeof out);
  w.bytes(reinterpret_cast<const UINT8*>("btsnoop"), 8).u32be(1).u32be(1002);
  return w.size();
}

size_t record_header(UINT8 (&out)[kRecordHeaderLen], UINT8 h4_type, UINT32 flags, UINT64 timestamp_us,
                     size_t hci_len) {
  const UINT32 orig_len = UINT32(hci_len + 1);  // the type byte and the packet
  kvl::ByteWriter w(out, sizeof out);
  w.u32be(orig_len).u32be(orig_len).u32be(flags).u32be(0).u64be(timestamp_us).u8(h4_type);
  return w.size();
}

std::string file_name(const struct tm* t) {
  if (!t) return "no_time.cfa";
  char name[64];
  std::snprintf(name, sizeof name, "%04d-%02d-%02d-%02d-%02d-%02d.cfa", t->tm_year + 1900,
                t->tm_mon + 1, t->tm_mday, t->tm_hour, t->tm_min, t->tm_sec);
  return name;
}

void set_clock(ClockFn fn) { g_clock.store(fn); }

std::string capture_dir() { return kvl_dev_path("/mnt/sdcard/"); }

}  // namespace kvl::btsnoop

BOOLEAN DispBtSnoopOpen() {
  struct timeval tv {};
  struct tm local {};
  const struct tm* t = nullptr;
  if (read_clock(&tv) == 0) {
    time_t secs = tv.tv_sec;
    t = localtime_r(&secs, &local);
  }
  std::string path = kvl::btsnoop::capture_dir() + kvl::btsnoop::file_name(t);
  __android_log_print(ANDROID_LOG_ERROR, kTag, "DispBtSnoopOpen: snoop log file = %s\n",
                      path.c_str());

  // The capture shows every packet of the link: readable by its owner only.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    __android_log_print(ANDROID_LOG_ERROR, kTag, "open: %s", std::strerror(errno));
    __android_log_print(ANDROID_LOG_ERROR, kTag, "DispBtSnoopOpen: Unable to open snoop log file\n");
    return FALSE;
  }
  // A file left by an earlier capture keeps its mode through O_CREAT.
  if (fchmod(fd, 0600) < 0) {
  }

  UINT8 header[kvl::btsnoop::kFileHeaderLen];
  const size_t header_len = kvl::btsnoop::file_header(header);

  GKI_disable();
  if (write(fd, header, header_len) < 0) {
  }
  // A new capture replaces the one open before; that file stays as it is.
  int old = hci_btsnoop_fd.exchange(fd);
  if (old >= 0) close(old);
  GKI_enable();
  return TRUE;
}

BOOLEAN DispBtSnoopClose() {
  GKI_disable();
  int fd = hci_btsnoop_fd.exchange(-1);
  if (fd >= 0) close(fd);
  GKI_enable();
  if (fd < 0) return FALSE;
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "DispBtSnoopClose: Closing snoop log file\n");
  return TRUE;
}

BOOLEAN DispBtSnoopIsOpen() {
  int fd = hci_btsnoop_fd.load();
  __android_log_print(ANDROID_LOG_DEBUG, kTag, "DispBtSnoopIsOpen: snoop fd = %d\n", fd);
  return fd >= 0 ? TRUE : FALSE;
}

namespace {

// The length the packet's own header gives: header bytes plus the length
// field, read from the byte at len_at (two bytes, little-endian, when
// wide). 0 when the buffer does not hold the header.
size_t claimed_len(const UINT8* p, size_t buf_len, size_t header, size_t len_at, bool wide) {
  if (buf_len < header) return 0;
  kvl::ByteReader r(p + len_at, header - len_at);
  return header + (wide ? r.u16le() : r.u8());
}

// Appends the record when the buffer holds the whole packet; else logs
// why it is left out.
void append_bounded(const char* who, UINT8 h4_type, UINT32 flags, const UINT8* p, size_t buf_len,
                    size_t header, size_t len_at, bool wide) {
  if (!p || hci_btsnoop_fd.load() < 0) return;
  const size_t len = claimed_len(p, buf_len, header, len_at, wide);
  if (len == 0 || len > buf_len) {
    __android_log_print(ANDROID_LOG_ERROR, kTag,
                        "%s: the buffer holds %u bytes, the packet %u: not recorded", who,
                        unsigned(buf_len), unsigned(len == 0 ? header : len));
    return;
  }
  append_record(h4_type, flags, p, len);
}

}  // namespace

void DispBtSnoopCmd(const UINT8* p, UINT16 buf_len) {
  append_bounded("DispBtSnoopCmd", HCI_H4_CMD, kFlagCommand, p, buf_len, 3, 2, false);
}

void DispBtSnoopEvt(const UINT8* p, UINT16 buf_len) {
  append_bounded("DispBtSnoopEvt", HCI_H4_EVT, kFlagEvent, p, buf_len, 2, 1, false);
}

void DispBtSnoopAclData(const UINT8* p, UINT16 buf_len, BOOLEAN received) {
  append_bounded("DispBtSnoopAclData", HCI_H4_ACL, received ? kFlagReceived : kFlagSent, p,
                 buf_len, 4, 2, true);
}

void DispBtSnoopScoData(const UINT8* p, UINT16 buf_len, BOOLEAN received) {
  append_bounded("DispBtSnoopScoData", HCI_H4_SCO, received ? kFlagReceived : kFlagSent, p,
                 buf_len, 3, 2, false);
}
