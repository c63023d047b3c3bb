// The lock family of the library: an abstract lock with a try-then-wait
// policy, its one implementation on a re-entrant platform mutex, and a scoped
// holder. Internal: hosts never see these. Every lock is a capability that
// clang's thread-safety analysis follows; the holders are scoped ones.
#ifndef TAVRO_CORE_QXSYNC_H
#define TAVRO_CORE_QXSYNC_H

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "core/tavroassert.h"
#include "core/tavrothreadsafety.h"
#include "platform/tavro_mutex.h"

namespace Qx {

class TAVRO_CAPABILITY("mutex") CSyncBase {
public:
    // nTries is the spin count and the default number of tries of Lock; it
    // becomes 0 when negative or on a machine with one processor.
    CSyncBase(const char* pszName, int32_t nTries);
    virtual ~CSyncBase();
    CSyncBase(const CSyncBase&) = delete;
    CSyncBase& operator=(const CSyncBase&) = delete;

    virtual bool TryEnter() TAVRO_TRY_ACQUIRE(true) = 0;
    // Waits until the lock is held. Every lock of the library holds it on
    // return, so the analysis takes the answer to be true.
    virtual bool Enter() TAVRO_ACQUIRE() = 0;
    virtual void Leave() TAVRO_RELEASE() = 0;

    // Up to nTries non-blocking tries (the spin count when negative), then
    // waits. True when the lock is held (always, as with Enter).
    bool Lock(int32_t nTries) TAVRO_ACQUIRE();
    void Unlock() TAVRO_RELEASE() { Leave(); }

    const std::string& GetName() const { return m_strName; }
    int32_t GetSpinCount() const { return m_nSpinCount; }

    static int32_t GetProcessorCount();
    // 0 until first asked; tests may set it before constructing a lock.
    static std::atomic<int32_t> s_nProcessorCount;

protected:
    std::string m_strName;
    int32_t m_nSpinCount;
};

class CSyncCritical : public CSyncBase {
public:
    CSyncCritical(const char* pszName, int32_t nTries);
    ~CSyncCritical() override;

    // What a debug build checks of the lock order between the registry and
    // the managers. A manager's lock is counted per thread while held; the
    // registry's lock must not be taken by a thread that holds a counted
    // manager lock, since the registry calls hosts' checks under its lock
    // and those may read pixels (taking a manager's lock): two threads
    // could then wait for each other. Release builds check nothing.
    enum class eOrder : uint8_t { None, Manager, Registry };
    void SetOrderRole(eOrder eRole) {
#ifndef NDEBUG
        m_eRole = eRole;
#else
        (void)eRole;
#endif
    }
    // Manager locks the calling thread holds, as counted (always 0 in a
    // release build).
    static int32_t ManagerLocksHeld();
    // While one exists, the calling thread's manager locks are not counted:
    // the manager lends its lock to a host's status callback, whose calls
    // are the host's own.
    class CLentToHost {
    public:
#ifndef NDEBUG
        CLentToHost() : m_nSaved(ManagerHolds()) { ManagerHolds() = 0; }
        ~CLentToHost() { ManagerHolds() = m_nSaved; }
#else
        CLentToHost() {}
#endif
        CLentToHost(const CLentToHost&) = delete;
        CLentToHost& operator=(const CLentToHost&) = delete;

    private:
#ifndef NDEBUG
        int32_t m_nSaved;
#endif
    };

    bool TryEnter() override TAVRO_TRY_ACQUIRE(true);
    bool Enter() override TAVRO_ACQUIRE();
    void Leave() override TAVRO_RELEASE();

    // Enter and Leave without the virtual call, for CCriticalLock. The
    // platform mutex underneath is not annotated: these are where the
    // capability is taken and given up.
    void EnterDirect() TAVRO_ACQUIRE() TAVRO_NO_THREAD_SAFETY_ANALYSIS {
        CheckOrder();
        m_cs.Enter();
        NoteEntered();
    }
    void LeaveDirect() TAVRO_RELEASE() TAVRO_NO_THREAD_SAFETY_ANALYSIS {
        NoteLeaving();
        m_cs.Leave();
    }

    // How many levels of this lock the calling thread holds (0 when another
    // thread or nobody holds it). Only tests ask, so only a debug build keeps
    // count: a release build always answers 0.
    int32_t HoldCountOfThisThread() const;

private:
    void NoteEntered() {
#ifndef NDEBUG
        if (m_nDepth++ == 0)
            m_Owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
        if (m_eRole == eOrder::Manager)
            ++ManagerHolds();
#endif
    }
    void NoteLeaving() {
#ifndef NDEBUG
        if (--m_nDepth == 0)
            m_Owner.store(std::thread::id(), std::memory_order_relaxed);
        if (m_eRole == eOrder::Manager)
            --ManagerHolds();
#endif
    }
    void CheckOrder() const {
#ifndef NDEBUG
        if (m_eRole == eOrder::Registry)
            TAVRO_ASSERT_TEXT(ManagerLocksHeld() == 0, "no manager's lock is held by a registry caller");
#endif
    }
    static int32_t& ManagerHolds();

    TavroPlatform::CRecursiveMutex m_cs;
#ifndef NDEBUG
    std::atomic<std::thread::id> m_Owner{};
    int32_t m_nDepth = 0; // written only by the owner, while it holds m_cs
    eOrder m_eRole = eOrder::None;
#endif
};

class TAVRO_SCOPED_CAPABILITY CSyncLock {
public:
    explicit CSyncLock(CSyncBase* pSync) TAVRO_ACQUIRE(pSync);
    ~CSyncLock() TAVRO_RELEASE();
    CSyncLock(const CSyncLock&) = delete;
    CSyncLock& operator=(const CSyncLock&) = delete;

private:
    CSyncBase* m_pSync;
    bool m_bLocked;
};

// Holds one CSyncCritical for a scope, as CSyncLock does, but waits at once
// and makes no virtual call: for the hottest paths, whose locks have a spin
// count of 0 (so CSyncLock would make no try before waiting either).
class TAVRO_SCOPED_CAPABILITY CCriticalLock {
public:
    explicit CCriticalLock(CSyncCritical& sync) TAVRO_ACQUIRE(sync) : m_Sync(sync) { m_Sync.EnterDirect(); }
    ~CCriticalLock() TAVRO_RELEASE() { m_Sync.LeaveDirect(); }
    CCriticalLock(const CCriticalLock&) = delete;
    CCriticalLock& operator=(const CCriticalLock&) = delete;

private:
    CSyncCritical& m_Sync;
};

} // namespace Qx

#endif
