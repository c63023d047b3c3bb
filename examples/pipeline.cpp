/*
 * Puts a picture through a filter chain holding a tone curve, and writes the toned picture and a
 * plot of its histograms beside the original. RunPipeline builds the chain and links a histogram
 * to it; RenderAndCount then counts the picture, renders it into a new image, points the chain at
 * that image and counts again through the same link. The work stops at the first failure, but the
 * cleanup still runs, and the histogram is released before the chain it reads from.
 */
#include "pipeline.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "histogram_plot.h"
#include "host_errors.h"
#include "progress_bar.h"
#include "tone_curve_filter.h"

namespace {

constexpr int32_t kBandRows = 256;

// "a.ppm" with "_toned.ppm" gives "a_toned.ppm". The match is case-sensitive and needs a name in
// front, so "a.PPM" and ".ppm" keep their ending and get the suffix after it.
std::string SiblingPath(const std::string& strPicture, const char* pszSuffix) {
    const std::string strExtension = ".ppm";
    std::string strBase = strPicture;
    if (strBase.size() > strExtension.size() &&
        strBase.compare(strBase.size() - strExtension.size(), strExtension.size(), strExtension) == 0)
        strBase.resize(strBase.size() - strExtension.size());
    return strBase + pszSuffix;
}

// Steps the run to its end with the bar on the terminal; the run is ended
// whatever a step answers.
bool Render(ITavroFilterChain* pChain, ITavroImage* pPicture, ITavroImage* pResult) {
    ITavroDataSource* apSource[1] = {pPicture};
    int32_t nID = 0;
    if (!Succeeded(pChain->StartProcess(&nID, apSource, 1, pResult)))
        return false;
    ProgressBar bar("tiles");
    // nTotal starts at 1 so that the loop takes a first step, which then supplies the real counts.
    int32_t nDone = 0, nTotal = 1;
    ITavroError* pError = nullptr;
    while (pError == nullptr && nDone < nTotal) {
        pError = pChain->StepProcess(nID, &nDone, &nTotal);
        if (pError == nullptr)
            bar.Show(nDone, nTotal);
    }
    bar.Finish(); // before any error is printed
    const bool fOk = Succeeded(pError);
    // EndProcess stands left of && so that a failed step cannot skip it.
    return Succeeded(pChain->EndProcess(nID)) && fOk;
}

bool WritePicture(ITavroImage* pImage, const std::string& strPath) {
    int32_t nWidth = 0, nHeight = 0;
    if (!Succeeded(pImage->GetSize(&nWidth, &nHeight)))
        return false;
    std::FILE* pFile = std::fopen(strPath.c_str(), "wb");
    if (pFile == nullptr) {
        std::printf("cannot open %s\n", strPath.c_str());
        return false;
    }
    bool fOk = std::fprintf(pFile, "P6\n%" PRId32 " %" PRId32 "\n255\n", nWidth, nHeight) > 0;
    const size_t nRowBytes = size_t{3} * static_cast<size_t>(nWidth);
    std::vector<uint8_t> band(nRowBytes * kBandRows);
    for (int32_t nTop = 0; fOk && nTop < nHeight; nTop += kBandRows) {
        // The last band may be short: with 4000 rows it runs from 3840 to 4000, 160 rows of the
        // 256 the buffer holds.
        const int32_t nBottom = std::min(nTop + kBandRows, nHeight);
        fOk = Succeeded(pImage->GetData(band.data(), 3 * nWidth, TavroRect(0, nTop, nWidth, nBottom)));
        const size_t nBytes = nRowBytes * static_cast<size_t>(nBottom - nTop);
        fOk = fOk && std::fwrite(band.data(), 1, nBytes, pFile) == nBytes;
    }
    // fclose comes first so that it runs after a failure too; it flushes buffered bytes, so its
    // own failure also counts as a failed write.
    fOk = std::fclose(pFile) == 0 && fOk;
    if (!fOk)
        std::printf("cannot write %s\n", strPath.c_str());
    return fOk;
}

// Average of the values weighted by their counts: one pixel of 10 and three of 20 give 70 / 4 =
// 17.5. An empty histogram answers 0 instead of dividing by zero.
double Mean(const HistogramCounts& counts) {
    double lfSum = 0, lfCount = 0;
    for (size_t i = 0; i < counts.size(); ++i) {
        lfSum += static_cast<double>(i) * counts[i];
        lfCount += counts[i];
    }
    return lfCount > 0 ? lfSum / lfCount : 0;
}

// The red, green and blue counts of whatever the histogram is linked to.
bool CountComponents(ITavroHistogram* pHist, ITavroDataSource* pSource, HistogramCounts (&aCounts)[3]) {
    // pSource supplies only the rectangle; the counts come from whatever pHist is linked to, so
    // both must stand for the same pixels.
    int32_t nWidth = 0, nHeight = 0;
    if (!Succeeded(pSource->GetSize(&nWidth, &nHeight)))
        return false;
    const TavroRect whole(0, 0, nWidth, nHeight);
    for (int32_t c = 0; c < 3; ++c)
        if (!Succeeded(pHist->GetHistogram(whole, ITavroHistogram::eHC_1stComponent + c, aCounts[c].data())))
            return false;
    return true;
}

void PrintMeans(const char* pszWhat, const HistogramCounts (&aCounts)[3]) {
    std::printf("%s: mean red %.1f, green %.1f, blue %.1f\n", pszWhat, Mean(aCounts[0]), Mean(aCounts[1]),
                Mean(aCounts[2]));
}

// The chain's consumers read from its end: the histogram linked to the chain
// counts the picture first and, once the chain's source is the result, the
// result (the tone curve passes pixels read through the chain unchanged; it
// changes them only where it renders).
bool RenderAndCount(ITavroManager* pManager, ITavroFilterChain* pChain, ITavroHistogram* pHist,
                    ITavroImage* pPicture, const std::string& strPicture) {
    HistogramCounts aCounts[3];
    if (!CountComponents(pHist, pChain, aCounts))
        return false;
    PrintMeans("picture", aCounts);

    ITavroImage* pResult = nullptr;
    if (!Succeeded(pManager->CreateImage(&pResult, 0)))
        return false;
    bool fOk = Render(pChain, pPicture, pResult);
    const std::string strToned = SiblingPath(strPicture, "_toned.ppm");
    const std::string strPlot = SiblingPath(strPicture, "_histogram.ppm");
    fOk = fOk && WritePicture(pResult, strToned);
    if (fOk)
        std::printf("toned picture written to %s\n", strToned.c_str());
    // aCounts is overwritten here, so the plot below shows the toned counts, not the picture's.
    fOk = fOk && Succeeded(pChain->SetSource(pResult, nullptr)) && CountComponents(pHist, pChain, aCounts);
    if (fOk)
        PrintMeans("toned", aCounts);
    fOk = fOk && WriteHistogramPlot(strPlot.c_str(), aCounts);
    if (fOk)
        std::printf("its histograms drawn in %s\n", strPlot.c_str());
    // Runs after a failure too, so that pResult is no longer the chain's source when it is
    // released.
    Succeeded(pChain->SetSource(pPicture, nullptr)); // the result goes before the chain
    pResult->Release();
    return fOk;
}

} // namespace

bool RunPipeline(ITavroManager* pManager, ITavroImage* pPicture, const std::string& strPicture) {
    std::printf("== a pipeline: the picture through a tone curve ==\n");
    ToneCurveFilter* pCurve = ToneCurveFilter::NewWarmCurve();
    ITavroFilterChain* pChain = nullptr;
    if (!Succeeded(pManager->CreateFilterChain(&pChain))) {
        delete pCurve;
        return false;
    }
    ITavroHistogram* pHist = nullptr;
    bool fOk = Succeeded(pChain->SetSource(pPicture, nullptr)) &&
               Succeeded(pChain->InsertFilter(pCurve, [](ITavroFilter* p) { delete p; }, -1));
    // Tested before later steps can clear fOk: once InsertFilter has succeeded the chain disposes
    // of the curve, and a delete here as well would free it twice.
    if (!fOk)
        delete pCurve; // not in the chain
    fOk = fOk && Succeeded(pManager->CreateHistogram(&pHist)) && Succeeded(TavroDataConnect(pChain, pHist));
    fOk = fOk && RenderAndCount(pManager, pChain, pHist, pPicture, strPicture);
    if (pHist != nullptr)
        pHist->Release();
    pChain->Release(); // hands the tone curve to its dispose callback
    return fOk;
}
