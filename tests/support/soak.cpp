/*
 * Runs eight threads against one tile store and compares what they read with a model in plain
 * memory. A barrier cuts the work into phases; a hash of the phase seed gives each cell one owner
 * thread or none, so its model needs no lock. Six threads write and read their own cells, one does
 * housekeeping, one reads through a filter chain, and cells without an owner are open to all
 * readers. Sizes, owners and the choice of discardable image change only at the barrier. The first
 * failure stops the run; a watchdog aborts a standstill.
 */
#include "support/soak.h"

#include <tavro.h>

#include "support/histmodel.h"
#include "support/storeaccess.h"
#include "support/tempdir.h"
#include "support/testfilters.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace TavroTest {

namespace {

constexpr int kThreads = 8;
// Owner yields 0 to 7, so 6 and 7 must stay the numbers of threads that write no cells.
constexpr int kCellWorkers = 6;   // threads 0 to 5 own cells
constexpr int kHousekeeper = 6;   // idle, discard modes, histograms, the chain
constexpr int kChainReader = 7;   // the chain and cells nobody owns
constexpr int kOpsPerPhase = 120; // each thread's operations between two barriers

const int32_t kColorTypes[] = {
    kTavColorType_1x1_0001,  kTavColorType_1x1_0100,  kTavColorType_2x1_0100,  kTavColorType_4x1_0100,
    kTavColorType_8x1_0001,  kTavColorType_8x1_0100,  kTavColorType_8x3_0201,  kTavColorType_8x3_0203,
    kTavColorType_8x3_0204,  kTavColorType_8x3_0206,  kTavColorType_8x4_0202,  kTavColorType_16x1_0001,
    kTavColorType_16x1_0401, kTavColorType_16x1_0402, kTavColorType_16x1_0403, kTavColorType_16x3_0201,
    kTavColorType_16x3_0203, kTavColorType_16x3_0204, kTavColorType_16x3_0205,
};

// A whole-cell write makes a cell exact, or lenient while its image is the toggled one. Toggling
// turns exact cells lenient, and only a whole-cell write in a phase that does not toggle the image
// makes them exact again. A new layout puts every cell back to unknown.
enum eCellState : uint8_t {
    kUnknown, // never written since the layout was made
    kExact,   // holds what its owner last wrote
    kLenient, // the same, or emptied: its image was discardable since then
};

struct CCell {
    TavroRect r;
    uint8_t nState = kUnknown;
};

// One image and its model. Geometry and cells change only at a barrier; the
// bytes of a cell only by its owner of the phase.
struct CSoakImage {
    ITavroImage* pImage = nullptr;
    int32_t nColorSpace = 0;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nBpp = 0;
    // The bits that count in a pixel's first byte; the model keeps the others at 0.
    uint8_t nMask = 0xFF;
    int32_t nCellWidth = 8;
    int32_t nCellHeight = 8;
    std::vector<uint8_t> aryBytes;
    std::vector<CCell> aryCells;
    bool fToggled = false; // made discardable for a while in this phase

    // The model spends whole bytes on a pixel, packed types included, so no bit offset is needed.
    // With nWidth 200 and nBpp 3, pixel (5, 2) starts at byte (2 * 200 + 5) * 3 = 1215.
    uint8_t* Pixel(int32_t x, int32_t y) {
        return aryBytes.data() + (static_cast<size_t>(y) * nWidth + x) * static_cast<size_t>(nBpp);
    }
    // New geometry: every cell unknown. Cells cut across tiles (several
    // share a tile); where a tile's side is not a multiple of 8, packed
    // cells of two owners share bytes of tile memory.
    void Layout(int32_t w, int32_t h, std::mt19937& rng) {
        nWidth = w;
        nHeight = h;
        // Cells are 16, 24, 32 or 40 pixels wide and 9 to 20 high, so their left edges are
        // multiples of 8.
        nCellWidth = 8 * static_cast<int32_t>(2 + rng() % 4);
        nCellHeight = static_cast<int32_t>(9 + rng() % 12);
        aryBytes.assign(static_cast<size_t>(w) * h * nBpp, 0);
        aryCells.clear();
        for (int32_t y = 0; y < h; y += nCellHeight)
            for (int32_t x = 0; x < w;) {
                // The last column is cut to the image: a width of 100 with cells of 24 gives left
                // edges 0, 24, 48, 72 and 96, the last cell being 4 pixels wide.
                const int32_t nRight = std::min(w, x + nCellWidth);
                aryCells.push_back({TavroRect(x, y, nRight, std::min(h, y + nCellHeight))});
                x = nRight;
            }
    }
};

// Counts the live tile blocks from the manager's events, which it sends
// under its lock.
class CBlockCounter final : public ITavroStatusUser {
public:
    ITavroError* Notify(ITavroStatus*, int32_t nEvent, void*, void*, int32_t) override {
        if (nEvent == kTavStatus_MemoryAllocated) {
            const int64_t nLive = ++m_nLive;
            int64_t nPeak = m_nPeak.load();
            // A failed exchange reloads nPeak, so the loop ends once the stored peak is at least
            // nLive. With nLive 12 over a peak of 10, another thread's 11 leads to one more try,
            // and its 13 ends the loop.
            while (nLive > nPeak && !m_nPeak.compare_exchange_weak(nPeak, nLive))
                ;
        } else if (nEvent == kTavStatus_MemoryFreed) {
            --m_nLive;
        }
        return nullptr;
    }
    int64_t Peak() const { return m_nPeak.load(); }

private:
    std::atomic<int64_t> m_nLive{0};
    std::atomic<int64_t> m_nPeak{0};
};

std::string RectText(const TavroRect& r) {
    std::ostringstream out;
    out << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
    return out.str();
}

class CSoak {
public:
    explicit CSoak(const CSoakOptions& options) : m_Options(options), m_Rng(options.nSeed) {}
    CSoakReport Run();

private:
    struct CThread {
        int nIndex;
        std::mt19937 rng;
        // n must be above 0. The callers meet this because no cell is empty and each laid-out
        // image has at least one.
        int32_t Below(int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); }
    };

    bool Setup();
    void Teardown();
    void Watchdog();
    // Between phases, in one thread while the others wait.
    void BetweenPhases() noexcept;

    // Depends only on seed, image and cell, so the threads agree on an owner without sharing a
    // table, and a new seed deals the cells out afresh. Remainders 0 to 5 name a worker; 6 and 7,
    // about a quarter of the cells, leave a cell without a writer for the phase.
    int Owner(size_t nImage, size_t nCell) const {
        uint64_t h = m_nPhaseSeed ^ (nImage * 0x9E3779B97F4A7C15ull) ^ (nCell * 0xC2B2AE3D27D4EB4Full);
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 32;
        return static_cast<int>(h % kThreads); // 6 and 7 own nothing: those cells are quiescent
    }
    bool Quiescent(size_t nImage, size_t nCell) const { return Owner(nImage, nCell) >= kCellWorkers; }

    // Only the first failure is kept, since later ones may just follow from it. The result is
    // false so that Ok can pass it on.
    bool Fail(const std::string& str) {
        std::lock_guard<std::mutex> hold(m_FailureLock);
        if (m_strFailure.empty()) {
            std::ostringstream out;
            out << "seed " << m_Options.nSeed << ", phase " << m_nPhases << ": " << str;
            m_strFailure = out.str();
        }
        m_fStop = true;
        return false;
    }
    // Consumes the error: the root code has to be read before Release.
    bool Ok(ITavroError* pError, const std::string& strWhat) {
        if (!pError)
            return true;
        const int32_t nRoot = pError->GetRootCode();
        pError->Release();
        return Fail(strWhat + " failed with root code " + std::to_string(nRoot));
    }

    // A random cell of thread t's choosing: owned by it, or quiescent.
    bool PickCell(CThread& t, bool fOwn, size_t* pnImage, size_t* pnCell);
    void WriteCell(CThread& t, size_t nImage, size_t nCell);
    void WritePixel(CThread& t, size_t nImage, size_t nCell);
    void ReadCell(CThread& t, const ITavroDataSource& src, size_t nImage, size_t nCell, const char* pszHow);
    void ReadPixel(CThread& t, size_t nImage, size_t nCell);
    void Histogram(CThread& t);
    void Housekeeping(CThread& t, int nOp);
    bool Compare(CSoakImage& img, const CCell& cell, const TavroRect& r, const uint8_t* pRead, int32_t nRowBytes,
                 const char* pszHow);

    const CSoakOptions m_Options;
    std::mt19937 m_Rng; // used between phases only
    CTempDir m_Dir;
    ITavroManager* m_pMgr = nullptr;
    CBlockCounter m_Blocks;
    std::vector<CSoakImage> m_aryImages;
    ITavroFilterChain* m_pChain = nullptr;
    size_t m_nChainImage = 0;
    // The chain is given the addresses of these filters; Teardown releases it before they are
    // destroyed.
    CPassThroughFilter m_Pass1, m_Pass2;
    ITavroHistogram* m_apHist[2] = {nullptr, nullptr};
    size_t m_anHistImage[2] = {0, 0};

    uint64_t m_nPhaseSeed = 0;
    int64_t m_nPhases = 0;
    // Index of the image that is discardable for part of this phase; the number of images means
    // none.
    size_t m_nToggled = 0;
    std::chrono::steady_clock::time_point m_tEnd;
    std::atomic<bool> m_fStop{false};
    // Ends the watchdog only; the working threads look at m_fStop.
    std::atomic<bool> m_fDone{false};
    std::atomic<int64_t> m_nProgress{0};
    std::atomic<int64_t> m_nChecks{0};
    std::atomic<int64_t> m_nHistograms{0};
    std::atomic<int64_t> m_nIdleCalls{0};
    int64_t m_nResizes = 0;
    int64_t m_nToggles = 0;
    std::mutex m_FailureLock;
    std::string m_strFailure;
};

bool CSoak::Setup() {
    const TavroFile path(m_Dir.File("soak.tmp").c_str());
    if (!Ok(ITavroManager::_CreateTavroManager(ITavroManager::GetTavroVersion(), &m_pMgr, path,
                                               m_Options.nMemMegaBytes, m_Options.nTileBytes, 0),
            "_CreateTavroManager"))
        return false;
    // Set before the first image is created, so that the counter does not miss the blocks of the
    // images.
    if (!Ok(m_pMgr->SetStatusUser(&m_Blocks), "SetStatusUser"))
        return false;
    for (int32_t nColorSpace : kColorTypes) {
        CSoakImage img;
        img.nColorSpace = nColorSpace;
        const int32_t nBits = ITavroDataSource::GetBitsPerPixel(nColorSpace);
        // Rounds up to whole bytes: 1 bit gives 1 byte and mask 0x01, 4 bits give 1 byte and 0x0F,
        // 24 bits give 3 bytes and 0xFF.
        img.nBpp = (nBits + 7) / 8;
        img.nMask = nBits < 8 ? static_cast<uint8_t>((1 << nBits) - 1) : 0xFF;
        if (!Ok(m_pMgr->CreateImage(&img.pImage, 0), "CreateImage"))
            return false;
        // Stored at once, so that Teardown releases the image even when a later call fails. The
        // reference taken next is good until the following push_back.
        m_aryImages.push_back(img);
        CSoakImage& added = m_aryImages.back();
        if (!Ok(added.pImage->SetColorSpace(nColorSpace), "SetColorSpace"))
            return false;
        added.Layout(static_cast<int32_t>(160 + m_Rng() % 200), static_cast<int32_t>(120 + m_Rng() % 160), m_Rng);
        if (!Ok(added.pImage->SetSize(added.nWidth, added.nHeight), "SetSize"))
            return false;
    }
    // The first histogram and the chain share one image, so its cells are read in three ways:
    // directly, filtered and counted.
    for (size_t i = 0; i < m_aryImages.size(); ++i) {
        if (m_aryImages[i].nColorSpace == kTavColorType_8x3_0201)
            m_nChainImage = m_anHistImage[0] = i;
        if (m_aryImages[i].nColorSpace == kTavColorType_16x3_0201)
            m_anHistImage[1] = i;
    }
    if (!Ok(m_pMgr->CreateFilterChain(&m_pChain), "CreateFilterChain") ||
        !Ok(m_pChain->SetSource(m_aryImages[m_nChainImage].pImage, nullptr), "SetSource") ||
        !Ok(m_pChain->InsertFilter(&m_Pass1, -1), "InsertFilter") ||
        !Ok(m_pChain->InsertFilter(&m_Pass2, -1), "InsertFilter"))
        return false;
    for (int k = 0; k < 2; ++k)
        if (!Ok(m_pMgr->CreateHistogram(&m_apHist[k]), "CreateHistogram") ||
            !Ok(TavroDataConnect(m_aryImages[m_anHistImage[k]].pImage, m_apHist[k]), "TavroDataConnect"))
            return false;
    return true;
}

// Undoes Setup from the far end: the users of the images go first, then the images, then the
// manager. The null checks and the image list let it follow a Setup that stopped half-way.
void CSoak::Teardown() {
    for (ITavroHistogram*& pHist : m_apHist)
        if (pHist) {
            pHist->Release();
            pHist = nullptr;
        }
    if (m_pChain) {
        m_pChain->Release();
        m_pChain = nullptr;
    }
    for (CSoakImage& img : m_aryImages)
        img.pImage->Release();
    m_aryImages.clear();
    if (m_pMgr) {
        // Detaches the counter before the manager goes. Blocks freed after this are not counted,
        // which cannot change the peak.
        if (ITavroError* pError = m_pMgr->SetStatusUser(nullptr))
            pError->Release();
        m_pMgr->Release();
        m_pMgr = nullptr;
    }
}

// Draws at random up to 64 times. If no cell fits it returns false with the outputs untouched, and
// the caller does something else or skips the turn. fOwn asks for a cell the thread may write;
// otherwise the cell has no owner and may only be read.
bool CSoak::PickCell(CThread& t, bool fOwn, size_t* pnImage, size_t* pnCell) {
    for (int nTry = 0; nTry < 64; ++nTry) {
        const size_t nImage = static_cast<size_t>(t.Below(static_cast<int32_t>(m_aryImages.size())));
        const CSoakImage& img = m_aryImages[nImage];
        const size_t nCell = static_cast<size_t>(t.Below(static_cast<int32_t>(img.aryCells.size())));
        const int nOwner = Owner(nImage, nCell);
        if (fOwn ? nOwner == t.nIndex : nOwner >= kCellWorkers) {
            *pnImage = nImage;
            *pnCell = nCell;
            return true;
        }
    }
    return false;
}

void CSoak::WriteCell(CThread& t, size_t nImage, size_t nCell) {
    CSoakImage& img = m_aryImages[nImage];
    CCell& cell = img.aryCells[nCell];
    const int32_t nWidth = cell.r.right - cell.r.left;
    // Up to 3 spare bytes per row make the stride differ from the width of the pixels, so mixing
    // up the two would show in later reads.
    const int32_t nRowBytes = nWidth * img.nBpp + t.Below(4);
    std::vector<uint8_t> src(static_cast<size_t>(nRowBytes) * (cell.r.bottom - cell.r.top));
    for (uint8_t& b : src)
        b = static_cast<uint8_t>(t.rng());
    // The model changes only after the store accepted the data. Nobody can see the two differ,
    // because other threads do not read an owned cell.
    if (!Ok(img.pImage->SetData(src.data(), nRowBytes, cell.r), "SetData " + RectText(cell.r)))
        return;
    for (int32_t y = cell.r.top; y < cell.r.bottom; ++y)
        for (int32_t x = cell.r.left; x < cell.r.right; ++x) {
            const uint8_t* pFrom = src.data() + static_cast<size_t>(y - cell.r.top) * nRowBytes +
                                   static_cast<size_t>(x - cell.r.left) * img.nBpp;
            uint8_t* pTo = img.Pixel(x, y);
            // Masking the first byte is enough: a mask below 0xFF occurs only with one-byte
            // pixels.
            for (int32_t k = 0; k < img.nBpp; ++k)
                pTo[k] = k == 0 ? static_cast<uint8_t>(pFrom[k] & img.nMask) : pFrom[k];
        }
    // The whole phase counts as discardable, because an owner cannot tell how far the housekeeper
    // has come.
    cell.nState = img.fToggled ? kLenient : kExact;
}

void CSoak::WritePixel(CThread& t, size_t nImage, size_t nCell) {
    CSoakImage& img = m_aryImages[nImage];
    CCell& cell = img.aryCells[nCell];
    if (cell.nState == kUnknown)
        return; // the rest of the cell would stay unknown
    const int32_t x = cell.r.left + t.Below(cell.r.right - cell.r.left);
    const int32_t y = cell.r.top + t.Below(cell.r.bottom - cell.r.top);
    TavroPixel pixel;
    pixel.nColorSpace = img.nColorSpace;
    for (uint8_t& b : pixel.aData)
        b = static_cast<uint8_t>(t.rng());
    if (!Ok(img.pImage->SetPixel(pixel, x, y), "SetPixel"))
        return;
    uint8_t* pTo = img.Pixel(x, y);
    for (int32_t k = 0; k < img.nBpp; ++k)
        pTo[k] = k == 0 ? static_cast<uint8_t>(pixel.aData[k] & img.nMask) : pixel.aData[k];
    // Without toggling the state stays as it was. A lenient cell is not made exact here, since one
    // new pixel says nothing about the others.
    if (img.fToggled)
        cell.nState = kLenient;
}

// Checks r pixel by pixel; pRead starts at the top left corner of r and has a stride of nRowBytes.
// The calling thread must own the cell, or the cell must have no owner, because state and model
// are read without a lock.
bool CSoak::Compare(CSoakImage& img, const CCell& cell, const TavroRect& r, const uint8_t* pRead, int32_t nRowBytes,
                    const char* pszHow) {
    // Covers pixels of up to 8 bytes.
    static const uint8_t kZero[8] = {};
    m_nChecks.fetch_add(1, std::memory_order_relaxed);
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
            const uint8_t* pGot = pRead + static_cast<size_t>(y - r.top) * nRowBytes +
                                  static_cast<size_t>(x - r.left) * img.nBpp;
            const size_t nBytes = static_cast<size_t>(img.nBpp);
            if (std::memcmp(pGot, img.Pixel(x, y), nBytes) == 0)
                continue;
            // Emptying is judged per pixel, since a cell can span several tiles of which only some
            // were emptied. Against a model of 12 34 56, a read of 00 00 00 passes and one of 12
            // 00 00 fails.
            if (cell.nState == kLenient && std::memcmp(pGot, kZero, nBytes) == 0)
                continue;
            std::ostringstream out;
            out << pszHow << " of type 0x" << std::hex << img.nColorSpace << std::dec << ": pixel (" << x << ","
                << y << ") of cell " << RectText(cell.r) << " differs from the model";
            return Fail(out.str());
        }
    return true;
}

// src is the image or the chain on top of it. Both are held against the image's model, so the
// chain's filters must leave the pixels as they are.
void CSoak::ReadCell(CThread& t, const ITavroDataSource& src, size_t nImage, size_t nCell, const char* pszHow) {
    CSoakImage& img = m_aryImages[nImage];
    const CCell& cell = img.aryCells[nCell];
    // What a cell holds before its first write is not tested.
    if (cell.nState == kUnknown)
        return;
    TavroRect r = cell.r;
    if (t.Below(2) == 0) { // a part of it
        // Only the top left corner moves. A cell 24 pixels wide moves by 0 to 23, so at least one
        // column remains; rows work the same way.
        r.left += t.Below(r.right - r.left);
        r.top += t.Below(r.bottom - r.top);
    }
    const int32_t nRowBytes = (r.right - r.left) * img.nBpp + t.Below(4);
    // The filler makes bytes that GetData fails to write stand out, unless the model happens to
    // hold the same value.
    std::vector<uint8_t> dst(static_cast<size_t>(nRowBytes) * (r.bottom - r.top), 0xCD);
    if (Ok(src.GetData(dst.data(), nRowBytes, r), std::string(pszHow) + " " + RectText(r)))
        Compare(img, cell, r, dst.data(), nRowBytes, pszHow);
}

void CSoak::ReadPixel(CThread& t, size_t nImage, size_t nCell) {
    CSoakImage& img = m_aryImages[nImage];
    const CCell& cell = img.aryCells[nCell];
    if (cell.nState == kUnknown)
        return;
    const int32_t x = cell.r.left + t.Below(cell.r.right - cell.r.left);
    const int32_t y = cell.r.top + t.Below(cell.r.bottom - cell.r.top);
    TavroPixel pixel;
    std::memset(&pixel, 0, sizeof pixel);
    // A single pixel is one row, so the stride of 8 has no effect.
    if (Ok(img.pImage->GetPixel(&pixel, x, y), "GetPixel"))
        Compare(img, cell, TavroRect(x, y, x + 1, y + 1), pixel.aData, 8, "GetPixel");
}

// A histogram of one quiescent cell that the model knows exactly.
void CSoak::Histogram(CThread& t) {
    const int k = t.Below(2);
    const size_t nImage = m_anHistImage[k];
    CSoakImage& img = m_aryImages[nImage];
    const size_t nCell = static_cast<size_t>(t.Below(static_cast<int32_t>(img.aryCells.size())));
    const CCell& cell = img.aryCells[nCell];
    // The owner test has to come first, because the state of an owned cell may be changing in
    // another thread. Lenient cells are left out, since counts do not show which pixels were
    // emptied.
    if (!Quiescent(nImage, nCell) || cell.nState != kExact)
        return;
    const int32_t nComponent = t.Below(5);
    int32_t aryCounts[256];
    if (!Ok(m_apHist[k]->GetHistogram(cell.r, nComponent, aryCounts), "GetHistogram"))
        return;
    int32_t aryWant[256] = {};
    for (int32_t y = cell.r.top; y < cell.r.bottom; ++y)
        for (int32_t x = cell.r.left; x < cell.r.right; ++x) {
            const int32_t nValue = HistogramValue(img.nColorSpace, nComponent, img.Pixel(x, y));
            // A negative value means that the pixel adds nothing to this component's counts.
            if (nValue >= 0)
                ++aryWant[nValue];
        }
    m_nHistograms.fetch_add(1, std::memory_order_relaxed);
    if (std::memcmp(aryCounts, aryWant, sizeof aryWant) != 0)
        Fail("GetHistogram of cell " + RectText(cell.r) + ", component " + std::to_string(nComponent) +
             ", differs from the model's counts");
}

// The housekeeper's operation nOp of the phase: idle calls, the toggled
// image made discardable for the middle of the phase, histograms and chain
// reads.
void CSoak::Housekeeping(CThread& t, int nOp) {
    // With 120 operations per phase, the mode is set at operation 30 and goes back to 0 at
    // operation 90, while the other threads keep working. Without a toggled image both turns do
    // ordinary work.
    if (m_nToggled < m_aryImages.size() && (nOp == kOpsPerPhase / 4 || nOp == 3 * kOpsPerPhase / 4)) {
        const int32_t nMode = nOp == kOpsPerPhase / 4 ? 1 + t.Below(2) : 0;
        Ok(m_aryImages[m_nToggled].pImage->SetDiscardMode(nMode), "SetDiscardMode");
        return;
    }
    // Out of ten, 0 to 3 run idle work, 4 to 6 check a histogram and 7 to 9 read through the
    // chain.
    const int32_t nWhat = t.Below(10);
    if (nWhat < 4) {
        bool bMore = false;
        m_nIdleCalls.fetch_add(1, std::memory_order_relaxed);
        Ok(m_pMgr->Idle(&bMore), "Idle");
    } else if (nWhat < 7) {
        Histogram(t);
    } else {
        size_t nImage = 0, nCell = 0;
        const CSoakImage& img = m_aryImages[m_nChainImage];
        nCell = static_cast<size_t>(t.Below(static_cast<int32_t>(img.aryCells.size())));
        nImage = m_nChainImage;
        // There is only one draw; if it hits an owned cell, the turn passes without a read.
        if (Quiescent(nImage, nCell))
            ReadCell(t, *m_pChain, nImage, nCell, "GetData through the chain");
    }
}

void CSoak::BetweenPhases() noexcept {
    ++m_nPhases;
    m_nProgress.fetch_add(1, std::memory_order_relaxed);
    // Every cell of last phase's toggled image was discardable for a while.
    if (m_nToggled < m_aryImages.size()) {
        for (CCell& cell : m_aryImages[m_nToggled].aryCells)
            if (cell.nState == kExact)
                cell.nState = kLenient;
        m_aryImages[m_nToggled].fToggled = false;
    }
    // The deadline is looked at only here, so a run goes on to the end of the phase in which its
    // time is up.
    if (m_fStop || std::chrono::steady_clock::now() >= m_tEnd) {
        m_fStop = true;
        return;
    }
    // A new size for one image now and then.
    if (m_Rng() % 4 == 0) {
        CSoakImage& img = m_aryImages[m_Rng() % m_aryImages.size()];
        // Replaces the model's bytes and cells, which is possible only while no thread holds a
        // reference into them. All cells become unknown, so nothing is assumed about what SetSize
        // does to old pixels.
        img.Layout(static_cast<int32_t>(40 + m_Rng() % 320), static_cast<int32_t>(30 + m_Rng() % 260), m_Rng);
        Ok(img.pImage->SetSize(img.nWidth, img.nHeight), "SetSize");
        ++m_nResizes;
    }
    // About every second phase toggles no image. The choice comes after the resize, so the cells
    // marked below belong to the final layout.
    m_nToggled = m_Rng() % 2 == 0 ? m_Rng() % m_aryImages.size() : m_aryImages.size();
    if (m_nToggled < m_aryImages.size()) {
        m_aryImages[m_nToggled].fToggled = true;
        // Marked in advance, because the image may be emptied before the owners write to their
        // cells again.
        for (CCell& cell : m_aryImages[m_nToggled].aryCells)
            if (cell.nState == kExact)
                cell.nState = kLenient;
        ++m_nToggles;
    }
    m_nPhaseSeed = (static_cast<uint64_t>(m_Rng()) << 32) | m_Rng();
}

// An operation begun by any thread counts as progress, so only a standstill of all of them exceeds
// the limit. The counter is never -1, so the first look starts the clock.
void CSoak::Watchdog() {
    int64_t nLast = -1;
    auto tLast = std::chrono::steady_clock::now();
    while (!m_fDone) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const int64_t nNow = m_nProgress.load();
        const auto tNow = std::chrono::steady_clock::now();
        if (nNow != nLast) {
            nLast = nNow;
            tLast = tNow;
        } else if (std::chrono::duration<double>(tNow - tLast).count() > m_Options.lfWatchdogSeconds) {
            std::fprintf(stderr, "soak: no progress for %.0f s in phase %lld: a deadlock\n",
                         m_Options.lfWatchdogSeconds, static_cast<long long>(m_nPhases));
            // Stuck threads cannot be joined, so the run could not end in the normal way.
            std::abort();
        }
    }
}

CSoakReport CSoak::Run() {
    CSoakReport report;
    if (Setup()) {
        m_tEnd = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                        std::chrono::duration<double>(m_Options.lfSeconds));
        // Chooses the seed and the toggled image for the first phase while no other thread runs.
        // No phase has ended yet, so the count is taken back.
        BetweenPhases();
        --m_nPhases;
        // The completion function runs once per phase, after the last thread has arrived and
        // before any is let go, which is why it may change shared data without a lock.
        std::barrier phase(kThreads, [this]() noexcept { BetweenPhases(); });
        std::thread watchdog([this] { Watchdog(); });
        std::vector<std::thread> aryThreads;
        for (int i = 0; i < kThreads; ++i)
            aryThreads.emplace_back([this, i, &phase] {
                // A generator per thread needs no lock. The index keeps the seeds apart, and an
                // unsigned overflow only wraps.
                CThread t{i, std::mt19937(m_Options.nSeed * 7919u + static_cast<uint32_t>(i))};
                while (!m_fStop) {
                    for (int nOp = 0; nOp < kOpsPerPhase && !m_fStop; ++nOp) {
                        m_nProgress.fetch_add(1, std::memory_order_relaxed);
                        size_t nImage = 0, nCell = 0;
                        if (i == kHousekeeper) {
                            Housekeeping(t, nOp);
                        } else if (i == kChainReader) {
                            const CSoakImage& img = m_aryImages[m_nChainImage];
                            nCell = static_cast<size_t>(t.Below(static_cast<int32_t>(img.aryCells.size())));
                            // If the drawn cell has an owner, the turn goes to a direct read of
                            // some cell without one.
                            if (t.Below(2) == 0 && Quiescent(m_nChainImage, nCell))
                                ReadCell(t, *m_pChain, m_nChainImage, nCell, "GetData through the chain");
                            else if (PickCell(t, false, &nImage, &nCell))
                                t.Below(3) == 0 ? ReadPixel(t, nImage, nCell)
                                                : ReadCell(t, *m_aryImages[nImage].pImage, nImage, nCell, "GetData");
                        } else {
                            const int32_t nWhat = t.Below(100);
                            // Out of 100, 0 to 34 write a cell, 35 to 44 write a pixel, 45 to 64
                            // read a cell and 65 to 79 read a pixel. From 80 on, or when no own
                            // cell was found, the thread reads a cell without an owner.
                            if (nWhat < 80 && PickCell(t, true, &nImage, &nCell)) {
                                if (nWhat < 35)
                                    WriteCell(t, nImage, nCell);
                                else if (nWhat < 45)
                                    WritePixel(t, nImage, nCell);
                                else if (nWhat < 65)
                                    ReadCell(t, *m_aryImages[nImage].pImage, nImage, nCell, "GetData");
                                else
                                    ReadPixel(t, nImage, nCell);
                            } else if (PickCell(t, false, &nImage, &nCell)) {
                                ReadCell(t, *m_aryImages[nImage].pImage, nImage, nCell, "GetData");
                            }
                        }
                    }
                    phase.arrive_and_wait();
                }
            });
        for (std::thread& th : aryThreads)
            th.join();
        // Set after the joins, so that the watchdog covers the threads until they end, and before
        // its own join, which would otherwise not return.
        m_fDone = true;
        watchdog.join();
        // Has to be read before Teardown, which releases the manager.
        report.nBudgetBlocks = CTavroStoreTestAccess::MaxTiles(*static_cast<CTavroManager*>(m_pMgr));
    }
    Teardown();
    report.strFailure = m_strFailure;
    report.nOperations = m_nProgress.load();
    report.nChecks = m_nChecks.load();
    report.nHistograms = m_nHistograms.load();
    report.nPhases = m_nPhases;
    report.nResizes = m_nResizes;
    report.nDiscardToggles = m_nToggles;
    report.nIdleCalls = m_nIdleCalls.load();
    report.nPeakBlocks = m_Blocks.Peak();
    // An earlier failure keeps its place, and that includes a failed Setup, where no budget was
    // read. Reaching the budget exactly is allowed.
    if (report.strFailure.empty() && report.nPeakBlocks > report.nBudgetBlocks)
        report.strFailure = "live tile blocks reached " + std::to_string(report.nPeakBlocks) + ", above the budget of " +
                            std::to_string(report.nBudgetBlocks);
    return report;
}

} // namespace

std::string CSoakReport::Text() const {
    std::ostringstream out;
    out << nOperations << " operations in " << nPhases << " phases, " << nChecks << " reads and " << nHistograms
        << " histograms checked, " << nResizes << " size changes, " << nDiscardToggles << " discard toggles, "
        << nIdleCalls << " idle calls; live blocks at most " << nPeakBlocks << " of a budget of " << nBudgetBlocks;
    return out.str();
}

// Returns after the threads have ended. Each call builds its own manager, directory and model, so
// runs share no state here.
CSoakReport RunSoak(const CSoakOptions& options) {
    CSoak soak(options);
    return soak.Run();
}

} // namespace TavroTest
