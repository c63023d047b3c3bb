// Moving one row of pixels between tile memory and a host buffer. Tile rows
// pack pixels narrower than a byte from the most significant bit; a host
// buffer gives every such pixel a byte of its own that holds its value
// (0 to 2^b - 1). Wider pixels are whole bytes and are copied verbatim.
#ifndef TAVRO_PIXELS_ROWCOPY_H
#define TAVRO_PIXELS_ROWCOPY_H

#include <cstddef>
#include <cstdint>

namespace TavroRows {

// Bytes of one row of tile memory nSide pixels wide: padded to a multiple
// of 4. Wide, so that no tile side or pixel size overflows it.
inline int64_t TileRowBytes(int64_t nSide, int32_t nBits) { return (nSide * nBits + 31) / 32 * 4; }

// Bytes one pixel takes in a host buffer: (b + 7) / 8.
inline int32_t HostBytesPerPixel(int32_t nBits) { return (nBits + 7) / 8; }

// Pixel sizes whose place in a tile row a host byte can stand for: packed
// pixels that never straddle a byte, and whole bytes. Rows of any other
// size (only unrecognised colour types have one) cannot be moved.
inline bool CanCopy(int32_t nBits) { return nBits == 1 || nBits == 2 || nBits == 4 || (nBits > 0 && nBits % 8 == 0); }

// nPixels pixels of nBits bits, starting at pixel nFirst of the tile row,
// into pHost (HostBytesPerPixel(nBits) bytes each).
void ReadRow(const uint8_t* pTileRow, std::ptrdiff_t nFirst, std::ptrdiff_t nPixels, int32_t nBits, uint8_t* pHost);
// The reverse: the low nBits bits of each host byte go into the tile row;
// the other pixels that share a tile byte keep their bits.
void WriteRow(uint8_t* pTileRow, std::ptrdiff_t nFirst, std::ptrdiff_t nPixels, int32_t nBits, const uint8_t* pHost);

// nPixels pixels from pixel nSrcFirst of one tile row to pixel nDstFirst of
// another, bit for bit: the other pixels of the destination row keep their
// bits, also those that share a byte with the copied ones.
void CopyPixels(uint8_t* pDstRow, std::ptrdiff_t nDstFirst, const uint8_t* pSrcRow, std::ptrdiff_t nSrcFirst,
                std::ptrdiff_t nPixels, int32_t nBits);

} // namespace TavroRows

#endif
