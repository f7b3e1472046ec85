/*
 * Each trace function here appends its own name to one shared list and drops its arguments, so a
 * test can check which calls were made and in what order, but not their data. The list and the two
 * answers live in function-local statics handed out by reference, through which a test reads,
 * clears or sets them. They last as long as the process, so whatever one test leaves there is seen
 * by the next.
 */
#include "platform/testing/trace_recorder.h"

#include "trace/trace_api.h"

namespace kvl_test {
std::vector<std::string>& TraceRecorder::calls() {
  static std::vector<std::string> c;
  return c;
}
// True until a test assigns through the reference.
bool& TraceRecorder::open_result() {
  static bool r = true;
  return r;
}
bool& TraceRecorder::close_result() {
  static bool r = true;
  return r;
}
}  // namespace kvl_test

namespace {
void rec(const char* name) { kvl_test::TraceRecorder::calls().push_back(name); }
}  // namespace

void DispBtSnoopCmd(const UINT8*, UINT16) { rec("DispBtSnoopCmd"); }
void DispBtSnoopEvt(const UINT8*, UINT16) { rec("DispBtSnoopEvt"); }
void DispBtSnoopAclData(const UINT8*, UINT16, BOOLEAN) { rec("DispBtSnoopAclData"); }
void DispBtSnoopScoData(const UINT8*, UINT16, BOOLEAN) { rec("DispBtSnoopScoData"); }
// The name is recorded before the answer is read, so a refused open still shows in the list.
BOOLEAN DispBtSnoopOpen() {
  rec("DispBtSnoopOpen");
  return kvl_test::TraceRecorder::open_result();
}
BOOLEAN DispBtSnoopClose() {
  rec("DispBtSnoopClose");
  return kvl_test::TraceRecorder::close_result();
}
// Leaves no entry, and stays FALSE even after an open that answered true.
BOOLEAN DispBtSnoopIsOpen() { return FALSE; }
void RPC_DispHciCmd(const BT_HDR*) { rec("RPC_DispHciCmd"); }
void RPC_DispHciEvt(const BT_HDR*) { rec("RPC_DispHciEvt"); }
void RPC_DispHciAclData(const BT_HDR*, BOOLEAN) { rec("RPC_DispHciAclData"); }
void RPC_DispHciScoData(const BT_HDR*, BOOLEAN) { rec("RPC_DispHciScoData"); }
void RPC_DispL2CCmd(const BT_HDR*, BOOLEAN) { rec("RPC_DispL2CCmd"); }
void RPC_DispRFCOMMFrame(const BT_HDR*, BOOLEAN) { rec("RPC_DispRFCOMMFrame"); }
void RPC_DispBnep(const BT_HDR*, BOOLEAN) { rec("RPC_DispBnep"); }
void RPC_DispAvct(const BT_HDR*, BOOLEAN) { rec("RPC_DispAvct"); }
void RPC_DispAvdtMsg(const BT_HDR*, BOOLEAN) { rec("RPC_DispAvdtMsg"); }
void RPC_DispTcsMsg(const BT_HDR*, BOOLEAN) { rec("RPC_DispTcsMsg"); }
void RPC_DispObxMsg(const BT_HDR*, UINT8) { rec("RPC_DispObxMsg"); }
void RPC_DispSdp(const BT_HDR*, BOOLEAN, BOOLEAN) { rec("RPC_DispSdp"); }
void RPC_DispHidFrame(const BT_HDR*, BOOLEAN, UINT8) { rec("RPC_DispHidFrame"); }
void RPC_DispSdpFullList(const UINT8*, UINT16, BOOLEAN) { rec("RPC_DispSdpFullList"); }
void RPC_DispAMPFrame(const BT_HDR*, BOOLEAN, const UINT8*, UINT32) { rec("RPC_DispAMPFrame"); }
