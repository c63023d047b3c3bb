// The one way the library fails. Every fallible function returns an
// ITavroError* (null for success) and spells its failures with these:
//
//     if (!TAVRO_REQUIRE(pnCount))                          // a refused call
//         return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
//     if (!pBlock)                                          // a new error
//         return TavroRaise(TAVRO_HERE, kTavResult_OutOfMemory);
//     if (nErrno != 0)                                      // a failed file call
//         return TavroRaiseErrno(TAVRO_HERE, nErrno, kTavResult_PageFileError);
//
//     ITavroError* pError = nullptr;                        // passing on
//     if (TavroPassOn(&pError, TAVRO_HERE, GetWidth(&nWidth)))
//         return pError;
//     TavroPassOn(&pError, TAVRO_HERE, GetHeight(&nHeight));
//     return pError;
//
// Each record names the file and line of the TAVRO_HERE it was given, so a
// chain reads like a stack trace of the calls that raised and passed it on.
#ifndef TAVRO_CORE_RAISE_H
#define TAVRO_CORE_RAISE_H

#include <tavro.h>

#include <cstdint>

#include "core/tavroassert.h"

// Where a record is raised or passed on. The file name is kept as a pointer
// by the records, so it must live as long as the library: __FILE__ does.
struct TavroHere {
    const char* pszFile;
    int32_t nLine;
};
#define TAVRO_HERE (TavroHere{__FILE__, __LINE__})

// A new error of one record with a library result code.
[[nodiscard]] inline ITavroError* TavroRaise(TavroHere here, int32_t nCode) {
    return ITavroError::Add(nullptr, here.pszFile, here.nLine, kTavErrorKind_Result, nCode);
}
// The same record appended to the pending error *ppError (a new chain when
// none is pending); the chain is stored through ppError and returned.
inline ITavroError* TavroRaise(ITavroError** ppError, TavroHere here, int32_t nCode) {
    return ITavroError::Add(ppError, here.pszFile, here.nLine, kTavErrorKind_Result, nCode);
}

// A failed C run-time call: the errno record alone, or (with nCode) the
// errno record and then the library's code for it, both at one place.
[[nodiscard]] inline ITavroError* TavroRaiseErrno(TavroHere here, int nErrno) {
    return ITavroError::Add(nullptr, here.pszFile, here.nLine, kTavErrorKind_Errno, nErrno);
}
[[nodiscard]] inline ITavroError* TavroRaiseErrno(TavroHere here, int nErrno, int32_t nCode) {
    ITavroError* pError = nullptr;
    ITavroError::Add(&pError, here.pszFile, here.nLine, kTavErrorKind_Errno, nErrno);
    return TavroRaise(&pError, here, nCode);
}
// The errno record appended to the pending error *ppError.
inline ITavroError* TavroRaiseErrno(ITavroError** ppError, TavroHere here, int nErrno) {
    return ITavroError::Add(ppError, here.pszFile, here.nLine, kTavErrorKind_Errno, nErrno);
}

// Passes a callee's error on: joins it to the pending error *ppError with
// one record for this level. True when an error is pending afterwards (the
// callee's, or one pending before), which is when the caller stops.
inline bool TavroPassOn(ITavroError** ppError, TavroHere here, ITavroError* pCallee) {
    return ITavroError::Add(ppError, here.pszFile, here.nLine, pCallee) != nullptr;
}

// Gives back an error that the caller has decided not to pass on (in a
// destructor, or from a step whose failure changes nothing).
inline void TavroIgnore(ITavroError* pError) {
    if (pError != nullptr)
        pError->Release();
}

// Preconditions that a release build checks too. A broken one stops a debug
// build with the condition's text. A release build has no assertions, yet
// must never step outside a caller's buffer, a tile or an array, so the
// caller refuses the call itself, before it writes or indexes anything (see
// the first example above). Evaluates to true when the condition holds. The
// text is used in every build, so that it may be a variable too.
#define TAVRO_REQUIRE_TEXT(cond, text) ((cond) ? true : (TAVRO_ASSERT_TEXT(false, text), (void)(text), false))
#define TAVRO_REQUIRE(expr) TAVRO_REQUIRE_TEXT(expr, #expr)

#endif
