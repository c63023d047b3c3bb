// The library's connection registry: which source feeds which destination,
// the notification deliveries in progress, and the workers that link, remove
// and replace links. Internal: hosts see only ITavroConnections.
#ifndef TAVRO_CONNECTIONS_TAVROCNX_H
#define TAVRO_CONNECTIONS_TAVROCNX_H

#include <tavro.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <thread>
#include <vector>

#include "connections/tavrocnxalloc.h"
#include "core/qxsync.h"
#include "core/tavrothreadsafety.h"

class CTavroConnections final : public ITavroConnections {
public:
    // One record per effective pair. An end that a caller gave and negotiation
    // replaced stays recorded as an original end; a record matches an object
    // on one side when its effective end or one of its original ends there is
    // the object. Null is never an end, so nothing matches null.
    struct CConnection {
        CConnection(ITavroDataSource* pSrcArg, ITavroDataDestination* pDstArg);
        // Callers' addresses belong to the record that was linked: a copy
        // starts without them and an assignment keeps the target's.
        CConnection(const CConnection& other);
        CConnection& operator=(const CConnection& other);
        // The same effective pair; counts and original ends do not enter.
        bool operator==(const CConnection& other) const;

        bool MatchesSource(const ITavroDataSource* p) const;
        bool MatchesDestination(const ITavroDataDestination* p) const;

        // How many of the link requests that the record stands for were made
        // with p on that side: all of them when p is the effective end, one
        // for each time p is recorded as an original end otherwise, and never
        // more than the record's count.
        int32_t SourceLinksOf(const ITavroDataSource* p) const;
        int32_t DestinationLinksOf(const ITavroDataDestination* p) const;

        // Appends nLinks ends of the other side as the callers gave them: the
        // original ends in their order, then the effective end for the rest.
        void AppendGivenDestinations(TavroCnx::CVector<ITavroDataDestination*>& v, int32_t nLinks) const;
        void AppendGivenSources(TavroCnx::CVector<ITavroDataSource*>& v, int32_t nLinks) const;

        ITavroDataSource* pSrc;
        ITavroDataDestination* pDst;
        int32_t nCount; // link requests folded into the record, at least 1 while listed
        ITavroDataSource* pOrgSrc;
        ITavroDataDestination* pOrgDst;
        TavroCnx::CVector<ITavroDataSource*> vOrgSrc;
        TavroCnx::CVector<ITavroDataDestination*> vOrgDst;
        TavroCnx::CVector<void*> vCaller; // a return address of Connect for each link counted; nothing reads it
    };
    using CConnectionList = std::list<CConnection, TavroCnx::CAllocator<CConnection>>;
    using CDestinationVec = TavroCnx::CVector<ITavroDataDestination*>;

    // One send in progress. It lives in the sender's frame; the registry keeps
    // only its address while it is registered. Its pending destinations and
    // its current call are guarded by the registry's m_Sync.
    class CNotification {
    public:
        CNotification(const ITavroDataSource* pSrcArg, CDestinationVec* pDstVecArg);
        CNotification(const CNotification&) = delete;
        CNotification& operator=(const CNotification&) = delete;

        bool HasDestinations() const { return !pDstVec->empty(); }
        // Destinations are told from the last collected to the first.
        ITavroDataDestination* PopDestination();
        const ITavroDataSource* GetSource() const { return pSrc; }
        // Withdraws every pending entry equal to pDst; the others keep their order.
        void RemoveDestination(const ITavroDataDestination* pDst);

    private:
        friend class CTavroConnections;

        const ITavroDataSource* const pSrc;
        CDestinationVec* const pDstVec;
        const std::thread::id idThread;            // the sender's, where every handler of this send runs
        ITavroDataDestination* pCalling = nullptr; // whose handler runs now, if any
        uint64_t nCall = 0;                        // that call's ticket, unique within the registry
    };

    CTavroConnections();
    // Requires that no record and no delivery remain.
    ~CTavroConnections() override;
    CTavroConnections(const CTavroConnections&) = delete;
    CTavroConnections& operator=(const CTavroConnections&) = delete;

    void Release() override;
    // Not inlined: the return address it records has to be its caller's.
    [[gnu::noinline]] ITavroError* Connect(ITavroDataSource* pSrc, ITavroDataDestination* pDst) override;
    ITavroError* Disconnect(ITavroDataSource* pSrc, ITavroDataDestination* pDst) override;
    ITavroError* ForgetSource(ITavroDataSource* pSrc) override;
    ITavroError* ForgetDestination(ITavroDataDestination* pDst) override;
    ITavroError* ReplaceSource(ITavroDataSource* pOld, ITavroDataSource* pNew) override;
    ITavroError* ReplaceDestination(ITavroDataDestination* pOld, ITavroDataDestination* pNew) override;
    ITavroError* SendNotification(const ITavroDataSource* pSrc, int32_t nNotification, void* pData) override;
    int32_t GetSourceCount(const ITavroDataDestination* pDst) override;
    ITavroError* GetSources(const ITavroDataDestination* pDst, const ITavroDataSource** ppSrcs,
                            int32_t nCount) override;
    const ITavroDataSource* GetSource(const ITavroDataDestination* pDst) override;
    int32_t GetDestinationCount(const ITavroDataSource* pSrc) override;
    ITavroError* GetDestinations(const ITavroDataSource* pSrc, ITavroDataDestination** ppDsts, int32_t nCount) override;

    // The registry built into the library, current unless a host installs
    // another. It lives with the other process-wide objects: the layer that
    // builds them installs it while the library loads, before any other
    // initialiser of the library runs, and it stays installed to the end.
    static CTavroConnections& BuiltIn();
    static void InstallBuiltIn(CTavroConnections* pBuiltIn);

    // What the base destructors do: remove every link of an object that is
    // being destroyed from the current registry. In a registry of this class
    // no record may outlive the object it names, so the other ends are asked
    // and told but cannot keep a link; another implementation is asked to
    // forget as usual, and its error is given back.
    static void ForgetDestroyedSource(ITavroDataSource* pSrc);
    static void ForgetDestroyedDestination(ITavroDataDestination* pDst);

    // The passes after which a negotiation whose checks keep redirecting is
    // given up.
    enum : int32_t { kMaxNegotiationPasses = 64 };

private:
    friend class CTavroConnectionsInspector;

    // Whether a removal stops at the other ends' refusals and hook errors,
    // or goes through whatever they answer (the end is being destroyed).
    enum eTavRemoval { kTavRemoval_MayRefuse, kTavRemoval_Regardless };

    // One level of m_Sync that an operation takes and hands to its worker.
    // The worker gives it up when it no longer needs the list, and may take it
    // again; whatever is still held goes back when the holder ends, also when
    // a host's check or hook throws.
    //
    // The analysis follows a hold within the function that made it; a worker
    // that is handed one says it is entered with m_Sync held, and its body,
    // which gives the hold up and takes it again, is not analysed.
    class TAVRO_SCOPED_CAPABILITY CHold {
    public:
        explicit CHold(Qx::CSyncBase& sync) TAVRO_ACQUIRE(sync) : m_pSync(&sync) { Take(); }
        ~CHold() TAVRO_RELEASE() TAVRO_NO_THREAD_SAFETY_ANALYSIS {
            if (m_fHeld)
                m_pSync->Unlock();
        }
        CHold(const CHold&) = delete;
        CHold& operator=(const CHold&) = delete;

        void Take() TAVRO_ACQUIRE() TAVRO_NO_THREAD_SAFETY_ANALYSIS {
            m_pSync->Lock(-1);
            m_fHeld = true;
        }
        void Release() TAVRO_RELEASE() TAVRO_NO_THREAD_SAFETY_ANALYSIS {
            m_fHeld = false;
            m_pSync->Unlock();
        }

    private:
        Qx::CSyncBase* m_pSync;
        bool m_fHeld = false;
    };

    // A thread's outermost removal while it asks the Remove checks and while
    // it waits: listed in m_pRemovals, on its thread's stack. Removals that
    // the checks make in the same thread find it listed and hand it the
    // calls they would wait for.
    struct CRemoval {
        std::thread::id idThread;
        bool fWaiting = false;
        TavroCnx::CVector<uint64_t> vCalls; // tickets of the calls in other threads it waits for
        // Set when a ticket could not be noted for want of memory: then every
        // call of another thread begun up to this ticket counts.
        uint64_t nAllCallsUpTo = 0;
        CRemoval* pNext = nullptr;
    };
    // A removal's share of that state for as long as it runs: the
    // outermost removal of a thread lists its CRemoval, and at the end of the
    // scope (m_Sync still held once) waits for every call noted in it and
    // unlists it, also when a check or a nested removal's hook throws. A
    // nested removal notes its calls in the listed one.
    class CRemovalScope {
    public:
        explicit CRemovalScope(CTavroConnections& registry);
        ~CRemovalScope();
        CRemovalScope(const CRemovalScope&) = delete;
        CRemovalScope& operator=(const CRemovalScope&) = delete;

        CRemoval& Removal() { return *m_pListed; }

    private:
        CTavroConnections& m_Registry;
        CRemoval* m_pListed;
        CRemoval m_Own;
    };

    // The rotating search, m_Sync held: turns the list until a record that
    // `matches` accepts is at the front, or once round, back to the old order.
    // The records passed over stay behind the last one, in their order.
    template <class Matches>
    bool RotateToFront(Matches matches) TAVRO_REQUIRES(m_Sync) {
        if (m_ConnectionList.empty())
            return false;
        const CConnection* const pStart = &m_ConnectionList.front(); // compared, never read
        do {
            if (matches(m_ConnectionList.front()))
                return true;
            m_ConnectionList.splice(m_ConnectionList.end(), m_ConnectionList, m_ConnectionList.begin());
        } while (&m_ConnectionList.front() != pStart);
        return false;
    }

    ITavroError* Negotiate(CConnection& work);
    void Record(const CConnection& work, void* pCaller) TAVRO_REQUIRES(m_Sync);

    // The removal worker: removes one instance of the record at the front of
    // the list. Entered with hold held once, it returns with it released.
    ITavroError* DisconnectWorker(CHold& hold, ITavroDataSource* pSrcArg, ITavroDataDestination* pDstArg,
                                  eTavRemoval eMode) TAVRO_RELEASE(m_Sync);
    ITavroError* AskRemoveChecks(ITavroDataSource* pS, ITavroDataDestination* pD, eTavRemoval eMode);
    // The record for (pS, pD) if it still holds an instance made through the
    // ends the caller named, after checks that may have called the registry.
    CConnectionList::iterator FindAgain(ITavroDataSource* pS, ITavroDataDestination* pD,
                                        const ITavroDataSource* pSrcArg, const ITavroDataDestination* pDstArg)
        TAVRO_REQUIRES(m_Sync);
    void CountDown(CConnectionList::iterator it, ITavroDataSource* pSrcArg, ITavroDataDestination* pDstArg)
        TAVRO_REQUIRES(m_Sync);
    // The forget loops, one instance at a time; exactly one of pSrcArg and
    // pDstArg is given. Entered with hold held once, they return with it
    // released.
    ITavroError* ForgetWorker(CHold& hold, ITavroDataSource* pSrcArg, ITavroDataDestination* pDstArg,
                              eTavRemoval eMode) TAVRO_RELEASE(m_Sync);
    ITavroError* ForgetSourceWorker(CHold& hold, ITavroDataSource* pSrc, eTavRemoval eMode) TAVRO_RELEASE(m_Sync) {
        return ForgetWorker(hold, pSrc, nullptr, eMode);
    }
    ITavroError* ForgetDestinationWorker(CHold& hold, ITavroDataDestination* pDst, eTavRemoval eMode) TAVRO_RELEASE(m_Sync) {
        return ForgetWorker(hold, nullptr, pDst, eMode);
    }

    // Withdrawal from the deliveries in progress, m_Sync held; notes in
    // removal the calls in other threads that were running on the
    // withdrawn destinations.
    void WithdrawFromDeliveries(const CConnection& r, const ITavroDataSource* pSrcArg,
                                const ITavroDataDestination* pDstArg, CRemoval& removal) TAVRO_REQUIRES(m_Sync);
    void NoteCall(CRemoval& removal, const CNotification& note) TAVRO_REQUIRES(m_Sync);
    CRemoval* ListedRemovalOf(std::thread::id idThread) const TAVRO_REQUIRES(m_Sync);
    // Waits, m_Sync held once, until no noted call of removal is running.
    void WaitForCalls(CRemoval& removal) TAVRO_REQUIRES(m_Sync);
    bool Awaits(const CRemoval& removal, const CNotification& note) const TAVRO_REQUIRES(m_Sync);
    bool AwaitsAnyCall(const CRemoval& removal) const TAVRO_REQUIRES(m_Sync);
    bool AwaitsThread(const CRemoval& removal, std::thread::id idThread, size_t nDepth) const
        TAVRO_REQUIRES(m_Sync);

    // A delivery's life in the registry, each step under m_Sync.
    void Register(CNotification& note);
    bool AnyRemovalWaits() const TAVRO_REQUIRES(m_Sync);
    ITavroDataDestination* NextDestination(CNotification& note);
    void EndCall(CNotification& note) TAVRO_REQUIRES(m_Sync);
    void Deregister(CNotification& note);

    // Carrying links over to a new end. Entered with hold held once, they
    // return with it released.
    ITavroError* ReplaceSourceWorker(CHold& hold, ITavroDataSource* pOld, ITavroDataSource* pNew)
        TAVRO_RELEASE(m_Sync);
    ITavroError* ReplaceDestinationWorker(CHold& hold, ITavroDataDestination* pOld, ITavroDataDestination* pNew)
        TAVRO_RELEASE(m_Sync);

    void StopBeingCurrent();

    // Written once while the library loads, before any thread can read it.
    static CTavroConnections* s_pBuiltIn;

    // m_Sync guards everything below and the pending destinations and
    // current calls of the registered deliveries. It is never held while a
    // handler, an Add check or a hook runs; the Remove checks run under it.
    // Lock order: m_Sync, then m_CallEnded's own lock (inside its wait and
    // notify only), then the error-chain pool's lock, innermost.
    //
    // What a removal guarantees, and how:
    // - Withdrawn from a delivery, a destination is never called by it again,
    //   so a removal waits only for the calls that were running on the
    //   destination in other threads when it withdrew it (their tickets).
    // - Only a thread's outermost removal waits, in WaitForCalls, with m_Sync
    //   held once and given up while it waits. A thread whose removal is
    //   listed in m_pRemovals is inside that removal's Remove checks: a
    //   removal made there hands its tickets to the listed one and never
    //   waits, since the handlers it would wait for need m_Sync to end.
    // - Waiting removals form no cycle: a removal does not wait when one of
    //   the threads it would wait for waits, through other removals, for its
    //   own thread. Tickets only ever end, so no cycle forms later.
    // - m_CallEnded is notified, under m_Sync, whenever a call ends while a
    //   removal waits; each wait loops until its condition, recomputed from
    //   the deliveries, holds.
    // No iterator or reference into the containers below is kept across a
    // check or a wait: the work is found again from the registry's state.
    Qx::CSyncCritical m_Sync;
    CConnectionList m_ConnectionList TAVRO_GUARDED_BY(m_Sync);
    TavroCnx::CVector<CNotification*> m_NotificationPtrVec TAVRO_GUARDED_BY(m_Sync); // in order of registration
    uint64_t m_nLastCall TAVRO_GUARDED_BY(m_Sync) = 0; // ticket of the call begun last
    CRemoval* m_pRemovals TAVRO_GUARDED_BY(m_Sync) = nullptr;
    std::condition_variable_any m_CallEnded;
};

#endif
