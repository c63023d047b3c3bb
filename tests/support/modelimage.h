// An image of the library with a flat copy of every pixel that was reported
// as written, for the tests that page images through failing disks: each
// write goes to both only when the library reports success, and a read
// compares the image with its copy.
#ifndef TAVRO_TESTS_SUPPORT_MODELIMAGE_H
#define TAVRO_TESTS_SUPPORT_MODELIMAGE_H

#include <tavro.h>

#include <cstdint>
#include <vector>

namespace TavroTest {

class CModelImage {
public:
    // A byte-per-channel colour type (8x1, 8x3, 8x4 and the like).
    CModelImage(int32_t nColorType, int32_t nWidth, int32_t nHeight);
    ~CModelImage();
    CModelImage(const CModelImage&) = delete;
    CModelImage& operator=(const CModelImage&) = delete;

    // Makes the image in pMgr and gives it its colour type and size; the
    // model starts as the zeros of a new image.
    ITavroError* Create(ITavroManager* pMgr);
    // Releases the image (and forgets the model); safe when there is none.
    void Release();
    ITavroImage* Image() const { return m_pImage; }
    TavroRect Bounds() const { return TavroRect(0, 0, m_nWidth, m_nHeight); }

    // Writes the pattern of nSeed into r; the model takes it only when the
    // image reports success.
    ITavroError* Write(const TavroRect& r, uint32_t nSeed);
    // Reads r and counts the bytes that differ from the model into *pnLost
    // (left alone when the read fails).
    ITavroError* Read(const TavroRect& r, int64_t* pnLost) const;
    // After a write of nSeed into r that reported an error: the bytes that
    // are neither the model's (the old value) nor, inside r, the pattern's
    // (written before the error). Reads the whole image.
    ITavroError* CountUnaccounted(const TavroRect& r, uint32_t nSeed, int64_t* pnBad) const;

    // The pixels of r that read back as neither the model's nor, where a
    // failed write covered them after their last successful one, that
    // write's pattern (a failed write may have put some of its pixels in
    // place before its error). Counts into *pnLost; left alone when the
    // read fails.
    ITavroError* CountLost(const TavroRect& r, int64_t* pnLost) const;
    int32_t PixelBytes() const { return m_nPixelBytes; }

    // The pattern's byte at (x, y), channel c.
    static uint8_t Pattern(uint32_t nSeed, int32_t x, int32_t y, int32_t c);

private:
    size_t Offset(int32_t x, int32_t y) const;
    std::vector<uint8_t> PatternRows(const TavroRect& r, uint32_t nSeed) const;

    struct CFailedWrite {
        TavroRect r;
        uint32_t nSeed;
        uint32_t nGeneration;
    };
    bool PixelAccounted(const uint8_t* pPixel, int32_t x, int32_t y) const;

    int32_t m_nColorType;
    int32_t m_nWidth;
    int32_t m_nHeight;
    int32_t m_nPixelBytes;
    ITavroImage* m_pImage = nullptr;
    std::vector<uint8_t> m_aryModel;
    // Writes are numbered; each pixel keeps the number of the last
    // successful write that covered it.
    uint32_t m_nGeneration = 0;
    std::vector<uint32_t> m_aryWrittenBy;
    std::vector<CFailedWrite> m_aryFailed;
};

} // namespace TavroTest

#endif
