// A host that drops an error leaks its chain; its compiler tells it so. Built
// as it is, this file gives its error back and compiles. Built with
// TAVRO_DROP_THE_ERROR, it drops the error, and the build must fail (the test
// "PublicApi.DroppedErrorDoesNotCompile" runs that build and expects the
// failure).
#include <tavro.h>

int32_t ConnectionCount(ITavroDataSource* pSrc) {
    int32_t nCount = 0;
#ifdef TAVRO_DROP_THE_ERROR
    TavroGetDataDestinationCount(pSrc, &nCount);
#else
    if (ITavroError* pError = TavroGetDataDestinationCount(pSrc, &nCount))
        pError->Release();
#endif
    return nCount;
}
