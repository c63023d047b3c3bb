// A tile: its identity, invalid area and modified flag, and the forwarding
// of memory work to its manager. The fields the manager moves are read here
// only under the manager's lock.
#include "store/tavrotile.h"

#include <algorithm>

#include "core/qxsync.h"
#include "core/tavroassert.h"
#include "store/tavroimage.h"
#include "store/tavromgr.h"

namespace {

constexpr int32_t kTileInfoBytes = 40;

bool IsEmptyRect(const TavroRect& r) { return r.right - r.left < 1 || r.bottom - r.top < 1; }

bool SameRect(const TavroRect& a, const TavroRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

} // namespace

CTavroTile::CTavroTile(const CTavroTileID& id) : m_ID(id) {}

CTavroTile::~CTavroTile() {
    TAVRO_ASSERT(m_nLockCount == 0);
    // The manager let go of it already (a robbed tile of a discardable
    // image, whose image may be gone by now), or never took it.
    if (!m_bOnStack)
        return;
    CTavroImage* pImage = GetImagePtr();
    if (!pImage)
        return;
    CTavroManager* pManager = pImage->GetManagerPtr();
    // One hold: no other thread finds the entry while the tile goes away.
    Qx::CSyncLock hold(&pManager->Lock());
    pImage->RemoveTile(this);
    if (ITavroError* pError = pManager->DestroyTile(this))
        pError->Release();
}

void CTavroTile::Release() { delete this; }

CTavroImage* CTavroTile::GetImagePtr() const {
    return static_cast<CTavroImage*>(reinterpret_cast<ITavroImage*>(m_ID.GetImageID()));
}

CTavroManager* CTavroTile::Manager() const { return GetImagePtr()->GetManagerPtr(); }

ITavroImage* CTavroTile::GetImage() const { return GetImagePtr(); }

void CTavroTile::GetRect(TavroRect* pr) const {
    TAVRO_ASSERT(pr);
    if (pr)
        GetImagePtr()->GetTileRectByIndex(m_ID.GetTileNumber() - 1, pr);
}

int32_t CTavroTile::GetRowBytes() const {
    int32_t nRowBytes = 1;
    if (ITavroError* pError = GetImagePtr()->GetRowBytes(&nRowBytes)) {
        pError->Release();
        return 1;
    }
    return nRowBytes;
}

bool CTavroTile::GetInvalidRect(TavroRect* pRect) const {
    TAVRO_ASSERT(pRect);
    if (!pRect)
        return false;
    Qx::CSyncLock hold(&Manager()->Lock());
    switch (m_eInvalid) {
    case eInvalid::None:
        *pRect = TavroRect{0, 0, 0, 0};
        return false;
    case eInvalid::Whole:
        GetRect(pRect);
        return true;
    case eInvalid::Rect:
        break;
    }
    *pRect = m_rInvalid;
    return !IsEmptyRect(m_rInvalid);
}

// r is clipped to the tile edge by edge, with no overlap test; an area that
// grows to the whole tile becomes the whole tile.
void CTavroTile::AddInvalidRect(const TavroRect& r) {
    TAVRO_ASSERT(r.left < r.right && r.top < r.bottom);
    Qx::CSyncLock hold(&Manager()->Lock());
    if (m_eInvalid == eInvalid::Whole)
        return;
    TavroRect rTile{0, 0, 0, 0};
    GetRect(&rTile);
    const TavroRect rNew{std::max(r.left, rTile.left), std::max(r.top, rTile.top), std::min(r.right, rTile.right),
                         std::min(r.bottom, rTile.bottom)};
    if (m_eInvalid == eInvalid::None) {
        m_rInvalid = rNew;
        m_eInvalid = eInvalid::Rect;
        return;
    }
    if (SameRect(rNew, rTile)) {
        m_eInvalid = eInvalid::Whole;
        return;
    }
    m_rInvalid = TavroRect{std::min(m_rInvalid.left, rNew.left), std::min(m_rInvalid.top, rNew.top),
                           std::max(m_rInvalid.right, rNew.right), std::max(m_rInvalid.bottom, rNew.bottom)};
}

void CTavroTile::ClearInvalid() {
    Qx::CSyncLock hold(&Manager()->Lock());
    m_eInvalid = eInvalid::None;
}

void CTavroTile::InvalidateAll() { m_eInvalid = eInvalid::Whole; }

int32_t CTavroTile::GetDiscardMode() const { return GetImagePtr()->GetDiscardMode(); }

bool CTavroTile::IsDiscardFirst() const { return GetDiscardMode() == 2; }

bool CTavroTile::IsDiscardable() const { return GetDiscardMode() != 0; }

bool CTavroTile::IsEmpty() const {
    CTavroManager* pManager = Manager();
    Qx::CSyncLock hold(&pManager->Lock());
    const bool bEmpty = m_nDiskLocation == -1 && (!m_hMem || pManager->IsMemDiscarded(m_hMem));
    pManager->DropHandlerErrors(); // a bool answer cannot carry them
    return bEmpty;
}

bool CTavroTile::InMemory() const {
    CTavroManager* pManager = Manager();
    Qx::CSyncLock hold(&pManager->Lock());
    const bool bInMemory = m_hMem && !pManager->IsMemDiscarded(m_hMem);
    pManager->DropHandlerErrors(); // a bool answer cannot carry them
    return bInMemory;
}

bool CTavroTile::IsOnDisk() const {
    Qx::CSyncLock hold(&Manager()->Lock());
    return m_nDiskLocation != -1;
}

bool CTavroTile::IsLocked() const {
    Qx::CSyncLock hold(&Manager()->Lock());
    return m_nLockCount != 0;
}

ITavroError* CTavroTile::Discard() {
    TAVRO_ASSERT(IsDiscardable());
    ITavroError* pError = nullptr;
    return ITavroError::Add(&pError, __FILE__, __LINE__, Manager()->DiscardTile(this));
}

ITavroError* CTavroTile::Lock(void** ppMem, void** ppTileInfo) {
    TAVRO_ASSERT(ppMem);
    ITavroError* pError = nullptr;
    if (ITavroError::Add(&pError, __FILE__, __LINE__, Manager()->LockTile(this, ppMem)))
        return pError;
    if (ppTileInfo) {
        // A block too small for the information area has none.
        const int32_t nTileBytes = Manager()->TileBytes();
        *ppTileInfo = nTileBytes >= kTileInfoBytes ? static_cast<char*>(*ppMem) + (nTileBytes - kTileInfoBytes)
                                                   : nullptr;
    }
    return nullptr;
}

ITavroError* CTavroTile::Unlock() {
    ITavroError* pError = nullptr;
    return ITavroError::Add(&pError, __FILE__, __LINE__, Manager()->UnlockTile(this));
}

// The caller holds the manager's lock (the image, as it hands the tile out).
void CTavroTile::SetWanted(bool b) TAVRO_NO_THREAD_SAFETY_ANALYSIS {
    m_fWanted = b;
    if (b && m_hMem)
        Manager()->TouchMem(m_hMem);
}
