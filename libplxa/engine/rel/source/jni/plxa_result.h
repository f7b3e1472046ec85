// How the JNI layer lays the API's result strings into a Java char array.
#pragma once

#include <cstdint>

// Copies the first `count` packed 0-terminated strings of result into out
// (len >= 2 codes) one after another, each with its terminator, and one
// more 0 after the last. A string reaching position len - 2 is cut there
// and ends the list; an empty string ends it too.
void PLXAWriteResultStrings(uint16_t *out, int len, const uint16_t *result, int count);
