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

#include "core/qxsync.h"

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
        void AppendGivenDestinations(std::vector<ITavroDataDestination*>& v, int32_t nLinks) const;
        void AppendGivenSources(std::vector<ITavroDataSource*>& v, int32_t nLinks) const;

        ITavroDataSource* pSrc;
        ITavroDataDestination* pDst;
        int32_t nCount; // link requests folded into the record, at least 1 while listed
        ITavroDataSource* pOrgSrc;
        ITavroDataDestination* pOrgDst;
        std::vector<ITavroDataSource*> vOrgSrc;
        std::vector<ITavroDataDestination*> vOrgDst;
        std::vector<void*> vCaller; // a return address of Connect for each link counted; nothing reads it
    };

    // One send in progress. It lives in the sender's frame; the registry keeps
    // only its address while it is registered. The pending destinations and
    // the calling mark are guarded by the registry's m_Sync.
    class CNotification {
    public:
        CNotification(const ITavroDataSource* pSrcArg, std::vector<ITavroDataDestination*>* pDstVecArg);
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
        std::vector<ITavroDataDestination*>* const pDstVec;
        const std::thread::id idThread;            // the sender's, where every handler of this send runs
        uint64_t nSerial = 0;                      // registration order within the registry
        ITavroDataDestination* pCalling = nullptr; // whose handler runs now, if any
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
    // another. It lives with the other process-wide objects.
    static CTavroConnections& BuiltIn();

    // What the base destructors do: remove every link of an object that is
    // being destroyed from the current registry. In a registry of this class
    // no record may outlive the object it names, so the other ends are asked
    // and told but cannot keep a link; another implementation is asked to
    // forget as usual, and its error is given back.
    static void ForgetDestroyedSource(ITavroDataSource* pSrc);
    static void ForgetDestroyedDestination(ITavroDataDestination* pDst);

    // Copies of the records in list order, and the number of sends in
    // progress: what tests and diagnostics look at.
    std::vector<CConnection> CopyConnections();
    size_t GetNotificationCount();

    // The passes after which a negotiation whose checks keep redirecting is
    // given up.
    enum : int32_t { kMaxNegotiationPasses = 64 };

private:
    // Whether a removal stops at the other ends' refusals and hook errors,
    // or goes through whatever they answer (the end is being destroyed).
    enum eTavRemoval { kTavRemoval_MayRefuse, kTavRemoval_Regardless };

    // One level of m_Sync that an operation takes and hands to its worker.
    // The worker gives it up when it no longer needs the list, and may take it
    // again; whatever is still held goes back when the holder ends, also when
    // a host's check or hook throws.
    class CHold {
    public:
        explicit CHold(Qx::CSyncBase& sync) : m_pSync(&sync) { Take(); }
        ~CHold() {
            if (m_fHeld)
                m_pSync->Unlock();
        }
        CHold(const CHold&) = delete;
        CHold& operator=(const CHold&) = delete;

        void Take() {
            m_pSync->Lock(-1);
            m_fHeld = true;
        }
        void Release() {
            m_fHeld = false;
            m_pSync->Unlock();
        }

    private:
        Qx::CSyncBase* m_pSync;
        bool m_fHeld = false;
    };

    // What a removal waits for once it has withdrawn a destination: the
    // deliveries it withdrew from that another thread is running a handler
    // of on that destination. A removal made while the thread holds m_Sync
    // more than once (from a Remove check) cannot wait there, since those
    // handlers need the lock to finish; it leaves its wait to the outermost
    // removal of its thread. Listed in m_pWaiters while it waits, so that a
    // removal that would wait for it in turn sees the cycle.
    struct CRemovalWait {
        std::thread::id idThread;
        const ITavroDataDestination* pDst;    // the effective destination removed
        const ITavroDataDestination* pDstArg; // the one the caller named, or null
        std::vector<uint64_t> vSerials;       // the deliveries withdrawn from
        // Set when there was no memory to note them: then every delivery
        // registered up to nLastSerial counts.
        bool fAllOlder = false;
        uint64_t nLastSerial = 0;
        CRemovalWait* pNext = nullptr;
    };

    // The rotating search, m_Sync held: turns the list until a record that
    // `matches` accepts is at the front, or once round, back to the old order.
    // The records passed over stay behind the last one, in their order.
    template <class Matches>
    bool RotateToFront(Matches matches) {
        if (m_ConnectionList.empty())
            return false;
        const CConnection* const pStart = &m_ConnectionList.front();
        do {
            if (matches(m_ConnectionList.front()))
                return true;
            m_ConnectionList.splice(m_ConnectionList.end(), m_ConnectionList, m_ConnectionList.begin());
        } while (&m_ConnectionList.front() != pStart);
        return false;
    }

    ITavroError* Negotiate(CConnection& work);
    void Record(const CConnection& work, void* pCaller);

    // The removal worker: removes one instance of the record at the front of
    // the list. Entered with hold held once, it returns with it released.
    ITavroError* DisconnectWorker(CHold& hold, ITavroDataSource* pSrcArg, ITavroDataDestination* pDstArg,
                                  eTavRemoval eMode);
    void CountDown(std::list<CConnection>::iterator it, ITavroDataSource* pSrcArg, ITavroDataDestination* pDstArg);
    bool IsListed(const CConnection* pRecord, const ITavroDataSource* pS, const ITavroDataDestination* pD) const;
    // The forget loops, one instance at a time; exactly one of pSrcArg and
    // pDstArg is given. Entered with hold held once, they return with it
    // released.
    ITavroError* ForgetWorker(CHold& hold, ITavroDataSource* pSrcArg, ITavroDataDestination* pDstArg,
                              eTavRemoval eMode);
    ITavroError* ForgetSourceWorker(CHold& hold, ITavroDataSource* pSrc, eTavRemoval eMode) {
        return ForgetWorker(hold, pSrc, nullptr, eMode);
    }
    ITavroError* ForgetDestinationWorker(CHold& hold, ITavroDataDestination* pDst, eTavRemoval eMode) {
        return ForgetWorker(hold, nullptr, pDst, eMode);
    }

    // Withdrawal from the deliveries in progress, m_Sync held; notes in wait
    // the deliveries withdrawn from.
    void WithdrawFromDeliveries(const CConnection& r, const ITavroDataSource* pSrcArg,
                                const ITavroDataDestination* pDstArg, CRemovalWait& wait);
    // Gives up the removal's hold on m_Sync. The outermost removal of a
    // thread first waits for its own withdrawal (pRemoved, when it removed
    // anything) and for those its nested removals left to it.
    void EndRemoval(CHold& hold, CRemovalWait* pRemoved);
    void WaitWhileCalledElsewhere(CRemovalWait& wait);
    bool IsCalledElsewhere(const CRemovalWait& wait) const;
    bool WaitsFor(const CRemovalWait& wait, std::thread::id idThread, size_t nDepth) const;
    static bool Blocks(const CNotification& note, const CRemovalWait& wait);
    void Unlist(const CRemovalWait* pWait);

    // A delivery's life in the registry, each step under m_Sync.
    void Register(CNotification& note);
    ITavroDataDestination* NextDestination(CNotification& note);
    void EndCall(CNotification& note);
    void Deregister(CNotification& note);

    // Carrying links over to a new end. Entered with hold held once, they
    // return with it released.
    ITavroError* ReplaceSourceWorker(CHold& hold, ITavroDataSource* pOld, ITavroDataSource* pNew);
    ITavroError* ReplaceDestinationWorker(CHold& hold, ITavroDataDestination* pOld, ITavroDataDestination* pNew);

    void StopBeingCurrent();

    // Lock order: m_Sync, then m_DeliveryDone's own lock (taken only inside
    // its wait and notify), then the error-chain pool's lock, innermost.
    // A delivery has no lock of its own: m_Sync guards the members from
    // m_ConnectionList to m_pWaiters, and the pending destinations and
    // calling marks of the registered deliveries. It is never held while a
    // handler, an Add check or a hook runs; the Remove checks run under it.
    Qx::CSyncCritical m_Sync;
    std::list<CConnection> m_ConnectionList;
    std::vector<CNotification*> m_NotificationPtrVec; // in order of registration
    uint64_t m_nLastSerial = 0;                       // of the delivery registered last
    // Records erased so far: tells a removal whether a Remove check, calling
    // the registry in its own thread, erased records under its feet.
    uint64_t m_nErasures = 0;
    CRemovalWait* m_pWaiters = nullptr;
    // Waits of nested removals, left to the outermost removal of their thread.
    std::list<CRemovalWait> m_DeferredWaits;
    // Notified, under m_Sync, whenever a handler returns or a delivery ends
    // while a removal waits.
    std::condition_variable_any m_DeliveryDone;
};

#endif
