// Stand-in of the GPS relay consolidation until it lands: every command
// goes out as it is.
#include "stack/btu/btu.h"

tBTU_GPS_ACTION btu_hcif_consolidate_gps(BT_HDR**, tGKI_BUF_QUEUE*) { return BTU_GPS_SEND; }
