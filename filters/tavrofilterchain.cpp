// The chain's structure: construction, the checks that move links made to
// the chain onto its termini, forwarding of data requests and
// notifications, the source, and destruction.
#include "filters/tavrofilterchain.h"

#include "core/tavroassert.h"
#include "core/tavroraise.h"
#include "store/tavromgr.h"

CTavroFilterChain::CTavroFilterChain(CTavroManager* pManager)
    : m_pManager(pManager), m_InputTerminus(pManager, true), m_OutputTerminus(pManager, false) {}

ITavroError* CTavroFilterChain::LinkTermini() {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE,
                TavroDataConnect(&m_InputTerminus, static_cast<ITavroDataDestination*>(&m_OutputTerminus)));
    return pError;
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
    TavroIgnore(m_pManager->ChainDestroyed(this));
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
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    *ppSource = const_cast<CTavroTerminus*>(&m_OutputTerminus);
    return nullptr;
}

ITavroError* CTavroFilterChain::TavroAddDataSourceCheck(const ITavroDataSource*,
                                                        ITavroDataDestination** ppDestination) const {
    if (!TAVRO_REQUIRE(ppDestination))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    *ppDestination = static_cast<ITavroDataDestination*>(const_cast<CTavroTerminus*>(&m_InputTerminus));
    return nullptr;
}

// ---- Data requests go to the output terminus, and from there back through
// every filter to the chain's source.

ITavroError* CTavroFilterChain::GetWidth(int32_t* pnWidth) const {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_OutputTerminus.GetWidth(pnWidth));
    return pError;
}

ITavroError* CTavroFilterChain::GetHeight(int32_t* pnHeight) const {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_OutputTerminus.GetHeight(pnHeight));
    return pError;
}

ITavroError* CTavroFilterChain::GetColorSpace(int32_t* pnColorSpace) const {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_OutputTerminus.GetColorSpace(pnColorSpace));
    return pError;
}

ITavroError* CTavroFilterChain::GetResolution(double* plfResolution) {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_OutputTerminus.GetResolution(plfResolution));
    return pError;
}

ITavroError* CTavroFilterChain::GetFlip(bool* pfFlip) const {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_OutputTerminus.GetFlip(pfFlip));
    return pError;
}

ITavroError* CTavroFilterChain::GetRotation(double* plfRotation) const {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_OutputTerminus.GetRotation(plfRotation));
    return pError;
}

ITavroError* CTavroFilterChain::GetTileSize(int32_t* pnTileSize) const {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_OutputTerminus.GetTileSize(pnTileSize));
    return pError;
}

ITavroError* CTavroFilterChain::GetPalette(TavroPalette* pPalette) {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_OutputTerminus.GetPalette(pPalette));
    return pError;
}

ITavroError* CTavroFilterChain::TileExists(bool* pfExists, const ITavroTileID& id) {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_OutputTerminus.TileExists(pfExists, id));
    return pError;
}

ITavroError* CTavroFilterChain::TileExists(bool* pfExists, int32_t x, int32_t y) {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_OutputTerminus.TileExists(pfExists, x, y));
    return pError;
}

ITavroError* CTavroFilterChain::GetTile(ITavroTile** ppTile, const ITavroTileID& id) {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_OutputTerminus.GetTile(ppTile, id));
    return pError;
}

ITavroError* CTavroFilterChain::GetTile(ITavroTile** ppTile, int32_t x, int32_t y) {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_OutputTerminus.GetTile(ppTile, x, y));
    return pError;
}

ITavroError* CTavroFilterChain::LockTileData(void** ppData, TavroRect* prTile, TavroRect* prUsed,
                                             int32_t* pnRowBytes, const ITavroTileGrid& tileGrid, int32_t nGridX,
                                             int32_t nGridY, void** ppTileInfo) const {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE,
                m_OutputTerminus.LockTileData(ppData, prTile, prUsed, pnRowBytes, tileGrid, nGridX, nGridY,
                ppTileInfo));
    return pError;
}

ITavroError* CTavroFilterChain::LockTile(void** ppData, const ITavroTileID& id, void** ppTileInfo) {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_OutputTerminus.LockTile(ppData, id, ppTileInfo));
    return pError;
}

ITavroError* CTavroFilterChain::LockTile(void** ppData, int32_t x, int32_t y, void** ppTileInfo) const {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_OutputTerminus.LockTile(ppData, x, y, ppTileInfo));
    return pError;
}

ITavroError* CTavroFilterChain::UnlockTileData(const ITavroTileGrid& tileGrid, int32_t nGridX,
                                               int32_t nGridY) const {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_OutputTerminus.UnlockTileData(tileGrid, nGridX, nGridY));
    return pError;
}

ITavroError* CTavroFilterChain::UnlockTile(const ITavroTileID& id) {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_OutputTerminus.UnlockTile(id));
    return pError;
}

ITavroError* CTavroFilterChain::UnlockTile(int32_t x, int32_t y) const {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_OutputTerminus.UnlockTile(x, y));
    return pError;
}

ITavroError* CTavroFilterChain::GetTileGrid(ITavroTileGrid** ppTileGrid, const TavroRect& r) const {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_OutputTerminus.GetTileGrid(ppTileGrid, r));
    return pError;
}

// The registry never delivers here (the chain's source is really linked to
// the input terminus); this serves callers that call the chain directly.
ITavroError* CTavroFilterChain::ReceiveNotification(const ITavroDataSource* pSrc, int32_t nNotification,
                                                    void* pData) {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_InputTerminus.ReceiveNotification(pSrc, nNotification, pData));
    return pError;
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
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    // The chain itself, one of its filters or a chain that holds it would
    // feed the chain's output back into its input: refused in every build.
    if (const auto* pFilter = dynamic_cast<const ITavroFilter*>(pSrc)) {
        if (Encloses(pFilter, this) || Encloses(this, pFilter))
            return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    }
    ITavroError* pError = nullptr;
    ITavroDataSource* pOld = nullptr;
    int32_t nCnt = 0;
    TavroPassOn(&pError, TAVRO_HERE, TavroGetDataSourceCount(DestinationSide(), &nCnt));
    if (pError == nullptr && nCnt != 0) {
        TAVRO_ASSERT(nCnt == 1);
        const ITavroDataSource* pLinked = nullptr;
        if (!TavroPassOn(&pError, TAVRO_HERE, TavroGetDataSource(DestinationSide(), &pLinked))) {
            // The end that the link really uses: for a chain, its output terminus.
            pOld = const_cast<ITavroDataSource*>(pLinked);
            if (pOld != nullptr)
                TavroPassOn(&pError, TAVRO_HERE, TavroDataDisconnect(pOld, DestinationSide()));
        }
    }
    if (pError == nullptr)
        TavroPassOn(&pError, TAVRO_HERE, TavroDataConnect(pSrc, DestinationSide()));
    // Handed out before the consumers hear anything: a handler may throw.
    if (ppOld)
        *ppOld = pOld;
    if (pError == nullptr)
        TavroPassOn(&pError, TAVRO_HERE, AnnounceNewSource(*pSrc));
    return pError;
}

// Errors reading the size or of a consumer's handler are passed on; the new
// link stays.
ITavroError* CTavroFilterChain::AnnounceNewSource(const ITavroDataSource& src) {
    ITavroError* pError = nullptr;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    if (TavroPassOn(&pError, TAVRO_HERE, src.GetWidth(&nWidth)) ||
        TavroPassOn(&pError, TAVRO_HERE, src.GetHeight(&nHeight)))
        return pError;
    if (nWidth <= 0 || nHeight <= 0)
        return nullptr;
    TavroRect rWhole(0, 0, nWidth, nHeight);
    TavroPassOn(&pError, TAVRO_HERE,
                m_OutputTerminus.ReceiveNotification(&m_OutputTerminus, kTavNotify_DataChanged, &rWhole));
    return pError;
}

// ---- Processing runs are in tavrochainprocess.cpp.

ITavroError* CTavroFilterChain::ProcessTile(ITavroTile*, ITavroDataSource**, int32_t) {
    TAVRO_ASSERT(false);
    return nullptr;
}
