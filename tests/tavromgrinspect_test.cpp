// Inspection of the tile store: the disk-map listing with its separators,
// the tile stack in order, the spare blocks, and copies into arrays that a
// stale count made too small.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/storeaccess.h"
#include "support/storefixture.h"

namespace {

using TavroTest::CTestStore;
using TavroTest::TakeCauses;
using A = CTavroStoreTestAccess;
using Causes = std::vector<std::string>;
using Tiles = std::vector<ITavroTile*>;

constexpr int32_t kTileBytes = 4096; // 8-bit grey tiles of 64 x 64
constexpr int32_t kSide = 64;
// An address that is never dereferenced, only compared: an array element that still holds it was
// not written. Null would not do as the marker, because the disk map uses null for a free slot.
ITavroTile* const kUnwritten = reinterpret_cast<ITavroTile*>(uintptr_t{0xBAD});
// The disk map marks the start of a later page file with that file's index cast to a pointer, so
// Separator(1) stands before the slots of file 1.
ITavroTile* Separator(intptr_t k) { return reinterpret_cast<ITavroTile*>(k); }

class InspectTest : public ::testing::Test {
protected:
    InspectTest() : m_Store(1, kTileBytes), m_pImage(m_Store.NewImage(16 * kSide, kSide)) {}

    CTavroManager& Mgr() { return m_Store.Mgr(); }
    CTavroTile* Tile(int32_t i) { return m_Store.Tile(m_pImage, i, 0); }
    // The lock gives the tile a block and the unlock leaves it there. The pair also counts as a
    // use, which moves the tile forward in the stack.
    CTavroTile* InMemory(int32_t i) {
        CTavroTile* pTile = Tile(i);
        m_Store.Lock(pTile);
        m_Store.Unlock(pTile);
        return pTile;
    }
    // Starts at -1, so a count that succeeds without storing a result cannot pass for 0.
    int32_t Count(ITavroError* (CTavroManager::*pfnCount)(int32_t*)) {
        int32_t n = -1;
        EXPECT_EQ((Mgr().*pfnCount)(&n), nullptr);
        return n;
    }
    // A copy into an array of exactly the count's size.
    template <typename T>
    std::vector<T> Copy(ITavroError* (CTavroManager::*pfnCount)(int32_t*),
                        ITavroError* (CTavroManager::*pfnCopy)(T*, int32_t)) {
        std::vector<T> v(static_cast<size_t>(Count(pfnCount)));
        T unused{}; // the array must not be null, even for no entries
        EXPECT_EQ((Mgr().*pfnCopy)(v.empty() ? &unused : v.data(), static_cast<int32_t>(v.size())), nullptr);
        return v;
    }
    Tiles DiskMap() { return Copy(&CTavroManager::GetDiskMapCount, &CTavroManager::GetDiskMap); }
    Tiles Stack() { return Copy(&CTavroManager::GetTileStackCount, &CTavroManager::GetTileStack); }
    std::vector<void*> Spare() { return Copy(&CTavroManager::GetFreeMemCount, &CTavroManager::GetFreeMem); }

    // Must stay declared before m_pImage: members are initialized in this order, and the image is
    // made by the store.
    CTestStore m_Store;
    CTavroImage* m_pImage;
};

TEST_F(InspectTest, NewManagerListsNothing) {
    EXPECT_EQ(Count(&CTavroManager::GetDiskMapCount), 0);
    EXPECT_EQ(Count(&CTavroManager::GetTileStackCount), 0);
    EXPECT_EQ(Count(&CTavroManager::GetFreeMemCount), 0);
    // A capacity of 0 is accepted when there is nothing to list, and the element must stay as it
    // was.
    ITavroTile* aryOne[1] = {kUnwritten};
    EXPECT_EQ(Mgr().GetDiskMap(aryOne, 0), nullptr);
    EXPECT_EQ(aryOne[0], kUnwritten);
}

TEST_F(InspectTest, DiskMapsWithSeparators) {
    CTavroTile* aryTiles[5];
    for (int32_t i = 0; i < 5; ++i)
        aryTiles[i] = InMemory(i);
    // Writes straight to a chosen file, with no need to fill the memory budget first: tiles 0 to 2
    // go to file 0, tiles 3 and 4 to file 1.
    for (int32_t i = 0; i < 5; ++i)
        ASSERT_EQ(TakeCauses(A::WriteToPageFile(Mgr(), aryTiles[i], i < 3 ? 0 : 1)), Causes{});
    // The released tile's slot lies between two used ones, so it stays in the map as null: three
    // slots, one separator and two slots make six entries.
    aryTiles[1]->Release();
    EXPECT_EQ(DiskMap(), (Tiles{aryTiles[0], nullptr, aryTiles[2], Separator(1), aryTiles[3], aryTiles[4]}));

    // Files cut to length 0 by idle work keep their separators.
    aryTiles[0]->Release();
    aryTiles[2]->Release();
    aryTiles[3]->Release();
    aryTiles[4]->Release();
    // One call may leave work over, so idle runs until it reports no more.
    for (bool bMore = true; bMore;)
        ASSERT_EQ(Mgr().Idle(&bMore), nullptr);
    EXPECT_EQ(DiskMap(), Tiles{Separator(1)});
    EXPECT_EQ(Spare(), std::vector<void*>{}); // idle work freed them all
}

TEST_F(InspectTest, StackFromFrontToBackAndSpareBlocksInListOrder) {
    CTavroTile* pLocked = Tile(0);
    m_Store.Lock(pLocked);
    CTavroTile* pOlder = InMemory(1);
    CTavroTile* pNewer = InMemory(2);
    // Never locked, so it has no block and is listed behind the tiles in memory.
    CTavroTile* pNoMem = Tile(3);
    EXPECT_EQ(Stack(), (Tiles{pLocked, pNewer, pOlder, pNoMem}));
    m_Store.Unlock(pLocked);
    // Using tile 1 again brings it to the front; the tile just unlocked stays ahead of pNewer.
    InMemory(1);
    EXPECT_EQ(Stack(), (Tiles{pOlder, pLocked, pNewer, pNoMem}));

    // Read before the releases, which take the blocks from the tiles and put them on the spare
    // list, the earlier one first.
    void* hOlder = A::Block(pOlder);
    void* hNewer = A::Block(pNewer);
    pOlder->Release();
    pNewer->Release();
    EXPECT_EQ(Spare(), (std::vector<void*>{hOlder, hNewer}));
    ITavroManager* pSelf = nullptr;
    EXPECT_EQ(Mgr().GetManager(&pSelf), nullptr);
    EXPECT_EQ(pSelf, static_cast<ITavroManager*>(&Mgr()));
}

// Counts taken before the store grew: each copy writes nothing and refuses.
TEST_F(InspectTest, TooSmallArraysGetNothing) {
    CTavroTile* pA = InMemory(0);
    CTavroTile* pB = InMemory(1);
    ASSERT_EQ(TakeCauses(A::WriteToPageFile(Mgr(), pA, 0)), Causes{});
    ASSERT_EQ(TakeCauses(A::WriteToPageFile(Mgr(), pB, 1)), Causes{});
    CTavroTile* pSpare1 = InMemory(2);
    CTavroTile* pSpare2 = InMemory(3);
    pSpare1->Release();
    pSpare2->Release();
    const int32_t nMap = Count(&CTavroManager::GetDiskMapCount);
    const int32_t nStack = Count(&CTavroManager::GetTileStackCount);
    const int32_t nSpare = Count(&CTavroManager::GetFreeMemCount);
    // The map has one slot in each file plus a separator, 3 in all. The two written tiles are
    // still on the stack, and the two released ones left their blocks as spares.
    EXPECT_EQ(std::vector<int32_t>({nMap, nStack, nSpare}), std::vector<int32_t>({3, 2, 2}));
    // The map is offered room for 2 and then 1, the other two lists for 1 and then 0, so a
    // capacity of 0 is refused once there are entries.
    for (int32_t nShort = 1; nShort <= 2; ++nShort) {
        // The array has the full size and only the capacity passed is too small, so a copy that
        // ignored it would show up in the comparison instead of writing out of bounds.
        Tiles aryMap(3, kUnwritten);
        EXPECT_EQ(TakeCauses(Mgr().GetDiskMap(aryMap.data(), nMap - nShort)), Causes{"1014"});
        EXPECT_EQ(aryMap, Tiles(3, kUnwritten));
        Tiles aryStack(2, kUnwritten);
        EXPECT_EQ(TakeCauses(Mgr().GetTileStack(aryStack.data(), nStack - nShort)), Causes{"1014"});
        EXPECT_EQ(aryStack, Tiles(2, kUnwritten));
        std::vector<void*> arySpare(2, kUnwritten);
        EXPECT_EQ(TakeCauses(Mgr().GetFreeMem(arySpare.data(), nSpare - nShort)), Causes{"1014"});
        EXPECT_EQ(arySpare, std::vector<void*>(2, kUnwritten));
    }
}

} // namespace
