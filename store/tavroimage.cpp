// The image's life (creation, destruction with its notification), its
// geometry getters, and the pixel reads it forwards to the default data
// access.
#include "store/tavroimage.h"

#include "core/qxsync.h"
#include "store/tavroimagerequire.h"
#include "store/tavromgr.h"
#include "store/tavrotile.h"

CTavroImage::CTavroImage(CTavroManager* pManager, int32_t nDiscardMode)
    : m_pManager(pManager), m_Palette(), m_nDiscardMode(nDiscardMode) {
    // The manager answers for its live images by ID; registering may throw
    // std::bad_alloc, which the manager's CreateImage turns into 1005.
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

// The geometry getters: each names its out-pointer when it is null.
#define TAVRO_IMAGE_REPORT(pOut, value)                                                                             \
    do {                                                                                                            \
        TAVRO_IMAGE_REQUIRE(pOut);                                                                                  \
        *pOut = value;                                                                                              \
        return nullptr;                                                                                             \
    } while (false)

ITavroError* CTavroImage::GetWidth(int32_t* pnWidth) const { TAVRO_IMAGE_REPORT(pnWidth, m_nWidth); }

ITavroError* CTavroImage::GetHeight(int32_t* pnHeight) const { TAVRO_IMAGE_REPORT(pnHeight, m_nHeight); }

ITavroError* CTavroImage::GetColorSpace(int32_t* pnColorSpace) const {
    TAVRO_IMAGE_REPORT(pnColorSpace, m_nColorSpace);
}

ITavroError* CTavroImage::GetResolution(double* plfResolution) { TAVRO_IMAGE_REPORT(plfResolution, m_lfResolution); }

ITavroError* CTavroImage::GetFlip(bool* pfFlip) const { TAVRO_IMAGE_REPORT(pfFlip, m_fFlip); }

ITavroError* CTavroImage::GetRotation(double* plfRotation) const { TAVRO_IMAGE_REPORT(plfRotation, m_lfRotation); }

ITavroError* CTavroImage::GetTileSize(int32_t* pnTileSize) const { TAVRO_IMAGE_REPORT(pnTileSize, m_nTileSize); }

ITavroError* CTavroImage::GetPalette(TavroPalette* pPalette) { TAVRO_IMAGE_REPORT(pPalette, m_Palette); }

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
