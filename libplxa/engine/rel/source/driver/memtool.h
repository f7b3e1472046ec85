// Allocation wrappers of the engine.
#pragma once

#include <cstddef>

void *tavExtMalloc(size_t size);
int tavExtFree(void *p);

// The address of an engine work buffer: 0 the classifier ink, 1 a result
// record, 2 the converted ink, 3 to 5 the resamplers' scratch; null for
// other types.
void *GetGetStr(int type);
void GetReleaseStr(void *p, int type);
