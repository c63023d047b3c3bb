// What a removal does to the deliveries in progress: it withdraws the removed
// destination from those that have not told it yet, and waits until no
// handler of another thread's delivery is still running on it.
//
// Handlers run without any lock of the registry, so a handler may call the
// registry while a removal in another thread waits for it: the removal waits
// with the lock given up. Two handlers that remove each other's destination
// would still wait for each other; the second of them to arrive sees the
// cycle and does not wait. Its thread's removal then returns while the other
// handler, itself blocked in the first removal, has not finished.
#include <algorithm>

#include "connections/tavrocnx.h"

namespace {

// m_Sync as the condition variable sees it: one level given up while waiting
// and taken again before the wait returns.
class CSyncLevel {
public:
    explicit CSyncLevel(Qx::CSyncBase& sync) : m_Sync(sync) {}
    void lock() { m_Sync.Lock(-1); }
    void unlock() { m_Sync.Unlock(); }

private:
    Qx::CSyncBase& m_Sync;
};

} // namespace

void CTavroConnections::WithdrawFromDeliveries(const CConnection& r, const ITavroDataSource* pSrcArg,
                                               const ITavroDataDestination* pDstArg) {
    for (CNotification* pNote : m_NotificationPtrVec) {
        const ITavroDataSource* const pSent = pNote->GetSource();
        if (!r.MatchesSource(pSent) && (pSrcArg == nullptr || pSent != pSrcArg))
            continue;
        pNote->RemoveDestination(r.pDst);
        if (pDstArg != nullptr)
            pNote->RemoveDestination(pDstArg);
    }
}

bool CTavroConnections::Blocks(const CNotification& note, const CRemovalWait& wait) {
    // Once withdrawn from, an older delivery never starts another call on the
    // removed destination, so the calls waited for only ever end.
    return note.nSerial <= wait.nLastSerial && note.idThread != wait.idThread && note.pCalling != nullptr &&
           (note.pCalling == wait.pDst || note.pCalling == wait.pDstArg);
}

bool CTavroConnections::IsCalledElsewhere(const CRemovalWait& wait) const {
    return std::any_of(m_NotificationPtrVec.begin(), m_NotificationPtrVec.end(),
                       [&](const CNotification* pNote) { return Blocks(*pNote, wait); });
}

bool CTavroConnections::WaitsFor(const CRemovalWait& wait, std::thread::id idThread, size_t nDepth) const {
    // Waiting threads form no cycle (each new waiter checks for one), so
    // every path through them is at most as long as there are waiters.
    for (const CNotification* pNote : m_NotificationPtrVec) {
        if (!Blocks(*pNote, wait))
            continue;
        if (pNote->idThread == idThread)
            return true;
        if (nDepth == 0)
            continue;
        for (const CRemovalWait* pOther = m_pWaiters; pOther != nullptr; pOther = pOther->pNext) {
            if (pOther->idThread == pNote->idThread && WaitsFor(*pOther, idThread, nDepth - 1))
                return true;
        }
    }
    return false;
}

void CTavroConnections::WaitWhileCalledElsewhere(const ITavroDataDestination* pDst,
                                                 const ITavroDataDestination* pDstArg) {
    CRemovalWait wait{std::this_thread::get_id(), pDst, pDstArg, m_nLastSerial, m_pWaiters};
    if (!IsCalledElsewhere(wait))
        return;
    size_t nWaiters = 0;
    for (const CRemovalWait* p = m_pWaiters; p != nullptr; p = p->pNext)
        ++nWaiters;
    if (WaitsFor(wait, wait.idThread, nWaiters))
        return;

    // Listed for as long as it waits, however the wait ends.
    struct CListed {
        CTavroConnections& registry;
        CRemovalWait& wait;
        CListed(CTavroConnections& r, CRemovalWait& w) : registry(r), wait(w) { registry.m_pWaiters = &wait; }
        ~CListed() { registry.Unlist(&wait); }
    } listed(*this, wait);
    CSyncLevel level(m_Sync);
    m_DeliveryDone.wait(level, [&] { return !IsCalledElsewhere(wait); });
}

void CTavroConnections::Unlist(const CRemovalWait* pWait) {
    for (CRemovalWait** pp = &m_pWaiters; *pp != nullptr; pp = &(*pp)->pNext) {
        if (*pp == pWait) {
            *pp = pWait->pNext;
            return;
        }
    }
}
