// The manager: the root object, a thin front over the three parts of its
// tile store, which own their state:
//   the tile stack (store/tavrotilestack.h): the tiles in order of use, the
//     counts, the budget and adjustment, the victim choice;
//   the block pool (store/tavroblockpool.h): spare blocks and the library's
//     or the host's allocator, with the purge check;
//   the page store (store/tavropagestore.h): the page files, their disk maps
//     and free-slot indexes, slot reads and writes, moves and cuts.
// The manager keeps the lock, the status user, the image set, the factory,
// and the order of the steps that use more than one part: a tile lock, the
// memory search, a page-out, the idle steps. Each step sends its status
// events only once every part says what is true.
//
// Locks. m_Lock (re-entrant) guards every member marked TAVRO_GUARDED_BY,
// the three parts included, and the functions marked TAVRO_REQUIRES run with
// it held (clang checks both). Order: the registry's lock is never taken while
// m_Lock is held by the manager's own code except through a status callback
// or an image notification made by the host; the error pool's lock is
// innermost. Status events and the memory-block operations run with m_Lock
// held.
#ifndef TAVRO_STORE_TAVROMGR_H
#define TAVRO_STORE_TAVROMGR_H

#include <tavro.h>

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "core/qxsync.h"
#include "core/tavroraise.h"
#include "core/tavrothreadsafety.h"
#include "store/tavroblockpool.h"
#include "store/tavropagestore.h"
#include "store/tavrotile.h"
#include "store/tavrotilestack.h"

class CTavroImage;

class CTavroManager final : public ITavroManager {
public:
    CTavroManager(uint32_t nVersion, const TavroFile& pageFile, uint32_t nMemMegaBytes, int32_t nTileBytes,
                  int32_t nIdleDelay);
    ~CTavroManager() override;
    CTavroManager(const CTavroManager&) = delete;
    CTavroManager& operator=(const CTavroManager&) = delete;

    // ITavroStatus
    ITavroError* SetStatusUser(ITavroStatusUser* pUser) override;
    ITavroError* GetDiskMapCount(int32_t* pnCount) override;
    ITavroError* GetDiskMap(ITavroTile** ppTile, int32_t nCount) override;
    ITavroError* GetTileStackCount(int32_t* pnCount) override;
    ITavroError* GetTileStack(ITavroTile** ppTile, int32_t nCount) override;
    ITavroError* GetFreeMemCount(int32_t* pnCount) override;
    ITavroError* GetFreeMem(void** ppMemID, int32_t nCount) override;
    ITavroError* GetManager(ITavroManager** ppMgr) override;

    // ITavroManager
    uint32_t GetVersion() override { return m_nVersion; }
    int32_t GetTileBytes() override { return m_nTileBytes; }
    void Release() override;
    ITavroError* CreateImage(ITavroImage** ppImg, int32_t nDiscardMode) override;
    ITavroError* CreateFilterChain(ITavroFilterChain** ppChain) override;
    ITavroError* CreateHistogram(ITavroHistogram** ppHist) override;
    ITavroError* GetImageFromID(intptr_t nImageID, ITavroImage** ppImg) override;
    void SetConnections(ITavroConnections* pConnections) override;
    ITavroConnections* GetConnections() override { return m_pConnections; }
    ITavroError* Idle(bool* pbMore) override;
    void ResetIdleTime() override;
    // Never negative: a budget below the minimum has nothing to withhold.
    int32_t MaxAdjustment() override {
        Qx::CSyncLock hold(&m_Lock);
        return m_Stack.MaxAdjustment();
    }
    int32_t GetAdjustment() override {
        Qx::CSyncLock hold(&m_Lock);
        return m_Stack.Adjustment();
    }
    ITavroError* SetAdjustment(int32_t nAdjustment) override;
    ITavroError* DumpMemory(int32_t* pnDump) override;
    ITavroError* SetMemoryHandlers(const TavroMemoryHandlers* pHandlers) override;

    // What the factory does after construction: open page file 0 for this
    // manager alone (it stays open), or give the errno and
    // kTavResult_PageFileError records.
    ITavroError* OpenFirstPageFile() {
        Qx::CSyncLock hold(&m_Lock);
        return m_PageStore.OpenFirst();
    }
    // False when the scratch buffer could not be allocated.
    bool HasScratch() {
        Qx::CSyncLock hold(&m_Lock);
        return m_PageStore.HasScratch();
    }

    int32_t TileBytes() const { return m_nTileBytes; }
    // The lock images take around tile lookup and creation, and while they
    // walk or change their tile arrays.
    Qx::CSyncCritical& Lock() TAVRO_RETURN_CAPABILITY(m_Lock) { return m_Lock; }

    // Images of this manager (the image's constructor and destructor call
    // these; GetImageFromID answers only for registered images). nMode is
    // the image's discard mode; NoteDiscardMode follows a change of it.
    void RegisterImage(CTavroImage* pImage, int32_t nMode);
    void UnregisterImage(CTavroImage* pImage, int32_t nMode);
    void NoteDiscardMode(int32_t nOldMode, int32_t nNewMode);
    // After an image's discard mode changed (caller holds the lock): the
    // blocks of its tiles are marked for the host's allocator as the new
    // mode says, so that a paged image's pixels are never purgeable.
    ITavroError* RemarkImageBlocks(const CTavroImage* pImage) TAVRO_REQUIRES(m_Lock);

    // Tile stack (each takes the lock).
    ITavroError* CreateTile(ITavroTile** ppTile, const CTavroTileID& id);
    ITavroError* DestroyTile(CTavroTile* pTile);
    // The lock and unlock of a tile in memory that nobody can hear of are
    // inline, the rest is in LockHeard and UnlockHeard: every pixel walk
    // makes one pair a tile.
    ITavroError* LockTile(CTavroTile* pTile, void** ppMem) {
        if (!TAVRO_REQUIRE(ppMem))
            return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
        *ppMem = nullptr;
        Qx::CCriticalLock hold(m_Lock); // the hottest path of the store
        if (!IsQuiet(pTile) || !CanLockOnceMore(pTile))
            return LockHeard(pTile, ppMem);
        // Nothing can fail or be sent.
        if (pTile->AddLock())
            TakeFirstLock(pTile);
        pTile->ClearWanted();
        ValidateTileStack();
        *ppMem = pTile->LockedBytes();
        return nullptr;
    }
    ITavroError* UnlockTile(CTavroTile* pTile) {
        Qx::CCriticalLock hold(m_Lock);
        TAVRO_ASSERT_TEXT(pTile->Block() || pTile->LockCount() == 0, "pTile->m_hMem");
        if (pTile->LockCount() == 0)
            return nullptr;
        // Before the event: a callback may release the tile.
        pTile->ClearWanted();
        if (!IsQuiet(pTile))
            return UnlockHeard(pTile);
        if (pTile->DropLock())
            m_Stack.LeaveLocked(pTile);
        return nullptr;
    }
    ITavroError* DiscardTile(CTavroTile* pTile);
    // A single-pixel read's shortcut: with no status user and the library's
    // own allocator, a lock and unlock of a tile in memory send nothing, ask
    // no handler and cannot fail, so their net effect is made here directly:
    // an unlocked tile becomes the front of the unlocked part, and the tile
    // is not wanted. Answers the tile's bytes; null, with nothing changed,
    // whenever the full lock could do anything more (no block, a lock count
    // at its limit, a tile going away, an error of a handler not yet handed
    // on), and the caller then locks and unlocks.
    const void* UseResidentTile(CTavroTile* pTile) TAVRO_REQUIRES(m_Lock) {
        if (!IsQuiet(pTile) || !CanLockOnceMore(pTile) || !ResidentShortcutOn())
            return nullptr;
        if (pTile->LockCount() == 0)
            m_Stack.MoveToFrontOfUnlocked(pTile);
        pTile->ClearWanted();
        ValidateTileStack();
        return pTile->Block();
    }
    // The memory-block operations (host handlers when installed). Caller
    // holds the lock, but for IsMemDiscarded from a tile's own queries.
    bool IsMemDiscarded(void* hMem) TAVRO_REQUIRES(m_Lock) { return m_Pool.IsPurged(hMem); }
    void TouchMem(void* hMem) TAVRO_REQUIRES(m_Lock) { m_Pool.Touch(hMem); }
    // What the host's handlers threw since the last call joins *ppError
    // (caller holds the lock); Drop gives it back where nobody can hear it.
    void TakeHandlerErrors(ITavroError** ppError) TAVRO_REQUIRES(m_Lock) { m_Pool.TakeHandlerErrors(ppError); }
    void DropHandlerErrors() TAVRO_REQUIRES(m_Lock) { m_Pool.DropHandlerErrors(); }

    // Told by a filter chain as it is destroyed (it holds nothing of the
    // chain, so there is nothing to do); the chain ignores the result.
    ITavroError* ChainDestroyed(ITavroFilterChain* pChain);

private:
    // Reads the parts for the store's tests (tests/support/storeaccess.h).
    friend class CTavroStoreTestAccess;

    // Off only in tests that hold the shortcut against the full path.
    static bool ResidentShortcutOn();

    // How events carry a tile and a page-file number.
    static void* AsObject(CTavroTile* pTile) { return static_cast<ITavroTile*>(pTile); }
    static void* PageFileParam(int32_t nPageFile) { return reinterpret_cast<void*>(intptr_t{nPageFile}); }

    // Tile-lock steps (caller holds the lock).
    // A block a lock filled, with the slot it was filled from (-1: zeros).
    struct CLoaded {
        void* hMem = nullptr;
        int32_t nPageFile = 0;
        int32_t nSlot = -1;
    };
    bool LoadTile(ITavroError** ppError, CTavroTile* pTile, CLoaded* pLoaded) TAVRO_REQUIRES(m_Lock);
    // Fills a block for a tile without memory: its slot read back, or zeros
    // (the tile then becomes wholly invalid). The read's error, if any.
    ITavroError* FillBlock(CTavroTile* pTile, void* hMem) TAVRO_REQUIRES(m_Lock);
    // The tile (without memory) takes the filled block: stack, page-file
    // count, and the block's mark for the host's allocator.
    void AdoptBlock(CTavroTile* pTile, void* hMem) TAVRO_REQUIRES(m_Lock);
    // The tile (unlocked, with a block) gives it up: stack and page-file
    // count; the block is the caller's.
    void* TakeTileBlock(CTavroTile* pTile) TAVRO_REQUIRES(m_Lock);
    // Events kTavStatus_TileLoaded, then kTavStatus_TileRead for a tile read
    // back from its slot.
    void ReportLoaded(ITavroError** ppError, CTavroTile* pTile, const CLoaded& loaded) TAVRO_REQUIRES(m_Lock);
    // Nothing that a lock or an unlock of the tile does can be heard or can
    // fail: no status user, the library's own allocator (which neither
    // purges nor fails a lock), no handler error waiting to be handed on,
    // and the tile in memory.
    bool IsQuiet(const CTavroTile* pTile) const TAVRO_REQUIRES(m_Lock) {
        return !m_pStatusUser && !m_Pool.HostAllocator() && !m_Pool.HasHandlerErrors() && pTile->Block();
    }
    // A lock count below its limit, and a tile not being destroyed (a
    // callback told of its end may still lock it).
    static bool CanLockOnceMore(const CTavroTile* pTile) {
        return pTile->LockCount() < CTavroTile::kMaxLockCount && pTile->IsOnStack();
    }
    // The rest of a lock and an unlock, when they may load the tile, fail,
    // or be heard.
    ITavroError* LockHeard(CTavroTile* pTile, void** ppMem) TAVRO_REQUIRES(m_Lock);
    ITavroError* UnlockHeard(CTavroTile* pTile) TAVRO_REQUIRES(m_Lock);
    void TakeFirstLock(CTavroTile* pTile) TAVRO_REQUIRES(m_Lock) { m_Stack.EnterLocked(pTile, m_Pool.Lock(pTile->Block())); }
    ITavroError* UnlockLocked(CTavroTile* pTile) TAVRO_REQUIRES(m_Lock);
    // A tile that is going away leaves the stack and its page file, and the
    // pending event batches; its block, if any, is handed back.
    struct CDetached {
        CTavroPageStore::CFreedSlot slot;
        void* hMem;
    };
    CDetached DetachTile(CTavroTile* pTile) TAVRO_REQUIRES(m_Lock);

    // Events of several tiles that a step sends after all its changes are
    // made. While they are sent, a callback may destroy a tile named by a
    // later one: DetachTile makes the batch forget it, so that no event names
    // a tile after its kTavStatus_TileDestroyed. Batches live on the stack
    // of the sending thread and are linked while they exist (lock).
    struct CPendingEvent {
        int32_t nEvent;
        CTavroTile* pTile;
        int32_t nPageFile;
        int32_t nParam;
    };
    class CEventBatch {
    public:
        explicit CEventBatch(CTavroManager& mgr) TAVRO_REQUIRES(mgr.m_Lock) : m_Mgr(mgr), pOuter(mgr.m_pBatches) {
            mgr.m_pBatches = this;
        }
        ~CEventBatch() TAVRO_NO_THREAD_SAFETY_ANALYSIS { m_Mgr.m_pBatches = pOuter; }
        CEventBatch(const CEventBatch&) = delete;
        CEventBatch& operator=(const CEventBatch&) = delete;
        // Room for n events, so that adding them cannot fail (may throw
        // std::bad_alloc: before any change is made).
        void Reserve(size_t n) { m_aryEvents.reserve(n); }
        void Add(const CPendingEvent& e) { m_aryEvents.push_back(e); }
        void Forget(const CTavroTile* pTile);
        // The analysis cannot tie m_Mgr to the manager that made the batch; the
        // constructor required its lock, and a batch lives inside that hold.
        void Send(ITavroError** ppError) TAVRO_NO_THREAD_SAFETY_ANALYSIS;

    private:
        CTavroManager& m_Mgr;
        std::vector<CPendingEvent> m_aryEvents;

    public:
        CEventBatch* const pOuter;
    };

    // The memory search (caller holds the lock).
    ITavroError* GetMemory(void** phMem, bool bAllowNew) TAVRO_REQUIRES(m_Lock);
    ITavroError* StealTileMemory(void** phMem, CTavroTile* pTile) TAVRO_REQUIRES(m_Lock);
    // The purge check: true when the block was found purged and freed (the
    // host has heard of it; the tile, if given, is in the no-memory part).
    bool CheckDiscarded(void*& hMem, CTavroTile* pTile) TAVRO_REQUIRES(m_Lock);
    // The purge check of a tile's own block.
    bool CheckTileDiscarded(CTavroTile* pTile) TAVRO_REQUIRES(m_Lock);
    CTavroTile* FindPurgedKeptTile(const CTavroImage* pImage) TAVRO_REQUIRES(m_Lock);
    // The memory search's sources, each of which may call the host.
    bool TakeSpareBlock(void** phMem) TAVRO_REQUIRES(m_Lock);
    bool AllocWithinBudget(ITavroError** ppError, void** phMem) TAVRO_REQUIRES(m_Lock);
    // Whether robbing the tile needs its pixels written first.
    static bool NeedsPageOut(const CTavroTile* pTile) {
        return !pTile->IsDiscardable() && (!pTile->HasSlot() || pTile->IsModified());
    }
    // The tile's block is going without being written: pixels changed since
    // its page-file copy exist nowhere now, so that copy comes back wholly
    // invalid, as a tile that was never written comes back.
    static void InvalidateOlderCopy(CTavroTile* pTile);
    // Nothing to do without a status user: checked here, where every tile
    // lock and unlock can see it without a call.
    void SendStatus(ITavroError** ppError, int32_t nEvent, void* pObject, void* pParam, int32_t nParam)
        TAVRO_REQUIRES(m_Lock) {
        if (m_pStatusUser)
            NotifyStatusUser(ppError, nEvent, pObject, pParam, nParam);
    }
    void NotifyStatusUser(ITavroError** ppError, int32_t nEvent, void* pObject, void* pParam, int32_t nParam)
        TAVRO_REQUIRES(m_Lock);
    // The invariants of the three parts, by number (debug builds).
    void ValidateTileStack() TAVRO_REQUIRES(m_Lock);

    // Idle housekeeping (caller holds the lock). Each step answers whether
    // it found work; what went wrong joins *ppError.
    bool IdleStep(ITavroError** ppError) TAVRO_REQUIRES(m_Lock);
    void PurgeSpareBlocks() TAVRO_REQUIRES(m_Lock);
    bool LoadAhead(ITavroError** ppError) TAVRO_REQUIRES(m_Lock);
    bool ReleaseDiskCopies(ITavroError** ppError) TAVRO_REQUIRES(m_Lock);
    void ChooseHogs(int64_t nToDo) TAVRO_REQUIRES(m_Lock);
    bool CompactPageFile(ITavroError** ppError) TAVRO_REQUIRES(m_Lock);
    bool CutTrailingSlots(ITavroError** ppError) TAVRO_REQUIRES(m_Lock);
    void FreeSpareMemory(ITavroError** ppError) TAVRO_REQUIRES(m_Lock);

    // One candidate of the disk copies an idle step releases: the higher
    // score first, and among equal scores the tile met first in the walk.
    struct CHog {
        CTavroTile* pTile;
        int64_t nScore;
        int64_t nOrder;
    };
    struct CHogGreater {
        bool operator()(const CHog& a, const CHog& b) const {
            return a.nScore != b.nScore ? a.nScore > b.nScore : a.nOrder < b.nOrder;
        }
    };

    // Page-out (caller holds the lock). *pbWritten: the slot holds the
    // tile's pixels now (the tile is no longer modified); the result may
    // hold a callback's error all the same.
    ITavroError* PageOutTile(CTavroTile* pTile, bool* pbWritten) TAVRO_REQUIRES(m_Lock);

    const uint32_t m_nVersion;
    const int32_t m_nTileBytes;
    const int32_t m_nIdleDelay;
    ITavroConnections* m_pConnections;
    // The store's one lock; its order is stated at the top of this file.
    Qx::CSyncCritical m_Lock;
    CTavroPageStore m_PageStore TAVRO_GUARDED_BY(m_Lock);
    CTavroBlockPool m_Pool TAVRO_GUARDED_BY(m_Lock); // destroyed before the page files go
    CTavroTileStack m_Stack TAVRO_GUARDED_BY(m_Lock);
    uint32_t m_dwLastActivity TAVRO_GUARDED_BY(m_Lock);
    std::vector<CHog> m_aryHogs TAVRO_GUARDED_BY(m_Lock); // idle work list, meaningless between calls
    ITavroStatusUser* m_pStatusUser TAVRO_GUARDED_BY(m_Lock) = nullptr;
    std::unordered_set<const CTavroImage*> m_setImages TAVRO_GUARDED_BY(m_Lock); // live images
    int32_t m_nDiscardFirstImages TAVRO_GUARDED_BY(m_Lock) = 0;                 // images in mode 2
    CEventBatch* m_pBatches TAVRO_GUARDED_BY(m_Lock) = nullptr;                  // innermost first
};

#endif
