#include "core/tavroerrorpooltesthooks.h"

#include <new>

CTavroScopedErrorChainFactory::CTavroScopedErrorChainFactory() : m_pPrevious(s_pErrorChainFactory) {
    s_pErrorChainFactory = nullptr;
    try {
        m_pPool = std::make_unique<CTavroErrorChainFactory>();
    } catch (...) {
        s_pErrorChainFactory = m_pPrevious;
        throw;
    }
}

CTavroScopedErrorChainFactory::~CTavroScopedErrorChainFactory() {
    m_pPool.reset();
    s_pErrorChainFactory = m_pPrevious;
}
