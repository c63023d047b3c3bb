// Tests only: a pool of error chains in a known state in place of the
// process's.
#ifndef TAVRO_CORE_ERRORPOOLTESTHOOKS_H
#define TAVRO_CORE_ERRORPOOLTESTHOOKS_H

#include <memory>

#include "core/tavroerrorpool.h"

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
