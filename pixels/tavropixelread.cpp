#include "pixels/tavropixelread.h"

#include <cstring>

#include "core/tavrocolortype.h"
#include "pixels/tavrorowcopy.h"

namespace TavroRows {

// Only recognised types are read, and they all have a positive width, so
// nothing here points before the tile.
void ReadPixel(TavroPixel& pixel, const uint8_t* pTileRow, std::ptrdiff_t nPixel, int32_t nBits) {
    const CTavroColorType* const pType = TavroFindColorType(pixel.nColorSpace);
    if (pType == nullptr)
        return;
    if (pType->fPacked) {
        ReadRow(pTileRow, nPixel, 1, nBits, pixel.aData);
        return;
    }
    std::memcpy(pixel.aData, pTileRow + nPixel * pType->nPixelBytes, static_cast<std::size_t>(pType->nPixelBytes));
    // This type is the low 24 bits of a 32-bit word whose top byte is not
    // part of the pixel. Reading only the three pixel bytes gives the same
    // value without touching the byte after the pixel.
    if (pixel.nColorSpace == kTavColorType_8x3_0206)
        pixel.aData[3] = 0;
}

} // namespace TavroRows
