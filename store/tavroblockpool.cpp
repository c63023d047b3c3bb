// The block pool: spare blocks, and the host's handlers behind the block
// operations with their exceptions caught.
#include "store/tavroblockpool.h"
#include "core/tavroraise.h"

#include <algorithm>
#include <cstdlib>
#include <new>

CTavroBlockPool::~CTavroBlockPool() {
    for (void* hMem : m_arySpare)
        Free(hMem);
    m_arySpare.clear();
    DropHandlerErrors();
}

void* CTavroBlockPool::PopSpare() {
    if (m_arySpare.empty())
        return nullptr;
    void* hMem = m_arySpare.back();
    m_arySpare.pop_back();
    return hMem;
}

void CTavroBlockPool::GiveBack(void* hMem) {
    if (m_bHostHandlers) {
        Free(hMem);
        return;
    }
    SetDiscardable(hMem, true);
    try {
        m_arySpare.push_back(hMem);
    } catch (const std::bad_alloc&) {
        Free(hMem); // no room to keep it spare
    }
}

// From the last block to the first; the list is read afresh at each call,
// since the host hears of each purged block between two calls.
void* CTavroBlockPool::TakePurgedSpare(size_t* pnBefore) {
    for (size_t i = std::min(*pnBefore, m_arySpare.size()); i > 0;) {
        --i;
        void* hMem = m_arySpare[i];
        if (!IsPurged(hMem))
            continue;
        m_arySpare.erase(m_arySpare.begin() + static_cast<std::ptrdiff_t>(i));
        *pnBefore = i;
        return hMem;
    }
    *pnBefore = 0;
    return nullptr;
}

std::vector<void*> CTavroBlockPool::TakeAllSpares() {
    std::vector<void*> aryTaken;
    aryTaken.swap(m_arySpare);
    return aryTaken;
}

void CTavroBlockPool::NoteHandlerFailure() {
    TavroRaise(&m_pHandlerError, TAVRO_HERE, kTavResult_OutOfMemory);
}

void CTavroBlockPool::HandOnHandlerErrors(ITavroError** ppError) {
    ITavroError* pHandlerError = m_pHandlerError;
    m_pHandlerError = nullptr;
    TavroPassOn(ppError, TAVRO_HERE, pHandlerError);
}

void CTavroBlockPool::DropHandlerErrors() {
    ITavroError* pDropped = nullptr;
    TakeHandlerErrors(&pDropped);
    if (pDropped)
        pDropped->Release();
}

void* CTavroBlockPool::OwnAlloc() const {
    return m_nBlockBytes > 0 ? std::malloc(static_cast<size_t>(m_nBlockBytes)) : nullptr;
}

void* CTavroBlockPool::HostAlloc() {
    void* hMem = nullptr;
    try {
        m_Handlers.pfnAlloc(&hMem, m_nBlockBytes);
    } catch (...) {
        // What it stored before it threw cannot be trusted to be a block.
        hMem = nullptr;
        NoteHandlerFailure();
    }
    return hMem;
}

void CTavroBlockPool::Free(void* hMem) {
    if (!m_bHostHandlers) {
        std::free(hMem);
        return;
    }
    try {
        m_Handlers.pfnFree(hMem);
    } catch (...) {
        NoteHandlerFailure(); // the handle is not used again all the same
    }
}

void* CTavroBlockPool::HostLock(void* hMem) {
    try {
        return m_Handlers.pfnLock(hMem, true);
    } catch (...) {
        NoteHandlerFailure();
        return nullptr;
    }
}

void CTavroBlockPool::HostUnlock(void* hMem) {
    try {
        m_Handlers.pfnUnlock(hMem);
    } catch (...) {
        NoteHandlerFailure();
    }
}

void CTavroBlockPool::HostSetDiscardable(void* hMem, bool bDiscardable) {
    try {
        m_Handlers.pfnSetDiscardable(hMem, bDiscardable);
    } catch (...) {
        NoteHandlerFailure();
    }
}

bool CTavroBlockPool::HostIsDiscarded(void* hMem) {
    try {
        return m_Handlers.pfnIsDiscarded(hMem);
    } catch (...) {
        NoteHandlerFailure();
        return false;
    }
}

void CTavroBlockPool::HostTouch(void* hMem) {
    try {
        m_Handlers.pfnTouch(hMem);
    } catch (...) {
        NoteHandlerFailure();
    }
}
