// The manager: its factory (versions, refusals, page file 0), budget
// arithmetic, status user, registry pointer, idle stamp, and what it
// removes when it goes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/tavro_clock.h"
#include "platform/tavro_clock_testhooks.h"
#include "support/probes.h"
#include "support/statusrecorder.h"
#include "support/storeaccess.h"
#include "support/storefixture.h"
#include "support/tempdir.h"

namespace {

using TavroTest::FileSize;
using TavroTest::CStatusEvent;
using TavroTest::CStatusRecorder;
using TavroTest::CTempDir;
using TavroTest::TakeCauses;
using A = CTavroStoreTestAccess;
using Causes = std::vector<std::string>;
using Events = std::vector<CStatusEvent>;

// A marker that is compared but never dereferenced. Starting from nullptr could not tell a factory
// that wrote null from one that wrote nothing.
ITavroManager* const kUntouched = reinterpret_cast<ITavroManager*>(uintptr_t{0x5A5A});

// Any failure of stat counts as absent, not just a missing file.
bool Exists(const std::string& strPath) {
    struct stat st {};
    return ::stat(strPath.c_str(), &st) == 0;
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the text
// is on file before the next step looks at it. An existing file is truncated first.
void WriteFile(const std::string& strPath, const std::string& strText) { std::ofstream(strPath) << strText; }

// The defaults give a budget of 16 blocks: 1 MB is 1048576 bytes, divided by 65536. Tests override
// only the arguments they are about.
ITavroError* Create(ITavroManager** ppMgr, const std::string& strPath, uint32_t nVersion = 0x701F03,
                    uint32_t nMemMegaBytes = 1, int32_t nTileBytes = 65536, int32_t nIdleDelay = 100) {
    return ITavroManager::_CreateTavroManager(nVersion, ppMgr, TavroFile(strPath.c_str()), nMemMegaBytes, nTileBytes,
                                              nIdleDelay);
}

// The accepted range is 0x700000 to 0x7FFFFF, whatever the lower digits. 0xFFFFFFFF is refused
// although it contains a 7F pattern's bits, so the bits above the major digit count too.
TEST(ManagerFactoryTest, AcceptsMajorVersion7Only) {
    EXPECT_EQ(ITavroManager::GetTavroVersion(), 0x701F03u);
    const struct {
        uint32_t nVersion;
        bool bAccepted;
    } aryCases[] = {{0x701F03, true}, {0x700000, true}, {0x7FFFFF, true}, {0x700001, true},
                    {0x601F03, false}, {0x801F03, false}, {0, false}, {0xFFFFFFFF, false}};
    for (const auto& c : aryCases) {
        SCOPED_TRACE(c.nVersion);
        CTempDir dir;
        const std::string strPath = dir.File("tiles.tmp");
        ITavroManager* pMgr = kUntouched;
        const Causes causes = TakeCauses(Create(&pMgr, strPath, c.nVersion));
        if (c.bAccepted) {
            EXPECT_EQ(causes, Causes{});
            // Fatal, because the next lines call through the pointer and kUntouched points at no
            // object.
            ASSERT_NE(pMgr, kUntouched);
            // The manager answers the version that was asked for, not the library's: a caller that
            // passes 0x700001 gets 0x700001 back.
            EXPECT_EQ(pMgr->GetVersion(), c.nVersion);
            EXPECT_EQ(pMgr->GetTileBytes(), 65536);
            pMgr->Release();
        } else {
            EXPECT_EQ(causes, Causes{"1013"});
            EXPECT_EQ(pMgr, kUntouched);
            EXPECT_FALSE(Exists(strPath));
        }
    }
}

// Refused before *ppMgr is written or the disk is touched.
TEST(ManagerFactoryTest, RefusesSizesOutsideTheLimits) {
    // Each row breaks one limit and keeps the other arguments good. UINT32_MAX megabytes also
    // overflows a 32-bit byte count, and the last row has valid sizes but no place for the result.
    const struct {
        uint32_t nMemMegaBytes;
        int32_t nTileBytes;
        bool bNullOut;
    } aryCases[] = {{1, 0, false},          {1, -1, false},          {1, INT32_MIN, false},
                    {1, 0x70000000, false}, {1, INT32_MAX, false},   {100000, 65536, false},
                    {UINT32_MAX, 65536, false}, {1, 65536, true}};
    for (const auto& c : aryCases) {
        SCOPED_TRACE(std::to_string(c.nMemMegaBytes) + " MB, " + std::to_string(c.nTileBytes) + " bytes");
        CTempDir dir;
        const std::string strPath = dir.File("tiles.tmp");
        ITavroManager* pMgr = kUntouched;
        EXPECT_EQ(TakeCauses(Create(c.bNullOut ? nullptr : &pMgr, strPath, 0x701F03, c.nMemMegaBytes, c.nTileBytes)),
                  Causes{"1014"});
        EXPECT_EQ(pMgr, kUntouched);
        EXPECT_FALSE(Exists(strPath));
    }
}

// A path that does not end inside its buffer is no path: refused like the
// sizes, before *ppMgr is written or the disk is touched. A path that ends
// in the buffer's last byte is whole.
TEST(ManagerFactoryTest, RefusesAPathWithoutItsEnd) {
    CTempDir dir;
    std::string strPath = dir.File("");
    ASSERT_LT(strPath.size() + 1, size_t{TavroFile::kMaxPath});
    // Pads the file name until the path has kMaxPath - 1 characters, the longest that still leaves
    // a byte for the terminator.
    strPath.append(TavroFile::kMaxPath - 1 - strPath.size(), 't');
    // A single name longer than 255 bytes is refused by common file systems, which would fail the
    // second half for a reason other than the buffer.
    ASSERT_LE(strPath.size() - dir.File("").size(), 255u) << "the temporary folder's name is too long";
    TavroFile unterminated;
    std::memcpy(unterminated.szPath, strPath.c_str(), strPath.size());
    // The copy above leaves out the string's terminator, and this fills the one byte left, so no
    // zero remains anywhere in the buffer.
    unterminated.szPath[TavroFile::kMaxPath - 1] = 't';
    ITavroManager* pMgr = kUntouched;
    EXPECT_EQ(TakeCauses(ITavroManager::_CreateTavroManager(0x701F03, &pMgr, unterminated, 1, 65536, 0)),
              Causes{"1014"});
    EXPECT_EQ(pMgr, kUntouched);
    // rmdir succeeds only on an empty folder, so this catches a file created under any name, such
    // as a cut-off path, which a check of strPath would miss. The folder is then made again for
    // the second half.
    EXPECT_EQ(::rmdir(dir.Path().c_str()), 0) << "the folder stays empty";
    ASSERT_EQ(::mkdir(dir.Path().c_str(), 0700), 0);

    pMgr = nullptr;
    EXPECT_EQ(TakeCauses(Create(&pMgr, strPath)), Causes{});
    ASSERT_NE(pMgr, nullptr);
    EXPECT_EQ(FileSize(strPath), 0);
    pMgr->Release();
    EXPECT_FALSE(Exists(strPath));
}

// Here the factory answers an error and a manager together. A caller must look at both, since an
// error does not mean that there is nothing to release.
TEST(ManagerFactoryTest, MissingFolderGivesAWorkingManager) {
    CTempDir dir;
    const std::string strPath = dir.File("missing/tiles.tmp");
    ITavroManager* pMgr = nullptr;
    ITavroError* pError = Create(&pMgr, strPath);
    ASSERT_NE(pError, nullptr);
    char szWhere[300] = {};
    pError->GetLocation(szWhere, sizeof szWhere);
    // With a start position of 0, rfind can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(std::string(szWhere).rfind("store/tavropagestore", 0), 0u) << szWhere;
    EXPECT_EQ(TakeCauses(pError), (Causes{"1006", "errno " + std::to_string(ENOENT)}));
    ASSERT_NE(pMgr, nullptr);

    // Tiles still get memory; nothing is paged out here.
    ITavroImage* pImage = nullptr;
    // One image of 100 x 100 grey pixels needs 10000 bytes, well inside a single tile and the 16
    // blocks of the budget, so the lock succeeds without a page file.
    ASSERT_EQ(pMgr->CreateImage(&pImage, 0), nullptr);
    ASSERT_EQ(pImage->SetColorSpace(kTavColorType_8x1_0100), nullptr);
    ASSERT_EQ(pImage->SetSize(100, 100), nullptr);
    void* pMem = nullptr;
    ASSERT_EQ(pImage->LockTile(&pMem, 0, 0, nullptr), nullptr);
    EXPECT_NE(pMem, nullptr);
    ASSERT_EQ(pImage->UnlockTile(0, 0), nullptr);
    pImage->Release();
    pMgr->Release();
    EXPECT_FALSE(Exists(strPath));
}

TEST(ManagerFactoryTest, EmptiesAnExistingFileAndRemovesItAtRelease) {
    CTempDir dir;
    const std::string strPath = dir.File("tiles.tmp");
    WriteFile(strPath, "left from an earlier run");
    ITavroManager* pMgr = nullptr;
    ASSERT_EQ(Create(&pMgr, strPath), nullptr);
    EXPECT_EQ(FileSize(strPath), 0);
    pMgr->Release();
    EXPECT_FALSE(Exists(strPath));
}

// EWOULDBLOCK is what a non-blocking file lock answers when another holder has it. The second
// manager is still created, as with a missing folder, and has to be released.
TEST(ManagerFactoryTest, SecondManagerOnTheSamePathIsRefused) {
    CTempDir dir;
    const std::string strPath = dir.File("tiles.tmp");
    ITavroManager* pFirst = nullptr;
    ASSERT_EQ(Create(&pFirst, strPath), nullptr);
    ITavroManager* pSecond = nullptr;
    EXPECT_EQ(TakeCauses(Create(&pSecond, strPath)), (Causes{"1006", "errno " + std::to_string(EWOULDBLOCK)}));
    ASSERT_NE(pSecond, nullptr);
    pSecond->Release(); // removes nothing it does not hold
    EXPECT_TRUE(Exists(strPath));
    pFirst->Release();
    EXPECT_FALSE(Exists(strPath));
}

// Only files this manager opened, and only while the path still names them.
TEST(ManagerFactoryTest, ReleaseRemovesOnlyItsOwnFiles) {
    CTempDir dir;
    const std::string strPath = dir.File("tiles.tmp");
    const std::string strOther = dir.File("tiles1.tmp");
    WriteFile(strOther, "never opened by the manager");
    ITavroManager* pMgr = nullptr;
    ASSERT_EQ(Create(&pMgr, strPath), nullptr);
    // Someone replaces page file 0 at its path.
    ASSERT_EQ(::unlink(strPath.c_str()), 0);
    WriteFile(strPath, "a stranger");
    pMgr->Release();
    // "a stranger" is 10 bytes, so the size shows that the new file was neither removed nor
    // emptied.
    EXPECT_EQ(FileSize(strPath), 10);
    EXPECT_TRUE(Exists(strOther));
}

// Locks and unlocks tiles 0 to nTiles - 1 of a row, one after another, and
// answers which of them hold memory afterwards.
std::vector<bool> ResidentAfterWalk(TavroTest::CTestStore& store, int32_t nTiles) {
    // The image starts at 1 x 1 only so that it can be asked for its tile side. It is then resized
    // to one row of exactly nTiles tiles.
    CTavroImage* pImage = store.NewImage(1, 1);
    int32_t nSide = 0;
    EXPECT_EQ(pImage->GetTileSize(&nSide), nullptr);
    EXPECT_EQ(pImage->SetSize(nTiles * nSide, nSide), nullptr);
    for (int32_t i = 0; i < nTiles; ++i) {
        // Only one tile is locked at a time, so all earlier ones may give up their memory to the
        // next.
        CTavroTile* pTile = store.Tile(pImage, i, 0);
        store.Lock(pTile);
        store.Unlock(pTile);
    }
    // Asked in a second pass, because a tile that is in memory right after its unlock may lose its
    // block to a later one.
    std::vector<bool> aryResident;
    for (int32_t i = 0; i < nTiles; ++i)
        aryResident.push_back(store.Tile(pImage, i, 0)->InMemory());
    return aryResident;
}

// The most recently used nResident of nTiles tiles.
std::vector<bool> LastResident(int32_t nTiles, int32_t nResident) {
    std::vector<bool> aryResident(static_cast<std::size_t>(nTiles), false);
    std::fill(aryResident.end() - nResident, aryResident.end(), true);
    return aryResident;
}

// The budget is what stays in memory: as many tiles as it has blocks, the
// most recently used, less the blocks an adjustment withholds. A budget of
// fewer blocks than the minimum grows to it when a tile first needs memory.
TEST(ManagerBudgetTest, KeepsTheMostRecentlyUsedTilesItHasBlocksFor) {
    // Blocks are the budget divided by the tile size, rounded down: 1048576 / 65537 gives 15, and
    // 3 MB in tiles of 1 MB and one byte gives 2. Adjustments subtract from that, so 16 - 6 leaves
    // 10 and 16 - 14 leaves 2.
    const struct {
        uint32_t nMemMegaBytes;
        int32_t nTileBytes;
        int32_t nAdjustment;
        int32_t nResident;
    } aryCases[] = {
        {1, 65536, 0, 16}, {1, 65537, 0, 15}, {1, 65536, 6, 10}, {1, 65536, 14, 2},
        {3, 0x100000 + 1, 0, 2}, {0, 65536, 0, 3},
    };
    for (const auto& c : aryCases) {
        SCOPED_TRACE(std::to_string(c.nMemMegaBytes) + " MB, " + std::to_string(c.nTileBytes) + " bytes, adjusted by " +
                     std::to_string(c.nAdjustment));
        TavroTest::CTestStore store(c.nMemMegaBytes, c.nTileBytes);
        ASSERT_EQ(TakeCauses(store.Mgr().SetAdjustment(c.nAdjustment)), Causes{});
        // Four tiles more than can stay, so every case runs past its budget and the first four
        // must have lost their memory.
        const int32_t nTiles = c.nResident + 4;
        EXPECT_EQ(ResidentAfterWalk(store, nTiles), LastResident(nTiles, c.nResident));
    }
}

// Every adjustment from 0 to the largest is taken, and the largest is never
// negative, however small the budget. Outside that range a debug build stops;
// a release build refuses and keeps the budget as it was.
TEST(ManagerBudgetTest, AdjustmentsOutsideTheRangeAreRefused) {
    // For 1 MB the largest adjustment is 14 of 16 blocks, and 15 is the first one refused. pszText
    // is a regular expression matched against the dying process's output, hence the escaped
    // parentheses.
    const struct {
        uint32_t nMemMegaBytes;
        int32_t nMaxAdjustment;
        int32_t nRefused;
        const char* pszText;
    } aryCases[] = {
        {0, 0, 1, "nAdjustment <= MaxAdjustment\\(\\)"}, {0, 0, -1, "nAdjustment >= 0"},
        {0, 0, INT32_MIN, "nAdjustment >= 0"},          {1, 14, -1000, "nAdjustment >= 0"},
        {1, 14, 15, "nAdjustment <= MaxAdjustment\\(\\)"},
    };
    for (const auto& c : aryCases) {
        SCOPED_TRACE(std::to_string(c.nMemMegaBytes) + " MB, adjusted by " + std::to_string(c.nRefused));
        TavroTest::CTestStore store(c.nMemMegaBytes, 65536);
        CTavroManager& mgr = store.Mgr();
        EXPECT_EQ(mgr.MaxAdjustment(), c.nMaxAdjustment);
        EXPECT_EQ(TakeCauses(mgr.SetAdjustment(c.nMaxAdjustment)), Causes{});
        // Back to 0, so that the release branch can tell a refused value from a budget that was
        // already adjusted.
        EXPECT_EQ(TakeCauses(mgr.SetAdjustment(0)), Causes{});
#ifdef NDEBUG
        EXPECT_EQ(TakeCauses(mgr.SetAdjustment(c.nRefused)), Causes{"1014"});
        EXPECT_EQ(mgr.GetAdjustment(), 0);
        // 16 blocks for 1 MB; 0 MB grows to the minimum of 3 at the first lock.
        const int32_t nResident = c.nMemMegaBytes == 0 ? 3 : 16;
        // GetAdjustment alone would miss a budget changed on the way to the refusal, so the walk
        // checks what really stays in memory.
        EXPECT_EQ(ResidentAfterWalk(store, nResident + 4), LastResident(nResident + 4, nResident));
        EXPECT_EQ(mgr.MaxAdjustment(), c.nMemMegaBytes == 0 ? 0 : c.nMaxAdjustment);
#else
        // The statement runs in a child process, so the parent's manager is untouched and the loop
        // goes on with the next row.
        EXPECT_DEATH(mgr.SetAdjustment(c.nRefused), c.pszText);
#endif
    }
}

// A new store for each test, so a status user or registry pointer set in one does not reach the
// next.
class ManagerTest : public ::testing::Test {
protected:
    ManagerTest() : m_Store(1, 65536) {}
    CTavroManager& Mgr() { return m_Store.Mgr(); }

    TavroTest::CTestStore m_Store;
};

// The event goes to the user being set, not to the one it replaces: when second takes over, first
// hears nothing.
TEST_F(ManagerTest, StatusUserHearsEvent257Once) {
    EXPECT_EQ(Mgr().SetStatusUser(nullptr), nullptr);
    CStatusRecorder first(&Mgr());
    CStatusRecorder second(&Mgr());
    EXPECT_EQ(Mgr().SetStatusUser(&first), nullptr);
    EXPECT_EQ(first.Take(), (Events{{kTavStatus_StatusUserSet, nullptr, nullptr, 0}}));
    EXPECT_EQ(Mgr().SetStatusUser(&second), nullptr);
    EXPECT_EQ(first.Take(), Events{});
    EXPECT_EQ(second.Take(), (Events{{kTavStatus_StatusUserSet, nullptr, nullptr, 0}}));

    // Its error is the result; the user stays all the same.
    first.FailOn(kTavStatus_StatusUserSet, 77);
    EXPECT_EQ(TakeCauses(Mgr().SetStatusUser(&first)), Causes{"77"});
    // Drops the event of the failed call above, so that the count below covers only what the tile
    // causes.
    first.Take();
    CTavroImage* pImage = m_Store.NewImage(10, 10);
    m_Store.Tile(pImage, 0, 0);
    EXPECT_EQ(first.Take().size(), 1u); // 262
    EXPECT_EQ(second.Take(), Events{});
    // The recorders are locals and are destroyed before the fixture's store. Without this the
    // manager would still point at first while the store is torn down.
    EXPECT_EQ(Mgr().SetStatusUser(nullptr), nullptr);
}

// The registry is looked up when the manager is constructed and when SetConnections gets nullptr.
// Between those moments a change of the current registry has no effect on the manager, as the
// check after CCurrentRegistry shows.
TEST_F(ManagerTest, ConnectionsPointer) {
    ITavroConnections* pAtConstruction = TavroGetConnectionObject();
    EXPECT_EQ(Mgr().GetConnections(), pAtConstruction);
    TavroTest::CCurrentRegistry current;
    EXPECT_EQ(Mgr().GetConnections(), pAtConstruction); // kept, not followed
    Mgr().SetConnections(pAtConstruction);
    EXPECT_EQ(Mgr().GetConnections(), pAtConstruction);
    Mgr().SetConnections(nullptr); // the current one
    EXPECT_EQ(Mgr().GetConnections(), &current.Get());
}

TEST(ManagerIdleTest, ActivityStampFromTheMilliClock) {
    CTempDir dir;
    // Set before Create, because the manager takes its first stamp during construction. The value
    // lies 16 ms before a 32-bit millisecond counter wraps.
    TavroPlatform::SetClockForTest(0xFFFFFFF0u);
    ITavroManager* pMgr = nullptr;
    ASSERT_EQ(Create(&pMgr, dir.File("tiles.tmp"), 0x701F03, 1, 65536, 2500), nullptr);
    auto& mgr = *static_cast<CTavroManager*>(pMgr);
    EXPECT_EQ(A::LastActivity(mgr), 0xFFFFFFF0u);
    EXPECT_EQ(A::IdleDelay(mgr), 2500);
    // The counter has wrapped: 5 stands for 21 ms after the first stamp. The stamp must simply
    // follow the clock, even to a smaller number.
    TavroPlatform::SetClockForTest(5);
    mgr.ResetIdleTime();
    EXPECT_EQ(A::LastActivity(mgr), 5u);
    // The test clock is shared by the whole process, so later tests would otherwise run on a clock
    // that stands still.
    TavroPlatform::ClearClockForTest();
    pMgr->Release();
}

TEST_F(ManagerTest, GetManagerAnswersItself) {
    ITavroManager* pSelf = nullptr;
    EXPECT_EQ(Mgr().GetManager(&pSelf), nullptr);
    EXPECT_EQ(pSelf, &Mgr());
}

// Starts with a all null and gives b a non-null pointer in each of the seven, so a handler that
// the assignment left out would remain null in a.
TEST(ManagerHandlersTest, AssignmentCopiesAllSeven) {
    ITavroManager::TavroMemoryHandlers a{};
    ITavroManager::TavroMemoryHandlers b{};
    // Lambdas without captures convert to plain function pointers. None of them is called here;
    // only their addresses matter.
    b.pfnAlloc = [](void** ph, int32_t) { *ph = nullptr; };
    b.pfnFree = [](void*) {};
    b.pfnLock = [](void* h, bool) { return h; };
    b.pfnUnlock = [](void*) {};
    b.pfnSetDiscardable = [](void*, bool) {};
    b.pfnIsDiscarded = [](void*) { return false; };
    b.pfnTouch = [](void*) {};
    a = b;
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

} // namespace
