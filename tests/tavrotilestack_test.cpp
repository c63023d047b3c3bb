// The tile stack and the memory budget: where tiles stand, which tile gives
// up its block, what is written, and the events that tell the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "support/statusrecorder.h"
#include "support/storeaccess.h"
#include "support/storefixture.h"

namespace {

using TavroTest::CStatusEvent;
using TavroTest::CTestStore;
using TavroTest::PageFileArg;
using TavroTest::TakeCauses;
using A = CTavroStoreTestAccess;
using Events = std::vector<CStatusEvent>;
using Causes = std::vector<std::string>;
using Tiles = std::vector<CTavroTile*>;

// 512 KiB blocks: 1 MB is a budget of two, and an 8-bit grey tile is 724 pixels square.
constexpr int32_t kTileBytes = 0x80000;
constexpr int32_t kSide = 724;
const void* const kLoaded = reinterpret_cast<const void*>(intptr_t{1});

class TileStackTest : public ::testing::Test {
protected:
    explicit TileStackTest(uint32_t nMemMegaBytes = 1) : m_Store(nMemMegaBytes, kTileBytes) {}

    CTavroManager& Mgr() { return m_Store.Mgr(); }
    TavroTest::CStatusRecorder& Status() { return m_Store.Status(); }
    // Tile i of a row of tiles of one image per discard mode.
    CTavroTile* TileOf(int32_t nMode, int32_t i) {
        CTavroImage*& pImage = m_aryImages[nMode];
        if (!pImage)
            pImage = m_Store.NewImage(32 * kSide, kSide, nMode);
        return m_Store.Tile(pImage, i, 0);
    }
    CTavroTile* Tile(int32_t i) { return TileOf(0, i); }
    uint8_t* Lock(CTavroTile* p) { return m_Store.Lock(p); }
    void Unlock(CTavroTile* p) { m_Store.Unlock(p); }
    void LockUnlock(CTavroTile* p) {
        Lock(p);
        Unlock(p);
    }
    // Tiles 0 and 1 unlocked in memory (0 the least recently used), wanted
    // as the image marks a tile it hands out.
    std::pair<CTavroTile*, CTavroTile*> TwoUnlocked(bool bWantFirst, bool bWantSecond) {
        CTavroTile* pFirst = Tile(0);
        CTavroTile* pSecond = Tile(1);
        LockUnlock(pFirst);
        LockUnlock(pSecond);
        A::SetWanted(Mgr(), pFirst, bWantFirst);
        A::SetWanted(Mgr(), pSecond, bWantSecond);
        return {pFirst, pSecond};
    }
    // Tile 0 in slot 0 of page file 0 and back in memory (tile 1 took
    // slot 1); tile 2 is the other tile in memory.
    CTavroTile* OnDiskAndInMemory() {
        CTavroTile* pA = Tile(0);
        LockUnlock(pA);
        LockUnlock(Tile(1));
        LockUnlock(Tile(2)); // A to slot 0
        LockUnlock(pA);      // B to slot 1, A read back
        EXPECT_EQ(A::Slot(pA), 0);
        return pA;
    }
    // Locking the tile reads slot 0 back; the events end 261, 270, 265.
    void ExpectReadBackFromSlot0(CTavroTile* pTile) {
        Status().Take();
        Lock(pTile);
        const Events events = Status().Take();
        ASSERT_GE(events.size(), 3u);
        EXPECT_EQ(Events(events.end() - 3, events.end()), (Events{{kTavStatus_TileLoaded, pTile, A::Block(pTile), 0},
                                                                  {kTavStatus_TileRead, pTile, PageFileArg(0), 0},
                                                                  {kTavStatus_TileLocked, pTile, kLoaded, 0}}));
        Unlock(pTile);
    }
    // The stack with both positions: {tiles}, first unlocked, first without memory.
    void ExpectStack(const Tiles& aryTiles, int32_t nFirstUnlocked, int32_t nFirstNoMem) {
        EXPECT_EQ(A::Stack(Mgr()), aryTiles);
        EXPECT_EQ(A::FirstUnlocked(Mgr()), nFirstUnlocked);
        EXPECT_EQ(A::FirstNoMem(Mgr()), nFirstNoMem);
    }

    CTestStore m_Store;
    CTavroImage* m_aryImages[3] = {};
};

bool AllZero(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (p[i])
            return false;
    return true;
}

TEST_F(TileStackTest, FirstLockOfANewTileZeroFillsAndLoads) {
    CTavroTile* pA = Tile(0);
    EXPECT_EQ(Status().Take(), Events{});
    EXPECT_TRUE(pA->IsEmpty());

    uint8_t* pMem = Lock(pA);
    void* hMem = A::Block(pA);
    ASSERT_NE(hMem, nullptr);
    EXPECT_EQ(Status().Take(), (Events{{kTavStatus_MemoryAllocated, nullptr, hMem, 0},
                                       {kTavStatus_TileLoaded, pA, hMem, -1},
                                       {kTavStatus_TileLocked, pA, kLoaded, 0}}));
    EXPECT_TRUE(AllZero(pMem, kTileBytes));
    TavroRect rInvalid{}, rTile{};
    EXPECT_TRUE(pA->GetInvalidRect(&rInvalid));
    pA->GetRect(&rTile);
    EXPECT_EQ(std::memcmp(&rInvalid, &rTile, sizeof rTile), 0);
    ExpectStack({pA}, 1, 1);
    EXPECT_EQ(A::Locked(Mgr()), 1);
    EXPECT_EQ(A::InMem(Mgr()), 1);
    EXPECT_FALSE(A::Wanted(pA));

    // Nested: the same bytes, no event, no move; only the last unlock tells.
    EXPECT_EQ(Lock(pA), pMem);
    Unlock(pA);
    EXPECT_EQ(Status().Take(), Events{});
    ExpectStack({pA}, 1, 1);
    Unlock(pA);
    EXPECT_EQ(Status().Take(), (Events{{kTavStatus_TileUnlocked, pA, nullptr, 0}}));
    ExpectStack({pA}, 0, 1);
    EXPECT_EQ(A::Locked(Mgr()), 0);
    // A tile whose count is 0 unlocks to no effect.
    Unlock(pA);
    EXPECT_EQ(Status().Take(), Events{});
}

TEST_F(TileStackTest, NewTilesJoinTheBackOfTheNoMemoryPart) {
    CTavroTile* pA = Tile(0);
    LockUnlock(pA);
    CTavroTile* pB = Tile(1);
    CTavroTile* pC = Tile(2);
    ExpectStack({pA, pB, pC}, 0, 1);
    Lock(pC);
    ExpectStack({pC, pA, pB}, 1, 2);
    Unlock(pC);
}

TEST_F(TileStackTest, BudgetOfTwoPagesOutTheLeastRecentlyUsed) {
    CTavroTile* pA = Tile(0);
    uint8_t* pMemA = Lock(pA);
    for (int32_t i = 0; i < kTileBytes; ++i)
        pMemA[i] = static_cast<uint8_t>(i * 7 + 3);
    pA->SetModified(true);
    Unlock(pA);
    CTavroTile* pB = Tile(1);
    LockUnlock(pB);
    CTavroTile* pC = Tile(2);
    Status().Take();

    void* hA = A::Block(pA);
    uint8_t* pMemC = Lock(pC);
    EXPECT_EQ(Status().Take(), (Events{{kTavStatus_TileAppended, pA, PageFileArg(0), 0},
                                       {kTavStatus_TileMemoryReleased, pA, hA, 0},
                                       {kTavStatus_TileLoaded, pC, hA, -1},
                                       {kTavStatus_TileLocked, pC, kLoaded, 0}}));
    EXPECT_EQ(A::Block(pC), hA);
    EXPECT_TRUE(AllZero(pMemC, kTileBytes)); // the block came zero-filled, not with A's pixels
    ExpectStack({pC, pB, pA}, 1, 2);
    EXPECT_EQ(A::Slot(pA), 0);
    EXPECT_FALSE(pA->IsModified());
    EXPECT_EQ(A::DiskMap(Mgr(), 0), Tiles{pA});
    Unlock(pC);

    // A comes back from its slot, in B's block (B is written first).
    Status().Take();
    void* hB = A::Block(pB);
    const uint8_t* pBack = Lock(pA);
    EXPECT_EQ(Status().Take(), (Events{{kTavStatus_TileAppended, pB, PageFileArg(0), 1},
                                       {kTavStatus_TileMemoryReleased, pB, hB, 1},
                                       {kTavStatus_TileLoaded, pA, hB, 0},
                                       {kTavStatus_TileRead, pA, PageFileArg(0), 0},
                                       {kTavStatus_TileLocked, pA, kLoaded, 0}}));
    bool bSame = true;
    for (int32_t i = 0; i < kTileBytes && bSame; ++i)
        bSame = pBack[i] == static_cast<uint8_t>(i * 7 + 3);
    EXPECT_TRUE(bSame);
    Unlock(pA);
}

// Which unlocked tile gives up its block, by the discard modes of the least
// (first) and the most recently used (second) of two unlocked tiles.
TEST_F(TileStackTest, VictimByDiscardMode) {
    const struct {
        int32_t nOldMode, nNewMode;
        bool bOldIsVictim;
    } aryCases[] = {
        {0, 0, true},  // least recently used
        {0, 2, false}, // a discard-first tile goes before an older one
        {2, 2, true},  // of two discard-first tiles, the older
        {1, 0, true},  // merely discardable: no preference
        {0, 1, true},
        {1, 2, false},
    };
    int32_t nColumn = 0;
    for (const auto& c : aryCases) {
        SCOPED_TRACE(std::to_string(c.nOldMode) + "," + std::to_string(c.nNewMode));
        CTavroTile* pOld = TileOf(c.nOldMode, nColumn++);
        CTavroTile* pNew = TileOf(c.nNewMode, nColumn++);
        LockUnlock(pOld);
        LockUnlock(pNew);
        CTavroTile* pVictim = c.bOldIsVictim ? pOld : pNew;
        CTavroTile* pSpared = c.bOldIsVictim ? pNew : pOld;
        const bool bDeleted = pVictim->IsDiscardable();
        const int32_t nSlotsBefore = static_cast<int32_t>(A::DiskMap(Mgr(), 0).size());
        void* hVictim = A::Block(pVictim);
        CTavroTile* pNext = TileOf(0, nColumn++);
        Lock(pNext);
        EXPECT_EQ(A::Block(pNext), hVictim);
        EXPECT_NE(A::Block(pSpared), nullptr);
        // A discardable victim is deleted unwritten; another is written out.
        EXPECT_EQ(A::DiskMap(Mgr(), 0).size(), static_cast<size_t>(nSlotsBefore + (bDeleted ? 0 : 1)));
        if (!bDeleted) {
            EXPECT_EQ(A::Slot(pVictim), nSlotsBefore);
        }
        Unlock(pNext);
        // Give both blocks back for the next case.
        for (CTavroTile* p : A::Stack(Mgr()))
            if (A::Block(p) && p->IsDiscardable()) {
                ASSERT_EQ(p->Discard(), nullptr);
            }
        int32_t nDump = 2;
        EXPECT_EQ(TakeCauses(Mgr().DumpMemory(&nDump)), Causes{});
    }
}

TEST_F(TileStackTest, DiscardFirstVictimIsDeletedWithItsEvents) {
    CTavroTile* pA = TileOf(0, 0);
    CTavroTile* pB = TileOf(2, 0);
    LockUnlock(pA);
    LockUnlock(pB);
    CTavroTile* pC = TileOf(0, 1);
    Status().Take();
    void* hB = A::Block(pB);
    Lock(pC);
    EXPECT_EQ(Status().Take(), (Events{{kTavStatus_TileMemoryReleased, pB, hB, -1},
                                       {kTavStatus_TileDestroyed, pB, nullptr, 0},
                                       {kTavStatus_TileLoaded, pC, hB, -1},
                                       {kTavStatus_TileLocked, pC, kLoaded, 0}}));
    bool bExists = true;
    ASSERT_EQ(m_aryImages[2]->TileExists(&bExists, 0, 0), nullptr);
    EXPECT_FALSE(bExists);
    EXPECT_EQ(A::DiskMap(Mgr(), 0), Tiles{});
    ExpectStack({pC, pA}, 1, 2);
    Unlock(pC);
}

TEST_F(TileStackTest, WantedTilesAreNeverRobbed) {
    const auto [pA, pB] = TwoUnlocked(true, true);
    CTavroTile* pC = Tile(2);
    Status().Take();
    Lock(pC);
    void* hC = A::Block(pC);
    EXPECT_EQ(Status().Take(), (Events{{kTavStatus_MemoryAllocated, nullptr, hC, 0},
                                       {kTavStatus_TileLoaded, pC, hC, -1},
                                       {kTavStatus_TileLocked, pC, kLoaded, 0}}));
    EXPECT_EQ(A::InMem(Mgr()), 3); // beyond the budget of 2
    EXPECT_NE(A::Block(pA), nullptr);
    EXPECT_NE(A::Block(pB), nullptr);
    Unlock(pC);
}

TEST_F(TileStackTest, MostRecentTileRobbedWhenTheOlderAreWanted) {
    const auto [pA, pB] = TwoUnlocked(true, false);
    CTavroTile* pC = Tile(2);
    Lock(pC);
    ExpectStack({pC, pA, pB}, 1, 2);
    EXPECT_EQ(A::Slot(pB), 0);
    EXPECT_EQ(A::Block(pB), nullptr);
    Unlock(pC);
}

// The victim walk looks at the unlocked part only: with every tile locked,
// the budget grows instead.
TEST_F(TileStackTest, LockedTilesAreNeverExamined) {
    CTavroTile* pA = Tile(0);
    CTavroTile* pB = Tile(1);
    Lock(pA);
    Lock(pB);
    CTavroTile* pC = Tile(2);
    Lock(pC);
    EXPECT_EQ(A::InMem(Mgr()), 3);
    EXPECT_EQ(A::DiskMap(Mgr(), 0), Tiles{});
    for (CTavroTile* p : {pA, pB, pC})
        Unlock(p);
}

class RaiseMinimumTest : public TileStackTest,
                         public ::testing::WithParamInterface<std::tuple<uint32_t, int32_t>> {
protected:
    RaiseMinimumTest() : TileStackTest(std::get<0>(GetParam())) {}
};

// With every block of the effective budget locked, the next lock raises the
// minimum by one, lowers a positive adjustment by one and allocates.
TEST_P(RaiseMinimumTest, NextLockRaisesTheMinimum) {
    const int32_t nAdjustment = std::get<1>(GetParam());
    const int32_t nMaxBefore = A::MaxTiles(Mgr());
    if (nAdjustment > 0) {
        ASSERT_EQ(Mgr().SetAdjustment(nAdjustment), nullptr);
    }
    const int32_t nBudget = nMaxBefore - nAdjustment;
    for (int32_t i = 0; i < nBudget; ++i)
        Lock(Tile(i));
    EXPECT_EQ(A::MinTiles(Mgr()), 2);
    CTavroTile* pNext = Tile(nBudget);
    Status().Take();
    Lock(pNext);
    EXPECT_EQ(Status().Take()[0], (CStatusEvent{kTavStatus_MemoryAllocated, nullptr, A::Block(pNext), 0}));
    EXPECT_EQ(A::MinTiles(Mgr()), 3);
    EXPECT_EQ(A::MaxTiles(Mgr()), std::max(nMaxBefore, 3));
    EXPECT_EQ(Mgr().GetAdjustment(), nAdjustment > 0 ? nAdjustment - 1 : 0);
    EXPECT_EQ(Mgr().MaxAdjustment(), A::MaxTiles(Mgr()) - 3);
    for (int32_t i = 0; i <= nBudget; ++i)
        Unlock(Tile(i));
}

// 0 MB: a budget of 0 becomes 3 at the first lock; 2 MB is 4 blocks.
INSTANTIATE_TEST_SUITE_P(Budgets, RaiseMinimumTest,
                         ::testing::Values(std::make_tuple(0u, 0), std::make_tuple(2u, 0), std::make_tuple(2u, 2)));

TEST_F(TileStackTest, UnmodifiedTileOnDiskIsNotWrittenAgain) {
    CTavroTile* pA = OnDiskAndInMemory();
    LockUnlock(Tile(2)); // A is the least recently used again
    ASSERT_EQ(A::Slot(pA), 0);
    ASSERT_FALSE(pA->IsModified());
    void* hA = A::Block(pA);
    CTavroTile* pD = Tile(3);
    Status().Take();
    Lock(pD);
    EXPECT_EQ(Status().Take(), (Events{{kTavStatus_TileMemoryReleased, pA, hA, 0},
                                       {kTavStatus_TileLoaded, pD, hA, -1},
                                       {kTavStatus_TileLocked, pD, kLoaded, 0}}));
    EXPECT_EQ(A::DiskMap(Mgr(), 0).size(), 2u);
    Unlock(pD);
}

TEST_F(TileStackTest, DiscardKeepsTheSlotAndSendsNothing) {
    CTavroTile* pA = OnDiskAndInMemory();
    ASSERT_EQ(TakeCauses(m_aryImages[0]->SetDiscardMode(1)), Causes{});
    const int32_t nNotHogs = A::PageFile(Mgr(), 0).m_nNotHogs;
    Status().Take();
    ASSERT_EQ(pA->Discard(), nullptr);
    EXPECT_EQ(Status().Take(), Events{});
    EXPECT_EQ(A::Block(pA), nullptr);
    EXPECT_EQ(A::Slot(pA), 0);
    EXPECT_EQ(A::PageFile(Mgr(), 0).m_nNotHogs, nNotHogs + 1);
    EXPECT_EQ(A::Stack(Mgr())[static_cast<size_t>(A::FirstNoMem(Mgr()))], pA);
    ExpectReadBackFromSlot0(pA);
}

// What was written since the tile's page-file copy is gone with its block:
// the older copy comes back wholly invalid, as a tile never written comes
// back. An unmodified tile's copy is its pixels, and stays as valid as it was.
TEST_F(TileStackTest, DiscardedChangesBringTheOlderCopyBackWhollyInvalid) {
    CTavroTile* pA = OnDiskAndInMemory();
    CTavroTile* pUnchanged = Tile(1);
    LockUnlock(pUnchanged); // read back from slot 1
    ASSERT_TRUE(pUnchanged->InMemory() && pUnchanged->IsOnDisk() && pA->InMemory());
    ASSERT_EQ(TakeCauses(m_aryImages[0]->SetDiscardMode(1)), Causes{});
    Lock(pA)[0] = 0x77;
    pA->SetModified(true);
    Unlock(pA);
    TavroRect r{};
    for (CTavroTile* p : {pA, pUnchanged}) {
        p->ClearInvalid();
        ASSERT_EQ(p->Discard(), nullptr);
    }
    ExpectReadBackFromSlot0(pA);
    EXPECT_EQ(Lock(pA)[0], 0); // the copy in slot 0
    Unlock(pA);
    EXPECT_TRUE(pA->GetInvalidRect(&r));
    EXPECT_EQ(r, (TavroRect{0, 0, kSide, kSide}));

    Lock(pUnchanged);
    Unlock(pUnchanged);
    EXPECT_FALSE(pUnchanged->GetInvalidRect(&r));
}

TEST_F(TileStackTest, DestroyingATileWithASlotAndABlock) {
    CTavroTile* pA = OnDiskAndInMemory();
    void* hA = A::Block(pA);
    Status().Take();
    pA->Release();
    EXPECT_EQ(Status().Take(), (Events{{kTavStatus_DiskSlotReleased, pA, PageFileArg(0), 0},
                                       {kTavStatus_TileMemoryReleased, pA, hA, -1},
                                       {kTavStatus_TileDestroyed, pA, nullptr, 0}}));
    EXPECT_EQ(A::FreeMem(Mgr()).back(), hA);
    EXPECT_EQ(A::DiskMap(Mgr(), 0)[0], nullptr);
    EXPECT_EQ(A::InMem(Mgr()), 1);
    bool bExists = true;
    ASSERT_EQ(m_aryImages[0]->TileExists(&bExists, 0, 0), nullptr);
    EXPECT_FALSE(bExists);
    // The next request makes a new, empty tile.
    CTavroTile* pNew = Tile(0);
    EXPECT_TRUE(pNew->IsEmpty());
}

// A lock that reports an error, a status callback's included, leaves the
// tile unlocked, so that callers who skip the unlock after an error are right.
TEST_F(TileStackTest, CallbackErrorOnLockLeavesNothingLocked) {
    const int32_t aryEvents[] = {kTavStatus_MemoryAllocated, kTavStatus_TileLoaded, kTavStatus_TileLocked,
                                 kTavStatus_TileAppended, kTavStatus_TileMemoryReleased};
    int32_t nColumn = 0;
    for (int32_t nEvent : aryEvents) {
        SCOPED_TRACE(nEvent);
        // Two unlocked tiles in memory, so that the next lock robs one.
        LockUnlock(Tile(nColumn++));
        LockUnlock(Tile(nColumn++));
        int32_t nDump = 2;
        if (nEvent == kTavStatus_MemoryAllocated) {
            EXPECT_EQ(TakeCauses(Mgr().DumpMemory(&nDump)), Causes{}); // no victim: the lock allocates
        }
        CTavroTile* pTile = Tile(nColumn++);
        Status().FailOn(nEvent, 4321);
        void* pMem = reinterpret_cast<void*>(1);
        const Causes causes = TakeCauses(pTile->Lock(&pMem, nullptr));
        Status().FailOn(nEvent, 0, 0);
        EXPECT_EQ(causes, Causes{"4321"});
        EXPECT_EQ(pMem, nullptr);
        EXPECT_FALSE(pTile->IsLocked());
        EXPECT_EQ(A::Locked(Mgr()), 0);
        // The tile is usable as ever.
        Lock(pTile);
        Unlock(pTile);
        EXPECT_EQ(A::Locked(Mgr()), 0);
    }
}

TEST_F(TileStackTest, LockBeyondTheLargestCountIsRefused) {
    CTavroTile* pA = Tile(0);
    void* pFirst = Lock(pA);
    for (int32_t i = 1; i < CTavroTile::kMaxLockCount; ++i) {
        void* pMem = nullptr;
        ASSERT_EQ(pA->Lock(&pMem, nullptr), nullptr);
    }
    Status().Take();
    void* pMem = pFirst;
    EXPECT_EQ(TakeCauses(pA->Lock(&pMem, nullptr)), Causes{"1014"});
    EXPECT_EQ(pMem, nullptr);
    EXPECT_EQ(A::LockCount(pA), CTavroTile::kMaxLockCount);
    for (int32_t i = 0; i < CTavroTile::kMaxLockCount; ++i)
        ASSERT_EQ(pA->Unlock(), nullptr);
    EXPECT_EQ(Status().Take(), (Events{{kTavStatus_TileUnlocked, pA, nullptr, 0}}));
}

TEST_F(TileStackTest, DumpMemoryFreesWhatItFinds) {
    int32_t nDump = 0;
    EXPECT_EQ(Mgr().DumpMemory(&nDump), nullptr);
    EXPECT_EQ(nDump, 0);
    // Three blocks to find: one spare, then two unlocked tiles (the third
    // lock grew the budget).
    CTavroTile* pA = Tile(0);
    CTavroTile* pB = Tile(1);
    CTavroTile* pC = Tile(2);
    for (CTavroTile* p : {pA, pB, pC})
        Lock(p);
    for (CTavroTile* p : {pA, pB, pC})
        Unlock(p);
    pC->Release();
    ASSERT_EQ(A::FreeMem(Mgr()).size(), 1u);
    Status().Take();
    nDump = 5;
    EXPECT_EQ(TakeCauses(Mgr().DumpMemory(&nDump)), Causes{"1005"});
    EXPECT_EQ(nDump, 3);
    EXPECT_EQ(A::InMem(Mgr()), 0);
    EXPECT_EQ(A::FreeMem(Mgr()).size(), 0u);
    // Least recently used first; the spare block goes without an event.
    const Events events = Status().Take();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1].pObject, pA);
    EXPECT_EQ(events[3].pObject, pB);
}

class AdjustmentTest : public TileStackTest {
protected:
    AdjustmentTest() : TileStackTest(2) {} // four blocks
};

TEST_F(AdjustmentTest, WithheldBlocksAreFreedFromTheUnlockedPart) {
    for (int32_t i = 0; i < 3; ++i)
        LockUnlock(Tile(i));
    ASSERT_EQ(Mgr().MaxAdjustment(), 2);
    // One tile beyond the new effective budget of 2: the oldest goes.
    EXPECT_EQ(Mgr().SetAdjustment(2), nullptr);
    EXPECT_EQ(Mgr().GetAdjustment(), 2);
    EXPECT_EQ(A::InMem(Mgr()), 2);
    EXPECT_EQ(A::Block(Tile(0)), nullptr);
    EXPECT_EQ(Mgr().SetAdjustment(0), nullptr);
}

TEST_F(AdjustmentTest, KeptEvenWhenNothingCanBeFreed) {
    for (int32_t i = 0; i < 3; ++i)
        Lock(Tile(i));
    EXPECT_EQ(TakeCauses(Mgr().SetAdjustment(2)), Causes{"1005"});
    EXPECT_EQ(Mgr().GetAdjustment(), 2);
    EXPECT_EQ(A::InMem(Mgr()), 3);
    for (int32_t i = 0; i < 3; ++i)
        Unlock(Tile(i));
}

} // namespace
