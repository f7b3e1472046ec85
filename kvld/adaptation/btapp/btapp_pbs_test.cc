// The phonebook server glue behind the real client interface server: the
// framework's requests reach a stand-in stack task as the server's
// messages (the enable settings, the access answers), the server's events
// reach the client as the events and the 526-byte access record it reads,
// and a peer's challenge is answered from the password and user id
// settings, which no log line shows.
#include "adaptation/btapp/btapp_pbs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "adaptation/btapp/testing/btapp_glue_test_util.h"
#include "adaptation/kvl-if/client/kvlif_client.h"
#include "adaptation/kvl-if/server/kvl_ifs.h"
#include "bta/pb/bta_pbs_int.h"
#include "platform/android/properties.h"
#include "platform/log/kvl_trace.h"
#include "platform/qse_main.h"
#include "platform/testing/kvl_test_util.h"
#include "stack/btu/btu.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Posted {
  UINT16 event = 0;
  std::string text1, text2;  // enable: root, service name; access: name; auth: password, user id
  std::string realm;
  int a = -1, b = -1, c = -1;  // enable: security, application id, authentication; access: oper, access
};

Posted copy_out(BT_HDR* p) {
  Posted r;
  r.event = p->event;
  auto* d = reinterpret_cast<tBTA_PBS_DATA*>(p);
  switch (p->event) {
    case BTA_PBS_API_ENABLE_EVT:
      r.text1 = d->api_enable.p_root_path ? d->api_enable.p_root_path : "(none)";
      r.text2 = d->api_enable.servicename;
      r.realm.assign(reinterpret_cast<char*>(d->api_enable.realm), d->api_enable.realm_len);
      r.a = d->api_enable.sec_mask, r.b = d->api_enable.app_id, r.c = d->api_enable.authenticate;
      break;
    case BTA_PBS_API_ACCESSRSP_EVT:
      r.text1 = reinterpret_cast<char*>(&d->access_rsp + 1);
      r.a = d->access_rsp.oper, r.b = d->access_rsp.access;
      break;
    case BTA_PBS_API_AUTHRSP_EVT:
      r.text1.assign(reinterpret_cast<char*>(d->auth_rsp.password), d->auth_rsp.password_len);
      r.text2.assign(reinterpret_cast<char*>(d->auth_rsp.userid), d->auth_rsp.userid_len);
      break;
    default: break;
  }
  return r;
}
using Stack = btapp_test::PostedMessages<Posted, copy_out>;

class PbsGlue : public btapp_test::GlueServer<Stack> {
 protected:
  PbsGlue() : GlueServer("kvlpbs", SUB_PBS, btapp_pbs_init) {}
  // The client's handle reaches the glue with its first message.
  void greet() {
    client_sends(0x7FFF);
    ASSERT_TRUE(kvl_test::wait_for([] { return kvl_if_pbs_handle.load() >= 0; }));
  }
};

TEST_F(PbsGlue, EnableWritesTheSettingsAndTheEventsFollowTheServer) {
  client_sends(KVLIF_PBS_ENABLE);
  auto p = Stack::take(1);
  ASSERT_EQ(1u, p.size());
  EXPECT_EQ(BTA_PBS_API_ENABLE_EVT, p[0].event);
  EXPECT_EQ("", p[0].text1);  // the server's folders directly under the root
  EXPECT_EQ("Phonebook Access PSE", p[0].text2);
  EXPECT_EQ("guest", p[0].realm);
  EXPECT_EQ(1 | 0x36, p[0].a);  // the glue asks 1; the server adds its own bits
  EXPECT_EQ(BTUI_PBS_APP_ID, p[0].b);
  EXPECT_EQ(0, p[0].c);

  struct Step {
    tBTA_PBS_EVT event;
    uint16_t sent;
    UINT8 state;
  };
  tBTA_PBS d{};
  for (Step s : {Step{BTA_PBS_ENABLE_EVT, KVLIF_PBS_ENABLE_EVT, 1}, {BTA_PBS_OPEN_EVT, KVLIF_PBS_OPEN_EVT, 2},
                 {BTA_PBS_CLOSE_EVT, KVLIF_PBS_CLOSE_EVT, 1}}) {
    btui_pbs_cback(s.event, &d);
    auto f = client_reads();
    ASSERT_TRUE(f);
    EXPECT_EQ(s.sent, f->id);
    EXPECT_TRUE(f->payload.empty());
    EXPECT_EQ(s.state, btui_pbs_cb.state.load());
  }
  // Completions and unknown events are only traced: the client's next
  // frame is that of a close after them, sent the same way.
  d.obj = {"/telecom/pb.vcf", BTA_PBS_OPER_PULL_PB, 0};
  btui_pbs_cback(BTA_PBS_OPER_CMPL_EVT, &d);
  btui_pbs_cback(9, &d);
  btui_pbs_cback(BTA_PBS_CLOSE_EVT, &d);
  {
    auto f = client_reads();
    ASSERT_TRUE(f);
    EXPECT_EQ(KVLIF_PBS_CLOSE_EVT, f->id) << "a frame for an event that is only traced";
    EXPECT_EQ(1, btui_pbs_cb.state.load());
  }
  client_sends(KVLIF_PBS_DISABLE);
  p = Stack::take(1);
  ASSERT_EQ(1u, p.size());
  EXPECT_EQ(BTA_PBS_API_DISABLE_EVT, p[0].event);
  EXPECT_TRUE(kvl_test::wait_for([] { return btui_pbs_cb.state.load() == 0; }));
}

TEST_F(PbsGlue, AccessRecordsAndTheClientsAnswers) {
  kvl_test::LogCapture log;
  greet();
  struct Case {
    std::string dev;
    std::string want_dev;  // the 32-byte field up to its first zero
  };
  const Case cases[] = {{"Car kit", "Car kit"},
                        {std::string(32, 'D'), std::string(32, 'D')},  // fills the field, no zero
                        {std::string(40, 'E'), std::string(31, 'E')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dev.size());
    tBTA_PBS d{};
    d.access.p_name = "/telecom/pb.vcf";
    std::snprintf(d.access.dev_name, sizeof d.access.dev_name, "%s", c.dev.c_str());
    d.access.oper = BTA_PBS_OPER_PULL_PB;
    const BD_ADDR a = {0x00, 0x1B, 0xDC, 0x0A, 0x0B, 0xFC};
    std::memcpy(d.access.bd_addr, a, 6);
    btui_pbs_cback(BTA_PBS_ACCESS_EVT, &d);
    auto f = client_reads();
    ASSERT_TRUE(f);
    ASSERT_EQ(KVLIF_PBS_ACCESS_EVT, f->id);
    ASSERT_EQ(526u, f->payload.size());
    const Bytes& r = f->payload;
    EXPECT_EQ(1, r[0]);
    EXPECT_EQ(0, r[1]);
    EXPECT_EQ("00:1B:DC:0A:0B:FC", std::string(reinterpret_cast<const char*>(&r[2])));
    EXPECT_EQ(Bytes(3, 0), Bytes(r.begin() + 19, r.begin() + 22));
    EXPECT_EQ(c.want_dev, std::string(r.begin() + 22, r.begin() + 22 + strnlen((const char*)&r[22], 32)));
    EXPECT_EQ(Bytes(216, 0), Bytes(r.begin() + 54, r.begin() + 270));
    EXPECT_EQ("/telecom/pb.vcf", std::string(reinterpret_cast<const char*>(&r[270])));
  }
  // Any non-zero access grants; zero refuses; an answer under two bytes is dropped.
  struct Answer {
    UINT8 access;
    int want;
  };
  for (Answer a : {Answer{1, BTA_PBS_ACCESS_ALLOW}, {7, BTA_PBS_ACCESS_ALLOW}, {0, BTA_PBS_ACCESS_FORBID}}) {
    Bytes rsp(526, 0);
    rsp[0] = BTA_PBS_OPER_PULL_VCARD_LIST;
    rsp[1] = a.access;
    const std::string name = "/telecom/pb";
    std::copy(name.begin(), name.end(), rsp.begin() + 270);
    client_sends(KVLIF_PBS_ACCESS_RSP, rsp);
    auto p = Stack::take(1);
    ASSERT_EQ(1u, p.size());
    EXPECT_EQ(BTA_PBS_API_ACCESSRSP_EVT, p[0].event);
    EXPECT_EQ(BTA_PBS_OPER_PULL_VCARD_LIST, p[0].a);
    EXPECT_EQ(a.want, p[0].b) << int(a.access);
  }
  client_sends(KVLIF_PBS_ACCESS_RSP, {1});
  client_sends(KVLIF_PBS_AUTH_RSP, {'1', '2', '3', '4'});  // ignored: the glue answers itself
  EXPECT_TRUE(posted_by_frames_so_far(log, 0x1141, "unknow command 4417").empty());
}

TEST_F(PbsGlue, ChallengesAreAnsweredFromTheSettingsAndNeverLogged) {
  struct Case {
    const char* password;  // nullptr: the default
    const char* userid;
    std::string want_password, want_userid;
  };
  const Case cases[] = {{nullptr, nullptr, "4826", "Guest"}, {"Zq81xW7vKp", "carkit", "Zq81xW7vKp", "carkit"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want_password);
    property_set(BTUI_PBS_PASSWORD_PROP, c.password ? c.password : "");
    property_set(BTUI_PBS_USERID_PROP, c.userid ? c.userid : "");
    kvl_test::LogCapture log;
    const UINT8 old_level = appl_trace_level;
    appl_trace_level = 6;
    tBTA_PBS d{};
    UINT8 uid[] = "peer-user";
    d.auth = {uid, 9, TRUE};
    btui_pbs_cback(BTA_PBS_AUTH_EVT, &d);
    auto p = Stack::take(1);
    appl_trace_level = old_level;
    ASSERT_EQ(1u, p.size());
    EXPECT_EQ(BTA_PBS_API_AUTHRSP_EVT, p[0].event);
    EXPECT_EQ(c.want_password, p[0].text1);
    EXPECT_EQ(c.want_userid, p[0].text2);
    EXPECT_TRUE(log.contains("PBS: Authentication Processed for User ID [peer-user]..."));
    EXPECT_TRUE(log.contains("*** Client Requests User ID ***"));
    for (const auto& l : log.lines()) EXPECT_EQ(std::string::npos, l.text.find(c.want_password)) << l.text;
  }
}

}  // namespace
