/*
 * Creates filter chains on the fixture's manager, names each chain and its two termini in the
 * probe log, and keeps the chain in m_aryChains until ReleaseChain or the destructor gives up the
 * reference.
 */
#include "support/chainfixture.h"

#include <algorithm>

namespace TavroTest {

CChainTest::~CChainTest() {
    for (CTavroFilterChain* pChain : m_aryChains)
        pChain->Release();
}

CTavroFilterChain* CChainTest::NewChain(const std::string& strName) {
    ITavroFilterChain* pChain = nullptr;
    EXPECT_EQ(m_Store.Mgr().CreateFilterChain(&pChain), nullptr);
    auto* pImpl = static_cast<CTavroFilterChain*>(pChain);
    m_aryChains.push_back(pImpl);
    Name(pImpl, strName);
    Name(const_cast<CTavroTerminus*>(&pImpl->InputTerminus()), strName + ".In");
    Name(const_cast<CTavroTerminus*>(&pImpl->OutputTerminus()), strName + ".Out");
    return pImpl;
}

void CChainTest::ReleaseChain(CTavroFilterChain* pChain) {
    // Dropping the pointer from m_aryChains first keeps the destructor from releasing the same
    // chain a second time.
    m_aryChains.erase(std::remove(m_aryChains.begin(), m_aryChains.end(), pChain), m_aryChains.end());
    pChain->Release();
}

void CChainTest::Name(ITavroFilter* pFilter, const std::string& strName) {
    m_Log.Name(static_cast<ITavroDataSource*>(pFilter), strName);
    m_Log.Name(static_cast<ITavroDataDestination*>(pFilter), strName);
}

} // namespace TavroTest
