// Writes XML text into a character buffer: tags, attributes and
// character data, each appended at the caller's write position, which is
// left on the terminating NUL behind the text. Text and attribute values
// are escaped (&, <, >, " and '; CR, and in values TAB and LF, as
// character references so that a reader gets them back), and a byte that
// starts no character XML 1.0 can carry (controls, malformed UTF-8,
// surrogates, U+FFFE and U+FFFF) is written as U+FFFD and logged. The
// caller sizes the buffer: at most 6 bytes per byte of text or value.
#pragma once

#include "platform/gki/bt_types.h"

#define XML_BLD_OK 0
#define XML_BLD_REFUSED 1

UINT16 XML_BufAddTag(char** pp_buf, const char* prefix, const char* name, BOOLEAN start, UINT8 leave_open);
UINT16 XML_BufAddAttribute(char** pp_buf, const char* prefix, const char* name, const char* value, UINT8 close);
UINT16 XML_BufAddCharData(char** pp_buf, const char* text);
