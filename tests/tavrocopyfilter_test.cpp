// The copy filter: a transparent source, a run that gives the destination
// the source's geometry and copies it tile by tile (across tiles of other
// sides, packed pixels at any bit position), its progress and ids, and what
// it does when the source or the destination misbehaves.
#include <tavro.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "filters/tavrocopyfilter.h"
#include "support/fakesource.h"
#include "support/probes.h"
#include "support/storefixture.h"
#include "support/ignoreerror.h"

using namespace TavroTest;

namespace {

using Strings = std::vector<std::string>;

constexpr int32_t kByteCount6 = kTavColorType_ByteCountFlag | 6;

// Every byte of every tile of the fake source random.
void FillRandom(FakeSource* pSource, int32_t nWidth, int32_t nHeight, int32_t nSide, uint32_t nSeed) {
    std::mt19937 rng(nSeed);
    for (int32_t y = 0; y < (nHeight + nSide - 1) / nSide; ++y)
        for (int32_t x = 0; x < (nWidth + nSide - 1) / nSide; ++x) {
            uint8_t* p = pSource->TileData(x, y);
            for (int32_t i = 0; i < nSide * pSource->RowBytes(); ++i)
                p[i] = static_cast<uint8_t>(rng());
        }
}

// The whole of a source in host layout.
std::vector<uint8_t> ReadAll(const ITavroDataSource& src) {
    int32_t nWidth = 0, nHeight = 0, nRowBytes = 0;
    EXPECT_EQ(TakeCauses(src.GetSize(&nWidth, &nHeight)), Strings());
    std::vector<uint8_t> v(static_cast<size_t>(src.GetDataSize(nWidth, nHeight, &nRowBytes)) + 1, 0xEE);
    EXPECT_EQ(TakeCauses(src.GetData(v.data(), nRowBytes, TavroRect(0, 0, nWidth, nHeight))), Strings());
    return v;
}

// A fake source whose tile locks throw once armed.
class CThrowingSource : public FakeSource {
public:
    using FakeSource::FakeSource;
    bool fThrow = false;
    ITavroError* LockTileData(void** ppData, TavroRect* prTile, TavroRect* prUsed, int32_t* pnRowBytes,
                              const ITavroTileGrid& grid, int32_t nGridX, int32_t nGridY,
                              void** ppTileInfo) const override {
        if (fThrow)
            throw std::runtime_error("host source");
        return FakeSource::LockTileData(ppData, prTile, prUsed, pnRowBytes, grid, nGridX, nGridY, ppTileInfo);
    }
};

class CopyFilterTest : public CRegistryTest {
protected:
    CopyFilterTest() : m_Store(8, 4096) {}

    CTavroImage* NewImage(CTestStore& store, int32_t nColorSpace, int32_t nWidth, int32_t nHeight) {
        CTavroImage* pImage = store.NewImage(nWidth, nHeight);
        EXPECT_EQ(TakeCauses(pImage->SetColorSpace(nColorSpace)), Strings());
        return pImage;
    }
    // A run of copy over pSource into pImage stepped to its end; the
    // progress of every step.
    std::vector<std::pair<int32_t, int32_t>> RunToEnd(CFltCopy& copy, ITavroDataSource* pSource, ITavroImage* pImage) {
        std::vector<std::pair<int32_t, int32_t>> aryProgress;
        int32_t nID = 0;
        EXPECT_EQ(TakeCauses(copy.StartProcess(&nID, &pSource, 1, pImage)), Strings());
        EXPECT_NE(nID, 0);
        int32_t nDone = 0, nTotal = 1;
        while (nDone != nTotal && aryProgress.size() < 100000) {
            EXPECT_EQ(TakeCauses(copy.StepProcess(nID, &nDone, &nTotal)), Strings());
            aryProgress.emplace_back(nDone, nTotal);
        }
        EXPECT_EQ(TakeCauses(copy.EndProcess(nID)), Strings());
        return aryProgress;
    }

    CTestStore m_Store;
};

TEST_F(CopyFilterTest, IdentityIsFixedAndEnablingChangesNothing) {
    FakeSource source(4, 4, kTavColorType_8x1_0001, 4);
    CFltCopy copy(&m_Store.Mgr(), &source);
    CProbeDestination dst(m_Log, "D");
    Link(&copy, &dst);
    EXPECT_EQ(copy.GetFilterType(), 1131376761);
    EXPECT_STREQ(copy.GetFilterName(), "Copy");
    EXPECT_EQ(copy.GetInstanceID(), 1);
    EXPECT_EQ(copy.GetManager(), &m_Store.Mgr());
    EXPECT_EQ(copy.SetEnabled(false, true), nullptr);
    EXPECT_TRUE(copy.IsEnabled());
    EXPECT_EQ(Log(), Strings());
}

TEST_F(CopyFilterTest, ForwardsRequestsToItsSourceAndNotificationsThroughTheRegistry) {
    FakeSource source(9, 7, kTavColorType_8x3_0201, 4);
    source.m_fFlip = true;
    CFltCopy copy(&m_Store.Mgr(), &source);
    int32_t nWidth = 0, nHeight = 0, nColorSpace = 0;
    bool fFlip = false;
    EXPECT_EQ(copy.GetWidth(&nWidth), nullptr);
    EXPECT_EQ(copy.GetHeight(&nHeight), nullptr);
    EXPECT_EQ(copy.GetColorSpace(&nColorSpace), nullptr);
    EXPECT_EQ(copy.GetFlip(&fFlip), nullptr);
    EXPECT_EQ(nWidth, 9);
    EXPECT_EQ(nHeight, 7);
    EXPECT_EQ(nColorSpace, kTavColorType_8x3_0201);
    EXPECT_TRUE(fFlip);
    FillRandom(&source, 9, 7, 4, 1);
    EXPECT_EQ(ReadAll(copy), ReadAll(source));
    source.FailOn(FakeSource::Op::Width);
    ITavroError* pError = copy.GetWidth(&nWidth);
    ASSERT_NE(pError, nullptr);
    EXPECT_EQ(pError->GetRootCode(), FakeSource::kFailureCode);
    EXPECT_NE(pError->GetNext(), nullptr) << "one record of the copy filter's own";
    pError->Release();

    CProbeDestination dst(m_Log, "D");
    m_Log.Name(static_cast<ITavroDataSource*>(&copy), "Copy");
    Link(&copy, &dst);
    TavroRect r(1, 2, 3, 4);
    void* pSeen = nullptr;
    dst.onReceive = [&](const ITavroDataSource*, int32_t, void* pData) -> ITavroError* {
        pSeen = pData;
        return nullptr;
    };
    EXPECT_EQ(copy.ReceiveNotification(&source, kTavNotify_DataChanged, &r), nullptr);
    EXPECT_EQ(Log(), Strings({"D.Receive(Copy,0)"}));
    EXPECT_EQ(pSeen, &r);
}

// The destination takes the source's geometry, its destinations hear each
// change, and the tiles follow one a step.
TEST_F(CopyFilterTest, ATwoByTwoRunCarriesTheGeometryAndReportsOneTileAStep) {
    CTavroImage* pSrc = NewImage(m_Store, kTavColorType_8x3_0201, 1, 1);
    int32_t nSide = 0;
    ASSERT_EQ(pSrc->GetTileSize(&nSide), nullptr);
    ASSERT_EQ(pSrc->SetSize(2 * nSide, 2 * nSide - 3), nullptr);
    ASSERT_EQ(pSrc->SetResolution(300.0), nullptr);
    ASSERT_EQ(pSrc->SetTransform(true, 90.0, false), nullptr);
    TavroPalette palette;
    std::memset(static_cast<void*>(&palette), 0, sizeof palette);
    palette.nCount = 2;
    palette.nColorSpace = kTavColorType_8x3_0201;
    palette.aEntries[1].aData[0] = 0x42;
    ASSERT_EQ(pSrc->SetPalette(palette), nullptr);
    std::vector<uint8_t> pixels(static_cast<size_t>(2 * nSide * (2 * nSide - 3) * 3));
    std::mt19937 rng(3);
    for (uint8_t& b : pixels)
        b = static_cast<uint8_t>(rng());
    ASSERT_EQ(pSrc->SetData(pixels.data(), 2 * nSide * 3, TavroRect(0, 0, 2 * nSide, 2 * nSide - 3)), nullptr);

    CTavroImage* pDst = NewImage(m_Store, kTavColorType_8x1_0001, 5, 5);
    CProbeDestination watcher(m_Log, "W");
    m_Log.Name(static_cast<ITavroDataSource*>(pDst), "Dst");
    Link(pDst, &watcher);
    CFltCopy copy(&m_Store.Mgr(), pSrc);
    const auto progress = RunToEnd(copy, pSrc, pDst);
    EXPECT_EQ(progress, (std::vector<std::pair<int32_t, int32_t>>{{1, 4}, {2, 4}, {3, 4}, {0, 0}}));
    EXPECT_EQ(Log(), Strings({"W.Receive(Dst,1)", "W.Receive(Dst,2)", "W.Receive(Dst,3)", "W.Receive(Dst,4)",
                              "W.Receive(Dst,5)"}))
        << "the copied pixels are not announced";
    EXPECT_EQ(ReadAll(*pDst), ReadAll(*pSrc));
    double lfResolution = 0, lfRotation = 0;
    bool fFlip = false;
    TavroPalette got;
    EXPECT_EQ(pDst->GetResolution(&lfResolution), nullptr);
    EXPECT_EQ(pDst->GetTransform(&fFlip, &lfRotation), nullptr);
    EXPECT_EQ(pDst->GetPalette(&got), nullptr);
    EXPECT_EQ(lfResolution, 300.0);
    EXPECT_TRUE(fFlip);
    EXPECT_EQ(lfRotation, 90.0);
    EXPECT_TRUE(got == palette);
}

TEST_F(CopyFilterTest, AStepAfterTheEndCopiesNothingAndReportsZeroOfZero) {
    FakeSource source(6, 6, kTavColorType_8x1_0001, 4);
    CTavroImage* pDst = NewImage(m_Store, kTavColorType_8x1_0001, 1, 1);
    CFltCopy copy(&m_Store.Mgr(), &source);
    ITavroDataSource* pSource = &source;
    int32_t nID = 0, nDone = 5, nTotal = 5;
    ASSERT_EQ(copy.StartProcess(&nID, &pSource, 1, pDst), nullptr);
    ASSERT_EQ(copy.StepProcess(nID, &nDone, &nTotal), nullptr);
    EXPECT_EQ(nDone, 0);
    EXPECT_EQ(nTotal, 0);
    const size_t nCalls = source.Calls().size();
    ASSERT_EQ(copy.StepProcess(nID, &nDone, &nTotal), nullptr);
    EXPECT_EQ(nDone, 0);
    EXPECT_EQ(nTotal, 0);
    EXPECT_EQ(source.Calls().size(), nCalls);
    EXPECT_EQ(copy.EndProcess(nID), nullptr);
}

TEST_F(CopyFilterTest, ASourceWithoutWidthGivesTheImageThatSizeAndFinishesAtOnce) {
    FakeSource source(0, 12, kTavColorType_8x1_0001, 4);
    CTavroImage* pDst = NewImage(m_Store, kTavColorType_8x1_0001, 3, 3);
    CFltCopy copy(&m_Store.Mgr(), &source);
    EXPECT_EQ(RunToEnd(copy, &source, pDst), (std::vector<std::pair<int32_t, int32_t>>{{0, 0}}));
    int32_t nWidth = -1, nHeight = -1;
    EXPECT_EQ(pDst->GetSize(&nWidth, &nHeight), nullptr);
    EXPECT_EQ(nWidth, 0);
    EXPECT_EQ(nHeight, 12);
}

// No colour type, no pixels: nothing is written, not even the size, and the
// destination's consumers hear nothing.
TEST_F(CopyFilterTest, ASourceWithoutPixelsIsRefusedBeforeAnythingIsWritten) {
    FakeSource source(10, 10, kTavColorType_None, 4);
    CTavroImage* pDst = NewImage(m_Store, kTavColorType_8x1_0001, 3, 2);
    const uint8_t aPixels[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(pDst->SetData(aPixels, 3, TavroRect(0, 0, 3, 2)), nullptr);
    CProbeDestination watcher(m_Log, "W");
    Link(pDst, &watcher);
    CFltCopy copy(&m_Store.Mgr(), &source);
    ITavroDataSource* pSource = &source;
    int32_t nID = 7;
    EXPECT_EQ(TakeCauses(copy.StartProcess(&nID, &pSource, 1, pDst)), Strings({"1014"}));
    EXPECT_EQ(nID, 0);
    EXPECT_EQ(copy.OpenRunCount(), 0);
    EXPECT_EQ(Log(), Strings());
    int32_t nWidth = 0, nHeight = 0, nColorSpace = 0;
    EXPECT_EQ(pDst->GetSize(&nWidth, &nHeight), nullptr);
    EXPECT_EQ(pDst->GetColorSpace(&nColorSpace), nullptr);
    EXPECT_EQ(nWidth, 3);
    EXPECT_EQ(nHeight, 2);
    EXPECT_EQ(nColorSpace, kTavColorType_8x1_0001);
    EXPECT_EQ(ReadAll(*pDst), std::vector<uint8_t>({1, 2, 3, 4, 5, 6, 0xEE}));
}

// Source tiles of other sides than the destination's: each destination tile
// is put together from every source tile that overlaps it, and each pixel is
// copied once (the used rectangles add up to the image). Packed pixels then
// start and end inside bytes on both sides.
TEST_F(CopyFilterTest, TilesOfOtherSidesFillEveryPixelOnceForEveryColourType) {
    const int32_t aColorSpaces[] = {kTavColorType_1x1_0001, kTavColorType_2x1_0100, kTavColorType_4x1_0100,
                                    kTavColorType_8x1_0001, kTavColorType_8x3_0201, kTavColorType_16x3_0201,
                                    kByteCount6};
    const int32_t nWidth = 61, nHeight = 45;
    for (int32_t nColorSpace : aColorSpaces)
        for (int32_t nSide : {3, 7, 16, 64}) {
            SCOPED_TRACE(::testing::Message() << "colour type " << std::hex << nColorSpace << std::dec << ", side "
                                              << nSide);
            FakeSource source(nWidth, nHeight, nColorSpace, nSide);
            FillRandom(&source, nWidth, nHeight, nSide, static_cast<uint32_t>(nSide));
            int64_t nUsedArea = 0;
            source.AdjustUsedRect([&](TavroRect& r) { nUsedArea += int64_t{r.right - r.left} * (r.bottom - r.top); });
            CTavroImage* pDst = NewImage(m_Store, kTavColorType_8x1_0001, 1, 1);
            CFltCopy copy(&m_Store.Mgr(), &source);
            RunToEnd(copy, &source, pDst);
            EXPECT_EQ(nUsedArea, int64_t{nWidth} * nHeight);
            EXPECT_EQ(ReadAll(*pDst), ReadAll(source));
            EXPECT_EQ(source.OutstandingLocks(), 0);
            EXPECT_EQ(source.GridsReleased(), source.GridsHandedOut());
        }
}

// Image to image between managers of different tile sizes.
TEST_F(CopyFilterTest, ImagesOfManagersWithOtherTileSizesCopyExactly) {
    CTestStore other(8, 1500);
    for (int32_t nColorSpace : {kTavColorType_1x1_0001, kTavColorType_4x1_0100, kTavColorType_8x3_0201}) {
        SCOPED_TRACE(::testing::Message() << "colour type " << std::hex << nColorSpace);
        const int32_t nBits = ITavroDataSource::GetBitsPerPixel(nColorSpace);
        const int32_t nWidth = 233, nHeight = 101;
        const int32_t nBytes = (nBits + 7) / 8;
        CTavroImage* pSrc = NewImage(m_Store, nColorSpace, nWidth, nHeight);
        std::vector<uint8_t> pixels(static_cast<size_t>(nWidth * nHeight * nBytes));
        std::mt19937 rng(static_cast<uint32_t>(nBits));
        for (uint8_t& b : pixels)
            b = static_cast<uint8_t>(rng() & (nBits < 8 ? (1u << nBits) - 1 : 0xFFu));
        ASSERT_EQ(pSrc->SetData(pixels.data(), nWidth * nBytes, TavroRect(0, 0, nWidth, nHeight)), nullptr);
        for (bool fForward : {true, false}) {
            CTavroImage* pDst = NewImage(other, kTavColorType_8x1_0001, 1, 1);
            if (fForward) {
                CFltCopy copy(&other.Mgr(), pSrc);
                RunToEnd(copy, pSrc, pDst);
                EXPECT_EQ(ReadAll(*pDst), ReadAll(*pSrc));
            } else {
                CTavroImage* pBack = NewImage(m_Store, kTavColorType_8x1_0001, 1, 1);
                CFltCopy there(&other.Mgr(), pSrc);
                RunToEnd(there, pSrc, pDst);
                CFltCopy back(&m_Store.Mgr(), pDst);
                RunToEnd(back, pDst, pBack);
                std::vector<uint8_t> want = pixels;
                want.push_back(0xEE);
                EXPECT_EQ(ReadAll(*pBack), want);
            }
        }
    }
}

// The destination tile had a page-file copy when it was copied over; the
// copy filter marks it modified while it is locked, so the next page-out
// writes the copied pixels instead of dropping them.
TEST_F(CopyFilterTest, ACopiedTileKeepsItsPixelsThroughPageOuts) {
    CTestStore small(1, 1024);
    ASSERT_EQ(small.Mgr().SetAdjustment(small.Mgr().MaxAdjustment() - 2), nullptr);
    CTavroImage* pDst = NewImage(small, kTavColorType_8x1_0001, 64, 16); // two tiles of 32
    const std::vector<uint8_t> old(64 * 16, 0x11);
    ASSERT_EQ(pDst->SetData(old.data(), 64, TavroRect(0, 0, 64, 16)), nullptr);
    CTavroImage* pOther = NewImage(small, kTavColorType_8x1_0001, 32 * 4, 32);
    const auto pageOutAll = [&] {
        for (int32_t x = 0; x < 4; ++x) {
            CTavroTile* pTile = small.Tile(pOther, x, 0);
            small.Lock(pTile);
            small.Unlock(pTile);
        }
    };
    pageOutAll();
    ASSERT_FALSE(small.Tile(pDst, 0, 0)->InMemory());
    ASSERT_TRUE(small.Tile(pDst, 0, 0)->IsOnDisk());

    FakeSource source(64, 16, kTavColorType_8x1_0001, 16);
    FillRandom(&source, 64, 16, 16, 9);
    CFltCopy copy(&small.Mgr(), &source);
    RunToEnd(copy, &source, pDst);
    pageOutAll();
    ASSERT_FALSE(small.Tile(pDst, 1, 0)->InMemory());
    EXPECT_EQ(ReadAll(*pDst), ReadAll(source));
}

// The information area at the end of a 0x08060206 block is no pixel: the
// copy leaves the destination's as it was, also where whole tiles go in one
// block.
TEST_F(CopyFilterTest, TheTileInformationAreaIsLeftAlone) {
    CTavroImage* pSrc = NewImage(m_Store, kTavColorType_8x3_0206, 1, 1);
    int32_t nSide = 0;
    ASSERT_EQ(pSrc->GetTileSize(&nSide), nullptr);
    ASSERT_EQ(pSrc->SetSize(nSide, nSide), nullptr);
    const std::vector<uint8_t> pixels(static_cast<size_t>(nSide * nSide * 3), 0x77);
    ASSERT_EQ(pSrc->SetData(pixels.data(), nSide * 3, TavroRect(0, 0, nSide, nSide)), nullptr);
    CTavroImage* pDst = NewImage(m_Store, kTavColorType_8x3_0206, nSide, nSide);
    CTavroTile* pTile = m_Store.Tile(pDst, 0, 0);
    void* pMem = nullptr;
    void* pInfo = nullptr;
    ASSERT_EQ(pTile->Lock(&pMem, &pInfo), nullptr);
    ASSERT_NE(pInfo, nullptr);
    std::memset(pInfo, 0xA5, 40);
    ASSERT_EQ(pTile->Unlock(), nullptr);

    CFltCopy copy(&m_Store.Mgr(), pSrc);
    RunToEnd(copy, pSrc, pDst);
    ASSERT_EQ(pTile->Lock(&pMem, &pInfo), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(pInfo), static_cast<uint8_t*>(pInfo) + 40),
              std::vector<uint8_t>(40, 0xA5));
    ASSERT_EQ(pTile->Unlock(), nullptr);
    std::vector<uint8_t> want = pixels;
    want.push_back(0xEE);
    EXPECT_EQ(ReadAll(*pDst), want);
}

TEST_F(CopyFilterTest, ATileOfAnotherColourTypeIsRefusedUntouched) {
    CTavroImage* pSrc = NewImage(m_Store, kTavColorType_8x1_0001, 8, 8);
    CTavroImage* pDst = NewImage(m_Store, kTavColorType_8x3_0201, 8, 8);
    CFltCopy copy(&m_Store.Mgr(), pSrc);
    CTavroTile* pTile = m_Store.Tile(pDst, 0, 0);
    pTile->SetModified(false);
    ITavroDataSource* pSource = pSrc;
    EXPECT_EQ(TakeCauses(copy.ProcessTile(pTile, &pSource, 1)), Strings({"1014"}));
    EXPECT_FALSE(pTile->IsModified());
    EXPECT_FALSE(pTile->IsLocked());
}

TEST_F(CopyFilterTest, UnknownAndEndedIdsAreRefused) {
    FakeSource source(8, 8, kTavColorType_8x1_0001, 4);
    CTavroImage* pDst = NewImage(m_Store, kTavColorType_8x1_0001, 1, 1);
    CTavroImage* pOtherDst = NewImage(m_Store, kTavColorType_8x1_0001, 1, 1);
    CFltCopy copy(&m_Store.Mgr(), &source);
    ITavroDataSource* pSource = &source;
    int32_t nFirst = 0, nSecond = 0, nDone = 0, nTotal = 0;
    ASSERT_EQ(copy.StartProcess(&nFirst, &pSource, 1, pDst), nullptr);
    ASSERT_EQ(copy.StartProcess(&nSecond, &pSource, 1, pOtherDst), nullptr);
    EXPECT_NE(nFirst, nSecond);
    ITavroDataSource** apSource = nullptr;
    int32_t nSources = 0;
    ITavroImage* pImage = nullptr;
    ASSERT_EQ(copy.GetProcessParams(nSecond, &apSource, &nSources, &pImage), nullptr);
    EXPECT_EQ(apSource[0], &source);
    EXPECT_EQ(nSources, 1);
    EXPECT_EQ(pImage, pOtherDst);
    for (int32_t nID : {0, -1, nSecond + 1000})
        EXPECT_EQ(TakeCauses(copy.StepProcess(nID, &nDone, &nTotal)), Strings({"1001"}));
    EXPECT_EQ(copy.EndProcess(nFirst), nullptr);
    EXPECT_EQ(TakeCauses(copy.EndProcess(nFirst)), Strings({"1001"}));
    EXPECT_EQ(TakeCauses(copy.StepProcess(nFirst, &nDone, &nTotal)), Strings({"1001"}));
    EXPECT_EQ(TakeCauses(copy.GetProcessParams(nFirst, &apSource, &nSources, &pImage)), Strings({"1001"}));
    EXPECT_EQ(copy.OpenRunCount(), 1);
    EXPECT_EQ(copy.EndProcess(nSecond), nullptr);
}

// A failed step stays at its tile: the next one copies it again, and the
// destination tile is never left locked.
TEST_F(CopyFilterTest, AFailedSourceLockRepeatsTheTileAndUnlocksTheDestination) {
    FakeSource source(8, 8, kTavColorType_8x1_0001, 8);
    FillRandom(&source, 8, 8, 8, 5);
    CTavroImage* pDst = NewImage(m_Store, kTavColorType_8x1_0001, 1, 1);
    CFltCopy copy(&m_Store.Mgr(), &source);
    ITavroDataSource* pSource = &source;
    int32_t nID = 0, nDone = -1, nTotal = -1;
    ASSERT_EQ(copy.StartProcess(&nID, &pSource, 1, pDst), nullptr);
    source.FailOn(FakeSource::Op::LockTileData);
    EXPECT_EQ(TakeCauses(copy.StepProcess(nID, &nDone, &nTotal)), Strings({"1005"}));
    EXPECT_EQ(nDone, 0);
    EXPECT_EQ(nTotal, 1);
    EXPECT_FALSE(m_Store.Tile(pDst, 0, 0)->IsLocked());
    EXPECT_EQ(source.GridsReleased(), source.GridsHandedOut());
    EXPECT_EQ(copy.EndProcess(nID), nullptr);

    FakeSource good(8, 8, kTavColorType_8x1_0001, 8);
    FillRandom(&good, 8, 8, 8, 5);
    good.AdjustUsedRect([](TavroRect& r) { r.right += 1; }); // past its tile
    CFltCopy second(&m_Store.Mgr(), &good);
    pSource = &good;
    ASSERT_EQ(second.StartProcess(&nID, &pSource, 1, pDst), nullptr);
    EXPECT_EQ(TakeCauses(second.StepProcess(nID, &nDone, &nTotal)), Strings({"1014"}));
    EXPECT_EQ(good.OutstandingLocks(), 0);
    good.AdjustUsedRect({});
    EXPECT_EQ(second.StepProcess(nID, &nDone, &nTotal), nullptr);
    EXPECT_EQ(nDone, nTotal);
    EXPECT_EQ(second.EndProcess(nID), nullptr);
    EXPECT_EQ(ReadAll(*pDst), ReadAll(good));
}

// A host source that throws: the exception reaches the caller with the
// destination tile unlocked and the grid given back; the one-call form
// ends its run.
TEST_F(CopyFilterTest, ASourceThatThrowsLeavesNothingLockedOrOpen) {
    CThrowingSource source(8, 8, kTavColorType_8x1_0001, 4);
    CTavroImage* pDst = NewImage(m_Store, kTavColorType_8x1_0001, 1, 1);
    CFltCopy copy(&m_Store.Mgr(), &source);
    ITavroDataSource* pSource = &source;
    int32_t nID = 0, nDone = 0, nTotal = 0;
    ASSERT_EQ(copy.StartProcess(&nID, &pSource, 1, pDst), nullptr);
    source.fThrow = true;
    EXPECT_THROW(IgnoreError(copy.StepProcess(nID, &nDone, &nTotal)), std::runtime_error);
    EXPECT_FALSE(m_Store.Tile(pDst, 0, 0)->IsLocked());
    EXPECT_EQ(source.GridsReleased(), source.GridsHandedOut());
    EXPECT_EQ(copy.EndProcess(nID), nullptr);
    EXPECT_THROW(IgnoreError(copy.Process(&pSource, 1, pDst)), std::runtime_error);
    EXPECT_EQ(copy.OpenRunCount(), 0);
    EXPECT_FALSE(m_Store.Tile(pDst, 0, 0)->IsLocked());
}

TEST_F(CopyFilterTest, ProcessCopiesInOneCall) {
    FakeSource source(30, 20, kTavColorType_8x3_0201, 6);
    FillRandom(&source, 30, 20, 6, 8);
    CTavroImage* pDst = NewImage(m_Store, kTavColorType_8x1_0001, 1, 1);
    CFltCopy copy(&m_Store.Mgr(), &source);
    ITavroDataSource* pSource = &source;
    EXPECT_EQ(copy.Process(&pSource, 1, pDst), nullptr);
    EXPECT_EQ(copy.OpenRunCount(), 0);
    EXPECT_EQ(ReadAll(*pDst), ReadAll(source));
}

} // namespace
