// Histograms over one image, each used by a thread of its own, while
// another thread writes the image: the writer's notifications reach every
// histogram in the writer's thread, in the middle of their requests.
#include "support/imageaccess.h"
#include "support/probes.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using TavroTest::CCurrentRegistry;
using TavroTest::CImagePtr;
using TavroTest::CImageStore;
using Counts = std::array<int32_t, 256>;

struct CHistRelease {
    void operator()(ITavroHistogram* p) const { p->Release(); }
};
using CHistPtr = std::unique_ptr<ITavroHistogram, CHistRelease>;

constexpr int32_t kWidth = 400;
constexpr int32_t kHeight = 400;
constexpr int32_t kSplit = 200; // readers only count rows above it while the writer writes below it
constexpr int kReaders = 4;
constexpr int kPhases = 12;

Counts CountsOfValue(int nValue, int32_t n) {
    Counts counts{};
    counts[static_cast<size_t>(nValue)] = n;
    return counts;
}

// Rows above the split hold the row's number in every byte, so their
// counts never change.
Counts TopCounts() {
    Counts counts{};
    for (int32_t y = 0; y < kSplit; ++y)
        counts[static_cast<size_t>(y)] = kWidth;
    return counts;
}

TEST(HistogramThreads, EachThreadsHistogramFollowsTheWritesOfAnotherThread) {
    CCurrentRegistry registry;
    CImageStore store;
    CImagePtr pImage = store.NewImage(kWidth, kHeight, kTavColorType_8x3_0201);
    std::vector<uint8_t> rows(static_cast<size_t>(kWidth) * 3 * kHeight);
    for (int32_t y = 0; y < kHeight; ++y)
        std::fill_n(rows.begin() + static_cast<std::ptrdiff_t>(y) * kWidth * 3, kWidth * 3, uint8_t(y < kSplit ? y : 0));
    ASSERT_EQ(pImage->SetData(rows.data(), kWidth * 3, TavroRect(0, 0, kWidth, kHeight)), nullptr);

    std::vector<CHistPtr> hists;
    for (int i = 0; i < kReaders; ++i) {
        ITavroHistogram* pHist = nullptr;
        ASSERT_EQ(store.Manager().CreateHistogram(&pHist), nullptr);
        hists.emplace_back(pHist);
        ASSERT_EQ(TavroDataConnect(pImage.get(), pHist), nullptr);
    }

    const TavroRect top(0, 0, kWidth, kSplit);
    const TavroRect bottom(0, kSplit, kWidth, kHeight);
    const Counts topCounts = TopCounts();
    const int32_t nBottomPixels = kWidth * (kHeight - kSplit);
    std::atomic<int> nPublished{0}; // the last phase whose write and notification are done
    std::atomic<int> nAcks{0};      // readers that have counted the published phase
    std::atomic<int> nFailures{0};

    std::vector<std::thread> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.emplace_back([&, pHist = hists[static_cast<size_t>(i)].get()] {
            int nSeen = 0;
            Counts counts{};
            while (nSeen < kPhases) {
                // While the writer writes the bottom rows, the top counts are
                // served from the cache or counted again, and always right.
                if (pHist->GetHistogram(top, 1, counts.data()) || counts != topCounts)
                    ++nFailures;
                const int nPhase = nPublished.load(std::memory_order_acquire);
                if (nPhase == nSeen) {
                    std::this_thread::yield();
                    continue;
                }
                // The bottom rows are all nPhase now: a cached count of the
                // phase before would be wrong.
                for (int32_t nComponent : {0, 2}) {
                    if (pHist->GetHistogram(bottom, nComponent, counts.data()) ||
                        counts != CountsOfValue(nPhase, nBottomPixels))
                        ++nFailures;
                }
                nSeen = nPhase;
                nAcks.fetch_add(1, std::memory_order_acq_rel);
            }
        });
    }

    std::vector<uint8_t> bottomRows(static_cast<size_t>(nBottomPixels) * 3);
    for (int nPhase = 1; nPhase <= kPhases; ++nPhase) {
        std::fill(bottomRows.begin(), bottomRows.end(), uint8_t(nPhase));
        EXPECT_EQ(pImage->SetData(bottomRows.data(), kWidth * 3, bottom), nullptr);
        nPublished.store(nPhase, std::memory_order_release);
        while (nAcks.load(std::memory_order_acquire) < nPhase * kReaders)
            std::this_thread::yield();
    }
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(nFailures.load(), 0);
    hists.clear();
}

} // namespace
