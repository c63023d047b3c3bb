// Raising, passing on and merging errors. No exception leaves these
// functions: when memory runs out the result keeps what was recorded before
// and is still an error, at worst the reserved out-of-memory error.
#include "core/tavroassert.h"
#include "core/tavroerror.h"

namespace {

ITavroError* Store(ITavroError** ppError, ITavroError* pResult) {
    if (ppError != nullptr)
        *ppError = pResult;
    return pResult;
}

// A chain left without records (a first record that found no memory) would
// read as an error of nothing; it goes back to the pool.
ITavroError* NonEmpty(CTavroErrorChain* pChain) {
    if (!pChain->Records().empty())
        return pChain;
    pChain->Release();
    return CTavroErrorReserved::Instance();
}

ITavroError* AppendCode(ITavroError* pError, const char* pszFile, int32_t nLine, int32_t nKind, int32_t nCode) {
    CTavroErrorChain* pChain = CTavroErrorChain::FindOrStart(pError);
    if (pChain == nullptr)
        return CTavroErrorReserved::Instance();
    pChain->AppendRecord(pszFile, nLine, nKind, nCode);
    return NonEmpty(pChain);
}

// The pending error pOuter and a callee's error pInner as one error: pOuter's
// records first, so that its root cause stays the root. Objects of other
// implementations are released and give up their content.
ITavroError* Join(ITavroError* pOuter, ITavroError* pInner) {
    CTavroErrorChain* pInnerChain = CTavroErrorChain::FromError(pInner);
    if (pInnerChain == nullptr) {
        if (pInner == CTavroErrorReserved::Instance()) {
            const CTavroError& e = CTavroErrorReserved::Record();
            return AppendCode(pOuter, e.pszFile, e.nLine, e.nKind, e.nCode);
        }
        pInner->Release();
        return pOuter;
    }
    if (CTavroErrorChain::FromError(pOuter) == nullptr && pOuter != CTavroErrorReserved::Instance()) {
        pOuter->Release();
        return pInnerChain;
    }
    CTavroErrorChain* pOuterChain = CTavroErrorChain::FindOrStart(pOuter);
    if (pOuterChain == nullptr)
        return pInnerChain;
    // Both belonging to one chain is the caller's mistake; merging a chain
    // into itself and then releasing it would lose the error.
    TAVRO_ASSERT(pOuterChain != pInnerChain);
    if (pOuterChain == pInnerChain)
        return pOuterChain;
    pOuterChain->AppendChain(*pInnerChain);
    pInnerChain->Release();
    return pOuterChain;
}

} // namespace

ITavroError* ITavroError::Add(ITavroError** ppError, const char* pszFile, int32_t nLine, int32_t nKind, int32_t nCode) {
    ITavroError* pRet = ppError ? *ppError : nullptr;
    if (nCode == 0)
        return pRet;
    return Store(ppError, AppendCode(pRet, pszFile, nLine, nKind, nCode));
}

ITavroError* ITavroError::AddWorker(ITavroError** ppError, const char* pszFile, int32_t nLine, ITavroError* pError) {
    ITavroError* pRet = ppError ? *ppError : nullptr;
    if (pError == nullptr)
        return pRet;
    ITavroError* pJoined = pRet ? Join(pRet, pError) : pError;
    return Store(ppError, AppendCode(pJoined, pszFile, nLine, kTavErrorKind_Result, kTavResult_Chained));
}

ITavroError* ITavroError::Add(ITavroError** ppError, const char* pszFile, int32_t nLine, const char* pszError) {
    ITavroError* pRet = ppError ? *ppError : nullptr;
    if (pszError == nullptr || pszError[0] == 0)
        return pRet;
    CTavroErrorChain* pChain = CTavroErrorChain::FindOrStart(pRet);
    if (pChain == nullptr)
        return Store(ppError, CTavroErrorReserved::Instance());
    pChain->AppendText(pszFile, nLine, pszError);
    return Store(ppError, NonEmpty(pChain));
}

ITavroError* ITavroError::Add(ITavroError** ppError, const char* pszError) {
    return Add(ppError, nullptr, 0, pszError);
}
