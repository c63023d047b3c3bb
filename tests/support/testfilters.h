// Host filters for the tests and benchmarks of filter chains: a pass-through
// that forwards every data request to its one source and sends every
// notification it hears on, and an invert filter that serves the inverted
// bytes of its source's tiles and maps points by an offset. Header-only, so
// that the benchmarks use them without the test support library.
#ifndef TAVRO_TESTS_SUPPORT_TESTFILTERS_H
#define TAVRO_TESTS_SUPPORT_TESTFILTERS_H

#include <tavro.h>

#include <cstdint>
#include <vector>

namespace TavroTest {

constexpr int32_t kPassThroughType = 0x70617373; // 'pass'
constexpr int32_t kInvertType = 0x696E7674;      // 'invt'

// Keeps one source pointer, refreshed by the two registry hooks, and hands each data request to it
// unchanged, so the caller gets the source's own result or error. With no source, or with two or
// more, requests fail through NoSource. A null return means success throughout.
class CPassThroughFilter : public ITavroFilter {
public:
    explicit CPassThroughFilter(int32_t nInstanceID = 1, int32_t nType = kPassThroughType)
        : m_nInstanceID(nInstanceID), m_nType(nType) {}
    // Forgets here, while its own handler still exists (see the header).
    ~CPassThroughFilter() override {
        // A destructor cannot return the error, so it is given back here.
        if (ITavroError* pError = TavroForgetDataDestination(this))
            pError->Release();
    }

    // The one source data requests go to (null without exactly one).
    ITavroDataSource* Source() const { return m_pSource; }

    // ---- Destination side: the source is cached from the registry's
    // hooks; notifications are sent on through the registry.
    ITavroError* ReceiveNotification(const ITavroDataSource*, int32_t nNotification, void* pData) override {
        // Names this filter as the sender in place of the source it was heard from, and returns
        // any error of the sending to the caller.
        return TavroSendDataNotification(this, nNotification, pData);
    }
    ITavroError* TavroAddedDataSource(const ITavroDataSource*) override { return FindSource(); }
    ITavroError* TavroRemovedDataSource(const ITavroDataSource*) override { return FindSource(); }

    // ---- Data requests.
    ITavroError* GetWidth(int32_t* pn) const override { return m_pSource ? m_pSource->GetWidth(pn) : NoSource(); }
    ITavroError* GetHeight(int32_t* pn) const override { return m_pSource ? m_pSource->GetHeight(pn) : NoSource(); }
    ITavroError* GetColorSpace(int32_t* pn) const override {
        return m_pSource ? m_pSource->GetColorSpace(pn) : NoSource();
    }
    ITavroError* GetResolution(double* plf) override { return m_pSource ? m_pSource->GetResolution(plf) : NoSource(); }
    ITavroError* GetFlip(bool* pf) const override { return m_pSource ? m_pSource->GetFlip(pf) : NoSource(); }
    ITavroError* GetRotation(double* plf) const override {
        return m_pSource ? m_pSource->GetRotation(plf) : NoSource();
    }
    ITavroError* GetTileSize(int32_t* pn) const override { return m_pSource ? m_pSource->GetTileSize(pn) : NoSource(); }
    ITavroError* GetPalette(TavroPalette* p) override { return m_pSource ? m_pSource->GetPalette(p) : NoSource(); }
    ITavroError* TileExists(bool* pf, const ITavroTileID& id) override {
        return m_pSource ? m_pSource->TileExists(pf, id) : NoSource();
    }
    ITavroError* TileExists(bool* pf, int32_t x, int32_t y) override {
        return m_pSource ? m_pSource->TileExists(pf, x, y) : NoSource();
    }
    ITavroError* GetTile(ITavroTile** pp, const ITavroTileID& id) override {
        return m_pSource ? m_pSource->GetTile(pp, id) : NoSource();
    }
    ITavroError* GetTile(ITavroTile** pp, int32_t x, int32_t y) override {
        return m_pSource ? m_pSource->GetTile(pp, x, y) : NoSource();
    }
    // The source fills the arguments and holds the lock, and UnlockTileData goes to whatever
    // m_pSource is at that time. The same source must therefore stay connected from the lock to
    // the unlock.
    ITavroError* LockTileData(void** ppData, TavroRect* prTile, TavroRect* prUsed, int32_t* pnRowBytes,
                              const ITavroTileGrid& grid, int32_t nGridX, int32_t nGridY,
                              void** ppTileInfo) const override {
        return m_pSource ? m_pSource->LockTileData(ppData, prTile, prUsed, pnRowBytes, grid, nGridX, nGridY, ppTileInfo)
                         : NoSource();
    }
    ITavroError* LockTile(void** ppData, const ITavroTileID& id, void** ppTileInfo) override {
        return m_pSource ? m_pSource->LockTile(ppData, id, ppTileInfo) : NoSource();
    }
    ITavroError* LockTile(void** ppData, int32_t x, int32_t y, void** ppTileInfo) const override {
        return m_pSource ? m_pSource->LockTile(ppData, x, y, ppTileInfo) : NoSource();
    }
    ITavroError* UnlockTileData(const ITavroTileGrid& grid, int32_t nGridX, int32_t nGridY) const override {
        return m_pSource ? m_pSource->UnlockTileData(grid, nGridX, nGridY) : NoSource();
    }
    ITavroError* UnlockTile(const ITavroTileID& id) override {
        return m_pSource ? m_pSource->UnlockTile(id) : NoSource();
    }
    ITavroError* UnlockTile(int32_t x, int32_t y) const override {
        return m_pSource ? m_pSource->UnlockTile(x, y) : NoSource();
    }
    ITavroError* GetTileGrid(ITavroTileGrid** pp, const TavroRect& r) const override {
        return m_pSource ? m_pSource->GetTileGrid(pp, r) : NoSource();
    }

    // ---- Filter operations: identity, no mapping, no processing.
    ITavroError* SetEnabled(bool bEnabled, bool bNotify) override {
        // Set before the notification goes out, so a listener that calls IsEnabled sees the new
        // value. The flag does not affect data requests, which are forwarded while the filter is
        // disabled too. The notification is sent even if the value did not change.
        m_bEnabled = bEnabled;
        return bNotify ? TavroSendDataNotification(this, kTavNotify_EnabledChanged, nullptr) : nullptr;
    }
    bool IsEnabled() override { return m_bEnabled; }
    ITavroManager* GetManager() override { return nullptr; }
    int32_t GetInstanceID() override { return m_nInstanceID; }
    int32_t GetFilterType() override { return m_nType; }
    const char* GetFilterName() override { return "Pass Through"; }
    // Leaving the arguments untouched and reporting success is the identity mapping: (5, 7) stays
    // (5, 7).
    ITavroError* MapPointToDestination(double*, double*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapPointToDestination(int32_t*, int32_t*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapRectToDestination(TavroDblRect*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapRectToDestination(TavroRect*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapPointToSource(double*, double*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapPointToSource(int32_t*, int32_t*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapRectToSource(TavroDblRect*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapRectToSource(TavroRect*, ITavroDataSource**, int32_t) override { return nullptr; }
    // Processing is refused with the error that a missing source gives, even when a source is
    // connected, so this error alone does not mean that m_pSource is null.
    ITavroError* ProcessTile(ITavroTile*, ITavroDataSource**, int32_t) override { return NoSource(); }
    ITavroError* Process(ITavroDataSource**, int32_t, ITavroImage*) override { return NoSource(); }
    ITavroError* StartProcess(int32_t*, ITavroDataSource**, int32_t, ITavroImage*) override { return NoSource(); }
    ITavroError* StepProcess(int32_t, int32_t*, int32_t*) override { return NoSource(); }
    ITavroError* GetProcessParams(int32_t, ITavroDataSource***, int32_t*, ITavroImage**) override {
        return NoSource();
    }
    ITavroError* EndProcess(int32_t) override { return NoSource(); }

protected:
    // The file and line recorded are those of this helper, not of the request that failed.
    static ITavroError* NoSource() {
        return ITavroError::Add(nullptr, __FILE__, __LINE__, kTavErrorKind_Result, kTavResult_InvalidArgument);
    }

private:
    // Asks the registry afresh instead of using the source a hook was called with, so adding and
    // removing share one path. Adding a second source and removing it again takes the count
    // through 1, 2, 1, and m_pSource from set to null and back to the one left.
    ITavroError* FindSource() {
        // Cleared first, so that a failed count leaves requests to NoSource and not to a source
        // that may be gone.
        m_pSource = nullptr;
        int32_t nCount = 0;
        if (ITavroError* pError = TavroGetDataSourceCount(this, &nCount))
            return pError;
        // Zero or several sources are no error for the hook; the data requests report them later.
        if (nCount != 1)
            return nullptr;
        const ITavroDataSource* pSource = nullptr;
        ITavroError* pError = TavroGetDataSource(this, &pSource);
        // The registry gives a const pointer, but requests such as GetTile and GetResolution are
        // not const. If the call failed, pSource is whatever the call left in it, null to begin
        // with.
        m_pSource = const_cast<ITavroDataSource*>(pSource);
        return pError;
    }

    const int32_t m_nInstanceID;
    const int32_t m_nType;
    bool m_bEnabled = true;
    // Borrowed from the registry and not released here. Null unless the last count was exactly
    // one, so each request tests it first.
    ITavroDataSource* m_pSource = nullptr;
};

// Serves each tile's bytes inverted (every bit flipped) from a copy of its
// own, so two of them in a row give the source's pixels back; one grid tile
// is locked at a time. Maps points and rectangles by (nDx, nDy) towards the
// destination and back towards the source.
class CInvertFilter : public CPassThroughFilter {
public:
    // The offsets may be negative; with both zero the mappings are the identity.
    CInvertFilter(int32_t nDx, int32_t nDy, int32_t nInstanceID = 1)
        : CPassThroughFilter(nInstanceID, kInvertType), m_nDx(nDx), m_nDy(nDy) {}

    const char* GetFilterName() override { return "Invert"; }

    ITavroError* LockTileData(void** ppData, TavroRect* prTile, TavroRect* prUsed, int32_t* pnRowBytes,
                              const ITavroTileGrid& grid, int32_t nGridX, int32_t nGridY,
                              void** ppTileInfo) const override {
        // The source's address stays in this local, so the caller is not handed the uninverted
        // bytes.
        void* pSrcData = nullptr;
        // The qualified call runs the forwarding version, which locks the source's tile and fills
        // in the rectangle and row bytes that size the copy. prTile and pnRowBytes must not be
        // null, as they are read below. A failure returns before m_aryCopy and *ppData are
        // touched.
        if (ITavroError* pError = CPassThroughFilter::LockTileData(&pSrcData, prTile, prUsed, pnRowBytes, grid,
                                                                   nGridX, nGridY, ppTileInfo))
            return pError;
        // Whole rows over the full tile height, so padding and bytes outside prUsed are inverted
        // too. With 256 bytes a row and a tile from 64 to 128 this is 256 * 64 = 16384.
        const size_t nBytes = static_cast<size_t>(*pnRowBytes) * static_cast<size_t>(prTile->bottom - prTile->top);
        // The one buffer serves each call: the next lock overwrites the bytes handed out before
        // or, if the buffer grows, leaves the earlier pointer dangling.
        m_aryCopy.resize(nBytes);
        const uint8_t* pSrc = static_cast<const uint8_t*>(pSrcData);
        // The operator ~ works on an int, so 0x0F becomes 0xFFFFFFF0 and the cast keeps 0xF0. A
        // second inversion gives 0x0F again.
        for (size_t i = 0; i < nBytes; ++i)
            m_aryCopy[i] = static_cast<uint8_t>(~pSrc[i]);
        *ppData = m_aryCopy.data();
        // The source's tile is still locked here, and the inherited UnlockTileData gives that lock
        // back. Nothing written into the copy reaches the source.
        return nullptr;
    }
    // Whole tiles are served through LockTileData only.
    ITavroError* LockTile(void**, const ITavroTileID&, void**) override { return NoSource(); }
    // Forwarding would hand out uninverted bytes, and this call carries no row bytes or rectangle
    // from which to size a copy.
    ITavroError* LockTile(void**, int32_t, int32_t, void**) const override { return NoSource(); }

    // With offsets (10, -5) the point (100, 50) goes to (110, 45), and MapPointToSource brings it
    // back. The list of sources is ignored, as the offset is the same for all of them.
    ITavroError* MapPointToDestination(double* plfX, double* plfY, ITavroDataSource**, int32_t) override {
        return Shift(plfX, plfY, 1);
    }
    ITavroError* MapPointToDestination(int32_t* pnX, int32_t* pnY, ITavroDataSource**, int32_t) override {
        return Shift(pnX, pnY, 1);
    }
    ITavroError* MapRectToDestination(TavroDblRect* pr, ITavroDataSource**, int32_t) override {
        return ShiftRect(pr, 1);
    }
    ITavroError* MapRectToDestination(TavroRect* pr, ITavroDataSource**, int32_t) override { return ShiftRect(pr, 1); }
    ITavroError* MapPointToSource(double* plfX, double* plfY, ITavroDataSource**, int32_t) override {
        return Shift(plfX, plfY, -1);
    }
    ITavroError* MapPointToSource(int32_t* pnX, int32_t* pnY, ITavroDataSource**, int32_t) override {
        return Shift(pnX, pnY, -1);
    }
    ITavroError* MapRectToSource(TavroDblRect* pr, ITavroDataSource**, int32_t) override { return ShiftRect(pr, -1); }
    ITavroError* MapRectToSource(TavroRect* pr, ITavroDataSource**, int32_t) override { return ShiftRect(pr, -1); }

private:
    // nSign is 1 towards the destination and -1 towards the source. One template serves the
    // int32_t and double overloads; the offset is a whole number in both. The pointers must not be
    // null.
    template <class T>
    ITavroError* Shift(T* pX, T* pY, int nSign) {
        *pX += static_cast<T>(nSign * m_nDx);
        *pY += static_cast<T>(nSign * m_nDy);
        return nullptr;
    }
    // Both corners move by the same offset, so width and height stay: left 0, top 0, right 20,
    // bottom 10 moved by (3, 4) become 3, 4, 23, 14.
    template <class Rect>
    ITavroError* ShiftRect(Rect* pr, int nSign) {
        Shift(&pr->left, &pr->top, nSign);
        Shift(&pr->right, &pr->bottom, nSign);
        return nullptr;
    }

    const int32_t m_nDx;
    const int32_t m_nDy;
    // Mutable because LockTileData is const yet fills it. Const calls on one filter therefore
    // share state and must not overlap.
    mutable std::vector<uint8_t> m_aryCopy;
};

} // namespace TavroTest

#endif
