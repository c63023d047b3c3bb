// The tone curve's processing runs: one destination tile a step.
#include "tone_curve_filter.h"

#include "host_errors.h"

// Works in place on three bytes a pixel, in the order red, green, blue. A byte can only index 0 to
// 255, so the 256-entry tables need no range check.
void ToneCurveFilter::ApplyCurves(uint8_t* pRow, int32_t nPixels) const {
    for (int32_t x = 0; x < nPixels; ++x, pRow += 3) {
        pRow[0] = m_aRed[pRow[0]];
        pRow[1] = m_aGreen[pRow[1]];
        pRow[2] = m_aBlue[pRow[2]];
    }
}

// The source's pixels under the tile are read straight into the tile's
// memory, then put through the curves in place. The tile is marked modified
// while it is still locked, so a page-out cannot come between.
ITavroError* ToneCurveFilter::ProcessTile(ITavroTile* pTile, ITavroDataSource** apSource, int32_t nSources) {
    if (pTile == nullptr || apSource == nullptr || nSources != 1 || apSource[0] == nullptr)
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    void* pMem = nullptr;
    if (ITavroError* pError = pTile->Lock(&pMem, nullptr))
        return pError;
    TavroRect r;
    pTile->GetRect(&r);
    const int32_t nRowBytes = pTile->GetRowBytes();
    ITavroError* pError = apSource[0]->GetData(pMem, nRowBytes, r);
    if (pError == nullptr) {
        auto* pRow = static_cast<uint8_t*>(pMem);
        // The tile's own row size moves pRow, not the width times 3, so any padding at the end of
        // a row is skipped. The rectangle's bottom and right are exclusive.
        for (int32_t y = r.top; y < r.bottom; ++y, pRow += nRowBytes)
            ApplyCurves(pRow, r.right - r.left);
        pTile->SetModified(true);
    }
    // Reached after a failed read too, so the lock is given back either way; an unlock error joins
    // the one already held.
    if (ITavroError* pUnlock = pTile->Unlock())
        ITavroError::Add(&pError, __FILE__, __LINE__, pUnlock);
    return pError;
}

// Both divisions round up, so partly filled tiles at the right and bottom edges count. For 1000 x
// 600 pixels and a side of 256 that gives 4 columns and 3 rows, 12 tiles.
ITavroError* ToneCurveFilter::CountTiles(ITavroImage* pImage, int32_t nWidth, int32_t nHeight, Run* pRun) {
    int32_t nSide = 0;
    if (ITavroError* pError = pImage->GetTileSize(&nSide))
        return pError;
    if (nSide <= 0)
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    pRun->nColumns = (nWidth + nSide - 1) / nSide;
    pRun->nTiles = pRun->nColumns * ((nHeight + nSide - 1) / nSide);
    return nullptr;
}

// The destination takes the source's size and colour type; only RGB of
// 8 bits a component has a curve.
ITavroError* ToneCurveFilter::StartProcess(int32_t* pnID, ITavroDataSource** apSource, int32_t nSources,
                                           ITavroImage* pImage) {
    if (pnID == nullptr || apSource == nullptr || nSources != 1 || apSource[0] == nullptr || pImage == nullptr)
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    // The run stores bare pointers and takes no reference, so the source and the image must live
    // until EndProcess.
    Run run{apSource[0], pImage, 0, 0, 0};
    int32_t nWidth = 0, nHeight = 0, nColorSpace = 0;
    if (ITavroError* pError = run.pSource->GetSize(&nWidth, &nHeight))
        return pError;
    if (ITavroError* pError = run.pSource->GetColorSpace(&nColorSpace))
        return pError;
    // The source is checked before the image is first changed, so an unsupported colour type
    // leaves the destination as it was.
    if (nColorSpace != kTavColorType_8x3_0201)
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    if (ITavroError* pError = pImage->SetColorSpace(nColorSpace))
        return pError;
    if (ITavroError* pError = pImage->SetSize(nWidth, nHeight))
        return pError;
    if (ITavroError* pError = CountTiles(pImage, nWidth, nHeight, &run))
        return pError;
    m_mapRuns[m_nNextID] = run; // may throw; nothing is open then
    *pnID = m_nNextID;
    // Numbers run from 1 to INT32_MAX and start over, so zero and negative numbers are never
    // handed out.
    m_nNextID = m_nNextID == INT32_MAX ? 1 : m_nNextID + 1;
    return nullptr;
}

// Writes at most one tile a call. Once all are written, further calls change nothing and report
// the same counts again.
ITavroError* ToneCurveFilter::StepProcess(int32_t nID, int32_t* pnDone, int32_t* pnTotal) {
    const auto it = m_mapRuns.find(nID);
    if (it == m_mapRuns.end())
        return RaiseResult(__FILE__, __LINE__, kTavResult_UnknownProcess);
    Run& run = it->second;
    if (run.nNext < run.nTiles) {
        ITavroTile* pTile = nullptr;
        // Turns the running number into column and row: with 4 columns, tile 6 is column 2 of row
        // 1.
        if (ITavroError* pError = run.pImage->GetTile(&pTile, run.nNext % run.nColumns, run.nNext / run.nColumns))
            return pError;
        if (ITavroError* pError = ProcessTile(pTile, &run.pSource, 1))
            return pError;
        // Counted only after success, so a step that failed tries the same tile again when called
        // next.
        ++run.nNext;
    }
    if (pnDone != nullptr)
        *pnDone = run.nNext;
    if (pnTotal != nullptr)
        *pnTotal = run.nTiles;
    return nullptr;
}

ITavroError* ToneCurveFilter::GetProcessParams(int32_t nID, ITavroDataSource*** papSource, int32_t* pnSources,
                                               ITavroImage** ppImage) {
    const auto it = m_mapRuns.find(nID);
    if (it == m_mapRuns.end())
        return RaiseResult(__FILE__, __LINE__, kTavResult_UnknownProcess);
    if (papSource != nullptr)
        *papSource = &it->second.pSource;
    if (pnSources != nullptr)
        *pnSources = 1;
    if (ppImage != nullptr)
        *ppImage = it->second.pImage;
    return nullptr;
}

ITavroError* ToneCurveFilter::EndProcess(int32_t nID) {
    if (m_mapRuns.erase(nID) == 0)
        return RaiseResult(__FILE__, __LINE__, kTavResult_UnknownProcess);
    return nullptr;
}

ITavroError* ToneCurveFilter::Process(ITavroDataSource** apSource, int32_t nSources, ITavroImage* pImage) {
    // The total starts at 1 so that the loop is entered; the first step then sets the real one. An
    // image without tiles reports 0 of 0 and the loop ends.
    int32_t nID = 0, nDone = 0, nTotal = 1;
    ITavroError* pError = StartProcess(&nID, apSource, nSources, pImage);
    if (pError != nullptr)
        return pError;
    while (pError == nullptr && nDone < nTotal)
        pError = StepProcess(nID, &nDone, &nTotal);
    // The run is ended after a failed step as well, otherwise its entry would stay in m_mapRuns.
    if (ITavroError* pEnd = EndProcess(nID))
        ITavroError::Add(&pError, __FILE__, __LINE__, pEnd);
    return pError;
}
