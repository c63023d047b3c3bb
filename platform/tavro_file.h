// The page files' view of the file system: the few whole operations they
// need, made through one small table of system calls that a test may replace
// to make any of them fail or come up short (tavro_file_testhooks.h). Results are 0 or an
// errno value; nothing here raises library errors.
#ifndef TAVRO_PLATFORM_FILE_H
#define TAVRO_PLATFORM_FILE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace TavroPlatform {

// Which file an open descriptor is, so that it is removed only while its
// path still names it.
struct CFileIdentity {
    dev_t nDevice = 0;
    ino_t nInode = 0;
};

enum : int { kNoFile = -1 };

// Opens pszPath for reading and writing, creating it with mode 0600; never
// follows a final symbolic link; refuses what is not a regular file (EINVAL
// unless the system said otherwise); takes an exclusive lock without waiting
// (EWOULDBLOCK when another holder has it) and only then cuts the file to
// length 0. On success *pfd holds the descriptor and *pIdentity the file.
int OpenExclusive(const char* pszPath, int* pfd, CFileIdentity* pIdentity);
// Makes a new file at pszPath for reading and writing, mode 0600, and takes
// its exclusive lock without waiting. Whatever is at the path already (a
// file, a symbolic link, dangling or not, anything else) is left as it is:
// EEXIST. EWOULDBLOCK when another holder locked the new file in the moment
// between its making and the lock (it opened the name as its own page
// file): the file is then the other's and stays. After any other failure
// the new file is removed again, unless it could not be told from another
// (its identity unread). On success *pfd holds the descriptor and
// *pIdentity the file.
int CreateExclusive(const char* pszPath, int* pfd, CFileIdentity* pIdentity);
// Whole transfers at a 64-bit offset; EINTR is retried and short transfers
// are completed. A read that meets the end of the file is EIO; a write that
// makes no progress is ENOSPC unless the system said otherwise.
int ReadFull(int fd, void* p, size_t n, int64_t nOffset);
int WriteFull(int fd, const void* p, size_t n, int64_t nOffset);
int Truncate(int fd, int64_t nLength);
// Removes pszPath only while it still names the file of fd; then closes fd.
// Failures are ignored: this runs while a manager is destroyed.
void CloseAndRemove(int fd, const char* pszPath, const CFileIdentity& identity);

} // namespace TavroPlatform

#endif
