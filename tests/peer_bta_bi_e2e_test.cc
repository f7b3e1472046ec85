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
// decodes in tshark, none malformed. During advanced printing the
// responder's partial image requests on A's back channel are answered
// from the print control's folder, never through a link out of it.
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
  // Stops both stacks (their controllers count no host fault); every OBEX
  // packet of both captures on the responder's channel and on the back
  // channel decodes in tshark, none malformed.
  void check_captures() {
    StopCounted();
    if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
    for (int i : {0, 1}) {
      SCOPED_TRACE(cap(i) + " back channel DLCI " + back_dlci_);
      const std::vector<std::string> rules = {"btrfcomm.dlci==10,obex", "btrfcomm.dlci==" + back_dlci_ + ",obex"};
      const std::string decode = kvl::test::decode_as_options(rules);
      EXPECT_NE("", kvl::test::run("tshark -r '" + cap(i) + "'" + decode + " -Y obex -T fields -e frame.number 2>/dev/null"));
      // tshark 4.0 reads StartPrint's Service ID parameter (16 bytes, a
      // UUID) as an unsigned integer and flags it: frames with that one
      // alarm alone are let through.
      std::string faults = kvl::test::capture_faults(cap(i), rules);
      const std::string alarm = kvl::test::run(
          "tshark -r '" + cap(i) + "'" + decode +
          " -Y 'obex.parameter.value.service_id && count(_ws.malformed) == 1 && count(_ws.expert) == 1 && "
          "_ws.expert.message == \"Trying to fetch an unsigned integer with length 16\"' -T fields -e frame.number "
          "2>/dev/null");
      for (const std::string& f : kvl::test::split(alarm, '\n')) {
        const size_t at = f.empty() ? std::string::npos : faults.find(f + "\t");
        if (at != std::string::npos && (at == 0 || faults[at - 1] == '\n'))
          faults.erase(at, faults.find('\n', at) + 1 - at);
      }
      EXPECT_EQ("", faults);
    }
  }
  std::string back_dlci_ = "0";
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

  check_captures();
}

// The back channel's server serves the folder its application names: a
// partial image named like a link there to a file outside is not read
// through the link, a real file is served; the outside file and the link
// stay as they were.
TEST_F(PeerBtaBiE2e, BackChannelFollowsNoLinkOutOfTheFolderItServes) {
  namespace fs = std::filesystem;
  const std::string print = root_.path() + "/a/sdcard/print", outside = root_.path() + "/a/outside";
  fs::create_directories(print);
  fs::create_directories(outside);
  fs::create_directories(root_.path() + "/b/data/bip");
  std::string image(3000, '\0');
  for (size_t i = 0; i < image.size(); ++i) image[i] = char((i * 13 + (i >> 7)) & 0xFF);
  std::ofstream(print + "/real.jpg", std::ios::binary) << image;
  std::ofstream(print + "/ctl.txt", std::ios::binary) << "[HDR]\nGEN REV = 01.00\n";
  std::ofstream(outside + "/secret.jpg", std::ios::binary) << "secret";
  fs::create_symlink(outside + "/secret.jpg", print + "/link.jpg");
  ASSERT_TRUE(b_->Ok("bip_fs")) << diag();
  ASSERT_TRUE(b_->Ok("bip_rp_start 5 0x31 0x10fef")) << diag();
  ASSERT_EQ("bip rp start 0", ev(b_.get(), "bip rp start")) << diag();
  ASSERT_TRUE(a_->Ok("bic_register 0")) << diag();
  EXPECT_EQ("bic 0 reg 0", ev(a_.get(), "bic 0 reg")) << diag();
  ASSERT_TRUE(a_->Ok("bic_print 0 " + kAddrB + " 5")) << diag();
  ASSERT_EQ("bic 0 open", ev(a_.get(), "bic 0 open")) << diag();
  ASSERT_TRUE(a_->Ok("bic_dpof 0 /sdcard/print/ctl.txt")) << diag();
  EXPECT_EQ("bic 0 put_rsp 0x20", ev(a_.get(), "bic 0 put_rsp")) << diag();
  // The back channel's service id: the module's own.
  ASSERT_TRUE(b_->Ok("bip_rs_start 00000000000000000000000000000002")) << diag();
  const std::string sdp = ev(b_.get(), "bip rs sdp");
  ASSERT_EQ(0u, sdp.rfind("bip rs sdp 0 scn=", 0)) << sdp << diag();
  // A opened the multiplexer, so its server's channel has the direction bit.
  back_dlci_ = std::to_string(2 * std::stoul(sdp.substr(sdp.find('=') + 1)) + 1);
  EXPECT_EQ("bip rs connect 0 " + kAddrA, ev(b_.get(), "bip rs connect")) << diag();
  EXPECT_EQ("bis open", ev(a_.get(), "bis open")) << diag();

  ASSERT_TRUE(b_->Ok("bip_get rs partial real.jpg 1000 500 part.jpg")) << diag();
  EXPECT_EQ("bis partial real.jpg", ev(a_.get(), "bis partial")) << diag();
  EXPECT_EQ("bip rs partial 0 length=1000 total=3000 end=0", ev(b_.get(), "bip rs partial")) << diag();
  EXPECT_EQ("bip rs get_done 0 0x20", ev(b_.get(), "bip rs get_done")) << diag();
  EXPECT_TRUE(image.substr(500, 1000) == root_.read("b/data/bip/part.jpg"));
  ASSERT_TRUE(b_->Ok("bip_get rs partial link.jpg 1000 0 leak.jpg")) << diag();
  EXPECT_EQ("bis partial link.jpg", ev(a_.get(), "bis partial")) << diag();
  // The link's target is not found: nothing of it is sent.
  EXPECT_EQ("bip rs partial 5 length=0 total=0 end=0", ev(b_.get(), "bip rs partial")) << diag();
  EXPECT_EQ("", ev(b_.get(), "bip rs get_done", 0)) << diag();
  EXPECT_NE("secret", root_.read("b/data/bip/leak.jpg"));
  EXPECT_EQ("secret", root_.read("a/outside/secret.jpg"));
  EXPECT_TRUE(fs::is_symlink(print + "/link.jpg"));

  ASSERT_TRUE(b_->Ok("bip_stop rs")) << diag();
  EXPECT_EQ("bip rs close 0", ev(b_.get(), "bip rs close")) << diag();
  ASSERT_TRUE(a_->Ok("bic_close 0")) << diag();
  EXPECT_EQ("bic 0 close 0", ev(a_.get(), "bic 0 close")) << diag();
  check_captures();
}

}  // namespace
