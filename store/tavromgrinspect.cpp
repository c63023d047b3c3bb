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
#include "core/tavroraise.h"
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
    if (!TAVRO_REQUIRE(pnCount))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    Qx::CSyncLock hold(&m_Lock);
    *pnCount = ClampedCount(m_PageStore.DiskMapEntries());
    return nullptr;
}

ITavroError* CTavroManager::GetDiskMap(ITavroTile** ppTile, int32_t nCount) {
    if (!TAVRO_REQUIRE(ppTile))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    Qx::CSyncLock hold(&m_Lock);
    if (m_PageStore.DiskMapEntries() > nCount)
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    m_PageStore.CopyDiskMap(ppTile);
    return nullptr;
}

ITavroError* CTavroManager::GetTileStackCount(int32_t* pnCount) {
    if (!TAVRO_REQUIRE(pnCount))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    Qx::CSyncLock hold(&m_Lock);
    *pnCount = ClampedCount(static_cast<int64_t>(m_Stack.Size()));
    return nullptr;
}

ITavroError* CTavroManager::GetTileStack(ITavroTile** ppTile, int32_t nCount) {
    if (!TAVRO_REQUIRE(ppTile))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    Qx::CSyncLock hold(&m_Lock);
    if (!CopyAll(m_Stack.begin(), m_Stack.end(), m_Stack.Size(), ppTile, nCount))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    return nullptr;
}

ITavroError* CTavroManager::GetFreeMemCount(int32_t* pnCount) {
    if (!TAVRO_REQUIRE(pnCount))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    Qx::CSyncLock hold(&m_Lock);
    *pnCount = ClampedCount(static_cast<int64_t>(m_Pool.SpareCount()));
    return nullptr;
}

ITavroError* CTavroManager::GetFreeMem(void** ppMemID, int32_t nCount) {
    if (!TAVRO_REQUIRE(ppMemID))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    Qx::CSyncLock hold(&m_Lock);
    if (!CopyAll(m_Pool.Spares().begin(), m_Pool.Spares().end(), m_Pool.SpareCount(), ppMemID, nCount))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    return nullptr;
}

ITavroError* CTavroManager::GetManager(ITavroManager** ppMgr) {
    if (!TAVRO_REQUIRE(ppMgr))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    *ppMgr = this;
    return nullptr;
}
