// Processing runs of a chain: which filters take part and which image each
// writes, the copy filter standing in, progress over the whole run, ids,
// ending early, failing and throwing filters, and a chain released with
// runs still open.
#include <tavro.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/chainfixture.h"
#include "support/fakesource.h"
#include "support/stepfilter.h"
#include "support/storeaccess.h"
#include "support/ignoreerror.h"

using namespace TavroTest;

namespace {

using Strings = std::vector<std::string>;
using Progress = std::vector<std::pair<int32_t, int32_t>>;
using eCall = CStepFilter::eCall;

// Reports the pairs it is given, one a step, the last of them equal.
class CScriptedFilter : public CStepFilter {
public:
    // The script must hold at least one pair, because StepProcess takes its index modulo the
    // script's size.
    explicit CScriptedFilter(Progress aryScript) : m_aryScript(std::move(aryScript)) {}
    // Replaces the base step altogether, so no pixels are written and the pairs need not match any
    // image. A test can therefore report totals near INT32_MAX with a 4 x 4 image.
    ITavroError* StepProcess(int32_t nID, int32_t* pnDone, int32_t* pnTotal) override {
        aryCalls.push_back({eCall::Step, nID, nullptr, nullptr});
        // The index wraps round, so a script of one pair gives that pair at every step.
        const auto& step = m_aryScript.at(m_nNext++ % m_aryScript.size());
        *pnDone = step.first;
        *pnTotal = step.second;
        return nullptr;
    }

private:
    Progress m_aryScript;
    // Counts steps over the filter's whole life, not per process: a process started later goes on
    // in the script where the last one stopped.
    size_t m_nNext = 0;
};

class RunTest : public CChainTest {
protected:
    // A grey image of random pixels.
    CTavroImage* RandomImage(int32_t nWidth, int32_t nHeight, uint32_t nSeed = 1) {
        // The grey image takes one byte a pixel, which is why the buffer is width times height and
        // the row length passed to SetData is simply nWidth.
        CTavroImage* pImage = m_Store.NewImage(nWidth, nHeight);
        std::vector<uint8_t> pixels(static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight));
        // The standard fixes the sequence of mt19937 for a given seed, so a failing comparison can
        // be repeated with the same pixels.
        std::mt19937 rng(nSeed);
        for (uint8_t& b : pixels)
            b = static_cast<uint8_t>(rng());
        EXPECT_EQ(pImage->SetData(pixels.data(), nWidth, TavroRect(0, 0, nWidth, nHeight)), nullptr);
        return pImage;
    }
    // Reads the whole of a source into one buffer. GetDataSize has to come before GetData, since
    // it yields both the buffer's size and the row length that GetData is given.
    static std::vector<uint8_t> ReadAll(const ITavroDataSource& src) {
        int32_t nWidth = 0, nHeight = 0, nRowBytes = 0;
        EXPECT_EQ(TakeCauses(src.GetSize(&nWidth, &nHeight)), Strings());
        std::vector<uint8_t> v(static_cast<size_t>(src.GetDataSize(nWidth, nHeight, &nRowBytes)));
        EXPECT_EQ(TakeCauses(src.GetData(v.data(), nRowBytes, TavroRect(0, 0, nWidth, nHeight))), Strings());
        return v;
    }
    // Works on its own copy, so the caller's pixels stay as they were. Keys combine by XOR: a run
    // through 0x02 and then 0x04 equals one pass with 0x06, so a single key describes what a whole
    // chain should produce.
    static std::vector<uint8_t> Xor(std::vector<uint8_t> v, uint8_t nKey) {
        for (uint8_t& b : v)
            b ^= nKey;
        return v;
    }
    // Tests take this count before a run and compare it later; the difference shows whether the
    // run holds a temporary image or has let it go.
    int32_t Images() { return CTavroStoreTestAccess::ImageCount(m_Store.Mgr()); }
    // The array of sources handed over is just this function's parameter, gone on return. Tests
    // step the run afterwards, so they also rely on the chain having kept the source's pointer and
    // not the array's address.
    int32_t Start(ITavroFilterChain* pChain, ITavroDataSource* pSource, ITavroImage* pImage) {
        int32_t nID = 0;
        EXPECT_EQ(TakeCauses(pChain->StartProcess(&nID, &pSource, 1, pImage)), Strings());
        EXPECT_NE(nID, 0);
        return nID;
    }
    // Collects each reported pair, including the equal one that ends the run. No step may fail
    // here, so tests that expect an error take that step themselves first.
    Progress StepToEnd(ITavroFilterChain* pChain, int32_t nID) {
        Progress v;
        int32_t nDone = 0, nTotal = 1;
        // nTotal starts at 1 so that the first comparison does not end the loop at once. The limit
        // of 10000 stops a run that never reports equal numbers from hanging the test.
        while (nDone != nTotal && v.size() < 10000) {
            EXPECT_EQ(TakeCauses(pChain->StepProcess(nID, &nDone, &nTotal)), Strings());
            v.emplace_back(nDone, nTotal);
        }
        return v;
    }
};

TEST_F(RunTest, WithNoFilterEnabledACopyRunsWithoutATemporaryImage) {
    CTavroFilterChain* pChain = NewChain();
    CStepFilter disabled;
    ASSERT_EQ(pChain->InsertFilter(&disabled, -1), nullptr);
    ASSERT_EQ(disabled.SetEnabled(false, false), nullptr);
    CTavroImage* pSrc = RandomImage(128, 100); // 2 x 2 tiles of 64
    CTavroImage* pDst = m_Store.NewImage(1, 1);
    // Taken once both images exist and before the run starts, so a difference can come only from
    // the run.
    const int32_t nImages = Images();
    const int32_t nID = Start(pChain, pSrc, pDst);
    EXPECT_EQ(Images(), nImages);
    // The 100 rows need two rows of tiles, which makes four steps. The fourth reports 0 of 0 and
    // not 4 of 4; a caller must test for equal numbers, not for a total that was reached.
    EXPECT_EQ(StepToEnd(pChain, nID), (Progress{{1, 4}, {2, 4}, {3, 4}, {0, 0}}));
    EXPECT_EQ(ReadAll(*pDst), ReadAll(*pSrc));
    EXPECT_TRUE(disabled.aryCalls.empty());
    // Values other than zero show that a step on a finished run really writes its 0 of 0.
    int32_t nDone = 5, nTotal = 6;
    EXPECT_EQ(pChain->StepProcess(nID, &nDone, &nTotal), nullptr);
    EXPECT_EQ(nDone, 0);
    EXPECT_EQ(nTotal, 0);
    // Both progress pointers may be null.
    EXPECT_EQ(pChain->StepProcess(nID, nullptr, nullptr), nullptr);
    EXPECT_EQ(pChain->EndProcess(nID), nullptr);
    // The first EndProcess removed the run, so its id is now unknown, as any id the chain never
    // gave out would be.
    EXPECT_EQ(TakeCauses(pChain->EndProcess(nID)), Strings({"1001"}));
    EXPECT_EQ(pChain->OpenRunCount(), 0);
}

// With n filters the first reads the run's source; each writes the image
// the next one reads, the last the destination, the two images in turns.
TEST_F(RunTest, EachFilterWritesTheImageThatTheNextReads) {
    // Odd and even counts differ in which image the first filter writes, and four is the smallest
    // count in which the temporary image is written twice.
    for (int32_t n : {1, 2, 3, 4}) {
        SCOPED_TRACE(::testing::Message() << n << " filters");
        CTavroFilterChain* pChain = NewChain();
        std::vector<std::unique_ptr<CStepFilter>> aryFilters;
        uint8_t nAllKeys = 0;
        for (int32_t i = 0; i < n; ++i) {
            // The keys are 0x11, 0x22, 0x44 and 0x88, with no bit in common. A filter left out, or
            // one run twice so that its key cancels, changes the result; for three filters the
            // combined key is 0x77.
            const auto nKey = static_cast<uint8_t>(0x11 << i);
            aryFilters.push_back(std::make_unique<CStepFilter>(nKey, 16));
            nAllKeys ^= nKey;
            ASSERT_EQ(pChain->InsertFilter(aryFilters.back().get(), -1), nullptr);
        }
        CTavroImage* pSrc = RandomImage(70, 50, static_cast<uint32_t>(n));
        CTavroImage* pDst = m_Store.NewImage(1, 1);
        const int32_t nImages = Images();
        const int32_t nID = Start(pChain, pSrc, pDst);
        // A single filter writes straight to the destination. Two or more share one temporary
        // image, however many they are.
        EXPECT_EQ(Images(), nImages + (n > 1 ? 1 : 0));
        StepToEnd(pChain, nID);
        EXPECT_EQ(ReadAll(*pDst), Xor(ReadAll(*pSrc), nAllKeys));

        // The image the next filter is expected to read: the source at first, then whatever the
        // filter before it wrote.
        ITavroDataSource* pReads = pSrc;
        ITavroImage* pTemporary = nullptr;
        for (int32_t i = 0; i < n; ++i) {
            const auto starts = aryFilters[static_cast<size_t>(i)]->Calls(eCall::Start);
            ASSERT_EQ(starts.size(), 1u);
            EXPECT_EQ(starts[0].pSource, pReads) << "filter " << i;
            // Counted from the end, since the last filter has to write the destination. With n =
            // 3, filters 0 and 2 write it and filter 1 writes the temporary image; with n = 4,
            // filters 0 and 2 write the temporary image.
            const bool fWritesDestination = (n - i) % 2 == 1;
            if (fWritesDestination) {
                EXPECT_EQ(starts[0].pImage, pDst) << "filter " << i;
            } else {
                EXPECT_NE(starts[0].pImage, pDst) << "filter " << i;
                // Reached for n = 4 at filter 2, which must get the same temporary image as filter
                // 0 and not a second one.
                if (pTemporary) {
                    EXPECT_EQ(starts[0].pImage, pTemporary);
                }
                pTemporary = starts[0].pImage;
            }
            pReads = starts[0].pImage;
            // Checked before the run itself is ended: each filter's process is closed as soon as
            // that filter finishes.
            EXPECT_EQ(aryFilters[static_cast<size_t>(i)]->Calls(eCall::End).size(), 1u);
            EXPECT_EQ(aryFilters[static_cast<size_t>(i)]->OpenProcessCount(), 0);
        }
        EXPECT_EQ(pChain->EndProcess(nID), nullptr);
        EXPECT_EQ(Images(), nImages) << "the temporary image is released";
        // The chain goes while aryFilters still owns the filters it was given; they are destroyed
        // at the end of this pass.
        ReleaseChain(pChain);
    }
}

TEST_F(RunTest, FiltersDisabledAtTheStartAreSkippedAndLaterChangesDoNotCount) {
    CTavroFilterChain* pChain = NewChain();
    CStepFilter skipped(0x01), first(0x02), second(0x04);
    for (CStepFilter* p : {&skipped, &first, &second})
        ASSERT_EQ(pChain->InsertFilter(p, -1), nullptr);
    ASSERT_EQ(skipped.SetEnabled(false, false), nullptr);
    CTavroImage* pSrc = RandomImage(40, 30);
    CTavroImage* pDst = m_Store.NewImage(1, 1);
    const int32_t nID = Start(pChain, pSrc, pDst);
    // Both changes come after StartProcess and before the first step, so they show that the set of
    // filters is settled at the start and not when each filter's turn comes.
    ASSERT_EQ(second.SetEnabled(false, false), nullptr);
    ASSERT_EQ(skipped.SetEnabled(true, false), nullptr);
    StepToEnd(pChain, nID);
    EXPECT_EQ(pChain->EndProcess(nID), nullptr);
    EXPECT_TRUE(skipped.aryCalls.empty());
    EXPECT_EQ(second.Calls(eCall::Start).size(), 1u);
    // 0x06 is 0x02 ^ 0x04: both filters enabled at the start have run, and the skipped one's 0x01
    // is absent.
    EXPECT_EQ(ReadAll(*pDst), Xor(ReadAll(*pSrc), 0x06));
}

// Three filters of ten units each: filter i at d reports i x 10 + d of 30,
// and only the step in which the last one finishes reports equal numbers.
TEST_F(RunTest, ProgressIsScaledOverTheWholeRun) {
    CTavroFilterChain* pChain = NewChain();
    // The second argument is the rows handled in a step, so an image ten rows high gives each
    // filter ten units.
    CStepFilter a(1, 1), b(2, 1), c(4, 1);
    for (CStepFilter* p : {&a, &b, &c})
        ASSERT_EQ(pChain->InsertFilter(p, -1), nullptr);
    CTavroImage* pSrc = RandomImage(3, 10);
    CTavroImage* pDst = m_Store.NewImage(1, 1);
    const int32_t nID = Start(pChain, pSrc, pDst);
    // The pairs 10 of 30 and 20 of 30 are missing on purpose. The step in which a filter finishes
    // goes straight on to the next filter's first step, so after 9 comes 11, and after 19 comes
    // 21. That makes 28 steps, not 30. The last pair is the last filter's own 10 of 10, unscaled.
    Progress want;
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t d = 1; d < 10; ++d)
            want.emplace_back(i * 10 + d, 30);
    want.emplace_back(10, 10);
    const Progress got = StepToEnd(pChain, nID);
    EXPECT_EQ(got, want);
    // The second filter at its fourth row: 1 x 10 + 4.
    EXPECT_NE(std::find(got.begin(), got.end(), std::make_pair(14, 30)), got.end());
    EXPECT_EQ(pChain->EndProcess(nID), nullptr);
}

// Pairs too large for 32 bits once scaled are halved together; done stays
// below total.
TEST_F(RunTest, ProgressScaledPastThirtyTwoBitsIsHalvedAndStaysBelowTheTotal) {
    struct Case {
        int32_t nFilter; // which of three reports the pair
        std::pair<int32_t, int32_t> step;
        std::pair<int32_t, int32_t> want;
    };
    const int32_t nBig = 2000000000;
    // Filter 1 gives 2000000005 of 6000000000. Half the total, 3000000000, is still above
    // INT32_MAX, so both are halved twice, to 500000001 of 1500000000. Filter 2 gives 6442450940
    // of 6442450941, and two halvings with rounding down make both 1610612735. Equal numbers would
    // tell the caller that the run is over, so done is lowered by one.
    const Case cases[] = {
        {0, {5, 10}, {5, 30}},
        {1, {5, nBig}, {(nBig + 5) / 4, 6000000000LL / 4}},
        {2, {INT32_MAX - 1, INT32_MAX}, {1610612734, 1610612735}}, // halving made them equal
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "filter " << c.nFilter);
        CTavroFilterChain* pChain = NewChain();
        std::vector<std::unique_ptr<CScriptedFilter>> aryFilters;
        for (int32_t i = 0; i < 3; ++i) {
            // The other filters report 1 of 1 and so finish at once. The single chain step below
            // passes through those ahead of the scripted filter and returns that filter's pair.
            aryFilters.push_back(std::make_unique<CScriptedFilter>(
                i == c.nFilter ? Progress{c.step} : Progress{{1, 1}}));
            ASSERT_EQ(pChain->InsertFilter(aryFilters.back().get(), -1), nullptr);
        }
        CTavroImage* pSrc = RandomImage(4, 4);
        CTavroImage* pDst = m_Store.NewImage(1, 1);
        const int32_t nID = Start(pChain, pSrc, pDst);
        int32_t nDone = 0, nTotal = 0;
        ASSERT_EQ(pChain->StepProcess(nID, &nDone, &nTotal), nullptr);
        EXPECT_EQ(std::make_pair(nDone, nTotal), c.want);
        EXPECT_EQ(pChain->EndProcess(nID), nullptr);
        ReleaseChain(pChain);
    }
}

TEST_F(RunTest, UnknownIdsAreRefusedAndIdsFollowOneAnother) {
    CTavroFilterChain* pChain = NewChain();
    CTavroFilterChain* pOther = NewChain("O");
    CTavroImage* pSrc = RandomImage(8, 8);
    CTavroImage* pDst = m_Store.NewImage(1, 1);
    const int32_t nFirst = Start(pChain, pSrc, pDst);
    const int32_t nSecond = Start(pOther, pSrc, pDst);
    // The ids come from one sequence shared by the two chains, not from a counter in each.
    EXPECT_EQ(nSecond, nFirst + 1);
    int32_t nDone = 0, nTotal = 0;
    ITavroDataSource** apSource = nullptr;
    int32_t nSources = 0;
    ITavroImage* pImage = nullptr;
    // The id is valid, but for the other chain: a chain accepts just the ids of its own runs.
    EXPECT_EQ(TakeCauses(pChain->StepProcess(nSecond, &nDone, &nTotal)), Strings({"1001"}));
    EXPECT_EQ(TakeCauses(pChain->GetProcessParams(nSecond, &apSource, &nSources, &pImage)), Strings({"1001"}));
    // The refused call must leave the other chain's run alone; pOther ends it without error below.
    EXPECT_EQ(TakeCauses(pChain->EndProcess(nSecond)), Strings({"1001"}));
    EXPECT_EQ(TakeCauses(pChain->StepProcess(0, &nDone, &nTotal)), Strings({"1001"}));
    EXPECT_EQ(pChain->GetProcessParams(nFirst, &apSource, &nSources, &pImage), nullptr);
    EXPECT_EQ(apSource[0], pSrc);
    EXPECT_EQ(nSources, 1);
    EXPECT_EQ(pImage, pDst);
    EXPECT_EQ(pChain->EndProcess(nFirst), nullptr);
    EXPECT_EQ(pOther->EndProcess(nSecond), nullptr);
}

TEST_F(RunTest, EndingInTheMiddleEndsTheCurrentFilterAndReleasesTheTemporaryImage) {
    CTavroFilterChain* pChain = NewChain();
    CStepFilter a(1, 4), b(2, 4);
    ASSERT_EQ(pChain->InsertFilter(&a, -1), nullptr);
    ASSERT_EQ(pChain->InsertFilter(&b, -1), nullptr);
    CTavroImage* pSrc = RandomImage(10, 20);
    CTavroImage* pDst = m_Store.NewImage(1, 1);
    const int32_t nImages = Images();
    const int32_t nID = Start(pChain, pSrc, pDst);
    int32_t nDone = 0, nTotal = 0;
    // In the fifth call a reaches row 20 and b then does its first four rows, all within that one
    // call.
    for (int32_t i = 0; i < 5; ++i) // a finishes in its fifth step; b is at its first
        ASSERT_EQ(pChain->StepProcess(nID, &nDone, &nTotal), nullptr);
    // Each filter has 20 rows: one finished filter plus 4 rows, out of 2 x 20.
    EXPECT_EQ(std::make_pair(nDone, nTotal), std::make_pair(20 + 4, 40));
    EXPECT_EQ(b.OpenProcessCount(), 1);
    EXPECT_EQ(pChain->EndProcess(nID), nullptr);
    EXPECT_EQ(b.OpenProcessCount(), 0);
    // The chain must end the process under the id that this filter's own start gave, which is
    // separate from the run's id.
    EXPECT_EQ(b.Calls(eCall::End).back().nID, b.Calls(eCall::Start).back().nID);
    EXPECT_EQ(Images(), nImages);
}

// The step fails, the filter's process is ended, and the progress is that
// of the finished filters; the next step starts the filter afresh.
TEST_F(RunTest, AFilterFailingInItsThirdStepIsEndedAndStartedAgain) {
    CTavroFilterChain* pChain = NewChain();
    CStepFilter a(0x0F, 1);
    ASSERT_EQ(pChain->InsertFilter(&a, -1), nullptr);
    // The image has six rows at one row a step, so the failure comes with two rows already done.
    a.nFailInSteps = 3;
    CTavroImage* pSrc = RandomImage(5, 6);
    CTavroImage* pDst = m_Store.NewImage(1, 1);
    const int32_t nID = Start(pChain, pSrc, pDst);
    int32_t nDone = 0, nTotal = 0;
    ASSERT_EQ(pChain->StepProcess(nID, &nDone, &nTotal), nullptr);
    ASSERT_EQ(pChain->StepProcess(nID, &nDone, &nTotal), nullptr);
    EXPECT_EQ(std::make_pair(nDone, nTotal), std::make_pair(2, 6));
    EXPECT_EQ(TakeCauses(pChain->StepProcess(nID, &nDone, &nTotal)), Strings({"1005"}));
    // No filter out of one has finished. The numbers also differ, so a caller's loop cannot take
    // the failed step for the end of the run.
    EXPECT_EQ(std::make_pair(nDone, nTotal), std::make_pair(0, 1));
    EXPECT_EQ(a.OpenProcessCount(), 0);
    ASSERT_EQ(a.Calls(eCall::End).size(), 1u);
    const Progress rest = StepToEnd(pChain, nID);
    // Counting begins again at row 1 of 6; the two rows done before the failure do not count.
    EXPECT_EQ(rest.front(), std::make_pair(1, 6));
    const auto starts = a.Calls(eCall::Start);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[1].pSource, starts[0].pSource);
    EXPECT_EQ(starts[1].pImage, starts[0].pImage);
    EXPECT_EQ(pChain->EndProcess(nID), nullptr);
    // The key shows once in every row, including those the failed attempt had already written,
    // because the second attempt reads the source again.
    EXPECT_EQ(ReadAll(*pDst), Xor(ReadAll(*pSrc), 0x0F));
}

TEST_F(RunTest, EndProcessPassesOnTheErrorOfEndingTheCurrentFilter) {
    CTavroFilterChain* pChain = NewChain();
    CStepFilter a(1, 1);
    ASSERT_EQ(pChain->InsertFilter(&a, -1), nullptr);
    CTavroImage* pSrc = RandomImage(5, 6);
    CTavroImage* pDst = m_Store.NewImage(1, 1);
    const int32_t nID = Start(pChain, pSrc, pDst);
    int32_t nDone = 0, nTotal = 0;
    ASSERT_EQ(pChain->StepProcess(nID, &nDone, &nTotal), nullptr);
    // Set after a step, so that the filter has an open process for the chain to end.
    a.nFailEndCode = kTavResult_StringError;
    EXPECT_EQ(TakeCauses(pChain->EndProcess(nID)), Strings({"1000"}));
    // The run is gone although ending it reported an error, so a caller must not try again with
    // the same id.
    EXPECT_EQ(TakeCauses(pChain->EndProcess(nID)), Strings({"1001"}));
    EXPECT_EQ(a.OpenProcessCount(), 0);
}

// A finished filter whose end fails: the run has moved on, the step reports
// the error, and the next step goes on with the next filter.
TEST_F(RunTest, AFilterWhoseEndFailsHasStillFinished) {
    CTavroFilterChain* pChain = NewChain();
    // Ten rows a step cover the six rows of the image, so each filter finishes in its first step.
    CStepFilter a(1, 10), b(2, 10);
    ASSERT_EQ(pChain->InsertFilter(&a, -1), nullptr);
    ASSERT_EQ(pChain->InsertFilter(&b, -1), nullptr);
    a.nFailEndCode = kTavResult_StringError;
    CTavroImage* pSrc = RandomImage(5, 6);
    CTavroImage* pDst = m_Store.NewImage(1, 1);
    const int32_t nID = Start(pChain, pSrc, pDst);
    int32_t nDone = 0, nTotal = 0;
    EXPECT_EQ(TakeCauses(pChain->StepProcess(nID, &nDone, &nTotal)), Strings({"1000"}));
    // One finished filter out of two. Without the error this same call would have gone on into b;
    // the error makes it return first.
    EXPECT_EQ(std::make_pair(nDone, nTotal), std::make_pair(1, 2));
    EXPECT_TRUE(b.aryCalls.empty());
    ASSERT_EQ(pChain->StepProcess(nID, &nDone, &nTotal), nullptr);
    EXPECT_EQ(nDone, nTotal);
    EXPECT_EQ(pChain->EndProcess(nID), nullptr);
    // 3 is 1 ^ 2: what a wrote was kept and read by b, and a was not run again.
    EXPECT_EQ(ReadAll(*pDst), Xor(ReadAll(*pSrc), 3));
}

// No colour type reaches the copy filter at the first step: every step is
// refused before the destination is touched, until the run is ended.
TEST_F(RunTest, ASourceWithoutPixelsIsRefusedAtEveryStep) {
    CTavroFilterChain* pChain = NewChain();
    FakeSource source(10, 10, kTavColorType_None, 4);
    CTavroImage* pDst = m_Store.NewImage(3, 3);
    // Starting succeeds even with such a source; the refusal comes from the steps.
    const int32_t nID = Start(pChain, &source, pDst);
    int32_t nDone = 0, nTotal = 0;
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_EQ(TakeCauses(pChain->StepProcess(nID, &nDone, &nTotal)), Strings({"1014"}));
    int32_t nWidth = 0, nHeight = 0;
    EXPECT_EQ(pDst->GetSize(&nWidth, &nHeight), nullptr);
    // Still 3 x 3, not the source's 10 x 10: the destination was not even resized.
    EXPECT_EQ(std::make_pair(nWidth, nHeight), std::make_pair(3, 3));
    // A failing step leaves the run open, so the caller still has to end it.
    EXPECT_EQ(pChain->OpenRunCount(), 1);
    EXPECT_EQ(pChain->EndProcess(nID), nullptr);
}

TEST_F(RunTest, ProcessRunsInOneCallAndEndsWhatItStarted) {
    CTavroFilterChain* pChain = NewChain();
    CStepFilter a(0x33, 3);
    ASSERT_EQ(pChain->InsertFilter(&a, -1), nullptr);
    CTavroImage* pSrc = RandomImage(20, 20);
    CTavroImage* pDst = m_Store.NewImage(1, 1);
    ITavroDataSource* pSource = pSrc;
    EXPECT_EQ(pChain->Process(&pSource, 1, pDst), nullptr);
    EXPECT_EQ(ReadAll(*pDst), Xor(ReadAll(*pSrc), 0x33));
    // Twenty rows at three a step take seven steps, so the second one fails in the middle of the
    // run.
    a.nFailInSteps = 2;
    EXPECT_EQ(TakeCauses(pChain->Process(&pSource, 1, pDst)), Strings({"1005"}));
    EXPECT_EQ(pChain->OpenRunCount(), 0);
    EXPECT_EQ(a.OpenProcessCount(), 0);
    // Here the filter's process never opens, so Process has to end a run that has no current
    // process.
    a.nFailStartCode = kTavResult_StringError;
    EXPECT_EQ(TakeCauses(pChain->Process(&pSource, 1, pDst)), Strings({"1000"}));
    EXPECT_EQ(pChain->OpenRunCount(), 0);
}

// A host filter that throws: the exception reaches the caller, the run stays
// consistent and its end ends the filter's process; the one-call form ends
// the run before the exception leaves it.
TEST_F(RunTest, AFilterThatThrowsLeavesTheRunToBeEnded) {
    CTavroFilterChain* pChain = NewChain();
    // Two rows a step leave a open after the first step, with four of its six rows to go.
    CStepFilter a(1, 2), b(2, 2);
    ASSERT_EQ(pChain->InsertFilter(&a, -1), nullptr);
    ASSERT_EQ(pChain->InsertFilter(&b, -1), nullptr);
    CTavroImage* pSrc = RandomImage(6, 6);
    CTavroImage* pDst = m_Store.NewImage(1, 1);
    const int32_t nImages = Images();
    const int32_t nID = Start(pChain, pSrc, pDst);
    int32_t nDone = 0, nTotal = 0;
    ASSERT_EQ(pChain->StepProcess(nID, &nDone, &nTotal), nullptr);
    // Throws from steps alone, so that the filter can still be ended normally.
    a.onCall = [](eCall e) {
        if (e == eCall::Step)
            throw std::runtime_error("host filter");
    };
    EXPECT_THROW(IgnoreError(pChain->StepProcess(nID, &nDone, &nTotal)), std::runtime_error);
    // Unlike a returned error, an exception leaves the filter's process open until EndProcess is
    // called.
    EXPECT_EQ(a.OpenProcessCount(), 1);
    EXPECT_EQ(pChain->EndProcess(nID), nullptr);
    EXPECT_EQ(a.OpenProcessCount(), 0);
    EXPECT_EQ(Images(), nImages);

    ITavroDataSource* pSource = pSrc;
    EXPECT_THROW(IgnoreError(pChain->Process(&pSource, 1, pDst)), std::runtime_error);
    EXPECT_EQ(pChain->OpenRunCount(), 0);
    EXPECT_EQ(a.OpenProcessCount(), 0);
    EXPECT_EQ(Images(), nImages);
}

// Missing arguments stop a debug build with the precondition's text; a
// release build refuses them and writes nothing.
TEST_F(RunTest, MissingArgumentsAreRefused) {
    CTavroFilterChain* pChain = NewChain();
    CTavroImage* pSrc = RandomImage(4, 4);
    ITavroDataSource* pSource = pSrc;
    ITavroDataSource* pNone = nullptr;
    // A run with a valid id, so that GetProcessParams is refused for its missing argument and not
    // for an unknown id.
    const int32_t nID = Start(pChain, pSrc, m_Store.NewImage(1, 1));
    ITavroDataSource** apSource = nullptr;
    int32_t nSources = 0;
    ITavroImage* pImage = nullptr;
#ifndef NDEBUG
    // The statement dies in a child process, so the chain and its open run here are untouched. The
    // text is a regular expression matched against the error output, hence the escaped asterisk
    // for *apSource.
    EXPECT_DEATH(IgnoreError(pChain->StartProcess(nullptr, &pSource, 1, pSrc)), "pnID");
    int32_t nOther = 0;
    EXPECT_DEATH(IgnoreError(pChain->StartProcess(&nOther, &pSource, 2, pSrc)), "nSources == 1");
    EXPECT_DEATH(IgnoreError(pChain->StartProcess(&nOther, &pNone, 1, pSrc)), "\\*apSource != 0");
    EXPECT_DEATH(IgnoreError(pChain->StartProcess(&nOther, &pSource, 1, nullptr)), "pImage");
    EXPECT_DEATH(IgnoreError(pChain->GetProcessParams(nID, nullptr, &nSources, &pImage)), "papSource != 0");
    EXPECT_DEATH(IgnoreError(pChain->GetProcessParams(nID, &apSource, nullptr, &pImage)), "pnSources != 0");
    EXPECT_DEATH(IgnoreError(pChain->GetProcessParams(nID, &apSource, &nSources, nullptr)), "ppImage != 0");
#else
    int32_t nOther = 0;
    EXPECT_EQ(TakeCauses(pChain->StartProcess(nullptr, &pSource, 1, pSrc)), Strings({"1014"}));
    EXPECT_EQ(TakeCauses(pChain->StartProcess(&nOther, &pNone, 1, pSrc)), Strings({"1014"}));
    EXPECT_EQ(TakeCauses(pChain->StartProcess(&nOther, &pSource, 0, pSrc)), Strings({"1014"}));
    EXPECT_EQ(TakeCauses(pChain->StartProcess(&nOther, &pSource, 1, nullptr)), Strings({"1014"}));
    // A refused start leaves the caller's id at 0, a value that Start never accepts as a run's id.
    EXPECT_EQ(nOther, 0);
    EXPECT_EQ(TakeCauses(pChain->GetProcessParams(nID, nullptr, &nSources, &pImage)), Strings({"1014"}));
    EXPECT_EQ(TakeCauses(pChain->GetProcessParams(nID, &apSource, &nSources, nullptr)), Strings({"1014"}));
    EXPECT_EQ(nSources, 0);
    // The run opened at the top is the only one: the refused starts left none behind.
    EXPECT_EQ(pChain->OpenRunCount(), 1);
#endif
    (void)apSource;
    EXPECT_EQ(pChain->EndProcess(nID), nullptr);
}

// The dispose callback is a plain function and cannot capture the test's local list, so it finds
// the list here. It must point to a list before a filter inserted with NoteDisposed is disposed
// of.
std::vector<std::string>* g_pDisposed = nullptr;
void NoteDisposed(ITavroFilter* pFilter) { g_pDisposed->push_back(pFilter->GetFilterName()); }

// Runs still open when the chain goes are ended as EndProcess ends them,
// before the dispose callbacks run, so a host that forgets a run leaks
// nothing; a filter whose ending throws does not keep the others open.
TEST_F(RunTest, ReleasingAChainEndsItsOpenRunsBeforeTheCallbacks) {
    std::vector<std::string> disposed;
    g_pDisposed = &disposed;
    CTavroFilterChain* pChain = NewChain();
    CStepFilter a(1, 2), b(2, 2);
    ASSERT_EQ(pChain->InsertFilter(&a, NoteDisposed, -1), nullptr);
    ASSERT_EQ(pChain->InsertFilter(&b, -1), nullptr);
    CTavroImage* pSrc = RandomImage(6, 6);
    CTavroImage* pDst = m_Store.NewImage(1, 1);
    const int32_t nImages = Images();
    int32_t nDone = 0, nTotal = 0;
    // This run stops with a in the middle, after two of six rows, and holds a temporary image
    // because two filters take part.
    const int32_t nTwo = Start(pChain, pSrc, pDst);
    ASSERT_EQ(pChain->StepProcess(nTwo, &nDone, &nTotal), nullptr);
    // With both filters off, the next start gets the copy filter, while the run already open keeps
    // a and b. The chain is then released with one run of each kind.
    ASSERT_EQ(a.SetEnabled(false, false), nullptr);
    ASSERT_EQ(b.SetEnabled(false, false), nullptr);
    const int32_t nCopy = Start(pChain, pSrc, pDst);
    ASSERT_EQ(pChain->StepProcess(nCopy, &nDone, &nTotal), nullptr);
    EXPECT_EQ(a.OpenProcessCount(), 1);
    a.onCall = [&](eCall e) {
        if (e == eCall::End) {
            EXPECT_TRUE(disposed.empty()) << "ended before the callbacks";
            throw std::runtime_error("host filter");
        }
    };
    // The exception still reaches the caller, but after the clean-up: the checks below find the
    // process ended, the callback made and the temporary image released.
    EXPECT_THROW(ReleaseChain(pChain), std::runtime_error);
    EXPECT_EQ(a.OpenProcessCount(), 0);
    // One entry, since b was inserted without a callback.
    EXPECT_EQ(disposed, Strings({"Step"}));
    EXPECT_EQ(Images(), nImages);
    // The list is local to this test, so the pointer must not outlive it.
    g_pDisposed = nullptr;
}

} // namespace
