// The filter chain: an ordered list of filters between an input and an
// output terminus, itself a filter. The chain keeps the registry's links in
// step with its list: its source feeds the input terminus, the input
// terminus the first filter, each filter the next, the last the output
// terminus, and every consumer of the chain reads from the output terminus
// (the chain's two Add checks redirect links made to the chain onto its
// termini, and the registry keeps the chain as the links' original end).
//
// Invariants:
// 1. m_aryFilters and m_aryDispose are always equally long and change
//    together, only after every link step of an edit succeeded.
// 2. Outside an edit, with filters F1..Fn: input terminus -> F1 -> ... ->
//    Fn -> output terminus, or input terminus -> output terminus when n is 0.
// A failed edit puts back the links its steps changed (CTavroLinkStep).
//
// A chain, its filters and its runs are used by one thread at a time; no
// locks of its own. Runs still open when the chain goes are ended before the
// dispose callbacks run (a callback may destroy a filter that a run uses).
#ifndef TAVRO_FILTERS_TAVROFILTERCHAIN_H
#define TAVRO_FILTERS_TAVROFILTERCHAIN_H

#include <tavro.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <vector>

#include "filters/tavroprocessinfo.h"
#include "filters/tavroterminus.h"

class CTavroManager;
class CTavroLinkStep;

class CTavroFilterChain final : public ITavroFilterChain {
public:
    explicit CTavroFilterChain(CTavroManager* pManager);
    ~CTavroFilterChain() override;
    CTavroFilterChain(const CTavroFilterChain&) = delete;
    CTavroFilterChain& operator=(const CTavroFilterChain&) = delete;

    // The link between the termini, which the manager's factory makes right
    // after construction so that its failure can be reported.
    ITavroError* LinkTermini();

    // Data-source side.
    ITavroError* TavroAddDataDestinationCheck(ITavroDataSource** ppSource,
                                              const ITavroDataDestination* pDst) const override;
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
    ITavroManager* GetManager() override;
    int32_t GetInstanceID() override { return m_InputTerminus.GetInstanceID(); }
    int32_t GetFilterType() override { return kTavFilterType_Chain; }
    const char* GetFilterName() override { return "Filter Chain"; }
    ITavroError* MapPointToDestination(double* plfX, double* plfY, ITavroDataSource** apSource,
                                       int32_t nSources) override;
    ITavroError* MapPointToDestination(int32_t* pnX, int32_t* pnY, ITavroDataSource** apSource,
                                       int32_t nSources) override;
    ITavroError* MapRectToDestination(TavroDblRect* pr, ITavroDataSource** apSource, int32_t nSources) override;
    ITavroError* MapRectToDestination(TavroRect* pr, ITavroDataSource** apSource, int32_t nSources) override;
    ITavroError* MapPointToSource(double* plfX, double* plfY, ITavroDataSource** apSource,
                                  int32_t nSources) override;
    ITavroError* MapPointToSource(int32_t* pnX, int32_t* pnY, ITavroDataSource** apSource,
                                  int32_t nSources) override;
    ITavroError* MapRectToSource(TavroDblRect* pr, ITavroDataSource** apSource, int32_t nSources) override;
    ITavroError* MapRectToSource(TavroRect* pr, ITavroDataSource** apSource, int32_t nSources) override;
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
    ITavroError* TavroAddDataSourceCheck(const ITavroDataSource* pSrc,
                                         ITavroDataDestination** ppDestination) const override;

    // The chain's own operations.
    void Release() override;
    ITavroError* SetSource(ITavroDataSource* pSrc, ITavroDataSource** ppOld) override;
    ITavroError* InsertFilter(ITavroFilter* pFilter, int32_t nBefore) override;
    ITavroError* InsertFilter(ITavroFilter* pFilter, TavroFilterDisposeProc pDispose, int32_t nBefore) override;
    ITavroError* RemoveFilter(int32_t nIndex, ITavroFilter** ppFilter) override;
    ITavroError* DeleteFilter(int32_t nIndex) override;
    int32_t GetFilterCount() override { return Count(); }
    ITavroFilter* GetFilter(int32_t nIndex) override;
    int32_t FindFilter(int32_t nType, int32_t nStart) override;
    int32_t GetFilterIndex(ITavroFilter* pFilter) override;
    int32_t GetFilterIndex(int32_t nType, int32_t nInstanceID) override;
    ITavroDataSource* GetFilterSource(int32_t nIndex) override;
    ITavroDataDestination* GetFilterDestination(int32_t nIndex) override;
    ITavroError* MapPoint(double* plfX, double* plfY, int32_t nStart, int32_t nEnd) override;
    ITavroError* MapPoint(int32_t* pnX, int32_t* pnY, int32_t nStart, int32_t nEnd) override;
    ITavroError* MapRect(TavroDblRect* pr, int32_t nStart, int32_t nEnd) override;
    ITavroError* MapRect(TavroRect* pr, int32_t nStart, int32_t nEnd) override;

    // What the tests look at.
    CTavroTerminus& InputTerminus() { return m_InputTerminus; }
    CTavroTerminus& OutputTerminus() { return m_OutputTerminus; }
    int32_t OpenRunCount() const { return static_cast<int32_t>(m_mapProcessInfo.size()); }

private:
    using CProcessInfo = CTavroProcessInfo;

    int32_t Count() const { return static_cast<int32_t>(m_aryFilters.size()); }
    bool ValidIndex(int32_t nIndex) const;
    // The object in front of position p (the input terminus at 0) and the
    // one behind it (the output terminus's destination side at the count).
    ITavroDataSource* InFront(int32_t p);
    ITavroDataDestination* Behind(int32_t p);
    ITavroDataDestination* DestinationSide() { return this; }
    // Tells the chain's consumers, through the output terminus, that every
    // pixel of the chain's new source is new to them.
    ITavroError* AnnounceNewSource(const ITavroDataSource& src);
    // Hands every filter that has a dispose callback to it, last to first.
    std::exception_ptr DisposeFilters();
    // Ends every open run as EndProcess does; their errors are given back,
    // and the first exception a filter's ending throws is handed back once
    // every run is ended.
    std::exception_ptr EndAllProcesses();

    ITavroError* InsertFilterWorker(ITavroFilter* pFilter, int32_t nBefore, TavroFilterDisposeProc pDispose);
    ITavroError* RemoveFilterWorker(int32_t nIndex, ITavroFilter** ppFilter, TavroFilterDisposeProc* ppDispose);
    // Runs the steps in order until one fails; then runs the inverse of
    // every step that took effect, the last first, whatever those answer.
    // True when every step succeeded. Every error joins *ppError.
    static bool RunEdit(CTavroLinkStep* aSteps, int nSteps, ITavroError** ppError);
    // True when pFilter is pTarget or a chain that holds it, however deep:
    // linking the two into one flow would loop.
    static bool Encloses(const ITavroFilter* pFilter, const ITavroFilter* pTarget);

    template <class Value>
    ITavroError* MapThrough(int32_t nStart, int32_t nEnd, Value* pA, Value* pB);
    template <class Rect>
    ITavroError* MapRectThrough(int32_t nStart, int32_t nEnd, Rect* pr);

    // Fields in the order of their construction; destruction runs the other
    // way: the output terminus, then the input terminus, then the arrays.
    CTavroManager* const m_pManager;
    std::vector<ITavroFilter*> m_aryFilters;
    std::vector<TavroFilterDisposeProc> m_aryDispose;
    CTavroTerminus m_InputTerminus;
    CTavroTerminus m_OutputTerminus;
    // The open runs by id. Ids come from one counter for all chains, which
    // may live in different threads: taken and incremented in one atomic
    // step, never 0, never reused.
    std::map<int32_t, std::unique_ptr<CProcessInfo>> m_mapProcessInfo;
    static std::atomic<int32_t> s_nNextProcessID;
    bool m_bEnabled = true;
    bool m_fDisposed = false; // the callbacks ran (they run once)
};

#endif
