// The compression call-out: the object-exchange modules get the one work
// area and its size; any other module gets nothing and its outputs stay.
#include <gtest/gtest.h>

#include "bta/dm/bta_dm_int.h"

namespace {

TEST(BtaDmCo, CompressMemoryForTheObjectExchangeModulesOnly) {
  struct Case {
    UINT8 id;
    BOOLEAN given;
  } cases[] = {{6, TRUE}, {7, TRUE}, {8, TRUE}, {10, TRUE}, {0, FALSE}, {5, FALSE}, {9, FALSE}, {11, FALSE}, {255, FALSE}};
  UINT8* first = nullptr;
  for (const Case& c : cases) {
    UINT8 sentinel = 0;
    UINT8* area = &sentinel;
    UINT32 size = 7;
    EXPECT_EQ(c.given, bta_dm_co_get_compress_memory(c.id, &area, &size)) << int(c.id);
    if (!c.given) {
      EXPECT_EQ(&sentinel, area) << int(c.id);
      EXPECT_EQ(7u, size) << int(c.id);
      continue;
    }
    EXPECT_EQ(26000u, size) << int(c.id);
    ASSERT_NE(nullptr, area);
    if (!first) first = area;
    EXPECT_EQ(first, area) << "one static area";
    area[0] = c.id;
    area[size - 1] = c.id;  // the whole area is writable
  }
}

}  // namespace
