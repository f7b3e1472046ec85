// The application layer's message access server in one whole daemon (B),
// its console playing the message glue, driven by the OBEX client of
// another (A), each a kvl_stack_peer on its own simulated controller of
// one air. A connects to the instance, moves down a folder (asked and
// allowed), is refused a folder the glue keeps, moves up, finds nothing
// above the root, is refused a GET that names no object type, and
// disconnects. Both controllers count no host fault and every OBEX
// packet of both captures decodes in tshark, none malformed, and agrees
// with our decoder.
#include <gtest/gtest.h>

#include <string>

#include "trace/obex_agreement_util.h"
#include "trace/tshark_test_util.h"
#include "two_peers.h"

namespace {

const std::string kMasTarget = "bb582b40420c11dbb0de0800200c9a66";

class PeerBtaMaE2e : public kvl_peer::CapturedPeers {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartConnectable()); }
  std::string ev(kvl_peer::StackPeer* p, const std::string& prefix, int secs = 60) {
    return p->WaitEvent(prefix, std::chrono::seconds(secs));
  }
};

TEST_F(PeerBtaMaE2e, ConnectBrowseFoldersAndDisconnect) {
  ASSERT_TRUE(b_->Ok("mse_enable")) << diag();
  ASSERT_EQ("mse enable 0", ev(b_.get(), "mse enable")) << diag();
  ASSERT_TRUE(b_->Ok("mse_start 3 MAP-SMS /telecom open")) << diag();
  ASSERT_EQ("mse start 0 3", ev(b_.get(), "mse start")) << diag();
  std::string scn, h;
  ASSERT_TRUE(b_->Ok("mse_scn 3", &scn)) << diag();

  ASSERT_TRUE(a_->Ok("obx_connect " + kAddrB + " rfc " + scn + " target " + kMasTarget, &h)) << diag();
  ASSERT_EQ("obx_cl " + h + " connect_rsp 0x20 8065", ev(a_.get(), "obx_cl " + h + " connect_rsp")) << diag();
  EXPECT_EQ("mse open 3 " + kAddrA, ev(b_.get(), "mse open"));
  ASSERT_TRUE(a_->Ok("obx_setpath " + h + " 2 msg")) << diag();
  EXPECT_EQ("obx_cl " + h + " setpath_rsp 0x20", ev(a_.get(), "obx_cl " + h + " setpath_rsp")) << diag();
  EXPECT_EQ("mse access 1 /telecom/msg", ev(b_.get(), "mse access"));
  EXPECT_EQ("mse folder /telecom/msg", ev(b_.get(), "mse folder"));
  ASSERT_TRUE(a_->Ok("obx_setpath " + h + " 2 secret")) << diag();
  EXPECT_EQ("obx_cl " + h + " setpath_rsp 0x41", ev(a_.get(), "obx_cl " + h + " setpath_rsp")) << diag();
  EXPECT_EQ("mse access 1 /telecom/msg/secret", ev(b_.get(), "mse access"));
  ASSERT_TRUE(a_->Ok("obx_setpath " + h + " 3")) << diag();
  EXPECT_EQ("obx_cl " + h + " setpath_rsp 0x20", ev(a_.get(), "obx_cl " + h + " setpath_rsp")) << diag();
  EXPECT_EQ("mse folder /telecom", ev(b_.get(), "mse folder"));
  ASSERT_TRUE(a_->Ok("obx_setpath " + h + " 3")) << diag();
  EXPECT_EQ("obx_cl " + h + " setpath_rsp 0x44", ev(a_.get(), "obx_cl " + h + " setpath_rsp")) << diag();
  ASSERT_TRUE(a_->Ok("obx_get " + h + " inbox got.bin")) << diag();
  EXPECT_EQ("obx_get_done " + h + " 0x40 0 811c9dc5", ev(a_.get(), "obx_get_done")) << diag();
  ASSERT_TRUE(a_->Ok("obx_disconnect " + h)) << diag();
  EXPECT_EQ("obx_cl " + h + " disconnect_rsp 0x20", ev(a_.get(), "obx_cl " + h + " disconnect_rsp")) << diag();
  EXPECT_EQ("mse close 0 3", ev(b_.get(), "mse close"));

  StopCounted();
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  const unsigned dlci = unsigned(std::stoul(scn)) * 2;
  const std::string decode = " -d btrfcomm.dlci==" + std::to_string(dlci) + ",obex";
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    EXPECT_EQ("", kvl::test::run("tshark -r '" + cap(i) + "'" + decode +
                                 " -Y _ws.malformed -T fields -e frame.number -e _ws.col.Info 2>/dev/null"));
    const kvl::test::ObexAgreementCounts c = kvl::test::expect_obex_agrees(cap(i), decode, {dlci});
    EXPECT_GE(c.packets, 14u);
  }
}

}  // namespace
