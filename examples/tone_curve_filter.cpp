/*
 * Builds the three lookup tables and forwards requests along the filter chain. The link hooks both
 * end in FindSource, which sets m_pSource; each getter, tile request and lock then goes to that
 * source, or fails through NoSource when there is none. No pixel is changed on this path, since
 * the tables are used only by the processing runs. Notifications travel the other way, towards
 * whoever reads from this filter.
 */
#include "tone_curve_filter.h"

#include <algorithm>
#include <cmath>

#include "host_errors.h"

namespace {

// Samples a shape over 0 to 1 at the 256 possible byte values. Clamping comes before the
// conversion, so a shape that leaves the range saturates instead of wrapping in the uint8_t.
// Rounding is to nearest: Lower(1.0) is 0.85, 255 * 0.85 is 216.75, and the entry becomes 217.
ToneCurveFilter::Curve MakeCurve(double (*pfnShape)(double)) {
    ToneCurveFilter::Curve aCurve{};
    for (int i = 0; i < 256; ++i) {
        const double lf = pfnShape(i / 255.0);
        aCurve[static_cast<size_t>(i)] = static_cast<uint8_t>(std::lround(255.0 * std::clamp(lf, 0.0, 1.0)));
    }
    return aCurve;
}

// An exponent below 1 raises the middle and keeps both ends: 128 becomes 169, while 0 and 255
// stay.
double Lift(double x) { return std::pow(x, 0.6); }
// Half a cosine wave, with fixed points at 0, 0.5 and 1. Dark values get darker and bright ones
// brighter: 64 becomes 38.
double Contrast(double x) { return 0.5 - 0.5 * std::cos(3.14159265358979323846 * x); }
double Lower(double x) { return 0.85 * std::pow(x, 1.8); }

} // namespace

ToneCurveFilter::ToneCurveFilter(const Curve& red, const Curve& green, const Curve& blue)
    : m_aRed(red), m_aGreen(green), m_aBlue(blue) {}

// Forgets its links here, while this class's hooks still exist.
ToneCurveFilter::~ToneCurveFilter() {
    // A destructor has no way to return an error, so each one is released on the spot.
    if (ITavroError* pError = TavroForgetDataDestination(this))
        pError->Release();
    if (ITavroError* pError = TavroForgetDataSource(this))
        pError->Release();
}

// The caller owns the new filter.
ToneCurveFilter* ToneCurveFilter::NewWarmCurve() {
    return new ToneCurveFilter(MakeCurve(Lift), MakeCurve(Contrast), MakeCurve(Lower));
}

// ---- Destination side

ITavroError* ToneCurveFilter::ReceiveNotification(const ITavroDataSource*, int32_t nNotification, void* pData) {
    // Sent on with this filter as the sender, because readers further along are linked to it and
    // not to the original source.
    return TavroSendDataNotification(this, nNotification, pData);
}

// Both hooks count the links afresh and ignore the argument. A second source therefore clears
// m_pSource, and removing it again brings the remaining one back.
ITavroError* ToneCurveFilter::TavroAddedDataSource(const ITavroDataSource*) { return FindSource(); }

ITavroError* ToneCurveFilter::TavroRemovedDataSource(const ITavroDataSource*) { return FindSource(); }

// Exactly one source, or none to read from.
ITavroError* ToneCurveFilter::FindSource() {
    // Cleared first, so a failed count leaves no stale pointer behind.
    m_pSource = nullptr;
    int32_t nCount = 0;
    if (ITavroError* pError = TavroGetDataSourceCount(this, &nCount))
        return pError;
    // None or several is not an error at this point, as links may still be changing; a later read
    // reports it through NoSource.
    if (nCount != 1)
        return nullptr;
    const ITavroDataSource* pSource = nullptr;
    ITavroError* pError = TavroGetDataSource(this, &pSource);
    // The registry hands out a const pointer, but forwarded calls such as GetPalette and GetTile
    // are not const.
    m_pSource = const_cast<ITavroDataSource*>(pSource);
    return pError;
}

ITavroError* ToneCurveFilter::NoSource() const { return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument); }

// ---- Source side

ITavroError* ToneCurveFilter::GetWidth(int32_t* pn) const { return m_pSource ? m_pSource->GetWidth(pn) : NoSource(); }

ITavroError* ToneCurveFilter::GetHeight(int32_t* pn) const {
    return m_pSource ? m_pSource->GetHeight(pn) : NoSource();
}

ITavroError* ToneCurveFilter::GetColorSpace(int32_t* pn) const {
    return m_pSource ? m_pSource->GetColorSpace(pn) : NoSource();
}

ITavroError* ToneCurveFilter::GetResolution(double* plf) {
    return m_pSource ? m_pSource->GetResolution(plf) : NoSource();
}

ITavroError* ToneCurveFilter::GetFlip(bool* pf) const { return m_pSource ? m_pSource->GetFlip(pf) : NoSource(); }

ITavroError* ToneCurveFilter::GetRotation(double* plf) const {
    return m_pSource ? m_pSource->GetRotation(plf) : NoSource();
}

ITavroError* ToneCurveFilter::GetTileSize(int32_t* pn) const {
    return m_pSource ? m_pSource->GetTileSize(pn) : NoSource();
}

ITavroError* ToneCurveFilter::GetPalette(TavroPalette* p) { return m_pSource ? m_pSource->GetPalette(p) : NoSource(); }

ITavroError* ToneCurveFilter::TileExists(bool* pf, const ITavroTileID& id) {
    return m_pSource ? m_pSource->TileExists(pf, id) : NoSource();
}

ITavroError* ToneCurveFilter::TileExists(bool* pf, int32_t x, int32_t y) {
    return m_pSource ? m_pSource->TileExists(pf, x, y) : NoSource();
}

ITavroError* ToneCurveFilter::GetTile(ITavroTile** pp, const ITavroTileID& id) {
    return m_pSource ? m_pSource->GetTile(pp, id) : NoSource();
}

ITavroError* ToneCurveFilter::GetTile(ITavroTile** pp, int32_t x, int32_t y) {
    return m_pSource ? m_pSource->GetTile(pp, x, y) : NoSource();
}

ITavroError* ToneCurveFilter::LockTileData(void** ppData, TavroRect* prTile, TavroRect* prUsed, int32_t* pnRowBytes,
                                           const ITavroTileGrid& grid, int32_t nGridX, int32_t nGridY,
                                           void** ppTileInfo) const {
    return m_pSource ? m_pSource->LockTileData(ppData, prTile, prUsed, pnRowBytes, grid, nGridX, nGridY, ppTileInfo)
                     : NoSource();
}

// Locks and unlocks each look up m_pSource at the time of the call, so the links must not change
// while a tile is locked, or the unlock reaches a different source.
ITavroError* ToneCurveFilter::LockTile(void** ppData, const ITavroTileID& id, void** ppTileInfo) {
    return m_pSource ? m_pSource->LockTile(ppData, id, ppTileInfo) : NoSource();
}

ITavroError* ToneCurveFilter::LockTile(void** ppData, int32_t x, int32_t y, void** ppTileInfo) const {
    return m_pSource ? m_pSource->LockTile(ppData, x, y, ppTileInfo) : NoSource();
}

ITavroError* ToneCurveFilter::UnlockTileData(const ITavroTileGrid& grid, int32_t nGridX, int32_t nGridY) const {
    return m_pSource ? m_pSource->UnlockTileData(grid, nGridX, nGridY) : NoSource();
}

ITavroError* ToneCurveFilter::UnlockTile(const ITavroTileID& id) {
    return m_pSource ? m_pSource->UnlockTile(id) : NoSource();
}

ITavroError* ToneCurveFilter::UnlockTile(int32_t x, int32_t y) const {
    return m_pSource ? m_pSource->UnlockTile(x, y) : NoSource();
}

ITavroError* ToneCurveFilter::GetTileGrid(ITavroTileGrid** pp, const TavroRect& r) const {
    return m_pSource ? m_pSource->GetTileGrid(pp, r) : NoSource();
}

// The flag is stored before the notification goes out, so a receiver that asks IsEnabled sees the
// new value. It is sent on request even if the value did not change.
ITavroError* ToneCurveFilter::SetEnabled(bool bEnabled, bool bNotify) {
    m_bEnabled = bEnabled;
    return bNotify ? TavroSendDataNotification(this, kTavNotify_EnabledChanged, nullptr) : nullptr;
}
