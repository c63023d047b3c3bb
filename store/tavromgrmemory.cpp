// Tile memory: the search for a block (spare list, budget, victim), taking a
// victim's block, and the purge check. Every function here runs with the
// manager's lock held by its caller.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "core/tavroassert.h"
#include "store/tavroimage.h"
#include "store/tavromgr.h"

// Each pass starts afresh from the spare list: a page-out, a lost block or a
// theft tells the host, whose callback may give blocks back, lock, write or
// rob tiles in the same thread, so nothing found before a callback is
// relied on after it.
ITavroError* CTavroManager::GetMemory(void** phMem, bool bAllowNew) {
    *phMem = nullptr;
    ITavroError* pError = nullptr;
    for (;;) {
        if (TakeSpareBlock(phMem) || (bAllowNew && AllocWithinBudget(&pError, phMem)))
            break;
        CTavroTile* pVictim = m_Stack.FindVictim(m_nDiscardFirstImages != 0);
        if (!pVictim)
            break;
        // A block the host's allocator purged holds no pixels to keep or
        // reuse: it is lost (the victim leaves the unlocked part).
        if (CheckTileDiscarded(pVictim))
            continue;
        if (NeedsPageOut(pVictim)) {
            bool bWritten = false;
            // A failed write leaves the victim its pixels and ends the search.
            if (ITavroError::Add(&pError, __FILE__, __LINE__, PageOutTile(pVictim, &bWritten)) && !bWritten) {
                TakeHandlerErrors(&pError);
                return pError;
            }
            continue;
        }
        ITavroError::Add(&pError, __FILE__, __LINE__, StealTileMemory(phMem, pVictim));
        break;
    }
    if (!*phMem && bAllowNew) {
        // Nothing can give up its block: beyond the budget.
        *phMem = m_Pool.Alloc();
        if (*phMem)
            SendStatus(&pError, kTavStatus_MemoryAllocated, nullptr, *phMem, 0);
    }
    // A handler that threw fails the search, which gives its block back.
    TakeHandlerErrors(&pError);
    if (!*phMem && !pError)
        return RaiseResult(__FILE__, __LINE__, kTavResult_OutOfMemory);
    return pError;
}

// The last spare block that the host's allocator did not purge.
bool CTavroManager::TakeSpareBlock(void** phMem) {
    while (m_Pool.HasSpare()) {
        *phMem = m_Pool.PopSpare();
        if (!CheckDiscarded(*phMem, nullptr))
            return true;
    }
    return false;
}

bool CTavroManager::AllocWithinBudget(ITavroError** ppError, void** phMem) {
    // Every block of the budget is locked: the budget grows instead of
    // the lock failing.
    if (!m_Pool.HostAllocator() && m_Stack.AllBudgetLocked()) {
        m_Stack.GrowForLock();
        *phMem = m_Pool.Alloc();
    }
    if (!*phMem && (m_Pool.HostAllocator() || m_Stack.BudgetHasRoom()))
        *phMem = m_Pool.Alloc();
    if (!*phMem)
        return false;
    SendStatus(ppError, kTavStatus_MemoryAllocated, nullptr, *phMem, 0);
    return true;
}

// The victim's pixels are on disk already, or it is discardable: its block
// becomes the caller's. The host hears of it once the stack says so.
ITavroError* CTavroManager::StealTileMemory(void** phMem, CTavroTile* pTile) {
    TAVRO_ASSERT(pTile);
    TAVRO_ASSERT_TEXT(pTile->Block(), "pTile->m_hMem");
    TAVRO_ASSERT_TEXT(!pTile->LockCount(), "!pTile->IsLocked()");
    TAVRO_ASSERT(!NeedsPageOut(pTile));
    ITavroError* pError = nullptr;
    const int32_t nSlot = pTile->Slot();
    pTile->SetModified(false);
    *phMem = TakeTileBlock(pTile);
    if (!pTile->IsDiscardable()) {
        ValidateTileStack();
        SendStatus(&pError, kTavStatus_TileMemoryReleased, AsObject(pTile), *phMem, nSlot);
        return pError;
    }
    // A discardable tile goes with its block: its image forgets it and it
    // leaves the stack before the host hears of it; it is deleted after
    // the events of its end, which its destructor then has nothing to add to.
    pTile->GetImagePtr()->RemoveTile(pTile);
    const CDetached detached = DetachTile(pTile);
    ValidateTileStack();
    SendStatus(&pError, kTavStatus_TileMemoryReleased, AsObject(pTile), *phMem, nSlot);
    if (detached.slot.nSlot != -1)
        SendStatus(&pError, kTavStatus_DiskSlotReleased, AsObject(pTile), PageFileParam(detached.slot.nPageFile),
                   detached.slot.nSlot);
    SendStatus(&pError, kTavStatus_TileDestroyed, AsObject(pTile), nullptr, 0);
    delete pTile;
    return pError;
}

// The block is gone whatever the callback says: its errors are dropped. The
// stack and the counts say so before the host hears of it.
bool CTavroManager::CheckDiscarded(void*& hMem, CTavroTile* pTile) {
    if (!hMem || !IsMemDiscarded(hMem))
        return false;
    void* const hGone = hMem;
    hMem = nullptr;
    if (pTile) {
        InvalidateOlderCopy(pTile);
        TakeTileBlock(pTile);
    }
    m_Pool.Free(hGone);
    ITavroError* pDropped = nullptr;
    if (pTile)
        SendStatus(&pDropped, kTavStatus_TileMemoryReleased, AsObject(pTile), hGone, pTile->Slot());
    SendStatus(&pDropped, kTavStatus_MemoryFreed, nullptr, hGone, 0);
    if (pDropped)
        pDropped->Release();
    return true;
}

void CTavroManager::CEventBatch::Forget(const CTavroTile* pTile) {
    m_aryEvents.erase(std::remove_if(m_aryEvents.begin(), m_aryEvents.end(),
                                     [pTile](const CPendingEvent& e) { return e.pTile == pTile; }),
                      m_aryEvents.end());
}

// Oldest first; each event is taken out before it is sent, so that a
// callback's Forget sees only those still to come.
void CTavroManager::CEventBatch::Send(ITavroError** ppError) {
    while (!m_aryEvents.empty()) {
        const CPendingEvent e = m_aryEvents.front();
        m_aryEvents.erase(m_aryEvents.begin());
        m_Mgr.SendStatus(ppError, e.nEvent, AsObject(e.pTile), PageFileParam(e.nPageFile), e.nParam);
    }
}

// The tile's own block: the stack takes it from the tile when it was purged.
bool CTavroManager::CheckTileDiscarded(CTavroTile* pTile) {
    void* hMem = pTile->Block();
    return CheckDiscarded(hMem, pTile);
}
