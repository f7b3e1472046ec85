// The file transfer server glue behind the real client interface server:
// the framework's requests reach a stand-in stack task as the module's
// messages (the root folder, the access answers, the folder-listing
// call-in, the authentication answer), and the module's events reach the
// client as the fixed layouts it reads, progress paced to about once a
// second. The password setting answers authentication and is never logged.
#include "adaptation/btapp/btapp_fts.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "adaptation/btapp/testing/btapp_glue_test_util.h"
#include "adaptation/kvl-if/client/kvlif_client.h"
#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "bta/ft/bta_fts_int.h"
#include "platform/android/properties.h"
#include "platform/log/kvl_trace.h"
#include "platform/util/byte_stream.h"
#include "platform/qse_main.h"
#include "platform/testing/kvl_test_util.h"
#include "stack/btu/btu.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One message the glue posted to the stack task, its fields copied out.
struct Posted {
  UINT16 event = 0;
  std::string text1, text2;  // enable: root, service name; access: name; auth: password, user id
  int a = -1, b = -1, c = -1;  // enable: security, application id, authentication; access: oper, access; dirent: status
};

Posted copy_out(BT_HDR* p) {
  Posted r;
  r.event = p->event;
  auto* d = reinterpret_cast<tBTA_FTS_DATA*>(p);
  switch (p->event) {
    case BTA_FTS_API_ENABLE_EVT:
      r.text1 = reinterpret_cast<char*>(&d->api_enable + 1);
      r.text2 = d->api_enable.servicename;
      r.a = d->api_enable.sec_mask, r.b = d->api_enable.app_id, r.c = d->api_enable.auth_enabled;
      break;
    case BTA_FTS_API_ACCESSRSP_EVT:
      r.text1 = reinterpret_cast<char*>(&d->access_rsp + 1);
      r.a = d->access_rsp.oper, r.b = d->access_rsp.access;
      break;
    case BTA_FTS_API_AUTHRSP_EVT:
      r.text1.assign(reinterpret_cast<char*>(d->auth_rsp.key), d->auth_rsp.key_len);
      r.text2.assign(reinterpret_cast<char*>(d->auth_rsp.userid), d->auth_rsp.userid_len);
      break;
    case BTA_FTS_CI_DIRENTRY_EVT: r.a = d->getdir_evt.status; break;
    default: break;
  }
  return r;
}
using Stack = btapp_test::PostedMessages<Posted, copy_out>;


UINT32 g_tick = 0;
UINT32 test_ticks() { return g_tick; }

class FtsGlue : public btapp_test::GlueServer<Stack> {
 protected:
  FtsGlue() : GlueServer("kvlfts", SUB_FTPS, btapp_fts_init) {}
  void SetUp() override {
    GlueServer::SetUp();
    if (HasFatalFailure()) return;
    btapp_fts_set_tick_source(test_ticks);
    property_set(BTUI_FTS_ROOT_PROP, "");
    property_set(BTUI_FTS_PASSWORD_PROP, "");
  }
  void TearDown() override {
    btapp_fts_set_tick_source(nullptr);
    GlueServer::TearDown();
  }
  static std::vector<Posted> posted(size_t n) { return Stack::take(n); }
};

Bytes access_rsp(UINT8 oper, UINT8 access, const std::string& name) {
  Bytes b(44 + name.size() + 1, 0);
  b[0] = oper, b[1] = access;
  std::copy(name.begin(), name.end(), b.begin() + 44);
  return b;
}

TEST_F(FtsGlue, EnableServesTheRootPropertyOrTheCardAndWarnsOfAMissingRoot) {
  root_.write("srv/keep.txt", "x");
  kvl_test::LogCapture log;
  property_set(BTUI_FTS_ROOT_PROP, "/srv");
  client_sends(KVLIF_FTPS_ENABLE);
  auto p = posted(1);
  ASSERT_EQ(1u, p.size());
  EXPECT_EQ(BTA_FTS_API_ENABLE_EVT, p[0].event);
  EXPECT_EQ("/srv", p[0].text1);
  EXPECT_EQ("OBEX File Transfer", p[0].text2);
  EXPECT_EQ(0x37, p[0].a);
  EXPECT_EQ(BTUI_FTS_APP_ID, p[0].b);
  EXPECT_EQ(0, p[0].c);
  EXPECT_FALSE(log.contains("cannot open Root Path"));

  // No property: the memory card, which this root lacks; enabled anyway.
  property_set(BTUI_FTS_ROOT_PROP, "");
  client_sends(KVLIF_FTPS_ENABLE);
  p = posted(1);
  ASSERT_EQ(1u, p.size());
  EXPECT_EQ("/mnt/sdcard", p[0].text1);
  EXPECT_TRUE(kvl_test::wait_for([&] { return log.contains("FTP SERVER cannot open Root Path [/mnt/sdcard]"); }));

  client_sends(KVLIF_FTPS_CLOSE);
  client_sends(KVLIF_FTPS_AUTH_RSP, {1, 2, 3});  // ignored
  client_sends(0x1150);                          // not ours: dropped
  client_sends(KVLIF_FTPS_DISABLE);
  p = posted(2);
  ASSERT_EQ(2u, p.size());
  EXPECT_EQ(BTA_FTS_API_CLOSE_EVT, p[0].event);
  EXPECT_EQ(BTA_FTS_API_DISABLE_EVT, p[1].event);
  EXPECT_TRUE(posted_by_frames_so_far(log, 0x1151, "unknow command 4433").empty());
}

TEST_F(FtsGlue, AccessAnswersReleaseTheListingOrAnswerTheModule) {
  kvl_test::LogCapture log;
  struct Case {
    Bytes payload;
    UINT16 event;  // 0: nothing posted
    int a, b;
    const char* name;
  } cases[] = {
      // A listing refused ends empty; allowed, it goes on entry by entry.
      {access_rsp(BTA_FT_OPER_LIST, 0, "/srv"), BTA_FTS_CI_DIRENTRY_EVT, BTA_FS_ST_END_OF_DIR, -1, ""},
      {access_rsp(BTA_FT_OPER_LIST, 1, "/srv"), BTA_FTS_CI_DIRENTRY_EVT, BTA_FS_ST_OK, -1, ""},
      // Any client value but 0 allows.
      {access_rsp(BTA_FT_OPER_PUT, 2, "/srv/a.txt"), BTA_FTS_API_ACCESSRSP_EVT, BTA_FT_OPER_PUT, BTA_FT_ACCESS_ALLOW,
       "/srv/a.txt"},
      {access_rsp(BTA_FT_OPER_DEL_FILE, 0, "/srv/b.txt"), BTA_FTS_API_ACCESSRSP_EVT, BTA_FT_OPER_DEL_FILE,
       BTA_FT_ACCESS_FORBID, "/srv/b.txt"},
      // A name without its zero ends with the message; a message too short
      // for the operation and the access is dropped.
      {[] {
         Bytes b = access_rsp(BTA_FT_OPER_GET, 1, "/srv/c");
         b.pop_back();
         return b;
       }(),
       BTA_FTS_API_ACCESSRSP_EVT, BTA_FT_OPER_GET, BTA_FT_ACCESS_ALLOW, "/srv/c"},
      {Bytes{BTA_FT_OPER_GET}, 0, -1, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "oper " << int(c.payload[0]) << " of " << c.payload.size() << " bytes");
    client_sends(KVLIF_FTPS_ACCESS_RSP, c.payload);
    auto p = c.event ? posted(1) : posted_by_frames_so_far(log, 0x1151, "unknow command 4433");
    if (c.event == 0) {
      EXPECT_TRUE(p.empty());
      continue;
    }
    ASSERT_EQ(1u, p.size());
    EXPECT_EQ(c.event, p[0].event);
    EXPECT_EQ(c.a, p[0].a);
    EXPECT_EQ(c.b, p[0].b);
    EXPECT_EQ(c.name, p[0].text1);
  }
}

TEST_F(FtsGlue, EventsReachTheClientInTheirFixedLayouts) {
  tBTA_FTS d{};
  const BD_ADDR peer = {0x00, 0x1b, 0xdc, 0x01, 0x02, 0x03};
  memcpy(d.bd_addr, peer, BD_ADDR_LEN);
  btui_fts_cback(BTA_FTS_OPEN_EVT, &d);
  auto f = client_reads();
  ASSERT_TRUE(f);
  EXPECT_EQ(KVLIF_FTPS_OPEN_EVT, f->id);
  EXPECT_EQ(Bytes(peer, peer + 6), f->payload);

  // The access event: operation, size, peer, 32 bytes of its name, the
  // object's name with its zero.
  d = tBTA_FTS{};
  d.access.p_name = "/srv/photo.jpg";
  d.access.size = 0x01020304;
  memcpy(d.access.bd_addr, peer, BD_ADDR_LEN);
  std::string dev(40, 'n');
  memcpy(d.access.dev_name, dev.c_str(), dev.size() + 1);
  d.access.oper = BTA_FT_OPER_PUT;
  btui_fts_cback(BTA_FTS_ACCESS_EVT, &d);
  f = client_reads();
  ASSERT_TRUE(f);
  EXPECT_EQ(KVLIF_FTPS_ACCESS_EVT, f->id);
  ASSERT_EQ(45u + 14u, f->payload.size());
  const Bytes& a = f->payload;
  EXPECT_EQ(BTA_FT_OPER_PUT, a[0]);
  EXPECT_EQ(0, a[1]);
  EXPECT_EQ((Bytes{4, 3, 2, 1}), Bytes(a.begin() + 2, a.begin() + 6));
  EXPECT_EQ(Bytes(peer, peer + 6), Bytes(a.begin() + 6, a.begin() + 12));
  EXPECT_EQ(std::string(32, 'n'), std::string(a.begin() + 12, a.begin() + 44));
  EXPECT_EQ("/srv/photo.jpg", std::string(reinterpret_cast<const char*>(a.data() + 44)));

  // Completions: 549 characters of a 600-character name, its zero, the status.
  struct Cmpl {
    tBTA_FTS_EVT event;
    uint16_t id;
  } cmpls[] = {{BTA_FTS_PUT_CMPL_EVT, KVLIF_FTPS_OPER_PUT_CMPL_EVT},
               {BTA_FTS_GET_CMPL_EVT, KVLIF_FTPS_OPER_GET_CMPL_EVT},
               {BTA_FTS_DEL_CMPL_EVT, KVLIF_FTPS_OPER_DEL_CMPL_EVT}};
  const std::string long_name(600, 'q');
  for (const Cmpl& c : cmpls) {
    d = tBTA_FTS{};
    d.obj.p_name = long_name.c_str();
    d.obj.status = BTA_FTS_FAIL;
    btui_fts_cback(c.event, &d);
    f = client_reads();
    ASSERT_TRUE(f);
    EXPECT_EQ(c.id, f->id);
    ASSERT_EQ(552u, f->payload.size());
    EXPECT_EQ(std::string(549, 'q'), std::string(f->payload.begin(), f->payload.begin() + 549));
    EXPECT_EQ(0, f->payload[549]);
    EXPECT_EQ(BTA_FTS_FAIL, f->payload[550]);
    EXPECT_EQ(0, f->payload[551]);
  }

  struct Plain {
    tBTA_FTS_EVT event;
    uint16_t id;
  } plain[] = {{BTA_FTS_ENABLE_EVT, KVLIF_FTPS_ENABLE_EVT},
               {BTA_FTS_CLOSE_EVT, KVLIF_FTPS_CLOSE_EVT},
               {BTA_FTS_DISABLE_EVT, KVLIF_FTPS_DISABLE_EVT}};
  for (const Plain& c : plain) {
    btui_fts_cback(c.event, nullptr);
    f = client_reads();
    ASSERT_TRUE(f);
    EXPECT_EQ(c.id, f->id);
    EXPECT_TRUE(f->payload.empty());
  }
  // Events only traced: the client's next frame is that of a close after
  // them, sent the same way.
  btui_fts_cback(BTA_FTS_LINK_MOVED_EVT, &d);
  btui_fts_cback(0x33, &d);
  btui_fts_cback(BTA_FTS_CLOSE_EVT, nullptr);
  f = client_reads();
  ASSERT_TRUE(f);
  EXPECT_EQ(KVLIF_FTPS_CLOSE_EVT, f->id) << "a frame for an event that is only traced";
}

TEST_F(FtsGlue, ProgressComesAboutOnceASecondAtAnyTraceLevel) {
  for (UINT8 level : {UINT8(0), UINT8(5)}) {
    SCOPED_TRACE(testing::Message() << "trace level " << int(level));
    const UINT8 old_level = appl_trace_level;
    appl_trace_level = level;
    g_tick = 0xFFFFFF00u;  // the tick counter wraps during the transfer
    tBTA_FTS d{};
    d.access.p_name = "/srv/big.bin";
    d.access.size = 30000;
    btui_fts_cback(BTA_FTS_ACCESS_EVT, &d);
    ASSERT_TRUE(client_reads());
    // 3 s of 1000 bytes every 100 ms.
    std::vector<std::pair<UINT32, UINT32>> reports;
    for (int step = 1; step <= 30; ++step) {
      g_tick += 10;
      d = tBTA_FTS{};
      d.prog.file_size = 30000;
      d.prog.bytes = 1000;
      btui_fts_cback(BTA_FTS_PROGRESS_EVT, &d);
      if (auto f = client_reads(step == 30 ? 200 : 20)) {
        EXPECT_EQ(KVLIF_FTPS_FILE_TRANSFER_IN_PRGS_CMPL_EVT, f->id);
        kvl::ByteReader r(f->payload.data(), f->payload.size());
        UINT32 size = r.u32le(), bytes = r.u32le();
        EXPECT_EQ(30000u, size);
        reports.emplace_back(UINT32(step), bytes);
      }
    }
    appl_trace_level = old_level;
    ASSERT_GE(reports.size(), 2u);
    ASSERT_LE(reports.size(), 3u);
    // The first more than a second after the access request.
    EXPECT_EQ(11u, reports[0].first);
    EXPECT_EQ(11000u, reports[0].second);
    EXPECT_EQ(22000u, reports[1].second);
  }
}

TEST_F(FtsGlue, AuthenticationIsAnsweredWithThePasswordSettingNeverLogged) {
  struct Case {
    const char* password;
    const UINT8* userid;
    UINT8 userid_len;
    BOOLEAN required;
    const char* line;
  } cases[] = {
      {"", nullptr, 0, FALSE, "Authentication Processed without client user id"},
      {"Zq7-pass-4512", reinterpret_cast<const UINT8*>("carkit"), 6, TRUE,
       "Authentication Processed for User ID [carkit]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    kvl_test::LogCapture log;
    const UINT8 old_level = appl_trace_level;
    appl_trace_level = 6;
    property_set(BTUI_FTS_PASSWORD_PROP, c.password);
    tBTA_FTS d{};
    d.auth.p_userid = c.userid;
    d.auth.userid_len = c.userid_len;
    d.auth.userid_required = c.required;
    btui_fts_cback(BTA_FTS_AUTH_EVT, &d);
    auto p = posted(1);
    appl_trace_level = old_level;
    ASSERT_EQ(1u, p.size());
    EXPECT_EQ(BTA_FTS_API_AUTHRSP_EVT, p[0].event);
    EXPECT_EQ(c.password, p[0].text1);
    EXPECT_EQ("Guest", p[0].text2);
    EXPECT_TRUE(log.contains(c.line));
    EXPECT_EQ(bool(c.required), log.contains("*** Client Requests User ID ***"));
    if (c.password[0] != '\0') {
      for (const auto& l : log.lines()) EXPECT_EQ(std::string::npos, l.text.find(c.password)) << l.text;
    }
  }
}

}  // namespace
