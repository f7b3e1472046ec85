// Logging entry points used by every layer and by the protocol decoders,
// and the per-layer trace levels.
#pragma once

#include <atomic>

#include "platform/gki/bt_types.h"

// Trace word: layer id in bits 16-23, originator in bits 8-15, severity
// in bits 0-7.
typedef UINT32 tTRACE_TYPE;
#define TRACE_GET_LAYER(x) (((UINT32)(x) >> 16) & 0xFF)
#define TRACE_GET_ORG(x) (((UINT32)(x) >> 8) & 0xFF)
#define TRACE_GET_TYPE(x) ((UINT32)(x) & 0xFF)
#define TRACE_WORD(layer, org, type) \
  ((((UINT32)(layer)&0xFF) << 16) | (((UINT32)(org)&0xFF) << 8) | ((UINT32)(type)&0xFF))

// Severities (low byte of the trace word).
#define TRACE_TYPE_ERROR 0
#define TRACE_TYPE_WARNING 1
#define TRACE_TYPE_API 2
#define TRACE_TYPE_EVENT 3
#define TRACE_TYPE_DEBUG 4

// Trace levels: a message of severity s is written only when the layer's
// level is greater than s.
#define BT_TRACE_LEVEL_NONE 0
#define BT_TRACE_LEVEL_ERROR 1
#define BT_TRACE_LEVEL_WARNING 2
#define BT_TRACE_LEVEL_API 3
#define BT_TRACE_LEVEL_EVENT 4
#define BT_TRACE_LEVEL_DEBUG 5
#define BT_TRACE_LEVEL_QUERY 255  // a setter given this only reports the level
#define BT_TRACE_LEVEL_DEFAULT BT_TRACE_LEVEL_WARNING

// True when a layer at level writes messages of severity sev.
#define BT_TRACE_ENABLED(level, sev) ((level) > (sev))

// Originator of the daemon's own code.
#define TRACE_ORG_APPL 5

void LogMsg(UINT32 trace_set_mask, const char* fmt_str, ...)
    __attribute__((format(printf, 2, 3)));
#define LogMsg_0(t, f) LogMsg((t), (f))
#define LogMsg_1(t, f, a) LogMsg((t), (f), (a))
#define LogMsg_2(t, f, a, b) LogMsg((t), (f), (a), (b))
#define LogMsg_3(t, f, a, b, c) LogMsg((t), (f), (a), (b), (c))
#define LogMsg_4(t, f, a, b, c, d) LogMsg((t), (f), (a), (b), (c), (d))
#define LogMsg_5(t, f, a, b, c, d, e) LogMsg((t), (f), (a), (b), (c), (d), (e))
#define LogMsg_6(t, f, a, b, c, d, e, g) LogMsg((t), (f), (a), (b), (c), (d), (e), (g))

// Time-stamped line for the protocol decoders; the trace word is unused.
void ScrLog(UINT32 trace_set_mask, const char* fmt_str, ...)
    __attribute__((format(printf, 2, 3)));
// Hex dump at debug priority; returns p.
const UINT8* scru_dump_hex(const UINT8* p, const char* p_title, int len);

// Level of the application layer and of the daemon's own code. Set on
// the application task (test mode, configuration) and read by every
// thread that logs.
extern std::atomic<UINT8> appl_trace_level;

// The daemon's own messages, written only when appl_trace_level allows.
#define APPL_TRACE(sev, ...)                                          \
  do {                                                                \
    if (BT_TRACE_ENABLED(appl_trace_level, (sev)))                    \
      LogMsg(TRACE_WORD(0, TRACE_ORG_APPL, (sev)), __VA_ARGS__);      \
  } while (0)
#define APPL_TRACE_ERROR(...) APPL_TRACE(TRACE_TYPE_ERROR, __VA_ARGS__)
#define APPL_TRACE_WARNING(...) APPL_TRACE(TRACE_TYPE_WARNING, __VA_ARGS__)
#define APPL_TRACE_API(...) APPL_TRACE(TRACE_TYPE_API, __VA_ARGS__)
#define APPL_TRACE_EVENT(...) APPL_TRACE(TRACE_TYPE_EVENT, __VA_ARGS__)
#define APPL_TRACE_DEBUG(...) APPL_TRACE(TRACE_TYPE_DEBUG, __VA_ARGS__)

// Protocol-decoder switches read by the trace gates: target mode 5 turns
// the decoders on; the mask selects them.
#define QSE_TARGET_MODE_OFF 1
#define QSE_TARGET_MODE_TRACE 5
extern UINT8 qse_target_mode;
extern UINT32 qse_proto_trace_mask;

// Level setters: 255 reads, any other value sets and is returned.
UINT8 BTAPP_SetTraceLevel(UINT8 new_level);
// The protocol decoders' switch: 0 off, 1 and 2 HCI only, 3 and up all
// but HCI data.
UINT8 QSE_SetProtocolTrace(UINT8 value);

// One level setting: {trace id, level}; a list ends with trace id 0.
struct tBTA_SYS_TRACE_LEVEL {
  UINT8 trace_id;
  UINT8 level;
};
// Applies each pair through the trace-level map; each applied pair's level
// becomes the setter's result.
void BTA_SysSetTraceLevel(tBTA_SYS_TRACE_LEVEL* p_levels);

typedef UINT8 (*tBTTRC_LEVEL_SETTER)(UINT8 level);
// A row of the trace-level map: trace ids first..last set by setter.
struct tBTTRC_LEVEL_MAP {
  UINT8 trc_id_first;
  UINT8 trc_id_last;
  tBTTRC_LEVEL_SETTER p_setter;
  const char* trc_name;
};
extern const tBTTRC_LEVEL_MAP bttrc_set_level_map[];
extern const UINT16 bttrc_map_size;
// The map row named name, or nullptr.
const tBTTRC_LEVEL_MAP* bttrc_find_row(const char* name);

// Start-up trace levels: properties, else the configuration file's
// "bt.trace" lines, else the compiled defaults.
void QSE_InitTraceLevels();
