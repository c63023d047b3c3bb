// A movable-memory allocator as a host would give it to a manager: handles
// to blocks that it may purge while they are unlocked and marked
// discardable. The handlers are plain functions, so its state is global:
// one test at a time uses it, and Reset starts it afresh.
#ifndef TAVRO_TESTS_SUPPORT_TESTHEAP_H
#define TAVRO_TESTS_SUPPORT_TESTHEAP_H

#include <tavro.h>

#include <cstdint>
#include <string>
#include <vector>

namespace TavroTest {

class CTestHeap {
public:
    struct CBlock {
        std::vector<uint8_t> aryBytes;
        bool bDiscardable = false;
        bool bPurged = false;
        int nLocks = 0;
    };

    static CTestHeap& Get();
    static void Reset() { Get() = CTestHeap{}; }
    // All seven handlers of this allocator.
    static void Handlers(ITavroManager::TavroMemoryHandlers* pHandlers);
    static CBlock* Block(void* hMem) { return static_cast<CBlock*>(hMem); }
    // What a memory manager under pressure does: the block's bytes go (they
    // read as 0xEE). False for a locked block or one it must keep.
    static bool Purge(void* hMem);

    // The handlers called, by name: "alloc", "free", "lock", "unlock",
    // "discardable" and "kept" (the two marks), "touch".
    std::vector<std::string> log;
    bool bFailAlloc = false; // allocation gives null while set
    // The call numbered nThrowAt (from 0) of the handler named strThrowIn
    // throws once: alloc, lock and the purge query before doing anything,
    // the others after doing their work.
    std::string strThrowIn;
    int nThrowAt = -1;
    int nCalls = 0;
    bool bThrown = false;
    void MaybeThrow(const char* pszName);
    int nLive = 0;           // blocks allocated and not freed
};

} // namespace TavroTest

#endif
