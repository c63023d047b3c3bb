// Host memory handlers that throw: each handler in turn throws once, at one
// of several calls, in a workload that allocates, robs and pages out tiles,
// reads them back, discards, purges and releases them. The exception comes
// back as an error (1005) of the call that made it; afterwards the store is
// true, every pixel reads back as last written, nothing is left locked, and
// every block goes back to the host's allocator.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/pagedtiles.h"
#include "support/storeaccess.h"
#include "support/storefixture.h"
#include "support/testheap.h"

namespace {

using TavroTest::CTestHeap;
using TavroTest::CTestStore;
using TavroTest::TakeCauses;
using A = CTavroStoreTestAccess;
using Causes = std::vector<std::string>;

constexpr int32_t kTileBytes = 4096;
constexpr int32_t kTiles = 8;

class ThrowingHandlerTest : public ::testing::TestWithParam<std::tuple<const char*, int>> {
protected:
    ThrowingHandlerTest() {
        CTestHeap::Reset();
        m_Store.emplace(1, kTileBytes);
        ITavroManager::TavroMemoryHandlers handlers{};
        CTestHeap::Handlers(&handlers);
        EXPECT_EQ(TakeCauses(m_Store->Mgr().SetMemoryHandlers(&handlers)), Causes{});
        m_pPaged = m_Store->NewImage(kTiles * 64, 64, 0);
        m_pDiscard = m_Store->NewImage(2 * 64, 64, 1);
    }
    ~ThrowingHandlerTest() override {
        m_Store.reset();
        EXPECT_EQ(CTestHeap::Get().nLive, 0); // every block went back to the heap
    }

    void Take(ITavroError* pError) {
        for (const std::string& s : TakeCauses(pError))
            if (s != "1005")
                m_aryOther.push_back(s);
        const std::string strBroken = A::BrokenInvariant(m_Store->Mgr());
        if (!strBroken.empty() && m_strBroken.empty())
            m_strBroken = strBroken;
    }
    // Writes the tile unless its lock fails; bRob makes the allocator fail
    // meanwhile, so that the lock robs the least recently used tile.
    void Write(CTavroImage* pImage, int32_t x, uint8_t nValue, bool bRob) {
        ITavroTile* pTile = nullptr;
        Take(pImage->GetTile(&pTile, x, 0));
        if (!pTile)
            return;
        void* pMem = nullptr;
        CTestHeap::Get().bFailAlloc = bRob;
        ITavroError* pError = pTile->Lock(&pMem, nullptr);
        CTestHeap::Get().bFailAlloc = false;
        if (pError || !pMem) {
            Take(pError);
            return;
        }
        std::memset(pMem, nValue, kTileBytes);
        pTile->SetModified(true);
        if (pImage == m_pPaged)
            m_aryModel[x] = nValue;
        Take(pTile->Unlock());
    }
    void Workload() {
        uint8_t nValue = 1;
        for (int32_t nRound = 0; nRound < 3; ++nRound) {
            for (int32_t x = 0; x < kTiles; ++x)
                Write(m_pPaged, x, nValue++, x % 2 == 1);
            Write(m_pDiscard, 0, 0x5A, true);
            ITavroTile* pTile = nullptr;
            Take(m_pDiscard->GetTile(&pTile, 0, 0));
            if (pTile)
                Take(pTile->Discard());
            // A discardable tile's block purged by the allocator is lost.
            Write(m_pDiscard, 1, 0x5B, false);
            Take(m_pDiscard->GetTile(&pTile, 1, 0));
            if (pTile && A::Block(static_cast<CTavroTile*>(pTile)))
                CTestHeap::Purge(A::Block(static_cast<CTavroTile*>(pTile)));
            Write(m_pDiscard, 1, 0x5C, false);
            Take(m_pPaged->GetTile(&pTile, nRound, 0));
            if (pTile) {
                pTile->Release();
                m_aryModel[nRound] = 0;
            }
            int32_t nDump = 2;
            Take(m_Store->Mgr().DumpMemory(&nDump));
        }
    }
    std::vector<std::string> WrongTiles() {
        return TavroTest::WrongTiles(*m_pPaged, m_aryModel, kTiles, kTileBytes);
    }

    std::optional<CTestStore> m_Store;
    CTavroImage* m_pPaged = nullptr;
    CTavroImage* m_pDiscard = nullptr;
    uint8_t m_aryModel[kTiles] = {};
    std::vector<std::string> m_aryOther;
    std::string m_strBroken;
};

TEST_P(ThrowingHandlerTest, ExceptionBecomesAnErrorAndNothingIsLost) {
    CTestHeap::Get().strThrowIn = std::get<0>(GetParam());
    CTestHeap::Get().nThrowAt = std::get<1>(GetParam());
    Workload();
    EXPECT_TRUE(CTestHeap::Get().bThrown) << "the workload makes fewer calls";
    CTestHeap::Get().strThrowIn.clear();
    EXPECT_EQ(m_aryOther, Causes{});
    EXPECT_EQ(m_strBroken, "");
    EXPECT_EQ(WrongTiles(), std::vector<std::string>{});
    EXPECT_EQ(A::Locked(m_Store->Mgr()), 0);
}

INSTANTIATE_TEST_SUITE_P(Handlers, ThrowingHandlerTest,
                         ::testing::Combine(::testing::Values("alloc", "free", "lock", "unlock", "discardable",
                                                              "purged", "touch"),
                                            ::testing::Values(0, 1, 3, 6)),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, int>>& info) {
                             return std::string(std::get<0>(info.param)) + "_" +
                                    std::to_string(std::get<1>(info.param));
                         });

} // namespace
