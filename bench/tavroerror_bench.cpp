// Cost of raising an error and giving it back through the pool, against the
// baseline of allocating and freeing one record on the heap. The pool should
// keep a raise within a small multiple of the baseline: it takes a lock and
// moves a list node, but allocates nothing.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/tavroerror.h"
#include "parkedthread.h"

namespace {

constexpr const char* kFile = "core/sample.cpp";

void BM_NewDeleteRecordBaseline(benchmark::State& state) {
    for (auto _ : state) {
        auto pRecord = std::make_unique<CTavroError>(CTavroError{kFile, 1, kTavResult_OutOfMemory, 0});
        benchmark::DoNotOptimize(pRecord.get());
    }
}
BENCHMARK(BM_NewDeleteRecordBaseline);

void BM_RaiseAndRelease(benchmark::State& state) {
    for (auto _ : state) {
        ITavroError* pError = ITavroError::Add(nullptr, kFile, 1, kTavErrorKind_Result, kTavResult_OutOfMemory);
        benchmark::DoNotOptimize(pError);
        pError->Release();
    }
}
BENCHMARK(BM_RaiseAndRelease);

// A failure as the library reports one: raised, passed on by three levels,
// read by the host down to its root.
void BM_RaisePassOnWalkAndRelease(benchmark::State& state) {
    for (auto _ : state) {
        ITavroError* pError = ITavroError::Add(nullptr, kFile, 1, kTavErrorKind_Result, kTavResult_OutOfMemory);
        for (int32_t nLevel = 0; nLevel < 3; ++nLevel)
            pError = ITavroError::Add(nullptr, kFile, 2, pError);
        for (ITavroError* p = pError; p != nullptr; p = p->GetNext())
            benchmark::DoNotOptimize(p->GetCode());
        pError->Release();
    }
}
BENCHMARK(BM_RaisePassOnWalkAndRelease);

void BM_MergeTwoChainsWithTexts(benchmark::State& state) {
    for (auto _ : state) {
        ITavroError* pOuter = ITavroError::Add(nullptr, kFile, 1, "pending failure");
        ITavroError* pInner = ITavroError::Add(nullptr, kFile, 2, "callee failure");
        ITavroError::Add(&pOuter, kFile, 3, pInner);
        benchmark::DoNotOptimize(pOuter);
        pOuter->Release();
    }
}
BENCHMARK(BM_MergeTwoChainsWithTexts);

} // namespace
