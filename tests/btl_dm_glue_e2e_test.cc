// The device-manager glue's operations for a local user interface, in a
// whole daemon (kvl_stack_peer a, the glue its device manager's security
// client) against a second daemon b on the simulated air; the test is also
// a's framework on DTUN, which sees what the glue signals. A search found
// and then cancelled, a device's services looked up, bondings whose PIN
// or confirmation the local user refuses or gives, a bonding
// cancelled while the peer is asked, the stored key forgotten and the
// device deleted only once its link is down, an authorisation that trusts
// the service, and the local test Device-ID record read back on both
// sides. No PIN in a's log or capture; a's traffic decodes in tshark.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "adaptation/kvl-if/client/kvlif_client.h"
#include "adaptation/kvl-if/server/kvl_ifs_dtun.h"
#include "platform/testing/kvl_test_util.h"
#include "platform/util/byte_stream.h"
#include "trace/testing/tshark_test_util.h"
#include "two_peers.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Controller b without simple pairing: the two sides pair with PINs.
const char kNoSimplePairing[] = "features=FF FE 8F FE 9B FF 51 83";
const Bytes kB = {0x02, 0x4B, 0x56, 0x00, 0x00, 0x0B};

std::string word(const std::string& line, size_t n) {
  auto w = kvl_test::split_words(line);
  return n < w.size() ? w[n] : "";
}

class BtlDmGlueE2e : public kvl_peer::TwoPeers {
 protected:
  void SetUp() override {}
  void TearDown() override {
    if (dtun_ >= 0) close(dtun_);
    TwoPeers::TearDown();
    if (!capture_a_.empty() && kvl::test::have_tshark()) {
      EXPECT_EQ("", kvl::test::capture_faults(capture_a_)) << capture_a_;
    }
  }
  // Both daemons connectable, a's glue its security client, the test a's
  // framework.
  void Start(std::vector<std::string> b_settings = {}) {
    root_.write("a/data/property/service.zntv.bt.kvlif_uids", std::to_string(getuid()));
    capture_a_ = root_.path() + "/a.btsnoop";
    ASSERT_NO_FATAL_FAILURE(StartPeers(std::move(b_settings)));
    ASSERT_EQ(0, kvlif::register_sub(root_.path() + "/a/zntv.bt.kvlif", SUB_DTUN, &dtun_)) << diag();
    for (auto* p : {a_.get(), b_.get()}) ASSERT_TRUE(p->Ok("set_connectable connectable")) << diag();
    ASSERT_TRUE(WaitScan(0, 2) && WaitScan(1, 2)) << diag();
    ASSERT_TRUE(a_->Ok("btapp_sec")) << diag();
    ASSERT_TRUE(a_->Ok("btapp_select " + kAddrB)) << diag();
  }
  // The next DTUN signal of a's glue with the id; those passed on the way
  // are kept in seen_.
  std::optional<Bytes> sig(uint16_t id, std::chrono::milliseconds within = 30s) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
      auto f = kvlif::read_frame(dtun_, 200);
      if (!f || f->id != KVLIF_DTUN_SIGNAL_EVT || f->payload.size() < 4) continue;
      kvl::ByteReader r(f->payload);
      const uint16_t got = r.u16le();
      seen_.push_back(got);
      if (got == id) return Bytes(f->payload.begin() + 4, f->payload.end());
    }
    return std::nullopt;
  }
  std::string record() {
    std::string t;
    return a_->Ok("btapp_record " + kAddrB, &t) ? t : "?";
  }
  std::string key_of(kvl_peer::StackPeer* p, const std::string& other) {
    std::string t;
    return p->Ok("link_key " + other, &t) ? t : "none";
  }
  std::string a_log() {
    std::string all;
    for (const char* f : {"/a/a.log", "/a/a.err"}) {
      std::ifstream in(root_.path() + f);
      all += std::string((std::istreambuf_iterator<char>(in)), {});
    }
    return all;
  }

  int dtun_ = -1;
  std::vector<uint16_t> seen_;
};

TEST_F(BtlDmGlueE2e, ASearchFindsThePeerAndItsCancelEndsItLongBeforeItsTime) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(b_->Ok("set_discoverable general")) << diag();
  ASSERT_TRUE(WaitScan(1, 1)) << diag();
  ASSERT_TRUE(a_->Ok("btapp_search 0")) << diag();
  auto found = sig(DTUN_SIG_DM_DEVICE_FOUND);
  ASSERT_TRUE(found) << diag();
  EXPECT_EQ(kB, Bytes(found->begin(), found->begin() + 6));
  // The application task signals the device before its table counts it:
  // the table is read once it holds the device.
  std::string inq;
  ASSERT_TRUE(kvl_test::wait_for([&] { return a_->Ok("btapp_inq", &inq) && word(inq, 0) != "0"; })) << inq;
  EXPECT_EQ("1", word(inq, 0)) << inq;
  EXPECT_EQ(0u, word(inq, 1).rfind(kAddrB + ":", 0)) << inq;
  // The default inquiry: general, 10 units of 1.28 s (the host counts
  // the answers itself).
  const auto inquiries = Commands(0, "0104");
  ASSERT_EQ(1u, inquiries.size());
  EXPECT_EQ("0104" "05" "338b9e" "0a" "00", inquiries[0]);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(a_->Ok("btapp_cancel_search")) << diag();
  ASSERT_TRUE(sig(DTUN_SIG_DM_DISCOVERY_COMPLETE, 10s)) << diag();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s) << "the inquiry ran its 12.8 s";
  // The search reports its cancel as the cancel goes to the controller.
  EXPECT_TRUE(kvl_test::wait_for([&] { return Commands(0, "0204").size() == 1; })) << "no Inquiry Cancel";
}

TEST_F(BtlDmGlueE2e, ADiscoveryOfOneDeviceLooksForItsServices) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(a_->Ok("btapp_discover " + kAddrB)) << diag();
  // Without an inquiry's response data the client services are looked for
  // on b's SDP server: a pages b.
  ASSERT_FALSE(b_->WaitEvent("acl_up " + kAddrA).empty()) << diag();
  EXPECT_EQ(1u, Commands(0, "0504").size());
}

TEST_F(BtlDmGlueE2e, LegacyBondingsWithTheLocalUsersPin) {
  ASSERT_NO_FATAL_FAILURE(Start({kNoSimplePairing}));
  ASSERT_TRUE(b_->Ok("sec_pin 4821"));
  // Who starts the bonding: b, or a's user (with no link yet, when a asks
  // for the PIN before it pages, or over a link a made first).
  enum class By { kB, kA, kAOverLink };
  struct Row {
    By by;
    const char* pin;
    bool paired;
  } rows[] = {{By::kB, "reject", false},
              {By::kB, "reject 4821", false},  // refused with the right PIN typed
              {By::kB, "12345678901234567", false},
              {By::kA, "reject", false},
              {By::kAOverLink, "reject", false},
              {By::kB, "4821", true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.by == By::kB ? "b bonds, " : r.by == By::kA ? "a bonds, " : "a bonds over a link, ") +
                 r.pin);
    const size_t refusals = Commands(0, "0e04").size();
    if (r.by == By::kAOverLink) {
      ASSERT_TRUE(a_->Ok("create_acl " + kAddrB)) << diag();
      ASSERT_FALSE(a_->WaitEvent("acl_up " + kAddrB).empty()) << diag();
    }
    ASSERT_TRUE(r.by == By::kB ? b_->Ok("bond " + kAddrA) : a_->Ok("btapp_bond")) << diag();
    // b's page brings a link up at a: its event is taken here, so that a
    // later row waiting for a link of a's own never sees this one.
    if (r.by == By::kB) {
      ASSERT_FALSE(a_->WaitEvent("acl_up " + kAddrB).empty()) << diag();
    }
    auto req = sig(DTUN_SIG_DM_PIN_REQ);
    ASSERT_TRUE(req) << diag();
    EXPECT_EQ(kB, Bytes(req->begin(), req->begin() + 6));
    ASSERT_TRUE(a_->Ok(std::string("btapp_pin ") + r.pin)) << diag();
    auto done = sig(DTUN_SIG_DM_AUTH_COMP);
    ASSERT_TRUE(done) << diag();
    ASSERT_EQ(25u, done->size());
    EXPECT_EQ(kB, Bytes(done->begin() + 3, done->begin() + 9));
    if (r.paired) {
      EXPECT_EQ(0, (*done)[0]) << "status";
      EXPECT_EQ("key=1 type=0", record().substr(0, 12)) << record();
      EXPECT_NE("none", key_of(a_.get(), kAddrB));
      EXPECT_EQ(refusals, Commands(0, "0e04").size());
    } else {
      EXPECT_NE(0, (*done)[0]) << "a refused PIN reported as success";
      EXPECT_EQ(0, (*done)[1]) << "no key";
      EXPECT_EQ("key=0", record().substr(0, 5)) << record();
      // Asked before a's own page, the PIN is refused before the
      // controller ever asks for one.
      EXPECT_EQ(refusals + (r.by == By::kA ? 0 : 1), Commands(0, "0e04").size()) << "the PIN refused on the air";
      EXPECT_EQ("none", key_of(a_.get(), kAddrB));
    }
    if (!r.paired && r.by == By::kA) {
      a_->Do("sec_delete " + kAddrB);
      b_->Do("sec_delete " + kAddrA);
    } else if (!r.paired) {
      ASSERT_NO_FATAL_FAILURE(ForgetBond());
    }
  }
  // Linked, the device manager keeps the device: nothing is forgotten and
  // the unbond still drops the record's key.
  EXPECT_EQ("0", a_->Do("btapp_delete_device").substr(std::string("OK btapp_delete_device ").size()));
  EXPECT_EQ("key=1", record().substr(0, 5));
  EXPECT_EQ("0", a_->Do("btapp_unbond").substr(std::string("OK btapp_unbond ").size()));
  EXPECT_EQ("key=0", record().substr(0, 5));
  EXPECT_NE("none", key_of(a_.get(), kAddrB)) << "the device manager forgot a linked device";
  a_->Do("disconnect " + kAddrB);
  ASSERT_FALSE(a_->WaitEvent("acl_down " + kAddrB).empty()) << diag();
  // Link down: the record goes with the device manager's device.
  EXPECT_EQ("1", a_->Do("btapp_delete_device").substr(std::string("OK btapp_delete_device ").size()));
  EXPECT_EQ("none", record());
  EXPECT_EQ("none", key_of(a_.get(), kAddrB));
  EXPECT_EQ(std::string::npos, a_log().find("4821")) << "the PIN in a's log";
  std::ifstream cap(capture_a_, std::ios::binary);
  EXPECT_EQ(std::string::npos, std::string((std::istreambuf_iterator<char>(cap)), {}).find("4821"))
      << "the PIN in a's capture";
}

TEST_F(BtlDmGlueE2e, ABondingCancelledWhileThePeerIsAskedEndsTheLink) {
  ASSERT_NO_FATAL_FAILURE(Start({kNoSimplePairing}));
  ASSERT_TRUE(b_->Ok("sec_pin ask"));
  ASSERT_TRUE(a_->Ok("btapp_bond")) << diag();
  ASSERT_TRUE(sig(DTUN_SIG_DM_PIN_REQ)) << diag();
  ASSERT_TRUE(a_->Ok("btapp_pin 4821")) << diag();
  ASSERT_FALSE(b_->WaitEvent("pin_req " + kAddrA).empty()) << diag();
  ASSERT_TRUE(a_->Ok("btapp_bond_cancel")) << diag();
  ASSERT_FALSE(b_->WaitEvent("acl_down " + kAddrA).empty()) << diag();
  auto done = sig(DTUN_SIG_DM_AUTH_COMP);
  ASSERT_TRUE(done) << diag();
  EXPECT_NE(0, (*done)[0]) << "a cancelled bonding reported as success";
  EXPECT_EQ("key=0", record().substr(0, 5)) << record();
  EXPECT_EQ("none", key_of(a_.get(), kAddrB));
  EXPECT_FALSE(Commands(0, "0604").empty()) << "no Disconnect";
  // The glue takes a new bonding.
  ASSERT_TRUE(b_->Ok("sec_pin 4821"));
  ASSERT_TRUE(a_->Ok("btapp_bond")) << diag();
  ASSERT_TRUE(sig(DTUN_SIG_DM_PIN_REQ)) << diag();
  ASSERT_TRUE(a_->Ok("btapp_pin 4821")) << diag();
  done = sig(DTUN_SIG_DM_AUTH_COMP);
  ASSERT_TRUE(done) << diag();
  EXPECT_EQ(0, (*done)[0]);
}

TEST_F(BtlDmGlueE2e, APasskeyShownHereCancelledByTheLocalUserEndsThePairing) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(b_->Ok("sec_io_cap 2"));  // b types what a shows
  ASSERT_TRUE(b_->Ok("sec_passkey ask"));
  ASSERT_TRUE(a_->Ok("btapp_bond")) << diag();
  auto shown = sig(DTUN_SIG_DM_SSP_KEY_NOTIF);
  ASSERT_TRUE(shown) << diag();
  ASSERT_EQ(14u, shown->size());
  EXPECT_EQ(kB, Bytes(shown->begin(), shown->begin() + 6));
  char passkey[8];
  snprintf(passkey, sizeof passkey, "%06u", unsigned(kvl::ByteReader(shown->data() + 10, 4).u32le()));
  ASSERT_FALSE(b_->WaitEvent("passkey_req " + kAddrA).empty()) << diag();
  ASSERT_TRUE(Commands(0, "0604").empty()) << "disconnected before the cancel";
  ASSERT_TRUE(a_->Ok("btapp_passkey_cancel")) << diag();
  // a ends the link at once, for an authentication failure, and the
  // framework learns that its bonding failed; no key on either side.
  EXPECT_FALSE(b_->WaitEvent("acl_down " + kAddrA).empty()) << "the link stayed: " << diag();
  const std::vector<std::string> disc = Commands(0, "0604");
  ASSERT_EQ(1u, disc.size()) << "no Disconnect from a";
  EXPECT_EQ("05", disc[0].substr(disc[0].size() - 2)) << disc[0];
  auto done = sig(DTUN_SIG_DM_AUTH_COMP);
  ASSERT_TRUE(done) << "the bonding never answered: " << diag();
  EXPECT_NE(0, (*done)[0]) << "a cancelled bonding reported as success";
  EXPECT_EQ("key=0", record().substr(0, 5)) << record();
  EXPECT_EQ("none", key_of(a_.get(), kAddrB));
  EXPECT_EQ("none", key_of(b_.get(), kAddrA));
  EXPECT_EQ(std::string::npos, a_log().find(passkey)) << "the passkey in a's log";
}

TEST_F(BtlDmGlueE2e, ConfirmationsOfTheLocalUserThenAnAuthorisationThatTrusts) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(b_->Ok("sec_io_cap 1"));
  ASSERT_TRUE(b_->Ok("sec_confirm accept"));
  struct Row {
    const char* answer;
    bool paired;
  } rows[] = {{"reject", false}, {"accept", true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.answer);
    const size_t refusals = Commands(0, "2d04").size();
    ASSERT_TRUE(a_->Ok("btapp_bond")) << diag();
    EXPECT_FALSE(a_->Ok("btapp_bond")) << "a second dedicated bonding";
    auto cfm = sig(DTUN_SIG_DM_SSP_CFM_REQ);
    ASSERT_TRUE(cfm) << diag();
    EXPECT_EQ(kB, Bytes(cfm->begin(), cfm->begin() + 6));
    char number[8];
    snprintf(number, sizeof number, "%06u", unsigned(kvl::ByteReader(cfm->data() + 10, 4).u32le()));
    ASSERT_TRUE(a_->Ok(std::string("btapp_confirm ") + r.answer)) << diag();
    auto done = sig(DTUN_SIG_DM_AUTH_COMP);
    ASSERT_TRUE(done) << diag();
    std::string b_done = b_->WaitEvent("auth_cmpl " + kAddrA);
    if (r.paired) {
      EXPECT_EQ(0, (*done)[0]);
      EXPECT_EQ("auth_cmpl " + kAddrA + " 0x00", b_done);
      EXPECT_EQ("key=1 type=5", record().substr(0, 12)) << record();
    } else {
      EXPECT_NE(0, (*done)[0]);
      EXPECT_NE("auth_cmpl " + kAddrA + " 0x00", b_done);
      EXPECT_EQ(refusals + 1, Commands(0, "2d04").size()) << "the confirmation refused on the air";
      EXPECT_EQ("key=0", record().substr(0, 5)) << record();
      ASSERT_NO_FATAL_FAILURE(ForgetBond());
    }
    EXPECT_EQ(std::string::npos, a_log().find(number)) << "the number compared in a's log";
  }
  // Encrypted with the new key, a's service 1 asks for authorisation; the
  // local user's answer 0 trusts the device for it, so the next access
  // asks nobody. Service 3 refused with an unknown answer stays refused.
  ASSERT_TRUE(b_->Ok("encrypt " + kAddrA)) << diag();
  ASSERT_EQ("encrypt " + kAddrA + " 0x00", b_->WaitEvent("encrypt ")) << diag();
  // b hears of the encryption first: an access a is asked for before it
  // has read its own Encryption Change waits for the peer to encrypt, and
  // only an L2CAP channel's request is taken up again then, not the test
  // console's.
  ASSERT_TRUE(WaitSecFlags(a_.get(), kAddrB, 0x06)) << "a never took the link as authenticated and encrypted: "
                                                   << diag();
  ASSERT_TRUE(a_->Ok("sec_service 1 0x1001 in 0x01")) << diag();
  ASSERT_TRUE(a_->Ok("sec_service 3 0x1003 in 0x01")) << diag();
  struct Access {
    const char* psm;
    const char* answer;  // "" when nobody is asked
    const char* result;
  } steps[] = {{"0x1001", "0", "0x00"}, {"0x1001", "", "0x00"}, {"0x1003", "7", "0x0b"}};
  for (const Access& s : steps) {
    SCOPED_TRACE(std::string(s.psm) + " " + s.answer);
    seen_.clear();
    ASSERT_TRUE(a_->Ok("access " + kAddrB + " " + s.psm + " in")) << diag();
    if (*s.answer) {
      auto ask = sig(DTUN_SIG_DM_AUTHORIZE_REQ);
      ASSERT_TRUE(ask) << diag();
      EXPECT_EQ(kB, Bytes(ask->begin(), ask->begin() + 6));
      ASSERT_TRUE(a_->Ok(std::string("btapp_authorize ") + s.answer)) << diag();
    }
    EXPECT_EQ("access " + kAddrB + " " + s.psm + " " + s.result, a_->WaitEvent("access ")) << diag();
    if (!*s.answer) {
      EXPECT_EQ(seen_.end(), std::find(seen_.begin(), seen_.end(), DTUN_SIG_DM_AUTHORIZE_REQ)) << "asked again";
    }
  }
  EXPECT_EQ("trusted=1 mask=0x00000002", record().substr(13, 25)) << record();
}

TEST_F(BtlDmGlueE2e, TheTestDeviceIdRecordReadsBackHereAndOnThePeer) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(b_->Ok("sdp_di_discover " + kAddrA)) << diag();
  const std::string before = b_->WaitEvent("sdp_di_done ");
  ASSERT_EQ("0x0000", word(before, 1)) << before << diag();
  std::string handle;
  ASSERT_TRUE(a_->Ok("btapp_add_di", &handle)) << diag();
  EXPECT_NE("0x00000000", handle);
  std::string rec;
  ASSERT_TRUE(a_->Ok("btapp_di " + handle, &rec)) << diag();
  EXPECT_EQ("0 0x0000 0x0001 0x1234 0x0312", rec);
  ASSERT_TRUE(b_->Ok("sdp_di_discover " + kAddrA)) << diag();
  const std::string after = b_->WaitEvent("sdp_di_done ");
  ASSERT_EQ("0x0000", word(after, 1)) << after << diag();
  EXPECT_EQ(std::stoi(word(before, 2)) + 1, std::stoi(word(after, 2))) << before << " / " << after;
  if (word(before, 2) == "0") {
    EXPECT_EQ("0x1234 0x0312", word(after, 4) + " " + word(after, 5));
  }
}

}  // namespace
