// Histograms: the clamping of the sampling area, what each colour type
// counts, the cache and what empties it, the list of linked sources, and a
// host source that fails or throws in the middle of a walk.
#include "filters/tavrohist.h"
#include "filters/tavrohistclamp.h"
#include "filters/tavrohistcount.h"
#include "support/fakesource.h"
#include "support/imageaccess.h"
#include "support/probes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

namespace TavroHist {
class CValueCounterTestAccess {
public:
    static void SetPartial(CValueCounter& counter, int nTable, int nValue, uint32_t n) {
        counter.m_aaPartial[nTable][nValue] = n;
    }
    static void SetTotal(CValueCounter& counter, int nValue, uint64_t n) { counter.m_anTotals[nValue] = n; }
    static void SetPending(CValueCounter& counter, uint64_t n) { counter.m_nPending = n; }
};
} // namespace TavroHist

namespace {

using TavroTest::CCurrentRegistry;
using TavroTest::CImagePtr;
using TavroTest::CImageStore;
using TavroTest::FakeSource;
using TavroTest::TakeRootCode;
using Counts = std::array<int32_t, 256>;
using Op = FakeSource::Op;

constexpr int32_t kComponents[] = {ITavroHistogram::eHC_AllComponent, ITavroHistogram::eHC_1stComponent,
                                   ITavroHistogram::eHC_2ndComponent, ITavroHistogram::eHC_3rdComponent,
                                   ITavroHistogram::eHC_4thComponent};

struct CHistRelease {
    void operator()(ITavroHistogram* p) const { p->Release(); }
};
using CHistPtr = std::unique_ptr<ITavroHistogram, CHistRelease>;

// Counts with every entry -7, to see what a call wrote.
Counts Untouched() {
    Counts counts;
    counts.fill(-7);
    return counts;
}

Counts Zeros() { return Counts{}; }

// Counts with n at each of the given indexes (added up where they repeat).
Counts CountsAt(std::initializer_list<std::pair<int, int32_t>> entries) {
    Counts counts{};
    for (const auto& [nIndex, n] : entries)
        counts[static_cast<size_t>(nIndex)] += n;
    return counts;
}

int32_t GridRequests(const FakeSource& src) {
    const auto& calls = src.Calls();
    return static_cast<int32_t>(std::count_if(calls.begin(), calls.end(), [](const FakeSource::Call& c) {
        return c.op == Op::TileGrid;
    }));
}

// A registry of the test's own (declared first, so that everything linked
// forgets its links into it), and a manager to make histograms and images.
class HistogramTest : public ::testing::Test {
protected:
    CHistPtr NewHistogram() {
        ITavroHistogram* pHist = nullptr;
        EXPECT_EQ(m_Store.Manager().CreateHistogram(&pHist), nullptr);
        return CHistPtr(pHist);
    }
    // The counts of one request that is expected to succeed.
    static Counts Get(ITavroHistogram& hist, const TavroRect& r, int32_t nComponent) {
        Counts counts = Untouched();
        EXPECT_EQ(hist.GetHistogram(r, nComponent, counts.data()), nullptr);
        return counts;
    }
    static void Link(ITavroDataSource& src, ITavroHistogram& hist) { ASSERT_EQ(TavroDataConnect(&src, &hist), nullptr); }
    static void Unlink(ITavroDataSource& src, ITavroHistogram& hist) {
        ASSERT_EQ(TavroDataDisconnect(&src, &hist), nullptr);
    }

    CCurrentRegistry m_Registry;
    CImageStore m_Store;
};

// ---------------------------------------------------------------------------
// Clamping

struct ClampCase {
    TavroRect area;
    int32_t nWidth;
    int32_t nHeight;
    TavroRect expected;
};

TEST(HistogramClamp, AreasAreMovedAndCutIntoTheSource) {
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    const ClampCase cases[] = {
        {{0, 0, 10, 10}, 10, 10, {0, 0, 10, 10}},         // the whole source
        {{10, 5, 20, 15}, 100, 50, {10, 5, 20, 15}},      // inside
        {{90, 40, 120, 70}, 100, 50, {90, 40, 100, 50}},  // past the right and bottom edges
        {{-5, -5, 5, 5}, 100, 50, {0, 0, 5, 5}},          // before the left and top edges
        {{-20, 0, 200, 10}, 100, 50, {0, 0, 100, 10}},    // wider than the source, from the left
        {{0, -30, 10, 100}, 100, 50, {0, 0, 10, 50}},     // higher than the source, from above
        {{150, 60, 170, 80}, 100, 50, {99, 49, 100, 50}}, // wholly past the source: its last pixel
        {{-50, -50, -40, -40}, 100, 50, {0, 0, 1, 1}},    // wholly before it: its first pixel
        {{30, 10, 30, 10}, 100, 50, {30, 10, 31, 11}},    // no pixel: one pixel
        {{30, 10, 20, 5}, 100, 50, {30, 10, 31, 11}},     // turned inside out
        {{kMin, kMin, kMax, kMax}, 100, 50, {0, 0, 100, 50}},
        {{kMax - 1, kMax - 1, kMax, kMax}, 100, 50, {99, 49, 100, 50}},
        {{kMin, kMin, kMin + 1, kMin + 1}, 100, 50, {0, 0, 1, 1}},
        {{5, 5, 9, 9}, 1, 1, {0, 0, 1, 1}},
        {{0, 0, kMax, kMax}, kMax, kMax, {0, 0, kMax, kMax}},
    };
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.area.left << ", " << c.area.top << ", " << c.area.right << ", "
                                        << c.area.bottom << ") in " << c.nWidth << " x " << c.nHeight);
        EXPECT_EQ(TavroHist::ClampSamplingArea(c.area, c.nWidth, c.nHeight), c.expected);
    }
}

#ifdef NDEBUG
// Without the debug assertions, an area that starts left of the source and
// is wider than it covers the whole source, and is one cache entry with it.
TEST_F(HistogramTest, AnAreaWiderThanTheSourceFromTheLeftCountsTheWholeSource) {
    FakeSource src(100, 10, kTavColorType_8x1_0001, 16);
    for (int32_t x = 0; x < 100; ++x)
        for (int32_t y = 0; y < 10; ++y)
            *src.PixelAt(x, y) = x < 80 ? 1 : 2;
    CHistPtr pHist = NewHistogram();
    Link(src, *pHist);
    EXPECT_EQ(Get(*pHist, TavroRect(-20, 0, 200, 10), 1), CountsAt({{1, 800}, {2, 200}}));
    const int32_t nWalks = GridRequests(src);
    EXPECT_EQ(Get(*pHist, TavroRect(0, 0, 100, 10), 1), CountsAt({{1, 800}, {2, 200}}));
    EXPECT_EQ(GridRequests(src), nWalks);
}

TEST_F(HistogramTest, AComponentOutsideTheFiveOrNoBufferWritesNothing) {
    FakeSource src(4, 4, kTavColorType_8x1_0001, 4);
    CHistPtr pHist = NewHistogram();
    Link(src, *pHist);
    for (int32_t nComponent : {-1, 5}) {
        Counts counts = Untouched();
        EXPECT_EQ(pHist->GetHistogram(TavroRect(0, 0, 4, 4), nComponent, counts.data()), nullptr);
        EXPECT_EQ(counts, Untouched());
    }
    EXPECT_EQ(pHist->GetHistogram(TavroRect(0, 0, 4, 4), 1, nullptr), nullptr);
    EXPECT_EQ(GridRequests(src), 0);
}
#else
TEST_F(HistogramTest, PreconditionsAreDebugAssertions) {
    FakeSource src(4, 4, kTavColorType_8x1_0001, 4);
    CHistPtr pHist = NewHistogram();
    Link(src, *pHist);
    Counts counts{};
    EXPECT_DEATH(pHist->GetHistogram(TavroRect(-1, 0, 4, 4), 1, counts.data()), "ct_rstSamplingArea.left >= 0");
    EXPECT_DEATH(pHist->GetHistogram(TavroRect(0, 0, 5, 4), 1, counts.data()),
                 "ct_rstSamplingArea.right <= lImageWidth");
    EXPECT_DEATH(pHist->GetHistogram(TavroRect(0, 2, 4, 2), 1, counts.data()),
                 "\\(ct_rstSamplingArea.bottom - ct_rstSamplingArea.top\\) > 0");
    EXPECT_DEATH(pHist->GetHistogram(TavroRect(0, 0, 4, 4), 5, counts.data()),
                 "\\(lComponent >= eHC_AllComponent\\) && \\(lComponent <= eHC_4thComponent\\)");
    EXPECT_DEATH(pHist->GetHistogram(TavroRect(0, 0, 4, 4), 1, nullptr), "pstHistogram != 0");
    ITavroManager& mgr = m_Store.Manager();
    EXPECT_DEATH(mgr.CreateHistogram(nullptr), "ppHist");
}
#endif

// ---------------------------------------------------------------------------
// Counting

// Two pixels that alternate along every row, and the index each component
// (mean first) counts for them; -1 for a component that counts nothing.
struct CountCase {
    std::vector<int32_t> aryColorSpaces;
    std::vector<uint8_t> aryPixelA;
    std::vector<uint8_t> aryPixelB;
    std::array<int, 5> aIndexA;
    std::array<int, 5> aIndexB;
};

std::vector<uint8_t> Words(std::initializer_list<uint16_t> words) {
    std::vector<uint8_t> bytes(words.size() * 2);
    std::memcpy(bytes.data(), std::data(words), bytes.size()); // machine byte order
    return bytes;
}

TEST_F(HistogramTest, EachColourTypeCountsItsComponentsValues) {
    const CountCase cases[] = {
        {{kTavColorType_8x1_0001, kTavColorType_8x1_0100}, {7}, {200}, {7, 7, 7, 7, 7}, {200, 200, 200, 200, 200}},
        {{kTavColorType_8x3_0201, kTavColorType_8x3_0203, kTavColorType_8x3_0204, kTavColorType_8x3_0206},
         {10, 20, 33},
         {255, 254, 0},
         {21, 10, 20, 33, -1},
         {169, 255, 254, 0, -1}},
        {{kTavColorType_8x4_0202}, {1, 2, 3, 6}, {255, 255, 255, 254}, {3, 1, 2, 3, 6}, {254, 255, 255, 255, 254}},
        {{kTavColorType_16x1_0001, kTavColorType_16x1_0401, kTavColorType_16x1_0402, kTavColorType_16x1_0403},
         Words({0xFFFF}),
         Words({0x01FF}),
         {255, 255, 255, 255, 255},
         {1, 1, 1, 1, 1}},
        {{kTavColorType_16x3_0201, kTavColorType_16x3_0203, kTavColorType_16x3_0204, kTavColorType_16x3_0205},
         Words({0xFFFF, 0xFFFF, 0xFFFF}),
         Words({0x1000, 0x20FF, 0x3080}),
         {255, 255, 255, 255, -1},
         {32, 16, 32, 48, -1}},
    };
    // 7 x 3 pixels in tiles of 4: every row holds 4 A and 3 B, split over
    // two tiles, and the rows of a tile are padded.
    constexpr int32_t kA = 12;
    constexpr int32_t kB = 9;
    for (const CountCase& c : cases) {
        for (int32_t nColorSpace : c.aryColorSpaces) {
            SCOPED_TRACE(testing::Message() << std::hex << nColorSpace);
            FakeSource src(7, 3, nColorSpace, 4);
            for (int32_t y = 0; y < 3; ++y)
                for (int32_t x = 0; x < 7; ++x) {
                    const std::vector<uint8_t>& pixel = x % 2 ? c.aryPixelB : c.aryPixelA;
                    std::memcpy(src.PixelAt(x, y), pixel.data(), pixel.size());
                }
            CHistPtr pHist = NewHistogram();
            Link(src, *pHist);
            for (size_t i = 0; i < 5; ++i) {
                SCOPED_TRACE(i);
                const Counts expected = c.aIndexA[i] < 0 ? Zeros() : CountsAt({{c.aIndexA[i], kA}, {c.aIndexB[i], kB}});
                EXPECT_EQ(Get(*pHist, TavroRect(0, 0, 7, 3), kComponents[i]), expected);
            }
            EXPECT_EQ(src.OutstandingLocks(), 0);
            EXPECT_EQ(src.GridsReleased(), src.GridsHandedOut());
        }
    }
}

// Packed types, byte-count types and codes the library does not know count
// nothing, but the walk still locks and unlocks every tile; the zeros are
// cached like any counts.
TEST_F(HistogramTest, TypesOutsideTheTableCountNothingAndAreStillWalked) {
    const int32_t colorSpaces[] = {kTavColorType_1x1_0001, kTavColorType_1x1_0100, kTavColorType_2x1_0100,
                                   kTavColorType_4x1_0100, 0x10060202, kTavColorType_ByteCountFlag | 3};
    for (int32_t nColorSpace : colorSpaces) {
        SCOPED_TRACE(testing::Message() << std::hex << nColorSpace);
        FakeSource src(9, 9, nColorSpace, 8);
        for (int32_t y = 0; y < 2; ++y)
            for (int32_t x = 0; x < 2; ++x)
                std::fill_n(src.TileData(x, y), 8 * src.RowBytes(), uint8_t{0xFF});
        CHistPtr pHist = NewHistogram();
        Link(src, *pHist);
        for (int32_t nComponent : kComponents)
            EXPECT_EQ(Get(*pHist, TavroRect(0, 0, 9, 9), nComponent), Zeros());
        EXPECT_EQ(src.TileCalls().size(), 5u * 2 * 4);
        EXPECT_EQ(Get(*pHist, TavroRect(0, 0, 9, 9), 1), Zeros());
        EXPECT_EQ(GridRequests(src), 5);
    }
}

TEST_F(HistogramTest, OnlyTheUsedPartOfEachTileIsCounted) {
    FakeSource src(10, 10, kTavColorType_8x1_0001, 4);
    for (int32_t y = 0; y < 10; ++y)
        for (int32_t x = 0; x < 10; ++x)
            *src.PixelAt(x, y) = static_cast<uint8_t>(10 * y + x);
    CHistPtr pHist = NewHistogram();
    Link(src, *pHist);
    // Columns 3 to 8 of rows 2 to 6: across three tile columns and two tile rows.
    Counts expected{};
    for (int32_t y = 2; y < 7; ++y)
        for (int32_t x = 3; x < 9; ++x)
            expected[static_cast<size_t>(10 * y + x)] = 1;
    EXPECT_EQ(Get(*pHist, TavroRect(3, 2, 9, 7), 1), expected);
}

TEST(HistogramCounter, CountsSaturateAtTheLargestLong) {
    constexpr uint64_t kMax = std::numeric_limits<int32_t>::max();
    TavroHist::CValueCounter counter(kTavColorType_8x1_0001, 1);
    using Access = TavroHist::CValueCounterTestAccess;
    Access::SetTotal(counter, 5, kMax);
    Access::SetPartial(counter, 1, 5, 1);
    Access::SetPartial(counter, 0, 6, kMax - 1);
    Access::SetTotal(counter, 7, uint64_t{1} << 40);
    Access::SetPartial(counter, 0, 8, UINT32_MAX);
    Access::SetPartial(counter, 1, 8, UINT32_MAX);
    Counts counts = Untouched();
    counter.WriteTo(counts.data());
    EXPECT_EQ(counts[5], INT32_MAX);
    EXPECT_EQ(counts[6], INT32_MAX - 1);
    EXPECT_EQ(counts[7], INT32_MAX);
    EXPECT_EQ(counts[8], INT32_MAX);
    EXPECT_EQ(counts[0], 0);
}

// The 32-bit partial counts are added to the totals before they can wrap.
TEST(HistogramCounter, PartialCountsAreAddedUpBeforeTheyOverflow) {
    TavroHist::CValueCounter counter(kTavColorType_8x1_0001, 1);
    using Access = TavroHist::CValueCounterTestAccess;
    Access::SetPartial(counter, 0, 7, UINT32_MAX - 1);
    Access::SetPending(counter, UINT32_MAX - 1);
    const uint8_t row[4] = {7, 7, 7, 3};
    counter.CountRows(row, 2, 2, 2);
    Counts counts = Untouched();
    counter.WriteTo(counts.data());
    EXPECT_EQ(counts[7], INT32_MAX);
    EXPECT_EQ(counts[3], 1);
}

// ---------------------------------------------------------------------------
// The cache

class HistogramCacheTest : public HistogramTest {
protected:
    HistogramCacheTest() : m_Src(10, 10, kTavColorType_8x4_0202, 4) {
        for (int32_t y = 0; y < 10; ++y)
            for (int32_t x = 0; x < 10; ++x) {
                uint8_t* p = m_Src.PixelAt(x, y);
                p[0] = static_cast<uint8_t>(x);
                p[1] = static_cast<uint8_t>(y);
                p[2] = static_cast<uint8_t>(x + y);
                p[3] = static_cast<uint8_t>(100 + x);
            }
        m_pHist = NewHistogram();
        Link(m_Src, *m_pHist);
    }
    // Requests every component over the whole source; how many of them walked.
    int32_t RequestAll() {
        const int32_t nBefore = GridRequests(m_Src);
        for (int32_t nComponent : kComponents)
            Get(*m_pHist, kWhole, nComponent);
        return GridRequests(m_Src) - nBefore;
    }

    const TavroRect kWhole{0, 0, 10, 10};
    FakeSource m_Src;
    CHistPtr m_pHist;
};

TEST_F(HistogramCacheTest, TheSameAreaIsServedFromTheCacheAndAnotherComponentIsCounted) {
    const Counts first = Get(*m_pHist, kWhole, 1);
    EXPECT_EQ(GridRequests(m_Src), 1);
    // Changed behind the histogram's back: a cached answer shows the old pixel.
    m_Src.PixelAt(0, 0)[0] = 9;
    m_Src.PixelAt(0, 0)[1] = 9;
    EXPECT_EQ(Get(*m_pHist, kWhole, 1), first);
    EXPECT_EQ(GridRequests(m_Src), 1);
    Counts second = Get(*m_pHist, kWhole, 2);
    EXPECT_EQ(GridRequests(m_Src), 2);
    EXPECT_EQ(second[9], 11);
    EXPECT_EQ(Get(*m_pHist, kWhole, 1), first);
    EXPECT_EQ(GridRequests(m_Src), 2);
}

TEST_F(HistogramCacheTest, EachComponentKeepsTheCountsOfOneAreaOnly) {
    const TavroRect left(0, 0, 5, 10);
    const Counts whole = Get(*m_pHist, kWhole, 1);
    const Counts four = Get(*m_pHist, kWhole, 4);
    EXPECT_EQ(Get(*m_pHist, left, 1), CountsAt({{0, 10}, {1, 10}, {2, 10}, {3, 10}, {4, 10}}));
    EXPECT_EQ(GridRequests(m_Src), 3);
    EXPECT_EQ(Get(*m_pHist, kWhole, 1), whole); // replaced: counted again
    EXPECT_EQ(GridRequests(m_Src), 4);
    EXPECT_EQ(Get(*m_pHist, kWhole, 4), four); // untouched by the other component's areas
    EXPECT_EQ(GridRequests(m_Src), 4);
}

TEST_F(HistogramCacheTest, EveryNotificationOfTheSourceEmptiesAllFiveEntries) {
    TavroRect written(0, 0, 1, 1);
    TavroSizeNotifyData size;
    TavroColorSpaceNotifyData colorSpace;
    TavroResolutionNotifyData resolution;
    TavroTransformNotifyData transform;
    TavroPaletteNotifyData palette;
    void* records[] = {&written, &size, &colorSpace, &resolution, &transform, &palette, nullptr, nullptr};
    for (int32_t nNotification = kTavNotify_DataChanged; nNotification <= kTavNotify_EnabledChanged; ++nNotification) {
        SCOPED_TRACE(nNotification);
        RequestAll();
        ASSERT_EQ(RequestAll(), 0);
        ASSERT_EQ(TavroSendDataNotification(&m_Src, nNotification, records[nNotification]), nullptr);
        EXPECT_EQ(RequestAll(), 5);
    }
}

TEST_F(HistogramCacheTest, ANotificationOfAnotherSourceChangesNothing) {
    FakeSource other(10, 10, kTavColorType_8x4_0202, 4);
    RequestAll();
    TavroRect written(0, 0, 1, 1);
    EXPECT_EQ(m_pHist->ReceiveNotification(&other, kTavNotify_DataChanged, &written), nullptr);
    EXPECT_EQ(m_pHist->ReceiveNotification(nullptr, kTavNotify_DataChanged, &written), nullptr);
    EXPECT_EQ(RequestAll(), 0);
    EXPECT_EQ(m_pHist->ReceiveNotification(&m_Src, kTavNotify_DataChanged, &written), nullptr);
    EXPECT_EQ(RequestAll(), 5);
}

TEST_F(HistogramCacheTest, ResetCacheEmptiesAllFiveEntries) {
    RequestAll();
    m_pHist->ResetCache();
    EXPECT_EQ(RequestAll(), 5);
    EXPECT_EQ(RequestAll(), 0);
}

TEST_F(HistogramCacheTest, ASourceWithoutAGridGivesZerosThatAreCached) {
    m_Src.GiveNoGrid();
    EXPECT_EQ(Get(*m_pHist, kWhole, 1), Zeros());
    EXPECT_EQ(Get(*m_pHist, kWhole, 1), Zeros());
    EXPECT_EQ(GridRequests(m_Src), 1);
}

// The cache operations themselves refuse what GetHistogram never asks.
TEST_F(HistogramCacheTest, CacheOperationsRefuseOtherComponentsAndEmptyEntries) {
    auto& hist = static_cast<CTavroHistogram&>(*m_pHist);
    CTavroHistogram::CCacheEntry* pEntry = nullptr;
    Counts counts = Untouched();
    EXPECT_EQ(TakeRootCode(hist.GetCacheEntry(5, &pEntry)), kTavResult_InvalidCacheRequest);
    EXPECT_EQ(TakeRootCode(hist.GetCacheEntry(-1, &pEntry)), kTavResult_InvalidCacheRequest);
    EXPECT_EQ(TakeRootCode(hist.GetFromCache(2, counts.data())), kTavResult_InvalidCacheRequest);
    EXPECT_EQ(TakeRootCode(hist.PutInCache(5, kWhole, counts.data())), kTavResult_InvalidCacheRequest);
    EXPECT_FALSE(hist.IsCached(7, kWhole));
    EXPECT_EQ(counts, Untouched());
    EXPECT_EQ(hist.PutInCache(2, kWhole, counts.data()), nullptr);
    EXPECT_TRUE(hist.IsCached(2, kWhole));
    EXPECT_FALSE(hist.IsCached(2, TavroRect(0, 0, 10, 9)));
    ASSERT_EQ(hist.GetCacheEntry(2, &pEntry), nullptr);
    EXPECT_EQ(pEntry->stCacheSamplingArea, kWhole);
    hist.ResetCache();
    EXPECT_EQ(pEntry->pstCacheAddress, nullptr);
    EXPECT_EQ(pEntry->stCacheSamplingArea, TavroRect(0, 0, 0, 0));
}

// ---------------------------------------------------------------------------
// Sources

TEST_F(HistogramTest, RelinkingToAnotherSourceNeverAnswersWithTheFormerSourcesCounts) {
    FakeSource a(4, 4, kTavColorType_8x1_0001, 4);
    FakeSource b(4, 4, kTavColorType_8x1_0001, 4);
    std::fill_n(a.TileData(0, 0), 4 * a.RowBytes(), uint8_t{1});
    std::fill_n(b.TileData(0, 0), 4 * b.RowBytes(), uint8_t{2});
    const TavroRect whole(0, 0, 4, 4);
    CHistPtr pHist = NewHistogram();
    Link(a, *pHist);
    EXPECT_EQ(Get(*pHist, whole, 1), CountsAt({{1, 16}}));
    Unlink(a, *pHist);
    Link(b, *pHist);
    EXPECT_EQ(Get(*pHist, whole, 1), CountsAt({{2, 16}}));
    // Linking a second source, then unlinking the first, ends at the second's counts.
    Link(a, *pHist);
    EXPECT_EQ(Get(*pHist, whole, 1), Zeros());
    Unlink(b, *pHist);
    EXPECT_EQ(Get(*pHist, whole, 1), CountsAt({{1, 16}}));
}

TEST_F(HistogramTest, NoSourceTwoSourcesOrAnEmptySourceGiveZeros) {
    FakeSource a(4, 4, kTavColorType_8x1_0001, 4);
    FakeSource b(4, 4, kTavColorType_8x1_0001, 4);
    std::fill_n(a.TileData(0, 0), 4 * a.RowBytes(), uint8_t{1});
    const TavroRect whole(0, 0, 4, 4);
    CHistPtr pHist = NewHistogram();
    EXPECT_EQ(Get(*pHist, whole, 1), Zeros());
    Link(a, *pHist);
    Link(b, *pHist);
    EXPECT_EQ(Get(*pHist, whole, 1), Zeros());
    EXPECT_EQ(GridRequests(a) + GridRequests(b), 0);
    Unlink(b, *pHist);
    EXPECT_EQ(Get(*pHist, whole, 1), CountsAt({{1, 16}}));

    for (const TavroSize& size : {TavroSize(0, 4), TavroSize(4, 0), TavroSize(0, 0)}) {
        CImagePtr pImage = m_Store.NewImage(size.cx, size.cy, kTavColorType_8x3_0201);
        CHistPtr pEmpty = NewHistogram();
        Link(*pImage, *pEmpty);
        EXPECT_EQ(Get(*pEmpty, TavroRect(0, 0, 1, 1), 1), Zeros());
    }
}

// A source is linked and unlinked by the registry's hooks: the same source
// linked twice is one source, and destroying it unlinks it.
TEST_F(HistogramTest, TheSourceListFollowsTheRegistry) {
    FakeSource a(4, 4, kTavColorType_8x1_0001, 4);
    std::fill_n(a.TileData(0, 0), 4 * a.RowBytes(), uint8_t{3});
    const TavroRect whole(0, 0, 4, 4);
    CHistPtr pHist = NewHistogram();
    Link(a, *pHist);
    EXPECT_EQ(Get(*pHist, whole, 1), CountsAt({{3, 16}}));
    Link(a, *pHist); // counted once more: still one source, and the cache is emptied
    EXPECT_EQ(Get(*pHist, whole, 1), CountsAt({{3, 16}}));
    EXPECT_EQ(GridRequests(a), 2);
    {
        FakeSource b(4, 4, kTavColorType_8x1_0001, 4);
        Link(b, *pHist);
        EXPECT_EQ(Get(*pHist, whole, 1), Zeros());
    }
    EXPECT_EQ(Get(*pHist, whole, 1), CountsAt({{3, 16}}));
    EXPECT_EQ(pHist->GetManager(), &m_Store.Manager());
}

// ---------------------------------------------------------------------------
// An image as the source

TEST_F(HistogramTest, AnImagesWritesEmptyTheCacheAndSetPixelNeedsResetCache) {
    CImagePtr pImage = m_Store.NewImage(300, 200, kTavColorType_8x3_0201);
    std::vector<uint8_t> rows(300 * 200 * 3, 5);
    ASSERT_EQ(pImage->SetData(rows.data(), 300 * 3, TavroRect(0, 0, 300, 200)), nullptr);
    CHistPtr pHist = NewHistogram();
    Link(*pImage, *pHist);
    const TavroRect whole(0, 0, 300, 200);
    EXPECT_EQ(Get(*pHist, whole, 2), CountsAt({{5, 60000}}));

    const std::vector<uint8_t> square(10 * 10 * 3, 9);
    ASSERT_EQ(pImage->SetData(square.data(), 10 * 3, TavroRect(150, 100, 160, 110)), nullptr);
    EXPECT_EQ(Get(*pHist, whole, 2), CountsAt({{5, 59900}, {9, 100}}));

    TavroPixel pixel{kTavColorType_8x3_0201, {7, 7, 7}};
    ASSERT_EQ(pImage->SetPixel(pixel, 0, 0), nullptr);
    EXPECT_EQ(Get(*pHist, whole, 2), CountsAt({{5, 59900}, {9, 100}})); // no notification
    pHist->ResetCache();
    EXPECT_EQ(Get(*pHist, whole, 2), CountsAt({{5, 59899}, {7, 1}, {9, 100}}));
    EXPECT_EQ(Get(*pHist, whole, 0), CountsAt({{5, 59899}, {7, 1}, {9, 100}}));

    pImage.reset(); // notification 6, then the unlink
    EXPECT_EQ(Get(*pHist, whole, 2), Zeros());
}

// The histogram stays linked to the chain's output terminus while the
// chain's source changes under it; what it counts is always the new source.
TEST_F(HistogramTest, AHistogramOnAChainWhoseSourceIsReplacedCountsTheNewSource) {
    CImagePtr pFirst = m_Store.NewImage(120, 80, kTavColorType_8x3_0201);
    CImagePtr pSecond = m_Store.NewImage(90, 70, kTavColorType_8x3_0201);
    const std::vector<uint8_t> ones(120 * 80 * 3, 1), twos(90 * 70 * 3, 2);
    ASSERT_EQ(pFirst->SetData(ones.data(), 120 * 3, TavroRect(0, 0, 120, 80)), nullptr);
    ASSERT_EQ(pSecond->SetData(twos.data(), 90 * 3, TavroRect(0, 0, 90, 70)), nullptr);
    ITavroFilterChain* pChain = nullptr;
    ASSERT_EQ(m_Store.Manager().CreateFilterChain(&pChain), nullptr);
    ASSERT_EQ(pChain->SetSource(pFirst.get(), nullptr), nullptr);
    CHistPtr pHist = NewHistogram();
    Link(*pChain, *pHist);

    const TavroRect area(0, 0, 60, 50);
    EXPECT_EQ(Get(*pHist, area, 1), CountsAt({{1, 3000}}));
    EXPECT_EQ(Get(*pHist, area, 0), CountsAt({{1, 3000}}));
    ASSERT_EQ(pChain->SetSource(pSecond.get(), nullptr), nullptr);
    EXPECT_EQ(Get(*pHist, area, 1), CountsAt({{2, 3000}})) << "the same area and component, not from the cache";
    EXPECT_EQ(Get(*pHist, area, 0), CountsAt({{2, 3000}}));
    ASSERT_EQ(pChain->SetSource(pFirst.get(), nullptr), nullptr);
    EXPECT_EQ(Get(*pHist, area, 1), CountsAt({{1, 3000}}));

    pHist.reset();
    pChain->Release();
}

// ---------------------------------------------------------------------------
// A host source that fails or throws

TEST_F(HistogramCacheTest, AFailedTileLockEndsTheRequestAndCachesNothing) {
    const TavroRect top(0, 0, 10, 4);
    const Counts cached = Get(*m_pHist, top, 1);
    m_Src.FailOn(Op::LockTileData, 1, 1);
    Counts counts = Untouched();
    EXPECT_EQ(TakeRootCode(m_pHist->GetHistogram(kWhole, 1, counts.data())), FakeSource::kFailureCode);
    // The zeros and the counts of the tiles before it: the first tile row
    // and the first tile of the second.
    Counts expected = CountsAt({{0, 4}, {1, 4}, {2, 4}, {3, 4}});
    for (int x = 0; x < 10; ++x)
        expected[static_cast<size_t>(x)] += 4;
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(m_Src.OutstandingLocks(), 0);
    EXPECT_EQ(m_Src.GridsReleased(), m_Src.GridsHandedOut());
    // The walk over the whole source is tried again; the other area is still cached.
    const int32_t nWalks = GridRequests(m_Src);
    EXPECT_EQ(TakeRootCode(m_pHist->GetHistogram(kWhole, 1, counts.data())), FakeSource::kFailureCode);
    EXPECT_EQ(GridRequests(m_Src), nWalks + 1);
    EXPECT_EQ(Get(*m_pHist, top, 1), cached);
    EXPECT_EQ(GridRequests(m_Src), nWalks + 1);
}

TEST_F(HistogramCacheTest, AFailedUnlockEndsTheRequestAndCachesNothing) {
    m_Src.FailOn(Op::UnlockTileData, 0, 0);
    Counts counts = Untouched();
    EXPECT_EQ(TakeRootCode(m_pHist->GetHistogram(kWhole, 1, counts.data())), FakeSource::kFailureCode);
    EXPECT_EQ(counts, CountsAt({{0, 4}, {1, 4}, {2, 4}, {3, 4}}));
    EXPECT_EQ(m_Src.OutstandingLocks(), 0);
    EXPECT_EQ(TakeRootCode(m_pHist->GetHistogram(kWhole, 1, counts.data())), FakeSource::kFailureCode);
    EXPECT_EQ(GridRequests(m_Src), 2);
}

// Before the grid exists the caller's buffer is not touched.
TEST_F(HistogramTest, ErrorsBeforeTheWalkLeaveTheBufferAlone) {
    for (Op op : {Op::ColorSpace, Op::Width, Op::Height, Op::TileGrid}) {
        FakeSource src(4, 4, kTavColorType_8x1_0001, 4);
        CHistPtr pHist = NewHistogram();
        Link(src, *pHist);
        src.FailOn(op);
        Counts counts = Untouched();
        EXPECT_EQ(TakeRootCode(pHist->GetHistogram(TavroRect(0, 0, 4, 4), 1, counts.data())), FakeSource::kFailureCode);
        EXPECT_EQ(counts, Untouched());
    }
}

// A source whose lock reports a used part outside the tile would have the
// count read outside the tile's memory: the tile is refused instead.
TEST_F(HistogramCacheTest, AUsedPartOutsideItsTileIsRefused) {
    const std::function<void(TavroRect&)> adjustments[] = {
        [](TavroRect& r) { r.right += 1; },
        [](TavroRect& r) { r.bottom += 1; },
        [](TavroRect& r) { r.left -= 1; },
        [](TavroRect& r) { r.top -= 1; },
    };
    for (const auto& adjust : adjustments) {
        m_Src.AdjustUsedRect(adjust);
        Counts counts = Untouched();
        EXPECT_EQ(TakeRootCode(m_pHist->GetHistogram(kWhole, 1, counts.data())), kTavResult_InvalidArgument);
        EXPECT_EQ(m_Src.OutstandingLocks(), 0);
    }
    m_Src.AdjustUsedRect([](TavroRect& r) { r.right = r.left; }); // nothing used: nothing counted
    EXPECT_EQ(Get(*m_pHist, kWhole, 1), Zeros());
}

// A host source that throws from a tile lock: the exception reaches the
// caller, the grid is given back and the histogram still works.
class CThrowingSource : public FakeSource {
public:
    using FakeSource::FakeSource;
    ITavroError* LockTileData(void** ppData, TavroRect* prTile, TavroRect* prUsed, int32_t* pnRowBytes,
                              const ITavroTileGrid& grid, int32_t nGridX, int32_t nGridY,
                              void** ppTileInfo) const override {
        if (fThrow && nGridX == 1)
            throw std::runtime_error("host source");
        return FakeSource::LockTileData(ppData, prTile, prUsed, pnRowBytes, grid, nGridX, nGridY, ppTileInfo);
    }
    bool fThrow = true;
};

TEST_F(HistogramTest, AHostSourceThatThrowsLeavesNothingHeld) {
    CThrowingSource src(8, 4, kTavColorType_8x1_0001, 4);
    CHistPtr pHist = NewHistogram();
    Link(src, *pHist);
    Counts counts = Untouched();
    EXPECT_THROW(pHist->GetHistogram(TavroRect(0, 0, 8, 4), 1, counts.data()), std::runtime_error);
    EXPECT_EQ(src.GridsReleased(), src.GridsHandedOut());
    EXPECT_EQ(src.OutstandingLocks(), 0);
    src.fThrow = false;
    EXPECT_EQ(Get(*pHist, TavroRect(0, 0, 8, 4), 1), CountsAt({{0, 32}}));
}

} // namespace
