// What the library knows of each colour type it recognises: how a pixel's
// value is laid out in tile memory and how many data bytes of a palette
// entry carry its colour. One table serves the value types and the data
// access.
#ifndef TAVRO_CORE_COLORTYPE_H
#define TAVRO_CORE_COLORTYPE_H

#include <cstdint>

struct CTavroColorType {
    int32_t nCode;
    // Fewer than 8 bits a pixel, packed from the most significant bit.
    bool fPacked;
    // Bytes of a whole-byte pixel read verbatim into TavroPixel::aData; 0
    // for packed types.
    int32_t nPixelBytes;
    // Data bytes of a palette entry that carry its colour; 0 for a type
    // that palettes are not made of.
    int32_t nPaletteEntryBytes;
};

// The entry of nCode; null for a code the library does not recognise.
const CTavroColorType* TavroFindColorType(int32_t nCode);

// False for a byte-count code whose pixel has more bytes than
// TavroPixel::aData holds: reading or writing one pixel of it could only
// drop bytes, so the pixel operations refuse it.
bool TavroPixelFits(int32_t nCode);

#endif
