// Editing a chain: inserting, removing and deleting filters. Each edit is a
// few link steps through the current registry; the list changes only once
// every step succeeded, and a failed edit puts back exactly what its steps
// changed.
#include <exception>
#include <new>

#include "core/tavroassert.h"
#include "core/tavrorequire.h"
#include "filters/tavrofilterchain.h"
#include "filters/tavrolinkstep.h"

namespace {

// Runs the inverse of every step that took effect, the last first, whatever
// each answers; every error joins *ppError. The first exception a host's
// check or hook throws is kept and handed back once every undo ran.
std::exception_ptr Undo(CTavroLinkStep* aSteps, int nSteps, ITavroError** ppError) {
    std::exception_ptr pThrown;
    for (int i = nSteps - 1; i >= 0; --i) {
        if (!aSteps[i].TookEffect())
            continue;
        CTavroLinkStep inverse = aSteps[i].Inverse();
        try {
            inverse.Run(ppError);
        } catch (...) {
            if (!pThrown)
                pThrown = std::current_exception();
        }
    }
    return pThrown;
}

void ReleaseError(ITavroError** ppError) {
    if (*ppError != nullptr)
        (*ppError)->Release();
    *ppError = nullptr;
}

// Nesting deeper than this is taken for a loop.
constexpr int kMaxNesting = 64;

bool EnclosesAt(const ITavroFilter* pFilter, const ITavroFilter* pTarget, int nDepth) {
    if (pFilter == pTarget)
        return true;
    auto* const pChain = dynamic_cast<ITavroFilterChain*>(const_cast<ITavroFilter*>(pFilter));
    if (pChain == nullptr)
        return false;
    if (nDepth >= kMaxNesting)
        return true;
    const int32_t nCount = pChain->GetFilterCount();
    for (int32_t i = 0; i < nCount; ++i) {
        if (EnclosesAt(pChain->GetFilter(i), pTarget, nDepth + 1))
            return true;
    }
    return false;
}

} // namespace

bool CTavroFilterChain::Encloses(const ITavroFilter* pFilter, const ITavroFilter* pTarget) {
    return EnclosesAt(pFilter, pTarget, 0);
}

bool CTavroFilterChain::RunEdit(CTavroLinkStep* aSteps, int nSteps, ITavroError** ppError) {
    int nRun = 0;
    bool fAllDone = true;
    try {
        for (; nRun < nSteps && fAllDone; ++nRun)
            fAllDone = aSteps[nRun].Run(ppError);
    } catch (...) {
        // The step that threw counts among those to undo, as far as it took effect.
        Undo(aSteps, nRun + 1, ppError);
        ReleaseError(ppError);
        throw;
    }
    if (fAllDone)
        return true;
    if (std::exception_ptr pThrown = Undo(aSteps, nRun, ppError)) {
        ReleaseError(ppError);
        std::rethrow_exception(pThrown);
    }
    return false;
}

ITavroError* CTavroFilterChain::InsertFilterWorker(ITavroFilter* pFilter, int32_t nBefore,
                                                   TavroFilterDisposeProc pDispose) {
    if (!TAVRO_REQUIRE(pFilter))
        return TavroRefused(__FILE__, __LINE__);
    // A chain inside itself: every request through it would recurse without
    // end. Refused in every build, since a host builds such a loop by mistake.
    if (Encloses(pFilter, this))
        return TavroRefused(__FILE__, __LINE__);
    if (nBefore == -1)
        nBefore = Count();
    if (!TAVRO_REQUIRE(nBefore >= 0))
        return TavroRefused(__FILE__, __LINE__);
    if (!TAVRO_REQUIRE_TEXT(nBefore <= Count(), "nBefore <= (long)m_aryFilters.size()"))
        return TavroRefused(__FILE__, __LINE__);
    // Room first, so that nothing can fail once the links are made.
    try {
        m_aryFilters.reserve(m_aryFilters.size() + 1);
        m_aryDispose.reserve(m_aryDispose.size() + 1);
    } catch (const std::bad_alloc&) {
        return ITavroError::Add(nullptr, __FILE__, __LINE__, kTavErrorKind_Result, kTavResult_OutOfMemory);
    }

    ITavroDataSource* pSrc = InFront(nBefore);
    ITavroDataDestination* pDst = Behind(nBefore);
    CTavroLinkStep aSteps[] = {
        {CTavroLinkStep::kUnlink, pSrc, pDst},
        {CTavroLinkStep::kLink, pSrc, static_cast<ITavroDataDestination*>(pFilter)},
        {CTavroLinkStep::kLink, pFilter, pDst},
    };
    ITavroError* pError = nullptr;
    if (!RunEdit(aSteps, 3, &pError))
        return pError;
    m_aryFilters.insert(m_aryFilters.begin() + nBefore, pFilter);
    m_aryDispose.insert(m_aryDispose.begin() + nBefore, pDispose);
    return nullptr;
}

ITavroError* CTavroFilterChain::RemoveFilterWorker(int32_t nIndex, ITavroFilter** ppFilter,
                                                   TavroFilterDisposeProc* ppDispose) {
    if (!ValidIndex(nIndex))
        return TavroRefused(__FILE__, __LINE__);
    if (!TAVRO_REQUIRE(ppFilter))
        return TavroRefused(__FILE__, __LINE__);
    if (!TAVRO_REQUIRE(ppDispose))
        return TavroRefused(__FILE__, __LINE__);

    ITavroFilter* pFilter = m_aryFilters[static_cast<size_t>(nIndex)];
    ITavroDataSource* pSrc = InFront(nIndex);
    ITavroDataDestination* pDst = Behind(nIndex + 1);
    CTavroLinkStep aSteps[] = {
        {CTavroLinkStep::kUnlink, pSrc, static_cast<ITavroDataDestination*>(pFilter)},
        {CTavroLinkStep::kUnlink, pFilter, pDst},
        {CTavroLinkStep::kLink, pSrc, pDst},
    };
    ITavroError* pError = nullptr;
    if (!RunEdit(aSteps, 3, &pError))
        return pError;
    *ppFilter = pFilter;
    *ppDispose = m_aryDispose[static_cast<size_t>(nIndex)];
    m_aryFilters.erase(m_aryFilters.begin() + nIndex);
    m_aryDispose.erase(m_aryDispose.begin() + nIndex);
    return nullptr;
}

ITavroError* CTavroFilterChain::InsertFilter(ITavroFilter* pFilter, int32_t nBefore) {
    ITavroError* pError = nullptr;
    return ITavroError::Add(&pError, __FILE__, __LINE__, InsertFilterWorker(pFilter, nBefore, nullptr));
}

ITavroError* CTavroFilterChain::InsertFilter(ITavroFilter* pFilter, TavroFilterDisposeProc pDispose,
                                             int32_t nBefore) {
    ITavroError* pError = nullptr;
    return ITavroError::Add(&pError, __FILE__, __LINE__, InsertFilterWorker(pFilter, nBefore, pDispose));
}

// The filter goes back to the caller; its callback is dropped, not called.
ITavroError* CTavroFilterChain::RemoveFilter(int32_t nIndex, ITavroFilter** ppFilter) {
    if (!ValidIndex(nIndex))
        return TavroRefused(__FILE__, __LINE__);
    if (!TAVRO_REQUIRE(ppFilter))
        return TavroRefused(__FILE__, __LINE__);
    ITavroFilter* pFilter = nullptr;
    TavroFilterDisposeProc pDispose = nullptr;
    if (ITavroError* pError = RemoveFilterWorker(nIndex, &pFilter, &pDispose))
        return pError;
    *ppFilter = pFilter;
    return nullptr;
}

// The callback gets the filter once its links are gone.
ITavroError* CTavroFilterChain::DeleteFilter(int32_t nIndex) {
    if (!ValidIndex(nIndex))
        return TavroRefused(__FILE__, __LINE__);
    ITavroFilter* pFilter = nullptr;
    TavroFilterDisposeProc pDispose = nullptr;
    if (ITavroError* pError = RemoveFilterWorker(nIndex, &pFilter, &pDispose))
        return pError;
    if (pDispose != nullptr)
        pDispose(pFilter);
    return nullptr;
}
