// Putting a new end in the place of an old one: every link of the old end is
// made again with the new end, through the full negotiation, and then the old
// end is forgotten through the full removal.
#include <new>

#include "connections/tavrocnx.h"
#include "core/tavroassert.h"

namespace {

using CConnection = CTavroConnections::CConnection;

// The other ends of every record that names the old end, as the callers gave
// them: as many from each record as links the old end stands for in it, so
// that the forget that follows takes away exactly the links carried over.
template <class T, class LinksOf, class AppendGiven>
TavroCnx::CVector<T*> GivenEnds(const CTavroConnections::CConnectionList& list, LinksOf linksOf, AppendGiven appendGiven) {
    size_t nTotal = 0;
    for (const CConnection& r : list)
        nTotal += static_cast<size_t>(linksOf(r));
    TavroCnx::CVector<T*> v;
    v.reserve(nTotal);
    for (const CConnection& r : list) {
        if (const int32_t nLinks = linksOf(r))
            appendGiven(r, v, nLinks);
    }
    return v;
}

ITavroError* OutOfMemory(const char* pszFile, int32_t nLine) {
    return ITavroError::Add(nullptr, pszFile, nLine, kTavErrorKind_Result, kTavResult_OutOfMemory);
}

} // namespace

ITavroError* CTavroConnections::ReplaceSource(ITavroDataSource* pOld, ITavroDataSource* pNew) {
    TAVRO_ASSERT(pOld);
    TAVRO_ASSERT(pNew);
    if (pOld == pNew)
        return nullptr;
    CHold hold(m_Sync);
    if (!RotateToFront([&](const CConnection& r) { return r.MatchesSource(pOld); }))
        return nullptr;
    ITavroError* pError = nullptr;
    if (ITavroError::Add(&pError, __FILE__, __LINE__, ReplaceSourceWorker(hold, pOld, pNew)))
        return pError;
    hold.Take();
    return ITavroError::Add(&pError, __FILE__, __LINE__, ForgetSourceWorker(hold, pOld, kTavRemoval_MayRefuse));
}

ITavroError* CTavroConnections::ReplaceDestination(ITavroDataDestination* pOld, ITavroDataDestination* pNew) {
    TAVRO_ASSERT(pOld);
    TAVRO_ASSERT(pNew);
    if (pOld == pNew)
        return nullptr;
    CHold hold(m_Sync);
    if (!RotateToFront([&](const CConnection& r) { return r.MatchesDestination(pOld); }))
        return nullptr;
    ITavroError* pError = nullptr;
    if (ITavroError::Add(&pError, __FILE__, __LINE__, ReplaceDestinationWorker(hold, pOld, pNew)))
        return pError;
    hold.Take();
    return ITavroError::Add(&pError, __FILE__, __LINE__, ForgetDestinationWorker(hold, pOld, kTavRemoval_MayRefuse));
}

ITavroError* CTavroConnections::ReplaceSourceWorker(CHold& hold, ITavroDataSource* pOld, ITavroDataSource* pNew) TAVRO_NO_THREAD_SAFETY_ANALYSIS {
    TavroCnx::CVector<ITavroDataDestination*> vDst;
    try {
        vDst = GivenEnds<ITavroDataDestination>(
            m_ConnectionList, [&](const CConnection& r) { return r.SourceLinksOf(pOld); },
            [](const CConnection& r, TavroCnx::CVector<ITavroDataDestination*>& v, int32_t n) {
                r.AppendGivenDestinations(v, n);
            });
    } catch (const std::bad_alloc&) {
        hold.Release();
        return OutOfMemory(__FILE__, __LINE__);
    }
    // The new links are made on this registry, which takes the lock by itself.
    hold.Release();
    ITavroError* pError = nullptr;
    for (ITavroDataDestination* pDst : vDst) {
        if (ITavroError::Add(&pError, __FILE__, __LINE__, Connect(pNew, pDst)))
            break;
    }
    return pError;
}

ITavroError* CTavroConnections::ReplaceDestinationWorker(CHold& hold, ITavroDataDestination* pOld,
                                                         ITavroDataDestination* pNew) TAVRO_NO_THREAD_SAFETY_ANALYSIS {
    TavroCnx::CVector<ITavroDataSource*> vSrc;
    try {
        vSrc = GivenEnds<ITavroDataSource>(
            m_ConnectionList, [&](const CConnection& r) { return r.DestinationLinksOf(pOld); },
            [](const CConnection& r, TavroCnx::CVector<ITavroDataSource*>& v, int32_t n) { r.AppendGivenSources(v, n); });
    } catch (const std::bad_alloc&) {
        hold.Release();
        return OutOfMemory(__FILE__, __LINE__);
    }
    hold.Release();
    ITavroError* pError = nullptr;
    for (ITavroDataSource* pSrc : vSrc) {
        if (ITavroError::Add(&pError, __FILE__, __LINE__, Connect(pSrc, pNew)))
            break;
    }
    return pError;
}
