// The AMP keys against Python's hmac and hashlib (an independent
// implementation, run as a black box): generic keys from a table of link
// keys and the dedicated keys from them, in the byte order they are
// stored, and HMAC-SHA-256 and SHA-224 of messages of every length around
// the block boundaries.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/testing/kvl_test_util.h"
#include "stack/amp/amp_sec.h"
#include "stack/amp/amp_sha.h"
#include "trace/testing/tshark_test_util.h"
#include "platform/testing/oracle_test_util.h"

namespace {

std::string hexs(const uint8_t* p, size_t n) {
  std::string s;
  for (char b[3]; n--; s += b) snprintf(b, sizeof(b), "%02x", *p++);
  return s;
}

TEST(AmpSecPython, KeysAndHashesAgreeWithPython) {
  if (!kvl::test::have_tool("python3")) GTEST_SKIP() << "python3 missing";
  kvl_test::TempDeviceRoot dir;
  // Ours: one line per case, written for the script to recompute.
  std::string in, ours;
  for (int k = 0; k < 8; ++k) {
    UINT8 lk[16];
    for (int i = 0; i < 16; ++i) lk[i] = UINT8((k * 37 + i * 11 + (k == 7 ? 0xF0 : 0)) & 0xFF);
    UINT8 w[32], gamp[32], k80[32], kec[32], next[32];
    for (int i = 0; i < 32; ++i) w[i] = lk[i % 16];
    amp_sec_hmac("gamp", w, gamp);
    amp_sec_hmac("802b", gamp, k80);
    amp_sec_hmac("ecma", gamp, kec);
    amp_sec_hmac("gamp", gamp, next);  // the refreshed generic key
    in += "keys " + hexs(lk, 16) + "\n";
    ours += hexs(gamp, 32) + " " + hexs(k80, 32) + " " + hexs(kec, 32) + " " + hexs(next, 32) + "\n";
  }
  for (int n : {0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 200, 1000}) {
    std::vector<uint8_t> key(size_t(n % 70 + 1));
    std::vector<uint8_t> msg(static_cast<size_t>(n));
    for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(i * 13 + n);
    for (size_t i = 0; i < msg.size(); ++i) msg[i] = uint8_t(i * 7 + 3);
    uint8_t d[USHAMaxHashSize], h[USHAMaxHashSize];
    ASSERT_EQ(0, hmac(SHA256, msg.data(), n, key.data(), int(key.size()), d));
    USHAContext c;
    USHAReset(&c, SHA224);
    USHAInput(&c, msg.data(), unsigned(n));
    USHAResult(&c, h);
    in += "hash " + hexs(key.data(), key.size()) + " " + (n ? hexs(msg.data(), msg.size()) : "-") + "\n";
    ours += hexs(d, 32) + " " + hexs(h, 28) + "\n";
  }
  dir.write("in.txt", in);
  dir.write("check.py",
            "import sys, hmac, hashlib\n"
            "def h(k, m): return hmac.new(k[::-1], m, hashlib.sha256).digest()[::-1]\n"
            "for line in open(sys.argv[1]):\n"
            "    f = line.split()\n"
            "    if f[0] == 'keys':\n"
            "        lk = bytes.fromhex(f[1]); g = h(lk + lk, b'gamp')\n"
            "        print(g.hex(), h(g, b'802b').hex(), h(g, b'ecma').hex(), h(g, b'gamp').hex())\n"
            "    else:\n"
            "        k = bytes.fromhex(f[1]); m = b'' if f[2] == '-' else bytes.fromhex(f[2])\n"
            "        print(hmac.new(k, m, hashlib.sha256).hexdigest(), hashlib.sha224(m).hexdigest())\n");
  EXPECT_EQ(ours, kvl::test::run("python3 '" + dir.path() + "/check.py' '" + dir.path() + "/in.txt'"));
}

}  // namespace
