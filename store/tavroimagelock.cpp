// Locking the image's tiles: by position, by identity and by grid position.
// Each finds (or makes) the tile and forwards to the tile's own lock, which
// runs in the manager under its lock. A lock that fails has locked nothing,
// so no operation here unlocks after an error.
//
// Each looks the tile up and locks (or unlocks) it in one hold of the
// manager's lock. Between two holds another thread could lock and unlock
// the tile, which clears its wanted mark, and a third thread's memory search
// could then rob it; a tile of a discardable image is destroyed when robbed,
// and the lock would reach a tile that is gone.
#include "store/tavroimage.h"

#include "core/qxsync.h"
#include "core/tavroraise.h"
#include "store/tavromgr.h"
#include "store/tavrotile.h"
#include "store/tavrotilegrid.h"

namespace {

// Only this colour type has a tile information area to hand out.
void** TileInfoFor(int32_t nColorSpace, void** ppTileInfo) {
    return nColorSpace == kTavColorType_8x3_0206 ? ppTileInfo : nullptr;
}

ITavroError* LockFound(ITavroError* pLookupError, ITavroTile* pTile, void** ppData, void** ppTileInfo) {
    ITavroError* pError = nullptr;
    if (TavroPassOn(&pError, TAVRO_HERE, pLookupError))
        return pError;
    TavroPassOn(&pError, TAVRO_HERE, pTile->Lock(ppData, ppTileInfo));
    return pError;
}

ITavroError* UnlockFound(ITavroError* pLookupError, ITavroTile* pTile) {
    ITavroError* pError = nullptr;
    if (TavroPassOn(&pError, TAVRO_HERE, pLookupError))
        return pError;
    TavroPassOn(&pError, TAVRO_HERE, pTile->Unlock());
    return pError;
}

} // namespace

ITavroError* CTavroImage::LockTile(void** ppData, int32_t x, int32_t y, void** ppTileInfo) const {
    if (!TAVRO_REQUIRE(ppData))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    *ppData = nullptr;
    Qx::CCriticalLock hold(m_pManager->Lock());
    ITavroTile* pTile = nullptr;
    ITavroError* pLookupError = GetTileAt(&pTile, x, y);
    return LockFound(pLookupError, pTile, ppData, TileInfoFor(m_nColorSpace, ppTileInfo));
}

ITavroError* CTavroImage::LockTile(void** ppData, const ITavroTileID& id, void** ppTileInfo) {
    if (!TAVRO_REQUIRE(ppData))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    *ppData = nullptr;
    Qx::CCriticalLock hold(m_pManager->Lock());
    ITavroTile* pTile = nullptr;
    ITavroError* pLookupError = GetTileFromID(&pTile, id);
    return LockFound(pLookupError, pTile, ppData, TileInfoFor(m_nColorSpace, ppTileInfo));
}

ITavroError* CTavroImage::UnlockTile(int32_t x, int32_t y) const {
    Qx::CCriticalLock hold(m_pManager->Lock());
    ITavroTile* pTile = nullptr;
    ITavroError* pLookupError = GetTileAt(&pTile, x, y);
    return UnlockFound(pLookupError, pTile);
}

ITavroError* CTavroImage::UnlockTile(const ITavroTileID& id) {
    Qx::CCriticalLock hold(m_pManager->Lock());
    ITavroTile* pTile = nullptr;
    ITavroError* pLookupError = GetTileFromID(&pTile, id);
    return UnlockFound(pLookupError, pTile);
}

ITavroError* CTavroImage::GetGridTile(ITavroTile** ppTile, const ITavroTileGrid& tileGrid, int32_t nGridX,
                                      int32_t nGridY) const {
    *ppTile = nullptr;
    // The grid's first column and row are read directly, so it must be an
    // image grid, and one of this image's.
    const CTavroTileGrid* pGrid = dynamic_cast<const CTavroTileGrid*>(&tileGrid);
    if (!TAVRO_REQUIRE_TEXT(pGrid && pGrid->GetImage() == this,
                            "((const CTavroTileGrid *)&tileGrid)->m_pImage == this"))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE_TEXT(pGrid->Contains(nGridX, nGridY), "nGridX < m_nCols && nGridY < m_nRows"))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    ITavroError* pError = nullptr;
    // The position is checked again against the layout, which may have
    // changed since the grid was made.
    TavroPassOn(&pError, TAVRO_HERE,
                GetTileAt(ppTile, nGridX + pGrid->GetFirstCol(), nGridY + pGrid->GetFirstRow()));
    return pError;
}

ITavroError* CTavroImage::LockTileData(void** ppData, TavroRect* prTile, TavroRect* prUsed, int32_t* pnRowBytes,
                                       const ITavroTileGrid& tileGrid, int32_t nGridX, int32_t nGridY,
                                       void** ppTileInfo) const {
    if (!TAVRO_REQUIRE(ppData))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE(prTile))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE(prUsed))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    *ppData = nullptr;
    // Asked before the lock, so that no failure can follow it.
    ITavroError* pError = nullptr;
    int32_t nRowBytes = 0;
    if (TavroPassOn(&pError, TAVRO_HERE, GetRowBytes(&nRowBytes)))
        return pError;
    ITavroTile* pTile = nullptr;
    {
        Qx::CCriticalLock hold(m_pManager->Lock());
        if (TavroPassOn(&pError, TAVRO_HERE, GetGridTile(&pTile, tileGrid, nGridX, nGridY)))
            return pError;
        if (TavroPassOn(&pError, TAVRO_HERE,
                        pTile->Lock(ppData, TileInfoFor(m_nColorSpace, ppTileInfo))))
            return pError;
    }
    if (pnRowBytes)
        *pnRowBytes = nRowBytes;
    pTile->GetRect(prTile);
    *prUsed = *prTile;
    CTavroTileGrid::CutToUsed(tileGrid, nGridX, nGridY, prUsed);
    return nullptr;
}

ITavroError* CTavroImage::UnlockTileData(const ITavroTileGrid& tileGrid, int32_t nGridX, int32_t nGridY) const {
    Qx::CCriticalLock hold(m_pManager->Lock());
    ITavroTile* pTile = nullptr;
    ITavroError* pLookupError = GetGridTile(&pTile, tileGrid, nGridX, nGridY);
    return UnlockFound(pLookupError, pTile);
}
