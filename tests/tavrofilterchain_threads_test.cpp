// Separate chains on one manager and one image, each made, edited, read and
// released by a thread of its own.
#include <tavro.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "filters/tavrofilterchain.h"
#include "support/probes.h"
#include "support/storefixture.h"
#include "support/testfilters.h"

using namespace TavroTest;

namespace {

// Several threads each build a chain on the same manager and image, read the whole image
// repeatedly, take the filters out and release the chain. The threads share the manager, the image
// and the registry installed for the test; chains, filters and buffers belong to one thread. A
// thread reports only through its return value, which the main thread judges after joining.
constexpr int32_t kWidth = 300;
constexpr int32_t kHeight = 200;
constexpr int kThreads = 4;
constexpr int kRounds = 20;

// What one thread does with a chain of its own; answers the chain's
// instance number, or -1 on a failure.
int32_t DriveOwnChain(CTavroManager& mgr, ITavroImage* pImage, const std::vector<uint8_t>& aryPixels) {
    int32_t nInstance = -1;
    ITavroFilterChain* pChain = nullptr;
    if (mgr.CreateFilterChain(&pChain) != nullptr)
        return -1;
    nInstance = pChain->GetInstanceID();
    // Two inversions cancel out, so the pixels read must equal the image's. The offsets add up to
    // (3, 5), the point checked in each round.
    CInvertFilter first(3, 0);
    CInvertFilter second(0, 5);
    CPassThroughFilter pass;
    std::vector<uint8_t> v(aryPixels.size());
    bool fOk = pChain->SetSource(pImage, nullptr) == nullptr && pChain->InsertFilter(&first, -1) == nullptr &&
               pChain->InsertFilter(&pass, 0) == nullptr && pChain->InsertFilter(&second, -1) == nullptr;
    for (int i = 0; fOk && i < kRounds; ++i) {
        // Cleared so that a read which writes nothing cannot pass on the previous round's pixels.
        std::fill(v.begin(), v.end(), uint8_t{0});
        fOk = pChain->GetData(v.data(), kWidth, TavroRect(0, 0, kWidth, kHeight)) == nullptr && v == aryPixels;
        int32_t nX = 0, nY = 0;
        fOk = fOk && pChain->MapPointToDestination(&nX, &nY, nullptr, 0) == nullptr && nX == 3 && nY == 5;
    }
    while (fOk && pChain->GetFilterCount() > 0) {
        ITavroFilter* pFilter = nullptr;
        fOk = pChain->RemoveFilter(0, &pFilter) == nullptr;
    }
    // Reached after a failure too, so the chain is released either way.
    pChain->Release();
    return fOk ? nInstance : -1;
}

TEST(ChainThreadsTest, ChainsOfOneManagerAndImageInSeveralThreads) {
    CCurrentRegistry registry;
    CTestStore store(1, 4096);
    CTavroImage* pImage = store.NewImage(kWidth, kHeight);
    std::vector<uint8_t> aryPixels(static_cast<size_t>(kWidth * kHeight));
    // The value wraps at 256: element 10 is 317 - 256 = 61.
    for (size_t i = 0; i < aryPixels.size(); ++i)
        aryPixels[i] = static_cast<uint8_t>(i * 31 + 7);
    ASSERT_EQ(pImage->SetData(aryPixels.data(), kWidth, TavroRect(0, 0, kWidth, kHeight)), nullptr);

    std::vector<int32_t> aryInstances(kThreads, 0);
    std::vector<std::thread> aryThreads;
    // The vector already has its full size and each thread writes its own element, so no lock is
    // needed. t is copied because the loop goes on changing it.
    for (int t = 0; t < kThreads; ++t)
        aryThreads.emplace_back([&, t] { aryInstances[static_cast<size_t>(t)] = DriveOwnChain(store.Mgr(), pImage, aryPixels); });
    for (std::thread& th : aryThreads)
        th.join();

    // A set drops duplicates, so its size equals the number of threads only if no two chains share
    // a number.
    std::set<int32_t> setInstances(aryInstances.begin(), aryInstances.end());
    EXPECT_EQ(setInstances.count(-1), 0u) << "a thread's chain went wrong";
    EXPECT_EQ(setInstances.size(), static_cast<size_t>(kThreads)) << "every chain has a number of its own";
}

} // namespace
