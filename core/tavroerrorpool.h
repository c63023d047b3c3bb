// The process-wide pool of error chains. Raising an error takes an idle chain
// from it; releasing the error gives the chain back emptied, with the
// capacity of its arrays kept for the next failure. Chains are never freed
// before the pool is destroyed.
#ifndef TAVRO_CORE_ERRORPOOL_H
#define TAVRO_CORE_ERRORPOOL_H

#include <cstddef>
#include <list>
#include <memory>

#include "core/qxsync.h"
#include "core/tavroallocator.h"
#include "core/tavroerror.h"

class CTavroErrorChainFactory {
public:
    enum : std::size_t { kInitialChains = 3, kChainGrowth = 2 };

    // Installs itself as s_pErrorChainFactory, which must be null, and only
    // then makes its first chains (a chain remembers the pool it belongs to).
    CTavroErrorChainFactory();
    // Destroys every chain, also those still handed out.
    ~CTavroErrorChainFactory();
    CTavroErrorChainFactory(const CTavroErrorChainFactory&) = delete;
    CTavroErrorChainFactory& operator=(const CTavroErrorChainFactory&) = delete;

    // The idle chain released last, or a new one when none is idle; null when
    // memory runs out while the pool grows.
    CTavroErrorChain* GetChain() noexcept;
    // Empties pChain and makes it idle again. A chain not handed out by this
    // pool (or released twice) is left alone.
    void ReleaseChain(CTavroErrorChain* pChain);

    std::size_t GetUsedCount();
    std::size_t GetFreeCount();

private:
    using CChainList = std::list<CTavroErrorChain, _MyAllocator<CTavroErrorChain>>;

    // Guards m_Used and m_Free. The innermost lock of the library: errors are
    // raised and released while the registry's, a delivery's or a manager's
    // lock is held, so nothing else may be locked while this one is.
    Qx::CSyncCritical m_Sync;
    // A chain lives in a list node from its creation to the pool's end and
    // only moves between the two lists, so its address stays valid.
    CChainList m_Used; // handed out, most recent first
    CChainList m_Free; // idle, released last first
};

// The pool raises draw from: null before the process pool is built and after
// it is destroyed.
extern CTavroErrorChainFactory* s_pErrorChainFactory;

namespace TavroProcess {
// s_pErrorChainFactory (which a test may replace), after making sure the
// process-wide objects exist; null once they are destroyed. Safe to call at
// any time. Defined by the unit above core/ that builds those objects.
CTavroErrorChainFactory* ErrorChainFactory();
} // namespace TavroProcess

// Puts a pool of its own in place of s_pErrorChainFactory for its lifetime,
// then the previous one back, so that a test sees a pool in a known state.
// Errors of either pool must not cross the swap, and no other thread may
// raise or release an error meanwhile.
class CTavroScopedErrorChainFactory {
public:
    CTavroScopedErrorChainFactory();
    ~CTavroScopedErrorChainFactory();
    CTavroScopedErrorChainFactory(const CTavroScopedErrorChainFactory&) = delete;
    CTavroScopedErrorChainFactory& operator=(const CTavroScopedErrorChainFactory&) = delete;

    CTavroErrorChainFactory& Pool() { return *m_pPool; }

private:
    CTavroErrorChainFactory* m_pPrevious;
    std::unique_ptr<CTavroErrorChainFactory> m_pPool;
};

#endif
