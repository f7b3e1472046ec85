// Names of SDP attribute ids and 16-bit UUIDs.
#pragma once

#include "platform/gki/bt_types.h"

// The name of a 16-bit UUID; "" when it has none.
const char* SDPGetUUID16Descr(UINT16 uuid);
// The name of an attribute id in a record of service class cls (0 none,
// 8 the object-exchange classes); sets_version tells whether the next
// 16-bit value is a version.
const char* sdp_attr_name(UINT16 id, UINT16 cls, bool& sets_version);
