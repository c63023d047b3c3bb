// What the host can see of the tile store: the page files' disk maps, the
// tile stack and the spare blocks, each as a count and then a copy into the
// host's array, and the manager behind the status interface. Each call is a
// snapshot under the manager's lock and changes nothing.
//
// A count and the copy after it are two calls, so the count may be stale by
// then: a copy that does not fit the array writes nothing and refuses.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/tavroassert.h"
#include "store/tavromgr.h"

namespace {

int32_t ClampedCount(int64_t n) { return static_cast<int32_t>(std::min<int64_t>(n, std::numeric_limits<int32_t>::max())); }

// The whole container into the host's array, or nothing when it does not fit.
template <typename TIterator, typename TEntry>
bool CopyAll(TIterator first, TIterator last, size_t nSize, TEntry* pTo, int32_t nCount) {
    if (static_cast<int64_t>(nSize) > nCount)
        return false;
    std::copy(first, last, pTo);
    return true;
}

} // namespace

ITavroError* CTavroManager::GetDiskMapCount(int32_t* pnCount) {
    TAVRO_ASSERT(pnCount);
    if (!pnCount)
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    Qx::CSyncLock hold(&m_Lock);
    *pnCount = ClampedCount(m_PageStore.DiskMapEntries());
    return nullptr;
}

ITavroError* CTavroManager::GetDiskMap(ITavroTile** ppTile, int32_t nCount) {
    TAVRO_ASSERT(ppTile);
    if (!ppTile)
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    Qx::CSyncLock hold(&m_Lock);
    if (m_PageStore.DiskMapEntries() > nCount)
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    m_PageStore.CopyDiskMap(ppTile);
    return nullptr;
}

ITavroError* CTavroManager::GetTileStackCount(int32_t* pnCount) {
    TAVRO_ASSERT(pnCount);
    if (!pnCount)
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    Qx::CSyncLock hold(&m_Lock);
    *pnCount = ClampedCount(static_cast<int64_t>(m_Stack.Size()));
    return nullptr;
}

ITavroError* CTavroManager::GetTileStack(ITavroTile** ppTile, int32_t nCount) {
    TAVRO_ASSERT(ppTile);
    if (!ppTile)
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    Qx::CSyncLock hold(&m_Lock);
    return CopyAll(m_Stack.begin(), m_Stack.end(), m_Stack.Size(), ppTile, nCount) ? nullptr : RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
}

ITavroError* CTavroManager::GetFreeMemCount(int32_t* pnCount) {
    TAVRO_ASSERT(pnCount);
    if (!pnCount)
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    Qx::CSyncLock hold(&m_Lock);
    *pnCount = ClampedCount(static_cast<int64_t>(m_Pool.SpareCount()));
    return nullptr;
}

ITavroError* CTavroManager::GetFreeMem(void** ppMemID, int32_t nCount) {
    TAVRO_ASSERT(ppMemID);
    if (!ppMemID)
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    Qx::CSyncLock hold(&m_Lock);
    return CopyAll(m_Pool.Spares().begin(), m_Pool.Spares().end(), m_Pool.SpareCount(), ppMemID, nCount) ? nullptr : RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
}

ITavroError* CTavroManager::GetManager(ITavroManager** ppMgr) {
    TAVRO_ASSERT(ppMgr);
    if (!ppMgr)
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    *ppMgr = this;
    return nullptr;
}
