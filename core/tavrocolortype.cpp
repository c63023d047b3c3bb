/*
 * Describes colour types in two independent ways: a linear search of one constant table by exact
 * code, and a size test that reads only the code's own bits.
 */
#include "core/tavrocolortype.h"

#include <tavro.h>

#include <cstdint>

namespace {

constexpr CTavroColorType kColorTypes[] = {
    {kTavColorType_1x1_0001, true, 0, 0},  {kTavColorType_1x1_0100, true, 0, 0},
    {kTavColorType_2x1_0100, true, 0, 0},  {kTavColorType_4x1_0100, true, 0, 0},
    {kTavColorType_8x1_0001, false, 1, 0}, {kTavColorType_8x1_0100, false, 1, 0},
    {kTavColorType_8x3_0201, false, 3, 3}, {kTavColorType_8x3_0203, false, 3, 3},
    {kTavColorType_8x3_0204, false, 3, 3},
    // The low 24 bits of a 32-bit word; no palette is made of it.
    {kTavColorType_8x3_0206, false, 3, 0}, {kTavColorType_8x4_0202, false, 4, 4},
    {kTavColorType_16x1_0001, false, 2, 0}, {kTavColorType_16x1_0401, false, 2, 0},
    {kTavColorType_16x1_0402, false, 2, 0}, {kTavColorType_16x1_0403, false, 2, 0},
    {kTavColorType_16x3_0201, false, 6, 6}, {kTavColorType_16x3_0203, false, 6, 6},
    {kTavColorType_16x3_0204, false, 6, 6}, {kTavColorType_16x3_0205, false, 6, 6},
};

} // namespace

const CTavroColorType* TavroFindColorType(int32_t nCode) {
    for (const CTavroColorType& type : kColorTypes) {
        if (type.nCode == nCode)
            return &type;
    }
    return nullptr;
}

// Codes without the byte-count flag pass untested, even ones the table lacks, so true does not
// mean the type is recognised.
bool TavroPixelFits(int32_t nCode) {
    if ((nCode & kTavColorType_ByteCountFlag) == 0)
        return true;
    // The low 16 bits are the pixel's size in bytes: a count of 6 passes only if aData holds at
    // least 6. Equality still fits.
    return (nCode & 0xFFFF) <= static_cast<int32_t>(sizeof(TavroPixel::aData));
}
