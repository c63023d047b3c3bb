// Images while memory runs out: the image, its registration, a tile, a grid
// and a growing tile array are each made to fail, and every failure must
// read as 1005 with nothing half made.
#include "store/tavroimage.h"
#include "store/tavromgr.h"
#include "support/imageaccess.h"
#include "support/probes.h"
#include "support/refusingnew.h"

#include <gtest/gtest.h>


using TavroTest::CImagePtr;
using TavroTest::CImageStore;
using TavroTest::CRefuseAllocations;
using TavroTest::TakeRootCode;

namespace {

TEST(ImageAlloc, EveryAllocationOfCreateImageFailsCleanly) {
    CImageStore store;
    long nRefusals = 0;
    for (long nPassing = 0;; ++nPassing) {
        SCOPED_TRACE(nPassing);
        ITavroImage* pImage = reinterpret_cast<ITavroImage*>(&store);
        ITavroError* pError = nullptr;
        bool fRefused = false;
        {
            CRefuseAllocations refuse(nPassing, 1);
            pError = store.Manager().CreateImage(&pImage, 2);
            fRefused = CRefuseAllocations::Refused();
        }
        if (!fRefused) {
            ASSERT_EQ(pError, nullptr);
            pImage->Release();
            break;
        }
        EXPECT_EQ(TakeRootCode(pError), kTavResult_OutOfMemory);
        EXPECT_EQ(pImage, nullptr);
        ++nRefusals;
    }
    // The image itself and its registration at least.
    EXPECT_GE(nRefusals, 2);
    // No image was left registered, in discard-first mode or otherwise: a new
    // one is found by its ID and is the only one.
    CImagePtr pImage = store.NewImage();
    ITavroImage* pFound = nullptr;
    EXPECT_EQ(store.Manager().GetImageFromID(reinterpret_cast<intptr_t>(pImage.get()), &pFound), nullptr);
    EXPECT_EQ(pFound, pImage.get());
}

TEST(ImageAlloc, ATileArrayThatCannotGrowKeepsTheOldLayout) {
    TavroTest::CProbeLog log;
    TavroTest::CCurrentRegistry registry;
    TavroTest::CProbeDestination dst(log, "Dst");
    CImageStore store;
    CImagePtr pImage = store.NewImage(1000, 600, kTavColorType_8x1_0100);
    ITavroTile* pTile = nullptr;
    ASSERT_EQ(pImage->GetTile(&pTile, 3, 2), nullptr);
    pTile->ClearInvalid();
    ASSERT_EQ(TavroDataConnect(pImage.get(), &dst), nullptr);
    log.Take();

    ITavroError* pError = nullptr;
    {
        // The array of 40 x 24 entries is the only allocation this large.
        CRefuseAllocations refuse(0, 40 * 24 * sizeof(void*));
        pError = pImage->SetSize(10000, 6000);
    }
    EXPECT_EQ(TakeRootCode(pError), kTavResult_OutOfMemory);
    EXPECT_EQ(TavroTest::SizeOf(*pImage), TavroSize(1000, 600));
    EXPECT_EQ(pImage->TileCount(), 12);
    EXPECT_EQ(pImage->WidthInTiles(), 4);
    EXPECT_EQ(CTavroImageTestAccess::Entry(*pImage, 11), pTile);
    TavroRect r(0, 0, 0, 0);
    EXPECT_FALSE(pTile->GetInvalidRect(&r));
    EXPECT_TRUE(log.Take().empty());

    // A colour type that needs a larger array fails the same way.
    {
        CRefuseAllocations refuse(0, 8 * 5 * sizeof(void*));
        pError = pImage->SetColorSpace(kTavColorType_8x4_0202);
    }
    EXPECT_EQ(TakeRootCode(pError), kTavResult_OutOfMemory);
    int32_t nColorSpace = 0;
    EXPECT_EQ(pImage->GetColorSpace(&nColorSpace), nullptr);
    EXPECT_EQ(nColorSpace, kTavColorType_8x1_0100);
    EXPECT_EQ(pImage->TileCount(), 12);
    EXPECT_TRUE(log.Take().empty());
}

TEST(ImageAlloc, ATileOrAGridThatCannotBeMadeIsOutOfMemory) {
    CImageStore store;
    CImagePtr pImage = store.NewImage(1000, 600, kTavColorType_8x1_0100);
    ITavroTile* pTile = reinterpret_cast<ITavroTile*>(&store);
    ITavroTileGrid* pGrid = reinterpret_cast<ITavroTileGrid*>(&store);
    ITavroError* pTileError = nullptr;
    ITavroError* pGridError = nullptr;
    {
        CRefuseAllocations refuse(0, sizeof(void*));
        pTileError = pImage->GetTile(&pTile, 1, 1);
        pGridError = pImage->GetTileGrid(&pGrid, TavroRect(0, 0, 10, 10));
    }
    EXPECT_EQ(TakeRootCode(pTileError), kTavResult_OutOfMemory);
    EXPECT_EQ(TakeRootCode(pGridError), kTavResult_OutOfMemory);
    EXPECT_EQ(pTile, nullptr);
    EXPECT_EQ(pGrid, nullptr);
    EXPECT_EQ(CTavroImageTestAccess::Entry(*pImage, 5), nullptr);
    // Memory back: the tile is made.
    ASSERT_EQ(pImage->GetTile(&pTile, 1, 1), nullptr);
    EXPECT_EQ(CTavroImageTestAccess::Entry(*pImage, 5), pTile);
}

} // namespace
