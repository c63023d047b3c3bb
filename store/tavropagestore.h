// The page store: the manager's page files, the disk map of each with its
// index of free slots, the transfer of one slot between a tile's memory and
// its file, and the idle work on the files (a disk copy released, a hole
// closed by a move, free slots cut off a file's end). It sends nothing: the
// manager tells the host what a step did once every part says so.
//
// Design notes
//
// Page file k is a headerless file of tile-sized slots, slot s at byte
// s x tile bytes (CTavroPageFile). File 0 lies at the host's path and is
// opened by the factory; file k >= 1 is made by this manager under a name
// derived from file 0's when a page-out first needs it. Every file is
// removed when the store goes.
//
// Invariants (ValidateTileStack names them when one fails):
//   F1. Slot s of file k names tile T exactly when T's slot is (k, s).
//   F2. A file's count of free slots is the number of its slots that name
//       no tile (the file record keeps its runs of free slots with them).
//   F3. A file's m_nNotHogs is its free slots plus its slots whose tile
//       holds no block: the slots that are not a second copy of a block.
//   F4. Every slot s satisfies (s + 1) x tile bytes < kTavPageFileLimit.
//   F5. A file that is not open has no slots (a file is opened before its
//       first slot is written; a failed open is tried again later).
//   F6. A used slot reads back the last nonzero byte written into it
//       (CTavroSlotEnd): a slot that somebody else cut off the file fails
//       with EIO instead of reading back as zeros.
//
// Every member but the destructor runs with the manager's lock held.
#ifndef TAVRO_STORE_TAVROPAGESTORE_H
#define TAVRO_STORE_TAVROPAGESTORE_H

#include <tavro.h>

#include <cstdint>

#include "store/tavropagefile.h"
#include "store/tavrotile.h"

class CTavroPageStore {
public:
    // Records file 0 (not opened yet) and the scratch buffer of the moves.
    CTavroPageStore(const TavroFile& path, int32_t nTileBytes);
    // Closes every file and removes those this store opened.
    ~CTavroPageStore();
    CTavroPageStore(const CTavroPageStore&) = delete;
    CTavroPageStore& operator=(const CTavroPageStore&) = delete;

    // False when the scratch buffer could not be allocated.
    bool HasScratch() const { return m_pScratch != nullptr; }
    // Opens file 0 for this manager alone (it stays open), or gives the
    // errno and kTavResult_PageFileError records.
    ITavroError* OpenFirst() { return OpenFile(0); }

    int32_t FileCount() const { return m_Files.size(); }
    const CTavroPageFile& File(int32_t k) const { return m_Files[k]; }
    // The entries of the disk-map listing: every file's slots, with the
    // file's number before the slots of every file but the first.
    int64_t DiskMapEntries() const;
    // The listing into ppTile, which has room for DiskMapEntries().
    void CopyDiskMap(ITavroTile** ppTile) const;
    // Slots that are a second copy of a block, over all files.
    int64_t HogCount() const;

    // First fit: the lowest free slot of the lowest file that can take one;
    // a new file only when no file can. *pnPageFile is -1 after an error.
    ITavroError* FindFreeSlot(int32_t* pnPageFile, int32_t* pnSlot);
    // Makes the records of the files up to k and opens file k.
    ITavroError* OpenFileUpTo(int32_t k);
    // Writes pData (a block's bytes) into slot nSlot of file nPageFile,
    // inside the map or just past its end, and gives the tile that slot.
    // Nothing changes on an error.
    ITavroError* WriteSlot(CTavroTile* pTile, const void* pData, int32_t nSlot, int32_t nPageFile);
    // Reads the tile's slot into pData (F6).
    ITavroError* ReadSlot(const CTavroTile* pTile, void* pData) const;

    // The slot a tile that went away gave up (nSlot -1: it had none).
    struct CFreedSlot {
        int32_t nPageFile;
        int32_t nSlot;
    };
    CFreedSlot ReleaseSlot(CTavroTile* pTile);
    // The tile with a slot gave up its block, or took one (F3).
    void NoteBlockGone(const CTavroTile* pTile);
    void NoteBlockCame(const CTavroTile* pTile);

    // Idle work. Each answers whether it found work; what went wrong joins
    // *ppError.
    // The tile (in memory) gives up its slot; the file loses that slot when
    // it was its last. True when the file was cut.
    bool ReleaseCopy(ITavroError** ppError, CTavroTile* pTile);
    // What a compaction did: the tile moved to slot nTo of file k, and the
    // file was cut to nCutTo slots when bCut.
    struct CMove {
        CTavroTile* pTile = nullptr;
        int32_t nPageFile = 0;
        int32_t nTo = 0;
        int32_t nCutTo = 0;
        bool bMoved = false;
        bool bCut = false;
    };
    // Moves the last used slot of the first file with a hole into that hole,
    // then cuts the file after it. Nothing changes when the read or the write
    // fails: the tile keeps its slot.
    bool CompactOne(ITavroError** ppError, CMove* pMove);
    // Cuts the free slots off the end of the first file that ends in one;
    // *pbCut when the cut succeeded, with the file and its new slot count.
    bool CutTrailing(ITavroError** ppError, int32_t* pnPageFile, int32_t* pnSlotCount, bool* pbCut);

    // Checks F1 to F5 in debug builds while validation is on.
    void Validate() const;

private:
    ITavroError* OpenFile(int32_t nPageFile);
    // Cuts file k to nSlotCount slots (those beyond are free). False, with
    // an errno record, when the file could not be cut: the map then keeps
    // the free slots, which are still on disk.
    bool CutFile(ITavroError** ppError, int32_t k, int32_t nSlotCount);
    bool CutMovedSlot(ITavroError** ppError, int32_t k, int32_t m);
    void CloseAndRemoveAll();

    const int32_t m_nTileBytes;
    CTavroPageFileList m_Files;
    void* m_pScratch = nullptr; // m_nTileBytes bytes for moving slots
};

#endif
