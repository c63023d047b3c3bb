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

ITavroError* CTavroManager::GetMemory(void** phMem, bool bAllowNew) {
    *phMem = nullptr;
    while (!*phMem && !m_aryFreeMem.empty()) {
        *phMem = m_aryFreeMem.back();
        m_aryFreeMem.pop_back();
        CheckDiscarded(*phMem, nullptr);
    }
    ITavroError* pError = nullptr;
    if (bAllowNew && !*phMem) {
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
        if (*phMem)
            SendStatus(&pError, kTavStatus_MemoryAllocated, nullptr, *phMem, 0);
    }
    if (!*phMem) {
        while (CTavroTile* pVictim = FindVictim()) {
            // A block the host's allocator purged holds no pixels to keep or
            // reuse: it is lost (the victim leaves the unlocked part) and the
            // search goes on.
            CheckDiscarded(pVictim->m_hMem, pVictim);
            if (pVictim->m_hMem)
                return ITavroError::Add(&pError, __FILE__, __LINE__, StealTileMemory(phMem, pVictim));
        }
        if (bAllowNew) {
            // Nothing can give up its block: beyond the budget.
            AllocMem(phMem, m_nTileBytes);
            if (*phMem)
                SendStatus(&pError, kTavStatus_MemoryAllocated, nullptr, *phMem, 0);
        }
    }
    if (!*phMem && !pError)
        return RaiseResult(__FILE__, __LINE__, kTavResult_OutOfMemory);
    return pError;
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

ITavroError* CTavroManager::StealTileMemory(void** phMem, CTavroTile* pTile) {
    TAVRO_ASSERT(pTile);
    TAVRO_ASSERT(pTile->m_hMem);
    TAVRO_ASSERT_TEXT(!pTile->m_nLockCount, "!pTile->IsLocked()");
    *phMem = nullptr;
    ITavroError* pError = nullptr;
    const bool bDiscardable = pTile->IsDiscardable();
    // A tile on disk and unmodified is not written again; a discardable
    // tile is never written. A failed write leaves the tile its pixels.
    if (!bDiscardable && (pTile->m_nDiskLocation == -1 || pTile->IsModified()) &&
        ITavroError::Add(&pError, __FILE__, __LINE__, PageOutTile(pTile)))
        return pError;
    if (pTile->m_nDiskLocation != -1)
        ++m_PageFile[pTile->m_nPageFile].m_nNotHogs;
    *phMem = pTile->m_hMem;
    pTile->SetModified(false);
    pTile->m_hMem = nullptr;
    --m_nInMem;
    SendStatus(&pError, kTavStatus_TileMemoryReleased, AsObject(pTile), *phMem, pTile->m_nDiskLocation);
    if (bDiscardable)
        delete pTile; // its image forgets it; what its destruction reports goes nowhere
    else
        MoveToNoMemPart(pTile);
    ValidateTileStack();
    return pError;
}

void CTavroManager::CheckDiscarded(void*& hMem, CTavroTile* pTile) {
    if (!hMem || !IsMemDiscarded(hMem))
        return;
    // The block is gone whatever the callback says: its errors are dropped.
    ITavroError* pDropped = nullptr;
    if (pTile)
        SendStatus(&pDropped, kTavStatus_TileMemoryReleased, AsObject(pTile), hMem, pTile->m_nDiskLocation);
    SendStatus(&pDropped, kTavStatus_MemoryFreed, nullptr, hMem, 0);
    if (pDropped)
        pDropped->Release();
    FreeMem(hMem);
    hMem = nullptr;
    if (!pTile)
        return;
    InvalidateOlderCopy(pTile);
    --m_nInMem;
    if (pTile->m_nDiskLocation != -1)
        ++m_PageFile[pTile->m_nPageFile].m_nNotHogs;
    MoveToNoMemPart(pTile);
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

void CTavroManager::AllocMem(void** phMem, int32_t nBytes) {
    if (m_bMemoryHandlers) {
        m_MemoryHandlers.pfnAlloc(phMem, nBytes);
        return;
    }
    *phMem = nBytes > 0 ? std::malloc(static_cast<size_t>(nBytes)) : nullptr;
}

void CTavroManager::FreeMem(void* hMem) {
    if (m_bMemoryHandlers)
        m_MemoryHandlers.pfnFree(hMem);
    else
        std::free(hMem);
}

void* CTavroManager::LockMem(void* hMem, bool b) {
    return m_bMemoryHandlers ? m_MemoryHandlers.pfnLock(hMem, b) : hMem;
}

void CTavroManager::UnlockMem(void* hMem) {
    if (m_bMemoryHandlers)
        m_MemoryHandlers.pfnUnlock(hMem);
}

void CTavroManager::SetMemDiscardable(void* hMem, bool bDiscardable) {
    if (m_bMemoryHandlers)
        m_MemoryHandlers.pfnSetDiscardable(hMem, bDiscardable);
}

bool CTavroManager::IsMemDiscarded(void* hMem) {
    return m_bMemoryHandlers && m_MemoryHandlers.pfnIsDiscarded(hMem);
}

void CTavroManager::TouchMem(void* hMem) {
    if (m_bMemoryHandlers)
        m_MemoryHandlers.pfnTouch(hMem);
}
