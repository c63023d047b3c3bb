// Removing links one instance at a time: disconnecting a pair, forgetting
// every link of one end, and the forgetting done for an end being destroyed.
#include <algorithm>
#include <new>

#include "connections/tavrocnx.h"
#include "core/tavroassert.h"

namespace {

void ReleaseError(ITavroError* pError) {
    if (pError != nullptr)
        pError->Release();
}

// The instance that goes was made through the end the caller named, so that
// end loses one of its occurrences. A removal through the effective end
// leaves the originals as they are.
template <class T>
void DropOriginal(const T* pArg, const T* pEffective, T*& pFirst, TavroCnx::CVector<T*>& vFurther,
                  [[maybe_unused]] const char* pszMissing) {
    if (pArg == nullptr || pArg == pEffective)
        return;
    if (pFirst == pArg) {
        pFirst = nullptr;
        return;
    }
    const auto itFound = std::find(vFurther.begin(), vFurther.end(), pArg);
    TAVRO_ASSERT_TEXT(itFound != vFurther.end(), pszMissing);
    if (itFound != vFurther.end())
        vFurther.erase(itFound);
}

} // namespace

ITavroError* CTavroConnections::Disconnect(ITavroDataSource* pSrc, ITavroDataDestination* pDst) {
    TAVRO_ASSERT(pSrc);
    TAVRO_ASSERT(pDst);
    CHold hold(m_Sync);
    if (!RotateToFront([&](const CConnection& r) { return r.MatchesSource(pSrc) && r.MatchesDestination(pDst); })) {
        // Only a caller's mistake gets here; the search left the list as it was.
        TAVRO_ASSERT(false);
        return nullptr;
    }
    ITavroError* pError = nullptr;
    return ITavroError::Add(&pError, __FILE__, __LINE__, DisconnectWorker(hold, pSrc, pDst, kTavRemoval_MayRefuse));
}

ITavroError* CTavroConnections::ForgetSource(ITavroDataSource* pSrc) {
    TAVRO_ASSERT(pSrc);
    CHold hold(m_Sync);
    if (m_ConnectionList.empty())
        return nullptr;
    ITavroError* pError = nullptr;
    return ITavroError::Add(&pError, __FILE__, __LINE__, ForgetSourceWorker(hold, pSrc, kTavRemoval_MayRefuse));
}

ITavroError* CTavroConnections::ForgetDestination(ITavroDataDestination* pDst) {
    TAVRO_ASSERT(pDst);
    CHold hold(m_Sync);
    if (m_ConnectionList.empty())
        return nullptr;
    ITavroError* pError = nullptr;
    return ITavroError::Add(&pError, __FILE__, __LINE__, ForgetDestinationWorker(hold, pDst, kTavRemoval_MayRefuse));
}

void CTavroConnections::ForgetDestroyedSource(ITavroDataSource* pSrc) {
    ITavroConnections* const pCurrent = TavroGetConnectionObject();
    if (CTavroConnections* const pOwn = dynamic_cast<CTavroConnections*>(pCurrent)) {
        CHold hold(pOwn->m_Sync);
        ReleaseError(pOwn->ForgetSourceWorker(hold, pSrc, kTavRemoval_Regardless));
    } else {
        ReleaseError(pCurrent->ForgetSource(pSrc));
    }
}

void CTavroConnections::ForgetDestroyedDestination(ITavroDataDestination* pDst) {
    ITavroConnections* const pCurrent = TavroGetConnectionObject();
    if (CTavroConnections* const pOwn = dynamic_cast<CTavroConnections*>(pCurrent)) {
        CHold hold(pOwn->m_Sync);
        ReleaseError(pOwn->ForgetDestinationWorker(hold, pDst, kTavRemoval_Regardless));
    } else {
        ReleaseError(pCurrent->ForgetDestination(pDst));
    }
}

ITavroError* CTavroConnections::ForgetWorker(CHold& hold, ITavroDataSource* pSrcArg, ITavroDataDestination* pDstArg,
                                             eTavRemoval eMode) TAVRO_NO_THREAD_SAFETY_ANALYSIS {
    const auto matches = [&](const CConnection& r) {
        return pSrcArg != nullptr ? r.MatchesSource(pSrcArg) : r.MatchesDestination(pDstArg);
    };
    // Each pass searches the list as it stands then: between two removals the
    // lock is given up, and other threads may link, remove or send.
    ITavroError* pError = nullptr;
    while (pError == nullptr && RotateToFront(matches)) {
        ITavroError::Add(&pError, __FILE__, __LINE__, DisconnectWorker(hold, pSrcArg, pDstArg, eMode));
        hold.Take();
    }
    hold.Release();
    return pError;
}

ITavroError* CTavroConnections::DisconnectWorker(CHold& hold, ITavroDataSource* pSrcArg, ITavroDataDestination* pDstArg,
                                                 eTavRemoval eMode) TAVRO_NO_THREAD_SAFETY_ANALYSIS {
    ITavroDataSource* const pS = m_ConnectionList.front().pSrc;
    ITavroDataDestination* const pD = m_ConnectionList.front().pDst;
    ITavroError* pError = nullptr;
    bool fRemoved = false;
    {
        CRemovalScope removal(*this);
        pError = AskRemoveChecks(pS, pD, eMode);
        if (pError == nullptr) {
            // Nothing is left when a check, calling the registry in this
            // thread, took the instance away itself.
            const auto it = FindAgain(pS, pD, pSrcArg, pDstArg);
            if (it != m_ConnectionList.end()) {
                // Withdrawn before the count changes, so that the deliveries
                // are matched against the source ends as the link had them.
                WithdrawFromDeliveries(*it, pSrcArg, pDstArg, removal.Removal());
                CountDown(it, pSrcArg, pDstArg);
                fRemoved = true;
            }
        }
    }
    hold.Release();
    if (!fRemoved)
        return pError;

    ITavroError::Add(&pError, __FILE__, __LINE__, pD->TavroRemovedDataSource(pS));
    ITavroError::Add(&pError, __FILE__, __LINE__, pS->TavroRemovedDataDestination(pD));
    if (eMode == kTavRemoval_Regardless) {
        ReleaseError(pError);
        return nullptr;
    }
    return pError;
}

ITavroError* CTavroConnections::AskRemoveChecks(ITavroDataSource* pS, ITavroDataDestination* pD, eTavRemoval eMode) {
    if (eMode == kTavRemoval_Regardless) {
        ReleaseError(pD->TavroRemoveDataSourceCheck(pS));
        ReleaseError(pS->TavroRemoveDataDestinationCheck(pD));
        return nullptr;
    }
    ITavroError* pError = nullptr;
    if (ITavroError::Add(&pError, __FILE__, __LINE__, pD->TavroRemoveDataSourceCheck(pS)))
        return pError;
    return ITavroError::Add(&pError, __FILE__, __LINE__, pS->TavroRemoveDataDestinationCheck(pD));
}

CTavroConnections::CConnectionList::iterator CTavroConnections::FindAgain(ITavroDataSource* pS,
                                                                          ITavroDataDestination* pD,
                                                                          const ITavroDataSource* pSrcArg,
                                                                          const ITavroDataDestination* pDstArg) {
    // No two records share an effective pair, so the pair finds the record
    // even when a check erased and linked it again.
    return std::find_if(m_ConnectionList.begin(), m_ConnectionList.end(), [&](const CConnection& r) {
        return r.pSrc == pS && r.pDst == pD && (pSrcArg == nullptr || r.MatchesSource(pSrcArg)) &&
               (pDstArg == nullptr || r.MatchesDestination(pDstArg));
    });
}

void CTavroConnections::CountDown(CConnectionList::iterator it, ITavroDataSource* pSrcArg,
                                  ITavroDataDestination* pDstArg) {
    if (--(*it).nCount == 0) {
        m_ConnectionList.erase(it);
        return;
    }
    // One caller address for each link the record still stands for.
    if (!(*it).vCaller.empty())
        (*it).vCaller.pop_back();
    DropOriginal<ITavroDataSource>(pSrcArg, (*it).pSrc, (*it).pOrgSrc, (*it).vOrgSrc, "itSrc != (*it).vOrgSrc.end()");
    DropOriginal<ITavroDataDestination>(pDstArg, (*it).pDst, (*it).pOrgDst, (*it).vOrgDst,
                                        "itDst != (*it).vOrgDst.end()");
}
