// The chain's structure: a new chain, its source, pixels and notifications
// pulled through it, destruction, and the factory.
#include <tavro.h>

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "connections/tavrocnxalloc.h"
#include "connections/tavrocnxalloctesthooks.h"
#include "filters/tavroendlist.h"
#include "support/chainfixture.h"
#include "support/testfilters.h"

using namespace TavroTest;

namespace {

using Strings = std::vector<std::string>;

// Tests a whole chain from outside: links are compared as text from Records(), calls on the probes
// as text from the log. A record reads source->destination with a count, and src: or dst: names
// the chain through which a terminus was linked. Pixels are pulled from the chain through its
// output terminus, filters and input terminus back to the source, while notifications run the
// other way to the consumers. Reading the log also empties it, so tests discard the setup's
// entries before the step they examine.
class ChainTest : public CChainTest {
protected:
    // A grey image of w x h whose pixel (x, y) is (x * 7 + y * 13) mod 256.
    CTavroImage* PatternImage(int32_t nWidth, int32_t nHeight, std::vector<uint8_t>* pPixels) {
        CTavroImage* pImage = m_Store.NewImage(nWidth, nHeight);
        pPixels->resize(static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight));
        for (int32_t y = 0; y < nHeight; ++y)
            for (int32_t x = 0; x < nWidth; ++x)
                (*pPixels)[static_cast<size_t>(y * nWidth + x)] = static_cast<uint8_t>(x * 7 + y * 13);
        // One byte per pixel, so the row stride equals the width. With width 150, pixel (3, 2) is
        // byte 303 and holds 21 + 26 = 47.
        EXPECT_EQ(pImage->SetData(pPixels->data(), nWidth, TavroRect(0, 0, nWidth, nHeight)), nullptr);
        return pImage;
    }
    std::vector<uint8_t> Read(ITavroDataSource* pSrc, int32_t nWidth, int32_t nHeight) {
        // Filled with 0x5A so that bytes the read leaves out do not pass for black pixels.
        std::vector<uint8_t> v(static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight), 0x5A);
        EXPECT_EQ(TakeCauses(pSrc->GetData(v.data(), nWidth, TavroRect(0, 0, nWidth, nHeight))), Strings());
        return v;
    }
    // Keeps the notifications and drops the other entries, such as link checks and hooks. The
    // dropped entries are gone afterwards, since Log() has been emptied.
    Strings Receipts() {
        Strings v;
        for (std::string& str : Log())
            if (str.find(".Receive(") != std::string::npos)
                v.push_back(str);
        return v;
    }
};

TEST_F(ChainTest, ANewChainHasOneLinkAndTheValuesOfAnEmptySource) {
    CTavroFilterChain* pChain = NewChain();
    EXPECT_EQ(pChain->GetFilterCount(), 0);
    EXPECT_EQ(Records(), Strings({"C.In->C.Out x1"}));
    EXPECT_EQ(pChain->GetFilterType(), 1717790830);
    EXPECT_STREQ(pChain->GetFilterName(), "Filter Chain");
    EXPECT_TRUE(pChain->IsEnabled());
    EXPECT_EQ(pChain->GetManager(), &m_Store.Mgr());

    // The start values differ from the expected answers, so a getter that writes nothing is
    // noticed.
    int32_t nWidth = -1, nHeight = -1, nColorSpace = -1;
    double lfResolution = -1, lfRotation = -1;
    bool fFlip = true;
    EXPECT_EQ(pChain->GetWidth(&nWidth), nullptr);
    EXPECT_EQ(pChain->GetHeight(&nHeight), nullptr);
    EXPECT_EQ(pChain->GetColorSpace(&nColorSpace), nullptr);
    EXPECT_EQ(pChain->GetResolution(&lfResolution), nullptr);
    EXPECT_EQ(pChain->GetFlip(&fFlip), nullptr);
    EXPECT_EQ(pChain->GetRotation(&lfRotation), nullptr);
    EXPECT_EQ(nWidth, 0);
    EXPECT_EQ(nHeight, 0);
    EXPECT_EQ(nColorSpace, 0);
    EXPECT_EQ(lfResolution, 72.0);
    EXPECT_FALSE(fFlip);
    EXPECT_EQ(lfRotation, 0.0);
    TavroPalette palette;
    // The palette is the exception among the getters: without a source the call succeeds and
    // writes nothing, which the byte pattern makes visible.
    std::memset(static_cast<void*>(&palette), 0xA5, sizeof palette);
    TavroPalette before = palette;
    EXPECT_EQ(pChain->GetPalette(&palette), nullptr);
    EXPECT_EQ(std::memcmp(&palette, &before, sizeof palette), 0);
}

TEST_F(ChainTest, SetSourceLinksTheNewSourceAndHandsOutTheOld) {
    CTavroFilterChain* pChain = NewChain();
    CProbeSource S1(m_Log, "S1");
    CProbeSource S2(m_Log, "S2");
    // A non-null start value shows that the first SetSource really writes nullptr when there was
    // no source before.
    auto* pOld = reinterpret_cast<ITavroDataSource*>(uintptr_t{1});
    ASSERT_EQ(pChain->SetSource(&S1, &pOld), nullptr);
    EXPECT_EQ(pOld, nullptr);
    EXPECT_EQ(Records(), Strings({"C.In->C.Out x1", "S1->C.In x1 dst:C"}));
    ASSERT_EQ(pChain->SetSource(&S2, &pOld), nullptr);
    EXPECT_EQ(pOld, &S1);
    EXPECT_EQ(Records(), Strings({"C.In->C.Out x1", "S2->C.In x1 dst:C"}));
    // The old source need not be asked for; the relinking is the same.
    ASSERT_EQ(pChain->SetSource(&S1, nullptr), nullptr);
    EXPECT_EQ(Records(), Strings({"C.In->C.Out x1", "S1->C.In x1 dst:C"}));
    ReleaseChain(pChain);
    EXPECT_EQ(Records(), Strings());
}

// Consumers stay linked to the output terminus while the source changes:
// the terminus tells them that every pixel of the new source is new. A
// source without pixels has nothing to tell of.
TEST_F(ChainTest, ANewSourceIsNotifiedToTheConsumersAsPixelsChangedOverItsWhole) {
    CTavroImage* pFirst = m_Store.NewImage(10, 10);
    CTavroImage* pSecond = m_Store.NewImage(30, 20);
    CTavroFilterChain* pChain = NewChain();
    CProbeFilter F(m_Log, "F");
    CProbeDestination D(m_Log, "D");
    std::vector<TavroRect> aryRects;
    D.onReceive = [&](const ITavroDataSource*, int32_t nNotification, void* pData) -> ITavroError* {
        // pData is read as a rectangle for this notification only; the other notifications in
        // these tests can carry a null pointer.
        if (nNotification == kTavNotify_DataChanged)
            aryRects.push_back(*static_cast<const TavroRect*>(pData));
        return nullptr;
    };
    ASSERT_EQ(pChain->SetSource(pFirst, nullptr), nullptr);
    ASSERT_EQ(pChain->InsertFilter(&F, 0), nullptr);
    ASSERT_EQ(TavroDataConnect(pChain, &D), nullptr);
    // Drops what the linking logged, so that the next Receipts() shows the change of source alone.
    Log();

    ITavroDataSource* pOld = nullptr;
    ASSERT_EQ(pChain->SetSource(pSecond, &pOld), nullptr);
    EXPECT_EQ(pOld, pFirst);
    EXPECT_EQ(Receipts(), Strings({"D.Receive(C.Out,0)"})) << "from the output terminus, to the consumers only";
    // The rectangle has the size of the new source, 30 x 20, not that of the old one, 10 x 10.
    EXPECT_EQ(aryRects, std::vector<TavroRect>({TavroRect(0, 0, 30, 20)}));

    CProbeSource empty(m_Log, "S");
    ASSERT_EQ(pChain->SetSource(&empty, nullptr), nullptr);
    EXPECT_EQ(Receipts(), Strings());

    // A handler's error comes back, and the new link stays.
    D.onReceive = [](const ITavroDataSource*, int32_t, void*) { return RaiseCode(kTavResult_InvalidCacheRequest); };
    pOld = nullptr;
    EXPECT_EQ(TakeCauses(pChain->SetSource(pFirst, &pOld)), Strings({"1007"}));
    // The old source is handed out even though the call returns an error, since the link had
    // already changed when D was told. The width of 10 below is pFirst's.
    EXPECT_EQ(pOld, &empty);
    int32_t nWidth = 0;
    EXPECT_EQ(pChain->GetWidth(&nWidth), nullptr);
    EXPECT_EQ(nWidth, 10);

    // A consumer that throws leaves the chain linked to the new source and
    // the old one handed out.
    D.onReceive = [](const ITavroDataSource*, int32_t, void*) -> ITavroError* { throw std::runtime_error("host"); };
    // Cleared so that the value seen after the exception can only come from this call.
    pOld = nullptr;
    EXPECT_THROW(pChain->SetSource(pSecond, &pOld), std::runtime_error);
    EXPECT_EQ(pOld, pFirst);
    EXPECT_EQ(pChain->GetWidth(&nWidth), nullptr);
    EXPECT_EQ(nWidth, 30);
    D.onReceive = nullptr;

    // D and F are locals, so they are taken off the chain before they go out of scope.
    ASSERT_EQ(TavroDataDisconnect(pChain, &D), nullptr);
    ITavroFilter* pRemoved = nullptr;
    ASSERT_EQ(pChain->RemoveFilter(0, &pRemoved), nullptr);
}

// The old link really used the other chain's output terminus.
TEST_F(ChainTest, AnOldSourceThatIsAChainComesBackAsItsOutputTerminus) {
    CTavroFilterChain* pChain = NewChain();
    CTavroFilterChain* pFirst = NewChain("B");
    CProbeSource S(m_Log, "S");
    ASSERT_EQ(pChain->SetSource(pFirst, nullptr), nullptr);
    EXPECT_EQ(Records(), Strings({"C.In->C.Out x1", "B.In->B.Out x1", "B.Out->C.In x1 src:B dst:C"}));
    ITavroDataSource* pOld = nullptr;
    ASSERT_EQ(pChain->SetSource(&S, &pOld), nullptr);
    // The caller gets the terminus, not pFirst itself, and has to compare accordingly.
    EXPECT_EQ(pOld, Src(pFirst->OutputTerminus()));
    EXPECT_EQ(Records(), Strings({"C.In->C.Out x1", "B.In->B.Out x1", "S->C.In x1 dst:C"}));
}

TEST_F(ChainTest, PixelsComeThroughEveryFilter) {
    std::vector<uint8_t> aryPixels;
    CTavroImage* pImage = PatternImage(150, 90, &aryPixels);
    CTavroFilterChain* pChain = NewChain();
    // Offsets of zero leave the coordinates alone, so that only the inversion changes what is
    // read.
    CInvertFilter first(0, 0);
    CInvertFilter second(0, 0);
    ASSERT_EQ(pChain->SetSource(pImage, nullptr), nullptr);
    EXPECT_EQ(Read(pChain, 150, 90), aryPixels) << "an empty chain passes its source through";

    ASSERT_EQ(pChain->InsertFilter(&first, -1), nullptr);
    // One inversion turns 47 into 208; the second filter below turns it back into 47, so the
    // original pixels return.
    std::vector<uint8_t> aryInverted = aryPixels;
    for (uint8_t& b : aryInverted)
        b = static_cast<uint8_t>(~b);
    EXPECT_EQ(Read(pChain, 150, 90), aryInverted);
    ASSERT_EQ(pChain->InsertFilter(&second, -1), nullptr);
    EXPECT_EQ(Read(pChain, 150, 90), aryPixels);

    int32_t nWidth = 0;
    EXPECT_EQ(pChain->GetWidth(&nWidth), nullptr);
    EXPECT_EQ(nWidth, 150);
    TavroPixel px{};
    ITavroFilter* pRemoved = nullptr;
    // Removed from the back, because taking out filter 0 first would move the other one to index
    // 0.
    ASSERT_EQ(pChain->RemoveFilter(1, &pRemoved), nullptr);
    ASSERT_EQ(pChain->RemoveFilter(0, &pRemoved), nullptr);
    EXPECT_EQ(pChain->GetPixel(&px, 3, 2), nullptr);
    // Row 2 of a 150 pixel wide image starts at 300, so x = 3 is element 303.
    EXPECT_EQ(px.aData[0], aryPixels[2 * 150 + 3]);
}

TEST_F(ChainTest, ConsumersHearTheSourceThroughTheOutputTerminusAndTheChainItself) {
    CTavroImage* pImage = m_Store.NewImage(10, 10);
    m_Log.Name(static_cast<ITavroDataSource*>(pImage), "I");
    CTavroFilterChain* pChain = NewChain();
    CProbeFilter F(m_Log, "F");
    CProbeDestination D(m_Log, "D");
    ASSERT_EQ(pChain->SetSource(pImage, nullptr), nullptr);
    ASSERT_EQ(pChain->InsertFilter(&F, 0), nullptr);
    ASSERT_EQ(TavroDataConnect(pChain, &D), nullptr);
    EXPECT_EQ(Records(), Strings({"I->C.In x1 dst:C", "C.In->F x1", "F->C.Out x1", "C.Out->D x1 src:C"}));
    Log();

    ASSERT_EQ(pImage->SetResolution(300.0), nullptr);
    // The image tells C.In, F hears it from C.In, and D hears it from C.Out. Each entry names the
    // sender the receiver saw, not the image where it began.
    EXPECT_EQ(Receipts(), Strings({"F.Receive(C.In,3)", "D.Receive(C.Out,3)"}));
    ASSERT_EQ(pChain->SetEnabled(true, true), nullptr);
    // The second argument asks for a notification. It comes from the chain itself rather than from
    // its output terminus, and F, which lies inside the chain, hears nothing.
    EXPECT_EQ(Receipts(), Strings({"D.Receive(C,7)"}));
    ASSERT_EQ(pChain->SetEnabled(false, false), nullptr);
    EXPECT_FALSE(pChain->IsEnabled());
    // Without that argument the state changes silently.
    EXPECT_EQ(Receipts(), Strings());

    // Called directly, the chain hands a notification to its input terminus.
    ASSERT_EQ(Dst(pChain)->ReceiveNotification(pImage, kTavNotify_SizeChanged, nullptr), nullptr);
    EXPECT_EQ(Receipts(), Strings({"F.Receive(C.In,1)", "D.Receive(C.Out,1)"}));

    // A handler's error comes back to the sender.
    D.onReceive = [](const ITavroDataSource*, int32_t, void*) { return RaiseCode(kTavResult_InvalidCacheRequest); };
    // The error runs back along the whole path, from D through the termini and F to the image's
    // SetResolution.
    EXPECT_EQ(TakeCauses(pImage->SetResolution(72.0)), Strings({"1007"}));
    ASSERT_EQ(TavroDataDisconnect(pChain, &D), nullptr);
    ITavroFilter* pRemoved = nullptr;
    ASSERT_EQ(pChain->RemoveFilter(0, &pRemoved), nullptr);
}

TEST_F(ChainTest, SetEnabledWithNobodyLinkedSendsToNobody) {
    CTavroFilterChain* pChain = NewChain();
    // Only the two termini are linked here, so the notification asked for finds no receiver and
    // the call still succeeds.
    EXPECT_EQ(pChain->SetEnabled(true, true), nullptr);
    EXPECT_TRUE(pChain->IsEnabled());
}

// The dispose callback gets only the filter, so the list it writes to is reached through a global.
// A test sets it before inserting and clears it before its local list ends.
std::vector<std::string>* g_pDisposed = nullptr;

void NoteDisposed(ITavroFilter* pFilter) {
    // Its source, the filter in front or the input terminus, is still there.
    int32_t nLinks = 0;
    // Counted before the delete below, which takes the filter's links away. A filter in a chain
    // has one source, hence the comparison with 1.
    EXPECT_EQ(TavroGetDataSourceCount(pFilter, &nLinks), nullptr);
    g_pDisposed->push_back(std::to_string(pFilter->GetInstanceID()) + (nLinks == 1 ? " linked" : " unlinked"));
    delete pFilter;
}

// Last to first, while the filters and the termini are still linked; a
// callback that destroys its filter takes the filter's links with it.
TEST_F(ChainTest, ReleaseHandsTheFiltersToTheirCallbacksLastToFirst) {
    std::vector<std::string> aryDisposed;
    g_pDisposed = &aryDisposed;
    CTavroFilterChain* pChain = NewChain();
    // Inserted without a callback, so the chain only unlinks it and the test keeps ownership.
    CPassThroughFilter kept(4);
    ASSERT_EQ(pChain->InsertFilter(new CPassThroughFilter(1), NoteDisposed, -1), nullptr);
    ASSERT_EQ(pChain->InsertFilter(new CPassThroughFilter(2), NoteDisposed, -1), nullptr);
    ASSERT_EQ(pChain->InsertFilter(&kept, -1), nullptr);
    ASSERT_EQ(pChain->InsertFilter(new CPassThroughFilter(3), NoteDisposed, -1), nullptr);
    ReleaseChain(pChain);
    // The list order is 1, 2, kept, 3. Walking it backwards gives 3, 2, 1, as kept has no callback
    // to report it.
    EXPECT_EQ(aryDisposed, Strings({"3 linked", "2 linked", "1 linked"}));
    EXPECT_EQ(Records(), Strings()) << "the kept filter is no longer linked to anything";
    g_pDisposed = nullptr;
}

void ThrowOnDispose(ITavroFilter* pFilter) {
    // Deleted before the throw, so the filter does not leak when the exception leaves the
    // callback.
    delete pFilter;
    throw std::runtime_error("dispose");
}

// A callback that throws stops neither the others nor the chain's end.
TEST_F(ChainTest, ACallbackThatThrowsReachesTheHostAfterTheChainIsGone) {
    std::vector<std::string> aryDisposed;
    g_pDisposed = &aryDisposed;
    CTavroFilterChain* pChain = NewChain();
    ASSERT_EQ(pChain->InsertFilter(new CPassThroughFilter(1), NoteDisposed, -1), nullptr);
    ASSERT_EQ(pChain->InsertFilter(new CPassThroughFilter(2), ThrowOnDispose, -1), nullptr);
    // The test releases this chain itself; emptying the fixture's list keeps the chain from being
    // released a second time.
    m_aryChains.clear();
    EXPECT_THROW(pChain->Release(), std::runtime_error);
    // Filter 2 is last, so its callback runs and throws first. Filter 1 is still disposed of
    // afterwards, with its link to the input terminus in place.
    EXPECT_EQ(aryDisposed, Strings({"1 linked"}));
    EXPECT_EQ(Records(), Strings());
    g_pDisposed = nullptr;
}

// The link in which the filter is the destination goes first.
TEST_F(ChainTest, DestroyingAFilterLinkedBetweenTwoOthersRemovesBothLinks) {
    CProbeFilter A(m_Log, "A");
    CProbeFilter B(m_Log, "B");
    // On the heap so that it can be destroyed while both neighbours are alive to record their
    // hooks.
    auto* pMiddle = new CPassThroughFilter(2);
    Name(pMiddle, "M");
    Link(&A, pMiddle);
    Link(pMiddle, &B);
    delete pMiddle;
    // A's calls belong to the link A -> M and B's to M -> B. Within each link the check comes
    // before the hook that reports the removal.
    EXPECT_EQ(Log(), Strings({"A.RemoveDestinationCheck(M)", "A.RemovedDestination(M)", "B.RemoveSourceCheck(M)",
                              "B.RemovedSource(M)"}));
    EXPECT_EQ(Records(), Strings());
}

TEST_F(ChainTest, TheFactoryReportsAChainWhoseTerminiCannotBeLinked) {
    for (int nCase = 0; nCase < 2; ++nCase) {
        // The argument says which allocation from now on fails; 0 switches the failure off again.
        if (nCase == 0)
            TavroCnx::FailAllocation(1); // the registry cannot record the link
        else
            TavroFilters::FailListAllocation(1); // a terminus cannot hold it
        // The failing call has to overwrite this value with nullptr, so that a caller is not left
        // with a stale pointer.
        auto* pChain = reinterpret_cast<ITavroFilterChain*>(uintptr_t{1});
        EXPECT_EQ(TakeCauses(m_Store.Mgr().CreateFilterChain(&pChain)), Strings({"1005"})) << nCase;
        EXPECT_EQ(pChain, nullptr);
        EXPECT_EQ(Records(), Strings());
        // Both switches are reset, whichever was set, so that neither failure reaches the next
        // round or a later test.
        TavroCnx::FailAllocation(0);
        TavroFilters::FailListAllocation(0);
    }
}

TEST_F(ChainTest, ProcessTileIsNotSupported) {
    CTavroFilterChain* pChain = NewChain();
#ifndef NDEBUG
    EXPECT_DEATH(pChain->ProcessTile(nullptr, nullptr, 0), "false");
#else
    // With assertions compiled out the call does nothing and reports no error.
    EXPECT_EQ(pChain->ProcessTile(nullptr, nullptr, 0), nullptr);
#endif
}

TEST(FilterTest, SurroundingPixelsNeededWritesZeroThroughWhatIsGiven) {
    CPassThroughFilter filter;
    int32_t nX = 5, nY = 6;
    // Either pointer may be null, and so may both.
    filter.SurroundingPixelsNeeded(nullptr, nullptr);
    filter.SurroundingPixelsNeeded(&nX, nullptr);
    EXPECT_EQ(nX, 0);
    EXPECT_EQ(nY, 6);
    // The call before has already zeroed nX, so it is set again to show that this call writes it
    // too.
    nX = 5;
    filter.SurroundingPixelsNeeded(&nX, &nY);
    EXPECT_EQ(nX, 0);
    EXPECT_EQ(nY, 0);
}

// Assigning one filter to another copies no state.
TEST(FilterTest, AssignmentLeavesBothFiltersAsTheyWere) {
    CPassThroughFilter a(1);
    CPassThroughFilter b(2);
    ASSERT_EQ(b.SetEnabled(false, false), nullptr);
    // The casts select the assignment of ITavroFilter itself. b is disabled and has number 2, so
    // copied state would show up in a.
    static_cast<ITavroFilter&>(a) = static_cast<const ITavroFilter&>(b);
    EXPECT_TRUE(a.IsEnabled());
    EXPECT_EQ(a.GetInstanceID(), 1);
}

#ifdef NDEBUG
TEST_F(ChainTest, DataOfAChainWithoutASourceFailsCleanly) {
    CTavroFilterChain* pChain = NewChain();
    uint8_t aBuffer[4] = {1, 2, 3, 4};
    EXPECT_EQ(TakeCauses(pChain->GetData(aBuffer, 4, TavroRect(0, 0, 1, 1))), Strings({"1014"}));
    // A failed read leaves the caller's buffer as it was.
    EXPECT_EQ(aBuffer[0], 1);
    // The size query has no error to return, so it answers 0 for a chain without a source.
    EXPECT_EQ(pChain->GetDataSize(4, 4, nullptr), 0);
}
#endif

} // namespace
