// Writing an image eight times the memory budget tile by tile, then reading
// it back, against the two-copy limit of the same bytes in the same folder:
// each 64 KiB block is copied into the next block of a ring of staging
// blocks as large as the budget and written from there, then read into the
// ring and copied out. The image is moved once by tile locks and once by
// SetData and GetData in bands of a tile row. The ratios are throughputs
// (larger is better), and the peak resident memory is compared with 1.1 x
// the budget + 32 MiB.
#include <fcntl.h>
#include <unistd.h>

#include <tavro.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "store/tavrostoretesthooks.h"
#include "storebench.h"

namespace {

using namespace TavroBench;

constexpr int32_t kTileBytes = 65536;
constexpr uint32_t kBudgetMegaBytes = 64;
constexpr int64_t kBudgetBytes = int64_t{kBudgetMegaBytes} << 20;
constexpr int32_t kBlocks = static_cast<int32_t>(8 * kBudgetBytes / kTileBytes);
constexpr int32_t kColorSpace = 0x08080202; // 32 bits a pixel: 128 x 128 pixels fill a block
constexpr int32_t kCols = 64;
constexpr int64_t kIterations = 3;

// The bytes of block i: the source block with the block's number in front,
// so that a read that returns another block's bytes is noticed.
void FillSource(std::vector<unsigned char>* pSource, int32_t i) { std::memcpy(pSource->data(), &i, sizeof(i)); }

bool CheckBlock(const unsigned char* p, int32_t i) {
    int32_t n = 0;
    std::memcpy(&n, p, sizeof(n));
    return n == i;
}

struct CPhaseTimes {
    double lfWrite = 0;
    double lfRead = 0;
};

void SetCounters(benchmark::State& state, const CPhaseTimes& times) {
    const double lfBytes = static_cast<double>(kBlocks) * kTileBytes * static_cast<double>(state.iterations());
    state.counters["write_MiBps"] = lfBytes / times.lfWrite / (1 << 20);
    state.counters["read_MiBps"] = lfBytes / times.lfRead / (1 << 20);
}

bool BaselinePass(const CBenchDir& dir, std::vector<unsigned char>* pSource, unsigned char* pRing,
                  CPhaseTimes* pTimes) {
    const std::string strPath = dir.File("baseline.tmp");
    const int fd = open(strPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const int32_t nRingBlocks = static_cast<int32_t>(kBudgetBytes / kTileBytes);
    std::vector<unsigned char> aryOut(kTileBytes);
    bool bOk = true;
    const CStopwatch write;
    for (int32_t i = 0; bOk && i < kBlocks; ++i) {
        unsigned char* pStage = pRing + static_cast<size_t>(i % nRingBlocks) * kTileBytes;
        FillSource(pSource, i);
        std::memcpy(pStage, pSource->data(), kTileBytes);
        bOk = pwrite(fd, pStage, kTileBytes, static_cast<off_t>(i) * kTileBytes) == kTileBytes;
    }
    pTimes->lfWrite += write.Seconds();
    const CStopwatch read;
    for (int32_t i = 0; bOk && i < kBlocks; ++i) {
        unsigned char* pStage = pRing + static_cast<size_t>(i % nRingBlocks) * kTileBytes;
        bOk = pread(fd, pStage, kTileBytes, static_cast<off_t>(i) * kTileBytes) == kTileBytes;
        std::memcpy(aryOut.data(), pStage, kTileBytes);
        bOk = bOk && CheckBlock(aryOut.data(), i);
    }
    pTimes->lfRead += read.Seconds();
    close(fd);
    unlink(strPath.c_str());
    return bOk;
}

void BM_TwoCopyLimit(benchmark::State& state) {
    CBenchDir dir;
    std::vector<unsigned char> arySource(kTileBytes, 0x5A);
    // Page-aligned staging, as fast as copies and transfers get.
    std::unique_ptr<unsigned char, decltype(&std::free)> pRing(
        static_cast<unsigned char*>(std::aligned_alloc(4096, static_cast<size_t>(kBudgetBytes))), &std::free);
    CPhaseTimes times;
    bool bOk = dir.IsValid();
    if (pRing)
        std::memset(pRing.get(), 0, static_cast<size_t>(kBudgetBytes));
    for (auto _ : state)
        bOk = bOk && pRing && BaselinePass(dir, &arySource, pRing.get(), &times);
    if (!bOk) {
        state.SkipWithError("a baseline transfer failed");
        return;
    }
    SetCounters(state, times);
    Baselines()["stream write"] = times.lfWrite / static_cast<double>(state.iterations());
    Baselines()["stream read"] = times.lfRead / static_cast<double>(state.iterations());
    Baselines()["stream round trip"] = (times.lfWrite + times.lfRead) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TwoCopyLimit)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

bool WriteTile(ITavroImage* pImg, const std::vector<unsigned char>& source, int32_t i) {
    ITavroTile* pTile = nullptr;
    void* pMem = nullptr;
    if (Failed(pImg->GetTile(&pTile, i % kCols, i / kCols)) || Failed(pTile->Lock(&pMem, nullptr)))
        return false;
    // Marked before the write, as pixel writers do.
    pTile->SetModified(true);
    std::memcpy(pMem, source.data(), kTileBytes);
    return !Failed(pTile->Unlock());
}

bool ReadTile(ITavroImage* pImg, std::vector<unsigned char>* pOut, int32_t i) {
    void* pMem = nullptr;
    if (Failed(pImg->LockTile(&pMem, i % kCols, i / kCols, nullptr)))
        return false;
    std::memcpy(pOut->data(), pMem, kTileBytes);
    return !Failed(pImg->UnlockTile(i % kCols, i / kCols));
}

// fnWrite(pImg, source, i) writes block i of the image from source and
// fnRead(pImg, pOut, i) reads it back into *pOut; false on an error.
template <typename TWrite, typename TRead>
bool ImagePass(const CBenchDir& dir, TWrite fnWrite, TRead fnRead, CPhaseTimes* pTimes) {
    ITavroManager* pMgr = CreateManager(dir, kBudgetMegaBytes, kTileBytes);
    ITavroImage* pImg = pMgr ? CreateImage(pMgr, kColorSpace, kCols, kBlocks / kCols) : nullptr;
    std::vector<unsigned char> arySource(kTileBytes, 0x5A);
    std::vector<unsigned char> aryOut(kTileBytes);
    bool bOk = pImg != nullptr;
    const CStopwatch write;
    for (int32_t i = 0; bOk && i < kBlocks; ++i) {
        FillSource(&arySource, i);
        bOk = fnWrite(pImg, arySource, i);
    }
    pTimes->lfWrite += write.Seconds();
    const CStopwatch read;
    for (int32_t i = 0; bOk && i < kBlocks; ++i)
        bOk = fnRead(pImg, &aryOut, i) && CheckBlock(aryOut.data(), i);
    pTimes->lfRead += read.Seconds();
    if (pImg)
        pImg->Release();
    if (pMgr)
        pMgr->Release();
    return bOk;
}

template <typename TWrite, typename TRead>
void MeasureImagePasses(benchmark::State& state, TWrite fnWrite, TRead fnRead) {
    TavroStoreTestHooks::EnableStackValidation(false);
    CBenchDir dir;
    CPhaseTimes times;
    bool bOk = dir.IsValid();
    ResetPeakResident();
    for (auto _ : state)
        bOk = bOk && ImagePass(dir, fnWrite, fnRead, &times);
    const double lfPeak = static_cast<double>(PeakResidentBytes());
    TavroStoreTestHooks::EnableStackValidation(true);
    if (!bOk) {
        state.SkipWithError("a transfer failed or read back wrong bytes");
        return;
    }
    SetCounters(state, times);
    const double lfIterations = static_cast<double>(state.iterations());
    ReportRatio(state, "stream write", "write_x_limit", times.lfWrite / lfIterations, true);
    ReportRatio(state, "stream read", "read_x_limit", times.lfRead / lfIterations, true);
    // Writing leaves the last budget's worth of tiles in memory, and reading
    // writes them out first: the whole round trip is the fairer sum.
    ReportRatio(state, "stream round trip", "round_trip_x_limit", (times.lfWrite + times.lfRead) / lfIterations, true);
    state.counters["peak_MiB"] = lfPeak / (1 << 20);
    state.counters["peak_x_allowed"] = lfPeak / (1.1 * static_cast<double>(kBudgetBytes) + (32 << 20));
}

void BM_ImageEightTimesTheBudget(benchmark::State& state) { MeasureImagePasses(state, WriteTile, ReadTile); }
BENCHMARK(BM_ImageEightTimesTheBudget)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

// The same image through SetData and GetData of one tile's rectangle at a
// time, from and into a host buffer of one block, as the limit stages its
// blocks.
constexpr int32_t kTileSide = 128;
constexpr int32_t kTileRowBytes = kTileBytes / kTileSide;

TavroRect TileRect(int32_t i) {
    const int32_t x = i % kCols * kTileSide;
    const int32_t y = i / kCols * kTileSide;
    return TavroRect(x, y, x + kTileSide, y + kTileSide);
}

bool SetTileData(ITavroImage* pImg, const std::vector<unsigned char>& source, int32_t i) {
    return !Failed(pImg->SetData(source.data(), kTileRowBytes, TileRect(i)));
}

bool GetTileData(ITavroImage* pImg, std::vector<unsigned char>* pOut, int32_t i) {
    return !Failed(pImg->GetData(pOut->data(), kTileRowBytes, TileRect(i)));
}

void BM_ImageDataEightTimesTheBudget(benchmark::State& state) { MeasureImagePasses(state, SetTileData, GetTileData); }
BENCHMARK(BM_ImageDataEightTimesTheBudget)->Iterations(kIterations)->Unit(benchmark::kMillisecond);

} // namespace
