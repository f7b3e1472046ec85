// The printing client glue in kvld, driven as the framework's printing
// service drives it over the client interface (this test), against the
// printing engine's printer and an object push server on a second whole
// stack. The framework enables the client, reads b's capabilities (the
// printing attributes and their texts arrive in the bulk encoding, no
// imaging record), prints a text file with job parameters (the printer's
// CreateJob carries them), hears progress, the document's completion and
// the job status until the third idle report ends the job; a second job
// is aborted by the framework. Both controllers count no host fault;
// every frame of both captures decodes in tshark, none malformed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "adaptation/btapp/testing/btapp_pr_test_util.h"
#include "glue_e2e_fixture.h"

namespace {

using btapp_pr_test::BulkIn;
using btapp_pr_test::BulkOut;
using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;


const Bytes kB = {0x02, 0x4B, 0x56, 0x00, 0x00, 0x0B};

// A text print of /sdcard/doc.txt to b over the printing service, with
// the job parameters given (none: the flag 0).
Bytes print_req(const Bytes& bpp) {
  BulkOut o;
  o.arr(kB).i32(0x1000).byte(6).str("text/plain").str("/sdcard/doc.txt").i32(0).i32(0);
  if (bpp.empty()) return o.i32(0).b;
  return o.i32(1).raw(bpp).b;
}

class PrGlueE2e : public kvl_e2e::GlueE2e {
 protected:
  PrGlueE2e() : GlueE2e(SUB_PR) {}
  bool send(uint16_t id, const Bytes& payload = {}) { return kvlif::send_frame(client_, id, SUB_PR, payload); }
  // The next event, progress reports counted apart.
  std::optional<kvlif::Frame> event(std::chrono::milliseconds t = 30s) {
    const auto end = std::chrono::steady_clock::now() + t;
    while (std::chrono::steady_clock::now() < end) {
      auto f = kvlif::read_frame(client_, 200);
      if (!f) continue;
      if (f->id != KVLIF_PR_PROGRESS_EVT) return f;
      progress_.push_back(f->payload);
    }
    return std::nullopt;
  }
  std::string expect(uint16_t id) {
    auto f = event();
    if (!f) return "none";
    if (f->id != id) return "id 0x" + std::to_string(f->id);
    last_ = f->payload;
    return "ok";
  }
  std::vector<Bytes> progress_;
  Bytes last_;
};

TEST_F(PrGlueE2e, TheFrameworkReadsThePrintersCapabilitiesAndPrintsAJob) {
  std::string doc(20000, '\0');
  for (size_t i = 0; i < doc.size(); ++i) doc[i] = char('a' + (i * 7 + (i >> 8)) % 26);
  std::filesystem::create_directories(root_.path() + "/a/sdcard");
  std::ofstream(root_.path() + "/a/sdcard/doc.txt", std::ios::binary) << doc;
  std::filesystem::create_directories(root_.path() + "/b/sdcard/in");
  ASSERT_TRUE(b_->Ok("bpp_pr_start 7 8 text/plain,application/pdf")) << diag();
  ASSERT_EQ("bpp pr 1 1 start 1", ev("bpp pr 1 1 start")) << diag();
  ASSERT_TRUE(b_->Ok("ops_enable 0x41")) << diag();
  ASSERT_EQ("ops enable 0", ev("ops enable")) << diag();

  ASSERT_TRUE(send(KVLIF_PR_ENABLE));
  ASSERT_EQ("ok", expect(KVLIF_PR_ENABLE_EVT)) << diag();
  EXPECT_TRUE(last_.empty());

  // Capabilities of the printing and object push services.
  ASSERT_TRUE(send(KVLIF_PR_GET_CAPS, BulkOut().arr(kB).i32(0x1080).b));
  ASSERT_EQ("ok", expect(KVLIF_PR_GETCAPS_EVT)) << diag();
  kvl::ByteReader r(last_);
  EXPECT_EQ(0x1080u, r.u32le());
  EXPECT_EQ(0xC0u, r.u32le());  // text/plain, application/pdf
  EXPECT_NE(0u, r.u32le());     // b's object push formats
  EXPECT_EQ(0u, r.u32le());
  EXPECT_EQ(0u, r.u32le());  // no imaging record
  ASSERT_EQ(1u, r.u32le());  // the printing attributes follow
  r.skip(212 - 24);
  EXPECT_EQ(0, r.u8());  // read
  r.skip(3);
  EXPECT_EQ(300u, r.u32le());  // maximum copies
  r.skip(452 - 8);
  ASSERT_TRUE(r.ok()) << last_.size();
  BulkIn in(Bytes(last_.begin() + long(r.pos()), last_.end()));
  for (int i = 0; i < 8; ++i) EXPECT_EQ("(null)", in.str());
  EXPECT_EQ("kvl printer", in.str());
  EXPECT_EQ("lab", in.str());
  EXPECT_EQ(0u, in.r.remaining());
  EXPECT_EQ("bpp pr 1 1 close", ev("bpp pr 1 1 close")) << diag();

  // A text job with two copies in landscape, no imaging parameters.
  Bytes bpp(52, 0);
  kvl::ByteWriter w(bpp);
  w.u32le(2).u32le(1);
  const std::string media = "iso_a4_210x297mm";
  w.bytes(reinterpret_cast<const uint8_t*>(media.data()), media.size()).fill(0, 32 - media.size());
  w.u16le(0).u16le(0x40).u16le(0).u16le(0).u8(0).u8(0);
  ASSERT_TRUE(send(KVLIF_PR_PRINT, print_req(bpp)));
  ASSERT_EQ("ok", expect(KVLIF_PR_OPEN_EVT)) << diag();
  EXPECT_EQ(Bytes{12}, last_);
  const std::string cj = ev("bpp pr 1 1 create_job");
  EXPECT_NE(std::string::npos, cj.find("30=3")) << cj;  // landscape
  EXPECT_NE(std::string::npos, cj.find("26=text/plain")) << cj;
  EXPECT_NE(std::string::npos, cj.find("iso_a4_210x297mm")) << cj;
  // The printer's first status (printing, processing), the document sent.
  ASSERT_EQ("ok", expect(KVLIF_PR_JOB_STATUS_EVT)) << diag();
  EXPECT_EQ((Bytes{1, 0, 2, 0, 0, 0}), last_);
  ASSERT_EQ("ok", expect(KVLIF_PR_BP_DOC_CMPL_EVT)) << diag();
  EXPECT_EQ(Bytes{0}, last_);
  EXPECT_EQ(doc, root_.read("b/data/bpp/pr/doc1.bin"));
  ASSERT_FALSE(progress_.empty());
  kvl::ByteReader pr(progress_.back());
  EXPECT_EQ(20000u, pr.u32le());
  EXPECT_EQ(20000u, pr.u32le());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(b_->Ok("bpp_pr_event 1 1 1")) << diag();
    ASSERT_EQ("ok", expect(KVLIF_PR_JOB_STATUS_EVT)) << "idle " << i << diag();
    EXPECT_EQ((Bytes{1, 0, 1, 0, 0, 0}), last_);
  }
  ASSERT_EQ("ok", expect(KVLIF_PR_CLOSE_EVT)) << diag();
  EXPECT_EQ(Bytes{0}, last_);

  // A second job, aborted by the framework once its document is in.
  ASSERT_TRUE(send(KVLIF_PR_PRINT, print_req({})));
  ASSERT_EQ("ok", expect(KVLIF_PR_OPEN_EVT)) << diag();
  ASSERT_EQ("ok", expect(KVLIF_PR_JOB_STATUS_EVT)) << diag();
  ASSERT_EQ("ok", expect(KVLIF_PR_BP_DOC_CMPL_EVT)) << diag();
  ASSERT_TRUE(send(KVLIF_PR_ABORT));
  EXPECT_EQ("bpp pr 1 1 cancel_job 2", ev("bpp pr 1 1 cancel_job")) << diag();
  ASSERT_EQ("ok", expect(KVLIF_PR_CLOSE_EVT)) << diag();
  EXPECT_EQ(Bytes{8}, last_);

  StopKvld();
  if (!kvl::test::have_tshark()) GTEST_SKIP() << "tshark missing";
  ExpectCapturesClean({"btrfcomm.dlci==14,obex", "btrfcomm.dlci==16,obex"});
}

}  // namespace
