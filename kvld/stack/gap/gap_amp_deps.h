// What GAP uses of the AMP manager's L2CAP-like channel interface: GAP
// opens, configures, uses and closes its channels through it, so a GAP
// channel can move to an AMP controller like any channel of that
// interface. Its callbacks arrive with the same arguments as L2CAP's.
#pragma once

#include "stack/amp/amp_api.h"
