/*
 * Serves an image from zero-filled tiles in memory and records how a caller walks through them. A
 * caller asks the source for a grid over a rectangle, locks each grid position to get a tile's
 * memory with its full and used rectangles, unlocks it, and finally releases the grid. The grid
 * holds only tile arithmetic and refers back to the source, so the source must outlive it.
 * Operations that can be made to fail pass through Enter, which logs them first. Lock and grid
 * counters live in the source, so they can still be read after a grid is gone.
 */
#include "support/fakesource.h"

#include <algorithm>
#include <cstdlib>

namespace TavroTest {

namespace {

// Rounds up for a non-negative n, so 10 pixels in tiles of 4 give 13 / 4 = 3 tiles. A divisor of
// zero or less gives 0.
int32_t CeilDiv(int32_t n, int32_t d) { return d > 0 ? (n + d - 1) / d : 0; }

} // namespace

// The grid over a rectangle, cut into tiles as an image cuts it: the
// tiles that the rectangle touches, each used where it overlaps the request.
class FakeTileGrid : public ITavroTileGrid {
public:
    // Right and bottom are exclusive, hence the - 1: with tiles of 4, a request from x = 3 to 8
    // covers columns 0 to (8 - 1) / 4 = 1, so two columns and not three. The counts read the first
    // column and row, so those members must stay declared before them.
    FakeTileGrid(const FakeSource& src, const TavroRect& r)
        : m_Src(src), m_Rect(r), m_nFirstCol(r.left / src.m_nTileSize), m_nFirstRow(r.top / src.m_nTileSize),
          m_nCols((r.right - 1) / src.m_nTileSize - m_nFirstCol + 1),
          m_nRows((r.bottom - 1) / src.m_nTileSize - m_nFirstRow + 1) {}

    void Release() override {
        // Counted before the delete, because m_Src is reached through this object.
        ++m_Src.m_nGridsReleased;
        delete this;
    }
    ITavroError* TileExists(bool* pfExists, int32_t, int32_t) const override {
        *pfExists = true;
        return nullptr;
    }
    ITavroError* GetTile(ITavroTile** ppTile, int32_t, int32_t) const override {
        *ppTile = nullptr;
        return nullptr;
    }
    ITavroError* GetTileRect(TavroRect* pRect, int32_t nGridX, int32_t nGridY) const override {
        *pRect = m_Src.TileRect(m_nFirstCol + nGridX, m_nFirstRow + nGridY);
        return nullptr;
    }
    // Intersects the tile with the request. For x = 3 to 8 and tiles of 4, position 0 yields 3 to
    // 4 and position 1 yields 4 to 8.
    ITavroError* GetUsedRect(TavroRect* pRect, int32_t nGridX, int32_t nGridY) const override {
        const TavroRect tile = m_Src.TileRect(m_nFirstCol + nGridX, m_nFirstRow + nGridY);
        *pRect = TavroRect(std::max(tile.left, m_Rect.left), std::max(tile.top, m_Rect.top),
                           std::min(tile.right, m_Rect.right), std::min(tile.bottom, m_Rect.bottom));
        return nullptr;
    }
    int32_t GetCols() const override { return m_nCols; }
    int32_t GetRows() const override { return m_nRows; }
    int32_t GetLeftInset() const override { return m_Rect.left - m_nFirstCol * m_Src.m_nTileSize; }
    // Measured from the tile's clipped edge, not from the full tile size. In an image 10 wide with
    // tiles of 4, a request ending at 9 has an inset of 10 - 9 = 1, since the last tile ends at 10
    // and not 12.
    int32_t GetRightInset() const override {
        return m_Src.TileRect(m_nFirstCol + m_nCols - 1, m_nFirstRow).right - m_Rect.right;
    }
    int32_t GetTopInset() const override { return m_Rect.top - m_nFirstRow * m_Src.m_nTileSize; }
    int32_t GetBottomInset() const override {
        return m_Src.TileRect(m_nFirstCol, m_nFirstRow + m_nRows - 1).bottom - m_Rect.bottom;
    }

    int32_t FirstCol() const { return m_nFirstCol; }
    int32_t FirstRow() const { return m_nFirstRow; }

private:
    // Private, so that outside code has to end a grid through Release and the release count stays
    // true.
    ~FakeTileGrid() override = default;

    const FakeSource& m_Src;
    TavroRect m_Rect;
    int32_t m_nFirstCol;
    int32_t m_nFirstRow;
    int32_t m_nCols;
    int32_t m_nRows;
};

// The row size rounds bits up to whole 32-bit words: 10 pixels of 24 bits are 240 bits, (240 + 31)
// / 32 = 8 words, 32 bytes.
FakeSource::FakeSource(int32_t nWidth, int32_t nHeight, int32_t nColorSpace, int32_t nTileSize)
    : m_nWidth(nWidth), m_nHeight(nHeight), m_nColorSpace(nColorSpace), m_nTileSize(nTileSize),
      m_nRowBytes((nTileSize * GetBitsPerPixel(nColorSpace) + 31) / 32 * 4),
      m_nWidthTiles(CeilDiv(nWidth, nTileSize)) {
    const int32_t nTiles = m_nWidthTiles * CeilDiv(nHeight, nTileSize);
    // Tiles at the right and bottom edges get full-size memory too; only their rectangles are
    // clipped.
    m_Tiles.assign(static_cast<size_t>(nTiles), std::vector<uint8_t>(static_cast<size_t>(nTileSize * m_nRowBytes)));
}

FakeSource::~FakeSource() = default;

// The bounds check covers the combined index only, so nCol must itself stay below the number of
// tiles per row.
uint8_t* FakeSource::TileData(int32_t nCol, int32_t nRow) {
    return m_Tiles.at(static_cast<size_t>(nCol + nRow * m_nWidthTiles)).data();
}

// With tiles of 4 and 24-bit pixels a row takes 12 bytes, so pixel (5, 2) lies in tile (1, 0) at
// byte 2 * 12 + 1 * 3 = 27.
uint8_t* FakeSource::PixelAt(int32_t x, int32_t y) {
    const int32_t nBytesPerPixel = GetBitsPerPixel(m_nColorSpace) / 8;
    return TileData(x / m_nTileSize, y / m_nTileSize) + (y % m_nTileSize) * m_nRowBytes +
           (x % m_nTileSize) * nBytesPerPixel;
}

std::vector<FakeSource::Call> FakeSource::TileCalls() const {
    std::vector<Call> calls;
    for (const Call& c : m_Calls)
        if (c.op == Op::LockTileData || c.op == Op::UnlockTileData || c.op == Op::LockTile || c.op == Op::UnlockTile)
            calls.push_back(c);
    return calls;
}

// The call is logged before the failures are searched, so a failed call appears in the log as
// well. A failure with a negative x matches every position, and entries are never removed, so a
// matching operation fails each time it is repeated.
ITavroError* FakeSource::Enter(Op op, int32_t x, int32_t y) const {
    m_Calls.push_back(Call{op, x, y});
    for (const Call& f : m_Failures)
        if (f.op == op && (f.x < 0 || (f.x == x && f.y == y)))
            return ITavroError::Add(nullptr, __FILE__, __LINE__, kTavErrorKind_Result, kFailureCode);
    return nullptr;
}

// Clips to the image: at width 10 with tiles of 4, column 2 spans 8 to 10.
TavroRect FakeSource::TileRect(int32_t nCol, int32_t nRow) const {
    const int32_t nLeft = nCol * m_nTileSize;
    const int32_t nTop = nRow * m_nTileSize;
    return TavroRect(nLeft, nTop, std::min(nLeft + m_nTileSize, m_nWidth), std::min(nTop + m_nTileSize, m_nHeight));
}

ITavroError* FakeSource::GetWidth(int32_t* pnWidth) const {
    if (ITavroError* pError = Enter(Op::Width))
        return pError;
    *pnWidth = m_nWidth;
    return nullptr;
}

ITavroError* FakeSource::GetHeight(int32_t* pnHeight) const {
    if (ITavroError* pError = Enter(Op::Height))
        return pError;
    *pnHeight = m_nHeight;
    return nullptr;
}

ITavroError* FakeSource::GetColorSpace(int32_t* pnColorSpace) const {
    if (ITavroError* pError = Enter(Op::ColorSpace))
        return pError;
    *pnColorSpace = m_nColorSpace;
    return nullptr;
}

// Resolution, flip and rotation bypass Enter, so they are neither logged nor able to fail.
ITavroError* FakeSource::GetResolution(double* plfResolution) {
    *plfResolution = 0;
    return nullptr;
}

ITavroError* FakeSource::GetFlip(bool* pfFlip) const {
    *pfFlip = m_fFlip;
    return nullptr;
}

ITavroError* FakeSource::GetRotation(double* plfRotation) const {
    *plfRotation = m_lfRotation;
    return nullptr;
}

ITavroError* FakeSource::GetTileSize(int32_t* pnTileSize) const {
    if (ITavroError* pError = Enter(Op::TileSize))
        return pError;
    *pnTileSize = m_nTileSize;
    return nullptr;
}

ITavroError* FakeSource::TileExists(bool* pfExists, const ITavroTileID&) {
    *pfExists = true;
    return nullptr;
}

ITavroError* FakeSource::TileExists(bool* pfExists, int32_t, int32_t) {
    *pfExists = true;
    return nullptr;
}

ITavroError* FakeSource::GetTile(ITavroTile** ppTile, const ITavroTileID&) {
    *ppTile = nullptr;
    return nullptr;
}

ITavroError* FakeSource::GetTile(ITavroTile** ppTile, int32_t, int32_t) {
    *ppTile = nullptr;
    return nullptr;
}

ITavroError* FakeSource::LockTileData(void** ppData, TavroRect* prTile, TavroRect* prUsed, int32_t* pnRowBytes,
                                      const ITavroTileGrid& tileGrid, int32_t nGridX, int32_t nGridY,
                                      void** ppTileInfo) const {
    // A forced failure returns before any output is written or the lock is counted, so a failed
    // lock must not be paired with an unlock.
    if (ITavroError* pError = Enter(Op::LockTileData, nGridX, nGridY))
        return pError;
    // Grid positions are relative to the grid's first tile, which only FakeTileGrid can tell; a
    // grid of another class makes this cast throw std::bad_cast.
    const auto& grid = dynamic_cast<const FakeTileGrid&>(tileGrid);
    const int32_t nCol = grid.FirstCol() + nGridX;
    const int32_t nRow = grid.FirstRow() + nGridY;
    *ppData = m_Tiles.at(static_cast<size_t>(nCol + nRow * m_nWidthTiles)).data();
    grid.GetTileRect(prTile, nGridX, nGridY);
    grid.GetUsedRect(prUsed, nGridX, nGridY);
    if (m_AdjustUsed)
        m_AdjustUsed(*prUsed);
    *pnRowBytes = m_nRowBytes;
    if (ppTileInfo)
        *ppTileInfo = nullptr;
    // The count rises first, so the peak includes this lock.
    m_nMostLocked = std::max(m_nMostLocked, ++m_nLocked);
    return nullptr;
}

// Succeeds with null data and leaves both the log and the lock count alone.
ITavroError* FakeSource::LockTile(void** ppData, const ITavroTileID&, void**) {
    *ppData = nullptr;
    return nullptr;
}

ITavroError* FakeSource::LockTile(void** ppData, int32_t x, int32_t y, void** ppTileInfo) const {
    if (ITavroError* pError = Enter(Op::LockTile, x, y))
        return pError;
    *ppData = m_Tiles.at(static_cast<size_t>(x + y * m_nWidthTiles)).data();
    if (ppTileInfo)
        *ppTileInfo = nullptr;
    m_nMostLocked = std::max(m_nMostLocked, ++m_nLocked);
    return nullptr;
}

ITavroError* FakeSource::UnlockTileData(const ITavroTileGrid&, int32_t nGridX, int32_t nGridY) const {
    // The unlock takes effect even when it reports an error, as a tile whose
    // status callback fails does.
    --m_nLocked;
    return Enter(Op::UnlockTileData, nGridX, nGridY);
}

// Nothing checks for a matching lock, so one unlock too many shows up as a negative number of
// outstanding locks.
ITavroError* FakeSource::UnlockTile(int32_t x, int32_t y) const {
    --m_nLocked;
    return Enter(Op::UnlockTile, x, y);
}

ITavroError* FakeSource::GetTileGrid(ITavroTileGrid** ppTileGrid, const TavroRect& r) const {
    if (ITavroError* pError = Enter(Op::TileGrid))
        return pError;
    // Having no grid is reported as success with a null pointer, and is not counted, so grids
    // handed out and grids released can be compared directly.
    if (m_fNoGrid) {
        *ppTileGrid = nullptr;
        return nullptr;
    }
    *ppTileGrid = new FakeTileGrid(*this, r);
    ++m_nGrids;
    return nullptr;
}

} // namespace TavroTest
