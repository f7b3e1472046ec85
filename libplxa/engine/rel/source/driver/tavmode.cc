// The recognition mode word of the current recognition and the empty
// candidate list.
#include "driver/rcdef.h"

#include "driver/tlibc.h"

namespace {
u32 _dwRecogMode = 0;
}

u32 tavSetRecogMode(u32 mode) {
  _dwRecogMode = mode;
  return mode;
}

u32 tavGetRecogMode() { return _dwRecogMode; }

void tavInitResult(RCRESULT *res) {
  if (res == nullptr) return;
  TLIB_memset(res, 0, sizeof(*res));
  for (RCCAND &c : res->cand) {
    c.code = RC_EMPTY_CODE;
    c.dist = RC_WORST_DIST;
  }
}
