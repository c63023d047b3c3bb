// The copy filter's runs: starting one (the destination takes the source's
// geometry), stepping it one destination tile at a time, its parameters,
// ending it, and a whole run in one call.
#include "filters/tavrocopyfilter.h"

#include <climits>
#include <cstring>
#include <new>

#include "core/tavroassert.h"
#include "core/tavroraise.h"
#include "filters/tavrowholerun.h"

CFltCopy::CCopyInfo::~CCopyInfo() {
    if (m_pGrid)
        m_pGrid->Release();
}

CFltCopy::CCopyInfo* CFltCopy::FindRun(int32_t nID) const {
    const auto it = m_mapRuns.find(nID);
    return it == m_mapRuns.end() ? nullptr : it->second.get();
}

int32_t CFltCopy::NewID() {
    while (m_nNextID <= 0 || m_mapRuns.count(m_nNextID) != 0)
        m_nNextID = m_nNextID == INT32_MAX || m_nNextID <= 0 ? 1 : m_nNextID + 1;
    const int32_t nID = m_nNextID;
    m_nNextID = nID == INT32_MAX ? 1 : nID + 1;
    return nID;
}

// Every value is read before any is written, so that a source whose colour
// type has no pixels (no chain source, say) leaves the image as it was and
// tells its destinations nothing; a write that fails later keeps what the
// writes before it did.
ITavroError* CFltCopy::CarryGeometry(ITavroDataSource* pSource, ITavroImage* pImage, int32_t* pnWidth,
                                     int32_t* pnHeight) {
    int32_t nColorSpace = kTavColorType_None;
    double lfResolution = 0.0;
    bool fFlip = false;
    double lfRotation = 0.0;
    TavroPalette palette;
    std::memset(static_cast<void*>(&palette), 0, sizeof palette);
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, pSource->GetSize(pnWidth, pnHeight));
    if (!pError)
        TavroPassOn(&pError, TAVRO_HERE, GetColorSpace(&nColorSpace));
    if (!pError)
        TavroPassOn(&pError, TAVRO_HERE, GetResolution(&lfResolution));
    if (!pError)
        TavroPassOn(&pError, TAVRO_HERE, GetTransform(&fFlip, &lfRotation));
    if (!pError)
        TavroPassOn(&pError, TAVRO_HERE, GetPalette(&palette));
    if (pError)
        return pError;
    if (GetBitsPerPixel(nColorSpace) <= 0)
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);

    TavroPassOn(&pError, TAVRO_HERE, pImage->SetSize(*pnWidth, *pnHeight));
    if (!pError)
        TavroPassOn(&pError, TAVRO_HERE, pImage->SetColorSpace(nColorSpace));
    if (!pError)
        TavroPassOn(&pError, TAVRO_HERE, pImage->SetResolution(lfResolution));
    if (!pError)
        TavroPassOn(&pError, TAVRO_HERE, pImage->SetTransform(fFlip, lfRotation, false));
    // Setting the colour type emptied the image's palette; it is set after.
    if (!pError)
        TavroPassOn(&pError, TAVRO_HERE, pImage->SetPalette(palette));
    return pError;
}

ITavroError* CFltCopy::StartProcess(int32_t* pnID, ITavroDataSource** apSource, int32_t nSources,
                                    ITavroImage* pImage) {
    if (!TAVRO_REQUIRE(pnID))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    *pnID = 0;
    TAVRO_ASSERT(nSources == 1);
    if (!TAVRO_REQUIRE_TEXT(nSources >= 1 && apSource && *apSource, "*apSource != 0"))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE(pImage))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);

    ITavroError* pError = nullptr;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    if (TavroPassOn(&pError, TAVRO_HERE, CarryGeometry(apSource[0], pImage, &nWidth, &nHeight)))
        return pError;

    std::unique_ptr<CCopyInfo> pRun(new (std::nothrow) CCopyInfo);
    if (!pRun)
        return TavroRaise(TAVRO_HERE, kTavResult_OutOfMemory);
    pRun->m_pSource = apSource[0];
    pRun->m_pImage = pImage;
    if (TavroPassOn(&pError, TAVRO_HERE,
                    pImage->GetTileGrid(&pRun->m_pGrid, TavroRect(0, 0, nWidth, nHeight))))
        return pError;
    if (pRun->m_pGrid) {
        pRun->m_nRows = pRun->m_pGrid->GetRows();
        pRun->m_nCols = pRun->m_pGrid->GetCols();
    }
    const int32_t nID = NewID();
    try {
        m_mapRuns.emplace(nID, std::move(pRun));
    } catch (const std::bad_alloc&) {
        return TavroRaise(TAVRO_HERE, kTavResult_OutOfMemory);
    }
    *pnID = nID;
    return nullptr;
}

// A step that fails stays at its tile, so the next step copies it again; the
// progress it reports counts the tiles already copied.
ITavroError* CFltCopy::StepProcess(int32_t nID, int32_t* pnDone, int32_t* pnTotal) {
    CCopyInfo* pRun = FindRun(nID);
    if (!pRun)
        return TavroRaise(TAVRO_HERE, kTavResult_UnknownProcess);
    ITavroError* pError = nullptr;
    if (pRun->m_pGrid && pRun->m_nCol < pRun->m_nCols && pRun->m_nRow < pRun->m_nRows) {
        ITavroTile* pTile = nullptr;
        if (!TavroPassOn(&pError, TAVRO_HERE, pRun->m_pGrid->GetTile(&pTile, pRun->m_nCol, pRun->m_nRow)) &&
            !TavroPassOn(&pError, TAVRO_HERE, ProcessTile(pTile, &pRun->m_pSource, 1)))
            ++pRun->m_nCol;
    }
    // The counts are at most INT32_MAX tiles, which an image never passes.
    int32_t nDone = pRun->m_nRow * pRun->m_nCols + pRun->m_nCol;
    int32_t nTotal = pRun->m_nRows * pRun->m_nCols;
    if (pRun->m_nCol >= pRun->m_nCols) {
        pRun->m_nCol = 0;
        ++pRun->m_nRow;
        if (pRun->m_nRow >= pRun->m_nRows) {
            pRun->m_nRow = pRun->m_nCol = pRun->m_nRows = pRun->m_nCols = 0;
            nDone = nTotal = 0;
        }
    }
    if (pnDone)
        *pnDone = nDone;
    if (pnTotal)
        *pnTotal = nTotal;
    return pError;
}

ITavroError* CFltCopy::GetProcessParams(int32_t nID, ITavroDataSource*** papSource, int32_t* pnSources,
                                        ITavroImage** ppImage) {
    if (!TAVRO_REQUIRE_TEXT(papSource, "papSource != 0"))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE_TEXT(pnSources, "pnSources != 0"))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE_TEXT(ppImage, "ppImage != 0"))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    CCopyInfo* pRun = FindRun(nID);
    if (!pRun)
        return TavroRaise(TAVRO_HERE, kTavResult_UnknownProcess);
    *papSource = &pRun->m_pSource;
    *pnSources = 1;
    *ppImage = pRun->m_pImage;
    return nullptr;
}

ITavroError* CFltCopy::EndProcess(int32_t nID) {
    const auto it = m_mapRuns.find(nID);
    if (it == m_mapRuns.end())
        return TavroRaise(TAVRO_HERE, kTavResult_UnknownProcess);
    m_mapRuns.erase(it);
    return nullptr;
}

ITavroError* CFltCopy::Process(ITavroDataSource** apSource, int32_t nSources, ITavroImage* pImage) {
    return TavroRunWholeProcess(*this, apSource, nSources, pImage);
}
