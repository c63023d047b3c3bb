// Tests only: the table of system calls the page files make, to replace
// entries of it.
#ifndef TAVRO_PLATFORM_FILE_TESTHOOKS_H
#define TAVRO_PLATFORM_FILE_TESTHOOKS_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace TavroPlatform {

struct CFileCalls {
    int (*pfnOpen)(const char* pszPath, int nFlags, mode_t nMode);
    ssize_t (*pfnPread)(int fd, void* p, size_t n, off_t nOffset);
    ssize_t (*pfnPwrite)(int fd, const void* p, size_t n, off_t nOffset);
    int (*pfnFtruncate)(int fd, off_t nLength);
    int (*pfnFstat)(int fd, struct stat* pStat);
    int (*pfnStat)(const char* pszPath, struct stat* pStat);
    int (*pfnFlock)(int fd, int nOperation);
    int (*pfnClose)(int fd);
    int (*pfnUnlink)(const char* pszPath);
};

// The table in force. Tests swap entries through CScopedFileCalls (tests/).
CFileCalls& FileCalls();
// The system's own calls.
const CFileCalls& SystemFileCalls();

} // namespace TavroPlatform

#endif
