// Runs of separate chains over one source image, on one manager whose budget
// holds only a few tiles, stepped in several threads at once: some through
// two host filters and a temporary image, some through the copy filter.
// Every destination is checked at the end.
#include <tavro.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "filters/tavrofilterchain.h"
#include "support/stepfilter.h"
#include "support/storefixture.h"

using namespace TavroTest;

namespace {

constexpr int32_t kThreads = 4;
constexpr int32_t kWidth = 150;
constexpr int32_t kHeight = 120;

bool Failed(ITavroError* pError) {
    if (!pError)
        return false;
    pError->Release();
    return true;
}

std::vector<uint8_t> ReadAll(const ITavroDataSource& src) {
    std::vector<uint8_t> v(static_cast<size_t>(kWidth) * kHeight);
    if (Failed(src.GetData(v.data(), kWidth, TavroRect(0, 0, kWidth, kHeight))))
        v.clear();
    return v;
}

struct CLane {
    ITavroFilterChain* pChain = nullptr;
    ITavroImage* pDst = nullptr;
    std::unique_ptr<CStepFilter> pFirst;
    std::unique_ptr<CStepFilter> pSecond;
    uint8_t nKey = 0;
    std::vector<uint8_t> aryResult;
};

TEST(ChainRunThreads, RunsOfSeparateChainsOverOneSourceStepInParallel) {
    CTestStore store(1, 1024);
    ASSERT_EQ(store.Mgr().SetAdjustment(store.Mgr().MaxAdjustment() - 6), nullptr);
    CTavroImage* pSrc = store.NewImage(kWidth, kHeight);
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight);
    std::mt19937 rng(17);
    for (uint8_t& b : pixels)
        b = static_cast<uint8_t>(rng());
    ASSERT_EQ(pSrc->SetData(pixels.data(), kWidth, TavroRect(0, 0, kWidth, kHeight)), nullptr);

    // Chains are made in one thread; each is then used by one thread only.
    std::vector<CLane> aryLanes(kThreads);
    for (int32_t i = 0; i < kThreads; ++i) {
        CLane& lane = aryLanes[static_cast<size_t>(i)];
        ASSERT_EQ(store.Mgr().CreateFilterChain(&lane.pChain), nullptr);
        lane.pDst = store.NewImage(1, 1);
        if (i % 2 == 0) {
            lane.pFirst = std::make_unique<CStepFilter>(static_cast<uint8_t>(0x10 + i), 7);
            lane.pSecond = std::make_unique<CStepFilter>(static_cast<uint8_t>(0x03), 5);
            ASSERT_EQ(lane.pChain->InsertFilter(lane.pFirst.get(), -1), nullptr);
            ASSERT_EQ(lane.pChain->InsertFilter(lane.pSecond.get(), -1), nullptr);
            lane.nKey = static_cast<uint8_t>((0x10 + i) ^ 0x03);
        }
    }
    std::atomic<int32_t> nFailures{0};
    std::vector<std::thread> aryThreads;
    for (CLane& lane : aryLanes)
        aryThreads.emplace_back([&lane, pSrc, &nFailures] {
            for (int32_t nRound = 0; nRound < 3; ++nRound) {
                ITavroDataSource* pSource = pSrc;
                int32_t nID = 0, nDone = 0, nTotal = 1;
                if (Failed(lane.pChain->StartProcess(&nID, &pSource, 1, lane.pDst))) {
                    ++nFailures;
                    return;
                }
                // The last round is ended half way.
                const int32_t nSteps = nRound == 2 ? 3 : 1 << 30;
                for (int32_t i = 0; i < nSteps && nDone != nTotal; ++i)
                    if (Failed(lane.pChain->StepProcess(nID, &nDone, &nTotal)))
                        ++nFailures;
                if (Failed(lane.pChain->EndProcess(nID)))
                    ++nFailures;
                // A new run gives the destination its geometry again, which
                // leaves its pixels unspecified: it is read after each whole run.
                if (nRound < 2)
                    lane.aryResult = ReadAll(*lane.pDst);
            }
        });
    for (std::thread& t : aryThreads)
        t.join();
    EXPECT_EQ(nFailures.load(), 0);
    for (CLane& lane : aryLanes) {
        std::vector<uint8_t> want = pixels;
        for (uint8_t& b : want)
            b ^= lane.nKey;
        EXPECT_EQ(lane.aryResult, want);
        EXPECT_EQ(static_cast<CTavroFilterChain*>(lane.pChain)->OpenRunCount(), 0);
        lane.pChain->Release();
    }
}

} // namespace
