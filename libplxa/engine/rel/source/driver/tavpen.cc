// Placeholder driver until the character and sentence recognizers are
// built: it keeps the calling contract and recognises nothing.
#include "driver/tavpen.h"

int tavRecognizeOneChar(RCMODE *rc, RCINK *ink, RCRESULT *res) {
  if (rc == nullptr || ink == nullptr || res == nullptr) return 0;
  tavInitResult(res);
  return 0;
}

int tavRecognizeSentence(RCMODE *rc, RCINK *ink, RCRESULT *out, int max) {
  if (rc == nullptr || ink == nullptr || out == nullptr || max <= 0) return 0;
  return 0;
}
