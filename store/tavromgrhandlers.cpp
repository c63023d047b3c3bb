// The host's own allocator for tile memory: installing its seven handlers,
// and keeping the marks it reads (which blocks it may purge) true to the
// images' discard modes.
#include <cstddef>

#include "core/tavroassert.h"
#include "store/tavroimage.h"
#include "store/tavromgr.h"

namespace {

int CountSet(const ITavroManager::TavroMemoryHandlers& h) {
    return (h.pfnAlloc != nullptr) + (h.pfnFree != nullptr) + (h.pfnLock != nullptr) + (h.pfnUnlock != nullptr) +
           (h.pfnSetDiscardable != nullptr) + (h.pfnIsDiscarded != nullptr) + (h.pfnTouch != nullptr);
}

bool SameHandlers(const ITavroManager::TavroMemoryHandlers& a, const ITavroManager::TavroMemoryHandlers& b) {
    return a.pfnAlloc == b.pfnAlloc && a.pfnFree == b.pfnFree && a.pfnLock == b.pfnLock &&
           a.pfnUnlock == b.pfnUnlock && a.pfnSetDiscardable == b.pfnSetDiscardable &&
           a.pfnIsDiscarded == b.pfnIsDiscarded && a.pfnTouch == b.pfnTouch;
}

} // namespace

ITavroError* CTavroManager::SetMemoryHandlers(const TavroMemoryHandlers* pHandlers) {
    TAVRO_ASSERT(pHandlers);
    if (!pHandlers)
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    const int nSet = CountSet(*pHandlers);
    if (nSet != 0 && nSet != 7)
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    // The lock only makes the counts below a true reading; the host still
    // calls this while no other thread uses the manager.
    Qx::CSyncLock hold(&m_Lock);
    if (SameHandlers(*pHandlers, m_Pool.Handlers()))
        return nullptr;
    // No block is recorded with the allocator that made it: a block must not
    // reach the other allocator's operations.
    if (m_Stack.InMem() > 0 || m_Pool.HasSpare())
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    m_Pool.SetHandlers(*pHandlers, nSet == 7);
    return nullptr;
}

ITavroError* CTavroManager::RemarkImageBlocks(const CTavroImage* pImage) {
    // The library's own blocks are never purged.
    if (!m_Pool.HostAllocator())
        return nullptr;
    for (auto it = m_Stack.begin(); it != m_Stack.FirstNoMem(); ++it)
        if ((*it)->GetImagePtr() == pImage)
            m_Pool.SetDiscardable((*it)->Block(), (*it)->IsDiscardable());
    // Pixels purged while the image allowed it are gone: such a block counts
    // as lost now. The host hears of each loss and may change the stack
    // meanwhile, so the walk starts again after each.
    while (CTavroTile* pLost = FindPurgedKeptTile(pImage))
        CheckTileDiscarded(pLost);
    ValidateTileStack();
    ITavroError* pError = nullptr;
    TakeHandlerErrors(&pError);
    return pError;
}

// An unlocked tile of the image, in memory, kept by its mode and purged.
CTavroTile* CTavroManager::FindPurgedKeptTile(const CTavroImage* pImage) {
    for (auto it = m_Stack.begin(); it != m_Stack.FirstNoMem(); ++it) {
        CTavroTile* pTile = *it;
        if (pTile->GetImagePtr() == pImage && pTile->LockCount() == 0 && !pTile->IsDiscardable() &&
            IsMemDiscarded(pTile->Block()))
            return pTile;
    }
    return nullptr;
}
