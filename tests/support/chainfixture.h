// Filter chains for the chains' tests: a fresh current registry and probe
// log (CRegistryTest), a manager in a temporary folder, and chains whose
// termini carry names in the log ("C.In", "C.Out"), released when the test
// ends, before the store.
#ifndef TAVRO_TESTS_SUPPORT_CHAINFIXTURE_H
#define TAVRO_TESTS_SUPPORT_CHAINFIXTURE_H

#include <tavro.h>

#include <string>
#include <vector>

#include "filters/tavrofilterchain.h"
#include "support/probefilter.h"
#include "support/probes.h"
#include "support/storefixture.h"

namespace TavroTest {

class CChainTest : public CRegistryTest {
protected:
    CChainTest() : m_Store(8, 4096) {}
    ~CChainTest() override;

    // A chain of the test's manager; strName names it and its termini.
    CTavroFilterChain* NewChain(const std::string& strName = "C");
    // Releases a chain NewChain made before the test ends.
    void ReleaseChain(CTavroFilterChain* pChain);
    // Names both sides of an object in the log.
    void Name(ITavroFilter* pFilter, const std::string& strName);
    // The destination side of a filter or chain.
    static ITavroDataDestination* Dst(ITavroFilter* p) { return p; }
    static ITavroDataSource* Src(ITavroFilter* p) { return p; }
    static ITavroDataSource* Src(const CTavroTerminus& t) { return const_cast<CTavroTerminus*>(&t); }
    static ITavroDataDestination* Dst(const CTavroTerminus& t) { return const_cast<CTavroTerminus*>(&t); }

    CTestStore m_Store;
    std::vector<CTavroFilterChain*> m_aryChains;
};

} // namespace TavroTest

#endif
