// Idle housekeeping: once the host has been quiet for the idle delay, each
// call does one bounded step, in a fixed order of preference: load a paged
// tile ahead into a spare block, release a batch of disk copies of tiles
// that are also in memory, close one hole of a page file, cut free slots off
// a file's end, or else free the spare blocks and report that nothing is
// left to do.
#include <algorithm>
#include <cstdint>
#include <new>

#include "core/tavroassert.h"
#include "platform/tavro_clock.h"
#include "platform/tavro_file.h"
#include "store/tavromgr.h"

namespace {

// Score bonuses of a disk copy: a slot beyond the file's count of slots that
// are not hogs lies in the part of the file that should go; a modified
// tile's copy is stale anyway.
constexpr int64_t kBeyondNotHogsBonus = 0x1000000;
constexpr int64_t kModifiedBonus = 0x2000000;

} // namespace

ITavroError* CTavroManager::Idle(bool* pbMore) {
    bool bIgnored = false;
    bool& bMore = pbMore ? *pbMore : bIgnored;
    // The host's allocator decides what lives in memory then.
    if (m_bMemoryHandlers) {
        bMore = false;
        return nullptr;
    }
    Qx::CSyncLock hold(&m_Lock);
    bMore = true;
    // Modulo 2^32, read as signed: a clock that wrapped still gives the
    // right difference, and a stamp from the future reads as negative.
    const auto nElapsed = static_cast<int32_t>(TavroPlatform::MilliClock() - m_dwLastActivity);
    if (nElapsed < m_nIdleDelay)
        return nullptr;
    ITavroError* pError = nullptr;
    try {
        bMore = IdleStep(&pError);
    } catch (...) {
        // What the step did so far stays; the host hears why it stopped.
        bMore = false;
        ITavroError::Add(&pError, __FILE__, __LINE__, kTavErrorKind_Result, kTavResult_OutOfMemory);
    }
    return pError;
}

bool CTavroManager::IdleStep(ITavroError** ppError) {
    const bool bHadSpare = !m_aryFreeMem.empty();
    PurgeSpareBlocks();
    if (bHadSpare && !m_aryFreeMem.empty() && LoadAhead(ppError))
        return true;
    if (ReleaseDiskCopies(ppError) || CompactPageFile(ppError) || CutTrailingSlots(ppError))
        return true;
    FreeSpareMemory(ppError);
    return false;
}

void CTavroManager::PurgeSpareBlocks() {
    // Only the host's allocator purges, and idle work stops before this
    // while it is installed; the step is kept for the day that changes.
    if (!m_bMemoryHandlers)
        return;
    // From the last block to the first; each purged block leaves the list
    // before the host hears of it, and the list is read afresh after that.
    for (size_t i = m_aryFreeMem.size(); i > 0;) {
        --i;
        void* hMem = m_aryFreeMem[i];
        if (!IsMemDiscarded(hMem))
            continue;
        m_aryFreeMem.erase(m_aryFreeMem.begin() + static_cast<std::ptrdiff_t>(i));
        CheckDiscarded(hMem, nullptr);
        i = std::min(i, m_aryFreeMem.size());
    }
}

// The first tile without memory takes the last spare block, while fewer
// tiles hold memory than the budget (and the stack) allow.
bool CTavroManager::LoadAhead(ITavroError** ppError) {
    const int64_t nRoom = std::min<int64_t>(static_cast<int64_t>(m_aryTileStack.size()), EffectiveBudget());
    if (m_nInMem >= nRoom || m_iterFirstNoMemTile == m_aryTileStack.end())
        return false;
    CTavroTile* pTile = *m_iterFirstNoMemTile;
    TAVRO_ASSERT(pTile->m_hMem == 0);
    void* hMem = m_aryFreeMem.back();
    const CLoaded loaded{hMem, pTile->m_nPageFile, pTile->m_nDiskLocation};
    // A failed read leaves the block spare and the tile as it was.
    if (ITavroError* pRead = FillBlock(pTile, hMem)) {
        ITavroError::Add(ppError, __FILE__, __LINE__, pRead);
        return true;
    }
    m_aryFreeMem.pop_back();
    // The tile keeps its place: it becomes the least recently used of the
    // unlocked tiles that hold memory.
    AdoptBlock(pTile, hMem);
    ValidateTileStack();
    ReportLoaded(ppError, pTile, loaded);
    return true;
}

// Frees the slots of a batch of tiles whose disk copy duplicates their
// memory: 1 for up to 63 such hogs, one more for every further 64.
bool CTavroManager::ReleaseDiskCopies(ITavroError** ppError) {
    if (m_iterFirstNoMemTile == m_aryTileStack.begin())
        return false;
    ValidateTileStack();
    int64_t nHogs = 0;
    for (int32_t k = 0; k < m_PageFile.size(); ++k)
        nHogs += m_PageFile[k].SlotCount() - m_PageFile[k].m_nNotHogs;
    if (nHogs <= 0)
        return false;
    ChooseHogs(nHogs / 64 + 1);
    if (m_aryHogs.empty())
        return false; // the counts promised hogs the stack does not hold
    // The whole batch is released before the host hears of the first copy:
    // a callback may run idle work of its own, which rebuilds the work list.
    CEventBatch batch(*this);
    batch.Reserve(m_aryHogs.size());
    // Lowest score first: the last entry of a file goes before the ones
    // below it, so that a file can be cut slot by slot.
    for (auto it = m_aryHogs.rbegin(); it != m_aryHogs.rend(); ++it)
        ReleaseDiskCopy(ppError, it->pTile, &batch);
    ValidateTileStack();
    batch.Send(ppError);
    return true;
}

// One pass over the tiles that hold memory, keeping the nToDo best in a
// bounded heap whose top is the worst kept; the result is sorted best first,
// as a sorted list kept by insertion would be.
void CTavroManager::ChooseHogs(int64_t nToDo) {
    const CHogGreater better;
    m_aryHogs.clear();
    m_aryHogs.reserve(static_cast<size_t>(std::min<int64_t>(nToDo, m_nInMem)));
    const int64_t nPerFile = kTavPageFileLimit / m_nTileBytes;
    int64_t p = 0;
    for (auto it = m_aryTileStack.begin(); it != m_iterFirstNoMemTile; ++it, ++p) {
        CTavroTile* pTile = *it;
        TAVRO_ASSERT(pTile->m_hMem);
        if (pTile->m_nDiskLocation == -1)
            continue;
        const int64_t nSlot = pTile->m_nDiskLocation;
        int64_t nScore = pTile->m_nPageFile * nPerFile + nSlot - 2 * p;
        if (nSlot > m_PageFile[pTile->m_nPageFile].m_nNotHogs)
            nScore += kBeyondNotHogsBonus;
        if (pTile->IsModified())
            nScore += kModifiedBonus;
        pTile->m_nHogScore = nScore;
        const CHog hog{pTile, nScore, p};
        if (static_cast<int64_t>(m_aryHogs.size()) < nToDo) {
            m_aryHogs.push_back(hog);
            std::push_heap(m_aryHogs.begin(), m_aryHogs.end(), better);
        } else if (better(hog, m_aryHogs.front())) {
            // Met later, so a tie with the worst kept keeps the earlier one.
            std::pop_heap(m_aryHogs.begin(), m_aryHogs.end(), better);
            m_aryHogs.back() = hog;
            std::push_heap(m_aryHogs.begin(), m_aryHogs.end(), better);
        }
    }
    std::sort_heap(m_aryHogs.begin(), m_aryHogs.end(), better);
    TAVRO_ASSERT_TEXT(static_cast<int64_t>(m_aryHogs.size()) <= nToDo, "(long)m_aryHogs.size() <= nToDo");
}

// The tile keeps its memory and gives up its slot; the file loses that slot
// when it was its last.
void CTavroManager::ReleaseDiskCopy(ITavroError** ppError, CTavroTile* pTile, CEventBatch* pBatch) {
    const int32_t k = pTile->m_nPageFile;
    const int32_t s = pTile->m_nDiskLocation;
    const bool bLast = s == m_PageFile[k].SlotCount() - 1;
    m_PageFile.SetTile(k, s, nullptr);
    ++m_PageFile[k].m_nNotHogs;
    pTile->m_nDiskLocation = -1;
    const bool bCut = bLast && CutPageFile(ppError, k, s);
    pBatch->Add({bCut ? kTavStatus_PageFileTruncated : kTavStatus_DiskSlotReleased, pTile, k, s});
}

// Moves the last used slot of the first file with a hole into that hole,
// then cuts the file after it. Nothing changes when the read or the write
// fails: the tile keeps its slot.
bool CTavroManager::CompactPageFile(ITavroError** ppError) {
    for (int32_t k = 0; k < m_PageFile.size(); ++k) {
        const CTavroPageFile& pagefile = m_PageFile[k];
        const int32_t j = pagefile.FirstFreeSlot();
        const int32_t m = pagefile.LastUsedSlot();
        if (j < 0 || m < j)
            continue;
        CTavroTile* pTile = pagefile.TileAt(m);
        if (ITavroError* pRead = ReadTileSlot(pTile, m_pScratch)) {
            ITavroError::Add(ppError, __FILE__, __LINE__, pRead);
            return true;
        }
        if (ITavroError* pWrite = WriteTileSlot(pTile, m_pScratch, j, k)) {
            ITavroError::Add(ppError, __FILE__, __LINE__, pWrite);
            return true;
        }
        // The tile lives in slot j now. Slot m leaves the map with the cut,
        // which allocates nothing, so the map never keeps naming the tile
        // at its old slot.
        const bool bCut = CutMovedSlot(ppError, k, m);
        ValidateTileStack();
        SendStatus(ppError, kTavStatus_TileMoved, AsObject(pTile), PageFileParam(k), j);
        if (bCut)
            SendStatus(ppError, kTavStatus_PageFileTruncated, nullptr, PageFileParam(k), m);
        return true;
    }
    return false;
}

bool CTavroManager::CutTrailingSlots(ITavroError** ppError) {
    for (int32_t k = 0; k < m_PageFile.size(); ++k) {
        const CTavroPageFile& pagefile = m_PageFile[k];
        const int32_t nSlots = pagefile.SlotCount();
        if (nSlots == 0 || pagefile.TileAt(nSlots - 1))
            continue;
        const int32_t n = pagefile.LastUsedSlot() + 1;
        if (CutPageFile(ppError, k, n)) {
            ValidateTileStack();
            SendStatus(ppError, kTavStatus_PageFileTruncated, nullptr, PageFileParam(k), n);
        }
        return true;
    }
    return false;
}

// Slot m of file k was the last used one and its tile has moved: the file is
// cut to m slots. A cut that fails keeps slot m in the map as a free slot
// (it is still on disk), unless that cannot be recorded for want of memory;
// then the map ends before it all the same (later writes overwrite it).
bool CTavroManager::CutMovedSlot(ITavroError** ppError, int32_t k, int32_t m) {
    CTavroPageFile& pagefile = m_PageFile[k];
    const int nError = TavroPlatform::Truncate(pagefile.m_hdlTempFile, int64_t{m} * m_nTileBytes);
    if (nError != 0) {
        ITavroError::Add(ppError, __FILE__, __LINE__, kTavErrorKind_Errno, nError);
        try {
            // Slot j stopped being free and slot m became free: the count
            // of slots that are not hogs is as before.
            m_PageFile.SetTile(k, m, nullptr);
            return false;
        } catch (const std::bad_alloc&) {
        }
    }
    pagefile.m_nNotHogs -= pagefile.SlotCount() - m;
    m_PageFile.DropTail(k, m);
    return nError == 0;
}

bool CTavroManager::CutPageFile(ITavroError** ppError, int32_t k, int32_t nSlotCount) {
    CTavroPageFile& pagefile = m_PageFile[k];
    if (const int nError = TavroPlatform::Truncate(pagefile.m_hdlTempFile, int64_t{nSlotCount} * m_nTileBytes)) {
        ITavroError::Add(ppError, __FILE__, __LINE__, kTavErrorKind_Errno, nError);
        return false;
    }
    pagefile.m_nNotHogs -= pagefile.SlotCount() - nSlotCount;
    m_PageFile.TruncateMap(k, nSlotCount);
    return true;
}

// Every spare block is freed before the host hears of the first, last block
// first; blocks a callback gives back meanwhile are left for the next call.
void CTavroManager::FreeSpareMemory(ITavroError** ppError) {
    std::vector<void*> aryFreed;
    aryFreed.swap(m_aryFreeMem);
    for (auto it = aryFreed.rbegin(); it != aryFreed.rend(); ++it)
        FreeMem(*it);
    for (auto it = aryFreed.rbegin(); it != aryFreed.rend(); ++it)
        SendStatus(ppError, kTavStatus_MemoryFreed, nullptr, *it, 0);
}
