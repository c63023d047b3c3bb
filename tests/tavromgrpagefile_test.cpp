// The manager's page-out: where a tile is written, which event tells, when a
// new file is made, and that no failure of the disk loses a pixel.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/tavro_file.h"
#include "platform/tavro_file_testhooks.h"
#include "support/scopedfilecalls.h"
#include "support/statusrecorder.h"
#include "support/storeaccess.h"
#include "support/storefixture.h"

namespace {

using TavroTest::FileSize;
using TavroTest::CScopedFileCalls;
using TavroTest::CStatusEvent;
using TavroTest::CTestStore;
using TavroTest::eFileCall;
using TavroTest::PageFileArg;
using TavroTest::TakeCauses;
using A = CTavroStoreTestAccess;
using Causes = std::vector<std::string>;
using Events = std::vector<CStatusEvent>;
using Tiles = std::vector<CTavroTile*>;

constexpr int32_t kTileBytes = 0x80000; // a budget of two in 1 MB
constexpr int32_t kSide = 724;

uint8_t Pattern(int32_t nTile, int32_t i) { return static_cast<uint8_t>(i * 13 + nTile * 31 + 1); }

class PageOutTest : public ::testing::Test {
protected:
    PageOutTest() : m_Store(1, kTileBytes), m_pImage(m_Store.NewImage(16 * kSide, kSide)) {}

    CTavroManager& Mgr() { return m_Store.Mgr(); }
    // Tile i, made on demand. Asking the image marks it wanted; Known does not.
    CTavroTile* Tile(int32_t i) { return m_aryTiles[i] = m_Store.Tile(m_pImage, i, 0); }
    CTavroTile* Known(int32_t i) const { return m_aryTiles[i]; }
    // Locks tile i, fills it with its own pattern, and unlocks it.
    CTavroTile* Fill(int32_t i) {
        CTavroTile* pTile = Tile(i);
        pTile->SetModified(true);
        uint8_t* p = m_Store.Lock(pTile);
        for (int32_t n = 0; n < kTileBytes; ++n)
            p[n] = Pattern(i, n);
        m_Store.Unlock(pTile);
        return pTile;
    }
    // Tile i holds its pattern (read back when needed).
    bool HoldsPattern(int32_t i) {
        const uint8_t* p = m_Store.Lock(Tile(i));
        bool bSame = p != nullptr;
        for (int32_t n = 0; n < kTileBytes && bSame; ++n)
            bSame = p[n] == Pattern(i, n);
        m_Store.Unlock(Tile(i));
        return bSame;
    }
    // The events of a lock of tile i that concern page files.
    Events PageEventsOfLock(int32_t i) {
        m_Store.Status().Take();
        m_Store.Lock(Tile(i));
        m_Store.Unlock(Tile(i));
        Events v;
        for (const CStatusEvent& e : m_Store.Status().Take())
            if (e.nEvent >= kTavStatus_TileAppended && e.nEvent <= kTavStatus_TileRead)
                v.push_back(e);
        return v;
    }

    CTestStore m_Store;
    CTavroImage* m_pImage;
    CTavroTile* m_aryTiles[16] = {};
};

TEST_F(PageOutTest, FirstPageOutUsesTheFactorysFile) {
    CTavroTile* pA = Fill(0);
    Fill(1);
    CScopedFileCalls calls;
    EXPECT_EQ(PageEventsOfLock(2), (Events{{kTavStatus_TileAppended, pA, PageFileArg(0), 0}}));
    EXPECT_EQ(calls.Count(eFileCall::Open), 0);
    EXPECT_EQ(calls.Count(eFileCall::Ftruncate), 0);
    EXPECT_EQ(FileSize(m_Store.PagePath()), kTileBytes);
    EXPECT_EQ(A::PageFileCount(Mgr()), 1);
    EXPECT_TRUE(HoldsPattern(0));
}

TEST_F(PageOutTest, FreeSlotInsideTheFileIsReused) {
    for (int32_t i = 0; i < 4; ++i)
        Fill(i); // tiles 0 and 1 to slots 0 and 1
    ASSERT_EQ(A::DiskMap(Mgr(), 0), (Tiles{Known(0), Known(1)}));
    Known(0)->Release();
    CTavroTile* pC = Known(2);
    EXPECT_EQ(PageEventsOfLock(4), (Events{{kTavStatus_TileWrittenToFreeSlot, pC, PageFileArg(0), 0}}));
    EXPECT_EQ(A::DiskMap(Mgr(), 0), (Tiles{pC, Known(1)}));
    EXPECT_TRUE(HoldsPattern(2));
}

TEST_F(PageOutTest, TileWithASlotIsWrittenBackIntoIt) {
    for (int32_t i = 0; i < 4; ++i)
        Fill(i); // tiles 0 and 1 to slots 0 and 1
    Known(0)->Release(); // slot 0 is free
    Fill(1);             // back in memory, modified: tile 2 goes to slot 0
    Fill(4);             // tile 3 to slot 2
    CTavroTile* pB = Known(1);
    EXPECT_EQ(PageEventsOfLock(5), (Events{{kTavStatus_TileRewritten, pB, PageFileArg(0), 1}}));
    EXPECT_EQ(A::DiskMap(Mgr(), 0), (Tiles{Known(2), pB, Known(3)}));
    EXPECT_TRUE(HoldsPattern(1));
}

// What each injected failure of a page-out's write reports: the tile that
// was to give up its block keeps it, with its pixels, and gets no slot.
TEST_F(PageOutTest, FailedWritesKeepThePixels) {
    const struct {
        const char* pszName;
        bool bShort;
        int nErrno;
        size_t nBytes;
        Causes causes;
    } aryCases[] = {
        {"EIO", false, EIO, 0, {"1006", "errno 5"}},
        {"ENOSPC", false, ENOSPC, 0, {"1006", "errno 28"}},
        {"no progress", true, 0, 0, {"1006", "errno 28"}},
        {"EINTR is retried", false, EINTR, 0, {}},
        {"a short write is completed", true, 0, 1000, {}},
    };
    int32_t nNext = 2;
    Fill(0);
    Fill(1);
    for (const auto& c : aryCases) {
        SCOPED_TRACE(c.pszName);
        // The least recently used of the two tiles in memory, without a slot.
        CTavroTile* pVictim = A::Stack(Mgr())[static_cast<size_t>(A::FirstNoMem(Mgr()) - 1)];
        ASSERT_EQ(A::Slot(pVictim), -1);
        const auto mapBefore = A::DiskMap(Mgr(), 0);
        CTavroTile* pNext = Tile(nNext);
        m_Store.Status().Take();
        void* pMem = nullptr;
        Causes causes;
        {
            CScopedFileCalls calls;
            if (c.bShort)
                calls.Short(eFileCall::Pwrite, 1, c.nBytes);
            else
                calls.Fail(eFileCall::Pwrite, 1, c.nErrno);
            causes = TakeCauses(pNext->Lock(&pMem, nullptr));
        }
        EXPECT_EQ(causes, c.causes);
        const Events events = m_Store.Status().Take();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events[0], (CStatusEvent{kTavStatus_TileAppended, pVictim, PageFileArg(0),
                                           static_cast<int32_t>(mapBefore.size())}));
        if (!c.causes.empty()) {
            EXPECT_EQ(pMem, nullptr);
            EXPECT_NE(A::Block(pVictim), nullptr);
            EXPECT_EQ(A::Slot(pVictim), -1);
            EXPECT_EQ(A::DiskMap(Mgr(), 0), mapBefore);
            EXPECT_TRUE(pVictim->IsModified());
            EXPECT_FALSE(pNext->IsLocked());
        } else {
            EXPECT_EQ(A::Slot(pVictim), static_cast<int32_t>(mapBefore.size()));
            pNext->SetModified(true);
            for (int32_t n = 0; n < kTileBytes; ++n)
                static_cast<uint8_t*>(pMem)[n] = Pattern(nNext, n);
            m_Store.Unlock(pNext);
            ++nNext;
        }
    }
    for (int32_t i = 0; i < nNext; ++i)
        EXPECT_TRUE(HoldsPattern(i)) << i;
}

TEST_F(PageOutTest, FailedReadsLeaveTheTileOnDisk) {
    const struct {
        const char* pszName;
        bool bShort;
        int nErrno;
        Causes causes;
    } aryCases[] = {
        {"EIO", false, EIO, {"errno 5"}},
        {"past the end", true, 0, {"errno 5"}},
        {"EINTR is retried", false, EINTR, {}},
    };
    for (int32_t i = 0; i < 3; ++i)
        Fill(i); // tile 0 to slot 0
    for (const auto& c : aryCases) {
        SCOPED_TRACE(c.pszName);
        // Tile 0 on disk, not in memory.
        ASSERT_EQ(A::Block(Tile(0)), nullptr);
        void* pMem = nullptr;
        Causes causes;
        {
            CScopedFileCalls calls;
            if (c.bShort)
                calls.Short(eFileCall::Pread, 1, 0);
            else
                calls.Fail(eFileCall::Pread, 1, c.nErrno);
            causes = TakeCauses(Tile(0)->Lock(&pMem, nullptr));
        }
        EXPECT_EQ(causes, c.causes);
        if (c.causes.empty()) {
            m_Store.Unlock(Tile(0));
            break;
        }
        EXPECT_EQ(pMem, nullptr);
        EXPECT_EQ(A::Block(Tile(0)), nullptr);
        EXPECT_EQ(A::Slot(Tile(0)), 0);
        EXPECT_FALSE(Tile(0)->IsLocked());
        EXPECT_EQ(A::FreeMem(Mgr()).size(), 1u); // the block went back
    }
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(HoldsPattern(i)) << i;
}

// A page file that could not be opened is tried again at the next page-out.
TEST(PageOutRetryTest, FailedOpenIsRetried) {
    TavroTest::CTempDir dir;
    const std::string strFolder = dir.File("later");
    const std::string strPath = strFolder + "/tiles.tmp";
    ITavroManager* pMgr = nullptr;
    EXPECT_EQ(TakeCauses(ITavroManager::_CreateTavroManager(0x701F03, &pMgr, TavroFile(strPath.c_str()), 1,
                                                            kTileBytes, 0)),
              (Causes{"1006", "errno " + std::to_string(ENOENT)}));
    ASSERT_NE(pMgr, nullptr);
    ITavroImage* pImage = nullptr;
    ASSERT_EQ(pMgr->CreateImage(&pImage, 0), nullptr);
    ASSERT_EQ(pImage->SetColorSpace(kTavColorType_8x1_0100), nullptr);
    ASSERT_EQ(pImage->SetSize(4 * kSide, kSide), nullptr);
    void* pMem = nullptr;
    for (int32_t x = 0; x < 2; ++x) {
        ASSERT_EQ(pImage->LockTile(&pMem, x, 0, nullptr), nullptr);
        static_cast<uint8_t*>(pMem)[0] = static_cast<uint8_t>(x + 1);
        ASSERT_EQ(pImage->UnlockTile(x, 0), nullptr);
    }
    EXPECT_EQ(TakeCauses(pImage->LockTile(&pMem, 2, 0, nullptr)),
              (Causes{"1006", "errno " + std::to_string(ENOENT)}));
    ASSERT_EQ(::mkdir(strFolder.c_str(), 0700), 0);
    ASSERT_EQ(pImage->LockTile(&pMem, 2, 0, nullptr), nullptr);
    ASSERT_EQ(pImage->UnlockTile(2, 0), nullptr);
    EXPECT_EQ(FileSize(strPath), kTileBytes);
    ASSERT_EQ(pImage->LockTile(&pMem, 0, 0, nullptr), nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(pMem)[0], 1);
    ASSERT_EQ(pImage->UnlockTile(0, 0), nullptr);
    pImage->Release();
    pMgr->Release();
    EXPECT_EQ(FileSize(strPath), -1);
}

// Writes that pretend to succeed: the file-limit test moves gigabytes.
ssize_t PretendWrite(int, const void*, size_t n, off_t) { return static_cast<ssize_t>(n); }

// With blocks just over a third of the file limit, a page file holds two
// slots: the third page-out makes file 1, named after file 0 (a dot in a folder's name
// is no extension), and opens it.
TEST(PageOutLimitTest, NewFileWhenTheFirstIsFull) {
    constexpr int32_t kHugeTile = 0x25555556; // 3 x this reaches the limit
    TavroTest::CTempDir dir;
    const std::string strFolder = dir.File("my.dir");
    ASSERT_EQ(::mkdir(strFolder.c_str(), 0700), 0);
    const std::string strPath = strFolder + "/tiles";
    ITavroManager* pMgr = nullptr;
    // 1195 MB: a budget of two such blocks.
    ASSERT_EQ(ITavroManager::_CreateTavroManager(0x701F03, &pMgr, TavroFile(strPath.c_str()), 1195, kHugeTile, 0),
              nullptr);
    auto& mgr = *static_cast<CTavroManager*>(pMgr);
    ASSERT_EQ(A::MaxTiles(mgr), 2);
    TavroTest::CStatusRecorder status(&mgr);
    ASSERT_EQ(mgr.SetStatusUser(&status), nullptr);
    ITavroImage* pImage = nullptr;
    ASSERT_EQ(mgr.CreateImage(&pImage, 0), nullptr);
    ASSERT_EQ(pImage->SetColorSpace(kTavColorType_8x1_0100), nullptr);
    ASSERT_EQ(pImage->SetSize(6 * 25000, 1), nullptr);

    auto& calls = TavroPlatform::FileCalls();
    const auto pfnWrite = calls.pfnPwrite;
    calls.pfnPwrite = PretendWrite;
    void* pMem = nullptr;
    std::vector<ITavroTile*> aryTiles;
    for (int32_t x = 0; x < 5; ++x) {
        ITavroTile* pTile = nullptr;
        ASSERT_EQ(pImage->GetTile(&pTile, x, 0), nullptr);
        aryTiles.push_back(pTile);
        ASSERT_EQ(pTile->Lock(&pMem, nullptr), nullptr);
        ASSERT_EQ(pTile->Unlock(), nullptr);
    }
    calls.pfnPwrite = pfnWrite;
    std::vector<CStatusEvent> aryWrites;
    for (const CStatusEvent& e : status.Take())
        if (e.nEvent == kTavStatus_TileAppended)
            aryWrites.push_back(e);
    EXPECT_EQ(aryWrites, (Events{{kTavStatus_TileAppended, aryTiles[0], PageFileArg(0), 0},
                                 {kTavStatus_TileAppended, aryTiles[1], PageFileArg(0), 1},
                                 {kTavStatus_TileAppended, aryTiles[2], PageFileArg(1), 0}}));
    ASSERT_EQ(A::PageFileCount(mgr), 2);
    EXPECT_STREQ(A::PageFile(mgr, 1).m_File, (strPath + "1").c_str());
    EXPECT_EQ(FileSize(strPath + "1"), 0); // opened (the writes only pretended)
    ASSERT_EQ(mgr.SetStatusUser(nullptr), nullptr);
    pImage->Release();
    pMgr->Release();
    EXPECT_EQ(FileSize(strPath + "1"), -1);
    EXPECT_EQ(FileSize(strPath), -1);
}

} // namespace
