// Parts of the btsnoop writer that tests reach directly.
#pragma once

#include <sys/time.h>

#include <cstddef>
#include <ctime>
#include <string>

#include "platform/gki/bt_types.h"

namespace kvl::btsnoop {

// Microseconds between the btsnoop epoch (year 0) and 1970-01-01.
constexpr UINT64 kEpochOffsetUs = 0x00DCDDB30F2F8000ull;

// Record time stamp of a wall-clock reading: seconds as an unsigned
// 32-bit count, computed in 64 bits.
constexpr UINT64 timestamp_us(UINT32 sec, UINT32 usec) {
  return UINT64(sec) * 1000000ull + usec + kEpochOffsetUs;
}

// The format, written only here: the file header (identification,
// version 1, datalink 1002: H4), and in front of each HCI packet a record
// header (original and included length, flags, drops, time stamp) and the
// packet's H4 type byte.
constexpr size_t kFileHeaderLen = 16;
constexpr size_t kRecordHeaderLen = 25;
constexpr UINT32 kFlagSent = 0;
constexpr UINT32 kFlagReceived = 1;
constexpr UINT32 kFlagCommand = 2;
constexpr UINT32 kFlagEvent = 3;
// Each writes its header into out and returns its length.
size_t file_header(UINT8 (&out)[kFileHeaderLen]);
size_t record_header(UINT8 (&out)[kRecordHeaderLen], UINT8 h4_type, UINT32 flags, UINT64 timestamp_us,
                     size_t hci_len);

// Capture file name for a local time; "no_time.cfa" without one.
std::string file_name(const struct tm* local);

// The clock the writer reads (gettimeofday); tests may replace it.
using ClockFn = int (*)(struct timeval*);
void set_clock(ClockFn fn);

// Directory the capture files go to, with its trailing slash.
std::string capture_dir();

}  // namespace kvl::btsnoop
