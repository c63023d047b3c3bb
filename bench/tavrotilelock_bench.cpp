// Locking and unlocking a tile that is already in memory, against a bare
// lock and unlock of a std::recursive_mutex (the manager's lock is one).
// Both the tile's own Lock/Unlock and the image's by column and row, which
// adds the tile lookup, are measured.
#include <tavro.h>

#include <benchmark/benchmark.h>

#include "storebench.h"

namespace {

using namespace TavroBench;

void BM_RecursiveMutexPair(benchmark::State& state) { MeasureRecursiveMutexPair(state); }
BENCHMARK(BM_RecursiveMutexPair);

// A manager and a 2 x 2 tile image whose tile (0, 0) is resident.
struct CResidentTile : CBenchImage {
    CResidentTile() : CBenchImage(4, 65536) {
        pImg = pMgr ? CreateImage(pMgr, 0x08080202, 2, 2) : nullptr;
        void* pMem = nullptr;
        if (pImg && !Failed(pImg->GetTile(&pTile, 0, 0)) && !Failed(pTile->Lock(&pMem, nullptr)))
            Failed(pTile->Unlock());
        else
            pTile = nullptr;
    }

    ITavroTile* pTile = nullptr;
};

// fnPair(resident) locks and unlocks the resident tile once; false on an error.
template <typename TPair>
void MeasurePairs(benchmark::State& state, TPair fnPair) {
    CResidentTile resident;
    if (!resident.pTile) {
        state.SkipWithError("no resident tile");
        return;
    }
    bool bOk = true;
    const CStopwatch watch;
    for (auto _ : state)
        bOk = fnPair(resident) && bOk;
    ReportRatio(state, kMutexPairBaseline, "x_mutex_pair", watch.Seconds() / static_cast<double>(state.iterations()));
    if (!bOk)
        state.SkipWithError("a lock failed");
}

void BM_ResidentTileLockUnlock(benchmark::State& state) {
    MeasurePairs(state, [](CResidentTile& resident) {
        void* pMem = nullptr;
        const bool bLocked = !Failed(resident.pTile->Lock(&pMem, nullptr));
        benchmark::DoNotOptimize(pMem);
        return bLocked && !Failed(resident.pTile->Unlock());
    });
}
BENCHMARK(BM_ResidentTileLockUnlock);

void BM_ResidentImageLockTileUnlockTile(benchmark::State& state) {
    MeasurePairs(state, [](CResidentTile& resident) {
        void* pMem = nullptr;
        const bool bLocked = !Failed(resident.pImg->LockTile(&pMem, 0, 0, nullptr));
        benchmark::DoNotOptimize(pMem);
        return bLocked && !Failed(resident.pImg->UnlockTile(0, 0));
    });
}
BENCHMARK(BM_ResidentImageLockTileUnlockTile);

} // namespace
