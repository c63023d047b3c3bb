// The tiled image: the library's own data source. It holds its geometry,
// derives the side of its square tiles, and keeps one entry per tile, empty
// until the tile is first asked for. Tiles are created, locked and destroyed
// through the manager, under the manager's lock.
#ifndef TAVRO_STORE_TAVROIMAGE_H
#define TAVRO_STORE_TAVROIMAGE_H

#include <tavro.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "pixels/tavropixelplace.h"

class CTavroManager;
class CTavroTile;
class CTavroTileGrid;

class CTavroImage final : public ITavroImage {
public:
    CTavroImage(CTavroManager* pManager, int32_t nDiscardMode);
    // Use Release; the destructor runs its steps.
    ~CTavroImage() override;
    CTavroImage(const CTavroImage&) = delete;
    CTavroImage& operator=(const CTavroImage&) = delete;

    // ITavroDataSource
    ITavroError* GetWidth(int32_t* pnWidth) const override;
    ITavroError* GetHeight(int32_t* pnHeight) const override;
    ITavroError* GetColorSpace(int32_t* pnColorSpace) const override;
    ITavroError* GetResolution(double* plfResolution) override;
    ITavroError* GetFlip(bool* pfFlip) const override;
    ITavroError* GetRotation(double* plfRotation) const override;
    ITavroError* GetTileSize(int32_t* pnTileSize) const override;
    ITavroError* GetPalette(TavroPalette* pPalette) override;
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
    ITavroError* UnlockTile(const ITavroTileID& id) override;
    ITavroError* UnlockTile(int32_t x, int32_t y) const override;
    int32_t GetDataSize(int32_t nWidth, int32_t nHeight, int32_t* pnRowBytes) const override;
    ITavroError* GetData(void* pDst, int32_t nDstRowBytes, const TavroRect& r) const override;
    // What the default pixel read does, with the tile looked up once in one
    // hold of the manager's lock.
    ITavroError* GetPixel(TavroPixel* pPixel, int32_t x, int32_t y) const override;
    ITavroError* GetTileGrid(ITavroTileGrid** ppTileGrid, const TavroRect& r) const override;

    // ITavroImage
    void Release() override;
    ITavroManager* GetManager() const override;
    ITavroDataSource* GetDataSource() override { return this; }
    int32_t GetDiscardMode() const override { return m_nDiscardMode.load(std::memory_order_relaxed); }
    ITavroError* SetDiscardMode(int32_t nDiscardMode) override;
    ITavroError* SetSize(int32_t nWidth, int32_t nHeight) override;
    ITavroError* SetColorSpace(int32_t nColorSpace) override;
    ITavroError* SetResolution(double lfResolution) override;
    ITavroError* SetTransform(bool fFlip, double lfRotation, bool bExtra) override;
    ITavroError* SetPalette(const TavroPalette& palette) override;
    ITavroError* SetPixel(const TavroPixel& pixel, int32_t x, int32_t y) override;
    int32_t GetImageDataSize(int32_t nWidth, int32_t nHeight, int32_t* pnRowBytes) const override;
    ITavroError* GetImageData(void* pDst, int32_t nDstRowBytes, const TavroRect& r) const override;
    ITavroError* SetData(const void* pSrc, int32_t nSrcRowBytes, bool fFlip, double lfRotation,
                         const TavroRect& r) override;
    ITavroError* SetData(const void* pSrc, int32_t nSrcRowBytes, const TavroRect& r) override;

    // Paged (0), discardable (1) and discarded first (2); no other mode exists.
    static bool IsDiscardMode(int32_t nMode) { return nMode >= 0 && nMode <= 2; }

    // Inside the store.
    ITavroError* GetTileByIndex(ITavroTile** ppTile, int32_t nIndex) const;
    ITavroError* GetTileFromID(ITavroTile** ppTile, const ITavroTileID& id) const;
    // Tile rectangles, cut at the image's width and height. A position
    // outside the layout is refused (kTavResult_InvalidArgument); GetTileRectByIndex, which cannot
    // say so, gives an empty rectangle for it.
    ITavroError* GetTileRect(int32_t x, int32_t y, TavroRect* pr) const;
    void GetTileRectByIndex(int32_t nIndex, TavroRect* pr) const;
    // The manager's CreateTile fills the new tile's entry, and the tile's
    // destructor empties it (caller holds the manager's lock).
    void AdoptTile(CTavroTile* pTile);
    void RemoveTile(CTavroTile* pTile);
    CTavroManager* GetManagerPtr() const { return m_pManager; }
    int32_t TileCount() const { return static_cast<int32_t>(m_aryTiles.size()); }
    int32_t WidthInTiles() const { return m_nWidthTiles; }

private:
    friend class CTavroImageTestAccess;

    // Side of the square tiles of a colour type in blocks of nTileBytes: the
    // largest side whose padded rows fit (the last 40 bytes of a 0x08060206
    // block stay free for its tile information). 0 when no side of 1 or more
    // fits, or the type has no positive bits per pixel.
    static int32_t DeriveTileSide(int32_t nColorSpace, int32_t nTileBytes);
    // Tiles per row and tile count of a geometry; kTavResult_InvalidArgument when the count
    // would pass INT32_MAX. A tile side of 0 has no tiles.
    static ITavroError* LayoutFor(int32_t nWidth, int32_t nHeight, int32_t nTileSize, int32_t* pnWidthTiles,
                                  int32_t* pnCount);
    // Makes the tile array fit the geometry and then stores the geometry, or
    // refuses (kTavResult_InvalidArgument for too many tiles, kTavResult_OutOfMemory for an array that cannot grow) and
    // changes nothing. Tiles past the new count are destroyed, the others
    // made wholly invalid.
    ITavroError* RebuildTiles(int32_t nWidth, int32_t nHeight, int32_t nTileSize);
    void DestroyTilesFrom(std::size_t nFirst);
    void RemakePixelLayout();
    ITavroError* Notify(int32_t nNotification, void* pData);

    // Null for a tile position inside the layout, else the refusal.
    ITavroError* RequireTilePosition(int32_t x, int32_t y) const;
    int32_t TileIndex(int32_t x, int32_t y) const { return x + y * m_nWidthTiles; }
    // The tile at a tile position, created when missing (with the checks
    // every positional operation makes).
    ITavroError* GetTileAt(ITavroTile** ppTile, int32_t x, int32_t y) const;
    // The tile of a grid position (the grid must be one of this image's).
    ITavroError* GetGridTile(ITavroTile** ppTile, const ITavroTileGrid& tileGrid, int32_t nGridX,
                             int32_t nGridY) const;
    bool IsOwnID(const ITavroTileID& id) const;

    // Entries are written under the manager's lock (its memory search may
    // destroy discardable tiles of this image from another thread).
    mutable std::vector<CTavroTile*> m_aryTiles;
    CTavroManager* const m_pManager;
    TavroPalette m_Palette;
    int32_t m_nColorSpace = kTavColorType_None;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    double m_lfResolution = 0;
    bool m_fFlip = false;
    double m_lfRotation = 0;
    int32_t m_nTileSize = 0;
    int32_t m_nWidthTiles = 0;
    // The colour type and tile side as a single-pixel read needs them; made
    // again by the geometry setters whenever either changes.
    TavroRows::CPixelLayout m_PixelLayout;
    // Read by the tiles (and the manager's memory search) from any thread;
    // written under the manager's lock together with its count of modes.
    std::atomic<int32_t> m_nDiscardMode;
};

#endif
