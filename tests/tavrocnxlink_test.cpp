// Linking through the registry: negotiation, counting, original ends, and
// which registry is current.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/probes.h"

namespace {

using namespace TavroTest;
using Strings = std::vector<std::string>;

// The code that probes refuse or fail with, expected at the root of the error chain that comes
// back.
constexpr int32_t kRefusal = 4711;

// The tests call the exports directly where the negotiation itself is examined. Log() empties the
// log as it returns it, so a bare call to it drops the lines of a preparing step.
class LinkTest : public CRegistryTest {
protected:
    CProbeSource S{m_Log, "S"};
    CProbeSource S2{m_Log, "S2"};
    CProbeDestination D{m_Log, "D"};
    CProbeDestination E{m_Log, "E"};
};

TEST_F(LinkTest, AsksDestinationThenSourceAndTellsThemInTheSameOrder) {
    EXPECT_EQ(TavroDataConnect(&S, &D), nullptr);
    EXPECT_EQ(Records(), Strings({"S->D x1"}));
    // Both ends have to agree before either is told, so a refusal never has to be taken back from
    // an end that already knows of the link.
    EXPECT_EQ(Log(), Strings({"D.AddSourceCheck(S)", "S.AddDestinationCheck(D)", "D.AddedSource(S)",
                              "S.AddedDestination(D)"}));
}

TEST_F(LinkTest, LinkingAPairAgainCountsItAndTellsBothEndsAgain) {
    ASSERT_EQ(TavroDataConnect(&S, &D), nullptr);
    Log();
    EXPECT_EQ(TavroDataConnect(&S, &D), nullptr);
    EXPECT_EQ(Records(), Strings({"S->D x2"}));
    EXPECT_EQ(Log(), Strings({"D.AddSourceCheck(S)", "S.AddDestinationCheck(D)", "D.AddedSource(S)",
                              "S.AddedDestination(D)"}));
}

TEST_F(LinkTest, RedirectedDestinationStaysRecordedAsOriginal) {
    // D stands in for a chain that hands its links to its input terminus E.
    D.pRedirect = &E;
    ASSERT_EQ(TavroDataConnect(&S, &D), nullptr);
    // The record names E, the end the link settled on, and keeps D as the one the caller gave, so
    // that a later removal naming D can find it.
    EXPECT_EQ(Records(), Strings({"S->E x1 dst:D"}));
    // Two passes: the one that redirects, and the one that changes nothing.
    EXPECT_EQ(Log(), Strings({"D.AddSourceCheck(S)", "S.AddDestinationCheck(E)", "E.AddSourceCheck(S)",
                              "S.AddDestinationCheck(E)", "E.AddedSource(S)", "S.AddedDestination(E)"}));

    ASSERT_EQ(TavroDataConnect(&S, &D), nullptr);
    EXPECT_EQ(Records(), Strings({"S->E x2 dst:D,D"}));
    ASSERT_EQ(TavroDataConnect(&S, &E), nullptr);
    // A link made straight to E raises the count to 3 but adds no original, so the list may be
    // shorter than the count.
    EXPECT_EQ(Records(), Strings({"S->E x3 dst:D,D"}));
}

TEST_F(LinkTest, RedirectedSourceStaysRecordedAsOriginal) {
    S.pRedirect = &S2;
    ASSERT_EQ(TavroDataConnect(&S, &D), nullptr);
    EXPECT_EQ(Records(), Strings({"S2->D x1 src:S"}));
}

// D sends the link to E in the first pass, E sends it back in the second, and D, its one
// redirection used up, changes nothing in the third. The effective end equals the given one, yet D
// is still noted because a redirection took place.
TEST_F(LinkTest, RedirectionThatLeadsBackKeepsTheGivenEndAsOriginal) {
    D.pRedirect = &E;
    D.nRedirects = 1;
    E.pRedirect = &D;
    E.nRedirects = 1;
    ASSERT_EQ(TavroDataConnect(&S, &D), nullptr);
    EXPECT_EQ(Records(), Strings({"S->D x1 dst:D"}));
}

TEST_F(LinkTest, WritingNullOrItselfIsNoRedirection) {
    struct Case {
        const char* pszName;
        CProbe& probe;
        bool fNull;
    };
    // Both probes write in every case: the one not set to write null still writes itself.
    S.pRedirect = &S;
    D.pRedirect = &D;
    for (const Case& c : {Case{"source writes null", S, true}, Case{"source writes itself", S, false},
                          Case{"destination writes null", D, true}, Case{"destination writes itself", D, false}}) {
        SCOPED_TRACE(c.pszName);
        c.probe.fWriteNull = c.fNull;
        ASSERT_EQ(TavroDataConnect(&S, &D), nullptr);
        EXPECT_EQ(Records(), Strings({"S->D x1"}));
        // A write taken for a redirection would cause another pass and so at least two more lines.
        EXPECT_EQ(Log().size(), 4u) << "one pass of two checks, then two hooks";
        ASSERT_EQ(TavroDataDisconnect(&S, &D), nullptr);
        c.probe.fWriteNull = false;
        // Drops the removal's lines, which would otherwise be counted in the next case.
        Log();
    }
}

TEST_F(LinkTest, RefusedLinkIsNotRecordedAndNobodyIsTold) {
    struct Case {
        const char* pszName;
        CProbe& refuser;
        Strings asked;
    };
    // D is asked first, so S does not hear of a link that D refuses. When S refuses, D has been
    // asked but gets no hook.
    for (const Case& c : {Case{"destination refuses", D, {"D.AddSourceCheck(S)"}},
                          Case{"source refuses", S, {"D.AddSourceCheck(S)", "S.AddDestinationCheck(D)"}}}) {
        SCOPED_TRACE(c.pszName);
        c.refuser.nRefuseAdd = kRefusal;
        // The refusal, Connect's record, the export's record.
        EXPECT_EQ(TakeCodes(TavroDataConnect(&S, &D)), std::vector<int32_t>({1, 1, kRefusal}));
        EXPECT_EQ(Records(), Strings());
        EXPECT_EQ(Log(), c.asked);
        // Otherwise D would refuse again in the second case, before S is reached.
        c.refuser.nRefuseAdd = 0;
    }
}

TEST_F(LinkTest, FailingAddedHookLeavesTheLinkRecorded) {
    struct Case {
        const char* pszName;
        CProbe& failer;
        Strings told;
    };
    // A failing hook of the destination keeps the source from being told. Removal differs here:
    // there both ends are told whichever hook fails.
    for (const Case& c : {Case{"destination's hook fails", D, {"D.AddedSource(S)"}},
                          Case{"source's hook fails", S, {"D.AddedSource(S)", "S.AddedDestination(D)"}}}) {
        SCOPED_TRACE(c.pszName);
        c.failer.nFailAdded = kRefusal;
        EXPECT_EQ(TakeRootCode(TavroDataConnect(&S, &D)), kRefusal);
        EXPECT_EQ(Records(), Strings({"S->D x1"}));
        const Strings log = Log();
        // Skips the two checks and leaves only the hooks that ran.
        EXPECT_EQ(Strings(log.begin() + 2, log.end()), c.told);
        c.failer.nFailAdded = 0;
        // The failed call left its link recorded; kept, it would make the next case read x2.
        ASSERT_EQ(TavroDataDisconnect(&S, &D), nullptr);
        Log();
    }
}

// The link was recorded before the hook ran, and stays; the lock is not
// held while hooks run, so nothing of it is left held either.
TEST_F(LinkTest, AddedHookThatThrowsLeavesTheLinkRecorded) {
    D.onEvent = [&](const std::string& strEvent) {
        if (strEvent == "AddedSource")
            throw std::runtime_error("hook");
    };
    EXPECT_THROW(TavroDataConnect(&S, &D), std::runtime_error);
    D.onEvent = nullptr;
    EXPECT_EQ(Records(), Strings({"S->D x1"}));
    // The removal runs in another thread, which a lock left held by this one would block.
    EXPECT_EQ(CallFromAnotherThread([&] { return TavroDataDisconnect(&S, &D); }), nullptr);
}

// D and E hand the link to each other without end, so only the limit on passes stops the
// negotiation. It is an error then, and nothing is recorded.
TEST_F(LinkTest, ChecksThatNeverSettleAreGivenUp) {
    D.pRedirect = &E;
    E.pRedirect = &D;
    EXPECT_EQ(TakeRootCode(TavroDataConnect(&S, &D)), kTavResult_InvalidArgument);
    EXPECT_EQ(Records(), Strings());
    const Strings log = Log();
    // Each pass asks exactly one destination, so these lines count the passes.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& s) { return s.find(".AddSourceCheck") != std::string::npos; }),
              CTavroConnections::kMaxNegotiationPasses);
    // The last line is a check, so no hook ran. It names D because E had just sent the link back
    // in that pass.
    EXPECT_EQ(log.back(), "S.AddDestinationCheck(D)");
}

TEST_F(LinkTest, NegotiationThatSettlesInTheLastPassLinks) {
    D.pRedirect = &E;
    E.pRedirect = &D;
    // One redirection in every pass but the last, which changes nothing.
    D.nRedirects = CTavroConnections::kMaxNegotiationPasses / 2;
    // D and E redirect in turn, D first. Were the limit 8, D would redirect 4 times and E 3, which
    // makes 7 passes, and the eighth would ask E, change nothing and settle there.
    E.nRedirects = CTavroConnections::kMaxNegotiationPasses / 2 - 1;
    ASSERT_EQ(TavroDataConnect(&S, &D), nullptr);
    EXPECT_EQ(Records(), Strings({"S->E x1 dst:D"}));
}

// Creating a registry does not install it: the fixture's stays current until another is set. The
// caller gives the new one back with Release.
TEST_F(LinkTest, CreatedRegistryIsEmptyAndNotCurrent) {
    ITavroConnections* pCreated = nullptr;
    ASSERT_EQ(ITavroConnections::CreateConnections(&pCreated), nullptr);
    ASSERT_NE(pCreated, nullptr);
    EXPECT_EQ(TavroGetConnectionObject(), &Registry());
    EXPECT_EQ(pCreated->GetSourceCount(&D), 0);
    pCreated->Release();
}

TEST_F(LinkTest, SettingTheRegistryReturnsTheOneItReplaced) {
    ITavroConnections* pOther = nullptr;
    ASSERT_EQ(ITavroConnections::CreateConnections(&pOther), nullptr);
    EXPECT_EQ(TavroSetConnectionObject(pOther), &Registry());
    // Setting the registry that is already current returns that same one.
    EXPECT_EQ(TavroSetConnectionObject(pOther), pOther);
    // Null stands for the built-in registry, so there is a current one at all times.
    EXPECT_EQ(TavroSetConnectionObject(nullptr), pOther);
    EXPECT_EQ(TavroGetConnectionObject(), &CTavroConnections::BuiltIn());
    EXPECT_EQ(TavroSetConnectionObject(&Registry()), &CTavroConnections::BuiltIn());
    pOther->Release();
}

TEST_F(LinkTest, ReleasingTheCurrentRegistryMakesTheBuiltInOneCurrent) {
    ITavroConnections* pOther = nullptr;
    ASSERT_EQ(ITavroConnections::CreateConnections(&pOther), nullptr);
    TavroSetConnectionObject(pOther);
    // Releasing the current registry must not leave a pointer to it behind, so the built-in one
    // takes its place.
    pOther->Release();
    EXPECT_EQ(TavroGetConnectionObject(), &CTavroConnections::BuiltIn());

    // The built-in registry outlives its own Release: it stays current and still answers queries.
    CTavroConnections::BuiltIn().Release();
    EXPECT_EQ(TavroGetConnectionObject(), &CTavroConnections::BuiltIn());
    EXPECT_EQ(CTavroConnections::BuiltIn().GetSourceCount(&D), 0);
    // Puts the fixture's registry back, where the probes' destructors expect to be forgotten.
    TavroSetConnectionObject(&Registry());
}

TEST_F(LinkTest, LinksStayInTheRegistryTheyWereMadeIn) {
    ASSERT_EQ(TavroDataConnect(&S, &D), nullptr);
    ITavroConnections* pOther = nullptr;
    ASSERT_EQ(ITavroConnections::CreateConnections(&pOther), nullptr);
    TavroSetConnectionObject(pOther);
    // Starts at a value no count can have, so a call that wrote nothing would not pass for a count
    // of 0.
    int32_t nCount = -1;
    EXPECT_EQ(TavroGetDataDestinationCount(&S, &nCount), nullptr);
    EXPECT_EQ(nCount, 0);
    // The link can be seen and removed again only once the registry that holds it is current.
    TavroSetConnectionObject(&Registry());
    pOther->Release();
    EXPECT_EQ(TavroGetDataDestinationCount(&S, &nCount), nullptr);
    EXPECT_EQ(nCount, 1);
    ASSERT_EQ(TavroDataDisconnect(&S, &D), nullptr);
}

// One caller's address for each link the record stands for, also after a
// removal; copies of a record (what the inspector hands out) carry none.
// One place in the code that links, whatever the optimiser inlines into it
// or unrolls around it.
[[gnu::noinline]] ITavroError* LinkFromOnePlace(ITavroDataSource* pSrc, ITavroDataDestination* pDst) {
    return TavroDataConnect(pSrc, pDst);
}

TEST_F(LinkTest, EachLinkCountedKeepsOneCallersAddress) {
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(LinkFromOnePlace(&S, &D), nullptr);
    std::vector<void*> vCallers = CTavroConnectionsInspector::Callers(Registry(), &S, &D);
    ASSERT_EQ(vCallers.size(), 3u);
    EXPECT_NE(vCallers[0], nullptr);
    // Three links from one call site leave three equal entries, not one entry for the pair.
    EXPECT_EQ(std::count(vCallers.begin(), vCallers.end(), vCallers[0]), 3) << "all made from one place";
    ASSERT_EQ(TavroDataDisconnect(&S, &D), nullptr);
    EXPECT_EQ(CTavroConnectionsInspector::Callers(Registry(), &S, &D).size(), 2u);
    EXPECT_TRUE(CTavroConnectionsInspector::Records(Registry()).front().vCaller.empty());
    ASSERT_EQ(TavroForgetDataSource(&S), nullptr);
}

#ifndef NDEBUG
TEST_F(LinkTest, RegistryWithLinksCannotBeDestroyed) {
    ITavroConnections* pOther = nullptr;
    ASSERT_EQ(ITavroConnections::CreateConnections(&pOther), nullptr);
    // Connect is called on the registry itself, so it does not matter that another one is current.
    ASSERT_EQ(pOther->Connect(&S, &D), nullptr);
    // The parentheses are escaped because the text is a regular expression. The process that dies
    // is a child, so pOther and its link still exist here and are removed in the proper order
    // below.
    EXPECT_DEATH(pOther->Release(), "m_ConnectionList.size\\(\\) == 0");
    ASSERT_EQ(pOther->Disconnect(&S, &D), nullptr);
    pOther->Release();
}

TEST_F(LinkTest, NullEndsAreCaught) {
    // Each call has one valid end, so the assertion matched is the one for the null argument.
    EXPECT_DEATH(TavroDataConnect(nullptr, &D), "pSrc");
    EXPECT_DEATH(TavroDataConnect(&S, nullptr), "pDst");
}
#else
TEST_F(LinkTest, NullEndsAreRefused) {
    EXPECT_EQ(TakeRootCode(TavroDataConnect(nullptr, &D)), kTavResult_InvalidArgument);
    EXPECT_EQ(TakeRootCode(TavroDataConnect(&S, nullptr)), kTavResult_InvalidArgument);
    // The null end is refused before the negotiation starts, so the valid end is not asked either.
    EXPECT_EQ(Log(), Strings());
}
#endif

} // namespace
