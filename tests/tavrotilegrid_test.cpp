// Tile grids over rectangles of an image: which tiles they cover, how far
// the rectangle falls short of their outer edges, and the used rectangles.
#include "store/tavroimage.h"
#include "store/tavrotilegrid.h"
#include "support/imageaccess.h"
#include "support/probes.h"
#include "support/ignoreerror.h"

#include <gtest/gtest.h>

#include <vector>

using TavroTest::CImagePtr;
using TavroTest::IgnoreError;
using TavroTest::CImageStore;
using TavroTest::TakeCodes;

namespace {

// 1000 x 600 pixels in 256-pixel tiles: 4 x 3 tiles, the last column 232
// wide, the last row 88 high.
class TileGrid : public ::testing::Test {
protected:
    CImageStore m_Store;
    // Declared after the store that makes it, so it is built second and destroyed first.
    CImagePtr m_pImage = m_Store.NewImage(1000, 600, kTavColorType_8x1_0100);
};

struct GridCase {
    const char* pszName;
    TavroRect r;
    int32_t nCols, nRows;
    // Distances from the outer edges of the covered tiles to the request, never negative. For
    // (300, 10, 700, 270) the tiles span (256, 0, 768, 512), which gives 300 - 256 = 44, 768 - 700
    // = 68, 10 - 0 = 10 and 512 - 270 = 242.
    int32_t nLeft, nRight, nTop, nBottom;
    TavroRect rFirstTile; // tile rectangle at grid (0, 0)
    TavroRect rLastUsed;  // used rectangle at the last grid position
};

TEST_F(TileGrid, InsetsAndUsedRectanglesOnAThousandBySixHundredImage) {
    // Right and bottom are exclusive: a request ending at 768 has its last pixel in column 767 /
    // 256 = 2 and does not touch column 3. At the image's border the insets count from the cut
    // edge, so a request up to 1000 has a right inset of 0, not 1024 - 1000 = 24.
    const GridCase cases[] = {
        {"inside four tiles", TavroRect(300, 10, 700, 270), 2, 2, 44, 68, 10, 242, TavroRect(256, 0, 512, 256),
         TavroRect(512, 256, 700, 270)},
        {"inside one tile", TavroRect(10, 20, 30, 40), 1, 1, 10, 226, 20, 216, TavroRect(0, 0, 256, 256),
         TavroRect(10, 20, 30, 40)},
        {"on tile edges", TavroRect(256, 0, 768, 512), 2, 2, 0, 0, 0, 0, TavroRect(256, 0, 512, 256),
         TavroRect(512, 256, 768, 512)},
        {"to the image edge", TavroRect(800, 300, 1000, 600), 1, 2, 32, 0, 44, 0, TavroRect(768, 256, 1000, 512),
         TavroRect(800, 512, 1000, 600)},
        {"short of the cut edge", TavroRect(0, 520, 990, 590), 4, 1, 0, 10, 8, 10, TavroRect(0, 512, 256, 600),
         TavroRect(768, 520, 990, 590)},
        {"whole image", TavroRect(0, 0, 1000, 600), 4, 3, 0, 0, 0, 0, TavroRect(0, 0, 256, 256),
         TavroRect(768, 512, 1000, 600)},
    };
    for (const GridCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        ITavroTileGrid* pGrid = nullptr;
        ASSERT_EQ(m_pImage->GetTileGrid(&pGrid, c.r), nullptr);
        ASSERT_NE(pGrid, nullptr);
        EXPECT_EQ(pGrid->GetCols(), c.nCols);
        EXPECT_EQ(pGrid->GetRows(), c.nRows);
        EXPECT_EQ(pGrid->GetLeftInset(), c.nLeft);
        EXPECT_EQ(pGrid->GetRightInset(), c.nRight);
        EXPECT_EQ(pGrid->GetTopInset(), c.nTop);
        EXPECT_EQ(pGrid->GetBottomInset(), c.nBottom);
        TavroRect rTile(0, 0, 0, 0);
        TavroRect rUsed(0, 0, 0, 0);
        EXPECT_EQ(pGrid->GetTileRect(&rTile, 0, 0), nullptr);
        EXPECT_EQ(rTile, c.rFirstTile);
        // Positions count from the grid's own first tile, not the image's. The used rectangle is
        // the part of the tile inside the request, while GetTileRect gives the whole tile.
        EXPECT_EQ(pGrid->GetUsedRect(&rUsed, c.nCols - 1, c.nRows - 1), nullptr);
        EXPECT_EQ(rUsed, c.rLastUsed);

        // The used rectangles tile the request exactly.
        int64_t nArea = 0;
        // With each piece inside the request, a gap or an overlap alone would change the sum. In
        // the first case (212 + 188) * (246 + 14) = 104000 = 400 * 260.
        for (int32_t y = 0; y < c.nRows; ++y) {
            for (int32_t x = 0; x < c.nCols; ++x) {
                ASSERT_EQ(pGrid->GetUsedRect(&rUsed, x, y), nullptr);
                EXPECT_GE(rUsed.left, c.r.left);
                EXPECT_LE(rUsed.right, c.r.right);
                EXPECT_GE(rUsed.top, c.r.top);
                EXPECT_LE(rUsed.bottom, c.r.bottom);
                nArea += int64_t{rUsed.right - rUsed.left} * (rUsed.bottom - rUsed.top);
            }
        }
        EXPECT_EQ(nArea, int64_t{c.r.right - c.r.left} * (c.r.bottom - c.r.top));
        pGrid->Release();
    }
}

TEST_F(TileGrid, EmptyRectanglesAndBareImagesGiveNoGrid) {
    // No width, no height, left and right swapped, top and bottom swapped.
    const TavroRect aryEmpty[] = {TavroRect(10, 10, 10, 50), TavroRect(10, 10, 50, 10), TavroRect(50, 10, 10, 50),
                                  TavroRect(10, 50, 50, 10)};
    for (const TavroRect& r : aryEmpty) {
        // A non-null marker that is never followed: it proves that the call itself writes the
        // null. An empty request is no error, so callers have to test the pointer as well as the
        // result.
        ITavroTileGrid* pGrid = reinterpret_cast<ITavroTileGrid*>(&m_Store);
        EXPECT_EQ(m_pImage->GetTileGrid(&pGrid, r), nullptr);
        EXPECT_EQ(pGrid, nullptr);
    }
    // No colour type: no tile side, no grid.
    CImagePtr pBare = m_Store.NewImage();
    ASSERT_EQ(pBare->SetSize(100, 100), nullptr);
    ITavroTileGrid* pGrid = reinterpret_cast<ITavroTileGrid*>(&m_Store);
    EXPECT_EQ(pBare->GetTileGrid(&pGrid, TavroRect(0, 0, 100, 100)), nullptr);
    EXPECT_EQ(pGrid, nullptr);
}

TEST_F(TileGrid, GridTilesAreTheImagesTiles) {
    ITavroTileGrid* pGrid = nullptr;
    // The request starts in the image's column 300 / 256 = 1 and row 1, so grid position (1, 0) is
    // the image's tile (2, 1).
    ASSERT_EQ(m_pImage->GetTileGrid(&pGrid, TavroRect(300, 300, 700, 400)), nullptr);
    bool fExists = true;
    // Asking whether a tile exists does not create it; GetTile below does.
    EXPECT_EQ(pGrid->TileExists(&fExists, 1, 0), nullptr);
    EXPECT_FALSE(fExists);
    ITavroTile* pTile = nullptr;
    ASSERT_EQ(pGrid->GetTile(&pTile, 1, 0), nullptr);
    ITavroTile* pSame = nullptr;
    ASSERT_EQ(m_pImage->GetTile(&pSame, 2, 1), nullptr);
    EXPECT_EQ(pTile, pSame);
    EXPECT_EQ(pGrid->TileExists(&fExists, 1, 0), nullptr);
    EXPECT_TRUE(fExists);
    pGrid->Release();
}

TEST_F(TileGrid, PositionsOutsideTheGridAreRefused) {
    ITavroTileGrid* pGrid = nullptr;
    ASSERT_EQ(m_pImage->GetTileGrid(&pGrid, TavroRect(300, 10, 700, 270)), nullptr);
    TavroRect r(0, 0, 0, 0);
    ITavroTile* pTile = nullptr;
    bool fExists = false;
    void* pData = nullptr;
    // The grid is 2 x 2, so each point is one step outside in just one direction.
    const TavroPoint aryOutside[] = {TavroPoint(2, 0), TavroPoint(0, 2), TavroPoint(-1, 0), TavroPoint(0, -1)};
    for (const TavroPoint& pt : aryOutside) {
        SCOPED_TRACE(testing::Message() << pt.x << "," << pt.y);
#ifdef NDEBUG
        EXPECT_EQ(TakeCodes(pGrid->GetTileRect(&r, pt.x, pt.y)), (std::vector<int32_t>{kTavResult_InvalidArgument}));
        // Only the last code is compared here, as the error may carry more than one; GetTileRect
        // above must give exactly one.
        EXPECT_EQ(TakeCodes(pGrid->GetUsedRect(&r, pt.x, pt.y)).back(), kTavResult_InvalidArgument);
        EXPECT_EQ(TakeCodes(pGrid->GetTile(&pTile, pt.x, pt.y)).back(), kTavResult_InvalidArgument);
        EXPECT_EQ(TakeCodes(pGrid->TileExists(&fExists, pt.x, pt.y)).back(), kTavResult_InvalidArgument);
        EXPECT_EQ(TakeCodes(m_pImage->LockTileData(&pData, &r, &r, nullptr, *pGrid, pt.x, pt.y, nullptr)).back(),
                  kTavResult_InvalidArgument);
        EXPECT_EQ(TakeCodes(m_pImage->UnlockTileData(*pGrid, pt.x, pt.y)).back(), kTavResult_InvalidArgument);
#else
        // Without NDEBUG a bad position ends the process. The death test runs the call in a child
        // process, so the grid stays usable for the next point.
        EXPECT_DEATH(pGrid->GetTileRect(&r, pt.x, pt.y), "");
        EXPECT_DEATH(pGrid->GetTile(&pTile, pt.x, pt.y), "");
        EXPECT_DEATH(pGrid->TileExists(&fExists, pt.x, pt.y), "");
        EXPECT_DEATH(IgnoreError(m_pImage->LockTileData(&pData, &r, &r, nullptr, *pGrid, pt.x, pt.y, nullptr)), "");
#endif
    }
    // A grid of another image is not this image's.
    CImagePtr pOther = m_Store.NewImage(1000, 600, kTavColorType_8x1_0100);
#ifdef NDEBUG
    // Position (0, 0) is inside the grid and both images have the same size and colour type, so
    // only the grid's owner can be the reason for the refusal.
    EXPECT_EQ(TakeCodes(pOther->LockTileData(&pData, &r, &r, nullptr, *pGrid, 0, 0, nullptr)).back(),
              kTavResult_InvalidArgument);
#else
    EXPECT_DEATH(IgnoreError(pOther->LockTileData(&pData, &r, &r, nullptr, *pGrid, 0, 0, nullptr)), "m_pImage == this");
#endif
    pGrid->Release();
    // 4 x 3 tiles make 12 entries; the refused lock must not have created a tile in any of them.
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(CTavroImageTestAccess::Entry(*pOther, i), nullptr);
}

} // namespace
