#include "filters/tavrohistclamp.h"

namespace TavroHist {

namespace {

// One axis: [*pnLow, *pnHigh) into [0, nExtent). 64 bits, so that no
// difference or sum of two edges can overflow.
void ClampAxis(int64_t* pnLow, int64_t* pnHigh, int64_t nExtent) {
    int64_t& nLow = *pnLow;
    int64_t& nHigh = *pnHigh;
    if (nLow < 0)
        nLow = 0;
    else if (nLow > nExtent - 1)
        nLow = nExtent - 1;
    if (nExtent < nHigh - nLow)
        nHigh = nLow + nExtent;
    if (nHigh > nExtent)
        nHigh = nExtent;
    else if (nHigh < 1)
        nHigh = 1;
    if (nHigh <= nLow)
        nHigh = nLow + 1;
}

} // namespace

TavroRect ClampSamplingArea(const TavroRect& r, int32_t nWidth, int32_t nHeight) {
    int64_t nLeft = r.left;
    int64_t nTop = r.top;
    int64_t nRight = r.right;
    int64_t nBottom = r.bottom;
    ClampAxis(&nLeft, &nRight, nWidth);
    ClampAxis(&nTop, &nBottom, nHeight);
    // Every edge now lies in 0 to the source's extent.
    return TavroRect(static_cast<int32_t>(nLeft), static_cast<int32_t>(nTop), static_cast<int32_t>(nRight),
                     static_cast<int32_t>(nBottom));
}

} // namespace TavroHist
