#include "platform/tavro_file.h"
#include "platform/tavro_file_testhooks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace TavroPlatform {

static_assert(sizeof(off_t) == 8, "page-file offsets are 64-bit");

namespace {

int SystemOpen(const char* pszPath, int nFlags, mode_t nMode) { return ::open(pszPath, nFlags, nMode); }
ssize_t SystemPread(int fd, void* p, size_t n, off_t nOffset) { return ::pread(fd, p, n, nOffset); }
ssize_t SystemPwrite(int fd, const void* p, size_t n, off_t nOffset) { return ::pwrite(fd, p, n, nOffset); }
int SystemFtruncate(int fd, off_t nLength) { return ::ftruncate(fd, nLength); }
int SystemFstat(int fd, struct stat* pStat) { return ::fstat(fd, pStat); }
int SystemStat(const char* pszPath, struct stat* pStat) { return ::stat(pszPath, pStat); }
int SystemFlock(int fd, int nOperation) { return ::flock(fd, nOperation); }
int SystemClose(int fd) { return ::close(fd); }
int SystemUnlink(const char* pszPath) { return ::unlink(pszPath); }

constexpr CFileCalls kSystemCalls = {SystemOpen,  SystemPread, SystemPwrite, SystemFtruncate, SystemFstat,
                                     SystemStat, SystemFlock, SystemClose,  SystemUnlink};

CFileCalls g_Calls = kSystemCalls;

// The errno of a failed call; a replaced call that forgot to set one still
// reads as a failure.
int LastError() { return errno != 0 ? errno : EIO; }

// The close of a descriptor that is being given up after a failure: its own
// failure is of no interest, and the first error must survive it.
void CloseKeepingError(int fd) {
    const int nSaved = errno;
    FileCalls().pfnClose(fd);
    errno = nSaved;
}

int OpenRetrying(const char* pszPath, int nFlags) {
    int fd;
    do {
        errno = 0;
        fd = FileCalls().pfnOpen(pszPath, nFlags, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// An interrupted removal would leave the file behind for good: nobody
// removes it later.
void UnlinkRetrying(const char* pszPath) {
    errno = 0;
    while (FileCalls().pfnUnlink(pszPath) != 0 && errno == EINTR)
        errno = 0;
}

int CheckRegular(int fd, CFileIdentity* pIdentity) {
    struct stat st {};
    errno = 0;
    if (FileCalls().pfnFstat(fd, &st) != 0)
        return LastError();
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    pIdentity->nDevice = st.st_dev;
    pIdentity->nInode = st.st_ino;
    return 0;
}

int LockExclusive(int fd) {
    for (;;) {
        errno = 0;
        if (FileCalls().pfnFlock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno != EINTR)
            return LastError();
    }
}

// Refuses transfers whose end would not be a valid file offset.
bool FitsOffset(size_t n, int64_t nOffset) {
    return nOffset >= 0 && n <= static_cast<uint64_t>(INT64_MAX - nOffset);
}

// Repeats one positioned transfer until all n bytes have moved: EINTR is
// retried, a short transfer goes on where it stopped, and a call that moves
// nothing ends it with nNoProgress.
template <typename TTransfer>
int TransferFull(size_t n, int64_t nOffset, int nNoProgress, TTransfer transfer) {
    if (!FitsOffset(n, nOffset))
        return EINVAL;
    size_t nDone = 0;
    while (nDone < n) {
        errno = 0;
        const ssize_t nMoved = transfer(nDone, n - nDone, static_cast<off_t>(nOffset + static_cast<int64_t>(nDone)));
        if (nMoved < 0) {
            if (errno == EINTR)
                continue;
            return LastError();
        }
        if (nMoved == 0)
            return nNoProgress;
        if (static_cast<size_t>(nMoved) > n - nDone)
            return EIO;
        nDone += static_cast<size_t>(nMoved);
    }
    return 0;
}

} // namespace

CFileCalls& FileCalls() { return g_Calls; }

const CFileCalls& SystemFileCalls() { return kSystemCalls; }

int OpenExclusive(const char* pszPath, int* pfd, CFileIdentity* pIdentity) {
    *pfd = kNoFile;
    const int fd = OpenRetrying(pszPath, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return LastError();
    CFileIdentity identity;
    int nError = CheckRegular(fd, &identity);
    // The lock comes before the cut: a file that another holder has locked
    // keeps its contents.
    if (nError == 0)
        nError = LockExclusive(fd);
    if (nError == 0)
        nError = Truncate(fd, 0);
    if (nError != 0) {
        CloseKeepingError(fd);
        return nError;
    }
    *pfd = fd;
    *pIdentity = identity;
    return 0;
}

int CreateExclusive(const char* pszPath, int* pfd, CFileIdentity* pIdentity) {
    *pfd = kNoFile;
    // With O_EXCL nothing at the path is followed or opened: the file is new
    // and empty, so there is nothing to cut.
    const int fd = OpenRetrying(pszPath, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return LastError();
    CFileIdentity identity;
    int nError = CheckRegular(fd, &identity);
    const bool bKnown = nError == 0;
    if (bKnown)
        nError = LockExclusive(fd);
    if (nError != 0) {
        // Removed only while the path still names the file made here, and
        // never once another holder has it locked.
        struct stat st {};
        if (bKnown && nError != EWOULDBLOCK && FileCalls().pfnStat(pszPath, &st) == 0 &&
            st.st_dev == identity.nDevice && st.st_ino == identity.nInode)
            UnlinkRetrying(pszPath);
        CloseKeepingError(fd);
        return nError;
    }
    *pfd = fd;
    *pIdentity = identity;
    return 0;
}

int ReadFull(int fd, void* p, size_t n, int64_t nOffset) {
    auto* pb = static_cast<unsigned char*>(p);
    // Nothing more to read means the range lies (partly) past the end.
    return TransferFull(n, nOffset, EIO, [&](size_t nDone, size_t nLeft, off_t nAt) {
        return FileCalls().pfnPread(fd, pb + nDone, nLeft, nAt);
    });
}

int WriteFull(int fd, const void* p, size_t n, int64_t nOffset) {
    const auto* pb = static_cast<const unsigned char*>(p);
    return TransferFull(n, nOffset, ENOSPC, [&](size_t nDone, size_t nLeft, off_t nAt) {
        return FileCalls().pfnPwrite(fd, pb + nDone, nLeft, nAt);
    });
}

int Truncate(int fd, int64_t nLength) {
    if (nLength < 0)
        return EINVAL;
    for (;;) {
        errno = 0;
        if (FileCalls().pfnFtruncate(fd, static_cast<off_t>(nLength)) == 0)
            return 0;
        if (errno != EINTR)
            return LastError();
    }
}

void CloseAndRemove(int fd, const char* pszPath, const CFileIdentity& identity) {
    if (fd == kNoFile)
        return;
    // The unlink comes while the descriptor still holds the lock, so no
    // other holder can have taken the path over meanwhile; a file that
    // replaced ours at the path is not ours to remove.
    struct stat st {};
    if (FileCalls().pfnStat(pszPath, &st) == 0 && st.st_dev == identity.nDevice && st.st_ino == identity.nInode)
        UnlinkRetrying(pszPath);
    // Linux releases the descriptor even when close reports an error; a
    // retry could close a descriptor another thread has just opened.
    FileCalls().pfnClose(fd);
}

} // namespace TavroPlatform
