// The histogram's list of linked sources, kept from the registry's hooks,
// and the notifications of its source.
#include <new>

#include "core/tavroassert.h"
#include "core/tavroraise.h"
#include "filters/tavrohist.h"

ITavroError* CTavroHistogram::RefreshSources(bool fKeepOnNoMemory, bool* pfKept) {
    ITavroError* pError = nullptr;
    int32_t nCount = 0;
    *pfKept = true;
    if (TavroPassOn(&pError, TAVRO_HERE, TavroGetDataSourceCount(this, &nCount)))
        return pError;
    if (nCount > m_nCapacity) {
        const ITavroDataSource** apSources = new (std::nothrow) const ITavroDataSource*[static_cast<size_t>(nCount)];
        if (!apSources) {
            // Keeping the old list is sound only when nothing left it; after
            // an unlink it may name a source that is gone, so the histogram
            // then counts as linked to none it could read.
            if (!fKeepOnNoMemory) {
                *pfKept = false;
                m_nSources = nCount;
                m_pNotifier.store(nullptr, std::memory_order_release);
            }
            return TavroRaise(&pError, TAVRO_HERE, kTavResult_OutOfMemory);
        }
        delete[] m_apSources;
        m_apSources = apSources;
        m_nCapacity = nCount;
    }
    *pfKept = false;
    m_nSources = nCount;
    if (nCount > 0 && TavroPassOn(&pError, TAVRO_HERE, TavroGetDataSources(this, m_apSources, nCount)))
        m_nSources = 0; // the registry changed under the count: trust none of it
    m_pNotifier.store(m_nSources > 0 ? m_apSources[0] : nullptr, std::memory_order_release);
    return pError;
}

// The cache is emptied whenever the list changes, so that it never answers
// with the counts of a source that is no longer the one linked.
ITavroError* CTavroHistogram::TavroAddedDataSource(const ITavroDataSource*) {
    ITavroError* pError = nullptr;
    bool fKept = true;
    TavroPassOn(&pError, TAVRO_HERE, RefreshSources(true, &fKept));
    // A list that could not grow stays as it was, and so does the cache.
    if (!fKept)
        ResetCache();
    return pError;
}

ITavroError* CTavroHistogram::TavroRemovedDataSource(const ITavroDataSource*) {
    ITavroError* pError = nullptr;
    bool fKept = true;
    TavroPassOn(&pError, TAVRO_HERE, RefreshSources(false, &fKept));
    ResetCache();
    return pError;
}

// Any thread may deliver this: it only counts the change; the thread that
// uses the histogram empties the cache at its next request.
ITavroError* CTavroHistogram::ReceiveNotification(const ITavroDataSource* pSrc, int32_t nNotification, void*) {
    if (pSrc == nullptr || pSrc != m_pNotifier.load(std::memory_order_acquire))
        return nullptr;
    TAVRO_ASSERT(nNotification >= kTavNotify_DataChanged && nNotification <= kTavNotify_EnabledChanged);
    if (nNotification >= kTavNotify_DataChanged && nNotification <= kTavNotify_EnabledChanged)
        m_nChanges.fetch_add(1, std::memory_order_acq_rel);
    return nullptr;
}
