// The application layer's device-manager search in a whole stack on the
// simulated air (kvl_stack_peer), against three simulated peers: one whose
// extended inquiry response lists the headset service completely, one
// whose incomplete list holds it, and one with no response data that
// refuses every page. The events come in the search's order, the peers
// the responses decide are never paged, and the one left to SDP, whose
// page fails, is not reported.
//
// Then the device manager as the security client of one whole stack,
// pairing with a second whole stack whose user the console plays: PIN and
// simple-pairing requests reach the client with the peer's name and go
// back as its answers; authorisation follows the client's answer and a
// permanent one trusts the service on the next access.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/testing/kvl_test_util.h"
#include "two_peers.h"

namespace {

using kvl_peer::TwoPeers;

const char* const kRemotes =
    "[remote]\naddress = 02:0C:0C:00:00:01\nname = hs one\nclass = 04 04 20\neir = 03 03 08 11\n"
    "[remote]\naddress = 02:0C:0C:00:00:02\nname = hs two\nclass = 04 04 20\neir = 05 02 0b 11 08 11\n"
    "[remote]\naddress = 02:0C:0C:00:00:03\nname = plain\nclass = 04 04 20\nbehaviour = reject\n";

class BtaDmSearchE2e : public TwoPeers {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(StartPeers({}, {}, kRemotes)); }
};

TEST_F(BtaDmSearchE2e, AHeadsetSearchReportsTheTwoPeersTheirResponsesListAndPagesOnlyTheThird) {
  ASSERT_TRUE(a_->Ok("dm_search 20 2")) << diag();
  ASSERT_FALSE(a_->WaitEvent("dm_search cmpl", std::chrono::seconds(60)).empty()) << diag();
  std::vector<std::string> ev;
  for (const std::string& e : a_->Events())
    if (e.rfind("dm_search ", 0) == 0) ev.push_back(e.substr(10));
  std::string all;
  for (auto& e : ev) all += e + " | ";
  ASSERT_EQ(7u, ev.size()) << all;
  std::vector<std::string> found(ev.begin(), ev.begin() + 3);
  std::sort(found.begin(), found.end());
  EXPECT_EQ((std::vector<std::string>{"inq_res 02:0C:0C:00:00:01", "inq_res 02:0C:0C:00:00:02",
                                      "inq_res 02:0C:0C:00:00:03"}),
            found)
      << all;
  EXPECT_EQ("inq_cmpl 3", ev[3]) << all;
  std::vector<std::string> results(ev.begin() + 4, ev.begin() + 6);
  std::sort(results.begin(), results.end());
  EXPECT_EQ((std::vector<std::string>{"disc_res 02:0C:0C:00:00:01 00000020 0 hs one",
                                      "disc_res 02:0C:0C:00:00:02 00000020 0 hs two"}),
            results)
      << all;
  EXPECT_EQ("cmpl", ev[6]) << all;
  // Only the peer without response data was paged (for its SDP records).
  for (const std::string& c : Commands(0, "0504")) EXPECT_NE(std::string::npos, c.find("0300000c0c02")) << c;
  EXPECT_FALSE(Commands(0, "0504").empty()) << "the third peer's services were looked up";
}

// Controller b without simple pairing: the two sides pair with PINs.
const char kNoSimplePairing[] = "features=FF FE 8F FE 9B FF 51 83";

std::string word(const std::string& line, size_t n) {
  auto w = kvl_test::split_words(line);
  return n < w.size() ? w[n] : "";
}

// a: the application layer's device manager answers; b: peer_sec's user.
class BtaDmSecE2e : public TwoPeers {
 protected:
  void SetUp() override {}
  void Start(std::vector<std::string> b_settings = {}) {
    ASSERT_NO_FATAL_FAILURE(StartPeers(std::move(b_settings)));
    for (auto* p : {a_.get(), b_.get()}) ASSERT_TRUE(p->Ok("set_connectable connectable")) << diag();
    ASSERT_TRUE(WaitScan(0, 2) && WaitScan(1, 2)) << diag();
  }
  std::string key_of(kvl_peer::StackPeer* p, const std::string& other) {
    std::string text;
    return p->Ok("link_key " + other, &text) ? text : "none";
  }
  // b's key for a once b has stored it: b's controller reports the key to
  // b on its own, which may come after a has heard that the pairing ended.
  std::string stored_key_of_b() {
    std::string k;
    kvl_test::wait_for([&] { return (k = key_of(b_.get(), kAddrA)) != "none"; });
    return k;
  }
  // The negative replies controller a received (0e04 PIN, 2d04 confirm).
  size_t refusals(const std::string& op) { return Commands(0, op).size(); }
};

TEST_F(BtaDmSecE2e, PinRequestsReachTheClientWithThePeersNameAndItsAnswerDecides) {
  ASSERT_NO_FATAL_FAILURE(Start({kNoSimplePairing}));
  for (const char* bad : {"dm_sec_client", "dm_sec_client 12345678901234567 accept perm",
                          "dm_sec_client 1234 maybe perm", "dm_sec_client 1234 accept always"})
    EXPECT_EQ(0u, a_->Do(bad).rfind("ERR dm_sec_client ", 0)) << bad;
  ASSERT_TRUE(b_->Ok("sec_pin 4821"));
  struct Row {
    const char* a_answer;
    bool b_bonds;  // else a bonds through the application layer
    bool paired;
  };
  const Row rows[] = {{"4821", true, true}, {"reject", true, false}, {"1111", true, false}, {"4821", false, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.a_answer) + (r.b_bonds ? " b bonds" : " a bonds"));
    ASSERT_TRUE(a_->Ok(std::string("dm_sec_client ") + r.a_answer + " accept fail")) << diag();
    const size_t negative = refusals("0e04");
    if (r.b_bonds) ASSERT_TRUE(b_->Ok("bond " + kAddrA)) << diag();
    else ASSERT_TRUE(a_->Ok("dm_bond " + kAddrB)) << diag();
    std::string req = a_->WaitEvent("dm_sec pin_req " + kAddrB);
    ASSERT_FALSE(req.empty()) << diag();
    EXPECT_NE("", word(req, 3)) << "the name is known before the client is asked: " << req;
    std::string done = a_->WaitEvent("dm_sec auth_cmpl " + kAddrB);
    ASSERT_FALSE(done.empty()) << diag();
    if (r.paired) {
      EXPECT_EQ("dm_sec auth_cmpl " + kAddrB + " 1 1 0 0", done);
      EXPECT_NE("none", key_of(a_.get(), kAddrB));
      EXPECT_EQ(key_of(a_.get(), kAddrB), stored_key_of_b());
    } else {
      EXPECT_EQ("0", word(done, 3)) << done;
      EXPECT_NE("0", word(done, 6)) << "a failure has its reason: " << done;
      EXPECT_EQ("none", key_of(a_.get(), kAddrB));
      if (std::string(r.a_answer) == "reject") EXPECT_EQ(negative + 1, refusals("0e04"));
      else EXPECT_EQ(negative, refusals("0e04")) << "a wrong PIN is still a PIN";
    }
    if (r.b_bonds) {
      std::string b_done = b_->WaitEvent("auth_cmpl " + kAddrA);
      EXPECT_EQ(r.paired, b_done == "auth_cmpl " + kAddrA + " 0x00") << b_done << diag();
    }
    ASSERT_NO_FATAL_FAILURE(ForgetBond());
  }
}

TEST_F(BtaDmSecE2e, SimplePairingConfirmationsThenAuthorisationAndTheTrustedService) {
  ASSERT_NO_FATAL_FAILURE(Start());
  struct Row {
    const char* b_io_cap;
    const char* a_confirm;
    const char* just_works;
    const char* key_type;  // "" when refused
  };
  const Row rows[] = {{"1", "accept", "0", "5"}, {"1", "reject", "0", ""}, {"3", "accept", "1", "4"}};
  ASSERT_TRUE(b_->Ok("sec_confirm accept"));
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string("b io ") + r.b_io_cap + ", a " + r.a_confirm);
    ASSERT_TRUE(a_->Ok(std::string("dm_sec_client 0000 ") + r.a_confirm + " perm")) << diag();
    ASSERT_TRUE(b_->Ok(std::string("sec_io_cap ") + r.b_io_cap));
    const size_t negative = refusals("2d04");
    ASSERT_TRUE(b_->Ok("bond " + kAddrA)) << diag();
    std::string req = a_->WaitEvent("dm_sec cfm_req " + kAddrB);
    ASSERT_FALSE(req.empty()) << diag();
    EXPECT_EQ(r.just_works, word(req, 4)) << req;
    EXPECT_NE("", word(req, 5)) << "the peer's name: " << req;
    if (std::string(r.just_works) == "0") {
      std::string at_b = b_->WaitEvent("cfm_req " + kAddrA);
      EXPECT_EQ(word(req, 3), word(at_b, 2)) << "both users see one number: " << at_b;
    }
    std::string b_done = b_->WaitEvent("auth_cmpl " + kAddrA);
    if (*r.key_type) {
      EXPECT_EQ("auth_cmpl " + kAddrA + " 0x00", b_done) << diag();
      EXPECT_EQ("dm_sec auth_cmpl " + kAddrB + " 1 1 " + r.key_type + " 0",
                a_->WaitEvent("dm_sec auth_cmpl " + kAddrB)) << diag();
      EXPECT_EQ(key_of(a_.get(), kAddrB), stored_key_of_b());
    } else {
      EXPECT_NE("auth_cmpl " + kAddrA + " 0x00", b_done) << diag();
      EXPECT_EQ(negative + 1, refusals("2d04"));
      std::string a_done = a_->WaitEvent("dm_sec auth_cmpl " + kAddrB);
      EXPECT_EQ("0", word(a_done, 3)) << a_done;
      EXPECT_EQ("none", key_of(a_.get(), kAddrB));
    }
    if (&r != &rows[2]) {
      ASSERT_NO_FATAL_FAILURE(ForgetBond());
    }
  }
  // Paired and linked: a's services that need authorisation ask the
  // client. Service 1 answered "perm" is trusted from then on; service 3
  // refused is refused again.
  // The bonding link carries on encrypted with the new key.
  ASSERT_TRUE(b_->Ok("encrypt " + kAddrA)) << diag();
  ASSERT_EQ("encrypt " + kAddrA + " 0x00", b_->WaitEvent("encrypt ")) << diag();
  ASSERT_TRUE(WaitSecFlags(a_.get(), kAddrB, 0x06)) << diag();
  ASSERT_TRUE(a_->Ok("sec_service 1 0x1001 in 0x01")) << diag();
  ASSERT_TRUE(a_->Ok("sec_service 3 0x1003 in 0x01")) << diag();
  struct Access {
    const char* psm;
    const char* answer;
    const char* asked;  // the client's service, "" when not asked
    const char* result;
  };
  const Access steps[] = {{"0x1001", "perm", "1", "0x00"},
                          {"0x1001", "fail", "", "0x00"},
                          {"0x1003", "fail", "2", "0x0b"},
                          {"0x1003", "fail", "2", "0x0b"}};
  for (const Access& s : steps) {
    SCOPED_TRACE(std::string(s.psm) + " " + s.answer);
    ASSERT_TRUE(a_->Ok(std::string("dm_sec_client 0000 accept ") + s.answer)) << diag();
    const size_t before = a_->Events().size();
    ASSERT_TRUE(a_->Ok("access " + kAddrB + " " + s.psm + " in")) << diag();
    EXPECT_EQ("access " + kAddrB + " " + s.psm + " " + s.result, a_->WaitEvent("access ")) << diag();
    std::string asked;
    auto ev = a_->Events();
    for (size_t i = before; i < ev.size(); ++i)
      if (ev[i].rfind("dm_sec authorize " + kAddrB + " ", 0) == 0) asked = word(ev[i], 3);
    EXPECT_EQ(s.asked, asked);
  }
  // Bonding a peer already bonded asks nobody.
  const size_t before = b_->Events().size();
  ASSERT_TRUE(a_->Ok("dm_bond " + kAddrB)) << diag();
  EXPECT_EQ("dm_sec auth_cmpl " + kAddrB + " 1 0 0 0", a_->WaitEvent("dm_sec auth_cmpl " + kAddrB)) << diag();
  auto ev = b_->Events();
  for (size_t i = before; i < ev.size(); ++i) EXPECT_NE(0u, ev[i].rfind("cfm_req", 0)) << ev[i];
}

}  // namespace
