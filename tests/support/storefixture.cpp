/*
 * Builds a tile store on a page file in a temporary folder and turns errors into test failures.
 * The constructor creates the manager, NewImage and Tile work through it, and TakeCauses reduces a
 * returned error to text that is compared with an empty list. The store keeps each image it makes
 * and releases it in the destructor, so tests do not release images themselves.
 */
#include "storefixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "ignoreerror.h"

namespace TavroTest {

std::vector<std::string> TakeCauses(ITavroError* pError) {
    std::vector<std::string> v;
    if (!pError)
        return v;
    for (ITavroError* p = pError; p; p = p->GetNext()) {
        // The errno test comes first, so an errno that happens to equal kTavResult_Chained is
        // still listed. A chained record, then result 1006, then errno 28 give "1006", "errno 28".
        if (p->GetKind() == kTavErrorKind_Errno)
            v.push_back("errno " + std::to_string(p->GetCode()));
        else if (p->GetCode() != kTavResult_Chained)
            v.push_back(std::to_string(p->GetCode()));
    }
    // Released only after the walk has read the records; v holds its own strings.
    pError->Release();
    return v;
}

int64_t FileSize(const std::string& strPath) {
    struct stat st {};
    // A missing file gives -1, which differs from an empty file's 0.
    return ::stat(strPath.c_str(), &st) == 0 ? int64_t{st.st_size} : -1;
}

CTestStore::CTestStore(uint32_t nMemMegaBytes, int32_t nTileBytes, int32_t nIdleDelay) {
    ITavroManager* pMgr = nullptr;
    const std::string strPath = PagePath();
    ITavroError* pError = ITavroManager::_CreateTavroManager(ITavroManager::GetTavroVersion(), &pMgr,
                                                             TavroFile(strPath.c_str()), nMemMegaBytes, nTileBytes,
                                                             nIdleDelay);
    EXPECT_EQ(TakeCauses(pError), std::vector<std::string>{});
    m_pMgr = static_cast<CTavroManager*>(pMgr);
}

CTestStore::~CTestStore() {
    // Detached first, so the releases below run with no recorder installed. m_pMgr is null if
    // creation failed.
    if (m_pMgr)
        IgnoreError(m_pMgr->SetStatusUser(nullptr));
    for (auto it = m_aryImages.rbegin(); it != m_aryImages.rend(); ++it)
        (*it)->Release();
    if (m_pMgr)
        m_pMgr->Release();
}

CStatusRecorder& CTestStore::Status() {
    if (!m_pStatus) {
        m_pStatus = std::make_unique<CStatusRecorder>(m_pMgr);
        EXPECT_EQ(m_pMgr->SetStatusUser(m_pStatus.get()), nullptr);
        m_pStatus->Take();
    }
    return *m_pStatus;
}

CTavroImage* CTestStore::NewImage(int32_t nWidth, int32_t nHeight, int32_t nDiscardMode) {
    ITavroImage* pImage = nullptr;
    EXPECT_EQ(TakeCauses(m_pMgr->CreateImage(&pImage, nDiscardMode)), std::vector<std::string>{});
    if (!pImage)
        return nullptr;
    // Kept before the calls below, so the image is released even if one of them fails.
    m_aryImages.push_back(pImage);
    EXPECT_EQ(TakeCauses(pImage->SetColorSpace(kTavColorType_8x1_0100)), std::vector<std::string>{});
    EXPECT_EQ(TakeCauses(pImage->SetSize(nWidth, nHeight)), std::vector<std::string>{});
    return static_cast<CTavroImage*>(pImage);
}

CTavroTile* CTestStore::Tile(CTavroImage* pImage, int32_t x, int32_t y) {
    ITavroTile* pTile = nullptr;
    EXPECT_EQ(TakeCauses(pImage->GetTile(&pTile, x, y)), std::vector<std::string>{});
    return static_cast<CTavroTile*>(pTile);
}

uint8_t* CTestStore::Lock(CTavroTile* pTile) {
    void* pMem = nullptr;
    EXPECT_EQ(TakeCauses(pTile->Lock(&pMem, nullptr)), std::vector<std::string>{});
    return static_cast<uint8_t*>(pMem);
}

void CTestStore::Unlock(CTavroTile* pTile) { EXPECT_EQ(TakeCauses(pTile->Unlock()), std::vector<std::string>{}); }

} // namespace TavroTest
