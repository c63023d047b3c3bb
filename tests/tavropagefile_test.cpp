#include "store/tavropagefile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// While non-negative: how many more allocations of this thread succeed
// before the next one throws.
thread_local long t_nPassing = -1;

} // namespace

void* operator new(std::size_t n) {
    if (t_nPassing == 0)
        throw std::bad_alloc();
    if (t_nPassing > 0)
        --t_nPassing;
    void* p = std::malloc(n == 0 ? 1 : n);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int64_t kTileBytes = 65536;

// The maps only store and compare tile pointers; they never follow them.
CTavroTile* FakeTile(int n) { return reinterpret_cast<CTavroTile*>(static_cast<uintptr_t>(0x10000 + 16 * n)); }

TEST(PageFileNameTest, DerivedNames) {
    const std::string str258(258, 'a');
    const struct {
        std::string strBase;
        int32_t nIndex;
        std::string strExpected; // empty: does not fit
    } aryCases[] = {
        {"/tmp/t/tiles.tmp", 1, "/tmp/t/tiles1.tmp"},
        {"/tmp/t/tiles.tmp", 12, "/tmp/t/tiles12.tmp"},
        {"/tmp/t/a.b.tmp", 3, "/tmp/t/a.b3.tmp"},
        {"/tmp/my.dir/tiles", 2, "/tmp/my.dir/tiles2"},
        {"/tmp/my.dir/", 4, "/tmp/my.dir/4"},
        {"tiles", 7, "tiles7"},
        {"tiles.tmp", 2147483647, "tiles2147483647.tmp"},
        {"dir.x\\tiles", 5, "dir5.x\\tiles"}, // a backslash separates nothing here
        {str258, 9, str258 + "9"}, // 259 characters and the terminator
        {str258, 10, ""},
        {"/tmp/t/tiles.tmp", 0, ""},
    };
    for (const auto& c : aryCases) {
        SCOPED_TRACE(c.strBase + " #" + std::to_string(c.nIndex));
        TavroFile name("unchanged");
        const bool bFits = CTavroPageFile::DerivedName(TavroFile(c.strBase.c_str()), c.nIndex, &name);
        EXPECT_EQ(bFits, !c.strExpected.empty());
        EXPECT_EQ(std::string(name), bFits ? c.strExpected : "unchanged");
    }
}

TEST(PageFileNameTest, LaterTriesAddANumberedSuffix) {
    const std::string str256(256, 'a');
    const struct {
        std::string strBase;
        int32_t nIndex;
        int32_t nTry;
        std::string strExpected; // empty: does not fit
    } aryCases[] = {
        {"/tmp/t/tiles.tmp", 1, 0, "/tmp/t/tiles1.tmp"},
        {"/tmp/t/tiles.tmp", 1, 1, "/tmp/t/tiles1-1.tmp"},
        {"/tmp/t/tiles.tmp", 12, 99, "/tmp/t/tiles12-99.tmp"},
        {"/tmp/my.dir/tiles", 2, 3, "/tmp/my.dir/tiles2-3"},
        {str256, 1, 1, str256 + "1-1"}, // 259 characters and the terminator
        {str256 + "a", 1, 1, ""},
        {"tiles", 1, -1, ""},
    };
    for (const auto& c : aryCases) {
        SCOPED_TRACE(c.strBase + " #" + std::to_string(c.nIndex) + " try " + std::to_string(c.nTry));
        TavroFile name("unchanged");
        const bool bFits = CTavroPageFile::DerivedName(TavroFile(c.strBase.c_str()), c.nIndex, c.nTry, &name);
        EXPECT_EQ(bFits, !c.strExpected.empty());
        EXPECT_EQ(std::string(name), bFits ? c.strExpected : "unchanged");
    }
}

// No two tries of any two page files, nor the host's own path, name the
// same file.
TEST(PageFileNameTest, EveryTryOfEveryIndexIsADifferentFile) {
    for (const char* pszBase : {"/tmp/t/tiles.tmp", "/tmp/t/tiles"}) {
        SCOPED_TRACE(pszBase);
        std::set<std::string> setNames{pszBase};
        size_t nNames = 1;
        for (int32_t nIndex = 1; nIndex <= 120; ++nIndex) {
            for (int32_t nTry = 0; nTry < CTavroPageFile::kDerivedNameTries; ++nTry) {
                TavroFile name;
                ASSERT_TRUE(CTavroPageFile::DerivedName(TavroFile(pszBase), nIndex, nTry, &name));
                setNames.insert(std::string(name));
                ASSERT_EQ(setNames.size(), ++nNames) << std::string(name);
            }
        }
    }
}

TEST(PageFileNameTest, UnterminatedBaseFitsNothing) {
    TavroFile base;
    std::memset(base.szPath, 'a', sizeof(base.szPath));
    TavroFile name;
    EXPECT_FALSE(CTavroPageFile::DerivedName(base, 1, &name));
}

TEST(SlotEndTest, LastNonzeroByte) {
    const struct {
        std::vector<uint8_t> aryBlock;
        int32_t nOffset;
    } aryCases[] = {
        {{0, 0, 5, 0}, 2}, {{7}, 0}, {{0}, -1}, {{}, -1}, {{1, 0, 0, 0, 0, 0, 0, 0, 0}, 0}, {{0, 0, 0, 0, 0, 0, 0, 9}, 7},
    };
    for (const auto& c : aryCases) {
        const CTavroSlotEnd end = CTavroSlotEnd::Of(c.aryBlock.data(), static_cast<int64_t>(c.aryBlock.size()));
        EXPECT_EQ(end.nOffset, c.nOffset);
        if (c.nOffset >= 0) {
            EXPECT_EQ(end.nByte, c.aryBlock[static_cast<size_t>(c.nOffset)]);
        }
    }
}

// The last nonzero byte wherever it lies: at every offset of blocks of many
// lengths, alone or above another nonzero byte.
TEST(SlotEndTest, LastNonzeroByteAtEveryOffset) {
    std::vector<size_t> aryLengths = {127, 200, 512, 1024, 1031, 2048, 3000, 5120};
    for (size_t n = 1; n <= 72; ++n)
        aryLengths.push_back(n);
    for (size_t nBytes : aryLengths) {
        for (bool bBelow : {false, true}) {
            std::vector<uint8_t> aryBlock(nBytes, 0);
            for (size_t nAt = 0; nAt < nBytes; ++nAt) {
                std::fill(aryBlock.begin(), aryBlock.end(), 0);
                if (bBelow)
                    aryBlock[0] = 0x80;
                aryBlock[nAt] = static_cast<uint8_t>(1 + nAt % 255);
                const CTavroSlotEnd end = CTavroSlotEnd::Of(aryBlock.data(), static_cast<int64_t>(nBytes));
                ASSERT_EQ(end.nOffset, static_cast<int32_t>(nAt)) << nBytes << " bytes";
                ASSERT_EQ(end.nByte, aryBlock[nAt]) << nBytes << " bytes";
            }
        }
    }
}

// A cut from outside turns the bytes of a slot from some offset on into
// zeros. What the end recorded at the write says must match, for every shape
// of block and every offset of the cut, whether the bytes read back are the
// bytes written.
TEST(SlotEndTest, TellsExactlyWhenACutChangedTheSlot) {
    std::mt19937 rng(11);
    for (size_t nBytes : {1, 7, 8, 9, 63, 64, 65, 127, 200, 512, 1024, 1031, 3000, 5120}) {
        for (int nShape = 0; nShape < 12; ++nShape) {
            std::vector<uint8_t> aryBlock(nBytes, 0);
            // Shape 0 is all zeros; the others hold random bytes up to a
            // random length, followed by a zero tail.
            const size_t nFilled = nShape == 0 ? 0 : nShape == 1 ? nBytes : 1 + rng() % nBytes;
            for (size_t i = 0; i < nFilled; ++i)
                aryBlock[i] = static_cast<uint8_t>(rng() % 3 == 0 ? 0 : 1 + rng() % 255);
            const CTavroSlotEnd end = CTavroSlotEnd::Of(aryBlock.data(), static_cast<int64_t>(nBytes));
            // Every cut in small blocks; in large ones the cuts around the
            // end of the last nonzero byte and a random sample.
            size_t nEnd = nBytes;
            while (nEnd > 0 && aryBlock[nEnd - 1] == 0)
                --nEnd;
            std::set<size_t> setCuts;
            for (size_t nCut = 0; nCut <= nBytes; ++nCut)
                if (nBytes <= 512 || (nCut + 3 >= nEnd && nCut <= nEnd + 3) || rng() % 64 == 0)
                    setCuts.insert(nCut);
            for (size_t nCut : setCuts) {
                std::vector<uint8_t> aryRead = aryBlock;
                std::fill(aryRead.begin() + static_cast<std::ptrdiff_t>(nCut), aryRead.end(), 0);
                ASSERT_EQ(end.ReadsBackIn(aryRead.data()), aryRead == aryBlock)
                    << nBytes << " bytes, shape " << nShape << ", cut at " << nCut;
            }
        }
    }
}

TEST(PageFileTest, FirstFitTakesTheLowestFreeSlot) {
    CTavroPageFileList list(kTileBytes);
    ASSERT_EQ(list.Append(TavroFile("/tmp/t/tiles.tmp")), 0);
    const CTavroPageFile& file = list[0];
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.FirstFitSlot(kTileBytes), 0);
    EXPECT_EQ(file.LastUsedSlot(), -1);
    for (int i = 0; i < 6; ++i)
        list.SetTile(0, file.FirstFitSlot(kTileBytes), FakeTile(i));
    EXPECT_EQ(file.SlotCount(), 6);

    list.SetTile(0, 3, nullptr);
    list.SetTile(0, 1, nullptr);
    list.SetTile(0, 2, nullptr);
    EXPECT_EQ(file.FreeSlotCount(), 3);
    EXPECT_EQ(file.FirstFitSlot(kTileBytes), 1);
    list.SetTile(0, 1, FakeTile(10));
    EXPECT_EQ(file.FirstFitSlot(kTileBytes), 2);
    list.SetTile(0, 3, FakeTile(11)); // a tile's own slot, above the lowest free one
    EXPECT_EQ(file.FirstFitSlot(kTileBytes), 2);
    list.SetTile(0, 2, FakeTile(12));
    EXPECT_EQ(file.FirstFitSlot(kTileBytes), 6) << "none free: append";
    EXPECT_EQ(file.FreeSlotCount(), 0);
    EXPECT_EQ(file.TileAt(1), FakeTile(10));
    EXPECT_EQ(file.TileAt(3), FakeTile(11));
    EXPECT_EQ(file.LastUsedSlot(), 5);
}

TEST(PageFileTest, TruncationDropsTrailingFreeSlots) {
    CTavroPageFileList list(kTileBytes);
    list.Append(TavroFile("tiles"));
    for (int i = 0; i < 8; ++i)
        list.SetTile(0, i, FakeTile(i));
    for (int nSlot : {2, 5, 7, 6})
        list.SetTile(0, nSlot, nullptr);
    const CTavroPageFile& file = list[0];
    EXPECT_EQ(file.LastUsedSlot(), 4);
    list.TruncateMap(0, file.LastUsedSlot() + 1);
    EXPECT_EQ(file.SlotCount(), 5);
    EXPECT_EQ(file.FreeSlotCount(), 1);
    EXPECT_EQ(file.FirstFitSlot(kTileBytes), 2);
    list.SetTile(0, 2, FakeTile(20));
    EXPECT_EQ(file.FirstFitSlot(kTileBytes), 5) << "the cut slots are gone from the free index";
    list.SetTile(0, 4, nullptr);
    list.SetTile(0, 3, nullptr);
    EXPECT_EQ(file.LastUsedSlot(), 2);
    list.TruncateMap(0, 3);
    EXPECT_EQ(file.FreeSlotCount(), 0);
    EXPECT_EQ(file.FirstFitSlot(kTileBytes), 3);
}

// (s + 1) x T must stay below 0x70000000.
TEST(PageFileTest, SlotLimit) {
    const struct {
        int64_t nTileBytes;
        int32_t nSlots;
    } aryCases[] = {
        {65536, 28671}, {0x38000000, 1}, {0x37FFFFFF, 2}, {0x1C000000, 3}, {0x6FFFFFFF, 1}, {0x70000000, 0},
    };
    for (const auto& c : aryCases) {
        SCOPED_TRACE(c.nTileBytes);
        CTavroPageFileList list(c.nTileBytes);
        list.Append(TavroFile("tiles"));
        for (int32_t s = 0; s < c.nSlots; ++s) {
            ASSERT_EQ(list[0].FirstFitSlot(c.nTileBytes), s);
            list.SetTile(0, s, FakeTile(s));
        }
        EXPECT_EQ(list[0].FirstFitSlot(c.nTileBytes), -1);
        EXPECT_FALSE(list[0].HasRoom(c.nTileBytes));
        EXPECT_EQ(list.FirstFileWithRoom(), -1);
    }
}

TEST(PageFileListTest, FilesWithRoomAcrossSeveralFiles) {
    const int64_t nBig = 0x38000000; // one slot a file
    CTavroPageFileList list(nBig);
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(list.Append(TavroFile("tiles")), n);
        EXPECT_EQ(list.FirstFileWithRoom(), 0);
    }
    list.SetTile(0, 0, FakeTile(0));
    EXPECT_EQ(list.FirstFileWithRoom(), 1);
    list.SetTile(1, 0, FakeTile(1));
    list.SetTile(2, 0, FakeTile(2));
    EXPECT_EQ(list.FirstFileWithRoom(), -1);
    list.SetTile(2, 0, nullptr);
    EXPECT_EQ(list.FirstFileWithRoom(), 2);
    list.SetTile(1, 0, nullptr);
    EXPECT_EQ(list.FirstFileWithRoom(), 1);
    list.TruncateMap(1, 0);
    EXPECT_EQ(list.FirstFileWithRoom(), 1);
    EXPECT_EQ(list[1].SlotCount(), 0);
    list.SetTile(1, 0, FakeTile(3));
    EXPECT_EQ(list.FirstFileWithRoom(), 2);
    list.SetTile(0, 0, nullptr);
    EXPECT_EQ(list.FirstFileWithRoom(), 0);
    EXPECT_EQ(list[1].TileAt(0), FakeTile(3));
}

// The free-slot index of file 0 and the files-with-room index, against a
// plain scan of aryModel, the map file 0 should have.
void ExpectIndexAgrees(const CTavroPageFileList& list, const std::vector<CTavroTile*>& aryModel) {
    const CTavroPageFile& file = list[0];
    const int64_t nTileBytes = list.TileBytes();
    int32_t nFirstFree = -1, nLastUsed = -1, nFree = 0;
    for (int32_t s = 0; s < static_cast<int32_t>(aryModel.size()); ++s) {
        ASSERT_EQ(file.TileAt(s), aryModel[static_cast<size_t>(s)]) << "slot " << s;
        if (aryModel[static_cast<size_t>(s)]) {
            nLastUsed = s;
        } else {
            ++nFree;
            if (nFirstFree < 0)
                nFirstFree = s;
        }
    }
    int32_t nFit = nFirstFree >= 0 ? nFirstFree : static_cast<int32_t>(aryModel.size());
    if ((nFit + 1) * nTileBytes >= kTavPageFileLimit)
        nFit = -1;
    ASSERT_EQ(file.SlotCount(), static_cast<int32_t>(aryModel.size()));
    ASSERT_EQ(file.FreeSlotCount(), nFree);
    ASSERT_EQ(file.LastUsedSlot(), nLastUsed);
    ASSERT_EQ(file.FirstFitSlot(nTileBytes), nFit);
    int32_t nFirstWithRoom = nFit >= 0 ? 0 : -1;
    for (int32_t n = 1; nFirstWithRoom < 0 && n < list.size(); ++n)
        if (list[n].HasRoom(nTileBytes))
            nFirstWithRoom = n;
    ASSERT_EQ(list.FirstFileWithRoom(), nFirstWithRoom);
    // Filling a copy slot by slot must meet every free slot, lowest first.
    CTavroPageFileList filled = list;
    for (int32_t s = 0; s < static_cast<int32_t>(aryModel.size()); ++s) {
        if (aryModel[static_cast<size_t>(s)])
            continue;
        ASSERT_EQ(filled[0].FirstFitSlot(nTileBytes), s);
        filled.SetTile(0, s, FakeTile(s));
    }
    ASSERT_EQ(filled[0].FreeSlotCount(), 0);
}

// The free-slot index against a plain scan of the map, over random changes.
TEST(PageFileTest, IndexAgreesWithTheMap) {
    const int64_t nTileBytes = kTavPageFileLimit / 41; // slots 0 to 39
    CTavroPageFileList list(nTileBytes);
    list.Append(TavroFile("tiles"));
    std::vector<CTavroTile*> aryModel;
    std::mt19937 rng(7);
    for (int nStep = 0; nStep < 5000; ++nStep) {
        const int32_t nCount = static_cast<int32_t>(aryModel.size());
        const unsigned nWhat = rng() % 8;
        if (nWhat == 0 && nCount > 0) {
            int32_t nCut = nCount;
            while (nCut > 0 && !aryModel[static_cast<size_t>(nCut - 1)])
                --nCut;
            nCut += static_cast<int32_t>(rng() % static_cast<unsigned>(nCount - nCut + 1));
            list.TruncateMap(0, nCut);
            aryModel.resize(static_cast<size_t>(nCut));
        } else {
            const int32_t nSlot = static_cast<int32_t>(rng() % static_cast<unsigned>(nCount + 1));
            CTavroTile* pTile = nWhat < 4 ? FakeTile(nStep) : nullptr;
            if (nSlot == nCount && (nSlot + 1) * nTileBytes >= kTavPageFileLimit)
                continue;
            list.SetTile(0, nSlot, pTile);
            if (nSlot == nCount)
                aryModel.push_back(pTile);
            else
                aryModel[static_cast<size_t>(nSlot)] = pTile;
        }
        ASSERT_NO_FATAL_FAILURE(ExpectIndexAgrees(list, aryModel)) << "step " << nStep;
    }
}

// Each change is made to fail at each of its allocations in turn: map and
// indexes stay exactly as they were, and the change succeeds once memory is
// there.
TEST(PageFileListTest, FailedAllocationChangesNothing) {
    const struct {
        const char* pszName;
        std::function<void(CTavroPageFileList&)> fnChange;
    } aryCases[] = {
        {"append a free slot", [](CTavroPageFileList& list) { list.SetTile(0, list[0].SlotCount(), nullptr); }},
        {"append a tile", [](CTavroPageFileList& list) { list.SetTile(0, list[0].SlotCount(), FakeTile(90)); }},
        {"split a free run", [](CTavroPageFileList& list) { list.SetTile(0, 3, FakeTile(91)); }},
        {"free a lone slot", [](CTavroPageFileList& list) { list.SetTile(0, 7, nullptr); }},
        {"a second file", [](CTavroPageFileList& list) { list.Append(TavroFile("tiles1")); }},
    };
    for (const auto& c : aryCases) {
        SCOPED_TRACE(c.pszName);
        for (long nPassing = 0;; ++nPassing) {
            // Slots 2 to 4 free, the others used; the file is full.
            CTavroPageFileList list(kTavPageFileLimit / 11);
            list.Append(TavroFile("tiles"));
            std::vector<CTavroTile*> aryModel;
            for (int32_t i = 0; i < 9; ++i) {
                aryModel.push_back(i >= 2 && i <= 4 ? nullptr : FakeTile(i));
                list.SetTile(0, i, aryModel.back());
            }
            bool bRefused = false;
            t_nPassing = nPassing;
            try {
                c.fnChange(list);
            } catch (const std::bad_alloc&) {
                bRefused = true;
            }
            t_nPassing = -1;
            if (!bRefused)
                break;
            ASSERT_NO_FATAL_FAILURE(ExpectIndexAgrees(list, aryModel)) << "allocation " << nPassing;
            EXPECT_EQ(list.size(), 1);
            ASSERT_LT(nPassing, 10) << "the change never succeeds";
        }
    }
}

// Dropping the end of a map, used slots included (a compaction that moved
// their tiles), allocates nothing, so it cannot fail half-way.
TEST(PageFileMapTest, DropTailAllocatesNothing) {
    const struct {
        const char* pszName;
        int32_t nFrom;
    } aryCases[] = {{"inside a free run", 3}, {"at a used slot", 5}, {"past the free runs", 8}, {"everything", 0}};
    for (const auto& c : aryCases) {
        SCOPED_TRACE(c.pszName);
        // Slots 2 to 4 and 6 free, the others used; the file is full.
        CTavroPageFileList list(kTavPageFileLimit / 11);
        list.Append(TavroFile("tiles"));
        std::vector<CTavroTile*> aryModel;
        for (int32_t i = 0; i < 10; ++i) {
            aryModel.push_back((i >= 2 && i <= 4) || i == 6 ? nullptr : FakeTile(i));
            list.SetTile(0, i, aryModel.back());
        }
        t_nPassing = 0;
        list.DropTail(0, c.nFrom);
        t_nPassing = -1;
        aryModel.resize(static_cast<size_t>(c.nFrom));
        ASSERT_NO_FATAL_FAILURE(ExpectIndexAgrees(list, aryModel));
    }
}

// A slot is freed when its tile is destroyed, where an allocation failure
// could not be reported: freeing never allocates, also when each freed slot
// starts a run of its own between used ones, and after the runs were cut and
// merged and the slots used again.
TEST(PageFileTest, FreeingSlotsAllocatesNothing) {
    CTavroPageFileList list(kTileBytes);
    list.Append(TavroFile("tiles"));
    std::vector<CTavroTile*> aryModel;
    for (int32_t i = 0; i < 12; ++i) {
        aryModel.push_back(FakeTile(i));
        list.SetTile(0, i, aryModel.back());
    }
    for (int nRound = 0; nRound < 3; ++nRound) {
        SCOPED_TRACE(nRound);
        t_nPassing = 0;
        for (int32_t i : {1, 3, 5, 7, 9, 11, 0, 2, 4, 6, 8, 10}) {
            list.SetTile(0, i, nullptr);
            aryModel[static_cast<size_t>(i)] = nullptr;
        }
        t_nPassing = -1;
        ASSERT_NO_FATAL_FAILURE(ExpectIndexAgrees(list, aryModel));
        list.TruncateMap(0, 6);
        aryModel.resize(6);
        for (int32_t i = 0; i < 12; ++i) {
            if (i < 6)
                aryModel[static_cast<size_t>(i)] = FakeTile(20 + i);
            else
                aryModel.push_back(FakeTile(20 + i));
            list.SetTile(0, i, aryModel[static_cast<size_t>(i)]);
        }
        ASSERT_NO_FATAL_FAILURE(ExpectIndexAgrees(list, aryModel));
    }
}

// A copy of a file record frees its slots without allocating too.
TEST(PageFileTest, ACopyFreesItsSlotsWithoutAllocating) {
    CTavroPageFileList list(kTileBytes);
    list.Append(TavroFile("tiles"));
    std::vector<CTavroTile*> aryModel;
    for (int32_t i = 0; i < 8; ++i) {
        aryModel.push_back(FakeTile(i));
        list.SetTile(0, i, aryModel.back());
    }
    CTavroPageFileList copy = list;
    t_nPassing = 0;
    for (int32_t i : {1, 3, 5, 7}) {
        copy.SetTile(0, i, nullptr);
        aryModel[static_cast<size_t>(i)] = nullptr;
    }
    t_nPassing = -1;
    ASSERT_NO_FATAL_FAILURE(ExpectIndexAgrees(copy, aryModel));
}

} // namespace
