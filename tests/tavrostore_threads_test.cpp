// Several threads lock, write and unlock tiles of shared images, write rows
// through SetData and read pixels back with GetPixel, while the store keeps
// only a few tiles in memory, so tiles are paged out and read back under
// their feet. Every pixel is checked at the end, and so is that the store
// really paged.
#include "store/tavroimage.h"
#include "support/imageaccess.h"
#include "support/storeaccess.h"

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
    std::atomic<int32_t> nWrongPixels{0};
    std::atomic<int32_t> nOnDisk{0};
};

bool Failed(ITavroError* pError) {
    if (!pError)
        return false;
    pError->Release();
    return true;
}

// Counts the tiles written to and read back from the page files. Called
// under the manager's lock from every thread.
class CPagingCount final : public ITavroStatusUser {
public:
    ITavroError* Notify(ITavroStatus*, int32_t nEvent, void*, void*, int32_t) override {
        if (nEvent == kTavStatus_TileAppended || nEvent == kTavStatus_TileWrittenToFreeSlot ||
            nEvent == kTavStatus_TileRewritten)
            ++m_nPagedOut;
        else if (nEvent == kTavStatus_TileRead)
            ++m_nReadBack;
        return nullptr;
    }
    int32_t PagedOut() const { return m_nPagedOut.load(); }
    int32_t ReadBack() const { return m_nReadBack.load(); }

private:
    std::atomic<int32_t> m_nPagedOut{0};
    std::atomic<int32_t> m_nReadBack{0};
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
        // A tile of a paged image stays with it, so the pointer stays good;
        // its slot is read under the manager's lock.
        shared.nOnDisk += pTile->IsOnDisk();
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

// One round through SetData: each of this thread's rows, whole, in turn.
void RoundBySetData(Shared& shared, int32_t nThread, int32_t nRound) {
    std::vector<uint8_t> row(static_cast<std::size_t>(shared.nWidth));
    for (int32_t nImage = 0; nImage < 2; ++nImage) {
        CTavroImage& image = *shared.aryImages[static_cast<std::size_t>(nImage)];
        for (int32_t y = nThread; y < shared.nHeight; y += kThreads) {
            for (int32_t x = 0; x < shared.nWidth; ++x)
                row[static_cast<std::size_t>(x)] = Value(nImage, x, y, nRound);
            if (Failed(image.SetData(row.data(), shared.nWidth, TavroRect(0, y, shared.nWidth, y + 1))))
                ++shared.nFailures;
        }
    }
}

// After a round: one pixel of this thread's in every tile reads back through
// GetPixel as the round wrote it (no other thread writes that row).
void CheckOwnPixels(Shared& shared, int32_t nThread, int32_t nRound) {
    for (int32_t nImage = 0; nImage < 2; ++nImage) {
        CTavroImage& image = *shared.aryImages[static_cast<std::size_t>(nImage)];
        for (int32_t top = 0; top < shared.nHeight; top += shared.nSide) {
            const int32_t y = top + (nThread - top % kThreads + kThreads) % kThreads;
            for (int32_t left = 0; left < shared.nWidth; left += shared.nSide) {
                const int32_t x = left + (nThread * 13 + nRound) % std::min(shared.nSide, shared.nWidth - left);
                TavroPixel pixel{};
                if (Failed(image.GetPixel(&pixel, x, y)))
                    ++shared.nFailures;
                else if (pixel.aData[0] != Value(nImage, x, y, nRound))
                    ++shared.nWrongPixels;
            }
        }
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
    CPagingCount paging;
    ASSERT_EQ(store.Manager().SetStatusUser(&paging), nullptr);

    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&shared, t] {
            for (int32_t nRound = 0; nRound < kRounds; ++nRound) {
                switch ((nRound + t) % 3) {
                case 0:
                    RoundByTiles(shared, t, nRound);
                    break;
                case 1:
                    RoundByGrid(shared, t, nRound);
                    break;
                default:
                    RoundBySetData(shared, t, nRound);
                    break;
                }
                CheckOwnPixels(shared, t, nRound);
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(store.Manager().SetStatusUser(nullptr), nullptr);
    EXPECT_EQ(shared.nFailures.load(), 0);
    EXPECT_EQ(shared.nWrongPixels.load(), 0);

    // The store paged: the budget grew only as far as tiles were locked at
    // once (each thread locks one tile at a time), every tile that is not
    // in memory now has been written out, and tiles came back from disk.
    const int32_t nTiles = 2 * pFirst->TileCount();
    int32_t nInMemory = 0;
    int32_t nElsewhere = 0;
    for (CTavroImage* pImage : shared.aryImages) {
        for (int32_t i = 0; i < pImage->TileCount(); ++i) {
            CTavroTile* pTile = CTavroImageTestAccess::Entry(*pImage, i);
            nInMemory += pTile->InMemory();
            nElsewhere += !pTile->InMemory() && !pTile->IsOnDisk();
        }
    }
    EXPECT_LE(CTavroStoreTestAccess::MaxTiles(store.Manager()), kThreads + 1);
    EXPECT_LT(nInMemory, nTiles);
    EXPECT_EQ(nElsewhere, 0);
    EXPECT_GE(paging.PagedOut(), nTiles - nInMemory);
    EXPECT_GE(paging.ReadBack(), nTiles);
    EXPECT_GT(shared.nOnDisk.load(), 0);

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
