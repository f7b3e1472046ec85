#include "driver/tlibc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

TEST(TlibFormat, Conversions) {
  char buf[64];
  struct Case {
    std::string got;
    const char *want;
  };
  // Some cases pass the format alone, which clang calls insecure.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wformat-security"
#endif
  auto f = [&](auto... args) {
    TLIB_snprintf(buf, sizeof(buf), args...);
    return std::string(buf);
  };
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
  // Kept opaque so the compiler does not reject the null argument itself.
  const char *volatile null_text = nullptr;
  const Case cases[] = {
      {f("0x%08x", 26), "0x1a"},
      {f("%d", -5), "-5"},
      {f("%d", 0), "0"},
      {f("%i|%d", 2147483647, -2147483647 - 1), "2147483647|-2147483648"},
      {f("%x", 0), "0"},
      {f("%X", 0xABCDEF), "ABCDEF"},
      {f("%x", 0xffffffffu), "f"},        // negative values lose their leading f digits
      {f("%x", 0xfffffff0u), "0"},
      {f("%x", 0x80000000u), "80000000"},
      {f("%x", 0xfff00001u), "00001"},
      {f("%s", null_text), "(null)"},
      {f("[%s] %s(%d)", "I", "wrapper/plxa_main", 12), "[I] wrapper/plxa_main(12)"},
      {f("%5d|% 3s", 7, "ab"), "7|ab"},   // width and padding are skipped
      {f("100%"), "100%"},
      {f("%c%d", 9), "%c9"},              // other conversions stand as written
  };
  for (const Case &c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(TlibFormat, PointerPrintsTheWholeAddress) {
  char buf[64];
  char want[64];
  int x = 0;
  TLIB_snprintf(buf, sizeof(buf), "%p", static_cast<void *>(&x));
  std::snprintf(want, sizeof(want), "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&x)));
  EXPECT_STREQ(buf, want);
}

TEST(TlibFormat, PieceThatDoesNotFitEndsTheOutput) {
  char buf[8];
  std::fill(std::begin(buf), std::end(buf), 'z');
  EXPECT_EQ(TLIB_snprintf(buf, 6, "abc%sxy", "defg"), 3);
  EXPECT_STREQ(buf, "abc");
  // A piece needs room for the terminator too.
  EXPECT_EQ(TLIB_snprintf(buf, 4, "abcd"), 0);
  // An empty output leaves the buffer untouched.
  std::fill(std::begin(buf), std::end(buf), 'z');
  EXPECT_EQ(TLIB_snprintf(buf, sizeof(buf), "%s", ""), 0);
  EXPECT_EQ(buf[0], 'z');
  EXPECT_EQ(TLIB_snprintf(buf, 0, "abc"), 0);
  EXPECT_EQ(TLIB_snprintf(nullptr, 8, "abc"), 0);
  EXPECT_EQ(buf[0], 'z');
}

int CompareInts(const void *a, const void *b) {
  int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
  return (x > y) - (x < y);
}

TEST(TlibSort, MatchesStdSort) {
  unsigned seed = 12345;
  for (int n : {0, 1, 2, 3, 10, 257}) {
    std::vector<int> v(n);
    for (int &x : v) {
      seed = seed * 1103515245 + 12345;
      x = static_cast<int>((seed >> 16) % 50);  // many duplicates
    }
    std::vector<int> want = v;
    std::sort(want.begin(), want.end());
    TLIB_qsort(v.data(), n, sizeof(int), CompareInts);
    EXPECT_EQ(v, want) << "n=" << n;
  }
  std::vector<int> sorted = {1, 2, 3, 4, 5, 6, 7};
  TLIB_qsort(sorted.data(), 7, sizeof(int), CompareInts);
  EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
}

TEST(TlibStrings, CompareAndLength) {
  // strncmp stops at the first difference only, not at a terminator.
  EXPECT_EQ(TLIB_strncmp("ab\0x", "ab\0y", 4), 'x' - 'y');
  EXPECT_EQ(TLIB_strncmp("PLXA", "PLXB", 3), 0);
  EXPECT_EQ(TLIB_strncmp("PLXA", "PLXB", 4), 'A' - 'B');
  EXPECT_EQ(TLIB_strncmp("ab", "xb", 0), 'a' - 'x');  // at least one byte
  EXPECT_EQ(TLIB_strcmp("abc", "abd"), 'c' - 'd');
  EXPECT_EQ(TLIB_strcmp("ab", "abc"), -'c');
  EXPECT_EQ(TLIB_strcmp("", "x"), -'x');
  EXPECT_EQ(TLIB_strlen("hello"), 5);
  const u16 codes[] = {'a', 0x20AC, 'c', 0};
  EXPECT_EQ(TLIB_wcslen(codes), 3);
}

TEST(TlibStrings, CopyAppendAndTokens) {
  char buf[16] = "ab";
  TLIB_strcat(buf, "cd");
  EXPECT_STREQ(buf, "abcd");
  char empty[8] = {};
  TLIB_strcat(empty, "x");  // nothing when dst is empty
  EXPECT_STREQ(empty, "");
  char dst[8] = "zzzzz";
  TLIB_strcpy(dst, "ab");  // no terminator written
  EXPECT_STREQ(dst, "abzzz");

  char text[] = "a,,b,";
  EXPECT_STREQ(TLIB_strtok(text, ","), "a");
  EXPECT_STREQ(TLIB_strtok(nullptr, ","), "b");
  EXPECT_EQ(TLIB_strtok(nullptr, ","), nullptr);
  char only[] = "x;;;";
  EXPECT_STREQ(TLIB_strtok(only, ";"), "x");
  const char *end = TLIB_strtok(nullptr, ";");
  ASSERT_NE(end, nullptr);
  EXPECT_STREQ(end, "");  // only delimiters up to the end
  EXPECT_EQ(TLIB_strtok(nullptr, ";"), nullptr);
}

}  // namespace
