// Text fields of traced packets (AVRCP and OBEX names, titles, search
// strings) converted to UTF-8 for the log, whatever character set they
// came in.
#pragma once

#include <cstddef>

#include "platform/gki/bt_types.h"

// Character sets by their registered numbers (the MIBenum values peers send).
constexpr unsigned kCharsetAscii = 3;
constexpr unsigned kCharsetUtf8 = 106;
constexpr unsigned kCharsetUtf16Be = 1013;
constexpr unsigned kCharsetUtf16Le = 1014;
constexpr unsigned kCharsetUtf16 = 1015;  // big-endian unless a byte-order mark says otherwise
constexpr unsigned kCharsetUtf32 = 1017;  // the same

// Converts n bytes of text in the given character set into out (always
// terminated; a text that does not fit is cut at a whole character). A
// byte or sequence that is not valid in its set, or that n cuts short,
// becomes U+FFFD; so does every byte above 0x7F of ASCII and of a set not
// listed above. A zero character ends the text. Returns the bytes written
// before the terminator.
size_t trace_text_utf8(const UINT8* s, size_t n, unsigned charset, char* out, size_t out_size);

// Room out needs for in_bytes of any character set.
constexpr size_t trace_text_room(size_t in_bytes) { return in_bytes * 3 + 1; }
