// The phonebook access server against the OBEX engine's own client on
// the simulated air (bta_obx_test_util.h), with the phonebook call-outs
// over the in-memory phonebook; the test plays the phonebook glue. The
// listings go through xmllint, the cards through python3-vobject, and
// every OBEX packet of the air decodes in tshark, none malformed.
#include <algorithm>
#include <fstream>
#include <map>

#include "adaptation/bta_co/testing/bta_pbs_co_book.h"
#include "bta/fs/testing/bta_obx_test_util.h"
#include "bta/pb/bta_pbs_int.h"
#include "stack/sdp/sdp_int.h"
#include "platform/testing/oracle_test_util.h"

namespace {

using namespace bta_obx_test;

const UINT8 kTarget[16] = {0x79, 0x61, 0x35, 0xF0, 0xF0, 0xC5, 0x11, 0xD8,
                           0x09, 0x66, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66};
constexpr UINT8 kAppId = BTA_FS_CO_PBS_APP_ID;
const char kRoot[] = "/data/pbs";

// The glue's answers: access (allowed unless refused here) and the
// password given at an authentication request.
std::function<UINT8(const tBTA_PBS_ACCESS&)> g_access;
std::string g_password;

void pbs_cback(tBTA_PBS_EVT event, tBTA_PBS* p) {
  char b[400];
  switch (event) {
    case BTA_PBS_ENABLE_EVT: snprintf(b, sizeof b, "enable"); break;
    case BTA_PBS_OPEN_EVT: snprintf(b, sizeof b, "open"); break;
    case BTA_PBS_CLOSE_EVT: snprintf(b, sizeof b, "close"); break;
    case BTA_PBS_AUTH_EVT:
      snprintf(b, sizeof b, "auth %.*s %d", p->auth.userid_len, p->auth.p_userid ? (char*)p->auth.p_userid : "",
               p->auth.userid_required);
      break;
    case BTA_PBS_ACCESS_EVT: snprintf(b, sizeof b, "access %d %s", p->access.oper, p->access.p_name); break;
    case BTA_PBS_OPER_CMPL_EVT:
      snprintf(b, sizeof b, "cmpl %d %d %s", p->obj.operation, p->obj.status, p->obj.p_name);
      break;
    default: snprintf(b, sizeof b, "evt %d", event); break;
  }
  g_app.push_back(b);
  if (event == BTA_PBS_ACCESS_EVT)
    BTA_PbsAccessRsp(p->access.oper, g_access ? g_access(p->access) : BTA_PBS_ACCESS_ALLOW, p->access.p_name);
  if (event == BTA_PBS_AUTH_EVT) BTA_PbsAuthRsp(g_password.c_str(), nullptr);
}

// The Application Parameters of each response the client got.
std::vector<std::map<int, Bytes>> g_params;

using Params = std::vector<std::pair<UINT8, Bytes>>;
Bytes u16(UINT16 v) { return {UINT8(v >> 8), UINT8(v)}; }

std::vector<tBTA_PBS_CO_CARD> contacts(int n) {
  std::vector<tBTA_PBS_CO_CARD> v;
  for (int i = 0; i < n; ++i) v.push_back({"Name" + std::to_string(i) + ";Given", "+3300" + std::to_string(i), "", ""});
  return v;
}

// The cards of a phonebook object as python3-vobject reads them, one line
// per card: version, family and given name, number.
std::string vobject_cards(const std::string& object, const std::string& dir) {
  const std::string in = dir + "/object.vcf", script = dir + "/read.py", out = dir + "/out";
  std::ofstream(in, std::ios::binary) << object;
  std::ofstream(script) << "import sys, vobject\n"
                           "for c in vobject.readComponents(open(sys.argv[1]).read()):\n"
                           "  print(c.version.value, c.n.value.family + ',' + c.n.value.given, c.tel.value if hasattr(c, 'tel') else '-')\n";
  if (std::system(("/usr/bin/python3 '" + script + "' '" + in + "' > '" + out + "' 2>&1").c_str()) != 0)
    return "error: " + read_file(out);
  return read_file(out);
}

bool have_vobject() { return kvl::test::have_python_module("vobject"); }

class BtaPbsTest : public BtaObxTest {
 protected:
  void SetUp() override {
    BtaObxTest::SetUp();
    g_access = nullptr;
    g_password.clear();
    g_params.clear();
    bta_pbs_co_book_clear();
    bta_fs_co_set_pbs_repositories(0x01);
    auto inner = obx_test::g_on_event;
    obx_test::g_on_event = [inner](const Event& e, BT_HDR* p) {
      inner(e, p);
      std::map<int, Bytes> m;
      UINT8 tag, len, *v;
      for (UINT8 i = 0; p && OBX_ReadAppParamHdr(p, &tag, &v, &len, i); ++i) m[tag] = Bytes(v, v + len);
      g_params.push_back(m);
    };
  }
  void TearDown() override {
    step([] { BTA_PbsDisable(); });
    EXPECT_EQ(BTA_PBS_IDLE_ST, bta_pbs_state());
    EXPECT_EQ(0, bta_pbs_co_book_open_count()) << "an object left open";
    bta_pbs_co_book_clear();
    BtaObxTest::TearDown();
  }
  void enable(BOOLEAN auth = FALSE) {
    step([auth] {
      BTA_PbsEnable(0, "Phonebook Access", kRoot, auth, 3, reinterpret_cast<const UINT8*>("kvl"), pbs_cback, kAppId);
    });
    ASSERT_EQ((std::vector<std::string>{"enable"}), g_app);
    ASSERT_EQ(BTA_PBS_LISTEN_ST, bta_pbs_state());
    server_started(bta_pbs_obx_handle(), bta_pbs_scn());
    // The server asks for authentication and encryption, which this rig
    // has no pairing for: its channel is let in without.
    BTM_SetSecurityLevel(FALSE, "", 41, 0, RFCOMM_PSM, BTM_SEC_PROTO_RFCOMM, bta_pbs_scn());
    g_app.clear();
  }
  void open(UINT16 mtu = 1000) {
    ASSERT_NO_FATAL_FAILURE(enable());
    ASSERT_NO_FATAL_FAILURE(BtaObxTest::connect(mtu, kTarget, BTA_PBS_CONN_ST, bta_pbs_state));
    g_params.clear();
  }
  // A GET with a Name (unless none), a Type and application parameters,
  // continued while the server says Continue.
  std::vector<Rsp> pb_get(const char* name, const char* type, const Params& params = {}) {
    g_rsps.clear();
    g_params.clear();
    step([&] {
      BT_HDR* p = OBX_HdrInit(h_, 900);
      if (name) OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>(name));
      OBX_AddTypeHdr(p, type);
      std::vector<tOBX_TRIPLET> t;
      for (const auto& [tag, v] : params) t.push_back({tag, UINT8(v.size()), const_cast<UINT8*>(v.data())});
      if (!t.empty()) OBX_AddAppParamHdr(p, t.data(), UINT8(t.size()));
      OBX_GetReq(h_, TRUE, p);
    });
    for (int i = 0; i < 200 && !g_rsps.empty() && g_rsps.back().code == OBX_RSP_CONTINUE; ++i)
      step([&] { OBX_GetReq(h_, TRUE, nullptr); });
    return g_rsps;
  }
  static std::string body(const std::vector<Rsp>& v) {
    std::string s;
    for (const Rsp& r : v) s += r.body;
    return s;
  }
  static UINT8 last(const std::vector<Rsp>& v) { return v.empty() ? 0 : v.back().code; }
  std::string listing(const char* name, const Params& params = {}, UINT8* code = nullptr) {
    auto r = pb_get(name, "x-bt/vcard-listing", params);
    if (code) *code = last(r);
    return body(r);
  }
  bool xml_ok(const std::string& doc) const {
    const std::string f = root_.path() + "/listing.xml";
    std::ofstream(f, std::ios::binary) << doc;
    return xmllint_ok(f);
  }
  void setpaths(std::initializer_list<const char*> names) {
    for (const char* n : names) ASSERT_EQ(OBX_RSP_OK, setpath(OBX_SPF_NO_CREATE, n)) << n;
  }
};

// The parameter reader finds a tag's value within its header and never
// reads a triplet that runs past it.
TEST_F(BtaPbsTest, ParameterReaderStaysInsideItsHeader) {
  const struct {
    Bytes header;
    UINT8 tag;
    long want;  // the value as a number, -1 none
    bool bad;
  } cases[] = {
      {{1, 1, 0, 4, 2, 0, 9}, 4, 9, false}, {{1, 1, 0, 4, 2, 0, 9}, 1, 0, false},
      {{1, 1, 0, 4, 5, 0, 1}, 1, 0, false}, {{1, 1, 0, 4, 5, 0, 1}, 4, -1, true},
      {{1, 1, 0}, 4, -1, false},            {{4}, 4, -1, true},
      {{}, 4, -1, false},                   {{2, 0, 4, 1, 7}, 2, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.header) + " tag " + std::to_string(c.tag));
    in_stack_task([&] {
      BT_HDR* p = OBX_HdrInit(OBX_HANDLE_NULL, 100);
      ASSERT_NE(nullptr, p);
      if (!c.header.empty() || c.bad) OBX_AddByteStrHdr(p, OBX_HDR_APP_PARAMS, c.header.data(), UINT16(c.header.size()));
      UINT16 len = 0xEEEE;
      BOOLEAN bad = FALSE;
      const UINT8* v = bta_pbs_read_app_params(p, c.tag, &len, &bad);
      long got = -1;
      if (v) {
        got = 0;
        for (UINT16 i = 0; i < len; ++i) got = got << 8 | v[i];
      }
      EXPECT_EQ(c.want, got);
      EXPECT_EQ(c.bad, bool(bad));
      GKI_freebuf(p);
    });
  }
}

TEST_F(BtaPbsTest, RecordIsPublishedAndRemovedWithTheServer) {
  ASSERT_NO_FATAL_FAILURE(enable());
  const tSDP_LOCAL_RECORD* r = sdp_db_find_record(bta_pbs_sdp_handle());
  ASSERT_NE(nullptr, r);
  auto attr = [r](UINT16 id) {
    const tSDP_LOCAL_ATTRIBUTE* a = sdp_db_find_attr_in_rec(r, id, id);
    return a ? Bytes(sdp_attr_value(r, a), sdp_attr_value(r, a) + a->len) : Bytes{};
  };
  EXPECT_EQ((Bytes{0x19, 0x11, 0x2F}), attr(0x0001));
  const UINT8 scn = bta_pbs_scn();
  EXPECT_EQ((Bytes{0x35, 0x03, 0x19, 0x01, 0x00, 0x35, 0x05, 0x19, 0x00, 0x03, 0x08, scn, 0x35, 0x03, 0x19, 0x00, 0x08}),
            attr(0x0004));
  const std::string name = "Phonebook Access";
  Bytes want_name(name.begin(), name.end());
  want_name.push_back(0);
  EXPECT_EQ(want_name, attr(0x0100));
  EXPECT_EQ((Bytes{0x35, 0x06, 0x19, 0x11, 0x30, 0x09, 0x01, 0x01}), attr(0x0009));
  EXPECT_EQ((Bytes{0x01}), attr(0x0314));
  EXPECT_EQ((Bytes{0x19, 0x10, 0x02}), attr(0x0005));
  const UINT32 handle = bta_pbs_sdp_handle();
  step([] { BTA_PbsDisable(); });
  EXPECT_EQ(nullptr, sdp_db_find_record(handle));
  EXPECT_EQ(BTA_PBS_IDLE_ST, bta_pbs_state());
  // A close with no session reports at once.
  ASSERT_NO_FATAL_FAILURE(enable());
  step([] { BTA_PbsClose(); });
  EXPECT_EQ((std::vector<std::string>{"close"}), g_app);
}

// The peer must prove the password the glue gives, of which the server
// keeps 16 bytes; the password is in no log line and on no packet.
TEST_F(BtaPbsTest, AuthenticationUsesSixteenBytesOfThePasswordAndLogsNone) {
  kvl_test::LogCapture log;
  const UINT8 old_level = appl_trace_level;
  appl_trace_level = 5;
  g_password = "Kv1pbPassw0rdXyzQRST";  // 20 bytes
  ASSERT_EQ(20u, g_password.size());
  std::string client_pw;
  auto inner = obx_test::g_on_event;
  obx_test::g_on_event = [&, inner](const Event& e, BT_HDR* p) {
    if (e.event == OBX_PASSWORD_EVT && !client_pw.empty()) {
      const std::string pw = client_pw;
      client_pw.clear();  // one answer per attempt
      OBX_AuthResponse(e.handle, reinterpret_cast<const UINT8*>(pw.data()), UINT8(pw.size()), nullptr, 0, FALSE);
      return;
    }
    if (e.event != OBX_PASSWORD_EVT) inner(e, p);
  };
  ASSERT_NO_FATAL_FAILURE(enable(TRUE));
  auto attempt = [&](const std::string& pw) {
    client_pw = pw;
    g_rsps.clear();
    g_app.clear();
    step([&] {
      BT_HDR* p = OBX_HdrInit(OBX_HANDLE_NULL, 100);
      OBX_AddTargetHdr(p, kTarget, 16);
      ASSERT_EQ(OBX_RESULT_OK, OBX_ConnectReq(obx_test::kB, scn_, 1000, obx_test::cl_cback, &h_, p));
      hook(obx_cl_get_cb(h_)->xport.port_handle);
    });
  };
  // 17 bytes are not the password (a client answers with at most 19).
  ASSERT_NO_FATAL_FAILURE(attempt(g_password.substr(0, 17)));
  EXPECT_EQ((std::vector<std::string>{"auth  0"}), g_app);
  EXPECT_NE(BTA_PBS_CONN_ST, bta_pbs_state());
  step([this] { OBX_DisconnectReq(h_, nullptr); });
  // Its first 16 are.
  ASSERT_NO_FATAL_FAILURE(attempt(g_password.substr(0, 16)));
  EXPECT_EQ((std::vector<std::string>{"auth  0", "open"}), g_app);
  ASSERT_EQ(BTA_PBS_CONN_ST, bta_pbs_state());
  ASSERT_FALSE(g_rsps.empty());
  EXPECT_EQ(OBX_CONNECT_RSP_EVT, g_rsps.back().event);
  EXPECT_EQ(OBX_RSP_OK, g_rsps.back().code);
  // The session works.
  bta_pbs_co_book_set(BTA_PBS_PB_OBJ, contacts(2));
  EXPECT_EQ(OBX_RSP_OK, last(pb_get("telecom/pb.vcf", "x-bt/phonebook")));
  appl_trace_level = old_level;
  const std::string secret16 = g_password.substr(0, 16);
  for (const auto& l : log.lines()) {
    EXPECT_EQ(std::string::npos, l.text.find(secret16)) << l.text;
    EXPECT_EQ(std::string::npos, l.text.find("Passw0rd")) << l.text;
  }
  EXPECT_GT(log.lines().size(), 20u);
  for (const auto& o : capture_) {
    const std::string bytes(o.bytes.begin(), o.bytes.end());
    EXPECT_EQ(std::string::npos, bytes.find("Passw0rd"));
  }
  check_capture(8);
}

TEST_F(BtaPbsTest, PhonebookPullsGiveSizeMissedCallsAndCards) {
  ASSERT_NO_FATAL_FAILURE(open());
  bta_pbs_co_book_set(BTA_PBS_PB_OBJ, contacts(40));
  bta_pbs_co_book_set(BTA_PBS_MCH_OBJ, {{"Caller;Missed", "+3311", "MISSED", "20261227T080000"}});
  bta_pbs_co_book_set_new_missed(3);
  // Max list count 0: the size only, no body.
  auto r = pb_get("telecom/pb.vcf", "x-bt/phonebook", {{4, u16(0)}});
  ASSERT_EQ((std::vector<UINT8>{OBX_RSP_OK}), codes(r));
  EXPECT_EQ(u16(40), g_params[0][8]);
  EXPECT_EQ(0u, g_params[0].count(9));
  EXPECT_EQ("", r[0].body);
  // No max list count: every card (the profile's default is 65535), over
  // several packets of the peer's 1000 bytes.
  r = pb_get("telecom/pb.vcf", "x-bt/phonebook");
  EXPECT_GT(r.size(), 2u);
  EXPECT_EQ(OBX_RSP_OK, last(r));
  EXPECT_TRUE(r.back().end);
  const std::string all = body(r);
  EXPECT_EQ(0u, g_params[0].count(8));
  // A window of the phonebook in vCard 3.0.
  const std::string window = body(pb_get("telecom/pb.vcf", "x-bt/phonebook", {{4, u16(2)}, {5, u16(38)}, {7, {1}}}));
  // The missed calls carry the new-missed count before their cards.
  r = pb_get("telecom/mch.vcf", "x-bt/phonebook", {{6, Bytes(8, 0xFF)}});
  EXPECT_EQ(OBX_RSP_OK, last(r));
  EXPECT_EQ((Bytes{3}), g_params[0][9]);
  const std::string missed = body(r);
  EXPECT_NE(std::string::npos, missed.find("X-IRMC-CALL-DATETIME;MISSED:20261227T080000"));
  // Names outside the five objects are refused before any access, and a
  // pull after the missed calls does not carry their count along.
  g_app.clear();
  for (const char* name : {"telecom/../pb.vcf", "telecom/foo.vcf", "pb.vcf", "telecom/pb.vcf/x", "/telecom/pb.vcf",
                           "telecom/pb", "../telecom/pb.vcf", ""}) {
    r = pb_get(name, "x-bt/phonebook");
    EXPECT_EQ((std::vector<UINT8>{OBX_RSP_BAD_REQUEST}), codes(r)) << name;
    EXPECT_TRUE(g_params[0].empty()) << name;
  }
  EXPECT_EQ((std::vector<UINT8>{OBX_RSP_BAD_REQUEST}), codes(pb_get(nullptr, "x-bt/phonebook")));
  EXPECT_TRUE(g_app.empty());
  // Bad or missing types, and a parameter of the wrong length.
  EXPECT_EQ(OBX_RSP_BAD_REQUEST, last(pb_get("telecom/pb.vcf", "x-bt/PHONEBOOK")));
  EXPECT_EQ(OBX_RSP_BAD_REQUEST, last(pb_get("telecom/pb.vcf", "x-bt/phonebook", {{4, {0}}})));
  EXPECT_EQ(OBX_RSP_BAD_REQUEST, last(pb_get("telecom/pb.vcf", "x-bt/phonebook", {{6, {1, 2, 3}}})));
  // The SIM phonebook is not there.
  EXPECT_EQ(OBX_RSP_NOT_FOUND, last(pb_get("SIM1/telecom/pb.vcf", "x-bt/phonebook")));
  // The phonebook is read only: a push is refused and the session stays.
  EXPECT_EQ((std::vector<UINT8>{OBX_RSP_BAD_REQUEST}), codes(put("telecom/pb.vcf", "BEGIN:VCARD\r\n")));
  EXPECT_EQ(BTA_PBS_CONN_ST, bta_pbs_state());
  // A second CONNECT on the session is refused (service unavailable with
  // the connect fields and the connection id) and reaches nobody.
  g_app.clear();
  g_rsps.clear();
  step([this] {
    const Bytes c = {0x80, 0x00, 0x07, 0x10, 0x00, 0x03, 0xE8};
    UINT16 took = 0;
    PORT_WriteData(obx_cl_get_cb(h_)->xport.port_handle, c.data(), UINT16(c.size()), &took);
  });
  const Bytes refusal = {0xD3, 0x00, 0x0C, 0x10, 0x00};
  bool refused = false;
  for (const auto& o : capture_)
    refused = refused || std::search(o.bytes.begin(), o.bytes.end(), refusal.begin(), refusal.end()) != o.bytes.end();
  EXPECT_TRUE(refused);
  EXPECT_TRUE(g_app.empty());
  EXPECT_EQ(BTA_PBS_CONN_ST, bta_pbs_state());
  EXPECT_EQ(OBX_RSP_OK, last(pb_get("telecom/pb.vcf", "x-bt/phonebook", {{4, u16(1)}})));
  if (!have_vobject()) GTEST_SKIP() << "python3-vobject missing";
  const std::string cards = vobject_cards(all, root_.path());
  EXPECT_EQ(40, std::count(cards.begin(), cards.end(), '\n')) << cards;
  EXPECT_NE(std::string::npos, cards.find("2.1 Name0,Given +33000\n")) << cards;
  EXPECT_NE(std::string::npos, cards.find("2.1 Name39,Given +330039\n")) << cards;
  EXPECT_EQ("3.0 Name38,Given +330038\n3.0 Name39,Given +330039\n", vobject_cards(window, root_.path()));
  EXPECT_EQ("2.1 Caller,Missed +3311\n", vobject_cards(missed, root_.path()));
  check_capture(40);
}

TEST_F(BtaPbsTest, CardsAreTakenFromTheCurrentFolderByBareHandle) {
  ASSERT_NO_FATAL_FAILURE(open());
  bta_pbs_co_book_set(BTA_PBS_PB_OBJ, contacts(3));
  // At the root there is no card folder.
  EXPECT_EQ(OBX_RSP_NOT_FOUND, last(pb_get("1.vcf", "x-bt/vcard")));
  ASSERT_NO_FATAL_FAILURE(setpaths({"telecom", "pb"}));
  g_app.clear();
  auto r = pb_get("1.vcf", "x-bt/vcard", {{7, {1}}});
  EXPECT_EQ(OBX_RSP_OK, last(r));
  EXPECT_EQ((std::vector<std::string>{"access 4 /data/pbs/telecom/pb/1.vcf", "cmpl 4 0 /data/pbs/telecom/pb/1.vcf"}),
            g_app);
  const std::string card = body(r);
  for (const char* name : {"../1.vcf", "pb/1.vcf", "..", ".", ""})
    EXPECT_EQ(OBX_RSP_BAD_REQUEST, last(pb_get(name, "x-bt/vcard"))) << name;
  // A name with a leading dot is a plain handle, of no card here.
  for (const char* name : {"9.vcf", ".1.vcf"}) EXPECT_EQ(OBX_RSP_NOT_FOUND, last(pb_get(name, "x-bt/vcard"))) << name;
  // A refused access answers unauthorized, with no operation event.
  g_access = [](const tBTA_PBS_ACCESS&) { return UINT8(BTA_PBS_ACCESS_FORBID); };
  g_app.clear();
  EXPECT_EQ(OBX_RSP_UNAUTHORIZED, last(pb_get("1.vcf", "x-bt/vcard")));
  EXPECT_TRUE(app_events("cmpl").empty());
  g_access = nullptr;
  if (!have_vobject()) GTEST_SKIP() << "python3-vobject missing";
  EXPECT_EQ("3.0 Name1,Given +33001\n", vobject_cards(card, root_.path()));
  check_capture(10);
}

TEST_F(BtaPbsTest, ListingsAreEscapedCountedAndSearched) {
  ASSERT_NO_FATAL_FAILURE(open());
  const std::string v64(64, 'v');
  bta_pbs_co_book_set(BTA_PBS_PB_OBJ, {{"Owner;Me", "+1", "", ""},
                                       {"Quote \"Q\" & <A> 'x';Jo", "+2", "", ""},
                                       {"Plain;Ann", "+3", "", ""},
                                       {v64 + "zzz", "+4", "", ""}});
  bta_pbs_co_book_set(BTA_PBS_MCH_OBJ, {{"Caller;Missed", "+3311", "MISSED", "20261227T080000"}});
  bta_pbs_co_book_set_new_missed(7);
  ASSERT_NO_FATAL_FAILURE(setpaths({"telecom"}));
  // The telecom folder itself has no listing.
  UINT8 code = 0;
  listing(nullptr, {}, &code);
  EXPECT_EQ(OBX_RSP_NOT_FOUND, code);
  const std::string doc = listing("pb", {}, &code);
  EXPECT_EQ(OBX_RSP_OK, code);
  EXPECT_TRUE(xml_ok(doc)) << doc;
  EXPECT_EQ(0u, doc.find("<?xml version=\"1.0\"?>\n<!DOCTYPE vcard-listing SYSTEM \"vcard-listing.dtd\">\n"
                         "<vCard-listing version=\"1.0\">\n <card handle = \"0.vcf\" name = \"Owner;Me\"/>\n"));
  EXPECT_NE(std::string::npos,
            doc.find(" <card handle = \"1.vcf\" name = \"Quote &quot;Q&quot; &amp; &lt;A&gt; &#039;x&#039;;Jo\"/>\n"));
  EXPECT_EQ(doc.size() - 16, doc.find("</vCard-listing>"));
  // A cut copy fails xmllint: the check can fail.
  EXPECT_FALSE(xml_ok(doc.substr(0, doc.size() - 5)));
  // Max list count 0 counts; an entry whose handle is "." is not counted.
  int n = 0;
  alter = [&n](BT_HDR* p) {
    if (p->event == BTA_PBS_CI_VLIST_EVT && ++n == 2) std::strcpy(reinterpret_cast<char*>(bta_pbs_cb.vlist.handle), ".");
  };
  EXPECT_EQ("", listing("pb", {{4, u16(0)}}, &code));
  EXPECT_EQ(OBX_RSP_OK, code);
  EXPECT_EQ(u16(3), g_params.back()[8]);
  alter = nullptr;
  // The missed calls carry the new-missed count, with or without cards.
  EXPECT_TRUE(xml_ok(listing("mch", {}, &code)));
  EXPECT_EQ((Bytes{7}), g_params[0][9]);
  listing("mch", {{4, u16(0)}}, &code);
  EXPECT_EQ(u16(1), g_params.back()[8]);
  EXPECT_EQ((Bytes{7}), g_params.back()[9]);
  // A search value of 80 bytes is searched by its first 64.
  std::string kept;
  alter = [&kept](BT_HDR* p) {
    if (p->event == BTA_PBS_CI_VLIST_EVT)
      kept.assign(reinterpret_cast<char*>(bta_pbs_cb.vlist_params.search_value), bta_pbs_cb.vlist_params.search_len);
  };
  const std::string found = listing("pb", {{2, Bytes(80, 'v')}, {3, {0}}}, &code);
  alter = nullptr;
  EXPECT_EQ(v64, kept);
  EXPECT_NE(std::string::npos, found.find("handle = \"3.vcf\"")) << found;
  EXPECT_EQ(std::string::npos, found.find("handle = \"0.vcf\"")) << found;
  // Alphabetical, with a window: the second and third names.
  const std::string by = listing("pb", {{1, {1}}, {4, u16(2)}, {5, u16(1)}}, &code);
  EXPECT_EQ(OBX_RSP_OK, code);
  EXPECT_NE(std::string::npos, by.find("\n <card handle = \"2.vcf\" name = \"Plain;Ann\"/>\n <card handle = \"1.vcf\""))
      << by;
  EXPECT_EQ(2, std::count(by.begin(), by.end(), '\n') - 3) << by;
  // Names outside the phonebook folders, malformed parameters.
  for (const char* name : {"../pb", "pb/..", "secret", "telecom/../../etc", "pb/"}) {
    listing(name, {}, &code);
    EXPECT_EQ(OBX_RSP_BAD_REQUEST, code) << name;
  }
  listing("pb", {{4, {5}}}, &code);
  EXPECT_EQ(OBX_RSP_BAD_REQUEST, code);
  // A folder the phonebook does not know, and a refused access.
  listing("SIM1", {}, &code);
  EXPECT_EQ(OBX_RSP_NOT_FOUND, code);
  g_access = [](const tBTA_PBS_ACCESS&) { return UINT8(BTA_PBS_ACCESS_FORBID); };
  listing("pb", {}, &code);
  EXPECT_EQ(OBX_RSP_UNAUTHORIZED, code);
  g_access = nullptr;
  EXPECT_FALSE(app_events("cmpl 3 1").empty());
  check_capture(20);
}

TEST_F(BtaPbsTest, LongListingSpansPacketsWhole) {
  ASSERT_NO_FATAL_FAILURE(open(700));
  bta_pbs_co_book_set(BTA_PBS_PB_OBJ, contacts(300));
  ASSERT_NO_FATAL_FAILURE(setpaths({"telecom", "pb"}));
  auto r = pb_get(nullptr, "x-bt/vcard-listing");
  EXPECT_GT(r.size(), 10u);
  EXPECT_EQ(OBX_RSP_OK, last(r));
  const std::string doc = body(r);
  EXPECT_TRUE(xml_ok(doc));
  size_t cards = 0;
  for (size_t at = 0; (at = doc.find("<card ", at)) != std::string::npos; ++at) ++cards;
  EXPECT_EQ(300u, cards);
  EXPECT_NE(std::string::npos, doc.find("handle = \"299.vcf\" name = \"Name299;Given\""));
  check_capture(20);
}

TEST_F(BtaPbsTest, FolderChangesFollowTheAllowList) {
  ASSERT_NO_FATAL_FAILURE(open());
  const UINT8 fwd = OBX_SPF_NO_CREATE, up = OBX_SPF_BACKUP | OBX_SPF_NO_CREATE;
  const struct {
    UINT8 flags;
    const char* name;
    UINT8 code;
    const char* folder;  // the current folder after it
  } steps[] = {
      {up, nullptr, OBX_RSP_NOT_FOUND, "/data/pbs"},
      {fwd, "secret", OBX_RSP_BAD_REQUEST, "/data/pbs"},
      {fwd, "..", OBX_RSP_BAD_REQUEST, "/data/pbs"},
      {fwd, "telecom/pb", OBX_RSP_BAD_REQUEST, "/data/pbs"},
      {fwd, "Telecom", OBX_RSP_BAD_REQUEST, "/data/pbs"},
      {fwd, "SIM1", OBX_RSP_NOT_FOUND, "/data/pbs"},
      {fwd, "telecom", OBX_RSP_OK, "/data/pbs/telecom"},
      {fwd, "pb", OBX_RSP_OK, "/data/pbs/telecom/pb"},
      {OBX_SPF_BACKUP, nullptr, OBX_RSP_BAD_REQUEST, "/data/pbs/telecom/pb"},
      {up, nullptr, OBX_RSP_OK, "/data/pbs/telecom"},
      {fwd, "mch", OBX_RSP_OK, "/data/pbs/telecom/mch"},
      {fwd, "", OBX_RSP_OK, "/data/pbs"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name ? s.name : "(none)");
    EXPECT_EQ(s.code, setpath(s.flags, s.name));
    EXPECT_STREQ(s.folder, bta_pbs_cb.p_curpath);
  }
  EXPECT_EQ(3u, app_events("access 2").size());
  EXPECT_EQ((std::vector<std::string>{"cmpl 2 1 ", "cmpl 2 1 ", "cmpl 2 1 ", "cmpl 2 1 ", "cmpl 2 1 ",
                                      "cmpl 2 1 /data/pbs/SIM1", "cmpl 2 0 /data/pbs/telecom",
                                      "cmpl 2 0 /data/pbs/telecom/pb", "cmpl 2 0 ", "cmpl 2 0 /data/pbs/telecom/mch",
                                      "cmpl 2 0 "}),
            app_events("cmpl"));
  // A refusal leaves the folder.
  g_access = [](const tBTA_PBS_ACCESS&) { return UINT8(BTA_PBS_ACCESS_FORBID); };
  g_app.clear();
  EXPECT_EQ(OBX_RSP_UNAUTHORIZED, setpath(fwd, "telecom"));
  EXPECT_STREQ("/data/pbs", bta_pbs_cb.p_curpath);
  EXPECT_EQ((std::vector<std::string>{"access 2 /data/pbs/telecom", "cmpl 2 1 /data/pbs/telecom"}), g_app);
  g_access = nullptr;
  check_capture(15);
}

// A read still out when the peer leaves: the close waits for its answer,
// then reports the pull failed and the session closed. Aborts wait the
// same way.
TEST_F(BtaPbsTest, DisconnectAndAbortWaitForTheOutstandingCallOut) {
  ASSERT_NO_FATAL_FAILURE(open());
  bta_pbs_co_book_set(BTA_PBS_PB_OBJ, contacts(60));
  auto free_buffers = [this] {
    drain_tasks();  // the stand-in HCI task frees what it was sent meanwhile
    int n = 0;
    in_stack_task([&] {
      for (UINT8 pool = 0; pool < 4; ++pool) n += GKI_poolfreecount(pool);
    });
    return n;
  };
  const int free_before = free_buffers();
  // An abort while a read is out is answered once the read answers.
  hold = [](BT_HDR* p) { return p->event == BTA_PBS_CI_READ_EVT; };
  pb_get("telecom/pb.vcf", "x-bt/phonebook");
  ASSERT_EQ(1u, held_.size());
  g_rsps.clear();
  g_app.clear();
  step([this] { OBX_AbortReq(h_, nullptr); });
  EXPECT_TRUE(g_rsps.empty());
  hold = nullptr;
  release();
  ASSERT_FALSE(g_rsps.empty());
  EXPECT_EQ(OBX_ABORT_RSP_EVT, g_rsps.back().event);
  EXPECT_EQ((std::vector<std::string>{"cmpl 1 1 /data/pbs/telecom/pb.vcf"}), g_app);
  EXPECT_EQ(0, bta_pbs_co_book_open_count());
  // The peer disconnects during a read.
  hold = [](BT_HDR* p) { return p->event == BTA_PBS_CI_READ_EVT; };
  auto r = pb_get("telecom/pb.vcf", "x-bt/phonebook");
  ASSERT_EQ(1u, held_.size());
  g_app.clear();
  step([this] { OBX_DisconnectReq(h_, nullptr); });
  EXPECT_EQ(BTA_PBS_CLOSING_ST, bta_pbs_state());
  EXPECT_TRUE(g_app.empty());
  hold = nullptr;
  release();
  EXPECT_EQ((std::vector<std::string>{"cmpl 1 1 /data/pbs/telecom/pb.vcf", "close"}), g_app);
  EXPECT_EQ(BTA_PBS_LISTEN_ST, bta_pbs_state());
  EXPECT_EQ(0, bta_pbs_co_book_open_count());
  // A new session starts at the root.
  g_rsps.clear();
  ASSERT_NO_FATAL_FAILURE(BtaObxTest::connect(1000, kTarget, BTA_PBS_CONN_ST, bta_pbs_state));
  EXPECT_STREQ("/data/pbs", bta_pbs_cb.p_curpath);
  EXPECT_EQ(free_before, free_buffers()) << "buffers not given back";
  // The glue closes the session.
  g_app.clear();
  step([] { BTA_PbsClose(); });
  EXPECT_EQ((std::vector<std::string>{"close"}), g_app);
  EXPECT_EQ(BTA_PBS_LISTEN_ST, bta_pbs_state());
  check_capture(10);
}

}  // namespace
