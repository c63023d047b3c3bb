// Cost of one idle step when page file 0 holds 100,000 used slots, against
// the same with 1,000. The step closes one hole: the last used slot moves
// into the first free one and the file is cut after it. The free-slot index
// finds both ends in O(log n), so the ratio should stay near 1; a scan of
// the disk map would grow it a hundredfold.
//
// The holes are the first slots of the file, freed by releasing their tiles,
// enough for every timed step; the used slots stay within a few hundred of
// the argument.
#include <tavro.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "store/tavrostoretesthooks.h"
#include "storebench.h"

namespace {

using namespace TavroBench;

constexpr int32_t kTileBytes = 512;         // small tiles: the search, not the disk, should show
constexpr int32_t kColorSpace = 0x08020001; // 8-bit grey
constexpr int32_t kCols = 1024;
constexpr int64_t kIterations = 400;
constexpr int32_t kHoles = 500;
// A budget of 0 MB keeps three tiles in memory; every other tile written
// goes to a slot of its own.
constexpr int32_t kResident = 3;

bool WriteTile(ITavroImage* pImg, int32_t i, ITavroTile** ppTile) {
    void* pMem = nullptr;
    if (Failed(pImg->GetTile(ppTile, i % kCols, i / kCols)) || Failed((*ppTile)->Lock(&pMem, nullptr)))
        return false;
    std::memcpy(pMem, &i, sizeof(i));
    (*ppTile)->SetModified(true);
    return !Failed((*ppTile)->Unlock());
}

void BM_IdleStep(benchmark::State& state) {
    const int32_t nUsed = static_cast<int32_t>(state.range(0));
    const int32_t nTiles = kHoles + nUsed + kResident;
    TavroStoreTestHooks::EnableStackValidation(false);
    CBenchDir dir;
    ITavroManager* pMgr = dir.IsValid() ? CreateManager(dir, 0, kTileBytes, 0) : nullptr;
    ITavroImage* pImg = pMgr ? CreateImage(pMgr, kColorSpace, kCols, (nTiles + kCols - 1) / kCols) : nullptr;
    std::vector<ITavroTile*> aryTiles(static_cast<size_t>(nTiles), nullptr);
    bool bOk = pImg != nullptr;
    for (int32_t i = 0; bOk && i < nTiles; ++i)
        bOk = WriteTile(pImg, i, &aryTiles[static_cast<size_t>(i)]);
    for (int32_t i = 0; bOk && i < kHoles; ++i)
        aryTiles[static_cast<size_t>(i)]->Release();
    if (!bOk)
        state.SkipWithError("cannot set up the used slots");

    const CStopwatch watch;
    for (auto _ : state) {
        bool bMore = false;
        if (!bOk)
            break;
        bOk = !Failed(pMgr->Idle(&bMore)) && bMore;
    }
    const double lfPerStep = watch.Seconds() / static_cast<double>(state.iterations());
    if (!bOk)
        state.SkipWithError("an idle step failed or found nothing to do");

    if (pImg)
        pImg->Release();
    if (pMgr)
        pMgr->Release();
    TavroStoreTestHooks::EnableStackValidation(true);
    if (nUsed == 1000)
        Baselines()["idle, used slots 1000"] = lfPerStep;
    else
        ReportRatio(state, "idle, used slots 1000", "x_1000_slots", lfPerStep);
}
BENCHMARK(BM_IdleStep)->Arg(1000)->Arg(100000)->Iterations(kIterations)->Unit(benchmark::kMicrosecond);

} // namespace
