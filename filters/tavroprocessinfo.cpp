// A chain's run record: which filters take part, which image each writes,
// one step of the run with its progress over the whole run, and its end.
#include "filters/tavroprocessinfo.h"
#include "core/tavroraise.h"

#include <algorithm>
#include <climits>
#include <exception>

CTavroProcessInfo::CTavroProcessInfo(ITavroDataSource* pSource, const std::vector<ITavroFilter*>& aryFilters,
                                     ITavroImage* pImage)
    : m_pSource(pSource), m_pCurSource(pSource), m_pDstImage(pImage), m_pCurImage(pImage), m_bCurIsTmp(false) {
    for (ITavroFilter* pFilter : aryFilters)
        if (pFilter->IsEnabled())
            m_aryActive.push_back(pFilter);
    m_bCurIsTmp = m_aryActive.size() > 1 && m_aryActive.size() % 2 == 0;
}

// A destructor cannot report: what ending answers or throws is dropped. The
// chain ends its runs with End, which reports both.
CTavroProcessInfo::~CTavroProcessInfo() {
    try {
        TavroIgnore(End());
    } catch (...) {
    }
}

void CTavroProcessInfo::AdoptCopy(ITavroFilter* pCopy) {
    m_aryActive.assign(1, pCopy);
    m_bOwnsCopy = true;
    m_bCurIsTmp = false;
}

void CTavroProcessInfo::AdoptTemporaryImage(ITavroImage* pImage) {
    m_pTmpImage = pImage;
    if (m_bCurIsTmp)
        m_pCurImage = m_pTmpImage;
}

void CTavroProcessInfo::Advance() {
    ++m_nCurFilter;
    m_pCurSource = m_pCurImage;
    m_bCurIsTmp = !m_bCurIsTmp;
    m_pCurImage = m_bCurIsTmp ? m_pTmpImage : m_pDstImage;
}

// Filter i of n at d of t is i x t + d of n x t. A pair too large for 32
// bits is halved together until it fits; done stays below the whole, so that
// only the step in which the run finishes reports two equal numbers.
void CTavroProcessInfo::Scale(int64_t nDone, int64_t nTotal, int32_t* pnDone, int32_t* pnTotal) const {
    nDone += nTotal * m_nCurFilter;
    nTotal *= ActiveCount();
    while (nTotal > INT32_MAX || nTotal < -INT32_MAX || nDone > INT32_MAX || nDone < -INT32_MAX) {
        nDone /= 2;
        nTotal /= 2;
    }
    if (nDone >= nTotal)
        nDone = nTotal - 1;
    *pnDone = static_cast<int32_t>(nDone);
    *pnTotal = static_cast<int32_t>(nTotal);
}

ITavroError* CTavroProcessInfo::EndCurrent() {
    if (m_nFilterID == 0)
        return nullptr;
    const int32_t nID = m_nFilterID;
    m_nFilterID = 0;
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE,
                m_aryActive[static_cast<std::size_t>(m_nCurFilter)]->EndProcess(nID));
    return pError;
}

// Each filter is started by the step that first reaches it. A filter that
// finishes is ended and the next one started and stepped in the same call.
// A filter that fails is ended and stays current, so the next step starts it
// again from the beginning; the step then reports the filters finished
// before it, with the current one at 0. A filter that throws leaves its
// process open to the run's end.
ITavroError* CTavroProcessInfo::Step(int32_t* pnDone, int32_t* pnTotal) {
    int32_t nDone = 0;
    int32_t nTotal = 0;
    ITavroError* pError = nullptr;
    while (nDone == nTotal && !HasFinished() && !pError) {
        ITavroFilter* pFilter = m_aryActive[static_cast<std::size_t>(m_nCurFilter)];
        if (m_nFilterID == 0) {
            int32_t nID = 0;
            TavroPassOn(&pError, TAVRO_HERE, pFilter->StartProcess(&nID, &m_pCurSource, 1, m_pCurImage));
            m_nFilterID = nID;
        }
        if (!pError)
            TavroPassOn(&pError, TAVRO_HERE, pFilter->StepProcess(m_nFilterID, &nDone, &nTotal));
        if (!pError && nDone == nTotal) {
            // Moved on first: the run is at the next filter whatever the
            // ending answers.
            const int32_t nID = m_nFilterID;
            m_nFilterID = 0;
            Advance();
            TavroPassOn(&pError, TAVRO_HERE, pFilter->EndProcess(nID));
        } else if (!pError) {
            Scale(nDone, nTotal, &nDone, &nTotal);
            break;
        }
    }
    if (pError) {
        TavroPassOn(&pError, TAVRO_HERE, EndCurrent());
        nDone = m_nCurFilter;
        nTotal = ActiveCount();
    }
    if (pnDone)
        *pnDone = nDone;
    if (pnTotal)
        *pnTotal = nTotal;
    return pError;
}

ITavroError* CTavroProcessInfo::End() {
    ITavroError* pError = nullptr;
    std::exception_ptr pThrown;
    try {
        TavroPassOn(&pError, TAVRO_HERE, EndCurrent());
    } catch (...) {
        pThrown = std::current_exception();
    }
    if (ITavroImage* pTmp = m_pTmpImage) {
        m_pTmpImage = nullptr;
        m_pCurImage = m_pDstImage;
        pTmp->Release();
    }
    if (m_bOwnsCopy) {
        m_bOwnsCopy = false;
        delete m_aryActive.front();
        m_aryActive.clear();
    }
    if (pThrown) {
        TavroIgnore(pError);
        std::rethrow_exception(pThrown);
    }
    return pError;
}
