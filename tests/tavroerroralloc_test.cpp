// Errors raised while memory runs out: every allocation of the error code is
// made to fail in turn, and the result must still read as an error that
// keeps what was recorded before.
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/tavroerror.h"
#include "core/tavroerrorpool.h"
#include "core/tavroerrorpooltesthooks.h"

namespace {

// Allocations of this thread left before they fail; negative: never fail.
thread_local long t_nAllocationsLeft = -1;
thread_local long t_nRefused = 0;

void* Allocate(std::size_t nBytes) {
    if (t_nAllocationsLeft == 0) {
        ++t_nRefused;
        return nullptr;
    }
    if (t_nAllocationsLeft > 0)
        --t_nAllocationsLeft;
    return std::malloc(nBytes == 0 ? 1 : nBytes);
}

// Out of line, so that the compiler does not pair the free it would see in an
// inlined operator delete with the operator new of the caller and warn.
[[gnu::noinline]] void Deallocate(void* p) noexcept { std::free(p); }

// Fails the n-th allocation of this thread from now on (0: the next), for its
// lifetime.
class CFailAllocations {
public:
    explicit CFailAllocations(long nAllowed) {
        t_nRefused = 0;
        t_nAllocationsLeft = nAllowed;
    }
    ~CFailAllocations() { t_nAllocationsLeft = -1; }
    CFailAllocations(const CFailAllocations&) = delete;
    CFailAllocations& operator=(const CFailAllocations&) = delete;
    // Whether an allocation was refused; nothing may be allocated in between
    // (gtest's assertions included), so tests keep their results and check
    // them after the scope.
    bool Refused() const { return t_nRefused > 0; }
};

} // namespace

// Every non-aligned form is replaced, so that new and delete stay paired with
// malloc and free under the sanitizers too.
void* operator new(std::size_t n) {
    if (void* p = Allocate(n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { Deallocate(p); }
void operator delete[](void* p) noexcept { Deallocate(p); }
void operator delete(void* p, std::size_t) noexcept { Deallocate(p); }
void operator delete[](void* p, std::size_t) noexcept { Deallocate(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Deallocate(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Deallocate(p); }

namespace {

constexpr const char* kFile = "core/sample.cpp";

CTavroErrorChain* ChainOf(ITavroError* p) { return CTavroErrorChain::FromError(p); }

std::vector<int32_t> Codes(ITavroError* pError) {
    std::vector<int32_t> codes;
    for (ITavroError* p = pError; p != nullptr; p = p->GetNext())
        codes.push_back(p->GetCode());
    return codes;
}

ITavroError* RaiseCodes(int32_t nCount, int32_t nCode) {
    ITavroError* pError = nullptr;
    for (int32_t n = 0; n < nCount; ++n)
        ITavroError::Add(&pError, kFile, n + 1, kTavErrorKind_Result, nCode);
    return pError;
}

class TavroErrorAllocTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(m_Scope.Pool().GetUsedCount(), 0u) << "a chain was not given back"; }

    CTavroScopedErrorChainFactory m_Scope;
    CTavroErrorChainFactory& m_Pool = m_Scope.Pool();
};

TEST_F(TavroErrorAllocTest, PoolThatCannotGrowYieldsTheReservedError) {
    std::vector<ITavroError*> held{RaiseCodes(1, 1), RaiseCodes(1, 2), RaiseCodes(1, 3)};
    ITavroError* results[3];
    bool bRefused = false;
    {
        CFailAllocations fail(0);
        results[0] = ITavroError::Add(nullptr, kFile, 1, kTavErrorKind_Result, 1006);
        results[1] = ITavroError::Add(nullptr, kFile, 2, "text");
        results[2] = ITavroError::Add(nullptr, kFile, 3, CTavroErrorReserved::Instance());
        bRefused = fail.Refused();
    }
    EXPECT_TRUE(bRefused);
    for (ITavroError* p : results)
        EXPECT_EQ(p, CTavroErrorReserved::Instance());
    EXPECT_EQ(m_Pool.GetUsedCount(), 3u);
    EXPECT_EQ(m_Pool.GetFreeCount(), 0u);
    for (ITavroError* p : held)
        p->Release();
}

TEST_F(TavroErrorAllocTest, FailedAppendKeepsTheEarlierRecords) {
    const std::string strLong(3000, 'x');
    ITavroError* pError = RaiseCodes(200, 5);
    ITavroError* pPending = pError;
    ITavroError* results[2];
    bool bRefused = false;
    {
        CFailAllocations fail(0);
        results[0] = ITavroError::Add(&pPending, kFile, 9, kTavErrorKind_Result, 1006);
        results[1] = ITavroError::Add(&pPending, kFile, 9, strLong.c_str());
        bRefused = fail.Refused();
    }
    EXPECT_TRUE(bRefused);
    EXPECT_EQ(results[0], pError);
    EXPECT_EQ(results[1], pError);
    EXPECT_EQ(pPending, pError);
    EXPECT_EQ(ChainOf(pError)->Records().size(), 200u);
    EXPECT_EQ(ChainOf(pError)->Texts().size(), 0u);
    // With memory back the chain grows as usual.
    ITavroError::Add(&pPending, kFile, 10, kTavErrorKind_Result, 1006);
    EXPECT_EQ(ChainOf(pError)->Records().capacity(), 250u);
    EXPECT_EQ(pError->GetCode(), 1006);
    pError->Release();
}

// A text that finds no memory for itself in a fresh chain leaves nothing to
// return but the reserved error; the fresh chain goes back.
TEST_F(TavroErrorAllocTest, FirstTextWithoutMemoryYieldsTheReservedError) {
    const std::string strLong(5000, 'y');
    ITavroError* pResult = nullptr;
    {
        CFailAllocations fail(0);
        pResult = ITavroError::Add(nullptr, kFile, 1, strLong.c_str());
    }
    EXPECT_EQ(pResult, CTavroErrorReserved::Instance());
}

TEST_F(TavroErrorAllocTest, FailedMergeStillReleasesTheCallee) {
    ITavroError* pOuter = RaiseCodes(150, 7);
    ITavroError* pInner = RaiseCodes(100, 8);
    ITavroError* pResult = nullptr;
    bool bRefused = false;
    {
        CFailAllocations fail(0);
        ITavroError* pPending = pOuter;
        pResult = ITavroError::Add(&pPending, kFile, 3, pInner);
        bRefused = fail.Refused();
    }
    EXPECT_TRUE(bRefused);
    EXPECT_EQ(pResult, pOuter);
    std::vector<int32_t> expected{kTavResult_Chained};
    expected.insert(expected.end(), 150, 7);
    EXPECT_EQ(Codes(pResult), expected);
    EXPECT_EQ(m_Pool.GetUsedCount(), 1u);
    pResult->Release();
}

// Raises, passes on and merges with texts, failing the n-th allocation for
// every n until the sequence gets all it asks for. No exception may escape,
// the result always reads as an error made of the records raised (every text
// intact), and every chain goes back to the pool.
TEST(TavroErrorAlloc, EveryAllocationFailingInTurn) {
    const std::string strLong(1500, 'z');
    constexpr size_t kAllRecords = 2 + 210 + 1 + 1 + 2 + 2 + 2;
    for (long nAllowed = 0;; ++nAllowed) {
        SCOPED_TRACE(nAllowed);
        CTavroScopedErrorChainFactory scope;
        bool bRefused = false;
        ITavroError* pResult = nullptr;
        {
            CFailAllocations fail(nAllowed);
            ITavroError* pInner = nullptr;
            ITavroError::Add(&pInner, kFile, 1, kTavErrorKind_Errno, 28);
            ITavroError::Add(&pInner, kFile, 2, strLong.c_str());
            for (int32_t n = 0; n < 210; ++n)
                ITavroError::Add(&pInner, kFile, 3, kTavErrorKind_Result, 1006);
            ITavroError* pOuter = nullptr;
            ITavroError::Add(&pOuter, kFile, 4, strLong.c_str());
            ITavroError::Add(&pOuter, kFile, 5, pInner);
            ITavroError* pThird = ITavroError::Add(nullptr, kFile, 6, kTavErrorKind_Result, 1007);
            ITavroError* pFourth = ITavroError::Add(nullptr, kFile, 7, kTavErrorKind_Result, 1013);
            // The pool holds three chains: this one makes it grow.
            ITavroError* pFifth = ITavroError::Add(nullptr, kFile, 8, kTavErrorKind_Result, 1014);
            ITavroError::Add(&pOuter, kFile, 9, pThird);
            ITavroError::Add(&pOuter, kFile, 10, pFourth);
            pResult = ITavroError::Add(&pOuter, kFile, 11, pFifth);
            bRefused = fail.Refused();
        }
        ASSERT_NE(pResult, nullptr);
        size_t nRecords = 0;
        for (ITavroError* p = pResult; p != nullptr; p = p->GetNext(), ++nRecords) {
            const int32_t nCode = p->GetCode();
            EXPECT_TRUE(nCode == 28 || nCode == 1 || nCode == 1005 || nCode == 1006 || nCode == 1007 ||
                        nCode == 1013 || nCode == 1014 || (nCode == kTavResult_StringError && p->GetString() == strLong))
                << nCode;
        }
        pResult->Release();
        EXPECT_EQ(scope.Pool().GetUsedCount(), 0u);
        if (!bRefused) {
            EXPECT_EQ(nRecords, kAllRecords);
            EXPECT_GT(nAllowed, 0);
            break;
        }
    }
}

} // namespace
