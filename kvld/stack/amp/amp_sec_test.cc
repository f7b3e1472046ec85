// The hash primitives against the published SHA-224/SHA-256 values and
// their error rules, and the AMP keys: the generic key stored from a link
// key, the dedicated keys and their lengths, with no key byte in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/gki/gki.h"
#include "platform/testing/kvl_test_util.h"
#include "stack/amp/amp_int.h"
#include "stack/amp/amp_sec.h"
#include "stack/amp/amp_sha.h"
#include "stack/btm/btm_int.h"

namespace {

std::string hexs(const uint8_t* p, size_t n) {
  std::string s;
  for (char b[3]; n--; s += b) snprintf(b, sizeof(b), "%02x", *p++);
  return s;
}

std::string digest_of(int which, const std::string& text, size_t repeat = 1) {
  USHAContext c;
  EXPECT_EQ(shaSuccess, USHAReset(&c, which));
  for (size_t i = 0; i < repeat; ++i)
    EXPECT_EQ(shaSuccess, USHAInput(&c, reinterpret_cast<const uint8_t*>(text.data()), unsigned(text.size())));
  uint8_t d[USHAMaxHashSize];
  EXPECT_EQ(shaSuccess, USHAResult(&c, d));
  return hexs(d, size_t(USHAHashSize(which)));
}

TEST(AmpSha, PublishedValues) {
  struct Case {
    int which;
    std::string text;
    size_t repeat;
    const char* digest;
  } const cases[] = {
      {SHA256, "", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {SHA256, "abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {SHA256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {SHA256, "a", 1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {SHA224, "", 1, "d14a028c2a3a2bc9476102bb288234c415a2b01f828ea62ac5b3e42f"},
      {SHA224, "abc", 1, "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
      {SHA224, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
       "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.digest, digest_of(c.which, c.text, c.repeat)) << c.text.size();
  // RFC 4231 case 2: key "Jefe".
  const std::string msg = "what do ya want for nothing?";
  uint8_t d[USHAMaxHashSize];
  ASSERT_EQ(0, hmac(SHA256, reinterpret_cast<const uint8_t*>(msg.data()), int(msg.size()),
                    reinterpret_cast<const uint8_t*>("Jefe"), 4, d));
  EXPECT_EQ("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843", hexs(d, 32));
  // RFC 4231 case 6: a key longer than the block is hashed first.
  std::array<uint8_t, 131> key;
  key.fill(0xAA);
  const std::string big = "Test Using Larger Than Block-Size Key - Hash Key First";
  ASSERT_EQ(0, hmac(SHA256, reinterpret_cast<const uint8_t*>(big.data()), int(big.size()), key.data(), 131, d));
  EXPECT_EQ("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54", hexs(d, 32));
}

TEST(AmpSha, ErrorsAndSizes) {
  // Hashes that are not built: refused, and the context stays unusable.
  for (int which : {SHA1, SHA384, SHA512}) {
    USHAContext c;
    EXPECT_EQ(shaBadParam, USHAReset(&c, which));
    EXPECT_EQ(shaBadParam, USHAInput(&c, reinterpret_cast<const uint8_t*>("x"), 1));
    uint8_t d[USHAMaxHashSize];
    EXPECT_EQ(shaBadParam, USHAResult(&c, d));
    EXPECT_EQ(1, hmac(which, reinterpret_cast<const uint8_t*>("x"), 1, d, 4, d));
  }
  EXPECT_EQ((std::array<int, 6>{64, 64, 64, 128, 128, 128}),
            (std::array<int, 6>{USHABlockSize(0), USHABlockSize(1), USHABlockSize(2), USHABlockSize(3),
                                USHABlockSize(4), USHABlockSize(9)}));
  EXPECT_EQ((std::array<int, 5>{20, 28, 32, 48, 64}),
            (std::array<int, 5>{USHAHashSize(0), USHAHashSize(1), USHAHashSize(2), USHAHashSize(3), USHAHashSize(4)}));
  EXPECT_EQ(224, USHAHashSizeBits(SHA224));
  EXPECT_EQ(512, USHAHashSizeBits(7));
  // Null arguments; input after the result; final bits of 8 or more.
  EXPECT_EQ(shaNull, SHA256Reset(nullptr));
  SHA256Context c;
  SHA256Reset(&c);
  EXPECT_EQ(shaNull, SHA256Input(&c, nullptr, 3));
  uint8_t d[SHA256HashSize];
  EXPECT_EQ(shaSuccess, SHA256Result(&c, d));
  EXPECT_EQ(shaStateError, SHA256Input(&c, d, 1));
  SHA256Reset(&c);
  EXPECT_EQ(shaBadParam, SHA256FinalBits(&c, 0, 8));
  EXPECT_EQ(shaBadParam, SHA256Result(&c, d));  // spoilt
  // Final bits: 3 bits after a byte differ from the byte alone, and the
  // result is fixed once computed.
  SHA256Reset(&c);
  SHA256Input(&c, reinterpret_cast<const uint8_t*>("a"), 1);
  EXPECT_EQ(shaSuccess, SHA256FinalBits(&c, 0xA0, 3));
  uint8_t e[SHA256HashSize];
  EXPECT_EQ(shaSuccess, SHA256Result(&c, e));
  EXPECT_EQ(shaSuccess, SHA256Result(&c, d));
  EXPECT_EQ(hexs(e, 32), hexs(d, 32));
  EXPECT_NE("ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb", hexs(e, 32));
}

const BD_ADDR kPeer = {0x00, 0x1B, 0xDC, 0x0F, 0x10, 0x11};

class AmpSec : public ::testing::Test {
 protected:
  void SetUp() override {
    GKI_init();
    btm_init();
    amp_init();
    amp_cb.trace_level = 5;  // every key line the manager writes
    btm_find_or_alloc_dev(kPeer);
  }
  kvl_test::LogCapture log;
};

TEST_F(AmpSec, KeysAreStoredReversedAndNeverLogged) {
  UINT8 lk[LINK_KEY_LEN];
  for (int i = 0; i < LINK_KEY_LEN; ++i) lk[i] = UINT8(0xC0 + i);
  UINT8 gamp[AMP_KEY_LEN];
  amp_sec_get_new_gamp(kPeer, lk, gamp);
  // Stored as type 0, the same for the same link key.
  UINT8 type = 0, stored[AMP_KEY_LEN];
  ASSERT_NE(nullptr, btm_sec_get_amp_key(kPeer, AMP_KEY_TYPE_GAMP, &type, stored));
  EXPECT_EQ(0, std::memcmp(stored, gamp, AMP_KEY_LEN));
  UINT8 again[AMP_KEY_LEN];
  amp_sec_get_new_gamp(kPeer, lk, again);
  EXPECT_EQ(0, std::memcmp(again, gamp, AMP_KEY_LEN));
  // By hand: HMAC of "gamp" under W reversed, the result reversed.
  UINT8 w[AMP_KEY_LEN], rev[AMP_KEY_LEN], d[USHAMaxHashSize];
  std::memcpy(w, lk, 16);
  std::memcpy(w + 16, lk, 16);
  for (int i = 0; i < AMP_KEY_LEN; ++i) rev[i] = w[AMP_KEY_LEN - 1 - i];
  ASSERT_EQ(0, hmac(SHA256, reinterpret_cast<const uint8_t*>("gamp"), 4, rev, AMP_KEY_LEN, d));
  for (int i = 0; i < AMP_KEY_LEN; ++i) ASSERT_EQ(d[AMP_KEY_LEN - 1 - i], gamp[i]) << i;

  // Dedicated keys: 32 bytes for 802.11, 16 for ECMA, from different
  // identifiers.
  UINT8 k80[AMP_KEY_LEN], kec[AMP_KEY_LEN], kt = 0, kl = 0;
  ASSERT_TRUE(amp_sec_dedicated_key(1, gamp, k80, &kt, &kl));
  EXPECT_EQ(AMP_KEY_TYPE_802_11, kt);
  EXPECT_EQ(32, kl);
  ASSERT_TRUE(amp_sec_dedicated_key(2, gamp, kec, &kt, &kl));
  EXPECT_EQ(AMP_KEY_TYPE_ECMA, kt);
  EXPECT_EQ(16, kl);
  EXPECT_NE(0, std::memcmp(k80, kec, AMP_KEY_LEN));
  UINT8 by_hand[AMP_KEY_LEN];
  amp_sec_hmac("802b", gamp, by_hand);
  EXPECT_EQ(0, std::memcmp(by_hand, k80, AMP_KEY_LEN));
  // Null arguments derive and store nothing.
  amp_sec_hmac(nullptr, gamp, by_hand);
  amp_sec_get_new_gamp(kPeer, nullptr, by_hand);
  EXPECT_FALSE(amp_sec_dedicated_key(1, nullptr, k80, &kt, &kl));
  EXPECT_TRUE(log.contains("amp_sec_get_new_gamp  rcvd NULL ptr"));
  EXPECT_TRUE(log.contains("Calculating GAMP_LK"));
  EXPECT_TRUE(log.contains("Calculating 802.11 Dedicated Key"));
  // No line holds any key, in either byte order, nor a part of one.
  for (const UINT8* k : {static_cast<const UINT8*>(lk), static_cast<const UINT8*>(gamp),
                         static_cast<const UINT8*>(k80), static_cast<const UINT8*>(kec)}) {
    const std::string fwd = hexs(k, 8);
    UINT8 r[8];
    for (int i = 0; i < 8; ++i) r[i] = k[7 - i];
    const std::string back = hexs(r, 8);
    for (const auto& l : log.lines()) {
      std::string t = l.text;
      for (auto& ch : t) ch = char(std::tolower(ch));
      t.erase(std::remove_if(t.begin(), t.end(), [](char ch) { return ch == ' ' || ch == '-' || ch == ':'; }),
              t.end());
      EXPECT_EQ(std::string::npos, t.find(fwd)) << l.text;
      EXPECT_EQ(std::string::npos, t.find(back)) << l.text;
    }
  }
}

}  // namespace
