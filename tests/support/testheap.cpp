#include "testheap.h"

#include <algorithm>

namespace TavroTest {

CTestHeap& CTestHeap::Get() {
    static CTestHeap heap;
    return heap;
}

void CTestHeap::Handlers(ITavroManager::TavroMemoryHandlers* pHandlers) {
    ITavroManager::TavroMemoryHandlers& h = *pHandlers;
    h.pfnAlloc = [](void** phMem, int32_t nBytes) {
        Get().log.push_back("alloc");
        *phMem = Get().bFailAlloc ? nullptr : new CBlock{std::vector<uint8_t>(static_cast<size_t>(nBytes))};
        Get().nLive += *phMem != nullptr;
    };
    h.pfnFree = [](void* hMem) {
        Get().log.push_back("free");
        delete Block(hMem);
        --Get().nLive;
    };
    h.pfnLock = [](void* hMem, bool) -> void* {
        Get().log.push_back("lock");
        ++Block(hMem)->nLocks;
        return Block(hMem)->aryBytes.data();
    };
    h.pfnUnlock = [](void* hMem) {
        Get().log.push_back("unlock");
        --Block(hMem)->nLocks;
    };
    h.pfnSetDiscardable = [](void* hMem, bool b) {
        Get().log.push_back(b ? "discardable" : "kept");
        Block(hMem)->bDiscardable = b;
    };
    h.pfnIsDiscarded = [](void* hMem) { return Block(hMem)->bPurged; };
    h.pfnTouch = [](void*) { Get().log.push_back("touch"); };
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
