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
template <typename TContainer, typename TEntry>
bool CopyAll(const TContainer& from, TEntry* pTo, int32_t nCount) {
    if (static_cast<int64_t>(from.size()) > nCount)
        return false;
    std::copy(from.begin(), from.end(), pTo);
    return true;
}

} // namespace

// Every file's slots, with the file's number before the slots of every file
// but the first.
int64_t CTavroManager::DiskMapEntries() const {
    int64_t n = m_PageFile.size() - 1;
    for (int32_t k = 0; k < m_PageFile.size(); ++k)
        n += m_PageFile[k].SlotCount();
    return n;
}

ITavroError* CTavroManager::GetDiskMapCount(int32_t* pnCount) {
    TAVRO_ASSERT(pnCount);
    if (!pnCount)
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    Qx::CSyncLock hold(&m_Lock);
    *pnCount = ClampedCount(DiskMapEntries());
    return nullptr;
}

ITavroError* CTavroManager::GetDiskMap(ITavroTile** ppTile, int32_t nCount) {
    TAVRO_ASSERT(ppTile);
    if (!ppTile)
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    Qx::CSyncLock hold(&m_Lock);
    if (DiskMapEntries() > nCount)
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    ITavroTile** ppNext = ppTile;
    for (int32_t k = 0; k < m_PageFile.size(); ++k) {
        if (k > 0)
            *ppNext++ = reinterpret_cast<ITavroTile*>(intptr_t{k});
        const CTavroPageFile& pagefile = m_PageFile[k];
        for (int32_t s = 0; s < pagefile.SlotCount(); ++s)
            *ppNext++ = pagefile.TileAt(s);
    }
    return nullptr;
}

ITavroError* CTavroManager::GetTileStackCount(int32_t* pnCount) {
    TAVRO_ASSERT(pnCount);
    if (!pnCount)
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    Qx::CSyncLock hold(&m_Lock);
    *pnCount = ClampedCount(static_cast<int64_t>(m_aryTileStack.size()));
    return nullptr;
}

ITavroError* CTavroManager::GetTileStack(ITavroTile** ppTile, int32_t nCount) {
    TAVRO_ASSERT(ppTile);
    if (!ppTile)
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    Qx::CSyncLock hold(&m_Lock);
    return CopyAll(m_aryTileStack, ppTile, nCount) ? nullptr : RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
}

ITavroError* CTavroManager::GetFreeMemCount(int32_t* pnCount) {
    TAVRO_ASSERT(pnCount);
    if (!pnCount)
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    Qx::CSyncLock hold(&m_Lock);
    *pnCount = ClampedCount(static_cast<int64_t>(m_aryFreeMem.size()));
    return nullptr;
}

ITavroError* CTavroManager::GetFreeMem(void** ppMemID, int32_t nCount) {
    TAVRO_ASSERT(ppMemID);
    if (!ppMemID)
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    Qx::CSyncLock hold(&m_Lock);
    return CopyAll(m_aryFreeMem, ppMemID, nCount) ? nullptr : RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
}

ITavroError* CTavroManager::GetManager(ITavroManager** ppMgr) {
    TAVRO_ASSERT(ppMgr);
    if (!ppMgr)
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    *ppMgr = this;
    return nullptr;
}
