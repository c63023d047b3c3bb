#include "core/qxsync.h"

namespace Qx {

std::atomic<int32_t> CSyncBase::s_nProcessorCount{0};

CSyncBase::CSyncBase(const char* pszName, int32_t nTries) : m_strName(pszName ? pszName : ""), m_nSpinCount(nTries) {
    if (nTries < 0 || GetProcessorCount() == 1)
        m_nSpinCount = 0;
}

CSyncBase::~CSyncBase() = default;

int32_t CSyncBase::GetProcessorCount() {
    int32_t n = s_nProcessorCount.load(std::memory_order_relaxed);
    if (n == 0) {
        n = TavroPlatform::ProcessorCount();
        s_nProcessorCount.store(n, std::memory_order_relaxed);
    }
    return n;
}

// The tries and the wait are the primitives' own business.
bool CSyncBase::Lock(int32_t nTries) TAVRO_NO_THREAD_SAFETY_ANALYSIS {
    if (nTries < 0)
        nTries = m_nSpinCount;
    for (int32_t i = 0; i < nTries; ++i) {
        if (TryEnter())
            return true;
    }
    return Enter();
}

CSyncCritical::CSyncCritical(const char* pszName, int32_t nTries) : CSyncBase(pszName, nTries) {}

CSyncCritical::~CSyncCritical() = default;

int32_t& CSyncCritical::ManagerHolds() {
    thread_local int32_t t_nHeld = 0;
    return t_nHeld;
}

int32_t CSyncCritical::ManagerLocksHeld() {
#ifndef NDEBUG
    return ManagerHolds();
#else
    return 0;
#endif
}


bool CSyncCritical::TryEnter() TAVRO_NO_THREAD_SAFETY_ANALYSIS {
    CheckOrder();
    if (!m_cs.TryEnter())
        return false;
    NoteEntered();
    return true;
}

bool CSyncCritical::Enter() TAVRO_NO_THREAD_SAFETY_ANALYSIS {
    EnterDirect();
    return true;
}

void CSyncCritical::Leave() TAVRO_NO_THREAD_SAFETY_ANALYSIS { LeaveDirect(); }

int32_t CSyncCritical::HoldCountOfThisThread() const {
#ifndef NDEBUG
    // Only the owner can see its own id here, and only the owner changes the
    // depth, so a thread that reads its own id reads its own depth.
    if (m_Owner.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return 0;
    return m_nDepth;
#else
    return 0;
#endif
}

// A lock that could not be taken twice is not given back: the analysis
// cannot follow a hold that depends on an answer.
CSyncLock::CSyncLock(CSyncBase* pSync) TAVRO_NO_THREAD_SAFETY_ANALYSIS : m_pSync(pSync), m_bLocked(true) {
    if (!m_pSync->Lock(-1) && !m_pSync->Lock(-1))
        m_bLocked = false;
}

CSyncLock::~CSyncLock() TAVRO_NO_THREAD_SAFETY_ANALYSIS {
    if (m_bLocked)
        m_pSync->Unlock();
}

} // namespace Qx
