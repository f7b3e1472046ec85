// RFCOMM's control block.
#include "stack/rfcomm/rfc_int.h"

tRFC_CB rfc_cb{};
