#include <gtest/gtest.h>
#include "core/str.h"
TEST(str, smoke) { str a("abc"); EXPECT_EQ(a.length(), 3); }
