// The object push server against the OBEX engine's own client on the
// simulated air (bta_obx_test_util.h), with the call-outs on a temporary
// device root; the test plays the object push glue. Every OBEX packet of
// the air decodes in tshark, none malformed, and agrees with our decoder.
#include "bta/fs/bta_fs_co.h"
#include "bta/fs/testing/bta_obx_test_util.h"
#include "bta/op/bta_ops_int.h"

namespace {

using namespace bta_obx_test;

// The glue's answer to an access event: the answer and the path.
std::function<std::pair<UINT8, std::string>(const tBTA_OPS_ACCESS&)> g_access;

void ops_cback(tBTA_OPS_EVT event, tBTA_OPS* p) {
  char b[400];
  switch (event) {
    case BTA_OPS_ENABLE_EVT:
      snprintf(b, sizeof b, "enable %d", p ? p->status : -1);
      break;
    case BTA_OPS_ACCESS_EVT:
      snprintf(b, sizeof b, "access %d %d [%s] %s %u", p->access.oper, p->access.format, p->access.p_name,
               p->access.p_type ? p->access.p_type : "-", p->access.size);
      break;
    case BTA_OPS_PROGRESS_EVT:
      snprintf(b, sizeof b, "progress %d %u", p->prog.operation, p->prog.bytes);
      break;
    case BTA_OPS_OBJECT_EVT:
      snprintf(b, sizeof b, "object %s %d", p->object.p_name, p->object.format);
      break;
    case BTA_OPS_CLOSE_EVT:
      snprintf(b, sizeof b, "close");
      break;
    default:
      snprintf(b, sizeof b, "evt %d", event);
      break;
  }
  g_app.push_back(b);
  if (event != BTA_OPS_ACCESS_EVT) return;
  std::pair<UINT8, std::string> a{BTA_OP_ACCESS_ALLOW, std::string("/sdcard/in/") + p->access.p_name};
  if (p->access.oper == BTA_OP_OPER_PULL) a.second = "/sdcard/my.vcf";
  if (g_access) a = g_access(p->access);
  BTA_OpsAccessRsp(p->access.oper, a.first, a.second.c_str());
}

TEST(BtaOpsFormats, ExtensionTable) {
  const struct {
    const char* name;
    tBTA_OP_FMT_MASK formats;
    tBTA_OP_FMT fmt;
  } cases[] = {
      {"card.VCF", 0x01, BTA_OP_VCARD21_FMT}, {"card.VCF", 0x42, 0},     {"card.vcf", 0x7F, 1},
      {"x.vcd", 0x02, 2},                     {"x.vcs", 0x04, 3},        {"x.ics", 0x08, 4},
      {"x.vnt", 0x10, 5},                     {"x.vmg", 0x20, 6},        {"x.vmg", 0x40, 0},
      {"photo.jpg", 0x40, BTA_OP_OTHER_FMT},  {"photo.jpg", 0x3F, 0},    {"noext", 0x40, BTA_OP_OTHER_FMT},
      {"x.vcff", 0x41, BTA_OP_OTHER_FMT},     {"x.vc", 0x01, 0},         {"a.vcf.jpg", 0x01, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.fmt, bta_ops_fmt_supported(c.name, c.formats)) << c.name << " " << int(c.formats);
}

class BtaOpsTest : public BtaObxTest {
 protected:
  void SetUp() override {
    BtaObxTest::SetUp();
    g_access = nullptr;
    std::filesystem::create_directories(root_.path() + "/sdcard/in");
  }
  void TearDown() override {
    step([] { BTA_OpsDisable(); });
    EXPECT_EQ(BTA_OPS_IDLE_ST, bta_ops_state());
    BtaObxTest::TearDown();
  }
  void enable(tBTA_OP_FMT_MASK formats) {
    step([formats] { BTA_OpsEnable(0, formats, "OBEX Object Push", ops_cback, 0, 4); });
    ASSERT_EQ((std::vector<std::string>{"enable 0"}), g_app);
    ASSERT_EQ(BTA_OPS_LISTEN_ST, bta_ops_state());
    server_started(bta_ops_obx_handle(), bta_ops_scn());
    BtaObxTest::connect(1000, nullptr, BTA_OPS_CONN_ST, bta_ops_state);
  }
  std::string in(const std::string& name) const { return sd("in/" + name); }
};

const std::string kCard = "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Doe;Jane\r\nEND:VCARD\r\n";

TEST_F(BtaOpsTest, PushesAreOfferedByFormatAndStoredWhole) {
  ASSERT_NO_FATAL_FAILURE(enable(0x01));
  std::string big(5000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 31 + 7);
  std::vector<Rsp> r = put("card.VCF", kCard + big, 700, 0, "text/x-vcard");
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(OBX_RSP_OK, r.back().code);
  EXPECT_TRUE(read_file(in("card.VCF")) == kCard + big);
  EXPECT_EQ((std::vector<std::string>{"access 1 1 [card.VCF] text/x-vcard 5049"}), app_events("access"));
  EXPECT_EQ((std::vector<std::string>{"object card.VCF 1"}), app_events("object"));
  EXPECT_EQ(8u, app_events("progress 1").size());
  // Not allowed by the formats: refused before any access event.
  g_app.clear();
  EXPECT_EQ((std::vector<UINT8>{OBX_RSP_UNSUPPORTED_MEDIA_TYPE}), codes(put("photo.jpg", "x")));
  // Names that leave the folder: refused the same way.
  for (const char* name : {"../up.vcf", "a/b.vcf", "a\\b.vcf", "..", "."})
    EXPECT_EQ((std::vector<UINT8>{OBX_RSP_BAD_REQUEST}), codes(put(name, kCard))) << name;
  EXPECT_TRUE(app_events("access").empty());
  EXPECT_FALSE(std::filesystem::exists(sd("up.vcf")));
  // A name that only begins with a dot is a plain name, stored as sent.
  EXPECT_EQ((std::vector<UINT8>{OBX_RSP_OK}), codes(put(".hidden.vcf", kCard)));
  EXPECT_TRUE(read_file(in(".hidden.vcf")) == kCard);
  EXPECT_EQ((std::vector<std::string>{"object .hidden.vcf 1"}), app_events("object"));
  check_capture(20);
}

TEST_F(BtaOpsTest, AccessAnswersAndOpenStatusesMapToTheirCodes) {
  ASSERT_NO_FATAL_FAILURE(enable(0x7F));
  const struct {
    UINT8 access;
    int open_status;  // -1: as the platform answers
    UINT8 rsp;
  } cases[] = {
      {BTA_OP_ACCESS_NONSUP, -1, OBX_RSP_UNSUPPORTED_MEDIA_TYPE},
      {BTA_OP_ACCESS_FORBID, -1, OBX_RSP_UNAUTHORIZED},
      {BTA_OP_ACCESS_ALLOW, BTA_FS_ST_DENIED, OBX_RSP_UNAUTHORIZED},
      {BTA_OP_ACCESS_ALLOW, BTA_FS_ST_NO_SPACE, OBX_RSP_DATABASE_FULL},
      {BTA_OP_ACCESS_ALLOW, BTA_FS_ST_FAIL, OBX_RSP_INTERNAL_SERVER_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.rsp));
    g_access = [&c](const tBTA_OPS_ACCESS& a) {
      return std::pair<UINT8, std::string>{c.access, std::string("/sdcard/in/") + a.p_name};
    };
    alter = [this, &c](BT_HDR* p) {
      if (c.open_status < 0 || p->event != BTA_OPS_CI_OPEN_EVT) return;
      auto* o = reinterpret_cast<tBTA_FS_CI_OPEN_EVT*>(p);
      if (o->status == BTA_FS_ST_OK) {
        bta_fs_co_close(o->fd, 4);
        std::filesystem::remove(std::filesystem::path(in("x.vcf")));
      }
      o->status = tBTA_FS_CO_STATUS(c.open_status);
    };
    EXPECT_EQ((std::vector<UINT8>{c.rsp}), codes(put("x.vcf", kCard + std::string(3000, 'a'))));
    EXPECT_FALSE(std::filesystem::exists(in("x.vcf")));
  }
  alter = nullptr;
  // A path from the glue too long for the server: refused, not cut.
  g_access = [](const tBTA_OPS_ACCESS&) {
    return std::pair<UINT8, std::string>{BTA_OP_ACCESS_ALLOW, "/sdcard/in/" + std::string(300, 'p')};
  };
  EXPECT_EQ((std::vector<UINT8>{OBX_RSP_INTERNAL_SERVER_ERROR}), codes(put("x.vcf", kCard)));
  g_access = nullptr;
  EXPECT_TRUE(std::filesystem::is_empty(sd("in")));
  // An access answer with nothing pending is dropped.
  step([] { BTA_OpsAccessRsp(BTA_OP_OPER_PUSH, BTA_OP_ACCESS_ALLOW, "/sdcard/in/stray"); });
  EXPECT_FALSE(std::filesystem::exists(in("stray")));
  EXPECT_EQ((std::vector<UINT8>{OBX_RSP_OK}), codes(put("y.vcf", kCard)));
  check_capture(10);
}

// Abort while a write waits for its answer: the partial file goes once
// the answer comes and the abort is answered OK; a disconnect in the
// middle of a push leaves no file either.
TEST_F(BtaOpsTest, AbortAndDisconnectLeaveNoPartialFile) {
  ASSERT_NO_FATAL_FAILURE(enable(0x01));
  int writes = 0;
  hold = [&writes](BT_HDR* p) { return p->event == BTA_OPS_CI_WRITE_EVT && ++writes == 3; };
  std::vector<Rsp> r = put("big.vcf", std::string(20000, 'v'));
  ASSERT_EQ(2u, r.size());
  ASSERT_EQ(1u, held_.size());
  EXPECT_TRUE(std::filesystem::exists(in("big.vcf")));
  g_rsps.clear();
  step([this] { OBX_AbortReq(h_, nullptr); });
  EXPECT_TRUE(g_rsps.empty()) << "the abort waits for the write";
  hold = nullptr;
  release();
  ASSERT_EQ(1u, g_rsps.size());
  EXPECT_EQ(OBX_ABORT_RSP_EVT, g_rsps[0].event);
  EXPECT_EQ(OBX_RSP_OK, g_rsps[0].code);
  EXPECT_FALSE(std::filesystem::exists(in("big.vcf")));
  EXPECT_TRUE(app_events("object").empty());

  // Without a call-out outstanding the abort is answered at once.
  r = put("half.vcf", std::string(20000, 'h'), 700, 3);
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(OBX_ABORT_RSP_EVT, r.back().event);
  EXPECT_EQ(OBX_RSP_OK, r.back().code);
  EXPECT_FALSE(std::filesystem::exists(in("half.vcf")));
  // Two packets of a push, then the peer disconnects.
  g_rsps.clear();
  step([this] {
    BT_HDR* p = OBX_HdrInit(h_, 1000);
    OBX_AddUtf8NameHdr(p, reinterpret_cast<const UINT8*>("cut.vcf"));
    OBX_AddBodyHdr(p, reinterpret_cast<const UINT8*>("BEGIN:VCARD\r\n"), 13, FALSE);
    OBX_PutReq(h_, FALSE, p);
  });
  ASSERT_EQ((std::vector<UINT8>{OBX_RSP_CONTINUE}), codes(g_rsps));
  EXPECT_TRUE(std::filesystem::exists(in("cut.vcf")));
  g_app.clear();
  step([this] { OBX_DisconnectReq(h_, nullptr); });
  EXPECT_FALSE(std::filesystem::exists(in("cut.vcf")));
  EXPECT_EQ((std::vector<std::string>{"close"}), app_events("close"));
  EXPECT_EQ(BTA_OPS_LISTEN_ST, bta_ops_state());
  check_capture(20);
}

// The default card: only a GET of type text/x-vcard (any case) with no
// Name or an empty one.
TEST_F(BtaOpsTest, DefaultCardPullOnlyWithoutAName) {
  ASSERT_NO_FATAL_FAILURE(enable(0x01));
  write("my.vcf", kCard);
  std::vector<Rsp> r = get("", "TEXT/X-VCARD", false);
  ASSERT_EQ((std::vector<UINT8>{OBX_RSP_CONTINUE, OBX_RSP_OK}), codes(r));
  EXPECT_EQ("my.vcf", r[0].name);
  EXPECT_EQ(long(kCard.size()), r[0].length);
  EXPECT_EQ(kCard, r[1].body);
  EXPECT_EQ((std::vector<std::string>{"access 2 1 [] - 4294967295"}), app_events("access"));
  EXPECT_EQ((std::vector<std::string>{"progress 2 " + std::to_string(kCard.size())}), app_events("progress"));
  // An empty Name header is no name.
  EXPECT_EQ((std::vector<UINT8>{OBX_RSP_CONTINUE, OBX_RSP_OK}), codes(get("", "text/x-vcard", true)));
  EXPECT_EQ((std::vector<UINT8>{OBX_RSP_FORBIDDEN}), codes(get("other.vcf", "text/x-vcard")));
  EXPECT_EQ((std::vector<UINT8>{OBX_RSP_FORBIDDEN}), codes(get("", "text/x-vcalendar", false)));
  EXPECT_EQ((std::vector<UINT8>{OBX_RSP_FORBIDDEN}), codes(get("", "", false)));
  g_access = [](const tBTA_OPS_ACCESS&) { return std::pair<UINT8, std::string>{BTA_OP_ACCESS_FORBID, ""}; };
  EXPECT_EQ((std::vector<UINT8>{OBX_RSP_UNAUTHORIZED}), codes(get("", "text/x-vcard", false)));
  g_access = [](const tBTA_OPS_ACCESS&) { return std::pair<UINT8, std::string>{BTA_OP_ACCESS_ALLOW, "/sdcard/none.vcf"}; };
  EXPECT_EQ((std::vector<UINT8>{OBX_RSP_NOT_FOUND}), codes(get("", "text/x-vcard", false)));
  check_capture(10);
}

}  // namespace
