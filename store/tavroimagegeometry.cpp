// The geometry setters: each stores its value (rebuilding the tile layout
// where the geometry decides it), then tells the linked destinations, also
// when the value did not change, and returns what they answered with the
// change kept. A setter that refuses changes nothing and sends nothing.
#include "store/tavroimage.h"

#include "core/qxsync.h"
#include "core/tavroraise.h"
#include "pixels/tavrorowcopy.h"
#include "store/tavromgr.h"
#include "store/tavrotile.h"

#include <climits>
#include <cmath>
#include <new>

namespace {

constexpr int32_t kTileInfoBytes = 40;

int64_t TilesAcross(int32_t nPixels, int32_t nTileSize) { return (int64_t{nPixels} + nTileSize - 1) / nTileSize; }

} // namespace

int32_t CTavroImage::DeriveTileSide(int32_t nColorSpace, int32_t nTileBytes) {
    const int64_t nBits = GetBitsPerPixel(nColorSpace);
    if (nBits <= 0)
        return 0;
    // Wide arithmetic throughout: B x 8 passes 32 bits for large blocks.
    const int64_t nBytes = int64_t{nTileBytes} - (nColorSpace == kTavColorType_8x3_0206 ? kTileInfoBytes : 0);
    const int64_t nPixels = nBytes * 8 / nBits;
    if (nPixels < 1)
        return 0;
    int64_t nSide = static_cast<int64_t>(std::sqrt(static_cast<double>(nPixels)));
    // Padding rows to 4 bytes may make the first side too large.
    while (nSide > 0 && TavroRows::TileRowBytes(nSide, static_cast<int32_t>(nBits)) * nSide > nBytes)
        --nSide;
    return static_cast<int32_t>(nSide);
}

ITavroError* CTavroImage::LayoutFor(int32_t nWidth, int32_t nHeight, int32_t nTileSize, int32_t* pnWidthTiles,
                                    int32_t* pnCount) {
    if (nTileSize <= 0) {
        *pnWidthTiles = 0;
        *pnCount = 0;
        return nullptr;
    }
    const int64_t nWidthTiles = TilesAcross(nWidth, nTileSize);
    const int64_t nCount = nWidthTiles * TilesAcross(nHeight, nTileSize);
    // Tile numbers and indexes are 32-bit.
    if (nCount > INT32_MAX)
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    *pnWidthTiles = static_cast<int32_t>(nWidthTiles);
    *pnCount = static_cast<int32_t>(nCount);
    return nullptr;
}

void CTavroImage::DestroyTilesFrom(std::size_t nFirst) {
    // Each tile's destructor empties its own entry.
    for (std::size_t i = nFirst; i < m_aryTiles.size(); ++i) {
        if (CTavroTile* pTile = m_aryTiles[i]) {
            TAVRO_ASSERT(!pTile->IsLocked());
            delete pTile;
        }
    }
}

ITavroError* CTavroImage::RebuildTiles(int32_t nWidth, int32_t nHeight, int32_t nTileSize) {
    int32_t nWidthTiles = 0;
    int32_t nCount = 0;
    ITavroError* pError = nullptr;
    if (TavroPassOn(&pError, TAVRO_HERE, LayoutFor(nWidth, nHeight, nTileSize, &nWidthTiles, &nCount)))
        return pError;

    // Another thread's memory search may destroy discardable tiles of this
    // image, which writes their entries.
    Qx::CSyncLock lock(&m_pManager->Lock());
    const std::size_t nNewSize = static_cast<std::size_t>(nCount);
    if (nNewSize > m_aryTiles.size()) {
        try {
            m_aryTiles.resize(nNewSize, nullptr);
        } catch (const std::bad_alloc&) {
            // resize gives the strong guarantee: the old layout stands.
            return TavroRaise(&pError, TAVRO_HERE, kTavResult_OutOfMemory);
        }
    } else {
        DestroyTilesFrom(nNewSize);
        m_aryTiles.resize(nNewSize);
    }
    // The library neither moves nor clears pixels when the layout changes;
    // what the tiles hold no longer means what it did.
    for (CTavroTile* pTile : m_aryTiles)
        if (pTile)
            pTile->InvalidateAll();
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    m_nTileSize = nTileSize;
    m_nWidthTiles = nWidthTiles;
    RemakePixelLayout();
    return nullptr;
}

void CTavroImage::RemakePixelLayout() {
    m_PixelLayout = m_nTileSize >= 1
                        ? TavroRows::CPixelLayout(m_nColorSpace, GetBitsPerPixel(m_nColorSpace), m_nTileSize)
                        : TavroRows::CPixelLayout();
}

ITavroError* CTavroImage::SetSize(int32_t nWidth, int32_t nHeight) {
    if (nWidth < 0 || nHeight < 0)
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    TavroSizeNotifyData data;
    data.nOldWidth = m_nWidth;
    data.nOldHeight = m_nHeight;
    ITavroError* pError = nullptr;
    if (TavroPassOn(&pError, TAVRO_HERE, RebuildTiles(nWidth, nHeight, m_nTileSize)))
        return pError;
    data.nNewWidth = m_nWidth;
    data.nNewHeight = m_nHeight;
    TavroPassOn(&pError, TAVRO_HERE, Notify(kTavNotify_SizeChanged, &data));
    return pError;
}

ITavroError* CTavroImage::SetColorSpace(int32_t nColorSpace) {
    // kTavColorType_None and every other code without a positive pixel width
    // or without room for one pixel in a block is refused here, and so is a
    // pixel size that no read or write could move.
    const int32_t nTileSize = DeriveTileSide(nColorSpace, m_pManager->TileBytes());
    if (nTileSize < 1 || !TavroRows::CanCopy(GetBitsPerPixel(nColorSpace)))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    TavroColorSpaceNotifyData data;
    data.nOldColorSpace = m_nColorSpace;
    ITavroError* pError = nullptr;
    if (TavroPassOn(&pError, TAVRO_HERE, RebuildTiles(m_nWidth, m_nHeight, nTileSize)))
        return pError;
    m_nColorSpace = nColorSpace;
    RemakePixelLayout();
    // The entries stay; without a count and type they describe nothing.
    m_Palette.nCount = 0;
    m_Palette.nColorSpace = kTavColorType_None;
    data.nNewColorSpace = m_nColorSpace;
    TavroPassOn(&pError, TAVRO_HERE, Notify(kTavNotify_ColorSpaceChanged, &data));
    return pError;
}

ITavroError* CTavroImage::SetResolution(double lfResolution) {
    TavroResolutionNotifyData data;
    data.lfOldResolution = m_lfResolution;
    m_lfResolution = lfResolution;
    data.lfNewResolution = m_lfResolution;
    return Notify(kTavNotify_ResolutionChanged, &data);
}

ITavroError* CTavroImage::SetTransform(bool fFlip, double lfRotation, bool bExtra) {
    TavroTransformNotifyData data;
    data.fOldFlip = m_fFlip;
    data.lfOldRotation = m_lfRotation;
    m_fFlip = fFlip;
    m_lfRotation = lfRotation;
    data.fNewFlip = m_fFlip;
    data.lfNewRotation = m_lfRotation;
    data.bExtra = bExtra;
    return Notify(kTavNotify_TransformChanged, &data);
}

ITavroError* CTavroImage::SetPalette(const TavroPalette& palette) {
    // The record is large; it lives only while the notification runs.
    TavroPaletteNotifyData data;
    data.oldPalette = m_Palette;
    m_Palette = palette;
    data.newPalette = m_Palette;
    return Notify(kTavNotify_PaletteChanged, &data);
}

ITavroError* CTavroImage::SetDiscardMode(int32_t nDiscardMode) {
    if (!IsDiscardMode(nDiscardMode))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    // The manager counts the images in each mode under its lock, so the mode
    // and the count change together, and so do the marks of the tiles'
    // blocks that a host allocator reads.
    Qx::CSyncLock lock(&m_pManager->Lock());
    const int32_t nOldMode = m_nDiscardMode.exchange(nDiscardMode, std::memory_order_relaxed);
    m_pManager->NoteDiscardMode(nOldMode, nDiscardMode);
    return m_pManager->RemarkImageBlocks(this);
}
