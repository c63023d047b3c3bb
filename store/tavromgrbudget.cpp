// The host's side of the budget: withholding blocks, and freeing them.
#include <algorithm>
#include <cstdint>

#include "core/tavroassert.h"
#include "core/tavrorequire.h"
#include "store/tavromgr.h"

ITavroError* CTavroManager::SetAdjustment(int32_t nAdjustment) {
    Qx::CSyncLock hold(&m_Lock);
    // The host's allocator decides about memory then.
    if (m_Pool.HostAllocator())
        return nullptr;
    // A negative adjustment would add blocks to the budget (and overflow the
    // effective budget for the most negative ones).
    if (!TAVRO_REQUIRE(nAdjustment >= 0))
        return TavroRefused(__FILE__, __LINE__);
    if (!TAVRO_REQUIRE(nAdjustment <= MaxAdjustment()))
        return TavroRefused(__FILE__, __LINE__);
    ITavroError* pError = nullptr;
    // The blocks in memory beyond the new effective budget.
    const int64_t nBeyond = m_Stack.BlocksBeyond(nAdjustment);
    if (nBeyond > 0) {
        int32_t nToDump = static_cast<int32_t>(std::min<int64_t>(nBeyond, INT32_MAX));
        ITavroError::Add(&pError, __FILE__, __LINE__, DumpMemory(&nToDump));
    }
    m_Stack.SetAdjustment(nAdjustment);
    return pError;
}

ITavroError* CTavroManager::DumpMemory(int32_t* pnDump) {
    TAVRO_ASSERT(pnDump);
    if (!pnDump)
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    Qx::CSyncLock hold(&m_Lock);
    TAVRO_ASSERT(*pnDump >= 0);
    const int32_t n = *pnDump;
    int32_t nFreed = 0;
    ITavroError* pError = nullptr;
    while (!pError && nFreed < n) {
        void* hMem = nullptr;
        ITavroError::Add(&pError, __FILE__, __LINE__, GetMemory(&hMem, false));
        if (!hMem)
            break;
        m_Pool.Free(hMem);
        ++nFreed;
    }
    *pnDump = nFreed;
    TakeHandlerErrors(&pError);
    return pError;
}
