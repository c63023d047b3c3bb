// The pool of error chains: reuse, growth, giving back, and the process pool.
#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/tavroallocator.h"
#include "core/tavroerror.h"
#include "core/tavroerrorpool.h"
#include "core/tavroerrorpooltesthooks.h"
#include "process/tavroprocess.h"

namespace {

// Checks the pool through the global s_pErrorChainFactory, from which a raise without an existing
// chain draws a new one. Most tests put a pool of their own behind that pointer, raise errors, and
// read the result from the used and free counts and from which pointer comes back. A chain moves
// from free to used when raised and back on Release. The lifetime tests build a factory directly,
// so they clear the global pointer first and restore it at the end.
constexpr const char* kFile = "core/sample.cpp";

// Passing nullptr starts a new chain instead of extending one, so a call takes one chain from the
// installed pool and the caller owes it a Release.
ITavroError* Raise(int32_t nCode) { return ITavroError::Add(nullptr, kFile, 1, kTavErrorKind_Result, nCode); }

class TavroErrorPoolTest : public ::testing::Test {
protected:
    // Has to stay in front of m_Pool: members are initialised in declaration order and the
    // reference binds to the pool inside the scope.
    CTavroScopedErrorChainFactory m_Scope;
    CTavroErrorChainFactory& m_Pool = m_Scope.Pool();
};

TEST(TavroErrorProcessPool, ExistsFromLoadAndOwnsWhatItHandsOut) {
    ASSERT_NE(s_pErrorChainFactory, nullptr);
    EXPECT_EQ(s_pErrorChainFactory, &TavroProcess::Objects().m_ErrorChainFactory);
    // Compared relatively, because the process pool may already hold out chains raised elsewhere.
    const size_t nUsed = s_pErrorChainFactory->GetUsedCount();
    ITavroError* pError = Raise(kTavResult_OutOfMemory);
    EXPECT_EQ(s_pErrorChainFactory->GetUsedCount(), nUsed + 1);
    pError->Release();
    EXPECT_EQ(s_pErrorChainFactory->GetUsedCount(), nUsed);
}

TEST(TavroErrorProcessPool, ALocalPoolStandsInForItsScope) {
    CTavroErrorChainFactory* pProcessPool = s_pErrorChainFactory;
    {
        CTavroScopedErrorChainFactory scope;
        EXPECT_EQ(s_pErrorChainFactory, &scope.Pool());
        ITavroError* pError = Raise(kTavResult_OutOfMemory);
        EXPECT_EQ(scope.Pool().GetUsedCount(), 1u);
        pError->Release();
    }
    EXPECT_EQ(s_pErrorChainFactory, pProcessPool);
}

TEST_F(TavroErrorPoolTest, StartsWithThreeIdleChains) {
    EXPECT_EQ(m_Pool.GetFreeCount(), 3u);
    EXPECT_EQ(m_Pool.GetUsedCount(), 0u);
}

TEST_F(TavroErrorPoolTest, FourthRaiseGrowsThePoolByTwo) {
    std::vector<ITavroError*> errors;
    std::vector<std::pair<size_t, size_t>> counts; // (used, free) after each raise
    for (int32_t n = 0; n < 4; ++n) {
        errors.push_back(Raise(kTavResult_InvalidArgument));
        counts.emplace_back(m_Pool.GetUsedCount(), m_Pool.GetFreeCount());
    }
    // The first three raises use up the initial chains. The fourth finds none free, so two are
    // added and one of them is taken at once: 4 used, 1 free.
    EXPECT_EQ(counts, (std::vector<std::pair<size_t, size_t>>{{1, 2}, {2, 1}, {3, 0}, {4, 1}}));
    for (ITavroError* p : errors)
        p->Release();
    EXPECT_EQ(m_Pool.GetUsedCount(), 0u);
    EXPECT_EQ(m_Pool.GetFreeCount(), 5u);
}

TEST_F(TavroErrorPoolTest, ReuseIsLastInFirstOut) {
    ITavroError* pFirst = Raise(1001);
    ITavroError* pSecond = Raise(1006);
    pFirst->Release();
    pSecond->Release();

    ITavroError* pNext = Raise(1007);
    ITavroError* pAfter = Raise(1013);
    // pSecond went back last, so it lies on top and serves the next raise; pFirst serves the one
    // after.
    EXPECT_EQ(pNext, pSecond);
    EXPECT_EQ(pAfter, pFirst);
    // Handed out emptied: only the new record.
    EXPECT_EQ(pNext->GetNext(), nullptr);
    EXPECT_EQ(pNext->GetRootCode(), 1007);
    pNext->Release();
    pAfter->Release();
}

TEST_F(TavroErrorPoolTest, ReleasedChainKeepsItsCapacity) {
    ITavroError* pError = ITavroError::Add(nullptr, kFile, 1, std::string(2000, 't').c_str());
    for (int32_t n = 0; n < 220; ++n)
        ITavroError::Add(&pError, kFile, 1, kTavErrorKind_Result, 1005);
    CTavroErrorChain* pChain = CTavroErrorChain::FromError(pError);
    // One text record and 220 results make 221 records, which fit the grown capacity of 250.
    ASSERT_EQ(pChain->Records().capacity(), 250u);
    pError->Release();
    // Reading pChain after the release is valid because the pool keeps the idle object alive.
    EXPECT_EQ(pChain->Records().size(), 0u);
    EXPECT_EQ(pChain->Texts().size(), 0u);
    EXPECT_EQ(pChain->Records().capacity(), 250u);

    ITavroError* pAgain = Raise(1006);
    EXPECT_EQ(pAgain, pChain);
    EXPECT_EQ(pChain->Records().capacity(), 250u);
    // 2000 characters and the terminating zero.
    EXPECT_EQ(pChain->Texts().capacity(), 2001u);
    pAgain->Release();
}

// Giving back a chain the pool does not hold out is a programming error; the
// pool is left as it was.
TEST_F(TavroErrorPoolTest, ReleasingAChainNotHandedOut) {
    ITavroError* pHeld = Raise(1006);
    ITavroError* pError = Raise(1005);
    pError->Release();
    CTavroErrorChain stranger(&m_Pool);
#ifndef NDEBUG
    // The statement dies in a child process, so the counts in this process are untouched. The
    // pattern is the assertion's text with its parentheses escaped.
    EXPECT_DEATH(pError->Release(), "it != m_Used.end\\(\\)");
    EXPECT_DEATH(m_Pool.ReleaseChain(&stranger), "it != m_Used.end\\(\\)");
#else
    pError->Release();
    m_Pool.ReleaseChain(&stranger);
    // Only pHeld is out, which leaves two of the three initial chains idle; neither refused
    // release altered that.
    EXPECT_EQ(m_Pool.GetUsedCount(), 1u);
    EXPECT_EQ(m_Pool.GetFreeCount(), 2u);
    EXPECT_EQ(pHeld->GetCode(), 1006);
#endif
    pHeld->Release();
}

TEST(TavroErrorPoolLifetime, DestroyingThePoolDestroysChainsStillHeld) {
    CTavroErrorChainFactory* pPrevious = s_pErrorChainFactory;
    // The factory's constructor asserts that no pool is installed, so the pointer has to be
    // cleared before the local pool is built.
    s_pErrorChainFactory = nullptr;
    {
        CTavroErrorChainFactory pool;
        Raise(1005);
        Raise(1006);
        EXPECT_EQ(pool.GetUsedCount(), 2u);
    }
    EXPECT_EQ(s_pErrorChainFactory, nullptr);
    // With no pool at all a raise still reads as an error.
    EXPECT_EQ(Raise(1006), CTavroErrorReserved::Instance());
    s_pErrorChainFactory = pPrevious;
}

// One pool serves the process: a second one while the first is installed is
// a programming error.
TEST(TavroErrorPoolLifetime, OnlyOnePoolAtATime) {
#ifndef NDEBUG
    EXPECT_DEATH({ CTavroErrorChainFactory second; }, "s_pErrorChainFactory == 0");
#else
    GTEST_SKIP() << "debug assertions are compiled out";
#endif
}

} // namespace
