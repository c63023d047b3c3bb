// Reading one pixel's value out of tile memory into a TavroPixel.
#ifndef TAVRO_PIXELS_PIXELREAD_H
#define TAVRO_PIXELS_PIXELREAD_H

#include <tavro.h>

#include <cstddef>
#include <cstdint>

namespace TavroRows {

// Fills pixel.aData from the pixel at place nPixel of the tile row that
// starts at pTileRow, laid out by pixel.nColorSpace (nBits bits a pixel).
// Codes the library does not recognise read nothing.
void ReadPixel(TavroPixel& pixel, const uint8_t* pTileRow, std::ptrdiff_t nPixel, int32_t nBits);

} // namespace TavroRows

#endif
