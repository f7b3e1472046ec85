// Basic imaging between two whole stacks, each a kvl_stack_peer process
// on its own simulated controller of one air: B runs the responder, A the
// initiator; the engines' file call-outs work on each root's /data/bip
// and answer later. A connects per service (a raw OBEX client's 15-byte
// target is refused, and its SetPath is refused without losing the
// session), gets the capabilities, a listing in three parts, properties
// and an image with its length; puts an image with its descriptor, a
// thumbnail and an attachment; deletes; aborts a Put while its read
// call-out is held; a failed write on B ends the Put with an error, and a
// name that could be a path is refused. Over the secondary channel B's
// client fetches a partial image from A's referenced-objects server. A
// second run against a responder that asks for a password (a wrong answer
// is challenged again) finds the channel by the initiator's own SDP
// search and runs a linked attachment, a monitoring image, a remote
// display and an archive start; no password shows in a log or a
// capture. Both
// controllers count no host fault and every OBEX packet of both captures
// decodes in tshark, none malformed.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "trace/testing/obex_agreement_util.h"
#include "trace/testing/tshark_test_util.h"
#include "two_peers.h"

namespace {

const std::string kServiceId = "00112233445566778899aabbccddeeff";
// The ImagePull target less its last byte.
const std::string kShortTarget = "8ee9b3d0460811d5841a0002a5325b";
const std::string kPullTarget = "8ee9b3d0460811d5841a0002a5325b4e";

std::string read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class PeerBipE2e : public kvl_peer::CapturedPeers {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartConnectable());
    if (const char* level = getenv("KVL_BIP_TRACE"))
      for (kvl_peer::StackPeer* p : {a_.get(), b_.get()}) p->Ok(std::string("obx_trace ") + level);
    for (kvl_peer::StackPeer* p : {a_.get(), b_.get()}) ASSERT_TRUE(p->Ok("bip_fs")) << "";
  }
  void TearDown() override {
    if (HasFailure() && a_ && b_) {
      std::string t;
      for (const std::string& e : a_->Events()) t += "a: " + e + "\n";
      for (const std::string& e : b_->Events()) t += "b: " + e + "\n";
      ADD_FAILURE() << "events:\n" << t;
    }
    // KVL_BIP_KEEP=dir keeps both daemons' logs there.
    if (const char* keep = getenv("KVL_BIP_KEEP"))
      kvl::test::run("cp " + root_.path() + "/a/a.log " + root_.path() + "/b/b.log '" + keep + "'");
    kvl_peer::CapturedPeers::TearDown();
  }
  std::string dir(const char* who) { return root_.path() + "/" + who + "/data/bip"; }
  std::string make_file(const char* who, const std::string& name, size_t n) {
    kvl::test::run("mkdir -p '" + dir(who) + "'");
    std::string data(n, '\0');
    for (size_t i = 0; i < n; ++i) data[i] = char((i * 7 + (i >> 8)) & 0xFF);
    std::ofstream(dir(who) + "/" + name, std::ios::binary) << data;
    return data;
  }
  std::string ev(kvl_peer::StackPeer* p, const std::string& prefix, int secs = 20) {
    return p->WaitEvent(prefix, std::chrono::seconds(secs));
  }
  void start_ip(const std::string& service) {
    ASSERT_TRUE(a_->Ok("bip_ip_start " + kAddrB + " " + service + " 5")) << "";
    EXPECT_EQ("bip ip start 0", ev(a_.get(), "bip ip start"));
    EXPECT_EQ("bip ip connect 0 " + kAddrB, ev(a_.get(), "bip ip connect")) << "";
    EXPECT_EQ("bip rp connected 0 " + kAddrA, ev(b_.get(), "bip rp connected")) << "";
  }
  void stop_ip() {
    ASSERT_TRUE(a_->Ok("bip_stop ip")) << "";
    EXPECT_EQ("bip ip close 0", ev(a_.get(), "bip ip close")) << "";
    EXPECT_EQ("bip rp close 0", ev(b_.get(), "bip rp close")) << "";
  }
  // Stops both daemons, then reads both captures: OBEX packets on the
  // channels given, none malformed.
  void check_capture(size_t min_packets) {
    const std::string decode = "-d btrfcomm.dlci==10,obex -d btrfcomm.dlci==14,obex -d btrfcomm.dlci==15,obex "
                               "-d btrfcomm.dlci==11,obex";
    if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
    StopCounted();
    if (const char* keep = getenv("KVL_BIP_KEEP")) kvl::test::run("cp " + cap(0) + " " + cap(1) + " '" + keep + "'");
    for (int i : {0, 1}) {
      SCOPED_TRACE(cap(i));
      std::string f =
          kvl::test::run("tshark -r '" + cap(i) + "' " + decode + " -Y obex -T fields -e frame.number 2>/dev/null");
      size_t n = 0;
      for (const std::string& l : kvl::test::split(f, '\n'))
        if (!l.empty()) ++n;
      EXPECT_GE(n, min_packets);
      // tshark 4.0 reads the Service ID parameter (16 bytes, a UUID) as an
      // unsigned integer and flags it: that one alarm alone is filtered.
      EXPECT_EQ("", kvl::test::run("tshark -r '" + cap(i) + "' " + decode +
                                   " -Y '_ws.malformed && !(obex.parameter.value.service_id && count(_ws.malformed) == 1"
                                   " && count(_ws.expert) == 1 && _ws.expert.message == "
                                   "\"Trying to fetch an unsigned integer with length 16\")'"
                                   " -T fields -e frame.number -e _ws.col.Info 2>/dev/null"));
      // Our OBEX decoder reads every packet as tshark does.
      EXPECT_GE(kvl::test::expect_obex_agrees(cap(i), decode, {10, 11, 14, 15}).packets, min_packets);
    }
  }
};

TEST_F(PeerBipE2e, ResponderServesTheInitiatorsOperations) {
  std::string image = make_file("b", "1000001.jpg", 20000);
  std::string up = make_file("a", "up.jpg", 30000);
  make_file("a", "note.txt", 500);
  // Push, pull and advanced printing.
  ASSERT_TRUE(b_->Ok("bip_rp_start 5 0x31 0x10fef")) << "";
  ASSERT_EQ("bip rp start 0", ev(b_.get(), "bip rp start")) << "";

  // A raw OBEX client: a 15-byte target is refused, the pull target taken;
  // a SetPath is refused and the session stays.
  std::string hc;
  ASSERT_TRUE(a_->Ok("obx_connect " + kAddrB + " rfc 5 target " + kShortTarget, &hc)) << "";
  EXPECT_EQ("obx_cl " + hc + " connect_rsp 0x53", ev(a_.get(), "obx_cl " + hc + " connect_rsp").substr(0, 27))
      << "";
  EXPECT_EQ("obx_cl " + hc + " close", ev(a_.get(), "obx_cl " + hc + " close").substr(0, 16));
  EXPECT_EQ("bip rp close 0", ev(b_.get(), "bip rp close"));
  EXPECT_TRUE(ev(b_.get(), "bip rp connected", 1).empty());
  ASSERT_TRUE(a_->Ok("obx_connect " + kAddrB + " rfc 5 target " + kPullTarget, &hc)) << "";
  EXPECT_EQ("obx_cl " + hc + " connect_rsp 0x20", ev(a_.get(), "obx_cl " + hc + " connect_rsp").substr(0, 27));
  EXPECT_EQ("bip rp connected 0 " + kAddrA, ev(b_.get(), "bip rp connected")) << "";
  ASSERT_TRUE(a_->Ok("obx_setpath " + hc + " 0 sub")) << "";
  EXPECT_EQ("obx_cl " + hc + " setpath_rsp 0x51", ev(a_.get(), "obx_cl " + hc + " setpath_rsp")) << "";
  ASSERT_TRUE(a_->Ok("obx_disconnect " + hc)) << "";
  EXPECT_EQ("obx_cl " + hc + " disconnect_rsp 0x20", ev(a_.get(), "obx_cl " + hc + " disconnect_rsp"));
  EXPECT_EQ("obx_cl " + hc + " close", ev(a_.get(), "obx_cl " + hc + " close").substr(0, 16));
  EXPECT_EQ("bip rp close 0", ev(b_.get(), "bip rp close"));

  // ImagePull: capabilities, a listing in three parts, properties, an
  // image with its length, a deletion.
  ASSERT_NO_FATAL_FAILURE(start_ip("2"));
  ASSERT_TRUE(a_->Ok("bip_get ip caps")) << "";
  EXPECT_EQ("bip rp caps_ind 0", ev(b_.get(), "bip rp caps_ind"));
  EXPECT_EQ("bip ip caps 0 formats=2 first=JPEG preferred=JPEG mask=0x03", ev(a_.get(), "bip ip caps")) << "";
  EXPECT_EQ("bip ip get_done 0 0x20", ev(a_.get(), "bip ip get_done")) << "";

  ASSERT_TRUE(b_->Ok("bip_rp_list 240"));
  ASSERT_TRUE(a_->Ok("bip_get ip list 240")) << "";
  EXPECT_EQ("bip rp list_ind 0 nb=240 offset=0", ev(b_.get(), "bip rp list_ind"));
  std::string l1 = ev(a_.get(), "bip ip list"), l2 = ev(a_.get(), "bip ip list"), l3 = ev(a_.get(), "bip ip list");
  EXPECT_EQ("bip ip list 0 nb=240 entries=", l1.substr(0, 29)) << "";
  EXPECT_NE("", l3) << l1 << " / " << l2;
  EXPECT_EQ("1000239", l3.substr(l3.size() - 7)) << l3;
  EXPECT_EQ("bip ip get_done 0 0x20", ev(a_.get(), "bip ip get_done")) << "";
  EXPECT_EQ("", ev(a_.get(), "bip ip list", 1));
  int total = 0;
  for (const std::string& l : {l1, l2, l3}) total += std::stoi(l.substr(l.find("entries=") + 8));
  EXPECT_EQ(240, total);

  ASSERT_TRUE(a_->Ok("bip_get ip props 1000001")) << "";
  EXPECT_EQ("bip ip props 0 1000001 JPEG 1280*960 variants=1 attachments=1 notes.txt", ev(a_.get(), "bip ip props"))
      << "";
  EXPECT_EQ("bip ip get_done 0 0x20", ev(a_.get(), "bip ip get_done")) << "";

  ASSERT_TRUE(a_->Ok("bip_get ip image 1000001 got.jpg")) << "";
  EXPECT_EQ("bip rp image_ind 0 1000001 JPEG", ev(b_.get(), "bip rp image_ind"));
  EXPECT_EQ("bip ip image 0 length=20000", ev(a_.get(), "bip ip image")) << "";
  EXPECT_EQ("bip ip get_done 0 0x20", ev(a_.get(), "bip ip get_done")) << "";
  EXPECT_EQ("bip rp sent 0", ev(b_.get(), "bip rp sent"));
  EXPECT_TRUE(image == read_all(dir("a") + "/got.jpg"));

  ASSERT_TRUE(a_->Ok("bip_put ip delete 1000007")) << "";
  EXPECT_EQ("bip rp delete_ind 0 1000007", ev(b_.get(), "bip rp delete_ind"));
  EXPECT_EQ("bip ip put_rsp 0 0x20 -", ev(a_.get(), "bip ip put_rsp")) << "";
  ASSERT_NO_FATAL_FAILURE(stop_ip());

  // ImagePush: an image with its descriptor, a thumbnail, an attachment.
  ASSERT_NO_FATAL_FAILURE(start_ip("1"));
  ASSERT_TRUE(a_->Ok("bip_put ip image up.jpg beach.jpg")) << "";
  EXPECT_EQ("bip rp put_ind 0 beach.jpg JPEG 1280*960 30000", ev(b_.get(), "bip rp put_ind"));
  EXPECT_EQ("bip rp stored 0", ev(b_.get(), "bip rp stored")) << "";
  EXPECT_EQ("bip ip put_rsp 0 0x20 1000042", ev(a_.get(), "bip ip put_rsp")) << "";
  EXPECT_TRUE(up == read_all(dir("b") + "/put_beach.jpg"));
  ASSERT_TRUE(a_->Ok("bip_put ip thumb up.jpg 1000042")) << "";
  EXPECT_EQ("bip rp thumb_put_ind 0 1000042", ev(b_.get(), "bip rp thumb_put_ind"));
  EXPECT_EQ("bip rp stored 0", ev(b_.get(), "bip rp stored"));
  EXPECT_EQ("bip ip put_rsp 0 0x20 -", ev(a_.get(), "bip ip put_rsp")) << "";
  EXPECT_TRUE(up == read_all(dir("b") + "/thm_1000042.jpg"));
  ASSERT_TRUE(a_->Ok("bip_put ip attach note.txt 1000042 note.txt")) << "";
  EXPECT_EQ("bip rp attach_put_ind 0 1000042 note.txt", ev(b_.get(), "bip rp attach_put_ind"));
  EXPECT_EQ("bip rp stored 0", ev(b_.get(), "bip rp stored"));
  EXPECT_EQ("bip ip put_rsp 0 0x20 -", ev(a_.get(), "bip ip put_rsp")) << "";
  EXPECT_EQ(500u, read_all(dir("b") + "/att_note.txt").size());

  // A name that could act as a path goes no further than the engine.
  ASSERT_TRUE(a_->Ok("bip_put ip image up.jpg ../evil.jpg")) << "";
  EXPECT_EQ("bip ip put_rsp 5 0x40 -", ev(a_.get(), "bip ip put_rsp")) << "";
  EXPECT_EQ("", ev(b_.get(), "bip rp put_ind", 1));

  // Disk full after 10000 bytes: an error for both, never "stored".
  ASSERT_TRUE(b_->Ok("bip_fs fail_write 10000")) << "";
  ASSERT_TRUE(a_->Ok("bip_put ip image up.jpg full.jpg")) << "";
  EXPECT_EQ("bip rp put_ind 0 full.jpg JPEG 1280*960 30000", ev(b_.get(), "bip rp put_ind"));
  EXPECT_EQ("bip rp error 1 Can not write the file", ev(b_.get(), "bip rp error")) << "";
  EXPECT_EQ("bip ip put_rsp 5 0x50 -", ev(a_.get(), "bip ip put_rsp")) << "";
  EXPECT_EQ("", ev(b_.get(), "bip rp stored", 1));
  ASSERT_TRUE(b_->Ok("bip_fs reset")) << "";

  // An abort while A's read call-out is held is sent once the read answers.
  ASSERT_TRUE(a_->Ok("bip_fs hold_read")) << "";
  ASSERT_TRUE(a_->Ok("bip_put ip image up.jpg held.jpg")) << "";
  EXPECT_EQ("bip_fs read_held", ev(a_.get(), "bip_fs read_held")) << "";
  ASSERT_TRUE(a_->Ok("bip_abort ip")) << "";
  EXPECT_EQ("", ev(a_.get(), "bip ip abort", 1));
  ASSERT_TRUE(a_->Ok("bip_fs release")) << "";
  EXPECT_EQ("bip ip abort 0 up.jpg", ev(a_.get(), "bip ip abort")) << "";
  EXPECT_EQ("", ev(b_.get(), "bip rp put_ind", 1));
  ASSERT_NO_FATAL_FAILURE(stop_ip());

  // AdvancedImagePrinting: GetStatus with no job run.
  ASSERT_NO_FATAL_FAILURE(start_ip("3"));
  ASSERT_TRUE(a_->Ok("bip_get ip status")) << "";
  EXPECT_EQ("bip ip status 5 0x4c", ev(a_.get(), "bip ip status")) << "";
  // StartPrint with its print control: the job runs until the
  // responder's secondary client ends, GetStatus says Continue meanwhile.
  std::string ctl = make_file("a", "ctl.txt", 300);
  ASSERT_TRUE(a_->Ok("bip_put ip print " + kServiceId + " ctl.txt")) << "";
  EXPECT_EQ("bip rp print_ind 0 " + kServiceId, ev(b_.get(), "bip rp print_ind")) << "";
  EXPECT_EQ("bip rp stored 0", ev(b_.get(), "bip rp stored")) << "";
  EXPECT_EQ("bip ip put_rsp 0 0x20 -", ev(a_.get(), "bip ip put_rsp")) << "";
  EXPECT_TRUE(ctl == read_all(dir("b") + "/print_ctl.txt"));
  ASSERT_TRUE(a_->Ok("bip_get ip status")) << "";
  EXPECT_EQ("bip ip status 0 0x10", ev(a_.get(), "bip ip status")) << "";

  // The responder's secondary client fetches 1000 bytes from 0 of a
  // 5000-byte image on A's referenced-objects server.
  std::string big = make_file("a", "part5000.jpg", 5000);
  ASSERT_TRUE(a_->Ok("bip_is_start 7 " + kServiceId)) << "";
  EXPECT_EQ("bip is start 0", ev(a_.get(), "bip is start")) << "";
  ASSERT_TRUE(b_->Ok("bip_rs_start " + kServiceId)) << "";
  EXPECT_EQ("bip rs start 0", ev(b_.get(), "bip rs start")) << "";
  EXPECT_EQ("bip rs sdp 0 scn=7", ev(b_.get(), "bip rs sdp")) << "";
  EXPECT_EQ("bip rs connect 0 " + kAddrA, ev(b_.get(), "bip rs connect")) << "";
  ASSERT_TRUE(b_->Ok("bip_get rs partial part5000.jpg 1000 0 part.jpg")) << "";
  EXPECT_EQ("bip is partial_ind 0 part5000.jpg 1000 0", ev(a_.get(), "bip is partial_ind")) << "";
  EXPECT_EQ("bip rs partial 0 length=1000 total=5000 end=0", ev(b_.get(), "bip rs partial")) << "";
  EXPECT_EQ("bip rs get_done 0 0x20", ev(b_.get(), "bip rs get_done")) << "";
  EXPECT_TRUE(big.substr(0, 1000) == read_all(dir("b") + "/part.jpg"));
  ASSERT_TRUE(b_->Ok("bip_stop rs")) << "";
  EXPECT_EQ("bip rs close 0", ev(b_.get(), "bip rs close")) << "";
  ASSERT_TRUE(a_->Ok("bip_get ip status")) << "";
  EXPECT_EQ("bip ip status 0 0x20", ev(a_.get(), "bip ip status")) << "";
  ASSERT_NO_FATAL_FAILURE(stop_ip());
  check_capture(40);
}

// A responder that asks for a password, for pull, remote camera, remote
// display and automatic archive. The initiator finds the channel by its
// own SDP search; a wrong password is refused and the right one taken on
// every connection. A linked attachment, a monitoring image, a remote
// display and the start of a print and an archive; no password shows in
// either daemon's log or in the decoded text of either capture.
TEST_F(PeerBipE2e, AuthenticatedCameraDisplayArchiveOperations) {
  const std::string kPassword = "Pw-7f3q1Xz", kWrong = "Wr-9k2m4Lq";
  std::string att = make_file("b", "att_notes.txt", 700);
  std::string mon = make_file("b", "monitor.jpg", 3000);
  make_file("a", "ctl.txt", 300);
  // Pull, auto archive, remote camera, remote display.
  ASSERT_TRUE(b_->Ok("bip_rp_start 5 0x1d0 0x167fb 1 auth")) << "";
  ASSERT_EQ("bip rp start 0", ev(b_.get(), "bip rp start")) << "";
  // Connects by service with no channel given: the initiator's own SDP
  // search; the responder's challenge is answered with the password
  // given, which the responder's application checks against its own.
  auto start = [&](const std::string& service) {
    ASSERT_TRUE(a_->Ok("bip_ip_start " + kAddrB + " " + service)) << "";
    EXPECT_EQ("bip ip start 0", ev(a_.get(), "bip ip start"));
    EXPECT_EQ("bip ip sdp 0 scn=5", ev(a_.get(), "bip ip sdp")) << "";
  };
  auto answer = [&](const std::string& password) {
    EXPECT_EQ("bip ip auth 0", ev(a_.get(), "bip ip auth")) << "";
    ASSERT_TRUE(a_->Ok("bip_auth ip " + password)) << "";
    EXPECT_EQ("bip rp auth 0", ev(b_.get(), "bip rp auth")) << "";
    ASSERT_TRUE(b_->Ok("bip_auth rp " + kPassword)) << "";
  };
  auto connected = [&] {
    EXPECT_EQ("bip ip connect 0 " + kAddrB, ev(a_.get(), "bip ip connect")) << "";
    EXPECT_EQ("bip rp connected 0 " + kAddrA, ev(b_.get(), "bip rp connected")) << "";
  };
  auto connect = [&](const std::string& service) {
    ASSERT_NO_FATAL_FAILURE(start(service));
    ASSERT_NO_FATAL_FAILURE(answer(kPassword));
    connected();
  };
  // A wrong answer: the responder challenges again, and takes the right one.
  ASSERT_NO_FATAL_FAILURE(start("2"));
  ASSERT_NO_FATAL_FAILURE(answer(kWrong));
  EXPECT_EQ("", ev(a_.get(), "bip ip connect", 1));
  EXPECT_EQ("", ev(b_.get(), "bip rp connected", 1));
  ASSERT_NO_FATAL_FAILURE(answer(kPassword));
  connected();

  // GetLinkedAttachment into a file.
  ASSERT_TRUE(a_->Ok("bip_get ip attach 1000001 notes.txt got_notes.txt")) << "";
  EXPECT_EQ("bip rp attach_ind 0 1000001 notes.txt", ev(b_.get(), "bip rp attach_ind")) << "";
  EXPECT_EQ("bip ip get_done 0 0x20", ev(a_.get(), "bip ip get_done")) << "";
  EXPECT_TRUE(att == read_all(dir("a") + "/got_notes.txt"));
  ASSERT_NO_FATAL_FAILURE(stop_ip());

  // Remote camera: the monitoring image, kept by the responder.
  ASSERT_NO_FATAL_FAILURE(connect("5"));
  ASSERT_TRUE(a_->Ok("bip_get ip monitor 1 mon.jpg")) << "";
  EXPECT_EQ("bip rp monitor_ind 0 store=1", ev(b_.get(), "bip rp monitor_ind")) << "";
  EXPECT_EQ("bip ip monitor 0 1000077", ev(a_.get(), "bip ip monitor")) << "";
  EXPECT_EQ("bip ip get_done 0 0x20", ev(a_.get(), "bip ip get_done")) << "";
  EXPECT_TRUE(mon == read_all(dir("a") + "/mon.jpg"));
  ASSERT_NO_FATAL_FAILURE(stop_ip());

  // Remote display: the next image; the responder names the one shown.
  ASSERT_NO_FATAL_FAILURE(connect("6"));
  ASSERT_TRUE(a_->Ok("bip_put ip display 1000004 2")) << "";
  EXPECT_EQ("bip rp display_ind 0 1000004 op=2", ev(b_.get(), "bip rp display_ind")) << "";
  EXPECT_EQ("bip ip put_rsp 0 0x20 1000005", ev(a_.get(), "bip ip put_rsp")) << "";
  ASSERT_NO_FATAL_FAILURE(stop_ip());

  // Automatic archive: StartArchive names the initiator's archive service.
  ASSERT_NO_FATAL_FAILURE(connect("4"));
  ASSERT_TRUE(a_->Ok("bip_put ip archive " + kServiceId)) << "";
  EXPECT_EQ("bip rp archive_ind 0 " + kServiceId, ev(b_.get(), "bip rp archive_ind")) << "";
  EXPECT_EQ("bip ip put_rsp 0 0x20 -", ev(a_.get(), "bip ip put_rsp")) << "";
  ASSERT_NO_FATAL_FAILURE(stop_ip());

  check_capture(30);
  // No password in either log or in the captures' decoded text.
  for (const std::string& f : {root_.path() + "/a/a.log", root_.path() + "/b/b.log"}) {
    std::string log = read_all(f);
    EXPECT_LT(1000u, log.size()) << f;
    for (const std::string& pw : {kPassword, kWrong}) EXPECT_EQ(std::string::npos, log.find(pw)) << f;
  }
  if (IsSkipped()) return;
  for (int i : {0, 1}) {
    std::string text = kvl::test::run("tshark -r '" + cap(i) + "' -d btrfcomm.dlci==10,obex -V -x 2>/dev/null");
    EXPECT_NE(std::string::npos, text.find("Authentication")) << cap(i);
    for (const std::string& pw : {kPassword, kWrong}) EXPECT_EQ(std::string::npos, text.find(pw)) << cap(i);
  }
}

}  // namespace
