#include "platform/log/kvl_trace.h"

#include <sys/time.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/android/android_log.h"
#include "platform/log/layer_trace_setters.h"

std::atomic<UINT8> appl_trace_level{BT_TRACE_LEVEL_DEFAULT};
UINT8 qse_target_mode = QSE_TARGET_MODE_OFF;
UINT32 qse_proto_trace_mask = 0xFFFFFFFD;

namespace {
int priority_for(UINT32 mask) {
  switch (mask & 0xFF) {
    case TRACE_TYPE_ERROR: return ANDROID_LOG_ERROR;
    case TRACE_TYPE_WARNING: return ANDROID_LOG_WARN;
    case TRACE_TYPE_API:
    case TRACE_TYPE_EVENT: return ANDROID_LOG_INFO;
    case TRACE_TYPE_DEBUG: return ANDROID_LOG_DEBUG;
    default: return ANDROID_LOG_ERROR;
  }
}
}  // namespace

void LogMsg(UINT32 trace_set_mask, const char* fmt_str, ...) {
  // Each call has its own line buffer, so threads never mix their lines.
  char buf[1012];
  va_list ap;
  va_start(ap, fmt_str);
  std::vsnprintf(buf, sizeof buf, fmt_str, ap);
  va_end(ap);
  __android_log_write(priority_for(trace_set_mask), "", buf);
}

void ScrLog(UINT32, const char* fmt_str, ...) {
  // The time stamp and the message, formatted once into the line; the
  // message is cut at 1011 characters and the line at 1023.
  char line[1024];
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  const struct tm& tm = kvl_log_local_time(tv.tv_sec);
  int n = std::snprintf(line, sizeof line, "%02d:%02d:%02d.%03d ", tm.tm_hour, tm.tm_min,
                        tm.tm_sec, int(tv.tv_usec / 1000));
  size_t used = n < 0 ? 0 : size_t(n);
  constexpr size_t kMessage = 1012;  // with its terminating NUL
  const size_t room = std::min(kMessage, sizeof line - used);
  va_list ap;
  va_start(ap, fmt_str);
  std::vsnprintf(line + used, room, fmt_str, ap);
  va_end(ap);
  kvl_log_write_batched(ANDROID_LOG_INFO, "", line);
}

const UINT8* scru_dump_hex(const UINT8* p, const char* p_title, int len) {
  static const char kHex[] = "0123456789abcdef";
  if (p_title && *p_title) kvl_log_write_batched(ANDROID_LOG_DEBUG, "", p_title);
  if (len < 1) return p;
  char line[128];
  size_t n = 0;
  auto put_byte = [&](UINT8 v) {
    line[n++] = kHex[v >> 4];
    line[n++] = kHex[v & 0x0F];
    line[n++] = ' ';
  };
  for (int i = 0; i < 6; ++i) line[n++] = ' ';
  for (int i = 0; i < 16; ++i) put_byte(UINT8(i));
  line[n] = 0;
  kvl_log_write_batched(ANDROID_LOG_DEBUG, "", line);
  for (int off = 0; off < len; off += 16) {
    n = 0;
    put_byte(UINT8(off >> 8));
    n--;  // the offset is four digits followed by ": "
    put_byte(UINT8(off));
    line[n - 1] = ':';
    line[n++] = ' ';
    for (int i = 0; i < 16; ++i) {
      if (off + i < len) {
        put_byte(p[off + i]);
      } else {
        line[n++] = ' ';
        line[n++] = ' ';
        line[n++] = ' ';
      }
    }
    for (int i = 0; i < 16 && off + i < len; ++i) {
      UINT8 c = p[off + i];
      line[n++] = (c >= 0x20 && c <= 0x7E) ? char(c) : '.';
    }
    line[n] = 0;
    kvl_log_write_batched(ANDROID_LOG_DEBUG, "", line);
  }
  return p;
}

UINT8 BTAPP_SetTraceLevel(UINT8 new_level) {
  if (new_level != BT_TRACE_LEVEL_QUERY) appl_trace_level = new_level;
  return appl_trace_level;
}

UINT8 QSE_SetProtocolTrace(UINT8 value) {
  if (value == BT_TRACE_LEVEL_QUERY) return value;
  if (value == 0) {
    qse_target_mode = QSE_TARGET_MODE_OFF;
  } else {
    qse_target_mode = QSE_TARGET_MODE_TRACE;
    qse_proto_trace_mask = value <= 2 ? 0x00000003u : 0xFFFFFFFDu;
  }
  return value;
}

const tBTTRC_LEVEL_MAP bttrc_set_level_map[] = {
    {2, 3, BTU_SetTraceLevel, "TRC_HCI"},
    {4, 4, L2CA_SetTraceLevel, "TRC_L2CAP"},
    {5, 6, PORT_SetTraceLevel, "TRC_RFCOMM"},
    {7, 7, OBX_SetTraceLevel, "TRC_OBEX"},
    {8, 8, nullptr, "TRC_AVCT"},
    {9, 9, AVDT_SetTraceLevel, "TRC_AVDT"},
    {10, 10, AVRC_SetTraceLevel, "TRC_AVRC"},
    {11, 12, nullptr, "TRC_AVDT_SCB"},
    {13, 13, A2D_SetTraceLevel, "TRC_A2D"},
    {14, 14, BIP_SetTraceLevel, "TRC_BIP"},
    {15, 15, BNEP_SetTraceLevel, "TRC_BNEP"},
    {16, 16, BPP_SetTraceLevel, "TRC_BPP"},
    {17, 22, BTM_SetTraceLevel, "TRC_BTM"},
    {23, 23, DUN_SetTraceLevel, "TRC_DUN"},
    {28, 28, GAP_SetTraceLevel, "TRC_GAP"},
    {29, 29, GOEP_SetTraceLevel, "TRC_GOEP"},
    {33, 33, PAN_SetTraceLevel, "TRC_PAN"},
    {34, 34, nullptr, "TRC_SAP"},
    {35, 35, SDP_SetTraceLevel, "TRC_SDP"},
    {39, 39, AMP_SetTraceLevel, "TRC_AMP"},
    {40, 61, BTAPP_SetTraceLevel, "TRC_BTAPP"},
    {62, 62, QSE_SetProtocolTrace, "TRC_PROTOCOL"},
    {0, 0, nullptr, ""},
};
const UINT16 bttrc_map_size = sizeof bttrc_set_level_map / sizeof bttrc_set_level_map[0];

const tBTTRC_LEVEL_MAP* bttrc_find_row(const char* name) {
  if (!name || !*name) return nullptr;
  for (const tBTTRC_LEVEL_MAP* row = bttrc_set_level_map; row->trc_id_first; ++row)
    if (std::strcmp(row->trc_name, name) == 0) return row;
  return nullptr;
}

void BTA_SysSetTraceLevel(tBTA_SYS_TRACE_LEVEL* p_levels) {
  if (!p_levels) return;
  for (; p_levels->trace_id != 0; ++p_levels) {
    const tBTTRC_LEVEL_MAP* row = bttrc_set_level_map;
    while (row->trc_id_first && row->trc_id_last < p_levels->trace_id) ++row;
    if (!row->trc_id_first || !row->p_setter || p_levels->trace_id < row->trc_id_first) continue;
    LogMsg(0x0D0504, "BTA_SysSetTraceLevel( id:%d, level:%d ): setting/reading",
           p_levels->trace_id, p_levels->level);
    p_levels->level = row->p_setter(p_levels->level);
  }
}
