// Debug assertions. Each names the condition it checks, so that a failure
// (and a death test) reads the same text as the documented precondition.
// Release builds compile them out; code that would otherwise step outside a
// buffer refuses the call on its own.
#ifndef TAVRO_CORE_ASSERT_H
#define TAVRO_CORE_ASSERT_H

namespace TavroDebug {
[[noreturn]] void AssertFailed(const char* pszExpr, const char* pszFile, int nLine);
}

#ifdef NDEBUG
#define TAVRO_ASSERT(expr) ((void)0)
#define TAVRO_ASSERT_TEXT(cond, text) ((void)0)
#else
#define TAVRO_ASSERT(expr) ((expr) ? (void)0 : TavroDebug::AssertFailed(#expr, __FILE__, __LINE__))
// For a condition whose code differs from the documented text.
#define TAVRO_ASSERT_TEXT(cond, text) ((cond) ? (void)0 : TavroDebug::AssertFailed(text, __FILE__, __LINE__))
#endif

#endif
