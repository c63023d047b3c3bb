// The tile stack: every tile of a manager in order of use, the counts of
// locked tiles and tiles with memory, and the memory budget with the host's
// adjustment. It chooses the tile that gives up its block (the victim) and
// makes the moves of a tile between its parts. It knows blocks only as
// handles: it allocates, locks and reads nothing, and touches no disk.
//
// Design notes
//
// The stack is three parts, front to back:
//
//     [ locked part | unlocked part | no-memory part ]
//       ^begin        ^m_itFirstUnlocked ^m_itFirstNoMem       ^end
//
// The locked part holds the tiles locked at least once, most recently
// locked first; the unlocked part the tiles that hold a block and are not
// locked, most recently used first; the no-memory part the tiles without a
// block. A victim is taken from the back of the unlocked part.
//
// States of a tile. Three are places on the stack:
//   no memory  no block, not locked; in the no-memory part. A new tile
//              starts here, wholly invalid.
//   in memory  a block, not locked; in the unlocked part.
//   locked     a block and a lock count of 1 to kMaxLockCount; in the
//              locked part; the block's bytes are its locked bytes.
// Three are marks that go with any place:
//   on disk    the tile has a page-file slot (the page store's).
//   wanted     just handed out by its image: never chosen as a victim.
//              Set by the image, cleared by the next lock or unlock.
//   modified   its pixels changed since its slot was written. Set by a
//              pixel writer before it unlocks, cleared by a page-out and
//              when the tile is robbed.
//
// Moves between the places (the manager makes them, through this class):
//   created            -> no memory   (Push)
//   no memory -> locked               first lock: a block from the memory
//                                     search, read back from its slot or
//                                     zero-filled (GiveBlock, EnterLocked)
//   in memory -> locked               first lock (EnterLocked)
//   locked    -> in memory            last unlock: the front of the
//                                     unlocked part (LeaveLocked)
//   in memory -> no memory            robbed as a victim (after a page-out
//                                     when it is kept and has no slot or is
//                                     modified), discarded, or its block
//                                     found purged (TakeBlock)
//   no memory -> in memory            loaded ahead by idle work: the back
//                                     of the unlocked part (GiveBlock)
//   any unlocked place -> gone        destroyed, or robbed when its image
//                                     is discardable (Remove)
//
// Invariants (ValidateTileStack names them when one fails):
//   S1. A tile is on the stack, and its StackNode is its own node, from
//       Push until Remove; no tile is on it twice.
//   S2. m_itFirstUnlocked designates the first tile of the unlocked part,
//       or, when that part is empty, the first tile of the no-memory part,
//       or end; m_itFirstNoMem the first tile of the no-memory part, or end.
//   S3. Every tile of the locked part is locked and holds a block; m_nLocked
//       is the number of tiles in the locked part.
//   S4. Every tile of the unlocked part is unlocked and holds a block, which
//       is not purged unless the tile is discardable (the purge check finds
//       such blocks at the tile's next lock or as the victim).
//   S5. Every tile of the no-memory part is unlocked and holds no block.
//   S6. m_nInMem is the number of tiles in the locked and unlocked parts;
//       no block is held by two tiles.
//   S7. 0 <= m_nAdjustment <= max(m_nMaxTiles - m_nMinTiles, 0), and
//       m_nMinTiles >= 2 never decreases.
// Between two calls that the manager makes while it holds its lock, a tile
// may hold a block in the no-memory part only on its way to its first lock.
//
// Every member runs with the manager's lock held.
#ifndef TAVRO_STORE_TAVROTILESTACK_H
#define TAVRO_STORE_TAVROTILESTACK_H

#include <algorithm>
#include <cstdint>
#include <functional>

#include "store/tavrotile.h"

class CTavroTileStack {
public:
    using iterator = CTavroTileStackList::iterator;
    using const_iterator = CTavroTileStackList::const_iterator;

    explicit CTavroTileStack(int32_t nMaxTiles)
        : m_nMaxTiles(nMaxTiles), m_itFirstUnlocked(m_aryTiles.end()), m_itFirstNoMem(m_aryTiles.end()) {}
    CTavroTileStack(const CTavroTileStack&) = delete;
    CTavroTileStack& operator=(const CTavroTileStack&) = delete;

    // The budget: blocks the tiles may hold, less the host's adjustment.
    int32_t EffectiveBudget() const { return m_nMaxTiles - m_nAdjustment; }
    int32_t MaxTiles() const { return m_nMaxTiles; }
    int32_t MinTiles() const { return m_nMinTiles; }
    // Never negative: a budget below the minimum has nothing to withhold.
    int32_t MaxAdjustment() const { return std::max(m_nMaxTiles - m_nMinTiles, 0); }
    int32_t Adjustment() const { return m_nAdjustment; }
    // 0 <= nAdjustment <= MaxAdjustment() (S7).
    void SetAdjustment(int32_t nAdjustment) { m_nAdjustment = nAdjustment; }
    // The blocks in memory beyond the effective budget that nAdjustment
    // would leave.
    int64_t BlocksBeyond(int32_t nAdjustment) const {
        return int64_t{nAdjustment} - (int64_t{m_nMaxTiles} - m_nInMem);
    }
    bool AllBudgetLocked() const { return m_nLocked == EffectiveBudget(); }
    bool BudgetHasRoom() const { return m_nInMem < EffectiveBudget(); }
    // Every block of the budget is locked and one more lock needs a block:
    // the budget grows by one instead of the lock failing (S7 holds).
    void GrowForLock();

    int32_t Locked() const { return m_nLocked; }
    int32_t InMem() const { return m_nInMem; }
    size_t Size() const { return m_aryTiles.size(); }
    bool Empty() const { return m_aryTiles.empty(); }

    // Front to back; the parts end at the two positions.
    const_iterator begin() const { return m_aryTiles.begin(); }
    const_iterator end() const { return m_aryTiles.end(); }
    const_iterator FirstUnlocked() const { return m_itFirstUnlocked; }
    const_iterator FirstNoMem() const { return m_itFirstNoMem; }
    bool AnyInMemory() const { return m_itFirstNoMem != m_aryTiles.begin(); }
    // The most recently used tile without memory, null when there is none.
    CTavroTile* FirstWithoutMemory() const { return m_itFirstNoMem == m_aryTiles.end() ? nullptr : *m_itFirstNoMem; }

    // A new tile (no memory, unlocked) joins the back of the no-memory part.
    // May throw std::bad_alloc, and then changes nothing.
    void Push(CTavroTile* pTile);
    // The tile leaves the stack (S1); its block, if any, is handed back with
    // it counted out (the caller frees or keeps it). The tile must be
    // unlocked (ForgetLocks first for a tile that is not).
    void* Remove(CTavroTile* pTile);
    // A locked tile that is going away counts as unlocked; it stays where it
    // is until Remove. The caller has unlocked its block.
    void ForgetLocks(CTavroTile* pTile);

    // The tile (no memory) takes hMem. It stays in the no-memory part unless
    // it was the first of it: then it becomes the last of the unlocked part.
    // Either way it counts as in memory at once (S6).
    void GiveBlock(CTavroTile* pTile, void* hMem);
    // The tile (unlocked, with a block) gives it up and becomes the first
    // tile of the no-memory part.
    void* TakeBlock(CTavroTile* pTile);
    // The lock count has just gone from 0 to 1: the tile, with pLocked as its
    // block's bytes, becomes the front of the locked part. Inline, as the
    // next: every first lock and last unlock makes one of them.
    void EnterLocked(CTavroTile* pTile, void* pLocked) {
        pTile->SetLockedBytes(pLocked);
        ++m_nLocked;
        const iterator it = pTile->StackNode();
        if (m_itFirstUnlocked == it)
            ++m_itFirstUnlocked;
        m_aryTiles.splice(m_aryTiles.begin(), m_aryTiles, it);
    }
    // The lock count has just gone back to 0 (or the first lock is undone):
    // the tile becomes the front of the unlocked part.
    void LeaveLocked(CTavroTile* pTile) {
        pTile->SetLockedBytes(nullptr);
        --m_nLocked;
        const iterator it = pTile->StackNode();
        m_aryTiles.splice(m_itFirstUnlocked, m_aryTiles, it);
        m_itFirstUnlocked = it;
    }
    // What EnterLocked and then LeaveLocked leave behind, in one move (or
    // none): the tile (unlocked, with a block, so in the unlocked part)
    // becomes the front of the unlocked part.
    void MoveToFrontOfUnlocked(CTavroTile* pTile) {
        const iterator it = pTile->StackNode();
        if (it == m_itFirstUnlocked)
            return;
        m_aryTiles.splice(m_itFirstUnlocked, m_aryTiles, it);
        m_itFirstUnlocked = it;
    }

    // The victim: from the back of the unlocked part towards its front, the
    // first tile that is not wanted; when bDiscardFirstImages, a tile of a
    // discard-first image is preferred, and that first tile is the fallback.
    // Null when every unlocked tile is wanted (or there is none).
    CTavroTile* FindVictim(bool bDiscardFirstImages) const;

    // Checks S1 to S7 in debug builds while validation is on; fnPurged says
    // whether a block is purged. A failure names the invariant.
    void Validate(const std::function<bool(void*)>& fnPurged) const;
    static bool ValidationOn();

private:
    // The tile (unlocked) has just lost its block.
    void MoveToNoMemPart(CTavroTile* pTile);

    CTavroTileStackList m_aryTiles;
    int32_t m_nMaxTiles;
    int32_t m_nMinTiles = 2;
    int32_t m_nAdjustment = 0;
    iterator m_itFirstUnlocked;
    iterator m_itFirstNoMem;
    int32_t m_nLocked = 0;
    int32_t m_nInMem = 0;
};

#endif
