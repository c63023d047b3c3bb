// The grid of an image's tiles over a rectangle. It asks its image for the
// tiles and their rectangles and cuts the outer ones to the rectangle.
#include "store/tavrotilegrid.h"

#include "core/tavroraise.h"
#include "store/tavroimage.h"

namespace {

// A grid position outside the grid names a tile the grid does not cover.
bool RequirePosition(const CTavroTileGrid& grid, int32_t nGridX, int32_t nGridY) {
    // The checks stop at the first that fails, so one bad position gives one failed requirement.
    // The test has to come before the grid's first column is added: with m_nFirstCol 3, position
    // -1 would otherwise turn into image column 2, a tile the image may well have.
    return TAVRO_REQUIRE(nGridX >= 0) && TAVRO_REQUIRE(nGridY >= 0) &&
           TAVRO_REQUIRE_TEXT(nGridX < grid.GetCols(), "nGridX < m_nCols") &&
           TAVRO_REQUIRE_TEXT(nGridY < grid.GetRows(), "nGridY < m_nRows");
}

} // namespace

// The values are taken as given and never change. Grid positions count from 0 at the first column
// and row: with nFirstCol 3 and nCols 3 the grid covers image columns 3 to 5, and position 2 is
// column 5.
CTavroTileGrid::CTavroTileGrid(CTavroImage* pImage, int32_t nCols, int32_t nRows, int32_t nLeftInset,
                               int32_t nRightInset, int32_t nTopInset, int32_t nBottomInset, int32_t nFirstCol,
                               int32_t nFirstRow)
    : m_pImage(pImage), m_nCols(nCols), m_nRows(nRows), m_nLeftInset(nLeftInset), m_nRightInset(nRightInset),
      m_nTopInset(nTopInset), m_nBottomInset(nBottomInset), m_nFirstCol(nFirstCol), m_nFirstRow(nFirstRow) {}

CTavroTileGrid::~CTavroTileGrid() = default;

void CTavroTileGrid::Release() { delete this; }

// A position outside the grid leaves *pfExists unwritten, so the caller must look at the error
// first.
ITavroError* CTavroTileGrid::TileExists(bool* pfExists, int32_t nGridX, int32_t nGridY) const {
    if (!RequirePosition(*this, nGridX, nGridY))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE,
                m_pImage->TileExists(pfExists, nGridX + m_nFirstCol, nGridY + m_nFirstRow));
    return pError;
}

ITavroError* CTavroTileGrid::GetTile(ITavroTile** ppTile, int32_t nGridX, int32_t nGridY) const {
    if (!RequirePosition(*this, nGridX, nGridY))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE,
                m_pImage->GetTile(ppTile, nGridX + m_nFirstCol, nGridY + m_nFirstRow));
    return pError;
}

// The rectangle comes as the image gives it, with no inset taken off.
ITavroError* CTavroTileGrid::GetTileRect(TavroRect* pRect, int32_t nGridX, int32_t nGridY) const {
    if (!RequirePosition(*this, nGridX, nGridY))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE,
                m_pImage->GetTileRect(nGridX + m_nFirstCol, nGridY + m_nFirstRow, pRect));
    return pError;
}

ITavroError* CTavroTileGrid::GetUsedRect(TavroRect* pRect, int32_t nGridX, int32_t nGridY) const {
    ITavroError* pError = nullptr;
    // GetTileRect checks the position too. After an error pRect is not cut, since it may hold
    // nothing usable.
    if (TavroPassOn(&pError, TAVRO_HERE, GetTileRect(pRect, nGridX, nGridY)))
        return pError;
    CutToUsed(*this, nGridX, nGridY, pRect);
    return nullptr;
}

// pRect must hold the uncut rectangle of that same position, as the insets are subtracted from
// whatever it holds and a second call would cut again.
void CTavroTileGrid::CutToUsed(const ITavroTileGrid& grid, int32_t nGridX, int32_t nGridY, TavroRect* pRect) {
    // In a one-column or one-row grid both insets of that direction apply.
    if (nGridX == 0)
        pRect->left += grid.GetLeftInset();
    // With 3 columns and a right inset of 10, a tile from 512 to 768 at position 2 ends at 758,
    // while position 1 keeps its right edge.
    if (nGridX == grid.GetCols() - 1)
        pRect->right -= grid.GetRightInset();
    if (nGridY == 0)
        pRect->top += grid.GetTopInset();
    if (nGridY == grid.GetRows() - 1)
        pRect->bottom -= grid.GetBottomInset();
}
