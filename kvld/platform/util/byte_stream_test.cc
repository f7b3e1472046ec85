#include "platform/util/byte_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// A value that already lies in the output, behind, at or ahead of where
// it goes, arrives whole.
TEST(ByteWriter, CopiesAValueFromWithinItsOwnBuffer) {
  for (size_t from : {0, 1, 2, 3, 4}) {
    Bytes buf(10, 0);
    for (size_t i = 0; i < 5; ++i) buf[from + i] = uint8_t(i + 1);
    kvl::ByteWriter w(buf.data() + 2, 8);
    w.bytes(buf.data() + from, 5).u8(0xEE);
    EXPECT_TRUE(w.ok()) << from;
    EXPECT_EQ(6u, w.size()) << from;
    EXPECT_EQ((Bytes{1, 2, 3, 4, 5, 0xEE}), Bytes(buf.begin() + 2, buf.begin() + 8)) << from;
  }
}

// A value written in place first; the fields in front of it after.
TEST(ByteWriter, SkipsAValueWrittenInPlace) {
  uint8_t buf[6] = {9, 9, 9, 9, 9, 9};
  kvl::ByteWriter w(buf, sizeof buf);
  w.u8(1).skip(3).u8(2);
  EXPECT_TRUE(w.ok());
  EXPECT_EQ(5u, w.size());
  EXPECT_EQ((Bytes{1, 9, 9, 9, 2, 9}), Bytes(buf, buf + 6));
  // Past the end: the writer fails and writes nothing more.
  w.skip(2).u8(3);
  EXPECT_FALSE(w.ok());
  EXPECT_EQ(5u, w.size());
  EXPECT_EQ(9, buf[5]);
}

}  // namespace
