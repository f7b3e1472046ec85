// What BPP_ calls post to the stack task: the answer to a password
// challenge carries its own copy of the texts, so a caller may reuse or
// wipe its buffers as soon as the call returns.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "stack/bpp/bpp_api.h"
#include "stack/bpp/bpp_int.h"
#include "stack/btu/btu.h"
#include "stack/hci/testing/hci_test_util.h"

namespace {

std::mutex g_mu;
std::vector<std::pair<UINT16, tBPP_AUTH_MSG>> g_posted;

void keep(BT_HDR* p) {
  tBPP_AUTH_MSG m{};
  if (p->len >= sizeof m) std::memcpy(&m, p + 1, sizeof m);
  {
    std::lock_guard<std::mutex> g(g_mu);
    g_posted.emplace_back(p->event, m);
  }
  GKI_freebuf(p);
}

class BppMsgTest : public hci_test::StackFixture {
 protected:
  void SetUp() override {
    hci_test::StackFixture::SetUp();
    g_posted.clear();
    BPP_Init();
    btu_register_event_range(0x6200, keep);
  }
  void TearDown() override {
    btu_deregister_event_range(0x6200);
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
  const tBPP_AUTH_RSP cut{long_pw.c_str(), nullptr, UINT8(long_pw.size()), 0};
  ASSERT_EQ(0, BPP_AuthRsp(&cut));
  ASSERT_TRUE(kvl_test::wait_for([] {
    std::lock_guard<std::mutex> g(g_mu);
    return g_posted.size() >= 2;
  }));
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

}  // namespace
