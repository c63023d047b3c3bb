/*
 * Prints a failed check's text and source position to stderr, then aborts, so control never
 * returns.
 */
#include "core/tavroassert.h"

#include <cstdio>
#include <cstdlib>

namespace TavroDebug {

void AssertFailed(const char* pszExpr, const char* pszFile, int nLine) {
    std::fprintf(stderr, "Tavro assertion failed: %s (%s:%d)\n", pszExpr, pszFile, nLine);
    std::fflush(stderr);
    std::abort();
}

} // namespace TavroDebug
