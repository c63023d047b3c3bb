// Writing pixels into the image: one pixel through a tile lock, a rectangle
// from a host buffer through a grid of its tiles. Only a rectangle written
// whole, without error, is announced to the linked destinations; a single
// pixel is not announced at all.
#include "store/tavroimage.h"

#include "core/qxsync.h"
#include "core/tavroassert.h"
#include "core/tavrocolortype.h"
#include "core/tavroraise.h"
#include "pixels/tavropixelread.h"
#include "pixels/tavrorecttransfer.h"
#include "pixels/tavrorowcopy.h"
#include "store/tavromgr.h"
#include "store/tavrotile.h"

#include <cstddef>
#include <cstring>

namespace {

// Stores the pixel's data at its place nPixel in the tile row that starts at
// pTileRow, laid out by the image's colour type. Codes the library does not
// recognise, those with bit 16 set among them, write nothing.
void WritePixelData(const TavroPixel& pixel, int32_t nColorSpace, uint8_t* pTileRow, std::ptrdiff_t nPixel) {
    const CTavroColorType* const pType = TavroFindColorType(nColorSpace);
    if (pType == nullptr)
        return;
    if (pType->fPacked) {
        TavroRows::WriteRow(pTileRow, nPixel, 1, ITavroDataSource::GetBitsPerPixel(nColorSpace), pixel.aData);
        return;
    }
    // Three bytes for the type read as the low 24 bits of a 32-bit word:
    // the word's fourth byte is not the pixel's and keeps its value.
    std::memcpy(pTileRow + nPixel * pType->nPixelBytes, pixel.aData, static_cast<std::size_t>(pType->nPixelBytes));
}

} // namespace

ITavroError* CTavroImage::SetPixel(const TavroPixel& pixel, int32_t x, int32_t y) {
    if (!TAVRO_REQUIRE(x >= 0))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE(y >= 0))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE(x < m_nWidth))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE(y < m_nHeight))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    ITavroError* pError = nullptr;
    int32_t nRowBytes = 0;
    if (TavroPassOn(&pError, TAVRO_HERE, GetRowBytes(&nRowBytes)))
        return pError;
    // Without a colour type there is no tile side to find the tile by.
    if (!TAVRO_REQUIRE(m_nColorSpace != kTavColorType_None))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    // A host's pixel this wide cannot carry its value: refused before the
    // tile is made, rather than a success that wrote nothing.
    if (!TavroPixelFits(m_nColorSpace))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    // The pixel is stored by the image's own colour type whatever it says,
    // so a release build stays inside the tile all the same.
    TAVRO_ASSERT(m_nColorSpace == pixel.nColorSpace);

    const int32_t nSide = m_nTileSize;
    // Looked up and locked in one hold, as the image's own locks do: another
    // thread must not rob (and, in a discardable image, destroy) the tile in
    // between.
    Qx::CCriticalLock hold(m_pManager->Lock());
    ITavroTile* pTile = nullptr;
    if (TavroPassOn(&pError, TAVRO_HERE, GetTile(&pTile, x / nSide, y / nSide)))
        return pError;
    void* pData = nullptr;
    if (TavroPassOn(&pError, TAVRO_HERE, pTile->Lock(&pData, nullptr)))
        return pError;
    WritePixelData(pixel, m_nColorSpace, static_cast<uint8_t*>(pData) + std::ptrdiff_t{y % nSide} * nRowBytes,
                   x % nSide);
    pTile->SetModified(true);
    TavroPassOn(&pError, TAVRO_HERE, pTile->Unlock());
    return pError;
}

ITavroError* CTavroImage::SetData(const void* pSrc, int32_t nSrcRowBytes, bool /*fFlip*/, double /*lfRotation*/,
                                  const TavroRect& r) {
    if (TavroRectTransfer::IsEmpty(r))
        return nullptr;
    if (!TAVRO_REQUIRE(pSrc))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE(r.left >= 0))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE(r.top >= 0))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE(r.right <= m_nWidth))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE(r.bottom <= m_nHeight))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    // Without a colour type there is no grid: nothing would be written, and
    // the host must not hear of a success.
    if (!TAVRO_REQUIRE(m_nColorSpace != kTavColorType_None))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    const int32_t nBits = GetBitsPerPixel(m_nColorSpace);
    if (!TAVRO_REQUIRE_TEXT(nSrcRowBytes >= TavroRectTransfer::PackedRowBytes(r.right - r.left, nBits),
                            "nSrcRowBytes >= nWidth * nBytesPerPixel"))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);

    ITavroError* pError = nullptr;
    ITavroTileGrid* pGrid = nullptr;
    if (TavroPassOn(&pError, TAVRO_HERE, GetTileGrid(&pGrid, r)) || !pGrid)
        return pError;
    // Marked while locked, before the rows go in: a mark made before the lock
    // could be cleared by another thread's page-out of the tile before the
    // lock read it back, and the rows would then land in a tile that the
    // next theft drops unwritten. A locked tile is never robbed.
    const auto markModified = [pGrid](int32_t nGridX, int32_t nGridY) -> ITavroError* {
        ITavroError* pTileError = nullptr;
        ITavroTile* pTile = nullptr;
        if (TavroPassOn(&pTileError, TAVRO_HERE, pGrid->GetTile(&pTile, nGridX, nGridY)))
            return pTileError;
        pTile->SetModified(true);
        return nullptr;
    };
    TavroRectTransfer::CRectTransfer transfer(TavroRectTransfer::eDirection::ToTiles, pSrc, nSrcRowBytes, r, nBits);
    pError = transfer.Run(*this, *pGrid, markModified);
    pGrid->Release();
    if (!pError)
        TavroPassOn(&pError, TAVRO_HERE, Notify(kTavNotify_DataChanged, const_cast<TavroRect*>(&r)));
    return pError;
}

ITavroError* CTavroImage::SetData(const void* pSrc, int32_t nSrcRowBytes, const TavroRect& r) {
    return SetData(pSrc, nSrcRowBytes, m_fFlip, m_lfRotation, r);
}

// The default read asks the image for its geometry, looks the tile up and
// locks it, reads, then looks it up again and unlocks it. Here the same steps
// have the same effects (the tile is created when missing, marked wanted and
// touched before its lock and again before its unlock, locked and unlocked
// with their events), in one hold of the manager's lock, so the tile cannot
// change in between and the lookup is made once. When the tile is in memory
// and nobody can hear of its lock (no status user, no host allocator), the
// manager makes the lock and unlock's net effect at once and the pixel is
// read within that same hold: one lock of the mutex in all.
ITavroError* CTavroImage::GetPixel(TavroPixel* pPixel, int32_t x, int32_t y) const {
    if (!TAVRO_REQUIRE(pPixel))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE(x >= 0))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE(y >= 0))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE_TEXT(x < m_nWidth, "x < wd"))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE_TEXT(y < m_nHeight, "y < ht"))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE(m_nColorSpace != kTavColorType_None))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    // Refused before the tile is made: the pixel could not hold the value.
    if (!TavroPixelFits(m_nColorSpace))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    ITavroError* pError = nullptr;
    if (m_nTileSize < 1)
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);

    TAVRO_ASSERT(m_PixelLayout.ColorSpace() == m_nColorSpace);
    const TavroRows::CPixelPlace place = m_PixelLayout.Place(x, y);
    const int32_t nIndex = TileIndex(place.nCol, place.nRow);
    Qx::CCriticalLock hold(m_pManager->Lock());
    CTavroTile* const pResident = nIndex < TileCount() ? m_aryTiles[static_cast<std::size_t>(nIndex)] : nullptr;
    if (const void* pData = pResident ? m_pManager->UseResidentTile(pResident) : nullptr) {
        pPixel->nColorSpace = m_nColorSpace;
        m_PixelLayout.Read(pPixel->aData, static_cast<const uint8_t*>(pData), place.nX, place.nY);
        return nullptr;
    }

    const int32_t nBits = GetBitsPerPixel(m_nColorSpace);
    const std::ptrdiff_t nRowBytes = m_PixelLayout.TileRowBytes();
    ITavroTile* pTile = nullptr;
    if (TavroPassOn(&pError, TAVRO_HERE, GetTileByIndex(&pTile, nIndex)))
        return pError;
    void* pData = nullptr;
    if (TavroPassOn(&pError, TAVRO_HERE, pTile->Lock(&pData, nullptr)))
        return pError;

    pPixel->nColorSpace = m_nColorSpace;
    TavroRows::ReadPixel(*pPixel, static_cast<const uint8_t*>(pData) + place.nY * nRowBytes, place.nX, nBits);

    static_cast<CTavroTile*>(pTile)->SetWanted(true);
    TavroPassOn(&pError, TAVRO_HERE, pTile->Unlock());
    return pError;
}
