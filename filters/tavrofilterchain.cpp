// The chain's structure: construction, the checks that move links made to
// the chain onto its termini, forwarding of data requests and
// notifications, the source, and destruction.
#include "filters/tavrofilterchain.h"

#include "core/tavroassert.h"
#include "core/tavrorequire.h"
#include "store/tavromgr.h"

namespace {

ITavroError* PassOn(const char* pszFile, int32_t nLine, ITavroError* pCallee) {
    ITavroError* pError = nullptr;
    return ITavroError::Add(&pError, pszFile, nLine, pCallee);
}

} // namespace

CTavroFilterChain::CTavroFilterChain(CTavroManager* pManager)
    : m_pManager(pManager), m_InputTerminus(pManager, true), m_OutputTerminus(pManager, false) {}

ITavroError* CTavroFilterChain::LinkTermini() {
    return PassOn(__FILE__, __LINE__,
                  TavroDataConnect(&m_InputTerminus, static_cast<ITavroDataDestination*>(&m_OutputTerminus)));
}

// Open runs end first, while their filters still exist. Dispose callbacks
// run from the last filter to the first while the filters
// are still linked: a callback that destroys its filter removes the filter's
// links, and the termini's lists follow. A callback that throws does not stop
// the others; the first exception is handed back.
std::exception_ptr CTavroFilterChain::DisposeFilters() {
    std::exception_ptr pThrown = EndAllProcesses();
    m_fDisposed = true;
    for (size_t i = m_aryFilters.size(); i-- > 0;) {
        if (m_aryDispose[i] == nullptr)
            continue;
        try {
            m_aryDispose[i](m_aryFilters[i]);
        } catch (...) {
            if (!pThrown)
                pThrown = std::current_exception();
        }
    }
    return pThrown;
}

// Then the termini go, each forgetting its links, the output terminus first.
// A destructor cannot throw: the callbacks' exceptions reach the host only
// through Release.
CTavroFilterChain::~CTavroFilterChain() {
    if (!m_fDisposed)
        DisposeFilters();
    if (ITavroError* pError = m_pManager->ChainDestroyed(this))
        pError->Release();
}

void CTavroFilterChain::Release() {
    std::exception_ptr pThrown = DisposeFilters();
    delete this;
    if (pThrown)
        std::rethrow_exception(pThrown);
}

ITavroManager* CTavroFilterChain::GetManager() { return m_pManager; }

// ---- The checks: a consumer linked to the chain reads from the output
// terminus, a source linked to it feeds the input terminus.

ITavroError* CTavroFilterChain::TavroAddDataDestinationCheck(ITavroDataSource** ppSource,
                                                             const ITavroDataDestination*) const {
    if (!TAVRO_REQUIRE(ppSource))
        return TavroRefused(__FILE__, __LINE__);
    *ppSource = const_cast<CTavroTerminus*>(&m_OutputTerminus);
    return nullptr;
}

ITavroError* CTavroFilterChain::TavroAddDataSourceCheck(const ITavroDataSource*,
                                                        ITavroDataDestination** ppDestination) const {
    if (!TAVRO_REQUIRE(ppDestination))
        return TavroRefused(__FILE__, __LINE__);
    *ppDestination = static_cast<ITavroDataDestination*>(const_cast<CTavroTerminus*>(&m_InputTerminus));
    return nullptr;
}

// ---- Data requests go to the output terminus, and from there back through
// every filter to the chain's source.

ITavroError* CTavroFilterChain::GetWidth(int32_t* pnWidth) const {
    return PassOn(__FILE__, __LINE__, m_OutputTerminus.GetWidth(pnWidth));
}

ITavroError* CTavroFilterChain::GetHeight(int32_t* pnHeight) const {
    return PassOn(__FILE__, __LINE__, m_OutputTerminus.GetHeight(pnHeight));
}

ITavroError* CTavroFilterChain::GetColorSpace(int32_t* pnColorSpace) const {
    return PassOn(__FILE__, __LINE__, m_OutputTerminus.GetColorSpace(pnColorSpace));
}

ITavroError* CTavroFilterChain::GetResolution(double* plfResolution) {
    return PassOn(__FILE__, __LINE__, m_OutputTerminus.GetResolution(plfResolution));
}

ITavroError* CTavroFilterChain::GetFlip(bool* pfFlip) const {
    return PassOn(__FILE__, __LINE__, m_OutputTerminus.GetFlip(pfFlip));
}

ITavroError* CTavroFilterChain::GetRotation(double* plfRotation) const {
    return PassOn(__FILE__, __LINE__, m_OutputTerminus.GetRotation(plfRotation));
}

ITavroError* CTavroFilterChain::GetTileSize(int32_t* pnTileSize) const {
    return PassOn(__FILE__, __LINE__, m_OutputTerminus.GetTileSize(pnTileSize));
}

ITavroError* CTavroFilterChain::GetPalette(TavroPalette* pPalette) {
    return PassOn(__FILE__, __LINE__, m_OutputTerminus.GetPalette(pPalette));
}

ITavroError* CTavroFilterChain::TileExists(bool* pfExists, const ITavroTileID& id) {
    return PassOn(__FILE__, __LINE__, m_OutputTerminus.TileExists(pfExists, id));
}

ITavroError* CTavroFilterChain::TileExists(bool* pfExists, int32_t x, int32_t y) {
    return PassOn(__FILE__, __LINE__, m_OutputTerminus.TileExists(pfExists, x, y));
}

ITavroError* CTavroFilterChain::GetTile(ITavroTile** ppTile, const ITavroTileID& id) {
    return PassOn(__FILE__, __LINE__, m_OutputTerminus.GetTile(ppTile, id));
}

ITavroError* CTavroFilterChain::GetTile(ITavroTile** ppTile, int32_t x, int32_t y) {
    return PassOn(__FILE__, __LINE__, m_OutputTerminus.GetTile(ppTile, x, y));
}

ITavroError* CTavroFilterChain::LockTileData(void** ppData, TavroRect* prTile, TavroRect* prUsed,
                                             int32_t* pnRowBytes, const ITavroTileGrid& tileGrid, int32_t nGridX,
                                             int32_t nGridY, void** ppTileInfo) const {
    return PassOn(__FILE__, __LINE__,
                  m_OutputTerminus.LockTileData(ppData, prTile, prUsed, pnRowBytes, tileGrid, nGridX, nGridY,
                                                ppTileInfo));
}

ITavroError* CTavroFilterChain::LockTile(void** ppData, const ITavroTileID& id, void** ppTileInfo) {
    return PassOn(__FILE__, __LINE__, m_OutputTerminus.LockTile(ppData, id, ppTileInfo));
}

ITavroError* CTavroFilterChain::LockTile(void** ppData, int32_t x, int32_t y, void** ppTileInfo) const {
    return PassOn(__FILE__, __LINE__, m_OutputTerminus.LockTile(ppData, x, y, ppTileInfo));
}

ITavroError* CTavroFilterChain::UnlockTileData(const ITavroTileGrid& tileGrid, int32_t nGridX,
                                               int32_t nGridY) const {
    return PassOn(__FILE__, __LINE__, m_OutputTerminus.UnlockTileData(tileGrid, nGridX, nGridY));
}

ITavroError* CTavroFilterChain::UnlockTile(const ITavroTileID& id) {
    return PassOn(__FILE__, __LINE__, m_OutputTerminus.UnlockTile(id));
}

ITavroError* CTavroFilterChain::UnlockTile(int32_t x, int32_t y) const {
    return PassOn(__FILE__, __LINE__, m_OutputTerminus.UnlockTile(x, y));
}

ITavroError* CTavroFilterChain::GetTileGrid(ITavroTileGrid** ppTileGrid, const TavroRect& r) const {
    return PassOn(__FILE__, __LINE__, m_OutputTerminus.GetTileGrid(ppTileGrid, r));
}

// The registry never delivers here (the chain's source is really linked to
// the input terminus); this serves callers that call the chain directly.
ITavroError* CTavroFilterChain::ReceiveNotification(const ITavroDataSource* pSrc, int32_t nNotification,
                                                    void* pData) {
    return PassOn(__FILE__, __LINE__, m_InputTerminus.ReceiveNotification(pSrc, nNotification, pData));
}

// ---- The source. There is no restore: when the new link fails after the
// old one went, the chain has no source and the caller has the old one.
//
// The chain's consumers stay linked to the same output terminus, so nothing
// in the registry tells them that what they read is now another picture:
// the chain tells them itself, as pixels changed over the whole new source.
// A source without pixels (width or height 0) gives no rectangle to tell of;
// its consumers hear of its pixels when it gets a size, as from any source.

ITavroError* CTavroFilterChain::SetSource(ITavroDataSource* pSrc, ITavroDataSource** ppOld) {
    if (!TAVRO_REQUIRE(pSrc))
        return TavroRefused(__FILE__, __LINE__);
    // The chain itself, one of its filters or a chain that holds it would
    // feed the chain's output back into its input: refused in every build.
    if (const auto* pFilter = dynamic_cast<const ITavroFilter*>(pSrc)) {
        if (Encloses(pFilter, this) || Encloses(this, pFilter))
            return TavroRefused(__FILE__, __LINE__);
    }
    ITavroError* pError = nullptr;
    ITavroDataSource* pOld = nullptr;
    int32_t nCnt = 0;
    ITavroError::Add(&pError, __FILE__, __LINE__, TavroGetDataSourceCount(DestinationSide(), &nCnt));
    if (pError == nullptr && nCnt != 0) {
        TAVRO_ASSERT(nCnt == 1);
        const ITavroDataSource* pLinked = nullptr;
        if (!ITavroError::Add(&pError, __FILE__, __LINE__, TavroGetDataSource(DestinationSide(), &pLinked))) {
            // The end that the link really uses: for a chain, its output terminus.
            pOld = const_cast<ITavroDataSource*>(pLinked);
            if (pOld != nullptr)
                ITavroError::Add(&pError, __FILE__, __LINE__, TavroDataDisconnect(pOld, DestinationSide()));
        }
    }
    if (pError == nullptr)
        ITavroError::Add(&pError, __FILE__, __LINE__, TavroDataConnect(pSrc, DestinationSide()));
    // Handed out before the consumers hear anything: a handler may throw.
    if (ppOld)
        *ppOld = pOld;
    if (pError == nullptr)
        ITavroError::Add(&pError, __FILE__, __LINE__, AnnounceNewSource(*pSrc));
    return pError;
}

// Errors reading the size or of a consumer's handler are passed on; the new
// link stays.
ITavroError* CTavroFilterChain::AnnounceNewSource(const ITavroDataSource& src) {
    ITavroError* pError = nullptr;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    if (ITavroError::Add(&pError, __FILE__, __LINE__, src.GetWidth(&nWidth)) ||
        ITavroError::Add(&pError, __FILE__, __LINE__, src.GetHeight(&nHeight)))
        return pError;
    if (nWidth <= 0 || nHeight <= 0)
        return nullptr;
    TavroRect rWhole(0, 0, nWidth, nHeight);
    return ITavroError::Add(&pError, __FILE__, __LINE__,
                            m_OutputTerminus.ReceiveNotification(&m_OutputTerminus, kTavNotify_DataChanged, &rWhole));
}

// ---- Processing runs are in tavrochainprocess.cpp.

ITavroError* CTavroFilterChain::ProcessTile(ITavroTile*, ITavroDataSource**, int32_t) {
    TAVRO_ASSERT(false);
    return nullptr;
}
