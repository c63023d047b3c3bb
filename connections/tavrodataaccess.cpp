// Data access that every source gets for free, written only in terms of the
// source's own virtual operations: geometry, row measures, reading a
// rectangle through a tile grid and reading one pixel through a tile lock.
// Nothing here keeps state or takes a lock; the source's tile locks do.
#include <tavro.h>

#include "core/tavroassert.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// A broken precondition stops a debug build with the condition's text. A
// release build has no assertions, yet must never step outside the caller's
// buffer or the source's tiles, so it refuses the call instead: nothing is
// asked of the source after this point and nothing is written.
#define TAVRO_REQUIRE_TEXT(cond, text)                                                                              \
    do {                                                                                                            \
        if (!(cond)) {                                                                                              \
            TAVRO_ASSERT_TEXT(false, text);                                                                         \
            return ITavroError::Add(nullptr, __FILE__, __LINE__, kTavErrorKind_Result, kTavResult_InvalidArgument); \
        }                                                                                                           \
    } while (false)
#define TAVRO_REQUIRE(expr) TAVRO_REQUIRE_TEXT(expr, #expr)

namespace {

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

// Data bytes of a pixel that are copied verbatim from tile memory, by colour
// type; 0 for the packed types and for every code that is not recognised.
int32_t VerbatimPixelBytes(int32_t nColorSpace) {
    switch (nColorSpace) {
    case kTavColorType_8x1_0001:
    case kTavColorType_8x1_0100:
        return 1;
    case kTavColorType_16x1_0001:
    case kTavColorType_16x1_0401:
    case kTavColorType_16x1_0402:
    case kTavColorType_16x1_0403:
        return 2;
    case kTavColorType_8x3_0201:
    case kTavColorType_8x3_0203:
    case kTavColorType_8x3_0204:
    case kTavColorType_8x3_0206:
        return 3;
    case kTavColorType_8x4_0202:
        return 4;
    case kTavColorType_16x3_0201:
    case kTavColorType_16x3_0203:
    case kTavColorType_16x3_0204:
    case kTavColorType_16x3_0205:
        return 6;
    default:
        return 0;
    }
}

bool IsPackedType(int32_t nColorSpace) {
    return nColorSpace == kTavColorType_1x1_0001 || nColorSpace == kTavColorType_1x1_0100 ||
           nColorSpace == kTavColorType_2x1_0100 || nColorSpace == kTavColorType_4x1_0100;
}

// Fills the pixel's data from tile memory. nBit is the pixel's bit position
// within its tile row; only recognised types are read, and they all have a
// positive width, so no offset computed here can point before the tile.
void ReadPixelData(TavroPixel& pixel, const uint8_t* pTileData, int64_t nRowStart, int64_t nBit, int32_t nBits) {
    const bool fPacked = IsPackedType(pixel.nColorSpace);
    if (!fPacked && VerbatimPixelBytes(pixel.nColorSpace) == 0)
        return;
    const uint8_t* pAt = pTileData + nRowStart + nBit / 8;
    if (fPacked) {
        const int32_t nShift = 8 - nBits - static_cast<int32_t>(nBit % 8);
        pixel.aData[0] = static_cast<uint8_t>((*pAt >> nShift) & ((1 << nBits) - 1));
        return;
    }
    std::memcpy(pixel.aData, pAt, static_cast<std::size_t>(VerbatimPixelBytes(pixel.nColorSpace)));
    // This type is the low 24 bits of a 32-bit word whose top byte is not
    // part of the pixel. Reading only the three pixel bytes gives the same
    // value without touching the byte after the pixel.
    if (pixel.nColorSpace == kTavColorType_8x3_0206)
        pixel.aData[3] = 0;
}

} // namespace

ITavroError* ITavroDataSource::GetSize(int32_t* pnWidth, int32_t* pnHeight) const {
    TAVRO_REQUIRE(pnWidth);
    TAVRO_REQUIRE(pnHeight);
    ITavroError* pError = nullptr;
    if (ITavroError::Add(&pError, __FILE__, __LINE__, GetWidth(pnWidth)))
        return pError;
    return ITavroError::Add(&pError, __FILE__, __LINE__, GetHeight(pnHeight));
}

ITavroError* ITavroDataSource::GetTransform(bool* pfFlip, double* plfRotation) const {
    TAVRO_REQUIRE(pfFlip);
    TAVRO_REQUIRE(plfRotation);
    ITavroError* pError = nullptr;
    if (ITavroError::Add(&pError, __FILE__, __LINE__, GetFlip(pfFlip)))
        return pError;
    return ITavroError::Add(&pError, __FILE__, __LINE__, GetRotation(plfRotation));
}

ITavroError* ITavroDataSource::GetRowBytes(int32_t* pnRowBytes) const {
    TAVRO_REQUIRE(pnRowBytes);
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

    TAVRO_REQUIRE(pDst);
    TAVRO_REQUIRE(r.left >= 0);
    TAVRO_REQUIRE(r.top >= 0);
    TAVRO_REQUIRE(r.right <= nSrcWd);
    TAVRO_REQUIRE(r.bottom <= nSrcHt);
    TAVRO_REQUIRE(r.left < r.right);
    TAVRO_REQUIRE(r.top < r.bottom);
    // Without a colour type nothing would be copied, so a release build can
    // let the walk run.
    TAVRO_ASSERT(nColorSpace != kTavColorType_None);
    const int32_t nWidth = r.right - r.left;
    const int64_t nPackedRowBytes = int64_t{nWidth} * nBytesPerPixel;
    TAVRO_REQUIRE_TEXT(nDstRowBytes >= nPackedRowBytes, "nDstRowBytes >= nWidth * nBytesPerPixel");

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
    TAVRO_REQUIRE(pPixel);
    ITavroError* pError = nullptr;
    int32_t nWd = 0;
    int32_t nHt = 0;
    if (ITavroError::Add(&pError, __FILE__, __LINE__, GetSize(&nWd, &nHt)))
        return pError;
    TAVRO_REQUIRE(x >= 0);
    TAVRO_REQUIRE(y >= 0);
    TAVRO_REQUIRE_TEXT(x < nWd, "x < wd");
    TAVRO_REQUIRE_TEXT(y < nHt, "y < ht");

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
