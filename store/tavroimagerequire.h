// Preconditions of the image and grid operations. A debug build stops with
// the condition's text; a release build, which has no assertions, refuses the
// call with kTavResult_InvalidArgument before it indexes anything.
#ifndef TAVRO_STORE_TAVROIMAGEREQUIRE_H
#define TAVRO_STORE_TAVROIMAGEREQUIRE_H

#include <tavro.h>

#include "core/tavroassert.h"

#define TAVRO_IMAGE_REFUSE()                                                                                        \
    ITavroError::Add(nullptr, __FILE__, __LINE__, kTavErrorKind_Result, kTavResult_InvalidArgument)

#define TAVRO_IMAGE_REQUIRE_TEXT(cond, text)                                                                        \
    do {                                                                                                            \
        if (!(cond)) {                                                                                              \
            TAVRO_ASSERT_TEXT(false, text);                                                                         \
            return TAVRO_IMAGE_REFUSE();                                                                            \
        }                                                                                                           \
    } while (false)
#define TAVRO_IMAGE_REQUIRE(expr) TAVRO_IMAGE_REQUIRE_TEXT(expr, #expr)

#endif
