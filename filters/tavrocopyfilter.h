// The copy filter: what a processing run uses when none of its chain's
// filters is enabled. As a data source it is transparent: every geometry,
// tile and tile-lock request goes unchanged to the source it was made with.
// As a processing filter it gives a destination image the source's size,
// colour type, resolution, transform and palette, and then copies the
// source into it one destination tile a step, each destination tile put
// together from the source tiles that overlap it (the two may have tiles of
// different sides).
//
// Only a chain's run makes one, and the run deletes it; it is never linked.
// Its runs are kept in a table of its own under 32-bit ids handed out by the
// filter; an id that the table does not hold is refused, never followed.
// Used by the thread that drives its run; no locks of its own.
#ifndef TAVRO_FILTERS_TAVROCOPYFILTER_H
#define TAVRO_FILTERS_TAVROCOPYFILTER_H

#include <tavro.h>

#include <cstdint>
#include <map>
#include <memory>

class CFltCopy final : public ITavroFilter {
public:
    // Stores both; makes no link. pSource must outlive the filter.
    CFltCopy(ITavroManager* pManager, ITavroDataSource* pSource);
    ~CFltCopy() override;
    CFltCopy(const CFltCopy&) = delete;
    CFltCopy& operator=(const CFltCopy&) = delete;

    // Data-source side: forwarded to the source.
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

    // Filter operations: always enabled, instance 1, maps nothing.
    ITavroError* SetEnabled(bool, bool) override { return nullptr; }
    bool IsEnabled() override { return true; }
    ITavroManager* GetManager() override { return m_pManager; }
    int32_t GetInstanceID() override { return 1; }
    int32_t GetFilterType() override { return kTavFilterType_Copy; }
    const char* GetFilterName() override { return "Copy"; }
    ITavroError* MapPointToDestination(double*, double*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapPointToDestination(int32_t*, int32_t*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapRectToDestination(TavroDblRect*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapRectToDestination(TavroRect*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapPointToSource(double*, double*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapPointToSource(int32_t*, int32_t*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapRectToSource(TavroDblRect*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapRectToSource(TavroRect*, ITavroDataSource**, int32_t) override { return nullptr; }
    // Copies apSource[0] into the destination tile pTile.
    ITavroError* ProcessTile(ITavroTile* pTile, ITavroDataSource** apSource, int32_t nSources) override;
    ITavroError* Process(ITavroDataSource** apSource, int32_t nSources, ITavroImage* pImage) override;
    ITavroError* StartProcess(int32_t* pnID, ITavroDataSource** apSource, int32_t nSources,
                              ITavroImage* pImage) override;
    // One destination tile, row by row from the top, each row from the left.
    ITavroError* StepProcess(int32_t nID, int32_t* pnDone, int32_t* pnTotal) override;
    ITavroError* GetProcessParams(int32_t nID, ITavroDataSource*** papSource, int32_t* pnSources,
                                  ITavroImage** ppImage) override;
    ITavroError* EndProcess(int32_t nID) override;

    // Destination side: sent on through the registry with the copy filter
    // as the sender.
    ITavroError* ReceiveNotification(const ITavroDataSource* pSrc, int32_t nNotification, void* pData) override;

    // What the tests look at: runs not yet ended.
    int32_t OpenRunCount() const { return static_cast<int32_t>(m_mapRuns.size()); }

private:
    // The state of one run.
    struct CCopyInfo {
        CCopyInfo() = default;
        ~CCopyInfo();
        CCopyInfo(const CCopyInfo&) = delete;
        CCopyInfo& operator=(const CCopyInfo&) = delete;

        // Its own address is the one-element source array of the run.
        ITavroDataSource* m_pSource = nullptr;
        ITavroImage* m_pImage = nullptr;
        // The grid over the whole destination, owned; null when the image
        // gave none (it has no pixels).
        ITavroTileGrid* m_pGrid = nullptr;
        int32_t m_nRows = 0;
        int32_t m_nCols = 0;
        // The grid position of the next tile to copy.
        int32_t m_nRow = 0;
        int32_t m_nCol = 0;
    };

    // The run of an id that the table holds, or null.
    CCopyInfo* FindRun(int32_t nID) const;
    // The next id that no open run has; never 0 or negative.
    int32_t NewID();
    // Gives pImage the source's geometry; nothing is written when the
    // source's colour type has no pixels.
    ITavroError* CarryGeometry(ITavroDataSource* pSource, ITavroImage* pImage, int32_t* pnWidth, int32_t* pnHeight);

    ITavroManager* const m_pManager;
    ITavroDataSource* const m_pSource;
    std::map<int32_t, std::unique_ptr<CCopyInfo>> m_mapRuns;
    int32_t m_nNextID = 1;
};

#endif
