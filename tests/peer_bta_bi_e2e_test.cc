// The application layer's imaging client between two whole stacks, each a
// kvl_stack_peer process on its own simulated controller of one air: B
// runs the imaging engine's responder (its console answering as an
// imaging server application, files on /data/bip), A the imaging client
// with the console as its three registered applications. One holder at a
// time: a second registration's connect is refused with 8 while the
// first holds the connection; the capabilities arrive as one object; an
// image put through the file call-outs is stored whole on B and answered
// with its handle; the holder's close is reported with status 0. Both
// controllers count no host fault and every OBEX packet of both captures
// decodes in tshark, none malformed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "trace/testing/tshark_test_util.h"
#include "two_peers.h"

namespace {

class PeerBtaBiE2e : public kvl_peer::CapturedPeers {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartConnectable()); }
  std::string ev(kvl_peer::StackPeer* p, const std::string& prefix, int secs = 30) {
    return p->WaitEvent(prefix, std::chrono::seconds(secs));
  }
};

TEST_F(PeerBtaBiE2e, OneHolderCapabilitiesAndAnImagePut) {
  std::filesystem::create_directories(root_.path() + "/b/data/bip");
  std::filesystem::create_directories(root_.path() + "/a/sdcard");
  std::string image(30000, '\0');
  for (size_t i = 0; i < image.size(); ++i) image[i] = char((i * 7 + (i >> 8)) & 0xFF);
  std::ofstream(root_.path() + "/a/sdcard/beach.jpg", std::ios::binary) << image;
  ASSERT_TRUE(b_->Ok("bip_fs")) << diag();
  ASSERT_TRUE(b_->Ok("bip_rp_start 5 0x31 0x10fef")) << diag();
  ASSERT_EQ("bip rp start 0", ev(b_.get(), "bip rp start")) << diag();

  for (const char* s : {"0", "1"}) ASSERT_TRUE(a_->Ok(std::string("bic_register ") + s)) << diag();
  EXPECT_EQ("bic 0 reg 0", ev(a_.get(), "bic 0 reg")) << diag();
  EXPECT_EQ("bic 1 reg 1", ev(a_.get(), "bic 1 reg")) << diag();
  ASSERT_TRUE(a_->Ok("bic_push 0 " + kAddrB + " 5")) << diag();
  ASSERT_EQ("bic 0 open", ev(a_.get(), "bic 0 open")) << diag();
  ASSERT_TRUE(a_->Ok("bic_push 1 " + kAddrB + " 5")) << diag();
  EXPECT_EQ("bic 1 put_rsp 0x08", ev(a_.get(), "bic 1 put_rsp")) << diag();

  ASSERT_TRUE(a_->Ok("bic_caps 0")) << diag();
  EXPECT_EQ("bic 0 caps formats=2 first=JPEG preferred=JPEG att=1", ev(a_.get(), "bic 0 caps")) << diag();

  ASSERT_TRUE(a_->Ok("bic_put 0 /sdcard/beach.jpg")) << diag();
  EXPECT_EQ("bip rp put_ind 0 beach.jpg JPEG 640*480 0", ev(b_.get(), "bip rp put_ind")) << diag();
  EXPECT_EQ("bic 0 img_handle 1000042", ev(a_.get(), "bic 0 img_handle")) << diag();
  EXPECT_EQ("bic 0 put_rsp 0x20", ev(a_.get(), "bic 0 put_rsp")) << diag();
  EXPECT_TRUE(image == root_.read("b/data/bip/put_beach.jpg"));
  std::string bytes;
  ASSERT_TRUE(a_->Ok("bic_progress", &bytes));
  EXPECT_EQ("30000", bytes);

  ASSERT_TRUE(a_->Ok("bic_close 0")) << diag();
  EXPECT_EQ("bic 0 close 0", ev(a_.get(), "bic 0 close")) << diag();
  EXPECT_EQ("bip rp close 0", ev(b_.get(), "bip rp close")) << diag();
  // The other registration may connect now.
  ASSERT_TRUE(a_->Ok("bic_push 1 " + kAddrB + " 5")) << diag();
  EXPECT_EQ("bic 1 open", ev(a_.get(), "bic 1 open")) << diag();
  ASSERT_TRUE(a_->Ok("bic_dereg 1")) << diag();
  EXPECT_EQ("bic 1 close 0", ev(a_.get(), "bic 1 close")) << diag();

  StopCounted();
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    const std::vector<std::string> rules = {"btrfcomm.dlci==10,obex"};
    const std::string decode = kvl::test::decode_as_options(rules);
    EXPECT_NE("", kvl::test::run("tshark -r '" + cap(i) + "'" + decode + " -Y obex -T fields -e frame.number 2>/dev/null"));
    EXPECT_EQ("", kvl::test::capture_faults(cap(i), rules));
  }
}

}  // namespace
