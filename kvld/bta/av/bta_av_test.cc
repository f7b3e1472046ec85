#include <gtest/gtest.h>
TEST(BtaAv, Placeholder) {}
