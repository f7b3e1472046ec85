// The imaging engine's tables and checks: which calls post and which
// refuse, the application-parameter reader bounded by its header, the
// responder's feature check, the XML objects built and parsed back
// (pixel forms, dates, a listing split over packets at entry boundaries,
// a name cut between two pieces, nesting and list overflow), and the
// responder's start leaving no service record behind when it fails.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/gki/gki.h"
#include "stack/bip/bip_int.h"
#include "stack/hci/testing/hci_test_util.h"
#include "stack/obex/obx_int.h"
#include "stack/sdp/sdp_int.h"

namespace {

using Bytes = std::vector<UINT8>;

class BipTest : public hci_test::StackFixture {
 protected:
  void SetUp() override {
    StackFixture::SetUp();
    BIP_Init();
  }
  // The service and functions a connected block uses.
  void connect(UINT8 type, UINT8 service, UINT32 fns) {
    if (type == BIP_TYPE_IP) bip_cb.ip.service = service, bip_cb.ip.functions = fns;
    if (type == BIP_TYPE_RP) bip_cb.rp.service = service, bip_cb.rp.functions = fns;
  }
  // What the calls so far posted to the stack task: the calls post from
  // this thread, so once the stack task has run a call handed to it after
  // them, it has read every one of their messages.
  size_t posted() {
    in_stack_task([] {});
    return take_received().size();
  }
};

TEST_F(BipTest, CallsCheckTheirOperationAndRecord) {
  connect(BIP_TYPE_IP, BIP_SERVICE_PUSH, 0xFFFFFFFF);
  connect(BIP_TYPE_RP, BIP_SERVICE_PULL, 0x7E1);
  tBIP_PUT_IMG_REQ put{};
  tBIP_RDISP_REQ disp{};
  char hdl[8] = "1000001";
  disp.p_handle = hdl;
  tBIP_GET_IMG_REQ get{};
  tBIP_FILE_RSP file{};
  struct Case {
    const char* what;
    UINT8 result;
    UINT8 (*call)(UINT8, UINT8, const void*);
    UINT8 type, op;
    const void* rec;
  };
  const Case cases[] = {
      {"get op 10", BIP_INVALID_OP, BIP_GetRequest, 4, 10, nullptr},
      {"put op 0x88", BIP_INVALID_OP, BIP_PutRequest, 4, 0x88, &put},
      {"GetCapabilities needs no record", BIP_SUCCESS, BIP_GetRequest, 4, BIP_OP_GET_CAPS, nullptr},
      {"GetImage needs its record", BIP_INVALID_OP, BIP_GetRequest, 4, BIP_OP_GET_IMAGE, nullptr},
      {"GetImage is not a push function", BIP_INVALID_OP, BIP_GetRequest, 4, BIP_OP_GET_IMAGE, &get},
      {"PutImage on push", BIP_SUCCESS, BIP_PutRequest, 4, BIP_OP_PUT_IMAGE, &put},
      {"display op 0", BIP_INVALID_OP, BIP_PutRequest, 4, BIP_OP_REMOTE_DISP, &disp},
      {"responder answers GetImage", BIP_SUCCESS, BIP_GetResponse, 7, BIP_OP_GET_IMAGE, &file},
      {"responder has no PutImage on pull", BIP_INVALID_OP, BIP_PutResponse, 7, BIP_OP_PUT_IMAGE, &put},
      {"a client cannot respond", BIP_INVALID_OP, BIP_GetResponse, 4, BIP_OP_GET_CAPS, nullptr},
      {"file-name answer without a name", BIP_SUCCESS, BIP_PutResponse, 7, BIP_OP_FILE_NAME, nullptr},
  };
  for (const Case& c : cases) {
    take_received();
    EXPECT_EQ(c.result, c.call(c.type, c.op, c.rec)) << c.what;
    EXPECT_EQ(c.result == BIP_SUCCESS ? 1u : 0u, posted()) << c.what;
  }
  // A push connection cannot display; the display operation must be 1-4.
  connect(BIP_TYPE_IP, BIP_SERVICE_REMOTE_DISPLAY, 0xFFFFFFFF);
  for (UINT8 d : {0, 5}) {
    disp.disp_op = d;
    EXPECT_EQ(BIP_INVALID_OP, BIP_PutRequest(4, BIP_OP_REMOTE_DISP, &disp)) << int(d);
  }
  disp.disp_op = 2;
  EXPECT_EQ(BIP_SUCCESS, BIP_PutRequest(4, BIP_OP_REMOTE_DISP, &disp));
  EXPECT_EQ(BIP_INVALID_OP, BIP_Close(4));
  EXPECT_EQ(BIP_CANNOT_ABORT, BIP_AbortRequest(5));
  EXPECT_EQ(BIP_NO_RESOURCES, BIP_Auth(3, nullptr));
  EXPECT_STREQ("OBX_CLOSE", bip_sm_evt_name(6));
  EXPECT_STREQ("OBX_EVT", bip_sm_evt_name(7));
  EXPECT_STREQ("", bip_sm_evt_name(17));
}

// The copy behind a posted record is the message's own: pointers lead
// into it, and the auth texts are copied.
TEST_F(BipTest, PostedRecordsCarryTheirOwnCopies) {
  connect(BIP_TYPE_RP, BIP_SERVICE_PULL, 0x7E1);
  tBIP_LIST_ENTRY e[2] = {{"1", "20260101T000000", ""}, {"2", "", ""}};
  tBIP_LIST_RSP l{};
  l.nb_ret_hdl = 2;
  l.p_entries = e;
  take_received();
  ASSERT_EQ(BIP_SUCCESS, BIP_GetResponse(7, BIP_OP_GET_LIST, &l));
  ASSERT_TRUE(wait_received(1));
  auto got = take_received();
  ASSERT_EQ(1u, got.size());
  EXPECT_EQ(BIP_EVT_BASE | (BIP_ROLE_RP << 6) | BIP_API_GET, got[0].event);
  char pw[] = "Secret-1";
  tBIP_AUTH_REC a{reinterpret_cast<UINT8*>(pw), nullptr, 8, 0};
  ASSERT_EQ(BIP_SUCCESS, BIP_Auth(4, &a));
  ASSERT_TRUE(wait_received(1));
  EXPECT_EQ(BIP_EVT_BASE | BIP_API_AUTH, take_received()[0].event);
}

TEST_F(BipTest, AppParamReaderIsBoundedByItsHeader) {
  const UINT8 list[] = {BIP_APH_NB_RET_HDL, BIP_APH_START_OFFSET, BIP_APH_LATEST, 0};
  struct Case {
    const char* what;
    Bytes data;
    UINT8 found;
    int first_value;  // value of NbReturnedHandles, -1 absent
  };
  const Case cases[] = {
      {"all three", {1, 2, 0, 5, 2, 2, 0, 0, 3, 1, 1}, 3, 5},
      {"unknown tags skipped by their own length", {0x42, 3, 9, 9, 9, 200, 0, 1, 2, 0, 7}, 1, 7},
      {"a value running past the header ends the walk", {1, 2, 0, 5, 2, 9, 0}, 1, 5},
      {"a wrong length is not taken", {1, 1, 5, 3, 1, 1}, 1, -1},
      {"a lone tag byte", {1}, 0, -1},
      {"empty", {}, 0, -1},
  };
  for (const Case& c : cases) {
    UINT8* v[3];
    EXPECT_EQ(c.found, bip_int_read_app_bytes(c.data.data(), UINT16(c.data.size()), list, v)) << c.what;
    if (c.first_value < 0) {
      EXPECT_EQ(nullptr, v[0]) << c.what;
    } else {
      ASSERT_NE(nullptr, v[0]) << c.what;
      EXPECT_EQ(c.first_value, (v[0][0] << 8) | v[0][1]) << c.what;
    }
  }
  // Through a packet: the header's bound, not the packet's, ends the walk.
  BT_HDR* p = OBX_HdrInit(0, 300);
  ASSERT_NE(nullptr, p);
  UINT8 len[4] = {0, 0, 3, 0xE8}, off[4] = {0, 0, 0, 0};
  tOBX_TRIPLET t[2] = {{BIP_APH_PARTIAL_LEN, 4, len}, {BIP_APH_PARTIAL_OFFSET, 4, off}};
  ASSERT_TRUE(OBX_AddAppParamHdr(p, t, 2));
  const UINT8 tags[] = {BIP_APH_PARTIAL_LEN, BIP_APH_PARTIAL_OFFSET, BIP_APH_TOTAL_SIZE, 0};
  UINT8* v[3];
  EXPECT_EQ(2, bip_int_read_app_params(p, tags, v));
  EXPECT_EQ(1000u, bip_be32(v[0]));
  EXPECT_EQ(nullptr, v[2]);
  GKI_freebuf(p);
}

TEST_F(BipTest, FeatureCheck) {
  struct Case {
    UINT32 f;
    UINT8 c;
    UINT16 r;
    UINT8 count;
  };
  const Case cases[] = {
      {0x3, 1, 0x1, 1},              // push
      {0x3, 1, 0x3, 0},              // two push variants
      {0x7E3, 1, 0x11, 2},           // push and pull
      {0x1E0, 1, 0x10, 0},           // pull without GetCapabilities
      {0x7E1, 0x2, 0x10, 0},         // capturing without the camera
      {0x33, 0x8, 0x101, 2},         // push and display
      {0x3, 1, 0x201, 0},            // a feature bit above 8
      {0x10803, 0x5, 0x21, 2},       // printing: push and advanced printing
      {0, 0, 0, 0},                  // nothing offered
  };
  for (const Case& c : cases) EXPECT_EQ(c.count, bip_validate_features(c.f, c.c, c.r)) << std::hex << c.r;
}

std::string build_desc(const tBIP_IMAGE_DESC* d, UINT8 flags, UINT8* res) {
  char buf[2048];
  UINT16 n = bip_xml_img_descriptor(buf, sizeof buf, d, flags, res);
  return std::string(buf, n);
}

// Parses text in the given pieces into a record of object type obj.
void parse(UINT8 obj, const std::string& doc, std::vector<size_t> cuts, void* rec, UINT16 size) {
  void* slot = nullptr;
  tBIP_XML_STATE* st = bip_xp_init(&slot);
  ASSERT_NE(nullptr, st);
  st->obj = obj;
  cuts.push_back(doc.size());
  size_t from = 0;
  for (size_t i = 0; i < cuts.size(); ++i) {
    std::vector<UINT8> piece(doc.begin() + from, doc.begin() + cuts[i]);
    if (!piece.empty()) bip_xp_parse(st, piece.data(), UINT16(piece.size()), rec, size, i + 1 == cuts.size());
    from = cuts[i];
  }
  bip_free(&slot);
}

TEST_F(BipTest, ImageDescriptorsAndPixelForms) {
  tBIP_IMAGE_DESC d{};
  std::strcpy(d.encoding, "JPEG");
  d.width = 1280, d.height = 960, d.size = 345678;
  UINT8 r;
  EXPECT_EQ("<image-descriptor version=\"1.0\">\n<image encoding=\"JPEG\" pixel=\"1280*960\" size=\"345678\"/>\n"
            "</image-descriptor>\n",
            build_desc(&d, 9, &r));
  EXPECT_EQ(OBX_RSP_OK, r);
  tBIP_IMAGE_DESC none{};
  std::strcpy(none.encoding, "JPEG");
  EXPECT_NE(std::string::npos, build_desc(&none, 7, &r).find("pixel=\"\""));
  EXPECT_EQ(OBX_RSP_OK, r);
  build_desc(&none, 9, &r);
  EXPECT_EQ(BIP_RSP_BAD_XML, r);  // PutImage needs a pixel
  tBIP_IMAGE_DESC range{};
  std::strcpy(range.encoding, "JPEG");
  range.width = 640, range.width2 = 1280, range.height2 = 960, range.transform = 3;
  std::string text = build_desc(&range, 7, &r);
  EXPECT_NE(std::string::npos, text.find("pixel=\"640**-1280*960\" transformation=\"crop\"/>")) << text;
  tBIP_IMAGE_DESC back{};
  parse(BIP_XO_IMG_DESC, text, {}, &back, sizeof back);
  EXPECT_EQ(640, back.width);
  EXPECT_EQ(0, back.height);
  EXPECT_EQ(1280, back.width2);
  EXPECT_EQ(960, back.height2);
  EXPECT_EQ(3, back.transform);
  EXPECT_STREQ("JPEG", back.encoding);
  tBIP_IMAGE_DESC empty_enc{};
  build_desc(&empty_enc, 9, &r);
  EXPECT_EQ(BIP_RSP_BAD_XML, r);
}

TEST_F(BipTest, FilterDatesRoundTrip) {
  tBIP_HANDLES_DESC f{};
  f.mask = BIP_FILTER_CREATED | BIP_FILTER_MODIFIED;
  std::strcpy(f.created_from, "20260101T000000");
  std::strcpy(f.modified_from, "20260101T000000");
  std::strcpy(f.modified_to, "20261231T235959");
  char buf[2048];
  std::string text(buf, bip_xml_img_hdl_desc(buf, sizeof buf, &f));
  EXPECT_NE(std::string::npos, text.find("created=\"20260101T000000\" modified=\"20260101T000000-20261231T235959\""))
      << text;
  tBIP_HANDLES_DESC back{};
  parse(BIP_XO_HDL_DESC, text, {40}, &back, sizeof back);
  EXPECT_EQ(BIP_FILTER_CREATED | BIP_FILTER_MODIFIED, back.mask);
  EXPECT_STREQ("20260101T000000", back.created_from);
  EXPECT_STREQ("", back.created_to);
  EXPECT_STREQ("20261231T235959", back.modified_to);
}

// A listing of 100 entries in small packets: each part ends at an entry
// boundary and only the last holds the end tag; the parts parsed in turn
// give every entry back, a name cut between two parts included.
TEST_F(BipTest, ListingSplitsAtEntriesAndParsesBack) {
  std::vector<tBIP_LIST_ENTRY> e(100);
  for (int i = 0; i < 100; ++i) {
    std::snprintf(e[i].handle, sizeof e[i].handle, "%07u", unsigned(1000000 + i) % 10000000u);
    if (i % 3 == 0) std::strcpy(e[i].created, "20260102T030405");
  }
  tBIP_LIST_RSP l{};
  l.nb_ret_hdl = 100;
  l.p_entries = e.data();
  void* cont = nullptr;
  std::string all;
  std::vector<std::string> parts;
  for (int guard = 0; guard < 100; ++guard) {
    BT_HDR* p = OBX_HdrInit(0, 700);
    ASSERT_NE(nullptr, p);
    UINT8 r = bip_bld_img_list(p, &cont, parts.empty() ? &l : nullptr);
    UINT8* body;
    UINT16 len;
    BOOLEAN end;
    ASSERT_TRUE(OBX_ReadBodyHdr(p, &body, &len, &end));
    parts.emplace_back(reinterpret_cast<char*>(body), len);
    GKI_freebuf(p);
    EXPECT_EQ(r == OBX_RSP_OK, bool(end));
    if (r != OBX_RSP_CONTINUE) break;
  }
  EXPECT_EQ(nullptr, cont);
  ASSERT_GT(parts.size(), 3u);
  for (size_t i = 0; i < parts.size(); ++i) {
    all += parts[i];
    EXPECT_EQ(i + 1 == parts.size(), parts[i].find("</images-listing>") != std::string::npos) << i;
    EXPECT_EQ('\n', parts[i].back()) << i;
  }
  // Parsed in pieces cut inside names ("han|dle", "cre|ated").
  std::vector<size_t> cuts;
  for (size_t at = all.find("handle", 300); at != std::string::npos && cuts.size() < 6; at = all.find("created", at + 400))
    cuts.push_back(at + 3);
  std::vector<UINT8> rec(8192);
  auto* ev = reinterpret_cast<tBIP_LIST_EVT*>(rec.data());
  parse(BIP_XO_LIST, all, cuts, ev, UINT16(rec.size()));
  ASSERT_EQ(100, ev->num_entries);
  EXPECT_STREQ("1000099", ev->p_entries[99].handle);
  EXPECT_STREQ("20260102T030405", ev->p_entries[99].created);
  EXPECT_STREQ("", ev->p_entries[98].created);
  // The same listing in a record too small for it: the entries that fit.
  std::vector<UINT8> small(sizeof(tBIP_LIST_EVT) + 8 + 10 * sizeof(tBIP_LIST_ENTRY));
  auto* sv = reinterpret_cast<tBIP_LIST_EVT*>(small.data());
  parse(BIP_XO_LIST, all, {}, sv, UINT16(small.size()));
  EXPECT_EQ(10, sv->num_entries);
}

TEST_F(BipTest, UnknownNamesAndDeepNesting) {
  tBIP_IMAGE_DESC d{};
  parse(BIP_XO_IMG_DESC,
        "<image-descriptor version=\"1.0\"><image x-new=\"1\" encoding=\"GIF\" pixel=\"10*20\"/></image-descriptor>", {},
        &d, sizeof d);
  EXPECT_STREQ("GIF", d.encoding);
  EXPECT_EQ(20, d.height);
  // Deeper than the element stack: the object is refused where it gets
  // too deep, what came before stands.
  std::string deep = "<images-listing version=\"1.0\"><image handle=\"1\"/>";
  for (int i = 0; i < 10; ++i) deep += "<x>";
  deep += "<image handle=\"2\"/>";
  for (int i = 0; i < 10; ++i) deep += "</x>";
  deep += "</images-listing>";
  std::vector<UINT8> rec(BIP_REC_BUF_SIZE);
  auto* ev = reinterpret_cast<tBIP_LIST_EVT*>(rec.data());
  parse(BIP_XO_LIST, deep, {}, ev, UINT16(rec.size()));
  EXPECT_EQ(1, ev->num_entries);
}

// The whole text of a body object built part by part (packets of the
// smallest OBEX size).
template <typename F>
std::string all_parts(F build) {
  void* cont = nullptr;
  std::string all;
  for (int i = 0; i < 50; ++i) {
    BT_HDR* p = OBX_HdrInit(0, 255);
    UINT8 r = build(p, &cont, i == 0);
    UINT8* body;
    UINT16 len;
    BOOLEAN end;
    if (OBX_ReadBodyHdr(p, &body, &len, &end)) all.append(reinterpret_cast<char*>(body), len);
    GKI_freebuf(p);
    if (r != OBX_RSP_CONTINUE) break;
  }
  EXPECT_EQ(nullptr, cont);
  return all;
}

TEST_F(BipTest, CapabilitiesAndPropertiesRoundTrip) {
  tBIP_IMAGE_DESC fmts[2] = {};
  std::strcpy(fmts[0].encoding, "JPEG");
  fmts[0].width = 1280, fmts[0].height = 960, fmts[0].size = 500000;
  std::strcpy(fmts[1].encoding, "PNG");
  fmts[1].width = 64, fmts[1].height = 48;
  tBIP_ATTACH_FMT att[1] = {{"text/plain", "UTF-8"}};
  tBIP_IMAGING_CAPS c{};
  c.mask = BIP_CAPS_PREFERRED | BIP_CAPS_FILTERING;
  std::strcpy(c.preferred.encoding, "JPEG");
  c.p_img_fmts = fmts, c.num_img_fmts = 2, c.p_att_fmts = att, c.num_att_fmts = 1;
  c.filter_created = c.filter_pixel = 1;
  std::string text = all_parts([&](BT_HDR* p, void** cont, bool first) {
    return bip_bld_img_caps(p, cont, first ? &c : nullptr);
  });
  std::vector<UINT8> rec(BIP_REC_BUF_SIZE);
  auto* back = reinterpret_cast<tBIP_IMAGING_CAPS*>(rec.data());
  parse(BIP_XO_CAPS, text, {text.size() / 2}, back, UINT16(rec.size()));
  EXPECT_EQ(c.mask, back->mask) << text;
  ASSERT_EQ(2, back->num_img_fmts);
  EXPECT_EQ(500000u, back->p_img_fmts[0].size);
  EXPECT_STREQ("PNG", back->p_img_fmts[1].encoding);
  ASSERT_EQ(1, back->num_att_fmts);
  EXPECT_STREQ("UTF-8", back->p_att_fmts[0].charset);
  EXPECT_EQ(1, back->filter_pixel);
  EXPECT_EQ(0, back->filter_modified);

  tBIP_ATTACH_PROP ap[1] = {};
  std::strcpy(ap[0].content_type, "text/plain");
  std::strcpy(ap[0].name, "note & \"x\".txt");
  ap[0].size = 77;
  tBIP_IMAGE_PROPS pr{};
  std::strcpy(pr.handle, "1000001");
  std::strcpy(pr.friendly_name, "beach");
  pr.native = fmts[0];
  pr.p_variants = &fmts[1], pr.num_variants = 1, pr.p_attachments = ap, pr.num_attachments = 1;
  text = all_parts([&](BT_HDR* p, void** cont, bool first) {
    return bip_bld_img_props(p, cont, first ? &pr : nullptr);
  });
  std::fill(rec.begin(), rec.end(), 0);
  auto* pb = reinterpret_cast<tBIP_IMAGE_PROPS*>(rec.data());
  parse(BIP_XO_PROPS, text, {}, pb, UINT16(rec.size()));
  EXPECT_STREQ("1000001", pb->handle) << text;
  EXPECT_STREQ("beach", pb->friendly_name);
  EXPECT_EQ(500000u, pb->native.size);
  ASSERT_EQ(1, pb->num_variants);
  EXPECT_EQ(48, pb->p_variants[0].height);
  ASSERT_EQ(1, pb->num_attachments);
  EXPECT_STREQ("note & \"x\".txt", pb->p_attachments[0].name);
  EXPECT_EQ(77u, pb->p_attachments[0].size);
}

TEST_F(BipTest, PeerNamesThatCouldBePathsAreRefused) {
  for (const char* bad : {"", "../x.jpg", "a/b.jpg", ".hidden", "a\\b", "x..y"}) EXPECT_FALSE(BIP_IsSafeName(bad)) << bad;
  for (const char* good : {"photo.jpg", "IMG 0001.JPG", "a.b.c"}) EXPECT_TRUE(BIP_IsSafeName(good)) << good;
}

// A start that fails after its record was made removes the record.
TEST_F(BipTest, ResponderStartFailureRemovesItsRecord) {
  UINT8 status = 0xFF, evt = 0xFF;
  static UINT8* s_status;
  static UINT8* s_evt;
  s_status = &status, s_evt = &evt;
  in_stack_task([] { OBX_Init(); });
  // Every OBEX server slot taken: the responder's OBX_StartServer fails.
  std::vector<tOBX_HANDLE> taken;
  in_stack_task([&] {
    for (UINT8 scn = 1; scn < 30; ++scn) {
      tOBX_StartParams sp{};
      sp.p_cback = bip_obx_sr_cback;
      sp.mtu = 600;
      sp.scn = scn;
      sp.max_sessions = 1;
      tOBX_HANDLE h = 0;
      if (OBX_StartServer(&sp, &h) != OBX_RESULT_OK) break;
      taken.push_back(h);
    }
  });
  ASSERT_FALSE(taken.empty());
  UINT16 before = sdp_cb.server_db.rec_count;
  tBIP_RP_START s{};
  s.p_cback = [](UINT8 e, void*, UINT8 st) { *s_evt = e, *s_status = st; };
  s.functions = 0x3;
  s.features = 0x1;
  s.capabilities = 1;
  s.scn = 30;
  std::strcpy(s.service_name, "Imaging");
  std::vector<UINT8> m(sizeof(tBIP_MSG) + sizeof s + 8);
  auto* msg = reinterpret_cast<tBIP_MSG*>(m.data());
  msg->p_data = &s;
  msg->hdr.event = BIP_EVT_BASE | (BIP_ROLE_RP << 6) | BIP_API_START;
  in_stack_task([&] { bip_proc_btu_event(&msg->hdr); });
  EXPECT_EQ(BIP_START_EVT, evt);
  EXPECT_EQ(1, status);
  EXPECT_EQ(before, sdp_cb.server_db.rec_count);
  EXPECT_EQ(0, bip_cb.rp.state);
  in_stack_task([&] {
    for (tOBX_HANDLE h : taken) OBX_StopServer(h);
  });
}

}  // namespace
