// The example host's own filter: a tone curve for RGB pictures of 8 bits a
// component, one lookup table for each of red, green and blue.
//
// Read through a chain, it passes its source's tiles on unchanged; the
// curve is applied where the picture is rendered, in a processing run: each
// step writes one tile of the destination image from the source pixels under
// it. Its runs are kept in a table of its own, by number.
#ifndef TAVRO_EXAMPLE_TONE_CURVE_FILTER_H
#define TAVRO_EXAMPLE_TONE_CURVE_FILTER_H

#include <tavro.h>

#include <array>
#include <cstdint>
#include <map>

class ToneCurveFilter final : public ITavroFilter {
public:
    static constexpr int32_t kType = 0x746F6E65; // 'tone'
    using Curve = std::array<uint8_t, 256>;

    ToneCurveFilter(const Curve& red, const Curve& green, const Curve& blue);
    ~ToneCurveFilter() override;
    ToneCurveFilter(const ToneCurveFilter&) = delete;
    ToneCurveFilter& operator=(const ToneCurveFilter&) = delete;

    // A warm look: reds lifted, greens given more contrast, blues lowered.
    static ToneCurveFilter* NewWarmCurve();

    // ---- Destination side: the source comes from the registry's hooks,
    // notifications are sent on to whoever reads from this filter.
    ITavroError* ReceiveNotification(const ITavroDataSource* pSrc, int32_t nNotification, void* pData) override;
    ITavroError* TavroAddedDataSource(const ITavroDataSource* pSrc) override;
    ITavroError* TavroRemovedDataSource(const ITavroDataSource* pSrc) override;

    // ---- Source side: everything is the source's.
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

    // ---- The filter: no geometry of its own, so mapping changes nothing.
    ITavroError* SetEnabled(bool bEnabled, bool bNotify) override;
    bool IsEnabled() override { return m_bEnabled; }
    ITavroManager* GetManager() override { return nullptr; }
    int32_t GetInstanceID() override { return 1; }
    int32_t GetFilterType() override { return kType; }
    const char* GetFilterName() override { return "Tone Curve"; }
    ITavroError* MapPointToDestination(double*, double*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapPointToDestination(int32_t*, int32_t*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapRectToDestination(TavroDblRect*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapRectToDestination(TavroRect*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapPointToSource(double*, double*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapPointToSource(int32_t*, int32_t*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapRectToSource(TavroDblRect*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapRectToSource(TavroRect*, ITavroDataSource**, int32_t) override { return nullptr; }

    // ---- Rendering.
    ITavroError* ProcessTile(ITavroTile* pTile, ITavroDataSource** apSource, int32_t nSources) override;
    ITavroError* Process(ITavroDataSource** apSource, int32_t nSources, ITavroImage* pImage) override;
    ITavroError* StartProcess(int32_t* pnID, ITavroDataSource** apSource, int32_t nSources,
                              ITavroImage* pImage) override;
    ITavroError* StepProcess(int32_t nID, int32_t* pnDone, int32_t* pnTotal) override;
    ITavroError* GetProcessParams(int32_t nID, ITavroDataSource*** papSource, int32_t* pnSources,
                                  ITavroImage** ppImage) override;
    ITavroError* EndProcess(int32_t nID) override;

private:
    struct Run {
        ITavroDataSource* pSource;
        ITavroImage* pImage;
        int32_t nColumns; // tiles across the destination
        int32_t nTiles;   // tiles in all
        int32_t nNext;    // the next tile to write, row by row
    };

    ITavroError* FindSource();
    ITavroError* NoSource() const;
    void ApplyCurves(uint8_t* pRow, int32_t nPixels) const;
    // The destination's tile grid, once its size and colour type are set.
    static ITavroError* CountTiles(ITavroImage* pImage, int32_t nWidth, int32_t nHeight, Run* pRun);

    Curve m_aRed;
    Curve m_aGreen;
    Curve m_aBlue;
    bool m_bEnabled = true;
    ITavroDataSource* m_pSource = nullptr;
    std::map<int32_t, Run> m_mapRuns;
    int32_t m_nNextID = 1;
};

#endif
