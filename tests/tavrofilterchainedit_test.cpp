// Editing a chain (inserting, removing, deleting, and putting the links back
// when a step fails), lookup, and mapping through part or all of it.
#include <tavro.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "connections/tavrocnxalloc.h"
#include "connections/tavrocnxalloctesthooks.h"
#include "support/chainfixture.h"
#include "support/testfilters.h"

using namespace TavroTest;

namespace {

using Strings = std::vector<std::string>;

// Edits one chain and compares the registry's links and the filter list with what they were
// before. Tests insert the probe filters A, B and P, whose log shows which filter was asked and in
// what order. The failure tests arm a single check, hook or allocation, run the edit, and expect
// the old links back along with the error. The filters belong to the tests, not to the chain, so a
// test empties the chain before it ends.
class ChainEditTest : public CChainTest {
protected:
    ChainEditTest() : m_pChain(NewChain()) {}

    // The registry's links, in an order of their own: searches rotate the
    // registry's list, and the order is no part of what an edit keeps.
    Strings Links() {
        Strings v = Records();
        std::sort(v.begin(), v.end());
        return v;
    }
    // Lets an expected list be written in any order and still be compared with Links().
    static Strings Sorted(Strings v) {
        std::sort(v.begin(), v.end());
        return v;
    }

    // The names of the chain's filters in list order.
    Strings List() {
        Strings v;
        // Looked up by the address of the data source base, which need not be the address of the
        // filter object.
        for (int32_t i = 0; i < m_pChain->GetFilterCount(); ++i)
            v.push_back(m_Log.NameOf(static_cast<ITavroDataSource*>(m_pChain->GetFilter(i))));
        return v;
    }
    // Appends by default. The log is emptied so that the next expectation does not see the checks
    // and hooks of the insertion.
    void Insert(ITavroFilter* pFilter, int32_t nBefore = -1) {
        ASSERT_EQ(m_pChain->InsertFilter(pFilter, nBefore), nullptr);
        Log();
    }
    // Filters that are locals or members of this fixture are destroyed before the base fixture, so
    // they have to leave the chain first. Removing index 0 repeatedly works because the rest move
    // up.
    void EmptyChain() {
        while (m_pChain->GetFilterCount() > 0) {
            ITavroFilter* pFilter = nullptr;
            ASSERT_EQ(m_pChain->RemoveFilter(0, &pFilter), nullptr);
        }
    }

    CTavroFilterChain* m_pChain;
    // The last argument is the instance number. The type is pass-through unless another is given,
    // so A, B and P share a type and differ in number.
    CProbeFilter A{m_Log, "A", 1};
    CProbeFilter B{m_Log, "B", 2};
    CProbeFilter P{m_Log, "P", 3};
};

TEST_F(ChainEditTest, InsertingIntoAnEmptyChainSplitsTheTerminiLink) {
    // In an empty chain the front and the end are the same place, so 0 and -1 must give the same
    // links.
    for (int32_t nBefore : {-1, 0}) {
        ASSERT_EQ(m_pChain->InsertFilter(&A, nBefore), nullptr) << nBefore;
        EXPECT_EQ(m_pChain->GetFilterCount(), 1);
        EXPECT_EQ(Links(), Sorted({"C.In->A x1", "A->C.Out x1"})) << nBefore;
        EmptyChain();
        EXPECT_EQ(Links(), Sorted({"C.In->C.Out x1"}));
    }
}

TEST_F(ChainEditTest, PositionsOfInsertion) {
    CProbeFilter X(m_Log, "X");
    CProbeFilter Y(m_Log, "Y");
    Insert(&A);
    Insert(&B, 1); // the count appends
    Insert(&X, 0);
    Insert(&Y, -1);
    Insert(&P, 2);
    // The list grows as A; A B; X A B; X A B Y; and P before index 2 gives X A P B Y.
    EXPECT_EQ(List(), Strings({"X", "A", "P", "B", "Y"}));
    EXPECT_EQ(Links(), Sorted({"C.In->X x1", "X->A x1", "B->Y x1", "Y->C.Out x1", "A->P x1", "P->B x1"}));
    EmptyChain();
}

TEST_F(ChainEditTest, RemovingTheOnlyTheFirstAndTheLastFilter) {
    Insert(&A);
    ITavroFilter* pRemoved = nullptr;
    ASSERT_EQ(m_pChain->RemoveFilter(0, &pRemoved), nullptr);
    EXPECT_EQ(pRemoved, &A);
    EXPECT_EQ(Links(), Sorted({"C.In->C.Out x1"}));

    Insert(&A);
    Insert(&B);
    Insert(&P);
    ASSERT_EQ(m_pChain->RemoveFilter(0, &pRemoved), nullptr);
    EXPECT_EQ(pRemoved, &A);
    EXPECT_EQ(List(), Strings({"B", "P"}));
    EXPECT_EQ(Links(), Sorted({"P->C.Out x1", "B->P x1", "C.In->B x1"}));
    // The list is now B, P, so index 1 is P and no longer B.
    ASSERT_EQ(m_pChain->RemoveFilter(1, &pRemoved), nullptr);
    EXPECT_EQ(pRemoved, &P);
    EXPECT_EQ(Links(), Sorted({"C.In->B x1", "B->C.Out x1"}));
    EmptyChain();
}

// One check or hook of the filters around the edit fails once; whatever step
// it belongs to, and whether the change had already taken effect, the links
// end exactly as they were and the list is unchanged.
struct CFailingStep {
    // Only the first letter matters: Filter() uses it to pick the probe.
    const char* pszFilter;
    const char* pszEvent;
};

// Inserting P between A and B takes three link changes with four steps each: A -> B is removed, A
// -> P is added, P -> B is added. In each the two checks come before the two hooks.
const CFailingStep kInsertionSteps[] = {
    {"A", "RemoveDestinationCheck"}, {"B", "RemoveSourceCheck"}, {"A", "RemovedDestination"},
    {"B", "RemovedSource"},          {"P", "AddSourceCheck"},    {"A", "AddDestinationCheck"},
    {"P", "AddedSource"},            {"A", "AddedDestination"},  {"B", "AddSourceCheck"},
    {"P", "AddDestinationCheck"},    {"B", "AddedSource"},       {"P", "AddedDestination"},
};

// The way back: A -> P and P -> B are removed, then A -> B is added, again two checks and two
// hooks each.
const CFailingStep kRemovalSteps[] = {
    {"A", "RemoveDestinationCheck"}, {"P", "RemoveSourceCheck"},      {"A", "RemovedDestination"},
    {"P", "RemovedSource"},          {"P", "RemoveDestinationCheck"}, {"B", "RemoveSourceCheck"},
    {"P", "RemovedDestination"},     {"B", "RemovedSource"},          {"B", "AddSourceCheck"},
    {"A", "AddDestinationCheck"},    {"B", "AddedSource"},            {"A", "AddedDestination"},
};

class ChainEditFailureTest : public ChainEditTest {
protected:
    CProbeFilter& Filter(const char* psz) { return psz[0] == 'A' ? A : psz[0] == 'B' ? B : P; }
};

int g_nDisposed = 0;
// Counts without deleting, because the filter it is called for is a member of the fixture.
void CountDisposed(ITavroFilter*) { ++g_nDisposed; }

TEST_F(ChainEditFailureTest, EveryFailingStepOfAnInsertionLeavesTheLinksAsTheyWere) {
    Insert(&A);
    Insert(&B);
    const Strings before = Links();
    for (const CFailingStep& step : kInsertionSteps) {
        // Armed without a code, the probe fails with 1005.
        Filter(step.pszFilter).Fail(step.pszEvent);
        EXPECT_EQ(TakeCauses(m_pChain->InsertFilter(&P, 1)), Strings({"1005"}))
            << step.pszFilter << "." << step.pszEvent;
        EXPECT_EQ(Links(), before) << step.pszFilter << "." << step.pszEvent;
        EXPECT_EQ(List(), Strings({"A", "B"}));
        // Disarms whatever is left, so that the next round fails at its own step only.
        Filter(step.pszFilter).mapFailures.clear();
    }
    Log();
    // After the failed rounds the same insertion succeeds, so none of them left anything behind
    // that stands in its way.
    ASSERT_EQ(m_pChain->InsertFilter(&P, 1), nullptr);
    EmptyChain();
}

TEST_F(ChainEditFailureTest, EveryFailingStepOfARemovalLeavesTheLinksAsTheyWere) {
    Insert(&A);
    // Given a callback so that a deletion has something to call, and a failed one something to
    // leave uncalled.
    ASSERT_EQ(m_pChain->InsertFilter(&P, CountDisposed, -1), nullptr);
    Insert(&B);
    const Strings before = Links();
    g_nDisposed = 0;
    for (const CFailingStep& step : kRemovalSteps) {
        // Both ways of taking a filter out are run against each step, as both have to restore the
        // links.
        for (bool fDelete : {false, true}) {
            Filter(step.pszFilter).Fail(step.pszEvent);
            // A successful removal would write &P, so &A still standing there shows that nothing
            // was written.
            ITavroFilter* pRemoved = &A;
            ITavroError* pError = fDelete ? m_pChain->DeleteFilter(1) : m_pChain->RemoveFilter(1, &pRemoved);
            EXPECT_EQ(TakeCauses(pError), Strings({"1005"})) << step.pszFilter << "." << step.pszEvent;
            EXPECT_EQ(Links(), before) << step.pszFilter << "." << step.pszEvent;
            EXPECT_EQ(List(), Strings({"A", "P", "B"}));
            EXPECT_EQ(pRemoved, &A) << "a failed removal writes nothing";
            Filter(step.pszFilter).mapFailures.clear();
        }
    }
    EXPECT_EQ(g_nDisposed, 0) << "a failed deletion calls no callback";
    ASSERT_EQ(m_pChain->DeleteFilter(1), nullptr);
    EXPECT_EQ(g_nDisposed, 1);
    EmptyChain();
}

// Every allocation of the registry failing in turn.
TEST_F(ChainEditFailureTest, AnEditThatRunsOutOfMemoryLeavesTheLinksAsTheyWere) {
    Insert(&A);
    Insert(&B);
    const Strings before = Links();
    // Fails the first allocation, then the second, and so on, until the edit needs fewer than nth
    // allocations and succeeds. The limit of 100 ends the test if that never happens.
    for (int32_t nth = 1;; ++nth) {
        ASSERT_LT(nth, 100);
        TavroCnx::FailAllocation(nth);
        ITavroError* pError = m_pChain->InsertFilter(&P, 1);
        // Asked before the reset below, which would clear the answer. An error counts only if the
        // armed failure was really used up.
        const bool fFailed = TavroCnx::AllocationFailurePending() == false && pError != nullptr;
        TavroCnx::FailAllocation(0);
        if (pError == nullptr)
            break;
        EXPECT_TRUE(fFailed);
        TakeCauses(pError);
        EXPECT_EQ(Links(), before) << nth;
        EXPECT_EQ(List(), Strings({"A", "B"}));
    }
    // The loop ends with an insertion that succeeded, so P is in the list and the removals start
    // from there.
    EXPECT_EQ(List(), Strings({"A", "P", "B"}));
    const Strings after = Links();
    for (int32_t nth = 1;; ++nth) {
        ASSERT_LT(nth, 100);
        TavroCnx::FailAllocation(nth);
        ITavroFilter* pRemoved = nullptr;
        ITavroError* pError = m_pChain->RemoveFilter(1, &pRemoved);
        TavroCnx::FailAllocation(0);
        if (pError == nullptr)
            break;
        TakeCauses(pError);
        // The links to keep are now those with P in the chain, not those from the start of the
        // test.
        EXPECT_EQ(Links(), after) << nth;
    }
    EXPECT_EQ(List(), Strings({"A", "B"}));
    EmptyChain();
}

// When putting a link back fails in turn, the links stay as that undo left
// them and both errors come back.
TEST_F(ChainEditFailureTest, AFailingUndoStaysAsItLeftTheLinksAndReturnsBothErrors) {
    Insert(&A);
    Insert(&B);
    P.Fail("AddDestinationCheck", 1, kTavResult_OutOfMemory);      // linking P to B
    P.Fail("RemoveSourceCheck", 1, kTavResult_InvalidCacheRequest); // taking A -> P back
    // A -> B is removed and A -> P added, then P refuses the link to B with 1005. Taking A -> P
    // back is refused with 1007, the later error, which comes first.
    EXPECT_EQ(TakeCauses(m_pChain->InsertFilter(&P, 1)), Strings({"1007", "1005"}));
    EXPECT_EQ(List(), Strings({"A", "B"}));
    // The undo went on after its own failure and restored A -> B, so A has two destinations.
    EXPECT_EQ(Links(), Sorted({"C.In->A x1", "B->C.Out x1", "A->P x1", "A->B x1"}));
    // P is not in the list, so emptying the chain would not remove this link.
    ASSERT_EQ(TavroDataDisconnect(&A, &P), nullptr);
    EmptyChain();
}

// A host's hook that throws: the exception reaches the caller and the links
// are put back first.
TEST_F(ChainEditFailureTest, AHookThatThrowsLeavesTheLinksAsTheyWere) {
    Insert(&A);
    Insert(&B);
    const Strings before = Links();
    bool fThrow = true;
    P.onEvent = [&fThrow](const std::string& strEvent) {
        // P hears this when P -> B is linked, the last change of the insertion, so all the earlier
        // changes have to be undone.
        if (strEvent == "AddedDestination" && fThrow) {
            // Throws once only, so that the hook does not disturb later calls.
            fThrow = false;
            throw std::runtime_error("hook");
        }
    };
    EXPECT_THROW(m_pChain->InsertFilter(&P, 1), std::runtime_error);
    EXPECT_EQ(Links(), before);
    EXPECT_EQ(List(), Strings({"A", "B"}));
    // The handler refers to the local fThrow, and P outlives this function, so it must not be
    // kept.
    P.onEvent = nullptr;
    EmptyChain();
}

std::vector<int32_t>* g_pDisposedLinks = nullptr;

void NoteLinksAtDisposal(ITavroFilter* pFilter) {
    int32_t nSources = -1, nDestinations = -1;
    EXPECT_EQ(TavroGetDataSourceCount(pFilter, &nSources), nullptr);
    EXPECT_EQ(TavroGetDataDestinationCount(pFilter, &nDestinations), nullptr);
    // The sum is 0 only when the filter has neither a source nor a destination left.
    g_pDisposedLinks->push_back(nSources + nDestinations);
}

TEST_F(ChainEditTest, DeleteFilterCallsTheCallbackOnceTheLinksAreGone) {
    std::vector<int32_t> aryLinks;
    g_pDisposedLinks = &aryLinks;
    Insert(&A);
    ASSERT_EQ(m_pChain->InsertFilter(&B, NoteLinksAtDisposal, -1), nullptr);
    // A leaves the list without anything being called, and B moves up to index 0 for the next
    // deletion.
    ASSERT_EQ(m_pChain->DeleteFilter(0), nullptr); // no callback given
    EXPECT_EQ(aryLinks, std::vector<int32_t>());
    ASSERT_EQ(m_pChain->DeleteFilter(0), nullptr);
    EXPECT_EQ(aryLinks, std::vector<int32_t>({0}));
    EXPECT_EQ(Links(), Sorted({"C.In->C.Out x1"}));
    g_pDisposedLinks = nullptr;
}

TEST_F(ChainEditTest, FindFilterAsksFromItsStartOn) {
    CProbeFilter X(m_Log, "X", 1, kInvertType);
    Insert(&A);
    Insert(&B);
    Insert(&X);
    EXPECT_EQ(m_pChain->FindFilter(kInvertType, 2), 2);
    // The log shows that A and B, which lie in front of the start index, were not asked.
    EXPECT_EQ(Log(), Strings({"X.GetFilterType"}));
    EXPECT_EQ(m_pChain->FindFilter(kPassThroughType, 2), -1);
    // X is the last filter and has another type. The search does not wrap round to A and B, which
    // would match.
    EXPECT_EQ(Log(), Strings({"X.GetFilterType"}));
    EXPECT_EQ(m_pChain->FindFilter(kPassThroughType, 1), 1);
    EXPECT_EQ(Log(), Strings({"B.GetFilterType"}));
    EmptyChain();
}

TEST_F(ChainEditTest, GetFilterIndexAsksTheInstanceOnlyOnATypeMatch) {
    // Shares instance number 2 with B but has another type, so a search by number alone would
    // wrongly stop at index 0.
    CProbeFilter X(m_Log, "X", 2, kInvertType);
    Insert(&X);
    Insert(&A); // pass-through 1
    Insert(&B); // pass-through 2
    EXPECT_EQ(m_pChain->GetFilterIndex(kPassThroughType, 2), 2);
    EXPECT_EQ(Log(), Strings({"X.GetFilterType", "A.GetFilterType", "A.GetInstanceID", "B.GetFilterType",
                              "B.GetInstanceID"}));
    // X has the type but number 2, so both have to match.
    EXPECT_EQ(m_pChain->GetFilterIndex(kInvertType, 3), -1);
    EXPECT_EQ(m_pChain->GetFilterIndex(&B), 2);
    EXPECT_EQ(m_pChain->GetFilterIndex(&P), -1);
    // The same filter is seen through its two bases, so the casts are needed for the addresses to
    // compare equal.
    EXPECT_EQ(m_pChain->GetFilterSource(1), static_cast<ITavroDataSource*>(&A));
    EXPECT_EQ(m_pChain->GetFilterDestination(1), static_cast<ITavroDataDestination*>(&A));
    EmptyChain();
}

TEST_F(ChainEditTest, MappingThroughPartOfTheChain) {
    // The offsets 1, 2 and 4 add up to a different sum for each selection, so a result tells which
    // filters took part.
    CInvertFilter F0(1, 100), F1(2, 200), F2(4, 400);
    Insert(&F0);
    Insert(&F1);
    Insert(&F2);
    struct {
        int32_t nStart, nEnd, nX, nY;
    } const kCases[] = {
        {1, 1, 0, 0}, {0, 2, 7, 700}, {2, 0, -7, -700}, {0, 1, 3, 300}, {2, 1, -6, -600},
    };
    for (const auto& c : kCases) {
        int32_t nX = 0, nY = 0;
        EXPECT_EQ(m_pChain->MapPoint(&nX, &nY, c.nStart, c.nEnd), nullptr);
        EXPECT_EQ(nX, c.nX) << c.nStart << ".." << c.nEnd;
        EXPECT_EQ(nY, c.nY) << c.nStart << ".." << c.nEnd;
        // Starting at a half shows that the floating-point version does not round: 0 to 2 gives
        // 7.5.
        double lfX = 0.5, lfY = 0.5;
        EXPECT_EQ(m_pChain->MapPoint(&lfX, &lfY, c.nStart, c.nEnd), nullptr);
        EXPECT_EQ(lfX, c.nX + 0.5);
        TavroRect r(0, 0, 10, 10);
        EXPECT_EQ(m_pChain->MapRect(&r, c.nStart, c.nEnd), nullptr);
        // Both corners move by the same offset, so 0 to 2 turns the rectangle into (7, 700, 17,
        // 710).
        EXPECT_EQ(r, TavroRect(c.nX, c.nY, 10 + c.nX, 10 + c.nY));
        TavroDblRect dr(TavroRect(0, 0, 10, 10));
        EXPECT_EQ(m_pChain->MapRect(&dr, c.nStart, c.nEnd), nullptr);
        EXPECT_EQ(dr, TavroDblRect(TavroRect(c.nX, c.nY, 10 + c.nX, 10 + c.nY)));
    }
    EmptyChain();
}

TEST_F(ChainEditTest, MappingVisitsTheFiltersInOrderAndStopsAtTheFirstError) {
    Insert(&A);
    Insert(&B);
    Insert(&P);
    int32_t nX = 0, nY = 0;
    ASSERT_EQ(m_pChain->MapPoint(&nX, &nY, 2, 0), nullptr);
    EXPECT_EQ(Log(), Strings({"P.MapToSource(-)", "B.MapToSource(-)", "A.MapToSource(-)"}));
    // B is in the middle: A has been asked before it, and P must not be asked once B has failed.
    B.Fail("MapToDestination");
    EXPECT_EQ(TakeCauses(m_pChain->MapPointToDestination(&nX, &nY, nullptr, 0)), Strings({"1005"}));
    EXPECT_EQ(Log(), Strings({"A.MapToDestination(-)", "B.MapToDestination(-)"}));
    TavroRect r(0, 0, 1, 1);
    ASSERT_EQ(m_pChain->MapRectToSource(&r, nullptr, 0), nullptr);
    EXPECT_EQ(Log(), Strings({"P.MapToSource(-)", "B.MapToSource(-)", "A.MapToSource(-)"}));
    EmptyChain();
}

TEST_F(ChainEditTest, TheChainMapsThroughAllItsFilters) {
    double lfX = 1, lfY = 2;
    // Without filters the point comes back unchanged.
    EXPECT_EQ(m_pChain->MapPointToDestination(&lfX, &lfY, nullptr, 0), nullptr);
    EXPECT_EQ(lfX, 1);
    EXPECT_EQ(lfY, 2);
    CInvertFilter F0(1, 10), F1(2, 20);
    Insert(&F0);
    Insert(&F1);
    ASSERT_EQ(m_pChain->MapPointToDestination(&lfX, &lfY, nullptr, 0), nullptr);
    // Goes on from (1, 2): 1 + 1 + 2 = 4 and 2 + 10 + 20 = 32.
    EXPECT_EQ(lfX, 4);
    EXPECT_EQ(lfY, 32);
    TavroRect r(0, 0, 5, 5);
    ASSERT_EQ(m_pChain->MapRectToSource(&r, nullptr, 0), nullptr);
    // Towards the source the offsets are subtracted: 0 - 3 and 0 - 30 for one corner, 5 - 3 and 5
    // - 30 for the other.
    EXPECT_EQ(r, TavroRect(-3, -30, 2, -25));
    EmptyChain();
}

#ifndef NDEBUG
TEST_F(ChainEditTest, PositionsOutsideTheListAreCaught) {
    // The chain is empty here, so even index 0 lies outside the list. The patterns repeat the text
    // of the assertions with the parentheses escaped.
    EXPECT_DEATH(m_pChain->FindFilter(kPassThroughType, 0), "nStart < \\(long\\)m_aryFilters.size\\(\\)");
    EXPECT_DEATH(m_pChain->GetFilter(-1), "nIndex >= 0");
    EXPECT_DEATH(m_pChain->InsertFilter(&A, 1), "nBefore <= \\(long\\)m_aryFilters.size\\(\\)");
    EXPECT_DEATH(m_pChain->InsertFilter(nullptr, -1), "pFilter");
    EXPECT_DEATH(m_pChain->DeleteFilter(0), "nIndex < \\(long\\)m_aryFilters.size\\(\\)");
    int32_t nX = 0, nY = 0;
    EXPECT_DEATH(m_pChain->MapPoint(&nX, &nY, 0, 0),
                 "nStart < \\(long\\)m_aryFilters.size\\(\\) && nEnd < \\(long\\)m_aryFilters.size\\(\\)");
    EXPECT_DEATH(m_pChain->MapPointToDestination(&nX, &nY, nullptr, 1), "false");
}
#else
TEST_F(ChainEditTest, PositionsOutsideTheListAreRefusedAndAskNoFilter) {
    EXPECT_EQ(m_pChain->FindFilter(kPassThroughType, 0), -1) << "an empty chain";
    Insert(&A);
    const Strings before = Links();
    EXPECT_EQ(m_pChain->FindFilter(kPassThroughType, 1), -1);
    EXPECT_EQ(m_pChain->FindFilter(kPassThroughType, -1), -1);
    EXPECT_EQ(m_pChain->GetFilter(-1), nullptr);
    EXPECT_EQ(m_pChain->GetFilter(1), nullptr);
    EXPECT_EQ(m_pChain->GetFilterSource(1), nullptr);
    EXPECT_EQ(m_pChain->GetFilterDestination(-1), nullptr);
    const Strings k1014{"1014"};
    // With one filter the valid positions are 0, 1 and -1, so 2 lies beyond the end and -2 does
    // not mean append.
    EXPECT_EQ(TakeCauses(m_pChain->InsertFilter(&B, 2)), k1014);
    EXPECT_EQ(TakeCauses(m_pChain->InsertFilter(&B, -2)), k1014);
    EXPECT_EQ(TakeCauses(m_pChain->InsertFilter(nullptr, 0)), k1014);
    // Must still be &B after the refused calls, as checked below.
    ITavroFilter* pRemoved = &B;
    EXPECT_EQ(TakeCauses(m_pChain->RemoveFilter(1, &pRemoved)), k1014);
    EXPECT_EQ(TakeCauses(m_pChain->RemoveFilter(0, nullptr)), k1014);
    EXPECT_EQ(pRemoved, &B);
    EXPECT_EQ(TakeCauses(m_pChain->DeleteFilter(-1)), k1014);
    int32_t nX = 0, nY = 0;
    EXPECT_EQ(TakeCauses(m_pChain->MapPoint(&nX, &nY, 0, 1)), k1014);
    EXPECT_EQ(TakeCauses(m_pChain->MapPoint(&nX, &nY, -1, 0)), k1014);
    TavroRect r(0, 0, 1, 1);
    EXPECT_EQ(TakeCauses(m_pChain->MapRect(&r, 1, 0)), k1014);
    EXPECT_EQ(TakeCauses(m_pChain->MapRect(static_cast<TavroRect*>(nullptr), 0, 0)), k1014);
    // Here the last argument of 1 gives no error, yet no filter is asked, as the log check below
    // shows.
    EXPECT_EQ(m_pChain->MapPointToDestination(&nX, &nY, nullptr, 1), nullptr);
    EXPECT_EQ(Log(), Strings()) << "no filter was asked";
    EXPECT_EQ(Links(), before);
    EmptyChain();
}
#endif

} // namespace

namespace {

// A chain inserted into another is linked through its termini; the links
// still name it, so that removing it finds them.
TEST_F(ChainEditTest, AChainCanBeAFilterOfAnother) {
    // Shown as B in the links, which has nothing to do with the fixture's filter B, as that one is
    // not inserted here.
    CTavroFilterChain* pInner = NewChain("B");
    CTavroImage* pImage = m_Store.NewImage(20, 20);
    ASSERT_EQ(m_pChain->SetSource(pImage, nullptr), nullptr);
    m_Log.Name(static_cast<ITavroDataSource*>(pImage), "I");
    ASSERT_EQ(m_pChain->InsertFilter(pInner, -1), nullptr);
    // The outer chain links to the inner one's termini, and dst:B and src:B keep the name of the
    // inner chain. Its own link between the termini stays.
    EXPECT_EQ(Links(), Sorted({"I->C.In x1 dst:C", "B.In->B.Out x1", "C.In->B.In x1 dst:B", "B.Out->C.Out x1 src:B"}));
    int32_t nWidth = 0;
    EXPECT_EQ(m_pChain->GetWidth(&nWidth), nullptr);
    // The width comes from the image through both chains.
    EXPECT_EQ(nWidth, 20);
    ITavroFilter* pRemoved = nullptr;
    ASSERT_EQ(m_pChain->RemoveFilter(0, &pRemoved), nullptr);
    EXPECT_EQ(pRemoved, pInner);
    // The inner chain keeps its own link and can be used again, while the outer termini are linked
    // directly once more.
    EXPECT_EQ(Links(), Sorted({"I->C.In x1 dst:C", "B.In->B.Out x1", "C.In->C.Out x1"}));
}

} // namespace
