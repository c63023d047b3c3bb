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

// The pool raises draw from. A pool installs itself here when it is built:
// the layer above core/ builds the process-wide pool while the library loads,
// before any other initialiser of the library runs. Null before that and
// after the pool is destroyed; a raise then gives back the reserved error.
extern CTavroErrorChainFactory* s_pErrorChainFactory;

#endif
