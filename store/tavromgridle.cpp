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
    Qx::CSyncLock hold(&m_Lock);
    // The host's allocator decides what lives in memory then.
    if (m_Pool.HostAllocator()) {
        bMore = false;
        return nullptr;
    }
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
    const bool bHadSpare = m_Pool.HasSpare();
    PurgeSpareBlocks();
    if (bHadSpare && m_Pool.HasSpare() && LoadAhead(ppError))
        return true;
    if (ReleaseDiskCopies(ppError) || CompactPageFile(ppError) || CutTrailingSlots(ppError))
        return true;
    FreeSpareMemory(ppError);
    return false;
}

void CTavroManager::PurgeSpareBlocks() {
    // Only the host's allocator purges, and idle work stops before this
    // while it is installed; the step is kept for the day that changes.
    if (!m_Pool.HostAllocator())
        return;
    // Each purged block leaves the list before the host hears of it.
    size_t nBefore = m_Pool.SpareCount();
    while (void* hMem = m_Pool.TakePurgedSpare(&nBefore))
        CheckDiscarded(hMem, nullptr);
}

// The first tile without memory takes the last spare block, while fewer
// tiles hold memory than the budget (and the stack) allow.
bool CTavroManager::LoadAhead(ITavroError** ppError) {
    const int64_t nRoom = std::min<int64_t>(static_cast<int64_t>(m_Stack.Size()), m_Stack.EffectiveBudget());
    CTavroTile* pTile = m_Stack.FirstWithoutMemory();
    if (m_Stack.InMem() >= nRoom || !pTile)
        return false;
    TAVRO_ASSERT_TEXT(pTile->Block() == nullptr, "pTile->m_hMem == 0");
    void* hMem = m_Pool.LastSpare();
    const CLoaded loaded{hMem, pTile->PageFileNumber(), pTile->Slot()};
    // A failed read leaves the block spare and the tile as it was.
    if (ITavroError* pRead = FillBlock(pTile, hMem)) {
        ITavroError::Add(ppError, __FILE__, __LINE__, pRead);
        return true;
    }
    m_Pool.PopSpare();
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
    if (!m_Stack.AnyInMemory())
        return false;
    ValidateTileStack();
    const int64_t nHogs = m_PageStore.HogCount();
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
    for (auto it = m_aryHogs.rbegin(); it != m_aryHogs.rend(); ++it) {
        CTavroTile* pTile = it->pTile;
        const int32_t k = pTile->PageFileNumber();
        const int32_t s = pTile->Slot();
        const bool bCut = m_PageStore.ReleaseCopy(ppError, pTile);
        batch.Add({bCut ? kTavStatus_PageFileTruncated : kTavStatus_DiskSlotReleased, pTile, k, s});
    }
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
    m_aryHogs.reserve(static_cast<size_t>(std::min<int64_t>(nToDo, m_Stack.InMem())));
    const int64_t nPerFile = kTavPageFileLimit / m_nTileBytes;
    int64_t p = 0;
    for (auto it = m_Stack.begin(); it != m_Stack.FirstNoMem(); ++it, ++p) {
        CTavroTile* pTile = *it;
        TAVRO_ASSERT_TEXT(pTile->Block(), "pTile->m_hMem");
        if (!pTile->HasSlot())
            continue;
        const int64_t nSlot = pTile->Slot();
        int64_t nScore = pTile->PageFileNumber() * nPerFile + nSlot - 2 * p;
        if (nSlot > m_PageStore.File(pTile->PageFileNumber()).m_nNotHogs)
            nScore += kBeyondNotHogsBonus;
        if (pTile->IsModified())
            nScore += kModifiedBonus;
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

bool CTavroManager::CompactPageFile(ITavroError** ppError) {
    CTavroPageStore::CMove move;
    if (!m_PageStore.CompactOne(ppError, &move))
        return false;
    if (!move.bMoved)
        return true; // the read or the write failed: nothing changed
    ValidateTileStack();
    SendStatus(ppError, kTavStatus_TileMoved, AsObject(move.pTile), PageFileParam(move.nPageFile), move.nTo);
    if (move.bCut)
        SendStatus(ppError, kTavStatus_PageFileTruncated, nullptr, PageFileParam(move.nPageFile), move.nCutTo);
    return true;
}

bool CTavroManager::CutTrailingSlots(ITavroError** ppError) {
    int32_t k = 0;
    int32_t n = 0;
    bool bCut = false;
    if (!m_PageStore.CutTrailing(ppError, &k, &n, &bCut))
        return false;
    if (bCut) {
        ValidateTileStack();
        SendStatus(ppError, kTavStatus_PageFileTruncated, nullptr, PageFileParam(k), n);
    }
    return true;
}

// Every spare block is freed before the host hears of the first, last block
// first; blocks a callback gives back meanwhile are left for the next call.
void CTavroManager::FreeSpareMemory(ITavroError** ppError) {
    const std::vector<void*> aryFreed = m_Pool.TakeAllSpares();
    for (auto it = aryFreed.rbegin(); it != aryFreed.rend(); ++it)
        m_Pool.Free(*it);
    for (auto it = aryFreed.rbegin(); it != aryFreed.rend(); ++it)
        SendStatus(ppError, kTavStatus_MemoryFreed, nullptr, *it, 0);
}
