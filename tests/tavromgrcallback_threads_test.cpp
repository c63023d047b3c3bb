// Status callbacks that call back into the manager while other threads
// lock, write and unlock tiles of the same manager under a small budget, so
// that every thread's memory searches rob the others' tiles. Each thread
// checks its own pixels; the verdict does not depend on the interleaving.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/reentranthost.h"
#include "support/storeaccess.h"
#include "support/storefixture.h"

namespace {

using TavroTest::CReentrantHost;
using TavroTest::CReentrantWorker;
using TavroTest::CTestStore;
using TavroTest::TakeCauses;
using A = CTavroStoreTestAccess;

constexpr int32_t kThreads = 3;
constexpr int32_t kSteps = 150;

TEST(ReentrantCallbackThreads, CallbacksCallBackInWhileOtherThreadsLockTiles) {
    CTestStore store(1, 4096);
    ASSERT_EQ(TakeCauses(store.Mgr().SetAdjustment(A::MaxTiles(store.Mgr()) - 3)), std::vector<std::string>{});
    CReentrantHost host;
    std::vector<std::unique_ptr<CReentrantWorker>> aryWorkers;
    for (int32_t t = 0; t < kThreads; ++t)
        aryWorkers.push_back(std::make_unique<CReentrantWorker>(store.Mgr(), 7u + static_cast<uint32_t>(t), false));
    ASSERT_EQ(store.Mgr().SetStatusUser(&host), nullptr);
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t) {
        threads.emplace_back([&worker = *aryWorkers[static_cast<size_t>(t)]] {
            CReentrantHost::SetWorker(&worker);
            for (int32_t i = 0; i < kSteps && worker.Failures().empty(); ++i)
                worker.Step();
            CReentrantHost::SetWorker(nullptr);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_EQ(store.Mgr().SetStatusUser(nullptr), nullptr);
    for (int32_t t = 0; t < kThreads; ++t) {
        CReentrantWorker& worker = *aryWorkers[static_cast<size_t>(t)];
        std::string strFailures;
        for (const std::string& s : worker.Failures())
            strFailures += s + "\n";
        EXPECT_EQ(strFailures, "") << "thread " << t;
        EXPECT_GT(worker.Callbacks(), 100) << "thread " << t;
        worker.VerifyAll();
        EXPECT_TRUE(worker.Failures().empty()) << "thread " << t;
    }
    EXPECT_EQ(A::BrokenInvariant(store.Mgr()), "");
    EXPECT_EQ(A::Locked(store.Mgr()), 0);
    aryWorkers.clear();
}

} // namespace
