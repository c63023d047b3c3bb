// A host data source for tests of the default data access: square tiles in
// plain memory laid out as tile memory is (rows padded to 4 bytes, narrow
// pixels packed from the top bit), a grid that cuts rectangles into tiles
// the way an image does, a log of every operation asked of it, and switches
// that make any of them fail.
#ifndef TAVRO_TESTS_SUPPORT_FAKESOURCE_H
#define TAVRO_TESTS_SUPPORT_FAKESOURCE_H

#include <tavro.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "support/silentsource.h"

namespace TavroTest {

class FakeSource : public CSilentSource {
public:
    enum class Op { Width, Height, ColorSpace, TileSize, TileGrid, LockTileData, UnlockTileData, LockTile, UnlockTile };

    // x and y are the grid position for the grid tile operations and the tile
    // column and row for LockTile and UnlockTile; -1 where none applies.
    struct Call {
        Op op;
        int32_t x = -1;
        int32_t y = -1;
        bool operator==(const Call& o) const { return op == o.op && x == o.x && y == o.y; }
    };

    // The root code of every error the fake raises.
    static constexpr int32_t kFailureCode = kTavResult_OutOfMemory;

    FakeSource(int32_t nWidth, int32_t nHeight, int32_t nColorSpace, int32_t nTileSize);
    ~FakeSource() override;

    // Memory of the tile at tile column and row: TileSize() rows of
    // RowBytes() bytes, allocated exactly so that a sanitizer sees overreads.
    uint8_t* TileData(int32_t nCol, int32_t nRow);
    int32_t RowBytes() const { return m_nRowBytes; }
    // Byte of the image pixel (x, y) in tile memory, for whole-byte types.
    uint8_t* PixelAt(int32_t x, int32_t y);

    // Makes operation op fail, at one position only when x and y are given.
    void FailOn(Op op, int32_t x = -1, int32_t y = -1) { m_Failures.push_back(Call{op, x, y}); }
    void GiveNoGrid() { m_fNoGrid = true; }
    // Lets a test hand out used rectangles that break the grid's promise.
    void AdjustUsedRect(std::function<void(TavroRect&)> fn) { m_AdjustUsed = std::move(fn); }

    const std::vector<Call>& Calls() const { return m_Calls; }
    std::vector<Call> TileCalls() const; // the lock and unlock calls only
    int32_t OutstandingLocks() const { return m_nLocked; }
    int32_t MostLocksAtOnce() const { return m_nMostLocked; }
    int32_t GridsHandedOut() const { return m_nGrids; }
    int32_t GridsReleased() const { return m_nGridsReleased; }

    ITavroError* GetWidth(int32_t* pnWidth) const override;
    ITavroError* GetHeight(int32_t* pnHeight) const override;
    ITavroError* GetColorSpace(int32_t* pnColorSpace) const override;
    ITavroError* GetResolution(double* plfResolution) override;
    ITavroError* GetFlip(bool* pfFlip) const override;
    ITavroError* GetRotation(double* plfRotation) const override;
    ITavroError* GetTileSize(int32_t* pnTileSize) const override;
    ITavroError* TileExists(bool* pfExists, const ITavroTileID& id) override;
    ITavroError* TileExists(bool* pfExists, int32_t x, int32_t y) override;
    ITavroError* GetTile(ITavroTile** ppTile, const ITavroTileID& id) override;
    ITavroError* GetTile(ITavroTile** ppTile, int32_t x, int32_t y) override;
    ITavroError* LockTileData(void** ppData, TavroRect* prTile, TavroRect* prUsed, int32_t* pnRowBytes,
                              const ITavroTileGrid& tileGrid, int32_t nGridX, int32_t nGridY,
                              void** ppTileInfo) const override;
    ITavroError* LockTile(void** ppData, const ITavroTileID& id, void** ppTileInfo) override;
    ITavroError* LockTile(void** ppData, int32_t x, int32_t y, void** ppTileInfo) const override;
    ITavroError* UnlockTileData(const ITavroTileGrid& tileGrid, int32_t nGridX, int32_t nGridY) const override;
    ITavroError* UnlockTile(int32_t x, int32_t y) const override;
    ITavroError* GetTileGrid(ITavroTileGrid** ppTileGrid, const TavroRect& r) const override;

    bool m_fFlip = false;
    double m_lfRotation = 0;

private:
    friend class FakeTileGrid;

    // Logs the call and raises an error when a test asked it to fail.
    ITavroError* Enter(Op op, int32_t x = -1, int32_t y = -1) const;
    TavroRect TileRect(int32_t nCol, int32_t nRow) const;

    int32_t m_nWidth;
    int32_t m_nHeight;
    int32_t m_nColorSpace;
    int32_t m_nTileSize;
    int32_t m_nRowBytes;
    int32_t m_nWidthTiles;
    bool m_fNoGrid = false;
    std::function<void(TavroRect&)> m_AdjustUsed;
    std::vector<Call> m_Failures;

    // The const operations of the interface still hand out writable tile
    // memory and have to be observable.
    mutable std::vector<std::vector<uint8_t>> m_Tiles; // index column + row x tiles per row
    mutable std::vector<Call> m_Calls;
    mutable int32_t m_nLocked = 0;
    mutable int32_t m_nMostLocked = 0;
    mutable int32_t m_nGrids = 0;
    mutable int32_t m_nGridsReleased = 0;
};

} // namespace TavroTest

#endif
