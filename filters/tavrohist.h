// The histogram: counts of one colour component of its one linked source
// over a sampling area, cached per component with the clamped area they
// belong to.
//
// Threads: one thread at a time uses a histogram (its calls, and linking or
// unlinking it), while its source's notifications may arrive from any
// thread. A notification therefore only bumps m_nChanges; the using thread
// empties the cache when it next finds the number moved (DropStaleCache),
// so the cache's memory is touched by that thread alone.
#ifndef TAVRO_FILTERS_HIST_H
#define TAVRO_FILTERS_HIST_H

#include <tavro.h>

#include <atomic>
#include <cstdint>

#include "filters/tavrohistcount.h"

class CTavroHistogram : public ITavroHistogram {
public:
    explicit CTavroHistogram(ITavroManager* pManager);
    ~CTavroHistogram() override;
    CTavroHistogram(const CTavroHistogram&) = delete;
    CTavroHistogram& operator=(const CTavroHistogram&) = delete;

    ITavroError* ReceiveNotification(const ITavroDataSource* pSrc, int32_t nNotification, void* pData) override;
    ITavroError* TavroAddedDataSource(const ITavroDataSource* pSrc) override;
    ITavroError* TavroRemovedDataSource(const ITavroDataSource* pSrc) override;

    void Release() override;
    ITavroManager* GetManager() override { return m_pManager; }
    ITavroError* GetHistogram(const TavroRect& ct_rstSamplingArea, int32_t lComponent, int32_t* pstHistogram) override;
    void ResetCache() override;

    struct CCacheEntry {
        int32_t* pstCacheAddress = nullptr; // 256 counts, or null when empty
        TavroRect stCacheSamplingArea{0, 0, 0, 0};
    };

    // The cache operations of one component's entry; a component outside
    // 0 to 4, or counts an entry does not hold, give kTavResult_InvalidCacheRequest.
    ITavroError* GetCacheEntry(int32_t lComponent, CCacheEntry** ppEntry);
    bool IsCached(int32_t lComponent, const TavroRect& area);
    ITavroError* GetFromCache(int32_t lComponent, int32_t* pstHistogram);
    ITavroError* PutInCache(int32_t lComponent, const TavroRect& area, const int32_t* pstHistogram);

private:
    friend class CTavroHistogramTestAccess;

    static constexpr int kComponents = 5;

    // The one linked source, or null when none or several are linked (or
    // the list could not be kept).
    const ITavroDataSource* SingleSource() const;
    // Reads the linked sources from the registry. With fKeepOnNoMemory, an
    // array that cannot grow keeps the list and count as they were;
    // *pfKept tells whether they were kept.
    ITavroError* RefreshSources(bool fKeepOnNoMemory, bool* pfKept);
    void DropStaleCache();
    ITavroError* ReadSource(const ITavroDataSource& src, int32_t* pnWidth, int32_t* pnHeight);
    ITavroError* CountArea(const ITavroDataSource& src, const TavroRect& area, int32_t lComponent,
                           int32_t* pstHistogram);
    ITavroError* CountTile(const ITavroDataSource& src, const ITavroTileGrid& grid, int32_t nGridX, int32_t nGridY,
                           TavroHist::CValueCounter* pCounter);

    ITavroManager* const m_pManager; // not owned
    int32_t m_nSources = 0;         // linked sources as last read from the registry
    int32_t m_nCapacity = 0;        // entries of m_apSources
    const ITavroDataSource** m_apSources = nullptr; // owned; grows, never shrinks
    // Entry 0 of the list as the notification side reads it, from any thread.
    std::atomic<const ITavroDataSource*> m_pNotifier{nullptr};
    int32_t m_nColorSpace = kTavColorType_None;
    CCacheEntry m_aCache[kComponents];
    std::atomic<uint32_t> m_nChanges{0}; // notifications heard
    uint32_t m_nChangesSeen = 0;         // the number when the cache was last emptied
};

#endif
