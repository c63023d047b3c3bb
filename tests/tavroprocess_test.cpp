// The process-wide objects: installed into the layers below before any
// other initialiser runs, the registry built before the pool.
#include <tavro.h>

#include <gtest/gtest.h>

#include "connections/tavrocnx.h"
#include "core/tavroerror.h"
#include "core/tavroerrorpool.h"
#include "process/tavroprocess.h"

namespace {

// What an initialiser of this program found when it ran, before main and in
// whatever order the linker gave it among the other units.
struct CSeenAtLoad {
    bool bRealChain = false;
    bool bBuiltInCurrent = false;
};

CSeenAtLoad SeeAtLoad() {
    CSeenAtLoad seen;
    ITavroError* pError = ITavroError::Add(nullptr, "tests/load.cpp", 1, kTavErrorKind_Result, kTavResult_OutOfMemory);
    seen.bRealChain = pError != nullptr && pError != CTavroErrorReserved::Instance();
    if (pError != nullptr)
        pError->Release();
    seen.bBuiltInCurrent = TavroGetConnectionObject() == &TavroProcess::Objects().m_DefaultConnections;
    return seen;
}

const CSeenAtLoad g_SeenAtLoad = SeeAtLoad();

TEST(TavroProcessObjects, AreInPlaceForTheInitialisersOfTheProgram) {
    EXPECT_TRUE(g_SeenAtLoad.bRealChain) << "an error raised at load draws from the process pool";
    EXPECT_TRUE(g_SeenAtLoad.bBuiltInCurrent) << "the built-in registry is current at load";
}

TEST(TavroProcessObjects, AreTheOnesInstalledBelow) {
    EXPECT_EQ(&CTavroConnections::BuiltIn(), &TavroProcess::Objects().m_DefaultConnections);
    EXPECT_EQ(s_pErrorChainFactory, &TavroProcess::Objects().m_ErrorChainFactory);
}

TEST(TavroProcessObjects, BuildTheRegistryBeforeThePool) {
    // Members are built in the order of their addresses within the object.
    const CTavroProcessObjects& objects = TavroProcess::Objects();
    EXPECT_LT(static_cast<const void*>(&objects.m_DefaultConnections),
              static_cast<const void*>(&objects.m_ErrorChainFactory));
}

} // namespace
