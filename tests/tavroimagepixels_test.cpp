// Writing pixels into images: one pixel for every colour type, rectangles
// from host buffers (packed types one byte a pixel, any stride), the data
// notification, walks that stop at an error, and offsets past 2^31.
#include "store/tavroimage.h"
#include "store/tavrotile.h"
#include "support/imageaccess.h"
#include "support/probes.h"
#include "support/scopedfilecalls.h"
#include "support/statusrecorder.h"
#include "support/storefixture.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

using TavroTest::CImagePtr;
using TavroTest::CImageStore;
using TavroTest::TakeRootCode;

namespace {

constexpr uint8_t kUntouched = 0xCD;
constexpr int32_t kRefused = kTavResult_InvalidArgument;

using Access = CTavroImageTestAccess;

int32_t TileSide(const CTavroImage& image) {
    int32_t nSide = 0;
    EXPECT_EQ(image.GetTileSize(&nSide), nullptr);
    return nSide;
}

int32_t BitsOf(const CTavroImage& image) {
    int32_t nColorSpace = 0;
    EXPECT_EQ(image.GetColorSpace(&nColorSpace), nullptr);
    return ITavroDataSource::GetBitsPerPixel(nColorSpace);
}

// The first nBytes of a tile's memory, read through a lock.
std::vector<uint8_t> TileBytes(CTavroImage& image, int32_t tx, int32_t ty, std::size_t nBytes) {
    void* pData = nullptr;
    EXPECT_EQ(image.LockTile(&pData, tx, ty, nullptr), nullptr);
    const auto* pBytes = static_cast<const uint8_t*>(pData);
    std::vector<uint8_t> bytes(pBytes, pBytes + nBytes);
    EXPECT_EQ(image.UnlockTile(tx, ty), nullptr);
    return bytes;
}

void SetTileBytes(CTavroImage& image, int32_t tx, int32_t ty, const std::vector<uint8_t>& bytes) {
    void* pData = nullptr;
    ASSERT_EQ(image.LockTile(&pData, tx, ty, nullptr), nullptr);
    std::memcpy(pData, bytes.data(), bytes.size());
    ASSERT_EQ(image.UnlockTile(tx, ty), nullptr);
}

TavroPixel PixelOf(int32_t nColorSpace, std::vector<uint8_t> data) {
    TavroPixel pixel;
    std::memset(&pixel, 0, sizeof(pixel));
    pixel.nColorSpace = nColorSpace;
    std::memcpy(pixel.aData, data.data(), std::min(data.size(), sizeof(pixel.aData)));
    return pixel;
}

// A pixel read into a record whose data bytes all start as 0xEE.
TavroPixel ReadPixel(const CTavroImage& image, int32_t x, int32_t y) {
    TavroPixel pixel;
    std::memset(&pixel, 0xEE, sizeof(pixel));
    EXPECT_EQ(image.GetPixel(&pixel, x, y), nullptr);
    return pixel;
}

// The whole image as host bytes.
std::vector<uint8_t> ReadAll(const CTavroImage& image) {
    const TavroSize size = TavroTest::SizeOf(image);
    int32_t nRowBytes = 0;
    std::vector<uint8_t> buffer(static_cast<std::size_t>(image.GetImageDataSize(size.cx, size.cy, &nRowBytes)));
    EXPECT_EQ(image.GetImageData(buffer.data(), nRowBytes, TavroRect(0, 0, size.cx, size.cy)), nullptr);
    return buffer;
}

// Counts the notifications it hears.
class CNotifyCounter : public ITavroDataDestination {
public:
    CNotifyCounter() = default;
    CNotifyCounter(const CNotifyCounter&) = delete;
    CNotifyCounter& operator=(const CNotifyCounter&) = delete;
    ITavroError* ReceiveNotification(const ITavroDataSource*, int32_t, void*) override {
        ++nReceived;
        return nullptr;
    }
    int32_t nReceived = 0;
};

uint8_t Noise(uint32_t& nState) {
    nState = nState * 1103515245u + 12345u;
    return static_cast<uint8_t>(nState >> 16);
}

// ---------------------------------------------------------------------------
// One pixel

struct PixelTypeCase {
    int32_t nColorSpace;
    int32_t nDataBytes; // data bytes that carry the pixel
};

// Several pixels of each type, neighbours among them (sharing a byte for
// packed types) and at tile edges, all written before any is read back.
TEST(ImageSetPixel, WhatIsWrittenReadsBackForEveryColourType) {
    const PixelTypeCase cases[] = {
        {kTavColorType_1x1_0001, 1},  {kTavColorType_1x1_0100, 1},  {kTavColorType_2x1_0100, 1},
        {kTavColorType_4x1_0100, 1},  {kTavColorType_8x1_0001, 1},  {kTavColorType_8x1_0100, 1},
        {kTavColorType_8x3_0201, 3},  {kTavColorType_8x3_0203, 3},  {kTavColorType_8x3_0204, 3},
        {kTavColorType_8x3_0206, 3},  {kTavColorType_8x4_0202, 4},  {kTavColorType_16x1_0001, 2},
        {kTavColorType_16x1_0401, 2}, {kTavColorType_16x1_0402, 2}, {kTavColorType_16x1_0403, 2},
        {kTavColorType_16x3_0201, 6}, {kTavColorType_16x3_0203, 6}, {kTavColorType_16x3_0204, 6},
        {kTavColorType_16x3_0205, 6},
    };
    for (const PixelTypeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << c.nColorSpace);
        CImageStore store(4096);
        CImagePtr pImage = store.NewImage(300, 200, c.nColorSpace);
        const int32_t nSide = TileSide(*pImage);
        const int32_t nMask = BitsOf(*pImage) < 8 ? (1 << BitsOf(*pImage)) - 1 : 0xFF;
        const std::vector<TavroPoint> points = {{0, 0},         {1, 0},         {2, 0},    {nSide - 1, nSide},
                                                {nSide, nSide}, {299, 199},     {298, 199}, {nSide + 3, 1}};
        const auto dataOf = [&](std::size_t i) {
            std::vector<uint8_t> data(8);
            for (std::size_t k = 0; k < data.size(); ++k)
                data[k] = static_cast<uint8_t>(0x35 + 29 * i + 53 * k);
            return data;
        };
        for (std::size_t i = 0; i < points.size(); ++i)
            ASSERT_EQ(pImage->SetPixel(PixelOf(c.nColorSpace, dataOf(i)), points[i].x, points[i].y), nullptr);
        for (std::size_t i = 0; i < points.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "pixel " << points[i].x << "," << points[i].y);
            const TavroPixel pixel = ReadPixel(*pImage, points[i].x, points[i].y);
            EXPECT_EQ(pixel.nColorSpace, c.nColorSpace);
            const std::vector<uint8_t> data = dataOf(i);
            for (int32_t k = 0; k < 8; ++k) {
                uint8_t nWant = 0xEE;
                if (k < c.nDataBytes)
                    nWant = static_cast<uint8_t>(data[static_cast<std::size_t>(k)] & (k == 0 ? nMask : 0xFF));
                else if (k == 3 && c.nColorSpace == kTavColorType_8x3_0206)
                    nWant = 0;
                EXPECT_EQ(pixel.aData[k], nWant) << "data byte " << k;
            }
        }
    }
}

// Bytes per pixel are not interpreted: the tile is still locked, marked
// modified and unlocked, and no byte changes.
TEST(ImageSetPixel, WholeByteCountTypesWriteNoByte) {
    CImageStore store(4096);
    const int32_t nColorSpace = kTavColorType_ByteCountFlag | 3;
    CImagePtr pImage = store.NewImage(50, 50, nColorSpace);
    ASSERT_EQ(pImage->SetPixel(PixelOf(nColorSpace, {1, 2, 3}), 2, 1), nullptr);
    CTavroTile* pTile = Access::Entry(*pImage, 0);
    ASSERT_NE(pTile, nullptr);
    EXPECT_TRUE(pTile->IsModified());
    EXPECT_FALSE(pTile->IsLocked());
    EXPECT_EQ(TileBytes(*pImage, 0, 0, 4096), std::vector<uint8_t>(4096, 0));
}

// Up to eight bytes fit the pixel's data; a wider pixel could not carry its
// value either way, so both directions refuse it in every build, before a
// tile is made.
TEST(ImageSetPixel, ByteCountPixelsWiderThanThePixelAreRefused) {
    for (const int32_t nBytes : {8, 9, 16, 4096}) {
        SCOPED_TRACE(nBytes);
        CImageStore store(65536);
        const int32_t nColorSpace = kTavColorType_ByteCountFlag | nBytes;
        CImagePtr pImage = store.NewImage(6, 5, nColorSpace);
        const int32_t nWant = nBytes <= 8 ? 0 : kRefused;
        EXPECT_EQ(TakeRootCode(pImage->SetPixel(PixelOf(nColorSpace, {1, 2, 3}), 2, 1)), nWant);
        TavroPixel pixel;
        std::memset(&pixel, 0xEE, sizeof(pixel));
        EXPECT_EQ(TakeRootCode(pImage->GetPixel(&pixel, 2, 1)), nWant);
        if (nWant == kRefused) {
            EXPECT_EQ(Access::Entry(*pImage, 0), nullptr);
            EXPECT_EQ(pixel.nColorSpace, static_cast<int32_t>(0xEEEEEEEE));
        } else {
            EXPECT_EQ(pixel.nColorSpace, nColorSpace);
        }
    }
}

// An image that has a size but no colour type has no tiles to read or
// write: a release build refuses each pixel operation instead of answering
// success with nothing done.
TEST(ImagePixels, AnImageWithoutColourTypeRefusesReadsAndWrites) {
    CImageStore store(4096);
    CImagePtr pImage = store.NewImage();
    ASSERT_EQ(pImage->SetSize(20, 10), nullptr);
    std::vector<uint8_t> buffer(64 * 10, kUntouched);
    const TavroRect r(0, 0, 20, 10);
    TavroPixel pixel;
    std::memset(&pixel, 0xEE, sizeof(pixel));
#ifdef NDEBUG
    CNotifyCounter counter;
    ASSERT_EQ(TavroDataConnect(pImage.get(), &counter), nullptr);
    EXPECT_EQ(TakeRootCode(pImage->SetData(buffer.data(), 64, r)), kRefused);
    EXPECT_EQ(TakeRootCode(pImage->SetData(buffer.data(), 64, false, 0.0, r)), kRefused);
    EXPECT_EQ(TakeRootCode(pImage->GetData(buffer.data(), 64, r)), kRefused);
    EXPECT_EQ(TakeRootCode(pImage->GetImageData(buffer.data(), 64, r)), kRefused);
    EXPECT_EQ(TakeRootCode(pImage->SetPixel(PixelOf(kTavColorType_None, {1}), 1, 1)), kRefused);
    EXPECT_EQ(TakeRootCode(pImage->GetPixel(&pixel, 1, 1)), kRefused);
    EXPECT_EQ(buffer, std::vector<uint8_t>(64 * 10, kUntouched));
    EXPECT_EQ(pixel.nColorSpace, static_cast<int32_t>(0xEEEEEEEE));
    EXPECT_EQ(counter.nReceived, 0);
    ASSERT_EQ(TavroDataDisconnect(pImage.get(), &counter), nullptr);
#else
    EXPECT_DEATH(pImage->SetData(buffer.data(), 64, r), "m_nColorSpace != kTavColorType_None");
    EXPECT_DEATH(pImage->GetData(buffer.data(), 64, r), "nColorSpace != kTavColorType_None");
    EXPECT_DEATH(pImage->SetPixel(PixelOf(kTavColorType_None, {1}), 1, 1), "m_nColorSpace != kTavColorType_None");
    EXPECT_DEATH(pImage->GetPixel(&pixel, 1, 1), "m_nColorSpace != kTavColorType_None");
#endif
}

struct BitPositionCase {
    int32_t nColorSpace;
    uint8_t nBefore;
    int32_t x;
    uint8_t nValue;
    uint8_t nAfter;
};

TEST(ImageSetPixel, PackedPixelsChangeOnlyTheirOwnBits) {
    const BitPositionCase cases[] = {
        {kTavColorType_1x1_0001, 0x00, 0, 1, 0x80},
        {kTavColorType_1x1_0100, 0x00, 7, 1, 0x01},
        {kTavColorType_1x1_0001, 0xFF, 3, 0, 0xEF},
        {kTavColorType_2x1_0100, 0xFF, 2, 0, 0xF3},
        {kTavColorType_4x1_0100, 0xA5, 1, 0xC, 0xAC},
        {kTavColorType_4x1_0100, 0xA5, 0, 0xF3, 0x35}, // only the low bits count
    };
    for (const BitPositionCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << c.nColorSpace << " pixel " << c.x);
        CImageStore store(4096);
        CImagePtr pImage = store.NewImage(40, 4, c.nColorSpace);
        SetTileBytes(*pImage, 0, 0, {c.nBefore, 0x5A});
        ASSERT_EQ(pImage->SetPixel(PixelOf(c.nColorSpace, {c.nValue}), c.x, 0), nullptr);
        EXPECT_EQ(TileBytes(*pImage, 0, 0, 2), (std::vector<uint8_t>{c.nAfter, 0x5A}));
    }
}

TEST(ImageSetPixel, ThreeBytesOfAWordKeepTheFourth) {
    CImageStore store(4096);
    CImagePtr pImage = store.NewImage(10, 2, kTavColorType_8x3_0206);
    SetTileBytes(*pImage, 0, 0, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
    ASSERT_EQ(pImage->SetPixel(PixelOf(kTavColorType_8x3_0206, {0xA1, 0xA2, 0xA3, 0xA4}), 1, 0), nullptr);
    EXPECT_EQ(TileBytes(*pImage, 0, 0, 8), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0xA1, 0xA2, 0xA3, 0x77, 0x88}));
    const TavroPixel pixel = ReadPixel(*pImage, 1, 0);
    EXPECT_EQ(std::vector<uint8_t>(pixel.aData, pixel.aData + 5), (std::vector<uint8_t>{0xA1, 0xA2, 0xA3, 0, 0xEE}));
}

TEST(ImageSetPixel, FourComponentsKeepTheirOrderEverywhere) {
    CImageStore store(4096);
    CImagePtr pImage = store.NewImage(40, 40, kTavColorType_8x4_0202);
    ASSERT_EQ(pImage->SetPixel(PixelOf(kTavColorType_8x4_0202, {0x10, 0x20, 0x30, 0x40}), 35, 33), nullptr);
    const TavroPixel pixel = ReadPixel(*pImage, 35, 33);
    EXPECT_EQ(std::vector<uint8_t>(pixel.aData, pixel.aData + 5), (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40, 0xEE}));
    std::vector<uint8_t> buffer(3 * 4, kUntouched);
    ASSERT_EQ(pImage->GetImageData(buffer.data(), 3 * 4, TavroRect(34, 33, 37, 34)), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 4, buffer.begin() + 8),
              (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40}));
}

// ---------------------------------------------------------------------------
// Rectangles

// The host buffer's bytes past each row are neither read by SetData nor
// written by GetData, whatever the stride.
TEST(ImageSetData, StridesLargerThanTheRowAreHonouredBothWays) {
    for (int32_t nColorSpace : {kTavColorType_1x1_0001, kTavColorType_4x1_0100, kTavColorType_8x1_0100,
                                kTavColorType_8x3_0201, kTavColorType_16x3_0204}) {
        SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << nColorSpace);
        CImageStore store(4096);
        CImagePtr pImage = store.NewImage(220, 150, nColorSpace);
        const int32_t nBits = BitsOf(*pImage);
        const int32_t nBpp = (nBits + 7) / 8;
        const uint8_t nMask = nBits < 8 ? static_cast<uint8_t>((1 << nBits) - 1) : 0xFF;
        const TavroRect r(3, 5, 211, 149);
        const int32_t nWidth = r.right - r.left;
        const int32_t nHeight = r.bottom - r.top;
        const int32_t nStride = nWidth * nBpp + 7;
        uint32_t nState = 99;
        std::vector<uint8_t> src(static_cast<std::size_t>(nStride) * nHeight);
        for (uint8_t& b : src)
            b = Noise(nState);
        ASSERT_EQ(pImage->SetData(src.data(), nStride, r), nullptr);

        std::vector<uint8_t> dst(src.size(), kUntouched);
        ASSERT_EQ(pImage->GetData(dst.data(), nStride, r), nullptr);
        int32_t nWrong = 0;
        for (int32_t y = 0; y < nHeight; ++y)
            for (int32_t k = 0; k < nStride; ++k) {
                const std::size_t i = static_cast<std::size_t>(y) * nStride + k;
                nWrong += dst[i] != (k < nWidth * nBpp ? src[i] & nMask : kUntouched);
            }
        EXPECT_EQ(nWrong, 0);
        // The pixels around the rectangle were never written.
        EXPECT_EQ(ReadPixel(*pImage, 2, 5).aData[0], 0);
        EXPECT_EQ(ReadPixel(*pImage, 211, 148).aData[0], 0);
        EXPECT_EQ(ReadPixel(*pImage, 3, 4).aData[0], 0);
    }
}

// Every column span over a few row spans, so that every start and end
// within a byte and across tiles occurs: each write changes exactly its
// pixels, packing the low bits of each host byte, and the image reads back
// exactly as a flat model of it says.
TEST(ImageSetData, PackedPixelsRoundTripForEveryRectangle) {
    struct RowSpan {
        int32_t nTop;
        int32_t nBottom;
    };
    for (int32_t nColorSpace : {kTavColorType_1x1_0100, kTavColorType_2x1_0100, kTavColorType_4x1_0100}) {
        SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << nColorSpace);
        // 64-byte blocks: tiles 16 pixels wide (8 for 4 bits), rows of
        // 2 to 4 bytes.
        CImageStore store(64);
        constexpr int32_t nWidth = 37;
        constexpr int32_t nHeight = 20;
        CImagePtr pImage = store.NewImage(nWidth, nHeight, nColorSpace);
        const int32_t nSide = TileSide(*pImage);
        ASSERT_LT(nSide, nHeight);
        const uint8_t nMask = static_cast<uint8_t>((1 << BitsOf(*pImage)) - 1);
        std::vector<uint8_t> model(static_cast<std::size_t>(nWidth) * nHeight, 0);
        uint32_t nState = 7;
        for (const RowSpan& rows : {RowSpan{0, 1}, RowSpan{nSide - 1, nSide + 1}, RowSpan{3, nHeight}}) {
            for (int32_t l = 0; l < nWidth; ++l) {
                for (int32_t r = l + 1; r <= nWidth; ++r) {
                    const int32_t nStride = r - l;
                    std::vector<uint8_t> src(static_cast<std::size_t>(nStride) * (rows.nBottom - rows.nTop));
                    for (uint8_t& b : src)
                        b = Noise(nState);
                    ASSERT_EQ(pImage->SetData(src.data(), nStride, TavroRect(l, rows.nTop, r, rows.nBottom)),
                              nullptr);
                    for (int32_t y = rows.nTop; y < rows.nBottom; ++y)
                        for (int32_t x = l; x < r; ++x)
                            model[static_cast<std::size_t>(y) * nWidth + x] =
                                src[static_cast<std::size_t>(y - rows.nTop) * nStride + (x - l)] & nMask;
                    ASSERT_EQ(ReadAll(*pImage), model) << "after columns " << l << " to " << r << ", rows "
                                                       << rows.nTop << " to " << rows.nBottom;
                }
            }
        }
    }
}

// The buffer may be far larger than 2^31 bytes: 300 rows 2^24 bytes apart,
// so that rows of one band already lie past 2^31, at the far corner of an
// image of 2.5 * 10^9 pixels. Only the pages that hold pixels are touched.
TEST(ImageSetData, OffsetsPastTwoToTheThirtyOneReachTheirPixels) {
    constexpr int32_t nSize = 50000;
    constexpr int32_t nRows = 300;
    constexpr int32_t nStride = 1 << 24;
    const TavroRect r(nSize - 10, nSize - nRows, nSize, nSize);
    const std::size_t nSpan = static_cast<std::size_t>(nStride) * nRows;
    void* pMap = mmap(nullptr, nSpan, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (pMap == MAP_FAILED)
        GTEST_SKIP() << "no address space for a 5 GB buffer";
    auto* pBuffer = static_cast<uint8_t*>(pMap);
    const auto byteAt = [](std::size_t nRow, int32_t x) { return static_cast<uint8_t>(nRow * 7 + x * 13 + 1); };

    CImageStore store;
    CImagePtr pImage = store.NewImage(nSize, nSize, kTavColorType_8x1_0100, 1);
    for (std::size_t y = 0; y < nRows; ++y)
        for (int32_t x = 0; x < 10; ++x)
            pBuffer[y * nStride + static_cast<std::size_t>(x)] = byteAt(y, x);
    ASSERT_EQ(pImage->SetData(pBuffer, nStride, r), nullptr);
    EXPECT_EQ(ReadPixel(*pImage, nSize - 1, nSize - 1).aData[0], byteAt(nRows - 1, 9));
    EXPECT_EQ(ReadPixel(*pImage, nSize - 10, nSize - nRows).aData[0], byteAt(0, 0));
    EXPECT_EQ(ReadPixel(*pImage, nSize - 4, nSize - 200).aData[0], byteAt(nRows - 200, 6));

    for (std::size_t y = 0; y < nRows; ++y)
        std::memset(pBuffer + y * nStride, 0, 10);
    ASSERT_EQ(pImage->GetData(pBuffer, nStride, r), nullptr);
    int32_t nWrong = 0;
    for (std::size_t y = 0; y < nRows; ++y)
        for (int32_t x = 0; x < 10; ++x)
            nWrong += pBuffer[y * nStride + static_cast<std::size_t>(x)] != byteAt(y, x);
    EXPECT_EQ(nWrong, 0);
    munmap(pMap, nSpan);
}

struct SetDataMisuseCase {
    const char* pszName;
    bool fNullBuffer;
    int32_t nStride;
    TavroRect r;
    const char* pszText;
};

// A debug build stops at the broken precondition; a release build refuses
// the call before any tile is made or written.
TEST(ImageSetData, MisuseIsCaughtBeforeAnyTile) {
    const SetDataMisuseCase cases[] = {
        {"NullBuffer", true, 40, {0, 0, 40, 30}, "pSrc"},
        {"LeftOutside", false, 40, {-1, 0, 4, 4}, "r.left >= 0"},
        {"TopOutside", false, 40, {0, -2, 4, 4}, "r.top >= 0"},
        {"RightOutside", false, 40, {0, 0, 41, 4}, "r.right <= m_nWidth"},
        {"BottomOutside", false, 40, {0, 0, 4, 31}, "r.bottom <= m_nHeight"},
        // One byte a pixel, not the packed tile row's bits.
        {"StrideTooSmall", false, 39, {0, 0, 40, 30}, "nSrcRowBytes >= nWidth \\* nBytesPerPixel"},
    };
    CImageStore store(4096);
    CImagePtr pImage = store.NewImage(40, 30, kTavColorType_1x1_0001);
    std::vector<uint8_t> buffer(64 * 32, 1);
    for (const SetDataMisuseCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        const void* pSrc = c.fNullBuffer ? nullptr : buffer.data();
#ifdef NDEBUG
        EXPECT_EQ(TakeRootCode(pImage->SetData(pSrc, c.nStride, c.r)), kRefused);
        EXPECT_EQ(Access::Entry(*pImage, 0), nullptr);
#else
        EXPECT_DEATH(pImage->SetData(pSrc, c.nStride, c.r), c.pszText);
#endif
    }
}

struct StrideCase {
    int32_t nColorSpace;
    int32_t nBytesPerPixel;
};

// The stride is counted in bytes: a row of several bytes a pixel needs
// width x bytes, and a stride of one byte less is refused before any tile
// is made, however many pixels it would hold.
TEST(ImageSetData, TheStrideIsCheckedInBytesOfTheColourType) {
    const StrideCase cases[] = {
        {kTavColorType_16x1_0401, 2},         {kTavColorType_8x3_0201, 3}, {kTavColorType_8x4_0202, 4},
        {kTavColorType_16x3_0203, 6},         {kTavColorType_ByteCountFlag | 5, 5},
    };
    constexpr int32_t nWidth = 40;
    constexpr int32_t nHeight = 30;
    const TavroRect r(0, 0, nWidth, nHeight);
    for (const StrideCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "0x" << std::hex << c.nColorSpace);
        CImageStore store(4096);
        CImagePtr pImage = store.NewImage(nWidth, nHeight, c.nColorSpace);
        const int32_t nRowBytes = nWidth * c.nBytesPerPixel;
        std::vector<uint8_t> buffer(static_cast<std::size_t>(nRowBytes) * nHeight, 0x5A);
#ifdef NDEBUG
        EXPECT_EQ(TakeRootCode(pImage->SetData(buffer.data(), nRowBytes - 1, r)), kRefused);
        for (int32_t i = 0; i < pImage->TileCount(); ++i)
            EXPECT_EQ(Access::Entry(*pImage, i), nullptr);
#else
        EXPECT_DEATH(pImage->SetData(buffer.data(), nRowBytes - 1, r), "nSrcRowBytes >= nWidth \\* nBytesPerPixel");
#endif
        EXPECT_EQ(pImage->SetData(buffer.data(), nRowBytes, r), nullptr);
        EXPECT_EQ(ReadAll(*pImage), buffer);
    }
}

// A buffer sized from a count cut to 32 bits would be overrun by GetData:
// the image answers 0 for a size that does not fit, as the default does.
TEST(ImageGetData, SizesPast32BitsAreZero) {
    CImageStore store;
    CImagePtr pImage = store.NewImage(65536, 65537, kTavColorType_8x1_0100);
    int32_t nRowBytes = -1;
    EXPECT_EQ(pImage->GetDataSize(65536, 65537, &nRowBytes), 0);
    EXPECT_EQ(nRowBytes, 0);
    nRowBytes = -1;
    EXPECT_EQ(pImage->GetImageDataSize(65536, 65537, &nRowBytes), 0);
    EXPECT_EQ(nRowBytes, 0);
    EXPECT_EQ(pImage->GetImageDataSize(65536, 32767, &nRowBytes), 65536 * 32767);
    EXPECT_EQ(nRowBytes, 65536);
}

TEST(ImageSetPixel, PositionsOutsideTheImageAreCaught) {
    struct Case {
        int32_t x;
        int32_t y;
        const char* pszText;
    };
    CImageStore store(4096);
    CImagePtr pImage = store.NewImage(40, 30, kTavColorType_8x1_0100);
    for (const Case& c : {Case{-1, 0, "x >= 0"}, Case{0, -1, "y >= 0"}, Case{40, 0, "x < m_nWidth"},
                          Case{0, 30, "y < m_nHeight"}}) {
        SCOPED_TRACE(c.pszText);
#ifdef NDEBUG
        EXPECT_EQ(TakeRootCode(pImage->SetPixel(PixelOf(kTavColorType_8x1_0100, {1}), c.x, c.y)), kRefused);
        EXPECT_EQ(Access::Entry(*pImage, 0), nullptr);
#else
        EXPECT_DEATH(pImage->SetPixel(PixelOf(kTavColorType_8x1_0100, {1}), c.x, c.y), c.pszText);
#endif
    }
}

// With every page-file write failing from the third on, the write stops at
// the first tile whose lock cannot find memory. The tiles before it keep
// their new pixels and reach the page file later; the one whose lock failed
// stays marked modified; nothing is announced.
TEST(ImageSetData, AWalkStoppedByAPageOutFailureKeepsWhatItWrote) {
    // A budget of one 4 KiB block: every tile after the first pages out
    // the one before it. Eight tiles of 64 x 64 in one row.
    CImageStore store(4096, 0);
    TavroTest::CCurrentRegistry registry;
    TavroTest::CProbeLog log;
    TavroTest::CProbeDestination dst(log, "Dst");
    constexpr int32_t nWidth = 8 * 64;
    constexpr int32_t nHeight = 64;
    CImagePtr pImage = store.NewImage(nWidth, nHeight, kTavColorType_8x1_0100);
    ASSERT_EQ(TavroDataConnect(pImage.get(), &dst), nullptr);
    log.Take();

    std::vector<uint8_t> src(static_cast<std::size_t>(nWidth) * nHeight);
    for (std::size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<uint8_t>(i % 251 + 1);
    {
        TavroTest::CScopedFileCalls calls;
        calls.Fail(TavroTest::eFileCall::Pwrite, 3, EIO, TavroTest::CScopedFileCalls::kEvery);
        EXPECT_NE(TakeRootCode(pImage->SetData(src.data(), nWidth, TavroRect(0, 0, nWidth, nHeight))), 0);
    }
    EXPECT_EQ(log.Take(), (std::vector<std::string>{}));
    std::vector<bool> aryModified;
    for (int32_t tx = 0; tx < 8; ++tx)
        aryModified.push_back(Access::Entry(*pImage, tx) && Access::Entry(*pImage, tx)->IsModified());

    // Each tile holds either all of its new pixels or none, the written ones
    // first in walk order.
    const std::vector<uint8_t> back = ReadAll(*pImage);
    int32_t nWritten = 0;
    for (int32_t tx = 0; tx < 8; ++tx) {
        int32_t nNew = 0;
        for (int32_t y = 0; y < nHeight; ++y)
            for (int32_t x = tx * 64; x < (tx + 1) * 64; ++x) {
                const std::size_t i = static_cast<std::size_t>(y) * nWidth + x;
                nNew += back[i] == src[i];
                ASSERT_TRUE(back[i] == src[i] || back[i] == 0) << "pixel " << x << "," << y;
            }
        ASSERT_TRUE(nNew == 0 || nNew == 64 * 64) << "tile " << tx;
        if (nNew) {
            ASSERT_EQ(nWritten, tx) << "tiles written out of order";
            ++nWritten;
        }
    }
    ASSERT_GE(nWritten, 2);
    ASSERT_LT(nWritten, 8);
    // The last tile written could not be paged out; the next one's lock
    // failed, so nothing was written into it and it is not marked (tiles are
    // marked only while locked).
    EXPECT_TRUE(aryModified[static_cast<std::size_t>(nWritten - 1)]);
    EXPECT_FALSE(aryModified[static_cast<std::size_t>(nWritten)]);
    // Read again: every tile has been paged out and back in since.
    EXPECT_EQ(ReadAll(*pImage), back);
}

// ---------------------------------------------------------------------------
// The data notification

class ImageDataNotify : public TavroTest::CRegistryTest {
protected:
    void SetUp() override {
        m_pImage = m_Store.NewImage(300, 200, kTavColorType_8x3_0201);
        m_Log.Name(static_cast<ITavroDataSource*>(m_pImage.get()), "Img");
        m_Dst.onReceive = [this](const ITavroDataSource* pSrc, int32_t nNotification, void* pData) -> ITavroError* {
            m_aryData.push_back(pData);
            // What was written is there to read when the news arrives.
            if (nNotification == kTavNotify_DataChanged && pData) {
                const TavroRect& r = *static_cast<const TavroRect*>(pData);
                m_aryRects.push_back(r);
                TavroPixel pixel{};
                EXPECT_EQ(pSrc->GetPixel(&pixel, r.right - 1, r.bottom - 1), nullptr);
                m_aryLastPixel.push_back(pixel.aData[0]);
            }
            return m_nAnswer ? TavroTest::RaiseCode(m_nAnswer) : nullptr;
        };
        Link(m_pImage.get(), &m_Dst);
    }
    void TearDown() override { m_pImage.reset(); }

    CImageStore m_Store{4096};
    CImagePtr m_pImage;
    TavroTest::CProbeDestination m_Dst{m_Log, "Dst"};
    std::vector<void*> m_aryData;
    std::vector<TavroRect> m_aryRects;
    std::vector<uint8_t> m_aryLastPixel;
    int32_t m_nAnswer = 0;
};

TEST_F(ImageDataNotify, BothFormsAnnounceTheCallersRectangleAfterTheWholeWrite) {
    std::vector<uint8_t> src(static_cast<std::size_t>(290) * 3 * 150, 0x42);
    const TavroRect r(10, 40, 300, 190);
    ASSERT_EQ(m_pImage->SetData(src.data(), 290 * 3, r), nullptr);
    ASSERT_EQ(m_pImage->SetData(src.data(), 290 * 3, true, 90, r), nullptr);
    EXPECT_EQ(Log(), (std::vector<std::string>{"Dst.Receive(Img,0)", "Dst.Receive(Img,0)"}));
    // The caller's own rectangle, by its address.
    EXPECT_EQ(m_aryData, (std::vector<void*>{const_cast<TavroRect*>(&r), const_cast<TavroRect*>(&r)}));
    EXPECT_EQ(m_aryRects, (std::vector<TavroRect>{r, r}));
    EXPECT_EQ(m_aryLastPixel, (std::vector<uint8_t>{0x42, 0x42}));
}

// Nothing to announce: a single pixel, an empty rectangle (nothing touched,
// whatever the buffer and stride), a new discard mode.
TEST_F(ImageDataNotify, APixelAnEmptyRectangleAndTheDiscardModeSendNothing) {
    ASSERT_EQ(m_pImage->SetPixel(PixelOf(kTavColorType_8x3_0201, {1, 2, 3}), 299, 199), nullptr);
    for (const TavroRect& r : {TavroRect(5, 2, 5, 6), TavroRect(1, 3, 8, 3), TavroRect(6, 0, 2, 4),
                               TavroRect(0, 5, 4, 1), TavroRect(INT32_MAX, 0, INT32_MIN, 4)}) {
        EXPECT_EQ(m_pImage->SetData(nullptr, 0, r), nullptr);
        EXPECT_EQ(m_pImage->SetData(nullptr, -1, false, 0, r), nullptr);
    }
    ASSERT_EQ(m_pImage->SetDiscardMode(2), nullptr);
    EXPECT_EQ(Log(), (std::vector<std::string>{}));
    for (int32_t i = 0; i + 1 < m_pImage->TileCount(); ++i)
        EXPECT_EQ(Access::Entry(*m_pImage, i), nullptr) << "tile " << i;
}

TEST_F(ImageDataNotify, ADestinationsErrorIsTheResultAndThePixelsStay) {
    m_nAnswer = kTavResult_InvalidCacheRequest;
    std::vector<uint8_t> src(3 * 4, 0x77);
    EXPECT_EQ(TakeRootCode(m_pImage->SetData(src.data(), 3 * 2, TavroRect(150, 150, 152, 152))),
              kTavResult_InvalidCacheRequest);
    EXPECT_EQ(m_aryRects.size(), 1u);
    EXPECT_EQ(ReadPixel(*m_pImage, 150, 150).aData[2], 0x77);
    EXPECT_EQ(ReadPixel(*m_pImage, 151, 151).aData[0], 0x77);
}

// The image reads a pixel in one hold of the manager's lock instead of
// running the default read of every source: the same reads, in two stores
// alike, must give the same pixels and the same tile events (tiles made,
// loaded, paged out, read back, locked and unlocked, in order).
TEST(ImagePixelRead, MatchesTheDefaultReadEventForEvent) {
    struct CRun {
        std::vector<std::pair<int32_t, int32_t>> aryEvents; // event, its number argument
        std::vector<uint8_t> aryValues;
    };
    const auto fnRun = [](bool bDefault) {
        TavroTest::CTestStore store(1, 65536);
        CTavroImage* pImage = store.NewImage(600, 600);
        EXPECT_EQ(store.Mgr().SetAdjustment(store.Mgr().MaxAdjustment()), nullptr); // two blocks
        for (int32_t x : {0, 300, 599})
            EXPECT_EQ(pImage->SetPixel(PixelOf(kTavColorType_8x1_0100, {static_cast<uint8_t>(x / 3 + 1)}), x, 5),
                      nullptr);
        store.Status().Take();
        CRun run;
        // Resident, paged out and read back, never made, made but discarded.
        for (auto [x, y] : {std::pair{599, 5}, {0, 5}, {300, 5}, {0, 400}, {599, 5}, {0, 5}}) {
            TavroPixel pixel = PixelOf(0, {0});
            ITavroError* pError =
                bDefault ? pImage->ITavroDataSource::GetPixel(&pixel, x, y) : pImage->GetPixel(&pixel, x, y);
            EXPECT_EQ(pError, nullptr);
            EXPECT_EQ(pixel.nColorSpace, kTavColorType_8x1_0100);
            run.aryValues.push_back(pixel.aData[0]);
        }
        for (const TavroTest::CStatusEvent& e : store.Status().Take())
            run.aryEvents.emplace_back(e.nEvent, e.nParam);
        return run;
    };
    const CRun own = fnRun(false);
    const CRun byDefault = fnRun(true);
    EXPECT_EQ(own.aryValues, (std::vector<uint8_t>{200, 1, 101, 0, 200, 1}));
    EXPECT_EQ(own.aryValues, byDefault.aryValues);
    EXPECT_EQ(own.aryEvents, byDefault.aryEvents);
    EXPECT_GT(own.aryEvents.size(), 12u); // the reads did page tiles out and in
}

} // namespace
