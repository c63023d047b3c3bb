// A processing run with no enabled filter (the copy filter) of a resident
// 4096 x 4096 RGB image, against memcpy of the same bytes in the same run;
// both are throughputs, larger is better:
// - into a new image each time (x_fresh_memcpy): against memcpy into a
//   freshly allocated buffer, which pays its page faults as a new image's
//   tiles would if their memory were not reused;
// - into an image whose tiles are already resident (x_warm_memcpy):
//   against memcpy into a buffer already touched.
// The budget holds both images, so nothing is paged.
#include <tavro.h>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "store/tavrostoretesthooks.h"
#include "storebench.h"

namespace {

using namespace TavroBench;

constexpr int32_t kTileBytes = 65536;
constexpr uint32_t kBudgetMegaBytes = 256;
constexpr int32_t kSide = 4096;
constexpr std::ptrdiff_t kRowBytes = kSide * 3;
constexpr std::size_t kImageBytes = static_cast<std::size_t>(kRowBytes) * kSide;
constexpr int64_t kIterations = 20;

constexpr const char* kFreshMemcpy = "memcpy into a fresh buffer";
constexpr const char* kWarmMemcpy = "memcpy into a warm buffer";

struct CNoValidation {
    CNoValidation() { TavroStoreTestHooks::EnableStackValidation(false); }
    ~CNoValidation() { TavroStoreTestHooks::EnableStackValidation(true); }
    CNoValidation(const CNoValidation&) = delete;
    CNoValidation& operator=(const CNoValidation&) = delete;
};

std::vector<uint8_t> RandomBytes(std::size_t nBytes) {
    std::vector<uint8_t> v(nBytes);
    uint32_t n = 0x9E3779B9u;
    for (uint8_t& b : v) {
        n ^= n << 13;
        n ^= n >> 17;
        n ^= n << 5;
        b = static_cast<uint8_t>(n >> 24);
    }
    return v;
}

// The source image, resident, and a chain with no filter.
struct CCopySetup : CBenchImage {
    CCopySetup() : CBenchImage(kBudgetMegaBytes, kTileBytes), aryFlat(RandomBytes(kImageBytes)) {
        pImg = pMgr ? CreateImage(pMgr, kTavColorType_8x3_0201, kSide, kSide, true) : nullptr;
        if (pImg && Failed(pImg->SetData(aryFlat.data(), static_cast<int32_t>(kRowBytes), Whole()))) {
            pImg->Release();
            pImg = nullptr;
        }
        if (pImg && Failed(pMgr->CreateFilterChain(&pChain)))
            pChain = nullptr;
    }
    ~CCopySetup() {
        if (pChain)
            pChain->Release();
    }
    CCopySetup(const CCopySetup&) = delete;
    CCopySetup& operator=(const CCopySetup&) = delete;

    static TavroRect Whole() { return TavroRect(0, 0, kSide, kSide); }

    // One whole run from the source into pDst; false on an error.
    bool Run(ITavroImage* pDst) const {
        ITavroDataSource* pSource = pImg;
        return !Failed(pChain->Process(&pSource, 1, pDst));
    }
    bool Holds(ITavroImage* pDst) const {
        std::vector<uint8_t> v(kImageBytes);
        return !Failed(pDst->GetData(v.data(), static_cast<int32_t>(kRowBytes), Whole())) && v == aryFlat;
    }

    std::vector<uint8_t> aryFlat;
    ITavroFilterChain* pChain = nullptr;
};

void BM_MemcpyIntoFreshBuffer(benchmark::State& state) {
    const std::vector<uint8_t> arySource = RandomBytes(kImageBytes);
    double lfSeconds = 0;
    for (auto _ : state) {
        // Larger than the allocator's mapping threshold: new pages each time.
        const CStopwatch watch;
        std::unique_ptr<uint8_t[]> pTarget(new uint8_t[kImageBytes]);
        std::memcpy(pTarget.get(), arySource.data(), kImageBytes);
        benchmark::DoNotOptimize(pTarget.get());
        benchmark::ClobberMemory();
        lfSeconds += watch.Seconds();
        state.PauseTiming();
        pTarget.reset();
        state.ResumeTiming();
    }
    Baselines()[kFreshMemcpy] = lfSeconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MemcpyIntoFreshBuffer)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void BM_CopyRunIntoNewImage(benchmark::State& state) {
    const CNoValidation noValidation;
    const CCopySetup setup;
    bool bOk = setup.pChain != nullptr;
    double lfSeconds = 0;
    int64_t nRuns = 0;
    for (auto _ : state) {
        if (!bOk)
            break;
        const CStopwatch watch;
        ITavroImage* pDst = nullptr;
        bOk = !Failed(setup.pMgr->CreateImage(&pDst, 0)) && setup.Run(pDst);
        lfSeconds += watch.Seconds();
        state.PauseTiming();
        // Its tiles' memory goes to the manager's spare blocks, which the
        // next image's tiles take.
        bOk = bOk && (nRuns++ > 0 || setup.Holds(pDst));
        if (pDst)
            pDst->Release();
        state.ResumeTiming();
    }
    if (!bOk) {
        state.SkipWithError("a run failed or copied wrong bytes");
        return;
    }
    ReportRatio(state, kFreshMemcpy, "x_fresh_memcpy", lfSeconds / static_cast<double>(state.iterations()), true);
}
BENCHMARK(BM_CopyRunIntoNewImage)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void BM_MemcpyIntoWarmBuffer(benchmark::State& state) {
    const std::vector<uint8_t> arySource = RandomBytes(kImageBytes);
    std::vector<uint8_t> aryTarget(kImageBytes, 0x5A);
    const CStopwatch watch;
    for (auto _ : state) {
        std::memcpy(aryTarget.data(), arySource.data(), kImageBytes);
        benchmark::ClobberMemory();
    }
    Baselines()[kWarmMemcpy] = watch.Seconds() / static_cast<double>(state.iterations());
}
BENCHMARK(BM_MemcpyIntoWarmBuffer)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

void BM_CopyRunIntoResidentImage(benchmark::State& state) {
    const CNoValidation noValidation;
    const CCopySetup setup;
    ITavroImage* pDst = nullptr;
    // One untimed run, so that the destination's tiles are all resident.
    bool bOk = setup.pChain && !Failed(setup.pMgr->CreateImage(&pDst, 0)) && setup.Run(pDst);
    const CStopwatch watch;
    for (auto _ : state) {
        bOk = bOk && setup.Run(pDst);
        benchmark::ClobberMemory();
    }
    const double lfSeconds = watch.Seconds() / static_cast<double>(state.iterations());
    bOk = bOk && setup.Holds(pDst);
    if (pDst)
        pDst->Release();
    if (!bOk) {
        state.SkipWithError("a run failed or copied wrong bytes");
        return;
    }
    ReportRatio(state, kWarmMemcpy, "x_warm_memcpy", lfSeconds, true);
}
BENCHMARK(BM_CopyRunIntoResidentImage)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

} // namespace
