#include "pixels/tavrorowcopy.h"

#include <cstring>

namespace TavroRows {

namespace {

// Where packed pixel n of a row sits: its byte and the shift that brings its
// bits down to the bottom of that byte.
struct PackedPosition {
    std::ptrdiff_t nByte;
    int32_t nShift;
};

PackedPosition PositionOf(std::ptrdiff_t nPixel, int32_t nBits) {
    const std::ptrdiff_t nBit = nPixel * nBits;
    return {nBit / 8, 8 - nBits - static_cast<int32_t>(nBit % 8)};
}

} // namespace

void ReadRow(const uint8_t* pTileRow, std::ptrdiff_t nFirst, std::ptrdiff_t nPixels, int32_t nBits, uint8_t* pHost) {
    if (nBits >= 8) {
        const std::ptrdiff_t nBytes = nBits / 8;
        std::memcpy(pHost, pTileRow + nFirst * nBytes, static_cast<std::size_t>(nPixels * nBytes));
        return;
    }
    const uint8_t nMask = static_cast<uint8_t>((1u << nBits) - 1);
    for (std::ptrdiff_t i = 0; i < nPixels; ++i) {
        const PackedPosition at = PositionOf(nFirst + i, nBits);
        pHost[i] = static_cast<uint8_t>((pTileRow[at.nByte] >> at.nShift) & nMask);
    }
}

void WriteRow(uint8_t* pTileRow, std::ptrdiff_t nFirst, std::ptrdiff_t nPixels, int32_t nBits, const uint8_t* pHost) {
    if (nBits >= 8) {
        const std::ptrdiff_t nBytes = nBits / 8;
        std::memcpy(pTileRow + nFirst * nBytes, pHost, static_cast<std::size_t>(nPixels * nBytes));
        return;
    }
    const uint32_t nMask = (1u << nBits) - 1;
    for (std::ptrdiff_t i = 0; i < nPixels; ++i) {
        const PackedPosition at = PositionOf(nFirst + i, nBits);
        const uint32_t nClear = ~(nMask << at.nShift);
        pTileRow[at.nByte] = static_cast<uint8_t>((pTileRow[at.nByte] & nClear) | ((pHost[i] & nMask) << at.nShift));
    }
}

} // namespace TavroRows
