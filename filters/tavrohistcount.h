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
    bool Counts() const { return m_pfnRow != nullptr; }
    // Bytes of one pixel in tile memory (0 for a type that counts nothing).
    int32_t PixelBytes() const { return m_nPixelBytes; }
    // Counts nPixels pixels that start at pRow.
    void CountRow(const uint8_t* pRow, std::ptrdiff_t nPixels) {
        if (m_pfnRow)
            m_pfnRow(pRow + m_nOffset, nPixels, m_aaCounts);
    }
    // The counts so far, each saturated at INT32_MAX.
    void WriteTo(int32_t* pnCounts) const;

    // Four partial tables, taken in turn, so that runs of equal values do
    // not make each increment wait for the one before.
    using CPartialCounts = uint64_t[4][kValues];
    using RowCounter = void (*)(const uint8_t* p, std::ptrdiff_t nPixels, CPartialCounts& aaCounts);

private:
    friend class CValueCounterTestAccess;

    RowCounter m_pfnRow = nullptr;
    std::ptrdiff_t m_nOffset = 0; // of the counted component in a pixel
    int32_t m_nPixelBytes = 0;
    CPartialCounts m_aaCounts = {};
};

} // namespace TavroHist

#endif
