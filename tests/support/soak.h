// A threaded soak: several threads over one manager with a budget of a few
// MB for a bounded time. Images of every colour type are cut into cells that
// cut across tiles (several cells in one tile, packed cells of two owners
// sharing bytes of tile memory where a tile's side is not a multiple of 8);
// in each phase every cell has one owner
// that writes and reads it, or none, and then any thread may read it. One
// thread calls Idle, turns discard modes on and off underneath the writers
// and asks histograms; two threads pull a chain; between phases, while every
// thread waits at a barrier, images change size. Every image is mirrored by a
// flat model, so each read is checked exactly (a cell of an image that was
// discardable since it was last written may also read as an emptied tile).
// A status user counts live blocks against the budget, and a watchdog ends
// the process when the threads stop making progress.
#ifndef TAVRO_TESTS_SUPPORT_SOAK_H
#define TAVRO_TESTS_SUPPORT_SOAK_H

#include <cstdint>
#include <string>

namespace TavroTest {

struct CSoakOptions {
    uint32_t nSeed = 1;
    double lfSeconds = 2.0;
    uint32_t nMemMegaBytes = 2;
    int32_t nTileBytes = 4096;
    // Without progress for this long the watchdog reports a deadlock and aborts.
    double lfWatchdogSeconds = 120.0;
};

struct CSoakReport {
    std::string strFailure; // empty when every check held
    int64_t nOperations = 0;
    int64_t nChecks = 0;     // reads compared with the model
    int64_t nHistograms = 0; // histograms compared with the model's counts
    int64_t nPhases = 0;
    int64_t nResizes = 0;
    int64_t nDiscardToggles = 0;
    int64_t nIdleCalls = 0;
    int64_t nPeakBlocks = 0; // live tile blocks at most
    int64_t nBudgetBlocks = 0;
    std::string Text() const;
};

CSoakReport RunSoak(const CSoakOptions& options);

} // namespace TavroTest

#endif
