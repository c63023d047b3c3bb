/*
 * Works out at construction what Place and Read reuse for each pixel: the multiplier and shift
 * that stand in for division by the tile side, the row stride and the kind of read.
 */
#include "pixels/tavropixelplace.h"

#include "core/tavroassert.h"
#include "core/tavrocolortype.h"
#include "pixels/tavrorowcopy.h"

namespace TavroRows {

CDivider::CDivider(int32_t nDivisor) : m_nDivisor(nDivisor) {
    TAVRO_ASSERT(nDivisor >= 1);
    // The default shift and multiplier stay, so Quotient divides by 1 and agrees with Divisor.
    if (nDivisor < 1) {
        m_nDivisor = 1;
        return;
    }
    uint32_t nLog = 0;
    while ((uint64_t{1} << nLog) < static_cast<uint64_t>(nDivisor))
        ++nLog;
    m_nShift = 31 + nLog;
    const uint64_t nPower = uint64_t{1} << m_nShift;
    // Rounded up, or exact multiples could fall one short. For 48, nLog is 6, the shift 37 and the
    // multiplier 2863311531, so 100 gives 2.
    m_nMultiplier = (nPower + static_cast<uint64_t>(nDivisor) - 1) / static_cast<uint64_t>(nDivisor);
}

namespace {

uint32_t Log2OfPackedBits(int32_t nBits) { return nBits == 1 ? 0 : nBits == 2 ? 1 : 2; }

} // namespace

CPixelLayout::CPixelLayout(int32_t nColorSpace, int32_t nBits, int32_t nSide)
    : m_Side(nSide), m_nColorSpace(nColorSpace) {
    m_nTileRowBytes = nBits > 0 ? static_cast<std::ptrdiff_t>(TavroRows::TileRowBytes(nSide, nBits)) : 0;
    const CTavroColorType* const pType = TavroFindColorType(nColorSpace);
    // Read then leaves aData untouched, though Place still works.
    if (pType == nullptr)
        return;
    if (pType->fPacked) {
        TAVRO_ASSERT(nBits == 1 || nBits == 2 || nBits == 4);
        m_eRead = eRead::Packed;
        m_nBits = nBits;
        // With 2 bits, pixel 5 starts at bit 10: byte 1, shifted right by 4, mask 3.
        m_nBitsShift = Log2OfPackedBits(nBits);
        m_nMask = static_cast<uint8_t>((1u << nBits) - 1);
        return;
    }
    switch (pType->nPixelBytes) {
    case 1:
        m_eRead = eRead::Bytes1;
        break;
    case 2:
        m_eRead = eRead::Bytes2;
        break;
    case 3:
        m_eRead = nColorSpace == kTavColorType_8x3_0206 ? eRead::Bytes3InWord : eRead::Bytes3;
        break;
    case 4:
        m_eRead = eRead::Bytes4;
        break;
    case 6:
        m_eRead = eRead::Bytes6;
        break;
    default:
        // A new width in the table needs a case of its own here.
        TAVRO_ASSERT_TEXT(false, "a read for every pixel width of the table");
        break;
    }
}

} // namespace TavroRows
