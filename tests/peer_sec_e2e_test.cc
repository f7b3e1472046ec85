// Two whole stacks, each a kvl_stack_peer process on its own simulated
// controller of one air, pairing with each other: the test plays both
// users through the peers' security commands and compares what each side
// stored (the keys by their digests, never in clear).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/testing/kvl_test_util.h"
#include "two_peers.h"
#include "two_stacks.h"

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
  void TearDown() override {
    // The controllers saw no command without a credit and no byte lost.
    if (sim_) {
      for (size_t i = 0; i < (c_ ? 3u : 2u); ++i) {
        auto st = sim_->Status(i);
        EXPECT_EQ("0", st["credit_violations"]) << i;
        EXPECT_EQ("0", st["garbled_in"]) << i;
        EXPECT_EQ("0", st["garbled_out"]) << i;
      }
    }
    if (c_) {
      EXPECT_TRUE(c_->Stop()) << c_->Diagnostics();
    }
    TwoPeers::TearDown();
  }
  // Both daemons up and connectable; b_settings go to controller b.
  void Start(std::vector<std::string> b_settings = {}, const std::string& remotes = "") {
    ASSERT_NO_FATAL_FAILURE(StartPeers(std::move(b_settings), {}, remotes));
    for (StackPeer* p : {a_.get(), b_.get()}) ASSERT_TRUE(p->Ok("set_connectable connectable")) << diag();
    ASSERT_TRUE(WaitScan(0, 2) && WaitScan(1, 2)) << diag();
  }
  // Three daemons: c on a third controller of the air, connectable too.
  void StartThree() {
    sim_options_ = [this](kvlsim::SimOptions& o) { kvl_peer::add_third_stack(root_, o); };
    ASSERT_NO_FATAL_FAILURE(Start());
    c_ = std::make_unique<StackPeer>(root_.path() + "/c", "c", peer_trace_level_);
    std::string err;
    ASSERT_TRUE(c_->Start(&err)) << err;
    ASSERT_TRUE(c_->Ok("set_connectable connectable")) << all();
    ASSERT_TRUE(WaitScan(2, 2)) << all();
  }
  std::string all() { return diag() + (c_ ? c_->Diagnostics() : ""); }
  static const std::string& other(StackPeer* p, StackPeer* a) { return p == a ? kAddrB : kAddrA; }

  static inline const std::string kAddrC = "02:4B:56:00:00:0C";
  std::unique_ptr<StackPeer> c_;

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
  void LinkDown(bool a_saw_it_up = false) {
    if (!a_saw_it_up) {
      ASSERT_FALSE(a_->WaitEvent(std::string("acl_up ") + kAddrB).empty()) << diag();
    }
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
    // The side asked reports the pairing's end too: taken here, so that it
    // is not the one the next row's bonding side sees as its own.
    EXPECT_EQ(std::string("auth_cmpl ") + other(to, a_.get()) + " 0x00", to->WaitEvent("auth_cmpl ")) << diag();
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

// Which of the user prompts a side saw since event index `from`.
std::string prompts(StackPeer* p, size_t from) {
  std::string out;
  auto ev = p->Events();
  for (size_t i = from; i < ev.size(); ++i) {
    std::string w = field(ev[i], 0);
    if (w == "cfm_req") w += " jw=" + field(ev[i], 3);
    else if (w != "passkey_req" && w != "passkey_notif" && w != "pin_req") continue;
    out += (out.empty() ? "" : ",") + w;
  }
  return out.empty() ? "none" : out;
}
// The authentication requirements the side received from the other.
std::string peer_auth_req(StackPeer* p, size_t from) {
  auto ev = p->Events();
  for (size_t i = from; i < ev.size(); ++i)
    if (field(ev[i], 0) == "io_rsp") return field(ev[i], 4);
  return "?";
}

TEST_F(PeerSecE2e, TheIoCapabilityMatrixBetweenTwoDaemons) {
  ASSERT_NO_FATAL_FAILURE(Start());
  // a pairs with b: dedicated bonding ("bond") or general bonding (an
  // access request to a service that needs authentication and encryption).
  struct Row {
    const char* a_io;
    const char* b_io;
    bool general;
    const char* a_prompts;
    const char* b_prompts;
    const char* key_type;  // 5 authenticated (MITM protected), 4 not
    const char* a_auth;    // a's authentication requirements as b saw them
    const char* b_auth;    // b's as a saw them (no service of b asks for protection)
  };
  const Row rows[] = {
      {"1", "1", false, "cfm_req jw=0", "cfm_req jw=0", "5", "0x03", "0x00"},        // numeric comparison
      {"2", "0", false, "passkey_req", "passkey_notif", "5", "0x03", "0x00"},        // a types b's passkey
      {"0", "2", false, "passkey_notif", "passkey_req", "5", "0x03", "0x00"},        // b types a's passkey
      {"2", "2", false, "passkey_req", "passkey_req", "5", "0x03", "0x00"},          // both type one passkey
      {"1", "3", false, "cfm_req jw=1", "cfm_req jw=1", "4", "0x03", "0x00"},        // just works
      {"3", "1", false, "cfm_req jw=1", "cfm_req jw=1", "4", "0x03", "0x00"},
      {"0", "0", false, "cfm_req jw=1", "cfm_req jw=1", "4", "0x03", "0x00"},
      {"1", "1", true, "cfm_req jw=0", "cfm_req jw=0", "5", "0x05", "0x05"},         // general bonding
      {"3", "3", true, "cfm_req jw=1", "cfm_req jw=1", "4", "0x05", "0x05"},
  };
  ASSERT_TRUE(a_->Ok("sec_service 20 0x1001 out 0x30")) << diag();  // out: authenticate, encrypt
  for (StackPeer* p : {a_.get(), b_.get()}) {
    ASSERT_TRUE(p->Ok("sec_confirm accept"));
    ASSERT_TRUE(p->Ok("sec_passkey ask"));
  }
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.a_io) + "x" + r.b_io + (r.general ? " general" : " dedicated"));
    ASSERT_TRUE(a_->Ok(std::string("sec_io_cap ") + r.a_io));
    ASSERT_TRUE(b_->Ok(std::string("sec_io_cap ") + r.b_io));
    a_->Do("sec_delete " + kAddrB);  // each row pairs anew
    b_->Do("sec_delete " + kAddrA);
    size_t ea = a_->Events().size(), eb = b_->Events().size();
    if (r.general) {
      ASSERT_TRUE(a_->Ok("create_acl " + kAddrB)) << diag();
      ASSERT_FALSE(a_->WaitEvent("acl_up " + kAddrB).empty()) << diag();
      ASSERT_TRUE(a_->Ok("access " + kAddrB + " 0x1001 out")) << diag();
    } else {
      ASSERT_TRUE(a_->Ok("bond " + kAddrB)) << diag();
    }
    // Passkey entry: the displayed passkey is typed on the keyboard side;
    // two keyboards type one passkey.
    bool a_keys = std::string(r.a_prompts) == "passkey_req", b_keys = std::string(r.b_prompts) == "passkey_req";
    if (a_keys || b_keys) {
      std::string value = "246813";
      if (!(a_keys && b_keys)) {
        StackPeer* shown = a_keys ? b_.get() : a_.get();
        std::string n = shown->WaitEvent("passkey_notif ");
        ASSERT_FALSE(n.empty()) << diag();
        value = field(n, 2);
      }
      for (auto [keys, p, peer] : {std::tuple{a_keys, a_.get(), kAddrB}, std::tuple{b_keys, b_.get(), kAddrA}}) {
        if (!keys) continue;
        ASSERT_FALSE(p->WaitEvent("passkey_req " + peer).empty()) << diag();
        ASSERT_TRUE(p->Ok("passkey_reply " + peer + " " + value)) << diag();
      }
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSameNewKey(r.key_type));
    if (r.general)
      EXPECT_EQ("access " + kAddrB + " 0x1001 0x00", a_->WaitEvent("access ")) << diag();
    else
      EXPECT_EQ("auth_cmpl " + kAddrB + " 0x00", a_->WaitEvent("auth_cmpl ")) << diag();
    EXPECT_EQ(r.a_prompts, prompts(a_.get(), ea));
    EXPECT_EQ(r.b_prompts, prompts(b_.get(), eb));
    EXPECT_EQ(r.a_auth, peer_auth_req(b_.get(), eb));
    EXPECT_EQ(r.b_auth, peer_auth_req(a_.get(), ea));
    ASSERT_NO_FATAL_FAILURE(LinkDown(r.general));
  }
}

TEST_F(PeerSecE2e, AnAccessRequestIsRefusedOnAnUnpairedLinkAndGrantedAfterPairing) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(a_->Ok("sec_service 20 0x1001 out 0x30")) << diag();
  for (StackPeer* p : {a_.get(), b_.get()}) ASSERT_TRUE(p->Ok("sec_confirm accept"));
  // b pairs with nobody: the request fails and the link is not encrypted.
  ASSERT_TRUE(b_->Ok("sec_pairable 0"));
  ASSERT_TRUE(a_->Ok("create_acl " + kAddrB)) << diag();
  ASSERT_FALSE(a_->WaitEvent("acl_up " + kAddrB).empty()) << diag();
  ASSERT_TRUE(a_->Ok("access " + kAddrB + " 0x1001 out")) << diag();
  std::string refused = a_->WaitEvent("access ");
  EXPECT_EQ(0u, refused.rfind("access " + kAddrB + " 0x1001 ", 0)) << refused << diag();
  EXPECT_NE("0x00", field(refused, 3)) << refused;
  EXPECT_EQ(std::string::npos, sim_->Command("links", 0).find("encrypted=1"));
  EXPECT_EQ("none", stored_key(a_.get()));
  ASSERT_NO_FATAL_FAILURE(LinkDown(true));
  // Pairable again: the same request pairs, encrypts and is granted.
  ASSERT_TRUE(b_->Ok("sec_pairable 1"));
  ASSERT_TRUE(a_->Ok("create_acl " + kAddrB)) << diag();
  ASSERT_FALSE(a_->WaitEvent("acl_up " + kAddrB).empty()) << diag();
  ASSERT_TRUE(a_->Ok("access " + kAddrB + " 0x1001 out")) << diag();
  EXPECT_EQ("access " + kAddrB + " 0x1001 0x00", a_->WaitEvent("access ")) << diag();
  EXPECT_NE(std::string::npos, sim_->Command("links", 0).find("encrypted=1"));
  // b's own service asks its user: refused, then accepted (once b too
  // counts the link as encrypted: its key size read).
  EXPECT_TRUE(WaitSecFlags(b_.get(), kAddrA, 0x06)) << diag();
  ASSERT_TRUE(b_->Ok("sec_service 21 0x1003 in 0x01")) << diag();  // in: authorise
  ASSERT_TRUE(b_->Ok("sec_authorize ask"));
  for (const char* answer : {"reject", "accept"}) {
    ASSERT_TRUE(b_->Ok("access " + kAddrA + " 0x1003 in")) << diag();
    EXPECT_EQ("authorize_req " + kAddrA + " 21 0", b_->WaitEvent("authorize_req ")) << diag();
    ASSERT_TRUE(b_->Ok("authorize " + kAddrA + " " + answer)) << diag();
    EXPECT_EQ("access " + kAddrA + " 0x1003 " + (answer[0] == 'r' ? "0x0b" : "0x00"), b_->WaitEvent("access "))
        << diag();
  }
  // Connect-only-paired admits the paired device.
  ASSERT_TRUE(b_->Ok("sec_pairable 0 1"));
  ASSERT_NO_FATAL_FAILURE(LinkDown(true));
  ASSERT_TRUE(a_->Ok("create_acl " + kAddrB)) << diag();
  EXPECT_FALSE(a_->WaitEvent("acl_up " + kAddrB).empty()) << diag();
}

// Each daemon's minimum key size (a: the default 7, b: set to 10) against
// the size the controllers agree on; the controllers' sizes are changed
// between links. A side that refuses fails the encryption request, tells
// its application (authentication failure) and disconnects with 0x05.
TEST_F(PeerSecE2e, EncryptionNeedsTheMinimumKeySizeOnEachSide) {
  root_.write("b/data/property/service.zntv.bt.min_key_size", "10");
  ASSERT_NO_FATAL_FAILURE(Start());
  for (StackPeer* p : {a_.get(), b_.get()}) ASSERT_TRUE(p->Ok("sec_confirm accept"));
  ASSERT_TRUE(a_->Ok("bond " + kAddrB)) << diag();
  ASSERT_NO_FATAL_FAILURE(ExpectSameNewKey("5"));
  ASSERT_NO_FATAL_FAILURE(LinkDown());
  struct Row {
    int size;
    bool a_ok, b_ok;
  } rows[] = {{16, true, true}, {10, true, true}, {9, true, false}, {7, true, false}, {6, false, false}, {1, false, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.size);
    ASSERT_TRUE(sim_->Ok("encr-key-size " + std::to_string(r.size), 0));
    sim_->Command("commands clear", 0);
    sim_->Command("commands clear", 1);
    size_t ea = a_->Events().size(), eb = b_->Events().size();
    ASSERT_TRUE(a_->Ok("create_acl " + kAddrB)) << diag();
    ASSERT_FALSE(a_->WaitEvent("acl_up " + kAddrB).empty()) << diag();
    ASSERT_FALSE(b_->WaitEvent("acl_up " + kAddrA).empty()) << diag();
    ASSERT_EQ(0u, a_->Do("encrypt " + kAddrB).rfind("OK encrypt", 0)) << diag();
    if (r.a_ok && r.b_ok) {
      EXPECT_EQ("encrypt " + kAddrB + " 0x00", a_->WaitEvent("encrypt ")) << diag();
      EXPECT_NE(std::string::npos, sim_->Command("links", 0).find("key_size=" + std::to_string(r.size)));
      ASSERT_TRUE(a_->Ok("disconnect " + kAddrB));
    }
    std::string down_a = a_->WaitEvent("acl_down " + kAddrB), down_b = b_->WaitEvent("acl_down " + kAddrA);
    ASSERT_FALSE(down_a.empty()) << diag();
    ASSERT_FALSE(down_b.empty()) << diag();
    // What each side reported for this link (a link that goes down while
    // a request waits forgets the request: a's answer may never come
    // when b's refusal is quicker).
    auto since = [](StackPeer* p, size_t from, const std::string& prefix) {
      auto ev = p->Events();
      int n = 0;
      for (size_t i = from; i < ev.size(); ++i) n += ev[i].rfind(prefix, 0) == 0;
      return n;
    };
    int a_refused = since(a_.get(), ea, "auth_cmpl " + kAddrB + " 0x05");
    int b_refused = since(b_.get(), eb, "auth_cmpl " + kAddrA + " 0x05");
    EXPECT_EQ(0, since(a_.get(), ea, "encrypt " + kAddrB + (r.a_ok ? " 0x0a" : " 0x00")));
    if (r.a_ok && r.b_ok) {
      EXPECT_EQ(0, a_refused + b_refused);
    } else if (r.a_ok) {
      EXPECT_EQ(0, a_refused);
      EXPECT_EQ(1, b_refused) << diag();
      EXPECT_EQ("0x05", field(down_a, 2)) << down_a;  // b disconnected: authentication failure
    } else {
      // Both refuse: whichever checks first disconnects with 0x05.
      EXPECT_GE(a_refused + b_refused, 1) << diag();
      EXPECT_TRUE(field(down_b, 2) == "0x05" || field(down_a, 2) == "0x05") << down_a << " / " << down_b;
    }
    a_->WaitEvent("encrypt ", std::chrono::milliseconds(0));  // an answer that came is not the next row's
    // The controllers were asked for the key size of the link: by a side
    // that refused it, and by both when both took it. A side whose peer
    // refused first may see the link go before its own question.
    const bool a_asked = !Commands(0, "081402").empty(), b_asked = !Commands(1, "081402").empty();
    EXPECT_TRUE(a_asked || !(a_refused || (r.a_ok && r.b_ok)));
    EXPECT_TRUE(b_asked || !(b_refused || (r.a_ok && r.b_ok)));
    EXPECT_TRUE(a_asked || b_asked);
  }
}

// Remotes the simulator plays: one whose controller is in simple pairing
// debug mode (its keys are public debug keys), one that answers with an
// IO capability outside the defined range.
TEST_F(PeerSecE2e, ADebugKeyOrAnOutOfRangeIoCapabilityEndsThePairing) {
  const std::string kDebug = "02:4B:56:00:00:0D", kOdd = "02:4B:56:00:00:0E";
  ASSERT_NO_FATAL_FAILURE(Start({}, "[remote]\naddress = " + kDebug + "\nio_capability = 1\ndebug_key = 1\n" +
                                        "[remote]\naddress = " + kOdd + "\nio_capability = 7\n"));
  ASSERT_TRUE(a_->Ok("sec_io_cap 1"));
  ASSERT_TRUE(a_->Ok("sec_confirm accept"));
  // The debug key: the pairing fails, nothing is stored, and the link goes
  // with 0x05 (no access on it: the unit tests).
  ASSERT_TRUE(a_->Ok("bond " + kDebug)) << diag();
  EXPECT_FALSE(a_->WaitEvent("cfm_req " + kDebug).empty()) << diag();
  EXPECT_EQ("auth_cmpl " + kDebug + " 0x05", a_->WaitEvent("auth_cmpl " + kDebug)) << diag();
  EXPECT_EQ("ERR link_key no key", a_->Do("link_key " + kDebug));
  EXPECT_FALSE(a_->WaitEvent("acl_down " + kDebug).empty()) << diag();
  bool disconnected_05 = false;
  for (const std::string& c : Commands(0, "060403"))  // Disconnect: handle, reason
    if (c.size() == 12 && c.substr(10) == "05") disconnected_05 = true;
  EXPECT_TRUE(disconnected_05) << diag();
  for (const std::string& e : a_->Events()) EXPECT_NE(0u, e.rfind("link_key " + kDebug, 0)) << e;
  // The out-of-range IO capability: refused at the next step without a
  // prompt, and the pairing fails.
  size_t from = a_->Events().size();
  ASSERT_TRUE(a_->Ok("bond " + kOdd)) << diag();
  EXPECT_EQ("auth_cmpl " + kOdd + " 0x05", a_->WaitEvent("auth_cmpl " + kOdd)) << diag();
  EXPECT_FALSE(a_->WaitEvent("acl_down " + kOdd).empty()) << diag();
  EXPECT_EQ("none", prompts(a_.get(), from));
  auto ev = a_->Events();
  for (size_t i = from; i < ev.size(); ++i) EXPECT_NE(0u, ev[i].rfind("io_rsp", 0)) << ev[i];
  EXPECT_FALSE(Commands(0, "2d04").empty()) << diag();  // User Confirmation Request Negative Reply
  EXPECT_EQ("ERR link_key no key", a_->Do("link_key " + kOdd));
}


// Three daemons pair at once: a connects to b's channel, which needs
// authentication, while c connects to a's. a's own pairing with b must
// not be refused by a for c's, nor c's lost: all four ports open, paired
// and encrypted.
TEST_F(PeerSecE2e, APairingThisSideStartedGoesOnWhileAThirdDevicePairsWithIt) {
  ASSERT_NO_FATAL_FAILURE(StartThree());
  StackPeer* c = c_.get();
  for (StackPeer* p : {a_.get(), b_.get(), c}) ASSERT_TRUE(p->Ok("sec_confirm accept")) << all();
  std::string b_srv, a_srv, a_cl, c_cl;
  ASSERT_TRUE(b_->Ok("rfc_server 3 auth", &b_srv)) << all();
  ASSERT_TRUE(a_->Ok("rfc_server 5 auth", &a_srv)) << all();
  ASSERT_TRUE(a_->Ok("rfc_client " + kAddrB + " 3 auth", &a_cl)) << all();
  ASSERT_TRUE(c->Ok("rfc_client " + kAddrA + " 5 auth", &c_cl)) << all();
  const std::pair<StackPeer*, std::string> ports[] = {{a_.get(), a_cl}, {b_.get(), b_srv}, {c, c_cl},
                                                      {a_.get(), a_srv}};
  for (const auto& [p, h] : ports) {
    SCOPED_TRACE(h);
    EXPECT_EQ("rfc " + h + " conn 0", p->WaitEvent("rfc " + h + " conn", std::chrono::seconds(30))) << all();
  }
  // Each link is encrypted (both of a's among them).
  const std::string links = sim_->Command("links", 0);
  auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = links.find(what); at != std::string::npos; at = links.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(2u, count("peer=")) << links;
  EXPECT_EQ(2u, count("encrypted=1")) << links;
}

// Three daemons: a bonds with b (BTM_SecBond, the framework's pair path),
// and while b's user has not yet answered, c bonds with a. a holds c's
// pairing until its own has ended, then answers it: c's bonding succeeds
// whether b's user accepts a's pairing or refuses it.
TEST_F(PeerSecE2e, AThirdDevicesBondingHeldWhileThisSideBondsGoesOnOnceThatEnds) {
  ASSERT_NO_FATAL_FAILURE(StartThree());
  StackPeer* c = c_.get();
  ASSERT_TRUE(a_->Ok("sec_confirm accept"));
  ASSERT_TRUE(c->Ok("sec_confirm accept"));
  ASSERT_TRUE(b_->Ok("sec_confirm ask"));
  for (bool b_accepts : {true, false}) {
    SCOPED_TRACE(b_accepts ? "b's user accepts" : "b's user refuses");
    ASSERT_TRUE(a_->Ok("bond " + kAddrB)) << all();
    ASSERT_FALSE(b_->WaitEvent("cfm_req " + kAddrA).empty()) << all();
    ASSERT_TRUE(c->Ok("bond " + kAddrA)) << all();
    // c's exchange reaches a and waits there while b's user is asked.
    std::string held;
    ASSERT_TRUE(kvl_test::wait_for([&] { return a_->Ok("sec_held", &held) && held == kAddrC + " rsp+req"; },
                                   std::chrono::seconds(30)))
        << held << all();
    EXPECT_EQ("", c->WaitEvent("auth_cmpl ", std::chrono::milliseconds(0))) << "c's bonding ended early";
    ASSERT_TRUE(b_->Ok("confirm " + kAddrA + (b_accepts ? " accept" : " reject"))) << all();
    const std::string a_b = a_->WaitEvent("auth_cmpl " + kAddrB);
    ASSERT_FALSE(a_b.empty()) << all();
    EXPECT_EQ(b_accepts, a_b == "auth_cmpl " + kAddrB + " 0x00") << a_b;
    // c's bonding is taken up and succeeds: one key on both sides.
    EXPECT_EQ("auth_cmpl " + kAddrA + " 0x00", c->WaitEvent("auth_cmpl " + kAddrA)) << all();
    EXPECT_EQ("auth_cmpl " + kAddrC + " 0x00", a_->WaitEvent("auth_cmpl " + kAddrC)) << all();
    const std::string ka = a_->WaitEvent("link_key " + kAddrC), kc = c->WaitEvent("link_key " + kAddrA);
    ASSERT_FALSE(ka.empty() || kc.empty()) << all();
    EXPECT_EQ(field(ka, 3), field(kc, 3));
    EXPECT_EQ(b_accepts ? "ok" : "none", a_->Ok("link_key " + kAddrB) ? "ok" : "none");
    EXPECT_EQ("OK sec_held none", a_->Do("sec_held"));
    // Each bonding's link goes when it is done; the next row bonds afresh.
    ASSERT_FALSE(a_->WaitEvent("acl_down " + kAddrB).empty()) << all();
    ASSERT_FALSE(a_->WaitEvent("acl_down " + kAddrC).empty()) << all();
    ASSERT_FALSE(b_->WaitEvent("acl_down " + kAddrA).empty()) << all();
    ASSERT_FALSE(c->WaitEvent("acl_down " + kAddrA).empty()) << all();
    for (auto [p, other] : {std::pair{a_.get(), kAddrB}, std::pair{a_.get(), kAddrC}, std::pair{b_.get(), kAddrA},
                            std::pair{c, kAddrA}})
      ASSERT_TRUE(p->Ok("sec_delete " + other)) << all();
  }
}

}  // namespace
