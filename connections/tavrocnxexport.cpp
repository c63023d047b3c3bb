// The exported connection functions. Each reads the current registry at the
// time of the call, calls one of its operations and passes a failure on with
// a record of its own.
#include "connections/tavrocnx.h"
#include "core/tavroassert.h"
#include "core/tavroraise.h"

// Forwards plain function calls to whichever registry TavroGetConnectionObject yields, a host's or
// the built-in one. Where the registry's operation can fail, its error travels through TavroPassOn
// into pError, and null means success. The two counts and the single-source query get a bare value
// from the registry, so they check the out pointer themselves before writing through it. No state
// is kept between calls, so two calls in a row reach different registries if a host swaps them in
// between.
ITavroError* TavroDataConnect(ITavroDataSource* pSrc, ITavroDataDestination* pDst) {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, TavroGetConnectionObject()->Connect(pSrc, pDst));
    return pError;
}

// In a CTavroConnections, one call undoes one link request: a pair connected twice has its count
// go from 2 to 1 and stays linked until a second call.
ITavroError* TavroDataDisconnect(ITavroDataSource* pSrc, ITavroDataDestination* pDst) {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, TavroGetConnectionObject()->Disconnect(pSrc, pDst));
    return pError;
}

// A CTavroConnections removes the links one instance at a time and stops at the first error, so
// after a refusal some links may be gone and others remain.
ITavroError* TavroForgetDataSource(ITavroDataSource* pSrc) {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, TavroGetConnectionObject()->ForgetSource(pSrc));
    return pError;
}

ITavroError* TavroForgetDataDestination(ITavroDataDestination* pDst) {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, TavroGetConnectionObject()->ForgetDestination(pDst));
    return pError;
}

ITavroError* TavroReplaceDataSource(ITavroDataSource* pOld, ITavroDataSource* pNew) {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, TavroGetConnectionObject()->ReplaceSource(pOld, pNew));
    return pError;
}

ITavroError* TavroReplaceDataDestination(ITavroDataDestination* pOld, ITavroDataDestination* pNew) {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, TavroGetConnectionObject()->ReplaceDestination(pOld, pNew));
    return pError;
}

ITavroError* TavroSendDataNotification(const ITavroDataSource* pSrc, int32_t nNotification, void* pData) {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, TavroGetConnectionObject()->SendNotification(pSrc, nNotification, pData));
    return pError;
}

ITavroError* TavroGetDataSourceCount(const ITavroDataDestination* pDst, int32_t* pnCount) {
    if (!TAVRO_REQUIRE(pnCount))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    *pnCount = TavroGetConnectionObject()->GetSourceCount(pDst);
    return nullptr;
}

// A count fetched earlier with TavroGetDataSourceCount may be stale here, since other threads can
// link or remove between the two calls.
ITavroError* TavroGetDataSources(const ITavroDataDestination* pDst, const ITavroDataSource** ppSrcs, int32_t nCount) {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, TavroGetConnectionObject()->GetSources(pDst, ppSrcs, nCount));
    return pError;
}

ITavroError* TavroGetDataSource(const ITavroDataDestination* pDst, const ITavroDataSource** ppSrc) {
    if (!TAVRO_REQUIRE(ppSrc))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    *ppSrc = TavroGetConnectionObject()->GetSource(pDst);
    return nullptr;
}

ITavroError* TavroGetDataDestinationCount(const ITavroDataSource* pSrc, int32_t* pnCount) {
    if (!TAVRO_REQUIRE(pnCount))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    *pnCount = TavroGetConnectionObject()->GetDestinationCount(pSrc);
    return nullptr;
}

ITavroError* TavroGetDataDestinations(const ITavroDataSource* pSrc, ITavroDataDestination** ppDsts, int32_t nCount) {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, TavroGetConnectionObject()->GetDestinations(pSrc, ppDsts, nCount));
    return pError;
}
