/*
 * Drives a tile store with random work while its status callback calls back into the same manager.
 * A step marks its tile as busy and then touches the store; events sent meanwhile reach the
 * thread's worker through a thread-local pointer, and the worker does one random operation beside
 * that tile. Each write fills a whole tile with one value, so a model of one byte per tile
 * predicts the paged image. Errors and mismatches are collected as text and do not stop the run.
 * Events have no effect on a thread until SetWorker has been called there.
 */
#include "reentranthost.h"

#include <algorithm>
#include <cstring>

#include "support/storeaccess.h"

namespace TavroTest {

namespace {

// One pointer per thread, so an event finds its worker without a lock. The worker is not owned:
// clear the pointer before destroying it.
thread_local CReentrantWorker* t_pWorker = nullptr;

// One byte per pixel: 64 * 64 = 4096 bytes. A locked tile must provide all of them, because fills
// and checks run over the full length.
constexpr int32_t kTileBytes = CReentrantWorker::kSide * CReentrantWorker::kSide;

bool Holds(const void* pMem, uint8_t nValue) {
    const auto* p = static_cast<const uint8_t*>(pMem);
    return std::all_of(p, p + kTileBytes, [nValue](uint8_t b) { return b == nValue; });
}

} // namespace

ITavroError* CReentrantHost::Notify(ITavroStatus*, int32_t nEvent, void*, void*, int32_t) {
    if (t_pWorker)
        t_pWorker->OnEvent(nEvent);
    return nullptr;
}

void CReentrantHost::SetWorker(CReentrantWorker* pWorker) { t_pWorker = pWorker; }

CReentrantWorker::CReentrantWorker(CTavroManager& mgr, uint32_t nSeed, bool bDiscardable)
    : m_Mgr(mgr), m_Random(nSeed) {
    ITavroImage* pImage = nullptr;
    Check(m_Mgr.CreateImage(&pImage, 0), "create paged image");
    m_pPaged = static_cast<CTavroImage*>(pImage);
    if (bDiscardable) {
        pImage = nullptr;
        Check(m_Mgr.CreateImage(&pImage, 2), "create discard-first image");
        m_pDiscard = static_cast<CTavroImage*>(pImage);
    }
    for (CTavroImage* p : {m_pPaged, m_pDiscard}) {
        if (!p)
            continue;
        Check(p->SetColorSpace(kTavColorType_8x1_0100), "colour type");
        Check(p->SetSize((p == m_pPaged ? kPagedTiles : kDiscardTiles) * kSide, kSide), "size");
    }
    m_bQuiet = false;
}

CReentrantWorker::~CReentrantWorker() {
    // Releasing the images may send events, and a callback must not pick tiles of an image that is
    // going away.
    m_bQuiet = true;
    if (m_pDiscard)
        m_pDiscard->Release();
    if (m_pPaged)
        m_pPaged->Release();
}

void CReentrantWorker::Fail(const std::string& strWhat) {
    // Twenty messages are kept and later ones dropped, so a repeating fault cannot fill the
    // memory.
    if (m_aryFailures.size() < 20)
        m_aryFailures.push_back(strWhat);
}

void CReentrantWorker::Check(ITavroError* pError, const char* pszWhat) {
    if (!pError)
        return;
    Fail(std::string(pszWhat) + ": error " + std::to_string(pError->GetRootCode()));
    pError->Release();
}

void CReentrantWorker::CheckInvariants(const char* pszWhere) {
    const std::string strBroken = CTavroStoreTestAccess::BrokenInvariant(m_Mgr);
    if (!strBroken.empty())
        Fail(std::string(pszWhere) + ": " + strBroken);
}

int32_t CReentrantWorker::OtherTile() {
    // Draws again until the tile differs from the busy one. Outside a step m_nBusy is -1 and the
    // first draw is taken.
    for (;;) {
        const auto x = static_cast<int32_t>(m_Random() % kPagedTiles);
        if (x != m_nBusy)
            return x;
    }
}

void CReentrantWorker::UseTile(int32_t x, bool bWrite, ITavroTile** ppTile) {
    ITavroTile* pTile = nullptr;
    void* pMem = nullptr;
    ITavroError* pError = m_pPaged->GetTile(&pTile, x, 0);
    if (!pError && pTile)
        pError = pTile->Lock(&pMem, nullptr);
    if (pError || !pMem) {
        Check(pError, "lock");
        Fail("tile " + std::to_string(x) + " not locked");
        return;
    }
    // Compared before the write, so each use also checks what earlier work left behind.
    if (!Holds(pMem, m_aryModel[x]))
        Fail("tile " + std::to_string(x) + " does not hold " + std::to_string(m_aryModel[x]));
    if (bWrite) {
        // Never 0, so that a write is never mistaken for a zero-filled tile.
        uint8_t nValue = ++m_nNextValue;
        if (nValue == 0)
            nValue = ++m_nNextValue;
        std::memset(pMem, nValue, kTileBytes);
        pTile->SetModified(true);
        m_aryModel[x] = nValue;
    }
    // Reached only with the lock held, so a caller whose pointer is still null has nothing to
    // unlock.
    if (ppTile) {
        *ppTile = pTile;
        return;
    }
    Check(pTile->Unlock(), "unlock");
}

void CReentrantWorker::WriteDiscardable() {
    if (!m_pDiscard)
        return;
    const auto x = static_cast<int32_t>(m_Random() % kDiscardTiles);
    void* pMem = nullptr;
    ITavroError* pError = m_pDiscard->LockTile(&pMem, x, 0, nullptr);
    if (pError || !pMem) {
        Check(pError, "lock discardable");
        return;
    }
    std::memset(pMem, 0x5A, kTileBytes);
    Check(m_pDiscard->UnlockTile(x, 0), "unlock discardable");
}

void CReentrantWorker::ShortLivedImage() {
    ITavroImage* pImage = nullptr;
    Check(m_Mgr.CreateImage(&pImage, 0), "create image");
    if (!pImage)
        return;
    Check(pImage->SetColorSpace(kTavColorType_8x1_0100), "colour type");
    Check(pImage->SetSize(2 * kSide, kSide), "size");
    void* pMem = nullptr;
    if (ITavroError* pError = pImage->LockTile(&pMem, 1, 0, nullptr)) {
        Check(pError, "lock new image");
    } else {
        std::memset(pMem, 0xA5, kTileBytes);
        Check(pImage->UnlockTile(1, 0), "unlock new image");
    }
    pImage->Release();
}

void CReentrantWorker::Idle() {
    bool bMore = false;
    Check(m_Mgr.Idle(&bMore), "idle");
}

void CReentrantWorker::OnEvent(int32_t) {
    // The work below may send events of its own; without m_bInside the callbacks would nest in
    // each other.
    if (m_bInside || m_bQuiet)
        return;
    m_bInside = true;
    ++m_nCallbacks;
    switch (m_Random() % 6) {
    case 0:
        UseTile(OtherTile(), true);
        break;
    case 1:
        UseTile(OtherTile(), false);
        break;
    case 2:
        WriteDiscardable();
        break;
    case 3:
        ShortLivedImage();
        break;
    case 4:
        Idle();
        break;
    default: {
        // Two at once: the second lock needs memory while the first is held.
        const int32_t x = OtherTile();
        ITavroTile* pFirst = nullptr;
        UseTile(x, true, &pFirst);
        // OtherTile avoids the step's tile, not x, so y may equal x; the second use is then left
        // out.
        int32_t y = OtherTile();
        if (y != x)
            UseTile(y, false);
        if (pFirst)
            Check(pFirst->Unlock(), "unlock");
        break;
    }
    }
    CheckInvariants("after a callback's work");
    m_bInside = false;
}

void CReentrantWorker::Step() {
    const auto x = static_cast<int32_t>(m_Random() % kPagedTiles);
    // Out of ten, 0 to 5 write, 6 and 7 read, 8 runs idle work and 9 releases the tile.
    const uint32_t nChoice = m_Random() % 10;
    // Set before the first call into the store, so that no callback uses the tile this step works
    // on.
    m_nBusy = x;
    if (nChoice < 6) {
        UseTile(x, true);
    } else if (nChoice < 8) {
        UseTile(x, false);
    } else if (nChoice == 8) {
        Idle();
    } else {
        // A released tile comes back new and empty.
        ITavroTile* pTile = nullptr;
        Check(m_pPaged->GetTile(&pTile, x, 0), "get tile");
        if (pTile) {
            pTile->Release();
            m_aryModel[x] = 0;
        }
    }
    m_nBusy = -1;
    CheckInvariants("after a step");
    VerifyAll();
}

void CReentrantWorker::VerifyAll() {
    // Reading may send events too, and a callback's writes would mix new work into the check.
    m_bQuiet = true;
    for (int32_t x = 0; x < kPagedTiles; ++x)
        UseTile(x, false);
    m_bQuiet = false;
}

} // namespace TavroTest
