// The tile stack on its own: no manager, no image, no page file. Tiles are
// handles here and blocks are plain addresses, so each test drives the moves
// between the parts and reads where the tiles stand.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "store/tavrotileid.h"
#include "store/tavrotilestack.h"

namespace {

class TileStackPartTest : public ::testing::Test {
protected:
    ~TileStackPartTest() override {
        for (auto& pTile : m_aryTiles)
            if (pTile->IsOnStack()) {
                if (pTile->LockCount() > 0)
                    m_Stack.ForgetLocks(pTile.get());
                m_Stack.Remove(pTile.get());
            }
    }

    // A new tile pushed onto the stack (no image: nothing here asks for one).
    CTavroTile* NewTile() {
        m_aryTiles.push_back(std::make_unique<CTavroTile>(CTavroTileID(nullptr, static_cast<int32_t>(m_aryTiles.size()) + 1)));
        CTavroTile* pTile = m_aryTiles.back().get();
        m_Stack.Push(pTile);
        return pTile;
    }
    void* Block(int n) { return &m_aBlocks[n]; }
    void Lock(CTavroTile* pTile) {
        if (pTile->AddLock())
            m_Stack.EnterLocked(pTile, pTile->Block());
    }
    void Unlock(CTavroTile* pTile) {
        if (pTile->DropLock())
            m_Stack.LeaveLocked(pTile);
    }
    std::vector<CTavroTile*> Order() const { return {m_Stack.begin(), m_Stack.end()}; }
    int32_t Index(CTavroTileStack::const_iterator it) const {
        return static_cast<int32_t>(std::distance(m_Stack.begin(), it));
    }
    void Validate() const {
        m_Stack.Validate([](void*) { return false; });
    }

    CTavroTileStack m_Stack{3};
    std::vector<std::unique_ptr<CTavroTile>> m_aryTiles;
    char m_aBlocks[8] = {};
};

TEST_F(TileStackPartTest, NewTilesJoinTheNoMemoryPartInOrder) {
    CTavroTile* pA = NewTile();
    CTavroTile* pB = NewTile();
    EXPECT_EQ(Order(), (std::vector<CTavroTile*>{pA, pB}));
    EXPECT_EQ(Index(m_Stack.FirstUnlocked()), 0);
    EXPECT_EQ(Index(m_Stack.FirstNoMem()), 0);
    EXPECT_EQ(m_Stack.InMem(), 0);
    EXPECT_EQ(m_Stack.FirstWithoutMemory(), pA);
    Validate();
}

// The most recently locked tile is the front of the locked part; the last
// unlock makes a tile the front of the unlocked part; the victim is the back
// of the unlocked part.
TEST_F(TileStackPartTest, LocksAndUnlocksKeepTheOrderOfUse) {
    CTavroTile* pA = NewTile();
    CTavroTile* pB = NewTile();
    CTavroTile* pC = NewTile();
    m_Stack.GiveBlock(pA, Block(0));
    Lock(pA);
    m_Stack.GiveBlock(pB, Block(1));
    Lock(pB);
    Validate();
    EXPECT_EQ(Order(), (std::vector<CTavroTile*>{pB, pA, pC}));
    EXPECT_EQ(m_Stack.Locked(), 2);
    EXPECT_EQ(m_Stack.FindVictim(false), nullptr); // nothing unlocked
    Unlock(pA);
    Unlock(pB);
    Validate();
    EXPECT_EQ(Order(), (std::vector<CTavroTile*>{pB, pA, pC}));
    EXPECT_EQ(Index(m_Stack.FirstUnlocked()), 0);
    EXPECT_EQ(Index(m_Stack.FirstNoMem()), 2);
    EXPECT_EQ(m_Stack.FindVictim(false), pA);

    EXPECT_EQ(m_Stack.TakeBlock(pA), Block(0));
    Validate();
    EXPECT_EQ(Order(), (std::vector<CTavroTile*>{pB, pA, pC}));
    EXPECT_EQ(Index(m_Stack.FirstNoMem()), 1);
    EXPECT_EQ(m_Stack.InMem(), 1);
    EXPECT_EQ(m_Stack.FirstWithoutMemory(), pA);
}

// A tile deep in the no-memory part that is locked goes to the front; one
// removed from the middle of a part leaves the positions true.
TEST_F(TileStackPartTest, FirstLockFromTheNoMemoryPartAndRemoval) {
    CTavroTile* pA = NewTile();
    CTavroTile* pB = NewTile();
    CTavroTile* pC = NewTile();
    m_Stack.GiveBlock(pC, Block(2));
    Lock(pC);
    Validate();
    EXPECT_EQ(Order(), (std::vector<CTavroTile*>{pC, pA, pB}));
    EXPECT_EQ(Index(m_Stack.FirstUnlocked()), 1);
    EXPECT_EQ(Index(m_Stack.FirstNoMem()), 1);
    Unlock(pC);
    EXPECT_EQ(m_Stack.Remove(pC), Block(2));
    Validate();
    EXPECT_FALSE(pC->IsOnStack());
    EXPECT_EQ(Order(), (std::vector<CTavroTile*>{pA, pB}));
    EXPECT_EQ(m_Stack.InMem(), 0);
    EXPECT_EQ(Index(m_Stack.FirstNoMem()), 0);
    EXPECT_EQ(m_Stack.Remove(pA), nullptr);
    EXPECT_EQ(Order(), (std::vector<CTavroTile*>{pB}));
    Validate();
}

// Every block of the budget locked: the budget grows by one, and the
// adjustment gives one back, so that it never exceeds its maximum.
TEST_F(TileStackPartTest, BudgetGrowsWhenEveryBlockIsLocked) {
    CTavroTileStack stack(4);
    EXPECT_EQ(stack.MaxAdjustment(), 2);
    stack.SetAdjustment(2);
    EXPECT_EQ(stack.EffectiveBudget(), 2);
    EXPECT_FALSE(stack.AllBudgetLocked());
    stack.GrowForLock();
    EXPECT_EQ(stack.MinTiles(), 3);
    EXPECT_EQ(stack.MaxTiles(), 4);
    EXPECT_EQ(stack.Adjustment(), 1);
    EXPECT_LE(stack.Adjustment(), stack.MaxAdjustment());
    stack.GrowForLock();
    stack.GrowForLock();
    EXPECT_EQ(stack.MinTiles(), 5);
    EXPECT_EQ(stack.MaxTiles(), 5);
    EXPECT_EQ(stack.Adjustment(), 0);
    EXPECT_EQ(stack.MaxAdjustment(), 0);
    stack.Validate([](void*) { return false; });
}

#ifndef NDEBUG
// The check names the invariant that a broken count breaks.
TEST_F(TileStackPartTest, ValidationNamesTheBrokenInvariant) {
    CTavroTile* pA = NewTile();
    m_Stack.GiveBlock(pA, Block(0));
    Lock(pA);
    pA->DropLock(); // locked part, lock count 0
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(Validate(), "S3: \\(\\*it\\)->IsLocked\\(\\)");
    pA->AddLock();
}
#endif

} // namespace
