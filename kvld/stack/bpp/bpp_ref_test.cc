// Referenced objects: the part of an object a fetch delivers (offset and
// count against the object's size) and the object names the sender's
// server accepts from a printer.
#include <gtest/gtest.h>

#include "stack/bpp/bpp_int.h"

namespace {

TEST(BppRefObj, WindowByOffsetAndCount) {
  struct Case {
    UINT32 size, offset, count, want;
  } cases[] = {
      {5000, 0, 0, 5000},               // count 0: to the end
      {5000, 0, 1000, 1000},            // the part asked for
      {5000, 1000, 2000, 2000},
      {5000, 4000, 2000, 1000},         // cut at the end
      {5000, 4999, 0, 1},
      {5000, 5000, 10, 0},              // at the end: nothing (Length 0)
      {5000, 30000, 10, 0},             // beyond the end
      {5000, 0xFFFFFFFF, 0xFFFFFFFF, 0},
      {5000, 1, 0xFFFFFFFF, 4999},      // no overflow of offset + count
      {0, 0, 0, 0},                     // an empty object
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.want, bpp_ref_obj_window(c.size, c.offset, c.count)) << c.size << " " << c.offset << " " << c.count;
}

TEST(BppRefObj, OnlyPlainNamesReachTheFiles) {
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {
      {"ref.txt", true},       {"image 1.jpg", true},  {"a.b.c", true},     {"..", false},
      {"../etc/passwd", false}, {"a/../b", false},     {"dir/file", false}, {"/abs", false},
      {".hidden", false},      {".", false},           {"a..b", false},     {"c:\\win", false},
      {"", false},             {nullptr, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.ok, bpp_plain_name(c.name)) << (c.name ? c.name : "(null)");
}

}  // namespace
