// Delivering notifications within one thread: order, errors, withdrawal by a
// handler, nested sends, and a handler that throws.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/probes.h"
#include "support/ignoreerror.h"

namespace {

using namespace TavroTest;
using Strings = std::vector<std::string>;

// The code a handler fails with, found again at the root of the sender's error chain.
constexpr int32_t kFailure = 4711;

// Probes log a delivery as receiver, source and code, as in "D1.Receive(S,0)", and a handler set
// in onReceive decides what the receiver does and returns.
class NotifyTest : public CRegistryTest {
protected:
    // Drops older lines, sends, and returns what this one send caused. It expects success, so
    // tests of failing handlers call the export themselves.
    Strings Send(const ITavroDataSource* pSrc, int32_t nNotification = kTavNotify_DataChanged) {
        Log();
        EXPECT_EQ(TavroSendDataNotification(pSrc, nNotification, nullptr), nullptr);
        return Log();
    }

    CProbeSource S{m_Log, "S"};
    CProbeSource S2{m_Log, "S2"};
    CProbeDestination D1{m_Log, "D1"};
    CProbeDestination D2{m_Log, "D2"};
    CProbeDestination D3{m_Log, "D3"};
};

TEST_F(NotifyTest, SourceWithoutLinksTellsNobody) {
    Link(&S2, &D1);
    // The registry does hold a link, but from S2, so nobody is collected for S.
    EXPECT_EQ(Send(&S), Strings());
    EXPECT_EQ(CTavroConnectionsInspector::DeliveryCount(Registry()), 0u);
}

TEST_F(NotifyTest, LastCollectedIsToldFirst) {
    Link(&S, &D1);
    Link(&S, &D2);
    Link(&S, &D3);
    EXPECT_EQ(Send(&S), Strings({"D3.Receive(S,0)", "D2.Receive(S,0)", "D1.Receive(S,0)"}));
    // A removal's search moves the records before the match to the end.
    ASSERT_EQ(TavroDataDisconnect(&S, &D3), nullptr);
    // D1 and D2 were moved behind D3 by the search, which leaves D1, D2 once D3 is gone; the new
    // link goes to the end and restores the first order.
    Link(&S, &D3);
    EXPECT_EQ(Send(&S), Strings({"D3.Receive(S,0)", "D2.Receive(S,0)", "D1.Receive(S,0)"}));
    ASSERT_EQ(TavroDataDisconnect(&S, &D2), nullptr);
    Link(&S, &D2);
    // The search for D2 moves D1 to the end, giving D2, D3, D1. With D2 removed and linked again
    // the list is D3, D1, D2, and it is told from the back.
    EXPECT_EQ(Send(&S), Strings({"D2.Receive(S,0)", "D1.Receive(S,0)", "D3.Receive(S,0)"}));
}

TEST_F(NotifyTest, LinkCountedTwiceIsToldOnce) {
    Link(&S, &D1, 2);
    // Receivers are collected by record, not by instance, so a count of 2 still means one call.
    EXPECT_EQ(Send(&S), Strings({"D1.Receive(S,0)"}));
}

TEST_F(NotifyTest, RedirectedSourceIsNamedAsTheSenderGaveIt) {
    S.pRedirect = &S2;
    Link(&S, &D1);
    ASSERT_EQ(Records(), Strings({"S2->D1 x1 src:S"}));
    // The send finds the record through its original source, and the handler gets S as the sender
    // named it, not the effective S2.
    EXPECT_EQ(Send(&S), Strings({"D1.Receive(S,0)"}));
    EXPECT_EQ(Send(&S2), Strings({"D1.Receive(S2,0)"}));
}

TEST_F(NotifyTest, CodeAndDataReachTheHandlerUnchanged) {
    Link(&S, &D1);
    int nRecord = 0;
    // The codes go through without a range check, negative and largest values included.
    for (const int32_t nCode : {kTavNotify_EnabledChanged + 1, -1, INT32_MAX}) {
        SCOPED_TRACE(nCode);
        D1.onReceive = [&](const ITavroDataSource*, int32_t nNotification, void* pData) {
            EXPECT_EQ(nNotification, nCode);
            EXPECT_EQ(pData, &nRecord);
            return static_cast<ITavroError*>(nullptr);
        };
        EXPECT_EQ(TavroSendDataNotification(&S, nCode, &nRecord), nullptr);
    }
}

TEST_F(NotifyTest, HandlerErrorStopsTheDelivery) {
    Link(&S, &D1);
    Link(&S, &D2);
    D2.onReceive = [](const ITavroDataSource*, int32_t, void*) { return RaiseCode(kFailure); };
    Log();
    // The handler's error, the registry's record, the export's record.
    EXPECT_EQ(TakeCodes(TavroSendDataNotification(&S, kTavNotify_Destroyed, nullptr)),
              std::vector<int32_t>({1, 1, kFailure}));
    // D2 was linked last and is told first; its error ends the delivery before D1 is reached.
    EXPECT_EQ(Log(), Strings({"D2.Receive(S,6)"}));
    // A delivery that ends in an error is taken off the registry's list like one that completes.
    EXPECT_EQ(CTavroConnectionsInspector::DeliveryCount(Registry()), 0u);
}

TEST_F(NotifyTest, HandlerThatDisconnectsAPendingDestinationWithdrawsIt) {
    // Also when the link was made twice and only one instance goes.
    for (const int nLinks : {1, 2}) {
        SCOPED_TRACE(nLinks);
        Link(&S, &D1, nLinks);
        Link(&S, &D2);
        // D2 is told first, so D1 is still pending when its link is removed.
        D2.onReceive = [&](const ITavroDataSource*, int32_t, void*) { return TavroDataDisconnect(&S, &D1); };
        // With two instances the link S->D1 still exists after the removal, yet D1 is left out of
        // the delivery in progress. The next send reaches it again.
        EXPECT_EQ(Send(&S), Strings({"D2.Receive(S,0)", "D1.RemoveSourceCheck(S)", "S.RemoveDestinationCheck(D1)",
                                     "D1.RemovedSource(S)", "S.RemovedDestination(D1)"}));
        // Left in place, the handler would remove another instance during the second send.
        D2.onReceive = nullptr;
        EXPECT_EQ(Send(&S),
                  nLinks == 1 ? Strings({"D2.Receive(S,0)"}) : Strings({"D2.Receive(S,0)", "D1.Receive(S,0)"}));
        ASSERT_EQ(TavroForgetDataSource(&S), nullptr);
    }
}

TEST_F(NotifyTest, WithdrawalReachesDeliveriesFromAnyEndOfTheLink) {
    // S redirects to S2, so a send from S and one from S2 both reach D1.
    S.pRedirect = &S2;
    Link(&S, &D1);
    Link(&S2, &D2);
    D2.onReceive = [&](const ITavroDataSource*, int32_t, void*) {
        // The removal names S while the delivery was sent from S2; the record holds both, so the
        // pending D1 is withdrawn all the same.
        EXPECT_EQ(TavroDataDisconnect(&S, &D1), nullptr);
        return static_cast<ITavroError*>(nullptr);
    };
    const Strings log = Send(&S2);
    EXPECT_EQ(log.front(), "D2.Receive(S2,0)");
    EXPECT_EQ(std::count(log.begin(), log.end(), "D1.Receive(S2,0)"), 0);
}

// The caller names C, which the removed record holds as an original end and
// which is also pending through a link of its own: neither the record's
// effective end nor C is told by the delivery in progress.
TEST_F(NotifyTest, RemovalThroughAnOriginalEndWithdrawsThatEndToo) {
    CProbeDestination C{m_Log, "C"};
    CProbeDestination T{m_Log, "T"};
    C.pRedirect = &T;
    // C redirects only the first link, so the first ends at T with C as its original and the
    // second stays at C.
    C.nRedirects = 1;
    Link(&S, &C);
    Link(&S, &C);
    Link(&S, &D1);
    ASSERT_EQ(Records(), Strings({"S->T x1 dst:C", "S->C x1", "S->D1 x1"}));
    // D1 is linked last and so told first, with both T and C still pending. The removal finds the
    // record S->T through its original C, so the link S->C itself is not the one removed.
    D1.onReceive = [&](const ITavroDataSource*, int32_t, void*) { return TavroDataDisconnect(&S, &C); };
    EXPECT_EQ(TavroSendDataNotification(&S, kTavNotify_DataChanged, nullptr), nullptr);
    const Strings log = Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "C.Receive(S,0)"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "T.Receive(S,0)"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "D1.Receive(S,0)"), 1);
    // The handler refers to C, a local that is destroyed before D1 is.
    D1.onReceive = nullptr;
    ASSERT_EQ(TavroForgetDataSource(&S), nullptr);
}

TEST_F(NotifyTest, NestedSendCompletesBeforeTheOuterDeliveryGoesOn) {
    Link(&S, &D1);
    Link(&S, &D2);
    Link(&S2, &D3);
    D2.onReceive = [&](const ITavroDataSource*, int32_t, void*) {
        EXPECT_EQ(CTavroConnectionsInspector::DeliveryCount(Registry()), 1u);
        // The inner send runs to its end inside D2's handler, so D3 is told before D1, and two
        // deliveries are listed while D3 handles its call.
        return TavroSendDataNotification(&S2, kTavNotify_SizeChanged, nullptr);
    };
    D3.onReceive = [&](const ITavroDataSource*, int32_t, void*) {
        EXPECT_EQ(CTavroConnectionsInspector::DeliveryCount(Registry()), 2u);
        return static_cast<ITavroError*>(nullptr);
    };
    EXPECT_EQ(Send(&S), Strings({"D2.Receive(S,0)", "D3.Receive(S2,1)", "D1.Receive(S,0)"}));
    EXPECT_EQ(CTavroConnectionsInspector::DeliveryCount(Registry()), 0u);
}

TEST_F(NotifyTest, HandlerThatThrowsLeavesNoDeliveryBehind) {
    Link(&S, &D1);
    Link(&S, &D2);
    // The return type is spelled out because a body that only throws would be deduced as void.
    D2.onReceive = [](const ITavroDataSource*, int32_t, void*) -> ITavroError* {
        throw std::runtime_error("host handler");
    };
    EXPECT_THROW(IgnoreError(TavroSendDataNotification(&S, kTavNotify_DataChanged, nullptr)), std::runtime_error);
    // Unwinding has to take the delivery off the list, or the registry would go on holding one
    // that nobody finishes.
    EXPECT_EQ(CTavroConnectionsInspector::DeliveryCount(Registry()), 0u);
    D2.onReceive = nullptr;
    // The links are untouched, and D1, which the exception had cut off, is reached again.
    EXPECT_EQ(Send(&S), Strings({"D2.Receive(S,0)", "D1.Receive(S,0)"}));
}

#ifndef NDEBUG
TEST_F(NotifyTest, NullSourceIsCaught) {
    // The assertion on the source stops the call before any receiver is looked for.
    EXPECT_DEATH(IgnoreError(TavroSendDataNotification(nullptr, kTavNotify_DataChanged, nullptr)), "pSrc");
}
#endif

} // namespace
