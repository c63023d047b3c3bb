// The block of an image's tiles that covers a rectangle, with how far the
// rectangle falls short of the block's outer tile edges. Immutable.
#ifndef TAVRO_STORE_TAVROTILEGRID_H
#define TAVRO_STORE_TAVROTILEGRID_H

#include <tavro.h>

#include <cstdint>

class CTavroImage;

class CTavroTileGrid final : public ITavroTileGrid {
public:
    CTavroTileGrid(CTavroImage* pImage, int32_t nCols, int32_t nRows, int32_t nLeftInset, int32_t nRightInset,
                   int32_t nTopInset, int32_t nBottomInset, int32_t nFirstCol, int32_t nFirstRow);
    ~CTavroTileGrid() override;
    CTavroTileGrid(const CTavroTileGrid&) = delete;
    CTavroTileGrid& operator=(const CTavroTileGrid&) = delete;

    void Release() override;
    ITavroError* TileExists(bool* pfExists, int32_t nGridX, int32_t nGridY) const override;
    ITavroError* GetTile(ITavroTile** ppTile, int32_t nGridX, int32_t nGridY) const override;
    ITavroError* GetTileRect(TavroRect* pRect, int32_t nGridX, int32_t nGridY) const override;
    ITavroError* GetUsedRect(TavroRect* pRect, int32_t nGridX, int32_t nGridY) const override;
    int32_t GetCols() const override { return m_nCols; }
    int32_t GetRows() const override { return m_nRows; }
    int32_t GetLeftInset() const override { return m_nLeftInset; }
    int32_t GetRightInset() const override { return m_nRightInset; }
    int32_t GetTopInset() const override { return m_nTopInset; }
    int32_t GetBottomInset() const override { return m_nBottomInset; }

    // A tile rectangle at a grid position cut by the grid's insets on its
    // outer edges: the used rectangle, from the getters of any grid.
    static void CutToUsed(const ITavroTileGrid& grid, int32_t nGridX, int32_t nGridY, TavroRect* pRect);

    const CTavroImage* GetImage() const { return m_pImage; }
    int32_t GetFirstCol() const { return m_nFirstCol; }
    int32_t GetFirstRow() const { return m_nFirstRow; }
    bool Contains(int32_t nGridX, int32_t nGridY) const {
        return nGridX >= 0 && nGridY >= 0 && nGridX < m_nCols && nGridY < m_nRows;
    }

private:
    CTavroImage* const m_pImage;
    const int32_t m_nCols;
    const int32_t m_nRows;
    const int32_t m_nLeftInset;
    const int32_t m_nRightInset;
    const int32_t m_nTopInset;
    const int32_t m_nBottomInset;
    const int32_t m_nFirstCol;
    const int32_t m_nFirstRow;
};

#endif
