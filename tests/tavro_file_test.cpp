/*
 * Checks how page files are opened, created, read, written, cut and removed, using real files in
 * temporary folders. CScopedFileCalls replaces entries in the platform layer's table of system
 * calls for a scope, so a test can make a chosen call fail or come up short and count the calls
 * made. The functions under test return 0 or an error number, and a failed open gives kNoFile. The
 * helpers here reach the disk without that table, so they see what is really there and are neither
 * faulted nor counted.
 */
#include "platform/tavro_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/tavro_file_testhooks.h"
#include "support/scopedfilecalls.h"
#include "support/tempdir.h"

namespace {

using TavroPlatform::CFileIdentity;
using TavroPlatform::kNoFile;
using TavroTest::CScopedFileCalls;
using TavroTest::CTempDir;
using TavroTest::eFileCall;

// The stream is a temporary, so the file is flushed and closed by the end of the statement, before
// a test opens it again.
void WriteText(const std::string& strPath, const std::string& strText) {
    std::ofstream(strPath, std::ios::binary) << strText;
}

// A file that cannot be opened reads as an empty string, so the tests compare the result with text
// that is not empty.
std::string ReadText(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// lstat does not follow a symbolic link, so a dangling link exists here, where stat would fail.
bool Exists(const std::string& strPath) {
    struct stat st {};
    return lstat(strPath.c_str(), &st) == 0;
}

// F_GETFD fails on a closed number. Ask before anything else is opened, since a new file may be
// given the same number.
bool IsOpenDescriptor(int fd) { return fcntl(fd, F_GETFD) != -1; }

// The shift makes the bytes repeat only after 2048, not after 256, so misplaced pieces show. With
// seed 7 they start 0, 17, 33. Neighbouring seeds differ in about one byte in eight, enough to
// tell one round's data from the last one's.
std::vector<unsigned char> Pattern(size_t n, unsigned nSeed) {
    std::vector<unsigned char> ary(n);
    for (size_t i = 0; i < n; ++i)
        ary[i] = static_cast<unsigned char>((i * 131 + nSeed) >> 3);
    return ary;
}

// An open page file in a fresh folder, closed and removed at the end.
class CFileTest : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test's body, but TearDown still runs, which is why it checks
    // for kNoFile.
    void SetUp() override {
        m_strPath = m_Dir.File("tiles.tmp");
        ASSERT_EQ(TavroPlatform::OpenExclusive(m_strPath.c_str(), &m_fd, &m_Identity), 0);
    }
    void TearDown() override {
        // A test that closes the file itself must set m_fd to kNoFile, or the same number would be
        // closed twice and might by then belong to another file.
        if (m_fd != kNoFile)
            TavroPlatform::CloseAndRemove(m_fd, m_strPath.c_str(), m_Identity);
    }

    // Members are destroyed after TearDown, so the folder outlives the open page file.
    CTempDir m_Dir;
    std::string m_strPath;
    int m_fd = kNoFile;
    CFileIdentity m_Identity;
};

TEST(OpenExclusiveTest, CreatesOwnerOnlyAndCutsAnOldFile) {
    CTempDir dir;
    const std::string strPath = dir.File("tiles.tmp");
    WriteText(strPath, "left from an earlier run");
    int fd = kNoFile;
    CFileIdentity identity;
    ASSERT_EQ(TavroPlatform::OpenExclusive(strPath.c_str(), &fd, &identity), 0);
    struct stat st {};
    ASSERT_EQ(stat(strPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    // Inode numbers are unique only within one device, so the identity needs both values.
    EXPECT_EQ(identity.nInode, st.st_ino);
    EXPECT_EQ(identity.nDevice, st.st_dev);
    TavroPlatform::CloseAndRemove(fd, strPath.c_str(), identity);

    // A second path is needed for the mode, as an existing file keeps the one it was made with.
    const std::string strNew = dir.File("new.tmp");
    ASSERT_EQ(TavroPlatform::OpenExclusive(strNew.c_str(), &fd, &identity), 0);
    ASSERT_EQ(stat(strNew.c_str(), &st), 0);
    // The mask can be read only by setting it, so it is set to 0 and put back at once. A mask of
    // 022 leaves 0600, while 0277 would leave 0400, hence the computed value.
    const mode_t nMask = umask(0);
    umask(nMask);
    EXPECT_EQ(st.st_mode & 0777, 0600u & ~nMask) << "only the owner may read the pixels";
    TavroPlatform::CloseAndRemove(fd, strNew.c_str(), identity);
}

// What is not a regular file is refused before it is locked or cut (a FIFO
// opens for reading and writing without blocking, and only the check stops
// it), and what a symbolic link points to is never touched.
TEST(OpenExclusiveTest, RefusesWhatIsNotARegularFile) {
    CTempDir dir;
    const std::string strTarget = dir.File("target");
    WriteText(strTarget, "precious");
    ASSERT_EQ(symlink(strTarget.c_str(), dir.File("link").c_str()), 0);
    ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
    // The link and the folder already fail in the open, as a link that is not followed and a
    // folder opened for writing. The FIFO opens and is refused for its type.
    const struct {
        const char* pszName;
        int nErrno;
    } aryCases[] = {{"link", ELOOP}, {"folder", EISDIR}, {"fifo", EINVAL}};
    for (const auto& c : aryCases) {
        SCOPED_TRACE(c.pszName);
        // Any number other than kNoFile would do: the check below then proves that the failing
        // call sets fd.
        int fd = 12345;
        CFileIdentity identity;
        CScopedFileCalls calls;
        EXPECT_EQ(TavroPlatform::OpenExclusive(dir.File(c.pszName).c_str(), &fd, &identity), c.nErrno);
        EXPECT_EQ(fd, kNoFile);
        EXPECT_EQ(calls.Count(eFileCall::Flock), 0);
        EXPECT_EQ(calls.Count(eFileCall::Ftruncate), 0);
        EXPECT_EQ(calls.Count(eFileCall::Unlink), 0);
    }
    EXPECT_EQ(ReadText(strTarget), "precious");
}

TEST_F(CFileTest, SecondOpenerIsRefusedAndCutsNothing) {
    const std::string strData = "pixels of the first holder";
    ASSERT_EQ(TavroPlatform::WriteFull(m_fd, strData.data(), strData.size(), 0), 0);
    int fd = kNoFile;
    CFileIdentity identity;
    // An flock lock belongs to the open file description, so a second open conflicts even within
    // one process. The unchanged text afterwards shows that the file is cut only once the lock is
    // held.
    EXPECT_EQ(TavroPlatform::OpenExclusive(m_strPath.c_str(), &fd, &identity), EWOULDBLOCK);
    EXPECT_EQ(fd, kNoFile);
    EXPECT_EQ(ReadText(m_strPath), strData);

    // Once the first holder is gone, the path can be taken again.
    TavroPlatform::CloseAndRemove(m_fd, m_strPath.c_str(), m_Identity);
    m_fd = kNoFile;
    ASSERT_EQ(TavroPlatform::OpenExclusive(m_strPath.c_str(), &m_fd, &m_Identity), 0);
}

// A failure after the open closes the descriptor and leaves the file as it
// was: neither cut nor removed.
TEST(OpenExclusiveTest, FailureAfterOpenClosesAndKeepsTheFile) {
    // One case for each step after the open: reading the identity, locking and cutting. The first
    // such call fails, its error number must come back unchanged, and the single close pairs with
    // the single open.
    const struct {
        eFileCall eCall;
        int nErrno;
    } aryCases[] = {{eFileCall::Fstat, EIO}, {eFileCall::Flock, ENOLCK}, {eFileCall::Ftruncate, EPERM}};
    for (const auto& c : aryCases) {
        SCOPED_TRACE(static_cast<int>(c.eCall));
        CTempDir dir;
        const std::string strPath = dir.File("tiles.tmp");
        WriteText(strPath, "keep me");
        CScopedFileCalls calls;
        calls.Fail(c.eCall, 1, c.nErrno);
        int fd = kNoFile;
        CFileIdentity identity;
        EXPECT_EQ(TavroPlatform::OpenExclusive(strPath.c_str(), &fd, &identity), c.nErrno);
        EXPECT_EQ(fd, kNoFile);
        EXPECT_EQ(calls.Count(eFileCall::Open), 1);
        EXPECT_EQ(calls.Count(eFileCall::Close), 1);
        EXPECT_EQ(calls.Count(eFileCall::Unlink), 0);
        EXPECT_EQ(ReadText(strPath), "keep me");
    }
}

TEST(OpenExclusiveTest, InterruptedCallsAreRetried) {
    CTempDir dir;
    const std::string strPath = dir.File("tiles.tmp");
    CScopedFileCalls calls;
    calls.Fail(eFileCall::Open, 1, EINTR);
    // Calls 1 and 2 fail and the third takes the lock, hence the count of 3 below; open and
    // ftruncate fail once and count 2.
    calls.Fail(eFileCall::Flock, 1, EINTR, 2);
    calls.Fail(eFileCall::Ftruncate, 1, EINTR);
    int fd = kNoFile;
    CFileIdentity identity;
    ASSERT_EQ(TavroPlatform::OpenExclusive(strPath.c_str(), &fd, &identity), 0);
    EXPECT_EQ(calls.Count(eFileCall::Open), 2);
    EXPECT_EQ(calls.Count(eFileCall::Flock), 3);
    EXPECT_EQ(calls.Count(eFileCall::Ftruncate), 2);
    TavroPlatform::CloseAndRemove(fd, strPath.c_str(), identity);
}

// Whatever is at the path already is left exactly as it is: nothing is
// followed, locked, cut or removed.
TEST(CreateExclusiveTest, LeavesWhatIsThereAlone) {
    CTempDir dir;
    const std::string strTarget = dir.File("target");
    WriteText(strTarget, "precious");
    WriteText(dir.File("file"), "the host's");
    ASSERT_EQ(symlink(strTarget.c_str(), dir.File("link").c_str()), 0);
    // An open that followed this link could create the missing target, so the test checks
    // afterwards that "nowhere" still does not exist.
    ASSERT_EQ(symlink(dir.File("nowhere").c_str(), dir.File("dangling").c_str()), 0);
    ASSERT_EQ(mkdir(dir.File("folder").c_str(), 0700), 0);
    ASSERT_EQ(mkfifo(dir.File("fifo").c_str(), 0600), 0);
    for (const char* pszName : {"file", "link", "dangling", "folder", "fifo"}) {
        SCOPED_TRACE(pszName);
        int fd = 12345;
        CFileIdentity identity;
        CScopedFileCalls calls;
        // The existing name alone decides, so the answer is EEXIST for each kind of entry, where
        // OpenExclusive tells a link, a folder and a FIFO apart.
        EXPECT_EQ(TavroPlatform::CreateExclusive(dir.File(pszName).c_str(), &fd, &identity), EEXIST);
        EXPECT_EQ(fd, kNoFile);
        EXPECT_EQ(calls.Count(eFileCall::Flock) + calls.Count(eFileCall::Ftruncate) + calls.Count(eFileCall::Unlink),
                  0);
    }
    EXPECT_EQ(ReadText(strTarget), "precious");
    EXPECT_EQ(ReadText(dir.File("file")), "the host's");
    EXPECT_FALSE(Exists(dir.File("nowhere")));
    struct stat st {};
    ASSERT_EQ(lstat(dir.File("dangling").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST(CreateExclusiveTest, MakesANewOwnerOnlyFileAndLocksIt) {
    CTempDir dir;
    const std::string strPath = dir.File("tiles1.tmp");
    int fd = kNoFile;
    CFileIdentity identity;
    ASSERT_EQ(TavroPlatform::CreateExclusive(strPath.c_str(), &fd, &identity), 0);
    struct stat st {};
    ASSERT_EQ(stat(strPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    EXPECT_EQ(identity.nInode, st.st_ino);
    EXPECT_EQ(identity.nDevice, st.st_dev);
    const mode_t nMask = umask(0);
    umask(nMask);
    EXPECT_EQ(st.st_mode & 0777, 0600u & ~nMask);

    int fdOther = kNoFile;
    CFileIdentity other;
    // OpenExclusive gets as far as the lock and is refused there, while CreateExclusive stops at
    // the existing name. Neither disturbs the first holder, whose removal still works.
    EXPECT_EQ(TavroPlatform::OpenExclusive(strPath.c_str(), &fdOther, &other), EWOULDBLOCK) << "locked";
    EXPECT_EQ(TavroPlatform::CreateExclusive(strPath.c_str(), &fdOther, &other), EEXIST);
    TavroPlatform::CloseAndRemove(fd, strPath.c_str(), identity);
    EXPECT_FALSE(Exists(strPath));
}

// A failure after the file was made closes it. A lock that another holder
// took first leaves the file to that holder; a file whose identity could
// not be read might be another's by now; any other failure removes it.
TEST(CreateExclusiveTest, FailureAfterMakingTheFile) {
    // The two Flock cases differ only in the error number, so it is the number and not the failing
    // call that decides whether the file stays.
    const struct {
        eFileCall eCall;
        int nErrno;
        bool bKept;
    } aryCases[] = {{eFileCall::Flock, EWOULDBLOCK, true}, {eFileCall::Flock, ENOLCK, false},
                    {eFileCall::Fstat, EIO, true}};
    for (const auto& c : aryCases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.eCall) << " errno " << c.nErrno);
        CTempDir dir;
        const std::string strPath = dir.File("tiles1.tmp");
        CScopedFileCalls calls;
        calls.Fail(c.eCall, 1, c.nErrno);
        int fd = kNoFile;
        CFileIdentity identity;
        EXPECT_EQ(TavroPlatform::CreateExclusive(strPath.c_str(), &fd, &identity), c.nErrno);
        EXPECT_EQ(fd, kNoFile);
        EXPECT_EQ(calls.Count(eFileCall::Close), 1);
        EXPECT_EQ(Exists(strPath), c.bKept);
    }
}

TEST(CreateExclusiveTest, InterruptedCallsAreRetried) {
    CTempDir dir;
    const std::string strPath = dir.File("tiles1.tmp");
    CScopedFileCalls calls;
    // The faulted open makes no file, so the second attempt does not run into EEXIST.
    calls.Fail(eFileCall::Open, 1, EINTR);
    calls.Fail(eFileCall::Flock, 1, EINTR);
    int fd = kNoFile;
    CFileIdentity identity;
    ASSERT_EQ(TavroPlatform::CreateExclusive(strPath.c_str(), &fd, &identity), 0);
    EXPECT_EQ(calls.Count(eFileCall::Open), 2);
    EXPECT_EQ(calls.Count(eFileCall::Flock), 2);
    EXPECT_EQ(calls.Count(eFileCall::Ftruncate), 0) << "a new file has nothing to cut";
    TavroPlatform::CloseAndRemove(fd, strPath.c_str(), identity);
}

// Interrupted and short transfers are completed: the bytes on disk and the
// bytes read back are the whole block, in place.
TEST_F(CFileTest, ShortAndInterruptedTransfersComplete) {
    enum eFault { kShort, kInterrupted };
    // A Pwrite fault hits WriteFull and a Pread fault hits ReadFull, so the other half of the
    // round trip runs unfaulted. Three short calls of 777 bytes move 2331, and a fourth can move
    // the other 7669. With kEvery it takes 13 calls, as 12 * 777 is only 9324.
    const struct {
        eFileCall eCall;
        eFault eKind;
        int nTimes;
    } aryCases[] = {
        {eFileCall::Pwrite, kShort, 3},       {eFileCall::Pwrite, kInterrupted, 2},
        {eFileCall::Pread, kShort, 3},        {eFileCall::Pread, kInterrupted, 2},
        {eFileCall::Pwrite, kShort, CScopedFileCalls::kEvery},
    };
    const size_t nBytes = 10000;
    // At offset 30000, a continued transfer that dropped the offset or failed to advance it would
    // put bytes in the wrong place.
    const int64_t nOffset = 3 * static_cast<int64_t>(nBytes);
    unsigned nSeed = 0;
    for (const auto& c : aryCases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.eCall) << " fault " << c.eKind << " x" << c.nTimes);
        const std::vector<unsigned char> aryData = Pattern(nBytes, ++nSeed);
        std::vector<unsigned char> aryBack(nBytes, 0xEE);
        {
            CScopedFileCalls calls;
            if (c.eKind == kShort)
                calls.Short(c.eCall, 1, 777, c.nTimes);
            else
                calls.Fail(c.eCall, 1, EINTR, c.nTimes);
            ASSERT_EQ(TavroPlatform::WriteFull(m_fd, aryData.data(), nBytes, nOffset), 0);
            ASSERT_EQ(TavroPlatform::ReadFull(m_fd, aryBack.data(), nBytes, nOffset), 0);
            // More than one call proves that the fault was met and the transfer continued.
            EXPECT_GT(calls.Count(c.eCall), 1);
        }
        EXPECT_EQ(aryBack, aryData);
        std::vector<unsigned char> aryDisk(nBytes);
        // Read without ReadFull, so that a mistake in the offset shared by ReadFull and WriteFull
        // cannot cancel out.
        ASSERT_EQ(pread(m_fd, aryDisk.data(), nBytes, nOffset), static_cast<ssize_t>(nBytes));
        EXPECT_EQ(aryDisk, aryData);
    }
}

TEST_F(CFileTest, OffsetsBeyondFourGibibytes) {
    // This is 5368709132, which cut to 32 bits would be 1073741836. Writing and reading would then
    // agree at the wrong place, so the file size below is what proves the offset: 5368709132 +
    // 4096 = 5368713228.
    const int64_t nOffset = (int64_t{5} << 30) + 12;
    const std::vector<unsigned char> aryData = Pattern(4096, 7);
    ASSERT_EQ(TavroPlatform::WriteFull(m_fd, aryData.data(), aryData.size(), nOffset), 0);
    std::vector<unsigned char> aryBack(aryData.size());
    ASSERT_EQ(TavroPlatform::ReadFull(m_fd, aryBack.data(), aryBack.size(), nOffset), 0);
    EXPECT_EQ(aryBack, aryData);
    struct stat st {};
    ASSERT_EQ(fstat(m_fd, &st), 0);
    EXPECT_EQ(st.st_size, nOffset + static_cast<int64_t>(aryData.size()));
    ASSERT_EQ(TavroPlatform::Truncate(m_fd, 100), 0);
    ASSERT_EQ(fstat(m_fd, &st), 0);
    EXPECT_EQ(st.st_size, 100);
}

// Transfers that cannot complete are errors, never a success with some of
// the bytes.
TEST_F(CFileTest, TransfersThatCannotCompleteFail) {
    const std::vector<unsigned char> aryData = Pattern(100, 3);
    ASSERT_EQ(TavroPlatform::WriteFull(m_fd, aryData.data(), aryData.size(), 0), 0);
    std::vector<unsigned char> aryBack(200);
    EXPECT_EQ(TavroPlatform::ReadFull(m_fd, aryBack.data(), 200, 0), EIO) << "the end of the file is inside the range";
    EXPECT_EQ(TavroPlatform::ReadFull(m_fd, aryBack.data(), 10, 100), EIO) << "the range starts at the end";
    EXPECT_EQ(TavroPlatform::ReadFull(m_fd, aryBack.data(), 10, -1), EINVAL);

    // A call that moves nothing sets no error number, so the layer picks one: ENOSPC for a write,
    // EIO for a read. In those rows nErrno only appears in the trace.
    const struct {
        eFileCall eCall;
        bool bNoProgress; // else fails with nErrno
        int nErrno;
        int nExpected;
    } aryCases[] = {
        {eFileCall::Pwrite, true, 0, ENOSPC},
        {eFileCall::Pwrite, false, EIO, EIO},
        {eFileCall::Pwrite, false, ENOSPC, ENOSPC},
        {eFileCall::Pread, true, 0, EIO},
        {eFileCall::Pread, false, EIO, EIO},
    };
    for (const auto& c : aryCases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.eCall) << " errno " << c.nErrno);
        CScopedFileCalls calls;
        // The first call moves part of the bytes, the second one fails.
        calls.Short(c.eCall, 1, 10);
        // The second call is the one that asks for the 90 bytes still missing.
        if (c.bNoProgress)
            calls.Short(c.eCall, 2, 0);
        else
            calls.Fail(c.eCall, 2, c.nErrno);
        // The file stays 100 bytes long through the cases, so the reads lie inside it and only the
        // injected fault can make them fail.
        const int nResult = c.eCall == eFileCall::Pwrite
                                ? TavroPlatform::WriteFull(m_fd, aryData.data(), aryData.size(), 0)
                                : TavroPlatform::ReadFull(m_fd, aryBack.data(), aryData.size(), 0);
        EXPECT_EQ(nResult, c.nExpected);
        // No third call: unlike an interruption, neither kind of failure is tried again.
        EXPECT_EQ(calls.Count(c.eCall), 2);
    }
}

TEST_F(CFileTest, CloseAndRemoveRemovesItsOwnFile) {
    TavroPlatform::CloseAndRemove(m_fd, m_strPath.c_str(), m_Identity);
    // Asked while m_fd still holds the old number; only then is it cleared for TearDown.
    EXPECT_FALSE(IsOpenDescriptor(m_fd));
    m_fd = kNoFile;
    EXPECT_FALSE(Exists(m_strPath));
}

// A removal that a signal interrupts is made again: the manager's end is the
// last chance to remove its page files.
TEST_F(CFileTest, CloseAndRemoveRetriesAnInterruptedRemoval) {
    CScopedFileCalls calls;
    // Removals 1 and 2 are interrupted and the third one removes the file.
    calls.Fail(eFileCall::Unlink, 1, EINTR, 2);
    TavroPlatform::CloseAndRemove(m_fd, m_strPath.c_str(), m_Identity);
    m_fd = kNoFile;
    EXPECT_EQ(calls.Count(eFileCall::Unlink), 3);
    EXPECT_FALSE(Exists(m_strPath));
}

// A removal that fails otherwise is not repeated, and the descriptor is
// still given up.
TEST_F(CFileTest, CloseAndRemoveGivesUpAfterAFailedRemoval) {
    CScopedFileCalls calls;
    calls.Fail(eFileCall::Unlink, 1, EACCES);
    // Kept for the check below, because m_fd is cleared first.
    const int fd = m_fd;
    TavroPlatform::CloseAndRemove(m_fd, m_strPath.c_str(), m_Identity);
    m_fd = kNoFile;
    EXPECT_EQ(calls.Count(eFileCall::Unlink), 1);
    EXPECT_FALSE(IsOpenDescriptor(fd));
    EXPECT_TRUE(Exists(m_strPath));
}

// Another file now at the path, put there by renaming or after our file was
// removed, is somebody else's.
TEST_F(CFileTest, CloseAndRemoveLeavesAFileThatReplacedThePath) {
    const std::string strOther = m_Dir.File("other");
    WriteText(strOther, "not ours");
    // The page file loses its name but lives on while m_fd is open, so its inode number cannot
    // pass to another file. The file now at the path therefore has a different identity.
    ASSERT_EQ(rename(strOther.c_str(), m_strPath.c_str()), 0);
    TavroPlatform::CloseAndRemove(m_fd, m_strPath.c_str(), m_Identity);
    EXPECT_FALSE(IsOpenDescriptor(m_fd));
    m_fd = kNoFile;
    EXPECT_EQ(ReadText(m_strPath), "not ours");
}

TEST(CloseAndRemoveTest, NoFileIsNoCall) {
    CScopedFileCalls calls;
    // Counts cannot be negative, so a sum of 0 means that none of the three calls was made.
    TavroPlatform::CloseAndRemove(kNoFile, "/nonexistent/tiles.tmp", CFileIdentity{});
    EXPECT_EQ(calls.Count(eFileCall::Stat) + calls.Count(eFileCall::Unlink) + calls.Count(eFileCall::Close), 0);
}

TEST(FileCallsTest, ScopeRestoresTheTable) {
    // A copy, because a reference to the live table would show the replaced entries and be
    // compared with itself.
    const TavroPlatform::CFileCalls before = TavroPlatform::FileCalls();
    {
        CScopedFileCalls calls;
        EXPECT_NE(TavroPlatform::FileCalls().pfnPwrite, before.pfnPwrite);
    }
    const TavroPlatform::CFileCalls& after = TavroPlatform::FileCalls();
    EXPECT_EQ(after.pfnOpen, before.pfnOpen);
    EXPECT_EQ(after.pfnPwrite, before.pfnPwrite);
    EXPECT_EQ(after.pfnClose, before.pfnClose);
    // Compared with the system's own table, which also catches a replacement left from an earlier
    // test that before and after would share.
    EXPECT_EQ(after.pfnUnlink, TavroPlatform::SystemFileCalls().pfnUnlink);
}

} // namespace
