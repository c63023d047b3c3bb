// The tile stack's moves, its victim choice and the check of its invariants.
// Every move splices the tile's own node, so each tile's StackNode stays
// valid and every move costs O(1).
#include "store/tavrotilestack.h"

#include <atomic>
#include <iterator>
#include <new>

#include "core/tavroassert.h"
#include "store/tavrostoretesthooks.h"

namespace {

// Relaxed access is enough, as the flag guards no other data.
std::atomic<bool> g_bValidate{true};

} // namespace

void TavroStoreTestHooks::EnableStackValidation(bool bOn) { g_bValidate.store(bOn, std::memory_order_relaxed); }

bool CTavroTileStack::ValidationOn() { return g_bValidate.load(std::memory_order_relaxed); }

// The maximum rises only when the minimum would pass it, and the adjustment stops at 0. Minimum 4,
// maximum 4 and adjustment 1 become 5, 5 and 0; a maximum of 9 would stay 9.
void CTavroTileStack::GrowForLock() {
    ++m_nMinTiles;
    m_nMaxTiles = std::max(m_nMaxTiles, m_nMinTiles);
    if (m_nAdjustment > 0)
        --m_nAdjustment;
}

// The tile must come without a block or locks, as it joins the part without memory at the end of
// the list. A mark at end() means its part is empty, so it has to be set to the new node;
// otherwise the tile would count as part of the section before it.
void CTavroTileStack::Push(CTavroTile* pTile) {
    const bool bUnlockedAtEnd = m_itFirstUnlocked == m_aryTiles.end();
    const bool bNoMemAtEnd = m_itFirstNoMem == m_aryTiles.end();
    const iterator it = m_aryTiles.insert(m_aryTiles.end(), pTile);
    pTile->EnterStack(it);
    if (bUnlockedAtEnd)
        m_itFirstUnlocked = it;
    if (bNoMemAtEnd)
        m_itFirstNoMem = it;
}

// Both marks may stand on this node and must step off before the erase makes its iterator invalid.
// The block is handed back for the caller to free. The count of locked tiles stays as it is;
// ForgetLocks is what lowers it.
void* CTavroTileStack::Remove(CTavroTile* pTile) {
    const iterator it = pTile->StackNode();
    if (m_itFirstUnlocked == it)
        ++m_itFirstUnlocked;
    if (m_itFirstNoMem == it)
        ++m_itFirstNoMem;
    m_aryTiles.erase(it);
    pTile->LeaveStack(m_aryTiles.end());
    void* hMem = pTile->Block();
    if (hMem) {
        pTile->SetBlock(nullptr);
        --m_nInMem;
    }
    return hMem;
}

void CTavroTileStack::ForgetLocks(CTavroTile* pTile) {
    pTile->SetLockedBytes(nullptr);
    pTile->ClearLocks();
    // Counts tiles, not locks: a tile locked three times takes off one. The node is still in the
    // locked part, so the caller must move or remove it.
    --m_nLocked;
}

void CTavroTileStack::GiveBlock(CTavroTile* pTile, void* hMem) {
    TAVRO_ASSERT_TEXT(pTile->Block() == nullptr, "pTile->m_hMem == 0");
    ++m_nInMem;
    // Moving the mark takes the first tile without memory into the part with memory. Any other
    // tile stays where it is, and its node must be moved by the caller for S6 to hold.
    if (m_itFirstNoMem == pTile->StackNode())
        ++m_itFirstNoMem;
    pTile->SetBlock(hMem);
}

// The tile must hold a block, since the count drops without a test, and must have no locks left.
// The caller gets the handle to free or reuse.
void* CTavroTileStack::TakeBlock(CTavroTile* pTile) {
    void* hMem = pTile->Block();
    pTile->SetBlock(nullptr);
    --m_nInMem;
    MoveToNoMemPart(pTile);
    return hMem;
}

void CTavroTileStack::MoveToNoMemPart(CTavroTile* pTile) {
    const iterator it = pTile->StackNode();
    const bool bWasFirstUnlocked = m_itFirstUnlocked == it;
    // Taken before the splice, after which the node's neighbour is a tile without memory. The node
    // must stand ahead of m_itFirstNoMem.
    const iterator itNext = std::next(it);
    const bool bLastUnlocked = itNext == m_itFirstNoMem;
    m_aryTiles.splice(m_itFirstNoMem, m_aryTiles, it);
    m_itFirstNoMem = it;
    // With unlocked A B C before the mark, moving A leaves B as the first unlocked. When A is the
    // only one, both marks must land on A; going on to the next node would put m_itFirstUnlocked
    // behind m_itFirstNoMem, and the walk in FindVictim would miss its end.
    if (bWasFirstUnlocked)
        m_itFirstUnlocked = bLastUnlocked ? it : itNext;
}

// Walks the unlocked tiles with memory from the back, passing over wanted ones. For A (discard
// first), B, C (wanted) the answer is A with bDiscardFirstImages and B without. Null when the part
// is empty or every tile in it is wanted.
CTavroTile* CTavroTileStack::FindVictim(bool bDiscardFirstImages) const {
    CTavroTile* pFallback = nullptr;
    for (auto it = m_itFirstNoMem; it != m_itFirstUnlocked;) {
        CTavroTile* pTmpTile = *--it;
        TAVRO_ASSERT_TEXT(!pTmpTile->LockCount(), "!pTmpTile->IsLocked()");
        if (pTmpTile->IsWanted())
            continue;
        if (!pFallback)
            pFallback = pTmpTile;
        if (!bDiscardFirstImages)
            break;
        if (pTmpTile->IsDiscardFirst())
            return pTmpTile;
    }
    return pFallback;
}

void CTavroTileStack::Validate(const std::function<bool(void*)>& fnPurged) const {
#ifndef NDEBUG
    if (!ValidationOn())
        return;
    // Allocation-free, so that tests which make the N-th allocation fail
    // count the same allocations with and without it: the blocks held
    // twice (S6) are left to the tests' own check.
    for (auto it = m_aryTiles.begin(); it != m_aryTiles.end(); ++it)
        TAVRO_ASSERT_TEXT((*it)->IsOnStack() && (*it)->StackNode() == it, "S1: pTile->m_itStack designates its node");
    auto it = m_aryTiles.begin();
    // Runs on through both parts: 2 locked and 3 unlocked tiles give 2 at the first check and 5 at
    // the second, so m_nInMem includes the locked ones.
    int32_t i = 0;
    for (; it != m_itFirstUnlocked; ++it, ++i) {
        TAVRO_ASSERT_TEXT(it != m_aryTiles.end(), "S2: m_iterFirstUnlockedTile is on the stack");
        TAVRO_ASSERT_TEXT((*it)->LockCount() > 0, "S3: (*it)->IsLocked()");
        TAVRO_ASSERT_TEXT((*it)->Block(), "S3: (*it)->m_hMem");
    }
    TAVRO_ASSERT_TEXT(i == m_nLocked, "S3: i == m_nLocked");
    for (; it != m_itFirstNoMem; ++it, ++i) {
        TAVRO_ASSERT_TEXT(it != m_aryTiles.end(), "S2: m_iterFirstNoMemTile is on the stack");
        TAVRO_ASSERT_TEXT((*it)->LockCount() == 0, "S4: !(*it)->IsLocked()");
        // A discardable tile may stand here although its block's content was purged.
        TAVRO_ASSERT_TEXT(((*it)->Block() && !fnPurged((*it)->Block())) || (*it)->IsDiscardable(),
                          "S4: (*it)->InMemory() || (*it)->IsDiscardable()");
    }
    TAVRO_ASSERT_TEXT(i == m_nInMem, "S6: i == m_nInMem");
    for (; it != m_aryTiles.end(); ++it)
        TAVRO_ASSERT_TEXT(!(*it)->Block() && (*it)->LockCount() == 0, "S5: !(*it)->m_hMem && !(*it)->IsLocked()");
    TAVRO_ASSERT_TEXT(m_nMinTiles >= 2 && m_nAdjustment >= 0 && m_nAdjustment <= MaxAdjustment(),
                      "S7: 0 <= m_nAdjustment && m_nAdjustment <= MaxAdjustment()");
#else
    (void)fnPurged;
#endif
}
