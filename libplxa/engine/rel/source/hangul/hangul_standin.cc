// Placeholder of the mixed recognizers' look-alike pass until it is built.
#include "hangul/hangul.h"

void SimiarMixPairwise(RCMODE *, const INKC *, RCRESULT *) {}
