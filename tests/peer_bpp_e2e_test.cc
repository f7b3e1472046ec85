// Printing between two whole stacks, each a kvl_stack_peer on its own
// simulated controller of one air: B runs a printer, A a sender that finds
// the job channel by SDP and connects with its Target, creates a job,
// sends a document from a file with progress events, reads the printer's
// attributes (a response over several packets), opens the status channel
// for a GetEvent stream and cancels the job; a write call-out that fails
// ends a second document with an error on both sides. Both controllers
// count no host fault, every OBEX packet of both captures decodes in
// tshark with none malformed, and the SOAP bodies in them pass xmllint.
#include <gtest/gtest.h>

#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <vector>
#include <sstream>
#include <string>

#include "trace/obex_agreement_util.h"
#include "trace/tshark_test_util.h"
#include "two_peers.h"

namespace {

std::string read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class PeerBppE2e : public kvl_peer::CapturedPeers {
 protected:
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
};

TEST_F(PeerBppE2e, JobDocumentAttributesEventsCancel) {
  if (const char* level = getenv("KVL_BPP_TRACE")) {
    for (kvl_peer::StackPeer* p : {a_.get(), b_.get()}) {
      ASSERT_TRUE(p->Ok(std::string("bpp_trace ") + level));
      ASSERT_TRUE(p->Ok(std::string("obx_trace ") + level));
    }
  }
  const std::string doc = make_doc("doc.txt", 20000);
  ASSERT_TRUE(b_->Ok("bpp_pr_start 7 8")) << diag();
  EXPECT_EQ("bpp pr 1 1 start 1", ev(b_.get(), "bpp pr 1 1 start")) << diag();

  // The job channel: found by SDP, connected with the Direct Printing Target.
  ASSERT_TRUE(a_->Ok("bpp_snd_start " + kAddrB)) << diag();
  EXPECT_EQ("bpp snd 4 1 start 0", ev(a_.get(), "bpp snd 4 1 start")) << diag();
  EXPECT_EQ("bpp snd 4 1 con " + kAddrB, ev(a_.get(), "bpp snd 4 1 con")) << diag();
  EXPECT_EQ("bpp pr 1 1 con " + kAddrA, ev(b_.get(), "bpp pr 1 1 con")) << diag();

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

  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  StopCounted();
  const std::string decode = "-d btrfcomm.dlci==14,obex -d btrfcomm.dlci==16,obex";
  for (int i : {0, 1}) {
    SCOPED_TRACE(cap(i));
    std::string f = kvl::test::run("tshark -r '" + cap(i) + "' " + decode + " -Y obex -T fields -e frame.number 2>/dev/null");
    size_t n = 0;
    for (const std::string& l : kvl::test::split(f, '\n'))
      if (!l.empty()) ++n;
    EXPECT_GE(n, 20u);
    EXPECT_EQ("", kvl::test::run("tshark -r '" + cap(i) + "' " + decode +
                                 " -Y _ws.malformed -T fields -e frame.number -e _ws.col.Info 2>/dev/null"));
    // Our OBEX decoder reads every packet as tshark does.
    EXPECT_GE(kvl::test::expect_obex_agrees(cap(i), decode, {14, 16}).packets, 20u);
  }
  // The SOAP envelopes in b's capture, each direction's Body bytes joined
  // in order, pass xmllint.
  if (std::system("command -v xmllint >/dev/null 2>&1") != 0) GTEST_SKIP() << "xmllint missing";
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

}  // namespace
