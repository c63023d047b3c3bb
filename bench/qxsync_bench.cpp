// Cost of taking and leaving the library's re-entrant lock through the scoped
// holder, against a plain std::mutex with std::lock_guard.
#include <benchmark/benchmark.h>

#include <mutex>

#include "core/qxsync.h"
#include "parkedthread.h"

static void BM_StdMutexLockGuard(benchmark::State& state) {
    std::mutex m;
    int n = 0;
    for (auto _ : state) {
        std::lock_guard<std::mutex> g(m);
        benchmark::DoNotOptimize(++n);
    }
}
BENCHMARK(BM_StdMutexLockGuard);

static void BM_SyncLockUncontended(benchmark::State& state) {
    Qx::CSyncCritical sync("bench", -1);
    int n = 0;
    for (auto _ : state) {
        Qx::CSyncLock lock(&sync);
        benchmark::DoNotOptimize(++n);
    }
}
BENCHMARK(BM_SyncLockUncontended);

// The analysis knows no re-entrant lock.
static void BM_SyncLockReentered(benchmark::State& state) TAVRO_NO_THREAD_SAFETY_ANALYSIS {
    Qx::CSyncCritical sync("bench", -1);
    Qx::CSyncLock outer(&sync);
    int n = 0;
    for (auto _ : state) {
        Qx::CSyncLock lock(&sync);
        benchmark::DoNotOptimize(++n);
    }
}
BENCHMARK(BM_SyncLockReentered);
