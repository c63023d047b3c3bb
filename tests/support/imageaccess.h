// Test access to image internals, and a store to make images in: a manager
// whose page files lie in a fresh folder of the test's own.
#ifndef TAVRO_TESTS_SUPPORT_IMAGEACCESS_H
#define TAVRO_TESTS_SUPPORT_IMAGEACCESS_H

#include <tavro.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "store/tavroimage.h"
#include "store/tavromgr.h"
#include "support/tempdir.h"

class CTavroImageTestAccess {
public:
    // The tile-array entry, without creating anything or taking a lock.
    static CTavroTile* Entry(const CTavroImage& image, int32_t nIndex) {
        return image.m_aryTiles.at(static_cast<std::size_t>(nIndex));
    }
    static int32_t DeriveTileSide(int32_t nColorSpace, int32_t nTileBytes) {
        return CTavroImage::DeriveTileSide(nColorSpace, nTileBytes);
    }
};

namespace TavroTest {

// Width and height of a source, or (-1, -1) when it cannot say.
inline TavroSize SizeOf(const ITavroDataSource& src) {
    int32_t nWidth = -1;
    int32_t nHeight = -1;
    if (ITavroError* pError = src.GetSize(&nWidth, &nHeight)) {
        pError->Release();
        return TavroSize(-1, -1);
    }
    return TavroSize(nWidth, nHeight);
}

struct CImageRelease {
    void operator()(ITavroImage* pImage) const { pImage->Release(); }
};
// Declare it after the store: images go before their manager.
using CImagePtr = std::unique_ptr<CTavroImage, CImageRelease>;

class CImageStore {
public:
    explicit CImageStore(int32_t nTileBytes = 65536, uint32_t nMemMegaBytes = 16) {
        const TavroFile path(m_Dir.File("page.tmp").c_str());
        ITavroManager* pMgr = nullptr;
        ITavroError* pError = ITavroManager::_CreateTavroManager(ITavroManager::GetTavroVersion(), &pMgr, path,
                                                                 nMemMegaBytes, nTileBytes, 0);
        EXPECT_EQ(pError, nullptr);
        if (pError)
            pError->Release();
        m_pManager = static_cast<CTavroManager*>(pMgr);
    }
    ~CImageStore() {
        if (m_pManager)
            m_pManager->Release();
    }
    CImageStore(const CImageStore&) = delete;
    CImageStore& operator=(const CImageStore&) = delete;

    CTavroManager& Manager() { return *m_pManager; }

    // A new image of this store (null after a failure the test has seen).
    CImagePtr NewImage(int32_t nDiscardMode = 0) {
        ITavroImage* pImage = nullptr;
        ITavroError* pError = m_pManager->CreateImage(&pImage, nDiscardMode);
        EXPECT_EQ(pError, nullptr);
        if (pError)
            pError->Release();
        return CImagePtr(static_cast<CTavroImage*>(pImage));
    }
    // A new image with a size and a colour type.
    CImagePtr NewImage(int32_t nWidth, int32_t nHeight, int32_t nColorSpace, int32_t nDiscardMode = 0) {
        CImagePtr pImage = NewImage(nDiscardMode);
        if (pImage) {
            EXPECT_EQ(pImage->SetSize(nWidth, nHeight), nullptr);
            EXPECT_EQ(pImage->SetColorSpace(nColorSpace), nullptr);
        }
        return pImage;
    }

private:
    CTempDir m_Dir;
    CTavroManager* m_pManager = nullptr;
};

} // namespace TavroTest

#endif
