// Finding one pixel of an image in its tiles and reading it, with what
// depends only on the image's tile side and colour type worked out once.
// A single-pixel read then makes no division (tile sides are seldom powers
// of two, and a division costs more than the rest of the read) and copies a
// fixed number of bytes.
#ifndef TAVRO_PIXELS_PIXELPLACE_H
#define TAVRO_PIXELS_PIXELPLACE_H

#include <tavro.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace TavroRows {

// Division by a divisor fixed in advance, as a multiply and a shift: with
// L = ceil(log2 d), s = 31 + L and M = ceil(2^s / d), (n M) >> s is n / d for
// every 0 <= n < 2^31, since n (M - 2^s / d) / 2^s < 2^-L <= 1 / d, and the
// product stays below 2^63.
class CDivider {
public:
    CDivider() = default; // divides by 1
    explicit CDivider(int32_t nDivisor);

    int32_t Divisor() const { return m_nDivisor; }
    // 0 <= n < 2^31.
    int32_t Quotient(int32_t n) const {
        return static_cast<int32_t>((uint64_t{static_cast<uint32_t>(n)} * m_nMultiplier) >> m_nShift);
    }

private:
    int32_t m_nDivisor = 1;
    uint32_t m_nShift = 31;
    uint64_t m_nMultiplier = uint64_t{1} << 31;
};

// A pixel's tile (column and row of the layout) and its place in that tile.
struct CPixelPlace {
    int32_t nCol;
    int32_t nRow;
    int32_t nX;
    int32_t nY;
};

// How the pixels of one colour type sit in tiles of one side: where a pixel
// lies and how its value is read. Made again whenever either changes.
class CPixelLayout {
public:
    CPixelLayout() = default; // reads nothing
    // nSide >= 1; nColorSpace any code (unrecognised ones read nothing),
    // with its nBits bits a pixel.
    CPixelLayout(int32_t nColorSpace, int32_t nBits, int32_t nSide);

    int32_t ColorSpace() const { return m_nColorSpace; }
    std::ptrdiff_t TileRowBytes() const { return m_nTileRowBytes; }

    // x, y >= 0.
    CPixelPlace Place(int32_t x, int32_t y) const {
        const int32_t nCol = m_Side.Quotient(x);
        const int32_t nRow = m_Side.Quotient(y);
        return {nCol, nRow, x - nCol * m_Side.Divisor(), y - nRow * m_Side.Divisor()};
    }

    // What ReadPixel gives for the pixel at place (nX, nY) of the tile whose
    // bytes start at pTile, into aData (sizeof TavroPixel::aData bytes);
    // the bytes a type does not name keep their values.
    void Read(uint8_t* aData, const uint8_t* pTile, int32_t nX, int32_t nY) const {
        const uint8_t* const pRow = pTile + nY * m_nTileRowBytes;
        switch (m_eRead) {
        case eRead::Nothing:
            return;
        case eRead::Packed:
            ReadPacked(aData, pRow, nX);
            return;
        case eRead::Bytes1:
            aData[0] = pRow[nX];
            return;
        case eRead::Bytes2:
            std::memcpy(aData, pRow + std::ptrdiff_t{nX} * 2, 2);
            return;
        case eRead::Bytes3:
            std::memcpy(aData, pRow + std::ptrdiff_t{nX} * 3, 3);
            return;
        case eRead::Bytes3InWord:
            // The low 24 bits of a 32-bit word: the word's fourth byte is
            // not the pixel's, and reads as 0.
            std::memcpy(aData, pRow + std::ptrdiff_t{nX} * 3, 3);
            aData[3] = 0;
            return;
        case eRead::Bytes4:
            std::memcpy(aData, pRow + std::ptrdiff_t{nX} * 4, 4);
            return;
        case eRead::Bytes6:
            std::memcpy(aData, pRow + std::ptrdiff_t{nX} * 6, 6);
            return;
        }
    }

private:
    enum class eRead : uint8_t { Nothing, Packed, Bytes1, Bytes2, Bytes3, Bytes3InWord, Bytes4, Bytes6 };

    // A packed byte may be written by another thread's neighbouring pixel
    // at the same time: it is read atomically, as the row copies read it.
    void ReadPacked(uint8_t* aData, const uint8_t* pRow, int32_t nX) const {
        const uint32_t nBit = static_cast<uint32_t>(nX) << m_nBitsShift;
        const uint8_t nByte =
            std::atomic_ref<uint8_t>(*const_cast<uint8_t*>(pRow + (nBit >> 3))).load(std::memory_order_relaxed);
        aData[0] = static_cast<uint8_t>((nByte >> (8 - m_nBits - static_cast<int32_t>(nBit & 7))) & m_nMask);
    }

    CDivider m_Side;
    int32_t m_nColorSpace = kTavColorType_None;
    std::ptrdiff_t m_nTileRowBytes = 0;
    eRead m_eRead = eRead::Nothing;
    // Packed types only: bits a pixel (1, 2 or 4), its log2 and its mask.
    int32_t m_nBits = 0;
    uint32_t m_nBitsShift = 0;
    uint8_t m_nMask = 0;
};

} // namespace TavroRows

#endif
