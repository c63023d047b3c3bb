// Data access that every source gets for free, written only in terms of the
// source's own virtual operations: geometry, row measures, reading a
// rectangle through a tile grid and reading one pixel through a tile lock.
// Nothing here keeps state or takes a lock; the source's tile locks do.
#include <tavro.h>

#include "core/tavroassert.h"
#include "core/tavrocolortype.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Whether a precondition holds. A broken one stops a debug build with the
// condition's text. A release build has no assertions, yet must never step
// outside the caller's buffer or the source's tiles, so the caller refuses
// the call instead (Refused): nothing is asked of the source after that
// point and nothing is written.
#define TAVRO_REQUIRE_TEXT(cond, text) ((cond) ? true : (TAVRO_ASSERT_TEXT(false, text), false))
#define TAVRO_REQUIRE(expr) TAVRO_REQUIRE_TEXT(expr, #expr)

namespace {

ITavroError* Refused(const char* pszFile, int32_t nLine) {
    return ITavroError::Add(nullptr, pszFile, nLine, kTavErrorKind_Result, kTavResult_InvalidArgument);
}

int32_t BytesPerPixel(int32_t nBits) { return (nBits + 7) / 8; }

// Wide intermediates: no tile size or colour type can overflow mid-way; the
// result is narrowed to the interface's width.
int32_t TileRowBytes(int32_t nTileSize, int32_t nBits) {
    return static_cast<int32_t>((int64_t{nTileSize} * nBits + 31) / 32 * 4);
}

// The caller's buffer as the walk sees it.
struct DstLayout {
    uint8_t* pDst;
    int32_t nRowBytes;       // the caller's stride
    int64_t nPackedRowBytes; // bytes of one row of the rectangle
    int32_t nHeight;         // rows of the rectangle
    int32_t nBits;
    int32_t nBytesPerPixel;
};

// Where the current grid row writes: its band starts at nStart and has
// nOffset bytes of each of its rows filled so far.
struct DstBand {
    int64_t nStart = 0;
    int64_t nOffset = 0;
    int32_t nHeight = 0;
    int64_t nRowsDone = 0; // rows of the buffer that earlier bands filled
};

// The walk places tiles one after another rather than at their used
// rectangle's position, so a source whose rectangles do not tile the request
// exactly would make it write past the caller's buffer. Such a tile is not
// copied and ends the walk with an error.
bool UsedPartFits(const TavroRect& tile, const TavroRect& used, int32_t nTileRowBytes, const DstLayout& dst,
                  const DstBand& band) {
    const int64_t nUsedWidth = int64_t{used.right} - used.left;
    const int64_t nUsedHeight = int64_t{used.bottom} - used.top;
    return used.left >= tile.left && used.top >= tile.top && nUsedWidth >= 0 && nUsedHeight >= 0 &&
           (int64_t{used.right} - tile.left) * dst.nBytesPerPixel <= nTileRowBytes &&
           band.nOffset + nUsedWidth * dst.nBytesPerPixel <= dst.nPackedRowBytes &&
           band.nRowsDone + nUsedHeight <= dst.nHeight;
}

// Locks one grid tile, copies its used part to the band's write position and
// unlocks it. A failed lock leaves nothing to unlock.
ITavroError* CopyGridTile(const ITavroDataSource& src, const ITavroTileGrid& grid, int32_t nGridX, int32_t nGridY,
                          const DstLayout& dst, DstBand& band) {
    ITavroError* pError = nullptr;
    void* pData = nullptr;
    TavroRect tile(0, 0, 0, 0);
    TavroRect used(0, 0, 0, 0);
    int32_t nTileRowBytes = 0;
    if (ITavroError::Add(&pError, __FILE__, __LINE__,
                         src.LockTileData(&pData, &tile, &used, &nTileRowBytes, grid, nGridX, nGridY, nullptr)))
        return pError;

    band.nHeight = static_cast<int32_t>(int64_t{used.bottom} - used.top);
    // Pixels narrower than a byte may start inside one; whole-byte copies
    // cannot place them, so such types are walked but not copied.
    if (dst.nBits >= 8) {
        if (UsedPartFits(tile, used, nTileRowBytes, dst, band)) {
            const std::ptrdiff_t nTileRow = nTileRowBytes;
            const std::ptrdiff_t nDstRow = dst.nRowBytes;
            const std::size_t nLength = static_cast<std::size_t>(used.right - used.left) * dst.nBytesPerPixel;
            const uint8_t* pFrom = static_cast<const uint8_t*>(pData) + (std::ptrdiff_t{used.top} - tile.top) * nTileRow +
                                   std::ptrdiff_t{used.left - tile.left} * dst.nBytesPerPixel;
            uint8_t* pTo = dst.pDst + band.nStart + band.nOffset;
            for (std::ptrdiff_t k = band.nHeight - 1; k >= 0; --k)
                std::memcpy(pTo + k * nDstRow, pFrom + k * nTileRow, nLength);
            band.nOffset += static_cast<int64_t>(nLength);
        } else {
            ITavroError::Add(&pError, __FILE__, __LINE__, kTavErrorKind_Result, kTavResult_InvalidArgument);
        }
    }

    ITavroError::Add(&pError, __FILE__, __LINE__, src.UnlockTileData(grid, nGridX, nGridY));
    return pError;
}

// Fills the pixel's data from tile memory. nBit is the pixel's bit position
// within its tile row; only recognised types are read, and they all have a
// positive width, so no offset computed here can point before the tile.
void ReadPixelData(TavroPixel& pixel, const uint8_t* pTileData, int64_t nRowStart, int64_t nBit, int32_t nBits) {
    const CTavroColorType* const pType = TavroFindColorType(pixel.nColorSpace);
    if (pType == nullptr)
        return;
    const bool fPacked = pType->fPacked;
    const uint8_t* pAt = pTileData + nRowStart + nBit / 8;
    if (fPacked) {
        const int32_t nShift = 8 - nBits - static_cast<int32_t>(nBit % 8);
        pixel.aData[0] = static_cast<uint8_t>((*pAt >> nShift) & ((1 << nBits) - 1));
        return;
    }
    std::memcpy(pixel.aData, pAt, static_cast<std::size_t>(pType->nPixelBytes));
    // This type is the low 24 bits of a 32-bit word whose top byte is not
    // part of the pixel. Reading only the three pixel bytes gives the same
    // value without touching the byte after the pixel.
    if (pixel.nColorSpace == kTavColorType_8x3_0206)
        pixel.aData[3] = 0;
}

} // namespace

ITavroError* ITavroDataSource::GetSize(int32_t* pnWidth, int32_t* pnHeight) const {
    if (!TAVRO_REQUIRE(pnWidth))
        return Refused(__FILE__, __LINE__);
    if (!TAVRO_REQUIRE(pnHeight))
        return Refused(__FILE__, __LINE__);
    ITavroError* pError = nullptr;
    if (ITavroError::Add(&pError, __FILE__, __LINE__, GetWidth(pnWidth)))
        return pError;
    return ITavroError::Add(&pError, __FILE__, __LINE__, GetHeight(pnHeight));
}

ITavroError* ITavroDataSource::GetTransform(bool* pfFlip, double* plfRotation) const {
    if (!TAVRO_REQUIRE(pfFlip))
        return Refused(__FILE__, __LINE__);
    if (!TAVRO_REQUIRE(plfRotation))
        return Refused(__FILE__, __LINE__);
    ITavroError* pError = nullptr;
    if (ITavroError::Add(&pError, __FILE__, __LINE__, GetFlip(pfFlip)))
        return pError;
    return ITavroError::Add(&pError, __FILE__, __LINE__, GetRotation(plfRotation));
}

ITavroError* ITavroDataSource::GetRowBytes(int32_t* pnRowBytes) const {
    if (!TAVRO_REQUIRE(pnRowBytes))
        return Refused(__FILE__, __LINE__);
    ITavroError* pError = nullptr;
    int32_t nTileSize = 0;
    if (ITavroError::Add(&pError, __FILE__, __LINE__, GetTileSize(&nTileSize)))
        return pError;
    int32_t nColorSpace = kTavColorType_None;
    if (ITavroError::Add(&pError, __FILE__, __LINE__, GetColorSpace(&nColorSpace)))
        return pError;
    *pnRowBytes = TileRowBytes(nTileSize, GetBitsPerPixel(nColorSpace));
    return nullptr;
}

int32_t ITavroDataSource::GetDataSize(int32_t nWidth, int32_t nHeight, int32_t* pnRowBytes) const {
    int32_t nColorSpace = kTavColorType_None;
    if (ITavroError* pError = GetColorSpace(&nColorSpace)) {
        // A count cannot carry the failure on.
        pError->Release();
        return 0;
    }
    const int32_t nPackedRowBytes =
        static_cast<int32_t>(int64_t{nWidth} * BytesPerPixel(GetBitsPerPixel(nColorSpace)));
    if (pnRowBytes)
        *pnRowBytes = nPackedRowBytes;
    return static_cast<int32_t>(int64_t{nPackedRowBytes} * nHeight);
}

ITavroError* ITavroDataSource::GetData(void* pDst, int32_t nDstRowBytes, const TavroRect& r) const {
    // An empty request is answered before the source is asked anything.
    if (r.right == r.left || r.bottom == r.top)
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
    const int32_t nBytesPerPixel = BytesPerPixel(nBits);

    if (!TAVRO_REQUIRE(pDst))

        return Refused(__FILE__, __LINE__);
    if (!TAVRO_REQUIRE(r.left >= 0))
        return Refused(__FILE__, __LINE__);
    if (!TAVRO_REQUIRE(r.top >= 0))
        return Refused(__FILE__, __LINE__);
    if (!TAVRO_REQUIRE(r.right <= nSrcWd))
        return Refused(__FILE__, __LINE__);
    if (!TAVRO_REQUIRE(r.bottom <= nSrcHt))
        return Refused(__FILE__, __LINE__);
    if (!TAVRO_REQUIRE(r.left < r.right))
        return Refused(__FILE__, __LINE__);
    if (!TAVRO_REQUIRE(r.top < r.bottom))
        return Refused(__FILE__, __LINE__);
    // Without a colour type nothing would be copied, so a release build can
    // let the walk run.
    TAVRO_ASSERT(nColorSpace != kTavColorType_None);
    const int32_t nWidth = r.right - r.left;
    const int64_t nPackedRowBytes = int64_t{nWidth} * nBytesPerPixel;
    if (!TAVRO_REQUIRE_TEXT(nDstRowBytes >= nPackedRowBytes, "nDstRowBytes >= nWidth * nBytesPerPixel"))
        return Refused(__FILE__, __LINE__);

    ITavroTileGrid* pGrid = nullptr;
    if (ITavroError::Add(&pError, __FILE__, __LINE__, GetTileGrid(&pGrid, r)) || !pGrid)
        return pError;

    const DstLayout dst{static_cast<uint8_t*>(pDst), nDstRowBytes, nPackedRowBytes, r.bottom - r.top, nBits,
                        nBytesPerPixel};
    DstBand band;
    const int32_t nRows = pGrid->GetRows();
    const int32_t nCols = pGrid->GetCols();
    for (int32_t i = 0; i < nRows && !pError; ++i) {
        band.nOffset = 0;
        band.nHeight = 0;
        for (int32_t j = 0; j < nCols && !pError; ++j)
            pError = CopyGridTile(*this, *pGrid, j, i, dst, band);
        band.nStart += int64_t{nDstRowBytes} * band.nHeight;
        band.nRowsDone += band.nHeight;
    }
    pGrid->Release();
    return pError;
}

ITavroError* ITavroDataSource::GetPixel(TavroPixel* pPixel, int32_t x, int32_t y) const {
    if (!TAVRO_REQUIRE(pPixel))
        return Refused(__FILE__, __LINE__);
    ITavroError* pError = nullptr;
    int32_t nWd = 0;
    int32_t nHt = 0;
    if (ITavroError::Add(&pError, __FILE__, __LINE__, GetSize(&nWd, &nHt)))
        return pError;
    if (!TAVRO_REQUIRE(x >= 0))
        return Refused(__FILE__, __LINE__);
    if (!TAVRO_REQUIRE(y >= 0))
        return Refused(__FILE__, __LINE__);
    if (!TAVRO_REQUIRE_TEXT(x < nWd, "x < wd"))
        return Refused(__FILE__, __LINE__);
    if (!TAVRO_REQUIRE_TEXT(y < nHt, "y < ht"))
        return Refused(__FILE__, __LINE__);

    int32_t nTileSize = 0;
    if (ITavroError::Add(&pError, __FILE__, __LINE__, GetTileSize(&nTileSize)))
        return pError;
    int32_t nColorSpace = kTavColorType_None;
    if (ITavroError::Add(&pError, __FILE__, __LINE__, GetColorSpace(&nColorSpace)))
        return pError;
    int32_t nRowBytes = 0;
    if (ITavroError::Add(&pError, __FILE__, __LINE__, GetRowBytes(&nRowBytes)))
        return pError;
    TAVRO_ASSERT(nColorSpace != kTavColorType_None);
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
    ReadPixelData(*pPixel, static_cast<const uint8_t*>(pData), int64_t{y % nTileSize} * nRowBytes,
                  int64_t{x % nTileSize} * nBits, nBits);

    return ITavroError::Add(&pError, __FILE__, __LINE__, UnlockTile(nCol, nRow));
}
