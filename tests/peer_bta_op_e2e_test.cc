// The application layer's file transfer and object push servers in one
// whole daemon (B), driven by the OBEX client of another (A), each a
// kvl_stack_peer on its own simulated controller of one air; B's console
// plays the servers' client glue and its call-outs work on B's device
// root. A browses into a folder, gets a file, puts one, aborts a put half
// way (no partial file stays) and disconnects; then pushes an object to
// the object push server. Both controllers count no host fault and every
// OBEX packet of both captures decodes in tshark, none malformed, and
// agrees with our decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "trace/testing/obex_agreement_util.h"
#include "trace/testing/tshark_test_util.h"
#include "two_peers.h"

namespace {

const std::string kFtpTarget = "f9ec7bc4953c11d2984e525400dc9e09";

std::string fnv_text(const std::string& data) {
  unsigned h = 2166136261u;
  for (unsigned char c : data) h = (h ^ c) * 16777619u;
  char b[12];
  std::snprintf(b, sizeof b, "%08x", h);
  return b;
}

std::string pattern(size_t n, unsigned seed) {
  std::string d(n, '\0');
  for (size_t i = 0; i < n; ++i) d[i] = char((i * seed + (i >> 9)) & 0xFF);
  return d;
}

class PeerBtaOpE2e : public kvl_peer::CapturedPeers {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartConnectable()); }
  std::string ev(kvl_peer::StackPeer* p, const std::string& prefix, int secs = 60) {
    return p->WaitEvent(prefix, std::chrono::seconds(secs));
  }
  void client_file(const std::string& name, const std::string& data) {
    std::filesystem::create_directories(root_.path() + "/a/data/obex/cl");
    std::ofstream(root_.path() + "/a/data/obex/cl/" + name, std::ios::binary) << data;
  }
  std::string b_path(const std::string& rel) { return root_.path() + "/b/sdcard/" + rel; }
  // Both captures: every OBEX packet decodes, none malformed, and our
  // decoder agrees; dlcis are B's server channels times two.
  void check_captures(const std::vector<unsigned>& dlcis, size_t min_packets) {
    StopCounted();
    if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
    std::vector<std::string> rules;
    for (unsigned d : dlcis) rules.push_back("btrfcomm.dlci==" + std::to_string(d) + ",obex");
    const std::string decode = kvl::test::decode_as_options(rules);
    for (int i : {0, 1}) {
      SCOPED_TRACE(cap(i));
      EXPECT_EQ("", kvl::test::capture_faults(cap(i), rules));
      const kvl::test::ObexAgreementCounts c = kvl::test::expect_obex_agrees(cap(i), decode, dlcis);
      EXPECT_GE(c.packets, min_packets);
    }
  }
};

TEST_F(PeerBtaOpE2e, BrowseGetPutAbortThenPushAnObject) {
  std::filesystem::create_directories(b_path("docs"));
  std::filesystem::create_directories(b_path("in"));
  const std::string report = pattern(10000, 7), up = pattern(60000, 13), card = pattern(3000, 5);
  std::ofstream(b_path("docs/report.txt"), std::ios::binary) << report;
  client_file("got.bin", "");
  client_file("up.bin", up);
  client_file("card.bin", card);
  ASSERT_TRUE(b_->Ok("fts_enable /sdcard")) << diag();
  ASSERT_EQ("fts enable 0", ev(b_.get(), "fts enable")) << diag();
  ASSERT_TRUE(b_->Ok("ops_enable 0x41")) << diag();
  ASSERT_EQ("ops enable 0", ev(b_.get(), "ops enable")) << diag();
  std::string fts_scn, ops_scn, h;
  ASSERT_TRUE(b_->Ok("bta_scn fts", &fts_scn));
  ASSERT_TRUE(b_->Ok("bta_scn ops", &ops_scn));

  ASSERT_TRUE(a_->Ok("obx_connect " + kAddrB + " rfc " + fts_scn + " target " + kFtpTarget, &h)) << diag();
  ASSERT_EQ("obx_cl " + h + " connect_rsp 0x20 8065", ev(a_.get(), "obx_cl " + h + " connect_rsp")) << diag();
  EXPECT_EQ("fts open " + kAddrA, ev(b_.get(), "fts open"));
  ASSERT_TRUE(a_->Ok("obx_setpath " + h + " 2 docs")) << diag();
  EXPECT_EQ("obx_cl " + h + " setpath_rsp 0x20", ev(a_.get(), "obx_cl " + h + " setpath_rsp")) << diag();
  EXPECT_EQ("fts access 5 /sdcard/docs", ev(b_.get(), "fts access"));
  ASSERT_TRUE(a_->Ok("obx_get " + h + " report.txt got.bin")) << diag();
  EXPECT_EQ("obx_get_done " + h + " 0x20 10000 " + fnv_text(report), ev(a_.get(), "obx_get_done")) << diag();
  EXPECT_EQ("fts get_cmpl /sdcard/docs/report.txt 0", ev(b_.get(), "fts get_cmpl"));
  std::string bytes;
  ASSERT_TRUE(b_->Ok("fts_progress", &bytes));
  EXPECT_EQ("10000", bytes);
  // A put, written where the server says; a name outside the folder is
  // refused before the glue is asked.
  ASSERT_TRUE(a_->Ok("obx_put " + h + " up.bin")) << diag();
  EXPECT_EQ("obx_put_done " + h + " 0x20 60000", ev(a_.get(), "obx_put_done " + h)) << diag();
  EXPECT_EQ("fts put_cmpl /sdcard/docs/obex.bin 0", ev(b_.get(), "fts put_cmpl"));
  EXPECT_EQ(fnv_text(up), fnv_text(root_.read("b/sdcard/docs/obex.bin")));
  ASSERT_TRUE(a_->Ok("obx_get " + h + " ../docs/report.txt got.bin")) << diag();
  EXPECT_EQ("obx_get_done " + h + " 0x40 0 811c9dc5", ev(a_.get(), "obx_get_done")) << diag();
  // Aborted half way: the partial file goes.
  std::filesystem::remove(b_path("docs/obex.bin"));
  ASSERT_TRUE(a_->Ok("obx_put " + h + " up.bin abort 20000")) << diag();
  EXPECT_EQ("obx_cl " + h + " abort_rsp 0x20", ev(a_.get(), "obx_cl " + h + " abort_rsp")) << diag();
  EXPECT_EQ("fts put_cmpl /sdcard/docs/obex.bin 1", ev(b_.get(), "fts put_cmpl"));
  EXPECT_FALSE(std::filesystem::exists(b_path("docs/obex.bin")));
  ASSERT_TRUE(a_->Ok("obx_disconnect " + h)) << diag();
  EXPECT_EQ("obx_cl " + h + " disconnect_rsp 0x20", ev(a_.get(), "obx_cl " + h + " disconnect_rsp")) << diag();
  EXPECT_EQ("fts close", ev(b_.get(), "fts close"));

  // An object push: offered as "any type" (its name has no card
  // extension), stored under the glue's path.
  std::string h2;
  ASSERT_TRUE(a_->Ok("obx_connect " + kAddrB + " rfc " + ops_scn, &h2)) << diag();
  ASSERT_EQ("obx_cl " + h2 + " connect_rsp 0x20 8065", ev(a_.get(), "obx_cl " + h2 + " connect_rsp")) << diag();
  ASSERT_TRUE(a_->Ok("obx_put " + h2 + " card.bin")) << diag();
  EXPECT_EQ("obx_put_done " + h2 + " 0x20 3000", ev(a_.get(), "obx_put_done " + h2)) << diag();
  EXPECT_EQ("ops access 1 255 [obex.bin]", ev(b_.get(), "ops access"));
  EXPECT_EQ("ops object obex.bin 255", ev(b_.get(), "ops object"));
  EXPECT_EQ(fnv_text(card), fnv_text(root_.read("b/sdcard/in/obex.bin")));
  ASSERT_TRUE(a_->Ok("obx_disconnect " + h2)) << diag();
  EXPECT_EQ("ops close", ev(b_.get(), "ops close"));
  const unsigned f = unsigned(std::stoul(fts_scn)) * 2, o = unsigned(std::stoul(ops_scn)) * 2;
  check_captures({f, o}, 20);
}

// A's object push client against B's server, found by SDP and reached
// over L2CAP (the record names a PSM): a push with single operations,
// a pull of the default card, and an exchange whose push B refuses
// (a card format it does not take) still pulls.
TEST_F(PeerBtaOpE2e, ObjectPushClientPushesPullsAndExchanges) {
  std::filesystem::create_directories(b_path("in"));
  std::filesystem::create_directories(root_.path() + "/a/sdcard/rcv");
  const std::string mine = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;Jane\r\nEND:VCARD\r\n";
  const std::string theirs = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Roe;Rick\r\nEND:VCARD\r\n";
  const std::string photo = pattern(100000, 11);
  std::ofstream(root_.path() + "/a/sdcard/card.vcf", std::ios::binary) << mine;
  std::ofstream(root_.path() + "/a/sdcard/photo.jpg", std::ios::binary) << photo;
  std::ofstream(b_path("my.vcf"), std::ios::binary) << theirs;
  ASSERT_NO_FATAL_FAILURE(KeepChannelsOnBrEdr());  // the captures are read below
  ASSERT_TRUE(b_->Ok("ops_enable 0x41")) << diag();
  ASSERT_EQ("ops enable 0", ev(b_.get(), "ops enable")) << diag();
  std::string psm;
  ASSERT_TRUE(b_->Ok("bta_scn ops_psm", &psm));
  ASSERT_TRUE(a_->Ok("opc_enable 1")) << diag();
  ASSERT_EQ("opc enable", ev(a_.get(), "opc enable")) << diag();

  ASSERT_TRUE(a_->Ok("opc_push " + kAddrB + " 255 /sdcard/photo.jpg")) << diag();
  EXPECT_EQ("opc open", ev(a_.get(), "opc open")) << diag();
  EXPECT_EQ("opc pushed /sdcard/photo.jpg 0", ev(a_.get(), "opc pushed")) << diag();
  EXPECT_EQ("opc close 0", ev(a_.get(), "opc close")) << diag();
  EXPECT_EQ("ops access 1 255 [photo.jpg]", ev(b_.get(), "ops access"));
  EXPECT_EQ("ops object photo.jpg 255", ev(b_.get(), "ops object"));
  EXPECT_EQ("ops close", ev(b_.get(), "ops close"));
  EXPECT_EQ(fnv_text(photo), fnv_text(root_.read("b/sdcard/in/photo.jpg")));
  std::string bytes;
  ASSERT_TRUE(a_->Ok("opc_progress", &bytes));
  EXPECT_EQ("100000", bytes);

  ASSERT_TRUE(a_->Ok("opc_pull " + kAddrB + " /sdcard/rcv")) << diag();
  EXPECT_EQ("opc object my.vcf 0", ev(a_.get(), "opc object")) << diag();
  EXPECT_EQ("opc close 0", ev(a_.get(), "opc close")) << diag();
  EXPECT_EQ("ops access 2 1 []", ev(b_.get(), "ops access"));
  EXPECT_EQ(theirs, root_.read("a/sdcard/rcv/my.vcf"));

  // B takes no vCard now: the push half is refused, the pull goes on.
  ASSERT_TRUE(b_->Ok("ops_disable")) << diag();
  ASSERT_TRUE(b_->Ok("ops_enable 0x40")) << diag();
  ASSERT_EQ("ops enable 0", ev(b_.get(), "ops enable")) << diag();
  std::filesystem::remove(root_.path() + "/a/sdcard/rcv/my.vcf");
  ASSERT_TRUE(a_->Ok("opc_exch " + kAddrB + " /sdcard/card.vcf /sdcard/rcv")) << diag();
  EXPECT_EQ("opc pushed /sdcard/card.vcf 1", ev(a_.get(), "opc pushed")) << diag();
  EXPECT_EQ("opc object my.vcf 1", ev(a_.get(), "opc object")) << diag();
  EXPECT_EQ("opc close 0", ev(a_.get(), "opc close")) << diag();
  EXPECT_EQ(theirs, root_.read("a/sdcard/rcv/my.vcf"));
  EXPECT_FALSE(std::filesystem::exists(b_path("in/card.vcf")));
  StopCounted();
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  const std::vector<std::string> rules = {"btl2cap.psm==" + psm + ",obex"};
  const std::string decode = kvl::test::decode_as_options(rules);
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    EXPECT_EQ("", kvl::test::capture_faults(cap(i), rules));
    // Our decoder reads OBEX over enhanced-retransmission frames only; this
    // channel runs in basic mode, so tshark alone reads it.
    const std::string n = kvl::test::run("tshark -r '" + cap(i) + "'" + decode + " -Y obex -T fields -e frame.number 2>/dev/null");
    EXPECT_GE(std::count(n.begin(), n.end(), '\n'), 30);
  }
}

// A's object push client against a scripted server on B (the console's
// OBEX server on RFCOMM channel 7 behind a record the test writes): the
// record's PSM is taken only when it is a GOEP one (odd, bit 8 clear), so
// a record with none, an even one or one with bit 8 set is reached over
// RFCOMM and no L2CAP channel is ever asked for that PSM. A pull sends a
// Type and no Name, which this server refuses: the pull fails, no file
// is left.
TEST_F(PeerBtaOpE2e, ObjectPushClientTakesRfcommUnlessTheRecordNamesAGoepPsm) {
  const std::string photo = pattern(5000, 3);
  std::filesystem::create_directories(root_.path() + "/a/sdcard/rcv");
  std::ofstream(root_.path() + "/a/sdcard/photo.jpg", std::ios::binary) << photo;
  std::string hs;
  ASSERT_TRUE(b_->Ok("obx_server 7 0", &hs)) << diag();
  ASSERT_TRUE(a_->Ok("opc_enable 1")) << diag();
  ASSERT_EQ("opc enable", ev(a_.get(), "opc enable")) << diag();
  struct Row {
    const char* psm;  // the record's PSM attribute, "" for none
    const char* why;
  };
  for (const Row& r : {Row{"", "no PSM"}, Row{"0x1002", "an even PSM"}, Row{"0x1101", "bit 8 set"}}) {
    SCOPED_TRACE(r.why);
    std::string rec;
    ASSERT_TRUE(b_->Ok(std::string("sdp_add_record 0x1105 7 8 ") + r.psm, &rec)) << diag();
    ASSERT_TRUE(a_->Ok("opc_push " + kAddrB + " 255 /sdcard/photo.jpg")) << diag();
    EXPECT_EQ("opc open", ev(a_.get(), "opc open")) << diag();
    EXPECT_EQ("opc pushed /sdcard/photo.jpg 0", ev(a_.get(), "opc pushed")) << diag();
    EXPECT_EQ("opc close 0", ev(a_.get(), "opc close")) << diag();
    const std::string put = ev(b_.get(), "obx_sr_put");  // "obx_sr_put <handle> <name> <bytes> <hash>"
    EXPECT_EQ("photo.jpg 5000 " + fnv_text(photo), put.substr(std::min(put.size(), put.find(' ', 11) + 1))) << put;
    EXPECT_EQ(photo, root_.read("b/data/obex/srv/photo.jpg"));
    std::filesystem::remove(root_.path() + "/b/data/obex/srv/photo.jpg");
    ASSERT_TRUE(b_->Ok("sdp_del_record " + rec)) << diag();
  }
  std::string rec;
  ASSERT_TRUE(b_->Ok("sdp_add_record 0x1105 7 8 0x1002", &rec)) << diag();
  ASSERT_TRUE(a_->Ok("opc_pull " + kAddrB + " /sdcard/rcv")) << diag();
  const std::string req = ev(b_.get(), "obx_sr_get_req");
  EXPECT_EQ(" 1 1", req.substr(req.size() - 4)) << req;  // one header (the Type), final
  const std::string obj = ev(a_.get(), "opc object");
  EXPECT_EQ("1", obj.substr(obj.rfind(' ') + 1)) << obj;
  EXPECT_EQ("opc close 1", ev(a_.get(), "opc close")) << diag();
  EXPECT_TRUE(std::filesystem::is_empty(root_.path() + "/a/sdcard/rcv"));

  check_captures({14}, 12);
  if (!kvl::test::have_tshark()) return;
  const std::string decode = " -d btrfcomm.dlci==14,obex";
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    EXPECT_EQ("", kvl::test::run("tshark -r '" + cap(i) + "' -Y 'btl2cap.psm == 0x1002 || btl2cap.psm == 0x1101' "
                                 "-T fields -e frame.number -e _ws.col.Info 2>/dev/null"));
    // The pull: a Type of text/x-vcard and no Name.
    EXPECT_EQ("text/x-vcard\t\n", kvl::test::run("tshark -r '" + cap(i) + "'" + decode +
                                              " -Y 'obex.opcode == 0x03' -T fields -e obex.type -e obex.name 2>/dev/null"));
  }
}

// B's file transfer server with authentication: a client answering the
// challenge with the right password gets the session and a file; one
// answering with a wrong password is challenged again until the link
// goes, and no session opens. Neither password shows in
// any log or capture of either side.
TEST_F(PeerBtaOpE2e, FileTransferServerChallengesTheClient) {
  const std::string good = "Kv1dPassWord", bad = "NotThePassWord";
  std::filesystem::create_directories(b_path(""));
  std::ofstream(b_path("report.txt"), std::ios::binary) << pattern(3000, 9);
  client_file("got.bin", "");
  ASSERT_TRUE(b_->Ok("fts_enable /sdcard auth " + good + " kvl-realm")) << diag();
  ASSERT_EQ("fts enable 0", ev(b_.get(), "fts enable")) << diag();
  std::string scn, h;
  ASSERT_TRUE(b_->Ok("bta_scn fts", &scn));
  ASSERT_TRUE(a_->Ok("obx_connect " + kAddrB + " rfc " + scn + " target " + kFtpTarget + " auth " + good, &h)) << diag();
  EXPECT_EQ("fts auth 0 0", ev(b_.get(), "fts auth")) << diag();
  ASSERT_EQ("obx_cl " + h + " connect_rsp 0x20 8065", ev(a_.get(), "obx_cl " + h + " connect_rsp")) << diag();
  EXPECT_EQ("fts open " + kAddrA, ev(b_.get(), "fts open"));
  ASSERT_TRUE(a_->Ok("obx_get " + h + " report.txt got.bin")) << diag();
  EXPECT_EQ("obx_get_done " + h + " 0x20 3000 " + fnv_text(pattern(3000, 9)), ev(a_.get(), "obx_get_done")) << diag();
  ASSERT_TRUE(a_->Ok("obx_disconnect " + h)) << diag();
  EXPECT_EQ("fts close", ev(b_.get(), "fts close"));
  EXPECT_NE("", ev(a_.get(), "obx_cl " + h + " close")) << diag();

  std::string h2;
  ASSERT_TRUE(a_->Ok("obx_connect " + kAddrB + " rfc " + scn + " target " + kFtpTarget + " auth " + bad, &h2)) << diag();
  // Each wrong answer is met with a new challenge until the link goes,
  // with no session on either side.
  EXPECT_EQ("fts auth 0 0", ev(b_.get(), "fts auth")) << diag();
  EXPECT_EQ("obx_cl " + h2 + " close 0x00", ev(a_.get(), "obx_cl " + h2 + " close")) << diag();
  EXPECT_EQ("", ev(a_.get(), "obx_cl " + h2 + " connect_rsp", 0));
  EXPECT_EQ("", ev(b_.get(), "fts open", 0));
  const unsigned f = unsigned(std::stoul(scn)) * 2;
  check_captures({f}, 6);
  size_t files = 0, logs = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root_.path())) {
    if (!e.is_regular_file()) continue;
    const std::string text = root_.read(std::filesystem::relative(e.path(), root_.path()).string());
    ++files;
    if (e.path().extension() == ".err" && text.find("KVLD starting") != std::string::npos) ++logs;  // a daemon's log
    for (const std::string& pw : {good, bad}) EXPECT_EQ(std::string::npos, text.find(pw)) << e.path() << " holds a password";
  }
  EXPECT_GE(files, 3u);
  EXPECT_EQ(2u, logs);
}

// The servers as the module alone serves them (the console enables them
// and allows every request): links in the file transfer root and in the
// object push folder, to a file and a folder outside them, are never
// followed. A get of the file link finds nothing, a set path into the
// folder link fails, and a put or a push named like a link is refused,
// not failed as an error of the server; what lies outside stays as it
// was, the links too.
TEST_F(PeerBtaOpE2e, ServersEnabledAloneFollowNoLinkOutOfTheirFolders) {
  namespace fs = std::filesystem;
  const std::string outside = root_.path() + "/b/outside";
  fs::create_directories(outside);
  fs::create_directories(b_path("in"));
  std::ofstream(outside + "/secret.txt", std::ios::binary) << "secret";
  std::ofstream(outside + "/kept.bin", std::ios::binary) << "kept";
  std::ofstream(b_path("report.txt"), std::ios::binary) << "report";
  fs::create_symlink(outside + "/secret.txt", b_path("link.txt"));
  fs::create_symlink(outside, b_path("dirlink"));
  // The console's client names every put "obex.bin".
  fs::create_symlink(outside + "/kept.bin", b_path("obex.bin"));
  fs::create_symlink(outside + "/kept.bin", b_path("in/obex.bin"));
  const std::string up = pattern(5000, 3);
  client_file("got.bin", "");
  client_file("up.bin", up);
  const auto outside_kept = [&] {
    EXPECT_EQ("secret", root_.read("b/outside/secret.txt"));
    EXPECT_TRUE(root_.read("b/outside/kept.bin") == "kept") << "written through a link";
    EXPECT_EQ(2, std::distance(fs::directory_iterator(outside), fs::directory_iterator()));
    for (const char* l : {"link.txt", "dirlink", "obex.bin", "in/obex.bin"}) EXPECT_TRUE(fs::is_symlink(b_path(l))) << l;
  };
  ASSERT_TRUE(b_->Ok("fts_enable /sdcard")) << diag();
  ASSERT_EQ("fts enable 0", ev(b_.get(), "fts enable")) << diag();
  ASSERT_TRUE(b_->Ok("ops_enable 0x40")) << diag();
  ASSERT_EQ("ops enable 0", ev(b_.get(), "ops enable")) << diag();
  std::string fts_scn, ops_scn, h, h2;
  ASSERT_TRUE(b_->Ok("bta_scn fts", &fts_scn));
  ASSERT_TRUE(b_->Ok("bta_scn ops", &ops_scn));

  ASSERT_TRUE(a_->Ok("obx_connect " + kAddrB + " rfc " + fts_scn + " target " + kFtpTarget, &h)) << diag();
  ASSERT_EQ("obx_cl " + h + " connect_rsp 0x20 8065", ev(a_.get(), "obx_cl " + h + " connect_rsp")) << diag();
  // A real file is served, the link's target is not.
  ASSERT_TRUE(a_->Ok("obx_get " + h + " report.txt got.bin")) << diag();
  EXPECT_EQ("obx_get_done " + h + " 0x20 6 " + fnv_text("report"), ev(a_.get(), "obx_get_done")) << diag();
  ASSERT_TRUE(a_->Ok("obx_get " + h + " link.txt got.bin")) << diag();
  const std::string got = ev(a_.get(), "obx_get_done");
  EXPECT_EQ(0u, got.rfind("obx_get_done " + h + " 0x4", 0)) << got << diag();
  EXPECT_NE("secret", root_.read("a/data/obex/cl/got.bin"));
  ASSERT_TRUE(a_->Ok("obx_setpath " + h + " 2 dirlink")) << diag();
  const std::string sp = ev(a_.get(), "obx_cl " + h + " setpath_rsp");
  EXPECT_EQ(0u, sp.rfind("obx_cl " + h + " setpath_rsp 0x4", 0)) << sp << diag();
  ASSERT_TRUE(a_->Ok("obx_put " + h + " up.bin")) << diag();
  const std::string put = ev(a_.get(), "obx_put_done " + h);
  EXPECT_EQ(0u, put.rfind("obx_put_done " + h + " 0x4", 0)) << put << diag();
  outside_kept();
  ASSERT_TRUE(a_->Ok("obx_disconnect " + h)) << diag();
  EXPECT_EQ("fts close", ev(b_.get(), "fts close"));

  ASSERT_TRUE(a_->Ok("obx_connect " + kAddrB + " rfc " + ops_scn, &h2)) << diag();
  ASSERT_EQ("obx_cl " + h2 + " connect_rsp 0x20 8065", ev(a_.get(), "obx_cl " + h2 + " connect_rsp")) << diag();
  ASSERT_TRUE(a_->Ok("obx_put " + h2 + " up.bin")) << diag();
  EXPECT_EQ("ops access 1 255 [obex.bin]", ev(b_.get(), "ops access"));
  const std::string push = ev(a_.get(), "obx_put_done " + h2);
  EXPECT_EQ(0u, push.rfind("obx_put_done " + h2 + " 0x4", 0)) << push << diag();
  EXPECT_EQ("", ev(b_.get(), "ops object", 0));
  outside_kept();
  ASSERT_TRUE(a_->Ok("obx_disconnect " + h2)) << diag();
  EXPECT_EQ("ops close", ev(b_.get(), "ops close"));
  const unsigned f = unsigned(std::stoul(fts_scn)) * 2, o = unsigned(std::stoul(ops_scn)) * 2;
  check_captures({f, o}, 10);
}

}  // namespace
