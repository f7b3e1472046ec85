/*
 * Wraps the C heap and hands out, by number, the engine's shared work buffers, which callers do
 * not own, so GetReleaseStr leaves them alone.
 */
#include "driver/memtool.h"

#include <cstdlib>

#include "classifier/inkc.h"
#include "classifier/tavclass.h"

void *tavExtMalloc(size_t size) { return std::malloc(size); }

int tavExtFree(void *p) {
  if (p != nullptr) std::free(p);
  return 0;
}

void *GetGetStr(int type) {
  switch (type) {
    case 0: return &_udInkC;
    case 1: return &_udEngResult;
    case 2: return &_cvtData;
    case 3: return _unPtDist;
    case 4: return _unSumDist;
    case 5: return _ptNew;
    default: return nullptr;
  }
}

void GetReleaseStr(void *p, int type) {
  (void)p;
  (void)type;
}
