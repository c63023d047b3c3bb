// For a call whose result a test does not look at on purpose: a death test,
// a call that is expected to throw, a step that only sets a scene. Writing
// IgnoreError(...) around it says so, and gives any error back to its pool
// instead of leaking its chain.
#ifndef TAVRO_TESTS_SUPPORT_IGNOREERROR_H
#define TAVRO_TESTS_SUPPORT_IGNOREERROR_H

#include <tavro.h>

namespace TavroTest {

inline void IgnoreError(ITavroError* pError) {
    if (pError != nullptr)
        pError->Release();
}

} // namespace TavroTest

#endif
