// Stand-in HID call-outs until the adaptation layer's HID glue is there:
// reports are dropped.
#include "bta/hh/bta_hh_co.h"

void bta_hh_co_open(UINT8, UINT8, UINT16, UINT8) {}
void bta_hh_co_data(UINT8, const UINT8*, UINT16, UINT8, UINT8, UINT8, UINT8) {}
void bta_hh_co_close(UINT8, UINT8) {}
