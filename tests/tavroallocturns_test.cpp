// Every allocation in turn: one scripted session (a manager under a budget of
// a few tiles, images of two colour types, a second page file, a processing
// run through a chain of two host filters, histograms, idle steps) runs once
// to count its allocations, then once for every N with the N-th allocation
// failing: through operator new (the library's containers, the registry and
// the error pool all draw from it) or the host's memory handlers. Each run
// must answer 1005 where it failed or succeed, leave every pixel the session
// holds as written as it was, and leave every object usable and releasable
// with nothing leaked.
#include <tavro.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/tavroerrorpool.h"
#include "store/tavromgr.h"
#include "store/tavrotile.h"
#include "support/stepfilter.h"
#include "support/storeaccess.h"
#include "support/tempdir.h"
#include "support/testheap.h"

using namespace TavroTest;

namespace {

// Allocations counted since the count began, and which one fails (0: none).
// The session runs in one thread; host code that must not see the failure
// (the test heap's own bookkeeping) holds a CUncounted.
thread_local bool t_fCounting = false;
thread_local long t_nAllocations = 0;
thread_local long t_nFailAt = 0;
thread_local bool t_fFailed = false;

// True when the allocation about to be made is the one to fail.
bool NextAllocationFails() noexcept {
    if (!t_fCounting)
        return false;
    if (++t_nAllocations != t_nFailAt)
        return false;
    t_fFailed = true;
    return true;
}

void* Allocate(std::size_t nBytes) noexcept {
    if (NextAllocationFails())
        return nullptr;
    return std::malloc(nBytes == 0 ? 1 : nBytes);
}

[[gnu::noinline]] void FreeAllocation(void* p) noexcept { std::free(p); }

class CUncounted {
public:
    CUncounted() : m_fWas(t_fCounting) { t_fCounting = false; }
    ~CUncounted() { t_fCounting = m_fWas; }
    CUncounted(const CUncounted&) = delete;
    CUncounted& operator=(const CUncounted&) = delete;

private:
    const bool m_fWas;
};

} // namespace

// new and delete stay paired with malloc and free, also under the sanitizers.
void* operator new(std::size_t n) {
    void* p = Allocate(n);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { FreeAllocation(p); }
void operator delete[](void* p) noexcept { FreeAllocation(p); }
void operator delete(void* p, std::size_t) noexcept { FreeAllocation(p); }
void operator delete[](void* p, std::size_t) noexcept { FreeAllocation(p); }

namespace {

constexpr int32_t kTileBytes = 1024;
constexpr int32_t kBudgetTiles = 4;
constexpr uint8_t kKeyA = 0x5A;
constexpr uint8_t kKeyB = 0x0F;

// The test heap's handlers with its bookkeeping out of the count; an
// allocation is one counted allocation of its own.
ITavroManager::TavroMemoryHandlers g_HeapHandlers{};

void CountedHandlers(ITavroManager::TavroMemoryHandlers* pHandlers) {
    CTestHeap::Handlers(&g_HeapHandlers);
    ITavroManager::TavroMemoryHandlers& h = *pHandlers;
    h.pfnAlloc = [](void** phMem, int32_t nBytes) {
        if (NextAllocationFails()) {
            *phMem = nullptr;
            return;
        }
        CUncounted quiet;
        g_HeapHandlers.pfnAlloc(phMem, nBytes);
    };
    h.pfnFree = [](void* hMem) {
        CUncounted quiet;
        g_HeapHandlers.pfnFree(hMem);
    };
    h.pfnLock = [](void* hMem, bool b) {
        CUncounted quiet;
        return g_HeapHandlers.pfnLock(hMem, b);
    };
    h.pfnUnlock = [](void* hMem) {
        CUncounted quiet;
        g_HeapHandlers.pfnUnlock(hMem);
    };
    h.pfnSetDiscardable = [](void* hMem, bool b) {
        CUncounted quiet;
        g_HeapHandlers.pfnSetDiscardable(hMem, b);
    };
    h.pfnIsDiscarded = [](void* hMem) {
        CUncounted quiet;
        return g_HeapHandlers.pfnIsDiscarded(hMem);
    };
    h.pfnTouch = [](void* hMem) {
        CUncounted quiet;
        g_HeapHandlers.pfnTouch(hMem);
    };
}

// One image and what it must hold: its pixels in host layout and whether
// each is known (written and reported as written).
struct CFlatImage {
    ITavroImage* pImage = nullptr;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nBpp = 0;
    std::vector<uint8_t> aryBytes;
    std::vector<uint8_t> aryKnown;

    void Forget(int32_t nNewWidth, int32_t nNewHeight, int32_t nColorSpace) {
        CUncounted quiet;
        nWidth = nNewWidth;
        nHeight = nNewHeight;
        nBpp = nColorSpace == kTavColorType_None ? 0 : (ITavroDataSource::GetBitsPerPixel(nColorSpace) + 7) / 8;
        aryBytes.assign(static_cast<size_t>(nWidth) * nHeight * nBpp, 0);
        aryKnown.assign(static_cast<size_t>(nWidth) * nHeight, 0);
    }
    size_t Index(int32_t x, int32_t y) const { return static_cast<size_t>(y) * nWidth + x; }
    uint8_t* Pixel(int32_t x, int32_t y) { return aryBytes.data() + Index(x, y) * nBpp; }
    void MarkUnknown(const TavroRect& r) {
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                aryKnown[Index(x, y)] = 0;
    }
    bool AllKnown() const {
        for (uint8_t b : aryKnown)
            if (!b)
                return false;
        return !aryKnown.empty();
    }
};

// What one run of the session did.
struct COutcome {
    int nOutOfMemory = 0;   // calls that answered 1005
    int nHostThrew = 0;     // run calls left by a host filter's bad_alloc
    std::string strFault;   // the first broken promise, empty when none
};

class CSession {
public:
    explicit CSession(bool fHostHandlers)
        : m_fHostHandlers(fHostHandlers), m_PagePath(m_Dir.File("tiles.tmp").c_str()) {}
    ~CSession() { ReleaseAll(); }
    CSession(const CSession&) = delete;
    CSession& operator=(const CSession&) = delete;

    // The scripted part, with allocations counted (and the chosen one failing).
    void Script();
    // With nothing failing: every known pixel as the model says, every object
    // still usable (written, read, counted again), then everything released.
    void Verify();

    COutcome outcome;

private:
    // False when pError is an error (then released); a root other than
    // 1005 is a fault.
    bool Ok(ITavroError* pError, const char* pszWhat) {
        if (!pError)
            return true;
        const int32_t nRoot = pError->GetRootCode();
        pError->Release();
        if (nRoot == kTavResult_OutOfMemory)
            ++outcome.nOutOfMemory;
        else
            Fault(std::string(pszWhat) + " failed with root code " + std::to_string(nRoot));
        return false;
    }
    void Fault(const std::string& str) {
        if (outcome.strFault.empty())
            outcome.strFault = str;
    }

    bool MakeManager();
    void MakeImage(CFlatImage& img, int32_t nColorSpace, int32_t nWidth, int32_t nHeight);
    // Follows the image's geometry after a setter failed.
    void Resync(CFlatImage& img);
    void Write(CFlatImage& img, const TavroRect& r, uint8_t nSeed);
    void WritePixel(CFlatImage& img, int32_t x, int32_t y, uint8_t nValue);
    void Check(CFlatImage& img, const TavroRect& r, const char* pszWhen);
    void SecondPageFile();
    void RunChain();
    void Histogram(CFlatImage& img, int32_t nComponent);
    void IdleSteps();
    void ReleaseAll();

    const bool m_fHostHandlers;
    CTempDir m_Dir;
    const TavroFile m_PagePath;
    ITavroManager* m_pMgr = nullptr;
    CFlatImage m_Rgb, m_Grey, m_Small, m_Target;
};

bool CSession::MakeManager() {
    ITavroError* pError = ITavroManager::_CreateTavroManager(ITavroManager::GetTavroVersion(), &m_pMgr, m_PagePath, 1,
                                                             kTileBytes, 0);
    if (!Ok(pError, "_CreateTavroManager") && !m_pMgr)
        return false;
    if (m_fHostHandlers) {
        ITavroManager::TavroMemoryHandlers handlers{};
        CountedHandlers(&handlers);
        Ok(m_pMgr->SetMemoryHandlers(&handlers), "SetMemoryHandlers");
    }
    Ok(m_pMgr->SetAdjustment(m_pMgr->MaxAdjustment() - kBudgetTiles), "SetAdjustment");
    return true;
}

void CSession::Resync(CFlatImage& img) {
    int32_t nWidth = 0, nHeight = 0, nColorSpace = kTavColorType_None;
    CUncounted quiet; // the getters allocate nothing; a failure here is not the session's
    if (ITavroError* pError = img.pImage->GetSize(&nWidth, &nHeight)) {
        pError->Release();
        nWidth = nHeight = 0;
    }
    if (ITavroError* pError = img.pImage->GetColorSpace(&nColorSpace)) {
        pError->Release();
        nColorSpace = kTavColorType_None;
    }
    img.Forget(nWidth, nHeight, nColorSpace);
}

void CSession::MakeImage(CFlatImage& img, int32_t nColorSpace, int32_t nWidth, int32_t nHeight) {
    if (!Ok(m_pMgr->CreateImage(&img.pImage, 0), "CreateImage")) {
        if (img.pImage)
            Fault("CreateImage failed and still gave an image");
        img.pImage = nullptr;
        return;
    }
    if (nColorSpace == kTavColorType_None)
        return;
    const bool fOk = Ok(img.pImage->SetColorSpace(nColorSpace), "SetColorSpace") &&
                     Ok(img.pImage->SetSize(nWidth, nHeight), "SetSize");
    if (fOk)
        img.Forget(nWidth, nHeight, nColorSpace);
    else
        Resync(img);
}

void CSession::Write(CFlatImage& img, const TavroRect& r, uint8_t nSeed) {
    if (!img.pImage || img.nBpp == 0 || r.right <= r.left || r.bottom <= r.top || r.right > img.nWidth || r.bottom > img.nHeight)
        return;
    const int32_t nRowBytes = (r.right - r.left) * img.nBpp;
    std::vector<uint8_t> src;
    {
        CUncounted quiet;
        src.resize(static_cast<size_t>(nRowBytes) * (r.bottom - r.top));
    }
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<uint8_t>(nSeed + i * 31 + i / 7);
    if (!Ok(img.pImage->SetData(src.data(), nRowBytes, r), "SetData")) {
        // What it wrote before it stopped is kept, but the model cannot say which.
        img.MarkUnknown(r);
        return;
    }
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
            std::memcpy(img.Pixel(x, y), src.data() + static_cast<size_t>(y - r.top) * nRowBytes + (x - r.left) * img.nBpp,
                        static_cast<size_t>(img.nBpp));
            img.aryKnown[img.Index(x, y)] = 1;
        }
}

void CSession::WritePixel(CFlatImage& img, int32_t x, int32_t y, uint8_t nValue) {
    if (!img.pImage || img.nBpp == 0 || x >= img.nWidth || y >= img.nHeight)
        return;
    TavroPixel pixel;
    std::memset(&pixel, 0, sizeof pixel);
    pixel.nColorSpace = kTavColorType_None;
    if (ITavroError* pError = img.pImage->GetColorSpace(&pixel.nColorSpace))
        pError->Release();
    for (int32_t k = 0; k < 8; ++k)
        pixel.aData[k] = static_cast<uint8_t>(nValue + 17 * k);
    if (!Ok(img.pImage->SetPixel(pixel, x, y), "SetPixel")) {
        img.aryKnown[img.Index(x, y)] = 0;
        return;
    }
    std::memcpy(img.Pixel(x, y), pixel.aData, static_cast<size_t>(img.nBpp));
    img.aryKnown[img.Index(x, y)] = 1;
}

void CSession::Check(CFlatImage& img, const TavroRect& r, const char* pszWhen) {
    if (!img.pImage || img.nBpp == 0 || r.right <= r.left || r.bottom <= r.top || r.right > img.nWidth || r.bottom > img.nHeight)
        return;
    const int32_t nRowBytes = (r.right - r.left) * img.nBpp;
    std::vector<uint8_t> dst;
    {
        CUncounted quiet;
        dst.assign(static_cast<size_t>(nRowBytes) * (r.bottom - r.top), 0xCD);
    }
    if (!Ok(img.pImage->GetImageData(dst.data(), nRowBytes, r), "GetImageData"))
        return;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            if (img.aryKnown[img.Index(x, y)] &&
                std::memcmp(dst.data() + static_cast<size_t>(y - r.top) * nRowBytes + (x - r.left) * img.nBpp,
                            img.Pixel(x, y), static_cast<size_t>(img.nBpp)) != 0) {
                Fault(std::string(pszWhen) + ": pixel (" + std::to_string(x) + "," + std::to_string(y) +
                      ") differs from the model");
                return;
            }
}

// Puts the small image's only tile into page file 1, so that the session
// reads it back from there and idle compaction has a second file to tidy.
void CSession::SecondPageFile() {
    if (!m_Small.pImage || m_Small.nWidth == 0 || m_Small.nHeight == 0)
        return;
    ITavroTile* pTile = nullptr;
    if (!Ok(m_Small.pImage->GetTile(&pTile, 0, 0), "GetTile") || !pTile)
        return;
    auto* pMine = static_cast<CTavroTile*>(pTile);
    auto& mgr = *static_cast<CTavroManager*>(m_pMgr);
    if (!CTavroStoreTestAccess::Block(pMine) || CTavroStoreTestAccess::Slot(pMine) >= 0)
        return;
    try {
        Ok(CTavroStoreTestAccess::WriteToPageFile(mgr, pMine, 1), "a write into page file 1");
    } catch (const std::bad_alloc&) {
        ++outcome.nOutOfMemory; // the test's own way there grows the file list unguarded
    }
}

void CSession::RunChain() {
    if (!m_Rgb.pImage || !m_Target.pImage)
        return;
    ITavroFilterChain* pChain = nullptr;
    if (!Ok(m_pMgr->CreateFilterChain(&pChain), "CreateFilterChain"))
        return;
    CStepFilter a(kKeyA, 9), b(kKeyB, 13);
    {
        CUncounted quiet;
        a.aryCalls.reserve(256);
        b.aryCalls.reserve(256);
    }
    uint8_t nKey = 0;
    if (Ok(pChain->InsertFilter(&a, -1), "InsertFilter"))
        nKey ^= kKeyA;
    if (Ok(pChain->InsertFilter(&b, -1), "InsertFilter"))
        nKey ^= kKeyB;
    ITavroDataSource* pSource = m_Rgb.pImage;
    int32_t nID = 0;
    bool fFinished = false;
    try {
        if (Ok(pChain->StartProcess(&nID, &pSource, 1, m_Target.pImage), "StartProcess")) {
            int32_t nDone = 0, nTotal = 1;
            while (nDone != nTotal && Ok(pChain->StepProcess(nID, &nDone, &nTotal), "StepProcess"))
                ;
            fFinished = nDone == nTotal;
            if (!Ok(pChain->EndProcess(nID), "EndProcess"))
                fFinished = false;
        }
    } catch (const std::bad_alloc&) {
        // A host filter's own allocation failed and it threw: the chain ends
        // its runs when it is released.
        ++outcome.nHostThrew;
        fFinished = false;
    }
    pChain->Release();
    if (!fFinished) {
        Resync(m_Target);
        return;
    }
    CUncounted quiet;
    m_Target.Forget(m_Rgb.nWidth, m_Rgb.nHeight, kTavColorType_8x3_0201);
    m_Target.aryKnown = m_Rgb.aryKnown;
    for (size_t i = 0; i < m_Target.aryBytes.size(); ++i)
        m_Target.aryBytes[i] = static_cast<uint8_t>(m_Rgb.aryBytes[i] ^ nKey);
}

void CSession::Histogram(CFlatImage& img, int32_t nComponent) {
    if (!img.pImage || img.nWidth == 0 || img.nHeight == 0)
        return;
    ITavroHistogram* pHist = nullptr;
    if (!Ok(m_pMgr->CreateHistogram(&pHist), "CreateHistogram"))
        return;
    int32_t aryCounts[256] = {};
    if (Ok(TavroDataConnect(img.pImage, pHist), "TavroDataConnect") &&
        Ok(pHist->GetHistogram(TavroRect(0, 0, img.nWidth, img.nHeight), nComponent, aryCounts), "GetHistogram") &&
        img.AllKnown()) {
        int32_t aryWant[256] = {};
        for (size_t i = 0; i < img.aryKnown.size(); ++i)
            ++aryWant[img.aryBytes[i * img.nBpp + nComponent - 1]];
        if (std::memcmp(aryCounts, aryWant, sizeof aryWant) != 0)
            Fault("GetHistogram of component " + std::to_string(nComponent) + " differs from the model's counts");
    }
    pHist->Release();
}

void CSession::IdleSteps() {
    bool bMore = true;
    for (int i = 0; i < 200 && bMore; ++i)
        if (!Ok(m_pMgr->Idle(&bMore), "Idle"))
            break;
}

void CSession::Script() {
    if (!MakeManager())
        return;
    MakeImage(m_Rgb, kTavColorType_8x3_0201, 61, 47);
    MakeImage(m_Grey, kTavColorType_8x1_0100, 53, 41);
    MakeImage(m_Small, kTavColorType_8x1_0100, 8, 8);
    MakeImage(m_Target, kTavColorType_None, 0, 0);
    WritePixel(m_Small, 3, 4, 0x42);
    SecondPageFile();
    for (int32_t nBand = 0; nBand < 4; ++nBand)
        Write(m_Rgb, TavroRect(0, nBand * 12, 61, std::min(47, nBand * 12 + 12)), static_cast<uint8_t>(nBand));
    Write(m_Grey, TavroRect(0, 0, 53, 41), 7);
    WritePixel(m_Grey, 52, 40, 0x99);
    Write(m_Rgb, TavroRect(20, 10, 45, 30), 0x33);
    Check(m_Small, TavroRect(0, 0, 8, 8), "reading the tile of page file 1");
    RunChain();
    Histogram(m_Grey, 1);
    Histogram(m_Rgb, 2);
    IdleSteps();
    Write(m_Grey, TavroRect(5, 5, 30, 30), 0x77);
    Check(m_Rgb, TavroRect(0, 0, 61, 47), "reading after the run");
    Check(m_Target, TavroRect(0, 0, m_Target.nWidth, m_Target.nHeight), "reading the run's result");
    IdleSteps();
    Check(m_Grey, TavroRect(0, 0, 53, 41), "reading after idle steps");
}

void CSession::Verify() {
    if (!m_pMgr)
        return;
    for (CFlatImage* pImg : {&m_Rgb, &m_Grey, &m_Small, &m_Target}) {
        Check(*pImg, TavroRect(0, 0, pImg->nWidth, pImg->nHeight), "reading once memory is back");
        if (!pImg->pImage)
            continue;
        if (pImg->nBpp == 0) {
            // A geometry setter failed: the image takes one now.
            if (Ok(pImg->pImage->SetColorSpace(kTavColorType_8x1_0100), "SetColorSpace") &&
                Ok(pImg->pImage->SetSize(19, 23), "SetSize"))
                pImg->Forget(19, 23, kTavColorType_8x1_0100);
        }
        Write(*pImg, TavroRect(0, 0, pImg->nWidth, pImg->nHeight), 0x11);
        Check(*pImg, TavroRect(0, 0, pImg->nWidth, pImg->nHeight), "reading what was written once memory is back");
        if (!pImg->AllKnown() && pImg->nWidth > 0)
            Fault("an image could not be written once memory was back");
    }
    Histogram(m_Grey, 1);
    bool bMore = true;
    Ok(m_pMgr->Idle(&bMore), "Idle once memory is back");
    ReleaseAll();
}

void CSession::ReleaseAll() {
    for (CFlatImage* pImg : {&m_Rgb, &m_Grey, &m_Small, &m_Target})
        if (pImg->pImage) {
            pImg->pImage->Release();
            pImg->pImage = nullptr;
        }
    if (m_pMgr) {
        m_pMgr->Release();
        m_pMgr = nullptr;
    }
}

// Runs the session with allocation nFailAt failing (0: none); answers how
// many allocations the script made.
long RunSession(bool fHostHandlers, long nFailAt, COutcome* pOutcome) {
    CTestHeap::Reset();
    CTavroErrorChainFactory* const pPool = s_pErrorChainFactory;
    const size_t nChainsUsed = pPool->GetUsedCount();
    long nAllocations = 0;
    {
        CSession session(fHostHandlers);
        t_nAllocations = 0;
        t_nFailAt = nFailAt;
        t_fFailed = false;
        t_fCounting = true;
        try {
            session.Script();
        } catch (const std::exception& e) {
            t_fCounting = false;
            session.outcome.strFault = std::string("an exception left the library: ") + e.what();
        }
        t_fCounting = false;
        if (!session.outcome.strFault.empty()) {
            *pOutcome = session.outcome;
            return t_nAllocations;
        }
        nAllocations = t_nAllocations;
        session.Verify();
        *pOutcome = session.outcome;
    }
    if (pOutcome->strFault.empty() && pPool->GetUsedCount() != nChainsUsed)
        pOutcome->strFault = "error chains were not given back";
    if (pOutcome->strFault.empty() && CTestHeap::Get().nLive != 0)
        pOutcome->strFault = std::to_string(CTestHeap::Get().nLive) + " host blocks were not freed";
    return nAllocations;
}

void EveryAllocationInTurn(bool fHostHandlers) {
    COutcome clean;
    const long nAllocations = RunSession(fHostHandlers, 0, &clean);
    ASSERT_EQ(clean.strFault, "") << "the session without failures";
    ASSERT_EQ(clean.nOutOfMemory, 0);
    ASSERT_GT(nAllocations, 100);
    int nReported = 0, nThrown = 0, nAbsorbed = 0;
    // TAVRO_ALLOC_TURN=N starts at the N-th allocation: the way to one failure under a debugger.
    const char* pszFirst = std::getenv("TAVRO_ALLOC_TURN");
    for (long n = pszFirst ? std::atol(pszFirst) : 1; n <= nAllocations; ++n) {
        COutcome outcome;
        RunSession(fHostHandlers, n, &outcome);
        ASSERT_EQ(outcome.strFault, "") << "allocation " << n << " of " << nAllocations << " failing";
        if (outcome.nOutOfMemory > 0)
            ++nReported;
        else if (outcome.nHostThrew > 0)
            ++nThrown;
        else
            ++nAbsorbed;
    }
    std::printf("%ld allocations failed in turn: %d answered 1005, %d left a host filter by its throw, "
                "%d absorbed with the session intact\n",
                nAllocations, nReported, nThrown, nAbsorbed);
    EXPECT_GT(nReported, nAllocations / 2);
}

TEST(AllocationTurns, EveryAllocationOfTheSessionFailsInTurnWithTheLibrarysMemory) {
    EveryAllocationInTurn(false);
}

TEST(AllocationTurns, EveryAllocationOfTheSessionFailsInTurnWithHostMemoryHandlers) {
    EveryAllocationInTurn(true);
}

} // namespace
