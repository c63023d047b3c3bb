#include "pixels/tavrorecttransfer.h"

#include "pixels/tavrorowcopy.h"

namespace TavroRectTransfer {

namespace {

// A write into tiles reads one short piece of each host row, a whole host
// row apart: too few lines in one page for the hardware to see a stream, so
// each row's piece is asked for this many rows ahead.
constexpr std::ptrdiff_t kPrefetchRows = 2;

void PrefetchRow(const uint8_t* p, std::ptrdiff_t nBytes) {
    for (std::ptrdiff_t i = 0; i < nBytes; i += 64)
        __builtin_prefetch(p + i);
}

} // namespace

bool IsEmpty(const TavroRect& r) { return int64_t{r.right} - r.left <= 0 || int64_t{r.bottom} - r.top <= 0; }

std::ptrdiff_t PackedRowBytes(int32_t nWidth, int32_t nBits) {
    return std::ptrdiff_t{nWidth} * TavroRows::HostBytesPerPixel(nBits);
}

CRectTransfer::CRectTransfer(eDirection eDir, const void* pHost, int32_t nHostRowBytes, const TavroRect& r,
                             int32_t nBits)
    : m_eDir(eDir),
      // A write into tiles only reads through this pointer.
      m_pHost(static_cast<uint8_t*>(const_cast<void*>(pHost))),
      m_nHostRowBytes(nHostRowBytes),
      m_nPackedRowBytes(PackedRowBytes(r.right - r.left, nBits)),
      m_nHeight(std::ptrdiff_t{r.bottom} - r.top),
      m_nBits(nBits),
      m_nHostBytesPerPixel(TavroRows::HostBytesPerPixel(nBits)) {}

ITavroError* CRectTransfer::Run(const ITavroDataSource& src, const ITavroTileGrid& grid,
                                const WhileLocked& whileLocked) {
    ITavroError* pError = nullptr;
    const int32_t nRows = grid.GetRows();
    const int32_t nCols = grid.GetCols();
    for (int32_t i = 0; i < nRows && !pError; ++i) {
        m_nBandOffset = 0;
        m_nBandHeight = 0;
        for (int32_t j = 0; j < nCols && !pError; ++j)
            pError = TransferTile(src, grid, j, i, whileLocked);
        m_nBandStart += m_nHostRowBytes * m_nBandHeight;
        m_nRowsDone += m_nBandHeight;
    }
    return pError;
}

// A failed lock leaves nothing to unlock.
ITavroError* CRectTransfer::TransferTile(const ITavroDataSource& src, const ITavroTileGrid& grid, int32_t nGridX,
                                         int32_t nGridY, const WhileLocked& whileLocked) {
    ITavroError* pError = nullptr;
    void* pData = nullptr;
    TavroRect tile(0, 0, 0, 0);
    TavroRect used(0, 0, 0, 0);
    int32_t nTileRowBytes = 0;
    if (ITavroError::Add(&pError, __FILE__, __LINE__,
                         src.LockTileData(&pData, &tile, &used, &nTileRowBytes, grid, nGridX, nGridY, nullptr)))
        return pError;

    m_nBandHeight = std::ptrdiff_t{used.bottom} - used.top;
    if (whileLocked)
        ITavroError::Add(&pError, __FILE__, __LINE__, whileLocked(nGridX, nGridY));
    // Pixels of any other size are walked but not copied.
    if (!pError && TavroRows::CanCopy(m_nBits)) {
        if (Fits(tile, used, nTileRowBytes))
            CopyRows(static_cast<uint8_t*>(pData), tile, used, nTileRowBytes);
        else
            ITavroError::Add(&pError, __FILE__, __LINE__, kTavErrorKind_Result, kTavResult_InvalidArgument);
    }

    ITavroError::Add(&pError, __FILE__, __LINE__, src.UnlockTileData(grid, nGridX, nGridY));
    return pError;
}

// The walk places tiles one after another rather than at their used
// rectangle's position, so a source whose used rectangles do not tile the
// request exactly, or leave their tile, would have it step outside the
// caller's buffer or the tile. Such a tile is not copied.
bool CRectTransfer::Fits(const TavroRect& tile, const TavroRect& used, int32_t nTileRowBytes) const {
    const int64_t nUsedWidth = int64_t{used.right} - used.left;
    const int64_t nUsedHeight = int64_t{used.bottom} - used.top;
    return used.left >= tile.left && used.top >= tile.top && used.right <= tile.right &&
           used.bottom <= tile.bottom && nUsedWidth >= 0 && nUsedHeight >= 0 &&
           (int64_t{used.right} - tile.left) * m_nBits <= int64_t{nTileRowBytes} * 8 &&
           m_nBandOffset + nUsedWidth * m_nHostBytesPerPixel <= m_nPackedRowBytes &&
           m_nRowsDone + nUsedHeight <= m_nHeight;
}

void CRectTransfer::CopyRows(uint8_t* pTileData, const TavroRect& tile, const TavroRect& used,
                             int32_t nTileRowBytes) {
    const std::ptrdiff_t nTileRow = nTileRowBytes;
    const std::ptrdiff_t nFirst = std::ptrdiff_t{used.left} - tile.left;
    const std::ptrdiff_t nPixels = std::ptrdiff_t{used.right} - used.left;
    uint8_t* const pTileRows = pTileData + (std::ptrdiff_t{used.top} - tile.top) * nTileRow;
    uint8_t* const pHostRows = m_pHost + m_nBandStart + m_nBandOffset;
    const std::ptrdiff_t nHostBytes = nPixels * m_nHostBytesPerPixel;
    // Rows in address order, so that both sides are walked forwards.
    for (std::ptrdiff_t k = 0; k < m_nBandHeight; ++k) {
        uint8_t* const pTileRow = pTileRows + k * nTileRow;
        uint8_t* const pHostRow = pHostRows + k * m_nHostRowBytes;
        if (m_eDir == eDirection::ToHost) {
            TavroRows::ReadRow(pTileRow, nFirst, nPixels, m_nBits, pHostRow);
        } else {
            if (k + kPrefetchRows < m_nBandHeight)
                PrefetchRow(pHostRow + kPrefetchRows * m_nHostRowBytes, nHostBytes);
            TavroRows::WriteRow(pTileRow, nFirst, nPixels, m_nBits, pHostRow);
        }
    }
    m_nBandOffset += nHostBytes;
}

} // namespace TavroRectTransfer
