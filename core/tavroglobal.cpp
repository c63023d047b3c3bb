// Out-of-line members of the exported value types.
#include <tavro.h>

#include <cstring>

#include "core/tavroassert.h"
#include "core/tavrocolortype.h"

namespace {

// Bytes of each entry's data that carry the palette's colour; 0 for a colour
// type that palettes are not made of.
size_t ComparedEntryBytes(int32_t nColorSpace) {
    const CTavroColorType* const pType = TavroFindColorType(nColorSpace);
    return pType != nullptr ? static_cast<size_t>(pType->nPaletteEntryBytes) : 0;
}

constexpr int32_t kPaletteEntries = static_cast<int32_t>(sizeof(TavroPalette::aEntries) / sizeof(TavroPixel));

} // namespace

bool TavroPalette::operator==(const TavroPalette& other) const {
    if (nCount != other.nCount || nColorSpace != other.nColorSpace)
        return false;
    // A count outside the entry array is a corrupt palette: it equals nothing,
    // rather than sending the comparison past the end of either palette.
    if (nCount < 0 || nCount > kPaletteEntries)
        return false;
    const size_t nBytes = ComparedEntryBytes(nColorSpace);
    if (nBytes == 0) {
        TAVRO_ASSERT(false);
        return true;
    }
    // Comparing the 16-bit words 0 to 2 is comparing their six bytes.
    for (int32_t i = 0; i < nCount; ++i) {
        if (std::memcmp(aEntries[i].aData, other.aEntries[i].aData, nBytes) != 0)
            return false;
    }
    return true;
}
