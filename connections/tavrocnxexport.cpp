// The exported connection functions. Each reads the current registry at the
// time of the call, calls one of its operations and passes a failure on with
// a record of its own.
#include "connections/tavrocnx.h"
#include "core/tavroassert.h"

namespace {

ITavroError* PassOn(const char* pszFile, int32_t nLine, ITavroError* pCallee) {
    ITavroError* pError = nullptr;
    return ITavroError::Add(&pError, pszFile, nLine, pCallee);
}

ITavroError* NoOutPointer(const char* pszFile, int32_t nLine) {
    return ITavroError::Add(nullptr, pszFile, nLine, kTavErrorKind_Result, kTavResult_InvalidArgument);
}

} // namespace

ITavroError* TavroDataConnect(ITavroDataSource* pSrc, ITavroDataDestination* pDst) {
    return PassOn(__FILE__, __LINE__, TavroGetConnectionObject()->Connect(pSrc, pDst));
}

ITavroError* TavroDataDisconnect(ITavroDataSource* pSrc, ITavroDataDestination* pDst) {
    return PassOn(__FILE__, __LINE__, TavroGetConnectionObject()->Disconnect(pSrc, pDst));
}

ITavroError* TavroForgetDataSource(ITavroDataSource* pSrc) {
    return PassOn(__FILE__, __LINE__, TavroGetConnectionObject()->ForgetSource(pSrc));
}

ITavroError* TavroForgetDataDestination(ITavroDataDestination* pDst) {
    return PassOn(__FILE__, __LINE__, TavroGetConnectionObject()->ForgetDestination(pDst));
}

ITavroError* TavroReplaceDataSource(ITavroDataSource* pOld, ITavroDataSource* pNew) {
    return PassOn(__FILE__, __LINE__, TavroGetConnectionObject()->ReplaceSource(pOld, pNew));
}

ITavroError* TavroReplaceDataDestination(ITavroDataDestination* pOld, ITavroDataDestination* pNew) {
    return PassOn(__FILE__, __LINE__, TavroGetConnectionObject()->ReplaceDestination(pOld, pNew));
}

ITavroError* TavroSendDataNotification(const ITavroDataSource* pSrc, int32_t nNotification, void* pData) {
    return PassOn(__FILE__, __LINE__, TavroGetConnectionObject()->SendNotification(pSrc, nNotification, pData));
}

ITavroError* TavroGetDataSourceCount(const ITavroDataDestination* pDst, int32_t* pnCount) {
    TAVRO_ASSERT(pnCount);
    if (pnCount == nullptr)
        return NoOutPointer(__FILE__, __LINE__);
    *pnCount = TavroGetConnectionObject()->GetSourceCount(pDst);
    return nullptr;
}

ITavroError* TavroGetDataSources(const ITavroDataDestination* pDst, const ITavroDataSource** ppSrcs, int32_t nCount) {
    return PassOn(__FILE__, __LINE__, TavroGetConnectionObject()->GetSources(pDst, ppSrcs, nCount));
}

ITavroError* TavroGetDataSource(const ITavroDataDestination* pDst, const ITavroDataSource** ppSrc) {
    TAVRO_ASSERT(ppSrc);
    if (ppSrc == nullptr)
        return NoOutPointer(__FILE__, __LINE__);
    *ppSrc = TavroGetConnectionObject()->GetSource(pDst);
    return nullptr;
}

ITavroError* TavroGetDataDestinationCount(const ITavroDataSource* pSrc, int32_t* pnCount) {
    TAVRO_ASSERT(pnCount);
    if (pnCount == nullptr)
        return NoOutPointer(__FILE__, __LINE__);
    *pnCount = TavroGetConnectionObject()->GetDestinationCount(pSrc);
    return nullptr;
}

ITavroError* TavroGetDataDestinations(const ITavroDataSource* pSrc, ITavroDataDestination** ppDsts, int32_t nCount) {
    return PassOn(__FILE__, __LINE__, TavroGetConnectionObject()->GetDestinations(pSrc, ppDsts, nCount));
}
