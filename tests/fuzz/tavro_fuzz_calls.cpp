// A byte string drives a sequence of image, filter-chain and histogram calls
// on a small manager whose budget holds a few tiles, through the public
// header only. Every image has a flat model of its pixels; each read is
// checked against what the model knows. A call that a release build must
// refuse (outside the image, no colour type, a null buffer, a stride too
// small, an unknown mode or position) has to answer 1014 and leave the image
// as it was. Processing runs may still answer 1014 everywhere; when they
// work, the image they wrote is read again from scratch.
#include "fuzzsupport.h"
#include "support/tempdir.h"
#include "support/testfilters.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using TavroFuzz::CInput;
using TavroFuzz::RootCode;

// Plays the fuzzer's bytes as up to 200 operations on one manager and stops the run when an answer
// differs from the model's. Control goes from LLVMFuzzerTestOneInput to CRun::Step, which picks an
// operation; the operation draws its arguments from the shared CInput, works out the answer it
// expects, makes the call and compares. Successful writes go into the CImage model and reads are
// checked against it, directly or through a CChain whose filters may invert the bytes. Chains and
// the histogram refer to images by index, so these numbers have to follow the image list when an
// image is released.
constexpr int32_t kRefused = kTavResult_InvalidArgument;
constexpr int32_t kTileBytes = 1024;
constexpr int32_t kMaxSide = 96;
// Few images and chains make it likely that operations meet on the same objects and compete for
// the same small budget of tiles.
constexpr size_t kMaxImages = 3;
constexpr size_t kMaxChains = 2;

// Colour types and whether SetColorSpace takes them with 1 KiB tiles.
struct CType {
    int32_t nCode;
    bool fTaken;
};
// The order matters: Recognised looks at the first kRecognised entries and no further, so a new
// type with modelled pixels goes before the two byte-count types, and kRecognised grows with it.
// The entry of 2000 bytes a pixel is refused because one such pixel is larger than a tile of
// kTileBytes.
constexpr CType kTypes[] = {
    {kTavColorType_1x1_0001, true},  {kTavColorType_1x1_0100, true},  {kTavColorType_2x1_0100, true},
    {kTavColorType_4x1_0100, true},  {kTavColorType_8x1_0001, true},  {kTavColorType_8x1_0100, true},
    {kTavColorType_8x3_0201, true},  {kTavColorType_8x3_0203, true},  {kTavColorType_8x3_0204, true},
    {kTavColorType_8x3_0206, true},  {kTavColorType_8x4_0202, true},  {kTavColorType_16x1_0001, true},
    {kTavColorType_16x1_0401, true}, {kTavColorType_16x1_0402, true}, {kTavColorType_16x1_0403, true},
    {kTavColorType_16x3_0201, true}, {kTavColorType_16x3_0203, true}, {kTavColorType_16x3_0204, true},
    {kTavColorType_16x3_0205, true}, {kTavColorType_ByteCountFlag | 3, true},
    {kTavColorType_ByteCountFlag | 12, true}, {kTavColorType_None, false},
    {kTavColorType_ByteCountFlag, false}, {0x03020000, false}, {static_cast<int32_t>(0xFF020001), false},
    {kTavColorType_ByteCountFlag | 2000, false},
};
constexpr int32_t kRecognised = 19; // the first entries: pixels the library reads and writes

bool Recognised(int32_t nCode) {
    for (int32_t i = 0; i < kRecognised; ++i)
        if (kTypes[i].nCode == nCode)
            return true;
    return false;
}

// The model of one image. Copies share pImage without taking a reference; CRun releases it once,
// in ReleaseImage or in its destructor.
struct CImage {
    ITavroImage* pImage = nullptr;
    int32_t nMode = 0;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nColorSpace = kTavColorType_None;
    int32_t nBpp = 0;     // host bytes a pixel
    uint8_t nMask = 0xFF; // bits of byte 0 a pixel keeps
    // Rows are packed without a gap, nBpp bytes a pixel, also for pixels of less than 8 bits.
    std::vector<uint8_t> aryBytes;
    // One flag a pixel. While it is 0 the bytes in aryBytes mean nothing, and the next read that
    // is not inverted fills them in instead of being checked.
    std::vector<uint8_t> aryKnown;

    size_t Index(int32_t x, int32_t y) const { return static_cast<size_t>(y) * nWidth + x; }
    uint8_t* Pixel(int32_t x, int32_t y) { return aryBytes.data() + Index(x, y) * nBpp; }
    // Brings the model in line with the size and colour type after either changes, and drops what
    // it knew of the pixels. Bits round up to whole bytes: 4 bits give (4 + 7) / 8 = 1 byte with
    // mask 0x0F, 24 bits give 3 bytes with mask 0xFF. Set nWidth, nHeight and nColorSpace before
    // the call, as the arrays are sized from them.
    void Forget() {
        const int32_t nBits = ITavroDataSource::GetBitsPerPixel(nColorSpace);
        nBpp = (nBits + 7) / 8;
        nMask = nBits > 0 && nBits < 8 ? static_cast<uint8_t>((1 << nBits) - 1) : 0xFF;
        aryBytes.assign(static_cast<size_t>(nWidth) * nHeight * nBpp, 0);
        aryKnown.assign(static_cast<size_t>(nWidth) * nHeight, 0);
    }
    // What the library must answer: width, height, colour type, discard mode.
    std::vector<int32_t> Geometry() const {
        int32_t nW = -1, nH = -1, nCs = -1;
        TAVRO_FUZZ_CHECK(!pImage->GetSize(&nW, &nH) && !pImage->GetColorSpace(&nCs), "geometry");
        return {nW, nH, nCs, pImage->GetDiscardMode()};
    }
    // Called after refused calls too: the model still holds the old values then, so a refusal that
    // changed the image shows here.
    void ExpectGeometry() const {
        TAVRO_FUZZ_CHECK(Geometry() == (std::vector<int32_t>{nWidth, nHeight, nColorSpace, nMode}),
                         "the image's geometry against its model");
    }
    // Checks pixel (x, y) as read; a discardable image may have lost its
    // tile's pixels (all zero then). The model then knows the pixel.
    void Check(int32_t x, int32_t y, const uint8_t* pRead, uint8_t nInvert, const char* pszHow) {
        uint8_t* pModel = Pixel(x, y);
        bool fSame = true, fZero = true;
        for (int32_t k = 0; k < nBpp; ++k) {
            // The inversion is applied before the mask, so the unused high bits of a small pixel
            // stay 0. A 4-bit pixel with model 0x05 read through an inverting chain is expected as
            // (0x05 ^ 0xFF) & 0x0F = 0x0A.
            const uint8_t nWant = static_cast<uint8_t>((pModel[k] ^ nInvert) & (k == 0 ? nMask : 0xFF));
            fSame = fSame && pRead[k] == nWant;
            // A pixel lost with its tile is zero in the image, but a chain that inverts shows it
            // as ones, so the comparison is with nInvert under the mask and not with 0.
            fZero = fZero && pRead[k] == (nInvert & (k == 0 ? nMask : 0xFF));
        }
        // Nothing is known to compare with, so a plain read is taken as the truth and later reads
        // must repeat it. An inverted read teaches nothing and the pixel stays unknown.
        if (!aryKnown[Index(x, y)]) {
            if (nInvert == 0) {
                std::copy(pRead, pRead + nBpp, pModel);
                aryKnown[Index(x, y)] = 1;
            }
            return;
        }
        TAVRO_FUZZ_CHECK(fSame || (nMode != 0 && fZero),
                         std::string(pszHow) + " at " + std::to_string(x) + "," + std::to_string(y) + " of type " +
                             std::to_string(nColorSpace) + ": read " + std::to_string(pRead[0]) + ", model " +
                             std::to_string(pModel[0]));
        // The check above let a lost pixel through. The model now takes zero as its value, so the
        // old value is not accepted again unless something writes it.
        if (!fSame)
            std::fill(pModel, pModel + nBpp, 0);
    }
};

// The model of one chain. The chain is handed plain pointers to the filters, and aryFilters owns
// them, so a filter has to leave the chain, or the chain be released, before its entry is erased.
// aryInverts runs parallel to aryFilters: insert and erase in both at the same position.
struct CChain {
    ITavroFilterChain* pChain = nullptr;
    int32_t nSource = -1; // index into the images, -1 for none
    std::vector<std::unique_ptr<TavroTest::CPassThroughFilter>> aryFilters; // in chain order
    std::vector<bool> aryInverts;
    // Inverting twice gives the original bytes back, so only the parity counts: three inverting
    // filters give 0xFF, two give 0.
    uint8_t Invert() const {
        return std::count(aryInverts.begin(), aryInverts.end(), true) % 2 ? 0xFF : 0;
    }
};

class CRun {
public:
    // The checks negate the returned error pointer, since null means success. Below(4) gives 0 to
    // 3, so the adjustment stays 4 to 7 under its maximum; by the tile stack's arithmetic, with
    // its minimum of 2, that leaves a budget of 6 to 9 blocks at the start.
    explicit CRun(CInput& in) : m_In(in) {
        const TavroFile path(m_Dir.File("tiles.tmp").c_str());
        TAVRO_FUZZ_CHECK(!ITavroManager::_CreateTavroManager(ITavroManager::GetTavroVersion(), &m_pMgr, path, 1,
                                                             kTileBytes, 0),
                         "manager");
        // Withhold all but a few blocks of the budget, so tiles page.
        TAVRO_FUZZ_CHECK(!m_pMgr->SetAdjustment(m_pMgr->MaxAdjustment() - 4 - m_In.Below(4)), "adjustment");
    }
    // The histogram, chains and images go back before the manager that created them. ReleaseChain
    // erases the entry it releases, which is what ends the loop. The members are destroyed after
    // this body, so the directory with the page file is still there while the manager is released.
    ~CRun() {
        if (m_pHist)
            m_pHist->Release();
        while (!m_aryChains.empty())
            ReleaseChain(0);
        for (CImage& m : m_aryImages)
            m.pImage->Release();
        m_pMgr->Release();
    }
    CRun(const CRun&) = delete;
    CRun& operator=(const CRun&) = delete;

    void Step() {
        // Operations with two case labels come up twice as often. The values 17 to 19 have no
        // label and fall to ReadAll, which makes a check of a whole image a frequent step.
        const int32_t nOp = m_In.Below(20);
        // TAVRO_FUZZ_TRACE=1 lists the operations of an input that failed.
        static const bool fTrace = std::getenv("TAVRO_FUZZ_TRACE") != nullptr;
        if (fTrace)
            std::fprintf(stderr, "op %d\n", nOp);
        switch (nOp) {
        case 0:
            return CreateImage();
        case 1:
            return ReleaseImage();
        case 2:
            return SetColorSpace();
        case 3:
            return SetSize();
        case 4:
        case 5:
            return SetPixel();
        case 6:
            return GetPixel();
        case 7:
        case 8:
            return SetData();
        case 9:
        case 10:
            return GetData();
        case 11:
            return SetDiscardMode();
        case 12: {
            bool fMore = true;
            TAVRO_FUZZ_CHECK(RootCode(m_pMgr->Idle(&fMore)) == 0, "Idle");
            return;
        }
        case 13:
            return ChainEdit();
        case 14:
            return ChainRead();
        case 15:
            return Process();
        case 16:
            return Histogram();
        default:
            return ReadAll();
        }
    }

private:
    // Picks an image, creating one when the list is empty; null when that creation drew an unknown
    // mode. The pointer goes into m_aryImages and is good only until an image is added or erased,
    // so use it within one operation.
    CImage* SomeImage() {
        if (m_aryImages.empty()) {
            CreateImage();
            if (m_aryImages.empty())
                return nullptr;
        }
        return &m_aryImages[static_cast<size_t>(m_In.Below(static_cast<int32_t>(m_aryImages.size())))];
    }

    void CreateImage() {
        if (m_aryImages.size() >= kMaxImages)
            return;
        // Mostly one of the modes 0 to 2; when Below(8) gives 0, any int32, which usually lies
        // outside them and must be refused.
        const int32_t nMode = m_In.Below(8) == 0 ? m_In.Int32() : m_In.Below(3);
        // A pointer value that is not null, so the check below can tell that a refused CreateImage
        // really stored null.
        ITavroImage* pImage = reinterpret_cast<ITavroImage*>(uintptr_t{0x5A5A});
        const int32_t nCode = RootCode(m_pMgr->CreateImage(&pImage, nMode));
        if (nMode < 0 || nMode > 2) {
            TAVRO_FUZZ_CHECK(nCode == kRefused && pImage == nullptr, "CreateImage of an unknown mode");
            return;
        }
        TAVRO_FUZZ_CHECK(nCode == 0 && pImage, "CreateImage");
        CImage m;
        m.pImage = pImage;
        m.nMode = nMode;
        m.Forget();
        m_aryImages.push_back(m);
        m_aryImages.back().ExpectGeometry();
    }

    // Erasing moves the later images down by one, so the stored indices are corrected. With images
    // 0, 1 and 2 and image 1 released, a chain on 1 gets -1 (no source), a chain on 2 gets 1, and
    // a chain on 0 keeps 0. The histogram's index is treated alike.
    void ReleaseImage() {
        if (m_aryImages.empty())
            return;
        const int32_t i = m_In.Below(static_cast<int32_t>(m_aryImages.size()));
        m_aryImages[static_cast<size_t>(i)].pImage->Release();
        m_aryImages.erase(m_aryImages.begin() + i);
        // Its links went with it.
        for (CChain& c : m_aryChains)
            c.nSource = c.nSource == i ? -1 : c.nSource > i ? c.nSource - 1 : c.nSource;
        m_nHistSource = m_nHistSource == i ? -1 : m_nHistSource > i ? m_nHistSource - 1 : m_nHistSource;
    }

    void SetColorSpace() {
        CImage* pm = SomeImage();
        if (!pm)
            return;
        // For a raw code the test does not know whether the library takes it, so both outcomes
        // pass, but a refusal still has to be kRefused. For a table entry fTaken decides.
        const bool fRaw = m_In.Below(16) == 0;
        const CType type = fRaw ? CType{m_In.Int32(), false}
                                : kTypes[m_In.Below(static_cast<int32_t>(sizeof kTypes / sizeof kTypes[0]))];
        const int32_t nCode = RootCode(pm->pImage->SetColorSpace(type.nCode));
        if (nCode == 0) {
            TAVRO_FUZZ_CHECK(fRaw || type.fTaken, "SetColorSpace took a type it must refuse");
            pm->nColorSpace = type.nCode;
            pm->Forget();
        } else {
            TAVRO_FUZZ_CHECK(nCode == kRefused && (fRaw || !type.fTaken), "SetColorSpace " + std::to_string(nCode));
        }
        pm->ExpectGeometry();
    }

    void SetSize() {
        CImage* pm = SomeImage();
        if (!pm)
            return;
        const int32_t nWidth = m_In.Below(10) == 0 ? m_In.Int32() : m_In.Between(-1, kMaxSide);
        const int32_t nHeight = m_In.Below(10) == 0 ? m_In.Int32() : m_In.Between(-1, kMaxSide);
        // Sizes past the fuzzer's images that the library would take are
        // left alone: their tile arrays are large.
        if (nWidth > kMaxSide || nHeight > kMaxSide) {
            // A size with a negative side is still sent, however large the other side, because it
            // must be refused before anything is allocated: -1 by 2147483647 goes through to the
            // call, while 97 by 10 is skipped here.
            if (nWidth >= 0 && nHeight >= 0)
                return;
        }
        const int32_t nCode = RootCode(pm->pImage->SetSize(nWidth, nHeight));
        if (nWidth < 0 || nHeight < 0) {
            TAVRO_FUZZ_CHECK(nCode == kRefused, "SetSize of a negative size");
        } else {
            TAVRO_FUZZ_CHECK(nCode == 0, "SetSize");
            pm->nWidth = nWidth;
            pm->nHeight = nHeight;
            // The pixels are not expected to survive a change of size, not even to the same size;
            // the model starts again with nothing known.
            pm->Forget();
        }
        pm->ExpectGeometry();
    }

    bool Inside(const CImage& m, int32_t x, int32_t y) const {
        return x >= 0 && y >= 0 && x < m.nWidth && y < m.nHeight;
    }
    // Byte-count pixels wider than a TavroPixel cannot go through one.
    static bool PixelFits(int32_t nCode) {
        return (nCode & kTavColorType_ByteCountFlag) == 0 || (nCode & 0xFFFF) <= 8;
    }

    void SetPixel() {
        CImage* pm = SomeImage();
        if (!pm)
            return;
        const int32_t x = m_In.Near(pm->nWidth);
        const int32_t y = m_In.Near(pm->nHeight);
        TavroPixel pixel;
        pixel.nColorSpace = pm->nColorSpace;
        m_In.Bytes(pixel.aData, sizeof pixel.aData);
        const int32_t nCode = RootCode(pm->pImage->SetPixel(pixel, x, y));
        // Near reaches two past either edge, so coordinates just outside are common. An image
        // without a colour type refuses even a coordinate that is inside.
        const bool fValid = Inside(*pm, x, y) && pm->nColorSpace != kTavColorType_None && PixelFits(pm->nColorSpace);
        TAVRO_FUZZ_CHECK(nCode == (fValid ? 0 : kRefused), "SetPixel answered " + std::to_string(nCode));
        // For a byte-count type the call must succeed, but the model keeps the pixel's earlier
        // bytes, and a later GetData is checked against those.
        if (fValid && Recognised(pm->nColorSpace)) {
            uint8_t* p = pm->Pixel(x, y);
            for (int32_t k = 0; k < pm->nBpp; ++k)
                p[k] = static_cast<uint8_t>(pixel.aData[k] & (k == 0 ? pm->nMask : 0xFF));
            pm->aryKnown[pm->Index(x, y)] = 1;
        }
        // The host resets the cache after a pixel write: it is not announced.
        if (m_pHist)
            m_pHist->ResetCache();
    }

    void GetPixel() {
        CImage* pm = SomeImage();
        if (!pm)
            return;
        const int32_t x = m_In.Near(pm->nWidth);
        const int32_t y = m_In.Near(pm->nHeight);
        const bool fNull = m_In.Below(16) == 0;
        TavroPixel pixel;
        // The pattern makes a write visible: after a refusal nColorSpace must still read
        // 0xEEEEEEEE.
        std::memset(&pixel, 0xEE, sizeof pixel);
        const int32_t nCode = RootCode(pm->pImage->GetPixel(fNull ? nullptr : &pixel, x, y));
        const bool fValid =
            !fNull && Inside(*pm, x, y) && pm->nColorSpace != kTavColorType_None && PixelFits(pm->nColorSpace);
        TAVRO_FUZZ_CHECK(nCode == (fValid ? 0 : kRefused), "GetPixel answered " + std::to_string(nCode));
        if (!fValid) {
            TAVRO_FUZZ_CHECK(pixel.nColorSpace == static_cast<int32_t>(0xEEEEEEEE), "a refused GetPixel wrote");
            return;
        }
        TAVRO_FUZZ_CHECK(pixel.nColorSpace == pm->nColorSpace, "GetPixel's colour type");
        if (Recognised(pm->nColorSpace)) {
            // The fourth byte of a three-byte pixel in a word reads as 0.
            if (pm->nColorSpace == kTavColorType_8x3_0206)
                TAVRO_FUZZ_CHECK(pixel.aData[3] == 0, "the word's fourth byte");
            pm->Check(x, y, pixel.aData, 0, "GetPixel");
        }
    }

    // Usually a rectangle 0 to 24 pixels wide and high that starts near the image. When Below(6)
    // gives 0 the corners are drawn independently, so right may lie left of left. The sums are
    // made in 64 bits because Near can return INT32_MAX: adding 10 to that is cut back to
    // INT32_MAX, which leaves an empty rectangle instead of an overflow.
    TavroRect SomeRect(const CImage& m) {
        TavroRect r;
        r.left = m_In.Near(m.nWidth);
        r.top = m_In.Near(m.nHeight);
        if (m_In.Below(6) == 0) {
            r.right = m_In.Near(m.nWidth);
            r.bottom = m_In.Near(m.nHeight);
        } else {
            r.right = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, int64_t{r.left} + m_In.Between(0, 24)));
            r.bottom = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, int64_t{r.top} + m_In.Between(0, 24)));
        }
        return r;
    }

    // A stride for r: usually its rows' bytes and a little more, sometimes
    // too small or anything.
    int32_t SomeStride(const CImage& m, const TavroRect& r) {
        // An inverted rectangle counts as a row of 0 bytes. For 10 pixels of 3 bytes the row is
        // 30: a stride made too small is 27 to 29, the usual one 30 to 35.
        const int64_t nRow = std::max<int64_t>(int64_t{r.right} - r.left, 0) * m.nBpp;
        switch (m_In.Below(8)) {
        case 0:
            return m_In.Int32();
        case 1:
            return static_cast<int32_t>(std::clamp<int64_t>(nRow - m_In.Between(1, 3), INT32_MIN, INT32_MAX));
        default:
            return static_cast<int32_t>(std::min<int64_t>(nRow + m_In.Between(0, 5), INT32_MAX));
        }
    }

    // The answer a release build owes to a rectangle request; the rows'
    // bytes the request reaches in *pnBlock when it moves pixels, else 0.
    int32_t Expected(const CImage& m, const TavroRect& r, int32_t nStride, bool fNull, size_t* pnBlock) const {
        const int64_t nWidth = int64_t{r.right} - r.left;
        const int64_t nHeight = int64_t{r.bottom} - r.top;
        *pnBlock = 0;
        if (nWidth <= 0 || nHeight <= 0)
            return 0;
        if (fNull || r.left < 0 || r.top < 0 || r.right > m.nWidth || r.bottom > m.nHeight ||
            m.nColorSpace == kTavColorType_None || int64_t{nStride} < nWidth * m.nBpp)
            return kRefused;
        *pnBlock = static_cast<size_t>((nHeight - 1) * nStride + nWidth * m.nBpp);
        return 0;
    }

    void SetData() {
        CImage* pm = SomeImage();
        if (!pm)
            return;
        const TavroRect r = SomeRect(*pm);
        const int32_t nStride = SomeStride(*pm, r);
        const bool fNull = m_In.Below(16) == 0;
        size_t nBlock = 0;
        const int32_t nWant = Expected(*pm, r, nStride, fNull, &nBlock);
        // A huge stride is valid, so two rows could ask for gigabytes; requests over 4 MiB are
        // skipped without a call.
        if (nBlock > (size_t{1} << 22))
            return;
        // Exactly the bytes the request reaches, so a stray read stops the run.
        std::unique_ptr<uint8_t[]> pBlock(new uint8_t[nBlock]);
        const uint8_t nSeed = m_In.Byte();
        // The step of 37 alone would repeat after 256 bytes. The term i >> 5 shifts the pattern,
        // so byte 256 is nSeed + 8 and not nSeed, and bytes taken from the wrong row or tile are
        // likely to differ.
        for (size_t i = 0; i < nBlock; ++i)
            pBlock[i] = static_cast<uint8_t>(nSeed + i * 37 + (i >> 5));
        const bool fShort = m_In.Bool();
        const int32_t nCode = RootCode(fShort ? pm->pImage->SetData(fNull ? nullptr : pBlock.get(), nStride, r)
                                              : pm->pImage->SetData(fNull ? nullptr : pBlock.get(), nStride,
                                                                    m_In.Bool(), m_In.Double(), r));
        if (std::getenv("TAVRO_FUZZ_TRACE"))
            std::fprintf(stderr, "SetData (%d,%d)-(%d,%d) stride %d of %dx%d type 0x%x: %d\n", r.left, r.top, r.right,
                         r.bottom, nStride, pm->nWidth, pm->nHeight, pm->nColorSpace, nCode);
        TAVRO_FUZZ_CHECK(nCode == nWant, "SetData answered " + std::to_string(nCode));
        pm->ExpectGeometry();
        // A refused or empty write leaves the model alone, so later reads prove that the image
        // kept its old pixels.
        if (nCode != 0 || nBlock == 0)
            return;
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) {
                const uint8_t* pFrom = pBlock.get() + static_cast<size_t>(y - r.top) * nStride +
                                       static_cast<size_t>(x - r.left) * pm->nBpp;
                uint8_t* pTo = pm->Pixel(x, y);
                for (int32_t k = 0; k < pm->nBpp; ++k)
                    pTo[k] = static_cast<uint8_t>(pFrom[k] & (k == 0 ? pm->nMask : 0xFF));
                pm->aryKnown[pm->Index(x, y)] = 1;
            }
    }

    // Reads r of src (the image or a chain over it) and checks it against m.
    void ReadRect(ITavroDataSource& src, CImage& m, const TavroRect& r, int32_t nStride, bool fNull, bool fExact,
                  uint8_t nInvert, const char* pszHow) {
        size_t nBlock = 0;
        const int32_t nWant = Expected(m, r, nStride, fNull, &nBlock);
        if (nBlock > (size_t{1} << 22))
            return;
        std::unique_ptr<uint8_t[]> pBlock(new uint8_t[nBlock]);
        // A fill the call has to overwrite where pixels go and leave in the gaps between rows.
        std::memset(pBlock.get(), 0xCD, nBlock);
        const int32_t nCode = RootCode(src.GetData(fNull ? nullptr : pBlock.get(), nStride, r));
        if (fExact)
            TAVRO_FUZZ_CHECK(nCode == nWant, std::string(pszHow) + " answered " + std::to_string(nCode));
        if (nCode != 0 || nBlock == 0) {
            if (nWant != 0)
                for (size_t i = 0; i < nBlock; ++i)
                    TAVRO_FUZZ_CHECK(pBlock[i] == 0xCD, "a refused read wrote");
            return;
        }
        // The model predicts an inversion for recognised types only. For other types plain reads
        // are still compared byte by byte, while inverted ones are checked for their answer and
        // row gaps alone.
        const bool fPixels = Recognised(m.nColorSpace) || nInvert == 0;
        for (int32_t y = r.top; y < r.bottom; ++y) {
            const uint8_t* pRow = pBlock.get() + static_cast<size_t>(y - r.top) * nStride;
            for (int32_t x = r.left; x < r.right && fPixels; ++x)
                m.Check(x, y, pRow + static_cast<size_t>(x - r.left) * m.nBpp, nInvert, pszHow);
            // The gap between rows is the host's.
            if (y + 1 < r.bottom)
                for (int64_t k = (int64_t{r.right} - r.left) * m.nBpp; k < nStride; ++k)
                    TAVRO_FUZZ_CHECK(pRow[k] == 0xCD, "a byte between rows");
        }
    }

    void GetData() {
        CImage* pm = SomeImage();
        if (!pm)
            return;
        const TavroRect r = SomeRect(*pm);
        const int32_t nStride = SomeStride(*pm, r);
        ReadRect(*pm->pImage, *pm, r, nStride, m_In.Below(16) == 0, true, 0, "GetData");
    }

    void ReadAll() {
        CImage* pm = SomeImage();
        if (!pm)
            return;
        // The stride is exactly one row, so there is no gap between rows. An image with a zero
        // side must answer 0, and one with a size but no colour type must refuse.
        ReadRect(*pm->pImage, *pm, TavroRect(0, 0, pm->nWidth, pm->nHeight), pm->nWidth * pm->nBpp, false, true, 0,
                 "GetData of the whole image");
    }

    void SetDiscardMode() {
        CImage* pm = SomeImage();
        if (!pm)
            return;
        const int32_t nMode = m_In.Below(6) == 0 ? m_In.Int32() : m_In.Below(3);
        const int32_t nCode = RootCode(pm->pImage->SetDiscardMode(nMode));
        if (nMode >= 0 && nMode <= 2) {
            TAVRO_FUZZ_CHECK(nCode == 0, "SetDiscardMode");
            // Tiles it gave up while discardable read as zeros now; which
            // ones is not known.
            if (pm->nMode != 0 && nMode == 0)
                pm->Forget();
            pm->nMode = nMode;
        } else {
            TAVRO_FUZZ_CHECK(nCode == kRefused, "SetDiscardMode of an unknown mode");
        }
        pm->ExpectGeometry();
    }

    // The chain is released first, while the filters it points to are alive; the erase then
    // destroys them. References to this and later chains are invalid afterwards.
    void ReleaseChain(size_t i) {
        m_aryChains[i].pChain->Release();
        m_aryChains.erase(m_aryChains.begin() + static_cast<std::ptrdiff_t>(i));
    }

    void ChainEdit() {
        // The first edit creates a chain. While there is room for another, one is added when
        // Below(4) gives 0; otherwise an existing chain is edited.
        if (m_aryChains.empty() || (m_aryChains.size() < kMaxChains && m_In.Below(4) == 0)) {
            CChain c;
            TAVRO_FUZZ_CHECK(!m_pMgr->CreateFilterChain(&c.pChain) && c.pChain, "CreateFilterChain");
            m_aryChains.push_back(std::move(c));
            return;
        }
        const size_t i = static_cast<size_t>(m_In.Below(static_cast<int32_t>(m_aryChains.size())));
        CChain& c = m_aryChains[i];
        const int32_t nCount = static_cast<int32_t>(c.aryFilters.size());
        switch (m_In.Below(6)) {
        case 5: {
            // The chain as its own filter or source is a loop: refused.
            const bool fAsFilter = m_In.Bool();
            const int32_t nCode = fAsFilter ? RootCode(c.pChain->InsertFilter(c.pChain, -1))
                                            : RootCode(c.pChain->SetSource(c.pChain, nullptr));
            TAVRO_FUZZ_CHECK(nCode == kRefused, "a chain looped into itself answered " + std::to_string(nCode));
            TAVRO_FUZZ_CHECK(c.pChain->GetFilterCount() == nCount, "a refused loop changed the list");
            return;
        }
        case 0: {
            CImage* pm = SomeImage();
            if (!pm)
                return;
            TAVRO_FUZZ_CHECK(!c.pChain->SetSource(pm->pImage, nullptr), "SetSource");
            // The image is kept as its index, which ReleaseImage can correct; a pointer would go
            // stale when the vector moves its elements.
            c.nSource = static_cast<int32_t>(pm - m_aryImages.data());
            return;
        }
        case 1: {
            if (nCount >= 4)
                return;
            const bool fInvert = m_In.Bool();
            std::unique_ptr<TavroTest::CPassThroughFilter> pFilter(
                fInvert ? new TavroTest::CInvertFilter(0, 0, nCount + 1) : new TavroTest::CPassThroughFilter(nCount + 1));
            // -1 appends, and so does nCount; 0 to nCount - 1 insert before that filter. The model
            // turns -1 into the end position, so both lists keep the same order.
            const int32_t nBefore = m_In.Between(-1, nCount);
            TAVRO_FUZZ_CHECK(RootCode(c.pChain->InsertFilter(pFilter.get(), nBefore)) == 0, "InsertFilter");
            const size_t nAt = nBefore < 0 ? c.aryFilters.size() : static_cast<size_t>(nBefore);
            c.aryFilters.insert(c.aryFilters.begin() + static_cast<std::ptrdiff_t>(nAt), std::move(pFilter));
            c.aryInverts.insert(c.aryInverts.begin() + static_cast<std::ptrdiff_t>(nAt), fInvert);
            TAVRO_FUZZ_CHECK(c.pChain->GetFilterCount() == nCount + 1, "GetFilterCount");
            return;
        }
        case 2: {
            // Positions outside the list are refused.
            const int32_t nAt = m_In.Bool() ? m_In.Int32() : m_In.Between(-2, nCount + 1);
            ITavroFilter* pFilter = reinterpret_cast<ITavroFilter*>(uintptr_t{0x5A5A});
            const int32_t nCode = RootCode(c.pChain->RemoveFilter(nAt, &pFilter));
            // Unlike in InsertFilter, -1 has no special meaning here and is refused like other
            // positions outside 0 to nCount - 1.
            if (nAt < 0 || nAt >= nCount) {
                TAVRO_FUZZ_CHECK(nCode == kRefused, "RemoveFilter outside the list");
                TAVRO_FUZZ_CHECK(c.pChain->GetFilterCount() == nCount, "a refused RemoveFilter changed the list");
                return;
            }
            TAVRO_FUZZ_CHECK(nCode == 0 && pFilter == c.aryFilters[static_cast<size_t>(nAt)].get(), "RemoveFilter");
            // This destroys the filter, so it must come after RemoveFilter has taken it out of the
            // chain.
            c.aryFilters.erase(c.aryFilters.begin() + nAt);
            c.aryInverts.erase(c.aryInverts.begin() + nAt);
            return;
        }
        case 3: {
            const int32_t nAt = m_In.Between(-2, nCount + 1);
            ITavroFilter* pFound = c.pChain->GetFilter(nAt);
            TAVRO_FUZZ_CHECK(pFound == (nAt >= 0 && nAt < nCount ? c.aryFilters[static_cast<size_t>(nAt)].get() : nullptr),
                             "GetFilter");
            return;
        }
        default:
            return ReleaseChain(i);
        }
    }

    void ChainRead() {
        if (m_aryChains.empty())
            return;
        CChain& c = m_aryChains[static_cast<size_t>(m_In.Below(static_cast<int32_t>(m_aryChains.size())))];
        if (c.nSource < 0) {
            // No source: an error or nothing, never pixels.
            uint8_t aBuffer[64];
            // The answer is ignored, but RootCode still has to be called, as it releases the error
            // object.
            RootCode(c.pChain->GetData(aBuffer, 16, TavroRect(0, 0, 2, 2)));
            return;
        }
        CImage& m = m_aryImages[static_cast<size_t>(c.nSource)];
        const TavroRect r = SomeRect(m);
        const int32_t nStride = SomeStride(m, r);
        // The expected answer and pixels come from the source image's model; the chain adds
        // nothing but the parity of its inverting filters.
        ReadRect(*c.pChain, m, r, nStride, m_In.Below(16) == 0, true, c.Invert(), "GetData through a chain");
    }

    // The target image is drawn independently and may be the chain's own source. When StartProcess
    // fails the model is kept, so later reads check that the image was not touched.
    void Process() {
        if (m_aryChains.empty() || m_aryImages.empty())
            return;
        CChain& c = m_aryChains[static_cast<size_t>(m_In.Below(static_cast<int32_t>(m_aryChains.size())))];
        CImage& m = m_aryImages[static_cast<size_t>(m_In.Below(static_cast<int32_t>(m_aryImages.size())))];
        int32_t nID = 0;
        const int32_t nCode = RootCode(c.pChain->StartProcess(&nID, nullptr, 0, m.pImage));
        if (nCode != 0) {
            TAVRO_FUZZ_CHECK(nCode == kRefused || nCode == kTavResult_OutOfMemory || nCode > 1000,
                             "StartProcess answered " + std::to_string(nCode));
            return;
        }
        TAVRO_FUZZ_CHECK(nID != 0, "a run's number");
        const int32_t nSteps = m_In.Between(0, 64);
        for (int32_t i = 0; i < nSteps; ++i) {
            // Different start values, so that counters the call left unset are not mistaken for a
            // finished run.
            int32_t nDone = -1, nTotal = -2;
            if (RootCode(c.pChain->StepProcess(nID, &nDone, &nTotal)) != 0 || nDone == nTotal)
                break;
        }
        // A run stopped early, after an error or when its steps are used up, is ended as well. Its
        // number must then be unknown, so the second call is refused.
        RootCode(c.pChain->EndProcess(nID));
        TAVRO_FUZZ_CHECK(RootCode(c.pChain->EndProcess(nID)) == kRefused, "a run ended twice");
        // The run wrote the image.
        m.Forget();
    }

    // Moves on one stage a call: it creates the histogram, then links it to an image, then reads
    // counts. Once linked, it is linked anew when Below(8) gives 0, after the old link is undone,
    // so there is one source at a time.
    void Histogram() {
        if (!m_pHist) {
            TAVRO_FUZZ_CHECK(!m_pMgr->CreateHistogram(&m_pHist) && m_pHist, "CreateHistogram");
            return;
        }
        if (m_nHistSource < 0 || m_In.Below(8) == 0) {
            CImage* pm = SomeImage();
            if (!pm)
                return;
            if (m_nHistSource >= 0)
                TAVRO_FUZZ_CHECK(!TavroDataDisconnect(m_aryImages[static_cast<size_t>(m_nHistSource)].pImage, m_pHist),
                                 "unlink the histogram");
            TAVRO_FUZZ_CHECK(!TavroDataConnect(pm->pImage, m_pHist), "link the histogram");
            m_nHistSource = static_cast<int32_t>(pm - m_aryImages.data());
            return;
        }
        CImage& m = m_aryImages[static_cast<size_t>(m_nHistSource)];
        TavroRect r;
        r.left = m_In.Between(0, std::max(m.nWidth - 1, 0));
        r.top = m_In.Between(0, std::max(m.nHeight - 1, 0));
        // The rectangle is never empty, so an image of width 0 gives left 0 and right 1. The call
        // must still succeed, but a rectangle that sticks out is not compared with the model.
        r.right = m_In.Between(r.left + 1, std::max(m.nWidth, r.left + 1));
        r.bottom = m_In.Between(r.top + 1, std::max(m.nHeight, r.top + 1));
        int32_t nComponent = m_In.Between(0, 4);
        std::unique_ptr<int32_t[]> pCounts(new int32_t[256]);
        const int32_t nCode = RootCode(m_pHist->GetHistogram(r, nComponent, pCounts.get()));
        TAVRO_FUZZ_CHECK(nCode == 0, "GetHistogram answered " + std::to_string(nCode));
        if (r.right > m.nWidth || r.bottom > m.nHeight || m.nMode != 0 || !Recognised(m.nColorSpace))
            return;
        // Counted from the model: 8-bit components as they are, 16-bit ones
        // by their high byte; a one-component type counts its component
        // whichever is asked for; the mean of 8-bit components only.
        const int32_t nBits = m.nColorSpace >> 24;
        const int32_t nComponents = (m.nColorSpace >> 17) & 0x7F;
        // This has to precede the test for the mean: component 0 of a 16-bit type with one
        // component becomes 1 and is compared instead of skipped.
        if (nComponents == 1)
            nComponent = 1;
        if (nBits < 8 || (nComponent == 0 && nBits != 8))
            return;
        std::vector<int32_t> want(256, 0);
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) {
                // One unknown pixel makes the totals uncertain, so the whole comparison is
                // dropped.
                if (!m.aryKnown[m.Index(x, y)])
                    return;
                const uint8_t* p = m.Pixel(x, y);
                if (nComponent == 0) {
                    int32_t nSum = 0;
                    for (int32_t k = 0; k < nComponents; ++k)
                        nSum += p[k];
                    // The mean rounds down: components 10, 20 and 31 sum to 61 and count at 61 / 3
                    // = 20. A fourth byte beyond nComponents is not part of the sum.
                    ++want[static_cast<size_t>(nSum / nComponents)];
                } else if (nComponent <= nComponents) {
                    // For 16-bit components the high byte is the second of the pair: component 2
                    // is at byte 2 * 2 - 1 = 3. A component number above nComponents counts
                    // nothing, so 256 zeros are expected.
                    ++want[nBits == 8 ? p[nComponent - 1] : p[2 * nComponent - 1]];
                }
            }
        const auto itWrong = std::mismatch(want.begin(), want.end(), pCounts.get()).first;
        TAVRO_FUZZ_CHECK(itWrong == want.end(),
                         "histogram of component " + std::to_string(nComponent) + " of type " +
                             std::to_string(m.nColorSpace) + ": value " + std::to_string(itWrong - want.begin()) +
                             " counted " + std::to_string(pCounts[itWrong - want.begin()]) + ", model " +
                             std::to_string(*itWrong));
    }

    CInput& m_In;
    TavroTest::CTempDir m_Dir;
    ITavroManager* m_pMgr = nullptr;
    // Positions in this vector are the image numbers held in CChain::nSource and m_nHistSource;
    // insert or erase elsewhere than at the end only together with them.
    std::vector<CImage> m_aryImages;
    std::vector<CChain> m_aryChains;
    ITavroHistogram* m_pHist = nullptr;
    int32_t m_nHistSource = -1;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    // Declared before run, which keeps a reference to it and so must be destroyed first. Once the
    // bytes run out, draws from a range return its low end, so an operation that has begun still
    // finishes with defined values, and an empty input still creates and releases a manager.
    CInput in(pData, nSize);
    CRun run(in);
    for (int nOps = 0; in.More() && nOps < 200; ++nOps)
        run.Step();
    return 0;
}
