// The manager's page-out: where a tile is written, which event tells, when a
// new file is made, and that no failure of the disk loses a pixel.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <set>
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
using TavroTest::CTempDir;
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

void WriteText(const std::string& strPath, const std::string& strText) {
    std::ofstream(strPath, std::ios::binary) << strText;
}

std::string ReadText(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsLink(const std::string& strPath) {
    struct stat st {};
    return ::lstat(strPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A store with a budget of two tiles and one image of 16 tiles, each filled
// with its own pattern.
class CPatternImage {
public:
    CPatternImage() : m_Store(1, kTileBytes), m_pImage(m_Store.NewImage(16 * kSide, kSide)) {}

    CTavroManager& Mgr() { return m_Store.Mgr(); }
    CTestStore& Store() { return m_Store; }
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
    // What a lock of tile i reports; a lock that succeeds is undone.
    Causes LockCauses(int32_t i) {
        void* pMem = nullptr;
        const Causes causes = TakeCauses(Tile(i)->Lock(&pMem, nullptr));
        if (causes.empty())
            m_Store.Unlock(Tile(i));
        return causes;
    }

protected:
    CTestStore m_Store;
    CTavroImage* m_pImage;
    CTavroTile* m_aryTiles[16] = {};
};

class PageOutTest : public ::testing::Test, protected CPatternImage {};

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

// Somebody else cuts page file 0 short, and the file grows again past the
// cut: a later page-out appends a slot, the idle step cuts free slots off a
// file that is by now shorter than they are (and so lengthens it), or it
// would move a slot that was cut off into a hole. The cut-off part reads
// back from the disk as zeros; its tiles fail with EIO instead, at every
// lock and after later writes, and no move turns the zeros into pixels.
TEST(PageFileCutTest, SlotsCutOffFromOutsideFailWithEIO) {
    enum eGrowth { kAppend, kIdleCut, kIdleMove };
    const struct {
        const char* pszName;
        int64_t nKeep; // bytes of page file 0 left by the cut
        eGrowth eHow;
        std::set<int32_t> setLost; // tiles whose slots were cut off
        std::set<int32_t> setReleased;
        Causes idleCauses;
    } aryCases[] = {
        {"append after a cut at a slot's start", kTileBytes, kAppend, {1, 2, 3}, {}, {}},
        {"append after a cut inside a slot", kTileBytes + kTileBytes / 2, kAppend, {1, 2, 3}, {}, {}},
        {"append after the file was emptied", 0, kAppend, {0, 1, 2, 3}, {}, {}},
        {"idle cut of free slots", kTileBytes, kIdleCut, {1, 2}, {3}, {}},
        {"idle move into a hole", kTileBytes, kIdleMove, {1, 2, 3}, {0, 4}, {"errno 5"}},
    };
    for (const auto& c : aryCases) {
        SCOPED_TRACE(c.pszName);
        CPatternImage image;
        std::set<int32_t> setFilled;
        auto fnFill = [&](int32_t i) {
            image.Fill(i);
            setFilled.insert(i);
        };
        for (int32_t i = 0; i < 6; ++i)
            fnFill(i); // tiles 0 to 3 in slots 0 to 3, tiles 4 and 5 in memory
        ASSERT_EQ(A::DiskMap(image.Mgr(), 0), (Tiles{image.Known(0), image.Known(1), image.Known(2), image.Known(3)}));
        if (c.eHow == kIdleCut)
            image.Known(3)->Release(); // a free slot at the end
        ASSERT_EQ(::truncate(image.Store().PagePath().c_str(), c.nKeep), 0);
        bool bMore = false;
        switch (c.eHow) {
        case kAppend:
            fnFill(6); // tile 4 goes to slot 4
            EXPECT_EQ(FileSize(image.Store().PagePath()), 5 * kTileBytes);
            break;
        case kIdleCut:
            EXPECT_EQ(TakeCauses(image.Mgr().Idle(&bMore)), c.idleCauses);
            EXPECT_EQ(FileSize(image.Store().PagePath()), 3 * kTileBytes);
            break;
        case kIdleMove:
            fnFill(6);
            image.Known(4)->Release(); // slot 4 free at the end
            image.Known(0)->Release(); // slot 0 free: the hole
            EXPECT_EQ(TakeCauses(image.Mgr().Idle(&bMore)), c.idleCauses);
            EXPECT_EQ(A::Slot(image.Known(3)), 3) << "the tile was not moved";
            break;
        }
        for (int32_t i : c.setReleased)
            setFilled.erase(i);
        for (int32_t nRound = 0; nRound < 2; ++nRound) {
            for (int32_t i : c.setLost)
                EXPECT_EQ(image.LockCauses(i), Causes{"errno 5"}) << "tile " << i << ", round " << nRound;
            fnFill(7 + nRound); // later page-outs write and append
        }
        for (int32_t i : setFilled) {
            if (!c.setLost.count(i)) {
                EXPECT_TRUE(image.HoldsPattern(i)) << i;
            }
        }
    }
}

// A manager of its own whose folder outlives it, with one tile in memory:
// enough to make page file 1 and to see what the release leaves behind.
class CDerivedFileStore {
public:
    explicit CDerivedFileStore(const CTempDir& dir) {
        ITavroManager* pMgr = nullptr;
        EXPECT_EQ(TakeCauses(ITavroManager::_CreateTavroManager(0x701F03, &pMgr,
                                                                TavroFile(dir.File("tiles.tmp").c_str()), 1,
                                                                kTileBytes, 0)),
                  Causes{});
        m_pMgr = static_cast<CTavroManager*>(pMgr);
        if (!m_pMgr)
            return;
        EXPECT_EQ(m_pMgr->CreateImage(&m_pImage, 0), nullptr);
        EXPECT_EQ(m_pImage->SetColorSpace(kTavColorType_8x1_0100), nullptr);
        EXPECT_EQ(m_pImage->SetSize(kSide, kSide), nullptr);
        ITavroTile* pTile = nullptr;
        void* pMem = nullptr;
        EXPECT_EQ(m_pImage->GetTile(&pTile, 0, 0), nullptr);
        EXPECT_EQ(pTile->Lock(&pMem, nullptr), nullptr);
        static_cast<uint8_t*>(pMem)[0] = 42;
        pTile->SetModified(true);
        EXPECT_EQ(pTile->Unlock(), nullptr);
        m_pTile = static_cast<CTavroTile*>(pTile);
    }
    ~CDerivedFileStore() { Release(); }
    CDerivedFileStore(const CDerivedFileStore&) = delete;
    CDerivedFileStore& operator=(const CDerivedFileStore&) = delete;

    CTavroManager& Mgr() { return *m_pMgr; }
    // Writes the tile into page file 1, made (and named) on the way.
    Causes WriteToFileOne() { return TakeCauses(A::WriteToPageFile(*m_pMgr, m_pTile, 1)); }
    std::string FileOneName() { return std::string(A::PageFile(*m_pMgr, 1).m_File); }
    void Release() {
        if (m_pImage)
            m_pImage->Release();
        if (m_pMgr)
            m_pMgr->Release();
        m_pImage = nullptr;
        m_pMgr = nullptr;
    }

private:
    CTavroManager* m_pMgr = nullptr;
    ITavroImage* m_pImage = nullptr;
    CTavroTile* m_pTile = nullptr;
};

// Page files after the first are files the manager makes itself. A name
// that is taken (a file of the host, a symbolic link, another manager's
// page file) is neither opened, cut, written nor removed: the next name is
// the index followed by a numbered suffix.
TEST(DerivedPageFileTest, TakenNamesAreLeftAlone) {
    enum ePlant { kHostFile, kLink, kDanglingLink, kOtherManager };
    const struct {
        const char* pszName;
        std::vector<std::pair<const char*, ePlant>> aryPlants;
        const char* pszExpected;
    } aryCases[] = {
        {"a free name", {}, "tiles1.tmp"},
        {"a file of the host", {{"tiles1.tmp", kHostFile}}, "tiles1-1.tmp"},
        {"a symbolic link", {{"tiles1.tmp", kLink}}, "tiles1-1.tmp"},
        {"a dangling symbolic link", {{"tiles1.tmp", kDanglingLink}}, "tiles1-1.tmp"},
        {"another manager's page file", {{"tiles1.tmp", kOtherManager}}, "tiles1-1.tmp"},
        {"two names taken", {{"tiles1.tmp", kHostFile}, {"tiles1-1.tmp", kLink}}, "tiles1-2.tmp"},
    };
    for (const auto& c : aryCases) {
        SCOPED_TRACE(c.pszName);
        CTempDir dir;
        const std::string strTarget = dir.File("target");
        WriteText(strTarget, "the host's target");
        ITavroManager* pOther = nullptr;
        for (const auto& plant : c.aryPlants) {
            const std::string strPath = dir.File(plant.first);
            switch (plant.second) {
            case kHostFile:
                WriteText(strPath, "the host's file");
                break;
            case kLink:
                ASSERT_EQ(::symlink(strTarget.c_str(), strPath.c_str()), 0);
                break;
            case kDanglingLink:
                ASSERT_EQ(::symlink(dir.File("nowhere").c_str(), strPath.c_str()), 0);
                break;
            case kOtherManager:
                ASSERT_EQ(ITavroManager::_CreateTavroManager(0x701F03, &pOther, TavroFile(strPath.c_str()), 1,
                                                             kTileBytes, 0),
                          nullptr);
                break;
            }
        }
        auto fnExpectPlantsIntact = [&] {
            EXPECT_EQ(ReadText(strTarget), "the host's target");
            EXPECT_EQ(FileSize(dir.File("nowhere")), -1);
            for (const auto& plant : c.aryPlants) {
                const std::string strPath = dir.File(plant.first);
                if (plant.second == kHostFile)
                    EXPECT_EQ(ReadText(strPath), "the host's file");
                else if (plant.second == kOtherManager)
                    EXPECT_EQ(FileSize(strPath), 0);
                else
                    EXPECT_TRUE(IsLink(strPath)) << plant.first;
            }
        };
        const std::string strExpected = dir.File(c.pszExpected);
        {
            CDerivedFileStore store(dir);
            EXPECT_EQ(store.WriteToFileOne(), Causes{});
            EXPECT_EQ(store.FileOneName(), strExpected);
            EXPECT_EQ(FileSize(strExpected), kTileBytes);
            fnExpectPlantsIntact();
        }
        EXPECT_EQ(FileSize(strExpected), -1) << "page file 1 is removed";
        EXPECT_FALSE(IsLink(strExpected));
        fnExpectPlantsIntact();
        if (pOther)
            pOther->Release();
    }
}

// A folder where every name page file 1 could take is taken: the page-out
// fails (nothing is touched) until a name is free again.
TEST(DerivedPageFileTest, EveryNameTakenFailsUntilOneIsFree) {
    CTempDir dir;
    const TavroFile base(dir.File("tiles.tmp").c_str());
    std::vector<std::string> aryNames;
    for (int32_t nTry = 0; nTry < CTavroPageFile::kDerivedNameTries; ++nTry) {
        TavroFile name;
        ASSERT_TRUE(CTavroPageFile::DerivedName(base, 1, nTry, &name));
        aryNames.emplace_back(name);
        WriteText(aryNames.back(), "taken");
    }
    ASSERT_EQ(std::set<std::string>(aryNames.begin(), aryNames.end()).size(), aryNames.size()) << "names repeat";
    CDerivedFileStore store(dir);
    EXPECT_EQ(store.WriteToFileOne(), (Causes{"1006", "errno " + std::to_string(EEXIST)}));
    EXPECT_FALSE(A::PageFile(store.Mgr(), 1).IsOpen());
    for (const std::string& strName : aryNames)
        EXPECT_EQ(ReadText(strName), "taken") << strName;

    ASSERT_EQ(::unlink(aryNames.back().c_str()), 0);
    EXPECT_EQ(store.WriteToFileOne(), Causes{});
    EXPECT_EQ(store.FileOneName(), aryNames.back());
    EXPECT_EQ(FileSize(aryNames.back()), kTileBytes);
    store.Release();
    EXPECT_EQ(FileSize(aryNames.back()), -1);
    for (size_t n = 0; n + 1 < aryNames.size(); ++n)
        EXPECT_EQ(ReadText(aryNames[n]), "taken") << aryNames[n];
}

} // namespace
