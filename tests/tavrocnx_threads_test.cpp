// The registry used from several threads: removals wait for handlers that
// run elsewhere, handlers may call the registry meanwhile, handlers that
// remove each other's destinations do not hang, and a stress run of sends,
// links, removals and destruction ends clean.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "connections/tavrocnxalloc.h"
#include "connections/tavrocnxalloctesthooks.h"
#include "support/probes.h"

namespace {

using namespace TavroTest;
using namespace std::chrono_literals;

// A test that hangs has deadlocked: it fails loudly instead of waiting for
// the test runner's timeout. Threads that hang cannot be joined, so the
// process ends.
void RunBounded(std::chrono::seconds limit, const std::function<void()>& fn) {
    std::packaged_task<void()> task(fn);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "no progress after %lld s: deadlock\n", static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(1);
    }
    runner.join();
    done.get();
}

// Opens once; every waiter passes from then on.
class CGate {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_fOpen = true;
        m_Cv.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Cv.wait(lock, [&] { return m_fOpen; });
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    bool m_fOpen = false;
};

// A handler held in a thread of its own: a send from pSrc enters dst's
// handler, which stays there until Release and then takes 20 ms more, time
// for a removal that does not wait for it to come back first.
class CHeldHandler {
public:
    CHeldHandler(CProbeDestination& dst, const ITavroDataSource* pSrc) : m_Dst(dst) {
        dst.onReceive = [this](const ITavroDataSource*, int32_t, void*) {
            m_Entered.Open();
            m_Release.Wait();
            std::this_thread::sleep_for(20ms);
            m_fFinished = true;
            return static_cast<ITavroError*>(nullptr);
        };
        m_Sender = std::thread(
            [pSrc] { EXPECT_EQ(TavroSendDataNotification(pSrc, kTavNotify_DataChanged, nullptr), nullptr); });
        m_Entered.Wait();
    }
    ~CHeldHandler() {
        Release();
        m_Sender.join();
        m_Dst.onReceive = nullptr;
    }
    CHeldHandler(const CHeldHandler&) = delete;
    CHeldHandler& operator=(const CHeldHandler&) = delete;

    void Release() { m_Release.Open(); }
    bool Finished() const { return m_fFinished; }

private:
    CProbeDestination& m_Dst;
    CGate m_Entered;
    CGate m_Release;
    std::atomic<bool> m_fFinished{false};
    std::thread m_Sender;
};

class ThreadsTest : public CRegistryTest {
protected:
    // Holds dst's handler of a send from pSrc while `remove` runs in another
    // thread, releasing it 20 ms later. Answers whether the handler had
    // finished when `remove` returned.
    bool HandlerFinishedWhenRemovalReturned(CProbeDestination& dst, const ITavroDataSource* pSrc,
                                            const std::function<void()>& remove) {
        bool fFinishedAtReturn = false;
        RunBounded(30s, [&] {
            CHeldHandler held(dst, pSrc);
            std::thread remover([&] {
                remove();
                fFinishedAtReturn = held.Finished();
            });
            std::this_thread::sleep_for(20ms);
            held.Release();
            remover.join();
        });
        return fFinishedAtReturn;
    }

    CProbeSource S1{m_Log, "S1"};
    CProbeSource S2{m_Log, "S2"};
    CProbeDestination D1{m_Log, "D1"};
    CProbeDestination D2{m_Log, "D2"};
};

TEST_F(ThreadsTest, RemovalReturnsOnlyOnceTheHandlerInAnotherThreadHasFinished) {
    Link(&S1, &D1);
    EXPECT_TRUE(HandlerFinishedWhenRemovalReturned(D1, &S1, [&] { EXPECT_EQ(TavroDataDisconnect(&S1, &D1), nullptr); }));
    EXPECT_EQ(Records(), std::vector<std::string>());
}

TEST_F(ThreadsTest, RemovalMadeFromARemoveCheckIsWaitedForByTheOuterRemoval) {
    Link(&S1, &D1);
    Link(&S2, &D2);
    std::atomic<bool> fNested{false};
    D1.onEvent = [&](const std::string& strEvent) {
        if (strEvent == "RemoveSourceCheck" && !fNested.exchange(true)) {
            EXPECT_EQ(TavroDataDisconnect(&S2, &D2), nullptr);
        }
    };
    EXPECT_TRUE(HandlerFinishedWhenRemovalReturned(D2, &S2, [&] { EXPECT_EQ(TavroDataDisconnect(&S1, &D1), nullptr); }));
    EXPECT_TRUE(fNested);
    EXPECT_EQ(Records(), std::vector<std::string>());
}

// Two threads each remove a link whose Remove check removes another link,
// and every removed destination is busy in a handler of yet another thread.
// The handlers are let go so that each removal still waits for one of them
// while the other thread's removal has finished.
TEST_F(ThreadsTest, NestedRemovalsInTwoThreadsEachWaitForTheirOwnHandlers) {
    CProbeSource A1{m_Log, "A1"}, B1{m_Log, "B1"}, A2{m_Log, "A2"}, B2{m_Log, "B2"};
    CProbeDestination X1{m_Log, "X1"}, Y1{m_Log, "Y1"}, X2{m_Log, "X2"}, Y2{m_Log, "Y2"};
    Link(&A1, &X1);
    Link(&B1, &Y1);
    Link(&A2, &X2);
    Link(&B2, &Y2);
    const auto removeFromCheck = [](ITavroDataSource* pSrc, ITavroDataDestination* pDst) {
        return [pSrc, pDst, fOnce = true](const std::string& strEvent) mutable {
            if (strEvent == "RemoveSourceCheck" && std::exchange(fOnce, false)) {
                EXPECT_EQ(TavroDataDisconnect(pSrc, pDst), nullptr);
            }
        };
    };
    X1.onEvent = removeFromCheck(&B1, &Y1);
    X2.onEvent = removeFromCheck(&B2, &Y2);
    std::atomic<bool> fFinished1{false};
    std::atomic<bool> fFinished2{false};
    RunBounded(30s, [&] {
        CHeldHandler heldY1(Y1, &B1), heldY2(Y2, &B2), heldX1(X1, &A1), heldX2(X2, &A2);
        std::thread first([&] {
            EXPECT_EQ(TavroDataDisconnect(&A1, &X1), nullptr);
            fFinished1 = heldX1.Finished() && heldY1.Finished();
        });
        std::this_thread::sleep_for(50ms);
        std::thread second([&] {
            EXPECT_EQ(TavroDataDisconnect(&A2, &X2), nullptr);
            fFinished2 = heldX2.Finished() && heldY2.Finished();
        });
        for (CHeldHandler* pHeld : {&heldX1, &heldX2, &heldY2, &heldY1}) {
            std::this_thread::sleep_for(50ms);
            pHeld->Release();
        }
        first.join();
        second.join();
    });
    EXPECT_TRUE(fFinished1);
    EXPECT_TRUE(fFinished2);
    EXPECT_EQ(Records(), std::vector<std::string>());
    EXPECT_EQ(CTavroConnectionsInspector::DeliveryCount(Registry()), 0u);
    X1.onEvent = nullptr;
    X2.onEvent = nullptr;
}

// With no memory to note the call it waits for, a removal waits for every
// call that other threads began before it: more than needed, never less.
TEST_F(ThreadsTest, RemovalThatCannotNoteTheCallStillWaitsForIt) {
    Link(&S1, &D1);
    EXPECT_TRUE(HandlerFinishedWhenRemovalReturned(D1, &S1, [&] {
        TavroCnx::FailAllocation(1);
        EXPECT_EQ(TavroDataDisconnect(&S1, &D1), nullptr);
        EXPECT_FALSE(TavroCnx::AllocationFailurePending()) << "the removal tried to note the call";
        TavroCnx::FailAllocation(0);
    }));
    EXPECT_EQ(Records(), std::vector<std::string>());
}

// The check throws after its own removal noted a call to wait for: the
// exception reaches the caller only once that handler has finished, and
// nothing of the removal stays behind.
TEST_F(ThreadsTest, CheckThatThrowsAfterANestedRemovalLeavesNothingBehind) {
    Link(&S1, &D1);
    Link(&S2, &D2);
    D1.onEvent = [&](const std::string& strEvent) {
        if (strEvent == "RemoveSourceCheck") {
            EXPECT_EQ(TavroDataDisconnect(&S2, &D2), nullptr);
            throw std::runtime_error("check");
        }
    };
    EXPECT_TRUE(HandlerFinishedWhenRemovalReturned(
        D2, &S2, [&] { EXPECT_THROW(TavroDataDisconnect(&S1, &D1), std::runtime_error); }));
    D1.onEvent = nullptr;
    EXPECT_EQ(Records(), std::vector<std::string>({"S1->D1 x1"}));
    EXPECT_EQ(CTavroConnectionsInspector::ListedRemovalCount(Registry()), 0u);
    RunBounded(30s, [&] {
        std::thread other([&] { EXPECT_EQ(TavroDataDisconnect(&S1, &D1), nullptr); });
        other.join();
    });
}

TEST_F(ThreadsTest, RemovalDoesNotWaitForAHandlerOfAnotherLink) {
    Link(&S1, &D1);
    Link(&S2, &D1);
    CGate entered;
    CGate release;
    D1.onReceive = [&](const ITavroDataSource*, int32_t, void*) {
        entered.Open();
        release.Wait();
        return static_cast<ITavroError*>(nullptr);
    };
    RunBounded(30s, [&] {
        std::thread sender(
            [&] { EXPECT_EQ(TavroSendDataNotification(&S2, kTavNotify_DataChanged, nullptr), nullptr); });
        entered.Wait();
        // D1 is busy with S2's notification; the link from S1 is another
        // matter, and waiting here would hang: the handler waits for us.
        EXPECT_EQ(TavroDataDisconnect(&S1, &D1), nullptr);
        release.Open();
        sender.join();
    });
    EXPECT_EQ(Records(), std::vector<std::string>({"S2->D1 x1"}));
}

TEST_F(ThreadsTest, HandlerMayCallTheRegistryWhileARemovalWaitsForIt) {
    Link(&S1, &D1);
    CGate entered;
    CGate removing;
    D1.onReceive = [&](const ITavroDataSource* pSrc, int32_t, void*) {
        entered.Open();
        removing.Wait();
        std::this_thread::sleep_for(20ms);
        int32_t nCount = 0;
        EXPECT_EQ(TavroGetDataDestinationCount(pSrc, &nCount), nullptr);
        EXPECT_EQ(TavroDataConnect(&S2, &D2), nullptr);
        EXPECT_EQ(TavroSendDataNotification(&S2, kTavNotify_SizeChanged, nullptr), nullptr);
        EXPECT_EQ(TavroDataDisconnect(&S2, &D2), nullptr);
        return static_cast<ITavroError*>(nullptr);
    };
    RunBounded(30s, [&] {
        std::thread sender(
            [&] { EXPECT_EQ(TavroSendDataNotification(&S1, kTavNotify_DataChanged, nullptr), nullptr); });
        entered.Wait();
        std::thread remover([&] {
            removing.Open();
            EXPECT_EQ(TavroForgetDataDestination(&D1), nullptr);
        });
        sender.join();
        remover.join();
    });
    EXPECT_EQ(Records(), std::vector<std::string>());
}

TEST_F(ThreadsTest, HandlersThatRemoveEachOthersDestinationBothFinish) {
    Link(&S1, &D1);
    Link(&S2, &D2);
    // Both handlers run before either removes; the second removal to start
    // would wait for a thread that waits for it.
    std::atomic<int> nEntered{0};
    const auto removeOther = [&](ITavroDataSource* pSrc, ITavroDataDestination* pDst) {
        return [&, pSrc, pDst](const ITavroDataSource*, int32_t, void*) {
            ++nEntered;
            while (nEntered < 2)
                std::this_thread::yield();
            return TavroDataDisconnect(pSrc, pDst);
        };
    };
    D1.onReceive = removeOther(&S2, &D2);
    D2.onReceive = removeOther(&S1, &D1);
    RunBounded(30s, [&] {
        std::thread a([&] { EXPECT_EQ(TavroSendDataNotification(&S1, kTavNotify_DataChanged, nullptr), nullptr); });
        std::thread b([&] { EXPECT_EQ(TavroSendDataNotification(&S2, kTavNotify_DataChanged, nullptr), nullptr); });
        a.join();
        b.join();
    });
    EXPECT_EQ(Records(), std::vector<std::string>());
    EXPECT_EQ(CTavroConnectionsInspector::DeliveryCount(Registry()), 0u);
}

TEST_F(ThreadsTest, RefusedRemovalLeavesTheRegistryToOtherThreads) {
    Link(&S1, &D1);
    D1.nRefuseRemove = 4711;
    EXPECT_EQ(TakeRootCode(TavroDataDisconnect(&S1, &D1)), 4711);
    D1.nRefuseRemove = 0;
    RunBounded(30s, [&] {
        std::thread other([&] {
            int32_t nCount = 0;
            EXPECT_EQ(TavroGetDataSourceCount(&D1, &nCount), nullptr);
            EXPECT_EQ(nCount, 1);
            EXPECT_EQ(TavroDataConnect(&S2, &D1), nullptr);
            EXPECT_EQ(TavroForgetDataDestination(&D1), nullptr);
        });
        other.join();
    });
    EXPECT_EQ(Records(), std::vector<std::string>());
}

// The stress run. Destinations live in slots that are never reused, each
// with its state and the number of its handlers running, kept outside the
// object so that a late handler is seen whatever became of the object.
class StressTest : public CRegistryTest {
protected:
    enum eSlot { kSlot_Unused, kSlot_Live, kSlot_Retired, kSlot_Gone };
    static constexpr int kSources = 3;
    static constexpr int kStable = 3;
    // The last slots belong to the stable destinations, which stay.
    static constexpr size_t kSlots = 4096;
    static constexpr size_t kStressSlots = kSlots - kStable;

    // A host destination that other threads notify forgets its links in its
    // own destructor, while its handler still exists; by the base
    // destructor's turn nothing can reach it any more.
    class CStressDestination : public CProbeDestination {
    public:
        CStressDestination(CProbeLog& log, Handler handler) : CProbeDestination(log, "stress") {
            onReceive = std::move(handler);
        }
        ~CStressDestination() override {
            ITavroError* pError = TavroForgetDataDestination(this);
            EXPECT_EQ(pError, nullptr);
            if (pError != nullptr)
                pError->Release();
        }
    };

    struct CSlot {
        std::shared_mutex mutex; // shared while linking to the slot's destination, exclusive to retire it
        std::atomic<int> nState{kSlot_Unused};
        std::atomic<int> nRunning{0};
        CStressDestination* pDst = nullptr; // guarded by mutex
    };

    StressTest() { m_Log.Mute(); }

    CProbeDestination::Handler HandlerOf(size_t nSlot) {
        return [this, nSlot](const ITavroDataSource* pSrc, int32_t, void*) { return Handle(nSlot, pSrc); };
    }

    ITavroError* Handle(size_t nSlot, const ITavroDataSource* pSrc) {
        CSlot& slot = m_aSlots[nSlot];
        ++slot.nRunning;
        ++m_nHandled;
        if (slot.nState == kSlot_Gone)
            ++m_nLateHandlers;
        int32_t nCount = 0;
        EXPECT_EQ(TavroGetDataDestinationCount(pSrc, &nCount), nullptr);
        if (m_nHandled % 4 == 0) {
            // The stable destinations' handlers do this too, so handlers in
            // two threads may wait for each other's removal.
            CProbeDestination& stable = m_aStable[m_nHandled % kStable];
            EXPECT_EQ(TavroDataConnect(&m_Aux, &stable), nullptr);
            EXPECT_EQ(TavroDataDisconnect(&m_Aux, &stable), nullptr);
        }
        if (slot.nState == kSlot_Gone)
            ++m_nLateHandlers;
        --slot.nRunning;
        return nullptr;
    }

    ITavroDataSource* SourceOf(std::mt19937& rng) {
        const int n = static_cast<int>(rng() % (kSources + 1));
        return n < kSources ? static_cast<ITavroDataSource*>(&m_aSources[n]) : &m_Aux;
    }

    void Create(size_t nSlot) {
        CSlot& slot = m_aSlots[nSlot];
        std::unique_lock<std::shared_mutex> lock(slot.mutex);
        slot.pDst = new CStressDestination(m_Log, HandlerOf(nSlot));
        slot.nState = kSlot_Live;
    }

    void Destroy(size_t nSlot) {
        CSlot& slot = m_aSlots[nSlot];
        CStressDestination* pDst = nullptr;
        {
            std::unique_lock<std::shared_mutex> lock(slot.mutex);
            slot.nState = kSlot_Retired;
            pDst = std::exchange(slot.pDst, nullptr);
        }
        delete pDst;
        slot.nState = kSlot_Gone;
        if (slot.nRunning != 0)
            ++m_nLateHandlers;
    }

    void Sender(unsigned nSeed) {
        std::mt19937 rng(nSeed);
        int32_t nData = 0;
        while (!m_fStop) {
            EXPECT_EQ(TavroSendDataNotification(SourceOf(rng), kTavNotify_DataChanged, &nData), nullptr);
        }
    }

    void Connector(unsigned nSeed) {
        std::mt19937 rng(nSeed);
        std::vector<std::pair<ITavroDataSource*, size_t>> vLinks;
        while (!m_fStop) {
            if (vLinks.empty() || rng() % 2 == 0) {
                const size_t nSlot = rng() % m_nSlotsUsed;
                ITavroDataSource* const pSrc = &m_aSources[rng() % kSources];
                std::shared_lock<std::shared_mutex> lock(m_aSlots[nSlot].mutex);
                if (m_aSlots[nSlot].nState == kSlot_Live) {
                    EXPECT_EQ(TavroDataConnect(pSrc, m_aSlots[nSlot].pDst), nullptr);
                    vLinks.emplace_back(pSrc, nSlot);
                }
                continue;
            }
            const size_t i = rng() % vLinks.size();
            const auto [pSrc, nSlot] = vLinks[i];
            vLinks.erase(vLinks.begin() + static_cast<std::ptrdiff_t>(i));
            // A retired destination's links went with it.
            std::shared_lock<std::shared_mutex> lock(m_aSlots[nSlot].mutex);
            if (m_aSlots[nSlot].nState == kSlot_Live) {
                EXPECT_EQ(TavroDataDisconnect(pSrc, m_aSlots[nSlot].pDst), nullptr);
            }
        }
    }

    void Destroyer(unsigned nSeed) {
        std::mt19937 rng(nSeed);
        while (!m_fStop && m_nSlotsUsed < kStressSlots) {
            std::vector<size_t> vLive;
            for (size_t i = 0; i < m_nSlotsUsed; ++i) {
                if (m_aSlots[i].nState == kSlot_Live)
                    vLive.push_back(i);
            }
            Destroy(vLive[rng() % vLive.size()]);
            ++m_nDestroyed;
            Create(m_nSlotsUsed);
            ++m_nSlotsUsed;
        }
    }

    std::array<CProbeSource, kSources> m_aSources{CProbeSource{m_Log, "S0"}, CProbeSource{m_Log, "S1"},
                                                  CProbeSource{m_Log, "S2"}};
    CProbeSource m_Aux{m_Log, "aux"};
    std::array<CProbeDestination, kStable> m_aStable{CProbeDestination{m_Log, "M0"}, CProbeDestination{m_Log, "M1"},
                                                     CProbeDestination{m_Log, "M2"}};
    std::unique_ptr<CSlot[]> m_aSlots = std::make_unique<CSlot[]>(kSlots);
    std::atomic<size_t> m_nSlotsUsed{0};
    std::atomic<bool> m_fStop{false};
    std::atomic<int64_t> m_nHandled{0};
    std::atomic<int64_t> m_nDestroyed{0};
    std::atomic<int> m_nLateHandlers{0};
};

TEST_F(StressTest, SendsLinksRemovalsAndDestructionEndCleanAndInTime) {
    for (size_t i = 0; i < 16; ++i)
        Create(i);
    m_nSlotsUsed = 16;
    for (int i = 0; i < kStable; ++i) {
        m_aStable[i].onReceive = HandlerOf(kStressSlots + static_cast<size_t>(i));
        for (CProbeSource& src : m_aSources)
            ASSERT_EQ(TavroDataConnect(&src, &m_aStable[i]), nullptr);
        ASSERT_EQ(TavroDataConnect(&m_Aux, &m_aStable[i]), nullptr);
    }

    RunBounded(120s, [&] {
        std::vector<std::thread> vThreads;
        vThreads.emplace_back([&] { Sender(1); });
        vThreads.emplace_back([&] { Sender(2); });
        vThreads.emplace_back([&] { Connector(3); });
        vThreads.emplace_back([&] { Connector(4); });
        vThreads.emplace_back([&] { Destroyer(5); });
        std::this_thread::sleep_for(1500ms);
        m_fStop = true;
        for (std::thread& t : vThreads)
            t.join();
    });

    for (size_t i = 0; i < m_nSlotsUsed; ++i) {
        if (m_aSlots[i].nState == kSlot_Live)
            Destroy(i);
    }
    for (CProbeDestination& stable : m_aStable)
        ASSERT_EQ(TavroForgetDataDestination(&stable), nullptr);
    EXPECT_EQ(m_nLateHandlers, 0);
    EXPECT_GT(m_nHandled, 0);
    EXPECT_GT(m_nDestroyed, 0);
    EXPECT_EQ(CTavroConnectionsInspector::Records(Registry()).size(), 0u);
    EXPECT_EQ(CTavroConnectionsInspector::DeliveryCount(Registry()), 0u);
}

} // namespace
