// Status callbacks that call back into the manager while other threads
// lock, write and unlock tiles of the same manager under a small budget, so
// that every thread's memory searches rob the others' tiles. Each thread
// checks its own pixels; the verdict does not depend on the interleaving.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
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

// A status callback that throws at every fifth event of its thread while the
// other threads lock, write and unlock their own tiles of the same manager:
// the exceptions come back as errors (1005) of the calls that sent them, a
// lock that fails locks nothing, and every thread's pixels read back as it
// last wrote them.
class CThrowingHost final : public ITavroStatusUser {
public:
    ~CThrowingHost() override = default;
    ITavroError* Notify(ITavroStatus*, int32_t, void*, void*, int32_t) override {
        thread_local int32_t t_nEvents = 0;
        if (++t_nEvents % 5 == 0)
            throw std::runtime_error("host callback");
        return nullptr;
    }
};

struct CThreadResult {
    std::vector<std::string> aryFailures;
    int32_t nRefused = 0;
};

void WriteOwnTiles(CTavroImage& image, uint32_t nSeed, CThreadResult* pResult) {
    constexpr int32_t kTiles = 8;
    constexpr int32_t kTileBytes = 4096;
    uint8_t aryModel[kTiles] = {};
    std::mt19937 random(nSeed);
    const auto take = [pResult](ITavroError* pError) {
        for (const std::string& s : TakeCauses(pError))
            if (s != "1005" && pResult->aryFailures.size() < 10)
                pResult->aryFailures.push_back(s);
    };
    for (int32_t nStep = 0; nStep < 300; ++nStep) {
        const auto x = static_cast<int32_t>(random() % kTiles);
        ITavroTile* pTile = nullptr;
        void* pMem = nullptr;
        ITavroError* pError = image.GetTile(&pTile, x, 0);
        if (!pError)
            pError = pTile->Lock(&pMem, nullptr);
        if (pError || !pMem) {
            ++pResult->nRefused;
            take(pError);
            continue;
        }
        const auto* p = static_cast<const uint8_t*>(pMem);
        for (int32_t i = 0; i < kTileBytes; ++i)
            if (p[i] != aryModel[x]) {
                pResult->aryFailures.push_back("tile " + std::to_string(x) + " lost its pixels");
                break;
            }
        const auto nValue = static_cast<uint8_t>(nStep % 255 + 1);
        std::memset(pMem, nValue, kTileBytes);
        pTile->SetModified(true);
        aryModel[x] = nValue;
        take(pTile->Unlock());
    }
}

TEST(ThrowingCallbackThreads, ThrowsInOneThreadWhileOthersLockTiles) {
    CTestStore store(1, 4096);
    ASSERT_EQ(TakeCauses(store.Mgr().SetAdjustment(A::MaxTiles(store.Mgr()) - 3)), std::vector<std::string>{});
    std::vector<CTavroImage*> aryImages;
    for (int32_t t = 0; t < kThreads; ++t)
        aryImages.push_back(store.NewImage(8 * 64, 64));
    CThrowingHost host;
    ASSERT_EQ(store.Mgr().SetStatusUser(&host), nullptr);
    std::vector<CThreadResult> aryResults(kThreads);
    std::vector<std::thread> threads;
    for (int32_t t = 0; t < kThreads; ++t)
        threads.emplace_back(WriteOwnTiles, std::ref(*aryImages[static_cast<size_t>(t)]), 11u + static_cast<uint32_t>(t),
                             &aryResults[static_cast<size_t>(t)]);
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_EQ(store.Mgr().SetStatusUser(nullptr), nullptr);
    for (int32_t t = 0; t < kThreads; ++t) {
        EXPECT_EQ(aryResults[static_cast<size_t>(t)].aryFailures, std::vector<std::string>{}) << "thread " << t;
        EXPECT_GT(aryResults[static_cast<size_t>(t)].nRefused, 0) << "thread " << t;
    }
    EXPECT_EQ(A::BrokenInvariant(store.Mgr()), "");
    EXPECT_EQ(A::Locked(store.Mgr()), 0);
}

} // namespace
