#include "pixels/tavrorowcopy.h"

#include <atomic>
#include <cstring>

namespace TavroRows {

namespace {

// Where packed pixel n of a row sits: its byte and the shift that brings its
// bits down to the bottom of that byte.
struct PackedPosition {
    std::ptrdiff_t nByte;
    int32_t nShift;
};

PackedPosition PositionOf(std::ptrdiff_t nPixel, int32_t nBits) {
    const std::ptrdiff_t nBit = nPixel * nBits;
    return {nBit / 8, 8 - nBits - static_cast<int32_t>(nBit % 8)};
}

// A byte of packed pixels is shared by neighbouring pixels, which threads
// may write at the same time (each holding the tile locked): every access to
// such a byte is atomic, and a write changes only its own bits, so no thread
// undoes another's. Relaxed order is enough: the tile lock orders the rest.
uint8_t LoadByte(const uint8_t* p) {
    // Loading writes nothing: the byte may be one of a const row.
    return std::atomic_ref<uint8_t>(*const_cast<uint8_t*>(p)).load(std::memory_order_relaxed);
}

void MergeByte(uint8_t* p, uint8_t nCovered, uint8_t nValue) {
    std::atomic_ref<uint8_t> byte(*p);
    if (nCovered == 0xFF) {
        byte.store(nValue, std::memory_order_relaxed);
        return;
    }
    uint8_t nOld = byte.load(std::memory_order_relaxed);
    while (!byte.compare_exchange_weak(nOld, static_cast<uint8_t>((nOld & ~nCovered) | nValue),
                                       std::memory_order_relaxed))
        ;
}

} // namespace

void ReadRow(const uint8_t* pTileRow, std::ptrdiff_t nFirst, std::ptrdiff_t nPixels, int32_t nBits, uint8_t* pHost) {
    if (nBits >= 8) {
        const std::ptrdiff_t nBytes = nBits / 8;
        std::memcpy(pHost, pTileRow + nFirst * nBytes, static_cast<std::size_t>(nPixels * nBytes));
        return;
    }
    const uint8_t nMask = static_cast<uint8_t>((1u << nBits) - 1);
    for (std::ptrdiff_t i = 0; i < nPixels; ++i) {
        const PackedPosition at = PositionOf(nFirst + i, nBits);
        pHost[i] = static_cast<uint8_t>((LoadByte(pTileRow + at.nByte) >> at.nShift) & nMask);
    }
}

void WriteRow(uint8_t* pTileRow, std::ptrdiff_t nFirst, std::ptrdiff_t nPixels, int32_t nBits, const uint8_t* pHost) {
    if (nBits >= 8) {
        const std::ptrdiff_t nBytes = nBits / 8;
        std::memcpy(pTileRow + nFirst * nBytes, pHost, static_cast<std::size_t>(nPixels * nBytes));
        return;
    }
    const uint32_t nMask = (1u << nBits) - 1;
    for (std::ptrdiff_t i = 0; i < nPixels;) {
        // The pixels of one byte are merged into it at once.
        const std::ptrdiff_t nByte = PositionOf(nFirst + i, nBits).nByte;
        uint32_t nCovered = 0;
        uint32_t nValue = 0;
        for (; i < nPixels; ++i) {
            const PackedPosition at = PositionOf(nFirst + i, nBits);
            if (at.nByte != nByte)
                break;
            nCovered |= nMask << at.nShift;
            nValue |= (pHost[i] & nMask) << at.nShift;
        }
        MergeByte(pTileRow + nByte, static_cast<uint8_t>(nCovered), static_cast<uint8_t>(nValue));
    }
}

namespace {

// Bits [nFromBit, nToBit) of a packed row, counted from the most
// significant bit of its first byte, from pSrc into pDst: both rows have
// their pixels at the same bit positions, so whole bytes move as they are
// and only the first and last bytes are merged.
void CopyAlignedBits(uint8_t* pDst, const uint8_t* pSrc, std::ptrdiff_t nFromBit, std::ptrdiff_t nToBit) {
    std::ptrdiff_t nByte = nFromBit / 8;
    const std::ptrdiff_t nEndByte = nToBit / 8;
    const int32_t nHeadBits = static_cast<int32_t>(nFromBit % 8);
    const int32_t nTailBits = static_cast<int32_t>(nToBit % 8);
    if (nByte == nEndByte) {
        // Inside one byte: the bits from nHeadBits up to nTailBits.
        const uint8_t nMask = static_cast<uint8_t>((0xFFu >> nHeadBits) & ~(0xFFu >> nTailBits));
        MergeByte(pDst + nByte, nMask, static_cast<uint8_t>(LoadByte(pSrc + nByte) & nMask));
        return;
    }
    if (nHeadBits != 0) {
        const uint8_t nMask = static_cast<uint8_t>(0xFFu >> nHeadBits);
        MergeByte(pDst + nByte, nMask, static_cast<uint8_t>(LoadByte(pSrc + nByte) & nMask));
        ++nByte;
    }
    std::memcpy(pDst + nByte, pSrc + nByte, static_cast<std::size_t>(nEndByte - nByte));
    if (nTailBits != 0) {
        const uint8_t nMask = static_cast<uint8_t>(~(0xFFu >> nTailBits));
        MergeByte(pDst + nEndByte, nMask, static_cast<uint8_t>(LoadByte(pSrc + nEndByte) & nMask));
    }
}

} // namespace

void CopyPixels(uint8_t* pDstRow, std::ptrdiff_t nDstFirst, const uint8_t* pSrcRow, std::ptrdiff_t nSrcFirst,
                std::ptrdiff_t nPixels, int32_t nBits) {
    if (nPixels <= 0)
        return;
    if (nBits >= 8) {
        const std::ptrdiff_t nBytes = nBits / 8;
        std::memcpy(pDstRow + nDstFirst * nBytes, pSrcRow + nSrcFirst * nBytes,
                    static_cast<std::size_t>(nPixels * nBytes));
        return;
    }
    const std::ptrdiff_t nSrcBit = nSrcFirst * nBits;
    const std::ptrdiff_t nDstBit = nDstFirst * nBits;
    if (nSrcBit % 8 == nDstBit % 8) {
        // Shift both rows to the same byte, then move bits in place.
        const std::ptrdiff_t nSrcByte = nSrcBit / 8;
        const std::ptrdiff_t nDstByte = nDstBit / 8;
        CopyAlignedBits(pDstRow + nDstByte, pSrcRow + nSrcByte, nSrcBit % 8, nSrcBit % 8 + nPixels * nBits);
        return;
    }
    // Pixels that lie differently within their bytes go one at a time.
    const uint32_t nMask = (1u << nBits) - 1;
    for (std::ptrdiff_t i = 0; i < nPixels; ++i) {
        const PackedPosition from = PositionOf(nSrcFirst + i, nBits);
        const PackedPosition to = PositionOf(nDstFirst + i, nBits);
        const uint32_t nValue = (LoadByte(pSrcRow + from.nByte) >> from.nShift) & nMask;
        MergeByte(pDstRow + to.nByte, static_cast<uint8_t>(nMask << to.nShift), static_cast<uint8_t>(nValue << to.nShift));
    }
}

} // namespace TavroRows
