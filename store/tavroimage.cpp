// The image's life (creation, destruction with its notification), its
// geometry getters, and the pixel reads it forwards to the default data
// access.
#include "store/tavroimage.h"

#include "core/qxsync.h"
#include "core/tavrorequire.h"
#include "store/tavromgr.h"
#include "store/tavrotile.h"

CTavroImage::CTavroImage(CTavroManager* pManager, int32_t nDiscardMode)
    : m_pManager(pManager), m_Palette(), m_nDiscardMode(nDiscardMode) {
    // The manager answers for its live images by ID; registering may throw
    // std::bad_alloc, which the manager's CreateImage turns into kTavResult_OutOfMemory.
    m_pManager->RegisterImage(this, nDiscardMode);
}

CTavroImage::~CTavroImage() {
    // Destinations hear of the end while their links still exist; the links
    // go only in the data-source base destructor, after the tiles.
    if (ITavroError* pError = Notify(kTavNotify_Destroyed, nullptr))
        pError->Release();
    {
        // Another thread's memory search may destroy discardable tiles of
        // this image meanwhile; the lock keeps the walk and it apart.
        Qx::CSyncLock lock(&m_pManager->Lock());
        DestroyTilesFrom(0);
    }
    m_pManager->UnregisterImage(this, GetDiscardMode());
}

void CTavroImage::Release() { delete this; }

ITavroManager* CTavroImage::GetManager() const { return m_pManager; }

ITavroError* CTavroImage::Notify(int32_t nNotification, void* pData) {
    ITavroError* pError = nullptr;
    return ITavroError::Add(&pError, __FILE__, __LINE__, TavroSendDataNotification(this, nNotification, pData));
}

namespace {

// What the geometry getters do: store the value, or refuse a null
// out-pointer, named as pszName.
template <typename T> ITavroError* Report(T* pOut, const T& value, const char* pszName) {
    if (!TAVRO_REQUIRE_TEXT(pOut, pszName))
        return TavroRefused(__FILE__, __LINE__);
    *pOut = value;
    return nullptr;
}

} // namespace

ITavroError* CTavroImage::GetWidth(int32_t* pnWidth) const { return Report(pnWidth, m_nWidth, "pnWidth"); }

ITavroError* CTavroImage::GetHeight(int32_t* pnHeight) const { return Report(pnHeight, m_nHeight, "pnHeight"); }

ITavroError* CTavroImage::GetColorSpace(int32_t* pnColorSpace) const {
    return Report(pnColorSpace, m_nColorSpace, "pnColorSpace");
}

ITavroError* CTavroImage::GetResolution(double* plfResolution) { return Report(plfResolution, m_lfResolution, "plfResolution"); }

ITavroError* CTavroImage::GetFlip(bool* pfFlip) const { return Report(pfFlip, m_fFlip, "pfFlip"); }

ITavroError* CTavroImage::GetRotation(double* plfRotation) const { return Report(plfRotation, m_lfRotation, "plfRotation"); }

ITavroError* CTavroImage::GetTileSize(int32_t* pnTileSize) const { return Report(pnTileSize, m_nTileSize, "pnTileSize"); }

ITavroError* CTavroImage::GetPalette(TavroPalette* pPalette) { return Report(pPalette, m_Palette, "pPalette"); }

int32_t CTavroImage::GetDataSize(int32_t nWidth, int32_t nHeight, int32_t* pnRowBytes) const {
    return ITavroDataSource::GetDataSize(nWidth, nHeight, pnRowBytes);
}

ITavroError* CTavroImage::GetData(void* pDst, int32_t nDstRowBytes, const TavroRect& r) const {
    ITavroError* pError = nullptr;
    return ITavroError::Add(&pError, __FILE__, __LINE__, ITavroDataSource::GetData(pDst, nDstRowBytes, r));
}

int32_t CTavroImage::GetImageDataSize(int32_t nWidth, int32_t nHeight, int32_t* pnRowBytes) const {
    return ITavroDataSource::GetDataSize(nWidth, nHeight, pnRowBytes);
}

ITavroError* CTavroImage::GetImageData(void* pDst, int32_t nDstRowBytes, const TavroRect& r) const {
    ITavroError* pError = nullptr;
    return ITavroError::Add(&pError, __FILE__, __LINE__, ITavroDataSource::GetData(pDst, nDstRowBytes, r));
}
