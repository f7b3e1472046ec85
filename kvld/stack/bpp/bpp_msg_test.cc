// What BPP_ calls post to the stack task: the answer to a password
// challenge carries its own copy of the texts, so a caller may reuse or
// wipe its buffers as soon as the call returns; the printer's password
// answer is cut to its limits and neither of its texts reaches the log.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "stack/bpp/bpp_api.h"
#include "stack/bpp/bpp_int.h"
#include "stack/btu/btu.h"
#include "platform/testing/kvl_test_util.h"
#include "stack/hci/testing/hci_test_util.h"

namespace {

// Takes the engine's place as receiver of its own messages and checks what the calls put in them.
// The fixture registers two handlers for the sender and printer event ranges; they copy each
// message into a list and free it. Tests make their calls, wait until enough messages have
// arrived, then compare the copies. The lists are filled while a test waits, so both sides hold
// the mutex.
std::mutex g_mu;
std::vector<std::pair<UINT16, tBPP_AUTH_MSG>> g_posted;
std::vector<std::pair<BT_HDR, tBPP_PSWD_MSG>> g_pswd;

void keep_pswd(BT_HDR* p) {
  tBPP_PSWD_MSG m{};
  // A body that is too short is still recorded, with zeroed fields, so the message count stays
  // right.
  if (p->len >= sizeof m) std::memcpy(&m, p + 1, sizeof m);
  {
    std::lock_guard<std::mutex> g(g_mu);
    g_pswd.emplace_back(*p, m);
  }
  GKI_freebuf(p);
}

void keep(BT_HDR* p) {
  tBPP_AUTH_MSG m{};
  if (p->len >= sizeof m) std::memcpy(&m, p + 1, sizeof m);
  {
    std::lock_guard<std::mutex> g(g_mu);
    g_posted.emplace_back(p->event, m);
  }
  // The handler owns the message and has to free it, as the engine no longer sees it.
  GKI_freebuf(p);
}

class BppMsgTest : public hci_test::StackFixture {
 protected:
  void SetUp() override {
    hci_test::StackFixture::SetUp();
    // The lists are globals and would otherwise carry messages over from an earlier test.
    g_posted.clear();
    g_pswd.clear();
    BPP_Init();
    btu_register_event_range(0x6200, keep);
    btu_register_event_range(0x6100, keep_pswd);
  }
  void TearDown() override {
    btu_deregister_event_range(0x6200);
    btu_deregister_event_range(0x6100);
    hci_test::StackFixture::TearDown();
  }
};

TEST_F(BppMsgTest, AuthAnswerCarriesItsOwnCopyOfTheTexts) {
  char password[] = "secret-pw";
  char user[] = "printer-user";
  const tBPP_AUTH_RSP rsp{password, user, UINT8(std::strlen(password)), UINT8(std::strlen(user))};
  ASSERT_EQ(0, BPP_AuthRsp(&rsp));
  // The caller wipes its buffers at once.
  std::memset(password, 'X', sizeof password - 1);
  std::memset(user, 'Y', sizeof user - 1);
  // A password longer than the digest input is cut to it.
  const std::string long_pw(40, 'p');
  // The 40 characters exceed the limit, and the null user id must arrive with length 0.
  const tBPP_AUTH_RSP cut{long_pw.c_str(), nullptr, UINT8(long_pw.size()), 0};
  ASSERT_EQ(0, BPP_AuthRsp(&cut));
  ASSERT_TRUE(kvl_test::wait_for([] {
    std::lock_guard<std::mutex> g(g_mu);
    return g_posted.size() >= 2;
  }));
  // Taken only after the wait, whose check locks the same mutex on each try.
  std::lock_guard<std::mutex> g(g_mu);
  ASSERT_EQ(2u, g_posted.size());
  EXPECT_EQ(BPP_CL_API_AUTHRSP_EVT, g_posted[0].first);
  const tBPP_AUTH_MSG& m = g_posted[0].second;
  EXPECT_EQ("secret-pw", std::string(m.password, m.password_len));
  EXPECT_EQ("printer-user", std::string(m.userid, m.userid_len));
  const tBPP_AUTH_MSG& c = g_posted[1].second;
  EXPECT_EQ(OBX_MAX_AUTH_KEY_SIZE, c.password_len);
  EXPECT_EQ(std::string(OBX_MAX_AUTH_KEY_SIZE, 'p'), std::string(c.password, c.password_len));
  EXPECT_EQ(0, c.userid_len);
}

TEST_F(BppMsgTest, PrinterPasswordIsCutToItsLimitsAndNeverLogged) {
  kvl_test::LogCapture log;
  // Debug traces need a level above 4; at the default of 2 the masked line would not be written
  // and the search for secrets would prove nothing.
  BPP_SetTraceLevel(5);
  struct Case {
    std::string password, userid;
    std::string sent_password, sent_userid;
  };
  // The first case is over both limits: 20 characters are cut to 16 and 32 to 30. The second is
  // within them and must arrive whole.
  const Case cases[] = {
      {"Twenty-chars-secret!", "a-user-id-of-thirty-two-bytes!!!", "Twenty-chars-sec", "a-user-id-of-thirty-two-bytes!"},
      {"short-pw", "", "short-pw", ""},
  };
  for (const Case& c : cases) BPP_Password(2, c.password.c_str(), c.userid.c_str());
  // Null texts must still produce a message, with both lengths 0.
  BPP_Password(3, nullptr, nullptr);
  ASSERT_TRUE(kvl_test::wait_for([] {
    std::lock_guard<std::mutex> g(g_mu);
    return g_pswd.size() >= 3;
  }));
  std::lock_guard<std::mutex> g(g_mu);
  ASSERT_EQ(3u, g_pswd.size());
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(cases[i].password);
    const BT_HDR& h = g_pswd[i].first;
    EXPECT_EQ(BPP_SR_API_PSWD_EVT, h.event);
    EXPECT_EQ(BPP_JOB_CHNL, h.offset);
    EXPECT_EQ(2, h.layer_specific);
    const tBPP_PSWD_MSG& m = g_pswd[i].second;
    EXPECT_EQ(cases[i].sent_password, std::string(m.password, m.password_len));
    EXPECT_EQ(cases[i].sent_userid, std::string(m.userid, m.userid_len));
  }
  EXPECT_EQ(0, g_pswd[2].second.password_len);
  EXPECT_EQ(0, g_pswd[2].second.userid_len);
  EXPECT_TRUE(log.contains("BPP_Password(): password [****], userid [****]"));
  // The search uses the beginnings of the texts, so a shortened secret in the log is found as
  // well.
  for (const kvl_test::LogLine& l : log.lines())
    for (const char* secret : {"short-pw", "Twenty-chars", "a-user-id"})
      EXPECT_EQ(std::string::npos, l.text.find(secret)) << l.text;
  // The level is global, so it is put back for later tests.
  BPP_SetTraceLevel(2);
}

}  // namespace
