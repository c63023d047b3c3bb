// The re-entrant locks: spin counts, re-entry, waiting threads and the
// try-then-wait policy of Lock.
#include "core/qxsync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Every wait of these tests is bounded, so a lock that never lets go fails
// the test instead of hanging it.
constexpr auto kPatience = std::chrono::seconds(20);

// The levels a thread holds are counted in debug builds only; a release
// build answers 0 whatever is held.
constexpr int32_t Counted(int32_t nLevels) {
#ifndef NDEBUG
    return nLevels;
#else
    (void)nLevels;
    return 0;
#endif
}

class CSignal {
public:
    void Set() {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_fSet = true;
        m_Cond.notify_all();
    }
    void Reset() {
        std::lock_guard<std::mutex> guard(m_Mutex);
        m_fSet = false;
    }
    bool Wait() {
        std::unique_lock<std::mutex> guard(m_Mutex);
        return m_Cond.wait_for(guard, kPatience, [this] { return m_fSet; });
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cond;
    bool m_fSet = false;
};

// Counts the tries and waits that Lock makes, and signals when a thread is
// about to wait.
class CCountingSync : public Qx::CSyncCritical {
public:
    explicit CCountingSync(int32_t nTries) : CSyncCritical("CCountingSync", nTries) {}
    bool TryEnter() override TAVRO_TRY_ACQUIRE(true) {
        ++m_nTries;
        return CSyncCritical::TryEnter();
    }
    bool Enter() override TAVRO_ACQUIRE() {
        ++m_nEnters;
        m_Entering.Set();
        return CSyncCritical::Enter();
    }
    void ResetCounts() {
        m_nTries = 0;
        m_nEnters = 0;
        m_Entering.Reset();
    }

    std::atomic<int32_t> m_nTries{0};
    std::atomic<int32_t> m_nEnters{0};
    CSignal m_Entering;
};

// Holds a lock in a thread of its own until Release. It takes the lock past
// any counting override, so that only the thread under test is counted.
class CHolder {
public:
    explicit CHolder(Qx::CSyncCritical& sync)
        : m_Thread([this, &sync] {
              sync.Qx::CSyncCritical::Enter();
              m_Held.Set();
              m_Go.Wait();
              sync.Qx::CSyncCritical::Leave();
          }) {
        EXPECT_TRUE(m_Held.Wait());
    }
    ~CHolder() { Release(); }
    void Release() {
        if (m_Thread.joinable()) {
            m_Go.Set();
            m_Thread.join();
        }
    }

private:
    CSignal m_Held;
    CSignal m_Go;
    std::thread m_Thread;
};

// The processor count is process-wide; each test puts back what it found.
class QxSyncTest : public ::testing::Test {
protected:
    void SetUp() override { m_nSavedProcessors = Qx::CSyncBase::s_nProcessorCount.load(); }
    void TearDown() override { Qx::CSyncBase::s_nProcessorCount.store(m_nSavedProcessors); }
    static void SetProcessors(int32_t n) { Qx::CSyncBase::s_nProcessorCount.store(n); }

private:
    int32_t m_nSavedProcessors = 0;
};

TEST_F(QxSyncTest, SpinCountFollowsTriesAndProcessorCount) {
    struct Case {
        int32_t nTries;
        int32_t nProcessors;
        int32_t nSpinCount;
    };
    const Case aCases[] = {
        {5, 1, 0}, {5, 4, 5}, {-3, 4, 0}, {-3, 1, 0}, {-1, 64, 0}, {0, 4, 0}, {4000, 2, 4000},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(::testing::Message() << c.nTries << " tries, " << c.nProcessors << " processors");
        SetProcessors(c.nProcessors);
        Qx::CSyncCritical sync("spin", c.nTries);
        EXPECT_EQ(sync.GetSpinCount(), c.nSpinCount);
    }
}

TEST_F(QxSyncTest, ProcessorCountIsAskedOnceAndKept) {
    SetProcessors(0);
    const int32_t n = Qx::CSyncBase::GetProcessorCount();
    EXPECT_GE(n, 1);
    EXPECT_EQ(Qx::CSyncBase::s_nProcessorCount.load(), n);
    SetProcessors(n + 3);
    EXPECT_EQ(Qx::CSyncBase::GetProcessorCount(), n + 3);
}

// Runs body while sync is taken once more by a scoped holder. The analysis
// knows no re-entrant lock, so the second hold is made out of its sight.
template <class TBody>
void HeldAgain(Qx::CSyncBase& sync, TBody body) TAVRO_NO_THREAD_SAFETY_ANALYSIS {
    Qx::CSyncLock inner(&sync);
    body();
}

TEST_F(QxSyncTest, HolderReentersWithoutWaiting) {
    Qx::CSyncCritical sync("reentry", -1);
    EXPECT_EQ(sync.HoldCountOfThisThread(), Counted(0));
    {
        Qx::CSyncLock outer(&sync);
        HeldAgain(sync, [&] {
            EXPECT_EQ(sync.HoldCountOfThisThread(), Counted(2));
            if (!sync.TryEnter()) {
                ADD_FAILURE() << "the holder's try was refused";
                return;
            }
            EXPECT_EQ(sync.HoldCountOfThisThread(), Counted(3));
            sync.Unlock();
        });
        EXPECT_EQ(sync.HoldCountOfThisThread(), Counted(1));
    }
    EXPECT_EQ(sync.HoldCountOfThisThread(), Counted(0));
}

TEST_F(QxSyncTest, AnotherThreadWaitsUntilEveryLevelIsLeft) {
    CCountingSync sync(-1);
    std::optional<Qx::CSyncLock> outer(std::in_place, &sync);
    std::optional<Qx::CSyncLock> inner(std::in_place, &sync);
    sync.ResetCounts();

    bool fTriedWhileHeld = true;
    int32_t nHoldSeenByOther = -1;
    std::atomic<bool> fAcquired{false};
    std::thread other([&] {
        fTriedWhileHeld = sync.TryEnter();
        Qx::CSyncLock lock(&sync);
        fAcquired = true;
        nHoldSeenByOther = sync.HoldCountOfThisThread();
    });

    ASSERT_TRUE(sync.m_Entering.Wait());
    inner.reset();
    EXPECT_EQ(sync.HoldCountOfThisThread(), Counted(1));
    EXPECT_FALSE(fAcquired);
    outer.reset();
    other.join();

    EXPECT_FALSE(fTriedWhileHeld);
    EXPECT_TRUE(fAcquired);
    EXPECT_EQ(nHoldSeenByOther, Counted(1));
    EXPECT_EQ(sync.HoldCountOfThisThread(), Counted(0));
}

TEST_F(QxSyncTest, LockMakesItsTriesThenWaits) {
    struct Case {
        const char* pszName;
        int32_t nCtorTries;
        int32_t nProcessors;
        int32_t nLockTries;
        bool fHeldElsewhere;
        int32_t nExpectedTries;
        int32_t nExpectedEnters;
    };
    const Case aCases[] = {
        {"two tries on a held lock", 0, 4, 2, true, 2, 1},
        {"spin count as tries on a held lock", 3, 4, -1, true, 3, 1},
        {"no tries on one processor", 3, 1, -1, true, 0, 1},
        {"first try takes a free lock", 0, 4, 2, false, 1, 0},
        {"zero tries waits at once", 5, 4, 0, false, 0, 1},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        SetProcessors(c.nProcessors);
        CCountingSync sync(c.nCtorTries);
        std::optional<CHolder> holder;
        if (c.fHeldElsewhere)
            holder.emplace(sync);

        bool fLocked = false;
        int32_t nHold = 0;
        std::thread contender([&] {
            fLocked = sync.Lock(c.nLockTries);
            nHold = sync.HoldCountOfThisThread();
            sync.Unlock();
        });
        if (holder) {
            // The tries are over once the contender waits; only then let go.
            EXPECT_TRUE(sync.m_Entering.Wait());
            EXPECT_EQ(sync.m_nTries.load(), c.nExpectedTries);
            holder->Release();
        }
        contender.join();

        EXPECT_TRUE(fLocked);
        EXPECT_EQ(nHold, Counted(1));
        EXPECT_EQ(sync.m_nTries.load(), c.nExpectedTries);
        EXPECT_EQ(sync.m_nEnters.load(), c.nExpectedEnters);
    }
}

// A lock whose Enter answers from a script, to see what the scoped holder
// does when a lock cannot be taken.
class CScriptedSync : public Qx::CSyncBase {
public:
    explicit CScriptedSync(std::vector<bool> aEnterResults)
        : CSyncBase("CScriptedSync", 0), m_aEnterResults(std::move(aEnterResults)) {}
    bool TryEnter() override { return false; }
    bool Enter() override { return m_aEnterResults.at(m_nEnters++); }
    void Leave() override { ++m_nLeaves; }

    std::vector<bool> m_aEnterResults;
    size_t m_nEnters = 0;
    int32_t m_nLeaves = 0;
};

TEST_F(QxSyncTest, ScopedLockAsksTwiceAndLeavesOnlyWhatItTook) {
    struct Case {
        std::vector<bool> aEnterResults;
        int32_t nExpectedLeaves;
    };
    const Case aCases[] = {
        {{true}, 1},
        {{false, true}, 1},
        {{false, false}, 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(::testing::PrintToString(c.aEnterResults));
        CScriptedSync sync(c.aEnterResults);
        { Qx::CSyncLock lock(&sync); }
        EXPECT_EQ(sync.m_nEnters, c.aEnterResults.size());
        EXPECT_EQ(sync.m_nLeaves, c.nExpectedLeaves);
    }
}

// The scripted lock holds nothing, whatever it answers; the analysis would
// count every Lock as a hold.
bool ScriptedLock(CScriptedSync& sync, int32_t nTries) TAVRO_NO_THREAD_SAFETY_ANALYSIS { return sync.Lock(nTries); }

TEST_F(QxSyncTest, LockAnswersWhatEnterAnswers) {
    CScriptedSync sync({false, true});
    EXPECT_FALSE(ScriptedLock(sync, -1));
    EXPECT_TRUE(ScriptedLock(sync, 3));
    EXPECT_EQ(sync.m_nEnters, 2u);
}

} // namespace
