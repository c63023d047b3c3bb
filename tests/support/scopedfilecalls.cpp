/*
 * Swaps the platform's table of file functions for forwarders that count each call and apply the
 * first matching rule. One global state holds the saved table, the rules and the counters. A
 * forwarder draws a number from its kind's counter, looks for a rule that covers it, and then
 * fails, shortens the transfer or passes the call on to the saved function. The counters are
 * atomic but the rule lists have no lock, so rules must be in place before other threads make
 * calls of that kind.
 */
#include "scopedfilecalls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <vector>

#include "platform/tavro_file.h"
#include "platform/tavro_file_testhooks.h"

namespace TavroTest {

namespace {

using TavroPlatform::CFileCalls;

// Sizes both arrays, so Unlink has to stay the last enumerator: 8 + 1 = 9 kinds.
constexpr size_t kCallKinds = static_cast<size_t>(eFileCall::Unlink) + 1;

struct CRule {
    int nFirst;
    int nLast; // inclusive
    bool bShort;
    int nErrno;
    size_t nBytes;
};

struct CState {
    CFileCalls saved{};
    std::array<std::vector<CRule>, kCallKinds> aryRules;
    std::array<std::atomic<int>, kCallKinds> aryCounts{};
};

CState* g_pState = nullptr;

// Counts the call and answers the rule that takes it, if any.
const CRule* Take(eFileCall eCall) {
    const size_t nKind = static_cast<size_t>(eCall);
    // The increment gives each call its own number, from 1, even across threads. Where ranges
    // overlap, the rule added first wins.
    const int nCall = ++g_pState->aryCounts[nKind];
    for (const CRule& rule : g_pState->aryRules[nKind])
        if (nCall >= rule.nFirst && nCall <= rule.nLast)
            return &rule;
    return nullptr;
}

// Every kind but the transfers and close: a rule makes the call fail without
// doing anything.
template <eFileCall E, auto pMember, typename TResult, typename... TArgs>
TResult Forward(TArgs... args) {
    if (const CRule* pRule = Take(E)) {
        errno = pRule->nErrno;
        return -1;
    }
    return (g_pState->saved.*pMember)(args...);
}

int ForwardClose(int fd) {
    const CRule* pRule = Take(eFileCall::Close);
    // The real close runs even under a rule, so that no descriptor leaks. errno is set after it,
    // because that call may change errno.
    const int nResult = g_pState->saved.pfnClose(fd);
    if (!pRule)
        return nResult;
    errno = pRule->nErrno;
    return -1;
}

template <eFileCall E, auto pMember, typename TBuffer>
ssize_t ForwardTransfer(int fd, TBuffer p, size_t n, off_t nOffset) {
    if (const CRule* pRule = Take(E)) {
        if (!pRule->bShort) {
            errno = pRule->nErrno;
            return -1;
        }
        // A limit of 0 answers without a system call. Otherwise the length is capped: with nBytes
        // 100, a request for 4096 moves at most 100 and one for 50 stays at 50.
        if (pRule->nBytes == 0)
            return 0;
        n = std::min(n, pRule->nBytes);
    }
    return (g_pState->saved.*pMember)(fd, p, n, nOffset);
}

void AddRule(eFileCall eCall, int nNth, int nTimes, const CRule& rule) {
    if (!g_pState || nNth < 1 || (nTimes < 1 && nTimes != CScopedFileCalls::kEvery)) {
        ADD_FAILURE() << "a file-call rule needs a live scope, nNth >= 1 and nTimes >= 1 or kEvery";
        return;
    }
    CRule r = rule;
    r.nFirst = nNth;
    // nNth 3 with nTimes 2 covers calls 3 and 4; kEvery runs to INT_MAX.
    r.nLast = nTimes == CScopedFileCalls::kEvery ? INT_MAX : nNth + nTimes - 1;
    // Rules already spent go, so that a long run arming one fault after
    // another keeps each call's search short.
    std::vector<CRule>& aryRules = g_pState->aryRules[static_cast<size_t>(eCall)];
    const int nCalls = g_pState->aryCounts[static_cast<size_t>(eCall)].load();
    std::erase_if(aryRules, [nCalls](const CRule& spent) { return spent.nLast <= nCalls; });
    aryRules.push_back(r);
}

} // namespace

CScopedFileCalls::CScopedFileCalls() {
    if (g_pState) {
        ADD_FAILURE() << "file calls are already replaced by another scope";
        return;
    }
    g_pState = new CState;
    m_bActive = true;
    CFileCalls& calls = TavroPlatform::FileCalls();
    // The copy has to come before the assignments below, which overwrite the table in place.
    g_pState->saved = calls;
    calls.pfnOpen = Forward<eFileCall::Open, &CFileCalls::pfnOpen, int, const char*, int, mode_t>;
    calls.pfnPread = ForwardTransfer<eFileCall::Pread, &CFileCalls::pfnPread, void*>;
    calls.pfnPwrite = ForwardTransfer<eFileCall::Pwrite, &CFileCalls::pfnPwrite, const void*>;
    calls.pfnFtruncate = Forward<eFileCall::Ftruncate, &CFileCalls::pfnFtruncate, int, int, off_t>;
    calls.pfnFstat = Forward<eFileCall::Fstat, &CFileCalls::pfnFstat, int, int, struct stat*>;
    calls.pfnStat = Forward<eFileCall::Stat, &CFileCalls::pfnStat, int, const char*, struct stat*>;
    calls.pfnFlock = Forward<eFileCall::Flock, &CFileCalls::pfnFlock, int, int, int>;
    calls.pfnClose = ForwardClose;
    calls.pfnUnlink = Forward<eFileCall::Unlink, &CFileCalls::pfnUnlink, int, const char*>;
}

CScopedFileCalls::~CScopedFileCalls() {
    // A refused scope must leave the running scope's table and state alone.
    if (!m_bActive)
        return;
    // The table goes back first, because the forwarders read g_pState, which is deleted next. No
    // replaced call may still be running here.
    TavroPlatform::FileCalls() = g_pState->saved;
    delete g_pState;
    g_pState = nullptr;
}

void CScopedFileCalls::Fail(eFileCall eCall, int nNth, int nErrno, int nTimes) {
    // The two leading zeros stand for the range, which AddRule fills in.
    AddRule(eCall, nNth, nTimes, CRule{0, 0, false, nErrno, 0});
}

void CScopedFileCalls::Short(eFileCall eCall, int nNth, size_t nBytes, int nTimes) {
    if (eCall != eFileCall::Pread && eCall != eFileCall::Pwrite) {
        ADD_FAILURE() << "only reads and writes can come up short";
        return;
    }
    AddRule(eCall, nNth, nTimes, CRule{0, 0, true, 0, nBytes});
}

int CScopedFileCalls::Count(eFileCall eCall) const {
    return g_pState ? g_pState->aryCounts[static_cast<size_t>(eCall)].load() : 0;
}

} // namespace TavroTest
