/*
 * Implements a host's seven memory handlers over heap blocks, with one global state that holds a
 * log and a planned throw. Handlers installs lambdas without captures, which reach that state
 * through Get, and each asks MaybeThrow whether its turn has come. Purge plays the host that drops
 * an unlocked block.
 */
#include "testheap.h"

#include <algorithm>
#include <stdexcept>

namespace TavroTest {

CTestHeap& CTestHeap::Get() {
    static CTestHeap heap;
    return heap;
}

void CTestHeap::MaybeThrow(const char* pszName) {
    // The name is compared first, so only calls of the chosen handler count: with nThrowAt 2 its
    // third call throws. The counter then moves past nThrowAt, which makes it a single throw.
    if (strThrowIn != pszName || nCalls++ != nThrowAt)
        return;
    bThrown = true;
    throw std::runtime_error(std::string("host memory handler ") + pszName);
}

void CTestHeap::Handlers(ITavroManager::TavroMemoryHandlers* pHandlers) {
    ITavroManager::TavroMemoryHandlers& h = *pHandlers;
    h.pfnAlloc = [](void** phMem, int32_t nBytes) {
        Get().log.push_back("alloc");
        Get().MaybeThrow("alloc");
        *phMem = Get().bFailAlloc ? nullptr : new CBlock{std::vector<uint8_t>(static_cast<size_t>(nBytes))};
        Get().nLive += *phMem != nullptr;
    };
    h.pfnFree = [](void* hMem) {
        Get().log.push_back("free");
        // Freed and counted before the possible throw, so nLive stays right.
        delete Block(hMem);
        --Get().nLive;
        Get().MaybeThrow("free");
    };
    h.pfnLock = [](void* hMem, bool) -> void* {
        Get().log.push_back("lock");
        Get().MaybeThrow("lock");
        ++Block(hMem)->nLocks;
        return Block(hMem)->aryBytes.data();
    };
    h.pfnUnlock = [](void* hMem) {
        Get().log.push_back("unlock");
        --Block(hMem)->nLocks;
        Get().MaybeThrow("unlock");
    };
    h.pfnSetDiscardable = [](void* hMem, bool b) {
        Get().log.push_back(b ? "discardable" : "kept");
        Block(hMem)->bDiscardable = b;
        Get().MaybeThrow("discardable");
    };
    h.pfnIsDiscarded = [](void* hMem) {
        Get().MaybeThrow("purged");
        return Block(hMem)->bPurged;
    };
    h.pfnTouch = [](void*) {
        Get().log.push_back("touch");
        Get().MaybeThrow("touch");
    };
}

bool CTestHeap::Purge(void* hMem) {
    CBlock* p = Block(hMem);
    if (!p->bDiscardable || p->nLocks > 0)
        return false;
    p->bPurged = true;
    std::fill(p->aryBytes.begin(), p->aryBytes.end(), uint8_t{0xEE});
    return true;
}

} // namespace TavroTest
