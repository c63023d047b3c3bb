// The single-pixel read of a resident tile makes the net effect of a lock and
// an unlock within one hold. Two stores get the same steps: in one the reads
// take the shortcut wherever it applies, in the other always the full lock
// and unlock. After every step both must agree on the pixels read, the order
// of the tile stack, and the events that a status user installed now and
// then hears (the victims chosen then show the stacks' order and wanted
// marks).
#include "store/tavroimage.h"
#include "store/tavromgr.h"
#include "store/tavrostoretesthooks.h"
#include "store/tavrotile.h"
#include "support/statusrecorder.h"
#include "support/storefixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

using TavroTest::CStatusEvent;
using TavroTest::CStatusRecorder;
using TavroTest::CTestStore;
using TavroTest::TakeCauses;

namespace {

constexpr int32_t kTileBytes = 65536; // a 1 MB budget holds 16 tiles
constexpr int32_t kSideTiles = 6;

// Switches the shortcut off for as long as it lives.
struct CFullPath {
    CFullPath() { TavroStoreTestHooks::EnableResidentShortcut(false); }
    ~CFullPath() { TavroStoreTestHooks::EnableResidentShortcut(true); }
    CFullPath(const CFullPath&) = delete;
    CFullPath& operator=(const CFullPath&) = delete;
};

// An event as both stores can agree on it: the tile by its number, and
// block handles left out (each store has its own blocks).
struct CSeenEvent {
    int32_t nEvent;
    int32_t nTile;
    intptr_t nParam1;
    int32_t nParam2;
    bool operator==(const CSeenEvent& o) const {
        return nEvent == o.nEvent && nTile == o.nTile && nParam1 == o.nParam1 && nParam2 == o.nParam2;
    }
};

void PrintTo(const CSeenEvent& e, std::ostream* pOut) {
    *pOut << "{" << e.nEvent << ", tile " << e.nTile << ", " << e.nParam1 << ", " << e.nParam2 << "}";
}

bool CarriesBlock(int32_t nEvent) {
    return nEvent == kTavStatus_MemoryAllocated || nEvent == kTavStatus_MemoryFreed ||
           nEvent == kTavStatus_TileMemoryReleased || nEvent == kTavStatus_TileLoaded;
}

// One store with its image, filled with the same bytes as the other's.
struct CSide {
    CSide(int32_t nColorSpace, bool bShortcut) : store(1, kTileBytes), bShortcut(bShortcut), recorder(&store.Mgr()) {
        pImage = store.NewImage(1, 1);
        EXPECT_EQ(TakeCauses(pImage->SetColorSpace(nColorSpace)), std::vector<std::string>{});
        EXPECT_EQ(pImage->GetTileSize(&nSide), nullptr);
        EXPECT_EQ(TakeCauses(pImage->SetSize(nSide * kSideTiles, nSide * kSideTiles)), std::vector<std::string>{});
        nBytesPerPixel = (ITavroDataSource::GetBitsPerPixel(nColorSpace) + 7) / 8;
        // While an event is heard, its tile is alive: its number is read then.
        recorder.onEvent = [this](const CStatusEvent& e) {
            const bool bTile = e.pObject && e.nEvent != kTavStatus_MemoryAllocated && e.nEvent != kTavStatus_MemoryFreed;
            const int32_t nTile = bTile ? static_cast<const ITavroTile*>(e.pObject)->GetID().GetTileNumber() : 0;
            aryHeard.push_back({e.nEvent, nTile, CarriesBlock(e.nEvent) ? 0 : reinterpret_cast<intptr_t>(e.pParam),
                                e.nParam});
        };
    }

    int32_t Width() const { return nSide * kSideTiles; }

    std::vector<int32_t> StackNumbers() {
        int32_t nCount = 0;
        EXPECT_EQ(store.Mgr().GetTileStackCount(&nCount), nullptr);
        std::vector<ITavroTile*> aryTiles(static_cast<size_t>(nCount));
        EXPECT_EQ(store.Mgr().GetTileStack(aryTiles.data(), nCount), nullptr);
        std::vector<int32_t> aryNumbers;
        for (ITavroTile* pTile : aryTiles)
            aryNumbers.push_back(pTile->GetID().GetTileNumber());
        return aryNumbers;
    }

    // The read through this side's path; the pixel's bytes start as 0xEE.
    TavroPixel Read(int32_t x, int32_t y, int32_t* pnCode) {
        TavroPixel pixel;
        std::memset(&pixel, 0xEE, sizeof pixel);
        ITavroError* pError = nullptr;
        if (bShortcut) {
            pError = pImage->GetPixel(&pixel, x, y);
        } else {
            const CFullPath full;
            pError = pImage->GetPixel(&pixel, x, y);
        }
        *pnCode = pError ? pError->GetCode() : 0;
        if (pError)
            pError->Release();
        return pixel;
    }

    CTestStore store;
    const bool bShortcut;
    CTavroImage* pImage = nullptr;
    int32_t nSide = 0;
    int32_t nBytesPerPixel = 1;
    CStatusRecorder recorder;
    std::vector<CSeenEvent> aryHeard;
};

class PixelShortcutTest : public ::testing::TestWithParam<int32_t> {
protected:
    void SetUp() override {
        TavroStoreTestHooks::EnableStackValidation(false);
        const int32_t nWidth = fast.Width();
        std::vector<uint8_t> aryBytes(static_cast<size_t>(nWidth) * nWidth * static_cast<size_t>(fast.nBytesPerPixel));
        std::mt19937 rng(3);
        const int32_t nBits = ITavroDataSource::GetBitsPerPixel(GetParam());
        for (uint8_t& b : aryBytes)
            b = static_cast<uint8_t>(nBits < 8 ? rng() & ((1u << nBits) - 1) : rng());
        const TavroRect whole(0, 0, nWidth, nWidth);
        const int32_t nRowBytes = nWidth * fast.nBytesPerPixel;
        for (CSide* pSide : {&fast, &full})
            ASSERT_EQ(TakeCauses(pSide->pImage->SetData(aryBytes.data(), nRowBytes, whole)), std::vector<std::string>{});
    }
    void TearDown() override { TavroStoreTestHooks::EnableStackValidation(true); }

    // Both sides read the same place and must agree.
    void ReadBoth(int32_t x, int32_t y) {
        int32_t nFastCode = 0;
        int32_t nFullCode = 0;
        const TavroPixel fastPixel = fast.Read(x, y, &nFastCode);
        const TavroPixel fullPixel = full.Read(x, y, &nFullCode);
        ASSERT_EQ(nFastCode, nFullCode) << x << ", " << y;
        ASSERT_EQ(std::memcmp(&fastPixel, &fullPixel, sizeof fastPixel), 0) << x << ", " << y;
    }

    // Locks (or unlocks) the same tile on both sides through the image.
    void LockBoth(int32_t tx, int32_t ty, bool bLock) {
        for (CSide* pSide : {&fast, &full}) {
            void* pData = nullptr;
            ITavroError* pError = bLock ? pSide->pImage->LockTile(&pData, tx, ty, nullptr) : pSide->pImage->UnlockTile(tx, ty);
            ASSERT_EQ(TakeCauses(pError), std::vector<std::string>{});
        }
    }

    // A few reads while both sides have a status user: the full path on
    // both, and every event they send compared.
    void HeardReads(std::mt19937& rng, int32_t nReads) {
        for (CSide* pSide : {&fast, &full}) {
            ASSERT_EQ(pSide->store.Mgr().SetStatusUser(&pSide->recorder), nullptr);
            pSide->aryHeard.clear();
        }
        for (int32_t i = 0; i < nReads; ++i)
            ReadBoth(static_cast<int32_t>(rng() % fast.Width()), static_cast<int32_t>(rng() % fast.Width()));
        for (CSide* pSide : {&fast, &full})
            ASSERT_EQ(pSide->store.Mgr().SetStatusUser(nullptr), nullptr);
        ASSERT_EQ(fast.aryHeard, full.aryHeard);
    }

    CSide fast{GetParam(), true};
    CSide full{GetParam(), false};
};

TEST_P(PixelShortcutTest, ReadsStacksAndEventsMatchTheFullPath) {
    std::mt19937 rng(17);
    const int32_t nWidth = fast.Width();
    // Reads mostly in a window of four tiles, so that most find their tile
    // in memory, and now and then anywhere.
    const int32_t nWindow = fast.nSide * 2;
    bool bHeld = false;
    int32_t nHeldX = 0;
    int32_t nHeldY = 0;
    for (int32_t nStep = 0; nStep < 4000; ++nStep) {
        const uint32_t nKind = rng() % 100;
        if (nKind < 80) {
            ReadBoth(static_cast<int32_t>(rng() % nWindow), static_cast<int32_t>(rng() % nWindow));
        } else if (nKind < 92) {
            ReadBoth(static_cast<int32_t>(rng() % nWidth), static_cast<int32_t>(rng() % nWidth));
        } else if (nKind < 94) {
            // A tile handed out and not yet locked is wanted: no memory
            // search takes its block until a read's lock and unlock clear
            // the mark.
            const int32_t tx = static_cast<int32_t>(rng() % kSideTiles);
            const int32_t ty = static_cast<int32_t>(rng() % kSideTiles);
            for (CSide* pSide : {&fast, &full}) {
                ITavroTile* pTile = nullptr;
                ASSERT_EQ(TakeCauses(pSide->pImage->GetTile(&pTile, tx, ty)), std::vector<std::string>{});
            }
        } else if (nKind < 96) {
            // A tile the host keeps locked for a while: reads of it find it
            // in the locked part, and leave it there.
            if (bHeld)
                LockBoth(nHeldX, nHeldY, false);
            else {
                nHeldX = static_cast<int32_t>(rng() % 3);
                nHeldY = static_cast<int32_t>(rng() % 3);
                LockBoth(nHeldX, nHeldY, true);
            }
            bHeld = !bHeld;
        } else {
            HeardReads(rng, 3);
        }
        if (HasFatalFailure())
            return;
        ASSERT_EQ(fast.StackNumbers(), full.StackNumbers()) << "after step " << nStep;
    }
    if (bHeld)
        LockBoth(nHeldX, nHeldY, false);
    HeardReads(rng, 40);
}

INSTANTIATE_TEST_SUITE_P(ColorTypes, PixelShortcutTest,
                         ::testing::Values(int32_t{kTavColorType_8x1_0100}, int32_t{kTavColorType_8x3_0201},
                                           int32_t{kTavColorType_4x1_0100}, int32_t{kTavColorType_16x3_0201}));

} // namespace
