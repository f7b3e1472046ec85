#include "platform/log/trace_gates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/log/kvl_trace.h"
#include "platform/testing/trace_recorder.h"

using kvl_test::TraceRecorder;

namespace {

struct Packet {
  BT_HDR hdr{};
  UINT8 data[200]{};
};

// Offers one packet to every gate and returns the calls made.
std::vector<std::string> offer_all(UINT16 avdt_len = 10) {
  TraceRecorder::calls().clear();
  Packet pk;
  pk.hdr.len = 10;
  BT_HDR* p = &pk.hdr;
  DispHciCmd(p);
  DispHciEvt(p);
  DispHciAclData(p, TRUE);
  DispHciScoData(p, FALSE);
  DispL2CCmd(p, TRUE);
  DispRFCOMMFrame(p, TRUE);
  DispSdp(p, TRUE, FALSE);
  DispSdpFullList(pk.data, 4, TRUE);
  DispTcsMsg(p, TRUE);
  DispObxMsg(p, 0x80);
  DispAMPFrame(p, TRUE, pk.data);
  DispBnep(p, TRUE);
  DispAvct(p, TRUE);
  pk.hdr.len = avdt_len;
  DispAvdtMsg(p, TRUE);
  DispHidFrame(p, TRUE, 0);
  DispRawFrame(pk.data);
  DispSlipPacket(pk.data);
  DispLMDiagEvent(p);
  return TraceRecorder::calls();
}

const std::vector<std::string> kSnoop = {"DispBtSnoopCmd", "DispBtSnoopEvt", "DispBtSnoopAclData",
                                         "DispBtSnoopScoData"};

std::vector<std::string> with_snoop(const std::vector<std::string>& decoded) {
  // The capture call of each HCI gate comes before its decoder.
  std::vector<std::string> r;
  size_t d = 0;
  for (const auto& s : kSnoop) {
    r.push_back(s);
    std::string dec = "RPC_Disp" + s.substr(std::string("DispBtSnoop").size());
    if (s == "DispBtSnoopCmd") dec = "RPC_DispHciCmd";
    if (s == "DispBtSnoopEvt") dec = "RPC_DispHciEvt";
    if (s == "DispBtSnoopAclData") dec = "RPC_DispHciAclData";
    if (s == "DispBtSnoopScoData") dec = "RPC_DispHciScoData";
    if (d < decoded.size() && decoded[d] == dec) r.push_back(decoded[d++]);
  }
  for (; d < decoded.size(); ++d) r.push_back(decoded[d]);
  return r;
}

TEST(TraceGates, SwitchSelectsTheDecoders) {
  struct Case {
    UINT8 protocol_level;
    std::vector<std::string> decoded;
  };
  const Case cases[] = {
      {0, {}},  // the default: decoders off, capture still fed
      {1, {"RPC_DispHciCmd", "RPC_DispHciEvt", "RPC_DispHciAclData", "RPC_DispHciScoData",
           "RPC_DispSdpFullList", "RPC_DispHidFrame"}},
      {3, {"RPC_DispHciCmd", "RPC_DispHciEvt", "RPC_DispL2CCmd", "RPC_DispRFCOMMFrame", "RPC_DispSdp",
           "RPC_DispSdpFullList", "RPC_DispTcsMsg", "RPC_DispObxMsg", "RPC_DispAMPFrame", "RPC_DispBnep",
           "RPC_DispAvct", "RPC_DispAvdtMsg", "RPC_DispHidFrame"}},
  };
  for (const Case& c : cases) {
    QSE_SetProtocolTrace(c.protocol_level);
    EXPECT_EQ(with_snoop(c.decoded), offer_all()) << int(c.protocol_level);
  }
  QSE_SetProtocolTrace(0);
}

TEST(TraceGates, LongAvdtpMessagesAreNeverDecoded) {
  QSE_SetProtocolTrace(3);
  auto at_100 = offer_all(100);
  auto at_101 = offer_all(101);
  QSE_SetProtocolTrace(0);
  EXPECT_NE(std::find(at_100.begin(), at_100.end(), "RPC_DispAvdtMsg"), at_100.end());
  EXPECT_EQ(std::find(at_101.begin(), at_101.end(), "RPC_DispAvdtMsg"), at_101.end());
}

TEST(TraceGates, SingleMaskBitsOpenOnlyTheirGates) {
  qse_target_mode = QSE_TARGET_MODE_TRACE;
  qse_proto_trace_mask = 0x0004;
  EXPECT_EQ(with_snoop({"RPC_DispL2CCmd", "RPC_DispHidFrame"}), offer_all());
  qse_proto_trace_mask = 0x0400;
  EXPECT_EQ(with_snoop({"RPC_DispAvct", "RPC_DispAvdtMsg", "RPC_DispHidFrame"}), offer_all());
  qse_target_mode = 4;  // only mode 5 decodes
  qse_proto_trace_mask = 0xFFFFFFFF;
  EXPECT_EQ(kSnoop, offer_all());
  QSE_SetProtocolTrace(0);
}

}  // namespace
