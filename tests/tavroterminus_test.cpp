// The terminus filter: serial numbers, its cached lists of link ends, tile
// requests without a source, and passing notifications on.
#include <tavro.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filters/tavroendlist.h"
#include "filters/tavroterminus.h"
#include "filters/tavrofilterchain.h"
#include "support/probes.h"
#include "support/storefixture.h"
#include "support/ignoreerror.h"

using namespace TavroTest;

namespace {

using Strings = std::vector<std::string>;

// Puts a terminus between probe destinations and a probe source that write their calls to one log.
// The links live in a registry outside these members, so a test that links T, or a terminus of its
// own, has to undo those links before it ends.
class TerminusTest : public CRegistryTest {
protected:
    TerminusTest() {
        // T is entered once for each interface, since the two base parts of one object can have
        // different addresses and the log may meet either pointer. Both give the same name in the
        // log.
        m_Log.Name(static_cast<ITavroDataSource*>(&T), "T");
        m_Log.Name(static_cast<ITavroDataDestination*>(&T), "T");
    }

    // The notifications the log holds, the rest dropped.
    Strings Receipts() {
        // Used where a handler links and unlinks in the middle of forwarding, so that the
        // comparison rests on the notifications and their order alone.
        Strings v;
        for (std::string& str : Log())
            if (str.find(".Receive(") != std::string::npos)
                v.push_back(str);
        return v;
    }

    CTavroTerminus T{nullptr, false};
    CProbeDestination D1{m_Log, "D1"};
    CProbeDestination D2{m_Log, "D2"};
    CProbeDestination D3{m_Log, "D3"};
    CProbeDestination D4{m_Log, "D4"};
    CProbeSource S{m_Log, "S"};
};

TEST_F(TerminusTest, SerialNumbersAreTakenInOrderAndChainsReportTheInputTerminus) {
    CTestStore store(1, 4096);
    // Peeking doesn't take the number: the first chain's input terminus still gets it. The
    // expectations are relative to it because other termini, the fixture's T among them, draw on
    // the same sequence. Nothing that builds a terminus may come between this line and the chains.
    const int32_t nFirst = CTavroTerminus::PeekNextInstanceID();
    ITavroFilterChain* pChain = nullptr;
    ITavroFilterChain* pNext = nullptr;
    ASSERT_EQ(store.Mgr().CreateFilterChain(&pChain), nullptr);
    ASSERT_EQ(store.Mgr().CreateFilterChain(&pNext), nullptr);
    auto* pImpl = static_cast<CTavroFilterChain*>(pChain);
    EXPECT_EQ(pImpl->InputTerminus().GetInstanceID(), nFirst);
    EXPECT_EQ(pImpl->OutputTerminus().GetInstanceID(), nFirst + 1);
    // A chain uses up two numbers, input first and output second, and reports the first as its
    // own. The second chain therefore starts at nFirst + 2.
    EXPECT_EQ(pChain->GetInstanceID(), nFirst);
    EXPECT_TRUE(pImpl->InputTerminus().IsInput());
    EXPECT_FALSE(pImpl->OutputTerminus().IsInput());
    EXPECT_EQ(pNext->GetInstanceID(), nFirst + 2);
    pNext->Release();
    pChain->Release();
}

TEST_F(TerminusTest, IdentityAndNoMapping) {
    EXPECT_EQ(T.GetFilterType(), 1952805485);
    EXPECT_STREQ(T.GetFilterName(), "Filter Chain Terminus");
    EXPECT_TRUE(T.IsEnabled());
    // The values all differ, so mappings that swap, round or clear coordinates would show, as well
    // as ones that move them.
    double lfX = 1.5, lfY = -2.5;
    int32_t nX = 7, nY = 9;
    TavroRect r(1, 2, 3, 4);
    TavroDblRect dr(TavroRect(1, 2, 3, 4));
    EXPECT_EQ(T.MapPointToDestination(&lfX, &lfY, nullptr, 0), nullptr);
    EXPECT_EQ(T.MapPointToSource(&nX, &nY, nullptr, 0), nullptr);
    EXPECT_EQ(T.MapRectToDestination(&r, nullptr, 0), nullptr);
    EXPECT_EQ(T.MapRectToSource(&dr, nullptr, 0), nullptr);
    EXPECT_EQ(lfX, 1.5);
    EXPECT_EQ(lfY, -2.5);
    EXPECT_EQ(nX, 7);
    EXPECT_EQ(nY, 9);
    EXPECT_EQ(r, TavroRect(1, 2, 3, 4));
    EXPECT_EQ(dr, TavroDblRect(TavroRect(1, 2, 3, 4)));
}

#ifndef NDEBUG
// In debug builds these calls stop at an assertion whose text contains "false"; the release
// counterpart below checks what is returned instead.
TEST_F(TerminusTest, ProcessingIsNotSupported) {
    EXPECT_DEATH(IgnoreError(T.ProcessTile(nullptr, nullptr, 0)), "false");
    EXPECT_DEATH(IgnoreError(T.StartProcess(nullptr, nullptr, 0, nullptr)), "false");
    EXPECT_DEATH(IgnoreError(T.EndProcess(1)), "false");
}
#else
TEST_F(TerminusTest, ProcessingChangesNothingAndReturnsNull) {
    // Distinct non-zero values show that the release calls leave their out-parameters alone, so a
    // caller can't take them as set just because no error came back.
    int32_t nID = 5, nDone = 6, nTotal = 7;
    EXPECT_EQ(T.ProcessTile(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(T.Process(nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(T.StartProcess(&nID, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(T.StepProcess(1, &nDone, &nTotal), nullptr);
    EXPECT_EQ(T.GetProcessParams(1, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(T.EndProcess(1), nullptr);
    EXPECT_EQ(nID, 5);
    EXPECT_EQ(nDone, 6);
    EXPECT_EQ(nTotal, 7);
}
#endif

// The array grows only when a list outgrows it, and never shrinks.
TEST_F(TerminusTest, DestinationListGrowsShrinksAndGrowsAgain) {
    // The count runs 1, 2, 1, 2, 3 while the capacity runs 1, 2, 2, 2, 3: linking D3 reuses the
    // entry that D2 gave up, and only the third destination makes the array grow.
    Link(&T, &D1);
    EXPECT_EQ(T.CachedDestinationCount(), 1);
    EXPECT_EQ(T.DestinationCapacity(), 1);
    Link(&T, &D2);
    EXPECT_EQ(T.CachedDestinationCount(), 2);
    EXPECT_EQ(T.DestinationCapacity(), 2);
    ASSERT_EQ(TavroDataDisconnect(&T, &D2), nullptr);
    EXPECT_EQ(T.CachedDestinationCount(), 1);
    EXPECT_EQ(T.DestinationCapacity(), 2);
    Link(&T, &D3);
    EXPECT_EQ(T.CachedDestinationCount(), 2);
    EXPECT_EQ(T.DestinationCapacity(), 2);
    Link(&T, &D2);
    EXPECT_EQ(T.CachedDestinationCount(), 3);
    EXPECT_EQ(T.DestinationCapacity(), 3);
    Log();
    ASSERT_EQ(T.ReceiveNotification(nullptr, kTavNotify_SizeChanged, nullptr), nullptr);
    // D2 comes first because it was linked again after D3: forwarding goes from the latest link to
    // the earliest.
    EXPECT_EQ(Log(), Strings({"D2.Receive(T,1)", "D3.Receive(T,1)", "D1.Receive(T,1)"}));
    ASSERT_EQ(TavroForgetDataSource(&T), nullptr);
    EXPECT_EQ(T.CachedDestinationCount(), 0);
}

// A growth that fails keeps the old entries, which are all still linked;
// the refreshes that follow never write past the array.
TEST_F(TerminusTest, FailedGrowthKeepsTheOldListAndNeverOverrunsIt) {
    Link(&T, &D1);
    // Armed again before each step that has to grow the array, so each of the three calls meets
    // its own failure.
    TavroFilters::FailListAllocation(1);
    // The error reports the failed refresh of the cached list, not a failed link: D2 stays linked
    // in the registry although T can't list it yet.
    EXPECT_EQ(TakeCauses(TavroDataConnect(&T, &D2)), Strings({"1005"}));
    TavroFilters::FailListAllocation(1);
    EXPECT_EQ(TakeCauses(TavroDataConnect(&T, &D3)), Strings({"1005"}));
    EXPECT_EQ(T.CachedDestinationCount(), 1);
    EXPECT_EQ(T.DestinationCapacity(), 1);
    Log();
    ASSERT_EQ(T.ReceiveNotification(nullptr, kTavNotify_DataChanged, nullptr), nullptr);
    // D2 and D3 are linked but not in the cached list, and forwarding reads that list, so only D1
    // is told.
    EXPECT_EQ(Log(), Strings({"D1.Receive(T,0)"}));

    // Three linked, room for one: the removal's refresh cannot grow either
    // and keeps the ends that fit.
    TavroFilters::FailListAllocation(1);
    // D1 and D2 remain after this removal, which is still one more than the array can hold.
    EXPECT_EQ(TakeCauses(TavroDataDisconnect(&T, &D3)), Strings({"1005"}));
    EXPECT_EQ(T.CachedDestinationCount(), 1);
    EXPECT_EQ(T.DestinationCapacity(), 1);
    // And once memory is there again it holds the whole list.
    ASSERT_EQ(TavroDataDisconnect(&T, &D1), nullptr);
    // Only D2 is left, and it fits the old array without an allocation. Linking D3 then grows the
    // array to two, and D3 is told first as the later link.
    EXPECT_EQ(T.CachedDestinationCount(), 1);
    Link(&T, &D3);
    EXPECT_EQ(T.CachedDestinationCount(), 2);
    Log();
    ASSERT_EQ(T.ReceiveNotification(nullptr, kTavNotify_DataChanged, nullptr), nullptr);
    EXPECT_EQ(Log(), Strings({"D3.Receive(T,0)", "D2.Receive(T,0)"}));
    // The setting lives outside the fixture, so it is cleared here rather than left for a later
    // test.
    TavroFilters::FailListAllocation(0);
    ASSERT_EQ(TavroForgetDataSource(&T), nullptr);
}

TEST_F(TerminusTest, SourceListFollowsTheRegistry) {
    Link(&S, &T);
    EXPECT_EQ(T.CachedSourceCount(), 1);
    ASSERT_EQ(TavroDataDisconnect(&S, &T), nullptr);
    EXPECT_EQ(T.CachedSourceCount(), 0);
    // The source list, like the destination list, keeps its array when it becomes empty.
    EXPECT_EQ(T.SourceCapacity(), 1);
}

TEST_F(TerminusTest, ForwardsFromTheLastDestinationToTheFirstUntilAnError) {
    Link(&T, &D1);
    Link(&T, &D2);
    Link(&T, &D3);
    // D2 is the second of three to be told. Its error ends the forwarding, so D1, the earliest
    // link, never hears of the event.
    D2.onReceive = [](const ITavroDataSource*, int32_t, void*) { return RaiseCode(kTavResult_InvalidCacheRequest); };
    const std::vector<int32_t> codes = TakeCodes(T.ReceiveNotification(&S, kTavNotify_PaletteChanged, nullptr));
    EXPECT_EQ(Log(), Strings({"D3.Receive(T,5)", "D2.Receive(T,5)"}));
    ASSERT_EQ(codes.size(), 2u) << "one level added";
    // The list holds the code added on the way out first and the handler's own code last, so the
    // original cause is not lost.
    EXPECT_EQ(codes.back(), kTavResult_InvalidCacheRequest);
    ASSERT_EQ(TavroForgetDataSource(&T), nullptr);
}

// Forwarding runs over a snapshot: a destination that a handler unlinks
// before its turn is skipped, one that it links is not told this time.
TEST_F(TerminusTest, HandlersMayLinkAndUnlinkDuringForwarding) {
    Link(&T, &D1);
    Link(&T, &D2);
    Link(&T, &D3);
    // D3 was linked last and is told first, so its changes take effect while D2 and D1 are still
    // waiting in the snapshot.
    D3.onReceive = [this](const ITavroDataSource*, int32_t, void*) {
        EXPECT_EQ(TavroDataDisconnect(&T, &D1), nullptr);
        EXPECT_EQ(TavroDataDisconnect(&T, &D2), nullptr);
        EXPECT_EQ(TavroDataConnect(&T, &D4), nullptr);
        // D2 is unlinked and linked again before its turn. It is in the snapshot and linked when
        // its turn comes, so it is still told; D1 is no longer linked and D4 was never in the
        // snapshot.
        EXPECT_EQ(TavroDataConnect(&T, &D2), nullptr);
        return static_cast<ITavroError*>(nullptr);
    };
    ASSERT_EQ(T.ReceiveNotification(nullptr, kTavNotify_DataChanged, nullptr), nullptr);
    EXPECT_EQ(Receipts(), Strings({"D3.Receive(T,0)", "D2.Receive(T,0)"}));
    ASSERT_EQ(TavroForgetDataSource(&T), nullptr);
}

#ifndef NDEBUG
TEST_F(TerminusTest, AnInputTerminusFeedsOneFilter) {
    CTavroTerminus input(nullptr, true);
    Link(&input, &D1);
    Link(&input, &D2);
    // Linking a second destination is accepted; the limit is asserted only when a notification is
    // forwarded. The death happens in a child process, so both links still exist here and are
    // dropped below while input is alive.
    EXPECT_DEATH(IgnoreError(input.ReceiveNotification(nullptr, kTavNotify_DataChanged, nullptr)), "m_nDestinations <= 1");
    ASSERT_EQ(TavroForgetDataSource(&input), nullptr);
}
#endif

// Without exactly one source nothing is touched and nothing is handed out.
TEST_F(TerminusTest, TileRequestsWithoutASource) {
    // A non-null marker that is never dereferenced. It shows that the call really clears the
    // out-pointer and doesn't merely leave it as it was; fExists, pTile and pData start out
    // non-empty for the same reason.
    auto* pGrid = reinterpret_cast<ITavroTileGrid*>(uintptr_t{1});
    EXPECT_EQ(T.GetTileGrid(&pGrid, TavroRect(0, 0, 4, 4)), nullptr);
    EXPECT_EQ(pGrid, nullptr);
    bool fExists = true;
    EXPECT_EQ(T.TileExists(&fExists, 0, 0), nullptr);
    EXPECT_FALSE(fExists);
    auto* pTile = reinterpret_cast<ITavroTile*>(uintptr_t{1});
    // Asking for a grid or whether a tile exists yields an empty answer without an error, while
    // getting, locking or unlocking a tile has no such answer and reports cause 1014.
    EXPECT_EQ(TakeCauses(T.GetTile(&pTile, 0, 0)), Strings({"1014"}));
    EXPECT_EQ(pTile, nullptr);
    void* pData = &fExists;
    EXPECT_EQ(TakeCauses(T.LockTile(&pData, 0, 0, nullptr)), Strings({"1014"}));
    EXPECT_EQ(pData, nullptr);
    EXPECT_EQ(TakeCauses(T.UnlockTile(0, 0)), Strings({"1014"}));
    EXPECT_EQ(T.GetDataSize(10, 10, nullptr), 0);
#ifdef NDEBUG
    // The defaults built on them read nothing and fail cleanly.
    uint8_t aBuffer[4] = {1, 2, 3, 4};
    EXPECT_NE(T.GetData(aBuffer, 4, TavroRect(0, 0, 1, 1)), nullptr);
    EXPECT_EQ(aBuffer[0], 1);
    TavroPixel px{};
    ITavroError* pError = T.GetPixel(&px, 0, 0);
    EXPECT_NE(pError, nullptr);
    if (pError)
        pError->Release();
#endif
}

} // namespace
