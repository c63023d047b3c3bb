// Who is linked to whom. Each query is one walk of the list, in its order,
// under the lock; none of them reorders the list.
#include <algorithm>

#include "connections/tavrocnx.h"
#include "core/tavroassert.h"
#include "core/tavroraise.h"

namespace {

using CConnection = CTavroConnections::CConnection;

// Writes the other end of every matching record into ppEnds. A null array
// has room for nothing.
template <class T, class Matches, class OtherEnd>
ITavroError* ListMatches(const CTavroConnections::CConnectionList& list, Matches matches, OtherEnd otherEnd, T** ppEnds,
                         int32_t nCount) {
    const int32_t nRoom = ppEnds != nullptr ? nCount : 0;
    int32_t i = 0;
    for (const CConnection& r : list) {
        if (!matches(r))
            continue;
        // The counter moves before the test, so a list that is too long fails only after the array
        // is full: with room for 2 and 3 matches, two ends are written and the third match returns
        // the error. With no match, even a null array succeeds.
        if (++i > nRoom)
            return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
        ppEnds[i - 1] = otherEnd(r);
    }
    // Slots past the last match keep their old contents, and the number written is not reported.
    return nullptr;
}

} // namespace

// Counts records, not link requests: a pair connected three times is one record with nCount 3 and
// adds 1 here. A destination that negotiation replaced still matches as an original end.
int32_t CTavroConnections::GetSourceCount(const ITavroDataDestination* pDst) {
    TAVRO_ASSERT(pDst);
    Qx::CSyncLock lock(&m_Sync);
    return static_cast<int32_t>(std::count_if(m_ConnectionList.begin(), m_ConnectionList.end(),
                                              [&](const CConnection& r) { return r.MatchesDestination(pDst); }));
}

// Writes the effective sources, not those a caller first gave. The list can change between
// GetSourceCount and this call, so a matching count may no longer fit.
ITavroError* CTavroConnections::GetSources(const ITavroDataDestination* pDst, const ITavroDataSource** ppSrcs,
                                           int32_t nCount) {
    TAVRO_ASSERT(pDst);
    TAVRO_ASSERT(ppSrcs);
    Qx::CSyncLock lock(&m_Sync);
    return ListMatches(
        m_ConnectionList, [&](const CConnection& r) { return r.MatchesDestination(pDst); },
        [](const CConnection& r) { return r.pSrc; }, ppSrcs, nCount);
}

const ITavroDataSource* CTavroConnections::GetSource(const ITavroDataDestination* pDst) {
    TAVRO_ASSERT(pDst);
    // The count takes and releases the lock itself, so the search below cannot rely on its result.
    TAVRO_ASSERT_TEXT(GetSourceCount(pDst) == 1, "GetSourceCount( pDst ) == 1");
    Qx::CSyncLock lock(&m_Sync);
    const auto it = std::find_if(m_ConnectionList.begin(), m_ConnectionList.end(),
                                 [&](const CConnection& r) { return r.MatchesDestination(pDst); });
    // With several matches the first in list order wins; with none the answer is null.
    return it != m_ConnectionList.end() ? it->pSrc : nullptr;
}

int32_t CTavroConnections::GetDestinationCount(const ITavroDataSource* pSrc) {
    TAVRO_ASSERT(pSrc);
    Qx::CSyncLock lock(&m_Sync);
    return static_cast<int32_t>(std::count_if(m_ConnectionList.begin(), m_ConnectionList.end(),
                                              [&](const CConnection& r) { return r.MatchesSource(pSrc); }));
}

// Mirrors GetSources: an original source matches too, and the effective destinations are written.
ITavroError* CTavroConnections::GetDestinations(const ITavroDataSource* pSrc, ITavroDataDestination** ppDsts,
                                                int32_t nCount) {
    TAVRO_ASSERT(pSrc);
    TAVRO_ASSERT(ppDsts);
    Qx::CSyncLock lock(&m_Sync);
    return ListMatches(
        m_ConnectionList, [&](const CConnection& r) { return r.MatchesSource(pSrc); },
        [](const CConnection& r) { return r.pDst; }, ppDsts, nCount);
}
