// Two whole stacks, each a kvl_stack_peer process on its own simulated
// controller of one air, pairing with each other: the test plays both
// users through the peers' security commands and compares what each side
// stored (the keys by their digests, never in clear).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/testing/kvl_test_util.h"
#include "two_peers.h"

namespace {

using kvl_peer::StackPeer;

// Controller b without simple pairing: the two sides pair with PINs.
const char kNoSimplePairing[] = "features=FF FE 8F FE 9B FF 51 83";

std::string field(const std::string& evt, size_t n) {
  auto w = kvl_test::split_words(evt);
  return n < w.size() ? w[n] : "";
}

class PeerSecE2e : public kvl_peer::TwoPeers {
 protected:
  // Both daemons up and connectable; b_settings go to controller b.
  void Start(std::vector<std::string> b_settings = {}) {
    ASSERT_NO_FATAL_FAILURE(StartPeers(std::move(b_settings)));
    for (StackPeer* p : {a_.get(), b_.get()}) ASSERT_TRUE(p->Ok("set_connectable connectable")) << diag();
  }
  static const char* other(StackPeer* p, StackPeer* a) { return p == a ? kAddrB : kAddrA; }

  // The key each side stored for the other: "<type> <digest>".
  std::string stored_key(StackPeer* p) {
    std::string text;
    if (!p->Ok(std::string("link_key ") + other(p, a_.get()), &text)) return "none";
    return text;
  }
  // Each side's new key event: both of the type, with one digest.
  void ExpectSameNewKey(const std::string& type) {
    std::string ka = a_->WaitEvent(std::string("link_key ") + kAddrB);
    std::string kb = b_->WaitEvent(std::string("link_key ") + kAddrA);
    ASSERT_FALSE(ka.empty()) << diag();
    ASSERT_FALSE(kb.empty()) << diag();
    EXPECT_EQ(type, field(ka, 2)) << ka;
    EXPECT_EQ(type, field(kb, 2)) << kb;
    EXPECT_EQ(16u, field(ka, 3).size()) << ka;
    EXPECT_EQ(field(ka, 3), field(kb, 3));
    EXPECT_EQ(type + " " + field(ka, 3), stored_key(a_.get()));
    EXPECT_EQ(stored_key(a_.get()), stored_key(b_.get()));
  }
  // The bonding's link, which both sides saw come up, ends (by itself
  // or here).
  void LinkDown() {
    ASSERT_FALSE(a_->WaitEvent(std::string("acl_up ") + kAddrB).empty()) << diag();
    ASSERT_FALSE(b_->WaitEvent(std::string("acl_up ") + kAddrA).empty()) << diag();
    a_->Do(std::string("disconnect ") + kAddrB);  // "no link" when the bonding ended it already
    ASSERT_FALSE(a_->WaitEvent(std::string("acl_down ") + kAddrB).empty()) << diag();
    ASSERT_FALSE(b_->WaitEvent(std::string("acl_down ") + kAddrA).empty()) << diag();
  }
  // A new link: encryption goes through on the stored key, no user asked.
  void ReconnectWithoutPairing() {
    size_t ea = a_->Events().size(), eb = b_->Events().size();
    sim_->Command("commands clear", 0);
    sim_->Command("commands clear", 1);
    ASSERT_TRUE(a_->Ok(std::string("create_acl ") + kAddrB)) << diag();
    ASSERT_FALSE(a_->WaitEvent(std::string("acl_up ") + kAddrB).empty()) << diag();
    std::string r = a_->Do(std::string("encrypt ") + kAddrB);
    ASSERT_EQ(0u, r.rfind("OK encrypt", 0)) << r << diag();
    EXPECT_EQ(std::string("encrypt ") + kAddrB + " 0x00", a_->WaitEvent("encrypt ")) << diag();
    for (auto [p, from] : {std::pair{a_.get(), ea}, std::pair{b_.get(), eb}}) {
      auto ev = p->Events();
      for (size_t i = from; i < ev.size(); ++i)
        for (const char* asked : {"pin_req", "cfm_req", "passkey_req", "link_key "})
          EXPECT_NE(0u, ev[i].rfind(asked, 0)) << ev[i];
    }
    // Each controller was given the stored key when it asked for it.
    EXPECT_NE(std::string::npos, sim_->Command("commands", 0).find(" 0b0416"));
    EXPECT_NE(std::string::npos, sim_->Command("commands", 1).find(" 0b0416"));
  }
};

TEST_F(PeerSecE2e, LegacyPinBondingStartedByEitherSideThenTheKeyServesTheNextLink) {
  ASSERT_NO_FATAL_FAILURE(Start({kNoSimplePairing}));
  ASSERT_TRUE(a_->Ok("sec_pin 4821"));
  ASSERT_TRUE(b_->Ok("sec_pin 4821"));
  for (bool a_starts : {true, false}) {
    SCOPED_TRACE(a_starts ? "a bonds" : "b bonds");
    StackPeer* from = a_starts ? a_.get() : b_.get();
    StackPeer* to = a_starts ? b_.get() : a_.get();
    ASSERT_TRUE(from->Ok(std::string("bond ") + other(from, a_.get()))) << diag();
    EXPECT_FALSE(from->WaitEvent("pin_req ").empty()) << diag();
    EXPECT_FALSE(to->WaitEvent("pin_req ").empty()) << diag();
    ExpectSameNewKey("0");
    EXPECT_EQ(std::string("auth_cmpl ") + other(from, a_.get()) + " 0x00", from->WaitEvent("auth_cmpl ")) << diag();
    ASSERT_NO_FATAL_FAILURE(LinkDown());
  }
  ASSERT_NO_FATAL_FAILURE(ReconnectWithoutPairing());
}

TEST_F(PeerSecE2e, SimplePairingNumericComparisonAndJustWorks) {
  ASSERT_NO_FATAL_FAILURE(Start());
  struct Case {
    const char* name;
    const char* b_io_cap;
    const char* b_confirm;
    const char* just_works;
    const char* key_type;  // "" when the pairing fails
  };
  const Case cases[] = {
      {"numeric comparison accepted", "1", "accept", "0", "5"},
      {"numeric comparison rejected", "1", "reject", "0", ""},
      {"just works", "3", "accept", "1", "4"},
  };
  // Bad security commands get an ERR line and change nothing.
  const std::pair<std::string, std::string> bad[] = {
      {"sec_io_cap 4", "ERR sec_io_cap want an IO capability 0..3"},
      {"sec_pin 12345678901234567", "ERR sec_pin a PIN has 1 to 16 characters"},
      {"sec_confirm maybe", "ERR sec_confirm want accept, reject or ask"},
      {std::string("confirm ") + kAddrB + " accept", "ERR confirm no such request"},
      {"bond 02:4B:56", "ERR bond bad or missing bd_addr"},
      {std::string("link_key ") + kAddrB, "ERR link_key no key"},
  };
  for (const auto& [line, reply] : bad) EXPECT_EQ(reply, a_->Do(line)) << line;
  ASSERT_TRUE(a_->Ok("sec_io_cap 1"));
  ASSERT_TRUE(a_->Ok("sec_confirm accept"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(b_->Ok(std::string("sec_io_cap ") + c.b_io_cap));
    ASSERT_TRUE(b_->Ok(std::string("sec_confirm ") + c.b_confirm));
    const std::string b_before = stored_key(b_.get());
    ASSERT_TRUE(a_->Ok(std::string("bond ") + kAddrB)) << diag();
    std::string ca = a_->WaitEvent(std::string("cfm_req ") + kAddrB);
    ASSERT_FALSE(ca.empty()) << diag();
    EXPECT_EQ(c.just_works, field(ca, 3)) << ca;
    if (std::string(c.just_works) == "0") {
      // Both users see the same number.
      std::string cb = b_->WaitEvent(std::string("cfm_req ") + kAddrA);
      ASSERT_FALSE(cb.empty()) << diag();
      EXPECT_EQ(field(ca, 2), field(cb, 2));
    }
    std::string done = a_->WaitEvent(std::string("auth_cmpl ") + kAddrB);
    if (*c.key_type) {
      EXPECT_EQ(std::string("auth_cmpl ") + kAddrB + " 0x00", done) << diag();
      ExpectSameNewKey(c.key_type);
    } else {
      EXPECT_NE(std::string("auth_cmpl ") + kAddrB + " 0x00", done) << diag();
      // The bonding side dropped its key; the other keeps what it had.
      EXPECT_EQ("none", stored_key(a_.get()));
      EXPECT_EQ(b_before, stored_key(b_.get()));
    }
    ASSERT_NO_FATAL_FAILURE(LinkDown());
  }
  ASSERT_NO_FATAL_FAILURE(ReconnectWithoutPairing());
}

}  // namespace
