// Placeholders of the mixed recognizers' distance mapping and look-alike
// pass until they are built: they keep distances on the classifier's scale.
#include "hangul/hangul.h"

int CRANGE_ConvertDistance(RCRESULT *list, int cls) {
  if (list == nullptr || cls > 15) return 0;
  return 1;
}

int CRANGE_ConvertAlnumDistance(RCRESULT *list, int n) {
  return CRANGE_ConvertDistance(list, n >= 1 && n <= 5 ? n : 6);
}

void SimiarMixPairwise(RCMODE *, const INKC *, RCRESULT *) {}
