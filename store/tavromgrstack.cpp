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
        if (bUnlockedAtEnd)
            m_iterFirstUnlockedTile = pTile->m_itStack;
        if (bNoMemAtEnd)
            m_iterFirstNoMemTile = pTile->m_itStack;
    } catch (const std::bad_alloc&) {
        // Not on the stack yet: the tile goes without the manager's steps.
        if (pTile)
            pTile->m_itStack = m_aryTileStack.end();
        delete pTile;
        *ppTile = nullptr;
        return RaiseResult(__FILE__, __LINE__, kTavResult_OutOfMemory);
    }
    *ppTile = pTile;
    ITavroError* pError = nullptr;
    SendStatus(&pError, kTavStatus_TileCreated, AsObject(pTile), nullptr, 0);
    return pError;
}

ITavroError* CTavroManager::DestroyTile(CTavroTile* pTile) {
    Qx::CSyncLock hold(&m_Lock);
    TAVRO_ASSERT(pTile->m_nLockCount == 0);
    if (pTile->m_itStack == m_aryTileStack.end())
        return nullptr; // never made it onto the stack
    ITavroError* pError = nullptr;
    ReleaseSlot(&pError, pTile);
    if (pTile->m_nLockCount > 0) {
        // Only a release build gets here: keep the counts true all the same.
        UnlockMem(pTile->m_hMem);
        pTile->m_pLocked = nullptr;
        pTile->m_nLockCount = 0;
        --m_nLocked;
    }
    if (m_iterFirstUnlockedTile == pTile->m_itStack)
        ++m_iterFirstUnlockedTile;
    if (m_iterFirstNoMemTile == pTile->m_itStack)
        ++m_iterFirstNoMemTile;
    m_aryTileStack.erase(pTile->m_itStack);
    pTile->m_itStack = m_aryTileStack.end();
    if (void* hMem = pTile->m_hMem) {
        SendStatus(&pError, kTavStatus_TileMemoryReleased, AsObject(pTile), hMem, pTile->m_nDiskLocation);
        GiveBlockBack(hMem);
        pTile->m_hMem = nullptr;
        --m_nInMem;
    }
    ValidateTileStack();
    SendStatus(&pError, kTavStatus_TileDestroyed, AsObject(pTile), nullptr, 0);
    return pError;
}

// The slot of a tile that is going away becomes free (event 272 first).
void CTavroManager::ReleaseSlot(ITavroError** ppError, CTavroTile* pTile) {
    const int32_t k = pTile->m_nPageFile;
    const int32_t s = pTile->m_nDiskLocation;
    if (s < 0 || k < 0 || k >= m_PageFile.size() || s >= m_PageFile[k].SlotCount())
        return;
    SendStatus(ppError, kTavStatus_DiskSlotReleased, AsObject(pTile), PageFileParam(k), s);
    m_PageFile.SetTile(k, s, nullptr);
    pTile->m_nDiskLocation = -1;
    if (pTile->m_hMem)
        ++m_PageFile[k].m_nNotHogs;
}

ITavroError* CTavroManager::LockTile(CTavroTile* pTile, void** ppMem) {
    TAVRO_ASSERT(ppMem);
    if (!ppMem)
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    *ppMem = nullptr;
    Qx::CCriticalLock hold(m_Lock); // the hottest path of the store
    // The count never wraps: the lock beyond the last one it can hold is refused.
    if (pTile->m_nLockCount >= CTavroTile::kMaxLockCount)
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    // A host allocator never purges the block of a locked tile.
    if (pTile->m_nLockCount == 0)
        CheckDiscarded(pTile->m_hMem, pTile);
    ITavroError* pError = nullptr;
    const bool bLoaded = pTile->m_hMem == nullptr;
    if (bLoaded && !LoadTile(&pError, pTile))
        return pError;
    if (pTile->m_nLockCount++ == 0)
        FirstLock(&pError, pTile, bLoaded);
    *ppMem = pTile->m_pLocked;
    pTile->SetWanted(false);
    ValidateTileStack();
    if (pError) {
        // Callers skip the unlock after an error: leave nothing locked.
        ITavroError::Add(&pError, __FILE__, __LINE__, UnlockLocked(pTile));
        *ppMem = nullptr;
    }
    return pError;
}

// Gives a tile without memory a block, read back from its slot or zero-filled.
// False when it got none: the tile is then as it was. A callback's error
// joins *ppError either way.
bool CTavroManager::LoadTile(ITavroError** ppError, CTavroTile* pTile) {
    TAVRO_ASSERT(pTile->m_nLockCount == 0);
    void* hMem = nullptr;
    if (ITavroError::Add(ppError, __FILE__, __LINE__, GetMemory(&hMem, true))) {
        if (hMem)
            GiveBlockBack(hMem);
        return false;
    }
    if (ITavroError* pRead = FillBlock(pTile, hMem)) {
        GiveBlockBack(hMem);
        ITavroError::Add(ppError, __FILE__, __LINE__, pRead);
        return false;
    }
    ReportLoaded(ppError, pTile, hMem);
    AdoptBlock(pTile, hMem);
    return true;
}

ITavroError* CTavroManager::FillBlock(CTavroTile* pTile, void* hMem) {
    void* pData = LockMem(hMem, true);
    ITavroError* pRead = nullptr;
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

void CTavroManager::ReportLoaded(ITavroError** ppError, CTavroTile* pTile, void* hMem) {
    const int32_t nSlot = pTile->m_nDiskLocation;
    SendStatus(ppError, kTavStatus_TileLoaded, AsObject(pTile), hMem, nSlot);
    if (nSlot != -1)
        SendStatus(ppError, kTavStatus_TileRead, AsObject(pTile), PageFileParam(pTile->m_nPageFile), nSlot);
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
void CTavroManager::FirstLock(ITavroError** ppError, CTavroTile* pTile, bool bLoaded) {
    SendStatus(ppError, kTavStatus_TileLocked, AsObject(pTile), reinterpret_cast<void*>(intptr_t{bLoaded}), 0);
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
    ITavroError* pError = UnlockLocked(pTile);
    pTile->SetWanted(false);
    return pError;
}

// One lock fewer; the last one puts the tile at the front of the unlocked
// part, as its most recently used tile.
ITavroError* CTavroManager::UnlockLocked(CTavroTile* pTile) {
    ITavroError* pError = nullptr;
    if (--pTile->m_nLockCount > 0)
        return nullptr;
    UnlockMem(pTile->m_hMem);
    pTile->m_pLocked = nullptr;
    SendStatus(&pError, kTavStatus_TileUnlocked, AsObject(pTile), nullptr, 0);
    --m_nLocked;
    m_aryTileStack.splice(m_iterFirstUnlockedTile, m_aryTileStack, pTile->m_itStack);
    m_iterFirstUnlockedTile = pTile->m_itStack;
    return pError;
}

ITavroError* CTavroManager::DiscardTile(CTavroTile* pTile) {
    Qx::CSyncLock hold(&m_Lock);
    TAVRO_ASSERT(pTile->IsDiscardable());
    TAVRO_ASSERT(!pTile->m_nLockCount);
    // A locked tile's block is in the host's hands, and a paged tile's pixels
    // may exist nowhere else.
    if (pTile->m_nLockCount || !pTile->IsDiscardable())
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    if (!pTile->m_hMem)
        return nullptr;
    CheckDiscarded(pTile->m_hMem, pTile);
    if (!pTile->m_hMem)
        return nullptr;
    InvalidateOlderCopy(pTile);
    if (pTile->m_nDiskLocation != -1)
        ++m_PageFile[pTile->m_nPageFile].m_nNotHogs;
    GiveBlockBack(pTile->m_hMem);
    pTile->m_hMem = nullptr;
    --m_nInMem;
    MoveToNoMemPart(pTile);
    ValidateTileStack();
    return nullptr;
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
