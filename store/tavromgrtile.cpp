// The manager's tile operations: creating, destroying, locking, unlocking and
// discarding a tile. Each makes its moves through the tile stack, the block
// pool and the page store, checks their invariants, and only then tells the
// host.
#include <atomic>
#include <cstring>
#include <functional>

#include "core/tavroassert.h"
#include "core/tavroraise.h"
#include "store/tavroimage.h"
#include "store/tavromgr.h"
#include "store/tavrostoretesthooks.h"

ITavroError* CTavroManager::CreateTile(ITavroTile** ppTile, const CTavroTileID& id) {
    if (!TAVRO_REQUIRE(ppTile))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    Qx::CSyncLock hold(&m_Lock);
    CTavroTile* pTile = nullptr;
    try {
        pTile = new CTavroTile(id);
        m_Stack.Push(pTile);
    } catch (const std::bad_alloc&) {
        // Not on the stack yet: the tile goes without the manager's steps.
        delete pTile;
        *ppTile = nullptr;
        return TavroRaise(TAVRO_HERE, kTavResult_OutOfMemory);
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
    TAVRO_ASSERT(pTile->LockCount() == 0);
    if (!pTile->IsOnStack())
        return nullptr; // never made it onto the stack, or taken off it already
    if (pTile->LockCount() > 0) {
        // Only a release build gets here: keep the counts true all the same.
        m_Pool.Unlock(pTile->Block());
        m_Stack.ForgetLocks(pTile);
    }
    const CDetached detached = DetachTile(pTile);
    if (detached.hMem)
        m_Pool.GiveBack(detached.hMem);
    ValidateTileStack();
    ITavroError* pError = nullptr;
    TakeHandlerErrors(&pError);
    if (detached.slot.nSlot != -1)
        SendStatus(&pError, kTavStatus_DiskSlotReleased, AsObject(pTile), PageFileParam(detached.slot.nPageFile),
                   detached.slot.nSlot);
    if (detached.hMem)
        SendStatus(&pError, kTavStatus_TileMemoryReleased, AsObject(pTile), detached.hMem, pTile->Slot());
    SendStatus(&pError, kTavStatus_TileDestroyed, AsObject(pTile), nullptr, 0);
    return pError;
}

// Nothing is sent. The slot goes first: whether it was a hog depends on the
// block the tile still holds.
CTavroManager::CDetached CTavroManager::DetachTile(CTavroTile* pTile) {
    const CTavroPageStore::CFreedSlot slot = m_PageStore.ReleaseSlot(pTile);
    void* hMem = m_Stack.Remove(pTile);
    // Batches of events still to be sent say nothing more of it.
    for (CEventBatch* pBatch = m_pBatches; pBatch; pBatch = pBatch->pOuter)
        pBatch->Forget(pTile);
    return {slot, hMem};
}

// The host hears of the lock only once it has taken effect: every status
// event of a lock (the memory search's, kTavStatus_TileLoaded,
// kTavStatus_TileRead, kTavStatus_TileLocked) is sent while the stack and its
// counts are true, and the tile's state is read afresh after each step that
// sent one, since a callback may lock, write, rob or load other tiles, or
// this one, in the same thread.
ITavroError* CTavroManager::LockHeard(CTavroTile* pTile, void** ppMem) {
    // The count never wraps: the lock beyond the last one it can hold is
    // refused; so is a tile being destroyed (a callback told of its end).
    if (!CanLockOnceMore(pTile))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    // A host allocator never purges the block of a locked tile, and the
    // library's own never purges any.
    if (pTile->LockCount() == 0 && m_Pool.HostAllocator())
        CheckTileDiscarded(pTile);
    ITavroError* pError = nullptr;
    CLoaded loaded;
    if (!pTile->Block() && !LoadTile(&pError, pTile, &loaded))
        return pError;
    const bool bFirst = pTile->AddLock();
    if (bFirst)
        TakeFirstLock(pTile);
    if (!pTile->LockedBytes()) {
        // The host's lock handler gave no address: nothing is locked (a
        // tile that was loaded keeps its block).
        pTile->DropLock();
        if (bFirst)
            m_Stack.LeaveLocked(pTile);
        ValidateTileStack();
        if (loaded.hMem)
            ReportLoaded(&pError, pTile, loaded);
        TakeHandlerErrors(&pError);
        return pError ? pError : TavroRaise(TAVRO_HERE, kTavResult_OutOfMemory);
    }
    *ppMem = pTile->LockedBytes();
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
        if (pTile->LockCount() > 0)
            TavroPassOn(&pError, TAVRO_HERE, UnlockLocked(pTile));
        *ppMem = nullptr;
    }
    return pError;
}

// Gives a tile without memory a block, read back from its slot or zero-filled.
// False when it got none: the tile is then as it was. A callback's error
// joins *ppError either way. *pLoaded names the block when this call filled
// it; it stays empty when a callback of the memory search loaded the tile.
bool CTavroManager::LoadTile(ITavroError** ppError, CTavroTile* pTile, CLoaded* pLoaded) {
    TAVRO_ASSERT_TEXT(pTile->LockCount() == 0, "pTile->m_nLockCount == 0");
    void* hMem = nullptr;
    if (TavroPassOn(ppError, TAVRO_HERE, GetMemory(&hMem, true))) {
        if (hMem)
            m_Pool.GiveBack(hMem);
        return false;
    }
    if (pTile->Block()) {
        m_Pool.GiveBack(hMem);
        return true;
    }
    const CLoaded loaded{hMem, pTile->PageFileNumber(), pTile->Slot()};
    if (ITavroError* pRead = FillBlock(pTile, hMem)) {
        m_Pool.GiveBack(hMem);
        TavroPassOn(ppError, TAVRO_HERE, pRead);
        return false;
    }
    AdoptBlock(pTile, hMem);
    *pLoaded = loaded;
    return true;
}

ITavroError* CTavroManager::FillBlock(CTavroTile* pTile, void* hMem) {
    void* pData = m_Pool.Lock(hMem);
    ITavroError* pRead = nullptr;
    if (!pData) {
        // The host's lock handler gave no address: nothing can be filled.
        TakeHandlerErrors(&pRead);
        return pRead ? pRead : TavroRaise(TAVRO_HERE, kTavResult_OutOfMemory);
    }
    if (pTile->HasSlot()) {
        pRead = m_PageStore.ReadSlot(pTile, pData);
    } else {
        // Zeros are no pixels: a discarded tile must not read as valid.
        std::memset(pData, 0, static_cast<size_t>(m_nTileBytes));
        pTile->InvalidateAll();
    }
    m_Pool.Unlock(hMem);
    return pRead;
}

// With the slot the block was filled from (a callback of the first event
// may release it).
void CTavroManager::ReportLoaded(ITavroError** ppError, CTavroTile* pTile, const CLoaded& loaded) {
    SendStatus(ppError, kTavStatus_TileLoaded, AsObject(pTile), loaded.hMem, loaded.nSlot);
    if (loaded.nSlot != -1)
        SendStatus(ppError, kTavStatus_TileRead, AsObject(pTile), PageFileParam(loaded.nPageFile), loaded.nSlot);
}

void CTavroManager::AdoptBlock(CTavroTile* pTile, void* hMem) {
    m_PageStore.NoteBlockCame(pTile);
    m_Stack.GiveBlock(pTile, hMem);
    m_Pool.SetDiscardable(hMem, pTile->IsDiscardable());
}

void* CTavroManager::TakeTileBlock(CTavroTile* pTile) {
    m_PageStore.NoteBlockGone(pTile);
    return m_Stack.TakeBlock(pTile);
}

ITavroError* CTavroManager::UnlockHeard(CTavroTile* pTile) {
    ITavroError* pError = UnlockLocked(pTile);
    TakeHandlerErrors(&pError);
    return pError;
}

// One lock fewer; the last one puts the tile at the front of the unlocked
// part, as its most recently used tile, and then tells the host.
ITavroError* CTavroManager::UnlockLocked(CTavroTile* pTile) {
    ITavroError* pError = nullptr;
    if (!pTile->DropLock())
        return nullptr;
    m_Pool.Unlock(pTile->Block());
    m_Stack.LeaveLocked(pTile);
    SendStatus(&pError, kTavStatus_TileUnlocked, AsObject(pTile), nullptr, 0);
    return pError;
}

ITavroError* CTavroManager::DiscardTile(CTavroTile* pTile) {
    Qx::CSyncLock hold(&m_Lock);
    // A locked tile's block is in the host's hands, and a paged tile's pixels
    // may exist nowhere else.
    if (!TAVRO_REQUIRE(pTile->IsDiscardable()) || !TAVRO_REQUIRE_TEXT(!pTile->LockCount(), "!pTile->m_nLockCount"))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    // A block the purge check frees is gone already; the host may have
    // called back in while it heard of that.
    if (!pTile->Block() || CheckTileDiscarded(pTile))
        return nullptr;
    InvalidateOlderCopy(pTile);
    m_Pool.GiveBack(TakeTileBlock(pTile));
    ValidateTileStack();
    ITavroError* pError = nullptr;
    TakeHandlerErrors(&pError);
    return pError;
}

void CTavroManager::InvalidateOlderCopy(CTavroTile* pTile) {
    if (pTile->HasSlot() && pTile->IsModified())
        pTile->InvalidateAll();
}

void CTavroManager::ValidateTileStack() {
#ifndef NDEBUG
    if (!CTavroTileStack::ValidationOn())
        return;
    m_PageStore.Validate();
    m_Stack.Validate([this](void* hMem) { return IsMemDiscarded(hMem); });
#endif
}

namespace {

std::atomic<bool> g_bResidentShortcut{true};

} // namespace

void TavroStoreTestHooks::EnableResidentShortcut(bool bOn) {
    g_bResidentShortcut.store(bOn, std::memory_order_relaxed);
}

bool CTavroManager::ResidentShortcutOn() { return g_bResidentShortcut.load(std::memory_order_relaxed); }
