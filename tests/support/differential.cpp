#include "support/differential.h"

#include <tavro.h>

#include "support/tempdir.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <vector>

namespace TavroTest {

namespace {

constexpr int32_t kTileBytes = 1024;
constexpr int32_t kBudgetTiles = 4;
constexpr int32_t kMaxSide = 160;
constexpr uint8_t kUntouched = 0xCD;

const int32_t kColorTypes[] = {
    kTavColorType_1x1_0001,  kTavColorType_1x1_0100,  kTavColorType_2x1_0100,  kTavColorType_4x1_0100,
    kTavColorType_8x1_0001,  kTavColorType_8x1_0100,  kTavColorType_8x3_0201,  kTavColorType_8x3_0203,
    kTavColorType_8x3_0204,  kTavColorType_8x3_0206,  kTavColorType_8x4_0202,  kTavColorType_16x1_0001,
    kTavColorType_16x1_0401, kTavColorType_16x1_0402, kTavColorType_16x1_0403, kTavColorType_16x3_0201,
    kTavColorType_16x3_0203, kTavColorType_16x3_0204, kTavColorType_16x3_0205,
};
const int32_t kFirstTypes[] = {kTavColorType_1x1_0001, kTavColorType_2x1_0100, kTavColorType_4x1_0100,
                               kTavColorType_8x3_0206, kTavColorType_16x3_0205};

// One image and what it must hold: pixels in host layout (packed pixels one
// byte each), and whether each pixel is known.
struct CModel {
    ITavroImage* pImage = nullptr;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nColorSpace = kTavColorType_None;
    int32_t nBpp = 0;     // host bytes a pixel
    uint8_t nMask = 0xFF; // the bits of a host byte that a pixel keeps
    std::vector<uint8_t> aryBytes;
    std::vector<uint8_t> aryKnown;

    std::size_t Index(int32_t x, int32_t y) const { return static_cast<std::size_t>(y) * nWidth + x; }
    uint8_t* PixelBytes(int32_t x, int32_t y) { return aryBytes.data() + Index(x, y) * nBpp; }
    uint8_t Keep(int32_t k, uint8_t nByte) const { return k == 0 ? static_cast<uint8_t>(nByte & nMask) : nByte; }

    // Every pixel unknown; the geometry as the image now has it.
    void Forget() {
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

} // namespace

struct CDifferentialRun::CState {
    uint32_t nSeed;
    std::mt19937 rng;
    int64_t nStep = 0;
    CTempDir dir;
    ITavroManager* pManager = nullptr;
    std::vector<CModel> aryModels;
    std::string strFailure;

    explicit CState(uint32_t seed) : nSeed(seed), rng(seed) {}

    int32_t Below(int32_t n) { return static_cast<int32_t>(rng() % static_cast<uint32_t>(n)); }
    bool Chance(int32_t nPercent) { return Below(100) < nPercent; }
    uint8_t Byte() { return static_cast<uint8_t>(rng()); }

    bool Fail(const std::string& strWhat) {
        if (strFailure.empty()) {
            std::ostringstream out;
            out << "seed " << nSeed << ", step " << nStep << ": " << strWhat;
            strFailure = out.str();
        }
        return false;
    }
    bool Check(ITavroError* pError, const CModel& m, const std::string& strOp) {
        if (!pError)
            return true;
        const int32_t nRoot = pError->GetRootCode();
        pError->Release();
        return Fail(strOp + " on an image of type " + Hex(m.nColorSpace) + " failed with root code " +
                    std::to_string(nRoot));
    }

    bool Start();
    bool Step();

    // A span [nFrom, nTo) inside [0, nSize): often short, sometimes any.
    void Span(int32_t nSize, int32_t& nFrom, int32_t& nTo) {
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
};

bool CDifferentialRun::CState::Start() {
    const TavroFile path(dir.File("page.tmp").c_str());
    if (ITavroError* pError =
            ITavroManager::_CreateTavroManager(ITavroManager::GetTavroVersion(), &pManager, path, 1, kTileBytes, 0)) {
        pError->Release();
        return Fail("no manager");
    }
    // Withhold all but a few blocks of the budget.
    if (ITavroError* pError = pManager->SetAdjustment(pManager->MaxAdjustment() - kBudgetTiles)) {
        pError->Release();
        return Fail("no adjustment");
    }
    for (int32_t nColorSpace : kFirstTypes) {
        CModel m;
        if (ITavroError* pError = pManager->CreateImage(&m.pImage, 0)) {
            pError->Release();
            return Fail("no image");
        }
        m.nWidth = 40 + Below(kMaxSide - 40);
        m.nHeight = 40 + Below(kMaxSide - 40);
        m.nColorSpace = nColorSpace;
        aryModels.push_back(m);
        CModel& added = aryModels.back();
        added.Forget();
        if (!Check(added.pImage->SetSize(m.nWidth, m.nHeight), added, "SetSize") ||
            !Check(added.pImage->SetColorSpace(nColorSpace), added, "SetColorSpace"))
            return false;
    }
    return true;
}

bool CDifferentialRun::CState::WriteRect(CModel& m, const TavroRect& r) {
    const int32_t nWidth = r.right - r.left;
    const int32_t nRowBytes = nWidth * m.nBpp + Below(6);
    std::vector<uint8_t> src(static_cast<std::size_t>(nRowBytes) * (r.bottom - r.top));
    for (uint8_t& b : src)
        b = Byte();
    if (!Check(m.pImage->SetData(src.data(), nRowBytes, r), m, "SetData " + RectText(r)))
        return false;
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
    for (int32_t y = r.top; y < r.bottom; ++y) {
        const uint8_t* pRow = dst.data() + static_cast<std::size_t>(y - r.top) * nRowBytes;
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
    for (uint8_t& b : pixel.aData)
        b = Byte();
    if (!Check(m.pImage->SetPixel(pixel, x, y), m, "SetPixel"))
        return false;
    for (int32_t k = 0; k < m.nBpp; ++k)
        m.PixelBytes(x, y)[k] = m.Keep(k, pixel.aData[k]);
    m.aryKnown[m.Index(x, y)] = 1;
    return true;
}

bool CDifferentialRun::CState::ReadPixel(CModel& m) {
    const int32_t x = Below(m.nWidth);
    const int32_t y = Below(m.nHeight);
    TavroPixel pixel;
    std::memset(&pixel, 0xEE, sizeof(pixel));
    if (!Check(m.pImage->GetPixel(&pixel, x, y), m, "GetPixel"))
        return false;
    const std::string strWhere = "GetPixel (" + std::to_string(x) + "," + std::to_string(y) + ") of type " +
                                 Hex(m.nColorSpace);
    if (pixel.nColorSpace != m.nColorSpace)
        return Fail(strWhere + " gave type " + Hex(pixel.nColorSpace));
    if (m.aryKnown[m.Index(x, y)] &&
        std::memcmp(pixel.aData, m.PixelBytes(x, y), static_cast<std::size_t>(m.nBpp)) != 0)
        return Fail(strWhere + " differs from the model");
    // The data bytes past the pixel stay as they were, but for the top byte
    // of the word that a three-byte pixel is read as.
    for (int32_t k = m.nBpp; k < 8; ++k) {
        const uint8_t nWant = k == 3 && m.nColorSpace == kTavColorType_8x3_0206 ? 0 : 0xEE;
        if (pixel.aData[k] != nWant)
            return Fail(strWhere + " wrote data byte " + std::to_string(k));
    }
    return true;
}

// An empty rectangle, however it is empty, changes nothing and asks for no
// buffer.
bool CDifferentialRun::CState::WriteEmpty(CModel& m) {
    TavroRect r = SomeRect(m);
    if (Chance(50))
        std::swap(r.left, r.right);
    else
        r.bottom = r.top - Below(3);
    return Check(m.pImage->SetData(nullptr, 0, r), m, "SetData of the empty " + RectText(r)) &&
           Check(m.pImage->GetImageData(nullptr, 0, r), m, "GetImageData of the empty " + RectText(r));
}

bool CDifferentialRun::CState::Resize(CModel& m) {
    m.nWidth = 1 + Below(kMaxSide);
    m.nHeight = 1 + Below(kMaxSide);
    m.Forget();
    return Check(m.pImage->SetSize(m.nWidth, m.nHeight), m, "SetSize");
}

bool CDifferentialRun::CState::Recolour(CModel& m) {
    m.nColorSpace = kColorTypes[Below(static_cast<int32_t>(std::size(kColorTypes)))];
    m.Forget();
    return Check(m.pImage->SetColorSpace(m.nColorSpace), m, "SetColorSpace");
}

bool CDifferentialRun::CState::Step() {
    ++nStep;
    CModel& m = aryModels[static_cast<std::size_t>(Below(static_cast<int32_t>(aryModels.size())))];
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
    // A new layout leaves the pixels unknown; often the whole image is
    // written again at once, so that reads have something to check.
    const bool fDone = nOp < 97 ? Resize(m) : Recolour(m);
    return fDone && (Chance(50) ? true : WriteRect(m, TavroRect(0, 0, m.nWidth, m.nHeight)));
}

CDifferentialRun::CDifferentialRun(uint32_t nSeed) : m_pState(std::make_unique<CState>(nSeed)) {
    m_pState->Start();
}

CDifferentialRun::~CDifferentialRun() {
    for (CModel& m : m_pState->aryModels)
        m.pImage->Release();
    if (m_pState->pManager)
        m_pState->pManager->Release();
}

std::string CDifferentialRun::Run(int64_t nSteps) {
    for (int64_t i = 0; i < nSteps && m_pState->strFailure.empty(); ++i)
        m_pState->Step();
    return m_pState->strFailure;
}

} // namespace TavroTest
