// Preconditions that a release build checks too. A broken one stops a debug
// build with the condition's text. A release build has no assertions, yet
// must never step outside a caller's buffer, a tile or an array, so the
// caller refuses the call instead (TavroRefused), before it writes or
// indexes anything:
//
//     if (!TAVRO_REQUIRE(pPixel))
//         return TavroRefused(__FILE__, __LINE__);
#ifndef TAVRO_CORE_REQUIRE_H
#define TAVRO_CORE_REQUIRE_H

#include <tavro.h>

#include <cstdint>

#include "core/tavroassert.h"

// True when the condition holds. The text is used in every build, so that it
// may be a variable too.
#define TAVRO_REQUIRE_TEXT(cond, text) ((cond) ? true : (TAVRO_ASSERT_TEXT(false, text), (void)(text), false))
#define TAVRO_REQUIRE(expr) TAVRO_REQUIRE_TEXT(expr, #expr)

// The answer of a refused call: a new error with kTavResult_InvalidArgument.
inline ITavroError* TavroRefused(const char* pszFile, int32_t nLine) {
    return ITavroError::Add(nullptr, pszFile, nLine, kTavErrorKind_Result, kTavResult_InvalidArgument);
}

#endif
