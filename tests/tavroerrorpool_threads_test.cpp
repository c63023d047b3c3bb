// Errors raised, passed on and released in several threads at once share
// only the pool.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/tavroerror.h"
#include "core/tavroerrorpool.h"
#include "core/tavroerrorpooltesthooks.h"

namespace {

constexpr const char* kFile = "core/sample.cpp";

// One thread's work: raise two chains with texts of its own, merge them,
// and check that what it reads back is its own.
bool RaiseMergeAndRead(int32_t nThread, int32_t nRound) {
    const std::string strText = "thread " + std::to_string(nThread) + " round " + std::to_string(nRound);
    ITavroError* pOuter = ITavroError::Add(nullptr, kFile, nThread, strText.c_str());
    ITavroError* pInner = ITavroError::Add(nullptr, kFile, nRound, kTavErrorKind_Errno, nThread + 1);
    ITavroError::Add(&pInner, kFile, nRound, strText.c_str());
    ITavroError::Add(&pOuter, kFile, 1, pInner);

    bool bOwn = pOuter->GetCode() == kTavResult_Chained && pOuter->GetRootString() == strText;
    ITavroError* pText = pOuter->GetNext();
    bOwn = bOwn && pText->GetString() == strText;
    ITavroError* pErrno = pText->GetNext();
    bOwn = bOwn && pErrno->GetCode() == nThread + 1 && pErrno->GetKind() == kTavErrorKind_Errno;
    pErrno->Release();
    return bOwn;
}

TEST(TavroErrorPoolThreads, ChainsOfDifferentThreadsStayApart) {
    constexpr int32_t kThreads = 8;
    constexpr int32_t kRounds = 2000;
    CTavroScopedErrorChainFactory scope; // installed before any thread starts
    std::atomic<int32_t> nMixedUp{0};
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &nMixedUp] {
            for (int32_t r = 0; r < kRounds; ++r) {
                if (!RaiseMergeAndRead(t, r))
                    ++nMixedUp;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(nMixedUp.load(), 0);
    EXPECT_EQ(scope.Pool().GetUsedCount(), 0u);
    // Each thread holds at most two chains at a time.
    EXPECT_LE(scope.Pool().GetFreeCount(), size_t{2 * kThreads + CTavroErrorChainFactory::kChainGrowth});
}

} // namespace
