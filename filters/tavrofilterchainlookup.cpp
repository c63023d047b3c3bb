// Reading a chain's list, mapping coordinates through part of it or through
// all of it, and the chain's own enabled flag. Lookups cannot fail: a
// position outside the list asks no filter and answers -1 or null.
#include "core/tavroassert.h"
#include "core/tavroraise.h"
#include "filters/tavrofilterchain.h"

namespace {

// How a walk reaches a filter's operation of one form and one direction.
template <class Value>
ITavroError* ToDestination(ITavroFilter* pFilter, Value* pA, Value* pB) {
    // A null array and a count of 0 are the one pair a nested chain accepts in NoSourcesGiven, so
    // a chain can sit in the list like any other filter. Value picks the double or the int32_t
    // overload.
    return pFilter->MapPointToDestination(pA, pB, nullptr, 0);
}
template <class Value>
ITavroError* ToSource(ITavroFilter* pFilter, Value* pA, Value* pB) {
    return pFilter->MapPointToSource(pA, pB, nullptr, 0);
}
template <class Rect>
ITavroError* RectToDestination(ITavroFilter* pFilter, Rect* pr) {
    // The filter writes its result into the caller's rectangle, which the next filter of the walk
    // then reads.
    return pFilter->MapRectToDestination(pr, nullptr, 0);
}
template <class Rect>
ITavroError* RectToSource(ITavroFilter* pFilter, Rect* pr) {
    return pFilter->MapRectToSource(pr, nullptr, 0);
}

// A chain maps against its own filters; sources given to it are a caller's
// mistake, and nothing is mapped then.
bool NoSourcesGiven(ITavroDataSource** apSource, int32_t nSources) {
    // Both conditions must hold: a null array with a count of 2 is turned down, and so is a real
    // array with a count of 0.
    if (apSource == nullptr && nSources == 0)
        return true;
    // The mapping methods answer null on this false, as they do after a completed walk, and leave
    // the coordinates as they were given.
    TAVRO_ASSERT(false);
    return false;
}

} // namespace

bool CTavroFilterChain::ValidIndex(int32_t nIndex) const {
    // The lower bound is tested first, so a negative index never reaches the second requirement.
    // With three filters 0 to 2 pass; in an empty chain no index does.
    return TAVRO_REQUIRE(nIndex >= 0) && TAVRO_REQUIRE_TEXT(nIndex < Count(), "nIndex < (long)m_aryFilters.size()");
}

ITavroDataSource* CTavroFilterChain::InFront(int32_t p) {
    // Positions are the gaps between filters, so n filters have n + 1 of them. With three filters,
    // InFront(3) is filter 2 and Behind(3) the output terminus; with none, position 0 gives the
    // two termini, the pair an insertion has to unlink. Testing for 0 first keeps -1 from reaching
    // GetFilterSource.
    return p == 0 ? static_cast<ITavroDataSource*>(&m_InputTerminus) : GetFilterSource(p - 1);
}

ITavroDataDestination* CTavroFilterChain::Behind(int32_t p) {
    // The count itself is a valid position but not a valid index, so it must be caught before
    // GetFilterDestination, which would answer null for it.
    return p == Count() ? static_cast<ITavroDataDestination*>(&m_OutputTerminus) : GetFilterDestination(p);
}

ITavroFilter* CTavroFilterChain::GetFilter(int32_t nIndex) {
    if (!ValidIndex(nIndex))
        return nullptr;
    return m_aryFilters[static_cast<size_t>(nIndex)];
}

ITavroDataSource* CTavroFilterChain::GetFilterSource(int32_t nIndex) { return GetFilter(nIndex); }

ITavroDataDestination* CTavroFilterChain::GetFilterDestination(int32_t nIndex) {
    ITavroFilter* pFilter = GetFilter(nIndex);
    return pFilter ? static_cast<ITavroDataDestination*>(pFilter) : nullptr;
}

int32_t CTavroFilterChain::FindFilter(int32_t nType, int32_t nStart) {
    // A start equal to the count is refused like any larger one, so 0 is refused in an empty
    // chain. With types 5, 7, 5 a search for 5 from 0 gives 0, from 1 gives 2, and going on from 3
    // ends here with -1.
    if (!TAVRO_REQUIRE(nStart >= 0) || !TAVRO_REQUIRE_TEXT(nStart < Count(), "nStart < (long)m_aryFilters.size()"))
        return -1;
    for (int32_t i = nStart; i < Count(); ++i)
        if (m_aryFilters[static_cast<size_t>(i)]->GetFilterType() == nType)
            return i;
    return -1;
}

// Compares addresses in this chain's own list only; a filter held by a nested chain is not found.
// Null gives -1, since an insertion refuses null filters.
int32_t CTavroFilterChain::GetFilterIndex(ITavroFilter* pFilter) {
    for (int32_t i = 0; i < Count(); ++i)
        if (m_aryFilters[static_cast<size_t>(i)] == pFilter)
            return i;
    return -1;
}

// A filter's instance number is asked only when its type matches.
int32_t CTavroFilterChain::GetFilterIndex(int32_t nType, int32_t nInstanceID) {
    for (int32_t i = 0; i < Count(); ++i) {
        ITavroFilter* pFilter = m_aryFilters[static_cast<size_t>(i)];
        // A nested chain matches by kTavFilterType_Chain and the instance number of its input
        // terminus.
        if (pFilter->GetFilterType() == nType && pFilter->GetInstanceID() == nInstanceID)
            return i;
    }
    return -1;
}

// ---- Mapping through part of the chain: nStart to nEnd, both included,
// towards the destination when nStart is below nEnd, towards the source when
// above; the walk stops at the first error.

template <class Value>
ITavroError* CTavroFilterChain::MapThrough(int32_t nStart, int32_t nEnd, Value* pA, Value* pB) {
    // All requirements are checked before the first filter is asked, so a refused call leaves the
    // values untouched. An empty chain refuses every range, 0 to 0 included.
    if (!TAVRO_REQUIRE(nStart >= 0 && nEnd >= 0))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE_TEXT(nStart < Count() && nEnd < Count(),
                            "nStart < (long)m_aryFilters.size() && nEnd < (long)m_aryFilters.size()"))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE(pA && pB))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    ITavroError* pError = nullptr;
    // Equal indices give no direction: neither loop runs, no filter is asked, and the values come
    // back unchanged with no error.
    if (nStart < nEnd) {
        // The values are mapped in place: from 1 to 3, filter 2 gets what filter 1 wrote, and
        // filter 3 what filter 2 wrote. If filter 2 fails, filter 3 is not asked and the work of
        // filter 1 is not undone.
        for (int32_t i = nStart; i <= nEnd && !pError; ++i)
            TavroPassOn(&pError, TAVRO_HERE, ToDestination(m_aryFilters[static_cast<size_t>(i)], pA, pB));
    } else if (nStart > nEnd) {
        // The index has to be signed: when nEnd is 0 the loop ends by reaching -1.
        for (int32_t i = nStart; i >= nEnd && !pError; --i)
            TavroPassOn(&pError, TAVRO_HERE, ToSource(m_aryFilters[static_cast<size_t>(i)], pA, pB));
    }
    return pError;
}

template <class Rect>
ITavroError* CTavroFilterChain::MapRectThrough(int32_t nStart, int32_t nEnd, Rect* pr) {
    if (!TAVRO_REQUIRE(nStart >= 0 && nEnd >= 0))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE_TEXT(nStart < Count() && nEnd < Count(),
                            "nStart < (long)m_aryFilters.size() && nEnd < (long)m_aryFilters.size()"))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!TAVRO_REQUIRE(pr))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    ITavroError* pError = nullptr;
    // Same choice of direction as in MapThrough, equal indices included; after an error the
    // rectangle keeps what the earlier filters made of it.
    if (nStart < nEnd) {
        for (int32_t i = nStart; i <= nEnd && !pError; ++i)
            TavroPassOn(&pError, TAVRO_HERE, RectToDestination(m_aryFilters[static_cast<size_t>(i)], pr));
    } else if (nStart > nEnd) {
        for (int32_t i = nStart; i >= nEnd && !pError; --i)
            TavroPassOn(&pError, TAVRO_HERE, RectToSource(m_aryFilters[static_cast<size_t>(i)], pr));
    }
    return pError;
}

ITavroError* CTavroFilterChain::MapPoint(double* plfX, double* plfY, int32_t nStart, int32_t nEnd) {
    // The template bodies are in this file, so the public forms that instantiate them have to be
    // here too.
    return MapThrough(nStart, nEnd, plfX, plfY);
}

ITavroError* CTavroFilterChain::MapPoint(int32_t* pnX, int32_t* pnY, int32_t nStart, int32_t nEnd) {
    return MapThrough(nStart, nEnd, pnX, pnY);
}

ITavroError* CTavroFilterChain::MapRect(TavroDblRect* pr, int32_t nStart, int32_t nEnd) {
    return MapRectThrough(nStart, nEnd, pr);
}

ITavroError* CTavroFilterChain::MapRect(TavroRect* pr, int32_t nStart, int32_t nEnd) {
    return MapRectThrough(nStart, nEnd, pr);
}

// ---- The chain as a filter: mapping through all its filters, first to
// last towards the destination, last to first towards the source.

namespace {

template <class Map>
ITavroError* WalkForwards(std::vector<ITavroFilter*>& aryFilters, Map map) {
    ITavroError* pError = nullptr;
    // An empty list maps nothing and succeeds, which fits a chain whose termini are linked
    // directly. A single filter is applied here, unlike in MapPoint from 0 to 0.
    for (size_t i = 0; i < aryFilters.size() && !pError; ++i)
        TavroPassOn(&pError, TAVRO_HERE, map(aryFilters[i]));
    return pError;
}

template <class Map>
ITavroError* WalkBackwards(std::vector<ITavroFilter*>& aryFilters, Map map) {
    ITavroError* pError = nullptr;
    // The test comes before the decrement, so three filters are visited as 2, 1, 0, and an empty
    // list stops at once without using the wrapped index.
    for (size_t i = aryFilters.size(); i-- > 0 && !pError;)
        TavroPassOn(&pError, TAVRO_HERE, map(aryFilters[i]));
    return pError;
}

} // namespace

ITavroError* CTavroFilterChain::MapPointToDestination(double* plfX, double* plfY, ITavroDataSource** apSource,
                                                      int32_t nSources) {
    if (!TAVRO_REQUIRE(plfX) || !TAVRO_REQUIRE(plfY))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!NoSourcesGiven(apSource, nSources))
        return nullptr;
    // The lambda holds the pointers by reference, which is enough because the walk finishes before
    // this method returns.
    return WalkForwards(m_aryFilters, [&](ITavroFilter* p) { return ToDestination(p, plfX, plfY); });
}

ITavroError* CTavroFilterChain::MapPointToDestination(int32_t* pnX, int32_t* pnY, ITavroDataSource** apSource,
                                                      int32_t nSources) {
    if (!TAVRO_REQUIRE(pnX) || !TAVRO_REQUIRE(pnY))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!NoSourcesGiven(apSource, nSources))
        return nullptr;
    // The values stay integers between filters, so a fraction one filter drops is gone for the
    // next; going through the double form could give other results.
    return WalkForwards(m_aryFilters, [&](ITavroFilter* p) { return ToDestination(p, pnX, pnY); });
}

ITavroError* CTavroFilterChain::MapRectToDestination(TavroDblRect* pr, ITavroDataSource** apSource,
                                                     int32_t nSources) {
    if (!TAVRO_REQUIRE(pr))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!NoSourcesGiven(apSource, nSources))
        return nullptr;
    return WalkForwards(m_aryFilters, [&](ITavroFilter* p) { return RectToDestination(p, pr); });
}

ITavroError* CTavroFilterChain::MapRectToDestination(TavroRect* pr, ITavroDataSource** apSource, int32_t nSources) {
    if (!TAVRO_REQUIRE(pr))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!NoSourcesGiven(apSource, nSources))
        return nullptr;
    return WalkForwards(m_aryFilters, [&](ITavroFilter* p) { return RectToDestination(p, pr); });
}

ITavroError* CTavroFilterChain::MapPointToSource(double* plfX, double* plfY, ITavroDataSource** apSource,
                                                 int32_t nSources) {
    if (!TAVRO_REQUIRE(plfX) || !TAVRO_REQUIRE(plfY))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!NoSourcesGiven(apSource, nSources))
        return nullptr;
    // Undoing the filters needs the reverse order. If the first adds 10 and the second doubles, 5
    // becomes 15 and then 30; the way back must halve 30 to 15 before taking off 10 to reach 5.
    return WalkBackwards(m_aryFilters, [&](ITavroFilter* p) { return ToSource(p, plfX, plfY); });
}

ITavroError* CTavroFilterChain::MapPointToSource(int32_t* pnX, int32_t* pnY, ITavroDataSource** apSource,
                                                 int32_t nSources) {
    if (!TAVRO_REQUIRE(pnX) || !TAVRO_REQUIRE(pnY))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!NoSourcesGiven(apSource, nSources))
        return nullptr;
    return WalkBackwards(m_aryFilters, [&](ITavroFilter* p) { return ToSource(p, pnX, pnY); });
}

ITavroError* CTavroFilterChain::MapRectToSource(TavroDblRect* pr, ITavroDataSource** apSource, int32_t nSources) {
    if (!TAVRO_REQUIRE(pr))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!NoSourcesGiven(apSource, nSources))
        return nullptr;
    return WalkBackwards(m_aryFilters, [&](ITavroFilter* p) { return RectToSource(p, pr); });
}

ITavroError* CTavroFilterChain::MapRectToSource(TavroRect* pr, ITavroDataSource** apSource, int32_t nSources) {
    if (!TAVRO_REQUIRE(pr))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (!NoSourcesGiven(apSource, nSources))
        return nullptr;
    return WalkBackwards(m_aryFilters, [&](ITavroFilter* p) { return RectToSource(p, pr); });
}

// ---- The enabled flag: it does not affect forwarding. The chain's
// consumers hear notification 7 with the chain as the sender, since the
// registry keeps the chain as the original source of their links.

ITavroError* CTavroFilterChain::SetEnabled(bool bEnabled, bool bNotify) {
    // Stored before the notification goes out, so a consumer that calls IsEnabled while handling
    // it sees the new value. The old value is not compared: setting the same state again still
    // notifies.
    m_bEnabled = bEnabled;
    if (!bNotify)
        return nullptr;
    ITavroError* pError = nullptr;
    // An error here concerns the notification alone; the flag keeps its new value.
    TavroPassOn(&pError, TAVRO_HERE, TavroSendDataNotification(this, kTavNotify_EnabledChanged, nullptr));
    return pError;
}
