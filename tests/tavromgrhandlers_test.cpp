// The host's own allocator: when its seven handlers are called and in which
// order, that it is never robbed while it gives blocks, that blocks it purges
// are treated as lost, and when a set of handlers is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/statusrecorder.h"
#include "support/testheap.h"
#include "support/storeaccess.h"
#include "support/storefixture.h"

namespace {

using TavroTest::CStatusEvent;
using TavroTest::CTestHeap;
using TavroTest::CTestStore;
using TavroTest::PageFileArg;
using TavroTest::TakeCauses;
using A = CTavroStoreTestAccess;
using Causes = std::vector<std::string>;
using Events = std::vector<CStatusEvent>;
using Log = std::vector<std::string>;

constexpr int32_t kTileBytes = 4096; // 8-bit grey tiles of 64 x 64
constexpr int32_t kSide = 64;
const void* const kLoaded = reinterpret_cast<const void*>(intptr_t{1});

class HandlersTest : public ::testing::Test {
protected:
    HandlersTest() {
        CTestHeap::Reset();
        m_Store.emplace(1, kTileBytes);
        ITavroManager::TavroMemoryHandlers handlers{};
        CTestHeap::Handlers(&handlers);
        EXPECT_EQ(TakeCauses(Mgr().SetMemoryHandlers(&handlers)), Causes{});
        m_pPaged = m_Store->NewImage(320 * kSide, kSide, 0);
        m_pDiscardable = m_Store->NewImage(16 * kSide, kSide, 1);
    }
    ~HandlersTest() override {
        m_Store.reset();
        EXPECT_EQ(CTestHeap::Get().nLive, 0); // every block went back to the heap
    }

    CTavroManager& Mgr() { return m_Store->Mgr(); }
    TavroTest::CStatusRecorder& Status() { return m_Store->Status(); }
    static Log TakeLog() {
        Log log;
        log.swap(CTestHeap::Get().log);
        return log;
    }
    CTavroTile* Tile(CTavroImage* pImage, int32_t i) { return m_Store->Tile(pImage, i, 0); }
    void Fill(CTavroTile* pTile, uint8_t nValue) {
        uint8_t* p = m_Store->Lock(pTile);
        std::memset(p, nValue, kTileBytes);
        pTile->SetModified(true);
        m_Store->Unlock(pTile);
    }
    // Locks the tile and tells whether every byte is nValue.
    bool Holds(CTavroTile* pTile, uint8_t nValue) {
        const uint8_t* p = m_Store->Lock(pTile);
        const bool b = std::all_of(p, p + kTileBytes, [&](uint8_t c) { return c == nValue; });
        m_Store->Unlock(pTile);
        return b;
    }
    // A paged tile written to its slot: the allocator fails once, so that
    // the next lock robs it.
    CTavroTile* PagedOut(int32_t i, uint8_t nValue) {
        CTavroTile* pTile = Tile(m_pPaged, i);
        Fill(pTile, nValue);
        CTestHeap::Get().bFailAlloc = true;
        Fill(Tile(m_pPaged, i + 1), 0);
        CTestHeap::Get().bFailAlloc = false;
        EXPECT_NE(A::Slot(pTile), -1);
        return pTile;
    }

    std::optional<CTestStore> m_Store;
    CTavroImage* m_pPaged = nullptr;
    CTavroImage* m_pDiscardable = nullptr;
};

TEST_F(HandlersTest, FirstLockCallsThemInOrder) {
    CTavroTile* pNew = Tile(m_pPaged, 0);
    CTavroTile* pRead = PagedOut(1, 9);
    for (CTavroTile* pTile : {pNew, pRead}) {
        TakeLog();
        m_Store->Lock(pTile);
        EXPECT_EQ(TakeLog(), (Log{"alloc", "lock", "unlock", "kept", "lock"}));
        m_Store->Unlock(pTile);
        EXPECT_EQ(TakeLog(), Log{"unlock"});
    }
    EXPECT_TRUE(Holds(pRead, 9));
}

TEST_F(HandlersTest, NoTileIsRobbedWhileAllocationSucceeds) {
    // 1 MB of 4 KiB blocks is a budget of 256: go well past it.
    Status();
    for (int32_t i = 0; i < 300; ++i)
        Fill(Tile(m_pPaged, i), static_cast<uint8_t>(i));
    EXPECT_EQ(A::InMem(Mgr()), 300);
    for (const CStatusEvent& e : Status().Take())
        EXPECT_NE(e.nEvent, kTavStatus_TileMemoryReleased);
    EXPECT_TRUE(A::DiskMap(Mgr(), 0).empty());
    EXPECT_EQ(A::FreeMem(Mgr()), std::vector<void*>{});
    // Blocks given back go to the allocator at once.
    Tile(m_pPaged, 0)->Release();
    EXPECT_EQ(TakeLog().back(), "free");
    EXPECT_EQ(A::FreeMem(Mgr()), std::vector<void*>{});
}

TEST_F(HandlersTest, PurgedBlocksOfADiscardableImageAreLost) {
    // A paged tile with a slot whose image then becomes discardable: its
    // block is marked so, and it comes back from its slot.
    CTavroTile* pSlot = PagedOut(0, 7);
    EXPECT_TRUE(Holds(pSlot, 7));
    EXPECT_FALSE(CTestHeap::Block(A::Block(pSlot))->bDiscardable);
    ASSERT_EQ(m_pPaged->SetDiscardMode(1), nullptr);
    EXPECT_TRUE(CTestHeap::Block(A::Block(pSlot))->bDiscardable);
    CTavroTile* pNoSlot = Tile(m_pDiscardable, 0);
    Fill(pNoSlot, 5);
    pNoSlot->ClearInvalid();

    struct CCase {
        CTavroTile* pTile;
        uint8_t nBack; // what the next lock finds
    };
    for (const CCase& c : {CCase{pNoSlot, 0}, CCase{pSlot, 7}}) {
        void* hOld = A::Block(c.pTile);
        const int32_t nSlot = A::Slot(c.pTile);
        ASSERT_TRUE(CTestHeap::Purge(hOld));
        EXPECT_FALSE(c.pTile->InMemory());
        Status().Take();
        m_Store->Lock(c.pTile);
        void* hNew = A::Block(c.pTile);
        Events expected{{kTavStatus_TileMemoryReleased, c.pTile, hOld, nSlot},
                        {kTavStatus_MemoryFreed, nullptr, hOld, 0},
                        {kTavStatus_MemoryAllocated, nullptr, hNew, 0},
                        {kTavStatus_TileLoaded, c.pTile, hNew, nSlot}};
        if (nSlot != -1)
            expected.push_back({kTavStatus_TileRead, c.pTile, PageFileArg(0), nSlot});
        expected.push_back({kTavStatus_TileLocked, c.pTile, kLoaded, 0});
        EXPECT_EQ(Status().Take(), expected);
        m_Store->Unlock(c.pTile);
        EXPECT_TRUE(Holds(c.pTile, c.nBack));
    }
    TavroRect r{};
    EXPECT_TRUE(pNoSlot->GetInvalidRect(&r)); // zeros are no pixels
}

// Pixels written since the slot copy are lost with a purged block: the
// older copy comes back wholly invalid.
TEST_F(HandlersTest, APurgedBlockOfChangedPixelsBringsTheOlderCopyBackInvalid) {
    CTavroTile* pTile = PagedOut(0, 7);
    ASSERT_EQ(m_pPaged->SetDiscardMode(1), nullptr);
    Fill(pTile, 8);
    pTile->ClearInvalid();
    ASSERT_TRUE(CTestHeap::Purge(A::Block(pTile)));
    EXPECT_TRUE(Holds(pTile, 7));
    TavroRect r{};
    EXPECT_TRUE(pTile->GetInvalidRect(&r));
    EXPECT_EQ(r, (TavroRect{0, 0, kSide, kSide}));
}

// Back to paged: the blocks may no longer be purged, and one purged while
// the image allowed it is lost there and then.
TEST_F(HandlersTest, DiscardModeChangeRemarksTheBlocks) {
    CTavroTile* pKept = Tile(m_pDiscardable, 0);
    CTavroTile* pPurged = Tile(m_pDiscardable, 1);
    CTavroTile* pLocked = Tile(m_pDiscardable, 2);
    Fill(pKept, 1);
    Fill(pPurged, 2);
    m_Store->Lock(pLocked);
    void* hPurged = A::Block(pPurged);
    ASSERT_TRUE(CTestHeap::Purge(hPurged));
    Status();
    ASSERT_EQ(m_pDiscardable->SetDiscardMode(0), nullptr);
    EXPECT_EQ(Status().Take(), (Events{{kTavStatus_TileMemoryReleased, pPurged, hPurged, -1},
                                       {kTavStatus_MemoryFreed, nullptr, hPurged, 0}}));
    EXPECT_EQ(A::Block(pPurged), nullptr);
    EXPECT_FALSE(CTestHeap::Block(A::Block(pKept))->bDiscardable);
    EXPECT_FALSE(CTestHeap::Block(A::Block(pLocked))->bDiscardable);
    EXPECT_FALSE(CTestHeap::Purge(A::Block(pKept)));
    m_Store->Unlock(pLocked);
    EXPECT_TRUE(Holds(pKept, 1));
}

// The victim's block was purged: it counts as lost and the next victim gives
// its block.
TEST_F(HandlersTest, PurgedVictimBlockIsNotReused) {
    CTavroTile* pOld = Tile(m_pDiscardable, 0);
    CTavroTile* pNext = Tile(m_pPaged, 0);
    Fill(pOld, 1);
    Fill(pNext, 2);
    void* hOld = A::Block(pOld);
    void* hNext = A::Block(pNext);
    ASSERT_TRUE(CTestHeap::Purge(hOld));
    CTavroTile* pNew = Tile(m_pPaged, 1);
    Status();
    CTestHeap::Get().bFailAlloc = true;
    m_Store->Lock(pNew);
    CTestHeap::Get().bFailAlloc = false;
    EXPECT_EQ(A::Block(pNew), hNext);
    EXPECT_EQ(Status().Take(), (Events{{kTavStatus_TileMemoryReleased, pOld, hOld, -1},
                                       {kTavStatus_MemoryFreed, nullptr, hOld, 0},
                                       {kTavStatus_TileAppended, pNext, PageFileArg(0), 0},
                                       {kTavStatus_TileMemoryReleased, pNext, hNext, 0},
                                       {kTavStatus_TileLoaded, pNew, hNext, -1},
                                       {kTavStatus_TileLocked, pNew, kLoaded, 0}}));
    m_Store->Unlock(pNew);
    EXPECT_TRUE(Holds(pNext, 2));
}

TEST_F(HandlersTest, BudgetAndIdleAreTheAllocatorsBusiness) {
    const int32_t nAdjustment = Mgr().GetAdjustment();
    EXPECT_EQ(Mgr().SetAdjustment(3), nullptr);
    EXPECT_EQ(Mgr().GetAdjustment(), nAdjustment);
    bool bMore = true;
    EXPECT_EQ(Mgr().Idle(&bMore), nullptr);
    EXPECT_FALSE(bMore);
    EXPECT_EQ(Mgr().Idle(nullptr), nullptr);
}

void ClearHandler(ITavroManager::TavroMemoryHandlers* p, int n) {
    switch (n) {
    case 0: p->pfnAlloc = nullptr; break;
    case 1: p->pfnFree = nullptr; break;
    case 2: p->pfnLock = nullptr; break;
    case 3: p->pfnUnlock = nullptr; break;
    case 4: p->pfnSetDiscardable = nullptr; break;
    case 5: p->pfnIsDiscarded = nullptr; break;
    default: p->pfnTouch = nullptr; break;
    }
}

TEST(HandlersSetTest, PartialSetsAreRefused) {
    CTestStore store(1, kTileBytes);
    CTestHeap::Reset();
    for (int nNull = 0; nNull < 7; ++nNull) {
        ITavroManager::TavroMemoryHandlers partial{};
        CTestHeap::Handlers(&partial);
        ClearHandler(&partial, nNull);
        EXPECT_EQ(TakeCauses(store.Mgr().SetMemoryHandlers(&partial)), Causes{"1014"}) << nNull;
    }
    // The library's own operations stay in force.
    CTavroImage* pImage = store.NewImage(kSide, kSide);
    CTavroTile* pTile = store.Tile(pImage, 0, 0);
    store.Lock(pTile);
    store.Unlock(pTile);
    EXPECT_EQ(CTestHeap::Get().log, Log{});
}

// No block records its allocator: a change while blocks exist is refused.
TEST(HandlersSetTest, ChangeIsRefusedWhileBlocksExist) {
    CTestStore store(1, kTileBytes);
    CTestHeap::Reset();
    ITavroManager::TavroMemoryHandlers heap{};
    CTestHeap::Handlers(&heap);
    const ITavroManager::TavroMemoryHandlers none{};
    CTavroImage* pImage = store.NewImage(kSide, kSide);
    CTavroTile* pTile = store.Tile(pImage, 0, 0);
    store.Lock(pTile);
    store.Unlock(pTile);
    EXPECT_EQ(TakeCauses(store.Mgr().SetMemoryHandlers(&heap)), Causes{"1014"}); // a tile holds a block
    EXPECT_EQ(TakeCauses(store.Mgr().SetMemoryHandlers(&none)), Causes{});       // no change
    pTile->Release();
    EXPECT_EQ(TakeCauses(store.Mgr().SetMemoryHandlers(&heap)), Causes{"1014"}); // a spare block
    int32_t nDump = 1;
    EXPECT_EQ(store.Mgr().DumpMemory(&nDump), nullptr);
    EXPECT_EQ(TakeCauses(store.Mgr().SetMemoryHandlers(&heap)), Causes{});
    pTile = store.Tile(pImage, 0, 0);
    store.Lock(pTile);
    store.Unlock(pTile);
    EXPECT_EQ(CTestHeap::Get().nLive, 1);
    EXPECT_EQ(TakeCauses(store.Mgr().SetMemoryHandlers(&none)), Causes{"1014"});
    pTile->Release(); // freed through the heap at once
    EXPECT_EQ(CTestHeap::Get().nLive, 0);
    EXPECT_EQ(TakeCauses(store.Mgr().SetMemoryHandlers(&none)), Causes{});
}

} // namespace
