// Idle housekeeping: the order of its steps with their events and disk maps,
// the choice of the disk copies released, the idle delay across the clock's
// wrap, and failures of the disk that must lose no pixel.
#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/tavro_clock.h"
#include "platform/tavro_clock_testhooks.h"
#include "support/scopedfilecalls.h"
#include "support/statusrecorder.h"
#include "support/storeaccess.h"
#include "support/storefixture.h"

namespace {

using TavroTest::FileSize;
using TavroTest::CScopedFileCalls;
using TavroTest::CStatusEvent;
using TavroTest::CTestStore;
using TavroTest::eFileCall;
using TavroTest::PageFileArg;
using TavroTest::TakeCauses;
using A = CTavroStoreTestAccess;
using Causes = std::vector<std::string>;
using Events = std::vector<CStatusEvent>;
using Tiles = std::vector<CTavroTile*>;

// 8-bit grey tiles of 64 x 64 pixels; 1 MB is a budget of 256 blocks, which
// the tests lower with the adjustment.
constexpr int32_t kTileBytes = 4096;
constexpr int32_t kSide = 64;
const void* const kFile0 = PageFileArg(0);

class IdleTest : public ::testing::Test {
protected:
    explicit IdleTest(int32_t nTileBytes = kTileBytes)
        : m_Store(1, nTileBytes), m_pPaged(m_Store.NewImage(256 * kSide, kSide, 0)),
          m_pDiscardable(m_Store.NewImage(4 * kSide, kSide, 1)) {}

    CTavroManager& Mgr() { return m_Store.Mgr(); }
    TavroTest::CStatusRecorder& Status() { return m_Store.Status(); }
    void SetBudget(int32_t nEffective) {
        EXPECT_EQ(TakeCauses(Mgr().SetAdjustment(A::MaxTiles(Mgr()) - nEffective)), Causes{});
    }
    CTavroTile* Paged(int32_t i) { return m_Store.Tile(m_pPaged, i, 0); }
    // Tile i of the paged image, every byte set to its own value.
    CTavroTile* Filled(int32_t i) {
        CTavroTile* pTile = Paged(i);
        Fill(pTile, static_cast<uint8_t>(i + 1));
        return pTile;
    }
    void Fill(CTavroTile* pTile, uint8_t nValue) {
        uint8_t* p = m_Store.Lock(pTile);
        std::fill(p, p + kTileBytes, nValue);
        pTile->SetModified(true);
        m_Store.Unlock(pTile);
        m_mapValues[pTile] = nValue;
    }
    // Tiles nFirst to nFirst + 4 written under a budget of two: the first
    // three in slots 0, 1, 2, the last two in memory.
    Tiles FiveWritten(int32_t nFirst) {
        SetBudget(2);
        Tiles aryTiles;
        for (int32_t i = nFirst; i < nFirst + 5; ++i)
            aryTiles.push_back(Filled(i));
        EXPECT_EQ(Map(), Tiles(aryTiles.begin(), aryTiles.begin() + 3));
        return aryTiles;
    }
    // Locks and unlocks without writing: a paged tile comes back from its slot.
    void Touch(CTavroTile* pTile) {
        m_Store.Lock(pTile);
        m_Store.Unlock(pTile);
    }
    Tiles Map(int32_t k = 0) { return A::DiskMap(Mgr(), k); }
    int64_t FileSlots() { return FileSize(m_Store.PagePath()) / kTileBytes; }
    // Slot s of page file 0 holds the tile's bytes.
    bool SlotHolds(int32_t s, CTavroTile* pTile) {
        std::ifstream in(m_Store.PagePath(), std::ios::binary);
        in.seekg(int64_t{s} * kTileBytes);
        std::vector<char> aryBytes(kTileBytes);
        in.read(aryBytes.data(), kTileBytes);
        return in && std::all_of(aryBytes.begin(), aryBytes.end(),
                                 [&](char c) { return static_cast<uint8_t>(c) == m_mapValues[pTile]; });
    }
    static bool BlockHolds(void* hMem, uint8_t nValue) {
        const auto* p = static_cast<const uint8_t*>(hMem);
        return std::all_of(p, p + kTileBytes, [&](uint8_t b) { return b == nValue; });
    }
    // One idle call: its error's causes and *pbMore.
    std::pair<Causes, bool> Idle() {
        bool bMore = false;
        Causes causes = TakeCauses(Mgr().Idle(&bMore));
        return {causes, bMore};
    }
    void ExpectIdle(const Events& events, bool bMore, const Causes& causes = {}) {
        EXPECT_EQ(Idle(), std::make_pair(causes, bMore));
        EXPECT_EQ(Status().Take(), events);
    }
    int32_t Hogs() {
        int32_t n = 0;
        for (CTavroTile* p : Map())
            n += p && p->InMemory();
        return n;
    }
    // One hog step over page file 0: nHogs / 64 + 1 disk copies released,
    // each a hog, a cut exactly when its slot was the file's last.
    void ExpectHogStep(int32_t nHogs) {
        Tiles expected = Map();
        EXPECT_EQ(Idle(), std::make_pair(Causes{}, true));
        const Events events = Status().Take();
        EXPECT_EQ(static_cast<int32_t>(events.size()), nHogs / 64 + 1) << nHogs << " hogs";
        for (const CStatusEvent& e : events) {
            ASSERT_TRUE(e.nEvent == kTavStatus_PageFileTruncated || e.nEvent == kTavStatus_DiskSlotReleased);
            ASSERT_EQ(e.pParam, kFile0);
            ASSERT_LT(e.nParam, static_cast<int32_t>(expected.size()));
            auto* pTile = const_cast<CTavroTile*>(static_cast<const CTavroTile*>(e.pObject));
            EXPECT_EQ(expected[static_cast<size_t>(e.nParam)], pTile);
            EXPECT_TRUE(pTile->InMemory());
            EXPECT_EQ(A::Slot(pTile), -1);
            const bool bLast = e.nParam + 1 == static_cast<int32_t>(expected.size());
            EXPECT_EQ(e.nEvent == kTavStatus_PageFileTruncated, bLast);
            if (bLast)
                expected.pop_back();
            else
                expected[static_cast<size_t>(e.nParam)] = nullptr;
        }
        EXPECT_EQ(Map(), expected);
        EXPECT_EQ(FileSlots(), static_cast<int64_t>(expected.size()));
    }

    CTestStore m_Store;
    CTavroImage* m_pPaged;
    CTavroImage* m_pDiscardable;
    std::map<CTavroTile*, uint8_t> m_mapValues;
};

TEST_F(IdleTest, WorksThroughItsStepsInOrder) {
    // Loading ahead from a slot: three tiles under a budget of two, the
    // middle one released so that its block is spare.
    SetBudget(2);
    CTavroTile* pT0 = Filled(0);
    CTavroTile* pT1 = Filled(1);
    CTavroTile* pT2 = Filled(2); // robs T0, which goes to slot 0
    EXPECT_EQ(Map(), Tiles{pT0});
    void* hSpare = A::Block(pT1);
    pT1->Release();
    Status().Take();
    ExpectIdle({{kTavStatus_TileLoaded, pT0, hSpare, 0}, {kTavStatus_TileRead, pT0, kFile0, 0}}, true);
    EXPECT_EQ(A::Block(pT0), hSpare);
    EXPECT_TRUE(BlockHolds(hSpare, 1));
    EXPECT_EQ(A::Stack(Mgr()), (Tiles{pT2, pT0}));
    EXPECT_EQ(A::FirstNoMem(Mgr()), 2);

    // Loading ahead without a slot: a written, then discarded tile comes back
    // as zeros that read as invalid, not as pixels.
    SetBudget(3);
    ITavroTile* pZ = nullptr;
    ASSERT_EQ(m_pDiscardable->GetTile(&pZ, 0, 0), nullptr);
    Fill(static_cast<CTavroTile*>(pZ), 0x77);
    pZ->ClearInvalid();
    void* hZ = A::Block(static_cast<CTavroTile*>(pZ));
    ASSERT_EQ(pZ->Discard(), nullptr);
    Status().Take();
    ExpectIdle({{kTavStatus_TileLoaded, pZ, hZ, -1}}, true);
    EXPECT_TRUE(BlockHolds(hZ, 0));
    TavroRect rInvalid{};
    EXPECT_TRUE(pZ->GetInvalidRect(&rInvalid));
    EXPECT_EQ(std::vector<int32_t>({rInvalid.left, rInvalid.top, rInvalid.right, rInvalid.bottom}),
              std::vector<int32_t>({0, 0, kSide, kSide}));

    // The one disk copy (T0's, the file's last slot) is released by a cut.
    ExpectIdle({{kTavStatus_PageFileTruncated, pT0, kFile0, 0}}, true);
    EXPECT_EQ(Map(), Tiles{});
    EXPECT_EQ(FileSize(m_Store.PagePath()), 0);

    // 128 hogs: 131 tiles written under a budget of three (Z, discardable,
    // is robbed first and deleted), then all but T0 and T2 read back.
    Tiles aryQ;
    for (int32_t i = 0; i < 131; ++i)
        aryQ.push_back(Filled(3 + i));
    EXPECT_EQ(Map().size(), 130u);
    SetBudget(256);
    for (int32_t i = 0; i < 128; ++i)
        Touch(aryQ[static_cast<size_t>(i)]);
    Status().Take();
    std::vector<int32_t> aryCounts;
    for (int32_t nHogs = Hogs(); nHogs > 0; nHogs = Hogs()) {
        if (nHogs == 62 && aryCounts.back() == 63) {
            Touch(pT0); // two more hogs: 64
            Touch(pT2);
            Status().Take();
            nHogs = Hogs();
        }
        aryCounts.push_back(nHogs);
        ExpectHogStep(nHogs);
    }
    EXPECT_EQ(aryCounts.front(), 128);
    EXPECT_EQ(std::count(aryCounts.begin(), aryCounts.end(), 63), 1);
    EXPECT_EQ(std::count(aryCounts.begin(), aryCounts.end(), 64), 1);
    // What is left of the file is free slots: they are cut off at once.
    ASSERT_FALSE(Map().empty());
    ExpectIdle({{kTavStatus_PageFileTruncated, nullptr, kFile0, 0}}, true);
    ExpectIdle({}, false);

    // A, hole, B: three tiles dumped to slots 0, 1, 2, the middle one released.
    const int32_t nInMem = A::InMem(Mgr());
    EXPECT_EQ(TakeCauses(Mgr().SetAdjustment(256 - nInMem + 3)), Causes{});
    const Tiles aryDumped = Map();
    ASSERT_EQ(aryDumped.size(), 3u);
    CTavroTile* pA = aryDumped[0];
    CTavroTile* pB = aryDumped[2];
    aryDumped[1]->Release();
    Status().Take();
    ExpectIdle({{kTavStatus_TileMoved, pB, kFile0, 1}, {kTavStatus_PageFileTruncated, nullptr, kFile0, 2}}, true);
    EXPECT_EQ(Map(), (Tiles{pA, pB}));
    EXPECT_EQ(FileSlots(), 2);
    EXPECT_EQ(A::Slot(pB), 1);
    EXPECT_TRUE(SlotHolds(0, pA));
    EXPECT_TRUE(SlotHolds(1, pB));

    // A, nothing, nothing: cut to one slot.
    EXPECT_EQ(TakeCauses(Mgr().SetAdjustment(Mgr().GetAdjustment() + 1)), Causes{});
    const Tiles aryThree = Map();
    ASSERT_EQ(aryThree.size(), 3u);
    aryThree[1]->Release();
    aryThree[2]->Release();
    Status().Take();
    ExpectIdle({{kTavStatus_PageFileTruncated, nullptr, kFile0, 1}}, true);
    EXPECT_EQ(Map(), Tiles{pA});
    EXPECT_EQ(FileSlots(), 1);

    // The last page file work, then the spare list, last block first.
    pA->Release();
    Status().Take();
    ExpectIdle({{kTavStatus_PageFileTruncated, nullptr, kFile0, 0}}, true);
    void* hFirst = A::Block(aryQ[100]);
    void* hSecond = A::Block(aryQ[101]);
    aryQ[100]->Release();
    aryQ[101]->Release();
    EXPECT_EQ(A::FreeMem(Mgr()), (std::vector<void*>{hFirst, hSecond}));
    Status().Take();
    ExpectIdle({{kTavStatus_MemoryFreed, nullptr, hSecond, 0}, {kTavStatus_MemoryFreed, nullptr, hFirst, 0}}, false);
    EXPECT_EQ(A::FreeMem(Mgr()), std::vector<void*>{});
    ExpectIdle({}, false);
    EXPECT_EQ(Mgr().Idle(nullptr), nullptr);
}

// Three hogs in slots 0, 1, 2 of one file, one batch of one each call.
TEST_F(IdleTest, DiskCopiesGoModifiedFirstThenFromTheFileEnd) {
    const Tiles aryTiles = FiveWritten(0);
    CTavroTile* pX = aryTiles[0];
    CTavroTile* pY = aryTiles[1];
    CTavroTile* pW = aryTiles[2];
    SetBudget(256);
    Touch(pX);
    Touch(pY);
    Touch(pW);
    pY->SetModified(true);
    Status().Take();
    // Y's copy is stale; then W's slot lies beyond the file's count of slots
    // that are not hogs (1), X's does not.
    ExpectIdle({{kTavStatus_DiskSlotReleased, pY, kFile0, 1}}, true);
    ExpectIdle({{kTavStatus_PageFileTruncated, pW, kFile0, 2}}, true);
    ExpectIdle({{kTavStatus_DiskSlotReleased, pX, kFile0, 0}}, true);
    EXPECT_EQ(Map(), (Tiles{nullptr, nullptr}));
    ExpectIdle({{kTavStatus_PageFileTruncated, nullptr, kFile0, 0}}, true);
}

// Scores of tiles in later page files pass the range of 32 bits with tiny
// tiles (a file then holds 0x1C000000 slots): the later file still wins.
class IdleTinyTileTest : public IdleTest {
protected:
    IdleTinyTileTest() : IdleTest(4) {}
};

TEST_F(IdleTinyTileTest, HogScoresDoNotWrap) {
    CTavroTile* pFirst = Paged(0);
    CTavroTile* pLater = Paged(1);
    Touch(pFirst);
    Touch(pLater);
    ASSERT_EQ(TakeCauses(A::WriteToPageFile(Mgr(), pFirst, 0)), Causes{});
    ASSERT_EQ(TakeCauses(A::WriteToPageFile(Mgr(), pLater, 5)), Causes{});
    Status().Take();
    ExpectIdle({{kTavStatus_PageFileTruncated, pLater, PageFileArg(5), 0}}, true);
    ExpectIdle({{kTavStatus_PageFileTruncated, pFirst, kFile0, 0}}, true);
}

// An exception inside a step (here thrown by the status callback) ends the
// call with what it had gathered and 1005; what it did stays done.
TEST_F(IdleTest, ExceptionEndsTheCallWithItsErrors) {
    Touch(Paged(0));
    Touch(Paged(1));
    Paged(0)->Release();
    Paged(1)->Release();
    ASSERT_EQ(A::FreeMem(Mgr()).size(), 2u);
    Status().FailOn(kTavStatus_MemoryFreed, kTavResult_InvalidArgument);
    int nFreed = 0;
    Status().onEvent = [&](const CStatusEvent& e) {
        if (e.nEvent == kTavStatus_MemoryFreed && ++nFreed == 2)
            throw std::runtime_error("host callback");
    };
    EXPECT_EQ(Idle(), std::make_pair(Causes{"1005", "1014"}, false));
    Status().onEvent = nullptr;
    EXPECT_EQ(A::FreeMem(Mgr()), std::vector<void*>{});
}

TEST(IdleDelayTest, WaitsOutTheDelayAcrossTheClockWrap) {
    struct CCase {
        uint32_t dwLast;
        uint32_t dwNow;
        bool bWorks;
    };
    const CCase aryCases[] = {
        {1000, 1999, false},             {1000, 2000, true},
        {0xFFFFFF00u, 0x2E7, false},     {0xFFFFFF00u, 0x2E8, true}, // 999 and 1000 across the wrap
        {5, 5 + 0x7FFFFFFFu, true},      {5, 5 + 0x80000000u, false}, // from 2^31 on it reads negative
        {5, 4, false},
    };
    for (const CCase& c : aryCases) {
        TavroPlatform::SetClockForTest(c.dwLast);
        {
            CTestStore store(1, kTileBytes, 1000);
            CTavroImage* pImage = store.NewImage(kSide, kSide);
            CTavroTile* pTile = store.Tile(pImage, 0, 0);
            store.Lock(pTile);
            store.Unlock(pTile);
            pTile->Release(); // a spare block: work for a call past the delay
            store.Mgr().ResetIdleTime();
            TavroPlatform::SetClockForTest(c.dwNow);
            bool bMore = !c.bWorks;
            EXPECT_EQ(store.Mgr().Idle(&bMore), nullptr);
            EXPECT_EQ(bMore, !c.bWorks) << c.dwLast << " -> " << c.dwNow;
            EXPECT_EQ(A::FreeMem(store.Mgr()).size(), c.bWorks ? 0u : 1u) << c.dwLast << " -> " << c.dwNow;
        }
        TavroPlatform::ClearClockForTest();
    }
}

// The disk fails in each part of the work of closing a hole (A, hole, B):
// no pixel is lost, the map says what the file holds, and the next call
// finishes the work.
TEST_F(IdleTest, FailedMoveOrCutLosesNothing) {
    struct CCase {
        eFileCall eCall;
        int nErrno;
        Causes causes;
    };
    const CCase aryCases[] = {
        {eFileCall::Pread, EIO, {"errno 5"}},
        {eFileCall::Pwrite, ENOSPC, {"1006", "errno 28"}},
        {eFileCall::Ftruncate, EIO, {"errno 5"}},
    };
    int32_t nNext = 0;
    for (const CCase& c : aryCases) {
        const Tiles aryTiles = FiveWritten(nNext);
        nNext += 5;
        CTavroTile* pA = aryTiles[0];
        CTavroTile* pB = aryTiles[2];
        aryTiles[1]->Release();
        Status().Take();
        {
            CScopedFileCalls calls;
            calls.Fail(c.eCall, 1, c.nErrno);
            const bool bMoved = c.eCall == eFileCall::Ftruncate;
            EXPECT_EQ(Idle(), std::make_pair(c.causes, true));
            const Events moved{{kTavStatus_TileMoved, pB, kFile0, 1}};
            EXPECT_EQ(Status().Take(), bMoved ? moved : Events{});
            EXPECT_EQ(Map(), bMoved ? (Tiles{pA, pB, nullptr}) : (Tiles{pA, nullptr, pB}));
            EXPECT_EQ(FileSlots(), 3);
        }
        if (c.eCall == eFileCall::Ftruncate)
            ExpectIdle({{kTavStatus_PageFileTruncated, nullptr, kFile0, 2}}, true);
        else
            ExpectIdle({{kTavStatus_TileMoved, pB, kFile0, 1}, {kTavStatus_PageFileTruncated, nullptr, kFile0, 2}},
                       true);
        EXPECT_EQ(Map(), (Tiles{pA, pB}));
        EXPECT_EQ(FileSlots(), 2);
        EXPECT_TRUE(SlotHolds(0, pA));
        EXPECT_TRUE(SlotHolds(1, pB));
        pA->Release();
        pB->Release();
        Status().Take();
        ExpectIdle({{kTavStatus_PageFileTruncated, nullptr, kFile0, 0}}, true);
        aryTiles[3]->Release(); // their blocks go to the next case's first tiles
        aryTiles[4]->Release();
        Status().Take();
    }
}

TEST_F(IdleTest, FailedTrailingCutIsTriedAgain) {
    const Tiles aryTiles = FiveWritten(0);
    CTavroTile* pA = aryTiles[0];
    aryTiles[1]->Release();
    aryTiles[2]->Release();
    Status().Take();
    {
        CScopedFileCalls calls;
        calls.Fail(eFileCall::Ftruncate, 1, EIO);
        ExpectIdle({}, true, {"errno 5"});
    }
    EXPECT_EQ(Map(), (Tiles{pA, nullptr, nullptr}));
    EXPECT_EQ(FileSlots(), 3);
    ExpectIdle({{kTavStatus_PageFileTruncated, nullptr, kFile0, 1}}, true);
    EXPECT_EQ(FileSlots(), 1);
    EXPECT_TRUE(SlotHolds(0, pA));
}

TEST_F(IdleTest, FailedCutOfAReleasedLastSlotKeepsItFree) {
    SetBudget(2);
    CTavroTile* pA = Filled(0);
    Filled(1);
    Filled(2);
    SetBudget(256);
    Touch(pA);
    Status().Take();
    {
        CScopedFileCalls calls;
        calls.Fail(eFileCall::Ftruncate, 1, EIO);
        ExpectIdle({{kTavStatus_DiskSlotReleased, pA, kFile0, 0}}, true, {"errno 5"});
    }
    EXPECT_EQ(Map(), Tiles{nullptr});
    EXPECT_TRUE(BlockHolds(A::Block(pA), 1));
    ExpectIdle({{kTavStatus_PageFileTruncated, nullptr, kFile0, 0}}, true);
}

TEST_F(IdleTest, FailedReadWhileLoadingAheadIsTriedAgain) {
    SetBudget(2);
    CTavroTile* pT0 = Filled(0);
    CTavroTile* pT1 = Filled(1);
    Filled(2);
    void* hSpare = A::Block(pT1);
    pT1->Release();
    Status().Take();
    {
        CScopedFileCalls calls;
        calls.Fail(eFileCall::Pread, 1, EIO);
        ExpectIdle({}, true, {"errno 5"});
    }
    EXPECT_EQ(A::FreeMem(Mgr()), std::vector<void*>{hSpare});
    EXPECT_EQ(A::Block(pT0), nullptr);
    ExpectIdle({{kTavStatus_TileLoaded, pT0, hSpare, 0}, {kTavStatus_TileRead, pT0, kFile0, 0}}, true);
    EXPECT_TRUE(BlockHolds(hSpare, 1));
}

} // namespace

namespace {

// A spare block and a paged tile without memory, but the budget is full (the
// two tiles in memory were wanted when a third needed memory, which came
// from beyond the budget and is spare now): nothing is loaded ahead, and
// with no page-file work left the spare block is freed.
TEST_F(IdleTest, LoadAheadStopsAtTheBudget) {
    SetBudget(2);
    CTavroTile* pD = Filled(0);
    CTavroTile* pA = Filled(1);
    CTavroTile* pB = Filled(2); // D goes to slot 0
    ASSERT_EQ(Map(), Tiles{pD});
    A::SetWanted(Mgr(), pA, true);
    A::SetWanted(Mgr(), pB, true);
    CTavroTile* pC = Paged(3);
    Touch(pC);
    ASSERT_EQ(A::InMem(Mgr()), 3);
    void* hSpare = A::Block(pC);
    pC->Release();
    ASSERT_EQ(A::FreeMem(Mgr()), std::vector<void*>{hSpare});
    ASSERT_EQ(A::InMem(Mgr()), 2);
    Status().Take();
    ExpectIdle({{kTavStatus_MemoryFreed, nullptr, hSpare, 0}}, false);
    EXPECT_EQ(A::Block(pD), nullptr);
    EXPECT_EQ(A::Slot(pD), 0);
}

// A hog whose slot equals its file's count of slots that are not hogs gets
// no bonus for lying beyond it: with slots 0 and 1 held in memory (one slot
// not a hog), the better placed tile in slot 0 goes first.
TEST_F(IdleTest, SlotAtTheNotHogCountHasNoBonus) {
    const Tiles aryTiles = FiveWritten(0);
    SetBudget(256);
    Touch(aryTiles[1]);
    Touch(aryTiles[0]); // the front of the stack: slot 0 - 0 beats slot 1 - 2
    ASSERT_EQ(A::PageFile(Mgr(), 0).m_nNotHogs, 1);
    Status().Take();
    ExpectIdle({{kTavStatus_DiskSlotReleased, aryTiles[0], kFile0, 0}}, true);
}

// 64 hogs make a batch of two: the two modified ones, whose scores tie
// (slot 10 at the front of the stack, slot 12 one place behind). The tile
// met first in the walk ranks higher, and the batch goes lowest score
// first: slot 12, then slot 10.
TEST_F(IdleTest, BatchGoesLowestScoreFirstAndTiesByWalkOrder) {
    SetBudget(2);
    Tiles aryTiles;
    for (int32_t i = 0; i < 66; ++i)
        aryTiles.push_back(Filled(i));
    ASSERT_EQ(Map().size(), 64u);
    SetBudget(256);
    for (int32_t i = 0; i < 64; ++i)
        Touch(aryTiles[static_cast<size_t>(i)]);
    CTavroTile* pX = aryTiles[10];
    CTavroTile* pY = aryTiles[12];
    Fill(pY, 0x61);
    Fill(pX, 0x62);
    ASSERT_EQ(Hogs(), 64);
    Status().Take();
    ExpectIdle({{kTavStatus_DiskSlotReleased, pY, kFile0, 12}, {kTavStatus_DiskSlotReleased, pX, kFile0, 10}}, true);
    EXPECT_EQ(A::Slot(pX), -1);
    EXPECT_EQ(A::Slot(pY), -1);
}

} // namespace
