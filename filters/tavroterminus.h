// The pass-through filter at each end of a filter chain. The input terminus
// has the chain's source as its one source and feeds the chain's first
// filter; the output terminus is fed by the last filter and is the source of
// every consumer of the chain. A terminus yields its source unchanged, maps
// nothing, runs no processes, and passes every notification it hears on to
// the objects linked behind it with itself as the sender.
//
// It keeps copies of its lists of sources and destinations, refreshed by the
// registry's hooks at every link and unlink, so that forwarding asks the
// registry nothing. Used by the thread that drives its chain; no locks.
#ifndef TAVRO_FILTERS_TAVROTERMINUS_H
#define TAVRO_FILTERS_TAVROTERMINUS_H

#include <tavro.h>

#include <atomic>
#include <cstdint>

#include "filters/tavroendlist.h"

class CTavroTerminus final : public ITavroFilter {
public:
    CTavroTerminus(ITavroManager* pManager, bool bInput);
    ~CTavroTerminus() override = default;
    CTavroTerminus(const CTavroTerminus&) = delete;
    CTavroTerminus& operator=(const CTavroTerminus&) = delete;

    // Data-source side.
    ITavroError* TavroAddedDataDestination(const ITavroDataDestination* pDst) override;
    ITavroError* TavroRemovedDataDestination(const ITavroDataDestination* pDst) override;
    ITavroError* GetWidth(int32_t* pnWidth) const override;
    ITavroError* GetHeight(int32_t* pnHeight) const override;
    ITavroError* GetColorSpace(int32_t* pnColorSpace) const override;
    ITavroError* GetResolution(double* plfResolution) override;
    ITavroError* GetFlip(bool* pfFlip) const override;
    ITavroError* GetRotation(double* plfRotation) const override;
    ITavroError* GetTileSize(int32_t* pnTileSize) const override;
    ITavroError* GetPalette(TavroPalette* pPalette) override;
    ITavroError* TileExists(bool* pfExists, const ITavroTileID& id) override;
    ITavroError* TileExists(bool* pfExists, int32_t x, int32_t y) override;
    ITavroError* GetTile(ITavroTile** ppTile, const ITavroTileID& id) override;
    ITavroError* GetTile(ITavroTile** ppTile, int32_t x, int32_t y) override;
    ITavroError* LockTileData(void** ppData, TavroRect* prTile, TavroRect* prUsed, int32_t* pnRowBytes,
                              const ITavroTileGrid& tileGrid, int32_t nGridX, int32_t nGridY,
                              void** ppTileInfo) const override;
    ITavroError* LockTile(void** ppData, const ITavroTileID& id, void** ppTileInfo) override;
    ITavroError* LockTile(void** ppData, int32_t x, int32_t y, void** ppTileInfo) const override;
    ITavroError* UnlockTileData(const ITavroTileGrid& tileGrid, int32_t nGridX, int32_t nGridY) const override;
    ITavroError* UnlockTile(const ITavroTileID& id) override;
    ITavroError* UnlockTile(int32_t x, int32_t y) const override;
    ITavroError* GetTileGrid(ITavroTileGrid** ppTileGrid, const TavroRect& r) const override;

    // Filter operations.
    ITavroError* SetEnabled(bool bEnabled, bool bNotify) override;
    bool IsEnabled() override { return m_bEnabled; }
    ITavroManager* GetManager() override { return m_pManager; }
    int32_t GetInstanceID() override { return m_nInstanceID; }
    int32_t GetFilterType() override { return kTavFilterType_Terminus; }
    const char* GetFilterName() override { return "Filter Chain Terminus"; }
    ITavroError* MapPointToDestination(double*, double*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapPointToDestination(int32_t*, int32_t*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapRectToDestination(TavroDblRect*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapRectToDestination(TavroRect*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapPointToSource(double*, double*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapPointToSource(int32_t*, int32_t*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapRectToSource(TavroDblRect*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapRectToSource(TavroRect*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* ProcessTile(ITavroTile* pTile, ITavroDataSource** apSource, int32_t nSources) override;
    ITavroError* Process(ITavroDataSource** apSource, int32_t nSources, ITavroImage* pImage) override;
    ITavroError* StartProcess(int32_t* pnID, ITavroDataSource** apSource, int32_t nSources,
                              ITavroImage* pImage) override;
    ITavroError* StepProcess(int32_t nID, int32_t* pnDone, int32_t* pnTotal) override;
    ITavroError* GetProcessParams(int32_t nID, ITavroDataSource*** papSource, int32_t* pnSources,
                                  ITavroImage** ppImage) override;
    ITavroError* EndProcess(int32_t nID) override;

    // Destination side.
    ITavroError* ReceiveNotification(const ITavroDataSource* pSrc, int32_t nNotification, void* pData) override;
    ITavroError* TavroAddedDataSource(const ITavroDataSource* pSrc) override;
    ITavroError* TavroRemovedDataSource(const ITavroDataSource* pSrc) override;

    // What the tests look at.
    bool IsInput() const { return m_bInput; }
    int32_t CachedSourceCount() const { return m_Sources.Count(); }
    int32_t CachedDestinationCount() const { return m_Destinations.Count(); }
    int32_t DestinationCapacity() const { return m_Destinations.Capacity(); }
    int32_t SourceCapacity() const { return m_Sources.Capacity(); }
    // The serial number the next terminus gets.
    static int32_t PeekNextInstanceID() { return s_nNextInstanceID.load(); }

private:
    ITavroDataDestination* DestinationSide() { return this; }
    const ITavroDataDestination* DestinationSide() const { return this; }
    // The one source that tile operations go to, or null when the terminus
    // does not have exactly one (then they answer without a source).
    ITavroDataSource* TileSource() const;

    ITavroError* RefreshDestinations(bool fAfterLink);
    ITavroError* RefreshSources(bool fAfterLink);
    ITavroError* ForwardToDestinations(int32_t nNotification, void* pData);

    // Serial numbers are taken in one atomic step, so chains may be made
    // from several threads; never reused.
    static std::atomic<int32_t> s_nNextInstanceID;

    const int32_t m_nInstanceID;
    ITavroManager* const m_pManager;
    bool m_bEnabled = true;
    const bool m_bInput;
    // The registry hands sources out as constant pointers; the terminus
    // forwards to them the operations they are asked for, const or not.
    TavroFilters::CEndList<const ITavroDataSource> m_Sources;
    TavroFilters::CEndList<ITavroDataDestination> m_Destinations;
};

#endif
