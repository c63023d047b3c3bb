// Moving a rectangle of pixels between a host buffer and a source's tiles,
// one grid tile at a time. The default read (every source's GetData) and the
// image's write (SetData) walk the same way and differ only in the direction
// of the copy and in what the write does to a tile while it holds it locked.
//
// Host rows hold whole bytes per pixel; a pixel narrower than a byte takes a
// byte of its own holding its value (TavroRows). Every offset is a
// ptrdiff_t, so buffers and images past 2^31 bytes are reached correctly.
#ifndef TAVRO_PIXELS_RECTTRANSFER_H
#define TAVRO_PIXELS_RECTTRANSFER_H

#include <tavro.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace TavroRectTransfer {

enum class eDirection { ToHost, ToTiles };

// A rectangle with a width or height of 0 or less holds no pixel.
bool IsEmpty(const TavroRect& r);

// Bytes of one host row of nWidth pixels: width x ((b + 7) / 8).
std::ptrdiff_t PackedRowBytes(int32_t nWidth, int32_t nBits);

// Runs once a tile's lock has taken effect, before its rows are copied; an
// error leaves the tile uncopied, and the walk ends after its unlock.
using WhileLocked = std::function<ITavroError*(int32_t nGridX, int32_t nGridY)>;

class CRectTransfer {
public:
    // pHost holds the rectangle r top row first, nHostRowBytes apart; for
    // ToTiles it is only read. The caller has checked the buffer and r.
    CRectTransfer(eDirection eDir, const void* pHost, int32_t nHostRowBytes, const TavroRect& r, int32_t nBits);

    // Every tile of the grid, row by row and each row left to right, each
    // locked through src, copied and unlocked before the next, until the
    // first error; the grid stays the caller's.
    ITavroError* Run(const ITavroDataSource& src, const ITavroTileGrid& grid, const WhileLocked& whileLocked = {});

private:
    ITavroError* TransferTile(const ITavroDataSource& src, const ITavroTileGrid& grid, int32_t nGridX,
                              int32_t nGridY, const WhileLocked& whileLocked);
    bool Fits(const TavroRect& tile, const TavroRect& used, int32_t nTileRowBytes) const;
    void CopyRows(uint8_t* pTileData, const TavroRect& tile, const TavroRect& used, int32_t nTileRowBytes);

    const eDirection m_eDir;
    uint8_t* const m_pHost;
    const std::ptrdiff_t m_nHostRowBytes;
    const std::ptrdiff_t m_nPackedRowBytes;
    const std::ptrdiff_t m_nHeight;
    const int32_t m_nBits;
    const int32_t m_nHostBytesPerPixel;
    // The current band (grid row): where it starts in the buffer, how much
    // of each of its rows the tiles so far filled, and its height.
    std::ptrdiff_t m_nBandStart = 0;
    std::ptrdiff_t m_nBandOffset = 0;
    std::ptrdiff_t m_nBandHeight = 0;
    std::ptrdiff_t m_nRowsDone = 0; // rows that earlier bands covered
};

} // namespace TavroRectTransfer

#endif
