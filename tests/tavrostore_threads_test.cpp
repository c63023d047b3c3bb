// Several threads lock, write and unlock tiles of shared images while the
// store keeps only a few tiles in memory, so tiles are paged out and read
// back under their feet. Every pixel is checked at the end.
#include "store/tavroimage.h"
#include "support/imageaccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using TavroTest::CImagePtr;
using TavroTest::CImageStore;

namespace {

constexpr int32_t kThreads = 4;
constexpr int32_t kRounds = 8;

// Each thread owns the pixel rows y with y % kThreads == its number, so
// threads share tiles (and hold the same tile locked at once) but never a
// byte.
uint8_t Value(int32_t nImage, int32_t x, int32_t y, int32_t nRound) {
    return static_cast<uint8_t>(x * 3 + y * 7 + nImage * 29 + nRound * 61 + 1);
}

struct Shared {
    std::vector<CTavroImage*> aryImages;
    int32_t nWidth;
    int32_t nHeight;
    int32_t nSide;
    std::atomic<int32_t> nFailures{0};
};

// Writes this thread's rows of one tile, whose block is pData.
void WriteOwnRows(int32_t nImage, const TavroRect& rTile, uint8_t* pData, int32_t nRowBytes,
                  int32_t nThread, int32_t nRound) {
    for (int32_t y = rTile.top; y < rTile.bottom; ++y) {
        if (y % kThreads != nThread)
            continue;
        for (int32_t x = rTile.left; x < rTile.right; ++x)
            pData[(y - rTile.top) * nRowBytes + (x - rTile.left)] = Value(nImage, x, y, nRound);
    }
}

// One round by tile positions, tiles taken in an order of the thread's own.
void RoundByTiles(Shared& shared, int32_t nThread, int32_t nRound) {
    const int32_t nCols = (shared.nWidth + shared.nSide - 1) / shared.nSide;
    const int32_t nRows = (shared.nHeight + shared.nSide - 1) / shared.nSide;
    const int32_t nTiles = nCols * nRows;
    for (int32_t n = 0; n < nTiles * 2; ++n) {
        const int32_t nImage = n % 2;
        // Even threads walk forward, odd ones backward, each from its own start.
        const int32_t nStep = nThread % 2 == 0 ? n / 2 : nTiles - 1 - n / 2;
        const int32_t nTile = (nStep + nThread * 5) % nTiles;
        CTavroImage& image = *shared.aryImages[static_cast<std::size_t>(nImage)];
        ITavroTile* pTile = nullptr;
        void* pData = nullptr;
        if (image.GetTile(&pTile, nTile % nCols, nTile / nCols) ||
            image.LockTile(&pData, nTile % nCols, nTile / nCols, nullptr)) {
            ++shared.nFailures;
            return;
        }
        TavroRect rTile(0, 0, 0, 0);
        pTile->GetRect(&rTile);
        WriteOwnRows(nImage, rTile, static_cast<uint8_t*>(pData), pTile->GetRowBytes(), nThread, nRound);
        pTile->SetModified(true);
        if (image.UnlockTile(nTile % nCols, nTile / nCols))
            ++shared.nFailures;
    }
}

// One round by a grid walk over each whole image.
void RoundByGrid(Shared& shared, int32_t nThread, int32_t nRound) {
    for (int32_t nImage = 0; nImage < 2; ++nImage) {
        CTavroImage& image = *shared.aryImages[static_cast<std::size_t>(nImage)];
        ITavroTileGrid* pGrid = nullptr;
        if (image.GetTileGrid(&pGrid, TavroRect(0, 0, shared.nWidth, shared.nHeight)) || !pGrid) {
            ++shared.nFailures;
            return;
        }
        for (int32_t i = 0; i < pGrid->GetRows(); ++i) {
            for (int32_t j = 0; j < pGrid->GetCols(); ++j) {
                ITavroTile* pTile = nullptr;
                void* pData = nullptr;
                TavroRect rTile(0, 0, 0, 0);
                TavroRect rUsed(0, 0, 0, 0);
                int32_t nRowBytes = 0;
                if (pGrid->GetTile(&pTile, j, i) ||
                    image.LockTileData(&pData, &rTile, &rUsed, &nRowBytes, *pGrid, j, i, nullptr)) {
                    ++shared.nFailures;
                    continue;
                }
                pTile->SetModified(true);
                WriteOwnRows(nImage, rTile, static_cast<uint8_t*>(pData), nRowBytes, nThread, nRound);
                if (image.UnlockTileData(*pGrid, j, i))
                    ++shared.nFailures;
            }
        }
        pGrid->Release();
    }
}

TEST(StoreThreads, SharedTilesWrittenUnderASmallBudgetKeepEveryPixel) {
    // 4 KiB blocks and no budget of its own: the store keeps about as many
    // tiles in memory as are locked at once.
    CImageStore store(4096, 0);
    Shared shared;
    shared.nWidth = 300;
    shared.nHeight = 200;
    CImagePtr pFirst = store.NewImage(shared.nWidth, shared.nHeight, kTavColorType_8x1_0100);
    CImagePtr pSecond = store.NewImage(shared.nWidth, shared.nHeight, kTavColorType_8x1_0100);
    shared.aryImages = {pFirst.get(), pSecond.get()};
    ASSERT_EQ(pFirst->GetTileSize(&shared.nSide), nullptr);
    ASSERT_EQ(shared.nSide, 64);

    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&shared, t] {
            for (int32_t nRound = 0; nRound < kRounds; ++nRound) {
                if ((nRound + t) % 2 == 0)
                    RoundByTiles(shared, t, nRound);
                else
                    RoundByGrid(shared, t, nRound);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(shared.nFailures.load(), 0);

    int32_t nInMemory = 0;
    for (CTavroImage* pImage : shared.aryImages)
        for (int32_t i = 0; i < pImage->TileCount(); ++i)
            nInMemory += CTavroImageTestAccess::Entry(*pImage, i)->InMemory();
    EXPECT_LT(nInMemory, 2 * pFirst->TileCount());

    std::vector<uint8_t> buffer(static_cast<std::size_t>(shared.nWidth) * shared.nHeight);
    for (int32_t nImage = 0; nImage < 2; ++nImage) {
        SCOPED_TRACE(nImage);
        ASSERT_EQ(shared.aryImages[static_cast<std::size_t>(nImage)]->GetImageData(
                      buffer.data(), shared.nWidth, TavroRect(0, 0, shared.nWidth, shared.nHeight)),
                  nullptr);
        int32_t nWrong = 0;
        for (int32_t y = 0; y < shared.nHeight; ++y)
            for (int32_t x = 0; x < shared.nWidth; ++x)
                nWrong += buffer[static_cast<std::size_t>(y) * shared.nWidth + x] != Value(nImage, x, y, kRounds - 1);
        EXPECT_EQ(nWrong, 0);
    }
}

} // namespace
