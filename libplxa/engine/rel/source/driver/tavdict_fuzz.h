// One pass of the dictionary reader over an arbitrary buffer of known
// length: parse, validate, and look up words taken from the buffer.
#pragma once

#include <cstddef>
#include <cstdint>

void TDF_FuzzOne(const uint8_t *data, size_t size);
