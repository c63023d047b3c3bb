// The manager: the root object and its tile store (memory budget, tile
// stack, spare blocks, page files), the status callback, and the factory of
// images.
//
// Locks. m_Lock (re-entrant) guards everything marked "lock" below. Order:
// the registry's lock is never taken while m_Lock is held by the manager's
// own code except through a status callback or an image notification made
// by the host; the error pool's lock is innermost. Status events and the
// memory-block operations run with m_Lock held.
#ifndef TAVRO_STORE_TAVROMGR_H
#define TAVRO_STORE_TAVROMGR_H

#include <tavro.h>

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "core/qxsync.h"
#include "store/tavropagefile.h"
#include "store/tavrotile.h"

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
    int32_t MaxAdjustment() override { return std::max(m_nMaxTiles - m_nMinTiles, 0); }
    int32_t GetAdjustment() override { return m_nAdjustment; }
    ITavroError* SetAdjustment(int32_t nAdjustment) override;
    ITavroError* DumpMemory(int32_t* pnDump) override;
    ITavroError* SetMemoryHandlers(const TavroMemoryHandlers* pHandlers) override;

    // What the factory does after construction: open page file 0 for this
    // manager alone (it stays open), or give the errno and 1006 records.
    ITavroError* OpenFirstPageFile();
    // False when the scratch buffer could not be allocated.
    bool HasScratch() const { return m_pScratch != nullptr; }

    int32_t TileBytes() const { return m_nTileBytes; }
    // The lock images take around tile lookup and creation, and while they
    // walk or change their tile arrays.
    Qx::CSyncCritical& Lock() { return m_Lock; }

    // Images of this manager (the image's constructor and destructor call
    // these; GetImageFromID answers only for registered images). nMode is
    // the image's discard mode; NoteDiscardMode follows a change of it.
    void RegisterImage(CTavroImage* pImage, int32_t nMode);
    void UnregisterImage(CTavroImage* pImage, int32_t nMode);
    void NoteDiscardMode(int32_t nOldMode, int32_t nNewMode);
    // After an image's discard mode changed (caller holds the lock): the
    // blocks of its tiles are marked for the host's allocator as the new
    // mode says, so that a paged image's pixels are never purgeable.
    void RemarkImageBlocks(const CTavroImage* pImage);

    // Tile stack (each takes the lock).
    ITavroError* CreateTile(ITavroTile** ppTile, const CTavroTileID& id);
    ITavroError* DestroyTile(CTavroTile* pTile);
    ITavroError* LockTile(CTavroTile* pTile, void** ppMem);
    ITavroError* UnlockTile(CTavroTile* pTile);
    ITavroError* DiscardTile(CTavroTile* pTile);
    // The memory-block operations (host handlers when installed). Caller
    // holds the lock, but for IsMemDiscarded from a tile's own queries.
    bool IsMemDiscarded(void* hMem);
    void TouchMem(void* hMem);

    // Told by a filter chain as it is destroyed (it holds nothing of the
    // chain, so there is nothing to do); the chain ignores the result.
    ITavroError* ChainDestroyed(ITavroFilterChain* pChain);

    // The debug consistency check runs only while this is on (tests and
    // benchmarks with many tiles switch it off: it is linear in the tiles).
    static void EnableValidation(bool bOn);

private:
    friend class CTavroStoreTestAccess;

    // A new error of one record with a library result code.
    static ITavroError* RaiseResult(const char* pszFile, int nLine, int32_t nCode) {
        return ITavroError::Add(nullptr, pszFile, nLine, kTavErrorKind_Result, nCode);
    }
    // How events carry a tile and a page-file number.
    static void* AsObject(CTavroTile* pTile) { return static_cast<ITavroTile*>(pTile); }
    static void* PageFileParam(int32_t nPageFile) { return reinterpret_cast<void*>(intptr_t{nPageFile}); }

    // Tile-stack steps (caller holds the lock).
    bool LoadTile(ITavroError** ppError, CTavroTile* pTile);
    // Fills a block for a tile without memory: its slot read back, or zeros
    // (the tile then becomes wholly invalid). The read's error, if any.
    ITavroError* FillBlock(CTavroTile* pTile, void* hMem);
    // The tile (without memory) takes the filled block: counts, positions,
    // and the block's mark for the host's allocator.
    void AdoptBlock(CTavroTile* pTile, void* hMem);
    // Events 261, then 270 for a tile read back from its slot.
    void ReportLoaded(ITavroError** ppError, CTavroTile* pTile, void* hMem);
    void FirstLock(ITavroError** ppError, CTavroTile* pTile, bool bLoaded);
    ITavroError* UnlockLocked(CTavroTile* pTile);
    void ReleaseSlot(ITavroError** ppError, CTavroTile* pTile);
    // InMemory without taking the lock again.
    bool HoldsLiveBlock(const CTavroTile* pTile) { return pTile->m_hMem && !IsMemDiscarded(pTile->m_hMem); }

    // Budget and memory search (caller holds the lock).
    int32_t EffectiveBudget() const { return m_nMaxTiles - m_nAdjustment; }
    ITavroError* GetMemory(void** phMem, bool bAllowNew);
    ITavroError* StealTileMemory(void** phMem, CTavroTile* pTile);
    CTavroTile* FindVictim();
    void CheckDiscarded(void*& hMem, CTavroTile* pTile);
    void GiveBlockBack(void* hMem);
    void MoveToNoMemPart(CTavroTile* pTile);
    // The tile's block is going without being written: pixels changed since
    // its page-file copy exist nowhere now, so that copy comes back wholly
    // invalid, as a tile that was never written comes back.
    void InvalidateOlderCopy(CTavroTile* pTile);
    int32_t GetInMemCount() const { return m_nInMem; }
    // Nothing to do without a status user: checked here, where every tile
    // lock and unlock can see it without a call.
    void SendStatus(ITavroError** ppError, int32_t nEvent, void* pObject, void* pParam, int32_t nParam) {
        if (m_pStatusUser)
            NotifyStatusUser(ppError, nEvent, pObject, pParam, nParam);
    }
    void NotifyStatusUser(ITavroError** ppError, int32_t nEvent, void* pObject, void* pParam, int32_t nParam);
    void ValidateTileStack();

    void AllocMem(void** phMem, int32_t nBytes);
    void FreeMem(void* hMem);
    void* LockMem(void* hMem, bool b);
    void UnlockMem(void* hMem);
    void SetMemDiscardable(void* hMem, bool bDiscardable);

    // Idle housekeeping (caller holds the lock). Each step answers whether
    // it found work; what went wrong joins *ppError.
    bool IdleStep(ITavroError** ppError);
    void PurgeSpareBlocks();
    bool LoadAhead(ITavroError** ppError);
    bool ReleaseDiskCopies(ITavroError** ppError);
    void ChooseHogs(int64_t nToDo);
    void ReleaseDiskCopy(ITavroError** ppError, CTavroTile* pTile);
    bool CompactPageFile(ITavroError** ppError);
    bool CutTrailingSlots(ITavroError** ppError);
    void FreeSpareMemory(ITavroError** ppError);
    // Cuts page file k to nSlotCount slots (those beyond are free). False,
    // with an errno record, when the file could not be cut: the map then
    // keeps the free slots, which are still on disk.
    bool CutPageFile(ITavroError** ppError, int32_t k, int32_t nSlotCount);
    bool CutMovedSlot(ITavroError** ppError, int32_t k, int32_t m);

    // Inspection: the entries of the disk-map listing (separators included).
    int64_t DiskMapEntries() const;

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

    // Page files (caller holds the lock).
    ITavroError* PageOutTile(CTavroTile* pTile);
    ITavroError* WriteTileSlot(CTavroTile* pTile, void* pData, int32_t nDiskLocation, int32_t nPageFile);
    ITavroError* ReadTileSlot(CTavroTile* pTile, void* pData);
    ITavroError* OpenPageFile(int32_t nPageFile);
    ITavroError* FindFreeSlot(int32_t* pnPageFile, int32_t* pnSlot);
    void CloseAndRemovePageFiles();

    CTavroPageFileList m_PageFile;            // lock
    const uint32_t m_nVersion;
    const int32_t m_nTileBytes;
    int32_t m_nMaxTiles;                      // lock
    int32_t m_nMinTiles = 2;                  // lock; never decreases
    int32_t m_nAdjustment = 0;                // lock
    uint32_t m_dwLastActivity;                // lock
    const int32_t m_nIdleDelay;
    void* m_pScratch = nullptr;               // lock; m_nTileBytes bytes for moving slots
    std::vector<void*> m_aryFreeMem;          // lock; spare blocks, last in first out
    CTavroTileStack m_aryTileStack;           // lock
    CTavroTileStack::iterator m_iterFirstUnlockedTile; // lock
    CTavroTileStack::iterator m_iterFirstNoMemTile;    // lock
    int32_t m_nLocked = 0;                    // lock
    int32_t m_nInMem = 0;                     // lock
    std::vector<CHog> m_aryHogs;              // lock; idle work list, meaningless between calls
    ITavroStatusUser* m_pStatusUser = nullptr;// lock
    ITavroConnections* m_pConnections;
    Qx::CSyncCritical m_Lock;
    bool m_bMemoryHandlers = false;
    TavroMemoryHandlers m_MemoryHandlers{};
    std::unordered_set<const CTavroImage*> m_setImages; // lock; live images
    int32_t m_nDiscardFirstImages = 0;        // lock; images in mode 2
};

#endif
