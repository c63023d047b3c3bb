// Processing runs while memory runs out: every allocation of starting a run
// (the run record, the copy filter, the temporary image, the copy's state
// and grid, the table entries) is made to fail in turn, and each failure must
// read as 1005 with nothing registered, nothing written through the id and
// nothing left allocated; the run that finally starts copies correctly.
#include <tavro.h>

#include <gtest/gtest.h>

#include <vector>

#include "filters/tavrocopyfilter.h"
#include "filters/tavrofilterchain.h"
#include "support/refusingnew.h"
#include "support/stepfilter.h"
#include "support/storeaccess.h"
#include "support/storefixture.h"

using namespace TavroTest;

namespace {

// Assumes a buffer of one byte per pixel with rows packed at nWidth. A failed read is reported
// here, and the buffer is still returned.
std::vector<uint8_t> ReadAll(const ITavroDataSource& src, int32_t nWidth, int32_t nHeight) {
    std::vector<uint8_t> v(static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight));
    EXPECT_EQ(src.GetData(v.data(), nWidth, TavroRect(0, 0, nWidth, nHeight)), nullptr);
    return v;
}

// The factor 7 is odd, so the byte pattern repeats only after 256 pixels, while a row has 100.
// Pixel 0 is 3 and the pixel below it is 703 mod 256 = 191, so a copy displaced by a row or a
// column does not compare equal.
CTavroImage* PatternImage(CTestStore& store) {
    CTavroImage* pImage = store.NewImage(100, 70);
    std::vector<uint8_t> pixels(100 * 70);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 7 + 3);
    EXPECT_EQ(pImage->SetData(pixels.data(), 100, TavroRect(0, 0, 100, 70)), nullptr);
    return pImage;
}

TEST(ChainRunAlloc, EveryAllocationOfStartingARunFailsCleanly) {
    for (int32_t nFilters : {0, 2}) {
        SCOPED_TRACE(::testing::Message() << nFilters << " filters");
        CTestStore store(8, 4096);
        CTavroImage* pSrc = PatternImage(store);
        // Starts at 1 x 1 but is read back as 100 x 70, so the run itself has to give it the
        // source's size.
        CTavroImage* pDst = store.NewImage(1, 1);
        ITavroFilterChain* pChain = nullptr;
        ASSERT_EQ(store.Mgr().CreateFilterChain(&pChain), nullptr);
        CStepFilter a(0x0F), b(0xF0);
        if (nFilters == 2) {
            ASSERT_EQ(pChain->InsertFilter(&a, -1), nullptr);
            ASSERT_EQ(pChain->InsertFilter(&b, -1), nullptr);
        }
        // Counted once source and destination exist, so a higher count after a failed run means
        // that its temporary image stayed behind.
        const int32_t nImages = CTavroStoreTestAccess::ImageCount(store.Mgr());
        long nRefusals = 0;
        // Has no upper bound: it ends at the first pass in which no allocation was refused.
        for (long nPassing = 0;; ++nPassing) {
            SCOPED_TRACE(nPassing);
            ITavroDataSource* pSource = pSrc;
            int32_t nID = 0;
            // Differs from nDone so that the stepping loop is entered even when no step has been
            // made yet.
            int32_t nDone = 0, nTotal = 1;
            ITavroError* pError = nullptr;
            bool fRefused = false;
            {
                CRefuseAllocations refuse(nPassing, 1);
                pError = pChain->StartProcess(&nID, &pSource, 1, pDst);
                // The copy filter is started, and allocates, at the first
                // step (host filters are left out: theirs may throw).
                if (!pError && nFilters == 0)
                    pError = pChain->StepProcess(nID, &nDone, &nTotal);
                fRefused = CRefuseAllocations::Refused();
            }
            // Steps here run after the refusing scope has closed.
            while (!pError && nDone != nTotal)
                pError = pChain->StepProcess(nID, &nDone, &nTotal);
            // The refusal decides, not the error: a refused allocation that yields no error must
            // fail the check below.
            if (!fRefused) {
                ASSERT_EQ(pError, nullptr);
                ASSERT_EQ(pChain->EndProcess(nID), nullptr);
                break;
            }
            ASSERT_NE(pError, nullptr);
            EXPECT_EQ(pError->GetRootCode(), kTavResult_OutOfMemory);
            pError->Release();
            // An id is present when the start succeeded and the first step failed; that run is
            // still open and has to be ended before the counts are compared.
            if (nID != 0) {
                EXPECT_EQ(pChain->EndProcess(nID), nullptr);
            }
            EXPECT_EQ(static_cast<CTavroFilterChain*>(pChain)->OpenRunCount(), 0);
            EXPECT_EQ(CTavroStoreTestAccess::ImageCount(store.Mgr()), nImages);
            ++nRefusals;
        }
        // Without this, a loop in which nothing was ever refused would pass at once.
        EXPECT_GE(nRefusals, 2);
        // The keys combine by exclusive or: 0x0F ^ 0xF0 = 0xFF, so the first pixel goes from 0x03
        // through 0x0C to 0xFC. With no filters the key 0 leaves the pixels as they are.
        const uint8_t nKey = nFilters == 2 ? 0xFF : 0;
        std::vector<uint8_t> want = ReadAll(*pSrc, 100, 70);
        for (uint8_t& v : want)
            v ^= nKey;
        EXPECT_EQ(ReadAll(*pDst, 100, 70), want);
        pChain->Release();
    }
}

TEST(ChainRunAlloc, ACopyRunThatCannotAllocateHandsOutNoId) {
    CTestStore store(8, 4096);
    CTavroImage* pSrc = PatternImage(store);
    CTavroImage* pDst = store.NewImage(1, 1);
    CFltCopy copy(&store.Mgr(), pSrc);
    for (long nPassing = 0;; ++nPassing) {
        SCOPED_TRACE(nPassing);
        ITavroDataSource* pSource = pSrc;
        // Starts nonzero so that the check for 0 below shows that the failed start cleared it.
        int32_t nID = 5;
        ITavroError* pError = nullptr;
        bool fRefused = false;
        {
            CRefuseAllocations refuse(nPassing, 1);
            pError = copy.StartProcess(&nID, &pSource, 1, pDst);
            fRefused = CRefuseAllocations::Refused();
        }
        if (!fRefused) {
            ASSERT_EQ(pError, nullptr);
            // The run is ended without a single step; only starting it is under test here.
            ASSERT_EQ(copy.EndProcess(nID), nullptr);
            break;
        }
        ASSERT_NE(pError, nullptr);
        EXPECT_EQ(pError->GetRootCode(), kTavResult_OutOfMemory);
        pError->Release();
        EXPECT_EQ(nID, 0);
        EXPECT_EQ(copy.OpenRunCount(), 0);
    }
}

} // namespace
