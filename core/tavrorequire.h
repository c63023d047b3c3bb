// Kept while the store still includes it: everything moved to tavroraise.h.
#ifndef TAVRO_CORE_REQUIRE_H
#define TAVRO_CORE_REQUIRE_H

#include "core/tavroraise.h"

// The store's refusals, until it spells them with TavroRaise.
[[nodiscard]] inline ITavroError* TavroRefused(const char* pszFile, int32_t nLine) {
    return TavroRaise(TavroHere{pszFile, nLine}, kTavResult_InvalidArgument);
}

#endif
