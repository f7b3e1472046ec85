#include <gtest/gtest.h>
TEST(BtaJv, Placeholder) {}
