// Histograms while memory runs out: the histogram itself, the counts of a
// cache entry and the list of sources are each made to fail, and every
// failure must read as 1005 with the histogram as it was before the call.
#include "filters/tavrohist.h"
#include "support/fakesource.h"
#include "support/imageaccess.h"
#include "support/probes.h"
#include "support/refusingnew.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

using TavroTest::CCurrentRegistry;
using TavroTest::CImagePtr;
using TavroTest::CImageStore;
using TavroTest::CRefuseAllocations;
using TavroTest::FakeSource;
using TavroTest::TakeRootCode;

namespace {

using Counts = std::array<int32_t, 256>;

struct CHistRelease {
    void operator()(ITavroHistogram* p) const { p->Release(); }
};
using CHistPtr = std::unique_ptr<ITavroHistogram, CHistRelease>;

class HistogramAllocTest : public ::testing::Test {
protected:
    CHistPtr NewHistogram() {
        ITavroHistogram* pHist = nullptr;
        EXPECT_EQ(m_Store.Manager().CreateHistogram(&pHist), nullptr);
        return CHistPtr(pHist);
    }
    static CTavroHistogram& Impl(const CHistPtr& p) { return static_cast<CTavroHistogram&>(*p); }
    static int32_t SourceCount(const ITavroHistogram& hist) {
        int32_t nCount = -1;
        EXPECT_EQ(TavroGetDataSourceCount(&hist, &nCount), nullptr);
        return nCount;
    }
    // A source of 4 x 4 pixels, all of value v.
    static std::unique_ptr<FakeSource> Source(uint8_t v) {
        auto pSrc = std::make_unique<FakeSource>(4, 4, kTavColorType_8x1_0001, 4);
        std::fill_n(pSrc->TileData(0, 0), 4 * pSrc->RowBytes(), v);
        return pSrc;
    }
    static Counts Filled(int nIndex) {
        Counts counts{};
        counts[static_cast<size_t>(nIndex)] = 16;
        return counts;
    }
    // Links src to hist so that the registry records the link and the
    // histogram's list of sources cannot grow: true when it came about.
    static bool LinkWithTheListRefused(ITavroDataSource& src, ITavroHistogram& hist) {
        const int32_t nBefore = SourceCount(hist);
        for (long nPassing = 0; nPassing < 100; ++nPassing) {
            ITavroError* pError = nullptr;
            {
                CRefuseAllocations refuse(nPassing, 1);
                pError = TavroDataConnect(&src, &hist);
            }
            const bool fLinked = SourceCount(hist) == nBefore + 1;
            const int32_t nCode = TakeRootCode(pError);
            if (fLinked)
                return nCode == kTavResult_OutOfMemory;
            EXPECT_EQ(nCode, kTavResult_OutOfMemory);
        }
        return false;
    }

    const TavroRect kWhole{0, 0, 4, 4};
    CCurrentRegistry m_Registry;
    CImageStore m_Store;
};

TEST_F(HistogramAllocTest, AHistogramThatCannotBeMadeGives1005AndNull) {
    long nRefusals = 0;
    for (long nPassing = 0;; ++nPassing) {
        SCOPED_TRACE(nPassing);
        auto* pHist = reinterpret_cast<ITavroHistogram*>(&m_Store);
        ITavroError* pError = nullptr;
        bool fRefused = false;
        {
            CRefuseAllocations refuse(nPassing, 1);
            pError = m_Store.Manager().CreateHistogram(&pHist);
            fRefused = CRefuseAllocations::Refused();
        }
        if (!fRefused) {
            ASSERT_EQ(pError, nullptr);
            pHist->Release();
            break;
        }
        EXPECT_EQ(TakeRootCode(pError), kTavResult_OutOfMemory);
        EXPECT_EQ(pHist, nullptr);
        ++nRefusals;
    }
    EXPECT_GE(nRefusals, 1);
}

// The counts are made and handed out; only keeping them fails, and the
// entry stays empty. An entry that already has its block needs no other.
TEST_F(HistogramAllocTest, CountsThatCannotBeCachedGive1005AndLeaveTheEntryEmpty) {
    CImagePtr pImage = m_Store.NewImage(20, 20, kTavColorType_8x1_0001);
    const std::vector<uint8_t> pixels(400, 6);
    ASSERT_EQ(pImage->SetData(pixels.data(), 20, TavroRect(0, 0, 20, 20)), nullptr);
    CHistPtr pHist = NewHistogram();
    ASSERT_EQ(TavroDataConnect(pImage.get(), pHist.get()), nullptr);
    const TavroRect whole(0, 0, 20, 20);
    Counts expected{};
    expected[6] = 400;

    Counts counts{};
    ITavroError* pError = nullptr;
    {
        CRefuseAllocations refuse(0, sizeof(int32_t) * 256);
        pError = pHist->GetHistogram(whole, 1, counts.data());
    }
    EXPECT_EQ(TakeRootCode(pError), kTavResult_OutOfMemory);
    EXPECT_EQ(counts, expected);
    EXPECT_FALSE(Impl(pHist).IsCached(1, whole));

    ASSERT_EQ(pHist->GetHistogram(whole, 1, counts.data()), nullptr);
    EXPECT_TRUE(Impl(pHist).IsCached(1, whole));
    {
        CRefuseAllocations refuse(0, sizeof(int32_t) * 256);
        pError = pHist->GetHistogram(whole, 2, counts.data());
        EXPECT_EQ(TakeRootCode(pError), kTavResult_OutOfMemory);
        EXPECT_EQ(pHist->GetHistogram(TavroRect(0, 0, 10, 10), 1, counts.data()), nullptr);
    }
    expected[6] = 100;
    EXPECT_EQ(counts, expected);
    EXPECT_TRUE(Impl(pHist).IsCached(1, TavroRect(0, 0, 10, 10)));
    EXPECT_FALSE(Impl(pHist).IsCached(2, whole));
}

// Every allocation of a link made in turn to fail: the registry's own give
// no link, the list's gives a link the histogram does not yet count, and in
// both cases the histogram answers as before, from its cache.
TEST_F(HistogramAllocTest, ALinkWhoseListCannotGrowKeepsTheListAndTheCache) {
    auto pA = Source(1);
    auto pB = Source(2);
    CHistPtr pHist = NewHistogram();
    ASSERT_EQ(TavroDataConnect(pA.get(), pHist.get()), nullptr);
    bool fListRefused = false;
    for (long nPassing = 0;; ++nPassing) {
        SCOPED_TRACE(nPassing);
        Counts counts{};
        ASSERT_EQ(pHist->GetHistogram(kWhole, 1, counts.data()), nullptr);
        ITavroError* pError = nullptr;
        bool fRefused = false;
        {
            CRefuseAllocations refuse(nPassing, 1);
            pError = TavroDataConnect(pB.get(), pHist.get());
            fRefused = CRefuseAllocations::Refused();
        }
        if (!fRefused) {
            ASSERT_EQ(pError, nullptr);
            break;
        }
        EXPECT_EQ(TakeRootCode(pError), kTavResult_OutOfMemory);
        EXPECT_TRUE(Impl(pHist).IsCached(1, kWhole));
        const int32_t nWalks = pA->GridsHandedOut();
        ASSERT_EQ(pHist->GetHistogram(kWhole, 1, counts.data()), nullptr);
        EXPECT_EQ(counts, Filled(1));
        EXPECT_EQ(pA->GridsHandedOut(), nWalks);
        if (SourceCount(*pHist) == 2) {
            fListRefused = true;
            ASSERT_EQ(TavroDataDisconnect(pB.get(), pHist.get()), nullptr);
        }
    }
    EXPECT_TRUE(fListRefused);
    Counts counts = Filled(9);
    ASSERT_EQ(pHist->GetHistogram(kWhole, 1, counts.data()), nullptr);
    EXPECT_EQ(counts, Counts{});
}

// After links the list could not take, an unlink that finds more sources
// than the list holds and cannot grow it must not keep naming the unlinked
// source, nor write past the list.
TEST_F(HistogramAllocTest, AnUnlinkWhoseListCannotGrowForgetsTheUnlinkedSource) {
    auto pA = Source(1);
    auto pB = Source(2);
    auto pC = Source(3);
    CHistPtr pHist = NewHistogram();
    ASSERT_EQ(TavroDataConnect(pA.get(), pHist.get()), nullptr);
    ASSERT_TRUE(LinkWithTheListRefused(*pB, *pHist));
    ASSERT_TRUE(LinkWithTheListRefused(*pC, *pHist));
    ASSERT_EQ(SourceCount(*pHist), 3);

    ITavroError* pError = nullptr;
    {
        CRefuseAllocations refuse(0, 1);
        pError = TavroDataDisconnect(pA.get(), pHist.get());
    }
    EXPECT_EQ(TakeRootCode(pError), kTavResult_OutOfMemory);
    ASSERT_EQ(SourceCount(*pHist), 2);
    pA.reset();
    Counts counts = Filled(9);
    ASSERT_EQ(pHist->GetHistogram(kWhole, 1, counts.data()), nullptr);
    EXPECT_EQ(counts, Counts{});

    ASSERT_EQ(TavroDataDisconnect(pB.get(), pHist.get()), nullptr);
    ASSERT_EQ(pHist->GetHistogram(kWhole, 1, counts.data()), nullptr);
    EXPECT_EQ(counts, Filled(3));
}

} // namespace
