#include "driver/memtool.h"

#include <cstdlib>

void *tavExtMalloc(size_t size) { return std::malloc(size); }

int tavExtFree(void *p) {
  if (p != nullptr) std::free(p);
  return 0;
}
