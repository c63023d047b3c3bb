// Running one link step and reading back from the registry what it did.
#include "filters/tavrolinkstep.h"
#include "core/tavroraise.h"

#include <memory>
#include <new>

namespace {

enum eLinked { kLinked_No, kLinked_Yes, kLinked_Unknown };

constexpr int32_t kInlineEnds = 8;

// Whether the list that fill writes (nCount entries at most) holds p. A
// query that fails, or a list that cannot be held, answers Unknown; the
// query's error is not the edit's.
template <class T, class Fill>
eLinked ListHolds(int32_t nCount, const void* p, Fill fill) {
    if (nCount <= 0)
        return kLinked_No;
    T* apInline[kInlineEnds] = {};
    std::unique_ptr<T*[]> apHeap;
    T** ap = apInline;
    if (nCount > kInlineEnds) {
        apHeap.reset(new (std::nothrow) T*[static_cast<size_t>(nCount)]());
        if (!apHeap)
            return kLinked_Unknown;
        ap = apHeap.get();
    }
    if (ITavroError* pError = fill(ap, nCount)) {
        pError->Release();
        return kLinked_Unknown;
    }
    for (int32_t i = 0; i < nCount; ++i)
        if (ap[i] == p)
            return kLinked_Yes;
    return kLinked_No;
}

// Whether a link joins pSrc to pDst. The registry lists a link under either
// end also when that end is only an original end of it (one that
// negotiation redirected, such as a chain in place of its terminus), so the
// pair is looked for from both sides.
eLinked PairLinked(ITavroDataSource* pSrc, ITavroDataDestination* pDst) {
    eLinked eResult = kLinked_No;
    int32_t nSources = 0;
    if (ITavroError* pError = TavroGetDataSourceCount(pDst, &nSources)) {
        pError->Release();
        eResult = kLinked_Unknown;
    } else {
        const eLinked e = ListHolds<const ITavroDataSource>(
            nSources, pSrc, [pDst](const ITavroDataSource** ap, int32_t n) { return TavroGetDataSources(pDst, ap, n); });
        if (e == kLinked_Yes)
            return e;
        if (e == kLinked_Unknown)
            eResult = e;
    }
    int32_t nDestinations = 0;
    if (ITavroError* pError = TavroGetDataDestinationCount(pSrc, &nDestinations)) {
        pError->Release();
        return kLinked_Unknown;
    }
    const eLinked e = ListHolds<ITavroDataDestination>(
        nDestinations, pDst, [pSrc](ITavroDataDestination** ap, int32_t n) { return TavroGetDataDestinations(pSrc, ap, n); });
    return e == kLinked_No ? eResult : e;
}

// After a failed step: whether the registry shows the change made. A pair
// that was linked already before a link (or stays linked after an unlink,
// being linked more than once) shows no change: the step is then taken as
// refused.
bool ChangeShown(bool fLink, eLinked eBefore, eLinked eAfter) {
    return fLink ? (eAfter == kLinked_Yes && eBefore == kLinked_No) : (eAfter == kLinked_No && eBefore == kLinked_Yes);
}

} // namespace

bool CTavroLinkStep::Run(ITavroError** ppError) {
    const eLinked eBefore = PairLinked(m_pSrc, m_pDst);
    ITavroError* pStep = nullptr;
    try {
        pStep = m_eKind == kLink ? TavroDataConnect(m_pSrc, m_pDst) : TavroDataDisconnect(m_pSrc, m_pDst);
    } catch (...) {
        // A host's check or hook threw: the edit still has to know what to undo.
        m_fTookEffect = ChangeShown(m_eKind == kLink, eBefore, PairLinked(m_pSrc, m_pDst));
        throw;
    }
    if (pStep == nullptr) {
        m_fTookEffect = true;
        return true;
    }
    TavroPassOn(ppError, TAVRO_HERE, pStep);
    m_fTookEffect = ChangeShown(m_eKind == kLink, eBefore, PairLinked(m_pSrc, m_pDst));
    return false;
}
