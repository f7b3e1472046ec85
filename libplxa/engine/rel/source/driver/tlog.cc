// Log lines into a callback and a ring buffer in the caller's memory.
#include "driver/tlog.h"

#include "driver/tlibc.h"

// Turns a message into one line and hands it to a callback, a ring buffer or both. The calls share
// g_info: level and outputs are set first, then TLogSetLineInfo records the source and level by
// which the following lines are filtered. TLog builds the prefix and TLogPrintf does without it;
// both end in TLogVPrintf, which fills in the arguments and delivers the line.
TLOG_INFO g_info;

namespace {

const char *const STRING_LEVEL[] = {"N", "E", "W", "I", "D"};

struct CodeMessage {
  int code;
  const char *message;
};

const CodeMessage PLXA_MSG_TABLE[] = {
    {2, "Null Pointer\n"},
    {3, "Out of memory\n"},
    {4, "Out of range\n"},
    {6, "Invalid arguments\n"},
};
const char kUnknownError[] = "Unknown error\n";

bool LineWanted() {
  // Also guards the STRING_LEVEL index in TLog: TLogSetLevel stores only 0 to 4, so a line level
  // that passes lies in that range.
  if (g_info.lineLevel < 0 || static_cast<u32>(g_info.lineLevel) > g_info.level) return false;
  return g_info.callback != nullptr || g_info.ring != nullptr;
}

u32 ReadWord(const unsigned char *p) {
  u32 v;
  TLIB_memcpy(&v, p, sizeof(v));
  return v;
}

void WriteWord(unsigned char *p, u32 v) { TLIB_memcpy(p, &v, sizeof(v)); }

void WriteRing(const char *line, int len) {
  unsigned char *data = g_info.ring + TLOG_RING_HEADER;
  int dataSize = g_info.ringSize;
  // A line longer than the whole data area keeps its head only.
  if (len > dataSize) len = dataSize;
  u32 pos = ReadWord(g_info.ring);
  // A line that exactly filled the data area leaves pos equal to dataSize.
  if (pos >= static_cast<u32>(dataSize)) pos = 0;
  int room = dataSize - static_cast<int>(pos);
  if (len <= room) {
    TLIB_memcpy(data + pos, line, len);
    WriteWord(g_info.ring, pos + len);
  } else {
    TLIB_memcpy(data + pos, line, room);
    // With 244 data bytes and pos 200, a 60-byte line puts 44 bytes at the end and 16 here. len is
    // at most dataSize, so this part never runs past pos.
    TLIB_memcpy(data, line + room, len - room);
    WriteWord(g_info.ring, static_cast<u32>(len - room));
  }
}

}  // namespace

int TLogSetLevel(int level) {
  if (level >= TLOG_LEVEL_N && level <= TLOG_LEVEL_D) g_info.level = static_cast<u32>(level);
  return level;
}

int TLogGetLevel() { return static_cast<int>(g_info.level); }

TLOG_CALLBACK TLogSetCallback(TLOG_CALLBACK fn) {
  if (fn != nullptr) g_info.callback = fn;
  return fn;
}

// The ring stays in the caller's memory, which must remain valid until another buffer is set or
// TLogClear runs.
void TLogSetBuffer(void *buffer, int size) {
  if (buffer == nullptr || size < TLOG_LINE_SIZE) return;
  unsigned char *ring = static_cast<unsigned char *>(buffer);
  WriteWord(ring, 0);
  WriteWord(ring + 4, static_cast<u32>(size - TLOG_RING_HEADER));
  WriteWord(ring + 8, 1);
  g_info.ring = ring;
  g_info.ringSize = size - TLOG_RING_HEADER;
}

// Keeps the pointers, not the text, so both strings must outlive the lines logged with them.
void TLogSetLineInfo(const char *file, int line, const char *function, int level) {
  g_info.file = file;
  g_info.line = line;
  g_info.function = function;
  g_info.lineLevel = level;
}

void TLogVPrintf(const char *format, va_list args) {
  if (!LineWanted()) return;
  char line[TLOG_LINE_SIZE];
  int len = TLIB_vsnprintf(line, sizeof(line), format, args);
  // Without output, line is still uninitialised.
  if (len <= 0) return;
  if (g_info.callback != nullptr) g_info.callback(line);
  if (g_info.ring != nullptr) WriteRing(line, len);
}

void TLog(const char *format, ...) {
  if (!LineWanted()) return;
  char lineFormat[TLOG_LINE_SIZE];
  const char *letter = STRING_LEVEL[g_info.lineLevel];
  // format goes in as text, so its conversions survive this pass and take their values from args
  // in TLogVPrintf.
  TLIB_snprintf(lineFormat, sizeof(lineFormat), "[%s] %s(%d) %s: %s", letter,
                g_info.file, g_info.line, g_info.function, format);
  va_list args;
  va_start(args, format);
  TLogVPrintf(lineFormat, args);
  va_end(args);
}

void TLogPrintf(const char *format, ...) {
  va_list args;
  va_start(args, format);
  TLogVPrintf(format, args);
  va_end(args);
}

const char *TLogGetCodeMessage(int code) {
  // Drops the top four bits: 0x10000006 looks up 6.
  int low = code & 0x0fffffff;
  for (const CodeMessage &m : PLXA_MSG_TABLE) {
    if (m.code == low) return m.message;
  }
  return kUnknownError;
}

int TLogCode(const char *file, int line, const char *function, int level, int code) {
  TLogSetLineInfo(file, line, function, level);
  TLog("%s", TLogGetCodeMessage(code));
  return code;
}

void TLogClear() { TLIB_memset(&g_info, 0, sizeof(g_info)); }
