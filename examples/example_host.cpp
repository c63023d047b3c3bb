// A host of the Tavro library: what a newcomer runs first.
//
// Through the public header only, it
//   1. creates a manager whose memory budget is a small fraction of one large
//      RGB image, fills the image band by band with a generated picture,
//      reads every byte back and checks it, and reports what the tile store
//      did (tiles created, paged out, read back, page-file slots used) and
//      how fast;
//   2. writes the picture as a binary PPM that any image viewer opens;
//   3. puts the picture through a filter chain with a tone curve of its own,
//      renders it in a stepped processing run into a new image with a
//      progress bar, writes the result next to the picture, and draws the
//      result's red, green and blue histograms as a small PPM
//      (pipeline.cpp);
//   4. links the image to a destination that prints the change
//      notifications it hears;
//   5. shows an error raised two levels deep, printed as a stack trace.
//
// Usage: tavro_example [picture.ppm]   (default: tavro_example.ppm)
#include <tavro.h>

#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "host_errors.h"
#include "pipeline.h"

namespace {

constexpr int32_t kWidth = 6000;   // 24 megapixels, 72 MB of RGB
constexpr int32_t kHeight = 4000;
constexpr int32_t kBandRows = 250; // rows written or read per call
constexpr uint32_t kBudgetMegaBytes = 8;
constexpr int32_t kTileBytes = 65536;

// ---------------------------------------------------------------------------
// Errors: every fallible call returns an ITavroError* (null for success);
// Succeeded (host_errors.cpp) prints and gives back what comes.
// ---------------------------------------------------------------------------

ITavroError* OpenSettings(const char* pszName) {
    ITavroError* pError = nullptr;
    if (std::strlen(pszName) > 8) {
        ITavroError::Add(&pError, __FILE__, __LINE__, "settings name longer than 8 characters");
        ITavroError::Add(&pError, __FILE__, __LINE__, kTavErrorKind_Result, kTavResult_InvalidArgument);
    }
    return pError;
}

ITavroError* LoadProject(const char* pszName) {
    ITavroError* pError = nullptr;
    // Passing a callee's error on adds one record for this level.
    ITavroError::Add(&pError, __FILE__, __LINE__, OpenSettings(pszName));
    return pError;
}

void ShowErrors() {
    std::printf("== errors ==\n");
    Succeeded(LoadProject("a-very-long-name"));
}

// ---------------------------------------------------------------------------
// The status callback: counts what the tile store reports.
// ---------------------------------------------------------------------------

class StoreCounter final : public ITavroStatusUser {
public:
    ITavroError* Notify(ITavroStatus*, int32_t nEvent, void*, void* pParam, int32_t nParam) override {
        switch (nEvent) {
        case kTavStatus_TileCreated:
            ++m_nCreated;
            break;
        case kTavStatus_TileAppended:
        case kTavStatus_TileWrittenToFreeSlot:
        case kTavStatus_TileRewritten:
            ++m_nPagedOut;
            NoteSlot(reinterpret_cast<intptr_t>(pParam), nParam);
            break;
        case kTavStatus_TileRead:
            ++m_nReadBack;
            break;
        case kTavStatus_MemoryAllocated:
            ++m_nBlocks;
            break;
        default:
            break;
        }
        return nullptr;
    }

    void Print() const {
        std::printf("tiles created %" PRId64 ", paged out %" PRId64 ", read back %" PRId64
                    ", memory blocks %" PRId64 ", page-file slots used %" PRId64 "\n",
                    m_nCreated, m_nPagedOut, m_nReadBack, m_nBlocks, SlotsUsed());
    }

private:
    void NoteSlot(intptr_t nFile, int32_t nSlot) {
        if (nFile >= static_cast<intptr_t>(m_aryFileSlots.size()))
            m_aryFileSlots.resize(static_cast<size_t>(nFile) + 1, 0);
        int64_t& nSlots = m_aryFileSlots[static_cast<size_t>(nFile)];
        if (nSlot + int64_t{1} > nSlots)
            nSlots = nSlot + int64_t{1};
    }
    int64_t SlotsUsed() const {
        int64_t n = 0;
        for (int64_t nSlots : m_aryFileSlots)
            n += nSlots;
        return n;
    }

    int64_t m_nCreated = 0;
    int64_t m_nPagedOut = 0;
    int64_t m_nReadBack = 0;
    int64_t m_nBlocks = 0;
    std::vector<int64_t> m_aryFileSlots;
};

// ---------------------------------------------------------------------------
// The picture: a smooth colour field with rings, cheap to compute and easy
// to check, byte for byte.
// ---------------------------------------------------------------------------

void GenerateRow(int32_t y, uint8_t* pRow) {
    const double lfCx = kWidth * 0.5, lfCy = kHeight * 0.5;
    for (int32_t x = 0; x < kWidth; ++x) {
        const double lfD = std::hypot(x - lfCx, y - lfCy);
        pRow[3 * x + 0] = static_cast<uint8_t>(x * 255 / (kWidth - 1));
        pRow[3 * x + 1] = static_cast<uint8_t>(y * 255 / (kHeight - 1));
        pRow[3 * x + 2] = static_cast<uint8_t>(127.5 + 127.5 * std::cos(lfD / 40.0));
    }
}

void GenerateBand(int32_t nTop, int32_t nRows, std::vector<uint8_t>& band) {
    const size_t nRowBytes = size_t{3} * kWidth;
    for (int32_t k = 0; k < nRows; ++k)
        GenerateRow(nTop + k, band.data() + k * nRowBytes);
}

double Seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double MegaBytesPerSecond(double lfSeconds) {
    const double lfMegaBytes = 3.0 * kWidth * kHeight / 1048576.0;
    return lfSeconds > 0 ? lfMegaBytes / lfSeconds : 0;
}

bool FillImage(ITavroImage* pImage) {
    std::vector<uint8_t> band(size_t{3} * kWidth * kBandRows);
    const auto t0 = std::chrono::steady_clock::now();
    for (int32_t nTop = 0; nTop < kHeight; nTop += kBandRows) {
        const int32_t nRows = std::min(kBandRows, kHeight - nTop);
        GenerateBand(nTop, nRows, band);
        if (!Succeeded(pImage->SetData(band.data(), 3 * kWidth, TavroRect(0, nTop, kWidth, nTop + nRows))))
            return false;
    }
    const double lfSeconds = Seconds(t0);
    std::printf("written in %.2f s (%.0f MB/s, picture generation included)\n", lfSeconds,
                MegaBytesPerSecond(lfSeconds));
    return true;
}

// Reads the image back band by band, checks every byte against the picture
// and, when pOut is open, writes the bytes to it as they come.
bool ReadAndCheck(ITavroImage* pImage, std::FILE* pOut) {
    std::vector<uint8_t> band(size_t{3} * kWidth * kBandRows), want(band.size());
    int64_t nWrong = 0;
    double lfReadSeconds = 0;
    for (int32_t nTop = 0; nTop < kHeight; nTop += kBandRows) {
        const int32_t nRows = std::min(kBandRows, kHeight - nTop);
        const auto t0 = std::chrono::steady_clock::now();
        if (!Succeeded(pImage->GetData(band.data(), 3 * kWidth, TavroRect(0, nTop, kWidth, nTop + nRows))))
            return false;
        lfReadSeconds += Seconds(t0);
        GenerateBand(nTop, nRows, want);
        const size_t nBytes = size_t{3} * kWidth * static_cast<size_t>(nRows);
        for (size_t i = 0; i < nBytes; ++i)
            nWrong += band[i] != want[i];
        if (pOut != nullptr && std::fwrite(band.data(), 1, nBytes, pOut) != nBytes) {
            std::printf("cannot write the picture\n");
            return false;
        }
    }
    std::printf("read back in %.2f s (%.0f MB/s): %s\n", lfReadSeconds, MegaBytesPerSecond(lfReadSeconds),
                nWrong == 0 ? "every byte as written" : "MISMATCH");
    if (nWrong != 0)
        std::printf("%" PRId64 " bytes differ\n", nWrong);
    return nWrong == 0;
}

// The page file lives in a folder of its own, removed at the end.
class TempFolder {
public:
    TempFolder() {
        const char* pszBase = std::getenv("TMPDIR");
        std::string strTemplate = std::string(pszBase && *pszBase ? pszBase : "/tmp") + "/tavro-example-XXXXXX";
        m_aryPath.assign(strTemplate.begin(), strTemplate.end());
        m_aryPath.push_back(0);
        if (mkdtemp(m_aryPath.data()) == nullptr)
            m_aryPath.clear();
    }
    ~TempFolder() {
        if (!m_aryPath.empty())
            rmdir(m_aryPath.data()); // the manager removed its page files
    }
    bool IsMade() const { return !m_aryPath.empty(); }
    std::string Path() const { return m_aryPath.data(); }

private:
    std::vector<char> m_aryPath;
};

// ---------------------------------------------------------------------------
// A destination that prints what it is told.
// ---------------------------------------------------------------------------

class PrintingDestination final : public ITavroDataDestination {
public:
    explicit PrintingDestination(const char* pszName) : m_pszName(pszName) {}
    ~PrintingDestination() override { Succeeded(TavroForgetDataDestination(this)); }

    ITavroError* ReceiveNotification(const ITavroDataSource*, int32_t nNotification, void* pData) override {
        switch (nNotification) {
        case kTavNotify_DataChanged: {
            const TavroRect& r = *static_cast<const TavroRect*>(pData);
            std::printf("%s: pixels changed in %" PRId32 ",%" PRId32 " - %" PRId32 ",%" PRId32 "\n", m_pszName,
                        r.left, r.top, r.right, r.bottom);
            break;
        }
        case kTavNotify_ResolutionChanged: {
            const auto& d = *static_cast<const TavroResolutionNotifyData*>(pData);
            std::printf("%s: resolution %.0f -> %.0f\n", m_pszName, d.lfOldResolution, d.lfNewResolution);
            break;
        }
        case kTavNotify_Destroyed:
            std::printf("%s: the image is going away\n", m_pszName);
            break;
        default:
            std::printf("%s: notification %" PRId32 "\n", m_pszName, nNotification);
            break;
        }
        return nullptr;
    }
    ITavroError* TavroAddedDataSource(const ITavroDataSource*) override {
        std::printf("%s: linked to the image\n", m_pszName);
        return nullptr;
    }

private:
    const char* m_pszName;
};

void ShowConnections(ITavroImage* pImage, PrintingDestination& view) {
    std::printf("== connections ==\n");
    if (!Succeeded(TavroDataConnect(pImage, &view)))
        return;
    int32_t nCount = 0;
    if (Succeeded(TavroGetDataDestinationCount(pImage, &nCount)))
        std::printf("the image has %" PRId32 " destination\n", nCount);
    Succeeded(pImage->SetResolution(300.0));

    // A white square in the middle; the view hears of it.
    const int32_t nSide = 64;
    std::vector<uint8_t> white(size_t{3} * nSide * nSide, 0xFF);
    const TavroRect r(kWidth / 2 - nSide / 2, kHeight / 2 - nSide / 2, kWidth / 2 + nSide / 2, kHeight / 2 + nSide / 2);
    Succeeded(pImage->SetData(white.data(), 3 * nSide, r));

    TavroPixel pixel{};
    if (Succeeded(pImage->GetPixel(&pixel, kWidth / 2, kHeight / 2)))
        std::printf("centre pixel now %u,%u,%u\n", pixel.aData[0], pixel.aData[1], pixel.aData[2]);
    // Writing one pixel tells nobody.
    pixel.aData[0] = pixel.aData[1] = pixel.aData[2] = 0;
    Succeeded(pImage->SetPixel(pixel, kWidth / 2, kHeight / 2));
}

bool RunMainJob(const char* pszPicture) {
    std::printf("== a %" PRId32 " x %" PRId32 " RGB image (%.0f MB) under a %" PRIu32 " MB budget ==\n", kWidth,
                kHeight, 3.0 * kWidth * kHeight / 1048576.0, kBudgetMegaBytes);
    TempFolder folder;
    if (!folder.IsMade()) {
        std::printf("cannot make a temporary folder\n");
        return false;
    }
    const TavroFile pageFile((folder.Path() + "/tiles.tmp").c_str());

    ITavroManager* pManager = nullptr;
    if (!Succeeded(ITavroManager::_CreateTavroManager(ITavroManager::GetTavroVersion(), &pManager, pageFile,
                                                      kBudgetMegaBytes, kTileBytes, 1000))) {
        if (pManager != nullptr)
            pManager->Release();
        return false;
    }
    StoreCounter counter;
    bool fOk = Succeeded(pManager->SetStatusUser(&counter));

    ITavroImage* pImage = nullptr;
    fOk = fOk && Succeeded(pManager->CreateImage(&pImage, 0));
    fOk = fOk && Succeeded(pImage->SetColorSpace(kTavColorType_8x3_0201)) &&
          Succeeded(pImage->SetSize(kWidth, kHeight));
    int32_t nTileSide = 0;
    if (fOk && Succeeded(pImage->GetTileSize(&nTileSide)))
        std::printf("tiles of %" PRId32 " x %" PRId32 " pixels, %" PRId32 " bytes each\n", nTileSide, nTileSide,
                    pManager->GetTileBytes());

    fOk = fOk && FillImage(pImage);
    std::FILE* pOut = fOk ? std::fopen(pszPicture, "wb") : nullptr;
    if (pOut != nullptr)
        std::fprintf(pOut, "P6\n%" PRId32 " %" PRId32 "\n255\n", kWidth, kHeight);
    else if (fOk)
        std::printf("cannot open %s; checking without writing it\n", pszPicture);
    fOk = fOk && ReadAndCheck(pImage, pOut);
    if (pOut != nullptr && std::fclose(pOut) == 0 && fOk)
        std::printf("picture written to %s\n", pszPicture);
    counter.Print();
    fOk = fOk && RunPipeline(pManager, pImage, pszPicture);

    if (pImage != nullptr) {
        PrintingDestination view("view");
        if (fOk)
            ShowConnections(pImage, view);
        pImage->Release(); // the view hears notification 6 first
    }
    Succeeded(pManager->SetStatusUser(nullptr));
    pManager->Release(); // removes the page files
    return fOk;
}

} // namespace

int main(int argc, char** argv) {
    const char* pszPicture = argc > 1 ? argv[1] : "tavro_example.ppm";
    const bool fOk = RunMainJob(pszPicture);
    ShowErrors();
    return fOk ? 0 : 1;
}
