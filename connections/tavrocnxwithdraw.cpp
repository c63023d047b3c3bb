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
//
// A removal made from a Remove check runs while its thread holds the lock
// for the removal that asked the check, so it cannot wait there: it leaves
// its wait to that outer removal, which waits for both before it gives the
// lock up and tells the Removed hooks.
#include <algorithm>
#include <new>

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
                                               const ITavroDataDestination* pDstArg, CRemovalWait& wait) {
    for (CNotification* pNote : m_NotificationPtrVec) {
        const ITavroDataSource* const pSent = pNote->GetSource();
        if (!r.MatchesSource(pSent) && (pSrcArg == nullptr || pSent != pSrcArg))
            continue;
        pNote->RemoveDestination(r.pDst);
        if (pDstArg != nullptr)
            pNote->RemoveDestination(pDstArg);
        // Room for every delivery was reserved, or fAllOlder is set.
        if (!wait.fAllOlder)
            wait.vSerials.push_back(pNote->nSerial);
    }
}

bool CTavroConnections::Blocks(const CNotification& note, const CRemovalWait& wait) {
    if (note.idThread == wait.idThread || note.pCalling == nullptr ||
        (note.pCalling != wait.pDst && note.pCalling != wait.pDstArg))
        return false;
    // Once withdrawn from, a delivery never starts another call on the
    // removed destination, so the calls waited for only ever end.
    if (wait.fAllOlder)
        return note.nSerial <= wait.nLastSerial;
    return std::find(wait.vSerials.begin(), wait.vSerials.end(), note.nSerial) != wait.vSerials.end();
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

void CTavroConnections::EndRemoval(CHold& hold, CRemovalWait* pRemoved) {
    if (m_Sync.HoldCountOfThisThread() > 1) {
        // Nested in a Remove check: the outermost removal waits for this one.
        if (pRemoved != nullptr && IsCalledElsewhere(*pRemoved)) {
            try {
                m_DeferredWaits.push_back(std::move(*pRemoved));
            } catch (const std::bad_alloc&) {
                // Nothing left to note it in; the removal stands unwaited.
            }
        }
        hold.Release();
        return;
    }
    if (pRemoved != nullptr)
        WaitWhileCalledElsewhere(*pRemoved);
    // The waits nested removals of this thread left; other threads' stay.
    const std::thread::id idThis = std::this_thread::get_id();
    for (auto it = m_DeferredWaits.begin(); it != m_DeferredWaits.end();) {
        if (it->idThread != idThis) {
            ++it;
            continue;
        }
        std::list<CRemovalWait> mine;
        mine.splice(mine.end(), m_DeferredWaits, it++);
        WaitWhileCalledElsewhere(mine.front());
    }
    hold.Release();
}

void CTavroConnections::WaitWhileCalledElsewhere(CRemovalWait& wait) {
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
        CListed(CTavroConnections& r, CRemovalWait& w) : registry(r), wait(w) {
            wait.pNext = registry.m_pWaiters;
            registry.m_pWaiters = &wait;
        }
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
