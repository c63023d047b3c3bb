// Data access that every source gets for free, written only in terms of the
// source's own virtual operations: geometry, row measures, reading a
// rectangle through a tile grid and reading one pixel through a tile lock.
// Nothing here keeps state or takes a lock; the source's tile locks do.
#include <tavro.h>

#include "core/tavroassert.h"
#include "core/tavrocolortype.h"
#include "core/tavrorequire.h"
#include "pixels/tavropixelread.h"
#include "pixels/tavrorecttransfer.h"
#include "pixels/tavrorowcopy.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

bool FitsInt32(int64_t n) { return n >= INT32_MIN && n <= INT32_MAX; }

} // namespace

ITavroError* ITavroDataSource::GetSize(int32_t* pnWidth, int32_t* pnHeight) const {
    if (!TAVRO_REQUIRE(pnWidth))
        return TavroRefused(__FILE__, __LINE__);
    if (!TAVRO_REQUIRE(pnHeight))
        return TavroRefused(__FILE__, __LINE__);
    ITavroError* pError = nullptr;
    if (ITavroError::Add(&pError, __FILE__, __LINE__, GetWidth(pnWidth)))
        return pError;
    return ITavroError::Add(&pError, __FILE__, __LINE__, GetHeight(pnHeight));
}

ITavroError* ITavroDataSource::GetTransform(bool* pfFlip, double* plfRotation) const {
    if (!TAVRO_REQUIRE(pfFlip))
        return TavroRefused(__FILE__, __LINE__);
    if (!TAVRO_REQUIRE(plfRotation))
        return TavroRefused(__FILE__, __LINE__);
    ITavroError* pError = nullptr;
    if (ITavroError::Add(&pError, __FILE__, __LINE__, GetFlip(pfFlip)))
        return pError;
    return ITavroError::Add(&pError, __FILE__, __LINE__, GetRotation(plfRotation));
}

ITavroError* ITavroDataSource::GetRowBytes(int32_t* pnRowBytes) const {
    if (!TAVRO_REQUIRE(pnRowBytes))
        return TavroRefused(__FILE__, __LINE__);
    ITavroError* pError = nullptr;
    int32_t nTileSize = 0;
    if (ITavroError::Add(&pError, __FILE__, __LINE__, GetTileSize(&nTileSize)))
        return pError;
    int32_t nColorSpace = kTavColorType_None;
    if (ITavroError::Add(&pError, __FILE__, __LINE__, GetColorSpace(&nColorSpace)))
        return pError;
    // The interface's width; no recognised colour type and tile side come near it.
    *pnRowBytes = static_cast<int32_t>(TavroRows::TileRowBytes(nTileSize, GetBitsPerPixel(nColorSpace)));
    return nullptr;
}

int32_t ITavroDataSource::GetDataSize(int32_t nWidth, int32_t nHeight, int32_t* pnRowBytes) const {
    int32_t nColorSpace = kTavColorType_None;
    if (ITavroError* pError = GetColorSpace(&nColorSpace)) {
        // A count cannot carry the failure on.
        pError->Release();
        return 0;
    }
    const int64_t nPackedRowBytes = int64_t{nWidth} * TavroRows::HostBytesPerPixel(GetBitsPerPixel(nColorSpace));
    // Neither product can pass 64 bits. A size cut to 32 bits would have a
    // host size its buffer too small for GetData: what does not fit is 0.
    const int64_t nSize = nPackedRowBytes * nHeight;
    const bool bFits = FitsInt32(nPackedRowBytes) && FitsInt32(nSize);
    if (pnRowBytes)
        *pnRowBytes = bFits ? static_cast<int32_t>(nPackedRowBytes) : 0;
    return bFits ? static_cast<int32_t>(nSize) : 0;
}

ITavroError* ITavroDataSource::GetData(void* pDst, int32_t nDstRowBytes, const TavroRect& r) const {
    // An empty request is answered before the source is asked anything.
    if (TavroRectTransfer::IsEmpty(r))
        return nullptr;

    ITavroError* pError = nullptr;
    int32_t nSrcWd = 0;
    int32_t nSrcHt = 0;
    if (ITavroError::Add(&pError, __FILE__, __LINE__, GetSize(&nSrcWd, &nSrcHt)))
        return pError;
    int32_t nColorSpace = kTavColorType_None;
    if (ITavroError::Add(&pError, __FILE__, __LINE__, GetColorSpace(&nColorSpace)))
        return pError;
    const int32_t nBits = GetBitsPerPixel(nColorSpace);

    if (!TAVRO_REQUIRE(pDst))
        return TavroRefused(__FILE__, __LINE__);
    if (!TAVRO_REQUIRE(r.left >= 0))
        return TavroRefused(__FILE__, __LINE__);
    if (!TAVRO_REQUIRE(r.top >= 0))
        return TavroRefused(__FILE__, __LINE__);
    if (!TAVRO_REQUIRE(r.right <= nSrcWd))
        return TavroRefused(__FILE__, __LINE__);
    if (!TAVRO_REQUIRE(r.bottom <= nSrcHt))
        return TavroRefused(__FILE__, __LINE__);
    // Without a colour type nothing would be copied: the buffer would be
    // left as it was under an answer of success.
    if (!TAVRO_REQUIRE(nColorSpace != kTavColorType_None))
        return TavroRefused(__FILE__, __LINE__);
    if (!TAVRO_REQUIRE_TEXT(nDstRowBytes >= TavroRectTransfer::PackedRowBytes(r.right - r.left, nBits),
                            "nDstRowBytes >= nWidth * nBytesPerPixel"))
        return TavroRefused(__FILE__, __LINE__);

    ITavroTileGrid* pGrid = nullptr;
    if (ITavroError::Add(&pError, __FILE__, __LINE__, GetTileGrid(&pGrid, r)) || !pGrid)
        return pError;
    TavroRectTransfer::CRectTransfer transfer(TavroRectTransfer::eDirection::ToHost, pDst, nDstRowBytes, r, nBits);
    pError = transfer.Run(*this, *pGrid);
    pGrid->Release();
    return pError;
}

ITavroError* ITavroDataSource::GetPixel(TavroPixel* pPixel, int32_t x, int32_t y) const {
    if (!TAVRO_REQUIRE(pPixel))
        return TavroRefused(__FILE__, __LINE__);
    ITavroError* pError = nullptr;
    int32_t nWd = 0;
    int32_t nHt = 0;
    if (ITavroError::Add(&pError, __FILE__, __LINE__, GetSize(&nWd, &nHt)))
        return pError;
    if (!TAVRO_REQUIRE(x >= 0))
        return TavroRefused(__FILE__, __LINE__);
    if (!TAVRO_REQUIRE(y >= 0))
        return TavroRefused(__FILE__, __LINE__);
    if (!TAVRO_REQUIRE_TEXT(x < nWd, "x < wd"))
        return TavroRefused(__FILE__, __LINE__);
    if (!TAVRO_REQUIRE_TEXT(y < nHt, "y < ht"))
        return TavroRefused(__FILE__, __LINE__);

    int32_t nTileSize = 0;
    if (ITavroError::Add(&pError, __FILE__, __LINE__, GetTileSize(&nTileSize)))
        return pError;
    int32_t nColorSpace = kTavColorType_None;
    if (ITavroError::Add(&pError, __FILE__, __LINE__, GetColorSpace(&nColorSpace)))
        return pError;
    if (!TAVRO_REQUIRE(nColorSpace != kTavColorType_None))
        return TavroRefused(__FILE__, __LINE__);
    // The pixel could not hold the value: refused before the tile is locked.
    if (!TavroPixelFits(nColorSpace))
        return TavroRefused(__FILE__, __LINE__);
    // A source with pixels but no tile side cannot say which tile holds one;
    // that is the source's fault, reported in every build.
    if (nTileSize < 1)
        return ITavroError::Add(&pError, __FILE__, __LINE__, kTavErrorKind_Result, kTavResult_InvalidArgument);

    const int32_t nCol = x / nTileSize;
    const int32_t nRow = y / nTileSize;
    void* pData = nullptr;
    if (ITavroError::Add(&pError, __FILE__, __LINE__, LockTile(&pData, nCol, nRow, nullptr)))
        return pError;

    pPixel->nColorSpace = nColorSpace;
    const int32_t nBits = GetBitsPerPixel(nColorSpace);
    // GetRowBytes from the values already asked for: it would ask again.
    const std::ptrdiff_t nRowBytes = TavroRows::TileRowBytes(nTileSize, nBits);
    TavroRows::ReadPixel(*pPixel, static_cast<const uint8_t*>(pData) + std::ptrdiff_t{y % nTileSize} * nRowBytes,
                         x % nTileSize, nBits);

    return ITavroError::Add(&pError, __FILE__, __LINE__, UnlockTile(nCol, nRow));
}
