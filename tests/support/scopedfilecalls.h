// Replaces the page files' system calls for one scope, so that a test can
// make the N-th call of a kind fail with an errno of its choice, or make a
// transfer come up short, and count the calls made. The table in force
// before the scope comes back when it ends.
//
// One scope at a time. Set the rules before the calls they concern; the
// calls themselves may come from any thread.
#ifndef TAVRO_TESTS_SUPPORT_SCOPEDFILECALLS_H
#define TAVRO_TESTS_SUPPORT_SCOPEDFILECALLS_H

#include <cstddef>

namespace TavroTest {

enum class eFileCall : int { Open, Pread, Pwrite, Ftruncate, Fstat, Stat, Flock, Close, Unlink };

class CScopedFileCalls {
public:
    // nTimes: the rule holds for this many calls from the N-th on, or for
    // every one with kEvery.
    enum : int { kEvery = -1 };

    CScopedFileCalls();
    ~CScopedFileCalls();
    CScopedFileCalls(const CScopedFileCalls&) = delete;
    CScopedFileCalls& operator=(const CScopedFileCalls&) = delete;

    // Call nNth (counted from 1 since the scope began) and the following
    // ones as nTimes says report nErrno (ENOSPC, EIO, EINTR, ...) and do
    // nothing; a failed close still releases its descriptor, as on Linux.
    void Fail(eFileCall eCall, int nNth, int nErrno, int nTimes = 1);
    // Pread and Pwrite only: those calls move at most nBytes and report no
    // error. With 0 they move nothing: a write that makes no progress (the
    // disk is full) or a read that meets the end of the file.
    void Short(eFileCall eCall, int nNth, size_t nBytes, int nTimes = 1);
    // Calls of that kind made since the scope began.
    int Count(eFileCall eCall) const;

private:
    bool m_bActive = false; // false for a scope refused because another one runs
};

} // namespace TavroTest

#endif
