// The registry out of memory: each allocation it makes fails in turn, and
// every operation either succeeds or answers 1005 with the registry as it
// was (a replacement keeps the links it had made, as it does after a veto).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "connections/tavrocnxalloc.h"
#include "connections/tavrocnxalloctesthooks.h"
#include "support/probes.h"

namespace {

using namespace TavroTest;
using Strings = std::vector<std::string>;

class AllocTest : public CRegistryTest {
protected:
    // Runs op with its nth registry allocation failing, for n from 1 until
    // op makes no more allocations than that, and hands each failure's
    // root code to check. Answers how many allocations failed.
    int FailEachAllocation(const std::function<ITavroError*()>& op, const std::function<void(int32_t)>& check) {
        for (int32_t n = 1;; ++n) {
            TavroCnx::FailAllocation(n);
            ITavroError* const pError = op();
            const bool fReached = !TavroCnx::AllocationFailurePending();
            TavroCnx::FailAllocation(0);
            if (!fReached) {
                EXPECT_EQ(pError, nullptr);
                return n - 1;
            }
            check(TakeRootCode(pError));
        }
    }

    CProbeSource S{m_Log, "S"};
    CProbeSource N{m_Log, "N"};
    CProbeDestination C{m_Log, "C"};
    CProbeDestination D{m_Log, "D"};
    CProbeDestination T{m_Log, "T"};
};

TEST_F(AllocTest, ConnectAnswersOutOfMemoryAndRecordsNothing) {
    C.pRedirect = &T;
    Link(&S, &C);
    Link(&S, &D);
    const Strings before = Records();
    // A new record, and one that merges original ends into a record there.
    for (ITavroDataDestination* pDst : {static_cast<ITavroDataDestination*>(&T), static_cast<ITavroDataDestination*>(&C)}) {
        const int nFailed = FailEachAllocation([&] { return TavroDataConnect(&N, pDst); }, [&](int32_t nCode) {
            EXPECT_EQ(nCode, kTavResult_OutOfMemory);
            EXPECT_EQ(Records(), before);
            for (const std::string& strEvent : Log())
                EXPECT_EQ(strEvent.find("Added"), std::string::npos) << "no hook is told: " << strEvent;
        });
        EXPECT_GT(nFailed, 0);
        ASSERT_EQ(TavroForgetDataSource(&N), nullptr);
        Log();
    }
    C.pRedirect = nullptr;
    ASSERT_EQ(TavroForgetDataSource(&S), nullptr);
}

TEST_F(AllocTest, SendAnswersOutOfMemoryAndTellsNobody) {
    Link(&S, &D);
    const int nFailed = FailEachAllocation([&] { return TavroSendDataNotification(&S, kTavNotify_DataChanged, nullptr); },
                                           [&](int32_t nCode) {
                                               EXPECT_EQ(nCode, kTavResult_OutOfMemory);
                                               EXPECT_EQ(Log(), Strings());
                                               EXPECT_EQ(CTavroConnectionsInspector::DeliveryCount(Registry()), 0u);
                                           });
    EXPECT_GT(nFailed, 0);
    ASSERT_EQ(TavroForgetDataSource(&S), nullptr);
}

TEST_F(AllocTest, ReplaceAnswersOutOfMemoryAndTheOldEndKeepsItsLinks) {
    Link(&S, &C);
    Link(&S, &D);
    const int nFailed = FailEachAllocation([&] { return TavroReplaceDataSource(&S, &N); }, [&](int32_t nCode) {
        EXPECT_EQ(nCode, kTavResult_OutOfMemory);
        const Strings records = Records();
        EXPECT_EQ(records.front(), "S->C x1");
        EXPECT_EQ(records.at(1), "S->D x1");
        ASSERT_EQ(TavroForgetDataSource(&N), nullptr);
    });
    EXPECT_GT(nFailed, 1) << "the list of ends and the first new link";
    EXPECT_EQ(Records(), Strings({"N->C x1", "N->D x1"}));
    ASSERT_EQ(TavroForgetDataSource(&N), nullptr);
}

} // namespace
