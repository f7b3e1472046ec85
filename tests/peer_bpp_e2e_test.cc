// Printing between two whole stacks, each a kvl_stack_peer on its own
// simulated controller of one air: B runs a printer, A a sender that finds
// the job channel by SDP and connects with its Target, creates a job,
// sends a document from a file with progress events, reads the printer's
// attributes (a response over several packets), opens the status channel
// for a GetEvent stream and cancels the job; a write call-out that fails
// ends a second document with an error on both sides. A second run
// creates a precise job, reads its attributes and a medium's margins,
// cancels the job while a document runs (the cancel goes after the
// Abort's answer) and stops the printer. Both controllers
// count no host fault, every OBEX packet of both captures decodes in
// tshark with none malformed, and the SOAP bodies in them pass xmllint.
// A third run fetches referenced objects: the sender's server starts
// with a document that references objects, the printer finds it by SDP
// (Basic Printing profile) and reads parts of an object by offset and
// count; names with a path and objects of no current document are refused.
// A printer that demands a password prints for a sender that also
// challenges it only once its application answers with the right
// password, and for the printing sender that answers the challenge; a
// sender that challenges the printer on the status channel as well gets
// that channel's answer there; no log and no capture holds a password in
// any encoding.
#include <gtest/gtest.h>

#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>
#include <sstream>
#include <string>

#include "trace/testing/obex_agreement_util.h"
#include "trace/testing/tshark_test_util.h"
#include "two_peers.h"
#include "platform/testing/oracle_test_util.h"

namespace {

std::string read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The password's forms that a log line or a capture could hold it in.
std::vector<std::string> encodings_of(const std::string& secret) {
  std::string le, be, hex_lo, hex_up, hex_colon, hex_space;
  char b[4];
  for (unsigned char c : secret) {
    le += char(c), le += '\0';
    be += '\0', be += char(c);
    std::snprintf(b, sizeof b, "%02x", c);
    hex_lo += b, hex_colon += std::string(hex_colon.empty() ? "" : ":") + b,
        hex_space += std::string(hex_space.empty() ? "" : " ") + b;
    std::snprintf(b, sizeof b, "%02X", c);
    hex_up += b;
  }
  return {secret, le, be, hex_lo, hex_up, hex_colon, hex_space};
}

class PeerBppE2e : public kvl_peer::CapturedPeers {
 protected:
  // The printer's answers were logged, as stars, and no log, capture or
  // decoded capture holds any of the passwords in any of their forms.
  void expect_no_password(const std::vector<std::string>& secrets) {
    const std::string log_b = read_all(root_.path() + "/b/b.log");
    EXPECT_NE(std::string::npos, log_b.find("BPP_Password(): password [****], userid [****]"));
    std::vector<std::pair<std::string, std::string>> texts;
    for (const char* f : {"/a/a.log", "/a/a.err", "/b/b.log", "/b/b.err", "/a.btsnoop", "/b.btsnoop"})
      texts.emplace_back(f, read_all(root_.path() + f));
    for (int i : {0, 1}) {
      const std::string decode = kvl::test::decode_as_options({"btrfcomm.dlci==14,obex", "btrfcomm.dlci==16,obex"});
      texts.emplace_back(cap(i) + " decoded",
                         kvl::test::run("tshark -r '" + cap(i) + "' " + decode + " -V -x 2>/dev/null"));
    }
    for (const auto& [name, text] : texts) {
      EXPECT_GT(text.size(), 1000u) << name << " holds next to nothing";
      for (const std::string& secret : secrets)
        for (const std::string& form : encodings_of(secret))
          EXPECT_EQ(std::string::npos, text.find(form)) << name << " holds a password";
    }
  }

  // The OBEX client connects to the printer's job channel with the Direct
  // Printing Target, answers the printer's challenge with the password and
  // challenges it back; the printer's application was asked and the
  // connection made. *hc gets the client's handle.
  void connect_job(const std::string& password, std::string* hc) {
    ASSERT_TRUE(a_->Ok("obx_connect " + kAddrB + " rfc 7 target " + kJobTarget + " auth " + password + " chal", hc))
        << diag();
    const std::string rsp = ev(a_.get(), "obx_cl " + *hc + " connect_rsp");
    ASSERT_EQ("obx_cl " + *hc + " connect_rsp 0x20", rsp.substr(0, rsp.rfind(' '))) << diag();
    EXPECT_NE("", ev(b_.get(), "bpp pr 1 1 auth")) << diag();
    EXPECT_EQ("bpp pr 1 1 con " + kAddrA, ev(b_.get(), "bpp pr 1 1 con")) << diag();
  }
  // The client's Put of doc.bin (doc) on the job channel is printed whole,
  // as the printer's n-th document.
  void put_printed(const std::string& hc, const std::string& doc, int n) {
    ASSERT_TRUE(a_->Ok("obx_put " + hc + " doc.bin")) << diag();
    EXPECT_EQ("obx_put_done " + hc + " 0x20 " + std::to_string(doc.size()), ev(a_.get(), "obx_put_done " + hc))
        << diag();
    EXPECT_NE("", ev(b_.get(), "bpp pr 1 1 progress push 0")) << diag();
    EXPECT_EQ("bpp pr 1 1 doc_cmpl 0", ev(b_.get(), "bpp pr 1 1 doc_cmpl")) << diag();
    EXPECT_EQ(doc, read_all(root_.path() + "/b/data/bpp/pr/doc" + std::to_string(n) + ".bin"));
  }
  static inline const std::string kJobTarget = "0000111800001000800000805f9b34fb";

  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartConnectable()); }
  // KVL_BPP_KEEP=dir keeps both daemons' logs and captures there.
  void TearDown() override {
    if (const char* keep = getenv("KVL_BPP_KEEP"))
      kvl::test::run("cp " + root_.path() + "/a/a.log '" + keep + "/a.log'; cp " + root_.path() + "/b/b.log '" +
                     keep + "/b.log'; cp " + root_.path() + "/a.btsnoop " + root_.path() + "/b.btsnoop '" + keep + "'");
    kvl_peer::CapturedPeers::TearDown();
  }
  std::string make_doc(const std::string& name, size_t n) {
    std::string d = root_.path() + "/a/data/bpp/snd";
    kvl::test::run("mkdir -p '" + d + "'");
    std::string data(n, '\0');
    for (size_t i = 0; i < n; ++i) data[i] = char('a' + (i * 7 + (i >> 8)) % 26);
    std::ofstream(d + "/" + name, std::ios::binary) << data;
    return data;
  }
  std::string ev(kvl_peer::StackPeer* p, const std::string& prefix, int secs = 60) {
    return p->WaitEvent(prefix, std::chrono::seconds(secs));
  }
  // The printer starts; the sender finds the job channel by SDP and
  // connects with the Direct Printing Target.
  void connect() {
    ASSERT_TRUE(b_->Ok("bpp_pr_start 7 8")) << diag();
    EXPECT_EQ("bpp pr 1 1 start 1", ev(b_.get(), "bpp pr 1 1 start")) << diag();
    ASSERT_TRUE(a_->Ok("bpp_snd_start " + kAddrB)) << diag();
    EXPECT_EQ("bpp snd 4 1 start 0", ev(a_.get(), "bpp snd 4 1 start")) << diag();
    EXPECT_EQ("bpp snd 4 1 con " + kAddrB, ev(a_.get(), "bpp snd 4 1 con")) << diag();
    EXPECT_EQ("bpp pr 1 1 con " + kAddrA, ev(b_.get(), "bpp pr 1 1 con")) << diag();
  }
  // Stops both daemons (their controllers count no host fault), then
  // reads both captures: at least min OBEX packets, none malformed, each
  // read by our decoder as tshark reads it.
  void check_capture(size_t min) {
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  StopCounted();
  const std::vector<std::string> rules = {"btrfcomm.dlci==14,obex", "btrfcomm.dlci==16,obex"};
  const std::string decode = kvl::test::decode_as_options(rules);
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    std::string f = kvl::test::run("tshark -r '" + cap(i) + "' " + decode + " -Y obex -T fields -e frame.number 2>/dev/null");
    size_t n = 0;
    for (const std::string& l : kvl::test::split(f, '\n'))
      if (!l.empty()) ++n;
    EXPECT_GE(n, min);
    EXPECT_EQ("", kvl::test::capture_faults(cap(i), rules));
    // Our OBEX decoder reads every packet as tshark does.
    EXPECT_GE(kvl::test::expect_obex_agrees(cap(i), decode, {14, 16}).packets, min);
  }
  }
};

TEST_F(PeerBppE2e, JobDocumentAttributesEventsCancel) {
  if (const char* level = getenv("KVL_BPP_TRACE")) {
    for (kvl_peer::StackPeer* p : {a_.get(), b_.get()}) {
      ASSERT_TRUE(p->Ok(std::string("bpp_trace ") + level));
      ASSERT_TRUE(p->Ok(std::string("obx_trace ") + level));
    }
  }
  const std::string doc = make_doc("doc.txt", 20000);
  ASSERT_NO_FATAL_FAILURE(connect());

  // CreateJob: the attributes in their order, Copies whole, spaces as underscores.
  ASSERT_TRUE(a_->Ok("bpp_create_job my job")) << diag();
  EXPECT_EQ("bpp pr 1 1 create_job 27=300 28=1 34=1 24=my_job 25=kvl 26=text/plain",
            ev(b_.get(), "bpp pr 1 1 create_job"))
      << diag();
  EXPECT_EQ("bpp snd 4 1 create_job 1 0", ev(a_.get(), "bpp snd 4 1 create_job")) << diag();

  // A document of three packets from the file, a progress event each.
  ASSERT_TRUE(a_->Ok("bpp_send_doc 1 doc.txt text/plain")) << diag();
  ASSERT_EQ("bpp pr 1 1 op_fail push 1 text/plain doc.txt", ev(b_.get(), "bpp pr 1 1 op_fail push", 20)) << diag();
  EXPECT_EQ("bpp snd 4 1 doc_cmpl 0", ev(a_.get(), "bpp snd 4 1 doc_cmpl")) << diag();
  EXPECT_EQ("bpp pr 1 1 doc_cmpl 0", ev(b_.get(), "bpp pr 1 1 doc_cmpl")) << diag();
  EXPECT_EQ(doc, read_all(root_.path() + "/b/data/bpp/pr/doc1.bin"));
  size_t sent = 0;
  for (std::string p; !(p = ev(a_.get(), "bpp snd 4 1 progress", 1)).empty();) {
    sent += std::stoul(kvl_peer::word(p, 5));
    EXPECT_EQ("20000", kvl_peer::word(p, 6));
  }
  EXPECT_EQ(20000u, sent);

  // GetPrinterAttributes: a response over several packets, read into the store.
  ASSERT_TRUE(a_->Ok("bpp_get_pr_attrs 0x7ffff0")) << diag();
  EXPECT_NE("", ev(b_.get(), "bpp pr 1 1 get_pr_attr 1 2 3 4 5")) << diag();
  EXPECT_EQ("bpp snd 4 1 get_pr_attr kvl printer|lab|operator formats 500 media 2 copies 300",
            ev(a_.get(), "bpp snd 4 1 get_pr_attr"))
      << diag();

  // The status channel and its GetEvent stream: two messages.
  ASSERT_TRUE(a_->Ok("bpp_sts_connect")) << diag();
  EXPECT_EQ("bpp snd 4 2 con " + kAddrB, ev(a_.get(), "bpp snd 4 2 con")) << diag();
  ASSERT_TRUE(a_->Ok("bpp_get_event 1")) << diag();
  EXPECT_EQ("bpp pr 1 2 get_event 1", ev(b_.get(), "bpp pr 1 2 get_event")) << diag();
  EXPECT_EQ("bpp snd 4 2 get_event 1 1 2", ev(a_.get(), "bpp snd 4 2 get_event")) << diag();
  // Asking again for the job while its stream is open changes nothing;
  // another job's request is refused as busy, once.
  ASSERT_TRUE(a_->Ok("bpp_get_event 1")) << diag();
  ASSERT_TRUE(a_->Ok("bpp_get_event 2")) << diag();
  EXPECT_EQ("bpp snd 4 2 op_fail 2", ev(a_.get(), "bpp snd 4 2 op_fail")) << diag();
  EXPECT_EQ("", a_->WaitEvent("bpp snd 4 2 op_fail", std::chrono::milliseconds(200))) << diag();
  ASSERT_TRUE(b_->Ok("bpp_pr_event 1 4")) << diag();
  EXPECT_EQ("bpp snd 4 2 get_event 1 4 2", ev(a_.get(), "bpp snd 4 2 get_event")) << diag();

  // CancelJob on the job channel.
  ASSERT_TRUE(a_->Ok("bpp_cancel_job 1 1")) << diag();
  EXPECT_EQ("bpp pr 1 1 cancel_job 1", ev(b_.get(), "bpp pr 1 1 cancel_job")) << diag();
  EXPECT_EQ("bpp snd 4 1 cancel_job 1 0", ev(a_.get(), "bpp snd 4 1 cancel_job")) << diag();

  // A write that fails on the printer ends the document with an error.
  ASSERT_TRUE(b_->Ok("bpp_pr_fail_write 1")) << diag();
  ASSERT_TRUE(a_->Ok("bpp_send_doc 1 doc.txt text/plain")) << diag();
  EXPECT_EQ("bpp pr 1 1 doc_cmpl 1", ev(b_.get(), "bpp pr 1 1 doc_cmpl")) << diag();
  EXPECT_EQ("bpp snd 4 1 doc_cmpl 1", ev(a_.get(), "bpp snd 4 1 doc_cmpl")) << diag();

  ASSERT_TRUE(a_->Ok("bpp_snd_stop")) << diag();
  EXPECT_EQ("bpp snd 4 1 close", ev(a_.get(), "bpp snd 4 1 close")) << diag();
  EXPECT_EQ("bpp pr 1 1 close", ev(b_.get(), "bpp pr 1 1 close")) << diag();

  ASSERT_NO_FATAL_FAILURE(check_capture(20));
  if (IsSkipped()) return;
  const std::string decode = "-d btrfcomm.dlci==14,obex -d btrfcomm.dlci==16,obex";
  // The SOAP envelopes in b's capture, each direction's Body bytes joined
  // in order, pass xmllint.
  if (!kvl::test::have_tool("xmllint")) GTEST_SKIP() << "xmllint missing";
  std::map<std::string, std::string> stream;
  for (const std::string& l : kvl::test::split(
           kvl::test::run("tshark -r '" + cap(1) + "' " + decode +
                          " -Y obex.header.value.byte_sequence -T fields -e bthci_acl.src.bd_addr"
                          " -e obex.header.value.byte_sequence 2>/dev/null"),
           '\n')) {
    std::vector<std::string> f = kvl::test::split(l, '\t');
    if (f.size() < 2) continue;
    for (const std::string& hex : kvl::test::split(f[1], ',')) {
      std::string bytes;
      for (size_t k = 0; k + 1 < hex.size() && isxdigit((unsigned char)hex[k]) && isxdigit((unsigned char)hex[k + 1]); k += 2)
        bytes += char(std::strtoul(hex.substr(k, 2).c_str(), nullptr, 16));
      stream[f[0]] += bytes;
    }
  }
  size_t envelopes = 0;
  for (const auto& [src, text] : stream) {
    for (size_t at = text.find("<s:Envelope"); at != std::string::npos; at = text.find("<s:Envelope", at + 1)) {
      size_t end = text.find("</s:Envelope>", at);
      ASSERT_NE(std::string::npos, end) << src;
      std::string f = root_.path() + "/soap" + std::to_string(envelopes++) + ".xml";
      std::ofstream(f) << text.substr(at, end + 13 - at);
      EXPECT_EQ(0, std::system(("xmllint --noout '" + f + "'").c_str())) << text.substr(at, end + 13 - at);
    }
  }
  EXPECT_EQ(9u, envelopes);  // four requests; five answers (GetEvent two)
}

TEST_F(PeerBppE2e, ReferencedObjectsByOffsetAndCount) {
  const std::string obj = make_doc("ref.txt", 20000);
  make_doc("page.txt", 300);
  ASSERT_TRUE(b_->Ok("bpp_pr_start 7 8")) << diag();
  EXPECT_EQ("bpp pr 1 1 start 1", ev(b_.get(), "bpp pr 1 1 start")) << diag();
  ASSERT_TRUE(a_->Ok("bpp_snd_start " + kAddrB)) << diag();
  EXPECT_EQ("bpp snd 4 1 con " + kAddrB, ev(a_.get(), "bpp snd 4 1 con")) << diag();
  EXPECT_EQ("bpp pr 1 1 con " + kAddrA, ev(b_.get(), "bpp pr 1 1 con")) << diag();

  // A document that references objects starts the sender's object server.
  ASSERT_TRUE(a_->Ok("bpp_send_doc 0 page.txt text/plain ref")) << diag();
  EXPECT_EQ("bpp snd 1 3 start 0", ev(a_.get(), "bpp snd 1 3 start")) << diag();
  EXPECT_EQ("bpp pr 1 1 doc_cmpl 0", ev(b_.get(), "bpp pr 1 1 doc_cmpl")) << diag();
  // Its record: found by class, with the 16-byte service name.
  ASSERT_TRUE(b_->Ok("sdp_search " + kAddrA + " 0x1120 attr")) << diag();
  std::string sdp = ev(b_.get(), "sdp_done");
  EXPECT_EQ("sdp_done 0x0000 1 ", sdp.substr(0, 18)) << sdp;
  EXPECT_NE(std::string::npos, sdp.find("names=16")) << sdp;
  const size_t at = sdp.find("scn=");
  ASSERT_NE(std::string::npos, at) << sdp;
  const int scn = std::atoi(sdp.c_str() + at + 4);
  ASSERT_GT(scn, 0) << sdp;

  ASSERT_TRUE(b_->Ok("bpp_ref_connect 1")) << diag();
  EXPECT_EQ("bpp pr 1 3 con " + kAddrA, ev(b_.get(), "bpp pr 1 3 con")) << diag();
  struct Fetch {
    std::string args, asked, code, data;
  };
  const Fetch fetches[] = {
      {"part.bin ref.txt 1000 2000 size", "ref.txt 1000 2000", "0x20", obj.substr(1000, 2000)},
      {"whole.bin ref.txt 0 0", "ref.txt 0 0", "0x20", obj},           // several packets
      {"tail.bin ref.txt 19000 5000", "ref.txt 19000 5000", "0x20", obj.substr(19000)},
      {"none.bin ref.txt 30000 10", "ref.txt 30000 10", "0x20", ""},  // beyond the end: Length 0
      {"gone.bin missing.txt 0 0", "missing.txt 0 0", "0x44", ""},
      {"up.bin ../b/x 0 0", "", "0x43", ""},                           // names with a path never reach the sender
      {"dot.bin .hidden 0 0", "", "0x43", ""},
  };
  for (const Fetch& f : fetches) {
    SCOPED_TRACE(f.args);
    ASSERT_TRUE(b_->Ok("bpp_ref_get 1 " + f.args)) << diag();
    EXPECT_EQ("bpp pr 1 3 ref_obj_cmpl " + f.code, ev(b_.get(), "bpp pr 1 3 ref_obj_cmpl")) << diag();
    EXPECT_EQ(f.asked.empty() ? "" : "bpp snd 1 3 get_ref_obj " + f.asked, ev(a_.get(), "bpp snd 1 3 get_ref_obj", 1));
    if (f.code == "0x20") {
      EXPECT_EQ(f.data, read_all(root_.path() + "/b/data/bpp/pr/" + kvl_peer::word(f.args, 0)));
    }
  }
  // An abort of a fetch; the channel stays usable.
  ASSERT_TRUE(b_->Ok("bpp_ref_get 1 cut.bin ref.txt 0 0")) << diag();
  ASSERT_TRUE(b_->Ok("bpp_ref_abort 1")) << diag();
  EXPECT_EQ("bpp pr 1 3 abort", ev(b_.get(), "bpp pr 1 3 abort")) << diag();
  ev(b_.get(), "bpp pr 1 3 ref_obj_cmpl", 1);  // when the fetch ended before the abort
  ev(a_.get(), "bpp snd 1 3 get_ref_obj", 1);
  ASSERT_TRUE(b_->Ok("bpp_ref_get 1 again.bin ref.txt 100 10")) << diag();
  EXPECT_EQ("bpp pr 1 3 ref_obj_cmpl 0x20", ev(b_.get(), "bpp pr 1 3 ref_obj_cmpl")) << diag();
  EXPECT_EQ("bpp snd 1 3 get_ref_obj ref.txt 100 10", ev(a_.get(), "bpp snd 1 3 get_ref_obj")) << diag();
  EXPECT_EQ(obj.substr(100, 10), read_all(root_.path() + "/b/data/bpp/pr/again.bin"));
  // A document that references nothing: the server serves no object for it.
  ASSERT_TRUE(a_->Ok("bpp_send_doc 0 page.txt text/plain")) << diag();
  EXPECT_EQ("bpp pr 1 1 doc_cmpl 0", ev(b_.get(), "bpp pr 1 1 doc_cmpl")) << diag();
  ASSERT_TRUE(b_->Ok("bpp_ref_get 1 late.bin ref.txt 0 0")) << diag();
  EXPECT_EQ("bpp pr 1 3 ref_obj_cmpl 0x43", ev(b_.get(), "bpp pr 1 3 ref_obj_cmpl")) << diag();
  // The object channel closes: the sender's documents are complete.
  ASSERT_TRUE(b_->Ok("bpp_ref_disconnect 1")) << diag();
  EXPECT_EQ("bpp pr 1 3 close", ev(b_.get(), "bpp pr 1 3 close")) << diag();
  EXPECT_EQ("bpp snd 1 3 doc_cmpl 0", ev(a_.get(), "bpp snd 1 3 doc_cmpl")) << diag();
  ASSERT_TRUE(a_->Ok("bpp_snd_stop")) << diag();
  EXPECT_EQ("bpp snd 4 1 close", ev(a_.get(), "bpp snd 4 1 close")) << diag();

  StopCounted();
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  // The object server is on the side that opened the multiplexer: its DLCI has the direction bit.
  const unsigned ref_dlci = unsigned(2 * scn + 1);
  const std::vector<std::string> rules = {"btrfcomm.dlci==14,obex", "btrfcomm.dlci==" + std::to_string(ref_dlci) + ",obex"};
  const std::string decode = kvl::test::decode_as_options(rules);
  std::string lengths;
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    EXPECT_EQ("", kvl::test::capture_faults(cap(i), rules));
    EXPECT_GE(kvl::test::expect_obex_agrees(cap(i), decode, {14u, ref_dlci}).packets, 20u);
    if (i == 0) lengths = kvl::test::run("tshark -r '" + cap(i) + "' " + decode + " -Y obex.length -T fields -e obex.length 2>/dev/null");
  }
  // The Length of each answer: the part asked for, cut at the end; 0 beyond it.
  EXPECT_EQ("2000\n20000\n1000\n0\n", lengths.substr(0, 18));
  // The object server's record (class 0x1120) names the Basic Printing
  // profile (0x1122), not its own class.
  std::string profiles = kvl::test::run("tshark -r '" + cap(0) +
                                        "' -Y 'btsdp.pdu == 0x07 && btsdp.data_element.value.uuid_16 == 0x1120' -V "
                                        "2>/dev/null | grep 'Profile Descriptor List (0x9), value'");
  EXPECT_NE(std::string::npos, profiles.find("value = Basic Printing 1.0")) << profiles;
  EXPECT_EQ(std::string::npos, profiles.find("Referenced")) << profiles;
}

// A precise job, its attributes and the margins of a medium; a CancelJob
// while a document runs goes after the printer's Abort response; the
// printer's stop closes the sender's channel.
TEST_F(PeerBppE2e, PreciseJobAttributesMarginsCancelDuringDocumentStop) {
  make_doc("big.txt", 60000);
  ASSERT_NO_FATAL_FAILURE(connect());

  ASSERT_TRUE(a_->Ok("bpp_create_precise_job precise one")) << diag();
  EXPECT_EQ("bpp pr 1 1 create_prec_job 27=300 28=1 34=1 24=precise_one 25=kvl 26=text/plain 31=iso_a4_210x297mm",
            ev(b_.get(), "bpp pr 1 1 create_prec_job"))
      << diag();
  EXPECT_EQ("bpp snd 4 1 create_prec_job 1 0", ev(a_.get(), "bpp snd 4 1 create_prec_job")) << diag();

  // Every job attribute asked for by name; the answer read whole.
  ASSERT_TRUE(a_->Ok("bpp_get_job_attrs 0x3f0 1")) << diag();
  EXPECT_EQ("bpp pr 1 1 get_job_attr 1 20 21 22 23 24 25", ev(b_.get(), "bpp pr 1 1 get_job_attr")) << diag();
  EXPECT_EQ("bpp snd 4 1 get_job_attr 1 state 1 sheets 3 ahead 0 my job|kvl 0",
            ev(a_.get(), "bpp snd 4 1 get_job_attr"))
      << diag();

  ASSERT_TRUE(a_->Ok("bpp_get_margins iso_a4_210x297mm 1")) << diag();
  EXPECT_NE("", ev(b_.get(), "bpp pr 1 1 get_margin 31=iso_a4_210x297mm")) << diag();
  EXPECT_EQ("bpp snd 4 1 get_margin 5.0 5.0 7.5 7.5|0", ev(a_.get(), "bpp snd 4 1 get_margin")) << diag();

  // CancelJob during a document: the document is aborted first, the
  // cancel goes once the Abort is answered.
  ASSERT_TRUE(a_->Ok("bpp_send_doc 1 big.txt text/plain")) << diag();
  EXPECT_NE("", ev(a_.get(), "bpp snd 4 1 progress")) << diag();
  ASSERT_TRUE(a_->Ok("bpp_cancel_job 1 1")) << diag();
  EXPECT_EQ("bpp snd 4 1 abort big.txt", ev(a_.get(), "bpp snd 4 1 abort")) << diag();
  EXPECT_NE("", ev(b_.get(), "bpp pr 1 1 abort")) << diag();
  EXPECT_EQ("bpp pr 1 1 cancel_job 1", ev(b_.get(), "bpp pr 1 1 cancel_job")) << diag();
  EXPECT_EQ("bpp snd 4 1 cancel_job 1 0", ev(a_.get(), "bpp snd 4 1 cancel_job")) << diag();
  EXPECT_EQ("", ev(a_.get(), "bpp snd 4 1 doc_cmpl 0", 1)) << diag();
  std::vector<std::string> order;
  for (const std::string& e : b_->Events())
    if (e.rfind("bpp pr 1 1 abort", 0) == 0 || e.rfind("bpp pr 1 1 cancel_job", 0) == 0) order.push_back(e.substr(11, 5));
  EXPECT_EQ((std::vector<std::string>{"abort", "cance"}), order);

  // The printer stops: the sender's job channel closes.
  ASSERT_TRUE(b_->Ok("bpp_pr_stop")) << diag();
  EXPECT_EQ("bpp snd 4 1 close", ev(a_.get(), "bpp snd 4 1 close")) << diag();
  EXPECT_EQ("bpp pr 1 1 close", ev(b_.get(), "bpp pr 1 1 close")) << diag();
  ASSERT_TRUE(a_->Ok("bpp_snd_stop")) << diag();
  ASSERT_NO_FATAL_FAILURE(check_capture(12));
}

// A SetPath on the job channel (a plain OBEX client with the printer's
// Target): refused with Forbidden, and the connection stays for what
// follows.
TEST_F(PeerBppE2e, SetPathToThePrinterIsRefusedAndTheConnectionStays) {
  ASSERT_TRUE(b_->Ok("bpp_pr_start 7 8")) << diag();
  EXPECT_EQ("bpp pr 1 1 start 1", ev(b_.get(), "bpp pr 1 1 start")) << diag();
  std::string hc;
  ASSERT_TRUE(a_->Ok("obx_connect " + kAddrB + " rfc 7 target " + kJobTarget, &hc)) << diag();
  const std::string rsp = ev(a_.get(), "obx_cl " + hc + " connect_rsp");
  EXPECT_EQ("obx_cl " + hc + " connect_rsp 0x20", rsp.substr(0, rsp.rfind(' '))) << diag();
  EXPECT_EQ("bpp pr 1 1 con " + kAddrA, ev(b_.get(), "bpp pr 1 1 con")) << diag();
  ASSERT_TRUE(a_->Ok("obx_setpath " + hc + " 0 sub")) << diag();
  EXPECT_EQ("obx_cl " + hc + " setpath_rsp 0x43", ev(a_.get(), "obx_cl " + hc + " setpath_rsp")) << diag();
  ASSERT_TRUE(a_->Ok("obx_disconnect " + hc)) << diag();
  EXPECT_EQ("obx_cl " + hc + " disconnect_rsp 0x20", ev(a_.get(), "obx_cl " + hc + " disconnect_rsp")) << diag();
  check_capture(4);
}

TEST_F(PeerBppE2e, APasswordProtectedPrinterPrintsOnlyForTheRightPassword) {
  const std::string kPassword = "Pr1nt-S3cret", kWrong = "Wr0ng-S3cret";
  for (kvl_peer::StackPeer* p : {a_.get(), b_.get()}) {
    ASSERT_TRUE(p->Ok("bpp_trace 5")) << diag();
    ASSERT_TRUE(p->Ok("obx_trace 5")) << diag();
  }
  const std::string doc = make_doc("doc.txt", 20000);
  kvl::test::run("mkdir -p '" + root_.path() + "/a/data/obex/cl'");
  std::ofstream(root_.path() + "/a/data/obex/cl/doc.bin", std::ios::binary) << doc;

  // The printer's application answers with a wrong password: the sender,
  // challenged again each time, is refused and nothing is printed.
  ASSERT_TRUE(b_->Ok("bpp_pr_password " + kWrong)) << diag();
  ASSERT_TRUE(b_->Ok("bpp_pr_start 7 8")) << diag();
  EXPECT_EQ("bpp pr 1 1 start 1", ev(b_.get(), "bpp pr 1 1 start")) << diag();
  std::string hc;
  ASSERT_TRUE(a_->Ok("obx_connect " + kAddrB + " rfc 7 target " + kJobTarget + " auth " + kPassword + " chal", &hc))
      << diag();
  EXPECT_EQ("obx_cl " + hc + " close 0x00", ev(a_.get(), "obx_cl " + hc + " close")) << diag();
  EXPECT_TRUE(ev(a_.get(), "obx_cl " + hc + " connect_rsp 0x20", 1).empty()) << diag();
  EXPECT_EQ("bpp pr 1 1 close", ev(b_.get(), "bpp pr 1 1 close")) << diag();
  size_t asked = 0;
  for (const std::string& e : b_->Events()) {
    if (e.rfind("bpp pr 1 1 auth", 0) == 0) ++asked;
    EXPECT_NE(0u, e.rfind("bpp pr 1 1 con", 0)) << "connected with a wrong password";
  }
  EXPECT_GE(asked, 1u) << "the application was asked";

  // With the right one the sender's own challenge is answered too, and
  // its document is printed whole.
  ASSERT_TRUE(b_->Ok("bpp_pr_password " + kPassword)) << diag();
  ASSERT_NO_FATAL_FAILURE(connect_job(kPassword, &hc));
  ASSERT_NO_FATAL_FAILURE(put_printed(hc, doc, 1));
  ASSERT_TRUE(a_->Ok("obx_disconnect " + hc)) << diag();
  EXPECT_EQ("obx_cl " + hc + " close 0x00", ev(a_.get(), "obx_cl " + hc + " close")) << diag();
  EXPECT_EQ("bpp pr 1 1 close", ev(b_.get(), "bpp pr 1 1 close")) << diag();

  // The printing sender answers the printer's challenge and prints.
  ASSERT_TRUE(a_->Ok("bpp_snd_password " + kPassword)) << diag();
  ASSERT_TRUE(a_->Ok("bpp_snd_start " + kAddrB)) << diag();
  EXPECT_EQ("bpp snd 4 1 auth", ev(a_.get(), "bpp snd 4 1 auth")) << diag();
  EXPECT_EQ("bpp snd 4 1 con " + kAddrB, ev(a_.get(), "bpp snd 4 1 con")) << diag();
  EXPECT_EQ("bpp pr 1 1 con " + kAddrA, ev(b_.get(), "bpp pr 1 1 con")) << diag();
  ASSERT_TRUE(a_->Ok("bpp_send_doc 0 doc.txt text/plain")) << diag();
  EXPECT_EQ("bpp snd 4 1 doc_cmpl 0", ev(a_.get(), "bpp snd 4 1 doc_cmpl")) << diag();
  EXPECT_EQ("bpp pr 1 1 doc_cmpl 0", ev(b_.get(), "bpp pr 1 1 doc_cmpl")) << diag();
  EXPECT_EQ(doc, read_all(root_.path() + "/b/data/bpp/pr/doc2.bin"));
  ASSERT_TRUE(a_->Ok("bpp_snd_stop")) << diag();
  EXPECT_EQ("bpp snd 4 1 close", ev(a_.get(), "bpp snd 4 1 close")) << diag();
  EXPECT_EQ("bpp pr 1 1 close", ev(b_.get(), "bpp pr 1 1 close")) << diag();

  ASSERT_NO_FATAL_FAILURE(check_capture(12));
  if (IsSkipped()) return;
  expect_no_password({kPassword, kWrong});
}

// A sender that authenticates the printer on both channels: the printer
// challenges it on the job channel and it challenges the printer there
// and again on the status channel, whose server demands nothing itself.
// Each challenge is put to the printer's application, whose answer goes
// to the channel that asked: the status Connect is answered with the
// right digest at once, and the document sent on the job channel
// meanwhile is printed whole.
TEST_F(PeerBppE2e, ASenderThatAuthenticatesThePrinterOnBothChannels) {
  const std::string kPassword = "Pr1nt-S3cret";
  for (kvl_peer::StackPeer* p : {a_.get(), b_.get()}) ASSERT_TRUE(p->Ok("bpp_trace 5")) << diag();
  const std::string doc = make_doc("doc.txt", 20000);
  kvl::test::run("mkdir -p '" + root_.path() + "/a/data/obex/cl'");
  std::ofstream(root_.path() + "/a/data/obex/cl/doc.bin", std::ios::binary) << doc;
  const std::string sts_target = "0000112300001000800000805f9b34fb";
  ASSERT_TRUE(b_->Ok("bpp_pr_password " + kPassword)) << diag();
  ASSERT_TRUE(b_->Ok("bpp_pr_start 7 8")) << diag();
  EXPECT_EQ("bpp pr 1 1 start 1", ev(b_.get(), "bpp pr 1 1 start")) << diag();
  std::string hj, hs;
  ASSERT_NO_FATAL_FAILURE(connect_job(kPassword, &hj));

  ASSERT_TRUE(a_->Ok("obx_connect " + kAddrB + " rfc 8 target " + sts_target + " auth " + kPassword + " own_chal", &hs))
      << diag();
  EXPECT_EQ("bpp pr 1 2 auth 0 0", ev(b_.get(), "bpp pr 1 2 auth")) << diag();
  const std::string rsp = ev(a_.get(), "obx_cl " + hs + " connect_rsp");
  EXPECT_EQ("obx_cl " + hs + " connect_rsp 0x20", rsp.substr(0, rsp.rfind(' '))) << diag();
  EXPECT_EQ("bpp pr 1 2 con " + kAddrA, ev(b_.get(), "bpp pr 1 2 con")) << diag();
  for (const std::string& e : a_->Events()) EXPECT_NE(0u, e.rfind("obx_cl " + hs + " close", 0)) << diag();

  ASSERT_NO_FATAL_FAILURE(put_printed(hj, doc, 1));
  ASSERT_TRUE(a_->Ok("obx_disconnect " + hs)) << diag();
  EXPECT_EQ("obx_cl " + hs + " close 0x00", ev(a_.get(), "obx_cl " + hs + " close")) << diag();
  EXPECT_EQ("bpp pr 1 2 close", ev(b_.get(), "bpp pr 1 2 close")) << diag();
  ASSERT_TRUE(a_->Ok("obx_disconnect " + hj)) << diag();
  EXPECT_EQ("obx_cl " + hj + " close 0x00", ev(a_.get(), "obx_cl " + hj + " close")) << diag();
  EXPECT_EQ("bpp pr 1 1 close", ev(b_.get(), "bpp pr 1 1 close")) << diag();

  ASSERT_NO_FATAL_FAILURE(check_capture(10));
  if (IsSkipped()) return;
  expect_no_password({kPassword});
}

}  // namespace
