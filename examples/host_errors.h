// How the example host shows and gives back the errors the library returns.
#ifndef TAVRO_EXAMPLE_HOST_ERRORS_H
#define TAVRO_EXAMPLE_HOST_ERRORS_H

#include <tavro.h>

#include <cstdint>

// Prints every record of the chain, newest first, like a stack trace.
void PrintStackTrace(ITavroError* pError);
// Prints and gives back an error; answers whether the call succeeded.
bool Succeeded(ITavroError* pError);
// A new error of the library's own kind, for the host's filter to answer with.
ITavroError* RaiseResult(const char* pszFile, int32_t nLine, int32_t nCode);

#endif
