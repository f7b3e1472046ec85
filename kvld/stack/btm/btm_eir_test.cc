#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "stack/btm/btm_int.h"
#include "stack/hci/testing/hci_test_util.h"

using hci_test::hex;

namespace {

// A 240-byte EIR block from the given leading bytes, zero-filled.
std::vector<UINT8> block(const std::string& h) {
  std::vector<UINT8> b = hex(h);
  b.resize(BTM_EIR_MAX_LEN, 0);
  return b;
}

const char* kBase = "fb 34 9b 5f 80 00 00 80 00 10 00 00";

TEST(EirTest, ServiceMaskFromEachListKind) {
  struct Case {
    const char* eir;
    std::vector<UINT16> services;
    BOOLEAN complete;
  } const cases[] = {
      {"05 03 0b 11 0e 11", {0x110B, 0x110E}, TRUE},
      {"03 02 1f 11", {0x111F}, FALSE},
      // 32-bit values up to 0xFFFF count by their low 16 bits; others not.
      {"09 05 08 11 00 00 05 11 01 00", {0x1108}, FALSE},
      {"09 04 00 00 00 00 0a 11 00 00", {0x110A}, FALSE},
      {"02 0a 04 03 03 12 11", {0x1112}, TRUE},  // tx power element first
  };
  for (const auto& c : cases) {
    auto b = block(c.eir);
    tBTM_INQ_RESULTS r{};
    btm_set_eir_uuid(b.data(), &r);
    EXPECT_EQ(c.complete, r.eir_complete_list) << c.eir;
    UINT32 want[2] = {};
    for (UINT16 u : c.services) BTM_AddEirService(want, u);
    EXPECT_EQ(want[0], r.eir_uuid[0]) << c.eir;
    EXPECT_EQ(want[1], r.eir_uuid[1]) << c.eir;
  }
}

TEST(EirTest, Uuid128OnTheBaseSetsItsBit) {
  auto b = block(std::string("21 07 ") + kBase + " 0b 11 00 00 " + kBase + " 00 00 01 00");
  tBTM_INQ_RESULTS r{};
  btm_set_eir_uuid(b.data(), &r);
  EXPECT_EQ(1u << 11, r.eir_uuid[0]);  // 0x110B is entry 11; the 0x10000 UUID sets nothing
  EXPECT_EQ(0u, r.eir_uuid[1]);
}

TEST(EirTest, MalformedElementsAreNeverReadPastTheBlock) {
  // An element whose length runs past the 240 bytes: nothing of it is used.
  std::vector<UINT8> b(BTM_EIR_MAX_LEN, 0);
  b[0] = 3;
  b[1] = 0x0a;
  b[2] = 0;
  b[4] = 0xFF;  // next element claims 255 bytes from offset 4
  b[5] = 0x03;
  b[6] = 0x0b;
  b[7] = 0x11;
  UINT8 len = 9;
  EXPECT_EQ(nullptr, BTM_CheckEirData(b.data(), 0x03, &len));
  EXPECT_EQ(0, len);
  EXPECT_NE(nullptr, BTM_CheckEirData(b.data(), 0x0a, &len));  // the sound element before it
  EXPECT_EQ(2, len);
  // A last element that ends exactly at the block's end is taken.
  std::vector<UINT8> e(BTM_EIR_MAX_LEN, 0);
  e[0] = 2;
  e[1] = 0x0a;
  e[2] = 4;
  e[3] = 236;
  e[4] = 0x03;
  e[5] = 0x0b;
  e[6] = 0x11;
  ASSERT_NE(nullptr, BTM_CheckEirData(e.data(), 0x03, &len));
  EXPECT_EQ(235, len);
  // The mask builder copes with a list of odd length: whole UUIDs only.
  auto odd = block("04 03 0b 11 0e");
  tBTM_INQ_RESULTS r{};
  btm_set_eir_uuid(odd.data(), &r);
  EXPECT_EQ(1u << 11, r.eir_uuid[0]);
  // A first element of length 0 ends the block.
  auto empty = block("00 03 0b 11");
  EXPECT_EQ(nullptr, BTM_CheckEirData(empty.data(), 0x03, &len));
}

TEST(EirTest, UuidLists) {
  auto b = block(std::string("07 03 0b 11 0e 11 1f 11 05 04 78 56 34 12 11 06 ") +
                 "00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f");
  UINT8 num = 0;
  UINT16 u16[2] = {};
  EXPECT_EQ(0x03, BTM_GetEirUuidList(b.data(), 2, &num, reinterpret_cast<UINT8*>(u16), 2));
  EXPECT_EQ(2, num);  // three in the EIR, cut to the maximum
  EXPECT_EQ(0x110B, u16[0]);
  EXPECT_EQ(0x110E, u16[1]);
  UINT32 u32 = 0;
  EXPECT_EQ(0x04, BTM_GetEirUuidList(b.data(), 4, &num, reinterpret_cast<UINT8*>(&u32), 4));
  EXPECT_EQ(1, num);
  EXPECT_EQ(0x12345678u, u32);
  UINT8 u128[16];
  EXPECT_EQ(0x06, BTM_GetEirUuidList(b.data(), 16, &num, u128, 1));
  EXPECT_EQ(1, num);
  EXPECT_EQ(0x0f, u128[0]);
  EXPECT_EQ(0x00, u128[15]);
  EXPECT_EQ(0, BTM_GetEirUuidList(b.data(), 8, &num, u128, 1));
  EXPECT_EQ(0, num);
}

TEST(EirTest, MaskOperationsAndLocalServices) {
  UINT32 mask[2] = {};
  BTM_AddEirService(mask, 0x1101);
  BTM_AddEirService(mask, 0x110A);
  BTM_AddEirService(mask, 0x1402);
  BTM_AddEirService(mask, 0x9999);  // not in the table
  EXPECT_TRUE(BTM_HasEirService(mask, 0x1402));
  EXPECT_FALSE(BTM_HasEirService(mask, 0x9999));
  UINT8 out[8] = {};
  UINT8* p = out;
  UINT8 n = 0;
  EXPECT_EQ(0x02, BTM_GetEirSupportedServices(mask, &p, 2, &n));
  EXPECT_EQ(2, n);
  EXPECT_EQ(out + 4, p);
  EXPECT_EQ(hex("01 11 0a 11"), std::vector<UINT8>(out, out + 4));
  p = out;
  EXPECT_EQ(0x03, BTM_GetEirSupportedServices(mask, &p, 3, &n));
  EXPECT_EQ(3, n);
  BTM_RemoveEirService(mask, 0x1101);
  EXPECT_FALSE(BTM_HasEirService(mask, 0x1101));

  tBTM_INQ_RESULTS r{};
  r.eir_complete_list = TRUE;
  EXPECT_EQ(BTM_EIR_NOT_FOUND, BTM_HasInquiryEirService(&r, 0x9999));
  r.eir_complete_list = FALSE;
  EXPECT_EQ(BTM_EIR_UNKNOWN, BTM_HasInquiryEirService(&r, 0x9999));
  BTM_AddEirService(r.eir_uuid, 0x1108);
  EXPECT_EQ(BTM_EIR_FOUND, BTM_HasInquiryEirService(&r, 0x1108));
}

}  // namespace
