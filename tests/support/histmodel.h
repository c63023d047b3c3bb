// What a pixel counts in a histogram, computed from its bytes in host layout
// the way a reader of the header would: the model side of the histogram
// checks.
#ifndef TAVRO_TESTS_SUPPORT_HISTMODEL_H
#define TAVRO_TESTS_SUPPORT_HISTMODEL_H

#include <cstdint>

namespace TavroTest {

// The value the pixel at p counts for component nComponent (0 the mean);
// -1 when its colour type counts nothing there (packed and whole-byte-count
// types, a fourth component of three).
inline int32_t HistogramValue(int32_t nColorSpace, int32_t nComponent, const uint8_t* p) {
    const auto nCode = static_cast<uint32_t>(nColorSpace);
    if (nCode & 0x10000)
        return -1;
    const uint32_t nBits = nCode >> 24;
    const uint32_t nCount = (nCode >> 17) & 0x7F;
    const auto Word = [p](int32_t i) { return int32_t{p[2 * i]} | int32_t{p[2 * i + 1]} << 8; };
    if (nBits == 8 && nCount == 1)
        return p[0];
    if (nBits == 8 && nCount == 3)
        return nComponent == 0 ? (p[0] + p[1] + p[2]) / 3 : nComponent <= 3 ? p[nComponent - 1] : -1;
    if (nBits == 8 && nCount == 4)
        return nComponent == 0 ? (p[0] + p[1] + p[2] + p[3]) / 4 : p[nComponent - 1];
    if (nBits == 16 && nCount == 1)
        return Word(0) >> 8;
    if (nBits == 16 && nCount == 3)
        return nComponent == 0 ? (Word(0) + Word(1) + Word(2)) / 768 : nComponent <= 3 ? Word(nComponent - 1) >> 8 : -1;
    return -1;
}

} // namespace TavroTest

#endif
