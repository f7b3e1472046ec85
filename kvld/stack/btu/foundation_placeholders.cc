// Stand-ins of start-up pieces still to come from the platform: the
// protocol-trace gates, the protocol layers' start-up and the tunnel
// port setting. Deleted once the platform brings them.
#include "platform/gki/bt_types.h"
#include "platform/log/kvl_trace.h"
#include "platform/hwtun/bthw_tunnel.h"
#include "stack/hci/hci_trace_gates.h"

void DispHciCmd(BT_HDR*) {}
void DispHciEvt(BT_HDR*) {}
void DispHciAclData(BT_HDR*, BOOLEAN) {}
void DispHciScoData(BT_HDR*, BOOLEAN) {}
void DispL2CCmd(BT_HDR*, BOOLEAN) {}
void DispLMDiagEvent(BT_HDR*) {}
