// Decoders not written yet: they print nothing. Each is removed from
// here when its real decoder lands.
#include "trace/trace_api.h"

void RPC_DispBnep(const BT_HDR*, BOOLEAN) {}
void RPC_DispAvct(const BT_HDR*, BOOLEAN) {}
void RPC_DispAvdtMsg(const BT_HDR*, BOOLEAN) {}
void RPC_DispTcsMsg(const BT_HDR*, BOOLEAN) {}
void RPC_DispObxMsg(const BT_HDR*, UINT8) {}
void RPC_DispHidFrame(const BT_HDR*, BOOLEAN, UINT8) {}
void RPC_DispAMPFrame(const BT_HDR*, BOOLEAN, const UINT8*, UINT32) {}
