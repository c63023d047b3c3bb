/*
 * Turns the error a library call returns into a yes or no, printing its chain as a trace on the
 * way, and makes new result errors for the host.
 */
#include "host_errors.h"

#include <cinttypes>
#include <cstdio>

void PrintStackTrace(ITavroError* pError) {
    std::printf("error, root cause code %" PRId32 "\n", pError->GetRootCode());
    for (ITavroError* pRecord = pError; pRecord != nullptr; pRecord = pRecord->GetNext()) {
        char szWhere[300];
        if (pRecord->GetLocation(szWhere, static_cast<int32_t>(sizeof szWhere)) < 0)
            std::snprintf(szWhere, sizeof szWhere, "?");
        if (pRecord->GetCode() == kTavResult_StringError)
            std::printf("  at %s: \"%s\"\n", szWhere, pRecord->GetString());
        else
            std::printf("  at %s: code %" PRId32 " (kind %" PRId32 ")\n", szWhere, pRecord->GetCode(),
                        pRecord->GetKind());
    }
}

bool Succeeded(ITavroError* pError) {
    if (pError == nullptr)
        return true;
    // Printing has to come first, since the records must not be read after the release.
    PrintStackTrace(pError);
    pError->Release(); // exactly once, for the whole chain
    return false;
}

ITavroError* RaiseResult(const char* pszFile, int32_t nLine, int32_t nCode) {
    // With no chain to extend, the new record is returned, and whoever receives it must release
    // it.
    return ITavroError::Add(nullptr, pszFile, nLine, kTavErrorKind_Result, nCode);
}
