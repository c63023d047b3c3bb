// The lock family of the library: an abstract lock with a try-then-wait
// policy, its one implementation on a re-entrant platform mutex, and a scoped
// holder. Internal: hosts never see these.
#ifndef TAVRO_CORE_QXSYNC_H
#define TAVRO_CORE_QXSYNC_H

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/tavro_mutex.h"

namespace Qx {

class CSyncBase {
public:
    // nTries is the spin count and the default number of tries of Lock; it
    // becomes 0 when negative or on a machine with one processor.
    CSyncBase(const char* pszName, int32_t nTries);
    virtual ~CSyncBase();
    CSyncBase(const CSyncBase&) = delete;
    CSyncBase& operator=(const CSyncBase&) = delete;

    virtual bool TryEnter() = 0;
    virtual bool Enter() = 0;
    virtual void Leave() = 0;

    // Up to nTries non-blocking tries (the spin count when negative), then
    // waits. True when the lock is held.
    bool Lock(int32_t nTries);
    void Unlock() { Leave(); }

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

    bool TryEnter() override;
    bool Enter() override;
    void Leave() override;

    // Enter and Leave without the virtual call, for CCriticalLock.
    void EnterDirect() {
        m_cs.Enter();
        NoteEntered();
    }
    void LeaveDirect() {
        if (--m_nDepth == 0)
            m_Owner.store(std::thread::id(), std::memory_order_relaxed);
        m_cs.Leave();
    }

    // How many levels of this lock the calling thread holds (0 when another
    // thread or nobody holds it).
    int32_t HoldCountOfThisThread() const;

private:
    void NoteEntered() {
        if (m_nDepth++ == 0)
            m_Owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }

    TavroPlatform::CRecursiveMutex m_cs;
    std::atomic<std::thread::id> m_Owner{};
    int32_t m_nDepth = 0; // written only by the owner, while it holds m_cs
};

class CSyncLock {
public:
    explicit CSyncLock(CSyncBase* pSync);
    ~CSyncLock();
    CSyncLock(const CSyncLock&) = delete;
    CSyncLock& operator=(const CSyncLock&) = delete;

private:
    CSyncBase* m_pSync;
    bool m_bLocked;
};

// Holds one CSyncCritical for a scope, as CSyncLock does, but waits at once
// and makes no virtual call: for the hottest paths, whose locks have a spin
// count of 0 (so CSyncLock would make no try before waiting either).
class CCriticalLock {
public:
    explicit CCriticalLock(CSyncCritical& sync) : m_Sync(sync) { m_Sync.EnterDirect(); }
    ~CCriticalLock() { m_Sync.LeaveDirect(); }
    CCriticalLock(const CCriticalLock&) = delete;
    CCriticalLock& operator=(const CCriticalLock&) = delete;

private:
    CSyncCritical& m_Sync;
};

} // namespace Qx

#endif
