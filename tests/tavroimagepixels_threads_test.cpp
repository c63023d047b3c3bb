// Pixels written with SetData while other threads read other rows of the
// same tiles and press the store for memory, so that the written tiles are
// paged out and read back around each write: not one written pixel may be
// lost.
#include "store/tavroimage.h"
#include "support/imageaccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>
#include <vector>

using TavroTest::CImagePtr;
using TavroTest::CImageStore;

namespace {

// 4 KiB blocks of 8-bit pixels: tiles of 64 x 64.
constexpr int32_t kTileBytes = 4096;
constexpr int32_t kWidth = 4 * 64;
constexpr int32_t kHeight = 4 * 64;
constexpr auto kRunFor = std::chrono::milliseconds(1000);

// Pass p writes the even rows with these values; the odd rows keep theirs
// (pass -1) from the start.
uint8_t Value(int32_t x, int32_t y, int32_t nPass) { return static_cast<uint8_t>(x * 5 + y * 3 + nPass * 71 + 2); }

std::vector<uint8_t> Row(int32_t y, int32_t nPass) {
    std::vector<uint8_t> row(kWidth);
    for (int32_t x = 0; x < kWidth; ++x)
        row[static_cast<std::size_t>(x)] = Value(x, y, nPass);
    return row;
}

bool Failed(ITavroError* pError) {
    if (!pError)
        return false;
    pError->Release();
    return true;
}

// The rows of the whole image that differ from what was last written.
int32_t WrongRows(const CTavroImage& image, int32_t nPass) {
    std::vector<uint8_t> buffer(static_cast<std::size_t>(kWidth) * kHeight);
    if (Failed(image.GetImageData(buffer.data(), kWidth, TavroRect(0, 0, kWidth, kHeight))))
        return kHeight;
    int32_t nWrong = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        const std::vector<uint8_t> expected = Row(y, y % 2 == 0 ? nPass : -1);
        nWrong += !std::equal(expected.begin(), expected.end(), buffer.begin() + std::ptrdiff_t{y} * kWidth);
    }
    return nWrong;
}

TEST(ImagePixelsThreads, SetDataLosesNoWriteWhileOtherThreadsPageItsTilesOut) {
    // No budget of its own: the store keeps about as many tiles in memory
    // as are locked at once, so every unlocked tile is soon robbed.
    CImageStore store(kTileBytes, 0);
    CImagePtr pImage = store.NewImage(kWidth, kHeight, kTavColorType_8x1_0100);
    CImagePtr pOther = store.NewImage(kWidth, kHeight, kTavColorType_8x1_0100);
    for (int32_t y = 0; y < kHeight; ++y)
        ASSERT_EQ(pImage->SetData(Row(y, -1).data(), kWidth, TavroRect(0, y, kWidth, y + 1)), nullptr);

    std::atomic<bool> bStop{false};
    std::atomic<int32_t> nFailures{0};
    // Reads the odd rows, which nobody writes, through the same tiles.
    std::thread reader([&] {
        std::vector<uint8_t> row(kWidth);
        for (int32_t y = 1; !bStop.load(); y = (y + 2) % kHeight) {
            if (Failed(pImage->GetImageData(row.data(), kWidth, TavroRect(0, y, kWidth, y + 1))) ||
                row != Row(y, -1))
                ++nFailures;
        }
    });
    // Locks the tiles of another image in turn: each lock takes the memory
    // of the least recently used unlocked tile.
    std::thread presser([&] {
        const int32_t nTiles = pOther->TileCount();
        for (int32_t n = 0; !bStop.load(); n = (n + 1) % nTiles) {
            void* pData = nullptr;
            if (Failed(pOther->LockTile(&pData, n % 4, n / 4, nullptr)) || Failed(pOther->UnlockTile(n % 4, n / 4)))
                ++nFailures;
        }
    });

    // Each pass writes every even row once, then reads the whole image back:
    // a write lost in a pass shows at its end, as no later write repairs it.
    int32_t nWrongRows = 0;
    int32_t nPasses = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int32_t nPass = 0; nWrongRows == 0 && std::chrono::steady_clock::now() - start < kRunFor; ++nPass) {
        for (int32_t y = 0; y < kHeight; y += 2)
            if (Failed(pImage->SetData(Row(y, nPass).data(), kWidth, TavroRect(0, y, kWidth, y + 1))))
                ++nFailures;
        nWrongRows = WrongRows(*pImage, nPass);
        nPasses = nPass + 1;
    }
    bStop.store(true);
    reader.join();
    presser.join();

    EXPECT_EQ(nFailures.load(), 0);
    EXPECT_EQ(nWrongRows, 0) << "after pass " << nPasses - 1;
    EXPECT_GT(nPasses, 0);
}

// Packed pixels share the bytes of their tile: threads that write
// neighbouring pixels of one byte at the same time, each its own columns,
// must not undo each other's bits.
TEST(ImagePixelsThreads, NeighbouringPackedPixelsWrittenByFourThreadsKeepEveryWrite) {
    constexpr int kWriters = 4;
    constexpr int32_t kPackedWidth = 64;
    constexpr int32_t kPackedHeight = 8;
    constexpr int32_t kPasses = 60;
    for (int32_t nColorSpace : {kTavColorType_1x1_0001, kTavColorType_2x1_0100, kTavColorType_4x1_0100}) {
        SCOPED_TRACE(nColorSpace);
        CImageStore store(kTileBytes);
        CImagePtr pImage = store.NewImage(kPackedWidth, kPackedHeight, nColorSpace);
        const uint8_t nMask = static_cast<uint8_t>((1 << ITavroDataSource::GetBitsPerPixel(nColorSpace)) - 1);
        std::atomic<int32_t> nFailures{0};
        std::vector<std::thread> aryWriters;
        for (int k = 0; k < kWriters; ++k)
            aryWriters.emplace_back([&, k] {
                // Thread k owns the columns x with x % 4 == k, and writes
                // them by pixel and by one-pixel rectangle in turn.
                for (int32_t nPass = 0; nPass < kPasses; ++nPass)
                    for (int32_t y = 0; y < kPackedHeight; ++y)
                        for (int32_t x = k; x < kPackedWidth; x += kWriters) {
                            const uint8_t nValue = static_cast<uint8_t>((x + y + nPass) & nMask);
                            TavroPixel pixel{};
                            pixel.nColorSpace = nColorSpace;
                            pixel.aData[0] = nValue;
                            const bool fFailed = nPass % 2 == 0
                                                     ? Failed(pImage->SetPixel(pixel, x, y))
                                                     : Failed(pImage->SetData(&nValue, 1, TavroRect(x, y, x + 1, y + 1)));
                            uint8_t nRead = 0xEE;
                            if (fFailed || Failed(pImage->GetImageData(&nRead, 1, TavroRect(x, y, x + 1, y + 1))) ||
                                nRead != nValue)
                                ++nFailures;
                        }
            });
        for (std::thread& t : aryWriters)
            t.join();
        EXPECT_EQ(nFailures.load(), 0) << "a pixel read back otherwise than its own thread wrote it";
        std::vector<uint8_t> buffer(static_cast<std::size_t>(kPackedWidth) * kPackedHeight);
        ASSERT_FALSE(Failed(pImage->GetImageData(buffer.data(), kPackedWidth, TavroRect(0, 0, kPackedWidth, kPackedHeight))));
        for (int32_t y = 0; y < kPackedHeight; ++y)
            for (int32_t x = 0; x < kPackedWidth; ++x)
                EXPECT_EQ(buffer[static_cast<std::size_t>(y * kPackedWidth + x)], (x + y + kPasses - 1) & nMask) << x << "," << y;
    }
}

} // namespace
