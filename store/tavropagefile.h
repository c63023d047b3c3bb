// One page file: a headerless file of tile-sized slots, slot s at byte
// s x tile bytes, with the map of which tile each slot holds. The map and
// its index of free slots change together, only through the members below.
#ifndef TAVRO_STORE_TAVROPAGEFILE_H
#define TAVRO_STORE_TAVROPAGEFILE_H

#include <tavro.h>

#include <cstdint>
#include <map>
#include <vector>

#include "platform/tavro_file.h"

class CTavroTile;

// Slot s may be used only while (s + 1) x tile bytes stays below this, so a
// file stays below it too.
constexpr int64_t kTavPageFileLimit = 0x70000000;

// What the end of a slot must read back as: the offset of the last nonzero
// byte written into it and that byte (offset -1 when every byte was zero).
// A page file that somebody else cut short reads as zeros from the cut on
// once it has grown again (a later write or cut of ours past its new end).
// Such a cut changed a slot exactly when it reached the slot's last nonzero
// byte: one that reached only zeros took nothing.
struct CTavroSlotEnd {
    int32_t nOffset = -1;
    uint8_t nByte = 0;

    static CTavroSlotEnd Of(const void* pData, int64_t nBytes);
    bool ReadsBackIn(const void* pData) const {
        return nOffset < 0 || static_cast<const uint8_t*>(pData)[nOffset] == nByte;
    }
};

class CTavroPageFile {
public:
    CTavroPageFile() = default;
    explicit CTavroPageFile(const TavroFile& path) : m_File(path) {}
    // A copy makes run nodes of its own for the used slots it holds.
    CTavroPageFile(const CTavroPageFile& other);
    CTavroPageFile& operator=(const CTavroPageFile& other);
    CTavroPageFile(CTavroPageFile&&) noexcept = default;
    CTavroPageFile& operator=(CTavroPageFile&&) noexcept = default;

    // The name of page file nIndex (nIndex >= 1) derived from page file 0's
    // path: the decimal index goes before the last dot of the file-name part
    // (what follows the last '/'), or at the end when that part has no dot.
    // False when the result would not fit a TavroFile.
    static bool DerivedName(const TavroFile& base, int32_t nIndex, TavroFile* pName) {
        return DerivedName(base, nIndex, 0, pName);
    }
    // The names page file nIndex tries in turn, nTry from 0, when the ones
    // before are taken: try 0 is the name above, try n the same with "-n"
    // after the index (tiles3.tmp, tiles3-1.tmp, tiles3-2.tmp, ...). A dash
    // is in no first choice, so no two tries of any two indexes name the same
    // file.
    static bool DerivedName(const TavroFile& base, int32_t nIndex, int32_t nTry, TavroFile* pName);
    // The tries are bounded, so that a folder full of planted names ends
    // the search with an error instead of a long walk.
    static constexpr int32_t kDerivedNameTries = 100;

    bool IsOpen() const { return m_hdlTempFile != TavroPlatform::kNoFile; }

    int32_t SlotCount() const { return static_cast<int32_t>(m_aryDiskMap.size()); }
    CTavroTile* TileAt(int32_t nSlot) const { return m_aryDiskMap[static_cast<size_t>(nSlot)].pTile; }
    // False when pData, read from used slot nSlot, lost the end written there.
    bool SlotReadsBack(int32_t nSlot, const void* pData) const {
        return m_aryDiskMap[static_cast<size_t>(nSlot)].end.ReadsBackIn(pData);
    }
    // The lowest free slot, or the slot just past the end when none is free;
    // -1 when neither fits under the size limit.
    int32_t FirstFitSlot(int64_t nTileBytes) const;
    bool HasRoom(int64_t nTileBytes) const { return FirstFitSlot(nTileBytes) >= 0; }
    // The lowest free slot inside the map, -1 when none is free.
    int32_t FirstFreeSlot() const { return m_mapFreeRuns.empty() ? -1 : m_mapFreeRuns.begin()->first; }
    // The highest slot that holds a tile, -1 when none does.
    int32_t LastUsedSlot() const;
    int32_t FreeSlotCount() const { return m_nFreeSlots; }

    TavroFile m_File;
    int m_hdlTempFile = TavroPlatform::kNoFile;
    TavroPlatform::CFileIdentity m_Identity; // valid while open
    int32_t m_nNotHogs = 0; // free slots plus slots whose tile is not in memory

private:
    friend class CTavroPageFileList; // map changes go through the list, which keeps its index

    // nSlot is inside the map or just past its end; null frees the slot.
    // end is what was written into the slot for pTile.
    void SetTile(int32_t nSlot, CTavroTile* pTile, const CTavroSlotEnd& end);
    // Drops the slots from nSlotCount on; they must all be free.
    void TruncateMap(int32_t nSlotCount);
    // Drops every slot from nSlotCount on, used or free, allocating nothing;
    // the tiles of the used ones no longer name them.
    void DropTail(int32_t nSlotCount);

    void AddFreeSlot(int32_t nSlot);
    void RemoveFreeSlot(int32_t nSlot);

    using CFreeRuns = std::map<int32_t, int32_t>;
    // Freeing a slot must not allocate: it happens while a tile is destroyed,
    // where nothing can be reported. Runs are separated by used slots, so
    // there are never more than used slots + 1 of them; a slot's run node is
    // made (and may fail) when the slot comes into use, and nodes no longer
    // needed wait in m_arySpareRuns, whose capacity covers every node.
    void ReserveRunsFor(int32_t nUsedSlots);
    void InsertRun(CFreeRuns::const_iterator itHint, int32_t nFirst, int32_t nEnd);
    void RetireRun(CFreeRuns::iterator it) noexcept;

    struct CSlot {
        CTavroTile* pTile; // null marks a free slot
        CTavroSlotEnd end;
    };
    std::vector<CSlot> m_aryDiskMap;
    // The null entries of the map as runs of free slots, first slot -> one
    // past the last: the lowest free slot and the last used one are then
    // found in O(log n) however long the runs are.
    CFreeRuns m_mapFreeRuns;
    std::vector<CFreeRuns::node_type> m_arySpareRuns;
    int32_t m_nFreeSlots = 0;
};

// The manager's page files, indexed by page-file number, with an index of
// the files that can still take a slot, so that first fit costs O(log n).
// Files are appended, never removed, while the manager lives.
class CTavroPageFileList {
public:
    explicit CTavroPageFileList(int64_t nTileBytes) : m_nTileBytes(nTileBytes) {}

    int32_t size() const { return static_cast<int32_t>(m_aryFiles.size()); }
    int64_t TileBytes() const { return m_nTileBytes; }
    CTavroPageFile& operator[](int32_t n) { return m_aryFiles[static_cast<size_t>(n)]; }
    const CTavroPageFile& operator[](int32_t n) const { return m_aryFiles[static_cast<size_t>(n)]; }

    // Appends a file record (its name given) and returns its number.
    int32_t Append(const TavroFile& path);
    // The lowest-numbered file that can take a slot, -1 when none can.
    int32_t FirstFileWithRoom() const;
    // The map changes of file n go through here, to keep the index current.
    // An allocation that throws (std::bad_alloc) leaves map and index as
    // they were. end is what was written into the slot for pTile.
    void SetTile(int32_t n, int32_t nSlot, CTavroTile* pTile, const CTavroSlotEnd& end = CTavroSlotEnd());
    void TruncateMap(int32_t n, int32_t nSlotCount);
    void DropTail(int32_t n, int32_t nSlotCount);

private:
    void NoteRoom(int32_t n);

    int64_t m_nTileBytes;
    std::vector<CTavroPageFile> m_aryFiles;
    std::vector<int32_t> m_aryFilesWithRoom; // sorted; capacity for every file
};

#endif
