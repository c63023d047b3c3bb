// Finding the image's tiles: lookup and creation by index, position and
// identity, whether a tile exists, tile rectangles, forgetting a destroyed
// tile, and the grid of tiles over a rectangle.
#include "store/tavroimage.h"

#include "core/qxsync.h"
#include "core/tavroraise.h"
#include "store/tavromgr.h"
#include "store/tavrotile.h"
#include "store/tavrotilegrid.h"

#include <algorithm>
#include <new>

bool CTavroImage::IsOwnID(const ITavroTileID& id) const {
    return id.GetImageID() == reinterpret_cast<intptr_t>(static_cast<const ITavroImage*>(this));
}

ITavroError* CTavroImage::RequireTilePosition(int32_t x, int32_t y) const {
    if (!TAVRO_REQUIRE(m_nColorSpace != kTavColorType_None))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE(x >= 0))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE(y >= 0))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE(x < m_nWidthTiles))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE_TEXT(y < TileCount() / m_nWidthTiles, "y < (long)m_aryTiles.size() / m_nWidthTiles"))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    return nullptr;
}

ITavroError* CTavroImage::GetTileByIndex(ITavroTile** ppTile, int32_t nIndex) const {
    if (!TAVRO_REQUIRE(ppTile))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    *ppTile = nullptr;
    if (!TAVRO_REQUIRE(m_nColorSpace != kTavColorType_None))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE(nIndex >= 0))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE_TEXT(nIndex < TileCount(), "nIndex < (long)m_aryTiles.size()"))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);

    ITavroError* pError = nullptr;
    // A tile is created and handed out in one hold of the lock, so two
    // threads asking for a missing tile get the same one.
    Qx::CCriticalLock lock(m_pManager->Lock());
    CTavroTile* pTile = m_aryTiles[static_cast<std::size_t>(nIndex)];
    while (!pTile) {
        ITavroTile* pNew = nullptr;
        const CTavroTileID id(const_cast<CTavroImage*>(this), nIndex + 1);
        // The new tile stands in its entry before the host hears of it; the
        // callback may change the layout, so the entry is read again. A
        // status callback's error still leaves a new tile in its entry, but
        // nothing is handed out.
        if (TavroPassOn(&pError, TAVRO_HERE, m_pManager->CreateTile(&pNew, id)))
            return pError;
        if (nIndex >= TileCount())
            return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
        pTile = m_aryTiles[static_cast<std::size_t>(nIndex)];
    }
    *ppTile = pTile;
    pTile->SetWanted(true);
    m_pManager->TakeHandlerErrors(&pError);
    return pError;
}

ITavroError* CTavroImage::GetTileFromID(ITavroTile** ppTile, const ITavroTileID& id) const {
    if (!TAVRO_REQUIRE(ppTile))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    *ppTile = nullptr;
    if (!TAVRO_REQUIRE_TEXT(IsOwnID(id), "id.GetImageID() == (long)this"))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    // A host's identity is asked once, and its number checked before the
    // index is formed (number - 1 overflows for the smallest number).
    const int32_t nNumber = id.GetTileNumber();
    if (!TAVRO_REQUIRE_TEXT(nNumber >= 1, "nIndex >= 0"))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, GetTileByIndex(ppTile, nNumber - 1));
    return pError;
}

ITavroError* CTavroImage::GetTileAt(ITavroTile** ppTile, int32_t x, int32_t y) const {
    if (!TAVRO_REQUIRE(ppTile))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    *ppTile = nullptr;
    if (ITavroError* pRefused = RequireTilePosition(x, y))
        return pRefused;
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, GetTileByIndex(ppTile, TileIndex(x, y)));
    return pError;
}

ITavroError* CTavroImage::GetTile(ITavroTile** ppTile, int32_t x, int32_t y) { return GetTileAt(ppTile, x, y); }

ITavroError* CTavroImage::GetTile(ITavroTile** ppTile, const ITavroTileID& id) { return GetTileFromID(ppTile, id); }

ITavroError* CTavroImage::TileExists(bool* pfExists, int32_t x, int32_t y) {
    if (!TAVRO_REQUIRE(pfExists))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (ITavroError* pRefused = RequireTilePosition(x, y))
        return pRefused;
    Qx::CSyncLock lock(&m_pManager->Lock());
    CTavroTile* pTile = m_aryTiles[static_cast<std::size_t>(TileIndex(x, y))];
    *pfExists = pTile != nullptr;
    // The caller is about to use it: keep the memory search off it.
    if (pTile)
        pTile->SetWanted(true);
    ITavroError* pError = nullptr;
    m_pManager->TakeHandlerErrors(&pError);
    return pError;
}

ITavroError* CTavroImage::TileExists(bool* pfExists, const ITavroTileID& id) {
    if (!TAVRO_REQUIRE(pfExists))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE(m_nColorSpace != kTavColorType_None))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    // Asked once: a host's identity need not answer the same twice.
    const int32_t nNumber = id.GetTileNumber();
    if (!TAVRO_REQUIRE_TEXT(nNumber >= 1, "id.GetTileNumber() >= 1"))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    const int32_t nIndex = nNumber - 1;
    *pfExists = false;
    if (nIndex >= TileCount())
        return nullptr;
    Qx::CSyncLock lock(&m_pManager->Lock());
    CTavroTile* pTile = m_aryTiles[static_cast<std::size_t>(nIndex)];
    *pfExists = pTile != nullptr;
    if (pTile)
        pTile->SetWanted(true);
    ITavroError* pError = nullptr;
    m_pManager->TakeHandlerErrors(&pError);
    return pError;
}

ITavroError* CTavroImage::GetTileRect(int32_t x, int32_t y, TavroRect* pr) const {
    if (!TAVRO_REQUIRE(pr))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (ITavroError* pRefused = RequireTilePosition(x, y))
        return pRefused;
    GetTileRectByIndex(TileIndex(x, y), pr);
    return nullptr;
}

void CTavroImage::GetTileRectByIndex(int32_t nIndex, TavroRect* pr) const {
    TAVRO_ASSERT(pr);
    TAVRO_ASSERT(nIndex >= 0);
    TAVRO_ASSERT_TEXT(nIndex < TileCount(), "nIndex < (long)m_aryTiles.size()");
    if (!pr)
        return;
    *pr = TavroRect(0, 0, 0, 0);
    if (nIndex < 0 || nIndex >= TileCount())
        return;
    // Wide sums: the last tile of a very wide image may reach past 32 bits
    // before it is cut at the width.
    const int64_t nLeft = int64_t{nIndex % m_nWidthTiles} * m_nTileSize;
    const int64_t nTop = int64_t{nIndex / m_nWidthTiles} * m_nTileSize;
    pr->left = static_cast<int32_t>(nLeft);
    pr->top = static_cast<int32_t>(nTop);
    pr->right = static_cast<int32_t>(std::min<int64_t>(nLeft + m_nTileSize, m_nWidth));
    pr->bottom = static_cast<int32_t>(std::min<int64_t>(nTop + m_nTileSize, m_nHeight));
}

void CTavroImage::AdoptTile(CTavroTile* pTile) {
    const int32_t nIndex = pTile->GetID().GetTileNumber() - 1;
    TAVRO_ASSERT(nIndex >= 0);
    TAVRO_ASSERT_TEXT(nIndex < TileCount(), "nIndex < (long)m_aryTiles.size()");
    if (nIndex >= 0 && nIndex < TileCount())
        m_aryTiles[static_cast<std::size_t>(nIndex)] = pTile;
}

void CTavroImage::RemoveTile(CTavroTile* pTile) {
    TAVRO_ASSERT_TEXT(pTile && IsOwnID(pTile->GetID()), "pTile->GetID().GetImageID() == (long)this");
    if (!pTile || !IsOwnID(pTile->GetID()))
        return;
    const int32_t nIndex = pTile->GetID().GetTileNumber() - 1;
    TAVRO_ASSERT(nIndex >= 0);
    TAVRO_ASSERT_TEXT(nIndex < TileCount(), "nIndex < (long)m_aryTiles.size()");
    if (nIndex < 0 || nIndex >= TileCount())
        return;
    // A newer tile may already stand in the entry; it stays.
    CTavroTile*& pEntry = m_aryTiles[static_cast<std::size_t>(nIndex)];
    if (pEntry == pTile)
        pEntry = nullptr;
}

ITavroError* CTavroImage::GetTileGrid(ITavroTileGrid** ppTileGrid, const TavroRect& r) const {
    if (!TAVRO_REQUIRE(ppTileGrid))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    *ppTileGrid = nullptr;
    if (int64_t{r.right} - r.left <= 0 || int64_t{r.bottom} - r.top <= 0 || m_nTileSize == 0)
        return nullptr;
    if (!TAVRO_REQUIRE(r.left >= 0))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE(r.top >= 0))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE(m_nColorSpace != kTavColorType_None))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    // A rectangle past the image would name tiles outside the layout.
    if (!TAVRO_REQUIRE(r.right <= m_nWidth))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE(r.bottom <= m_nHeight))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);

    const int32_t nSide = m_nTileSize;
    const int32_t nFirstCol = r.left / nSide;
    const int32_t nLastCol = (r.right - 1) / nSide;
    const int32_t nFirstRow = r.top / nSide;
    const int32_t nLastRow = (r.bottom - 1) / nSide;
    // Insets on the far sides are measured from the tile edge cut at the
    // image's size; wide products, as the edge may pass 32 bits before the cut.
    const int32_t nLeftInset = r.left - nFirstCol * nSide;
    const int32_t nRightInset =
        static_cast<int32_t>(std::min<int64_t>(m_nWidth, (int64_t{nLastCol} + 1) * nSide) - r.right);
    const int32_t nTopInset = r.top - nFirstRow * nSide;
    const int32_t nBottomInset =
        static_cast<int32_t>(std::min<int64_t>(m_nHeight, (int64_t{nLastRow} + 1) * nSide) - r.bottom);

    CTavroTileGrid* pGrid = new (std::nothrow)
        CTavroTileGrid(const_cast<CTavroImage*>(this), nLastCol - nFirstCol + 1, nLastRow - nFirstRow + 1,
                       nLeftInset, nRightInset, nTopInset, nBottomInset, nFirstCol, nFirstRow);
    if (!pGrid)
        return TavroRaise(TAVRO_HERE, kTavResult_OutOfMemory);
    *ppTileGrid = pGrid;
    return nullptr;
}
