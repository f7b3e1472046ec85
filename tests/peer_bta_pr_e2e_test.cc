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
// failure. A capability read of the printing and object push services,
// then a GIF newer than the printer lists refused and an older one sent;
// a card pushed in one block; an image over the imaging service, tried
// first when b offers all three. A document that lets the printer fetch
// referenced objects: a real one comes from its folder, one named like a
// link there to a file outside is not read through the link. Both
// controllers count no host fault and
// every OBEX packet of both captures decodes in tshark, none malformed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "trace/testing/tshark_test_util.h"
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
  // b's printer (started with the arguments given, none: not started) and
  // object push server (when asked), then a's printing client; a's files
  // under /sdcard, b's object push folder made.
  void Enable(const std::string& printer, bool ops, const std::vector<std::pair<std::string, std::string>>& files) {
    std::filesystem::create_directories(root_.path() + "/a/sdcard");
    std::filesystem::create_directories(root_.path() + "/b/sdcard/in");
    for (const auto& [name, data] : files)
      std::ofstream(root_.path() + "/a/sdcard/" + name, std::ios::binary) << data;
    if (!printer.empty()) {
      ASSERT_TRUE(b_->Ok("bpp_pr_start " + printer)) << diag();
      ASSERT_EQ("bpp pr 1 1 start 1", ev(b_.get(), "bpp pr 1 1 start")) << diag();
    }
    if (ops) {
      ASSERT_TRUE(b_->Ok("ops_enable 0x41")) << diag();
      ASSERT_EQ("ops enable 0", ev(b_.get(), "ops enable")) << diag();
    }
    ASSERT_TRUE(a_->Ok("pr_enable")) << diag();
    ASSERT_EQ("pr enable", ev(a_.get(), "pr enable")) << diag();
  }
  // The object push server's RFCOMM channel on b, as a DLCI.
  std::string ops_dlci() {
    std::string scn;
    EXPECT_TRUE(b_->Ok("bta_scn ops", &scn)) << diag();
    return std::to_string(std::atoi(scn.c_str()) * 2);
  }
  // After the stacks stop: both captures hold OBEX packets on the DLCIs
  // given, none malformed; the Put requests as {non-final, final}.
  std::pair<int, int> check_captures(const std::vector<std::string>& dlcis) {
    StopCounted();
    if (!kvl::test::have_tshark()) return {-1, -1};
    std::vector<std::string> rules;
    for (const std::string& d : dlcis) rules.push_back("btrfcomm.dlci==" + d + ",obex");
    const std::string decode = kvl::test::decode_as_options(rules);
    for (int i : {0, 1}) {
      SCOPED_TRACE(cap(i));
      EXPECT_NE("", kvl::test::run("tshark -r '" + cap(i) + "'" + decode + " -Y obex -T fields -e frame.number 2>/dev/null"));
      EXPECT_EQ("", kvl::test::capture_faults(cap(i), rules));
    }
    auto count = [&](const char* final) {
      std::string out = kvl::test::run("tshark -r '" + cap(0) + "'" + decode + " -Y 'obex.opcode == 0x02 && obex.final_flag == " +
                                       final + "' -T fields -e frame.number 2>/dev/null");
      return int(std::count(out.begin(), out.end(), '\n'));
    };
    return {count("0"), count("1")};
  }
};

TEST_F(PeerBtaPrE2e, ATextFileOverTheJobAndStatusChannels) {
  std::string doc(20000, '\0');
  for (size_t i = 0; i < doc.size(); ++i) doc[i] = char('a' + (i * 7 + (i >> 8)) % 26);
  ASSERT_NO_FATAL_FAILURE(Enable("7 8", false, {{"doc.txt", doc}}));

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
  }
  EXPECT_EQ("pr close 0", ev(a_.get(), "pr close")) << diag();
  // The close came after the third idle report: a's events are kept in
  // the order they came.
  {
    auto e = a_->Events();
    auto close = std::find_if(e.begin(), e.end(), [](const std::string& x) { return x.rfind("pr close", 0) == 0; });
    EXPECT_EQ(3, std::count(e.begin(), close, "pr job 1/1")) << "closed before the third idle message" << diag();
  }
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
    const std::vector<std::string> rules = {"btrfcomm.dlci==14,obex", "btrfcomm.dlci==16,obex"};
    const std::string decode = kvl::test::decode_as_options(rules);
    EXPECT_NE("", kvl::test::run("tshark -r '" + cap(i) + "'" + decode + " -Y obex -T fields -e frame.number 2>/dev/null"));
    EXPECT_EQ("", kvl::test::capture_faults(cap(i), rules));
  }
}

// A capability read of both services: the printing service's formats
// text read into bits and versions and its attributes kept; the object
// push server's formats. A GIF newer than the printer's listed version is
// then refused over object push before any of its image is sent, one of
// the listed version goes.
TEST_F(PeerBtaPrE2e, ACapabilityReadThenAGifNewerThanThePrintersIsRefused) {
  const std::string gif89 = "GIF89a" + std::string(40, '\x01'), gif87 = "GIF87a" + std::string(40, '\x02');
  ASSERT_NO_FATAL_FAILURE(Enable("7 8 text/plain,application/pdf,image/jpeg:1.0,image/gif:87a", true,
                                 {{"new.gif", gif89}, {"old.gif", gif87}}));

  ASSERT_TRUE(a_->Ok("pr_caps " + kAddrB + " 0x1080")) << diag();
  EXPECT_NE("", ev(b_.get(), "bpp pr 1 1 get_pr_attr")) << diag();
  EXPECT_EQ("pr caps services=0x1080 bpp=0x30000c0 opp=0xffffffff attr=1", ev(a_.get(), "pr caps")) << diag();
  EXPECT_EQ("bpp pr 1 1 close", ev(b_.get(), "bpp pr 1 1 close")) << diag();
  EXPECT_EQ("", ev(b_.get(), "bpp pr 1 2 con", 0)) << diag();  // no status channel for a read

  ASSERT_TRUE(a_->Ok("pr_print " + kAddrB + " 0x0080 24 /sdcard/new.gif")) << diag();
  EXPECT_EQ("pr close 6", ev(a_.get(), "pr close")) << diag();
  ASSERT_TRUE(a_->Ok("pr_print " + kAddrB + " 0x0080 24 /sdcard/old.gif")) << diag();
  EXPECT_EQ("pr close 0", ev(a_.get(), "pr close")) << diag();
  EXPECT_EQ("ops object old.gif 255", ev(b_.get(), "ops object")) << diag();  // any format
  EXPECT_EQ("", ev(b_.get(), "ops object", 0)) << diag();
  EXPECT_EQ(gif87, root_.read("b/sdcard/in/old.gif"));
  EXPECT_FALSE(std::filesystem::exists(root_.path() + "/b/sdcard/in/new.gif"));
  const std::string ops = ops_dlci();
  // The refused GIF's headers went (its first block is checked as it is
  // read), none of its image: two header packets, one final packet (the
  // older GIF whole).
  EXPECT_EQ(std::make_pair(2, 1), check_captures({"14", ops}));
}

// A card printed over object push: the printer's object push server lists
// the card formats, the card goes in one block (the final packet's
// End-of-Body) and lands whole.
TEST_F(PeerBtaPrE2e, ACardOverObjectPushInOneBlock) {
  const std::string card = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Printer;Test\r\nTEL:+15550100\r\nEND:VCARD\r\n";
  ASSERT_NO_FATAL_FAILURE(Enable("", true, {{"card.vcf", card}}));
  ASSERT_TRUE(a_->Ok("pr_print " + kAddrB + " 0x0080 1 /sdcard/card.vcf")) << diag();
  EXPECT_EQ("pr open 7", ev(a_.get(), "pr open")) << diag();
  EXPECT_EQ("ops object card.vcf 1", ev(b_.get(), "ops object")) << diag();
  EXPECT_EQ("pr close 0", ev(a_.get(), "pr close")) << diag();
  EXPECT_EQ(card, root_.read("b/sdcard/in/card.vcf"));
  const std::string ops = ops_dlci();
  // The card's headers in one packet, the whole card in the final one.
  EXPECT_EQ(std::make_pair(1, 1), check_captures({ops}));
}

// An image printed over the imaging service, tried before the others for
// an image: b's imaging responder takes the image with its description.
TEST_F(PeerBtaPrE2e, AnImageOverTheImagingService) {
  std::filesystem::create_directories(root_.path() + "/b/data/bip");
  std::string image(30000, '\0');
  for (size_t i = 0; i < image.size(); ++i) image[i] = char((i * 7 + (i >> 8)) & 0xFF);
  ASSERT_TRUE(b_->Ok("bip_fs")) << diag();
  ASSERT_TRUE(b_->Ok("bip_rp_start 5 0x31 0x10fef")) << diag();
  ASSERT_EQ("bip rp start 0", ev(b_.get(), "bip rp start")) << diag();
  ASSERT_NO_FATAL_FAILURE(Enable("7 8", true, {{"beach.jpg", image}}));
  ASSERT_TRUE(a_->Ok("pr_print " + kAddrB + " 0x3080 24 /sdcard/beach.jpg 0 640x480")) << diag();
  EXPECT_EQ("pr open 13", ev(a_.get(), "pr open")) << diag();
  EXPECT_EQ("bip rp put_ind 0 beach.jpg JPEG 640*480 0", ev(b_.get(), "bip rp put_ind")) << diag();
  EXPECT_EQ("pr close 0", ev(a_.get(), "pr close")) << diag();
  EXPECT_TRUE(image == root_.read("b/data/bip/put_beach.jpg"));
  EXPECT_EQ("", ev(b_.get(), "ops object", 0)) << diag();
  EXPECT_EQ("", ev(b_.get(), "bpp pr 1 1 con", 0)) << diag();
  check_captures({"10"});
}

// The sender's object server serves the folder of the document: the
// printer fetches a real object from it, and an object named like a link
// there to a file outside is not read through the link; the outside file
// and the link stay as they were.
TEST_F(PeerBtaPrE2e, ReferencedObjectsFollowNoLinkOutOfTheDocumentsFolder) {
  namespace fs = std::filesystem;
  const std::string obj(5000, 'o');
  ASSERT_NO_FATAL_FAILURE(Enable("7 8", false, {{"doc.txt", "a page\n"}, {"obj.txt", obj}}));
  const std::string outside = root_.path() + "/a/outside";
  fs::create_directories(outside);
  std::ofstream(outside + "/secret.txt", std::ios::binary) << "secret";
  fs::create_symlink(outside + "/secret.txt", root_.path() + "/a/sdcard/link.txt");

  ASSERT_TRUE(a_->Ok("pr_print " + kAddrB + " 0x1000 6 /sdcard/doc.txt 0 ref")) << diag();
  EXPECT_EQ("pr open 12", ev(a_.get(), "pr open")) << diag();
  EXPECT_EQ("bpp pr 1 1 doc_cmpl 0", ev(b_.get(), "bpp pr 1 1 doc_cmpl")) << diag();
  ASSERT_TRUE(b_->Ok("sdp_search " + kAddrA + " 0x1120 attr")) << diag();
  const std::string sdp = ev(b_.get(), "sdp_done");
  const size_t at = sdp.find("scn=");
  ASSERT_NE(std::string::npos, at) << sdp;
  const unsigned scn = unsigned(std::atoi(sdp.c_str() + at + 4));
  ASSERT_GT(scn, 0u) << sdp;
  ASSERT_TRUE(b_->Ok("bpp_ref_connect 1")) << diag();
  ASSERT_EQ("bpp pr 1 3 con " + kAddrA, ev(b_.get(), "bpp pr 1 3 con")) << diag();

  ASSERT_TRUE(b_->Ok("bpp_ref_get 1 got.bin obj.txt 0 0")) << diag();
  EXPECT_EQ("pr get_obj obj.txt 0 0", ev(a_.get(), "pr get_obj")) << diag();
  EXPECT_EQ("bpp pr 1 3 ref_obj_cmpl 0x20", ev(b_.get(), "bpp pr 1 3 ref_obj_cmpl")) << diag();
  EXPECT_TRUE(obj == root_.read("b/data/bpp/pr/got.bin"));
  ASSERT_TRUE(b_->Ok("bpp_ref_get 1 leak.bin link.txt 0 0")) << diag();
  EXPECT_EQ("pr get_obj link.txt 0 0", ev(a_.get(), "pr get_obj")) << diag();
  const std::string done = ev(b_.get(), "bpp pr 1 3 ref_obj_cmpl");
  EXPECT_EQ(0u, done.rfind("bpp pr 1 3 ref_obj_cmpl 0x", 0)) << done << diag();
  EXPECT_NE("bpp pr 1 3 ref_obj_cmpl 0x20", done);
  EXPECT_NE("secret", root_.read("b/data/bpp/pr/leak.bin"));
  EXPECT_EQ("secret", root_.read("a/outside/secret.txt"));
  EXPECT_TRUE(fs::is_symlink(root_.path() + "/a/sdcard/link.txt"));

  ASSERT_TRUE(b_->Ok("bpp_ref_disconnect 1")) << diag();
  EXPECT_EQ("bpp pr 1 3 close", ev(b_.get(), "bpp pr 1 3 close")) << diag();
  ASSERT_TRUE(a_->Ok("pr_abort")) << diag();
  EXPECT_EQ(0u, ev(a_.get(), "pr close").rfind("pr close ", 0)) << diag();
  // The object server is on the side that opened the multiplexer.
  check_captures({"14", std::to_string(2 * scn + 1)});
}

}  // namespace
