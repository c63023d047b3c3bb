/*
 * Checks division by a fixed divisor, the split of a position into tile and offset that rests on
 * the same kind of division, and the reading of one pixel from a tile. Quotients are compared with
 * the language's own division, and pixel reads with TavroRows::ReadPixel, so expected values come
 * from a separate route. The random generators have fixed seeds, so a failing case comes back on
 * the next run.
 */
#include "pixels/tavropixelplace.h"

#include <tavro.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include "pixels/tavropixelread.h"
#include "pixels/tavrorowcopy.h"

namespace {

// Only the types listed here go through the comparison with the general read.
constexpr int32_t kAllTypes[] = {
    kTavColorType_1x1_0001,  kTavColorType_1x1_0100,  kTavColorType_2x1_0100,  kTavColorType_4x1_0100,
    kTavColorType_8x1_0001,  kTavColorType_8x1_0100,  kTavColorType_8x3_0201,  kTavColorType_8x3_0203,
    kTavColorType_8x3_0204,  kTavColorType_8x3_0206,  kTavColorType_8x4_0202,  kTavColorType_16x1_0001,
    kTavColorType_16x1_0401, kTavColorType_16x1_0402, kTavColorType_16x1_0403, kTavColorType_16x3_0201,
    kTavColorType_16x3_0203, kTavColorType_16x3_0204, kTavColorType_16x3_0205,
};

void ExpectExact(const TavroRows::CDivider& divider, int32_t n) {
    // A failed ASSERT returns from this helper alone, so the caller's loops go on to the next
    // dividend.
    ASSERT_EQ(divider.Quotient(n), n / divider.Divisor()) << n << " / " << divider.Divisor();
}

// Near every multiple of the divisor the quotient steps, and near 2^31 the
// multiply's error is largest: both are where a wrong multiplier shows.
TEST(PixelPlace, DividerIsExactAtStepsAndAtTheTop) {
    std::vector<int32_t> aryDivisors;
    for (int32_t d = 1; d <= 1100; ++d)
        aryDivisors.push_back(d);
    for (int32_t d : {4095, 4096, 4097, 46340, 65535, 65536, 1 << 20, (1 << 30) - 1, 1 << 30, (1 << 30) + 1,
                      INT32_MAX - 1, INT32_MAX})
        aryDivisors.push_back(d);
    for (int32_t d : aryDivisors) {
        const TavroRows::CDivider divider(d);
        // The product is formed in 64 bits because 3 * d passes INT32_MAX for the large divisors.
        // For d = 7 the run is 0 to 23, across the steps at 7, 14 and 21; from d = 1666 on it is
        // capped at 5000 dividends.
        const int64_t nSteps = std::min<int64_t>(3 * int64_t{d} + 3, 5000);
        for (int32_t n = 0; n < nSteps; ++n)
            ExpectExact(divider, n);
        // Takes up to four of the highest multiples that fit. With d = INT32_MAX only k = 1 and k
        // = 0 remain, and the range check below drops INT32_MAX + 1 and -1.
        for (int64_t k = INT32_MAX / d; k >= 0 && k > INT32_MAX / d - 4; --k) {
            for (int64_t e = -1; e <= 1; ++e) {
                const int64_t n = k * d + e;
                if (n >= 0 && n <= INT32_MAX)
                    ExpectExact(divider, static_cast<int32_t>(n));
            }
        }
        ExpectExact(divider, INT32_MAX);
    }
}

TEST(PixelPlace, DividerIsExactForRandomDividends) {
    std::mt19937 rng(11);
    for (int i = 0; i < 2000; ++i) {
        // The remainder is at most INT32_MAX - 1, so adding 1 gives 1 to INT32_MAX: no zero
        // divisor and no overflow.
        const int32_t d = static_cast<int32_t>(rng() % 0x7FFFFFFFu) + 1;
        // Odd rounds use the whole range, even rounds 1 to 5000, since a uniform draw would seldom
        // give a small divisor.
        const TavroRows::CDivider divider(i % 2 ? d : d % 5000 + 1);
        for (int j = 0; j < 200; ++j)
            ExpectExact(divider, static_cast<int32_t>(rng() & 0x7FFFFFFFu));
    }
}

TEST(PixelPlace, PlaceSplitsAPositionIntoTileAndOffset) {
    const TavroRows::CPixelLayout layout(kTavColorType_8x3_0201, 24, 147);
    const TavroRows::CPixelPlace place = layout.Place(4095, 147);
    EXPECT_EQ(place.nCol, 27);
    // 27 * 147 = 3969, which leaves 126.
    EXPECT_EQ(place.nX, 4095 - 27 * 147);
    EXPECT_EQ(place.nRow, 1);
    EXPECT_EQ(place.nY, 0);
    // 147 pixels of 3 bytes take 441 bytes; the row is expected to be padded to 444.
    EXPECT_EQ(layout.TileRowBytes(), 444);
}

// Every type, every place of a small tile of random bytes: the same data
// bytes as the general read, the untouched ones kept.
TEST(PixelPlace, ReadGivesWhatTheGeneralReadGives) {
    std::mt19937 rng(5);
    for (int32_t nType : kAllTypes) {
        const int32_t nBits = ITavroDataSource::GetBitsPerPixel(nType);
        // The sides are odd, so rows of packed pixels end inside a byte.
        for (int32_t nSide : {1, 7, 13, 33}) {
            const TavroRows::CPixelLayout layout(nType, nBits, nSide);
            const int64_t nRowBytes = TavroRows::TileRowBytes(nSide, nBits);
            ASSERT_EQ(layout.TileRowBytes(), nRowBytes);
            std::vector<uint8_t> aryTile(static_cast<size_t>(nRowBytes * nSide));
            for (uint8_t& b : aryTile)
                b = static_cast<uint8_t>(rng());
            for (int32_t y = 0; y < nSide; ++y) {
                for (int32_t x = 0; x < nSide; ++x) {
                    TavroPixel want{};
                    want.nColorSpace = nType;
                    std::fill(std::begin(want.aData), std::end(want.aData), uint8_t{0xC3});
                    // Copied before either read, so bytes that a read leaves alone hold 0xC3 on
                    // both sides and a stray write shows.
                    TavroPixel got = want;
                    // The general read is handed the start of row y, while the layout gets the
                    // start of the tile and finds the row itself.
                    TavroRows::ReadPixel(want, aryTile.data() + y * nRowBytes, x, nBits);
                    layout.Read(got.aData, aryTile.data(), x, y);
                    for (size_t i = 0; i < sizeof want.aData; ++i)
                        ASSERT_EQ(got.aData[i], want.aData[i]) << std::hex << nType << std::dec << " side " << nSide
                                                               << " at " << x << ", " << y << " byte " << i;
                }
            }
        }
    }
}

TEST(PixelPlace, UnrecognisedTypesReadNothing) {
    for (int32_t nType : {int32_t{kTavColorType_None}, int32_t{kTavColorType_ByteCountFlag | 4}, 0x12345678}) {
        const TavroRows::CPixelLayout layout(nType, ITavroDataSource::GetBitsPerPixel(nType), 8);
        // The fill of 0x11 occurs nowhere in aData, so even one copied byte would show.
        std::vector<uint8_t> aryTile(256, 0x11);
        uint8_t aData[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        layout.Read(aData, aryTile.data(), 3, 2);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(aData[i], i + 1);
    }
}

} // namespace
