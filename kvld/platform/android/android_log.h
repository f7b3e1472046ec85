// Stand-in for the Android log: logcat-style lines on standard error
// (and in the file named by KVL_LOG_FILE).
#pragma once

#include <ctime>

enum {
  ANDROID_LOG_UNKNOWN = 0,
  ANDROID_LOG_DEFAULT,
  ANDROID_LOG_VERBOSE,
  ANDROID_LOG_DEBUG,
  ANDROID_LOG_INFO,
  ANDROID_LOG_WARN,
  ANDROID_LOG_ERROR,
  ANDROID_LOG_FATAL,
  ANDROID_LOG_SILENT,
};

int __android_log_write(int prio, const char* tag, const char* text);
int __android_log_print(int prio, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Tests may observe every log line; nullptr removes the sink.
using kvl_log_sink_fn = void (*)(int prio, const char* tag, const char* text);
void kvl_log_set_sink(kvl_log_sink_fn sink);

// As __android_log_write, for lines that may wait up to 20 ms in the log's
// buffer before they are written (the protocol decoders' many lines);
// they keep their order with every other line, and exit writes them out.
int kvl_log_write_batched(int prio, const char* tag, const char* text);
// Writes out the lines waiting in the buffer.
void kvl_log_flush();

// The local time of a second since the epoch, read once a second per
// thread.
const struct tm& kvl_log_local_time(time_t sec);
