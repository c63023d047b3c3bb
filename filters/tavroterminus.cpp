// The terminus filter: forwarding to its one source, the cached lists of its
// link ends, and passing notifications on.
#include "filters/tavroterminus.h"

#include <memory>
#include <new>

#include "core/tavroassert.h"
#include "core/tavroraise.h"

// Starts at 1, and a constructor takes the value from before the increment: the first terminus
// gets 1, the second 2, and PeekNextInstanceID then answers 3.
std::atomic<int32_t> CTavroTerminus::s_nNextInstanceID{1};

namespace {

// Destinations a notification is forwarded to without allocating.
constexpr int32_t kInlineSnapshot = 8;

} // namespace

// Both cached lists start empty, so until the registry's hooks fill them a new terminus answers as
// one without a source and forwards notifications to nobody. The manager pointer is only kept for
// GetManager; the destructor does not release it. bInput changes no result here: it is read by the
// check in ReceiveNotification and by IsInput.
CTavroTerminus::CTavroTerminus(ITavroManager* pManager, bool bInput)
    : m_nInstanceID(s_nNextInstanceID.fetch_add(1)), m_pManager(pManager), m_bInput(bInput) {}

// Stricter than the value operations, which take the first source whatever the count. With two
// sources linked GetWidth still answers from the first, while the tile operations get null here
// and take their branch for no source. The cast is needed because the list holds constant pointers
// and several tile operations, GetTile among them, are not const.
ITavroDataSource* CTavroTerminus::TileSource() const {
    if (m_Sources.Count() == 1)
        return const_cast<ITavroDataSource*>(m_Sources.First());
    // A chain without a source is a legitimate state; more than one source
    // breaks the chain's structure.
    TAVRO_ASSERT_TEXT(m_Sources.Count() == 0, "m_nSources == 1");
    return nullptr;
}

// ---- Value operations: the first cached source answers; without one, the
// values of an empty source.

ITavroError* CTavroTerminus::GetWidth(int32_t* pnWidth) const {
    // Checked before the source is looked up, so a null pointer gives the same error with or
    // without a source. The tile operations work the other way round: a linked source receives the
    // pointer unchecked.
    if (!TAVRO_REQUIRE(pnWidth))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (const ITavroDataSource* pSrc = m_Sources.First()) {
        ITavroError* pError = nullptr;
        TavroPassOn(&pError, TAVRO_HERE, pSrc->GetWidth(pnWidth));
        return pError;
    }
    *pnWidth = 0;
    // A missing source is no error: the width is 0 and the call succeeds, so a caller cannot tell
    // an unlinked chain from a source that is 0 wide.
    return nullptr;
}

ITavroError* CTavroTerminus::GetHeight(int32_t* pnHeight) const {
    if (!TAVRO_REQUIRE(pnHeight))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (const ITavroDataSource* pSrc = m_Sources.First()) {
        ITavroError* pError = nullptr;
        TavroPassOn(&pError, TAVRO_HERE, pSrc->GetHeight(pnHeight));
        return pError;
    }
    *pnHeight = 0;
    return nullptr;
}

ITavroError* CTavroTerminus::GetColorSpace(int32_t* pnColorSpace) const {
    if (!TAVRO_REQUIRE(pnColorSpace))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (const ITavroDataSource* pSrc = m_Sources.First()) {
        ITavroError* pError = nullptr;
        TavroPassOn(&pError, TAVRO_HERE, pSrc->GetColorSpace(pnColorSpace));
        return pError;
    }
    *pnColorSpace = kTavColorType_None;
    return nullptr;
}

// Not const, unlike the other value getters that check their pointer, because the interface
// declares it so; hence the cast on the cached constant pointer.
ITavroError* CTavroTerminus::GetResolution(double* plfResolution) {
    if (!TAVRO_REQUIRE(plfResolution))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (const ITavroDataSource* pSrc = m_Sources.First()) {
        ITavroError* pError = nullptr;
        TavroPassOn(&pError, TAVRO_HERE, const_cast<ITavroDataSource*>(pSrc)->GetResolution(plfResolution));
        return pError;
    }
    *plfResolution = 72.0;
    // Unlike the other numeric fallbacks this one is not zero, so a caller may divide by the
    // resolution of an unlinked chain.
    return nullptr;
}

ITavroError* CTavroTerminus::GetFlip(bool* pfFlip) const {
    if (!TAVRO_REQUIRE(pfFlip))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (const ITavroDataSource* pSrc = m_Sources.First()) {
        ITavroError* pError = nullptr;
        TavroPassOn(&pError, TAVRO_HERE, pSrc->GetFlip(pfFlip));
        return pError;
    }
    *pfFlip = false;
    return nullptr;
}

ITavroError* CTavroTerminus::GetRotation(double* plfRotation) const {
    if (!TAVRO_REQUIRE(plfRotation))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    if (const ITavroDataSource* pSrc = m_Sources.First()) {
        ITavroError* pError = nullptr;
        TavroPassOn(&pError, TAVRO_HERE, pSrc->GetRotation(plfRotation));
        return pError;
    }
    *plfRotation = 0.0;
    return nullptr;
}

// Without a source the caller's palette is left as it was.
ITavroError* CTavroTerminus::GetPalette(TavroPalette* pPalette) {
    if (const ITavroDataSource* pSrc = m_Sources.First()) {
        ITavroError* pError = nullptr;
        TavroPassOn(&pError, TAVRO_HERE, const_cast<ITavroDataSource*>(pSrc)->GetPalette(pPalette));
        return pError;
    }
    // Success does not mean that the palette was filled. A caller that may meet an unlinked chain
    // has to initialise it before the call.
    return nullptr;
}

// ---- Tile operations: only with exactly one source. Without it nothing is
// touched: no grid, no tile, no lock.

ITavroError* CTavroTerminus::GetTileSize(int32_t* pnTileSize) const {
    if (ITavroDataSource* pSrc = TileSource()) {
        ITavroError* pError = nullptr;
        TavroPassOn(&pError, TAVRO_HERE, pSrc->GetTileSize(pnTileSize));
        return pError;
    }
    // The pointer is checked here because only this branch writes through it; with a source
    // linked, the source deals with it.
    if (!TAVRO_REQUIRE(pnTileSize))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    *pnTileSize = 0;
    return nullptr;
}

ITavroError* CTavroTerminus::TileExists(bool* pfExists, const ITavroTileID& id) {
    if (ITavroDataSource* pSrc = TileSource()) {
        ITavroError* pError = nullptr;
        TavroPassOn(&pError, TAVRO_HERE, pSrc->TileExists(pfExists, id));
        return pError;
    }
    if (!TAVRO_REQUIRE(pfExists))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    *pfExists = false;
    // Having no source counts as a plain answer, that no tile exists, whereas GetTile and the lock
    // operations report an error in the same state.
    return nullptr;
}

ITavroError* CTavroTerminus::TileExists(bool* pfExists, int32_t x, int32_t y) {
    if (ITavroDataSource* pSrc = TileSource()) {
        ITavroError* pError = nullptr;
        TavroPassOn(&pError, TAVRO_HERE, pSrc->TileExists(pfExists, x, y));
        return pError;
    }
    if (!TAVRO_REQUIRE(pfExists))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    *pfExists = false;
    return nullptr;
}

ITavroError* CTavroTerminus::GetTile(ITavroTile** ppTile, const ITavroTileID& id) {
    if (ITavroDataSource* pSrc = TileSource()) {
        ITavroError* pError = nullptr;
        TavroPassOn(&pError, TAVRO_HERE, pSrc->GetTile(ppTile, id));
        return pError;
    }
    // The result is cleared before the error is returned, so a caller's old tile pointer is not
    // mistaken for a new one. A null ppTile is tolerated, since the outcome is the same error
    // either way.
    if (ppTile)
        *ppTile = nullptr;
    return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
}

ITavroError* CTavroTerminus::GetTile(ITavroTile** ppTile, int32_t x, int32_t y) {
    if (ITavroDataSource* pSrc = TileSource()) {
        ITavroError* pError = nullptr;
        TavroPassOn(&pError, TAVRO_HERE, pSrc->GetTile(ppTile, x, y));
        return pError;
    }
    if (ppTile)
        *ppTile = nullptr;
    return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
}

ITavroError* CTavroTerminus::LockTileData(void** ppData, TavroRect* prTile, TavroRect* prUsed, int32_t* pnRowBytes,
                                          const ITavroTileGrid& tileGrid, int32_t nGridX, int32_t nGridY,
                                          void** ppTileInfo) const {
    if (ITavroDataSource* pSrc = TileSource()) {
        ITavroError* pError = nullptr;
        TavroPassOn(&pError, TAVRO_HERE,
                    pSrc->LockTileData(ppData, prTile, prUsed, pnRowBytes, tileGrid, nGridX, nGridY, ppTileInfo));
        return pError;
    }
    // Only the data pointer is reset. The rectangles, the row bytes and the tile info keep what
    // the caller had in them, so they mean something only after a success.
    if (ppData)
        *ppData = nullptr;
    return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
}

ITavroError* CTavroTerminus::LockTile(void** ppData, const ITavroTileID& id, void** ppTileInfo) {
    if (ITavroDataSource* pSrc = TileSource()) {
        ITavroError* pError = nullptr;
        TavroPassOn(&pError, TAVRO_HERE, pSrc->LockTile(ppData, id, ppTileInfo));
        return pError;
    }
    if (ppData)
        *ppData = nullptr;
    return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
}

ITavroError* CTavroTerminus::LockTile(void** ppData, int32_t x, int32_t y, void** ppTileInfo) const {
    if (ITavroDataSource* pSrc = TileSource()) {
        ITavroError* pError = nullptr;
        TavroPassOn(&pError, TAVRO_HERE, pSrc->LockTile(ppData, x, y, ppTileInfo));
        return pError;
    }
    if (ppData)
        *ppData = nullptr;
    return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
}

// The terminus keeps no record of locks: an unlock goes to whichever source is linked now. The
// source must therefore stay the same between a lock and its unlock; once it is unlinked, this
// answers with an error and the former source hears nothing.
ITavroError* CTavroTerminus::UnlockTileData(const ITavroTileGrid& tileGrid, int32_t nGridX, int32_t nGridY) const {
    if (ITavroDataSource* pSrc = TileSource()) {
        ITavroError* pError = nullptr;
        TavroPassOn(&pError, TAVRO_HERE, pSrc->UnlockTileData(tileGrid, nGridX, nGridY));
        return pError;
    }
    return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
}

ITavroError* CTavroTerminus::UnlockTile(const ITavroTileID& id) {
    if (ITavroDataSource* pSrc = TileSource()) {
        ITavroError* pError = nullptr;
        TavroPassOn(&pError, TAVRO_HERE, pSrc->UnlockTile(id));
        return pError;
    }
    return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
}

ITavroError* CTavroTerminus::UnlockTile(int32_t x, int32_t y) const {
    if (ITavroDataSource* pSrc = TileSource()) {
        ITavroError* pError = nullptr;
        TavroPassOn(&pError, TAVRO_HERE, pSrc->UnlockTile(x, y));
        return pError;
    }
    return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
}

ITavroError* CTavroTerminus::GetTileGrid(ITavroTileGrid** ppTileGrid, const TavroRect& r) const {
    if (ITavroDataSource* pSrc = TileSource()) {
        ITavroError* pError = nullptr;
        TavroPassOn(&pError, TAVRO_HERE, pSrc->GetTileGrid(ppTileGrid, r));
        return pError;
    }
    // Without a source the call succeeds with a null grid, so callers have to test the grid as
    // well as the error.
    if (!TAVRO_REQUIRE(ppTileGrid))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    *ppTileGrid = nullptr;
    return nullptr;
}

// ---- Filter operations.

ITavroError* CTavroTerminus::SetEnabled(bool bEnabled, bool bNotify) {
    // Stored before the notification goes out, so a handler that asks IsEnabled sees the new
    // value. It also stays stored when the notification fails. The flag does not gate the
    // forwarding: no tile or value operation here reads it.
    m_bEnabled = bEnabled;
    if (!bNotify)
        return nullptr;
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, TavroSendDataNotification(this, kTavNotify_EnabledChanged, nullptr));
    return pError;
}

// A terminus runs no processes.
ITavroError* CTavroTerminus::ProcessTile(ITavroTile*, ITavroDataSource**, int32_t) {
    TAVRO_ASSERT(false);
    return nullptr;
}

ITavroError* CTavroTerminus::Process(ITavroDataSource**, int32_t, ITavroImage*) {
    TAVRO_ASSERT(false);
    return nullptr;
}

// Returns no error and writes no process number, so a null result must not be read as a started
// process.
ITavroError* CTavroTerminus::StartProcess(int32_t*, ITavroDataSource**, int32_t, ITavroImage*) {
    TAVRO_ASSERT(false);
    return nullptr;
}

// Neither progress number is written, so a loop that waits for done to equal total would be
// comparing its own initial values.
ITavroError* CTavroTerminus::StepProcess(int32_t, int32_t*, int32_t*) {
    TAVRO_ASSERT(false);
    return nullptr;
}

ITavroError* CTavroTerminus::GetProcessParams(int32_t, ITavroDataSource***, int32_t*, ITavroImage**) {
    TAVRO_ASSERT(false);
    return nullptr;
}

ITavroError* CTavroTerminus::EndProcess(int32_t) {
    TAVRO_ASSERT(false);
    return nullptr;
}

// ---- The cached lists, refreshed by the registry's hooks.

ITavroError* CTavroTerminus::TavroAddedDataDestination(const ITavroDataDestination*) {
    return RefreshDestinations(true);
}

// The removed end is not looked at: the list is read anew from the registry, so it ends up right
// even if an earlier refresh had missed a link. The flag only decides what happens when memory
// runs out.
ITavroError* CTavroTerminus::TavroRemovedDataDestination(const ITavroDataDestination*) {
    return RefreshDestinations(false);
}

ITavroError* CTavroTerminus::TavroAddedDataSource(const ITavroDataSource*) { return RefreshSources(true); }

ITavroError* CTavroTerminus::TavroRemovedDataSource(const ITavroDataSource*) { return RefreshSources(false); }

namespace {

// The refresh both lists share. After a link, a list that outgrew its array
// and cannot get a larger one keeps its old entries (all still linked) and
// misses the newest link. After a removal the array only has to grow when an
// earlier growth failed; failing again, it holds the ends that fit.
template <class T, class Count, class Fill>
ITavroError* Refresh(TavroFilters::CEndList<T>& list, bool fAfterLink, Count count, Fill fill) {
    ITavroError* pError = nullptr;
    int32_t nCount = 0;
    // When the count cannot be had, the list keeps its former entries.
    if (TavroPassOn(&pError, TAVRO_HERE, count(&nCount)))
        return pError;
    // Room is made before an entry is overwritten, which is what lets a failed growth leave the
    // old list whole.
    if (!list.Reserve(nCount)) {
        pError = TavroRaise(TAVRO_HERE, kTavResult_OutOfMemory);
        if (fAfterLink)
            return pError;
        // After a removal the old entries cannot simply stay, as one of them is the end just
        // unlinked. With room for 4 and 5 ends still linked, the list is refilled with 4 and the
        // out-of-memory error is still returned.
        nCount = list.Capacity();
    }
    // Also reached with a capacity of 0 after a failed growth; the list is then emptied and the
    // out-of-memory error goes back.
    if (nCount == 0) {
        list.Clear();
        return pError;
    }
    T** ap = list.BeginFill(nCount);
    // Kept apart from pError, which may already hold the out-of-memory error, and looked at only
    // after EndFill, so that the fill is closed whether or not the query failed.
    ITavroError* pFill = fill(ap, nCount);
    list.EndFill();
    if (pError != nullptr) {
        // The list query's 1014 only says that not every end fitted.
        TavroIgnore(pFill);
        return pError;
    }
    TavroPassOn(&pError, TAVRO_HERE, pFill);
    return pError;
}

} // namespace

ITavroError* CTavroTerminus::RefreshDestinations(bool fAfterLink) {
    return Refresh(
        m_Destinations, fAfterLink, [this](int32_t* pn) { return TavroGetDataDestinationCount(this, pn); },
        [this](ITavroDataDestination** ap, int32_t n) { return TavroGetDataDestinations(this, ap, n); });
}

// Sources belong to the terminus in its role as a destination, so the registry is asked through
// DestinationSide, while RefreshDestinations passes the terminus itself as the source.
ITavroError* CTavroTerminus::RefreshSources(bool fAfterLink) {
    return Refresh(
        m_Sources, fAfterLink, [this](int32_t* pn) { return TavroGetDataSourceCount(DestinationSide(), pn); },
        [this](const ITavroDataSource** ap, int32_t n) { return TavroGetDataSources(DestinationSide(), ap, n); });
}

// ---- Passing notifications on.

ITavroError* CTavroTerminus::ReceiveNotification(const ITavroDataSource*, int32_t nNotification, void* pData) {
    // An input terminus feeds just the chain's first filter, hence the limit of one; an output
    // terminus may have many consumers.
    TAVRO_ASSERT_TEXT(!m_bInput || m_Destinations.Count() <= 1, "m_nDestinations <= 1");
    return ForwardToDestinations(nNotification, pData);
}

// Over a snapshot of the list, from its last entry to its first: a handler
// may link or unlink consumers (the hooks then refresh the list under the
// loop), and an entry that is no longer linked when its turn comes is
// skipped. The sender given to the terminus is not passed on.
ITavroError* CTavroTerminus::ForwardToDestinations(int32_t nNotification, void* pData) {
    const int32_t nCount = m_Destinations.Count();
    if (nCount == 0)
        return nullptr;
    ITavroDataDestination* apInline[kInlineSnapshot];
    std::unique_ptr<ITavroDataDestination*[]> apHeap;
    ITavroDataDestination** ap = apInline;
    // Eight destinations still fit the array on the stack; a ninth makes all nine go to the heap.
    // If that allocation fails, the error is returned before a single destination has been
    // notified.
    if (nCount > kInlineSnapshot) {
        apHeap.reset(new (std::nothrow) ITavroDataDestination*[static_cast<size_t>(nCount)]);
        if (!apHeap)
            return TavroRaise(TAVRO_HERE, kTavResult_OutOfMemory);
        ap = apHeap.get();
    }
    // The copy is complete before the first handler runs, so a consumer linked by a handler is not
    // in it and does not hear this notification.
    for (int32_t i = 0; i < nCount; ++i)
        ap[i] = m_Destinations.At(i);

    ITavroError* pError = nullptr;
    // The first error ends the loop. With three destinations, a failure of the last one, index 2,
    // leaves 1 and 0 without the notification.
    for (int32_t i = nCount - 1; i >= 0 && pError == nullptr; --i) {
        // Asked before the entry is called, because a destination unlinked by an earlier handler
        // may no longer exist and its pointer must not be followed.
        if (!m_Destinations.Contains(ap[i]))
            continue;
        TavroPassOn(&pError, TAVRO_HERE, ap[i]->ReceiveNotification(this, nNotification, pData));
    }
    return pError;
}
