// The tile stack: creating, destroying, locking, unlocking and discarding
// tiles, the moves between the stack's three parts, and the debug check of
// its invariants.
//
// The stack is locked part, unlocked part, no-memory part, front to back.
// m_iterFirstUnlockedTile and m_iterFirstNoMemTile designate the first tile
// of their part, or of the next non-empty part, or the end. Every move
// splices the tile's own node, so each tile's m_itStack stays valid.
#include <atomic>
#include <cstring>

#include "core/tavroassert.h"
#include "store/tavroimage.h"
#include "store/tavromgr.h"

namespace {

std::atomic<bool> g_bValidate{true};

} // namespace

void CTavroManager::EnableValidation(bool bOn) { g_bValidate.store(bOn, std::memory_order_relaxed); }

ITavroError* CTavroManager::CreateTile(ITavroTile** ppTile, const CTavroTileID& id) {
    TAVRO_ASSERT(ppTile);
    if (!ppTile)
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    Qx::CSyncLock hold(&m_Lock);
    CTavroTile* pTile = nullptr;
    try {
        pTile = new CTavroTile(id);
        const bool bUnlockedAtEnd = m_iterFirstUnlockedTile == m_aryTileStack.end();
        const bool bNoMemAtEnd = m_iterFirstNoMemTile == m_aryTileStack.end();
        pTile->m_itStack = m_aryTileStack.insert(m_aryTileStack.end(), pTile);
        pTile->m_bOnStack = true;
        if (bUnlockedAtEnd)
            m_iterFirstUnlockedTile = pTile->m_itStack;
        if (bNoMemAtEnd)
            m_iterFirstNoMemTile = pTile->m_itStack;
    } catch (const std::bad_alloc&) {
        // Not on the stack yet: the tile goes without the manager's steps.
        delete pTile;
        *ppTile = nullptr;
        return RaiseResult(__FILE__, __LINE__, kTavResult_OutOfMemory);
    }
    *ppTile = pTile;
    // The image finds the tile in its entry before the host hears of it, so
    // that a callback asking for the same tile gets this one.
    pTile->GetImagePtr()->AdoptTile(pTile);
    ITavroError* pError = nullptr;
    SendStatus(&pError, kTavStatus_TileCreated, AsObject(pTile), nullptr, 0);
    return pError;
}

// Everything changes first and the host hears of it afterwards (in the order
// slot, memory, end), so that a callback finds the tile gone from the stack
// and from its page file, its block spare.
ITavroError* CTavroManager::DestroyTile(CTavroTile* pTile) {
    Qx::CSyncLock hold(&m_Lock);
    TAVRO_ASSERT(pTile->m_nLockCount == 0);
    if (!pTile->m_bOnStack)
        return nullptr; // never made it onto the stack, or taken off it already
    if (pTile->m_nLockCount > 0) {
        // Only a release build gets here: keep the counts true all the same.
        UnlockMem(pTile->m_hMem);
        pTile->m_pLocked = nullptr;
        pTile->m_nLockCount = 0;
        --m_nLocked;
    }
    const CFreedSlot slot = DetachTile(pTile);
    void* hMem = pTile->m_hMem;
    if (hMem) {
        pTile->m_hMem = nullptr;
        --m_nInMem;
        GiveBlockBack(hMem);
    }
    ValidateTileStack();
    ITavroError* pError = nullptr;
    TakeHandlerErrors(&pError);
    if (slot.nSlot != -1)
        SendStatus(&pError, kTavStatus_DiskSlotReleased, AsObject(pTile), PageFileParam(slot.nPageFile), slot.nSlot);
    if (hMem)
        SendStatus(&pError, kTavStatus_TileMemoryReleased, AsObject(pTile), hMem, pTile->m_nDiskLocation);
    SendStatus(&pError, kTavStatus_TileDestroyed, AsObject(pTile), nullptr, 0);
    return pError;
}

// A tile that is going away leaves the stack, and its slot becomes free; its
// block, if any, stays with it. Nothing is sent.
CTavroManager::CFreedSlot CTavroManager::DetachTile(CTavroTile* pTile) {
    CFreedSlot slot{pTile->m_nPageFile, -1};
    const int32_t s = pTile->m_nDiskLocation;
    const int32_t k = pTile->m_nPageFile;
    if (s >= 0 && k >= 0 && k < m_PageFile.size() && s < m_PageFile[k].SlotCount()) {
        m_PageFile.SetTile(k, s, nullptr);
        pTile->m_nDiskLocation = -1;
        if (pTile->m_hMem)
            ++m_PageFile[k].m_nNotHogs;
        slot.nSlot = s;
    }
    if (m_iterFirstUnlockedTile == pTile->m_itStack)
        ++m_iterFirstUnlockedTile;
    if (m_iterFirstNoMemTile == pTile->m_itStack)
        ++m_iterFirstNoMemTile;
    m_aryTileStack.erase(pTile->m_itStack);
    pTile->m_itStack = m_aryTileStack.end();
    pTile->m_bOnStack = false;
    // Batches of events still to be sent say nothing more of it.
    for (CEventBatch* pBatch = m_pBatches; pBatch; pBatch = pBatch->pOuter)
        pBatch->Forget(pTile);
    return slot;
}

// The host hears of the lock only once it has taken effect: every status
// event of a lock (the memory search's, 261, 270, 265) is sent while the
// stack and its counts are true, and the tile's state is read afresh after
// each step that sent one, since a callback may lock, write, rob or load
// other tiles, or this one, in the same thread.
ITavroError* CTavroManager::LockTile(CTavroTile* pTile, void** ppMem) {
    TAVRO_ASSERT(ppMem);
    if (!ppMem)
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    *ppMem = nullptr;
    Qx::CCriticalLock hold(m_Lock); // the hottest path of the store
    // The count never wraps: the lock beyond the last one it can hold is
    // refused; so is a tile being destroyed (a callback told of its end).
    if (pTile->m_nLockCount >= CTavroTile::kMaxLockCount || !pTile->m_bOnStack)
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    // A host allocator never purges the block of a locked tile.
    if (pTile->m_nLockCount == 0)
        CheckDiscarded(pTile->m_hMem, pTile);
    ITavroError* pError = nullptr;
    CLoaded loaded;
    if (!pTile->m_hMem && !LoadTile(&pError, pTile, &loaded))
        return pError;
    const bool bFirst = pTile->m_nLockCount++ == 0;
    if (bFirst)
        TakeFirstLock(pTile);
    if (!pTile->m_pLocked) {
        // The host's lock handler gave no address: nothing is locked (a
        // tile that was loaded keeps its block).
        --pTile->m_nLockCount;
        if (bFirst)
            LeaveLockedPart(pTile);
        ValidateTileStack();
        if (loaded.hMem)
            ReportLoaded(&pError, pTile, loaded);
        TakeHandlerErrors(&pError);
        return pError ? pError : RaiseResult(__FILE__, __LINE__, kTavResult_OutOfMemory);
    }
    *ppMem = pTile->m_pLocked;
    pTile->SetWanted(false);
    ValidateTileStack();
    if (loaded.hMem)
        ReportLoaded(&pError, pTile, loaded);
    if (bFirst)
        SendStatus(&pError, kTavStatus_TileLocked, AsObject(pTile),
                   reinterpret_cast<void*>(intptr_t{loaded.hMem != nullptr}), 0);
    TakeHandlerErrors(&pError);
    if (pError) {
        // Callers skip the unlock after an error: leave nothing locked.
        if (pTile->m_nLockCount > 0)
            ITavroError::Add(&pError, __FILE__, __LINE__, UnlockLocked(pTile));
        *ppMem = nullptr;
    }
    return pError;
}

// Gives a tile without memory a block, read back from its slot or zero-filled.
// False when it got none: the tile is then as it was. A callback's error
// joins *ppError either way. *pLoaded names the block when this call filled
// it; it stays empty when a callback of the memory search loaded the tile.
bool CTavroManager::LoadTile(ITavroError** ppError, CTavroTile* pTile, CLoaded* pLoaded) {
    TAVRO_ASSERT(pTile->m_nLockCount == 0);
    void* hMem = nullptr;
    if (ITavroError::Add(ppError, __FILE__, __LINE__, GetMemory(&hMem, true))) {
        if (hMem)
            GiveBlockBack(hMem);
        return false;
    }
    if (pTile->m_hMem) {
        GiveBlockBack(hMem);
        return true;
    }
    const CLoaded loaded{hMem, pTile->m_nPageFile, pTile->m_nDiskLocation};
    if (ITavroError* pRead = FillBlock(pTile, hMem)) {
        GiveBlockBack(hMem);
        ITavroError::Add(ppError, __FILE__, __LINE__, pRead);
        return false;
    }
    AdoptBlock(pTile, hMem);
    *pLoaded = loaded;
    return true;
}

ITavroError* CTavroManager::FillBlock(CTavroTile* pTile, void* hMem) {
    void* pData = LockMem(hMem, true);
    ITavroError* pRead = nullptr;
    if (!pData) {
        // The host's lock handler gave no address: nothing can be filled.
        TakeHandlerErrors(&pRead);
        return pRead ? pRead : RaiseResult(__FILE__, __LINE__, kTavResult_OutOfMemory);
    }
    if (pTile->m_nDiskLocation != -1) {
        pRead = ReadTileSlot(pTile, pData);
    } else {
        // Zeros are no pixels: a discarded tile must not read as valid.
        std::memset(pData, 0, static_cast<size_t>(m_nTileBytes));
        pTile->InvalidateAll();
    }
    UnlockMem(hMem);
    return pRead;
}

// Events 261, then 270 for a tile read back from its slot, with the slot the
// block was filled from (a callback of the first may release it).
void CTavroManager::ReportLoaded(ITavroError** ppError, CTavroTile* pTile, const CLoaded& loaded) {
    SendStatus(ppError, kTavStatus_TileLoaded, AsObject(pTile), loaded.hMem, loaded.nSlot);
    if (loaded.nSlot != -1)
        SendStatus(ppError, kTavStatus_TileRead, AsObject(pTile), PageFileParam(loaded.nPageFile), loaded.nSlot);
}

void CTavroManager::AdoptBlock(CTavroTile* pTile, void* hMem) {
    TAVRO_ASSERT(pTile->m_hMem == 0);
    if (pTile->m_nDiskLocation != -1)
        --m_PageFile[pTile->m_nPageFile].m_nNotHogs;
    ++m_nInMem;
    if (m_iterFirstNoMemTile == pTile->m_itStack)
        ++m_iterFirstNoMemTile;
    pTile->m_hMem = hMem;
    SetMemDiscardable(hMem, pTile->IsDiscardable());
}

// The lock count has just gone from 0 to 1: the tile joins the front.
void CTavroManager::TakeFirstLock(CTavroTile* pTile) {
    pTile->m_pLocked = LockMem(pTile->m_hMem, true);
    ++m_nLocked;
    if (m_iterFirstUnlockedTile == pTile->m_itStack)
        ++m_iterFirstUnlockedTile;
    m_aryTileStack.splice(m_aryTileStack.begin(), m_aryTileStack, pTile->m_itStack);
}

ITavroError* CTavroManager::UnlockTile(CTavroTile* pTile) {
    Qx::CCriticalLock hold(m_Lock);
    TAVRO_ASSERT_TEXT(pTile->m_hMem || pTile->m_nLockCount == 0, "pTile->m_hMem");
    if (pTile->m_nLockCount == 0)
        return nullptr;
    // Before the event: a callback may release the tile.
    pTile->SetWanted(false);
    ITavroError* pError = UnlockLocked(pTile);
    TakeHandlerErrors(&pError);
    return pError;
}

// One lock fewer; the last one puts the tile at the front of the unlocked
// part, as its most recently used tile, and then tells the host.
ITavroError* CTavroManager::UnlockLocked(CTavroTile* pTile) {
    ITavroError* pError = nullptr;
    if (--pTile->m_nLockCount > 0)
        return nullptr;
    UnlockMem(pTile->m_hMem);
    LeaveLockedPart(pTile);
    SendStatus(&pError, kTavStatus_TileUnlocked, AsObject(pTile), nullptr, 0);
    return pError;
}

void CTavroManager::LeaveLockedPart(CTavroTile* pTile) {
    pTile->m_pLocked = nullptr;
    --m_nLocked;
    m_aryTileStack.splice(m_iterFirstUnlockedTile, m_aryTileStack, pTile->m_itStack);
    m_iterFirstUnlockedTile = pTile->m_itStack;
}

ITavroError* CTavroManager::DiscardTile(CTavroTile* pTile) {
    Qx::CSyncLock hold(&m_Lock);
    TAVRO_ASSERT(pTile->IsDiscardable());
    TAVRO_ASSERT(!pTile->m_nLockCount);
    // A locked tile's block is in the host's hands, and a paged tile's pixels
    // may exist nowhere else.
    if (pTile->m_nLockCount || !pTile->IsDiscardable())
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    // A block the purge check frees is gone already; the host may have
    // called back in while it heard of that.
    if (!pTile->m_hMem || CheckDiscarded(pTile->m_hMem, pTile))
        return nullptr;
    InvalidateOlderCopy(pTile);
    if (pTile->m_nDiskLocation != -1)
        ++m_PageFile[pTile->m_nPageFile].m_nNotHogs;
    GiveBlockBack(pTile->m_hMem);
    pTile->m_hMem = nullptr;
    --m_nInMem;
    MoveToNoMemPart(pTile);
    ValidateTileStack();
    ITavroError* pError = nullptr;
    TakeHandlerErrors(&pError);
    return pError;
}

void CTavroManager::InvalidateOlderCopy(CTavroTile* pTile) {
    if (pTile->m_nDiskLocation != -1 && pTile->IsModified())
        pTile->InvalidateAll();
}

// The tile (unlocked) has just lost its block: it becomes the first tile of
// the no-memory part.
void CTavroManager::MoveToNoMemPart(CTavroTile* pTile) {
    const auto it = pTile->m_itStack;
    const bool bWasFirstUnlocked = m_iterFirstUnlockedTile == it;
    const auto itNext = std::next(it);
    const bool bLastUnlocked = itNext == m_iterFirstNoMemTile;
    m_aryTileStack.splice(m_iterFirstNoMemTile, m_aryTileStack, it);
    m_iterFirstNoMemTile = it;
    if (bWasFirstUnlocked)
        m_iterFirstUnlockedTile = bLastUnlocked ? it : itNext;
}

void CTavroManager::ValidateTileStack() {
#ifndef NDEBUG
    if (!g_bValidate.load(std::memory_order_relaxed))
        return;
    for (int32_t k = 0; k < m_PageFile.size(); ++k) {
        const CTavroPageFile& pagefile = m_PageFile[k];
        int32_t nNotHogs = 0;
        for (int32_t s = 0; s < pagefile.SlotCount(); ++s) {
            const CTavroTile* pTile = pagefile.TileAt(s);
            // A block the host's allocator purged still counts until the
            // purge check finds it: the count follows what the manager knows.
            nNotHogs += !pTile || !pTile->m_hMem;
        }
        TAVRO_ASSERT(pagefile.m_nNotHogs == nNotHogs);
    }
    auto it = m_aryTileStack.begin();
    int32_t i = 0;
    for (; it != m_iterFirstUnlockedTile; ++it, ++i)
        TAVRO_ASSERT_TEXT((*it)->m_nLockCount > 0, "(*it)->IsLocked()");
    TAVRO_ASSERT(i == m_nLocked);
    for (; it != m_iterFirstNoMemTile; ++it, ++i)
        TAVRO_ASSERT_TEXT(HoldsLiveBlock(*it) || (*it)->IsDiscardable(), "(*it)->InMemory() || (*it)->IsDiscardable()");
    TAVRO_ASSERT(i == m_nInMem);
#endif
}
