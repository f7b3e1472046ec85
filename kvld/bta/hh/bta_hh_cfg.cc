// The HID host module's compiled-in configuration: the supported device
// types as HID sub-class >> 2 with the application each goes to.
#include "bta/hh/bta_hh_int.h"

namespace {
const tBTA_HH_SPT_TOD p_devt_list[] = {
    {0x20, 1},  // pointing device
    {0x25, 1},  // pointing device and digitizer tablet
    {0x10, 2},  // keyboard
    {0x30, 2},  // keyboard and pointing device
    {0x03, 3},  // remote control
    {0x13, 3},  // keyboard and remote control
};
const tBTA_HH_CFG bta_hh_cfg = {6, p_devt_list, 4112};
}  // namespace

const tBTA_HH_CFG* p_bta_hh_cfg = &bta_hh_cfg;
