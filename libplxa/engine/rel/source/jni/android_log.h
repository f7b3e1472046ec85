// The Android log the JNI layer writes to. Off the handset this stand-in
// writes "P/tag: message" lines to standard error.
#pragma once

enum {
  ANDROID_LOG_VERBOSE = 2,
  ANDROID_LOG_DEBUG = 3,
  ANDROID_LOG_INFO = 4,
  ANDROID_LOG_WARN = 5,
  ANDROID_LOG_ERROR = 6,
  ANDROID_LOG_FATAL = 7,
};

extern "C" __attribute__((visibility("hidden"))) int __android_log_write(int prio, const char *tag,
                                                                         const char *text);
