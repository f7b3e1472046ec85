#include <gtest/gtest.h>
TEST(BtaPr, Placeholder) {}
