// The application layer's file transfer client in one whole daemon (A)
// against the file transfer server of another (B), each a kvl_stack_peer
// on its own simulated controller of one air. A finds B's server by SDP
// and connects over L2CAP, lists the root (the listing comes by itself
// after the connect and after each folder change), changes into a folder,
// gets, puts, makes and removes, asks for a copy and a permission change, has a request refused while a put runs,
// aborts that put and disconnects. Every joined listing passes xmllint;
// both controllers count no fault and every OBEX packet of both captures
// decodes in tshark, none malformed, and agrees with our decoder.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <chrono>
#include <thread>

#include "trace/testing/btsnoop_test_util.h"
#include "trace/testing/obex_agreement_util.h"
#include "trace/testing/tshark_test_util.h"
#include "two_peers.h"
#include "platform/testing/oracle_test_util.h"

namespace {

std::string pattern(size_t n, unsigned seed) {
  std::string d(n, '\0');
  for (size_t i = 0; i < n; ++i) d[i] = char((i * seed + (i >> 9)) & 0xFF);
  return d;
}

class PeerBtaFcE2e : public kvl_peer::CapturedPeers {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartConnectable()); }
  std::string ev(kvl_peer::StackPeer* p, const std::string& prefix, int secs = 60) {
    return p->WaitEvent(prefix, std::chrono::seconds(secs));
  }
  std::string a_path(const std::string& rel) { return root_.path() + "/a/sdcard/" + rel; }
  std::string b_path(const std::string& rel) { return root_.path() + "/b/sdcard/" + rel; }
  void write(const std::string& path, const std::string& data) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << data;
  }
  // The listing A joined last: it passes xmllint.
  std::string listing() {
    const std::string f = a_path("listing.xml");
    if (kvl::test::have_tool("xmllint")) {
      EXPECT_EQ(0, std::system(("xmllint --noout '" + f + "' 2>/dev/null").c_str())) << root_.read("a/sdcard/listing.xml");
    }
    return root_.read("a/sdcard/listing.xml");
  }
  void expect_listed(const std::string& event) {
    EXPECT_EQ(0u, event.rfind("ftc list 0 ", 0)) << event << diag();
  }
  // B's file transfer server on, A's client enabled and connected to it
  // over L2CAP with single response mode; *psm: the server's PSM.
  void serve_and_open(std::string* psm) {
    ASSERT_TRUE(b_->Ok("fts_enable /sdcard")) << diag();
    ASSERT_EQ("fts enable 0", ev(b_.get(), "fts enable")) << diag();
    ASSERT_TRUE(a_->Ok("ftc_enable /sdcard/listing.xml")) << diag();
    ASSERT_EQ("ftc enable", ev(a_.get(), "ftc enable")) << diag();
    ASSERT_TRUE(a_->Ok("ftc_open " + kAddrB + " 0x100 1")) << diag();
    ASSERT_EQ("ftc open 8", ev(a_.get(), "ftc open")) << diag();
    expect_listed(ev(a_.get(), "ftc list"));
    ASSERT_TRUE(a_->Ok("ftc_psm", psm));
  }
  // OBEX Put requests (not final) A's host has sent so far on a channel in
  // enhanced retransmission mode.
  int puts_sent() {
    return kvl::test::count_host_sent(cap(0), [](const std::vector<UINT8>& h4) {
      UINT16 cid = 0;
      UINT8 opcode = 0;
      return kvl::test::ertm_sdu_start(h4, &cid, &opcode) && cid >= 0x0040 && opcode == 0x02;
    });
  }
  // Every packet of both captures decodes in tshark, none malformed.
  // Both captures decode in tshark with no malformed frame and no error,
  // the OBEX channel read as the rule given says.
  void expect_captures_clean(const std::string& obex_rule) {
    if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
    for (int i : {0, 1}) {
      SCOPED_TRACE(cap(i));
      EXPECT_EQ("", kvl::test::capture_faults(cap(i), {obex_rule}));
    }
  }
};

TEST_F(PeerBtaFcE2e, BrowseGetPutMakeRemoveAbortAndClose) {
  const std::string report = pattern(10000, 7), up = pattern(60000, 13);
  write(b_path("docs/report.txt"), report);
  write(b_path("a&b.txt"), "x");
  write(root_.path() + "/b/data/misc/bluetoothd/browselist.txt", "report.txt\na&b.txt\nup.bin\n");
  write(a_path("up.bin"), up);
  // The channel stays on BR/EDR, where the capture checked at the end sees
  // every OBEX packet.
  ASSERT_NO_FATAL_FAILURE(KeepChannelsOnBrEdr());
  ASSERT_TRUE(b_->Ok("fts_enable /sdcard")) << diag();
  ASSERT_EQ("fts enable 0", ev(b_.get(), "fts enable")) << diag();
  ASSERT_TRUE(a_->Ok("ftc_enable /sdcard/listing.xml")) << diag();
  ASSERT_EQ("ftc enable", ev(a_.get(), "ftc enable")) << diag();

  // File transfer asked for (with object push as a fallback) and found first.
  ASSERT_TRUE(a_->Ok("ftc_open " + kAddrB + " 0x180 1")) << diag();
  ASSERT_EQ("ftc open 8", ev(a_.get(), "ftc open")) << diag();
  EXPECT_EQ("fts open " + kAddrA, ev(b_.get(), "fts open"));
  expect_listed(ev(a_.get(), "ftc list"));
  std::string l = listing();
  EXPECT_NE(std::string::npos, l.find("<folder name=\"docs\"")) << l;
  EXPECT_NE(std::string::npos, l.find("<file name=\"a&amp;b.txt\" size=\"1\"")) << l;
  EXPECT_EQ(std::string::npos, l.find("parent-folder")) << l;

  ASSERT_TRUE(a_->Ok("ftc_cd docs")) << diag();
  EXPECT_EQ("ftc chdir 0", ev(a_.get(), "ftc chdir")) << diag();
  expect_listed(ev(a_.get(), "ftc list"));
  l = listing();
  EXPECT_NE(std::string::npos, l.find("<parent-folder/>")) << l;
  EXPECT_NE(std::string::npos, l.find("<file name=\"report.txt\" size=\"10000\"")) << l;
  ASSERT_TRUE(a_->Ok("ftc_cd nowhere")) << diag();
  EXPECT_EQ("ftc chdir 3", ev(a_.get(), "ftc chdir")) << diag();

  // Gets: whole over several packets, and a missing one leaves no local file.
  ASSERT_TRUE(a_->Ok("ftc_get report.txt /sdcard/got.bin")) << diag();
  EXPECT_EQ("ftc get 0", ev(a_.get(), "ftc get")) << diag();
  EXPECT_TRUE(root_.read("a/sdcard/got.bin") == report);
  std::string bytes;
  ASSERT_TRUE(a_->Ok("ftc_progress", &bytes));
  EXPECT_EQ("10000", bytes);
  ASSERT_TRUE(a_->Ok("ftc_get missing.txt /sdcard/miss.bin")) << diag();
  EXPECT_EQ("ftc get 3", ev(a_.get(), "ftc get")) << diag();
  EXPECT_FALSE(std::filesystem::exists(a_path("miss.bin")));
  // A put of a file that is not there never reaches the peer.
  ASSERT_TRUE(a_->Ok("ftc_put /sdcard/none.bin")) << diag();
  EXPECT_EQ("ftc put 3", ev(a_.get(), "ftc put")) << diag();

  ASSERT_TRUE(a_->Ok("ftc_put /sdcard/up.bin")) << diag();
  EXPECT_EQ("ftc put 0", ev(a_.get(), "ftc put")) << diag();
  EXPECT_EQ("fts put_cmpl /sdcard/docs/up.bin 0", ev(b_.get(), "fts put_cmpl"));
  EXPECT_TRUE(root_.read("b/sdcard/docs/up.bin") == up);
  ASSERT_TRUE(a_->Ok("ftc_progress", &bytes));
  EXPECT_EQ("60000", bytes);
  ASSERT_TRUE(a_->Ok("ftc_list .")) << diag();
  expect_listed(ev(a_.get(), "ftc list"));
  EXPECT_NE(std::string::npos, listing().find("<file name=\"up.bin\" size=\"60000\""));

  // Make a folder (the server enters it), come back up, remove a file.
  ASSERT_TRUE(a_->Ok("ftc_mkdir made")) << diag();
  EXPECT_EQ("ftc mkdir 0", ev(a_.get(), "ftc mkdir")) << diag();
  EXPECT_TRUE(std::filesystem::is_directory(b_path("docs/made")));
  ASSERT_TRUE(a_->Ok("ftc_cd ..")) << diag();
  EXPECT_EQ("ftc chdir 0", ev(a_.get(), "ftc chdir")) << diag();
  expect_listed(ev(a_.get(), "ftc list"));
  EXPECT_NE(std::string::npos, listing().find("<folder name=\"made\"")) << diag();
  // The actions reach the server with their names; its call-outs make no
  // copies or permission changes and it answers a failure.
  ASSERT_TRUE(a_->Ok("ftc_action copy report.txt copy.txt")) << diag();
  EXPECT_EQ("ftc copy 1", ev(a_.get(), "ftc copy")) << diag();
  EXPECT_EQ("fts access 7 /sdcard/docs/report.txt", ev(b_.get(), "fts access 7 "));
  ASSERT_TRUE(a_->Ok("ftc_action perms report.txt 7 1 1")) << diag();
  EXPECT_EQ("ftc perms 1", ev(a_.get(), "ftc perms")) << diag();
  EXPECT_EQ("fts access 9 /sdcard/docs/report.txt", ev(b_.get(), "fts access 9 "));
  EXPECT_FALSE(std::filesystem::exists(b_path("docs/copy.txt")));
  ASSERT_TRUE(a_->Ok("ftc_rm report.txt")) << diag();
  EXPECT_EQ("ftc remove 0", ev(a_.get(), "ftc remove")) << diag();
  EXPECT_FALSE(std::filesystem::exists(b_path("docs/report.txt")));
  ASSERT_TRUE(a_->Ok("ftc_rm report.txt")) << diag();
  EXPECT_NE("ftc remove 0", ev(a_.get(), "ftc remove")) << diag();

  // A listing asked for while a put runs is refused as busy; the put is
  // then aborted and leaves no partial file on B. (The file is large
  // enough that the put is still running when the abort comes, however
  // loaded the machine.)
  write(a_path("big.bin"), pattern(600000, 11));
  ASSERT_TRUE(a_->Ok("ftc_put /sdcard/big.bin")) << diag();
  ASSERT_TRUE(a_->Ok("ftc_list .")) << diag();
  EXPECT_EQ("ftc list 5 0 1", ev(a_.get(), "ftc list")) << diag();
  ASSERT_TRUE(a_->Ok("ftc_abort")) << diag();
  EXPECT_EQ("ftc put 6", ev(a_.get(), "ftc put")) << diag();
  EXPECT_EQ("fts put_cmpl /sdcard/docs/big.bin 1", ev(b_.get(), "fts put_cmpl"));
  EXPECT_FALSE(std::filesystem::exists(b_path("docs/big.bin")));

  std::string psm;
  ASSERT_TRUE(a_->Ok("ftc_psm", &psm));
  ASSERT_TRUE(a_->Ok("ftc_close")) << diag();
  EXPECT_EQ("ftc close 0", ev(a_.get(), "ftc close")) << diag();
  EXPECT_EQ("fts close", ev(b_.get(), "fts close"));
  ASSERT_NE("0", psm) << diag();

  StopCounted();
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  expect_captures_clean("btl2cap.psm==" + psm + ",obex");
  const std::string decode = " -d btl2cap.psm==" + psm + ",obex";
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    const kvl::test::ObexAgreementCounts c = kvl::test::expect_obex_agrees(cap(i), decode, {}, unsigned(std::stoul(psm)));
    EXPECT_GE(c.packets, 30u);
  }
}

// The client's channel moved onto the AMP controller and back while it
// is open: each move reports the transport it now runs on (12 the 802.11
// controller, 11 BR/EDR), and a get made on AMP arrives whole.
TEST_F(PeerBtaFcE2e, MovesOntoAmpAndBackReportTheTransport) {
  const std::string report = pattern(30000, 5);
  write(b_path("report.txt"), report);
  write(root_.path() + "/b/data/misc/bluetoothd/browselist.txt", "report.txt\n");
  std::filesystem::create_directories(a_path(""));
  // Moves by request only: the automatic switch stays out of it.
  ASSERT_NO_FATAL_FAILURE(KeepChannelsOnBrEdr());
  std::string psm;
  ASSERT_NO_FATAL_FAILURE(serve_and_open(&psm));
  ASSERT_TRUE(a_->Ok("amp_criteria " + kAddrB + " 3 0x0008")) << diag();
  EXPECT_EQ("ftc transport 12", ev(a_.get(), "ftc transport")) << diag();
  ASSERT_TRUE(a_->Ok("ftc_get report.txt /sdcard/got.bin")) << diag();
  EXPECT_EQ("ftc get 0", ev(a_.get(), "ftc get")) << diag();
  EXPECT_EQ(report, root_.read("a/sdcard/got.bin"));
  ASSERT_TRUE(a_->Ok("amp_criteria " + kAddrB + " 0 0x0008")) << diag();
  EXPECT_EQ("ftc transport 11", ev(a_.get(), "ftc transport")) << diag();
  ASSERT_TRUE(a_->Ok("ftc_close")) << diag();
  EXPECT_EQ("ftc close 0", ev(a_.get(), "ftc close")) << diag();
  EXPECT_EQ("fts close", ev(b_.get(), "fts close"));
  StopCounted();
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    EXPECT_EQ("", kvl::test::capture_faults(cap(i)));
  }
}

// Against a scripted phonebook server (B's console OBEX server behind a
// phonebook access record): the pull and the listing carry their types
// and application parameters, which tshark decodes; a pull into a full
// disk stops and leaves no file; a put is refused before anything is sent.
TEST_F(PeerBtaFcE2e, PhonebookPullAndListingCarryTheirParameters) {
  std::string book;
  for (int i = 0; i < 400; ++i) book += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jane" + std::to_string(i) + "\r\nEND:VCARD\r\n";
  const std::string cards =
      "<?xml version=\"1.0\"?>\n<vCard-listing version=\"1.0\">\n<card handle=\"1.vcf\" name=\"Doe;Jane\"/>\n"
      "</vCard-listing>\n";
  write(root_.path() + "/b/data/obex/srv/pb.vcf", book);
  write(root_.path() + "/b/data/obex/srv/pb", cards);
  std::filesystem::create_directories(a_path(""));
  std::string rec, hs;
  ASSERT_TRUE(b_->Ok("sdp_add_record 0x112f 7 8", &rec)) << diag();
  ASSERT_TRUE(b_->Ok("obx_server 7 0 target 796135f0f0c511d809660800200c9a66", &hs)) << diag();
  ASSERT_TRUE(a_->Ok("ftc_enable /sdcard/listing.xml")) << diag();
  ASSERT_EQ("ftc enable", ev(a_.get(), "ftc enable")) << diag();
  ASSERT_TRUE(a_->Ok("ftc_open " + kAddrB + " 0x400000")) << diag();
  ASSERT_EQ("ftc open 22", ev(a_.get(), "ftc open")) << diag();

  ASSERT_TRUE(a_->Ok("ftc_pb_get pb.vcf /sdcard/pb.vcf 0x85 1 50 0")) << diag();
  EXPECT_EQ("ftc get 0", ev(a_.get(), "ftc get")) << diag();
  EXPECT_EQ(book, root_.read("a/sdcard/pb.vcf"));
  // A local disk that fills: the pull stops with "no space" (an abort goes
  // to the server) and the local file goes.
  std::filesystem::create_symlink("/dev/full", a_path("full.vcf"));
  ASSERT_TRUE(a_->Ok("ftc_pb_get pb.vcf /sdcard/full.vcf 0 2 65535 0")) << diag();
  EXPECT_EQ("ftc get 4", ev(a_.get(), "ftc get")) << diag();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(a_path("full.vcf"))));
  ASSERT_TRUE(a_->Ok("ftc_pb_list pb 1 Doe 0 10 2")) << diag();
  EXPECT_EQ("ftc list 0 " + std::to_string(cards.size()) + " 1", ev(a_.get(), "ftc list")) << diag();
  EXPECT_EQ(cards, root_.read("a/sdcard/listing.xml"));
  ASSERT_TRUE(a_->Ok("ftc_put /sdcard/pb.vcf")) << diag();
  EXPECT_EQ("ftc put 2", ev(a_.get(), "ftc put")) << diag();
  ASSERT_TRUE(a_->Ok("ftc_close")) << diag();
  EXPECT_EQ("ftc close 0", ev(a_.get(), "ftc close")) << diag();

  StopCounted();
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  expect_captures_clean("btrfcomm.dlci==14,obex");
  const std::string decode = " -d btrfcomm.dlci==14,obex";
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    const kvl::test::ObexAgreementCounts c = kvl::test::expect_obex_agrees(cap(i), decode, 14u);
    EXPECT_GE(c.packets, 8u);
    const std::string v = kvl::test::run("tshark -r '" + cap(i) + "'" + decode + " -Y obex -V 2>/dev/null");
    SCOPED_TRACE(v.substr(0, 20000));
    for (const char* want : {"x-bt/phonebook", "x-bt/vcard-listing"}) EXPECT_NE(std::string::npos, v.find(want)) << want;
  }
}

// The same two daemons at the highest trace level, for the tests that
// scan every log line for a password.
class PeerBtaFcTracedE2e : public PeerBtaFcE2e {
 protected:
  void SetUp() override {
    peer_trace_level_ = 5;  // debug, the highest
    ASSERT_NO_FATAL_FAILURE(StartConnectable());
  }
  // No file under the test's root (both daemons' logs, the captures, the
  // listings) holds any of the texts.
  void expect_nowhere(const std::vector<std::string>& secrets) {
    size_t files = 0, logs = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root_.path())) {
      if (!e.is_regular_file()) continue;
      const std::string text = root_.read(std::filesystem::relative(e.path(), root_.path()).string());
      ++files;
      if (e.path().extension() == ".err" && text.find("KVLD starting") != std::string::npos) ++logs;
      for (const std::string& pw : secrets) EXPECT_EQ(std::string::npos, text.find(pw)) << e.path() << " holds a password";
    }
    EXPECT_GE(files, 3u);
    EXPECT_EQ(2u, logs);
  }
};

// B's scripted file transfer server (the console's OBEX server behind a
// file transfer record, on RFCOMM) challenges every connect. A's client
// reports the challenge, answers with the password it is given and gets
// the session and a file; with a wrong password or none it gets no
// session and the connection goes. Neither password is in any log line
// (both daemons at the highest trace level) or capture. A's phonebook
// client record is on its SDP server while enabled, and goes at disable.
TEST_F(PeerBtaFcTracedE2e, ClientAnswersThePasswordChallenge) {
  const std::string good = "Kv1dFtcSecret", bad = "NotKv1dSecret";
  const std::string report = pattern(3000, 5);
  write(root_.path() + "/b/data/obex/srv/report.txt", report);
  std::filesystem::create_directories(a_path(""));
  std::string rec, hs;
  ASSERT_TRUE(b_->Ok("sdp_add_record 0x1106 7 8", &rec)) << diag();
  ASSERT_TRUE(b_->Ok("obx_server 7 0 target f9ec7bc4953c11d2984e525400dc9e09 auth " + good, &hs)) << diag();
  ASSERT_TRUE(a_->Ok("ftc_cfg 1 7000 2000")) << diag();
  ASSERT_TRUE(a_->Ok("ftc_password " + good)) << diag();
  ASSERT_TRUE(a_->Ok("ftc_enable /sdcard/listing.xml")) << diag();
  ASSERT_EQ("ftc enable", ev(a_.get(), "ftc enable")) << diag();

  ASSERT_TRUE(a_->Ok("ftc_open " + kAddrB + " 0x100")) << diag();
  EXPECT_EQ("ftc auth  0", ev(a_.get(), "ftc auth")) << diag();
  ASSERT_EQ("ftc open 8", ev(a_.get(), "ftc open")) << diag();
  EXPECT_NE("", ev(a_.get(), "ftc list")) << diag();  // the automatic listing, whatever the script answers
  ASSERT_TRUE(a_->Ok("ftc_get report.txt /sdcard/got.bin")) << diag();
  EXPECT_EQ("ftc get 0", ev(a_.get(), "ftc get")) << diag();
  EXPECT_TRUE(root_.read("a/sdcard/got.bin") == report);
  ASSERT_TRUE(a_->Ok("ftc_close")) << diag();
  EXPECT_EQ("ftc close 0", ev(a_.get(), "ftc close")) << diag();

  // A wrong password, then none: no session either time. The server
  // challenges a wrong answer again: a row's challenges, all come before
  // its close, are all taken then, so the next row sees only its own.
  for (const std::string& pw : {bad, std::string("-")}) {
    SCOPED_TRACE(pw);
    ASSERT_TRUE(a_->Ok("ftc_password " + pw)) << diag();
    ASSERT_TRUE(a_->Ok("ftc_open " + kAddrB + " 0x100")) << diag();
    EXPECT_EQ("ftc close 1", ev(a_.get(), "ftc close")) << diag();
    std::vector<std::string> asked;
    for (std::string e; !(e = ev(a_.get(), "ftc auth", 0)).empty();) asked.push_back(e);
    EXPECT_FALSE(asked.empty()) << "never challenged";
    for (const std::string& e : asked) EXPECT_EQ("ftc auth  0", e);
    EXPECT_EQ("", ev(a_.get(), "ftc open", 0));
  }

  std::string found;
  ASSERT_TRUE(b_->Ok("sdp_search " + kAddrA + " 0x112E attr")) << diag();
  found = ev(b_.get(), "sdp_done");
  // One record, its name "PBAP PCE" with its ending zero.
  EXPECT_EQ("sdp_done 0x0000 1 scn= names=9 ", found.substr(0, 31)) << found << diag();
  ASSERT_TRUE(a_->Ok("ftc_disable")) << diag();
  ASSERT_TRUE(b_->Ok("sdp_search " + kAddrA + " 0x112E attr")) << diag();
  found = ev(b_.get(), "sdp_done");
  EXPECT_EQ(std::string::npos, found.find(" 1 scn=")) << found << diag();

  StopCounted();
  expect_nowhere({good, bad});
  expect_captures_clean("btrfcomm.dlci==14,obex");
}

// B's own file transfer server with authentication on, over L2CAP with
// single response mode: A's client answers the challenge and opens, and
// a get arrives whole. Neither password is in any file under the root.
TEST_F(PeerBtaFcTracedE2e, ChallengeOfTheServerOverL2capIsAnswered) {
  const std::string good = "Kv1dFtsSecret";
  const std::string report = pattern(30000, 9);
  write(b_path("report.txt"), report);
  std::filesystem::create_directories(a_path(""));
  ASSERT_TRUE(b_->Ok("fts_enable /sdcard auth " + good + " kvld")) << diag();
  ASSERT_EQ("fts enable 0", ev(b_.get(), "fts enable")) << diag();
  ASSERT_TRUE(a_->Ok("ftc_password " + good)) << diag();
  ASSERT_TRUE(a_->Ok("ftc_enable /sdcard/listing.xml")) << diag();
  ASSERT_EQ("ftc enable", ev(a_.get(), "ftc enable")) << diag();
  ASSERT_TRUE(a_->Ok("ftc_open " + kAddrB + " 0x100 1")) << diag();
  EXPECT_EQ("ftc auth kvld 0", ev(a_.get(), "ftc auth", 20)) << diag();
  ASSERT_EQ("ftc open 8", ev(a_.get(), "ftc open", 20)) << diag();
  std::string psm;
  ASSERT_TRUE(a_->Ok("ftc_psm", &psm));
  expect_listed(ev(a_.get(), "ftc list"));
  ASSERT_TRUE(a_->Ok("ftc_get report.txt /sdcard/got.bin")) << diag();
  EXPECT_EQ("ftc get 0", ev(a_.get(), "ftc get")) << diag();
  EXPECT_TRUE(root_.read("a/sdcard/got.bin") == report);
  ASSERT_TRUE(a_->Ok("ftc_close")) << diag();
  EXPECT_EQ("ftc close 0", ev(a_.get(), "ftc close")) << diag();
  EXPECT_EQ("", sim_->Violations()) << "host faults the simulator counted";
  StopCounted();
  expect_nowhere({good});
  expect_captures_clean("btl2cap.psm==" + psm + ",obex");
}

// A peer that stops answering (B's daemon held with SIGSTOP while its
// controller stays on the air): the abort of a put gets no answer within
// the abort timeout (2 s here), so the client disconnects; the disconnect
// gets none within the disconnect timeout (1 s) and the connection ends,
// long before the OBEX session's own 60 s.
TEST_F(PeerBtaFcE2e, UnansweredAbortAndDisconnectEndTheConnection) {
  write(a_path("up.bin"), pattern(200000, 3));
  std::filesystem::create_directories(b_path(""));
  std::string pid, psm;
  ASSERT_TRUE(b_->Ok("ftc_pid", &pid)) << diag();
  ASSERT_TRUE(a_->Ok("ftc_cfg 0 2000 1000")) << diag();
  ASSERT_NO_FATAL_FAILURE(serve_and_open(&psm));
  ASSERT_EQ(0, kill(pid_t(std::stol(pid)), SIGSTOP));
  const auto t0 = std::chrono::steady_clock::now();
  const int puts = puts_sent();
  ASSERT_TRUE(a_->Ok("ftc_put /sdcard/up.bin")) << diag();
  // The put's first packet on its way (an abort that comes before the
  // local file is open ends the put with nothing sent, and no close).
  ASSERT_TRUE(kvl_test::wait_for([&] { return puts_sent() > puts; }, std::chrono::seconds(30))) << diag();
  ASSERT_TRUE(a_->Ok("ftc_abort")) << diag();
  const std::string put = ev(a_.get(), "ftc put", 15), close = ev(a_.get(), "ftc close", 15);
  const auto secs = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_EQ(0, kill(pid_t(std::stol(pid)), SIGCONT));
  EXPECT_EQ("ftc put 6", put) << diag();
  EXPECT_EQ("ftc close 6", close) << diag();
  EXPECT_GE(secs, 2000) << "the abort timeout was not waited for";
  EXPECT_LE(secs, 8000);
  StopCounted();
  expect_captures_clean("btl2cap.psm==" + psm + ",obex");
}

// Reliable sessions on both daemons (over L2CAP, single response mode).
// A get and then a put, each with its link lost (the simulator's link
// loss) once part of the file has gone: A's client reports the close as
// suspended, B's server keeps the session, A resumes it and the transfer
// finishes whole from where it stood. A suspend asked for at rest is
// answered and resumed; one B cannot answer (its daemon held with
// SIGSTOP) ends the connection when the suspend timeout (1.5 s) expires.
// A session B kept past its keep time (3 s) is refused at the resume.
TEST_F(PeerBtaFcTracedE2e, LostLinkSuspendsAndTheResumedGetAndPutFinishWhole) {
  const std::string big = pattern(500000, 17), up = pattern(500000, 23);
  write(b_path("big.bin"), big);
  write(a_path("up.bin"), up);
  ASSERT_TRUE(b_->Ok("rs_cfg 0x5A5A0001 4 3 1500")) << diag();
  ASSERT_TRUE(a_->Ok("rs_cfg 0x00A50001 4 3 1500")) << diag();
  std::string psm;
  ASSERT_NO_FATAL_FAILURE(serve_and_open(&psm));
  // The link to B as A's controller names it now.
  auto lose_link = [&] {
    std::string up_evt;
    for (const std::string& e : a_->Events())
      if (e.rfind("acl_up " + kAddrB, 0) == 0) up_evt = e;
    ASSERT_FALSE(up_evt.empty()) << diag();
    ASSERT_TRUE(sim_->Ok("lose-link " + kvl_peer::word(up_evt, 2), 0));
  };
  auto size_of = [](const std::string& path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : size_t(n);
  };

  struct Transfer {
    const char* name;
    std::string command, done, local, remote;
    const std::string* data;
  };
  const Transfer transfers[] = {
      {"get", "ftc_get big.bin /sdcard/got.bin", "ftc get", a_path("got.bin"), a_path("got.bin"), &big},
      {"put", "ftc_put /sdcard/up.bin", "ftc put", b_path("up.bin"), b_path("up.bin"), &up},
  };
  for (const Transfer& t : transfers) {
    SCOPED_TRACE(t.name);
    ASSERT_TRUE(a_->Ok(t.command)) << diag();
    // Part of the file has arrived, most of it not.
    ASSERT_TRUE(kvl_test::wait_for([&] { return size_of(t.local) >= 30000; }, std::chrono::seconds(60))) << diag();
    ASSERT_NO_FATAL_FAILURE(lose_link());
    EXPECT_EQ("ftc close 0 suspended", ev(a_.get(), "ftc close")) << diag();
    EXPECT_EQ("fts close", ev(b_.get(), "fts close")) << diag();
    EXPECT_LT(size_of(t.local), t.data->size());
    ASSERT_TRUE(a_->Ok("ftc_resume")) << diag();
    ASSERT_EQ("ftc open 8", ev(a_.get(), "ftc open")) << diag();
    EXPECT_EQ(t.done + " 0", ev(a_.get(), t.done)) << diag();
    EXPECT_TRUE(root_.read(std::filesystem::relative(t.remote, root_.path()).string()) == *t.data)
        << size_of(t.remote) << diag();
  }
  EXPECT_EQ("fts put_cmpl /sdcard/up.bin 0", ev(b_.get(), "fts put_cmpl /sdcard/up.bin 0")) << diag();

  // Asked for at rest: answered, then resumed.
  ASSERT_TRUE(a_->Ok("ftc_suspend")) << diag();
  EXPECT_EQ("ftc close 0 suspended", ev(a_.get(), "ftc close")) << diag();
  ASSERT_TRUE(a_->Ok("ftc_resume")) << diag();
  EXPECT_EQ("ftc open 8", ev(a_.get(), "ftc open")) << diag();

  // A suspend B never answers ends the connection after the suspend timeout.
  std::string pid;
  ASSERT_TRUE(b_->Ok("ftc_pid", &pid)) << diag();
  ASSERT_EQ(0, kill(pid_t(std::stol(pid)), SIGSTOP));
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(a_->Ok("ftc_suspend")) << diag();
  const std::string closed = ev(a_.get(), "ftc close", 15);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  ASSERT_EQ(0, kill(pid_t(std::stol(pid)), SIGCONT));
  EXPECT_EQ("ftc close 1", closed) << diag();
  EXPECT_GE(ms, 1500) << "the suspend timeout was not waited for";
  EXPECT_LE(ms, 8000);
  EXPECT_EQ("fts close", ev(b_.get(), "fts close")) << diag();
  ASSERT_TRUE(a_->Ok("ftc_resume")) << diag();
  EXPECT_EQ("ftc close 1", ev(a_.get(), "ftc close")) << "nothing to resume" << diag();

  // Without single response mode a resume starts at rest: the get the
  // lost link cut fails (its local file goes), the session resumes, what
  // B still held is aborted and the next get goes through.
  write(b_path("small.txt"), pattern(3000, 3));
  ASSERT_TRUE(a_->Ok("ftc_open " + kAddrB + " 0x100 0")) << diag();
  ASSERT_EQ("ftc open 8", ev(a_.get(), "ftc open")) << diag();
  expect_listed(ev(a_.get(), "ftc list"));
  ASSERT_TRUE(a_->Ok("ftc_get big.bin /sdcard/cut.bin")) << diag();
  ASSERT_TRUE(kvl_test::wait_for([&] { return size_of(a_path("cut.bin")) >= 30000; }, std::chrono::seconds(60)))
      << diag();
  ASSERT_NO_FATAL_FAILURE(lose_link());
  EXPECT_EQ("ftc get 1", ev(a_.get(), "ftc get")) << diag();
  EXPECT_EQ("ftc close 1 suspended", ev(a_.get(), "ftc close")) << diag();
  EXPECT_FALSE(std::filesystem::exists(a_path("cut.bin")));
  EXPECT_EQ("fts close", ev(b_.get(), "fts close")) << diag();
  ASSERT_TRUE(a_->Ok("ftc_resume")) << diag();
  ASSERT_EQ("ftc open 8", ev(a_.get(), "ftc open")) << diag();
  EXPECT_EQ("fts get_cmpl /sdcard/big.bin 1", ev(b_.get(), "fts get_cmpl /sdcard/big.bin 1")) << diag();
  ASSERT_TRUE(a_->Ok("ftc_get small.txt /sdcard/small.txt")) << diag();
  EXPECT_EQ("ftc get 0", ev(a_.get(), "ftc get")) << diag();
  EXPECT_TRUE(root_.read("a/sdcard/small.txt") == pattern(3000, 3));

  // A session lost with the link and kept past B's keep time is gone.
  ASSERT_NO_FATAL_FAILURE(lose_link());
  EXPECT_EQ("ftc close 0 suspended", ev(a_.get(), "ftc close")) << diag();
  EXPECT_EQ("fts close", ev(b_.get(), "fts close")) << diag();
  std::this_thread::sleep_for(std::chrono::milliseconds(3500));
  ASSERT_TRUE(a_->Ok("ftc_resume")) << diag();
  EXPECT_EQ("ftc close 1", ev(a_.get(), "ftc close")) << diag();
  EXPECT_EQ("", ev(a_.get(), "ftc open", 0));

  EXPECT_EQ("", sim_->Violations()) << "host faults the simulator counted";
  StopCounted();
  expect_captures_clean("btl2cap.psm==" + psm + ",obex");
}

}  // namespace
