/*
 * Pairs a library image with the bytes it ought to hold, so that tests can count what paging lost.
 * Create has to succeed first, because the other operations use the image and the model arrays
 * unchecked. Write numbers each attempt, then either updates the model and stamps its pixels or
 * remembers the failure. Read compares strictly with the model, CountUnaccounted also accepts one
 * given failed write, and CountLost accepts the remembered failures that are newer than a pixel's
 * stamp.
 */
#include "modelimage.h"

#include <cstring>

namespace TavroTest {

namespace {

bool Inside(const TavroRect& r, int32_t x, int32_t y) {
    // Right and bottom are exclusive: with left 0 and right 4, x = 3 is inside and x = 4 is not.
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

} // namespace

// Bits per pixel are rounded up to whole bytes: 24 bits give (24 + 7) / 8 = 3.
CModelImage::CModelImage(int32_t nColorType, int32_t nWidth, int32_t nHeight)
    : m_nColorType(nColorType), m_nWidth(nWidth), m_nHeight(nHeight),
      m_nPixelBytes((ITavroDataSource::GetBitsPerPixel(nColorType) + 7) / 8) {}

CModelImage::~CModelImage() { Release(); }

// After an error the model arrays are not filled in. An image that was already made stays in
// m_pImage for Release or the destructor.
ITavroError* CModelImage::Create(ITavroManager* pMgr) {
    if (ITavroError* pError = pMgr->CreateImage(&m_pImage, 0))
        return pError;
    if (ITavroError* pError = m_pImage->SetColorSpace(m_nColorType))
        return pError;
    if (ITavroError* pError = m_pImage->SetSize(m_nWidth, m_nHeight))
        return pError;
    m_aryModel.assign(static_cast<size_t>(m_nWidth) * m_nHeight * m_nPixelBytes, 0);
    m_aryWrittenBy.assign(static_cast<size_t>(m_nWidth) * m_nHeight, 0);
    return nullptr;
}

// m_nGeneration runs on, which does no harm: the stamps and the failures it is compared with are
// dropped together.
void CModelImage::Release() {
    if (m_pImage)
        m_pImage->Release();
    m_pImage = nullptr;
    m_aryModel.clear();
    m_aryWrittenBy.clear();
    m_aryFailed.clear();
}

uint8_t CModelImage::Pattern(uint32_t nSeed, int32_t x, int32_t y, int32_t c) {
    // Never 0, so that a tile read back as zeros cannot pass for pixels.
    const uint32_t n = (nSeed * 2654435761u) ^ (static_cast<uint32_t>(x) * 40503u) ^
                       (static_cast<uint32_t>(y) * 9973u) ^ (static_cast<uint32_t>(c) * 131u);
    // The remainder is 0 to 254, so the byte is 1 to 255. With seed 0, y = 0 and c = 0, x = 1
    // gives 40503 % 255 + 1 = 214.
    return static_cast<uint8_t>(n % 255 + 1);
}

size_t CModelImage::Offset(int32_t x, int32_t y) const {
    // Rows lie without padding: in an image 10 wide with 3 bytes per pixel, (2, 1) starts at (1 *
    // 10 + 2) * 3 = 36. The cast comes first so that the product is formed in size_t.
    return (static_cast<size_t>(y) * m_nWidth + x) * m_nPixelBytes;
}

std::vector<uint8_t> CModelImage::PatternRows(const TavroRect& r, uint32_t nSeed) const {
    std::vector<uint8_t> v;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            for (int32_t c = 0; c < m_nPixelBytes; ++c)
                v.push_back(Pattern(nSeed, x, y, c));
    return v;
}

ITavroError* CModelImage::Write(const TavroRect& r, uint32_t nSeed) {
    const std::vector<uint8_t> v = PatternRows(r, nSeed);
    const int32_t nStride = (r.right - r.left) * m_nPixelBytes;
    // Counted before the outcome is known, so failed and successful writes never share a number;
    // the first is 1, above the 0 of unwritten pixels.
    ++m_nGeneration;
    if (ITavroError* pError = m_pImage->SetData(v.data(), nStride, r)) {
        m_aryFailed.push_back({r, nSeed, m_nGeneration});
        return pError;
    }
    // The copy and the stamps index the model without a check, so r must lie within Bounds().
    for (int32_t y = r.top; y < r.bottom; ++y) {
        std::memcpy(&m_aryModel[Offset(r.left, y)], &v[static_cast<size_t>(y - r.top) * nStride],
                    static_cast<size_t>(nStride));
        for (int32_t x = r.left; x < r.right; ++x)
            m_aryWrittenBy[static_cast<size_t>(y) * m_nWidth + x] = m_nGeneration;
    }
    return nullptr;
}

ITavroError* CModelImage::Read(const TavroRect& r, int64_t* pnLost) const {
    const int32_t nStride = (r.right - r.left) * m_nPixelBytes;
    std::vector<uint8_t> v(static_cast<size_t>(nStride) * (r.bottom - r.top), 0);
    if (ITavroError* pError = m_pImage->GetData(v.data(), nStride, r))
        return pError;
    int64_t nLost = 0;
    // Counts bytes, not pixels: a three-byte pixel that is wrong throughout adds 3 here but 1 in
    // CountLost.
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t i = 0; i < nStride; ++i)
            nLost += v[static_cast<size_t>(y - r.top) * nStride + i] != m_aryModel[Offset(r.left, y) + i];
    *pnLost = nLost;
    return nullptr;
}

ITavroError* CModelImage::CountUnaccounted(const TavroRect& r, uint32_t nSeed, int64_t* pnBad) const {
    // The buffer has the model's own layout, so Offset serves for both.
    const int32_t nStride = m_nWidth * m_nPixelBytes;
    std::vector<uint8_t> v(static_cast<size_t>(nStride) * m_nHeight, 0);
    if (ITavroError* pError = m_pImage->GetData(v.data(), nStride, Bounds()))
        return pError;
    int64_t nBad = 0;
    for (int32_t y = 0; y < m_nHeight; ++y)
        for (int32_t x = 0; x < m_nWidth; ++x)
            for (int32_t c = 0; c < m_nPixelBytes; ++c) {
                const uint8_t n = v[Offset(x, y) + c];
                // Judged byte by byte, so a pixel may mix old and new channels and still pass;
                // PixelAccounted wants the whole pixel from one write.
                nBad += n != m_aryModel[Offset(x, y) + c] && !(Inside(r, x, y) && n == Pattern(nSeed, x, y, c));
            }
    *pnBad = nBad;
    return nullptr;
}

bool CModelImage::PixelAccounted(const uint8_t* pPixel, int32_t x, int32_t y) const {
    if (std::memcmp(pPixel, &m_aryModel[Offset(x, y)], static_cast<size_t>(m_nPixelBytes)) == 0)
        return true;
    const uint32_t nWrittenBy = m_aryWrittenBy[static_cast<size_t>(y) * m_nWidth + x];
    for (const CFailedWrite& f : m_aryFailed) {
        // A later success has overwritten the failed write here. With a failure numbered 3, a
        // pixel stamped 5 no longer accepts its pattern, while one stamped 2 does.
        if (f.nGeneration < nWrittenBy || !Inside(f.r, x, y))
            continue;
        bool bSame = true;
        for (int32_t c = 0; c < m_nPixelBytes && bSame; ++c)
            bSame = pPixel[c] == Pattern(f.nSeed, x, y, c);
        if (bSame)
            return true;
    }
    return false;
}

ITavroError* CModelImage::CountLost(const TavroRect& r, int64_t* pnLost) const {
    const int32_t nStride = (r.right - r.left) * m_nPixelBytes;
    std::vector<uint8_t> v(static_cast<size_t>(nStride) * (r.bottom - r.top), 0);
    if (ITavroError* pError = m_pImage->GetData(v.data(), nStride, r))
        return pError;
    int64_t nLost = 0;
    for (int32_t y = r.top; y < r.bottom; ++y)
        for (int32_t x = r.left; x < r.right; ++x)
            nLost += !PixelAccounted(&v[static_cast<size_t>(y - r.top) * nStride +
                                        static_cast<size_t>(x - r.left) * m_nPixelBytes],
                                     x, y);
    *pnLost = nLost;
    return nullptr;
}

} // namespace TavroTest
