// Cost of paging one tile out when page file 0 already holds 100,000 used
// slots, against the same with 1,000 used slots. First fit finds the lowest
// free slot through an index, so the ratio should stay near 1; a scan of the
// disk maps would grow it a hundredfold.
//
// Each iteration frees the slot the previous page-out took (near the end of
// the file) by releasing its tile, then locks a new tile: the memory search
// robs the least recently used resident tile, which is written into that
// freed slot. The number of used slots stays where the argument put it.
#include <tavro.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "store/tavrostoretesthooks.h"
#include "storebench.h"

namespace {

using namespace TavroBench;

constexpr int32_t kTileBytes = 512;        // small tiles: the search, not the disk, should show
constexpr int32_t kColorSpace = 0x08020001; // 8-bit grey
constexpr int32_t kCols = 1024;
constexpr int64_t kIterations = 20000;
constexpr int32_t kWarmUp = 20000; // untimed cycles first: a fresh process runs the first ones slower
// With a budget of 0 MB the manager keeps three tiles in memory: the tile
// locked at step t robs the one locked at step t - 3.
constexpr int32_t kResident = 3;

bool TouchTile(ITavroTile* pTile, int32_t nValue) {
    void* pMem = nullptr;
    if (Failed(pTile->Lock(&pMem, nullptr)))
        return false;
    std::memcpy(pMem, &nValue, sizeof(nValue));
    pTile->SetModified(true);
    return !Failed(pTile->Unlock());
}

void BM_PageOutPerTile(benchmark::State& state) {
    const int32_t nUsed = static_cast<int32_t>(state.range(0));
    const int32_t nTiles = nUsed + kResident + kWarmUp + static_cast<int32_t>(kIterations);
    TavroStoreTestHooks::EnableStackValidation(false);
    CBenchDir dir;
    ITavroManager* pMgr = dir.IsValid() ? CreateManager(dir, 0, kTileBytes) : nullptr;
    ITavroImage* pImg = pMgr ? CreateImage(pMgr, kColorSpace, kCols, (nTiles + kCols - 1) / kCols) : nullptr;
    std::vector<ITavroTile*> aryTiles(static_cast<size_t>(nTiles), nullptr);
    auto fnTouch = [&](int32_t i) {
        return !Failed(pImg->GetTile(&aryTiles[static_cast<size_t>(i)], i % kCols, i / kCols)) &&
               TouchTile(aryTiles[static_cast<size_t>(i)], i);
    };
    // Frees the slot that the previous cycle filled, then robs the tile
    // locked kResident cycles ago, which takes that slot.
    auto fnCycle = [&](int32_t i) {
        aryTiles[static_cast<size_t>(i - kResident - 1)]->Release();
        return fnTouch(i);
    };
    bool bOk = pImg != nullptr;
    int32_t i = 0;
    for (; bOk && i < nUsed + kResident; ++i)
        bOk = fnTouch(i);
    for (; bOk && i < nUsed + kResident + kWarmUp; ++i)
        bOk = fnCycle(i);
    if (!bOk)
        state.SkipWithError("cannot set up the used slots");

    const CStopwatch watch;
    for (auto _ : state) {
        if (!bOk)
            break;
        bOk = fnCycle(i++);
    }
    const double lfPerTile = watch.Seconds() / static_cast<double>(state.iterations());
    if (!bOk)
        state.SkipWithError("a page-out failed");

    if (pImg)
        pImg->Release();
    if (pMgr)
        pMgr->Release();
    TavroStoreTestHooks::EnableStackValidation(true);
    const std::string strName = "used slots " + std::to_string(nUsed);
    if (nUsed == 1000)
        Baselines()[strName] = lfPerTile;
    else
        ReportRatio(state, "used slots 1000", "x_1000_slots", lfPerTile);
}
BENCHMARK(BM_PageOutPerTile)->Arg(1000)->Arg(100000)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);

} // namespace
