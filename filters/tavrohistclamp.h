// Clamping a histogram's sampling area to its source.
#ifndef TAVRO_FILTERS_HISTCLAMP_H
#define TAVRO_FILTERS_HISTCLAMP_H

#include <tavro.h>

#include <cstdint>

namespace TavroHist {

// The sampling area r moved and cut into a source of nWidth x nHeight pixels
// (both at least 1): at least one pixel, never outside the source. The left
// and top edges are clamped first, so an area that starts left of or above
// the source and is wider or higher than it covers the whole source.
TavroRect ClampSamplingArea(const TavroRect& r, int32_t nWidth, int32_t nHeight);

} // namespace TavroHist

#endif
