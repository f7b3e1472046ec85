// Placeholder dictionary services until the dictionary reader is built:
// every word is "not found".
#include "driver/wordrev.h"

int tavCheckWordInDict(RCMODE *rc, const u16 *word) {
  (void)rc;
  (void)word;
  return 0;
}

int tavCloseAllDict() { return 0; }
