// Logging entry points used by every layer and by the protocol decoders.
#pragma once

#include "platform/gki/bt_types.h"

// Trace word: layer id in bits 16-23, severity in bits 0-7.
typedef UINT32 tTRACE_TYPE;

void LogMsg(UINT32 trace_set_mask, const char* fmt_str, ...)
    __attribute__((format(printf, 2, 3)));
// Time-stamped line for the protocol decoders; the trace word is unused.
void ScrLog(UINT32 trace_set_mask, const char* fmt_str, ...)
    __attribute__((format(printf, 2, 3)));
// Hex dump at debug priority; returns p.
const UINT8* scru_dump_hex(const UINT8* p, const char* p_title, int len);

// Protocol-decoder switches read by the trace gates.
extern UINT8 qse_target_mode;
extern UINT32 qse_proto_trace_mask;
