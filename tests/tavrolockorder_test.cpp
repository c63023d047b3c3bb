// The lock order between the managers and the registry, as a debug build
// checks it: a thread that holds a manager's lock makes no registry call,
// except through a status callback, whose calls are the host's.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/qxsync.h"
#include "support/statusrecorder.h"
#include "support/storefixture.h"

namespace {

using TavroTest::CStatusEvent;
using TavroTest::CTestStore;
using TavroTest::TakeCauses;

#ifdef NDEBUG
#define SKIP_IN_RELEASE() GTEST_SKIP() << "the lock order is checked in debug builds only"
#else
#define SKIP_IN_RELEASE() (void)0
#endif

TEST(LockOrderDeathTest, RegistryCallUnderAManagersLockIsReported) {
    SKIP_IN_RELEASE();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CTestStore store(1, 4096);
    CTavroImage* pImage = store.NewImage(64, 64);
    EXPECT_DEATH(
        {
            Qx::CSyncLock hold(&store.Mgr().Lock());
            if (ITavroError* pError = TavroSendDataNotification(pImage, kTavNotify_DataChanged, nullptr))
                pError->Release();
        },
        "no manager's lock is held by a registry caller");
    // Nested holds count as one thread holding the lock until the last goes.
    EXPECT_DEATH(
        {
            Qx::CSyncLock outer(&store.Mgr().Lock());
            { Qx::CSyncLock inner(&store.Mgr().Lock()); }
            int32_t nCount = 0;
            if (ITavroError* pError = TavroGetDataDestinationCount(pImage, &nCount))
                pError->Release();
        },
        "no manager's lock is held by a registry caller");
}

TEST(LockOrderTest, CountFollowsTheHoldsOfEachThread) {
    SKIP_IN_RELEASE();
    CTestStore store(1, 4096);
    const int32_t nBefore = Qx::CSyncCritical::ManagerLocksHeld();
    {
        Qx::CSyncLock outer(&store.Mgr().Lock());
        Qx::CSyncLock inner(&store.Mgr().Lock());
        EXPECT_EQ(Qx::CSyncCritical::ManagerLocksHeld(), nBefore + 2);
    }
    EXPECT_EQ(Qx::CSyncCritical::ManagerLocksHeld(), nBefore);
}

// Inside a status callback the manager's hold is the host's: an image that
// the callback makes and releases tells the registry of it without a report,
// and the count is back once the callback returns.
TEST(LockOrderTest, StatusCallbackMayUseImagesThatTellTheRegistry) {
    SKIP_IN_RELEASE();
    CTestStore store(1, 4096);
    CTavroImage* pImage = store.NewImage(2 * 64, 64);
    int32_t nInside = -1;
    bool bOnce = true;
    store.Status().onEvent = [&](const CStatusEvent& e) {
        if (e.nEvent != kTavStatus_TileLocked || !bOnce)
            return;
        bOnce = false;
        nInside = Qx::CSyncCritical::ManagerLocksHeld();
        ITavroImage* pOther = nullptr;
        EXPECT_EQ(TakeCauses(store.Mgr().CreateImage(&pOther, 0)), std::vector<std::string>{});
        if (!pOther)
            return;
        EXPECT_EQ(TakeCauses(pOther->SetColorSpace(kTavColorType_8x1_0100)), std::vector<std::string>{});
        pOther->Release();
    };
    const int32_t nBefore = Qx::CSyncCritical::ManagerLocksHeld();
    store.Lock(store.Tile(pImage, 0, 0));
    store.Status().onEvent = nullptr;
    EXPECT_EQ(nInside, 0);
    EXPECT_EQ(Qx::CSyncCritical::ManagerLocksHeld(), nBefore);
    store.Unlock(store.Tile(pImage, 0, 0));
}

} // namespace
