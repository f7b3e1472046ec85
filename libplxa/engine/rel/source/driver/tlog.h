// The library's logger: lines "[L] file(line) function: text" of at most
// 256 bytes, given to a registered callback and/or a caller's ring buffer.
#pragma once

#include <cstdarg>

#include "driver/rcdef.h"

enum {
  TLOG_LEVEL_N = 0,
  TLOG_LEVEL_E = 1,
  TLOG_LEVEL_W = 2,
  TLOG_LEVEL_I = 3,
  TLOG_LEVEL_D = 4,
};

inline constexpr int TLOG_LINE_SIZE = 256;
inline constexpr int TLOG_RING_HEADER = 12;

typedef void (*TLOG_CALLBACK)(const char *line);

struct TLOG_INFO {
  u32 level;
  TLOG_CALLBACK callback;
  unsigned char *ring;
  const char *file;
  const char *function;
  i32 lineLevel;
  i32 line;
  i32 ringSize;  // the data-area size given at TLogSetBuffer
};

extern TLOG_INFO g_info;

int TLogSetLevel(int level);
int TLogGetLevel();
TLOG_CALLBACK TLogSetCallback(TLOG_CALLBACK fn);
// Ring layout: u32 write position, u32 data size (size - 12), u32 1,
// then the data area. Buffers under 256 bytes are refused.
void TLogSetBuffer(void *buffer, int size);
void TLogSetLineInfo(const char *file, int line, const char *function, int level);
void TLog(const char *format, ...) __attribute__((format(printf, 1, 2)));
void TLogPrintf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void TLogVPrintf(const char *format, va_list args);
int TLogCode(const char *file, int line, const char *function, int level, int code);
const char *TLogGetCodeMessage(int code);
void TLogClear();

// Each logging source names itself once with TLOG_SOURCE("wrapper/x").
#define TLOG_SOURCE(name) static const char kTLogSource[] = name
#define TLOG_AT(level, ...)                                    \
  do {                                                         \
    TLogSetLineInfo(kTLogSource, __LINE__, __func__, (level)); \
    TLog(__VA_ARGS__);                                         \
  } while (0)
#define TLOG_I(...) TLOG_AT(TLOG_LEVEL_I, __VA_ARGS__)
#define TLOG_E(...) TLOG_AT(TLOG_LEVEL_E, __VA_ARGS__)
#define TLOG_CODE(code) TLogCode(kTLogSource, __LINE__, __func__, TLOG_LEVEL_E, (code))
#define TLOG_CODE_IN(function, code) \
  TLogCode(kTLogSource, __LINE__, (function), TLOG_LEVEL_E, (code))
