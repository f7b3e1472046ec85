// SHA-224, SHA-256 and HMAC for the AMP key derivation.
#include "stack/amp/amp_sha.h"

#include <cstring>

namespace {

// Computes SHA-224 and SHA-256 digests incrementally and builds HMAC on top of them. Both hashes
// share one context layout and one set of helpers; they differ in the starting words and in how
// many digest bytes are read out. Bytes collect in a 64-byte block that is compressed when full,
// and the result step pads the last block and appends the bit length. A context must be reset
// before use, and its Computed and Corrupted fields decide which later calls are accepted. The
// USHA functions pick the hash at run time, and HMAC runs an inner and an outer hash through them.
constexpr uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};
constexpr uint32_t kH224[8] = {0xc1059ed8, 0x367cd507, 0x3070dd17, 0xf70e5939,
                               0xffc00b31, 0x68581511, 0x64f98fa7, 0xbefa4fa4};
constexpr uint32_t kH256[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                               0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
// The final bits are the high bits of their byte, then the marking 1.
constexpr uint8_t kMasks[8] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};
// Indexed by the number of final bits: the 1 goes directly after them. With none, the mark is
// 0x80, the same byte that result() pads with.
constexpr uint8_t kMarkBit[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

// n must lie in 1 to 31, since a shift by 32 is undefined; the callers pass constants from 2 to
// 25.
uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Clearing the whole context also clears Computed and Corrupted, so a reset makes a finished or
// spoilt context usable again.
int reset(SHA256Context* c, const uint32_t (&h)[8]) {
  if (!c) return shaNull;
  std::memset(c, 0, sizeof(*c));
  std::memcpy(c->Intermediate_Hash, h, sizeof(h));
  return shaSuccess;
}

void process_block(SHA256Context* c) {
  uint32_t w[64];
  // Words are read big-endian whatever the host order: bytes 61 62 63 80 become 0x61626380.
  for (int t = 0; t < 16; ++t)
    w[t] = uint32_t(c->Message_Block[4 * t]) << 24 | uint32_t(c->Message_Block[4 * t + 1]) << 16 |
           uint32_t(c->Message_Block[4 * t + 2]) << 8 | c->Message_Block[4 * t + 3];
  for (int t = 16; t < 64; ++t) {
    uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
    uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
    // Sums here and in the rounds are meant to wrap modulo 2^32, which unsigned arithmetic
    // guarantees.
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  uint32_t a = c->Intermediate_Hash[0], b = c->Intermediate_Hash[1], cc = c->Intermediate_Hash[2],
           d = c->Intermediate_Hash[3], e = c->Intermediate_Hash[4], f = c->Intermediate_Hash[5],
           g = c->Intermediate_Hash[6], h = c->Intermediate_Hash[7];
  for (int t = 0; t < 64; ++t) {
    uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kK[t] + w[t];
    uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & cc) ^ (b & cc));
    // The shift runs from h back to a, so each variable takes its neighbour's value from before
    // this round. In the opposite order a would be copied through all of them.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = cc;
    cc = b;
    b = a;
    a = t1 + t2;
  }
  // The block's result is added to the previous state rather than replacing it, which chains each
  // block to those before it.
  c->Intermediate_Hash[0] += a;
  c->Intermediate_Hash[1] += b;
  c->Intermediate_Hash[2] += cc;
  c->Intermediate_Hash[3] += d;
  c->Intermediate_Hash[4] += e;
  c->Intermediate_Hash[5] += f;
  c->Intermediate_Hash[6] += g;
  c->Intermediate_Hash[7] += h;
  c->Message_Block_Index = 0;
}

// Adds bits to the length; an overflow spoils the context.
void add_length(SHA256Context* c, uint32_t bits) {
  // A sum smaller than the old value means the low word wrapped: 0xFFFFFFF8 + 8 gives 0 and
  // carries one into Length_High.
  uint32_t low = c->Length_Low + bits;
  if (low < c->Length_Low && ++c->Length_High == 0) c->Corrupted = shaInputTooLong;
  c->Length_Low = low;
}

void finalize(SHA256Context* c, uint8_t pad_byte) {
  c->Message_Block[c->Message_Block_Index++] = pad_byte;
  // The last 8 bytes of the block are reserved for the length. After 55 message bytes the index is
  // 56 and one block is enough; after 56 it is 57, so this block is filled with zeros and the
  // length goes into another.
  if (c->Message_Block_Index > SHA256_Message_Block_Size - 8) {
    while (c->Message_Block_Index < SHA256_Message_Block_Size) c->Message_Block[c->Message_Block_Index++] = 0;
    process_block(c);
  }
  while (c->Message_Block_Index < SHA256_Message_Block_Size - 8) c->Message_Block[c->Message_Block_Index++] = 0;
  // The length is in bits and big-endian, high word first: for a 3-byte message it is 24, so byte
  // 63 is 0x18 and bytes 56 to 62 are zero.
  for (int i = 0; i < 4; ++i) {
    c->Message_Block[56 + i] = uint8_t(c->Length_High >> (24 - 8 * i));
    c->Message_Block[60 + i] = uint8_t(c->Length_Low >> (24 - 8 * i));
  }
  process_block(c);
  // Message data and length are dropped, but Intermediate_Hash stays, so the digest can be read
  // again.
  std::memset(c->Message_Block, 0, sizeof(c->Message_Block));
  c->Length_Low = c->Length_High = 0;
  c->Computed = 1;
}

int input(SHA256Context* c, const uint8_t* bytes, unsigned int n) {
  // Tested before the pointers, so empty input succeeds even with a null pointer.
  if (!n) return shaSuccess;
  if (!c || !bytes) return shaNull;
  // The error is stored as well as returned: input after the result also makes later reads of that
  // digest fail, until a reset.
  if (c->Computed) return c->Corrupted = shaStateError;
  if (c->Corrupted) return c->Corrupted;
  for (unsigned int i = 0; i < n && !c->Corrupted; ++i) {
    c->Message_Block[c->Message_Block_Index++] = bytes[i];
    add_length(c, 8);
    // A full block is compressed at once, so between calls the index stays below 64 and finalize
    // has room for its padding byte.
    if (c->Message_Block_Index == SHA256_Message_Block_Size) process_block(c);
  }
  return c->Corrupted;
}

int final_bits(SHA256Context* c, uint8_t bits, unsigned int n) {
  if (!n) return shaSuccess;
  if (!c) return shaNull;
  if (c->Computed) return c->Corrupted = shaStateError;
  // This test must come before the table lookups, which have entries for 0 to 7 only.
  if (n >= 8) return c->Corrupted = shaBadParam;
  if (c->Corrupted) return c->Corrupted;
  add_length(c, n);
  // The unused low bits are masked off before the mark is set: 0xA0 with n = 3 gives 0xA0 & 0xE0 |
  // 0x10 = 0xB0. Finalizing here means no further input is accepted.
  finalize(c, uint8_t((bits & kMasks[n]) | kMarkBit[n]));
  return c->Corrupted;
}

int result(SHA256Context* c, uint8_t* digest, int size) {
  if (!c || !digest) return shaNull;
  if (c->Corrupted) return c->Corrupted;
  // Padding is done once; a second call finds Computed set and copies out the same digest.
  if (!c->Computed) finalize(c, 0x80);
  // Writes each word high byte first: i = 5 takes word 1 shifted right by 16. A size of 28 leaves
  // out the eighth word, which is how SHA-224 is shortened.
  for (int i = 0; i < size; ++i) digest[i] = uint8_t(c->Intermediate_Hash[i >> 2] >> (8 * (3 - (i & 3))));
  return shaSuccess;
}

bool built(int which) { return which == SHA224 || which == SHA256; }

}  // namespace

// SHA224Context is a typedef of SHA256Context, so the compiler will not notice a SHA-224 reset
// paired with a SHA-256 result; callers must keep the pairs together.
int SHA224Reset(SHA224Context* ctx) { return reset(ctx, kH224); }
int SHA224Input(SHA224Context* ctx, const uint8_t* bytes, unsigned int n) { return input(ctx, bytes, n); }
int SHA224FinalBits(SHA224Context* ctx, uint8_t bits, unsigned int n) { return final_bits(ctx, bits, n); }
int SHA224Result(SHA224Context* ctx, uint8_t digest[SHA224HashSize]) { return result(ctx, digest, SHA224HashSize); }
int SHA256Reset(SHA256Context* ctx) { return reset(ctx, kH256); }
int SHA256Input(SHA256Context* ctx, const uint8_t* bytes, unsigned int n) { return input(ctx, bytes, n); }
int SHA256FinalBits(SHA256Context* ctx, uint8_t bits, unsigned int n) { return final_bits(ctx, bits, n); }
int SHA256Result(SHA256Context* ctx, uint8_t digest[SHA256HashSize]) { return result(ctx, digest, SHA256HashSize); }

int USHAReset(USHAContext* ctx, int which) {
  if (!ctx) return shaNull;
  if (!built(which)) {
    ctx->whichSha = -1;  // unusable until reset with a hash that is built
    return shaBadParam;
  }
  ctx->whichSha = which;
  return which == SHA224 ? SHA224Reset(&ctx->ctx) : SHA256Reset(&ctx->ctx);
}

int USHAInput(USHAContext* ctx, const uint8_t* bytes, unsigned int n) {
  if (!ctx) return shaNull;
  // whichSha is read here, so USHAReset must have run on the context first.
  return built(ctx->whichSha) ? input(&ctx->ctx, bytes, n) : shaBadParam;
}

int USHAFinalBits(USHAContext* ctx, uint8_t bits, unsigned int n) {
  if (!ctx) return shaNull;
  return built(ctx->whichSha) ? final_bits(&ctx->ctx, bits, n) : shaBadParam;
}

int USHAResult(USHAContext* ctx, uint8_t digest[USHAMaxHashSize]) {
  if (!ctx) return shaNull;
  return built(ctx->whichSha) ? result(&ctx->ctx, digest, USHAHashSize(ctx->whichSha)) : shaBadParam;
}

int USHABlockSize(int which) { return which >= SHA1 && which <= SHA256 ? 64 : 128; }

// An unknown value gets the largest size, 64, as SHA512 does; a size from here does not mean the
// hash is built.
int USHAHashSize(int which) {
  switch (which) {
    case SHA1: return 20;
    case SHA224: return 28;
    case SHA256: return 32;
    case SHA384: return 48;
    default: return 64;
  }
}

int USHAHashSizeBits(int which) { return USHAHashSize(which) * 8; }

int hmacReset(HMACContext* ctx, int which, const uint8_t* key, int key_len) {
  if (!ctx) return shaNull;
  if (!key && key_len) return shaNull;
  if (key_len < 0) return shaBadParam;
  ctx->whichSha = which;
  ctx->hashSize = USHAHashSize(which);
  ctx->blockSize = USHABlockSize(which);
  if (!built(which)) {
    ctx->shaContext.whichSha = -1;
    return shaBadParam;
  }
  uint8_t temp[USHAMaxHashSize];
  // Strictly longer: a 64-byte key is used as it is, while a 65-byte key is replaced by its
  // digest.
  if (key_len > ctx->blockSize) {  // a long key is hashed first
    USHAContext t;
    int err = USHAReset(&t, which);
    if (!err) err = USHAInput(&t, key, unsigned(key_len));
    if (!err) err = USHAResult(&t, temp);
    std::memset(&t, 0, sizeof(t));
    if (err) return err;
    key = temp;
    key_len = ctx->hashSize;
  }
  uint8_t k_ipad[USHA_Max_Message_Block_Size];
  for (int i = 0; i < ctx->blockSize; ++i) {
    // Shorter keys are extended with zeros to the block size, so no read goes past key_len.
    const uint8_t k = i < key_len ? key[i] : 0;
    k_ipad[i] = uint8_t(k ^ 0x36);
    ctx->k_opad[i] = uint8_t(k ^ 0x5C);
  }
  int err = USHAReset(&ctx->shaContext, which);
  // The inner hash starts with this pad block, so the message that hmacInput adds follows it
  // directly.
  if (!err) err = USHAInput(&ctx->shaContext, k_ipad, unsigned(ctx->blockSize));
  std::memset(k_ipad, 0, sizeof(k_ipad));
  std::memset(temp, 0, sizeof(temp));
  return err;
}

int hmacInput(HMACContext* ctx, const uint8_t* text, int text_len) {
  if (!ctx) return shaNull;
  // Checked before the conversion to unsigned, where -1 would become a huge length.
  if (text_len < 0) return shaBadParam;
  return USHAInput(&ctx->shaContext, text, unsigned(text_len));
}

int hmacFinalBits(HMACContext* ctx, uint8_t bits, unsigned int n) {
  if (!ctx) return shaNull;
  return USHAFinalBits(&ctx->shaContext, bits, n);
}

int hmacResult(HMACContext* ctx, uint8_t digest[USHAMaxHashSize]) {
  if (!ctx || !digest) return shaNull;
  // The caller's digest buffer first holds the inner hash and is then fed to the outer one, so it
  // has meaning only when 0 is returned. The same context is reset for the outer hash and k_opad
  // is cleared afterwards, so another message needs hmacReset first.
  int err = USHAResult(&ctx->shaContext, digest);
  if (!err) err = USHAReset(&ctx->shaContext, ctx->whichSha);
  if (!err) err = USHAInput(&ctx->shaContext, ctx->k_opad, unsigned(ctx->blockSize));
  if (!err) err = USHAInput(&ctx->shaContext, digest, unsigned(ctx->hashSize));
  if (!err) err = USHAResult(&ctx->shaContext, digest);
  std::memset(ctx->k_opad, 0, sizeof(ctx->k_opad));
  return err;
}

int hmac(int which, const uint8_t* text, int text_len, const uint8_t* key, int key_len,
         uint8_t digest[USHAMaxHashSize]) {
  HMACContext ctx;
  int err = hmacReset(&ctx, which, key, key_len);
  if (!err) err = hmacInput(&ctx, text, text_len);
  if (!err) err = hmacResult(&ctx, digest);
  std::memset(&ctx, 0, sizeof(ctx));
  return err ? 1 : 0;
}
