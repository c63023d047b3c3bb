// The data access every source inherits, run against a host source whose
// tiles live in plain memory.
#include "support/fakesource.h"
#include "core/tavroerrorpool.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

using TavroTest::FakeSource;
using Op = FakeSource::Op;
using Call = FakeSource::Call;

namespace {

// Prefill for host buffers, so that a byte the call never wrote can be told from one it did.
// Values of pixels below 8 bits reach 15 at most and cannot be mistaken for it.
constexpr uint8_t kUntouched = 0xCD;

// The two codes a caller reads first: the newest record's and the root
// cause's. The error is given back; {0, 0} stands for success.
struct Codes {
    int32_t nCode;
    int32_t nRootCode;
    // EXPECT_EQ needs this to compare a whole pair at once, so a test checks the newest code and
    // the root cause in one line.
    bool operator==(const Codes& o) const { return nCode == o.nCode && nRootCode == o.nRootCode; }
};

// Takes over the caller's reference and gives it up, so an error may be passed here only once.
// Wrapping each call under test in it keeps failed calls from leaving records in use, which
// matters to the test that counts the pool's used records.
Codes Consume(ITavroError* pError) {
    if (!pError)
        return {0, 0};
    // Both codes are copied out before Release, since the record must not be read once the
    // reference is gone.
    const Codes codes{pError->GetCode(), pError->GetRootCode()};
    pError->Release();
    return codes;
}

// A failure of the source, passed on by one level of the default operation.
const Codes kPassedOn{kTavResult_Chained, FakeSource::kFailureCode};
// A refusal raised by the default operation itself.
const Codes kRefused{kTavResult_InvalidArgument, kTavResult_InvalidArgument};

#ifndef NDEBUG
// Death tests match a regular expression; assertion texts hold '*' and '.'.
std::string EscapeRegex(const std::string& text) {
    // Puts a backslash before each character with a meaning in a regular expression: "r.left >= 0"
    // becomes "r\.left >= 0". Without it the '*' in "nWidth * nBytesPerPixel" would repeat the
    // space before it and the real assertion text would not match.
    std::string out;
    for (char c : text) {
        if (std::strchr(".*+?()[]{}|^$\\", c))
            out += '\\';
        out += c;
    }
    return out;
}
#endif

// Gives every whole-byte pixel of the source a value that tells pixels and
// their bytes apart.
void FillDistinct(FakeSource& src, int32_t nWidth, int32_t nHeight, int32_t nBytesPerPixel) {
    // The sum is cut to 8 bits. In a 10 x 7 source of one byte a pixel it runs from 1 to 250
    // without wrapping and no two pixels share a value; (0, 0) holds 1 and (4, 0) holds 29. Byte k
    // adds 101, so swapped bytes within a pixel show as well. The source must have whole-byte
    // pixels.
    for (int32_t y = 0; y < nHeight; ++y)
        for (int32_t x = 0; x < nWidth; ++x)
            for (int32_t k = 0; k < nBytesPerPixel; ++k)
                src.PixelAt(x, y)[k] = static_cast<uint8_t>(x * 7 + y * 31 + k * 101 + 1);
}

// ---------------------------------------------------------------------------
// Geometry and row measures

TEST(DataAccessGeometry, GetSizeAndGetTransformReadTheSource) {
    // Width, height, flip and rotation all differ from the values the outputs start with, so an
    // output left unwritten fails the test.
    FakeSource src(147, 24, kTavColorType_8x1_0100, 16);
    src.m_fFlip = true;
    src.m_lfRotation = 90.5;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    bool fFlip = false;
    double lfRotation = 0;
    EXPECT_EQ(Consume(src.GetSize(&nWidth, &nHeight)), (Codes{0, 0}));
    EXPECT_EQ(Consume(src.GetTransform(&fFlip, &lfRotation)), (Codes{0, 0}));
    EXPECT_EQ(nWidth, 147);
    EXPECT_EQ(nHeight, 24);
    EXPECT_TRUE(fFlip);
    // 90.5 has an exact binary form, so the comparison needs no tolerance.
    EXPECT_EQ(lfRotation, 90.5);
}

TEST(DataAccessGeometry, GetSizeStopsAtTheFirstFailure) {
    struct Case {
        Op failing;
        std::vector<Call> asked;
        // Expected width output. It stays -1 when the width itself fails, but is 5 when only the
        // height fails: the width has been handed over by then, although the call as a whole
        // reports an error.
        int32_t nWidth;
    };
    for (const Case& c : {Case{Op::Width, {{Op::Width}}, -1}, Case{Op::Height, {{Op::Width}, {Op::Height}}, 5}}) {
        FakeSource src(5, 6, kTavColorType_8x1_0100, 4);
        src.FailOn(c.failing);
        int32_t nWidth = -1;
        int32_t nHeight = -1;
        EXPECT_EQ(Consume(src.GetSize(&nWidth, &nHeight)), kPassedOn);
        // The list of calls proves the order, width before height, and that the height is not
        // asked for after the width has failed.
        EXPECT_EQ(src.Calls(), c.asked);
        EXPECT_EQ(nWidth, c.nWidth);
        EXPECT_EQ(nHeight, -1);
    }
}

struct RowBytesCase {
    int32_t nTileSize;
    int32_t nColorSpace;
    int32_t nRowBytes;
};

class DataAccessRowBytes : public testing::TestWithParam<RowBytesCase> {};

// A tile row takes the tile side times the bits per pixel, rounded up to whole bytes and then to a
// multiple of four. 147 pixels of 24 bits are 441 bytes, padded to 444; 33 pixels of one bit need
// 5 bytes, padded to 8; 60 bytes are a multiple already and stay.
TEST_P(DataAccessRowBytes, PadsTileRowsToFourBytes) {
    const RowBytesCase& c = GetParam();
    FakeSource src(1, 1, c.nColorSpace, c.nTileSize);
    // Starting at -1 shows that the case without a colour type really writes its 0.
    int32_t nRowBytes = -1;
    EXPECT_EQ(Consume(src.GetRowBytes(&nRowBytes)), (Codes{0, 0}));
    EXPECT_EQ(nRowBytes, c.nRowBytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, DataAccessRowBytes,
                         testing::Values(RowBytesCase{147, kTavColorType_8x3_0201, 444},
                                         RowBytesCase{712, kTavColorType_1x1_0001, 92},
                                         RowBytesCase{33, kTavColorType_1x1_0100, 8},
                                         RowBytesCase{5, kTavColorType_4x1_0100, 4},
                                         RowBytesCase{10, kTavColorType_16x3_0205, 60},
                                         RowBytesCase{10, kTavColorType_None, 0}));

TEST(DataAccessGeometry, GetRowBytesLeavesTheOutputAloneOnFailure) {
    // Both values are needed for the result, so the output may be written only after the second
    // one has arrived; a failure of either leaves -1.
    for (Op failing : {Op::TileSize, Op::ColorSpace}) {
        FakeSource src(1, 1, kTavColorType_8x1_0100, 16);
        src.FailOn(failing);
        int32_t nRowBytes = -1;
        EXPECT_EQ(Consume(src.GetRowBytes(&nRowBytes)), kPassedOn);
        EXPECT_EQ(nRowBytes, -1);
    }
}

struct DataSizeCase {
    int32_t nColorSpace;
    int32_t nRowBytes;
    int32_t nSize;
};

class DataAccessDataSize : public testing::TestWithParam<DataSizeCase> {};

// Host buffers hold whole bytes per pixel and no padding; narrow pixels
// count one byte each.
TEST_P(DataAccessDataSize, CountsPackedRowsOf100x10) {
    // Unlike GetRowBytes, this takes the size from the arguments and not from the tile. 100
    // one-bit pixels count 100 bytes, not the 13 they would take packed, and 100 pixels of three
    // 16-bit components count 600 a row and 6000 for ten rows.
    const DataSizeCase& c = GetParam();
    FakeSource src(1, 1, c.nColorSpace, 16);
    int32_t nRowBytes = -1;
    EXPECT_EQ(src.GetDataSize(100, 10, &nRowBytes), c.nSize);
    EXPECT_EQ(nRowBytes, c.nRowBytes);
    // The row bytes are optional: a null pointer must give the same size.
    EXPECT_EQ(src.GetDataSize(100, 10, nullptr), c.nSize);
}

INSTANTIATE_TEST_SUITE_P(Cases, DataAccessDataSize,
                         testing::Values(DataSizeCase{kTavColorType_1x1_0001, 100, 1000},
                                         DataSizeCase{kTavColorType_2x1_0100, 100, 1000},
                                         DataSizeCase{kTavColorType_4x1_0100, 100, 1000},
                                         DataSizeCase{kTavColorType_8x1_0001, 100, 1000},
                                         DataSizeCase{kTavColorType_16x1_0402, 200, 2000},
                                         DataSizeCase{kTavColorType_8x3_0206, 300, 3000},
                                         DataSizeCase{kTavColorType_16x3_0201, 600, 6000}));

TEST(DataAccessGeometry, GetDataSizeIsZeroWithoutAColourType) {
    FakeSource src(1, 1, kTavColorType_8x1_0100, 16);
    src.FailOn(Op::ColorSpace);
    int32_t nRowBytes = -1;
    // A count has no way to pass the error on: it goes back to the pool.
    const size_t nUsed = s_pErrorChainFactory->GetUsedCount();
    EXPECT_EQ(src.GetDataSize(100, 10, &nRowBytes), 0);
    EXPECT_EQ(s_pErrorChainFactory->GetUsedCount(), nUsed);
    // When the colour type cannot be read the row bytes stay as they were. A size that is too
    // large behaves differently and sets them to 0.
    EXPECT_EQ(nRowBytes, -1);
}

struct OversizeCase {
    const char* pszName;
    int32_t nColorSpace;
    int32_t nWidth;
    int32_t nHeight;
    int32_t nRowBytes;
    int32_t nSize;
};

// A size cut to 32 bits would be a lie that a host sizes its buffer from:
// a size that does not fit is 0, and so are the row bytes.
TEST(DataAccessGeometry, GetDataSizeIsZeroForSizesPast32Bits) {
    // Each limit is met from both sides. 65536 * 32768 is 2147483648, one more than 32 signed bits
    // hold, while 65536 * 32767 is 2147418112 and fits. With six bytes a pixel 357913941 pixels
    // take 2147483646 bytes and fit, and one pixel more does not. In the first case a single row
    // of 65536 bytes would fit, yet its row bytes are 0 too, because the total does not.
    const OversizeCase cases[] = {
        {"RowsPast32Bits", kTavColorType_8x1_0100, 65536, 65537, 0, 0}, // 65536 when cut
        {"ExactlyTwoToThe31", kTavColorType_1x1_0001, 65536, 32768, 0, 0},
        {"OneRowPast32Bits", kTavColorType_16x3_0201, INT32_MAX / 6 + 1, 1, 0, 0},
        {"LargestGrey", kTavColorType_8x1_0100, INT32_MAX, 1, INT32_MAX, INT32_MAX},
        {"LargestRowOfWidePixels", kTavColorType_16x3_0201, INT32_MAX / 6, 1, INT32_MAX / 6 * 6, INT32_MAX / 6 * 6},
        {"LargestRows", kTavColorType_8x1_0100, 65536, 32767, 65536, 65536 * 32767},
    };
    for (const OversizeCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        FakeSource src(1, 1, c.nColorSpace, 16);
        int32_t nRowBytes = -1;
        EXPECT_EQ(src.GetDataSize(c.nWidth, c.nHeight, &nRowBytes), c.nSize);
        EXPECT_EQ(nRowBytes, c.nRowBytes);
        // The range check must not depend on the caller asking for the row bytes.
        EXPECT_EQ(src.GetDataSize(c.nWidth, c.nHeight, nullptr), c.nSize);
    }
}

// ---------------------------------------------------------------------------
// Reading rectangles

struct CopyCase {
    const char* pszName;
    int32_t nColorSpace;
    TavroRect r;
    int32_t nExtraStride; // bytes beyond the packed row, left untouched
};

class DataAccessGetData : public testing::TestWithParam<CopyCase> {};

// A 10 x 7 source in tiles of 4: three tile columns and two tile rows, the
// last of each cut at the source's edge.
TEST_P(DataAccessGetData, CopiesTheRectangleTopRowFirst) {
    const CopyCase& c = GetParam();
    FakeSource src(10, 7, c.nColorSpace, 4);
    // Dividing by 8 is exact only for whole-byte pixels, so this suite takes no narrower types;
    // those are covered by the test of narrow pixels.
    const int32_t nBpp = ITavroDataSource::GetBitsPerPixel(c.nColorSpace) / 8;
    FillDistinct(src, 10, 7, nBpp);
    const int32_t nWidth = c.r.right - c.r.left;
    const int32_t nHeight = c.r.bottom - c.r.top;
    // For the strided 24-bit case the rectangle is 7 pixels wide, so a row has 21 bytes of pixels
    // and 5 of gap, a stride of 26. The buffer holds the gap of the last row too, so a write past
    // that row's pixels is seen as well.
    const int32_t nStride = nWidth * nBpp + c.nExtraStride;
    std::vector<uint8_t> buffer(static_cast<size_t>(nStride * nHeight), kUntouched);

    ASSERT_EQ(Consume(src.GetData(buffer.data(), nStride, c.r)), (Codes{0, 0}));

    for (int32_t y = c.r.top; y < c.r.bottom; ++y) {
        const uint8_t* pRow = buffer.data() + (y - c.r.top) * nStride;
        for (int32_t x = c.r.left; x < c.r.right; ++x)
            ASSERT_EQ(std::memcmp(pRow + (x - c.r.left) * nBpp, src.PixelAt(x, y), static_cast<size_t>(nBpp)), 0)
                << "pixel " << x << "," << y;
        for (int32_t k = nWidth * nBpp; k < nStride; ++k)
            ASSERT_EQ(pRow[k], kUntouched) << "gap byte " << k << " of row " << y;
    }
    // One lock at most means that each tile is unlocked before the next is locked, so a source
    // never has to keep two tiles in memory for one request.
    EXPECT_EQ(src.MostLocksAtOnce(), 1);
    EXPECT_EQ(src.OutstandingLocks(), 0);
    // The grid belongs to the caller of the source once handed out, and GetData has to release it
    // exactly once.
    EXPECT_EQ(src.GridsReleased(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataAccessGetData,
    testing::Values(CopyCase{"InsideOneTile8", kTavColorType_8x1_0100, {5, 1, 7, 3}, 0},
                    CopyCase{"WholeSource8", kTavColorType_8x1_0001, {0, 0, 10, 7}, 0},
                    CopyCase{"AcrossTiles16", kTavColorType_16x1_0001, {1, 2, 9, 7}, 0},
                    CopyCase{"AcrossTiles24Strided", kTavColorType_8x3_0201, {3, 3, 10, 6}, 5},
                    CopyCase{"TileEdges32Strided", kTavColorType_8x4_0202, {4, 4, 8, 7}, 3},
                    CopyCase{"WholeSource48Strided", kTavColorType_16x3_0204, {0, 0, 10, 7}, 1}),
    [](const testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.pszName); });

TEST(DataAccessGetDataWalk, VisitsTheGridRowByRowOneTileAtATime) {
    FakeSource src(10, 7, kTavColorType_8x1_0100, 4);
    std::vector<uint8_t> buffer(10 * 7);
    // 10 pixels in tiles of 4 give three columns and 7 give two rows, so the walk makes six lock
    // and unlock pairs.
    ASSERT_EQ(Consume(src.GetData(buffer.data(), 10, TavroRect(0, 0, 10, 7))), (Codes{0, 0}));
    std::vector<Call> expected;
    for (int32_t i = 0; i < 2; ++i)
        for (int32_t j = 0; j < 3; ++j) {
            // Calls are written column first and row second, hence j before i although i is the
            // outer loop.
            expected.push_back({Op::LockTileData, j, i});
            expected.push_back({Op::UnlockTileData, j, i});
        }
    EXPECT_EQ(src.TileCalls(), expected);
}

// A width or height of 0 or less is empty, whatever the buffer and stride.
TEST(DataAccessGetDataWalk, EmptyRectangleAsksTheSourceNothing) {
    // In the rectangle from INT32_MAX to INT32_MIN, right minus left does not fit 32 bits and
    // would wrap to 1, which looks like a width of one pixel. Emptiness therefore cannot rest on
    // that 32-bit difference. The last rectangle lies wholly outside the source and is still
    // empty, not refused.
    for (const TavroRect& r : {TavroRect(5, 2, 5, 6), TavroRect(1, 3, 8, 3), TavroRect(0, 0, 0, 0),
                               TavroRect(6, 0, 2, 4), TavroRect(0, 5, 4, 1), TavroRect(INT32_MAX, 0, INT32_MIN, 4),
                               TavroRect(-20, -30, -40, -50)}) {
        FakeSource src(10, 7, kTavColorType_8x1_0100, 4);
        // A null buffer and a stride of 0 are refused for a rectangle with pixels, so emptiness
        // has to be decided before those checks, and before the source is asked for its size.
        EXPECT_EQ(Consume(src.GetData(nullptr, 0, r)), (Codes{0, 0}));
        EXPECT_TRUE(src.Calls().empty());
    }
}

TEST(DataAccessGetDataWalk, NoGridMeansNothingToDo) {
    FakeSource src(10, 7, kTavColorType_8x1_0100, 4);
    src.GiveNoGrid();
    std::vector<uint8_t> buffer(10 * 7, kUntouched);
    // A missing grid without an error counts as success. The walk must test for it before using
    // the grid; the buffer then keeps its old content.
    EXPECT_EQ(Consume(src.GetData(buffer.data(), 10, TavroRect(0, 0, 10, 7))), (Codes{0, 0}));
    EXPECT_EQ(buffer, std::vector<uint8_t>(10 * 7, kUntouched));
    EXPECT_TRUE(src.TileCalls().empty());
}

// The reference: packed pixel (x, y) of the source as tile memory holds it.
uint8_t PackedPixel(FakeSource& src, int32_t x, int32_t y, int32_t nTileSize, int32_t nBits) {
    // Bit offset of the pixel within its tile row. With tiles of 9 and two bits a pixel, x = 12 is
    // column 3 of the second tile and starts at bit 6. The tile row is found through RowBytes,
    // which includes the padding.
    const int32_t nBit = (x % nTileSize) * nBits;
    const uint8_t nByte = src.TileData(x / nTileSize, y / nTileSize)[(y % nTileSize) * src.RowBytes() + nBit / 8];
    // The first pixel of a byte sits in its top bits. Two bits at offset 0 are shifted down by 6,
    // at offset 6 by 0, and the mask then drops the pixels to the left. This holds for 1, 2 and 4
    // bits, where no pixel crosses a byte.
    return static_cast<uint8_t>((nByte >> (8 - nBits - nBit % 8)) & ((1 << nBits) - 1));
}

// Every rectangle of a source whose tiles hold random bits, aligned to a
// byte or not: each pixel arrives as a byte of its own holding its value,
// and the bytes past each row stay as they were.
TEST(DataAccessGetDataWalk, NarrowPixelsArriveOneByteEach) {
    constexpr int32_t nWidth = 13;
    constexpr int32_t nHeight = 11;
    // A side of 9 makes tile rows end in the middle of a byte for one and two bits, and leaves the
    // second tile column 4 pixels wide and the second row 2 high. Copies thus start and stop at
    // many different bit offsets.
    constexpr int32_t nTileSize = 9;
    constexpr int32_t nGap = 2;
    for (int32_t nColorSpace : {kTavColorType_1x1_0001, kTavColorType_2x1_0100, kTavColorType_4x1_0100}) {
        SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << nColorSpace);
        const int32_t nBits = ITavroDataSource::GetBitsPerPixel(nColorSpace);
        FakeSource src(nWidth, nHeight, nColorSpace, nTileSize);
        // The fixed seed gives the same bits on each run, so a failing rectangle can be
        // reproduced.
        uint32_t nState = 12345;
        // Whole tile rows are filled, padding and the part beyond the source's edge included, so a
        // read from the wrong place is likely to bring a wrong value. The unsigned product wraps
        // by definition, and the shift takes higher bits because the low bits of such a generator
        // repeat after a short period.
        for (int32_t ty = 0; ty < 2; ++ty)
            for (int32_t tx = 0; tx < 2; ++tx)
                for (int32_t k = 0; k < nTileSize * src.RowBytes(); ++k)
                    src.TileData(tx, ty)[k] = static_cast<uint8_t>((nState = nState * 1103515245u + 12345u) >> 16);
        // This goes through 91 column ranges times 66 row ranges, 6006 rectangles for each colour
        // type.
        for (int32_t l = 0; l < nWidth; ++l)
            for (int32_t t = 0; t < nHeight; ++t)
                for (int32_t r = l + 1; r <= nWidth; ++r)
                    for (int32_t b = t + 1; b <= nHeight; ++b) {
                        const int32_t nStride = r - l + nGap;
                        std::vector<uint8_t> buffer(static_cast<size_t>(nStride * (b - t)), kUntouched);
                        ASSERT_EQ(Consume(src.GetData(buffer.data(), nStride, TavroRect(l, t, r, b))), (Codes{0, 0}));
                        for (int32_t y = t; y < b; ++y) {
                            const uint8_t* pRow = buffer.data() + (y - t) * nStride;
                            for (int32_t x = l; x < r; ++x)
                                ASSERT_EQ(pRow[x - l], PackedPixel(src, x, y, nTileSize, nBits))
                                    << "pixel " << x << "," << y << " of " << l << "," << t << "," << r << "," << b;
                            for (int32_t k = r - l; k < nStride; ++k)
                                ASSERT_EQ(pRow[k], kUntouched);
                        }
                    }
        EXPECT_EQ(src.OutstandingLocks(), 0);
    }
}

// Pixel sizes that no byte can stand for (only unrecognised codes have
// them) are walked but not copied.
TEST(DataAccessGetDataWalk, PixelsThatStraddleBytesAreWalkedButNotCopied) {
    for (int32_t nColorSpace : {0x03020001, 0x0C020001}) {
        FakeSource src(10, 7, nColorSpace, 4);
        // The first tile is set to a value other than the buffer's prefill, so that copying any of
        // it would show.
        std::memset(src.TileData(0, 0), 0xFF, static_cast<size_t>(4 * src.RowBytes()));
        std::vector<uint8_t> buffer(20 * 7, kUntouched);
        EXPECT_EQ(Consume(src.GetData(buffer.data(), 20, TavroRect(0, 0, 10, 7))), (Codes{0, 0}));
        EXPECT_EQ(buffer, std::vector<uint8_t>(20 * 7, kUntouched));
        // Three tile columns times two rows, with two calls for each tile.
        EXPECT_EQ(src.TileCalls().size(), 12u) << "every tile locked and unlocked";
        EXPECT_EQ(src.OutstandingLocks(), 0);
    }
}

// One failing operation and what must be left behind. The position picks the tile for the lock and
// unlock cases, and is -1 where the failure belongs to no tile. The grid count stands for both
// those handed out and those released, which have to agree.
struct WalkFailureCase {
    const char* pszName;
    Op failing;
    int32_t x;
    int32_t y;
    std::vector<Call> tileCalls;
    bool fFirstTileCopied;
    bool fSecondTileCopied;
    int32_t nGrids;
};

class DataAccessGetDataFailure : public testing::TestWithParam<WalkFailureCase> {};

// The first error ends the walk; what was copied stays, a failed lock is not
// undone, and a grid that was handed out is always given back.
TEST_P(DataAccessGetDataFailure, EndsTheWalkAtTheFirstError) {
    const WalkFailureCase& c = GetParam();
    FakeSource src(10, 7, kTavColorType_8x1_0100, 4);
    FillDistinct(src, 10, 7, 1);
    src.FailOn(c.failing, c.x, c.y);
    std::vector<uint8_t> buffer(10 * 7, kUntouched);

    EXPECT_EQ(Consume(src.GetData(buffer.data(), 10, TavroRect(0, 0, 10, 7))), kPassedOn);

    EXPECT_EQ(src.TileCalls(), c.tileCalls);
    // The two pixels hold 1 and 29, and neither equals the prefill, so equality means that the
    // tile was copied. Index 4 of the first row is the first pixel of the second tile.
    EXPECT_EQ(buffer[0] == *src.PixelAt(0, 0), c.fFirstTileCopied);
    EXPECT_EQ(buffer[4] == *src.PixelAt(4, 0), c.fSecondTileCopied);
    EXPECT_EQ(src.OutstandingLocks(), 0);
    EXPECT_EQ(src.GridsHandedOut(), c.nGrids);
    EXPECT_EQ(src.GridsReleased(), c.nGrids);
}

// The size, the colour type and the grid are settled before any tile is locked, so their failures
// leave no tile calls. A failing lock leaves its tile uncopied and without an unlock. A failing
// unlock comes after the copy, so the second tile has arrived although the call reports an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataAccessGetDataFailure,
    testing::Values(
        WalkFailureCase{"Size", Op::Height, -1, -1, {}, false, false, 0},
        WalkFailureCase{"ColourType", Op::ColorSpace, -1, -1, {}, false, false, 0},
        WalkFailureCase{"Grid", Op::TileGrid, -1, -1, {}, false, false, 0},
        WalkFailureCase{"Lock",
                        Op::LockTileData,
                        1,
                        0,
                        {{Op::LockTileData, 0, 0}, {Op::UnlockTileData, 0, 0}, {Op::LockTileData, 1, 0}},
                        true,
                        false,
                        1},
        WalkFailureCase{"Unlock",
                        Op::UnlockTileData,
                        1,
                        0,
                        {{Op::LockTileData, 0, 0},
                         {Op::UnlockTileData, 0, 0},
                         {Op::LockTileData, 1, 0},
                         {Op::UnlockTileData, 1, 0}},
                        true,
                        true,
                        1}),
    [](const testing::TestParamInfo<WalkFailureCase>& info) { return std::string(info.param.pszName); });

// A source whose used rectangles do not tile the request would have the
// walk write past the caller's rectangle; the walk refuses that tile.
TEST(DataAccessGetDataWalk, RefusesUsedRectanglesThatLeaveTheRequest) {
    // The request (1, 1, 4, 3) lies inside the first tile. The first two faults make its used
    // rectangle 4 wide or 3 high where the request is 3 by 2. Moving it up by 2 puts its top at
    // -1. Moving it right by 1 keeps it 3 wide but ends it at column 5 of a tile with 4, so
    // checking the size alone would not catch it.
    const std::vector<void (*)(TavroRect&)> faults = {
        [](TavroRect& u) { u.right += 1; },  // wider than the request
        [](TavroRect& u) { u.bottom += 1; }, // taller than the request
        [](TavroRect& u) {                   // starts above its tile
            u.top -= 2;
            u.bottom -= 2;
        },
        [](TavroRect& u) { // runs past the end of its tile's row
            u.left += 1;
            u.right += 1;
        },
    };
    // Packed rows are measured in bits, host rows in bytes.
    for (int32_t nColorSpace : {kTavColorType_8x1_0100, kTavColorType_1x1_0001}) {
        for (auto fault : faults) {
            FakeSource src(10, 7, nColorSpace, 4);
            src.AdjustUsedRect(fault);
            std::vector<uint8_t> buffer(3 * 2, kUntouched);
            EXPECT_EQ(Consume(src.GetData(buffer.data(), 3, TavroRect(1, 1, 4, 3))), kRefused);
            EXPECT_EQ(buffer, std::vector<uint8_t>(3 * 2, kUntouched));
            // The refusal comes after the tile is locked, so the walk still has to unlock it and
            // release the grid on the way out. It does not go on to another tile.
            EXPECT_EQ(src.TileCalls(), (std::vector<Call>{{Op::LockTileData, 0, 0}, {Op::UnlockTileData, 0, 0}}));
            EXPECT_EQ(src.GridsReleased(), 1);
        }
    }
}

struct MisuseCase {
    const char* pszName;
    int32_t nColorSpace;
    bool fNullBuffer;
    int32_t nStride;
    TavroRect r;
    const char* pszText;
};

class DataAccessGetDataMisuse : public testing::TestWithParam<MisuseCase> {};

// A debug build stops at the broken precondition; a release build refuses
// the call before it asks for a grid and leaves the buffer alone.
TEST_P(DataAccessGetDataMisuse, IsCaughtBeforeTheWalk) {
    const MisuseCase& c = GetParam();
    FakeSource src(10, 7, c.nColorSpace, 4);
    // Room for 8 rows at a stride of 64, the largest any case asks for, so a check that lets a
    // case through does not overrun the test's own buffer.
    std::vector<uint8_t> buffer(64 * 8, kUntouched);
    void* pDst = c.fNullBuffer ? nullptr : buffer.data();
#ifdef NDEBUG
    EXPECT_EQ(Consume(src.GetData(pDst, c.nStride, c.r)), kRefused);
    EXPECT_EQ(src.GridsHandedOut(), 0);
    EXPECT_EQ(buffer, std::vector<uint8_t>(64 * 8, kUntouched));
#else
    // The assertion ends a child process, so the parent can check only the text and not the
    // buffer. The text is compared only here, which is why EscapeRegex exists only in builds with
    // assertions.
    EXPECT_DEATH(Consume(src.GetData(pDst, c.nStride, c.r)), EscapeRegex(c.pszText));
#endif
}

constexpr int32_t kRgb = kTavColorType_8x3_0204;

// Each case breaks one condition and keeps the others, so the text found belongs to the check
// meant. A row of 10 pixels needs 30 bytes, and 29 is one short; the stride of 64 also covers the
// 33 bytes of the 11 pixels in the right-edge case.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataAccessGetDataMisuse,
    testing::Values(MisuseCase{"NullBuffer", kRgb, true, 30, {0, 0, 10, 7}, "pDst"},
                    MisuseCase{"LeftOutside", kRgb, false, 64, {-1, 0, 4, 4}, "r.left >= 0"},
                    MisuseCase{"TopOutside", kRgb, false, 64, {0, -2, 4, 4}, "r.top >= 0"},
                    MisuseCase{"RightOutside", kRgb, false, 64, {0, 0, 11, 4}, "r.right <= nSrcWd"},
                    MisuseCase{"BottomOutside", kRgb, false, 64, {0, 0, 4, 8}, "r.bottom <= nSrcHt"},
                    MisuseCase{"StrideTooSmall", kRgb, false, 29, {0, 0, 10, 7}, "nDstRowBytes >= nWidth * nBytesPerPixel"},
                    // One byte a pixel, not the packed tile row's bits.
                    MisuseCase{"PackedStrideTooSmall", kTavColorType_1x1_0001, false, 9, {0, 0, 10, 7},
                               "nDstRowBytes >= nWidth * nBytesPerPixel"}),
    [](const testing::TestParamInfo<MisuseCase>& info) { return std::string(info.param.pszName); });

// ---------------------------------------------------------------------------
// Reading one pixel

struct PackedCase {
    const char* pszName;
    int32_t nColorSpace;
    uint8_t nFirstByte;
    std::vector<uint8_t> values; // pixels 0, 1, ... of the first tile row
};

class DataAccessPackedPixel : public testing::TestWithParam<PackedCase> {};

// The value must come back shifted down into the first data byte, whatever bits it took in the
// tile. 0x41 is 01000001, so pixels 1 and 7 are set; 0xE4 splits into 3, 2, 1, 0 and 0xA5 into 10
// and 5.
TEST_P(DataAccessPackedPixel, ReadsFromTheTopBitDown) {
    const PackedCase& c = GetParam();
    FakeSource src(16, 2, c.nColorSpace, 16);
    src.TileData(0, 0)[0] = c.nFirstByte;
    for (size_t x = 0; x < c.values.size(); ++x) {
        TavroPixel pixel{};
        ASSERT_EQ(Consume(src.GetPixel(&pixel, static_cast<int32_t>(x), 0)), (Codes{0, 0}));
        EXPECT_EQ(pixel.nColorSpace, c.nColorSpace);
        EXPECT_EQ(pixel.aData[0], c.values[x]) << "pixel " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataAccessPackedPixel,
    testing::Values(PackedCase{"OneBit", kTavColorType_1x1_0001, 0x80, {1, 0, 0, 0, 0, 0, 0, 0}},
                    PackedCase{"OneBitOtherModel", kTavColorType_1x1_0100, 0x41, {0, 1, 0, 0, 0, 0, 0, 1}},
                    PackedCase{"TwoBits", kTavColorType_2x1_0100, 0xE4, {3, 2, 1, 0}},
                    PackedCase{"FourBits", kTavColorType_4x1_0100, 0xA5, {10, 5}}),
    [](const testing::TestParamInfo<PackedCase>& info) { return std::string(info.param.pszName); });

// Away from the first tile the pixel's tile, row and bit all count.
// Column and row differ, so that an unlock with them swapped, or with the
// pixel's coordinates, shows.
TEST(DataAccessPixel, UnlocksTheTileItLocked) {
    FakeSource src(40, 40, kTavColorType_8x1_0100, 16);
    *src.PixelAt(35, 18) = 0x5A;
    TavroPixel pixel{};
    ASSERT_EQ(Consume(src.GetPixel(&pixel, 35, 18)), (Codes{0, 0}));
    EXPECT_EQ(pixel.aData[0], 0x5A);
    // 35 / 16 is tile column 2 and 18 / 16 is tile row 1. GetPixel goes through LockTile, whereas
    // GetData uses LockTileData, and each must be paired with its own unlock.
    EXPECT_EQ(src.TileCalls(), (std::vector<Call>{{Op::LockTile, 2, 1}, {Op::UnlockTile, 2, 1}}));
}

TEST(DataAccessPixel, FindsAPackedPixelInALaterTile) {
    FakeSource src(40, 20, kTavColorType_1x1_0001, 16);
    // Pixel (26, 18): tile (1, 1), row 2, bit 10 = byte 1, bit offset 2.
    src.TileData(1, 1)[2 * src.RowBytes() + 1] = 0x20;
    TavroPixel pixel{};
    // The neighbours must read 0, so a bit offset that is wrong by one in either direction fails.
    for (int32_t x : {25, 26, 27}) {
        ASSERT_EQ(Consume(src.GetPixel(&pixel, x, 18)), (Codes{0, 0}));
        EXPECT_EQ(pixel.aData[0], x == 26 ? 1 : 0) << "pixel " << x;
    }
    EXPECT_EQ(src.TileCalls(), (std::vector<Call>{{Op::LockTile, 1, 1},
                                                  {Op::UnlockTile, 1, 1},
                                                  {Op::LockTile, 1, 1},
                                                  {Op::UnlockTile, 1, 1},
                                                  {Op::LockTile, 1, 1},
                                                  {Op::UnlockTile, 1, 1}}));
}

struct WholeByteCase {
    const char* pszName;
    int32_t nColorSpace;
    int32_t nDataBytes; // data bytes taken from tile memory; the rest stay
};

class DataAccessWholeBytePixel : public testing::TestWithParam<WholeByteCase> {};

TEST_P(DataAccessWholeBytePixel, CopiesItsComponentsAndNothingElse) {
    const WholeByteCase& c = GetParam();
    // Pixel (5, 6) is column 1, row 2 of tile (1, 1), so the byte after it still belongs to the
    // same tile row and may be written below.
    FakeSource src(7, 7, c.nColorSpace, 4);
    const int32_t nBpp = ITavroDataSource::GetBitsPerPixel(c.nColorSpace) / 8;
    FillDistinct(src, 7, 7, nBpp);
    // The byte after the pixel: for 0x08060206 the top byte of its word.
    src.PixelAt(5, 6)[nBpp] = 0x77;
    TavroPixel pixel;
    // The source bytes of this pixel begin 222, 67, 168, 13, 114, 215 and never equal 0xEE, so a
    // data byte that was not written is told from a copied one.
    std::memset(&pixel, 0xEE, sizeof(pixel));

    ASSERT_EQ(Consume(src.GetPixel(&pixel, 5, 6)), (Codes{0, 0}));

    EXPECT_EQ(pixel.nColorSpace, c.nColorSpace);
    for (int32_t k = 0; k < 8; ++k) {
        const uint8_t expected = k < c.nDataBytes ? src.PixelAt(5, 6)[k] : 0xEE;
        EXPECT_EQ(pixel.aData[k], expected) << "data byte " << k;
    }
}

// The last two cases succeed and store the colour type but copy no data byte: a caller has to look
// at the colour type before it reads the data.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataAccessWholeBytePixel,
    testing::Values(WholeByteCase{"Eight", kTavColorType_8x1_0001, 1},
                    WholeByteCase{"EightOtherModel", kTavColorType_8x1_0100, 1},
                    WholeByteCase{"Sixteen", kTavColorType_16x1_0403, 2},
                    WholeByteCase{"ThreeBytes", kTavColorType_8x3_0203, 3},
                    WholeByteCase{"FourBytes", kTavColorType_8x4_0202, 4},
                    WholeByteCase{"ThreeWords", kTavColorType_16x3_0205, 6},
                    WholeByteCase{"Unrecognised", 0x10060202, 0},
                    WholeByteCase{"ByteCount", kTavColorType_ByteCountFlag | 3, 0}),
    [](const testing::TestParamInfo<WholeByteCase>& info) { return std::string(info.param.pszName); });

TEST(DataAccessPixel, ThreeBytesOfAWordReadTheFourthAsZero) {
    FakeSource src(4, 1, kTavColorType_8x3_0206, 4);
    const uint8_t word[4] = {0x11, 0x22, 0x33, 0x44};
    std::memcpy(src.PixelAt(1, 0), word, sizeof(word));
    TavroPixel pixel;
    std::memset(&pixel, 0xEE, sizeof(pixel));
    ASSERT_EQ(Consume(src.GetPixel(&pixel, 1, 0)), (Codes{0, 0}));
    // Four bytes are written for this type, the fourth as 0 and not the 0x44 that the tile holds.
    // The remaining four keep the prefill.
    const uint8_t expected[8] = {0x11, 0x22, 0x33, 0x00, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(pixel.aData, expected, sizeof(expected)), 0);
}

struct PixelFailureCase {
    const char* pszName;
    Op failing;
    std::vector<Call> tileCalls;
    bool fPixelWritten;
};

class DataAccessPixelFailure : public testing::TestWithParam<PixelFailureCase> {};

TEST_P(DataAccessPixelFailure, UnlocksOnlyWhatItLocked) {
    const PixelFailureCase& c = GetParam();
    // With tiles of 4, pixel (6, 5) lies in tile (1, 1), which is where the expected calls come
    // from.
    FakeSource src(8, 8, kTavColorType_8x1_0100, 4);
    *src.PixelAt(6, 5) = 0x5A;
    src.FailOn(c.failing);
    TavroPixel pixel{};

    EXPECT_EQ(Consume(src.GetPixel(&pixel, 6, 5)), kPassedOn);

    EXPECT_EQ(src.TileCalls(), c.tileCalls);
    EXPECT_EQ(src.OutstandingLocks(), 0);
    // The pixel starts at zero, so 0x5A can only have come from the tile. The value is read before
    // the unlock, so a failing unlock reports an error with the pixel already filled in.
    EXPECT_EQ(pixel.aData[0] == 0x5A, c.fPixelWritten);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataAccessPixelFailure,
    testing::Values(PixelFailureCase{"Size", Op::Width, {}, false},
                    PixelFailureCase{"TileSize", Op::TileSize, {}, false},
                    PixelFailureCase{"ColourType", Op::ColorSpace, {}, false},
                    PixelFailureCase{"Lock", Op::LockTile, {{Op::LockTile, 1, 1}}, false},
                    PixelFailureCase{"Unlock", Op::UnlockTile, {{Op::LockTile, 1, 1}, {Op::UnlockTile, 1, 1}}, true}),
    [](const testing::TestParamInfo<PixelFailureCase>& info) { return std::string(info.param.pszName); });

struct PixelMisuseCase {
    const char* pszName;
    bool fNullPixel;
    int32_t x;
    int32_t y;
    const char* pszText;
};

class DataAccessPixelMisuse : public testing::TestWithParam<PixelMisuseCase> {};

TEST_P(DataAccessPixelMisuse, IsCaughtBeforeTheLock) {
    const PixelMisuseCase& c = GetParam();
    FakeSource src(8, 6, kTavColorType_8x1_0100, 4);
    TavroPixel pixel;
    std::memset(&pixel, 0xEE, sizeof(pixel));
    TavroPixel* pPixel = c.fNullPixel ? nullptr : &pixel;
#ifdef NDEBUG
    EXPECT_EQ(Consume(src.GetPixel(pPixel, c.x, c.y)), kRefused);
    EXPECT_TRUE(src.TileCalls().empty());
    // The colour type still holds the prefill, which shows that a refused call writes nothing to
    // the caller's pixel.
    EXPECT_EQ(pixel.nColorSpace, static_cast<int32_t>(0xEEEEEEEE));
#else
    EXPECT_DEATH(Consume(src.GetPixel(pPixel, c.x, c.y)), EscapeRegex(c.pszText));
#endif
}

// The upper limits are exclusive: in a source of 8 x 6 the first column and row refused are 8 and
// 6.
INSTANTIATE_TEST_SUITE_P(Cases, DataAccessPixelMisuse,
                         testing::Values(PixelMisuseCase{"NullPixel", true, 0, 0, "pPixel"},
                                         PixelMisuseCase{"LeftOfSource", false, -1, 0, "x >= 0"},
                                         PixelMisuseCase{"AboveSource", false, 0, -1, "y >= 0"},
                                         PixelMisuseCase{"RightOfSource", false, 8, 0, "x < wd"},
                                         PixelMisuseCase{"BelowSource", false, 0, 6, "y < ht"}),
                         [](const testing::TestParamInfo<PixelMisuseCase>& info) {
                             return std::string(info.param.pszName);
                         });

// Without a tile side there is no tile to lock: the source's fault, reported
// in every build.
TEST(DataAccessPixel, RefusesASourceWithoutTileSide) {
    // The tile is found by dividing by its side, so a side of 0 has to be caught before the
    // division, which would otherwise be undefined.
    FakeSource src(8, 6, kTavColorType_8x1_0100, 0);
    TavroPixel pixel{};
    EXPECT_EQ(Consume(src.GetPixel(&pixel, 1, 1)), kRefused);
    EXPECT_TRUE(src.TileCalls().empty());
}

// A release build refuses rather than answer success with nothing read.
TEST(DataAccessMisuse, DataAndPixelNeedAColourType) {
    // GetRowBytes answers 0 for this colour type and succeeds. Reading data or a pixel is held to
    // a stricter rule, since there would be nothing to copy.
    FakeSource src(8, 6, kTavColorType_None, 4);
    std::vector<uint8_t> buffer(8 * 6, kUntouched);
    TavroPixel pixel;
    std::memset(&pixel, 0xEE, sizeof(pixel));
#ifdef NDEBUG
    EXPECT_EQ(Consume(src.GetData(buffer.data(), 8, TavroRect(0, 0, 8, 6))), kRefused);
    EXPECT_EQ(Consume(src.GetPixel(&pixel, 1, 1)), kRefused);
    EXPECT_EQ(src.GridsHandedOut(), 0);
    EXPECT_TRUE(src.TileCalls().empty());
    EXPECT_EQ(buffer, std::vector<uint8_t>(8 * 6, kUntouched));
    EXPECT_EQ(pixel.nColorSpace, static_cast<int32_t>(0xEEEEEEEE));
#else
    // This text holds no character special to a regular expression and needs no escaping.
    EXPECT_DEATH(Consume(src.GetData(buffer.data(), 8, TavroRect(0, 0, 8, 6))), "nColorSpace != kTavColorType_None");
    EXPECT_DEATH(Consume(src.GetPixel(&pixel, 1, 1)), "nColorSpace != kTavColorType_None");
#endif
}

// Eight bytes fit a pixel's data; nine cannot, and a success would hand back
// a pixel without its value. Refused in every build, before the lock.
TEST(DataAccessPixel, RefusesAByteCountPixelWiderThanThePixel) {
    // 8 is the last size accepted and 9 the first refused; 0xFFFF shows that a far larger count is
    // refused in the same way.
    for (const int32_t nBytes : {8, 9, 0xFFFF}) {
        FakeSource src(4, 4, kTavColorType_ByteCountFlag | nBytes, 2);
        TavroPixel pixel;
        std::memset(&pixel, 0xEE, sizeof(pixel));
        const Codes codes = Consume(src.GetPixel(&pixel, 1, 1));
        if (nBytes <= 8) {
            EXPECT_EQ(codes, (Codes{0, 0})) << nBytes;
            EXPECT_EQ(pixel.nColorSpace, kTavColorType_ByteCountFlag | nBytes);
        } else {
            EXPECT_EQ(codes, kRefused) << nBytes;
            EXPECT_TRUE(src.TileCalls().empty()) << nBytes;
            EXPECT_EQ(pixel.nColorSpace, static_cast<int32_t>(0xEEEEEEEE)) << nBytes;
        }
    }
}

} // namespace
