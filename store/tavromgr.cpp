// Construction, destruction and the simple accessors of the manager, and the
// operations whose subsystems come later (filters: they refuse with 1014).
#include "store/tavromgr.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "core/tavroassert.h"
#include "platform/tavro_clock.h"

namespace {

// The budget in blocks. The product of megabytes and 2^20 does not fit 32
// bits, and a budget beyond a 32-bit count is no budget at all: clamp it.
int32_t BudgetInTiles(uint32_t nMemMegaBytes, int32_t nTileBytes) {
    if (nTileBytes <= 0)
        return 0;
    const uint64_t nTiles = uint64_t{nMemMegaBytes} * 1048576u / static_cast<uint64_t>(nTileBytes);
    return static_cast<int32_t>(std::min<uint64_t>(nTiles, std::numeric_limits<int32_t>::max()));
}

} // namespace

CTavroManager::CTavroManager(uint32_t nVersion, const TavroFile& pageFile, uint32_t nMemMegaBytes,
                             int32_t nTileBytes, int32_t nIdleDelay)
    : m_PageFile(nTileBytes),
      m_nVersion(nVersion),
      m_nTileBytes(nTileBytes),
      m_nMaxTiles(BudgetInTiles(nMemMegaBytes, nTileBytes)),
      m_dwLastActivity(TavroPlatform::MilliClock()),
      m_nIdleDelay(nIdleDelay),
      m_iterFirstUnlockedTile(m_aryTileStack.end()),
      m_iterFirstNoMemTile(m_aryTileStack.end()),
      m_pConnections(TavroGetConnectionObject()),
      m_Lock("CTavroManager", 0) {
    m_Lock.SetOrderRole(Qx::CSyncCritical::eOrder::Manager);
    // Page file 0 takes the whole buffer as its path; it is opened by the
    // factory (OpenFirstPageFile), not here.
    m_PageFile.Append(pageFile);
    if (nTileBytes > 0)
        m_pScratch = std::malloc(static_cast<size_t>(nTileBytes));
}

CTavroManager::~CTavroManager() {
    TAVRO_ASSERT(!m_aryTileStack.size());
    TAVRO_ASSERT(m_iterFirstUnlockedTile == m_aryTileStack.end());
    TAVRO_ASSERT(m_iterFirstNoMemTile == m_aryTileStack.end());
    TAVRO_ASSERT(m_nLocked == 0);
    TAVRO_ASSERT(m_nInMem == 0);
    std::free(m_pScratch);
    m_pScratch = nullptr;
    for (void* hMem : m_aryFreeMem)
        FreeMem(hMem);
    m_aryFreeMem.clear();
    DropHandlerErrors();
    CloseAndRemovePageFiles();
}

void CTavroManager::Release() { delete this; }

// The manager keeps nothing of the chains it made (they are made in
// filters/, the layer that knows them).
ITavroError* CTavroManager::ChainDestroyed(ITavroFilterChain*) { return nullptr; }

void CTavroManager::SetConnections(ITavroConnections* pConnections) {
    m_pConnections = pConnections ? pConnections : TavroGetConnectionObject();
}

void CTavroManager::ResetIdleTime() {
    Qx::CSyncLock hold(&m_Lock);
    m_dwLastActivity = TavroPlatform::MilliClock();
}
