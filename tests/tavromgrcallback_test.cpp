// Status callbacks that call back into the manager, and callbacks that
// throw: whatever the host does in them, the stack, the counts and the page
// files stay true, no pixel is lost, and nothing is left locked or hanging.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/pagedtiles.h"
#include "support/reentranthost.h"
#include "support/statusrecorder.h"
#include "support/storeaccess.h"
#include "support/storefixture.h"

namespace {

using TavroTest::CReentrantHost;
using TavroTest::CReentrantWorker;
using TavroTest::CStatusEvent;
using TavroTest::CTestStore;
using TavroTest::TakeCauses;
using A = CTavroStoreTestAccess;
using Causes = std::vector<std::string>;

constexpr int32_t kTileBytes = 4096; // 64 x 64 grey pixels

// An effective budget of three blocks out of the 256 of 1 MB.
void SetBudget(CTavroManager& mgr, int32_t nEffective) {
    EXPECT_EQ(TakeCauses(mgr.SetAdjustment(A::MaxTiles(mgr) - nEffective)), Causes{});
}

std::string Joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& line : v)
        s += line + "\n";
    return s;
}

TEST(ReentrantCallbackTest, CallbacksThatCallBackInLoseNothing) {
    CTestStore store(1, kTileBytes);
    SetBudget(store.Mgr(), 3);
    CReentrantHost host;
    {
        CReentrantWorker worker(store.Mgr(), 20240);
        CReentrantHost::SetWorker(&worker);
        ASSERT_EQ(store.Mgr().SetStatusUser(&host), nullptr);
        for (int32_t i = 0; i < 400 && worker.Failures().empty(); ++i)
            worker.Step();
        EXPECT_EQ(Joined(worker.Failures()), "");
        EXPECT_GT(worker.Callbacks(), 1000);
        ASSERT_EQ(store.Mgr().SetStatusUser(nullptr), nullptr);
        CReentrantHost::SetWorker(nullptr);
    }
    EXPECT_EQ(A::BrokenInvariant(store.Mgr()), "");
}

// The theft that a page-out's event interrupts: the callback locks another
// tile, whose lock needs memory too, at kTavStatus_TileAppended.
TEST(ReentrantCallbackTest, LockInsideThePageOutOfTheVictim) {
    CTestStore store(1, kTileBytes);
    SetBudget(store.Mgr(), 2);
    CTavroImage* pImage = store.NewImage(4 * 64, 64);
    CTavroTile* pA = store.Tile(pImage, 0, 0);
    std::memset(store.Lock(pA), 0x11, kTileBytes);
    pA->SetModified(true);
    store.Unlock(pA);
    CTavroTile* pB = store.Tile(pImage, 1, 0);
    std::memset(store.Lock(pB), 0x22, kTileBytes);
    pB->SetModified(true);
    store.Unlock(pB);
    CTavroTile* pC = store.Tile(pImage, 2, 0);
    CTavroTile* pD = store.Tile(pImage, 3, 0);
    bool bOnce = true;
    store.Status().onEvent = [&](const CStatusEvent& e) {
        if (e.nEvent != kTavStatus_TileAppended || !bOnce)
            return;
        bOnce = false;
        void* pMem = nullptr;
        EXPECT_EQ(TakeCauses(pD->Lock(&pMem, nullptr)), Causes{});
        if (pMem)
            std::memset(pMem, 0x44, kTileBytes);
        pD->SetModified(true);
        EXPECT_EQ(TakeCauses(pD->Unlock()), Causes{});
        EXPECT_EQ(A::BrokenInvariant(store.Mgr()), "");
    };
    uint8_t* pMemC = store.Lock(pC);
    ASSERT_NE(pMemC, nullptr);
    std::memset(pMemC, 0x33, kTileBytes);
    pC->SetModified(true);
    store.Unlock(pC);
    store.Status().onEvent = nullptr;
    EXPECT_FALSE(bOnce);
    EXPECT_EQ(A::BrokenInvariant(store.Mgr()), "");
    const struct {
        CTavroTile* pTile;
        uint8_t nValue;
    } aryExpected[] = {{pA, 0x11}, {pB, 0x22}, {pC, 0x33}, {pD, 0x44}};
    for (const auto& c : aryExpected) {
        const uint8_t* p = store.Lock(c.pTile);
        ASSERT_NE(p, nullptr);
        int32_t nWrong = 0;
        for (int32_t i = 0; i < kTileBytes; ++i)
            nWrong += p[i] != c.nValue;
        EXPECT_EQ(nWrong, 0) << int{c.nValue};
        store.Unlock(c.pTile);
    }
}

// A callback that throws at the first event of one kind, in a workload that
// pages tiles out and in, rewrites them, deletes discardable tiles, releases
// tiles and runs idle work: the exception comes back as an error (1005) of
// the call that sent the event, that call finishes its work, and afterwards
// the store is true and every pixel reads back as last written.
class ThrowingCallbackTest : public ::testing::TestWithParam<int32_t> {
protected:
    ThrowingCallbackTest()
        : m_Store(1, kTileBytes), m_pPaged(m_Store.NewImage(8 * 64, 64, 0)),
          m_pDiscard(m_Store.NewImage(2 * 64, 64, 2)) {
        SetBudget(m_Store.Mgr(), 2);
    }

    // Errors of the workload's calls: the throw's 1005 and nothing else.
    void Take(ITavroError* pError) {
        for (const std::string& s : TakeCauses(pError))
            if (s != "1005")
                m_aryOther.push_back(s);
        const std::string strBroken = A::BrokenInvariant(m_Store.Mgr());
        if (!strBroken.empty() && m_strBroken.empty())
            m_strBroken = strBroken;
    }
    void Write(CTavroImage* pImage, int32_t x, uint8_t nValue) {
        ITavroTile* pTile = nullptr;
        Take(pImage->GetTile(&pTile, x, 0));
        if (!pTile)
            return;
        void* pMem = nullptr;
        ITavroError* pError = pTile->Lock(&pMem, nullptr);
        if (pError || !pMem) {
            Take(pError); // not locked: nothing written
            return;
        }
        std::memset(pMem, nValue, kTileBytes);
        pTile->SetModified(true);
        if (pImage == m_pPaged)
            m_aryModel[x] = nValue;
        Take(pTile->Unlock());
    }
    void Release(int32_t x) {
        ITavroTile* pTile = nullptr;
        Take(m_pPaged->GetTile(&pTile, x, 0));
        if (pTile) {
            pTile->Release();
            m_aryModel[x] = 0;
        }
    }
    void IdleUntilDone() {
        for (int32_t i = 0; i < 40; ++i) {
            bool bMore = false;
            Take(m_Store.Mgr().Idle(&bMore));
            if (!bMore)
                return;
        }
        ADD_FAILURE() << "idle work does not end";
    }
    void Workload() {
        uint8_t nValue = 1;
        for (int32_t nRound = 0; nRound < 4; ++nRound) {
            for (int32_t x = 0; x < 8; ++x)
                Write(m_pPaged, x, nValue++);
            Write(m_pDiscard, nRound % 2, 0x5A);
            Release((nRound * 3) % 8);
            Write(m_pPaged, 1, nValue++);
            for (int32_t x = 0; x < 4; ++x)
                Write(m_pPaged, 7 - x, nValue++);
            Release(4); // in memory: its block becomes spare
            IdleUntilDone();
        }
    }
    // Every tile goes, so that idle work ends by freeing the spare blocks.
    void ReleaseAllAndIdle() {
        for (int32_t x = 0; x < 8; ++x)
            Release(x);
        for (int32_t x = 0; x < 2; ++x) {
            ITavroTile* pTile = nullptr;
            Take(m_pDiscard->GetTile(&pTile, x, 0));
            if (pTile)
                pTile->Release();
        }
        IdleUntilDone();
    }
    // Every paged tile, read with the callback quiet.
    std::vector<std::string> WrongTiles() {
        return TavroTest::WrongTiles(*m_pPaged, m_aryModel, 8, kTileBytes);
    }

    CTestStore m_Store;
    CTavroImage* m_pPaged;
    CTavroImage* m_pDiscard;
    uint8_t m_aryModel[8] = {};
    std::vector<std::string> m_aryOther;
    std::string m_strBroken;
};

TEST_P(ThrowingCallbackTest, ExceptionBecomesAnErrorAndTheStepFinishes) {
    const int32_t nEvent = GetParam();
    int32_t nThrown = 0;
    m_Store.Status().onEvent = [&](const CStatusEvent& e) {
        if (e.nEvent == nEvent && nThrown++ < 2)
            throw std::runtime_error("host callback");
    };
    Workload();
    const auto onEvent = m_Store.Status().onEvent;
    m_Store.Status().onEvent = nullptr;
    EXPECT_EQ(WrongTiles(), std::vector<std::string>{});
    m_Store.Status().onEvent = onEvent;
    ReleaseAllAndIdle();
    m_Store.Status().onEvent = nullptr;
    EXPECT_GT(nThrown, 0) << "the workload sends no event " << nEvent;
    EXPECT_EQ(m_aryOther, Causes{});
    EXPECT_EQ(m_strBroken, "");
    EXPECT_EQ(A::Locked(m_Store.Mgr()), 0);
    EXPECT_EQ(A::InMem(m_Store.Mgr()), 0);
    EXPECT_EQ(A::FreeMem(m_Store.Mgr()), std::vector<void*>{});
}

INSTANTIATE_TEST_SUITE_P(Events, ThrowingCallbackTest,
                         ::testing::Values(kTavStatus_MemoryAllocated, kTavStatus_MemoryFreed,
                                           kTavStatus_TileMemoryReleased, kTavStatus_TileLoaded,
                                           kTavStatus_TileCreated, kTavStatus_TileDestroyed, kTavStatus_TileLocked,
                                           kTavStatus_TileUnlocked, kTavStatus_TileAppended,
                                           kTavStatus_TileWrittenToFreeSlot, kTavStatus_TileRewritten,
                                           kTavStatus_TileRead, kTavStatus_PageFileTruncated,
                                           kTavStatus_DiskSlotReleased, kTavStatus_TileMoved),
                         [](const ::testing::TestParamInfo<int32_t>& info) { return std::to_string(info.param); });

} // namespace
