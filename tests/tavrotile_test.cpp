// Tiles and tile identities: ordering, the invalid-area algebra, the states
// a tile reports, and the tile-information pointer.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "store/tavrotileid.h"
#include "support/storeaccess.h"
#include "support/storefixture.h"

// Found by the test framework through the argument's namespace.
void PrintTo(const TavroRect& r, std::ostream* pOut);
void PrintTo(const TavroRect& r, std::ostream* pOut) {
    *pOut << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

using TavroTest::CTestStore;
using A = CTavroStoreTestAccess;

// Identities compare image addresses; they are never followed.
ITavroImage* FakeImage(uintptr_t n) { return reinterpret_cast<ITavroImage*>(n); }

TEST(TileIDTest, DefaultIdentity) {
    const CTavroTileID id;
    EXPECT_EQ(id.GetImageID(), 0);
    EXPECT_EQ(id.GetTileNumber(), 0);
}

TEST(TileIDTest, OrdersByUnsignedImageAddressThenNumber) {
    // Only the top bit is set, so as a signed ID this is below 0x1000. The case against 0x1000
    // expects it above, which a signed comparison of the addresses would fail.
    const uintptr_t nHigh = uintptr_t{1} << (sizeof(uintptr_t) * 8 - 1); // negative as a signed ID
    // The image decides first, and the number only between tiles of one image: 0x1000#9 comes
    // before 0x2000#1. Numbers compare as signed, so -1 comes before 1.
    const struct {
        uintptr_t nImageA;
        int32_t nTileA;
        uintptr_t nImageB;
        int32_t nTileB;
        int nOrder; // -1: a < b, 0: equal, 1: a > b
    } aryCases[] = {
        {0x1000, 1, 0x1000, 2, -1}, {0x1000, 7, 0x1000, 7, 0},  {0x1000, 9, 0x2000, 1, -1},
        {0x2000, 1, 0x1000, 9, 1},  {nHigh, 1, 0x1000, 5, 1},    {0x1000, -1, 0x1000, 1, -1},
        {0, 0, 0x1000, 1, -1},
    };
    for (const auto& c : aryCases) {
        SCOPED_TRACE(std::to_string(c.nImageA) + "#" + std::to_string(c.nTileA) + " vs " +
                     std::to_string(c.nImageB) + "#" + std::to_string(c.nTileB));
        const CTavroTileID a(FakeImage(c.nImageA), c.nTileA);
        const CTavroTileID b(FakeImage(c.nImageB), c.nTileB);
        const ITavroTileID& ia = a;
        EXPECT_EQ(ia < b, c.nOrder < 0);
        EXPECT_EQ(ia > b, c.nOrder > 0);
        EXPECT_EQ(ia == b, c.nOrder == 0);
        EXPECT_EQ(ia != b, c.nOrder != 0);
    }
}

TEST(TileIDTest, CloneAndAssignment) {
    const CTavroTileID a(FakeImage(0x3000), 4);
    ITavroTileID* pCopy = nullptr;
    ASSERT_EQ(a.Clone(&pCopy), nullptr);
    ASSERT_NE(pCopy, nullptr);
    EXPECT_TRUE(*pCopy == a);
    EXPECT_EQ(pCopy->GetImageID(), a.GetImageID());

    // Through the interface both fields are copied; the interface's own
    // assignment copies nothing.
    CTavroTileID b;
    static_cast<ITavroTileID&>(b) = *pCopy;
    EXPECT_TRUE(static_cast<const ITavroTileID&>(b) == a);
    CTavroTileID c;
    // The qualified name switches off virtual dispatch, so the interface's own operator runs and c
    // keeps the number 0 of a default identity.
    static_cast<ITavroTileID&>(c).ITavroTileID::operator=(a);
    EXPECT_EQ(c.GetTileNumber(), 0);
    CTavroTileID d;
    d = a;
    EXPECT_TRUE(static_cast<const ITavroTileID&>(d) == a);
    pCopy->Release();
}

// 4096-byte blocks: 64-pixel tiles of 8-bit grey; a 100 x 100 image has
// 2 x 2 tiles, the last ones cut at 100.
class TileTest : public ::testing::Test {
protected:
    TileTest() : m_Store(1, 4096), m_pImage(m_Store.NewImage(100, 100)) {}

    CTavroTile* Tile(int32_t x, int32_t y) { return m_Store.Tile(m_pImage, x, y); }

    CTestStore m_Store;
    CTavroImage* m_pImage;
};

TEST_F(TileTest, FreshTile) {
    CTavroTile* pTile = Tile(1, 1);
    // A tile is empty while it has neither a memory block nor a page-file slot; either one ends
    // that state.
    EXPECT_TRUE(pTile->IsEmpty());
    EXPECT_FALSE(pTile->InMemory());
    EXPECT_FALSE(pTile->IsOnDisk());
    EXPECT_FALSE(pTile->IsLocked());
    EXPECT_FALSE(pTile->IsModified());
    EXPECT_EQ(pTile->GetImage(), static_cast<ITavroImage*>(m_pImage));
    // The ID is the address of the ITavroImage part as an integer. The cast comes first because a
    // base class may lie at another address than the whole object.
    EXPECT_EQ(pTile->GetID().GetImageID(), reinterpret_cast<intptr_t>(static_cast<ITavroImage*>(m_pImage)));
    EXPECT_EQ(pTile->GetID().GetTileNumber(), 4);
    // The stride is that of a full tile, although this one shows only 100 - 64 = 36 pixels per
    // row.
    EXPECT_EQ(pTile->GetRowBytes(), 64);
    TavroRect r{};
    pTile->GetRect(&r);
    EXPECT_EQ(r, (TavroRect{64, 64, 100, 100}));
    TavroRect rInvalid{};
    EXPECT_TRUE(pTile->GetInvalidRect(&rInvalid));
    EXPECT_EQ(rInvalid, r);
    pTile->SetModified(true);
    EXPECT_TRUE(pTile->IsModified());
}

TEST_F(TileTest, StatesFollowMemoryAndDisk) {
    CTavroTile* pTile = Tile(0, 0);
    void* pMem = nullptr;
    ASSERT_EQ(pTile->Lock(&pMem, nullptr), nullptr);
    EXPECT_TRUE(pTile->IsLocked());
    EXPECT_TRUE(pTile->InMemory());
    EXPECT_FALSE(pTile->IsEmpty());
    ASSERT_EQ(pTile->Unlock(), nullptr);
    int32_t nDump = 1;
    // nDump goes in as the number of blocks to free and comes back as the number freed. The tile
    // was never marked modified, but it has no copy on disk yet, so it is written and not just
    // dropped.
    ASSERT_EQ(m_Store.Mgr().DumpMemory(&nDump), nullptr); // written out
    EXPECT_FALSE(pTile->InMemory());
    EXPECT_TRUE(pTile->IsOnDisk());
    EXPECT_FALSE(pTile->IsEmpty());
}

TEST_F(TileTest, DiscardModesOfTheImage) {
    for (int32_t nMode : {0, 1, 2}) {
        CTavroImage* pImage = m_Store.NewImage(10, 10, nMode);
        CTavroTile* pTile = m_Store.Tile(pImage, 0, 0);
        EXPECT_EQ(pTile->GetDiscardMode(), nMode);
        EXPECT_EQ(pTile->IsDiscardable(), nMode != 0);
        // Modes 1 and 2 let a tile be dropped unwritten when its block is needed; mode 2 also puts
        // it ahead of older tiles as the victim.
        EXPECT_EQ(pTile->IsDiscardFirst(), nMode == 2);
    }
}

// Each case starts from an area of none (or the whole tile), adds the
// rectangles in turn, and reads the area of tile (0, 0), {0, 0, 64, 64},
// or of the cut tile (1, 1), {64, 64, 100, 100}.
TEST_F(TileTest, InvalidAreaAlgebra) {
    // An added rectangle is cut to the tile edge by edge, then joined by the smaller left and top
    // and the larger right and bottom. {100, 100, 200, 200} cut to {0, 0, 64, 64} becomes {100,
    // 100, 64, 64}; its right is below its left, so the result is false. Joined to {10, 10, 20,
    // 20} it gives min(10, 100) = 10 and max(20, 64) = 64. After a clear, the first rectangle
    // replaces the area and is not joined to {0, 0, 0, 0}.
    const struct {
        const char* pszName;
        bool bEdgeTile;
        bool bCleared;
        std::vector<TavroRect> aryAdded;
        TavroRect rExpected;
        bool bExpected;
    } aryCases[] = {
        {"whole stays whole", false, false, {{10, 10, 20, 20}}, {0, 0, 64, 64}, true},
        {"cleared", false, true, {}, {0, 0, 0, 0}, false},
        {"one rectangle", false, true, {{10, 10, 20, 20}}, {10, 10, 20, 20}, true},
        {"clipped to the tile", false, true, {{-5, -5, 10, 10}}, {0, 0, 10, 10}, true},
        {"the whole tile as a rectangle", false, true, {{0, 0, 64, 64}}, {0, 0, 64, 64}, true},
        {"outside the tile: empty", false, true, {{100, 100, 200, 200}}, {100, 100, 64, 64}, false},
        {"bounding box", false, true, {{10, 10, 20, 20}, {30, 5, 40, 15}}, {10, 5, 40, 20}, true},
        {"grows to the whole tile", false, true, {{10, 10, 20, 20}, {-1, -1, 65, 65}, {1, 1, 2, 2}}, {0, 0, 64, 64},
         true},
        {"outside widens by its clipped edges", false, true, {{10, 10, 20, 20}, {100, 100, 200, 200}},
         {10, 10, 64, 64}, true},
        {"cut at the image's edge", true, true, {{90, 90, 200, 200}}, {90, 90, 100, 100}, true},
    };
    for (const auto& c : aryCases) {
        SCOPED_TRACE(c.pszName);
        CTavroTile* pTile = c.bEdgeTile ? Tile(1, 1) : Tile(0, 0);
        // The cases share two tiles, so each one first wipes the area the case before it left.
        pTile->InvalidateAll();
        if (c.bCleared)
            pTile->ClearInvalid();
        for (const TavroRect& r : c.aryAdded)
            pTile->AddInvalidRect(r);
        // The marker values show that the rectangle is written even when the result is false: a
        // cleared tile must give zeros, not -7.
        TavroRect rArea{-7, -7, -7, -7};
        EXPECT_EQ(pTile->GetInvalidRect(&rArea), c.bExpected);
        EXPECT_EQ(rArea, c.rExpected);
    }
}

TEST_F(TileTest, TileInformationAtTheEndOfTheBlock) {
    for (int32_t nColorSpace : {kTavColorType_8x1_0100, kTavColorType_8x3_0206}) {
        SCOPED_TRACE(nColorSpace);
        ASSERT_EQ(m_pImage->SetColorSpace(nColorSpace), nullptr);
        CTavroTile* pTile = Tile(0, 0);
        void* pMem = nullptr;
        ASSERT_EQ(pTile->Lock(&pMem, nullptr), nullptr);
        void* pInfo = nullptr;
        ASSERT_EQ(pTile->Lock(&pMem, &pInfo), nullptr);
        // The information takes the last 40 bytes of the block, from offset 4056, whichever of the
        // two colour types is set.
        EXPECT_EQ(pInfo, static_cast<char*>(pMem) + 4096 - 40);
        ASSERT_EQ(pTile->Unlock(), nullptr);
        // The second lock was nested in the first, so the count is 2 and takes two unlocks.
        ASSERT_EQ(pTile->Unlock(), nullptr);
    }
}

// A failed lock writes no information pointer.
TEST_F(TileTest, FailedLockLeavesTheInformationPointer) {
    CTavroTile* pTile = Tile(0, 0);
    // The callback for this event comes after the tile got its memory, so the failing lock has to
    // take its count back before it returns.
    m_Store.Status().FailOn(kTavStatus_TileLocked, 99);
    void* pMem = nullptr;
    void* pInfo = &pMem;
    EXPECT_EQ(TavroTest::TakeCauses(pTile->Lock(&pMem, &pInfo)), std::vector<std::string>{"99"});
    EXPECT_EQ(pInfo, &pMem);
    EXPECT_EQ(A::LockCount(pTile), 0);
}

} // namespace
