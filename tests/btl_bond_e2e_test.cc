// Bondings the framework asks for through DTUN, in kvld as a process
// against devices the simulator plays: legacy PIN, numeric comparison and
// a passkey shown here, each with the signals the framework answers and
// the completion only after the link's own signal; a refused PIN; and no
// PIN or passkey in any line the daemon wrote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "btl_fixture.h"

namespace {

using kvl_btl::Bytes;
using kvl_btl::Signal;

const Bytes kLegacy = {0x02, 0x0C, 0x0C, 0x00, 0x00, 0x03};
const Bytes kPhone = {0x02, 0x0D, 0x0D, 0x00, 0x00, 0x04};
const Bytes kKeys = {0x02, 0x0E, 0x0E, 0x00, 0x00, 0x05};
const char* const kRemotes =
    "[remote]\naddress = 02:0C:0C:00:00:03\nname = Kit\nclass = 24 04 20\nssp = 0\npin = q9w8\n"
    "[remote]\naddress = 02:0D:0D:00:00:04\nname = Phone\nssp = 1\nio_capability = 1\n"
    "[remote]\naddress = 02:0E:0E:00:00:05\nname = Keys\nssp = 1\nio_capability = 2\npasskey = 314159\n";

class BtlBondOnSim : public kvl_btl::BtlSim {
 protected:
  static void SetUpTestSuite() { start_sim_with(kRemotes); }
  Bytes bond_params(const Bytes& peer) {
    Bytes p = peer;
    for (uint8_t b : {0x00, 0x04, 0x04}) p.push_back(b);  // a byte not read, class 0x0404
    return p;
  }
  static int index_of(const std::vector<Signal>& v, uint16_t id) {
    for (size_t i = 0; i < v.size(); ++i)
      if (v[i].id == id) return int(i);
    return -1;
  }
  void no_secret_in_logs(const std::vector<std::string>& secrets) {
    std::string all = log_text() + out_text();
    for (const std::string& s : secrets) EXPECT_EQ(std::string::npos, all.find(s)) << "a log line holds " << s;
  }
};

TEST_F(BtlBondOnSim, LegacyPinBondingCompletesAfterTheLinkSignal) {
  ASSERT_NO_FATAL_FAILURE(start_and_attach());
  ASSERT_TRUE(method(DTUN_METHOD_DM_CREATE_BONDING, bond_params(kLegacy)));
  auto got = signals_until(DTUN_SIG_DM_PIN_REQ);
  ASSERT_FALSE(got.empty());
  ASSERT_EQ(DTUN_SIG_DM_PIN_REQ, got.back().id) << names_of(got);
  // The address, and the class as the device manager knows it (none
  // without a search before).
  ASSERT_EQ(10u, got.back().params.size());
  EXPECT_EQ(kLegacy, Bytes(got.back().params.begin(), got.back().params.begin() + 6));
  Bytes reply = kLegacy;
  reply.push_back(4);
  for (char c : std::string("q9w8")) reply.push_back(uint8_t(c));
  ASSERT_TRUE(method(DTUN_METHOD_DM_PIN_REPLY, reply));
  got = signals_until(DTUN_SIG_DM_AUTH_COMP);
  ASSERT_FALSE(got.empty());
  const Signal& done = got.back();
  ASSERT_EQ(DTUN_SIG_DM_AUTH_COMP, done.id) << names_of(got);
  ASSERT_EQ(25u, done.params.size());
  EXPECT_EQ(0, done.params[0]) << "status";
  EXPECT_EQ(1, done.params[1]) << "a key";
  EXPECT_EQ(0, done.params[2]) << "a combination key of legacy pairing";
  EXPECT_EQ(kLegacy, Bytes(done.params.begin() + 3, done.params.begin() + 9));
  int up = index_of(got, DTUN_SIG_DM_LINK_UP);
  ASSERT_GE(up, 0) << names_of(got);
  EXPECT_EQ(int(got.size()) - 2, up) << "the completion right after the link " << names_of(got);
  no_secret_in_logs({"q9w8"});
}

TEST_F(BtlBondOnSim, NumericComparisonAskedAndAnswered) {
  ASSERT_NO_FATAL_FAILURE(start_and_attach());
  ASSERT_TRUE(method(DTUN_METHOD_DM_CREATE_BONDING, bond_params(kPhone)));
  auto got = signals_until(DTUN_SIG_DM_SSP_CFM_REQ);
  ASSERT_FALSE(got.empty());
  ASSERT_EQ(DTUN_SIG_DM_SSP_CFM_REQ, got.back().id) << names_of(got);
  EXPECT_GE(index_of(got, DTUN_SIG_DM_IO_CAP_REQ), 0) << names_of(got);
  EXPECT_GE(index_of(got, DTUN_SIG_DM_IO_CAP_RSP), 0) << names_of(got);
  const Bytes& c = got.back().params;
  ASSERT_EQ(20u, c.size());
  EXPECT_EQ(kPhone, Bytes(c.begin(), c.begin() + 6));
  kvl::ByteReader r(c.data() + 10, 8);
  uint32_t number = r.u32le();
  EXPECT_LE(number, 999999u);
  EXPECT_EQ(0u, r.u32le()) << "not just works";
  Bytes reply = kPhone;
  reply.push_back(1);
  ASSERT_TRUE(method(DTUN_METHOD_DM_SSP_CONFIRM_REPLY, reply));
  got = signals_until(DTUN_SIG_DM_AUTH_COMP);
  ASSERT_FALSE(got.empty());
  ASSERT_EQ(DTUN_SIG_DM_AUTH_COMP, got.back().id) << names_of(got);
  EXPECT_EQ(0, got.back().params[0]);
  EXPECT_EQ(5, got.back().params[2]) << "an authenticated key";
  EXPECT_EQ(int(got.size()) - 2, index_of(got, DTUN_SIG_DM_LINK_UP)) << names_of(got);
  char num[8];
  snprintf(num, sizeof(num), "%06u", number);
  no_secret_in_logs({num});
}

TEST_F(BtlBondOnSim, APasskeyShownHereGoesToTheFrameworkOnly) {
  ASSERT_NO_FATAL_FAILURE(start_and_attach());
  ASSERT_TRUE(method(DTUN_METHOD_DM_CREATE_BONDING, bond_params(kKeys)));
  auto got = signals_until(DTUN_SIG_DM_AUTH_COMP);
  ASSERT_FALSE(got.empty());
  int n = index_of(got, DTUN_SIG_DM_SSP_KEY_NOTIF);
  ASSERT_GE(n, 0) << names_of(got);
  const Bytes& k = got[size_t(n)].params;
  ASSERT_EQ(14u, k.size());
  EXPECT_EQ(kKeys, Bytes(k.begin(), k.begin() + 6));
  kvl::ByteReader r(k.data() + 10, 4);
  uint32_t passkey = r.u32le();
  EXPECT_LE(passkey, 999999u);
  ASSERT_EQ(DTUN_SIG_DM_AUTH_COMP, got.back().id) << names_of(got);
  char pk[8];
  snprintf(pk, sizeof(pk), "%06u", passkey);
  no_secret_in_logs({pk, "314159"});
}

TEST_F(BtlBondOnSim, ARefusedPinEndsWithALinkDown) {
  ASSERT_NO_FATAL_FAILURE(start_and_attach());
  ASSERT_TRUE(method(DTUN_METHOD_DM_CREATE_BONDING, bond_params(kLegacy)));
  auto got = signals_until(DTUN_SIG_DM_PIN_REQ);
  ASSERT_FALSE(got.empty());
  ASSERT_EQ(DTUN_SIG_DM_PIN_REQ, got.back().id) << names_of(got);
  ASSERT_TRUE(method(DTUN_METHOD_DM_PIN_NEG_REPLY, kLegacy));
  got = signals_until(DTUN_SIG_DM_LINK_DOWN);
  ASSERT_FALSE(got.empty());
  bool reason5 = false;
  for (auto& s : got)
    if (s.id == DTUN_SIG_DM_LINK_DOWN && s.params.size() == 7 && s.params[6] == 0x05) reason5 = true;
  EXPECT_EQ(DTUN_SIG_DM_LINK_DOWN, got.back().id) << names_of(got);
  // The failed authentication, or the timer's link-down with reason 0x05, or both.
  EXPECT_TRUE(reason5 || index_of(got, DTUN_SIG_DM_AUTH_COMP) >= 0) << names_of(got);
}

}  // namespace
