// Tile memory: the search for a block (spare list, budget, victim), taking a
// victim's block, the purge check, and the seven memory-block operations
// (the host's handlers when installed, else the library's own). Every
// function here runs with the manager's lock held by its caller.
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
        CTavroTile* pVictim = FindVictim();
        if (!pVictim)
            break;
        // A block the host's allocator purged holds no pixels to keep or
        // reuse: it is lost (the victim leaves the unlocked part).
        if (CheckDiscarded(pVictim->m_hMem, pVictim))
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
        AllocMem(phMem, m_nTileBytes);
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
    while (!m_aryFreeMem.empty()) {
        *phMem = m_aryFreeMem.back();
        m_aryFreeMem.pop_back();
        if (!CheckDiscarded(*phMem, nullptr))
            return true;
    }
    return false;
}

bool CTavroManager::AllocWithinBudget(ITavroError** ppError, void** phMem) {
    // Every block of the budget is locked: the budget grows instead of
    // the lock failing.
    if (!m_bMemoryHandlers && m_nLocked == EffectiveBudget()) {
        ++m_nMinTiles;
        m_nMaxTiles = std::max(m_nMaxTiles, m_nMinTiles);
        if (m_nAdjustment > 0)
            --m_nAdjustment;
        AllocMem(phMem, m_nTileBytes);
    }
    if (!*phMem && (m_bMemoryHandlers || m_nInMem < EffectiveBudget()))
        AllocMem(phMem, m_nTileBytes);
    if (!*phMem)
        return false;
    SendStatus(ppError, kTavStatus_MemoryAllocated, nullptr, *phMem, 0);
    return true;
}

// The unlocked part only, from its least recently used tile towards its
// front. A wanted tile is never chosen. Without a discard-first image the
// first tile that is not wanted is the choice; with one, a tile of such an
// image is preferred and the oldest unwanted tile is the fallback.
CTavroTile* CTavroManager::FindVictim() {
    CTavroTile* pFallback = nullptr;
    for (auto it = m_iterFirstNoMemTile; it != m_iterFirstUnlockedTile;) {
        CTavroTile* pTmpTile = *--it;
        TAVRO_ASSERT_TEXT(!pTmpTile->m_nLockCount, "!pTmpTile->IsLocked()");
        if (pTmpTile->m_fWanted)
            continue;
        if (!pFallback)
            pFallback = pTmpTile;
        if (m_nDiscardFirstImages == 0)
            break;
        if (pTmpTile->IsDiscardFirst())
            return pTmpTile;
    }
    return pFallback;
}

// The victim's pixels are on disk already, or it is discardable: its block
// becomes the caller's. The host hears of it once the stack says so.
ITavroError* CTavroManager::StealTileMemory(void** phMem, CTavroTile* pTile) {
    TAVRO_ASSERT(pTile);
    TAVRO_ASSERT(pTile->m_hMem);
    TAVRO_ASSERT_TEXT(!pTile->m_nLockCount, "!pTile->IsLocked()");
    TAVRO_ASSERT(!NeedsPageOut(pTile));
    ITavroError* pError = nullptr;
    const int32_t nSlot = pTile->m_nDiskLocation;
    if (nSlot != -1)
        ++m_PageFile[pTile->m_nPageFile].m_nNotHogs;
    *phMem = pTile->m_hMem;
    pTile->SetModified(false);
    pTile->m_hMem = nullptr;
    --m_nInMem;
    if (!pTile->IsDiscardable()) {
        MoveToNoMemPart(pTile);
        ValidateTileStack();
        SendStatus(&pError, kTavStatus_TileMemoryReleased, AsObject(pTile), *phMem, nSlot);
        return pError;
    }
    // A discardable tile goes with its block: its image forgets it and it
    // leaves the stack before the host hears of it; it is deleted after
    // the events of its end, which its destructor then has nothing to add to.
    pTile->GetImagePtr()->RemoveTile(pTile);
    const CFreedSlot slot = DetachTile(pTile);
    ValidateTileStack();
    SendStatus(&pError, kTavStatus_TileMemoryReleased, AsObject(pTile), *phMem, nSlot);
    if (slot.nSlot != -1)
        SendStatus(&pError, kTavStatus_DiskSlotReleased, AsObject(pTile), PageFileParam(slot.nPageFile), slot.nSlot);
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
        --m_nInMem;
        if (pTile->m_nDiskLocation != -1)
            ++m_PageFile[pTile->m_nPageFile].m_nNotHogs;
        MoveToNoMemPart(pTile);
    }
    FreeMem(hGone);
    ITavroError* pDropped = nullptr;
    if (pTile)
        SendStatus(&pDropped, kTavStatus_TileMemoryReleased, AsObject(pTile), hGone, pTile->m_nDiskLocation);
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

void CTavroManager::GiveBlockBack(void* hMem) {
    if (m_bMemoryHandlers) {
        FreeMem(hMem);
        return;
    }
    SetMemDiscardable(hMem, true);
    try {
        m_aryFreeMem.push_back(hMem);
    } catch (const std::bad_alloc&) {
        FreeMem(hMem); // no room to keep it spare
    }
}

// The host's handlers are host code: an exception they throw stops here,
// becomes an error of its own (kept until the operation that called them
// hands it on, TakeHandlerErrors), and the handler counts as having done
// nothing it could report: no block, no address, not purged.
void CTavroManager::NoteHandlerFailure() {
    ITavroError::Add(&m_pHandlerError, __FILE__, __LINE__, kTavErrorKind_Result, kTavResult_OutOfMemory);
}

void CTavroManager::TakeHandlerErrors(ITavroError** ppError) {
    if (!m_pHandlerError)
        return;
    ITavroError* pHandlerError = m_pHandlerError;
    m_pHandlerError = nullptr;
    ITavroError::Add(ppError, __FILE__, __LINE__, pHandlerError);
}

void CTavroManager::DropHandlerErrors() {
    ITavroError* pDropped = nullptr;
    TakeHandlerErrors(&pDropped);
    if (pDropped)
        pDropped->Release();
}

void CTavroManager::AllocMem(void** phMem, int32_t nBytes) {
    *phMem = nullptr;
    if (!m_bMemoryHandlers) {
        *phMem = nBytes > 0 ? std::malloc(static_cast<size_t>(nBytes)) : nullptr;
        return;
    }
    try {
        m_MemoryHandlers.pfnAlloc(phMem, nBytes);
    } catch (...) {
        // What it stored before it threw cannot be trusted to be a block.
        *phMem = nullptr;
        NoteHandlerFailure();
    }
}

void CTavroManager::FreeMem(void* hMem) {
    if (!m_bMemoryHandlers) {
        std::free(hMem);
        return;
    }
    try {
        m_MemoryHandlers.pfnFree(hMem);
    } catch (...) {
        NoteHandlerFailure(); // the handle is not used again all the same
    }
}

void* CTavroManager::LockMem(void* hMem, bool b) {
    if (!m_bMemoryHandlers)
        return hMem;
    try {
        return m_MemoryHandlers.pfnLock(hMem, b);
    } catch (...) {
        NoteHandlerFailure();
        return nullptr;
    }
}

void CTavroManager::UnlockMem(void* hMem) {
    if (!m_bMemoryHandlers)
        return;
    try {
        m_MemoryHandlers.pfnUnlock(hMem);
    } catch (...) {
        NoteHandlerFailure();
    }
}

void CTavroManager::SetMemDiscardable(void* hMem, bool bDiscardable) {
    if (!m_bMemoryHandlers)
        return;
    try {
        m_MemoryHandlers.pfnSetDiscardable(hMem, bDiscardable);
    } catch (...) {
        NoteHandlerFailure();
    }
}

bool CTavroManager::IsMemDiscarded(void* hMem) {
    if (!m_bMemoryHandlers)
        return false;
    try {
        return m_MemoryHandlers.pfnIsDiscarded(hMem);
    } catch (...) {
        NoteHandlerFailure();
        return false;
    }
}

void CTavroManager::TouchMem(void* hMem) {
    if (!m_bMemoryHandlers)
        return;
    try {
        m_MemoryHandlers.pfnTouch(hMem);
    } catch (...) {
        NoteHandlerFailure();
    }
}
