// The block pool: where tile memory comes from and goes back to. It owns the
// spare blocks and the allocator behind them, the library's own (malloc) or
// the host's seven memory handlers, behind one set of block operations.
//
// Design notes
//
// A block is a handle of m_nBlockBytes bytes. With the library's allocator
// the handle is the address; with the host's it is whatever the host's
// allocate handler gave, turned into an address only while locked, and the
// host may purge a block that is marked discardable.
//
// Invariants (checked by the manager's ValidateTileStack, which knows the
// blocks of the tiles too):
//   P1. No spare block is null, and no block is spare twice or spare and held
//       by a tile at the same time.
//   P2. Spare blocks exist only with the library's allocator: with the
//       host's, a block given back is freed at once.
//   P3. Every spare block is marked discardable (the host's allocator never
//       sees one, by P2, so the mark matters only for that day).
//   P4. The allocator changes only while no block exists: no block reaches
//       the operations of the allocator that did not make it.
//
// The purge check: a block the host's allocator purged holds no pixels and
// is freed as soon as it is found (IsPurged, then Free); the manager tells
// the host and moves its tile, if any, out of memory.
//
// Host handlers are host code: an exception they throw stops here, becomes
// an error of its own (kept until the operation that called them hands it on
// with TakeHandlerErrors), and the handler counts as having done nothing it
// could report: no block, no address, not purged.
//
// Every member runs under the manager's lock, but for the destructor and
// IsPurged from a tile's own queries (the host calls those).
#ifndef TAVRO_STORE_TAVROBLOCKPOOL_H
#define TAVRO_STORE_TAVROBLOCKPOOL_H

#include <tavro.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class CTavroBlockPool {
public:
    explicit CTavroBlockPool(int32_t nBlockBytes) : m_nBlockBytes(nBlockBytes) {}
    // Frees the spare blocks and drops the handlers' errors nobody took.
    ~CTavroBlockPool();
    CTavroBlockPool(const CTavroBlockPool&) = delete;
    CTavroBlockPool& operator=(const CTavroBlockPool&) = delete;

    bool HostAllocator() const { return m_bHostHandlers; }
    // Installs the host's handlers (all seven) or goes back to the
    // library's allocator (none); the caller has checked P4.
    void SetHandlers(const ITavroManager::TavroMemoryHandlers& handlers, bool bHost) {
        m_Handlers = handlers;
        m_bHostHandlers = bHost;
    }
    const ITavroManager::TavroMemoryHandlers& Handlers() const { return m_Handlers; }

    // The seven block operations. The library's own are inline: a tile lock
    // of a resident tile runs Lock and Unlock.
    void* Alloc() { return m_bHostHandlers ? HostAlloc() : OwnAlloc(); }
    void Free(void* hMem);
    void* Lock(void* hMem) { return m_bHostHandlers ? HostLock(hMem) : hMem; }
    void Unlock(void* hMem) {
        if (m_bHostHandlers)
            HostUnlock(hMem);
    }
    void SetDiscardable(void* hMem, bool bDiscardable) {
        if (m_bHostHandlers)
            HostSetDiscardable(hMem, bDiscardable);
    }
    bool IsPurged(void* hMem) { return m_bHostHandlers && HostIsDiscarded(hMem); }
    void Touch(void* hMem) {
        if (m_bHostHandlers)
            HostTouch(hMem);
    }

    // Spare blocks, last in first out.
    bool HasSpare() const { return !m_arySpare.empty(); }
    size_t SpareCount() const { return m_arySpare.size(); }
    const std::vector<void*>& Spares() const { return m_arySpare; }
    void* LastSpare() const { return m_arySpare.back(); }
    // The last spare block, taken out of the list; null when there is none.
    void* PopSpare();
    // A block nobody holds any more: spare with the library's allocator,
    // freed with the host's (P2).
    void GiveBack(void* hMem);
    // The last purged spare block below position *pnBefore, taken out of the
    // list, with *pnBefore moved to its position; null when there is none.
    void* TakePurgedSpare(size_t* pnBefore);
    // Every spare block, taken out of the list (the caller frees them).
    std::vector<void*> TakeAllSpares();

    // What the host's handlers threw since the last call joins *ppError;
    // Drop gives it back where nobody can hear it. The test is inline: every
    // tile lock and unlock asks, and there is seldom anything.
    void TakeHandlerErrors(ITavroError** ppError) {
        if (m_pHandlerError)
            HandOnHandlerErrors(ppError);
    }
    void DropHandlerErrors();
    bool HasHandlerErrors() const { return m_pHandlerError != nullptr; }

private:
    void HandOnHandlerErrors(ITavroError** ppError);
    void* OwnAlloc() const;
    void* HostAlloc();
    void* HostLock(void* hMem);
    void HostUnlock(void* hMem);
    void HostSetDiscardable(void* hMem, bool bDiscardable);
    bool HostIsDiscarded(void* hMem);
    void HostTouch(void* hMem);
    void NoteHandlerFailure();

    const int32_t m_nBlockBytes;
    bool m_bHostHandlers = false;
    ITavroManager::TavroMemoryHandlers m_Handlers{};
    std::vector<void*> m_arySpare;
    ITavroError* m_pHandlerError = nullptr; // what the host's handlers threw, not yet handed on
};

#endif
