// A manager in a fresh temporary folder, with images and tiles made on
// request, for the tile store's tests. Everything it made is released when
// it goes, images before the manager.
#ifndef TAVRO_TESTS_SUPPORT_STOREFIXTURE_H
#define TAVRO_TESTS_SUPPORT_STOREFIXTURE_H

#include <tavro.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "statusrecorder.h"
#include "store/tavroimage.h"
#include "store/tavromgr.h"
#include "store/tavrotile.h"
#include "tempdir.h"

namespace TavroTest {

// An error's records from the newest to the root cause, leaving out the
// records that only pass a callee's error on: "1006", "errno 28". The error
// is given back; empty for null.
std::vector<std::string> TakeCauses(ITavroError* pError);

class CTestStore {
public:
    CTestStore(uint32_t nMemMegaBytes, int32_t nTileBytes);
    ~CTestStore();
    CTestStore(const CTestStore&) = delete;
    CTestStore& operator=(const CTestStore&) = delete;

    CTavroManager& Mgr() { return *m_pMgr; }
    const CTempDir& Dir() const { return m_Dir; }
    // Page file 0.
    std::string PagePath() const { return m_Dir.File("tiles.tmp"); }
    // Installed on first use; its event 257 is taken away.
    CStatusRecorder& Status();

    // An image of 8-bit grey pixels in discard mode nDiscardMode.
    CTavroImage* NewImage(int32_t nWidth, int32_t nHeight, int32_t nDiscardMode = 0);
    // The tile at (x, y), made on demand (it is wanted until first locked).
    CTavroTile* Tile(CTavroImage* pImage, int32_t x, int32_t y);
    // Lock and unlock that expect success; Lock gives the block's bytes.
    uint8_t* Lock(CTavroTile* pTile);
    void Unlock(CTavroTile* pTile);

private:
    CTempDir m_Dir;
    CTavroManager* m_pMgr = nullptr;
    std::unique_ptr<CStatusRecorder> m_pStatus;
    std::vector<ITavroImage*> m_aryImages;
};

} // namespace TavroTest

#endif
