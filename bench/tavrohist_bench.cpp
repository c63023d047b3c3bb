// Histograms of a 4096 x 4096 RGB image whose tiles are all in memory,
// against the same counting done by a plain loop over a flat copy of the
// image's bytes in the same run (x_flat_loop, a throughput ratio: larger is
// better), for the first component and for the mean; and a request served
// from the cache against copying 256 counts (x_copy_256, a time ratio).
#include <tavro.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "parkedthread.h"
#include "storebench.h"
#include "store/tavrostoretesthooks.h"

namespace {

using namespace TavroBench;
using Counts = std::array<int32_t, 256>;

constexpr int32_t kTileBytes = 65536;
constexpr uint32_t kBudgetMegaBytes = 128; // the image's 49 MiB of tiles stay in memory
constexpr int32_t kSide = 4096;
constexpr std::ptrdiff_t kPixels = std::ptrdiff_t{kSide} * kSide;
// 4096 * 3 = 12288 bytes with no padding between rows; the flat loops rely on that when they step
// from pixel to pixel across row ends.
constexpr std::ptrdiff_t kRowBytes = std::ptrdiff_t{kSide} * 3;
constexpr int64_t kCountIterations = 20;

// These names are keys into Baselines(): a flat measurement stores its time under one, and the
// histogram compared with it must look up the same one.
constexpr const char* kFlatFirst = "flat count, first component";
constexpr const char* kFlatMean = "flat count, mean";
constexpr const char* kCopy256 = "copy of 256 counts";

// A xorshift generator with a fixed start, so every run counts the same bytes. The start must not
// be zero, as the state would then stay zero.
std::vector<uint8_t> RandomBytes(std::size_t nBytes) {
    std::vector<uint8_t> bytes(nBytes);
    uint32_t n = 0x9E3779B9u;
    for (uint8_t& b : bytes) {
        n ^= n << 13;
        n ^= n >> 17;
        n ^= n << 5;
        b = static_cast<uint8_t>(n >> 24);
    }
    return bytes;
}

// The flat copy the image is filled from, made once for all benchmarks.
const std::vector<uint8_t>& FlatImage() {
    // Built on the first call, which the callers make before they start their stopwatch.
    static const std::vector<uint8_t> bytes = RandomBytes(static_cast<std::size_t>(kRowBytes) * kSide);
    return bytes;
}

// The plain loops the histogram is measured against.
Counts FlatCountFirst(const uint8_t* p) {
    // No count can overflow: even if all pixels had one value it would reach 16,777,216.
    Counts counts{};
    for (std::ptrdiff_t i = 0; i < kPixels; ++i, p += 3)
        ++counts[p[0]];
    return counts;
}

// The sum is an int of at most 765, so the index stays within 0 to 255. Division drops the
// remainder: 10, 20, 25 gives 55 / 3 = 18. MeasureHistogram compares counts exactly, so the
// histogram has to round the same way.
Counts FlatCountMean(const uint8_t* p) {
    Counts counts{};
    for (std::ptrdiff_t i = 0; i < kPixels; ++i, p += 3)
        ++counts[(p[0] + p[1] + p[2]) / 3];
    return counts;
}

// Turns stack validation off for a scope. The destructor turns it on whatever it was before, so an
// inner instance would end the effect of an outer one.
struct CNoValidation {
    CNoValidation() { TavroStoreTestHooks::EnableStackValidation(false); }
    ~CNoValidation() { TavroStoreTestHooks::EnableStackValidation(true); }
    CNoValidation(const CNoValidation&) = delete;
    CNoValidation& operator=(const CNoValidation&) = delete;
};

// The image filled through SetData, and a histogram linked to it.
struct CHistogramImage : CBenchImage {
    CHistogramImage() : CBenchImage(kBudgetMegaBytes, kTileBytes) {
        pImg = pMgr ? CreateImage(pMgr, kTavColorType_8x3_0201, kSide, kSide, true) : nullptr;
        // Stops at the first failure, so a null pImg is never used. The pixels go in before the
        // histogram is linked. Whatever was made before a failure is still released by the
        // destructors.
        if (!pImg || Failed(pImg->SetData(FlatImage().data(), static_cast<int32_t>(kRowBytes), Whole())) ||
            Failed(pMgr->CreateHistogram(&pHist)) || Failed(TavroDataConnect(pImg, pHist)))
            bOk = false;
    }
    // Runs before the base destructor, so the histogram is released ahead of the image and the
    // manager.
    ~CHistogramImage() {
        if (pHist)
            pHist->Release();
    }
    CHistogramImage(const CHistogramImage&) = delete;
    CHistogramImage& operator=(const CHistogramImage&) = delete;

    static TavroRect Whole() { return TavroRect(0, 0, kSide, kSide); }

    ITavroHistogram* pHist = nullptr;
    bool bOk = true;
};

template <typename TCount>
void MeasureFlatCount(benchmark::State& state, const char* pszName, TCount fnCount) {
    const uint8_t* p = FlatImage().data();
    Counts counts{};
    const CStopwatch watch;
    for (auto _ : state) {
        counts = fnCount(p);
        benchmark::DoNotOptimize(counts);
    }
    // Mean seconds per pass. If this benchmark is filtered out of a run, ReportRatio finds no
    // entry and sets a label instead of a ratio.
    Baselines()[pszName] = watch.Seconds() / static_cast<double>(state.iterations());
}

// Each request starts from an empty cache, so every one counts the image.
template <typename TCount>
void MeasureHistogram(benchmark::State& state, int32_t nComponent, const char* pszBaseline, TCount fnCount) {
    // Declared before the image, so validation is off while the image is made, used and destroyed.
    const CNoValidation noValidation;
    CHistogramImage image;
    Counts counts{};
    bool bOk = image.bOk;
    const CStopwatch watch;
    for (auto _ : state) {
        if (!bOk)
            break;
        // The reset is inside the timed loop, so its cost is part of the result.
        image.pHist->ResetCache();
        bOk = !Failed(image.pHist->GetHistogram(CHistogramImage::Whole(), nComponent, counts.data()));
        benchmark::DoNotOptimize(counts);
    }
    const double lfSeconds = watch.Seconds() / static_cast<double>(state.iterations());
    // The reference count runs after the time is taken. Equality also requires each request to
    // replace the contents of counts: adding to them would give 20 times the reference after 20
    // passes.
    if (!bOk || counts != fnCount(FlatImage().data())) {
        state.SkipWithError("a request failed or counted wrong");
        return;
    }
    state.counters["Mpixels_per_s"] = static_cast<double>(kPixels) / lfSeconds / 1e6;
    // With true the ratio is baseline time over ours: 20 ms for the flat loop and 10 ms here gives
    // 2.
    ReportRatio(state, pszBaseline, "x_flat_loop", lfSeconds, true);
}

void BM_FlatCountFirst(benchmark::State& state) { MeasureFlatCount(state, kFlatFirst, FlatCountFirst); }
BENCHMARK(BM_FlatCountFirst)->Iterations(kCountIterations)->Unit(benchmark::kMillisecond);

void BM_HistogramFirst(benchmark::State& state) {
    MeasureHistogram(state, ITavroHistogram::eHC_1stComponent, kFlatFirst, FlatCountFirst);
}
BENCHMARK(BM_HistogramFirst)->Iterations(kCountIterations)->Unit(benchmark::kMillisecond);

void BM_FlatCountMean(benchmark::State& state) { MeasureFlatCount(state, kFlatMean, FlatCountMean); }
BENCHMARK(BM_FlatCountMean)->Iterations(kCountIterations)->Unit(benchmark::kMillisecond);

void BM_HistogramMean(benchmark::State& state) {
    MeasureHistogram(state, ITavroHistogram::eHC_AllComponent, kFlatMean, FlatCountMean);
}
BENCHMARK(BM_HistogramMean)->Iterations(kCountIterations)->Unit(benchmark::kMillisecond);

void BM_Copy256Counts(benchmark::State& state) {
    Counts from{};
    Counts to{};
    const CStopwatch watch;
    for (auto _ : state) {
        // Makes the compiler assume the zeroed source may have changed, so it can't drop the
        // repeated copy of 1024 bytes or turn it into a constant fill.
        benchmark::DoNotOptimize(from);
        std::memcpy(to.data(), from.data(), sizeof to);
        benchmark::DoNotOptimize(to);
    }
    Baselines()[kCopy256] = watch.Seconds() / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Copy256Counts);

void BM_HistogramFromCache(benchmark::State& state) {
    const CNoValidation noValidation;
    CHistogramImage image;
    Counts counts{};
    // This untimed request fills the cache. The loop repeats it with the same rectangle and
    // component and never resets the cache. Component 1 has to match FlatCountFirst, which checks
    // the result below.
    bool bOk = image.bOk && !Failed(image.pHist->GetHistogram(CHistogramImage::Whole(), 1, counts.data()));
    const CStopwatch watch;
    for (auto _ : state) {
        if (!bOk)
            break;
        bOk = !Failed(image.pHist->GetHistogram(CHistogramImage::Whole(), 1, counts.data()));
        benchmark::DoNotOptimize(counts);
    }
    const double lfSeconds = watch.Seconds() / static_cast<double>(state.iterations());
    if (!bOk || counts != FlatCountFirst(FlatImage().data())) {
        state.SkipWithError("a request failed or counted wrong");
        return;
    }
    // Here the ratio is our time over the baseline's, so smaller is better: 60 ns against a 20 ns
    // copy gives 3.
    ReportRatio(state, kCopy256, "x_copy_256", lfSeconds);
}
BENCHMARK(BM_HistogramFromCache);

} // namespace
