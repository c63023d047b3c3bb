// Putting a new end in the place of an old one: the links are made again
// with the new end and then the old end is forgotten, no link counted twice
// and none lost.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/probes.h"
#include "support/ignoreerror.h"

namespace {

using namespace TavroTest;
using Strings = std::vector<std::string>;

constexpr int32_t kVeto = 4711;

class ReplaceTest : public CRegistryTest {
protected:

    CProbeSource S{m_Log, "S"};
    CProbeSource N{m_Log, "N"};
    CProbeSource CS{m_Log, "CS"}; // a chain as a source, handing its links to TS
    CProbeSource TS{m_Log, "TS"};
    CProbeDestination D{m_Log, "D"};
    CProbeDestination D2{m_Log, "D2"};
    CProbeDestination E{m_Log, "E"};
    CProbeDestination C{m_Log, "C"}; // a chain as a destination, handing its links to T
    CProbeDestination T{m_Log, "T"};
};

TEST_F(ReplaceTest, ReplacingAnEndByItselfDoesNothing) {
    Link(&S, &D);
    EXPECT_EQ(TavroReplaceDataSource(&S, &S), nullptr);
    EXPECT_EQ(TavroReplaceDataDestination(&D, &D), nullptr);
    EXPECT_EQ(Records(), Strings({"S->D x1"}));
    EXPECT_EQ(Log(), Strings());
}

TEST_F(ReplaceTest, EndWithoutLinksChangesNothing) {
    EXPECT_EQ(TavroReplaceDataSource(&S, &N), nullptr);
    Link(&S, &D);
    Link(&S, &D2);
    EXPECT_EQ(TavroReplaceDataSource(&N, &S), nullptr);
    EXPECT_EQ(TavroReplaceDataDestination(&E, &D), nullptr);
    EXPECT_EQ(Records(), Strings({"S->D x1", "S->D2 x1"}));
    EXPECT_EQ(Log(), Strings());
}

TEST_F(ReplaceTest, EveryLinkOfEveryRecordIsMadeAgainAndThenRemoved) {
    Link(&S, &D, 2);
    Link(&S, &D2);
    EXPECT_EQ(TavroReplaceDataSource(&S, &N), nullptr);
    EXPECT_EQ(Records(), Strings({"N->D x2", "N->D2 x1"}));
    const Strings link = {"D.AddSourceCheck(N)", "N.AddDestinationCheck(D)", "D.AddedSource(N)",
                          "N.AddedDestination(D)"};
    const Strings link2 = {"D2.AddSourceCheck(N)", "N.AddDestinationCheck(D2)", "D2.AddedSource(N)",
                           "N.AddedDestination(D2)"};
    const Strings removal = {"D.RemoveSourceCheck(S)", "S.RemoveDestinationCheck(D)", "D.RemovedSource(S)",
                             "S.RemovedDestination(D)"};
    const Strings removal2 = {"D2.RemoveSourceCheck(S)", "S.RemoveDestinationCheck(D2)", "D2.RemovedSource(S)",
                              "S.RemovedDestination(D2)"};
    Strings expected;
    for (const Strings* p : {&link, &link, &link2, &removal, &removal, &removal2})
        expected.insert(expected.end(), p->begin(), p->end());
    EXPECT_EQ(Log(), expected);
}

TEST_F(ReplaceTest, DestinationIsReplacedTheSameWay) {
    Link(&S, &D);
    EXPECT_EQ(TavroReplaceDataDestination(&D, &E), nullptr);
    EXPECT_EQ(Records(), Strings({"S->E x1"}));
}

TEST_F(ReplaceTest, NewLinkIsNegotiatedWithTheEndTheCallerGave) {
    C.pRedirect = &T;
    Link(&S, &C);
    ASSERT_EQ(Records(), Strings({"S->T x1 dst:C"}));
    EXPECT_EQ(TavroReplaceDataSource(&S, &N), nullptr);
    EXPECT_EQ(Records(), Strings({"N->T x1 dst:C"}));
}

TEST_F(ReplaceTest, OriginalEndCarriesOverOnlyTheLinksMadeThroughIt) {
    CS.pRedirect = &TS;
    Link(&CS, &D);
    Link(&TS, &D);
    ASSERT_EQ(Records(), Strings({"TS->D x2 src:CS"}));
    EXPECT_EQ(TavroReplaceDataSource(&CS, &N), nullptr);
    EXPECT_EQ(Records(), Strings({"TS->D x1", "N->D x1"}));
}

TEST_F(ReplaceTest, OriginalsBeyondTheCountAreNotLinkedAgain) {
    C.pRedirect = &T;
    Link(&S, &C, 2);
    ASSERT_EQ(TavroDataDisconnect(&S, &T), nullptr);
    ASSERT_EQ(Records(), Strings({"S->T x1 dst:C,C"}));
    EXPECT_EQ(TavroReplaceDataSource(&S, &N), nullptr);
    EXPECT_EQ(Records(), Strings({"N->T x1 dst:C"}));
}

TEST_F(ReplaceTest, OriginalEndBeyondTheCountIsLinkedOnlyAsOftenAsTheCount) {
    C.pRedirect = &T;
    Link(&S, &C, 2);
    ASSERT_EQ(TavroDataDisconnect(&S, &T), nullptr);
    ASSERT_EQ(Records(), Strings({"S->T x1 dst:C,C"}));
    C.pRedirect = nullptr;
    EXPECT_EQ(TavroReplaceDataDestination(&C, &E), nullptr);
    EXPECT_EQ(Records(), Strings({"S->E x1"}));
}

// The veto comes from the middle end of three: the replacement stops there,
// keeps the link it made before, and the old end keeps all of its own.
TEST_F(ReplaceTest, VetoInTheMiddleStopsThereOnEitherSide) {
    CProbeSource S2{m_Log, "S2"};
    CProbeSource S3{m_Log, "S3"};
    CProbeDestination D3{m_Log, "D3"};
    struct Case {
        const char* pszName;
        std::function<void()> link;
        CProbe& vetoer;
        std::function<ITavroError*()> replace;
        Strings records;
    };
    const Case aCases[] = {
        {"source side", [&] { Link(&S, &D); Link(&S, &D2); Link(&S, &D3); }, D2,
         [&] { return TavroReplaceDataSource(&S, &N); }, {"S->D x1", "S->D2 x1", "S->D3 x1", "N->D x1"}},
        {"destination side", [&] { Link(&S, &D); Link(&S2, &D); Link(&S3, &D); }, S2,
         [&] { return TavroReplaceDataDestination(&D, &E); }, {"S->D x1", "S2->D x1", "S3->D x1", "S->E x1"}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszName);
        c.link();
        c.vetoer.nRefuseAdd = kVeto;
        EXPECT_EQ(TakeRootCode(c.replace()), kVeto);
        EXPECT_EQ(Records(), c.records);
        c.vetoer.nRefuseAdd = 0;
        for (CProbeSource* pSrc : {&S, &S2, &S3, &N})
            ASSERT_EQ(TavroForgetDataSource(pSrc), nullptr);
    }
}

TEST_F(ReplaceTest, VetoStopsTheReplacementAndKeepsTheOldLinks) {
    Link(&S, &D);
    Link(&S, &D2);
    D2.nRefuseAdd = kVeto;
    // The veto, Connect's, the worker's, the operation's and the export's records.
    EXPECT_EQ(TakeCodes(TavroReplaceDataSource(&S, &N)), std::vector<int32_t>({1, 1, 1, 1, kVeto}));
    EXPECT_EQ(Records(), Strings({"S->D x1", "S->D2 x1", "N->D x1"}));
}

TEST_F(ReplaceTest, RefusedRemovalOfTheOldEndKeepsWhatWasDone) {
    Link(&S, &D);
    Link(&S, &D2);
    D2.nRefuseRemove = kVeto;
    EXPECT_EQ(TakeRootCode(TavroReplaceDataSource(&S, &N)), kVeto);
    EXPECT_EQ(Records(), Strings({"S->D2 x1", "N->D x1", "N->D2 x1"}));
    D2.nRefuseRemove = 0;
}

TEST_F(ReplaceTest, ListThatEmptiedWhileTheNewLinksWereMadeIsHandled) {
    Link(&S, &D);
    D.onEvent = [&](const std::string& strEvent) {
        if (strEvent == "AddedSource") {
            EXPECT_EQ(TavroForgetDataDestination(&D), nullptr);
        }
    };
    EXPECT_EQ(TavroReplaceDataSource(&S, &N), nullptr);
    EXPECT_EQ(Records(), Strings());
}

#ifndef NDEBUG
TEST_F(ReplaceTest, NullEndsAreCaught) {
    EXPECT_DEATH(IgnoreError(TavroReplaceDataSource(nullptr, &N)), "pOld");
    EXPECT_DEATH(IgnoreError(TavroReplaceDataSource(&S, nullptr)), "pNew");
    EXPECT_DEATH(IgnoreError(TavroReplaceDataDestination(nullptr, &E)), "pOld");
    EXPECT_DEATH(IgnoreError(TavroReplaceDataDestination(&D, nullptr)), "pNew");
}
#else
TEST_F(ReplaceTest, NullNewEndIsRefused) {
    Link(&S, &D);
    EXPECT_EQ(TakeRootCode(TavroReplaceDataSource(&S, nullptr)), kTavResult_InvalidArgument);
    EXPECT_EQ(TakeRootCode(TavroReplaceDataDestination(&D, nullptr)), kTavResult_InvalidArgument);
    EXPECT_EQ(Records(), Strings({"S->D x1"}));
}
#endif

} // namespace
