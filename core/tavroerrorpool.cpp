#include "core/tavroerrorpool.h"

#include <algorithm>

#include "core/tavroassert.h"

CTavroErrorChainFactory* s_pErrorChainFactory = nullptr;

namespace {

// Finds a chain by the address its holder kept.
struct CChainAddressEqual {
    const CTavroErrorChain* pChain;
    bool operator()(const CTavroErrorChain& chain) const { return &chain == pChain; }
};

} // namespace

CTavroErrorChainFactory::CTavroErrorChainFactory()
    : m_Sync("CTavroErrorChainFactory", -1), m_Used(_MyAllocator<CTavroErrorChain>("m_Used")),
      m_Free(_MyAllocator<CTavroErrorChain>("m_Free")) {
    TAVRO_ASSERT(s_pErrorChainFactory == 0);
    s_pErrorChainFactory = this;
    for (std::size_t i = 0; i < kInitialChains; ++i)
        m_Free.emplace_back(this);
}

CTavroErrorChainFactory::~CTavroErrorChainFactory() {
    TAVRO_ASSERT(s_pErrorChainFactory == this);
    Qx::CSyncLock lock(&m_Sync);
    m_Used.clear();
    m_Free.clear();
    s_pErrorChainFactory = nullptr;
}

CTavroErrorChain* CTavroErrorChainFactory::GetChain() noexcept {
    Qx::CSyncLock lock(&m_Sync);
    try {
        if (m_Free.empty()) {
            for (std::size_t i = 0; i < kChainGrowth; ++i)
                m_Free.emplace_back(this);
        }
    } catch (...) {
        // A chain made before memory ran out stays idle for the next raise.
        return nullptr;
    }
    m_Used.splice(m_Used.begin(), m_Free, m_Free.begin());
    return &m_Used.front();
}

void CTavroErrorChainFactory::ReleaseChain(CTavroErrorChain* pChain) {
    Qx::CSyncLock lock(&m_Sync);
    // Recently raised errors sit at the front, and are usually the ones
    // given back.
    const auto it = std::find_if(m_Used.begin(), m_Used.end(), CChainAddressEqual{pChain});
    TAVRO_ASSERT(it != m_Used.end());
    if (it == m_Used.end())
        return;
    it->Clear();
    m_Free.splice(m_Free.begin(), m_Used, it);
}

std::size_t CTavroErrorChainFactory::GetUsedCount() {
    Qx::CSyncLock lock(&m_Sync);
    return m_Used.size();
}

std::size_t CTavroErrorChainFactory::GetFreeCount() {
    Qx::CSyncLock lock(&m_Sync);
    return m_Free.size();
}
