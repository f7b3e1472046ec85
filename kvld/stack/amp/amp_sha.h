// The hash primitives of the AMP key derivation: SHA-224 and SHA-256 and
// HMAC over them, behind the usual USHA interface (which 1 SHA-224,
// 2 SHA-256; the other hashes of that interface are not built here).
#pragma once

#include <cstdint>

enum {
  shaSuccess = 0,
  shaNull = 1,          // a null argument
  shaInputTooLong = 2,  // the length counter overflowed
  shaStateError = 3,    // input after the result was computed
  shaBadParam = 4,      // a hash that is not built, or bad final bits
};

enum SHAversion { SHA1 = 0, SHA224 = 1, SHA256 = 2, SHA384 = 3, SHA512 = 4 };

#define SHA224HashSize 28
#define SHA256HashSize 32
#define SHA256_Message_Block_Size 64
#define USHAMaxHashSize 64
#define USHA_Max_Message_Block_Size 128

struct SHA256Context {
  uint32_t Intermediate_Hash[SHA256HashSize / 4];
  uint32_t Length_Low;   // message length in bits
  uint32_t Length_High;
  int Message_Block_Index;
  uint8_t Message_Block[SHA256_Message_Block_Size];
  int Computed;
  int Corrupted;  // 0, or the error that spoilt the context
};
typedef SHA256Context SHA224Context;

struct USHAContext {
  int whichSha;  // -1 after a reset with a hash that is not built
  SHA256Context ctx;
};

struct HMACContext {
  int whichSha;
  int hashSize;
  int blockSize;
  USHAContext shaContext;
  uint8_t k_opad[USHA_Max_Message_Block_Size];
};

int SHA224Reset(SHA224Context* ctx);
int SHA224Input(SHA224Context* ctx, const uint8_t* bytes, unsigned int bytecount);
int SHA224FinalBits(SHA224Context* ctx, uint8_t bits, unsigned int bitcount);
int SHA224Result(SHA224Context* ctx, uint8_t digest[SHA224HashSize]);
int SHA256Reset(SHA256Context* ctx);
int SHA256Input(SHA256Context* ctx, const uint8_t* bytes, unsigned int bytecount);
int SHA256FinalBits(SHA256Context* ctx, uint8_t bits, unsigned int bitcount);
int SHA256Result(SHA256Context* ctx, uint8_t digest[SHA256HashSize]);

int USHAReset(USHAContext* ctx, int whichSha);
int USHAInput(USHAContext* ctx, const uint8_t* bytes, unsigned int bytecount);
int USHAFinalBits(USHAContext* ctx, uint8_t bits, unsigned int bitcount);
int USHAResult(USHAContext* ctx, uint8_t digest[USHAMaxHashSize]);
int USHABlockSize(int whichSha);
int USHAHashSize(int whichSha);
int USHAHashSizeBits(int whichSha);

int hmacReset(HMACContext* ctx, int whichSha, const uint8_t* key, int key_len);
int hmacInput(HMACContext* ctx, const uint8_t* text, int text_len);
int hmacFinalBits(HMACContext* ctx, uint8_t bits, unsigned int bitcount);
int hmacResult(HMACContext* ctx, uint8_t digest[USHAMaxHashSize]);
// One-shot HMAC: 0 on success, 1 on any failure.
int hmac(int whichSha, const uint8_t* text, int text_len, const uint8_t* key, int key_len,
         uint8_t digest[USHAMaxHashSize]);
