// What a removal does to the deliveries in progress: it withdraws the removed
// destination from those that have not told it yet, and waits until no
// handler that another thread was running on it has finished. The rules it
// keeps are written next to m_Sync.
#include <algorithm>
#include <new>

#include "connections/tavrocnx.h"

namespace {

// m_Sync as the condition variable sees it: one level given up while waiting
// and taken again before the wait returns.
class CSyncLevel {
public:
    explicit CSyncLevel(Qx::CSyncBase& sync) : m_Sync(sync) {}
    void lock() TAVRO_ACQUIRE(m_Sync) { m_Sync.Lock(-1); }
    void unlock() TAVRO_RELEASE(m_Sync) { m_Sync.Unlock(); }

private:
    Qx::CSyncBase& m_Sync;
};

} // namespace

CTavroConnections::CRemovalScope::CRemovalScope(CTavroConnections& registry)
    : m_Registry(registry), m_pListed(registry.ListedRemovalOf(std::this_thread::get_id())) {
    if (m_pListed != nullptr)
        return;
    m_Own.idThread = std::this_thread::get_id();
    m_Own.pNext = registry.m_pRemovals;
    registry.m_pRemovals = &m_Own;
    m_pListed = &m_Own;
}

CTavroConnections::CRemovalScope::~CRemovalScope() {
    if (m_pListed != &m_Own)
        return;
    m_Registry.WaitForCalls(m_Own);
    for (CRemoval** pp = &m_Registry.m_pRemovals; *pp != nullptr; pp = &(*pp)->pNext) {
        if (*pp == &m_Own) {
            *pp = m_Own.pNext;
            break;
        }
    }
}

CTavroConnections::CRemoval* CTavroConnections::ListedRemovalOf(std::thread::id idThread) const {
    for (CRemoval* p = m_pRemovals; p != nullptr; p = p->pNext) {
        if (p->idThread == idThread)
            return p;
    }
    return nullptr;
}

void CTavroConnections::WithdrawFromDeliveries(const CConnection& r, const ITavroDataSource* pSrcArg,
                                               const ITavroDataDestination* pDstArg, CRemoval& removal) {
    for (CNotification* pNote : m_NotificationPtrVec) {
        const ITavroDataSource* const pSent = pNote->GetSource();
        if (!r.MatchesSource(pSent) && (pSrcArg == nullptr || pSent != pSrcArg))
            continue;
        pNote->RemoveDestination(r.pDst);
        if (pDstArg != nullptr)
            pNote->RemoveDestination(pDstArg);
        const bool fCallingIt = pNote->pCalling != nullptr && (pNote->pCalling == r.pDst || pNote->pCalling == pDstArg);
        if (fCallingIt && pNote->idThread != removal.idThread)
            NoteCall(removal, *pNote);
    }
}

void CTavroConnections::NoteCall(CRemoval& removal, const CNotification& note) {
    try {
        removal.vCalls.push_back(note.nCall);
    } catch (const std::bad_alloc&) {
        // Waiting for more calls than needed is safe; for fewer it is not.
        removal.nAllCallsUpTo = m_nLastCall;
    }
}

bool CTavroConnections::Awaits(const CRemoval& removal, const CNotification& note) const {
    if (note.pCalling == nullptr || note.idThread == removal.idThread)
        return false;
    return note.nCall <= removal.nAllCallsUpTo ||
           std::find(removal.vCalls.begin(), removal.vCalls.end(), note.nCall) != removal.vCalls.end();
}

bool CTavroConnections::AwaitsAnyCall(const CRemoval& removal) const {
    return std::any_of(m_NotificationPtrVec.begin(), m_NotificationPtrVec.end(),
                       [&](const CNotification* pNote) TAVRO_REQUIRES(m_Sync) { return Awaits(removal, *pNote); });
}

bool CTavroConnections::AwaitsThread(const CRemoval& removal, std::thread::id idThread, size_t nDepth) const {
    for (const CNotification* pNote : m_NotificationPtrVec) {
        if (!Awaits(removal, *pNote))
            continue;
        if (pNote->idThread == idThread)
            return true;
        // The waiting removals form no cycle, so no path through them is
        // longer than there are waiters; the depth only makes that certain.
        const CRemoval* const pOther = ListedRemovalOf(pNote->idThread);
        if (nDepth > 0 && pOther != nullptr && pOther->fWaiting && AwaitsThread(*pOther, idThread, nDepth - 1))
            return true;
    }
    return false;
}

void CTavroConnections::WaitForCalls(CRemoval& removal) {
    if (!AwaitsAnyCall(removal))
        return;
    size_t nListed = 0;
    for (const CRemoval* p = m_pRemovals; p != nullptr; p = p->pNext)
        ++nListed;
    // A thread that waits for this one, however indirectly, would never let
    // this wait end.
    if (AwaitsThread(removal, removal.idThread, nListed))
        return;
    removal.fWaiting = true;
    CSyncLevel level(m_Sync);
    while (AwaitsAnyCall(removal))
        m_CallEnded.wait(level);
    removal.fWaiting = false;
}

bool CTavroConnections::AnyRemovalWaits() const {
    for (const CRemoval* p = m_pRemovals; p != nullptr; p = p->pNext) {
        if (p->fWaiting)
            return true;
    }
    return false;
}
