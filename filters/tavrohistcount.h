// Counting the values of one colour component, pixel row by pixel row.
//
// What a pixel counts, by colour type and component (0 the mean):
//   one byte v (0x0802....):           v for every component
//   three bytes (0x0806....):          mean (b0 + b1 + b2) / 3, then b0, b1, b2;
//                                      component 4 counts nothing
//   four bytes (0x08080202):           mean (b0 + b1 + b2 + b3) / 4, then b0 to b3
//   one word w (0x1002....):           w / 256 for every component
//   three words (0x1006....):          mean (w0 + w1 + w2) / 768, then each / 256;
//                                      component 4 counts nothing
// Words are in the machine's byte order. Any other type (the packed ones
// included) counts nothing.
#ifndef TAVRO_FILTERS_HISTCOUNT_H
#define TAVRO_FILTERS_HISTCOUNT_H

#include <cstddef>
#include <cstdint>

namespace TavroHist {

constexpr int kValues = 256;

class CValueCounter {
public:
    // nComponent is 0 to 4.
    CValueCounter(int32_t nColorSpace, int32_t nComponent);
    CValueCounter(const CValueCounter&) = delete;
    CValueCounter& operator=(const CValueCounter&) = delete;

    // False when this colour type and component count nothing.
    bool Counts() const { return m_pfnRows != nullptr; }
    // Bytes of one pixel in tile memory (0 for a type that counts nothing).
    int32_t PixelBytes() const { return m_nPixelBytes; }
    // Counts nPixels pixels of each of nRows rows, the first starting at
    // pFirst and each further one nRowBytes on.
    void CountRows(const uint8_t* pFirst, std::ptrdiff_t nPixels, std::ptrdiff_t nRows, std::ptrdiff_t nRowBytes);
    // The counts so far, each saturated at INT32_MAX.
    void WriteTo(int32_t* pnCounts) const;

    // Two partial tables, taken in turn, so that neighbouring pixels of
    // equal value do not make an increment wait for the one before; 32-bit
    // counts keep both tables in a few kilobytes of the first-level cache.
    using CPartialCounts = uint32_t[2][kValues];
    using RowsCounter = void (*)(const uint8_t* pFirst, std::ptrdiff_t nPixels, std::ptrdiff_t nRows,
                                 std::ptrdiff_t nRowBytes, CPartialCounts& aaCounts);

private:
    friend class CValueCounterTestAccess;

    // Pixels the partial tables may take before they are added to the
    // totals: no 32-bit count can overflow before then.
    static constexpr uint64_t kMaxPending = UINT32_MAX;

    void Flush();

    RowsCounter m_pfnRows = nullptr;
    std::ptrdiff_t m_nOffset = 0; // of the counted component in a pixel
    int32_t m_nPixelBytes = 0;
    uint64_t m_nPending = 0; // pixels in the partial tables
    CPartialCounts m_aaPartial = {};
    uint64_t m_anTotals[kValues] = {};
};

} // namespace TavroHist

#endif
