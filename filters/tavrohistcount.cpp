/*
 * Builds a 256-value histogram from raw pixel memory. The constructor picks a row loop, a byte
 * offset and a pixel size from the layout tables. CountRows feeds that loop batches of rows the
 * 32-bit partial tables can hold, and Flush moves those tables into the 64-bit totals when the
 * next batch would not fit. WriteTo sums totals and partial tables, so it needs no flush first.
 * Without a matching loop the counter ignores its rows and reports zeros.
 */
#include "filters/tavrohistcount.h"

#include <tavro.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace TavroHist {

namespace {

// Copied bytewise because p need not be aligned for a 16-bit load.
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
    // Like every Of here, it must return less than 256, as the result indexes a count table. The
    // mean is cut, not rounded: 10, 11, 11 gives 32 / 3 = 10.
    static uint32_t Of(const uint8_t* p) { return (uint32_t{p[0]} + p[1] + p[2]) / 3; }
};
struct CMeanOf4Bytes {
    static uint32_t Of(const uint8_t* p) { return (uint32_t{p[0]} + p[1] + p[2] + p[3]) >> 2; }
};
struct CHighByte {
    // Keeps the upper eight bits: 0x1234 counts as 0x12, which is 18.
    static uint32_t Of(const uint8_t* p) { return Word(p) >> 8; }
};
struct CMeanOf3Words {
    // 768 is 3 * 256, so one division does both the mean and the scaling. Three words of 65535
    // give 196605 / 768 = 255.
    static uint32_t Of(const uint8_t* p) { return (Word(p) + Word(p + 2) + Word(p + 4)) / 768; }
};

// One call a tile: the rows' loop stays inside, and nothing the counts
// are stored to is a pixel, so loads need not wait for earlier stores.
template <typename TValue, std::ptrdiff_t kStride>
void CountPixels(const uint8_t* pFirst, std::ptrdiff_t nPixels, std::ptrdiff_t nRows, std::ptrdiff_t nRowBytes,
                 CValueCounter::CPartialCounts& aaCounts) {
    // __restrict holds because the two tables are separate rows of the counter's own array, apart
    // from the pixels.
    uint32_t* __restrict pnEven = aaCounts[0];
    uint32_t* __restrict pnOdd = aaCounts[1];
    // Ten pixels make two quads and a rest of two. The rest goes to the even table alone, which is
    // fine because the tables are only ever used as a sum.
    const std::ptrdiff_t nQuads = nPixels / 4;
    const std::ptrdiff_t nRest = nPixels % 4;
    // Steps by nRowBytes from each row's start, so padding after the last counted pixel is
    // skipped.
    for (; nRows > 0; --nRows, pFirst += nRowBytes) {
        const uint8_t* __restrict p = pFirst;
        const uint8_t* const pQuadsEnd = pFirst + nQuads * 4 * kStride;
        for (; p != pQuadsEnd; p += 4 * kStride) {
            ++pnEven[TValue::Of(p)];
            ++pnOdd[TValue::Of(p + kStride)];
            ++pnEven[TValue::Of(p + 2 * kStride)];
            ++pnOdd[TValue::Of(p + 3 * kStride)];
        }
        for (std::ptrdiff_t i = 0; i < nRest; ++i, p += kStride)
            ++pnEven[TValue::Of(p)];
    }
}

struct CChoice {
    CValueCounter::RowsCounter pfnRow;
    std::ptrdiff_t nOffset;
};

// Components 0 (mean) to 4 of each layout; a null counter counts nothing.
constexpr CChoice kOneByte[5] = {{CountPixels<CByte, 1>, 0},
                                 {CountPixels<CByte, 1>, 0},
                                 {CountPixels<CByte, 1>, 0},
                                 {CountPixels<CByte, 1>, 0},
                                 {CountPixels<CByte, 1>, 0}};
// Single components lie at offset component - 1, while the mean starts at the pixel's first byte.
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
// Offsets are in bytes, so the second and third words start at 2 and 4.
constexpr CChoice kThreeWords[5] = {{CountPixels<CMeanOf3Words, 6>, 0},
                                    {CountPixels<CHighByte, 6>, 0},
                                    {CountPixels<CHighByte, 6>, 2},
                                    {CountPixels<CHighByte, 6>, 4},
                                    {nullptr, 0}};

// The layout of nColorSpace and its pixel bytes; null for a type that
// counts nothing.
const CChoice* LayoutOf(int32_t nColorSpace, int32_t* pnPixelBytes) {
    // The pixel bytes set here must equal the stride of the returned table's loops, since
    // CountTile checks and positions its reads by them.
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
    // The range tests come before the indexing. Returning early keeps the member defaults, so
    // Counts() is false and PixelBytes() is 0.
    if (!pLayout || nComponent < 0 || nComponent > 4 || !pLayout[nComponent].pfnRow)
        return;
    m_pfnRows = pLayout[nComponent].pfnRow;
    m_nOffset = pLayout[nComponent].nOffset;
    m_nPixelBytes = nPixelBytes;
}

void CValueCounter::CountRows(const uint8_t* pFirst, std::ptrdiff_t nPixels, std::ptrdiff_t nRows,
                              std::ptrdiff_t nRowBytes) {
    if (!m_pfnRows || nPixels <= 0 || nRows <= 0)
        return;
    const uint64_t nPixelsARow = static_cast<uint64_t>(nPixels);
    // As many rows at a time as the partial tables can take at all.
    const std::ptrdiff_t nRowsAtOnce = static_cast<std::ptrdiff_t>(std::max<uint64_t>(kMaxPending / nPixelsARow, 1));
    while (nRows > 0) {
        const std::ptrdiff_t n = std::min(nRows, nRowsAtOnce);
        const uint64_t nAdded = static_cast<uint64_t>(n) * nPixelsARow;
        // Written as a subtraction to compare without adding first. With 4294000000 pending and
        // 1000000 to add, the limit is 4293967295, so the tables are flushed.
        if (m_nPending > kMaxPending - nAdded)
            Flush();
        m_nPending += nAdded;
        // The component offset is added for this call only; pFirst itself stays on a pixel's
        // start.
        m_pfnRows(pFirst + m_nOffset, nPixels, n, nRowBytes, m_aaPartial);
        pFirst += n * nRowBytes;
        nRows -= n;
    }
}

// Tables and m_nPending must be cleared together, or the overflow bound no longer describes the
// tables.
void CValueCounter::Flush() {
    for (int v = 0; v < kValues; ++v)
        m_anTotals[v] += uint64_t{m_aaPartial[0][v]} + m_aaPartial[1][v];
    std::memset(m_aaPartial, 0, sizeof m_aaPartial);
    m_nPending = 0;
}

void CValueCounter::WriteTo(int32_t* pnCounts) const {
    constexpr uint64_t kMax = std::numeric_limits<int32_t>::max();
    for (int v = 0; v < kValues; ++v) {
        const uint64_t n = m_anTotals[v] + m_aaPartial[0][v] + m_aaPartial[1][v];
        // A count of 3000000000 is written as 2147483647 rather than turning negative.
        pnCounts[v] = static_cast<int32_t>(n < kMax ? n : kMax);
    }
}

} // namespace TavroHist
