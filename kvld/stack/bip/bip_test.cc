#include <gtest/gtest.h>
TEST(Bip, Builds) {}
