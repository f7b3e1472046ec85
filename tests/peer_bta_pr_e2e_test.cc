// The application layer's printing client between two whole stacks, each
// a kvl_stack_peer process on its own simulated controller of one air:
// B runs the printing engine's printer (its console answering at once:
// a job id per CreateJob, GetEvent messages, the document stored), A the
// printing client with the console as its glue. A prints a text file:
// the service search finds B's job channel, the status channel comes up,
// CreateJob carries the orientation asked (mask 0x40 as 3), the GetEvent
// for the new job reaches the printer at once, the document goes whole;
// the printer's status messages end the job after the third idle one and
// the close reports success. A second job is cancelled by the
// application: the CancelJob names the job and the close reports the
// failure. Both controllers count no host fault and every OBEX packet of
// both captures decodes in tshark, none malformed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "trace/tshark_test_util.h"
#include "two_peers.h"

namespace {

class PeerBtaPrE2e : public kvl_peer::CapturedPeers {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartConnectable()); }
  void TearDown() override {
    if (HasFailure() && a_ && b_) {
      std::string t;
      for (const std::string& e : a_->Events()) t += "a: " + e + "\n";
      for (const std::string& e : b_->Events()) t += "b: " + e + "\n";
      ADD_FAILURE() << "events:\n" << t;
    }
    kvl_peer::CapturedPeers::TearDown();
  }
  std::string ev(kvl_peer::StackPeer* p, const std::string& prefix, int secs = 30) {
    return p->WaitEvent(prefix, std::chrono::seconds(secs));
  }
};

TEST_F(PeerBtaPrE2e, ATextFileOverTheJobAndStatusChannels) {
  std::filesystem::create_directories(root_.path() + "/a/sdcard");
  std::string doc(20000, '\0');
  for (size_t i = 0; i < doc.size(); ++i) doc[i] = char('a' + (i * 7 + (i >> 8)) % 26);
  std::ofstream(root_.path() + "/a/sdcard/doc.txt", std::ios::binary) << doc;
  ASSERT_TRUE(b_->Ok("bpp_pr_start 7 8")) << diag();
  ASSERT_EQ("bpp pr 1 1 start 1", ev(b_.get(), "bpp pr 1 1 start")) << diag();
  ASSERT_TRUE(a_->Ok("pr_enable")) << diag();
  ASSERT_EQ("pr enable", ev(a_.get(), "pr enable")) << diag();

  ASSERT_TRUE(a_->Ok("pr_print " + kAddrB + " 0x1000 6 /sdcard/doc.txt 0x40")) << diag();
  EXPECT_EQ("pr open 12", ev(a_.get(), "pr open")) << diag();
  std::string cj = ev(b_.get(), "bpp pr 1 1 create_job");
  EXPECT_NE(std::string::npos, cj.find("26=text/plain")) << cj;
  EXPECT_NE(std::string::npos, cj.find("30=3")) << cj;  // orientation 0x40
  // The status channel asks for the job's events as soon as it exists;
  // the printer's first answer (printing, processing) is reported.
  EXPECT_EQ("bpp pr 1 2 get_event 1", ev(b_.get(), "bpp pr 1 2 get_event")) << diag();
  EXPECT_EQ("pr job 1/2", ev(a_.get(), "pr job")) << diag();
  EXPECT_EQ("pr doc 0", ev(a_.get(), "pr doc")) << diag();
  EXPECT_EQ(doc, root_.read("b/data/bpp/pr/doc1.bin"));
  // Idle messages: two are reported and the job goes on, the third ends it
  // and every channel closes with the document's good result.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(b_->Ok("bpp_pr_event 1 1 1")) << diag();
    EXPECT_EQ("pr job 1/1", ev(a_.get(), "pr job")) << "idle message " << i << diag();
    if (i < 2) {
      EXPECT_EQ("", a_->WaitEvent("pr close", std::chrono::milliseconds(300))) << diag();
    }
  }
  EXPECT_EQ("pr close 0", ev(a_.get(), "pr close")) << diag();
  EXPECT_EQ("bpp pr 1 1 close", ev(b_.get(), "bpp pr 1 1 close")) << diag();
  EXPECT_EQ("bpp pr 1 2 close", ev(b_.get(), "bpp pr 1 2 close")) << diag();

  // A second job cancelled by the application once its document is in:
  // the printer gets a CancelJob for job 2 and the close reports failure.
  ASSERT_TRUE(a_->Ok("pr_print " + kAddrB + " 0x1000 6 /sdcard/doc.txt")) << diag();
  EXPECT_EQ("pr open 12", ev(a_.get(), "pr open")) << diag();
  EXPECT_EQ("bpp pr 1 2 get_event 2", ev(b_.get(), "bpp pr 1 2 get_event")) << diag();
  EXPECT_EQ("pr doc 0", ev(a_.get(), "pr doc")) << diag();
  ASSERT_TRUE(a_->Ok("pr_abort")) << diag();
  EXPECT_EQ("bpp pr 1 1 cancel_job 2", ev(b_.get(), "bpp pr 1 1 cancel_job")) << diag();
  EXPECT_EQ("pr close 8", ev(a_.get(), "pr close")) << diag();

  StopCounted();
  // Every engine event reached a handler (a status request refused while
  // the job's event stream ran used to come back as one the module drops).
  EXPECT_EQ("", kvl::test::run("grep 'bta_pr_bpc_cback unhandled' '" + root_.path() + "/a/a.log'"));
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    const std::string decode = " -d btrfcomm.dlci==14,obex -d btrfcomm.dlci==16,obex";
    EXPECT_NE("", kvl::test::run("tshark -r '" + cap(i) + "'" + decode + " -Y obex -T fields -e frame.number 2>/dev/null"));
    EXPECT_EQ("", kvl::test::run("tshark -r '" + cap(i) + "'" + decode +
                                 " -Y _ws.malformed -T fields -e frame.number -e _ws.col.Info 2>/dev/null"));
  }
}

}  // namespace
