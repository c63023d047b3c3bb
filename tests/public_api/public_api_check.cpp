// Uses the library as a host does: only include/tavro.h, linked against the
// shared library, compiled as C++17.
#include <tavro.h>

#include <gtest/gtest.h>

#if __cplusplus != 201703L
#error "the public surface check is meant to compile as C++17"
#endif

TEST(PublicApi, RectArithmeticIsInline) {
    TavroRect r(TavroPoint(2, 3), TavroSize(10, 20));
    EXPECT_EQ(r, TavroRect(2, 3, 12, 23));
}
