// The histogram's life, its requests and its cache.
#include "filters/tavrohist.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/tavroassert.h"
#include "core/tavroraise.h"
#include "filters/tavrohistclamp.h"

namespace {

// Guards the index into m_aCache: a value that passes can pick an entry directly.
bool IsComponent(int32_t lComponent) {
    return lComponent >= ITavroHistogram::eHC_AllComponent && lComponent <= ITavroHistogram::eHC_4thComponent;
}

// Lets the unique_ptr in CountArea give the grid back through Release instead of delete.
struct CGridRelease {
    void operator()(ITavroTileGrid* pGrid) const { pGrid->Release(); }
};

// Widened before subtracting, so extreme edges cannot overflow: -2147483648 to 2147483647 gives
// 4294967295. An inverted pair gives a negative extent, which callers test for.
int64_t Extent(int32_t nLow, int32_t nHigh) { return int64_t{nHigh} - nLow; }

// The part of a tile that a lock reported as used lies inside the tile and
// inside its rows, so counting it reads nothing outside the tile's memory.
// A host source may report anything.
bool UsedLiesInTile(const void* pData, const TavroRect& tile, const TavroRect& used, int32_t nRowBytes,
                    int32_t nPixelBytes) {
    // An empty or inverted used part passes whatever the other values are, because CountTile then
    // turns it into zero pixels or rows and no pixel is read.
    if (Extent(used.left, used.right) <= 0 || Extent(used.top, used.bottom) <= 0)
        return true;
    // The row is measured from the tile's left edge, not the used one. With tile.left 0,
    // used.right 100 and 3 bytes a pixel, nRowBytes must be at least 300.
    return pData != nullptr && used.left >= tile.left && used.top >= tile.top && used.right <= tile.right &&
           used.bottom <= tile.bottom && Extent(tile.left, used.right) * nPixelBytes <= nRowBytes;
}

} // namespace

CTavroHistogram::CTavroHistogram(ITavroManager* pManager) : m_pManager(pManager) {}

CTavroHistogram::~CTavroHistogram() {
    // Other threads may be delivering the source's notifications to this
    // histogram; forgetting the links here waits for those calls, which the
    // interface's destructor would be too late for.
    TavroIgnore(TavroForgetDataDestination(this));
    ResetCache();
    // Frees only the array; the sources it names are not released here.
    delete[] m_apSources;
    m_apSources = nullptr;
}

// The histogram must therefore have been made with new, and no pointer to it may be used
// afterwards.
void CTavroHistogram::Release() { delete this; }

// The capacity test matters after a refresh that ran out of memory: m_nSources can then be 1 while
// m_apSources is still null.
const ITavroDataSource* CTavroHistogram::SingleSource() const {
    return m_nSources == 1 && m_nCapacity >= 1 ? m_apSources[0] : nullptr;
}

// Works in a fixed order: drop a stale cache, read the source, clamp the area, then answer from
// the cache or count and store. A bad component or null buffer returns no error of its own, though
// a failing source is still reported.
ITavroError* CTavroHistogram::GetHistogram(const TavroRect& ct_rstSamplingArea, int32_t lComponent,
                                           int32_t* pstHistogram) {
    TAVRO_ASSERT(ct_rstSamplingArea.left >= 0);
    TAVRO_ASSERT(ct_rstSamplingArea.top >= 0);
    TAVRO_ASSERT_TEXT(Extent(ct_rstSamplingArea.top, ct_rstSamplingArea.bottom) > 0,
                      "(ct_rstSamplingArea.bottom - ct_rstSamplingArea.top) > 0");
    TAVRO_ASSERT_TEXT(Extent(ct_rstSamplingArea.left, ct_rstSamplingArea.right) > 0,
                      "(ct_rstSamplingArea.right - ct_rstSamplingArea.left) > 0");
    TAVRO_ASSERT((lComponent >= eHC_AllComponent) && (lComponent <= eHC_4thComponent));
    TAVRO_ASSERT_TEXT(pstHistogram != nullptr, "pstHistogram != 0");
    // A request the caller got wrong counts and writes nothing.
    const bool fAnswer = IsComponent(lComponent) && pstHistogram != nullptr;
    // Done before the source is read. A notification that arrives during the count then still
    // differs from m_nChangesSeen, so the next request discards what this one stores.
    DropStaleCache();

    const ITavroDataSource* pSrc = SingleSource();
    int32_t lImageWidth = 0;
    int32_t lImageHeight = 0;
    ITavroError* pError = nullptr;
    if (pSrc && TavroPassOn(&pError, TAVRO_HERE, ReadSource(*pSrc, &lImageWidth, &lImageHeight)))
        return pError;
    // Nothing to count from: no source, several, or one without pixels.
    if (!pSrc || lImageWidth <= 0 || lImageHeight <= 0) {
        // Having nothing to count is a success with 256 zeros, and it is not cached.
        if (fAnswer)
            std::fill(pstHistogram, pstHistogram + TavroHist::kValues, 0);
        return nullptr;
    }
    TAVRO_ASSERT_TEXT(ct_rstSamplingArea.right <= lImageWidth, "ct_rstSamplingArea.right <= lImageWidth");
    TAVRO_ASSERT_TEXT(ct_rstSamplingArea.bottom <= lImageHeight, "ct_rstSamplingArea.bottom <= lImageHeight");
    // The clamped area is also the cache key, so requests that clamp alike share an entry. On a
    // source 100 wide, both 0 to 100 and -5 to 200 become 0 to 100.
    const TavroRect area = TavroHist::ClampSamplingArea(ct_rstSamplingArea, lImageWidth, lImageHeight);
    if (!fAnswer)
        return nullptr;

    if (IsCached(lComponent, area)) {
        TavroPassOn(&pError, TAVRO_HERE, GetFromCache(lComponent, pstHistogram));
        return pError;
    }
    // Only a complete count is stored. If storing fails, the caller gets the error although the
    // buffer already holds the full counts.
    if (!TavroPassOn(&pError, TAVRO_HERE, CountArea(*pSrc, area, lComponent, pstHistogram)))
        TavroPassOn(&pError, TAVRO_HERE, PutInCache(lComponent, area, pstHistogram));
    return pError;
}

// The colour type first, then the width and the height; the first error
// ends the request.
ITavroError* CTavroHistogram::ReadSource(const ITavroDataSource& src, int32_t* pnWidth, int32_t* pnHeight) {
    ITavroError* pError = nullptr;
    int32_t nColorSpace = kTavColorType_None;
    if (TavroPassOn(&pError, TAVRO_HERE, src.GetColorSpace(&nColorSpace)))
        return pError;
    // Kept for CountArea, which builds its counter from it, so this must run before any counting.
    m_nColorSpace = nColorSpace;
    if (TavroPassOn(&pError, TAVRO_HERE, src.GetWidth(pnWidth)))
        return pError;
    TavroPassOn(&pError, TAVRO_HERE, src.GetHeight(pnHeight));
    return pError;
}

// Tiles row by row, each row left to right, one locked at a time; the first
// error ends the walk, and the counts made until then stay in the buffer.
ITavroError* CTavroHistogram::CountArea(const ITavroDataSource& src, const TavroRect& area, int32_t lComponent,
                                        int32_t* pstHistogram) {
    ITavroError* pError = nullptr;
    ITavroTileGrid* pGrid = nullptr;
    // A failure here leaves the caller's buffer untouched; a null grid without an error gives
    // zeros.
    if (TavroPassOn(&pError, TAVRO_HERE, src.GetTileGrid(&pGrid, area)))
        return pError;
    std::fill(pstHistogram, pstHistogram + TavroHist::kValues, 0);
    if (!pGrid)
        return nullptr;

    // A host source may throw from a tile lock: the grid goes back anyway.
    const std::unique_ptr<ITavroTileGrid, CGridRelease> grid(pGrid);
    TavroHist::CValueCounter counter(m_nColorSpace, lComponent);
    const int32_t nRows = grid->GetRows();
    const int32_t nCols = grid->GetCols();
    for (int32_t y = 0; y < nRows && !pError; ++y)
        for (int32_t x = 0; x < nCols && !pError; ++x)
            pError = CountTile(src, *grid, x, y, &counter);
    // Runs after a failed tile too, which is how the partial counts reach the buffer.
    counter.WriteTo(pstHistogram);
    return pError;
}

// A failed lock leaves nothing to unlock.
ITavroError* CTavroHistogram::CountTile(const ITavroDataSource& src, const ITavroTileGrid& grid, int32_t nGridX,
                                        int32_t nGridY, TavroHist::CValueCounter* pCounter) {
    ITavroError* pError = nullptr;
    void* pData = nullptr;
    TavroRect tile(0, 0, 0, 0);
    TavroRect used(0, 0, 0, 0);
    int32_t nRowBytes = 0;
    if (TavroPassOn(&pError, TAVRO_HERE,
                    src.LockTileData(&pData, &tile, &used, &nRowBytes, grid, nGridX, nGridY, nullptr)))
        return pError;

    // A type or component that counts nothing skips the geometry check, but the tile is still
    // locked and unlocked, so those errors still surface.
    if (pCounter->Counts()) {
        const int32_t nPixelBytes = pCounter->PixelBytes();
        if (UsedLiesInTile(pData, tile, used, nRowBytes, nPixelBytes)) {
            const std::ptrdiff_t nRow = nRowBytes;
            // An inverted used part becomes 0 here, and CountRows returns at once for it.
            const std::ptrdiff_t nWidth = std::max<int64_t>(Extent(used.left, used.right), 0);
            const std::ptrdiff_t nHeight = std::max<int64_t>(Extent(used.top, used.bottom), 0);
            // Moves from the tile's corner to the first used pixel. With used starting 2 rows down
            // and 2 pixels in, 384 bytes a row and 3 a pixel, the offset is 2 * 384 + 2 * 3 = 774.
            const uint8_t* p = static_cast<const uint8_t*>(pData) + Extent(tile.top, used.top) * nRow +
                               Extent(tile.left, used.left) * nPixelBytes;
            pCounter->CountRows(p, nWidth, nHeight, nRow);
        } else {
            // Raised without returning, so that the unlock below still happens.
            TavroRaise(&pError, TAVRO_HERE, kTavResult_InvalidArgument);
        }
    }

    TavroPassOn(&pError, TAVRO_HERE, src.UnlockTileData(grid, nGridX, nGridY));
    return pError;
}

// A null address is what marks an entry empty.
void CTavroHistogram::ResetCache() {
    for (CCacheEntry& entry : m_aCache) {
        delete[] entry.pstCacheAddress;
        entry.pstCacheAddress = nullptr;
        entry.stCacheSamplingArea = TavroRect(0, 0, 0, 0);
    }
    // Read after the entries are emptied: a change heard during the loop may count as seen, since
    // no old counts are left for it to spoil.
    m_nChangesSeen = m_nChanges.load(std::memory_order_acquire);
}

void CTavroHistogram::DropStaleCache() {
    // Compared for inequality, so the counter may wrap: 4294967295 seen and 0 now still empties
    // the cache.
    if (m_nChanges.load(std::memory_order_acquire) != m_nChangesSeen)
        ResetCache();
}

// On an error *ppEntry is left as it was, so callers must not use it then.
ITavroError* CTavroHistogram::GetCacheEntry(int32_t lComponent, CCacheEntry** ppEntry) {
    if (!IsComponent(lComponent))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidCacheRequest);
    *ppEntry = &m_aCache[lComponent];
    return nullptr;
}

// A bad component is simply a miss, and its error is released here because the caller never sees
// it.
bool CTavroHistogram::IsCached(int32_t lComponent, const TavroRect& area) {
    CCacheEntry* pEntry = nullptr;
    if (ITavroError* pError = GetCacheEntry(lComponent, &pEntry)) {
        pError->Release();
        return false;
    }
    // The area must match exactly; a smaller area inside a cached one is counted afresh.
    return pEntry->pstCacheAddress != nullptr && pEntry->stCacheSamplingArea == area;
}

// Does not compare areas, so IsCached must have confirmed the match first.
ITavroError* CTavroHistogram::GetFromCache(int32_t lComponent, int32_t* pstHistogram) {
    ITavroError* pError = nullptr;
    CCacheEntry* pEntry = nullptr;
    if (TavroPassOn(&pError, TAVRO_HERE, GetCacheEntry(lComponent, &pEntry)))
        return pError;
    if (!pEntry->pstCacheAddress)
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidCacheRequest);
    std::memcpy(pstHistogram, pEntry->pstCacheAddress, TavroHist::kValues * sizeof(int32_t));
    return nullptr;
}

ITavroError* CTavroHistogram::PutInCache(int32_t lComponent, const TavroRect& area, const int32_t* pstHistogram) {
    ITavroError* pError = nullptr;
    CCacheEntry* pEntry = nullptr;
    if (TavroPassOn(&pError, TAVRO_HERE, GetCacheEntry(lComponent, &pEntry)))
        return pError;
    // Each component has one entry, so a new area replaces the old one and reuses its buffer. A
    // failed allocation leaves the entry empty.
    if (!pEntry->pstCacheAddress) {
        pEntry->pstCacheAddress = new (std::nothrow) int32_t[TavroHist::kValues];
        if (!pEntry->pstCacheAddress)
            return TavroRaise(TAVRO_HERE, kTavResult_OutOfMemory);
    }
    std::memcpy(pEntry->pstCacheAddress, pstHistogram, TavroHist::kValues * sizeof(int32_t));
    pEntry->stCacheSamplingArea = area;
    return nullptr;
}
