// Connection records: the effective pair, how many link requests it stands
// for, and the ends that callers gave and negotiation replaced.
#include <algorithm>

#include "connections/tavrocnx.h"

using CConnection = CTavroConnections::CConnection;

namespace {

// The two sides are built alike: an effective end, a first original end and
// further original ends.
template <class T>
bool IsEnd(const T* p, const T* pEffective, const T* pFirst, const TavroCnx::CVector<T*>& vFurther) {
    return p != nullptr &&
           (p == pEffective || p == pFirst || std::find(vFurther.begin(), vFurther.end(), p) != vFurther.end());
}

template <class T>
int32_t LinksOf(const T* p, const T* pEffective, const T* pFirst, const TavroCnx::CVector<T*>& vFurther, int32_t nCount) {
    if (p == nullptr)
        return 0;
    if (p == pEffective)
        return nCount;
    const auto nOriginal = (p == pFirst ? 1 : 0) + std::count(vFurther.begin(), vFurther.end(), p);
    return static_cast<int32_t>(std::min<std::ptrdiff_t>(nOriginal, nCount));
}

// A record can hold more original ends than its count (a removal through the
// effective end leaves them); only nLinks entries are made.
template <class T>
void AppendGiven(TavroCnx::CVector<T*>& v, int32_t nLinks, T* pEffective, T* pFirst, const TavroCnx::CVector<T*>& vFurther) {
    int32_t n = 0;
    if (pFirst != nullptr && n < nLinks) {
        v.push_back(pFirst);
        ++n;
    }
    for (auto it = vFurther.begin(); it != vFurther.end() && n < nLinks; ++it, ++n)
        v.push_back(*it);
    for (; n < nLinks; ++n)
        v.push_back(pEffective);
}

} // namespace

CConnection::CConnection(ITavroDataSource* pSrcArg, ITavroDataDestination* pDstArg)
    : pSrc(pSrcArg), pDst(pDstArg), nCount(1), pOrgSrc(nullptr), pOrgDst(nullptr) {}

CConnection::CConnection(const CConnection& other)
    : pSrc(other.pSrc), pDst(other.pDst), nCount(other.nCount), pOrgSrc(other.pOrgSrc), pOrgDst(other.pOrgDst),
      vOrgSrc(other.vOrgSrc), vOrgDst(other.vOrgDst) {}

CConnection& CConnection::operator=(const CConnection& other) {
    pSrc = other.pSrc;
    pDst = other.pDst;
    nCount = other.nCount;
    pOrgSrc = other.pOrgSrc;
    pOrgDst = other.pOrgDst;
    vOrgSrc = other.vOrgSrc;
    vOrgDst = other.vOrgDst;
    return *this;
}

bool CConnection::operator==(const CConnection& other) const { return pSrc == other.pSrc && pDst == other.pDst; }

bool CConnection::MatchesSource(const ITavroDataSource* p) const { return IsEnd(p, pSrc, pOrgSrc, vOrgSrc); }

bool CConnection::MatchesDestination(const ITavroDataDestination* p) const { return IsEnd(p, pDst, pOrgDst, vOrgDst); }

int32_t CConnection::SourceLinksOf(const ITavroDataSource* p) const {
    return LinksOf(p, pSrc, pOrgSrc, vOrgSrc, nCount);
}

int32_t CConnection::DestinationLinksOf(const ITavroDataDestination* p) const {
    return LinksOf(p, pDst, pOrgDst, vOrgDst, nCount);
}

void CConnection::AppendGivenDestinations(TavroCnx::CVector<ITavroDataDestination*>& v, int32_t nLinks) const {
    AppendGiven(v, nLinks, pDst, pOrgDst, vOrgDst);
}

void CConnection::AppendGivenSources(TavroCnx::CVector<ITavroDataSource*>& v, int32_t nLinks) const {
    AppendGiven(v, nLinks, pSrc, pOrgSrc, vOrgSrc);
}
