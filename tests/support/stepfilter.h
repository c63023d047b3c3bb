// A host filter with processing runs of its own, for the tests of chains'
// runs and the randomized differential run: it writes into its destination
// image its source's size and colour type, then its source's pixels with
// every byte XORed with a key, a band of rows each step (in host layout, so
// a packed pixel keeps the key's low bits). It notes every process call,
// and fails or throws on request. Header-only.
#ifndef TAVRO_TESTS_SUPPORT_STEPFILTER_H
#define TAVRO_TESTS_SUPPORT_STEPFILTER_H

#include <tavro.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

#include "support/testfilters.h"

namespace TavroTest {

constexpr int32_t kStepFilterType = 0x78737470; // 'xstp'

class CStepFilter : public CPassThroughFilter {
public:
    enum class eCall { Start, Step, End };
    struct CCall {
        eCall eWhat;
        int32_t nID;
        ITavroDataSource* pSource; // Start only
        ITavroImage* pImage;       // Start only
    };

    explicit CStepFilter(uint8_t nKey = 0xFF, int32_t nRowsPerStep = 8, int32_t nInstanceID = 1)
        : CPassThroughFilter(nInstanceID, kStepFilterType), m_nKey(nKey), m_nRowsPerStep(nRowsPerStep) {}

    const char* GetFilterName() override { return "Step"; }

    // Every process call, oldest first.
    std::vector<CCall> aryCalls;
    // The next step that counts nFailInSteps down to 0 fails with nFailCode
    // (0: none), before it writes anything; StartProcess and EndProcess
    // fail with their codes while these are not 0.
    int32_t nFailInSteps = 0;
    int32_t nFailCode = kTavResult_OutOfMemory;
    int32_t nFailStartCode = 0;
    int32_t nFailEndCode = 0;
    // Runs at every call after it is noted; it may throw.
    std::function<void(eCall)> onCall;

    int32_t OpenProcessCount() const { return static_cast<int32_t>(m_mapRuns.size()); }
    uint8_t Key() const { return m_nKey; }

    ITavroError* StartProcess(int32_t* pnID, ITavroDataSource** apSource, int32_t nSources,
                              ITavroImage* pImage) override {
        aryCalls.push_back({eCall::Start, 0, nSources == 1 ? apSource[0] : nullptr, pImage});
        if (onCall)
            onCall(eCall::Start);
        if (nFailStartCode != 0)
            return Raise(nFailStartCode);
        CRun run{apSource[0], pImage, 0, 0, 0};
        if (ITavroError* pError = run.pSource->GetSize(&run.nWidth, &run.nHeight))
            return pError;
        int32_t nColorSpace = 0;
        if (ITavroError* pError = run.pSource->GetColorSpace(&nColorSpace))
            return pError;
        if (ITavroError* pError = pImage->SetSize(run.nWidth, run.nHeight))
            return pError;
        if (ITavroError* pError = pImage->SetColorSpace(nColorSpace))
            return pError;
        *pnID = m_nNextID++;
        m_mapRuns[*pnID] = run;
        aryCalls.back().nID = *pnID;
        return nullptr;
    }

    ITavroError* StepProcess(int32_t nID, int32_t* pnDone, int32_t* pnTotal) override {
        aryCalls.push_back({eCall::Step, nID, nullptr, nullptr});
        if (onCall)
            onCall(eCall::Step);
        const auto it = m_mapRuns.find(nID);
        if (it == m_mapRuns.end())
            return Raise(kTavResult_UnknownProcess);
        CRun& run = it->second;
        if (nFailInSteps > 0 && --nFailInSteps == 0)
            return Raise(nFailCode);
        const int32_t nBottom = std::min(run.nRow + m_nRowsPerStep, run.nHeight);
        if (nBottom > run.nRow && run.nWidth > 0)
            if (ITavroError* pError = XorBand(run, nBottom))
                return pError;
        run.nRow = nBottom;
        *pnDone = run.nRow;
        *pnTotal = run.nHeight;
        return nullptr;
    }

    ITavroError* GetProcessParams(int32_t nID, ITavroDataSource*** papSource, int32_t* pnSources,
                                  ITavroImage** ppImage) override {
        const auto it = m_mapRuns.find(nID);
        if (it == m_mapRuns.end())
            return Raise(kTavResult_UnknownProcess);
        *papSource = &it->second.pSource;
        *pnSources = 1;
        *ppImage = it->second.pImage;
        return nullptr;
    }

    ITavroError* EndProcess(int32_t nID) override {
        aryCalls.push_back({eCall::End, nID, nullptr, nullptr});
        const bool fKnown = m_mapRuns.erase(nID) != 0;
        if (onCall)
            onCall(eCall::End);
        if (!fKnown)
            return Raise(kTavResult_UnknownProcess);
        return nFailEndCode != 0 ? Raise(nFailEndCode) : nullptr;
    }

    ITavroError* Process(ITavroDataSource** apSource, int32_t nSources, ITavroImage* pImage) override {
        int32_t nID = 0, nDone = 0, nTotal = 1;
        ITavroError* pError = StartProcess(&nID, apSource, nSources, pImage);
        while (!pError && nDone < nTotal)
            pError = StepProcess(nID, &nDone, &nTotal);
        if (nID != 0)
            if (ITavroError* pEnd = EndProcess(nID))
                pError ? pEnd->Release() : (void)(pError = pEnd);
        return pError;
    }

    // The calls of one kind.
    std::vector<CCall> Calls(eCall eWhat) const {
        std::vector<CCall> v;
        for (const CCall& c : aryCalls)
            if (c.eWhat == eWhat)
                v.push_back(c);
        return v;
    }

private:
    struct CRun {
        ITavroDataSource* pSource;
        ITavroImage* pImage;
        int32_t nWidth;
        int32_t nHeight;
        int32_t nRow;
    };

    static ITavroError* Raise(int32_t nCode) {
        return ITavroError::Add(nullptr, __FILE__, __LINE__, kTavErrorKind_Result, nCode);
    }

    ITavroError* XorBand(const CRun& run, int32_t nBottom) {
        const TavroRect band(0, run.nRow, run.nWidth, nBottom);
        int32_t nRowBytes = 0;
        const int32_t nBytes = run.pSource->GetDataSize(run.nWidth, nBottom - run.nRow, &nRowBytes);
        std::vector<uint8_t> aryBand(static_cast<size_t>(nBytes));
        if (ITavroError* pError = run.pSource->GetData(aryBand.data(), nRowBytes, band))
            return pError;
        for (uint8_t& b : aryBand)
            b ^= m_nKey;
        return run.pImage->SetData(aryBand.data(), nRowBytes, band);
    }

    const uint8_t m_nKey;
    const int32_t m_nRowsPerStep;
    int32_t m_nNextID = 1;
    std::map<int32_t, CRun> m_mapRuns;
};

} // namespace TavroTest

#endif
