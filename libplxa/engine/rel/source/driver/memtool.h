// Allocation wrappers of the engine.
#pragma once

#include <cstddef>

void *tavExtMalloc(size_t size);
int tavExtFree(void *p);
