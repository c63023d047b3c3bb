/*
 * Tests how rows of pixels are written, read and copied when a pixel takes less than a byte or
 * several whole bytes. Packed results are judged pixel by pixel through PackedPixel, which works
 * out bit positions by itself, so an error shared by WriteRow and ReadRow can't hide in a round
 * trip. Pixels outside the addressed run are compared with a snapshot taken before the call, and
 * guard bytes catch writes past the end of a buffer.
 */
#include "pixels/tavrorowcopy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// The reference: pixel n of a packed row as the tile layout defines it.
uint8_t PackedPixel(const std::vector<uint8_t>& row, int64_t n, int32_t nBits) {
    // The first pixel sits in the highest bits of its byte. With 2 bits, pixel 5 starts at bit 10:
    // byte 1, shift 8 - 2 - 2 = 4, so bits 5 and 4. As 1, 2 and 4 divide 8, no pixel straddles two
    // bytes.
    const int64_t nBit = n * nBits;
    const int32_t nShift = 8 - nBits - static_cast<int32_t>(nBit % 8);
    return static_cast<uint8_t>((row[static_cast<size_t>(nBit / 8)] >> nShift) & ((1 << nBits) - 1));
}

TEST(RowCopy, PackedBitPositions) {
    struct Case {
        int32_t nBits;
        uint8_t nBefore;
        int64_t nPixel;
        uint8_t nValue;
        uint8_t nAfter;
    };
    // In the third case pixel 3 of 1 bit is the bit 0x10, and clearing it turns 0xFF into 0xEF. In
    // the last, 0xF3 is cut to 3 and lands in the high half, so 0xA5 becomes 0x35.
    const Case cases[] = {
        {1, 0x00, 0, 1, 0x80}, {1, 0x00, 7, 1, 0x01}, {1, 0xFF, 3, 0, 0xEF},
        {2, 0x00, 1, 3, 0x30}, {4, 0xA5, 1, 0xC, 0xAC}, {4, 0xA5, 0, 0xF3, 0x35}, // only the low bits count
    };
    for (const Case& c : cases) {
        uint8_t nByte = c.nBefore;
        TavroRows::WriteRow(&nByte, c.nPixel, 1, c.nBits, &c.nValue);
        EXPECT_EQ(nByte, c.nAfter) << c.nBits << " bits, pixel " << c.nPixel;
        // No masked value can be 0xEE, so a read that stores nothing, or leaves old high bits in
        // place, fails.
        uint8_t nRead = 0xEE;
        TavroRows::ReadRow(&nByte, c.nPixel, 1, c.nBits, &nRead);
        EXPECT_EQ(nRead, c.nValue & ((1 << c.nBits) - 1));
    }
}

// Every start and length of a row, aligned to a byte or not: a write changes
// exactly its pixels, and reading them back gives the values written.
TEST(RowCopy, PackedRoundTripLeavesNeighboursAlone) {
    std::mt19937 rng(7);
    for (int32_t nBits : {1, 2, 4}) {
        // 40 pixels fill whole bytes at each width: 5, 10 or 20.
        const int64_t nRowPixels = 40;
        for (int64_t nFirst = 0; nFirst < 12; ++nFirst) {
            // Starts with a count of 0, where the row must stay as it was; host is then empty and
            // its data() may be null.
            for (int64_t nCount = 0; nFirst + nCount <= nRowPixels; nCount += 3) {
                std::vector<uint8_t> row(static_cast<size_t>(nRowPixels * nBits / 8));
                for (uint8_t& b : row)
                    b = static_cast<uint8_t>(rng());
                const std::vector<uint8_t> before = row;
                std::vector<uint8_t> host(static_cast<size_t>(nCount));
                // Masked to the pixel's width, because higher bits would be lost in the row and
                // the values read back would differ.
                for (uint8_t& v : host)
                    v = static_cast<uint8_t>(rng() & ((1 << nBits) - 1));
                TavroRows::WriteRow(row.data(), nFirst, nCount, nBits, host.data());
                for (int64_t n = 0; n < nRowPixels; ++n) {
                    const bool fWritten = n >= nFirst && n < nFirst + nCount;
                    // With nFirst = 5 and nCount = 6, pixel 7 must hold host[2], while pixels 4
                    // and 11 must keep their old values.
                    const uint8_t nWant =
                        fWritten ? host[static_cast<size_t>(n - nFirst)] : PackedPixel(before, n, nBits);
                    ASSERT_EQ(PackedPixel(row, n, nBits), nWant) << nBits << " bits, pixel " << n;
                }
                // One byte more than the read should fill, as a guard at the end.
                std::vector<uint8_t> back(static_cast<size_t>(nCount) + 1, 0xEE);
                TavroRows::ReadRow(row.data(), nFirst, nCount, nBits, back.data());
                for (int64_t i = 0; i < nCount; ++i)
                    ASSERT_EQ(back[static_cast<size_t>(i)], host[static_cast<size_t>(i)]);
                EXPECT_EQ(back.back(), 0xEE) << "read past its pixels";
            }
        }
    }
}

TEST(RowCopy, WholeBytePixelsAreCopiedVerbatim) {
    const std::vector<uint8_t> host = {1, 2, 3, 4, 5, 6};
    std::vector<uint8_t> row(12, 0xAA);
    // Pixel 1 of 3 bytes starts at byte 3, so two pixels fill bytes 3 to 8 and the pixels on
    // either side keep 0xAA.
    TavroRows::WriteRow(row.data(), 1, 2, 24, host.data());
    EXPECT_EQ(row, (std::vector<uint8_t>{0xAA, 0xAA, 0xAA, 1, 2, 3, 4, 5, 6, 0xAA, 0xAA, 0xAA}));
    std::vector<uint8_t> back(6);
    TavroRows::ReadRow(row.data(), 1, 2, 24, back.data());
    EXPECT_EQ(back, host);
}

// Pixels between two packed rows at every pair of starts, in the same place
// within a byte or not: the copied pixels arrive bit for bit, every other
// pixel of the destination row (those sharing a byte among them) and every
// byte past the row keep theirs.
TEST(RowCopy, PackedPixelsCopyBitExactlyBetweenRows) {
    std::mt19937 rng(11);
    const int64_t nRowPixels = 48;
    for (int32_t nBits : {1, 2, 4}) {
        const size_t nRowBytes = static_cast<size_t>(nRowPixels * nBits / 8);
        // Ten starts on each side cover every pairing of positions within a byte, even at 1 bit
        // per pixel, where there are 64.
        for (int64_t nSrcFirst = 0; nSrcFirst < 10; ++nSrcFirst)
            for (int64_t nDstFirst = 0; nDstFirst < 10; ++nDstFirst)
                for (int64_t nCount = 0; nCount <= 30; nCount += nCount < 10 ? 1 : 7) {
                    // The destination's extra byte lies past the row and is filled at random like
                    // the rest, so it is checked against the snapshot.
                    std::vector<uint8_t> src(nRowBytes), dst(nRowBytes + 1);
                    for (uint8_t& b : src)
                        b = static_cast<uint8_t>(rng());
                    for (uint8_t& b : dst)
                        b = static_cast<uint8_t>(rng());
                    const std::vector<uint8_t> before = dst;
                    TavroRows::CopyPixels(dst.data(), nDstFirst, src.data(), nSrcFirst, nCount, nBits);
                    for (int64_t n = 0; n < nRowPixels; ++n) {
                        const bool fCopied = n >= nDstFirst && n < nDstFirst + nCount;
                        // Maps a destination pixel back to its source: copying from 8 to 3, pixel
                        // 5 must equal source pixel 10.
                        const uint8_t nWant = fCopied ? PackedPixel(src, n - nDstFirst + nSrcFirst, nBits)
                                                      : PackedPixel(before, n, nBits);
                        ASSERT_EQ(PackedPixel(dst, n, nBits), nWant)
                            << nBits << " bits, from " << nSrcFirst << " to " << nDstFirst << ", " << nCount
                            << " pixels: pixel " << n;
                    }
                    ASSERT_EQ(dst.back(), before.back()) << "wrote past the row";
                }
    }
}

TEST(RowCopy, WholeBytePixelsCopyBetweenRowsVerbatim) {
    const std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<uint8_t> dst(9, 0xAA);
    // Destination pixel 2 begins at byte 6, so the one pixel copied fills the last three bytes
    // exactly.
    TavroRows::CopyPixels(dst.data(), 2, src.data(), 0, 1, 24);
    EXPECT_EQ(dst, (std::vector<uint8_t>{0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 1, 2, 3}));
}

} // namespace
