#include "filters/tavrohistcount.h"

#include <tavro.h>

#include <cstring>
#include <limits>

namespace TavroHist {

namespace {

uint32_t Word(const uint8_t* p) {
    uint16_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// The value of one pixel at p (already moved to the counted component).
struct CByte {
    static uint32_t Of(const uint8_t* p) { return p[0]; }
};
struct CMeanOf3Bytes {
    static uint32_t Of(const uint8_t* p) { return (uint32_t{p[0]} + p[1] + p[2]) / 3; }
};
struct CMeanOf4Bytes {
    static uint32_t Of(const uint8_t* p) { return (uint32_t{p[0]} + p[1] + p[2] + p[3]) >> 2; }
};
struct CHighByte {
    static uint32_t Of(const uint8_t* p) { return Word(p) >> 8; }
};
struct CMeanOf3Words {
    static uint32_t Of(const uint8_t* p) { return (Word(p) + Word(p + 2) + Word(p + 4)) / 768; }
};

template <typename TValue, std::ptrdiff_t kStride>
void CountPixels(const uint8_t* p, std::ptrdiff_t nPixels, CValueCounter::CPartialCounts& aaCounts) {
    std::ptrdiff_t i = 0;
    for (; i + 4 <= nPixels; i += 4, p += 4 * kStride) {
        ++aaCounts[0][TValue::Of(p)];
        ++aaCounts[1][TValue::Of(p + kStride)];
        ++aaCounts[2][TValue::Of(p + 2 * kStride)];
        ++aaCounts[3][TValue::Of(p + 3 * kStride)];
    }
    for (; i < nPixels; ++i, p += kStride)
        ++aaCounts[0][TValue::Of(p)];
}

struct CChoice {
    CValueCounter::RowCounter pfnRow;
    std::ptrdiff_t nOffset;
};

// Components 0 (mean) to 4 of each layout; a null counter counts nothing.
constexpr CChoice kOneByte[5] = {{CountPixels<CByte, 1>, 0},
                                 {CountPixels<CByte, 1>, 0},
                                 {CountPixels<CByte, 1>, 0},
                                 {CountPixels<CByte, 1>, 0},
                                 {CountPixels<CByte, 1>, 0}};
constexpr CChoice kThreeBytes[5] = {{CountPixels<CMeanOf3Bytes, 3>, 0},
                                    {CountPixels<CByte, 3>, 0},
                                    {CountPixels<CByte, 3>, 1},
                                    {CountPixels<CByte, 3>, 2},
                                    {nullptr, 0}};
constexpr CChoice kFourBytes[5] = {{CountPixels<CMeanOf4Bytes, 4>, 0},
                                   {CountPixels<CByte, 4>, 0},
                                   {CountPixels<CByte, 4>, 1},
                                   {CountPixels<CByte, 4>, 2},
                                   {CountPixels<CByte, 4>, 3}};
constexpr CChoice kOneWord[5] = {{CountPixels<CHighByte, 2>, 0},
                                 {CountPixels<CHighByte, 2>, 0},
                                 {CountPixels<CHighByte, 2>, 0},
                                 {CountPixels<CHighByte, 2>, 0},
                                 {CountPixels<CHighByte, 2>, 0}};
constexpr CChoice kThreeWords[5] = {{CountPixels<CMeanOf3Words, 6>, 0},
                                    {CountPixels<CHighByte, 6>, 0},
                                    {CountPixels<CHighByte, 6>, 2},
                                    {CountPixels<CHighByte, 6>, 4},
                                    {nullptr, 0}};

// The layout of nColorSpace and its pixel bytes; null for a type that
// counts nothing.
const CChoice* LayoutOf(int32_t nColorSpace, int32_t* pnPixelBytes) {
    switch (nColorSpace) {
    case kTavColorType_8x1_0001:
    case kTavColorType_8x1_0100:
        *pnPixelBytes = 1;
        return kOneByte;
    case kTavColorType_8x3_0201:
    case kTavColorType_8x3_0203:
    case kTavColorType_8x3_0204:
    case kTavColorType_8x3_0206:
        *pnPixelBytes = 3;
        return kThreeBytes;
    case kTavColorType_8x4_0202:
        *pnPixelBytes = 4;
        return kFourBytes;
    case kTavColorType_16x1_0001:
    case kTavColorType_16x1_0401:
    case kTavColorType_16x1_0402:
    case kTavColorType_16x1_0403:
        *pnPixelBytes = 2;
        return kOneWord;
    case kTavColorType_16x3_0201:
    case kTavColorType_16x3_0203:
    case kTavColorType_16x3_0204:
    case kTavColorType_16x3_0205:
        *pnPixelBytes = 6;
        return kThreeWords;
    default:
        *pnPixelBytes = 0;
        return nullptr;
    }
}

} // namespace

CValueCounter::CValueCounter(int32_t nColorSpace, int32_t nComponent) {
    int32_t nPixelBytes = 0;
    const CChoice* pLayout = LayoutOf(nColorSpace, &nPixelBytes);
    if (!pLayout || nComponent < 0 || nComponent > 4 || !pLayout[nComponent].pfnRow)
        return;
    m_pfnRow = pLayout[nComponent].pfnRow;
    m_nOffset = pLayout[nComponent].nOffset;
    m_nPixelBytes = nPixelBytes;
}

void CValueCounter::WriteTo(int32_t* pnCounts) const {
    constexpr uint64_t kMax = std::numeric_limits<int32_t>::max();
    for (int v = 0; v < kValues; ++v) {
        const uint64_t n = m_aaCounts[0][v] + m_aaCounts[1][v] + m_aaCounts[2][v] + m_aaCounts[3][v];
        pnCounts[v] = static_cast<int32_t>(n < kMax ? n : kMax);
    }
}

} // namespace TavroHist
