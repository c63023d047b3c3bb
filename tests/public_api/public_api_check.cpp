// Uses the library as a host does: only include/tavro.h, linked against the
// shared library. Built twice, as C++17 and as C++20, where comparisons meet
// their reversed forms.
#include <tavro.h>

#include <gtest/gtest.h>

#if __cplusplus < 201703L
#error "the public header is meant for C++17 and later"
#endif

TEST(PublicApi, RectArithmeticIsInline) {
    TavroRect r(TavroPoint(2, 3), TavroSize(10, 20));
    EXPECT_EQ(r, TavroRect(2, 3, 12, 23));
}

// The comparisons defined inside the library, reached through the exports.
TEST(PublicApi, PaletteComparisonIsExported) {
    TavroPalette a;
    std::memset(&a, 0, sizeof(a));
    a.nCount = 2;
    a.nColorSpace = kTavColorType_8x3_0201;
    TavroPalette b = a;
    b.aEntries[1].aData[3] = 9; // not a byte of an 8x3 colour
    const TavroPalette& cb = b;
    EXPECT_TRUE(a == cb);
    b.aEntries[1].aData[2] = 9;
    EXPECT_TRUE(a != cb);
}

TEST(PublicApi, ClassIdComparisonIsExported) {
    TavroClassID a = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
    TavroClassID b = a;
    const TavroClassID& cb = b;
    EXPECT_TRUE(a == cb);
    b.aData[15] = 0;
    EXPECT_TRUE(a != cb);
}

TEST(PublicApi, StateRoundTripThroughTheExports) {
    uint8_t aBuf[20];
    uint8_t* p = aBuf;
    int32_t nAvailable = ITavroState::SizeofRect() + ITavroState::SizeofLong();
    int32_t nUsed = 0;
    ASSERT_TRUE(ITavroState::StoreRect(TavroRect(1, 2, 3, 4), &p, &nAvailable, &nUsed));
    ASSERT_TRUE(ITavroState::StoreLong(258, &p, &nAvailable, &nUsed));
    EXPECT_EQ(nUsed, 20);
    EXPECT_EQ(aBuf[19], 0x02);
    EXPECT_EQ(aBuf[18], 0x01);

    p = aBuf;
    nAvailable = nUsed;
    nUsed = 0;
    TavroRect r(0, 0, 0, 0);
    int32_t n = 0;
    ASSERT_TRUE(ITavroState::RetrieveRect(&r, &p, &nAvailable, &nUsed));
    ASSERT_TRUE(ITavroState::RetrieveLong(&n, &p, &nAvailable, &nUsed));
    EXPECT_EQ(r, TavroRect(1, 2, 3, 4));
    EXPECT_EQ(n, 258);
}

TEST(PublicApi, ComparisonsReadTheSameEitherWayRound) {
    CTavroRect a(TavroRect(1, 2, 3, 4));
    TavroRect b(1, 2, 3, 4);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(b == a);
    EXPECT_FALSE(a != b);
    TavroDblRect c(b), d(b);
    EXPECT_TRUE(c == d);
    TavroClassID e{}, f{};
    f.aData[15] = 1;
    EXPECT_TRUE(e != f);
    EXPECT_FALSE(f == e);
}
