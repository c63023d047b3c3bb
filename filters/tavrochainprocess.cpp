// The chain's processing runs: a run renders a source through the filters
// that are enabled when it starts (or through a copy filter of its own when
// none is) into a destination image, one step at a time as the host drives
// it. Runs do not use the chain's links: the source is the one given here.
#include "filters/tavrofilterchain.h"

#include <new>

#include "core/tavroassert.h"
#include "core/tavroraise.h"
#include "filters/tavrocopyfilter.h"
#include "filters/tavrowholerun.h"
#include "store/tavromgr.h"

std::atomic<int32_t> CTavroFilterChain::s_nNextProcessID{1};

// Nothing is registered, and nothing written through pnID, unless the whole
// run could be made; what was made is freed.
ITavroError* CTavroFilterChain::StartProcess(int32_t* pnID, ITavroDataSource** apSource, int32_t nSources,
                                             ITavroImage* pImage) {
    if (!TAVRO_REQUIRE(pnID))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    TAVRO_ASSERT(nSources == 1);
    if (!TAVRO_REQUIRE_TEXT(nSources >= 1 && apSource && *apSource, "*apSource != 0"))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE(pImage))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);

    std::unique_ptr<CProcessInfo> pRun;
    try {
        pRun = std::make_unique<CProcessInfo>(apSource[0], m_aryFilters, pImage);
    } catch (...) {
        return TavroRaise(TAVRO_HERE, kTavResult_OutOfMemory);
    }
    if (pRun->ActiveCount() == 0) {
        std::unique_ptr<ITavroFilter> pCopy(new (std::nothrow) CFltCopy(m_pManager, apSource[0]));
        if (!pCopy)
            return TavroRaise(TAVRO_HERE, kTavResult_OutOfMemory);
        try {
            pRun->AdoptCopy(pCopy.get());
        } catch (const std::bad_alloc&) {
            return TavroRaise(TAVRO_HERE, kTavResult_OutOfMemory);
        }
        pCopy.release();
    }
    ITavroError* pError = nullptr;
    if (pRun->NeedsTemporaryImage()) {
        // Paged, not discarded: it holds a filter's whole output.
        ITavroImage* pTmp = nullptr;
        TavroPassOn(&pError, TAVRO_HERE, m_pManager->CreateImage(&pTmp, 0));
        if (pError) {
            if (pTmp)
                pTmp->Release();
            return pError;
        }
        pRun->AdoptTemporaryImage(pTmp);
    }
    int32_t nID = 0;
    while (nID == 0)
        nID = s_nNextProcessID.fetch_add(1, std::memory_order_relaxed);
    try {
        m_mapProcessInfo.emplace(nID, std::move(pRun));
    } catch (const std::bad_alloc&) {
        return TavroRaise(TAVRO_HERE, kTavResult_OutOfMemory);
    }
    *pnID = nID;
    return nullptr;
}

ITavroError* CTavroFilterChain::StepProcess(int32_t nID, int32_t* pnDone, int32_t* pnTotal) {
    const auto it = m_mapProcessInfo.find(nID);
    if (it == m_mapProcessInfo.end())
        return TavroRaise(TAVRO_HERE, kTavResult_UnknownProcess);
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, it->second->Step(pnDone, pnTotal));
    return pError;
}

ITavroError* CTavroFilterChain::GetProcessParams(int32_t nID, ITavroDataSource*** papSource, int32_t* pnSources,
                                                 ITavroImage** ppImage) {
    if (!TAVRO_REQUIRE_TEXT(papSource, "papSource != 0"))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE_TEXT(pnSources, "pnSources != 0"))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE_TEXT(ppImage, "ppImage != 0"))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    const auto it = m_mapProcessInfo.find(nID);
    if (it == m_mapProcessInfo.end())
        return TavroRaise(TAVRO_HERE, kTavResult_UnknownProcess);
    *papSource = it->second->SourceArray();
    *pnSources = 1;
    *ppImage = it->second->Destination();
    return nullptr;
}

// The id is unknown from here on, whatever ending the current filter's
// process answers; its error is passed on.
ITavroError* CTavroFilterChain::EndProcess(int32_t nID) {
    const auto it = m_mapProcessInfo.find(nID);
    if (it == m_mapProcessInfo.end())
        return TavroRaise(TAVRO_HERE, kTavResult_UnknownProcess);
    const std::unique_ptr<CProcessInfo> pRun = std::move(it->second);
    m_mapProcessInfo.erase(it);
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, pRun->End());
    return pError;
}

// A run that fails to start has nothing to end; one that fails or throws in
// a step is ended.
ITavroError* CTavroFilterChain::Process(ITavroDataSource** apSource, int32_t nSources, ITavroImage* pImage) {
    return TavroRunWholeProcess(*this, apSource, nSources, pImage);
}

std::exception_ptr CTavroFilterChain::EndAllProcesses() {
    std::exception_ptr pThrown;
    while (!m_mapProcessInfo.empty()) {
        const auto it = m_mapProcessInfo.begin();
        const std::unique_ptr<CProcessInfo> pRun = std::move(it->second);
        m_mapProcessInfo.erase(it);
        try {
            TavroIgnore(pRun->End());
        } catch (...) {
            if (!pThrown)
                pThrown = std::current_exception();
        }
    }
    return pThrown;
}
