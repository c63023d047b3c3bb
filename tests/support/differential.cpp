/*
 * Drives a small store of images with random writes, reads, layout changes and housekeeping, and
 * compares what comes back with a model of the pixels kept beside each image. The constructor
 * builds the store through Start; Run then calls Step until the count is reached or strFailure is
 * set. The choices come from one generator seeded by the caller, so an added or moved draw changes
 * what a seed does from there on. Pixels whose value can no longer be foretold, after a fault, a
 * purge or a new layout, are marked unknown and left out of the comparisons.
 */
#include "support/differential.h"

#include <tavro.h>

#include "support/histmodel.h"
#include "support/scopedfilecalls.h"
#include "support/stepfilter.h"
#include "support/storeaccess.h"
#include "support/tempdir.h"
#include "support/testheap.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

namespace TavroTest {

namespace {

constexpr int32_t kTileBytes = 1024;
// A 100 by 100 image of three-byte pixels needs 30,000 bytes, while four tiles of 1024 bytes hold
// 4096, so without a host allocator ordinary steps keep moving tiles to and from the page file.
constexpr int32_t kBudgetTiles = 4;
constexpr int32_t kMaxSide = 160;
// ReadRect fills its buffer with this value and afterwards looks for it in the spare bytes of each
// row only, so a pixel that happens to hold 0xCD does no harm.
constexpr uint8_t kUntouched = 0xCD;

const int32_t kColorTypes[] = {
    kTavColorType_1x1_0001,  kTavColorType_1x1_0100,  kTavColorType_2x1_0100,  kTavColorType_4x1_0100,
    kTavColorType_8x1_0001,  kTavColorType_8x1_0100,  kTavColorType_8x3_0201,  kTavColorType_8x3_0203,
    kTavColorType_8x3_0204,  kTavColorType_8x3_0206,  kTavColorType_8x4_0202,  kTavColorType_16x1_0001,
    kTavColorType_16x1_0401, kTavColorType_16x1_0402, kTavColorType_16x1_0403, kTavColorType_16x3_0201,
    kTavColorType_16x3_0203, kTavColorType_16x3_0204, kTavColorType_16x3_0205,
};
// Start makes one image for each entry. RunChain needs at least two of them, because it draws a
// destination with Below(nImages - 1).
const int32_t kFirstTypes[] = {kTavColorType_1x1_0001, kTavColorType_2x1_0100, kTavColorType_4x1_0100,
                               kTavColorType_8x3_0206, kTavColorType_16x3_0205};

// One image and what it must hold: pixels in host layout (packed pixels one
// byte each), and whether each pixel is known.
struct CModel {
    ITavroImage* pImage = nullptr;
    ITavroHistogram* pHist = nullptr; // linked for the whole run, with kDifferential_Histograms
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nColorSpace = kTavColorType_None;
    int32_t nBpp = 0;     // host bytes a pixel
    uint8_t nMask = 0xFF; // the bits of a host byte that a pixel keeps
    std::vector<uint8_t> aryBytes;
    std::vector<uint8_t> aryKnown;

    std::size_t Index(int32_t x, int32_t y) const { return static_cast<std::size_t>(y) * nWidth + x; }
    uint8_t* PixelBytes(int32_t x, int32_t y) { return aryBytes.data() + Index(x, y) * nBpp; }
    // Masking byte 0 is enough, because a pixel of fewer than 8 bits fills one host byte and
    // larger pixels have the mask 0xFF. For a 2-bit pixel the mask is 3, so a written 0xB7 is kept
    // as 0x03.
    uint8_t Keep(int32_t k, uint8_t nByte) const { return k == 0 ? static_cast<uint8_t>(nByte & nMask) : nByte; }

    // The pixels of r (clipped to the image) unknown.
    void ForgetRect(const TavroRect& r) {
        // The clamps matter for Purge, which passes a tile's rectangle rather than one drawn from
        // the image's size. An empty rectangle makes no pass through the loops.
        for (int32_t y = std::max(r.top, 0); y < std::min(r.bottom, nHeight); ++y)
            for (int32_t x = std::max(r.left, 0); x < std::min(r.right, nWidth); ++x)
                aryKnown[Index(x, y)] = 0;
    }
    // Every pixel unknown; the geometry as the image now has it.
    void Forget() {
        // The caller sets nWidth, nHeight and nColorSpace first, since both buffers are sized from
        // them. Bits round up to whole bytes: 1 bit gives (1 + 7) / 8 = 1 byte with mask 1, and 24
        // bits give 3 bytes with mask 0xFF.
        const int32_t nBits = ITavroDataSource::GetBitsPerPixel(nColorSpace);
        nBpp = (nBits + 7) / 8;
        nMask = nBits < 8 ? static_cast<uint8_t>((1 << nBits) - 1) : 0xFF;
        aryBytes.assign(static_cast<std::size_t>(nWidth) * nHeight * nBpp, 0);
        aryKnown.assign(static_cast<std::size_t>(nWidth) * nHeight, 0);
    }
};

std::string Hex(int32_t n) {
    std::ostringstream out;
    out << "0x" << std::hex << n;
    return out.str();
}

std::string RectText(const TavroRect& r) {
    std::ostringstream out;
    out << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
    return out.str();
}

// Walks the whole list, because the errno record need not be the first one. The caller still owns
// pError afterwards.
bool HasErrnoRecord(ITavroError* pError) {
    for (ITavroError* p = pError; p; p = p->GetNext())
        if (p->GetKind() == kTavErrorKind_Errno)
            return true;
    return false;
}

} // namespace

struct CDifferentialRun::CState {
    uint32_t nSeed;
    eHousekeeping eMode;
    bool fChains;
    bool fHistograms;
    bool fFileFaults;
    std::mt19937 rng;
    int64_t nStep = 0;
    CTempDir dir;
    ITavroManager* pManager = nullptr;
    // Filled by Start and not resized afterwards, so a CModel& taken during a step stays valid.
    // CModel is copied freely and releases nothing itself; ~CDifferentialRun releases the pointers
    // inside.
    std::vector<CModel> aryModels;
    std::string strFailure;
    // With kDifferential_FileFaults: the page-file calls, and whether the
    // last operation's error was one an injected fault explains.
    std::unique_ptr<CScopedFileCalls> pFileCalls;
    bool bFaulted = false;
    int64_t nFaultsArmed = 0;
    int64_t nFaultsSurfaced = 0;
    int64_t nHistogramsChecked = 0;

    CState(uint32_t seed, eHousekeeping mode, unsigned nMix)
        : nSeed(seed), eMode(mode), fChains(nMix & kDifferential_Chains),
          fHistograms(nMix & kDifferential_Histograms), fFileFaults(nMix & kDifferential_FileFaults), rng(seed) {}

    bool Purging() const { return eMode == eHousekeeping::Purge || eMode == eHousekeeping::IdleAndPurge; }
    bool Idling() const { return eMode == eHousekeeping::Idle || eMode == eHousekeeping::IdleAndPurge; }

    // Gives 0 to n - 1. n must be above zero, since it is the divisor.
    int32_t Below(int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); }
    bool Chance(int32_t nPercent) { return Below(100) < nPercent; }
    uint8_t Byte() { return static_cast<uint8_t>(rng()); }

    // Keeps the first message only, since later disagreements may merely follow from it. The
    // result is false in each case, so that a caller can end its step with "return Fail(...)".
    bool Fail(const std::string& strWhat) {
        if (strFailure.empty()) {
            std::ostringstream out;
            out << "seed " << nSeed << ", step " << nStep << ": " << strWhat;
            strFailure = out.str();
        }
        return false;
    }
    // True when the run goes on: no error, or (bFaulted then set) one that
    // names an errno while page-file faults are being injected.
    bool Take(ITavroError* pError, const std::string& strOp) {
        // Cleared on each call, so bFaulted speaks of the latest operation only and must be read
        // before the next checked call. A true result with bFaulted set means that the run goes on
        // but the operation's outcome must not be compared. Take owns pError and releases it on
        // both error paths.
        bFaulted = false;
        if (!pError)
            return true;
        if (fFileFaults && HasErrnoRecord(pError)) {
            pError->Release();
            bFaulted = true;
            ++nFaultsSurfaced;
            return true;
        }
        // The code is copied out first, because pError must not be used after Release.
        const int32_t nRoot = pError->GetRootCode();
        pError->Release();
        return Fail(strOp + " failed with root code " + std::to_string(nRoot));
    }
    bool Check(ITavroError* pError, const CModel& m, const std::string& strOp) {
        return Take(pError, strOp + " on an image of type " + Hex(m.nColorSpace));
    }

    bool Start();
    bool Step();

    // A span [nFrom, nTo) inside [0, nSize): often short, sometimes any.
    void Span(int32_t nSize, int32_t& nFrom, int32_t& nTo) {
        // The length is at least 1 and at most nSize, so the span is never empty and never leaves
        // the range. With nSize 100 and a length of 5, nFrom is 0 to 95 and nTo at most 100; with
        // nSize 1 the span is [0, 1).
        const int32_t nLength = Chance(50) ? 1 + Below(std::min(nSize, 9)) : 1 + Below(nSize);
        nFrom = Below(nSize - nLength + 1);
        nTo = nFrom + nLength;
    }
    TavroRect SomeRect(const CModel& m) {
        TavroRect r(0, 0, 0, 0);
        Span(m.nWidth, r.left, r.right);
        Span(m.nHeight, r.top, r.bottom);
        return r;
    }

    bool WriteRect(CModel& m, const TavroRect& r);
    bool ReadRect(CModel& m);
    bool WritePixel(CModel& m);
    bool ReadPixel(CModel& m);
    bool WriteEmpty(CModel& m);
    bool Resize(CModel& m);
    bool Recolour(CModel& m);
    bool Idle();
    bool Purge();
    bool ToggleDiscardMode(CModel& m);
    bool Histogram(CModel& m);
    void ArmFault();
    bool Resync(CModel& m);
    bool RunChain();
    bool StepRun(ITavroFilterChain* pChain, int32_t nID, int32_t nSteps, bool* pfFinished);
    bool CheckWhole(CModel& m, const std::string& strAfter);
};

// The order matters: the replaced file calls are in place before the manager is created, and the
// memory handlers before an image exists. A false return leaves strFailure set, which keeps Run
// from making a step.
bool CDifferentialRun::CState::Start() {
    const TavroFile path(dir.File("page.tmp").c_str());
    if (fFileFaults)
        pFileCalls = std::make_unique<CScopedFileCalls>();
    if (ITavroError* pError =
            ITavroManager::_CreateTavroManager(ITavroManager::GetTavroVersion(), &pManager, path, 1, kTileBytes, 0)) {
        pError->Release();
        return Fail("no manager");
    }
    if (Purging()) {
        CTestHeap::Reset();
        ITavroManager::TavroMemoryHandlers handlers{};
        CTestHeap::Handlers(&handlers);
        if (ITavroError* pError = pManager->SetMemoryHandlers(&handlers)) {
            pError->Release();
            return Fail("no memory handlers");
        }
    }
    // Withhold all but a few blocks of the budget.
    if (ITavroError* pError = pManager->SetAdjustment(pManager->MaxAdjustment() - kBudgetTiles)) {
        pError->Release();
        return Fail("no adjustment");
    }
    for (int32_t nColorSpace : kFirstTypes) {
        CModel m;
        // While purging, the images start in modes 0, 1, 0, 1, 0, so that both modes are met from
        // the first step; otherwise they start in mode 0.
        const int32_t nDiscardMode = Purging() ? static_cast<int32_t>(aryModels.size() % 2) : 0;
        if (ITavroError* pError = pManager->CreateImage(&m.pImage, nDiscardMode)) {
            pError->Release();
            return Fail("no image");
        }
        m.nWidth = 40 + Below(kMaxSide - 40);
        m.nHeight = 40 + Below(kMaxSide - 40);
        m.nColorSpace = nColorSpace;
        // Stored before the calls that can still fail, so that the destructor releases the image
        // if Start stops there. The reference is taken only after the push, which may move the
        // elements.
        aryModels.push_back(m);
        CModel& added = aryModels.back();
        added.Forget();
        if (!Check(added.pImage->SetSize(m.nWidth, m.nHeight), added, "SetSize") ||
            !Check(added.pImage->SetColorSpace(nColorSpace), added, "SetColorSpace"))
            return false;
        if (fHistograms) {
            if (!Take(pManager->CreateHistogram(&added.pHist), "CreateHistogram") ||
                !Take(TavroDataConnect(added.pImage, added.pHist), "TavroDataConnect"))
                return false;
        }
    }
    return true;
}

bool CDifferentialRun::CState::WriteRect(CModel& m, const TavroRect& r) {
    const int32_t nWidth = r.right - r.left;
    // Up to five spare bytes a row make the stride differ from the pixels' own width, so that a
    // mix-up of the two shows. Ten pixels of 3 bytes get a stride of 30 to 35.
    const int32_t nRowBytes = nWidth * m.nBpp + Below(6);
    std::vector<uint8_t> src(static_cast<std::size_t>(nRowBytes) * (r.bottom - r.top));
    for (uint8_t& b : src)
        b = Byte();
    if (!Check(m.pImage->SetData(src.data(), nRowBytes, r), m, "SetData " + RectText(r)))
        return false;
    if (bFaulted) {
        // It stopped at the fault: which of its pixels it wrote is unknown.
        m.ForgetRect(r);
        return true;
    }
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x) {
            const uint8_t* pFrom =
                src.data() + static_cast<std::size_t>(y - r.top) * nRowBytes + (x - r.left) * m.nBpp;
            for (int32_t k = 0; k < m.nBpp; ++k)
                m.PixelBytes(x, y)[k] = m.Keep(k, pFrom[k]);
            m.aryKnown[m.Index(x, y)] = 1;
        }
    return true;
}

bool CDifferentialRun::CState::ReadRect(CModel& m) {
    const TavroRect r = SomeRect(m);
    const int32_t nWidth = r.right - r.left;
    const int32_t nRowBytes = nWidth * m.nBpp + Below(6);
    std::vector<uint8_t> dst(static_cast<std::size_t>(nRowBytes) * (r.bottom - r.top), kUntouched);
    if (!Check(m.pImage->GetImageData(dst.data(), nRowBytes, r), m, "GetImageData " + RectText(r)))
        return false;
    // A failed read may leave dst partly filled, so nothing is compared. The model keeps its known
    // pixels, because a read must not change them, and later reads go on checking them.
    if (bFaulted)
        return true;
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const uint8_t* pRow = dst.data() + static_cast<std::size_t>(y - r.top) * nRowBytes;
        // The bytes between the last pixel and the stride belong to the caller. With ten
        // three-byte pixels and a stride of 33, bytes 30 to 32 must still hold kUntouched.
        for (int32_t k = nWidth * m.nBpp; k < nRowBytes; ++k)
            if (pRow[k] != kUntouched)
                return Fail("GetImageData " + RectText(r) + " wrote past row " + std::to_string(y));
        for (int32_t x = r.left; x < r.right; ++x) {
            if (!m.aryKnown[m.Index(x, y)])
                continue;
            if (std::memcmp(pRow + (x - r.left) * m.nBpp, m.PixelBytes(x, y), static_cast<std::size_t>(m.nBpp)))
                return Fail("GetImageData " + RectText(r) + " of type " + Hex(m.nColorSpace) + ": pixel (" +
                            std::to_string(x) + "," + std::to_string(y) + ") differs from the model");
        }
    }
    return true;
}

bool CDifferentialRun::CState::WritePixel(CModel& m) {
    const int32_t x = Below(m.nWidth);
    const int32_t y = Below(m.nHeight);
    TavroPixel pixel;
    pixel.nColorSpace = m.nColorSpace;
    // The bytes past nBpp get random values as well, but the model takes only the first nBpp, so
    // an image that let the others into its pixels would disagree with it.
    for (uint8_t& b : pixel.aData)
        b = Byte();
    if (!Check(m.pImage->SetPixel(pixel, x, y), m, "SetPixel"))
        return false;
    // A pixel write tells no destination: the histogram forgets its counts.
    if (m.pHist)
        m.pHist->ResetCache();
    // The histogram was reset before this test on purpose: the pixel may have changed even though
    // the call failed. Only this one pixel becomes unknown.
    if (bFaulted) {
        m.aryKnown[m.Index(x, y)] = 0;
        return true;
    }
    for (int32_t k = 0; k < m.nBpp; ++k)
        m.PixelBytes(x, y)[k] = m.Keep(k, pixel.aData[k]);
    m.aryKnown[m.Index(x, y)] = 1;
    return true;
}

bool CDifferentialRun::CState::ReadPixel(CModel& m) {
    const int32_t x = Below(m.nWidth);
    const int32_t y = Below(m.nHeight);
    TavroPixel pixel;
    // The fill lets the loop at the end tell which data bytes GetPixel wrote.
    std::memset(&pixel, 0xEE, sizeof(pixel));
    if (!Check(m.pImage->GetPixel(&pixel, x, y), m, "GetPixel"))
        return false;
    if (bFaulted)
        return true;
    const std::string strWhere = "GetPixel (" + std::to_string(x) + "," + std::to_string(y) + ") of type " +
                                 Hex(m.nColorSpace);
    // Checked even when the pixel's value is unknown, because the type is known regardless.
    if (pixel.nColorSpace != m.nColorSpace)
        return Fail(strWhere + " gave type " + Hex(pixel.nColorSpace));
    if (m.aryKnown[m.Index(x, y)] &&
        std::memcmp(pixel.aData, m.PixelBytes(x, y), static_cast<std::size_t>(m.nBpp)) != 0)
        return Fail(strWhere + " differs from the model");
    // The data bytes past the pixel stay as they were, but for the top byte
    // of the word that a three-byte pixel is read as.
    for (int32_t k = m.nBpp; k < 8; ++k) {
        // For the 8x3_0206 type byte 3 must be 0 and bytes 4 to 7 must still be 0xEE; a one-byte
        // type must leave bytes 1 to 7 at 0xEE.
        const uint8_t nWant = k == 3 && m.nColorSpace == kTavColorType_8x3_0206 ? 0 : 0xEE;
        if (pixel.aData[k] != nWant)
            return Fail(strWhere + " wrote data byte " + std::to_string(k));
    }
    return true;
}

// An empty rectangle, however it is empty, changes nothing and asks for no
// buffer.
bool CDifferentialRun::CState::WriteEmpty(CModel& m) {
    // SomeRect never gives an empty span, so the swap makes left greater than right, as when 10 to
    // 14 becomes 14 to 10. The other branch puts bottom 0 to 2 rows above top, which is negative
    // when top is 0.
    TavroRect r = SomeRect(m);
    if (Chance(50))
        std::swap(r.left, r.right);
    else
        r.bottom = r.top - Below(3);
    // The null buffer and zero stride show that neither is looked at, and the model is left as it
    // was.
    return Check(m.pImage->SetData(nullptr, 0, r), m, "SetData of the empty " + RectText(r)) &&
           Check(m.pImage->GetImageData(nullptr, 0, r), m, "GetImageData of the empty " + RectText(r));
}

bool CDifferentialRun::CState::Resize(CModel& m) {
    m.nWidth = 1 + Below(kMaxSide);
    m.nHeight = 1 + Below(kMaxSide);
    // The model takes the new size before the call. If the call meets a fault, Resync replaces
    // this guess with what the image reports.
    m.Forget();
    if (!Check(m.pImage->SetSize(m.nWidth, m.nHeight), m, "SetSize"))
        return false;
    return !bFaulted || Resync(m);
}

bool CDifferentialRun::CState::Recolour(CModel& m) {
    // The draw may give the type that the image already has. Its pixels are forgotten all the
    // same, which gives up some checks but cannot cause a false report.
    m.nColorSpace = kColorTypes[Below(static_cast<int32_t>(std::size(kColorTypes)))];
    m.Forget();
    if (!Check(m.pImage->SetColorSpace(m.nColorSpace), m, "SetColorSpace"))
        return false;
    return !bFaulted || Resync(m);
}

// A setter that met a fault keeps its change or not: the model takes the
// geometry the image reports and knows none of its pixels.
bool CDifferentialRun::CState::Resync(CModel& m) {
    if (!Check(m.pImage->GetSize(&m.nWidth, &m.nHeight), m, "GetSize") ||
        !Check(m.pImage->GetColorSpace(&m.nColorSpace), m, "GetColorSpace"))
        return false;
    // Must follow both getters, because Forget sizes the buffers from the geometry they return.
    m.Forget();
    return true;
}

// One idle call, or now and then as many as it takes to finish the work.
bool CDifferentialRun::CState::Idle() {
    // The large count only bounds the loop in case bMore stays set.
    const int32_t nCalls = Chance(20) ? 100000 : 1;
    bool bMore = true;
    for (int32_t i = 0; i < nCalls && bMore; ++i) {
        if (!Take(pManager->Idle(&bMore), "Idle"))
            return false;
        // The rest of the work is left to a later step. The model is not touched, since idle work
        // must not change a pixel, whether it met a fault or not.
        if (bFaulted)
            break;
    }
    return true;
}

// The allocator purges some unlocked blocks it may purge; their tiles'
// pixels are gone.
bool CDifferentialRun::CState::Purge() {
    int32_t nCount = 0;
    // This call and GetTileStack do not go through Take, so an error from either ends the run even
    // while page-file faults are being injected.
    if (ITavroError* pError = pManager->GetTileStackCount(&nCount)) {
        pError->Release();
        return Fail("GetTileStackCount failed");
    }
    // The spare entry keeps data() pointing at storage when the stack holds no tile. pop_back
    // removes it again, so the loop sees exactly nCount entries.
    std::vector<ITavroTile*> aryTiles(static_cast<std::size_t>(nCount) + 1);
    if (ITavroError* pError = pManager->GetTileStack(aryTiles.data(), nCount)) {
        pError->Release();
        return Fail("GetTileStack failed");
    }
    aryTiles.pop_back();
    for (ITavroTile* pTile : aryTiles) {
        void* hMem = CTavroStoreTestAccess::Block(static_cast<CTavroTile*>(pTile));
        // A tile without a block takes no random draw, and a block that CTestHeap declines to
        // purge leaves the model alone. Pixels are forgotten only after a purge that took place.
        if (!hMem || !Chance(30) || !CTestHeap::Purge(hMem))
            continue;
        TavroRect r(0, 0, 0, 0);
        pTile->GetRect(&r);
        for (CModel& m : aryModels)
            if (m.pImage == pTile->GetImage())
                m.ForgetRect(r);
    }
    return true;
}

bool CDifferentialRun::CState::ToggleDiscardMode(CModel& m) {
    return Check(m.pImage->SetDiscardMode(m.pImage->GetDiscardMode() == 0 ? 1 : 0), m, "SetDiscardMode");
}

// Reads the whole image and compares every known pixel.
bool CDifferentialRun::CState::CheckWhole(CModel& m, const std::string& strAfter) {
    // The stride comes from the image here, whereas ReadRect chooses its own, so the two reads
    // exercise different row layouts.
    int32_t nRowBytes = 0;
    std::vector<uint8_t> dst(static_cast<std::size_t>(m.pImage->GetImageDataSize(m.nWidth, m.nHeight, &nRowBytes)));
    if (!Check(m.pImage->GetImageData(dst.data(), nRowBytes, TavroRect(0, 0, m.nWidth, m.nHeight)), m,
               "GetImageData after " + strAfter))
        return false;
    if (bFaulted)
        return true;
    for (int32_t y = 0; y < m.nHeight; ++y)
        for (int32_t x = 0; x < m.nWidth; ++x)
            if (m.aryKnown[m.Index(x, y)] &&
                std::memcmp(dst.data() + static_cast<std::size_t>(y) * nRowBytes + static_cast<std::size_t>(x) * m.nBpp,
                            m.PixelBytes(x, y), static_cast<std::size_t>(m.nBpp)) != 0)
                return Fail(strAfter + ": pixel (" + std::to_string(x) + "," + std::to_string(y) + ") of type " +
                            Hex(m.nColorSpace) + " differs from the model");
    return true;
}

// Steps until the run finishes or nSteps steps were made; every step before
// the last of a run reports done below a positive total.
bool CDifferentialRun::CState::StepRun(ITavroFilterChain* pChain, int32_t nID, int32_t nSteps, bool* pfFinished) {
    *pfFinished = false;
    for (int32_t i = 0; i < nSteps; ++i) {
        int32_t nDone = -1, nTotal = -1;
        if (!Take(pChain->StepProcess(nID, &nDone, &nTotal), "StepProcess"))
            return false;
        if (bFaulted)
            return true; // ended by the fault: not finished
        // Tested before the range check, which would otherwise reject a finished run: 8 of 8 ends
        // the loop, 3 of 8 goes on, and 9 of 8 is a failure.
        if (nDone == nTotal) {
            *pfFinished = true;
            return true;
        }
        if (nTotal <= 0 || nDone < 0 || nDone >= nTotal)
            return Fail("StepProcess reported " + std::to_string(nDone) + " of " + std::to_string(nTotal));
    }
    // The steps are used up with *pfFinished still false, and the caller ends the run part way.
    return true;
}

// A chain of up to three XOR filters, each enabled or not, and a disabled
// pass-through that a run must skip, renders one image into another.
bool CDifferentialRun::CState::RunChain() {
    const int32_t nImages = static_cast<int32_t>(aryModels.size());
    const int32_t nFrom = Below(nImages);
    // Chooses an image other than the source. With five images and nFrom 3, the offsets 1 to 4
    // give 4, 0, 1 and 2.
    const int32_t nTo = (nFrom + 1 + Below(nImages - 1)) % nImages;
    CModel& src = aryModels[static_cast<std::size_t>(nFrom)];
    CModel& dst = aryModels[static_cast<std::size_t>(nTo)];
    ITavroFilterChain* pChain = nullptr;
    if (ITavroError* pError = pManager->CreateFilterChain(&pChain)) {
        pError->Release();
        return Fail("no chain");
    }
    // Owns the filters while the chain uses them. The chain is released before each return from
    // here on, so it is let go while they still exist.
    std::vector<std::unique_ptr<CPassThroughFilter>> aryFilters;
    uint8_t nKey = 0;
    const int32_t nFilters = Below(4);
    bool fOk = true;
    for (int32_t i = 0; i < nFilters && fOk; ++i) {
        auto pFilter = std::make_unique<CStepFilter>(Byte(), 1 + Below(40));
        const bool fEnabled = Chance(70);
        // Successive XOR filters act as one whose key is the XOR of theirs: 0x0F and 0xF0 together
        // give 0xFF, and equal keys cancel out. A disabled filter must not count.
        if (fEnabled)
            nKey ^= pFilter->Key();
        fOk = !pFilter->SetEnabled(fEnabled, false) && !pChain->InsertFilter(pFilter.get(), -1);
        aryFilters.push_back(std::move(pFilter));
    }
    // The insert position is drawn from 0 to nFilters, so the disabled filter can stand before,
    // between or behind the others.
    if (fOk && Chance(30)) {
        aryFilters.push_back(std::make_unique<CPassThroughFilter>());
        fOk = !aryFilters.back()->SetEnabled(false, false) &&
              !pChain->InsertFilter(aryFilters.back().get(), Below(nFilters + 1));
    }
    ITavroDataSource* pSource = src.pImage;
    int32_t nID = 0;
    fOk = fOk && !pChain->StartProcess(&nID, &pSource, 1, dst.pImage);
    if (!fOk) {
        pChain->Release();
        return Fail("a chain could not be built or started");
    }
    // About a quarter of the runs get only 1 to 6 steps, so that EndProcess also meets runs that
    // are not finished. INT32_MAX stands for no limit.
    const bool fHalfWay = Chance(25);
    bool fFinished = false;
    fOk = StepRun(pChain, nID, fHalfWay ? 1 + Below(6) : INT32_MAX, &fFinished);
    // Called even when StepRun failed, so that the run is closed before the chain is released. An
    // error that an injected fault explains also takes back fFinished, so that the destination is
    // forgotten below instead of compared.
    if (ITavroError* pError = pChain->EndProcess(nID)) {
        if (fFileFaults && HasErrnoRecord(pError)) {
            ++nFaultsSurfaced;
            fFinished = false;
            pError->Release();
        } else {
            pError->Release();
            fOk = fOk && Fail("EndProcess failed");
        }
    }
    pChain->Release();
    if (!fOk)
        return false;
    if (!fFinished) {
        // Whatever the run had written, the destination's pixels are unknown;
        // its geometry is what it now reports.
        if (!Check(dst.pImage->GetSize(&dst.nWidth, &dst.nHeight), dst, "GetSize") ||
            !Check(dst.pImage->GetColorSpace(&dst.nColorSpace), dst, "GetColorSpace"))
            return false;
        dst.Forget();
        return true;
    }
    dst.nWidth = src.nWidth;
    dst.nHeight = src.nHeight;
    dst.nColorSpace = src.nColorSpace;
    dst.Forget();
    // Copied after Forget, which clears the flags. A pixel unknown in the source is just as
    // unknown in the result.
    dst.aryKnown = src.aryKnown;
    // The remainder is the byte's place within its pixel, which Keep needs to choose the mask.
    // With a 1-bit type, a source byte 1 and the key 0x35 give 0x34, which is kept as 0.
    for (std::size_t i = 0; i < dst.aryBytes.size(); ++i)
        dst.aryBytes[i] = dst.Keep(static_cast<int32_t>(i % static_cast<std::size_t>(dst.nBpp)),
                                   static_cast<uint8_t>(src.aryBytes[i] ^ nKey));
    return CheckWhole(dst, "a run of " + std::to_string(nFilters) + " filters");
}

// Counts of a random area and component, against the model's wherever it
// knows every pixel of the area.
bool CDifferentialRun::CState::Histogram(CModel& m) {
    const TavroRect r = SomeRect(m);
    const int32_t nComponent = Below(5);
    int32_t aryCounts[256];
    // A count that GetHistogram left unwritten stays at -7, which no count of the model can equal.
    std::fill(std::begin(aryCounts), std::end(aryCounts), -7);
    if (!Check(m.pHist->GetHistogram(r, nComponent, aryCounts), m, "GetHistogram " + RectText(r)))
        return false;
    if (bFaulted)
        return true;
    int32_t aryWant[256] = {};
    for (int32_t y = r.top; y < std::min(r.bottom, m.nHeight); ++y)
        for (int32_t x = r.left; x < std::min(r.right, m.nWidth); ++x) {
            // One unknown pixel makes the expected counts uncertain, so the area is given up
            // without a comparison and is not added to nHistogramsChecked.
            if (!m.aryKnown[m.Index(x, y)])
                return true;
            const int32_t nValue = HistogramValue(m.nColorSpace, nComponent, m.PixelBytes(x, y));
            // A negative value means that the pixel adds no count for this component; it must not
            // be used as an index.
            if (nValue >= 0)
                ++aryWant[nValue];
        }
    ++nHistogramsChecked;
    for (int32_t v = 0; v < 256; ++v)
        if (aryCounts[v] != aryWant[v])
            return Fail("GetHistogram " + RectText(r) + " of component " + std::to_string(nComponent) +
                        " of type " + Hex(m.nColorSpace) + ": value " + std::to_string(v) + " counted " +
                        std::to_string(aryCounts[v]) + " times, the model " + std::to_string(aryWant[v]));
    return true;
}

// One of the next few page-file calls of a kind fails or comes up short.
void CDifferentialRun::CState::ArmFault() {
    // Pwrite is listed twice, so it is chosen half of the time.
    static const eFileCall kCalls[] = {eFileCall::Pwrite, eFileCall::Pwrite, eFileCall::Pread, eFileCall::Ftruncate};
    static const int kErrnos[] = {EIO, ENOSPC, EINTR};
    const eFileCall eCall = kCalls[Below(static_cast<int32_t>(std::size(kCalls)))];
    // Counted from the calls made so far: after ten calls of the kind, the 11th, 12th or 13th is
    // hit.
    const int nNth = pFileCalls->Count(eCall) + 1 + Below(3);
    // Ftruncate moves no bytes, so it can only fail, not come up short. A short length is 0 at
    // least half of the time and at most 1023, below a whole tile.
    if (eCall != eFileCall::Ftruncate && Chance(25))
        pFileCalls->Short(eCall, nNth, static_cast<size_t>(Below(2) * Below(kTileBytes)));
    else
        pFileCalls->Fail(eCall, nNth, kErrnos[Below(static_cast<int32_t>(std::size(kErrnos)))]);
    // The number of faults armed can exceed the number surfaced, for instance when the run ends
    // before the chosen call is made.
    ++nFaultsArmed;
}

bool CDifferentialRun::CState::Step() {
    ++nStep;
    // Arming does not use up the step: the operation chosen below may already meet the fault. Each
    // option is tested before its Chance, so an option that is off takes no draw and leaves the
    // sequence of the seed alone.
    if (fFileFaults && Chance(4))
        ArmFault();
    if (fChains && Chance(3))
        return RunChain();
    // With both kinds of housekeeping on, each gets 4 percent instead of 8, which keeps their
    // share of the steps about the same.
    if (Idling() && Chance(eMode == eHousekeeping::IdleAndPurge ? 4 : 8))
        return Idle();
    if (Purging() && Chance(eMode == eHousekeeping::IdleAndPurge ? 4 : 8))
        return Purge();
    CModel& m = aryModels[static_cast<std::size_t>(Below(static_cast<int32_t>(aryModels.size())))];
    if (fHistograms && Chance(6))
        return Histogram(m);
    // The limits are cumulative: 30 in 100 are rectangle writes, 20 pixel writes, 25 rectangle
    // reads, 17 pixel reads and 2 empty rectangles. The last six are three resizes and three
    // recolours, but 94 toggles the discard mode instead of resizing while purging.
    const int32_t nOp = Below(100);
    if (nOp < 30)
        return WriteRect(m, SomeRect(m));
    if (nOp < 50)
        return WritePixel(m);
    if (nOp < 75)
        return ReadRect(m);
    if (nOp < 92)
        return ReadPixel(m);
    if (nOp < 94)
        return WriteEmpty(m);
    if (Purging() && nOp == 94)
        return ToggleDiscardMode(m);
    // A new layout leaves the pixels unknown; often the whole image is
    // written again at once, so that reads have something to check.
    const bool fDone = nOp < 97 ? Resize(m) : Recolour(m);
    // m holds the image's real size here even after a fault, because Resync has read it back, so
    // the full rectangle fits. After a failed setter nothing more is drawn or written.
    return fDone && (Chance(50) ? true : WriteRect(m, TavroRect(0, 0, m.nWidth, m.nHeight)));
}

// The argument passed on must be unsigned: a bool would choose this same constructor again,
// without end.
CDifferentialRun::CDifferentialRun(uint32_t nSeed, eHousekeeping eMode, bool fChains)
    : CDifferentialRun(nSeed, eMode, fChains ? unsigned{kDifferential_Chains} : 0u) {}

CDifferentialRun::CDifferentialRun(uint32_t nSeed, eHousekeeping eMode, unsigned nMix)
    : m_pState(std::make_unique<CState>(nSeed, eMode, nMix)) {
    // The result needs no test, because a failure is kept in strFailure and Run returns it without
    // making a step.
    m_pState->Start();
}

// Histograms go before the images they are linked to, and images before their manager. m_pState is
// destroyed only after this body, so the temporary folder and the replaced file calls still exist
// while the manager is released.
CDifferentialRun::~CDifferentialRun() {
    for (CModel& m : m_pState->aryModels)
        if (m.pHist)
            m.pHist->Release();
    for (CModel& m : m_pState->aryModels)
        m.pImage->Release();
    if (m_pState->pManager)
        m_pState->pManager->Release();
}

std::string CDifferentialRun::Summary() const {
    std::ostringstream out;
    out << m_pState->nStep << " steps, " << m_pState->nHistogramsChecked << " histograms checked, "
        << m_pState->nFaultsArmed << " page-file faults armed, " << m_pState->nFaultsSurfaced
        << " surfaced as errors";
    return out.str();
}

// The result of Step is not needed, since strFailure ends the loop. A further call goes on from
// the same state and step number, or returns the first failure again; an empty string means
// agreement.
std::string CDifferentialRun::Run(int64_t nSteps) {
    for (int64_t i = 0; i < nSteps && m_pState->strFailure.empty(); ++i)
        m_pState->Step();
    return m_pState->strFailure;
}

} // namespace TavroTest
