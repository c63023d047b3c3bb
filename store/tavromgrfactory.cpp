// The exported factory of managers and the library version it checks.
#include <cstring>
#include <new>

#include "core/tavroraise.h"
#include "store/tavromgr.h"

namespace {

constexpr uint32_t kTavroVersion = 0x701F03;
constexpr uint32_t kRequiredMajor = 7;
// Below this a page file could never hold a slot (every file must stay
// under kTavPageFileLimit bytes).
constexpr int64_t kMaxTileBytes = kTavPageFileLimit;
constexpr uint32_t kMaxMemMegaBytes = 100000;

// A path is read up to its terminator, which must lie inside the buffer.
bool IsTerminated(const TavroFile& path) { return strnlen(path.szPath, TavroFile::kMaxPath) < TavroFile::kMaxPath; }

} // namespace

uint32_t ITavroManager::GetTavroVersion() { return kTavroVersion; }

ITavroError* ITavroManager::_CreateTavroManager(uint32_t nVersion, ITavroManager** ppMgr, const TavroFile& pageFile,
                                                uint32_t nMemMegaBytes, int32_t nTileBytes, int32_t nIdleDelay) {
    if (nVersion >> 20 != kRequiredMajor)
        return TavroRaise(TAVRO_HERE, kTavResult_VersionMismatch);
    // Refused before anything is written or the disk is touched.
    if (!ppMgr || nTileBytes <= 0 || nTileBytes >= kMaxTileBytes || nMemMegaBytes >= kMaxMemMegaBytes ||
        !IsTerminated(pageFile))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);

    CTavroManager* pMgr = nullptr;
    try {
        pMgr = new CTavroManager(nVersion, pageFile, nMemMegaBytes, nTileBytes, nIdleDelay);
    } catch (const std::bad_alloc&) {
        pMgr = nullptr;
    }
    if (pMgr && !pMgr->HasScratch()) {
        pMgr->Release();
        pMgr = nullptr;
    }
    *ppMgr = pMgr;
    if (!pMgr)
        return TavroRaise(TAVRO_HERE, kTavResult_OutOfMemory);
    // A failure here still hands the manager out: the host releases it.
    return pMgr->OpenFirstPageFile();
}
