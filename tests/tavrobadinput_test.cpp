// What a careless host passes through the public header: absurd factory
// arguments, page-file paths that are not plain files, sizes and colour
// types at and past their limits, rectangles that are inverted, empty,
// outside or at the int32 extremes, strides too small or negative, null
// buffers and out-pointers, and objects given back twice. Each call gets its
// error code and leaves everything as it was. Rows whose misuse a debug build
// stops at an assertion run in release builds only.
#include <tavro.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/tempdir.h"

namespace {

// The root code that RootCode yields for a rejected call. The factory table expects it as the
// newest code too, because a refused argument has no deeper cause beneath it.
constexpr int32_t kRefused = kTavResult_InvalidArgument;

#ifdef NDEBUG
// Follows NDEBUG as seen by this test's own compilation. The skips below match the library's
// assertions only when library and test are built with the same setting.
constexpr bool kDebugBuild = false;
#else
constexpr bool kDebugBuild = true;
#endif

// The newest record's code, the root cause's code and the root's kind; all 0
// for null. The error is given back.
struct Codes {
    // Zero stands for success, so a null error can be compared with the same EXPECT_EQ as a real
    // one.
    int32_t nTop = 0;
    int32_t nRoot = 0;
    int32_t nRootKind = 0;
};

// Consumes the error: the codes are copied out first and the caller must not touch the pointer
// afterwards. A page-file failure caused by a symbolic link, for example, gives nTop 1006, nRoot
// ELOOP and nRootKind kTavErrorKind_Errno.
Codes Take(ITavroError* pError) {
    Codes codes;
    if (!pError)
        return codes;
    codes.nTop = pError->GetCode();
    codes.nRoot = pError->GetRootCode();
    // Each pass overwrites the kind, so the value of the last record, the root, is the one that
    // stays. The pointers from GetNext are only borrowed here.
    for (ITavroError* p = pError; p != nullptr; p = p->GetNext())
        codes.nRootKind = p->GetKind();
    // Only the head is given back, and only after the walk, since the walk reads through it.
    pError->Release();
    return codes;
}

// Gives the error back through Take, so a call's result can be passed straight in. Null yields 0,
// which makes an unexpected success show up as 0 against kRefused.
int32_t RootCode(ITavroError* pError) { return Take(pError).nRoot; }

// Uses lstat so that a symbolic link counts even when its target is missing; the LinkToNothing row
// depends on that. Any lstat failure reads as absent, not only ENOENT.
bool Exists(const std::string& strPath) {
    struct stat st {};
    return ::lstat(strPath.c_str(), &st) == 0;
}

// A file that cannot be opened gives an empty string, the same as an empty file. Callers therefore
// compare with text that is not empty, or first assert that the result is not empty.
std::string Contents(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates what was there and closes the file on return. A failed write is not reported here; the
// page-path test notices it when it asserts unchanged() before calling the factory.
void WriteFile(const std::string& strPath, const std::string& strContents) {
    std::ofstream out(strPath, std::ios::binary);
    out << strContents;
}

// Counts the notifications it hears, so a row can show that nothing was sent.
class CNotifyCounter : public ITavroDataDestination {
public:
    // Copying is deleted because links are made with the object's address: a copy would have no
    // links of its own, yet its destructor would still call the registry.
    CNotifyCounter() = default;
    CNotifyCounter(const CNotifyCounter&) = delete;
    CNotifyCounter& operator=(const CNotifyCounter&) = delete;
    // Counters are often destroyed while still linked to a live image. Forgetting the object here
    // drops those links, so no later notification goes to a dead destination. An error can only be
    // released, as a destructor has no way to return it.
    ~CNotifyCounter() override {
        if (ITavroError* pError = TavroForgetDataDestination(this))
            pError->Release();
    }
    // Counts every notification whatever its source or kind. Returning null reports success, so
    // the counter never changes the outcome of the call that sent the notification.
    ITavroError* ReceiveNotification(const ITavroDataSource*, int32_t, void*) override {
        ++nReceived;
        return nullptr;
    }
    int32_t nReceived = 0;
};

// A manager whose page file lies in a fresh folder.
class CHostStore {
public:
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that can return early,
    // which a constructor is not. After a failed creation the test goes on with the failure
    // recorded.
    explicit CHostStore(int32_t nTileBytes = 4096, uint32_t nMemMegaBytes = 4) {
        const TavroFile path(PagePath().c_str());
        EXPECT_EQ(Take(ITavroManager::_CreateTavroManager(ITavroManager::GetTavroVersion(), &m_pMgr, path,
                                                          nMemMegaBytes, nTileBytes, 0))
                      .nTop,
                  0);
    }
    // The body runs before the members are destroyed, so the manager is released, and its page
    // file closed, while m_Dir still exists.
    ~CHostStore() {
        if (m_pMgr)
            m_pMgr->Release();
    }
    CHostStore(const CHostStore&) = delete;
    CHostStore& operator=(const CHostStore&) = delete;

    // Needs a manager, so it is valid only after the constructor's creation has handed one out.
    ITavroManager& Mgr() { return *m_pMgr; }
    std::string PagePath() const { return m_Dir.File("tiles.tmp"); }
    const TavroTest::CTempDir& Dir() const { return m_Dir; }

    // Starts at -1, which no count can be, so a call that reports success without writing its
    // answer is noticed.
    int32_t TileCount() {
        int32_t nCount = -1;
        EXPECT_EQ(m_pMgr->GetTileStackCount(&nCount), nullptr);
        return nCount;
    }

private:
    TavroTest::CTempDir m_Dir;
    ITavroManager* m_pMgr = nullptr;
};

// Images are given back with Release, not delete. Tests declare the store before the image, so
// reverse destruction releases the image first and its manager afterwards.
struct CImageRelease {
    void operator()(ITavroImage* p) const { p->Release(); }
};
using CImagePtr = std::unique_ptr<ITavroImage, CImageRelease>;

// Sets the colour type before the size and gives the caller the only reference. Failures are
// recorded without stopping, so a broken setup shows up here and not just in the test's later
// comparisons.
CImagePtr NewImage(ITavroManager& mgr, int32_t nWidth, int32_t nHeight, int32_t nColorSpace) {
    ITavroImage* pImage = nullptr;
    EXPECT_EQ(mgr.CreateImage(&pImage, 0), nullptr);
    // SetColorSpace refuses None, as the NoColourType row of BadGeometry checks. An image without
    // a colour type is therefore made by leaving the call out.
    if (nColorSpace != kTavColorType_None) {
        EXPECT_EQ(pImage->SetColorSpace(nColorSpace), nullptr);
    }
    EXPECT_EQ(pImage->SetSize(nWidth, nHeight), nullptr);
    return CImagePtr(pImage);
}

// Every pixel's bytes, read with a correct request.
std::vector<uint8_t> ReadAll(ITavroImage& image) {
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    EXPECT_EQ(image.GetSize(&nWidth, &nHeight), nullptr);
    int32_t nRowBytes = 0;
    // The size call also fills nRowBytes, the stride of the read below, so it has to come first.
    // Comparing the result with a tightly packed source, such as 50 bytes a row in ExpectWorks,
    // holds only while rows come back without padding.
    std::vector<uint8_t> bytes(static_cast<std::size_t>(image.GetImageDataSize(nWidth, nHeight, &nRowBytes)));
    EXPECT_EQ(image.GetImageData(bytes.data(), nRowBytes, TavroRect(0, 0, nWidth, nHeight)), nullptr);
    return bytes;
}

// A working manager: an image made, written and read back through it.
void ExpectWorks(ITavroManager& mgr) {
    // The image is local, so it is released before the caller releases the manager.
    CImagePtr pImage = NewImage(mgr, 50, 40, kTavColorType_8x1_0100);
    std::vector<uint8_t> pixels(50 * 40);
    // The values wrap at 256, and each row of 50 starts 350 mod 256 = 94 further on than the one
    // above. No two of the 40 rows are equal, so swapped or repeated rows fail the comparison.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 7);
    EXPECT_EQ(pImage->SetData(pixels.data(), 50, TavroRect(0, 0, 50, 40)), nullptr);
    EXPECT_EQ(ReadAll(*pImage), pixels);
}

// ---------------------------------------------------------------------------
// The factory's arguments

struct FactoryCase {
    // Becomes part of the test's name through the lambda at the end of the table. GoogleTest wants
    // such names unique within the table and made of letters, digits and underscores; this holds
    // for the other tables too.
    const char* pszName;
    uint32_t nVersion;
    // Passes null in place of the address of the manager pointer.
    bool fNullOut;
    uint32_t nMemMegaBytes;
    int32_t nTileBytes;
    // On a refusal this is expected as both the newest and the root code.
    int32_t nCode; // 0: a manager is made
};

class BadFactoryArguments : public testing::TestWithParam<FactoryCase> {};

// A refusal writes nothing through the out-pointer and touches no disk; an
// accepted extreme makes a manager that works.
TEST_P(BadFactoryArguments, AreRefusedBeforeTheDiskIsTouched) {
    const FactoryCase& c = GetParam();
    TavroTest::CTempDir dir;
    const std::string strPath = dir.File("tiles.tmp");
    // An address that is never dereferenced. Null would not do as the starting value, since a
    // factory that writes null on refusal could not be told from one that writes nothing.
    auto* const pSentinel = reinterpret_cast<ITavroManager*>(uintptr_t{0x5A5A});
    ITavroManager* pMgr = pSentinel;
    const Codes codes = Take(ITavroManager::_CreateTavroManager(c.nVersion, c.fNullOut ? nullptr : &pMgr,
                                                                TavroFile(strPath.c_str()), c.nMemMegaBytes,
                                                                c.nTileBytes, 0));
    EXPECT_EQ(codes.nTop, c.nCode);
    // Nothing was made on this path, so there is nothing to release and the test returns early.
    if (c.nCode != 0) {
        EXPECT_EQ(codes.nRoot, c.nCode);
        EXPECT_EQ(pMgr, pSentinel);
        EXPECT_FALSE(Exists(strPath));
        return;
    }
    // Fatal, because going on would call Release through the sentinel or through null.
    ASSERT_NE(pMgr, pSentinel);
    ASSERT_NE(pMgr, nullptr);
    EXPECT_TRUE(Exists(strPath));
    // The row with one-byte tiles is only created and released; the image round trip runs from
    // 4096 bytes upwards.
    if (c.nTileBytes >= 4096)
        ExpectWorks(*pMgr);
    pMgr->Release();
    // The release removes the page file that the factory made. BadPageFilePath checks the other
    // side: a path the manager did not get is not removed.
    EXPECT_FALSE(Exists(strPath));
}

// The version that the rows pass when another argument is under test. The table accepts 0x700000
// beside it but refuses 0x601F03 and 0x801F03, so a difference in the low 16 bits is tolerated and
// one above them is not.
constexpr uint32_t kVersion = 0x701F03;

// Limits are tested from both sides where both exist: a budget of 99999 is accepted and 100000
// refused, tiles of 1 byte are accepted and 0 refused. Each refusal row breaks one argument only,
// except VersionBeforeNullOut, which breaks two to fix the order of the checks.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadFactoryArguments,
    testing::Values(FactoryCase{"VersionZero", 0, false, 1, 4096, kTavResult_VersionMismatch},
                    FactoryCase{"VersionOfTheNextMajor", 0x801F03, false, 1, 4096, kTavResult_VersionMismatch},
                    FactoryCase{"VersionAllOnes", UINT32_MAX, false, 1, 4096, kTavResult_VersionMismatch},
                    // The version is checked first.
                    FactoryCase{"VersionBeforeNullOut", 0x601F03, true, 1, 4096, kTavResult_VersionMismatch},
                    FactoryCase{"NullOut", kVersion, true, 1, 4096, kRefused},
                    FactoryCase{"TileBytesZero", kVersion, false, 1, 0, kRefused},
                    FactoryCase{"TileBytesNegative", kVersion, false, 1, -1, kRefused},
                    FactoryCase{"TileBytesMinimum", kVersion, false, 1, INT32_MIN, kRefused},
                    FactoryCase{"TileBytesAtThePageFileLimit", kVersion, false, 1, 0x70000000, kRefused},
                    FactoryCase{"TileBytesMaximum", kVersion, false, 1, INT32_MAX, kRefused},
                    FactoryCase{"BudgetAtItsLimit", kVersion, false, 100000, 4096, kRefused},
                    FactoryCase{"BudgetMaximum", kVersion, false, UINT32_MAX, 4096, kRefused},
                    FactoryCase{"OneByteTiles", kVersion, false, 1, 1, 0},
                    FactoryCase{"NoBudget", kVersion, false, 0, 4096, 0},
                    FactoryCase{"LargestBudget", kVersion, false, 99999, 4096, 0},
                    FactoryCase{"OtherMinorVersion", 0x700000, false, 1, 4096, 0}),
    [](const testing::TestParamInfo<FactoryCase>& info) { return std::string(info.param.pszName); });

// ---------------------------------------------------------------------------
// Page-file paths that are not plain files of this manager's own

struct PathCase {
    const char* pszName;
    // Makes what lies at the path in the folder and returns the path.
    std::function<std::string(const TavroTest::CTempDir&)> make;
    // Expected as the root code, beneath kTavResult_PageFileError as the newest.
    int nErrno;
    // True while what the host had at the path is as it was.
    std::function<bool(const TavroTest::CTempDir&)> unchanged;
};

// The table's rows run under the suite name Cases/BadPageFilePath, so the plain TEST further down
// can use the bare name without a clash. BadGeometry and BadPixel are split in the same way.
class BadPageFilePath : public testing::TestWithParam<PathCase> {};

// The factory reports the errno and then 1006, still hands out a manager that
// works without its page file, and neither it nor its release touches what
// was at the path.
TEST_P(BadPageFilePath, IsReportedAndLeftAlone) {
    const PathCase& c = GetParam();
    TavroTest::CTempDir dir;
    const std::string strPath = c.make(dir);
    // Checks the setup itself. The make functions record failures without stopping, and if the
    // link or folder were missing, the later checks would prove nothing about the manager.
    ASSERT_TRUE(c.unchanged(dir));
    ITavroManager* pMgr = nullptr;
    const Codes codes = Take(ITavroManager::_CreateTavroManager(kVersion, &pMgr, TavroFile(strPath.c_str()), 1,
                                                                4096, 0));
    EXPECT_EQ(codes.nTop, kTavResult_PageFileError);
    EXPECT_EQ(codes.nRoot, c.nErrno) << std::strerror(codes.nRoot);
    EXPECT_EQ(codes.nRootKind, kTavErrorKind_Errno);
    // An error does not mean that there is no manager here: the pointer is set, and the caller
    // owns it and must release it.
    ASSERT_NE(pMgr, nullptr);
    EXPECT_TRUE(c.unchanged(dir));
    ExpectWorks(*pMgr);
    pMgr->Release();
    // Checked again because releasing a manager normally deletes its page file, which must not
    // happen to something the host put at the path.
    EXPECT_TRUE(c.unchanged(dir));
}

// Not empty on purpose: Contents returns an empty string for a missing file, which can then never
// pass for the kept bytes.
const std::string kKept = "the host's own bytes";

// The root codes are plain errno values. ELOOP is what open gives for a final symbolic link under
// O_NOFOLLOW, even when the link forms no loop, so both link rows expect it.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadPageFilePath,
    testing::Values(
        PathCase{"LinkToAFile",
                 [](const TavroTest::CTempDir& dir) {
                     // The host's bytes lie in the target, one step away from the page path. A
                     // manager that followed the link would overwrite them.
                     WriteFile(dir.File("target"), kKept);
                     EXPECT_EQ(::symlink(dir.File("target").c_str(), dir.File("tiles.tmp").c_str()), 0);
                     return dir.File("tiles.tmp");
                 },
                 ELOOP,
                 [](const TavroTest::CTempDir& dir) {
                     // lstat describes the link itself. Both have to survive: the link must still
                     // be a link, and the target must still hold its bytes.
                     struct stat st {};
                     return ::lstat(dir.File("tiles.tmp").c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
                            Contents(dir.File("target")) == kKept;
                 }},
        PathCase{"LinkToNothing",
                 [](const TavroTest::CTempDir& dir) {
                     // A creating open that follows this link would make the file "missing", so
                     // that file's absence afterwards is what shows the link was not followed.
                     EXPECT_EQ(::symlink(dir.File("missing").c_str(), dir.File("tiles.tmp").c_str()), 0);
                     return dir.File("tiles.tmp");
                 },
                 ELOOP,
                 [](const TavroTest::CTempDir& dir) {
                     return Exists(dir.File("tiles.tmp")) && !Exists(dir.File("missing"));
                 }},
        PathCase{"Folder",
                 [](const TavroTest::CTempDir& dir) {
                     EXPECT_EQ(::mkdir(dir.File("tiles.tmp").c_str(), 0700), 0);
                     // The file inside shows that the folder was neither emptied nor replaced.
                     WriteFile(dir.File("tiles.tmp/inside"), kKept);
                     return dir.File("tiles.tmp");
                 },
                 EISDIR,
                 [](const TavroTest::CTempDir& dir) { return Contents(dir.File("tiles.tmp/inside")) == kKept; }},
        PathCase{"Fifo",
                 [](const TavroTest::CTempDir& dir) {
                     EXPECT_EQ(::mkfifo(dir.File("tiles.tmp").c_str(), 0600), 0);
                     return dir.File("tiles.tmp");
                 },
                 EINVAL,
                 [](const TavroTest::CTempDir& dir) {
                     // Looks only at the type. Reading through Contents would block, since opening
                     // a FIFO for reading waits for a writer.
                     struct stat st {};
                     return ::lstat(dir.File("tiles.tmp").c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
                 }},
        PathCase{"MissingFolder", [](const TavroTest::CTempDir& dir) { return dir.File("none/tiles.tmp"); }, ENOENT,
                 [](const TavroTest::CTempDir& dir) { return !Exists(dir.File("none")); }},
        // TavroFile keeps no path of 260 characters or more: the path is
        // empty, which names nothing.
        PathCase{"TooLongForAPath",
                 [](const TavroTest::CTempDir& dir) { return dir.File(std::string(300, 'p')); }, ENOENT,
                 [](const TavroTest::CTempDir& dir) {
                     // A name of 300 characters cannot exist where names end at 255 bytes, so
                     // looking for it would prove nothing. The look is for its first 255
                     // characters, the file that a silent cut to that length would leave behind.
                     return !Exists(dir.File(std::string(300, 'p').substr(0, 255)));
                 }},
        // A name part longer than any file name, in a path that fits.
        PathCase{"FileNameTooLong", [](const TavroTest::CTempDir&) { return std::string(256, 'n'); }, ENAMETOOLONG,
                 [](const TavroTest::CTempDir&) { return true; }}),
    [](const testing::TestParamInfo<PathCase>& info) { return std::string(info.param.pszName); });

// The second manager on a path gets EWOULDBLOCK then 1006 and a manager of
// its own; the first keeps its page file, with every tile it paged out.
TEST(BadPageFilePath, ASecondManagerOnOnePathLeavesTheFirstAlone) {
    // A budget of 1 megabyte instead of the default 4, so that the image below cannot stay in
    // memory.
    CHostStore first(4096, 1);
    constexpr int32_t nWidth = 1024;
    constexpr int32_t nHeight = 1024; // four times the budget: pages out
    CImagePtr pImage = NewImage(first.Mgr(), nWidth, nHeight, kTavColorType_8x3_0201);
    // 1024 * 1024 * 3 = 3,145,728 bytes, which is more than the first manager's budget of 1
    // megabyte.
    std::vector<uint8_t> pixels(static_cast<std::size_t>(nWidth) * nHeight * 3);
    // i * 13 alone repeats every 256 bytes, so stretches of 4096 bytes would all look the same.
    // The second term shifts the pattern by one every 4093 bytes: byte 0 is 0, while byte 4096 is
    // 53248 mod 256 = 0 plus 1. Exchanged tiles then show up.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i * 13 + i / 4093);
    ASSERT_EQ(pImage->SetData(pixels.data(), nWidth * 3, TavroRect(0, 0, nWidth, nHeight)), nullptr);
    const std::string strBefore = Contents(first.PagePath());
    // Proves that tiles really were paged out. With an empty file the comparisons below would hold
    // without testing anything.
    ASSERT_FALSE(strBefore.empty());

    ITavroManager* pSecond = nullptr;
    const Codes codes = Take(ITavroManager::_CreateTavroManager(kVersion, &pSecond,
                                                                TavroFile(first.PagePath().c_str()), 1, 4096, 0));
    EXPECT_EQ(codes.nTop, kTavResult_PageFileError);
    // The code that a non-blocking lock attempt gives while another holder has the lock.
    EXPECT_EQ(codes.nRoot, EWOULDBLOCK);
    ASSERT_NE(pSecond, nullptr);
    EXPECT_EQ(Contents(first.PagePath()), strBefore);
    // This release is the risky step: a manager that took the path for its own would delete or cut
    // the first one's file here.
    pSecond->Release();
    EXPECT_EQ(Contents(first.PagePath()), strBefore);
    // Comes last because reading the image may itself move tiles in and out of the page file,
    // which would disturb the comparisons of the file's bytes above.
    EXPECT_EQ(ReadAll(*pImage), pixels);
}

// ---------------------------------------------------------------------------
// Sizes, colour types and discard modes at and past their limits

struct GeometryCase {
    const char* pszName;
    // Makes one call that has to be refused. Ownership of the returned error passes to RootCode in
    // the test.
    std::function<ITavroError*(ITavroImage&)> call;
};

class BadGeometry : public testing::TestWithParam<GeometryCase> {};

// Width, height, colour type, tile side and discard mode.
std::vector<int32_t> Geometry(const ITavroImage& image) {
    // Starts at -1 so that an out-pointer left unwritten shows as a difference from real sizes.
    int32_t nWidth = -1, nHeight = -1, nColorSpace = -1, nSide = -1;
    EXPECT_EQ(image.GetSize(&nWidth, &nHeight), nullptr);
    EXPECT_EQ(image.GetColorSpace(&nColorSpace), nullptr);
    EXPECT_EQ(image.GetTileSize(&nSide), nullptr);
    return {nWidth, nHeight, nColorSpace, nSide, image.GetDiscardMode()};
}

// Refused with nothing changed and nothing sent.
TEST_P(BadGeometry, IsRefusedAndChangesNothing) {
    CHostStore store;
    CImagePtr pImage = NewImage(store.Mgr(), 70, 50, kTavColorType_8x3_0201);
    // Writes the last pixel of the 70 by 50 image, at the far corner, so that the image has data
    // to lose if a refused call resizes it or changes its colour type.
    ASSERT_EQ(pImage->SetPixel(TavroPixel{kTavColorType_8x3_0201, {1, 2, 3}}, 69, 49), nullptr);
    // The read comes before TileCount, and after the call the count comes before the second read.
    // A tile that reading itself might make therefore cannot appear as a change caused by the
    // refused call.
    const std::vector<uint8_t> before = ReadAll(*pImage);
    const std::vector<int32_t> geometry = Geometry(*pImage);
    const int32_t nTiles = store.TileCount();
    CNotifyCounter counter;
    // Linked only after the setup, so that what SetSize and SetPixel send is not counted.
    ASSERT_EQ(TavroDataConnect(pImage.get(), &counter), nullptr);
    EXPECT_EQ(RootCode(GetParam().call(*pImage)), kRefused);
    EXPECT_EQ(counter.nReceived, 0);
    EXPECT_EQ(Geometry(*pImage), geometry);
    EXPECT_EQ(store.TileCount(), nTiles);
    EXPECT_EQ(ReadAll(*pImage), before);
}

// The store's tiles hold 4096 bytes, so a pixel of 0xFFFF = 65535 bytes cannot fit in one.
// kTavColorType_ByteCountFlag on its own carries a byte count of 0, the other end of the same
// range.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadGeometry,
    testing::Values(
        GeometryCase{"NegativeWidth", [](ITavroImage& i) { return i.SetSize(-1, 5); }},
        GeometryCase{"NegativeHeight", [](ITavroImage& i) { return i.SetSize(5, -1); }},
        GeometryCase{"MinimumSize", [](ITavroImage& i) { return i.SetSize(INT32_MIN, INT32_MIN); }},
        GeometryCase{"MoreTilesThanAnArrayHolds", [](ITavroImage& i) { return i.SetSize(INT32_MAX, INT32_MAX); }},
        GeometryCase{"NoColourType", [](ITavroImage& i) { return i.SetColorSpace(kTavColorType_None); }},
        GeometryCase{"NoBytesAPixel", [](ITavroImage& i) { return i.SetColorSpace(kTavColorType_ByteCountFlag); }},
        GeometryCase{"ThreeBitsAPixel", [](ITavroImage& i) { return i.SetColorSpace(0x03020000); }},
        GeometryCase{"NegativeBitsAComponent", [](ITavroImage& i) { return i.SetColorSpace(0xFF020001); }},
        GeometryCase{"LargestComponents", [](ITavroImage& i) { return i.SetColorSpace(0x7FFE0000); }},
        GeometryCase{"PixelLargerThanATile",
                     [](ITavroImage& i) { return i.SetColorSpace(kTavColorType_ByteCountFlag | 0xFFFF); }},
        GeometryCase{"DiscardModeThree", [](ITavroImage& i) { return i.SetDiscardMode(3); }},
        GeometryCase{"DiscardModeNegative", [](ITavroImage& i) { return i.SetDiscardMode(-1); }},
        GeometryCase{"DiscardModeMinimum", [](ITavroImage& i) { return i.SetDiscardMode(INT32_MIN); }}),
    [](const testing::TestParamInfo<GeometryCase>& info) { return std::string(info.param.pszName); });

TEST(BadGeometry, ImagesOfUnknownDiscardModesAreNotMade) {
    CHostStore store;
    // The two values next to the accepted modes, and both ends of int32_t.
    for (const int32_t nMode : {-1, 3, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(nMode);
        auto* pImage = reinterpret_cast<ITavroImage*>(uintptr_t{0x5A5A});
        EXPECT_EQ(RootCode(store.Mgr().CreateImage(&pImage, nMode)), kRefused);
        // Unlike the factory, CreateImage writes null through the out-pointer when it refuses. The
        // sentinel makes that write visible.
        EXPECT_EQ(pImage, nullptr);
    }
}

// ---------------------------------------------------------------------------
// Rectangles, strides and buffers of SetData and GetData

enum class eAnswer { Empty, Refused, Done };

struct RectCase {
    const char* pszName;
    TavroRect r;
    int32_t nStride; // 0 in the table means the rectangle's own row bytes
    bool fNullBuffer;
    // Empty is success with nothing moved, Refused is kRefused with nothing moved, and Done is
    // success with the transfer made. Empty and Done therefore share the return value 0 and differ
    // in their effects.
    eAnswer answer;
};

constexpr int32_t kWidth = 100;
constexpr int32_t kHeight = 70;
// Has to match kTavColorType_8x3_0201, the type SetUp gives the image; a full row is then 100 * 3
// = 300 bytes.
constexpr int32_t kBytes = 3;

class BadRectangle : public testing::TestWithParam<RectCase> {
protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so the call that would stop the
        // process is never made. Empty and Done rows break no precondition and run in both kinds
        // of build.
        if (kDebugBuild && GetParam().answer == eAnswer::Refused)
            GTEST_SKIP() << "a debug build stops at the broken precondition";
        m_pImage = NewImage(m_Store.Mgr(), kWidth, kHeight, kTavColorType_8x3_0201);
        std::vector<uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * kBytes);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<uint8_t>(i * 31 + 5);
        // Fills the whole image, so its tiles exist before the count is taken. A fatal failure
        // here keeps the test body from running.
        ASSERT_EQ(m_pImage->SetData(pixels.data(), kWidth * kBytes, TavroRect(0, 0, kWidth, kHeight)), nullptr);
        m_Before = ReadAll(*m_pImage);
        // The order matters: linking after SetData leaves the setup's own notification out of the
        // count, and the tile count follows the read in ReadAll.
        ASSERT_EQ(TavroDataConnect(m_pImage.get(), &m_Counter), nullptr);
        m_nTiles = m_Store.TileCount();
    }
    int32_t Stride() const {
        const RectCase& c = GetParam();
        if (c.nStride != 0)
            return c.nStride;
        // The subtraction is widened because right - left can overflow 32 bits. Rows at the int32
        // extremes give their own stride and never get here; WholeImage does, with 100 * 3 = 300,
        // and so does EmptyWithoutBuffer, with 0.
        return static_cast<int32_t>(int64_t{c.r.right} - c.r.left) * kBytes;
    }
    // The tile count must stay the same for Done as well: SetUp has already written every pixel,
    // so a correct transfer needs no new tile.
    void ExpectAnswer(ITavroError* pError) {
        EXPECT_EQ(RootCode(pError), GetParam().answer == eAnswer::Refused ? kRefused : 0);
        EXPECT_EQ(m_Store.TileCount(), m_nTiles);
    }

    // Members are destroyed in reverse order: the counter drops its links first, then the image is
    // released, then the manager. Moving the store below the image would release the manager
    // first.
    CHostStore m_Store;
    CImagePtr m_pImage;
    CNotifyCounter m_Counter;
    std::vector<uint8_t> m_Before;
    int32_t m_nTiles = 0;
    // Far larger than any row the table reads, so a wrong walk stays inside.
    std::vector<uint8_t> m_Buffer = std::vector<uint8_t>(64 * 1024, 0xCD);
};

TEST_P(BadRectangle, SetDataWritesNothingAndSendsNothing) {
    const RectCase& c = GetParam();
    // A full 64 KiB, so every Done row stays inside it: WholeImage reads 70 * 300 = 21,000 bytes,
    // and HugeStride ends at 30,000 + 6 = 30,006.
    std::vector<uint8_t> source(m_Buffer.size(), 0x77);
    ExpectAnswer(m_pImage->SetData(c.fNullBuffer ? nullptr : source.data(), Stride(), c.r));
    // A transfer that is carried out sends exactly one notification. The pixels have rightly
    // changed by then, so they are not compared with m_Before.
    if (c.answer == eAnswer::Done) {
        EXPECT_EQ(m_Counter.nReceived, 1);
        return;
    }
    EXPECT_EQ(m_Counter.nReceived, 0);
    EXPECT_EQ(ReadAll(*m_pImage), m_Before);
}

TEST_P(BadRectangle, GetDataFillsNothing) {
    const RectCase& c = GetParam();
    ExpectAnswer(m_pImage->GetData(c.fNullBuffer ? nullptr : m_Buffer.data(), Stride(), c.r));
    // The same request goes through both read calls, which have to agree on the answer.
    ExpectAnswer(m_pImage->GetImageData(c.fNullBuffer ? nullptr : m_Buffer.data(), Stride(), c.r));
    if (c.answer != eAnswer::Done) {
        // Every byte still holds its fill value, so a refused read has not written part of its
        // rows either.
        EXPECT_EQ(m_Buffer, std::vector<uint8_t>(m_Buffer.size(), 0xCD));
    }
    // Holds for Done rows too: reading sends nothing.
    EXPECT_EQ(m_Counter.nReceived, 0);
    EXPECT_EQ(ReadAll(*m_pImage), m_Before);
}

// An empty rectangle is answered before its position, stride or buffer is judged, so EmptyOutside
// and EmptyWithoutBuffer succeed. At the extremes, INT32_MIN - INT32_MAX is -4294967295, which
// wraps to a width of 1 in 32 bits; edges have to be compared, not subtracted. A stride of 30 more
// than covers 5 pixels of 15 bytes, so in those rows the rectangle alone decides.
// StrideOneByteShort passes 299 where 300 are needed.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadRectangle,
    testing::Values(RectCase{"InvertedAcross", {10, 0, 5, 5}, 30, false, eAnswer::Empty},
                    RectCase{"InvertedDown", {0, 10, 5, 5}, 30, false, eAnswer::Empty},
                    RectCase{"NoWidth", {5, 5, 5, 9}, 30, false, eAnswer::Empty},
                    RectCase{"NoHeight", {5, 9, 9, 9}, 30, false, eAnswer::Empty},
                    RectCase{"EmptyOutside", {-50, -50, -50, 900}, 30, false, eAnswer::Empty},
                    RectCase{"EmptyWithoutBuffer", {0, 0, 0, 0}, 0, true, eAnswer::Empty},
                    // Right - left wraps to a positive width in 32 bits.
                    RectCase{"InvertedAtTheExtremes", {INT32_MAX, 0, INT32_MIN, 5}, 30, false, eAnswer::Empty},
                    RectCase{"InvertedDownAtTheExtremes", {0, INT32_MAX, 5, INT32_MIN}, 30, false, eAnswer::Empty},
                    RectCase{"LeftOutside", {-1, 0, 5, 5}, 30, false, eAnswer::Refused},
                    RectCase{"TopOutside", {0, -1, 5, 5}, 30, false, eAnswer::Refused},
                    RectCase{"RightOutside", {0, 0, kWidth + 1, 5}, 3 * (kWidth + 1), false, eAnswer::Refused},
                    RectCase{"BottomOutside", {0, 0, 5, kHeight + 1}, 30, false, eAnswer::Refused},
                    RectCase{"WhollyOutside", {kWidth, kHeight, kWidth + 2, kHeight + 2}, 6, false, eAnswer::Refused},
                    RectCase{"FromTheMinimum", {INT32_MIN, 0, INT32_MAX, 5}, INT32_MAX, false, eAnswer::Refused},
                    RectCase{"DownFromTheMinimum", {0, INT32_MIN, 5, INT32_MAX}, 30, false, eAnswer::Refused},
                    RectCase{"ToTheMaximum", {0, 0, INT32_MAX, 5}, INT32_MAX, false, eAnswer::Refused},
                    RectCase{"DownToTheMaximum", {0, 0, 5, INT32_MAX}, 30, false, eAnswer::Refused},
                    RectCase{"AtTheMaximum", {INT32_MAX - 1, INT32_MAX - 1, INT32_MAX, INT32_MAX}, 3, false,
                             eAnswer::Refused},
                    RectCase{"StrideOneByteShort", {0, 0, kWidth, 4}, kWidth * kBytes - 1, false, eAnswer::Refused},
                    RectCase{"StrideOfAPixelNotItsBytes", {0, 0, 10, 4}, 10, false, eAnswer::Refused},
                    RectCase{"StrideNegative", {0, 0, 10, 4}, -30, false, eAnswer::Refused},
                    RectCase{"StrideMinimum", {0, 0, 10, 4}, INT32_MIN, false, eAnswer::Refused},
                    RectCase{"NullBuffer", {0, 0, 10, 4}, 30, true, eAnswer::Refused},
                    // At the limits, yet correct.
                    RectCase{"LastPixel", {kWidth - 1, kHeight - 1, kWidth, kHeight}, 3, false, eAnswer::Done},
                    RectCase{"WholeImage", {0, 0, kWidth, kHeight}, 0, false, eAnswer::Done},
                    RectCase{"HugeStride", {0, 0, 2, 2}, 30000, false, eAnswer::Done}),
    [](const testing::TestParamInfo<RectCase>& info) { return std::string(info.param.pszName); });

// ---------------------------------------------------------------------------
// Single pixels

struct PixelCase {
    const char* pszName;
    int32_t nColorSpace; // of the image; None: the image has no colour type
    // The image is 40 by 30, so valid values run from 0 to 39 across and from 0 to 29 down.
    int32_t x;
    int32_t y;
    bool fNullPixel;
    bool fDebugAsserts; // a debug build stops here instead
};

class BadPixel : public testing::TestWithParam<PixelCase> {};

// Refused, with no tile made, no pixel changed and the host's record as it was.
TEST_P(BadPixel, IsRefusedBeforeAnyTile) {
    const PixelCase& c = GetParam();
    if (kDebugBuild && c.fDebugAsserts)
        GTEST_SKIP() << "a debug build stops at the broken precondition";
    CHostStore store(65536);
    CImagePtr pImage = NewImage(store.Mgr(), 40, 30, c.nColorSpace);
    TavroPixel pixel;
    std::memset(&pixel, 0xEE, sizeof(pixel));
    // The record names the image's own colour type, so a mismatch between the two cannot be the
    // reason for the refusal.
    pixel.nColorSpace = c.nColorSpace;
    EXPECT_EQ(RootCode(pImage->SetPixel(pixel, c.x, c.y)), kRefused);
    // Filled again because the colour type was set for SetPixel. Only with the fill value back in
    // place can the check below tell that GetPixel left the record alone.
    std::memset(&pixel, 0xEE, sizeof(pixel));
    EXPECT_EQ(RootCode(pImage->GetPixel(c.fNullPixel ? nullptr : &pixel, c.x, c.y)), kRefused);
    EXPECT_EQ(pixel.nColorSpace, static_cast<int32_t>(0xEEEEEEEE));
    // Creating and sizing the image makes no tile, so a count other than 0 would come from the
    // refused calls.
    EXPECT_EQ(store.TileCount(), 0);
}

// 40 and 30 are the first positions past the edge. The last three rows lie inside the image, so
// there the colour type is what gets refused; the two byte-count rows do not assert and also run
// in debug builds.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadPixel,
    testing::Values(PixelCase{"Left", kTavColorType_8x1_0100, -1, 0, false, true},
                    PixelCase{"Above", kTavColorType_8x1_0100, 0, -1, false, true},
                    PixelCase{"Right", kTavColorType_8x1_0100, 40, 0, false, true},
                    PixelCase{"Below", kTavColorType_8x1_0100, 0, 30, false, true},
                    PixelCase{"Minimum", kTavColorType_8x1_0100, INT32_MIN, INT32_MIN, false, true},
                    PixelCase{"Maximum", kTavColorType_8x1_0100, INT32_MAX, INT32_MAX, false, true},
                    PixelCase{"NoColourType", kTavColorType_None, 1, 1, false, true},
                    PixelCase{"NineBytes", kTavColorType_ByteCountFlag | 9, 1, 1, false, false},
                    PixelCase{"ManyBytes", kTavColorType_ByteCountFlag | 1000, 39, 29, false, false}),
    [](const testing::TestParamInfo<PixelCase>& info) { return std::string(info.param.pszName); });

TEST(BadPixel, ANullPixelIsRefused) {
    if (kDebugBuild)
        GTEST_SKIP() << "a debug build stops at the broken precondition";
    CHostStore store(65536);
    CImagePtr pImage = NewImage(store.Mgr(), 40, 30, kTavColorType_8x1_0100);
    // The position is inside the image and the colour type is valid, which leaves the null record
    // as the only reason to refuse.
    EXPECT_EQ(RootCode(pImage->GetPixel(nullptr, 1, 1)), kRefused);
    EXPECT_EQ(store.TileCount(), 0);
}

// An image without a colour type has no tiles: a request that is right in
// every other way is refused instead of answering success with nothing done.
TEST(BadPixel, AnImageWithoutColourTypeMovesNoRectangle) {
    if (kDebugBuild)
        GTEST_SKIP() << "a debug build stops at the broken precondition";
    CHostStore store;
    CImagePtr pImage = NewImage(store.Mgr(), 20, 10, kTavColorType_None);
    CNotifyCounter counter;
    ASSERT_EQ(TavroDataConnect(pImage.get(), &counter), nullptr);
    // 10 rows of 64 bytes; 20 pixels would fit a row even at 3 bytes each. Stride, buffer and
    // rectangle are therefore all in order, and only the absent colour type is left to object to.
    std::vector<uint8_t> buffer(64 * 10, 0xCD);
    const TavroRect r(0, 0, 20, 10);
    EXPECT_EQ(RootCode(pImage->SetData(buffer.data(), 64, r)), kRefused);
    EXPECT_EQ(RootCode(pImage->SetData(buffer.data(), 64, true, 90.0, r)), kRefused);
    EXPECT_EQ(RootCode(pImage->GetData(buffer.data(), 64, r)), kRefused);
    EXPECT_EQ(RootCode(pImage->GetImageData(buffer.data(), 64, r)), kRefused);
    EXPECT_EQ(buffer, std::vector<uint8_t>(64 * 10, 0xCD));
    EXPECT_EQ(counter.nReceived, 0);
    EXPECT_EQ(store.TileCount(), 0);
}

// ---------------------------------------------------------------------------
// Null out-pointers and arrays

struct NullCase {
    const char* pszName;
    // Every row receives both the manager and the image and uses what its call needs, so that one
    // table serves both interfaces.
    std::function<ITavroError*(ITavroManager&, ITavroImage&)> call;
};

class BadNullPointer : public testing::TestWithParam<NullCase> {};

TEST_P(BadNullPointer, IsRefused) {
    // Skips the whole table in debug builds, as the null arguments here are broken preconditions
    // that would stop the process.
    if (kDebugBuild)
        GTEST_SKIP() << "a debug build stops at the broken precondition";
    CHostStore store;
    CImagePtr pImage = NewImage(store.Mgr(), 40, 30, kTavColorType_8x1_0100);
    const int32_t nTiles = store.TileCount();
    EXPECT_EQ(RootCode(GetParam().call(store.Mgr(), *pImage)), kRefused);
    // Matters most for the tile calls in the table: they have to check the pointer before they
    // make or load a tile at 0, 0.
    EXPECT_EQ(store.TileCount(), nTiles);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadNullPointer,
    testing::Values(
        NullCase{"CreateImage", [](ITavroManager& m, ITavroImage&) { return m.CreateImage(nullptr, 0); }},
        NullCase{"CreateFilterChain", [](ITavroManager& m, ITavroImage&) { return m.CreateFilterChain(nullptr); }},
        NullCase{"CreateHistogram", [](ITavroManager& m, ITavroImage&) { return m.CreateHistogram(nullptr); }},
        NullCase{"GetImageFromID",
                 [](ITavroManager& m, ITavroImage& i) { return m.GetImageFromID(reinterpret_cast<intptr_t>(&i), nullptr); }},
        NullCase{"DumpMemory", [](ITavroManager& m, ITavroImage&) { return m.DumpMemory(nullptr); }},
        NullCase{"SetMemoryHandlers", [](ITavroManager& m, ITavroImage&) { return m.SetMemoryHandlers(nullptr); }},
        NullCase{"GetDiskMapCount", [](ITavroManager& m, ITavroImage&) { return m.GetDiskMapCount(nullptr); }},
        NullCase{"GetDiskMap", [](ITavroManager& m, ITavroImage&) { return m.GetDiskMap(nullptr, 4); }},
        NullCase{"GetTileStackCount", [](ITavroManager& m, ITavroImage&) { return m.GetTileStackCount(nullptr); }},
        NullCase{"GetTileStack", [](ITavroManager& m, ITavroImage&) { return m.GetTileStack(nullptr, 4); }},
        NullCase{"GetFreeMemCount", [](ITavroManager& m, ITavroImage&) { return m.GetFreeMemCount(nullptr); }},
        NullCase{"GetFreeMem", [](ITavroManager& m, ITavroImage&) { return m.GetFreeMem(nullptr, 4); }},
        NullCase{"GetManager", [](ITavroManager& m, ITavroImage&) { return m.GetManager(nullptr); }},
        NullCase{"GetWidth", [](ITavroManager&, ITavroImage& i) { return i.GetWidth(nullptr); }},
        NullCase{"GetHeight", [](ITavroManager&, ITavroImage& i) { return i.GetHeight(nullptr); }},
        NullCase{"GetColorSpace", [](ITavroManager&, ITavroImage& i) { return i.GetColorSpace(nullptr); }},
        NullCase{"GetResolution", [](ITavroManager&, ITavroImage& i) { return i.GetResolution(nullptr); }},
        NullCase{"GetFlip", [](ITavroManager&, ITavroImage& i) { return i.GetFlip(nullptr); }},
        NullCase{"GetRotation", [](ITavroManager&, ITavroImage& i) { return i.GetRotation(nullptr); }},
        NullCase{"GetTileSize", [](ITavroManager&, ITavroImage& i) { return i.GetTileSize(nullptr); }},
        NullCase{"GetPalette", [](ITavroManager&, ITavroImage& i) { return i.GetPalette(nullptr); }},
        NullCase{"GetSize", [](ITavroManager&, ITavroImage& i) { return i.GetSize(nullptr, nullptr); }},
        NullCase{"GetTransform", [](ITavroManager&, ITavroImage& i) { return i.GetTransform(nullptr, nullptr); }},
        NullCase{"GetRowBytes", [](ITavroManager&, ITavroImage& i) { return i.GetRowBytes(nullptr); }},
        NullCase{"TileExists", [](ITavroManager&, ITavroImage& i) { return i.TileExists(nullptr, 0, 0); }},
        NullCase{"GetTile", [](ITavroManager&, ITavroImage& i) { return i.GetTile(nullptr, 0, 0); }},
        NullCase{"LockTile", [](ITavroManager&, ITavroImage& i) { return i.LockTile(nullptr, 0, 0, nullptr); }},
        NullCase{"GetTileGrid",
                 [](ITavroManager&, ITavroImage& i) { return i.GetTileGrid(nullptr, TavroRect(0, 0, 5, 5)); }},
        NullCase{"ConnectNullSource",
                 [](ITavroManager&, ITavroImage&) {
                     // Lives only inside the lambda. The result is computed first, then the
                     // counter's destructor takes it out of the registry, so nothing keeps its
                     // address.
                     CNotifyCounter counter;
                     return TavroDataConnect(nullptr, &counter);
                 }},
        NullCase{"ConnectNullDestination",
                 [](ITavroManager&, ITavroImage& i) { return TavroDataConnect(&i, nullptr); }},
        NullCase{"SourceCount", [](ITavroManager&, ITavroImage&) {
                     CNotifyCounter counter;
                     return TavroGetDataSourceCount(&counter, nullptr);
                 }},
        NullCase{"DestinationCount",
                 [](ITavroManager&, ITavroImage& i) { return TavroGetDataDestinationCount(&i, nullptr); }},
        NullCase{"Destinations", [](ITavroManager&, ITavroImage& i) {
                     CNotifyCounter counter;
                     // Linked first so that the image has one destination to list. With an empty
                     // list, a null array could pass unnoticed because nothing would be written to
                     // it. The counter's destructor removes the link again.
                     EXPECT_EQ(TavroDataConnect(&i, &counter), nullptr);
                     return TavroGetDataDestinations(&i, nullptr, 2);
                 }}),
    [](const testing::TestParamInfo<NullCase>& info) { return std::string(info.param.pszName); });

// ---------------------------------------------------------------------------
// Giving back twice, where the header lets the library tell

// An image's ID names nothing once the image is gone.
TEST(BadRelease, TheIDOfAReleasedImageIsRefused) {
    CHostStore store;
    ITavroImage* pImage = nullptr;
    ASSERT_EQ(store.Mgr().CreateImage(&pImage, 0), nullptr);
    // The ID is the address of the image's ITavroDataSource part, so the cast to that base comes
    // before the conversion to an integer. It is taken while the image is alive, because the cast
    // may not be applied to an object that is gone.
    const intptr_t nID = reinterpret_cast<intptr_t>(static_cast<ITavroDataSource*>(pImage));
    pImage->Release();
    // The stale ID is joined by three numbers that were never an image's. The manager has to look
    // the value up without reading through it, since none of them points to a live object.
    for (const intptr_t nOther : {nID, intptr_t{0}, intptr_t{-1}, INTPTR_MAX}) {
        auto* pFound = reinterpret_cast<ITavroImage*>(uintptr_t{0x5A5A});
        EXPECT_EQ(RootCode(store.Mgr().GetImageFromID(nOther, &pFound)), kRefused);
        // Null replaces the sentinel on refusal, as with CreateImage, so a caller that ignores the
        // error is not left with an old pointer.
        EXPECT_EQ(pFound, nullptr);
    }
}

// The built-in registry ignores its release, however often.
TEST(BadRelease, TheBuiltInRegistryOutlivesItsReleases) {
    CHostStore store;
    CImagePtr pImage = NewImage(store.Mgr(), 4, 4, kTavColorType_8x1_0100);
    // A registry that counted these releases would be gone by now, and the connect below would
    // fail or reach a dead object.
    TavroGetConnectionObject()->Release();
    TavroGetConnectionObject()->Release();
    CNotifyCounter counter;
    ASSERT_EQ(TavroDataConnect(pImage.get(), &counter), nullptr);
    // Used as a cheap change that sends one notification, which shows that links are still both
    // recorded and followed.
    ASSERT_EQ(pImage->SetResolution(72.0), nullptr);
    EXPECT_EQ(counter.nReceived, 1);
}

// A link removed twice, an object forgotten twice: the second asks nothing
// and changes nothing.
TEST(BadRelease, UnlinkingTwiceLeavesTheOtherLinks) {
    CHostStore store;
    CImagePtr pImage = NewImage(store.Mgr(), 4, 4, kTavColorType_8x1_0100);
    CNotifyCounter first;
    CNotifyCounter second;
    ASSERT_EQ(TavroDataConnect(pImage.get(), &first), nullptr);
    ASSERT_EQ(TavroDataConnect(pImage.get(), &second), nullptr);
    EXPECT_EQ(TavroDataDisconnect(pImage.get(), &first), nullptr);
    // Unlinking a link that is not there is a debug build's assertion.
    if (!kDebugBuild) {
        EXPECT_EQ(TavroDataDisconnect(pImage.get(), &first), nullptr);
    }
    // The first counter's link is already gone, so there is nothing left to forget. Its destructor
    // calls this once more at the end of the test, which has to be just as harmless.
    EXPECT_EQ(TavroForgetDataDestination(&first), nullptr);
    int32_t nCount = -1;
    ASSERT_EQ(TavroGetDataDestinationCount(pImage.get(), &nCount), nullptr);
    // Only the second counter's link remains; a repeated removal must not take a neighbour's link
    // with it.
    EXPECT_EQ(nCount, 1);
    ASSERT_EQ(pImage->SetResolution(72.0), nullptr);
    EXPECT_EQ(first.nReceived, 0);
    EXPECT_EQ(second.nReceived, 1);
}

// A filter taken out of a chain twice: the second finds no position.
TEST(BadRelease, AFilterIsRemovedFromAChainOnce) {
    CHostStore store;
    ITavroFilterChain* pOuter = nullptr;
    ITavroFilterChain* pInner = nullptr;
    ASSERT_EQ(store.Mgr().CreateFilterChain(&pOuter), nullptr);
    ASSERT_EQ(store.Mgr().CreateFilterChain(&pInner), nullptr);
    // With an empty list, the filter inserted at -1 lands at position 0, where RemoveFilter finds
    // it below.
    ASSERT_EQ(pOuter->InsertFilter(pInner, -1), nullptr);
    ITavroFilter* pTaken = nullptr;
    ASSERT_EQ(pOuter->RemoveFilter(0, &pTaken), nullptr);
    EXPECT_EQ(pTaken, pInner);
    // A position outside the list is a debug build's assertion.
    if (!kDebugBuild) {
        auto* const pSentinel = reinterpret_cast<ITavroFilter*>(uintptr_t{0x5A5A});
        // RemoveFilter leaves the out-pointer unwritten when it refuses, unlike CreateImage and
        // GetImageFromID, which write null.
        pTaken = pSentinel;
        EXPECT_EQ(RootCode(pOuter->RemoveFilter(0, &pTaken)), kRefused);
        EXPECT_EQ(pTaken, pSentinel);
        EXPECT_EQ(RootCode(pOuter->DeleteFilter(0)), kRefused);
    }
    EXPECT_EQ(pOuter->GetFilterCount(), 0);
    // RemoveFilter has handed the inner chain back, so the test releases each of the two chains
    // once.
    pInner->Release();
    pOuter->Release();
}

// ---------------------------------------------------------------------------
// Chains that would hold themselves

// A chain inserted into itself, or into a chain that it holds, or given
// itself, a chain it holds or one that holds it as its source, would send
// every request round the loop for ever: refused, the lists and links as
// they were, and the chain still reads its source.
TEST(BadChain, AChainIsNeverInsertedIntoItself) {
    CHostStore store;
    CImagePtr pImage = NewImage(store.Mgr(), 8, 6, kTavColorType_8x1_0100);
    std::vector<uint8_t> pixels(8 * 6);
    // Values 1 to 48: none is 0 and none is 0xCD, the fill of the buffer read into later, so an
    // unwritten byte cannot pass for a pixel.
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>(i + 1);
    ASSERT_EQ(pImage->SetData(pixels.data(), 8, TavroRect(0, 0, 8, 6)), nullptr);
    ITavroFilterChain* pOuter = nullptr;
    ITavroFilterChain* pMiddle = nullptr;
    ITavroFilterChain* pInner = nullptr;
    ASSERT_EQ(store.Mgr().CreateFilterChain(&pOuter), nullptr);
    ASSERT_EQ(store.Mgr().CreateFilterChain(&pMiddle), nullptr);
    ASSERT_EQ(store.Mgr().CreateFilterChain(&pInner), nullptr);
    // Built from the inside out: the middle chain holds the inner one, and the outer chain holds
    // the middle one and has the image as its source.
    ASSERT_EQ(pMiddle->InsertFilter(pInner, -1), nullptr);
    ASSERT_EQ(pOuter->InsertFilter(pMiddle, -1), nullptr);
    ASSERT_EQ(pOuter->SetSource(pImage.get(), nullptr), nullptr);

    EXPECT_EQ(RootCode(pOuter->InsertFilter(pOuter, -1)), kRefused);
    EXPECT_EQ(RootCode(pOuter->InsertFilter(pOuter, nullptr, 0)), kRefused);
    // The outer chain holds the inner one only through the middle one, so the check has to search
    // nested chains, not just the direct list.
    EXPECT_EQ(RootCode(pInner->InsertFilter(pOuter, -1)), kRefused);
    EXPECT_EQ(RootCode(pInner->InsertFilter(pMiddle, 0)), kRefused);
    EXPECT_EQ(RootCode(pMiddle->InsertFilter(pOuter, 1)), kRefused);
    // A source that is the chain, inside it, or around it: the same loop.
    for (ITavroFilterChain* pChain : {pOuter, pMiddle, pInner}) {
        // Nine pairs: three chains given themselves, three given a chain they hold, and three
        // given a chain that holds them. The outer and inner chains are two levels apart in both
        // directions.
        for (ITavroFilterChain* pSource : {pOuter, pMiddle, pInner}) {
            auto* const pSentinel = reinterpret_cast<ITavroDataSource*>(uintptr_t{0x5A5A});
            ITavroDataSource* pOld = pSentinel;
            EXPECT_EQ(RootCode(pChain->SetSource(pSource, &pOld)), kRefused);
            // A refused SetSource does not report an old source either, so the caller cannot
            // release or restore something by mistake.
            EXPECT_EQ(pOld, pSentinel);
        }
    }
    EXPECT_EQ(pOuter->GetFilterCount(), 1);
    EXPECT_EQ(pMiddle->GetFilterCount(), 1);
    EXPECT_EQ(pInner->GetFilterCount(), 0);

    std::vector<uint8_t> back(8 * 6, 0xCD);
    // Runs after all the refusals. The nested chains hold no filter that changes pixels, so the
    // image's bytes must come through unchanged, and only if the source set at the start is still
    // linked.
    EXPECT_EQ(pOuter->GetData(back.data(), 8, TavroRect(0, 0, 8, 6)), nullptr);
    EXPECT_EQ(back, pixels);

    ITavroFilter* pTaken = nullptr;
    // Each held chain is taken out before its holder goes, which leaves all three to be released
    // once each below. pTaken can be reused because the test still has its own pointers to them.
    ASSERT_EQ(pOuter->RemoveFilter(0, &pTaken), nullptr);
    ASSERT_EQ(pMiddle->RemoveFilter(0, &pTaken), nullptr);
    pOuter->Release();
    pMiddle->Release();
    pInner->Release();
}

} // namespace
