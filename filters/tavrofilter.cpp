// The filter interface's own bodies: its special members, the public
// destructor, and the one operation with a default.
#include <tavro.h>

#include "core/tavrointerfaces.h"

ITavroFilter::ITavroFilter() = default;
ITavroFilter::ITavroFilter(const ITavroFilter&) = default;
ITavroFilter& ITavroFilter::operator=(const ITavroFilter&) = default;

// By the time this runs the object answers as a bare filter, so its own
// checks and hooks are no longer called. The bases then forget the links in
// reverse order of declaration: the destination side's first, then the
// source side's.
ITavroFilter::~ITavroFilter() = default;

void ITavroFilter::SurroundingPixelsNeeded(int32_t* pnX, int32_t* pnY) const {
    if (pnX)
        *pnX = 0;
    if (pnY)
        *pnY = 0;
}

TAVRO_PLAIN_INTERFACE(ITavroFilterChain)
