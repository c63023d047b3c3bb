// Linking: the two-sided negotiation, then recording or counting the link,
// then telling both ends.
#include <algorithm>
#include <new>

#include "connections/tavrocnx.h"
#include "core/tavroassert.h"
#include "core/tavroraise.h"

namespace {

// Folds the original ends of one side of a link request into the record
// that already stands for the pair.
template <class T>
void MergeOriginals(T*& pFirst, TavroCnx::CVector<T*>& vFurther, T* pWorkFirst, const TavroCnx::CVector<T*>& vWorkFurther) {
    if (pFirst == nullptr)
        pFirst = pWorkFirst;
    else if (pWorkFirst != nullptr)
        vFurther.push_back(pWorkFirst);
    vFurther.insert(vFurther.end(), vWorkFurther.begin(), vWorkFurther.end());
}

template <class T>
void Truncate(TavroCnx::CVector<T>& v, size_t nSize) {
    v.erase(v.begin() + static_cast<std::ptrdiff_t>(nSize), v.end());
}

} // namespace

ITavroError* CTavroConnections::Connect(ITavroDataSource* pSrc, ITavroDataDestination* pDst) {
    void* const pCaller = __builtin_return_address(0);
    if (!TAVRO_REQUIRE(pSrc) || !TAVRO_REQUIRE(pDst))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);

    CConnection work(pSrc, pDst);
    ITavroError* pError = nullptr;
    if (TavroPassOn(&pError, TAVRO_HERE, Negotiate(work)))
        return pError;
    try {
        Qx::CSyncLock lock(&m_Sync);
        Record(work, pCaller);
    } catch (const std::bad_alloc&) {
        return TavroRaise(TAVRO_HERE, kTavResult_OutOfMemory);
    }
    // The link stands whatever the hooks answer.
    if (TavroPassOn(&pError, TAVRO_HERE, work.pDst->TavroAddedDataSource(work.pSrc)))
        return pError;
    TavroPassOn(&pError, TAVRO_HERE, work.pSrc->TavroAddedDataDestination(work.pDst));
    return pError;
}

ITavroError* CTavroConnections::Negotiate(CConnection& work) {
    ITavroDataSource* const pGivenSrc = work.pSrc;
    ITavroDataDestination* const pGivenDst = work.pDst;
    bool fSrcChanged = false;
    bool fDstChanged = false;
    for (int32_t nPass = 0;; ++nPass) {
        // Checks that keep sending the link back and forth would keep the
        // caller here for ever.
        if (nPass == kMaxNegotiationPasses)
            return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
        ITavroDataSource* const pPassSrc = work.pSrc;
        ITavroDataDestination* const pPassDst = work.pDst;
        if (ITavroError* pRefusal = work.pDst->TavroAddDataSourceCheck(work.pSrc, &work.pDst))
            return pRefusal;
        // A check that writes null redirects nowhere.
        if (work.pDst == nullptr)
            work.pDst = pPassDst;
        if (ITavroError* pRefusal = work.pSrc->TavroAddDataDestinationCheck(&work.pSrc, work.pDst))
            return pRefusal;
        if (work.pSrc == nullptr)
            work.pSrc = pPassSrc;
        fSrcChanged = fSrcChanged || work.pSrc != pPassSrc;
        fDstChanged = fDstChanged || work.pDst != pPassDst;
        if (work.pSrc == pPassSrc && work.pDst == pPassDst)
            break;
    }
    // An end that a check replaced stays an original end, also when a later
    // pass led back to it. One request brings at most one of each side.
    if (fSrcChanged)
        work.pOrgSrc = pGivenSrc;
    if (fDstChanged)
        work.pOrgDst = pGivenDst;
    return nullptr;
}

void CTavroConnections::Record(const CConnection& work, void* pCaller) {
    const auto it = std::find(m_ConnectionList.begin(), m_ConnectionList.end(), work);
    if (it == m_ConnectionList.end()) {
        // Built aside and spliced in, so that running out of memory leaves
        // the list as it was.
        CConnectionList added(1, work);
        added.front().vCaller.push_back(pCaller);
        m_ConnectionList.splice(m_ConnectionList.end(), added);
        return;
    }
    CConnection& r = *it;
    ITavroDataSource* const pOrgSrc = r.pOrgSrc;
    ITavroDataDestination* const pOrgDst = r.pOrgDst;
    const size_t nOrgSrc = r.vOrgSrc.size();
    const size_t nOrgDst = r.vOrgDst.size();
    const size_t nCallers = r.vCaller.size();
    try {
        MergeOriginals(r.pOrgSrc, r.vOrgSrc, work.pOrgSrc, work.vOrgSrc);
        MergeOriginals(r.pOrgDst, r.vOrgDst, work.pOrgDst, work.vOrgDst);
        r.vCaller.push_back(pCaller);
    } catch (...) {
        r.pOrgSrc = pOrgSrc;
        r.pOrgDst = pOrgDst;
        Truncate(r.vOrgSrc, nOrgSrc);
        Truncate(r.vOrgDst, nOrgDst);
        Truncate(r.vCaller, nCallers);
        throw;
    }
    ++r.nCount;
}
