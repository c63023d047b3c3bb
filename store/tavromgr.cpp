// Construction, destruction and the simple accessors of the manager, and the
// operations whose subsystems come later (filters: they refuse with kTavResult_InvalidArgument).
#include "store/tavromgr.h"

#include <algorithm>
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
    : m_nVersion(nVersion),
      m_nTileBytes(nTileBytes),
      m_nIdleDelay(nIdleDelay),
      m_pConnections(TavroGetConnectionObject()),
      m_Lock("CTavroManager", 0),
      // Page file 0 takes the whole buffer as its path; it is opened by the
      // factory (OpenFirstPageFile), not here.
      m_PageStore(pageFile, nTileBytes),
      m_Pool(nTileBytes),
      m_Stack(BudgetInTiles(nMemMegaBytes, nTileBytes)),
      m_dwLastActivity(TavroPlatform::MilliClock()) {
    m_Lock.SetOrderRole(Qx::CSyncCritical::eOrder::Manager);
}

// The parts go in reverse order: the spare blocks are freed, then the page
// files are closed and removed.
CTavroManager::~CTavroManager() {
    TAVRO_ASSERT(m_Stack.Empty());
    TAVRO_ASSERT(m_Stack.FirstUnlocked() == m_Stack.end());
    TAVRO_ASSERT(m_Stack.FirstNoMem() == m_Stack.end());
    TAVRO_ASSERT(m_Stack.Locked() == 0);
    TAVRO_ASSERT(m_Stack.InMem() == 0);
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
