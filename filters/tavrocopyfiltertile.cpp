// Copying one destination tile from the source tiles that overlap it.
//
// The destination tile is marked modified while it is locked, after the
// lock: a mark made before the lock could be cleared by another thread's
// page-out of the tile before the lock read it back, and the copied pixels
// would then sit in a tile that the next theft drops unwritten. A locked
// tile is never robbed, so the mark holds until the unlock.
#include "filters/tavrocopyfilter.h"

#include <cstddef>
#include <cstring>

#include "core/tavrorequire.h"
#include "pixels/tavrorowcopy.h"

namespace {

// Holds the destination tile locked until Unlock, or until the scope ends
// (a host source that throws), whose unlock error is then given back.
class CLockedTile {
public:
    explicit CLockedTile(ITavroTile* pTile) : m_pTile(pTile) {}
    ~CLockedTile() {
        if (m_pTile)
            if (ITavroError* pError = m_pTile->Unlock())
                pError->Release();
    }
    CLockedTile(const CLockedTile&) = delete;
    CLockedTile& operator=(const CLockedTile&) = delete;

    ITavroError* Unlock() {
        ITavroTile* pTile = m_pTile;
        m_pTile = nullptr;
        return pTile->Unlock();
    }

private:
    ITavroTile* m_pTile;
};

// Gives the grid back on every path.
class CHeldGrid {
public:
    CHeldGrid() = default;
    ~CHeldGrid() {
        if (m_pGrid)
            m_pGrid->Release();
    }
    CHeldGrid(const CHeldGrid&) = delete;
    CHeldGrid& operator=(const CHeldGrid&) = delete;

    ITavroTileGrid** Out() { return &m_pGrid; }
    ITavroTileGrid* Get() const { return m_pGrid; }

private:
    ITavroTileGrid* m_pGrid = nullptr;
};

bool Inside(const TavroRect& inner, const TavroRect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom && inner.left <= inner.right && inner.top <= inner.bottom;
}

// One tile's rows and where in them a rectangle's pixels start.
struct CTileRows {
    uint8_t* pData;
    TavroRect rTile;
    std::ptrdiff_t nRowBytes;
};

// A source answers with its own tile and used rectangles; pixels are copied
// only where the used rectangle lies inside both tiles and their rows hold
// it, so a source that answers otherwise cannot have the copy read or write
// past a tile.
bool Fits(const CTileRows& src, const CTileRows& dst, const TavroRect& used, int32_t nBits) {
    return src.pData && Inside(used, src.rTile) && Inside(used, dst.rTile) &&
           (int64_t{used.right} - src.rTile.left) * nBits <= int64_t{src.nRowBytes} * 8 &&
           (int64_t{used.right} - dst.rTile.left) * nBits <= int64_t{dst.nRowBytes} * 8;
}

// The used rectangle's pixels, row for row. Where both tiles lie alike and
// the pixels run across each whole row, only row padding lies between them,
// and the rows go in one block.
void CopyUsed(const CTileRows& dst, const CTileRows& src, const TavroRect& used, int32_t nBits) {
    const std::ptrdiff_t nRows = std::ptrdiff_t{used.bottom} - used.top;
    const std::ptrdiff_t nPixels = std::ptrdiff_t{used.right} - used.left;
    if (nRows <= 0 || nPixels <= 0)
        return;
    const uint8_t* pSrcRow = src.pData + (std::ptrdiff_t{used.top} - src.rTile.top) * src.nRowBytes;
    uint8_t* pDstRow = dst.pData + (std::ptrdiff_t{used.top} - dst.rTile.top) * dst.nRowBytes;
    const std::ptrdiff_t nSrcFirst = std::ptrdiff_t{used.left} - src.rTile.left;
    const std::ptrdiff_t nDstFirst = std::ptrdiff_t{used.left} - dst.rTile.left;
    const bool fAlike = nBits >= 8 && src.nRowBytes == dst.nRowBytes && nSrcFirst == 0 && nDstFirst == 0 &&
                        used.right == src.rTile.right && used.right == dst.rTile.right;
    if (fAlike) {
        const std::ptrdiff_t nBytes = (nRows - 1) * src.nRowBytes + nPixels * (nBits / 8);
        std::memcpy(pDstRow, pSrcRow, static_cast<std::size_t>(nBytes));
        return;
    }
    for (std::ptrdiff_t k = 0; k < nRows; ++k)
        TavroRows::CopyPixels(pDstRow + k * dst.nRowBytes, nDstFirst, pSrcRow + k * src.nRowBytes, nSrcFirst,
                              nPixels, nBits);
}

// The source's tiles of the grid, from the last grid row to the first and
// each row from its last column, until the first error.
ITavroError* CopyGrid(const ITavroDataSource& source, const ITavroTileGrid& grid, const CTileRows& dst,
                      int32_t nBits) {
    ITavroError* pError = nullptr;
    for (int32_t y = grid.GetRows() - 1; y >= 0 && !pError; --y)
        for (int32_t x = grid.GetCols() - 1; x >= 0 && !pError; --x) {
            void* pData = nullptr;
            CTileRows src{nullptr, TavroRect(0, 0, 0, 0), 0};
            TavroRect used(0, 0, 0, 0);
            int32_t nRowBytes = 0;
            if (ITavroError::Add(&pError, __FILE__, __LINE__,
                                 source.LockTileData(&pData, &src.rTile, &used, &nRowBytes, grid, x, y, nullptr)))
                break;
            src.pData = static_cast<uint8_t*>(pData);
            src.nRowBytes = nRowBytes;
            if (Fits(src, dst, used, nBits))
                CopyUsed(dst, src, used, nBits);
            else
                ITavroError::Add(&pError, __FILE__, __LINE__, kTavErrorKind_Result, kTavResult_InvalidArgument);
            ITavroError::Add(&pError, __FILE__, __LINE__, source.UnlockTileData(grid, x, y));
        }
    return pError;
}

} // namespace

ITavroError* CFltCopy::ProcessTile(ITavroTile* pTile, ITavroDataSource** apSource, int32_t nSources) {
    if (!TAVRO_REQUIRE(nSources > 0))
        return TavroRefused(__FILE__, __LINE__);
    if (!TAVRO_REQUIRE(apSource && apSource[0]))
        return TavroRefused(__FILE__, __LINE__);
    if (!TAVRO_REQUIRE(pTile))
        return TavroRefused(__FILE__, __LINE__);
    const ITavroDataSource& source = *apSource[0];
    CTileRows dst{nullptr, TavroRect(0, 0, 0, 0), pTile->GetRowBytes()};
    pTile->GetRect(&dst.rTile);

    ITavroError* pError = nullptr;
    int32_t nSrcColorSpace = kTavColorType_None;
    int32_t nDstColorSpace = kTavColorType_None;
    ITavroError::Add(&pError, __FILE__, __LINE__, source.GetColorSpace(&nSrcColorSpace));
    ITavroError::Add(&pError, __FILE__, __LINE__, pTile->GetImage()->GetColorSpace(&nDstColorSpace));
    if (pError)
        return pError;
    // Pixels move as they are: the destination must lay them out alike (the
    // host may have changed either since the run started).
    const int32_t nBits = GetBitsPerPixel(nSrcColorSpace);
    if (nSrcColorSpace != nDstColorSpace || !TavroRows::CanCopy(nBits))
        return TavroRefused(__FILE__, __LINE__);

    void* pData = nullptr;
    if (ITavroError::Add(&pError, __FILE__, __LINE__, pTile->Lock(&pData, nullptr)))
        return pError;
    CLockedTile locked(pTile);
    pTile->SetModified(true);
    dst.pData = static_cast<uint8_t*>(pData);
    {
        CHeldGrid grid;
        if (!ITavroError::Add(&pError, __FILE__, __LINE__, source.GetTileGrid(grid.Out(), dst.rTile)) &&
            grid.Get())
            ITavroError::Add(&pError, __FILE__, __LINE__, CopyGrid(source, *grid.Get(), dst, nBits));
    }
    ITavroError::Add(&pError, __FILE__, __LINE__, locked.Unlock());
    return pError;
}
