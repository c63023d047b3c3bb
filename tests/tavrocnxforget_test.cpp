// Removing links: one instance at a time, through effective or original
// ends, with the other ends' consent, and whatever they answer when an end is
// being destroyed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/tavroerrorpool.h"
#include "support/probes.h"
#include "support/ignoreerror.h"

namespace {

using namespace TavroTest;
using Strings = std::vector<std::string>;

// Probes are told to refuse or fail with this code, and the tests look for it at the root of the
// returned error chain, so an error of another kind cannot pass for the one provoked.
constexpr int32_t kRefusal = 4711;

// The four log lines of one completed removal. Both checks come before either hook, and the
// destination precedes the source in each pair. The names are those of the effective ends: with S
// linked through C to T, the lines name S and T.
Strings RemovalOf(const std::string& src, const std::string& dst) {
    return {dst + ".RemoveSourceCheck(" + src + ")", src + ".RemoveDestinationCheck(" + dst + ")",
            dst + ".RemovedSource(" + src + ")", src + ".RemovedDestination(" + dst + ")"};
}

// Several instances are removed one after another, each with its own checks and hooks, so n
// removals log n whole sequences rather than n checks followed by n hooks. With n at 0 the result
// is empty.
Strings Repeated(const Strings& v, int n) {
    Strings out;
    for (int i = 0; i < n; ++i)
        out.insert(out.end(), v.begin(), v.end());
    return out;
}

Strings Concat(Strings v, const Strings& more) {
    v.insert(v.end(), more.begin(), more.end());
    return v;
}

// Probes write the checks and hooks they receive to the shared log. Log() hands out what has
// gathered and empties it, and Link() leaves nothing there, so a test compares only the lines of
// the removal it makes.
class ForgetTest : public CRegistryTest {
protected:
    // Reports the destinations in the order the registry lists them, which is what the ordering
    // tests compare. The array starts out null, so slots the query does not fill can be told apart
    // and skipped. Eight slots are enough for the six destinations of the fixture.
    Strings DestinationsOf(const ITavroDataSource* pSrc) {
        ITavroDataDestination* aDsts[8] = {};
        EXPECT_EQ(TavroGetDataDestinations(pSrc, aDsts, 8), nullptr);
        Strings v;
        for (const ITavroDataDestination* p : aDsts) {
            if (p != nullptr)
                v.push_back(m_Log.NameOf(p));
        }
        return v;
    }

    // As members of the derived fixture the probes are destroyed before the base part, so m_Log is
    // still there when their destructors have their links forgotten.
    CProbeSource S{m_Log, "S"};
    CProbeSource S2{m_Log, "S2"};
    CProbeDestination D{m_Log, "D"};
    CProbeDestination D2{m_Log, "D2"};
    CProbeDestination D3{m_Log, "D3"};
    CProbeDestination D4{m_Log, "D4"};
    CProbeDestination C{m_Log, "C"}; // a chain that hands its links to T
    CProbeDestination T{m_Log, "T"};
};

TEST_F(ForgetTest, DisconnectRemovesOneInstance) {
    Link(&S, &D, 2);
    EXPECT_EQ(TavroDataDisconnect(&S, &D), nullptr);
    EXPECT_EQ(Records(), Strings({"S->D x1"}));
    EXPECT_EQ(Log(), RemovalOf("S", "D"));
    // The second removal takes the count from 1 to 0, and the record goes with its last instance.
    EXPECT_EQ(TavroDataDisconnect(&S, &D), nullptr);
    EXPECT_EQ(Records(), Strings());
}

TEST_F(ForgetTest, DisconnectThroughAnOriginalEndDropsOneOccurrenceOfIt) {
    C.pRedirect = &T;
    Link(&S, &C, 2);
    ASSERT_EQ(Records(), Strings({"S->T x2 dst:C,C"}));
    EXPECT_EQ(TavroDataDisconnect(&S, &C), nullptr);
    // The first C is blanked in place, shown as "-", and the second keeps its position. The count
    // drops from 2 to 1 along with it.
    EXPECT_EQ(Records(), Strings({"S->T x1 dst:-,C"}));
    // The checks and hooks go to T, the effective end, although the caller named C.
    EXPECT_EQ(Log(), RemovalOf("S", "T"));
}

TEST_F(ForgetTest, DisconnectThroughTheEffectiveEndKeepsTheOriginals) {
    C.pRedirect = &T;
    Link(&S, &C, 2);
    EXPECT_EQ(TavroDataDisconnect(&S, &T), nullptr);
    // Naming T lowers the count but matches no original, so both C entries stay and the list is
    // now longer than the count.
    EXPECT_EQ(Records(), Strings({"S->T x1 dst:C,C"}));
}

TEST_F(ForgetTest, RemovalBringsTheRecordFoundToTheFront) {
    Link(&S, &D);
    Link(&S, &D2);
    // Linked twice so that the record outlives one removal and its new position can be seen.
    Link(&S, &D3, 2);
    Link(&S, &D4);
    EXPECT_EQ(TavroDataDisconnect(&S, &D3), nullptr);
    // The search for D3 passes D and D2 and moves each to the end: D, D2, D3, D4 becomes D3, D4,
    // D, D2.
    EXPECT_EQ(DestinationsOf(&S), Strings({"D3", "D4", "D", "D2"}));
}

TEST_F(ForgetTest, ForgettingAnEndWithoutLinksLeavesTheOrder) {
    Link(&S, &D);
    Link(&S, &D2);
    // S2 and D3 are valid ends without a link. Finding nothing is a success, asks no end, and
    // leaves the list in the order it had.
    EXPECT_EQ(TavroForgetDataSource(&S2), nullptr);
    EXPECT_EQ(TavroForgetDataDestination(&D3), nullptr);
    EXPECT_EQ(DestinationsOf(&S), Strings({"D", "D2"}));
    EXPECT_EQ(Log(), Strings());
}

TEST_F(ForgetTest, ForgettingOnAnEmptyRegistrySucceeds) {
    EXPECT_EQ(TavroForgetDataSource(&S), nullptr);
    EXPECT_EQ(TavroForgetDataDestination(&D), nullptr);
}

TEST_F(ForgetTest, ForgetRemovesEveryInstanceOfEveryLink) {
    Link(&S, &D);
    Link(&S, &D2, 3);
    Link(&S2, &D);
    EXPECT_EQ(TavroForgetDataSource(&S), nullptr);
    // One instance to D and three to D2 give four full sequences, in the order the links were
    // made. The link from S2 shares D but not the source, so it stays.
    EXPECT_EQ(Log(), Concat(RemovalOf("S", "D"), Repeated(RemovalOf("S", "D2"), 3)));
    EXPECT_EQ(Records(), Strings({"S2->D x1"}));
}

TEST_F(ForgetTest, ForgettingAnOriginalEndTakesOneLinkForEachOccurrence) {
    C.pRedirect = &T;
    Link(&S, &C, 2);
    Link(&S, &T);
    ASSERT_EQ(Records(), Strings({"S->T x3 dst:C,C"}));
    EXPECT_EQ(TavroForgetDataDestination(&C), nullptr);
    // The count was 3, two made through C and one straight to T. Forgetting C takes 2 and leaves
    // the direct link, which a removal of the whole record would have lost.
    EXPECT_EQ(Records(), Strings({"S->T x1"}));
    EXPECT_EQ(Log(), Repeated(RemovalOf("S", "T"), 2));
}

// The destination is asked first, so its refusal means the source is not asked at all. When the
// source refuses, the destination has already agreed, yet it gets no hook.
TEST_F(ForgetTest, RefusedRemovalChangesNothingAndTellsNobody) {
    struct Case {
        const char* pszName;
        CProbe& refuser;
        Strings asked;
    };
    C.pRedirect = &T;
    Link(&S, &C, 2);
    for (const Case& c : {Case{"destination refuses", T, {"T.RemoveSourceCheck(S)"}},
                          Case{"source refuses", S, {"T.RemoveSourceCheck(S)", "S.RemoveDestinationCheck(T)"}}}) {
        SCOPED_TRACE(c.pszName);
        c.refuser.nRefuseRemove = kRefusal;
        // Codes are listed from the outermost record to the root, so the refusal comes last,
        // behind three records added on its way out.
        EXPECT_EQ(TakeCodes(TavroDataDisconnect(&S, &C)), std::vector<int32_t>({1, 1, 1, kRefusal}));
        EXPECT_EQ(Records(), Strings({"S->T x2 dst:C,C"}));
        EXPECT_EQ(Log(), c.asked);
        // Without this reset T would still refuse in the second case, and S would never be asked.
        c.refuser.nRefuseRemove = 0;
    }
}

TEST_F(ForgetTest, FailingRemovedHookLeavesTheLinkRemovedAndTheOtherEndTold) {
    // The casts give the list one element type, since the two probe classes share only the base
    // CProbe.
    for (CProbe* pFailer : {static_cast<CProbe*>(&D), static_cast<CProbe*>(&S)}) {
        SCOPED_TRACE(pFailer->Name());
        // Each pass needs a new link, because the removal goes through even though a hook fails.
        Link(&S, &D);
        pFailer->nFailRemoved = kRefusal;
        EXPECT_EQ(TakeRootCode(TavroDataDisconnect(&S, &D)), kRefusal);
        EXPECT_EQ(Records(), Strings());
        // The full sequence is expected for both failers: when D's hook fails, S is still told.
        EXPECT_EQ(Log(), RemovalOf("S", "D"));
        pFailer->nFailRemoved = 0;
    }
}

TEST_F(ForgetTest, FailingRemovedHooksAreBothReturned) {
    Link(&S, &D);
    D.nFailRemoved = kRefusal;
    // A different code from D's, so each failure can be counted by itself in the combined chain.
    S.nFailRemoved = kRefusal + 1;
    const std::vector<int32_t> codes = TakeCodes(TavroDataDisconnect(&S, &D));
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kRefusal), 1);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), kRefusal + 1), 1);
    // The destination's hook runs before the source's, so D's code is the root and S's is added to
    // it.
    EXPECT_EQ(codes.back(), kRefusal) << "the first failure stays the root cause";
}

TEST_F(ForgetTest, ForgetStopsAtTheFirstRefusal) {
    Link(&S, &D);
    Link(&S, &D2);
    Link(&S, &D3);
    D2.nRefuseRemove = kRefusal;
    EXPECT_EQ(TakeRootCode(TavroForgetDataSource(&S)), kRefusal);
    // D was removed before D2 refused and is not put back; D3 was never reached.
    EXPECT_EQ(Records(), Strings({"S->D2 x1", "S->D3 x1"}));
    D2.nRefuseRemove = 0;
    // Once the refusal is lifted, a repeated forget carries on with the links that were left.
    ASSERT_EQ(TavroForgetDataSource(&S), nullptr);
}

TEST_F(ForgetTest, RemoveCheckThatRemovesTheLinkItselfLeavesNothingToRemove) {
    Link(&S, &D);
    bool fOnce = true;
    D.onEvent = [&](const std::string& strEvent) {
        // The flag is cleared before the inner call, which raises the same event again; otherwise
        // the check would call itself without end. The name is compared first, so another event
        // does not use the flag up.
        if (strEvent == "RemoveSourceCheck" && std::exchange(fOnce, false)) {
            EXPECT_EQ(TavroDataDisconnect(&S, &D), nullptr);
        }
    };
    // The link existed when the outer call began and was gone when its check returned. That counts
    // as success, and the hooks have run once, from the inner removal.
    EXPECT_EQ(TavroDataDisconnect(&S, &D), nullptr);
    EXPECT_EQ(Records(), Strings());
    const Strings log = Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "D.RemovedSource(S)"), 1);
}

// The check repeats the caller's removal in its own thread: by the time the
// outer removal goes on, the instance made through C is gone already, and
// the record no longer names C.
TEST_F(ForgetTest, RemoveCheckThatRemovesTheSameOriginalLeavesTheOuterRemovalNothing) {
    C.pRedirect = &T;
    Link(&S, &C);
    // Two direct links keep the record alive after the one through C has gone, so an outer removal
    // that took an instance anyway would show as x1 instead of x2.
    Link(&S, &T, 2);
    ASSERT_EQ(Records(), Strings({"S->T x3 dst:C"}));
    bool fOnce = true;
    T.onEvent = [&](const std::string& strEvent) {
        if (strEvent == "RemoveSourceCheck" && std::exchange(fOnce, false)) {
            EXPECT_EQ(TavroDataDisconnect(&S, &C), nullptr);
        }
    };
    EXPECT_EQ(TavroDataDisconnect(&S, &C), nullptr);
    EXPECT_EQ(Records(), Strings({"S->T x2"}));
    const Strings log = Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "T.RemovedSource(S)"), 1);
    // The callback refers to fOnce, which ends with the test body, while T and its remaining links
    // live on until the fixture is destroyed.
    T.onEvent = nullptr;
}

// The exception reaches the caller with the registry as it was and its
// lock given back: another thread can use it at once.
TEST_F(ForgetTest, RemoveCheckThatThrowsChangesNothing) {
    Link(&S, &D, 2);
    D.onEvent = [&](const std::string& strEvent) {
        if (strEvent == "RemoveSourceCheck")
            throw std::runtime_error("check");
    };
    EXPECT_THROW(IgnoreError(TavroDataDisconnect(&S, &D)), std::runtime_error);
    // Taken off before the next removal, whose check would otherwise throw as well.
    D.onEvent = nullptr;
    EXPECT_EQ(Records(), Strings({"S->D x2"}));
    // A removal in progress is listed in the registry; unwinding has to take it off the list
    // again.
    EXPECT_EQ(CTavroConnectionsInspector::ListedRemovalCount(Registry()), 0u);
    // Coming from another thread, the call would be blocked by a lock this thread still held, even
    // one that its owner may take twice.
    EXPECT_EQ(CallFromAnotherThread([&] { return TavroDataDisconnect(&S, &D); }), nullptr);
    EXPECT_EQ(Records(), Strings({"S->D x1"}));
}

// The parameter picks the end to be destroyed: true for the source X, false for the destination Y.
class DestroyedEndTest : public ForgetTest, public ::testing::WithParamInterface<bool> {};

// The far end refuses and its hooks fail, yet no record may outlive the end
// that is being destroyed. Its own checks and hooks are the bare interface's
// by then, so only the far end hears of it.
TEST_P(DestroyedEndTest, DestroyedEndTakesAllItsLinksWhateverTheFarEndAnswers) {
    const bool fSourceGoes = GetParam();
    // Held by pointer so that the test decides when the end is destroyed and can read the log
    // afterwards.
    auto pSrc = std::make_unique<CProbeSource>(m_Log, "X");
    auto pDst = std::make_unique<CProbeDestination>(m_Log, "Y");
    Link(pSrc.get(), pDst.get(), 2);
    Link(&S, pDst.get());
    Link(pSrc.get(), &D);
    // The end that survives the doubled link X->Y. Its refusal would stop an ordinary removal at
    // the first instance.
    CProbe& farEnd = fSourceGoes ? static_cast<CProbe&>(*pDst) : static_cast<CProbe&>(*pSrc);
    farEnd.nRefuseRemove = kRefusal;
    farEnd.nFailRemoved = kRefusal;

    // Both links to the far end go first (their record is first), then the
    // link to the end that stays.
    const Strings expected = fSourceGoes
                                 ? Concat(Repeated({"Y.RemoveSourceCheck(X)", "Y.RemovedSource(X)"}, 2),
                                          {"D.RemoveSourceCheck(X)", "D.RemovedSource(X)"})
                                 : Concat(Repeated({"X.RemoveDestinationCheck(Y)", "X.RemovedDestination(Y)"}, 2),
                                          {"S.RemoveDestinationCheck(Y)", "S.RemovedDestination(Y)"});
    if (fSourceGoes)
        pSrc.reset();
    else
        pDst.reset();
    EXPECT_EQ(Log(), expected);
    // Only the link that does not involve the destroyed end is left: S->Y when X goes, X->D when Y
    // goes.
    EXPECT_EQ(Records(), fSourceGoes ? Strings({"S->Y x1"}) : Strings({"X->D x1"}));
}

INSTANTIATE_TEST_SUITE_P(BothSides, DestroyedEndTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Names the two runs after the end that goes, instead of by index.
                             return info.param ? "SourceDestroyed" : "DestinationDestroyed";
                         });

// A registry of the host's own: the base destructors ask it to forget and
// give back what it answers.
class CHostRegistry : public ITavroConnections {
public:
    // Nothing to free: the object lives on the test's stack.
    void Release() override {}
    ITavroError* Connect(ITavroDataSource*, ITavroDataDestination*) override { return nullptr; }
    ITavroError* Disconnect(ITavroDataSource*, ITavroDataDestination*) override { return nullptr; }
    ITavroError* ForgetSource(ITavroDataSource* pSrc) override {
        vForgotten.push_back(pSrc);
        // The refusal is a real error object, so the destructor that receives it has something to
        // return to the pool.
        return RaiseCode(kRefusal);
    }
    ITavroError* ForgetDestination(ITavroDataDestination* pDst) override {
        vForgotten.push_back(pDst);
        return RaiseCode(kRefusal);
    }
    ITavroError* ReplaceSource(ITavroDataSource*, ITavroDataSource*) override { return nullptr; }
    ITavroError* ReplaceDestination(ITavroDataDestination*, ITavroDataDestination*) override { return nullptr; }
    ITavroError* SendNotification(const ITavroDataSource*, int32_t, void*) override { return nullptr; }
    int32_t GetSourceCount(const ITavroDataDestination*) override { return 0; }
    ITavroError* GetSources(const ITavroDataDestination*, const ITavroDataSource**, int32_t) override {
        return nullptr;
    }
    const ITavroDataSource* GetSource(const ITavroDataDestination*) override { return nullptr; }
    int32_t GetDestinationCount(const ITavroDataSource*) override { return 0; }
    ITavroError* GetDestinations(const ITavroDataSource*, ITavroDataDestination**, int32_t) override { return nullptr; }

    // Untyped addresses let sources and destinations share one list, in the order they were
    // forgotten.
    std::vector<const void*> vForgotten;
};

TEST_F(ForgetTest, DestroyedEndAsksAHostRegistryToForgetIt) {
    CHostRegistry host;
    auto pSrc = std::make_unique<CProbeSource>(m_Log, "X");
    auto pDst = std::make_unique<CProbeDestination>(m_Log, "Y");
    // The address is taken while the object lives, and through the interface, whose part of the
    // probe may lie at another address than the probe itself.
    const void* const pSrcEnd = static_cast<ITavroDataSource*>(pSrc.get());
    const void* const pDstEnd = static_cast<ITavroDataDestination*>(pDst.get());
    ITavroConnections* const pPrevious = TavroSetConnectionObject(&host);
    // Read just before the destructions, so that the comparison at the end covers only the two
    // refusals.
    const size_t nUsed = s_pErrorChainFactory->GetUsedCount();
    pSrc.reset();
    pDst.reset();
    // The former registry comes back before host goes out of scope, so the current one never
    // points to a dead object and the fixture's probes are forgotten where they belong.
    TavroSetConnectionObject(pPrevious);
    EXPECT_EQ(host.vForgotten, std::vector<const void*>({pSrcEnd, pDstEnd}));
    EXPECT_EQ(s_pErrorChainFactory->GetUsedCount(), nUsed) << "the refusals went back to the pool";
}

#ifndef NDEBUG
TEST_F(ForgetTest, CallerMistakesAreCaught) {
    // The statement runs in a child process, so this process and its registry go on untouched. The
    // second argument is matched against the text of the failed assertion.
    EXPECT_DEATH(IgnoreError(TavroDataDisconnect(&S, &D)), "false");
    Link(&S, &D);
    // D has a link, but not with S2: the pair has to match, not just one end.
    EXPECT_DEATH(IgnoreError(TavroDataDisconnect(&S2, &D)), "false");
    EXPECT_DEATH(IgnoreError(TavroForgetDataSource(nullptr)), "pSrc");
    EXPECT_DEATH(IgnoreError(TavroForgetDataDestination(nullptr)), "pDst");
    // The link made above is still there, since the calls that died did so in child processes.
    ASSERT_EQ(TavroDataDisconnect(&S, &D), nullptr);
}
#else
TEST_F(ForgetTest, DisconnectingAPairWithoutALinkChangesNothing) {
    Link(&S, &D);
    Link(&S, &D2);
    EXPECT_EQ(TavroDataDisconnect(&S2, &D), nullptr);
    // Without assertions a null end is treated as a pair that has no link: no error, nobody asked,
    // and the order of the list unchanged.
    EXPECT_EQ(TavroDataDisconnect(nullptr, &D), nullptr);
    EXPECT_EQ(DestinationsOf(&S), Strings({"D", "D2"}));
    EXPECT_EQ(Log(), Strings());
}
#endif

} // namespace
