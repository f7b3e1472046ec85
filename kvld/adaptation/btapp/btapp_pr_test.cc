// The printing client glue behind the real client interface server: the
// framework's bulk-encoded requests reach a stand-in stack task as the
// printing client's messages with every field in place (records present
// or not, a wrong-length address, a truncated request dropped), and the
// printing client's events reach the client in the bulk encoding: the
// capabilities with and without imaging and printing attributes, texts
// cut to 127 characters, a payload too long for the interface never sent.
#include "adaptation/btapp/btapp_pr.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "adaptation/btapp/testing/btapp_glue_test_util.h"
#include "adaptation/btapp/testing/btapp_pr_test_util.h"
#include "adaptation/kvl-if/client/kvlif_client.h"
#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "bta/pr/bta_pr_int.h"
#include "platform/log/kvl_trace.h"
#include "platform/qse_main.h"
#include "platform/testing/kvl_test_util.h"
#include "platform/util/byte_stream.h"
#include "stack/bpp/bpp_api.h"

namespace {

using btapp_pr_test::BulkIn;
using btapp_pr_test::BulkOut;
using Bytes = std::vector<uint8_t>;

struct Posted {
  UINT16 event = 0;
  std::string addr, type, name, text;  // text: password or media size
  std::string uid;
  UINT32 services = 0;
  int format = -1, sec = -1, app = -1;
  bool cback_ours = false, has_bip = false, has_bpp = false;
  tBTA_PR_BI_PARAMS bip{};
  tBTA_PR_BP_PARAMS bpp{};
};

std::string hex(const UINT8* p, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) std::snprintf(b, sizeof b, "%02x", p[i]), s += b;
  return s;
}

Posted copy_out(BT_HDR* p) {
  Posted r;
  r.event = p->event;
  switch (p->event) {
    case BTA_PR_API_ENABLE_EVT: {
      auto* m = reinterpret_cast<tBTA_PR_API_ENABLE*>(p);
      r.sec = m->sec_mask, r.app = m->app_id, r.cback_ours = m->p_cback == btui_pr_cback;
      break;
    }
    case BTA_PR_API_GETCAPS_EVT: {
      auto* m = reinterpret_cast<tBTA_PR_API_GETCAPS*>(p);
      r.addr = hex(m->bd_addr, 6), r.services = m->services;
      break;
    }
    case BTA_PR_API_PRINT_EVT: {
      auto* m = reinterpret_cast<tBTA_PR_API_PRINT*>(p);
      r.addr = hex(m->bd_addr, 6), r.services = m->services, r.format = m->format;
      r.type = m->type, r.name = m->p_name ? m->p_name : "(null)";
      if ((r.has_bip = m->p_bip != nullptr)) r.bip = *m->p_bip;
      if ((r.has_bpp = m->p_bpp != nullptr)) r.bpp = *m->p_bpp;
      break;
    }
    case BTA_PR_API_AUTHRSP_EVT: {
      auto* m = reinterpret_cast<tBTA_PR_API_AUTHRSP*>(p);
      r.text.assign(m->password, m->password_len), r.uid.assign(m->userid, m->userid_len);
      break;
    }
    case BTA_PR_API_REF_OBJ_RSP_EVT: {
      auto* m = reinterpret_cast<tBTA_PR_API_REF_OBJ*>(p);
      r.name = m->p_name ? m->p_name : "(null)";
      break;
    }
    default: break;
  }
  return r;
}
using Stack = btapp_test::PostedMessages<Posted, copy_out>;


const Bytes kAddr = {0x00, 0x1B, 0xDC, 0x01, 0x02, 0x03};

Bytes bip_rec(uint32_t size, uint16_t w, uint16_t h, uint16_t w2, uint16_t h2, uint8_t tr) {
  Bytes r(24, 0);
  kvl::ByteWriter(r).u32le(size).u16le(w).u16le(h).u16le(w2).u16le(h2).bytes(
      reinterpret_cast<const uint8_t*>("JPEG"), 4);
  r[22] = tr;
  return r;
}

Bytes bpp_rec(const std::string& media, uint16_t orient) {
  Bytes r(52, 0);
  kvl::ByteWriter w(r);
  w.u32le(2).u32le(4);
  Bytes m(32, 0);
  std::copy_n(media.begin(), std::min<size_t>(media.size(), 32), m.begin());
  w.bytes(m.data(), 32).u16le(7).u16le(orient).u16le(2).u16le(4).u8(1).u8(0);
  return r;
}


class PrGlue : public btapp_test::GlueServer<Stack> {
 protected:
  PrGlue() : GlueServer("kvlpr", SUB_PR, btapp_pr_init) {}
  // Sends the client one message first, so that the glue knows its handle.
  void attach() {
    client_sends(KVLIF_PR_CANCEL_BP_STATUS);
    ASSERT_EQ(1u, Stack::take(1).size());
  }
};

TEST_F(PrGlue, RequestsReachThePrintingClientFieldByField) {
  kvl_test::LogCapture log;
  client_sends(KVLIF_PR_ENABLE);
  client_sends(KVLIF_PR_GET_CAPS, BulkOut().arr(kAddr).i32(0x3080).b);
  // Both records present; the media size fills its 32 bytes without a NUL.
  client_sends(KVLIF_PR_PRINT, BulkOut()
                                   .arr(kAddr)
                                   .i32(0x2000)
                                   .byte(BTA_PR_IMAGE_FMT)
                                   .str("image/jpeg")
                                   .str("/sdcard/p.jpg")
                                   .i32(77)
                                   .i32(1)
                                   .raw(bip_rec(5000, 640, 480, 1280, 960, 3))
                                   .i32(1)
                                   .raw(bpp_rec(std::string(32, 'm'), 0x40))
                                   .b);
  // Neither record: two zero flags at the end; no document type.
  client_sends(KVLIF_PR_PRINT,
               BulkOut().arr(kAddr).i32(0x1000).byte(BTA_PR_TEXT_FMT).i32(0).str("/sdcard/d.txt").i32(0).i32(0).i32(0).b);
  client_sends(KVLIF_PR_AUTH_RSP, BulkOut().str("s3cret-pw").str("guest").b);
  client_sends(KVLIF_PR_REF_OBJ_RSP, BulkOut().str("/sdcard/ref.jpg").b);
  client_sends(KVLIF_PR_ABORT);
  client_sends(KVLIF_PR_DISABLE);
  auto p = Stack::take(8);
  ASSERT_EQ(8u, p.size());

  EXPECT_EQ(BTA_PR_API_ENABLE_EVT, p[0].event);
  EXPECT_TRUE(p[0].cback_ours);
  EXPECT_EQ(0, p[0].sec);
  EXPECT_EQ(0, p[0].app);

  EXPECT_EQ(BTA_PR_API_GETCAPS_EVT, p[1].event);
  EXPECT_EQ("001bdc010203", p[1].addr);
  EXPECT_EQ(0x3080u, p[1].services);

  EXPECT_EQ(BTA_PR_API_PRINT_EVT, p[2].event);
  EXPECT_EQ("001bdc010203", p[2].addr);
  EXPECT_EQ(0x2000u, p[2].services);
  EXPECT_EQ(BTA_PR_IMAGE_FMT, p[2].format);
  EXPECT_EQ("image/jpeg", p[2].type);
  EXPECT_EQ("/sdcard/p.jpg", p[2].name);
  ASSERT_TRUE(p[2].has_bip);
  EXPECT_EQ(5000u, p[2].bip.size);
  EXPECT_EQ(640, p[2].bip.width);
  EXPECT_EQ(480, p[2].bip.height);
  EXPECT_EQ(1280, p[2].bip.width2);
  EXPECT_EQ(960, p[2].bip.height2);
  EXPECT_EQ(3, p[2].bip.transform);
  ASSERT_TRUE(p[2].has_bpp);
  EXPECT_EQ(2u, p[2].bpp.copies);
  EXPECT_EQ(4u, p[2].bpp.number_up);
  EXPECT_EQ(std::string(31, 'm'), std::string(p[2].bpp.media_size));
  EXPECT_EQ(7, p[2].bpp.media_type);
  EXPECT_EQ(0x40, p[2].bpp.orientation);
  EXPECT_EQ(2, p[2].bpp.sides);
  EXPECT_EQ(4, p[2].bpp.quality);
  EXPECT_EQ(1, p[2].bpp.ref_channel);
  EXPECT_EQ(0, p[2].bpp.precise_job);

  EXPECT_EQ(BTA_PR_API_PRINT_EVT, p[3].event);
  EXPECT_EQ("", p[3].type);
  EXPECT_EQ("/sdcard/d.txt", p[3].name);
  EXPECT_FALSE(p[3].has_bip);
  EXPECT_FALSE(p[3].has_bpp);

  EXPECT_EQ(BTA_PR_API_AUTHRSP_EVT, p[4].event);
  EXPECT_EQ("s3cret-pw", p[4].text);
  EXPECT_EQ("guest", p[4].uid);
  EXPECT_EQ(BTA_PR_API_REF_OBJ_RSP_EVT, p[5].event);
  EXPECT_EQ("/sdcard/ref.jpg", p[5].name);
  EXPECT_EQ(BTA_PR_API_CLOSE_EVT, p[6].event);
  EXPECT_EQ(BTA_PR_API_DISABLE_EVT, p[7].event);
  EXPECT_TRUE(btui_pr_cb.abort_req);

  EXPECT_TRUE(kvl_test::wait_for([&] { return log.contains("Ref Channel: Yes"); }));
  EXPECT_TRUE(log.contains("Pixel-X2:  1280"));
  EXPECT_TRUE(log.contains("MediaSize:   " + std::string(31, 'm')));
  EXPECT_FALSE(log.contains("s3cret-pw"));
}

TEST_F(PrGlue, BadRequestsAreDroppedOrIgnoredAndAWrongAddressLengthIsLogged) {
  kvl_test::LogCapture log;
  // An 8-byte address: the first 6 kept, the services read after all 8.
  client_sends(KVLIF_PR_GET_CAPS, BulkOut().arr({1, 2, 3, 4, 5, 6, 7, 8}).i32(0x1000).b);
  // A 4-byte address: the rest zero.
  client_sends(KVLIF_PR_GET_CAPS, BulkOut().arr({9, 8, 7, 6}).i32(0x80).b);
  // Truncated: the BPP flag set but its record cut short; a string longer
  // than the payload; a bare 3-byte payload.
  client_sends(KVLIF_PR_PRINT, BulkOut()
                                   .arr(kAddr)
                                   .i32(0x1000)
                                   .byte(6)
                                   .str("text/plain")
                                   .str("/sdcard/d.txt")
                                   .i32(0)
                                   .i32(0)
                                   .i32(1)
                                   .raw(Bytes(30, 0))
                                   .b);
  client_sends(KVLIF_PR_REF_OBJ_RSP, BulkOut().i32(400).raw(Bytes(10, 'x')).b);
  client_sends(KVLIF_PR_GET_CAPS, {1, 2, 3});
  // Conversions are ignored; an unknown id is logged.
  client_sends(KVLIF_PR_CARD_TO_XHTML, {1, 2, 3});
  client_sends(KVLIF_PR_NOTE_TO_XHTML);
  client_sends(0x1150);
  auto p = Stack::take(2);
  ASSERT_EQ(2u, p.size());
  EXPECT_EQ("010203040506", p[0].addr);
  EXPECT_EQ(0x1000u, p[0].services);
  EXPECT_EQ("090807060000", p[1].addr);
  EXPECT_EQ(0x80u, p[1].services);
  EXPECT_TRUE(posted_by_frames_so_far(log, 0x1151, "Command not supported (4433)").empty());
  EXPECT_TRUE(log.contains("ExtractBulkFixedByteArray: Required 6, Found 8"));
  EXPECT_TRUE(log.contains("ExtractBulkFixedByteArray: Required 6, Found 4"));
  EXPECT_TRUE(log.contains("Command not supported (4432)"));
}

TEST_F(PrGlue, EventsReachTheClientInTheBulkEncoding) {
  ASSERT_NO_FATAL_FAILURE(attach());
  struct Case {
    UINT8 event;
    tBTA_PR data;
    uint16_t id;
    Bytes payload;
  };
  std::vector<Case> cases;
  tBTA_PR d{};
  d.service = BTA_PR_BPP_SERVICE_ID;
  cases.push_back({BTA_PR_OPEN_EVT, d, KVLIF_PR_OPEN_EVT, {12}});
  d = {};
  d.prog = {0xFFFFFFFFu, 4096};
  cases.push_back({BTA_PR_PROGRESS_EVT, d, KVLIF_PR_PROGRESS_EVT, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x10, 0, 0}});
  d = {};
  d.status = BTA_PR_BP_FAIL;
  cases.push_back({BTA_PR_CLOSE_EVT, d, KVLIF_PR_CLOSE_EVT, {8}});
  cases.push_back({BTA_PR_BP_DOC_CMPL_EVT, d, KVLIF_PR_BP_DOC_CMPL_EVT, {8}});
  d = {};
  d.job_status = {4, 1, 0x0102, 0};
  cases.push_back({BTA_PR_JOB_STATUS_EVT, d, KVLIF_PR_JOB_STATUS_EVT, {4, 0, 1, 0, 2, 1}});
  cases.push_back({BTA_PR_THUMBNAIL_EVT, {}, KVLIF_PR_THUMBNAIL_EVT, {}});
  cases.push_back({BTA_PR_ENABLE_EVT, {}, KVLIF_PR_ENABLE_EVT, {}});
  for (auto& c : cases) {
    SCOPED_TRACE(int(c.event));
    btui_pr_cback(c.event, &c.data);
    auto f = client_reads();
    ASSERT_TRUE(f);
    EXPECT_EQ(c.id, f->id);
    EXPECT_EQ(c.payload, f->payload);
  }
  btui_pr_cback(99, &d);  // not an event of the printing client: nothing sent

  // The partial-image handle in the 212-byte record.
  d = {};
  d.p_name = "1000042";
  btui_pr_cback(BTA_PR_PARTIAL_IMAGE_EVT, &d);
  auto f = client_reads();
  ASSERT_TRUE(f);
  EXPECT_EQ(KVLIF_PR_PARTIAL_IMAGE_EVT, f->id);
  ASSERT_EQ(212u, f->payload.size());
  EXPECT_EQ("1000042", std::string(reinterpret_cast<const char*>(f->payload.data())));

  // A realm follows the record, as long as its length byte says.
  UINT8 realm[] = {'p', 'r', 'i', 'n', 't', 'e', 'r'};
  d = {};
  d.auth = {realm, 7, 1, TRUE};
  btui_pr_cback(BTA_PR_AUTH_EVT, &d);
  f = client_reads();
  ASSERT_TRUE(f);
  EXPECT_EQ(KVLIF_PR_AUTH_EVT, f->id);
  ASSERT_EQ(212u + 7, f->payload.size());
  EXPECT_EQ((Bytes{1, 0, 0, 0, 7, 1, 1}), Bytes(f->payload.begin(), f->payload.begin() + 7));
  EXPECT_EQ("printer", std::string(f->payload.begin() + 212, f->payload.end()));

  // The referenced object's name: none gives length 0; 200 characters
  // go as 127 and a NUL.
  for (const char* name : {static_cast<const char*>(nullptr), "/ref/a.jpg"}) {
    tBPP_REF_OBJ_REQ req{name, 1024, 512};
    d = {};
    d.p_data = &req;
    btui_pr_cback(BTA_PR_GET_OBJ_EVT, &d);
    f = client_reads();
    ASSERT_TRUE(f);
    EXPECT_EQ(KVLIF_PR_GET_OBJ_EVT, f->id);
    kvl::ByteReader r(f->payload);
    EXPECT_EQ(name ? 1u : 0u, r.u32le());
    EXPECT_EQ(1024u, r.u32le());
    EXPECT_EQ(512u, r.u32le());
    BulkIn in(Bytes(f->payload.begin() + 212, f->payload.end()));
    EXPECT_EQ(name ? name : "(null)", in.str());
    EXPECT_EQ(0u, in.r.remaining());
  }
  const std::string long_name = "/" + std::string(199, 'n');
  tBPP_REF_OBJ_REQ req{long_name.c_str(), 0, 0};
  d = {};
  d.p_data = &req;
  btui_pr_cback(BTA_PR_GET_OBJ_EVT, &d);
  f = client_reads();
  ASSERT_TRUE(f);
  ASSERT_EQ(212u + 4 + 128, f->payload.size());
  BulkIn in(Bytes(f->payload.begin() + 212, f->payload.end()));
  EXPECT_EQ(long_name.substr(0, 127), in.str());
}

TEST_F(PrGlue, CapabilitiesWithAndWithoutImagingAndPrintingAttributes) {
  ASSERT_NO_FATAL_FAILURE(attach());
  kvl_test::LogCapture log;
  // Neither: the record alone.
  tBTA_PR d{};
  d.caps = {BTA_PR_SVC_OPP_MASK, 0, 0x21, 0, nullptr, nullptr};
  btui_pr_cback(BTA_PR_GETCAPS_EVT, &d);
  auto f = client_reads();
  ASSERT_TRUE(f);
  EXPECT_EQ(KVLIF_PR_GETCAPS_EVT, f->id);
  ASSERT_EQ(212u, f->payload.size());
  Bytes want(212, 0);
  want[0] = 0x80, want[8] = 0x21;
  EXPECT_EQ(want, f->payload);
  EXPECT_TRUE(log.contains("No BIP Attributes detected"));
  EXPECT_TRUE(log.contains("No BPP Attributes detected"));

  // Both: imaging capabilities with two image formats and one attachment
  // format, then the printing attributes and their texts.
  tBIP_IMAGE_DESC fmts[2] = {{0, 640, 480, 0, 0, "JPEG", 0}, {100000, 0, 0, 1600, 1200, "GIF", 2}};
  tBIP_ATTACH_FMT att[1] = {{"text/plain", "UTF-8"}};
  tBIP_IMAGING_CAPS bi{};
  bi.preferred = {2048, 320, 240, 0, 0, "JPEG", 1};
  bi.p_img_fmts = fmts, bi.num_img_fmts = 2;
  bi.p_att_fmts = att, bi.num_att_fmts = 1;
  bi.mask = BIP_CAPS_PREFERRED, bi.filter_pixel = 1, bi.dpof_num_sets = 9;
  tBTA_PR_BP_ATTR bp{};
  bp.op_status = 0x0400, bp.max_copies = 99, bp.num_loaded_media = 2;
  bp.media_types = (1ull << 36) | 1u;
  bp.char_repertoires[15] = 0x80;
  const char id1284[] = "MFG:Zentrova;MDL:P1;";
  bp.id_1284.len = sizeof(id1284) - 1;
  std::memcpy(bp.id_1284.id, id1284, sizeof(id1284));
  const std::string pname(200, 'P');
  bp.p_printer_name = pname.c_str();
  bp.pr_state = 1, bp.orientations = 0x30, bp.color = 1, bp.enhanced_layout = 1;
  d.caps = {BTA_PR_SVC_BPP_MASK | BTA_PR_SVC_BIP_MASK, 0x21, 0, 0x25, &bi, &bp};
  btui_pr_cback(BTA_PR_GETCAPS_EVT, &d);
  f = client_reads();
  ASSERT_TRUE(f);
  ASSERT_EQ(KVLIF_PR_GETCAPS_EVT, f->id);
  const Bytes& b = f->payload;
  ASSERT_EQ(212u + 48 + 2 * 24 + 32 + 452 + 8 * 4 + (4 + 128) + 4, b.size());
  kvl::ByteReader r(b);
  EXPECT_EQ(0x3000u, r.u32le());
  EXPECT_EQ(0x21u, r.u32le());
  EXPECT_EQ(0u, r.u32le());
  EXPECT_EQ(0x25u, r.u32le());
  EXPECT_EQ(1u, r.u32le());  // imaging capabilities present
  EXPECT_EQ(1u, r.u32le());  // printing attributes present
  r.skip(212 - 24);
  // The imaging record: the preferred format, the slots, the counts.
  EXPECT_EQ(2048u, r.u32le());
  EXPECT_EQ(320, r.u16le());
  EXPECT_EQ(240, r.u16le());
  r.skip(4);
  EXPECT_EQ("JPEG", std::string(reinterpret_cast<const char*>(b.data() + r.pos())));
  r.skip(10);
  EXPECT_EQ(1, r.u8());  // stretch
  r.skip(1);
  EXPECT_EQ(1u, r.u32le());
  EXPECT_EQ(1u, r.u32le());
  EXPECT_EQ(0u, r.u32le());
  EXPECT_EQ(BIP_CAPS_PREFERRED, r.u8());
  EXPECT_EQ(2, r.u8());
  EXPECT_EQ(1, r.u8());
  r.skip(9);
  // The image formats, then the attachment format.
  EXPECT_EQ(0u, r.u32le());
  EXPECT_EQ(640, r.u16le());
  r.skip(18);
  EXPECT_EQ(100000u, r.u32le());
  r.skip(4);
  EXPECT_EQ(1600, r.u16le());
  EXPECT_EQ(1200, r.u16le());
  EXPECT_EQ("GIF", std::string(reinterpret_cast<const char*>(b.data() + r.pos())));
  r.skip(10);
  EXPECT_EQ(2, r.u8());
  r.skip(1);
  EXPECT_EQ("text/plain", std::string(reinterpret_cast<const char*>(b.data() + r.pos())));
  EXPECT_EQ("UTF-8", std::string(reinterpret_cast<const char*>(b.data() + r.pos() + 21)));
  r.skip(32);
  // The printing attributes.
  const size_t at = r.pos();
  EXPECT_EQ(0, r.u8());
  r.skip(1);
  EXPECT_EQ(0x0400, r.u16le());
  EXPECT_EQ(99u, r.u32le());
  r.skip(16);
  EXPECT_EQ(2u, r.u32le());
  EXPECT_EQ(1u, r.u32le());
  EXPECT_EQ(0x10u, r.u32le());  // bit 36 (media type 37): bit 4 of the high word
  r.skip(15);
  EXPECT_EQ(0x80, r.u8());
  EXPECT_EQ(sizeof(id1284) - 1, r.u16le());
  EXPECT_EQ(id1284, std::string(reinterpret_cast<const char*>(b.data() + r.pos())));
  r.skip(302);
  EXPECT_EQ(1u, r.u32le());  // name
  EXPECT_EQ(0u, r.u32le());  // location
  r.skip(64);
  EXPECT_EQ(1, r.u16le());
  r.skip(6);
  EXPECT_EQ(0x30, r.u16le());
  EXPECT_EQ(1, r.u8());
  EXPECT_EQ(1, r.u8());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(0u, r.u32le());  // no lists
  ASSERT_EQ(at + 452, r.pos());
  BulkIn in(Bytes(b.begin() + long(r.pos()), b.end()));
  for (int i = 0; i < 8; ++i) EXPECT_EQ("(null)", in.str());
  EXPECT_EQ(pname.substr(0, 127), in.str());
  EXPECT_EQ("(null)", in.str());
  EXPECT_EQ(0u, in.r.remaining());
  EXPECT_TRUE(log.contains("Supported BIP feature(s): Image Push, Advanced Image Print."));
  EXPECT_TRUE(log.contains("\tPrState: 1 StateReason: 0 Sides: 0 Quality: 0 Orientation: 48 Color: 1 Enhanced: 1"));

  // More image formats than one payload holds: nothing is sent. The
  // client's next frame is that of the capabilities above sent again the
  // same way.
  const size_t sent = b.size();
  auto* const img_fmts = bi.p_img_fmts;
  const auto num_img_fmts = bi.num_img_fmts;
  std::vector<tBIP_IMAGE_DESC> many(200, fmts[0]);
  bi.p_img_fmts = many.data(), bi.num_img_fmts = 200;
  btui_pr_cback(BTA_PR_GETCAPS_EVT, &d);
  EXPECT_TRUE(log.contains("longer than 4110 bytes not sent"));
  bi.p_img_fmts = img_fmts, bi.num_img_fmts = num_img_fmts;
  btui_pr_cback(BTA_PR_GETCAPS_EVT, &d);
  f = client_reads();
  ASSERT_TRUE(f);
  EXPECT_EQ(KVLIF_PR_GETCAPS_EVT, f->id);
  EXPECT_EQ(sent, f->payload.size()) << "the capabilities too long for one payload were sent";
}

}  // namespace
