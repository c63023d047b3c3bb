// Pixels and notifications through a filter chain of three pass-through
// host filters, against the same work done on the image directly in the
// same run:
// - GetData of a resident 4096 x 4096 RGB image through the chain against
//   GetData of the image (x_image, a throughput ratio, larger is better);
// - one notification from the image to one consumer linked to the chain
//   against the same notification to a consumer linked to the image
//   (x_direct, a time ratio).
#include <tavro.h>

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "store/tavrostoretesthooks.h"
#include "storebench.h"
#include "support/testfilters.h"

namespace {

using namespace TavroBench;

constexpr int32_t kTileBytes = 65536;
constexpr uint32_t kBudgetMegaBytes = 128; // the image's 49 MiB stay in memory
constexpr int32_t kSide = 4096;
constexpr std::ptrdiff_t kRowBytes = kSide * 3;
constexpr std::size_t kImageBytes = static_cast<std::size_t>(kRowBytes) * kSide;
constexpr int64_t kCopyIterations = 20;
constexpr int kFilters = 3;

constexpr const char* kImageGetData = "image GetData";
constexpr const char* kDirectNotification = "direct notification";

struct CNoValidation {
    CNoValidation() { TavroStoreTestHooks::EnableStackValidation(false); }
    ~CNoValidation() { TavroStoreTestHooks::EnableStackValidation(true); }
    CNoValidation(const CNoValidation&) = delete;
    CNoValidation& operator=(const CNoValidation&) = delete;
};

// Counts what it hears.
class CCountingConsumer : public ITavroDataDestination {
public:
    ~CCountingConsumer() override {
        if (ITavroError* pError = TavroForgetDataDestination(this))
            pError->Release();
    }
    ITavroError* ReceiveNotification(const ITavroDataSource*, int32_t, void*) override {
        ++nReceived;
        return nullptr;
    }
    int64_t nReceived = 0;
};

// The resident image, filled with a pattern, and optionally a chain of
// three pass-through filters reading it; released chain first.
struct CChainBench : CBenchImage {
    explicit CChainBench(bool bChain) : CBenchImage(kBudgetMegaBytes, kTileBytes), aryFlat(kImageBytes) {
        for (std::size_t i = 0; i < aryFlat.size(); ++i)
            aryFlat[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
        pImg = pMgr ? CreateImage(pMgr, kTavColorType_8x3_0201, kSide, kSide, true) : nullptr;
        if (pImg && Failed(pImg->SetData(aryFlat.data(), static_cast<int32_t>(kRowBytes), Whole()))) {
            pImg->Release();
            pImg = nullptr;
        }
        if (!bChain || !pImg || Failed(pMgr->CreateFilterChain(&pChain)) || Failed(pChain->SetSource(pImg, nullptr)))
            return;
        for (TavroTest::CPassThroughFilter& filter : aryFilters)
            if (Failed(pChain->InsertFilter(&filter, -1)))
                return;
        fReady = true;
    }
    ~CChainBench() {
        if (pChain) {
            while (pChain->GetFilterCount() > 0) {
                ITavroFilter* pFilter = nullptr;
                if (Failed(pChain->RemoveFilter(0, &pFilter)))
                    break;
            }
            pChain->Release();
        }
    }
    CChainBench(const CChainBench&) = delete;
    CChainBench& operator=(const CChainBench&) = delete;

    static TavroRect Whole() { return TavroRect(0, 0, kSide, kSide); }
    ITavroDataSource* Reader() { return pChain ? static_cast<ITavroDataSource*>(pChain) : pImg; }

    std::vector<uint8_t> aryFlat;
    TavroTest::CPassThroughFilter aryFilters[kFilters];
    ITavroFilterChain* pChain = nullptr;
    bool fReady = false;
};

void MeasureGetData(benchmark::State& state, bool bChain) {
    const CNoValidation noValidation;
    CChainBench bench(bChain);
    std::vector<uint8_t> aryHost(kImageBytes, 0x5A);
    bool bOk = bench.pImg && (!bChain || bench.fReady);
    ITavroDataSource* pReader = bench.Reader();
    // One untimed pass, so that the tiles and the host buffer are warm.
    bOk = bOk && !Failed(pReader->GetData(aryHost.data(), static_cast<int32_t>(kRowBytes), CChainBench::Whole()));
    const CStopwatch watch;
    for (auto _ : state) {
        bOk = bOk && !Failed(pReader->GetData(aryHost.data(), static_cast<int32_t>(kRowBytes), CChainBench::Whole()));
        benchmark::ClobberMemory();
    }
    const double lfSeconds = watch.Seconds() / static_cast<double>(state.iterations());
    if (!bOk || aryHost != bench.aryFlat) {
        state.SkipWithError("a read failed or moved wrong bytes");
        return;
    }
    state.counters["MiBps"] = static_cast<double>(kImageBytes) / lfSeconds / (1 << 20);
    if (bChain)
        ReportRatio(state, kImageGetData, "x_image", lfSeconds, true);
    else
        Baselines()[kImageGetData] = lfSeconds;
}

void BM_ImageGetData(benchmark::State& state) { MeasureGetData(state, false); }
BENCHMARK(BM_ImageGetData)->Iterations(kCopyIterations)->Unit(benchmark::kMillisecond);

void BM_ChainGetData(benchmark::State& state) { MeasureGetData(state, true); }
BENCHMARK(BM_ChainGetData)->Iterations(kCopyIterations)->Unit(benchmark::kMillisecond);

void MeasureNotification(benchmark::State& state, bool bChain) {
    const CNoValidation noValidation;
    CChainBench bench(bChain);
    CCountingConsumer consumer;
    bool bOk = bench.pImg && (!bChain || bench.fReady) && !Failed(TavroDataConnect(bench.Reader(), &consumer));
    TavroRect rChanged(0, 0, 16, 16);
    const CStopwatch watch;
    for (auto _ : state) {
        if (!bOk)
            break;
        bOk = !Failed(TavroSendDataNotification(bench.pImg, kTavNotify_DataChanged, &rChanged));
    }
    const double lfSeconds = watch.Seconds() / static_cast<double>(state.iterations());
    if (!bOk || consumer.nReceived != static_cast<int64_t>(state.iterations())) {
        state.SkipWithError("a notification failed or went astray");
        return;
    }
    if (bChain)
        ReportRatio(state, kDirectNotification, "x_direct", lfSeconds);
    else
        Baselines()[kDirectNotification] = lfSeconds;
}

void BM_DirectNotification(benchmark::State& state) { MeasureNotification(state, false); }
BENCHMARK(BM_DirectNotification);

void BM_ChainNotification(benchmark::State& state) { MeasureNotification(state, true); }
BENCHMARK(BM_ChainNotification);

} // namespace
