// Pixel access to an image whose tiles are all in memory, against what the
// same work costs on a flat buffer in the same run:
// - GetData and SetData of the whole 4096 x 4096 RGB image against copying
//   its bytes between two flat buffers, row by row as the host buffer lays
//   them out (x_row_copies) and in one memcpy (x_memcpy), and GetData
//   against copying out of as many separately allocated blocks as the image
//   has tiles, laid out as its tiles are and walked in the library's order
//   (x_tile_blocks: what a tiled layout costs at least); all are
//   throughputs, larger is better;
// - GetPixel at random places in a 256 x 256 window against one lock and
//   unlock of a bare std::recursive_mutex (x_mutex_pair, a time ratio);
// - GetPixel at random places in the whole image against reading the same
//   places from a flat copy (x_flat_reads, a time ratio). Each place
//   depends on the pixel read before it, on both sides, so every read waits
//   for the one before: a cache miss's latency, which a call that takes a
//   lock pays as well.
#include <tavro.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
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
// The image's tiles take 49 MiB: they all stay in memory.
constexpr uint32_t kBudgetMegaBytes = 128;
constexpr int32_t kColorSpace = kTavColorType_8x3_0201;
constexpr int32_t kSideShift = 12;
constexpr int32_t kSide = 1 << kSideShift;
constexpr std::ptrdiff_t kPixelBytes = 3;
constexpr std::ptrdiff_t kRowBytes = kSide * kPixelBytes;
constexpr std::size_t kImageBytes = static_cast<std::size_t>(kRowBytes) * kSide;
constexpr int32_t kWindowShift = 8; // a 256 x 256 window
constexpr int64_t kCopyIterations = 20;
constexpr int64_t kChaseIterations = 2000000;

constexpr const char* kRowCopies = "region row copies";
constexpr const char* kOneMemcpy = "region memcpy";
constexpr const char* kTileBlocks = "region from tile blocks";
constexpr const char* kFlatReads = "flat chase";

// xorshift32: the part of a chase's places that does not come from pixels.
uint32_t NextRandom(uint32_t n) {
    n ^= n << 13;
    n ^= n >> 17;
    return n ^ (n << 5);
}

void FillRandom(std::vector<uint8_t>* pBytes) {
    uint32_t n = 0x9E3779B9u;
    for (uint8_t& b : *pBytes) {
        n = NextRandom(n);
        b = static_cast<uint8_t>(n >> 24);
    }
}

// A buffer of nBytes whose pages are all touched, so no timed copy pays for
// the first touch.
std::vector<uint8_t> TouchedBuffer(std::size_t nBytes) { return std::vector<uint8_t>(nBytes, 0x5A); }

// The places of a chase in a square of 2^nShift pixels: each comes from the
// random sequence and the value of the pixel read before it.
class CChase {
public:
    explicit CChase(int32_t nShift) : m_nShift(nShift), m_nMask((1u << (2 * nShift)) - 1) {}

    void Next(const uint8_t* pPixel, int32_t* px, int32_t* py) {
        m_nRandom = NextRandom(m_nRandom);
        const uint32_t nValue = pPixel[0] | uint32_t{pPixel[1]} << 8 | uint32_t{pPixel[2]} << 16;
        const uint32_t nPlace = (m_nRandom + nValue) & m_nMask;
        *px = static_cast<int32_t>(nPlace & ((1u << m_nShift) - 1));
        *py = static_cast<int32_t>(nPlace >> m_nShift);
    }

private:
    const int32_t m_nShift;
    const uint32_t m_nMask;
    uint32_t m_nRandom = 0x2545F491u;
};

// Leaves out a debug build's check of the whole tile stack on every lock
// for as long as it lives.
struct CNoValidation {
    CNoValidation() { TavroStoreTestHooks::EnableStackValidation(false); }
    ~CNoValidation() { TavroStoreTestHooks::EnableStackValidation(true); }
    CNoValidation(const CNoValidation&) = delete;
    CNoValidation& operator=(const CNoValidation&) = delete;
};

// The 4096 x 4096 image filled with random bytes through SetData, so every
// tile is in memory, and the flat copy it was filled from.
struct CResidentImage : CBenchImage {
    CResidentImage() : CBenchImage(kBudgetMegaBytes, kTileBytes), aryFlat(kImageBytes) {
        FillRandom(&aryFlat);
        pImg = pMgr ? CreateImage(pMgr, kColorSpace, kSide, kSide, true) : nullptr;
        if (pImg && Failed(pImg->SetData(aryFlat.data(), static_cast<int32_t>(kRowBytes), Whole()))) {
            pImg->Release();
            pImg = nullptr;
        }
    }
    static TavroRect Whole() { return TavroRect(0, 0, kSide, kSide); }

    std::vector<uint8_t> aryFlat;
};

void BM_RegionRowCopies(benchmark::State& state) {
    std::vector<uint8_t> arySource = TouchedBuffer(kImageBytes);
    std::vector<uint8_t> aryTarget = TouchedBuffer(kImageBytes);
    uint8_t* pTarget = aryTarget.data();
    const uint8_t* pSource = arySource.data();
    const CStopwatch watch;
    for (auto _ : state) {
        // Both buffers escape, so the copies are not dropped as unread.
        benchmark::DoNotOptimize(pTarget);
        benchmark::DoNotOptimize(pSource);
        for (std::ptrdiff_t y = 0; y < kSide; ++y)
            std::memcpy(pTarget + y * kRowBytes, pSource + y * kRowBytes, kRowBytes);
        benchmark::ClobberMemory();
    }
    Baselines()[kRowCopies] = watch.Seconds() / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RegionRowCopies)->Iterations(kCopyIterations)->Unit(benchmark::kMillisecond);

void BM_RegionMemcpy(benchmark::State& state) {
    std::vector<uint8_t> arySource = TouchedBuffer(kImageBytes);
    std::vector<uint8_t> aryTarget = TouchedBuffer(kImageBytes);
    uint8_t* pTarget = aryTarget.data();
    const uint8_t* pSource = arySource.data();
    const CStopwatch watch;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pTarget);
        benchmark::DoNotOptimize(pSource);
        std::memcpy(pTarget, pSource, kImageBytes);
        benchmark::ClobberMemory();
    }
    Baselines()[kOneMemcpy] = watch.Seconds() / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RegionMemcpy)->Iterations(kCopyIterations)->Unit(benchmark::kMillisecond);

// The image's tile side and tile row bytes, asked of an image of the same
// manager settings and colour type; 0 and 0 when it cannot be made.
struct CTileLayout {
    CTileLayout() {
        CBenchImage probe(kBudgetMegaBytes, kTileBytes);
        probe.pImg = probe.pMgr ? CreateImage(probe.pMgr, kColorSpace, kSide, kSide, true) : nullptr;
        int32_t nTileSide = 0;
        int32_t nTileRowBytes = 0;
        if (probe.pImg && !Failed(probe.pImg->GetTileSize(&nTileSide)) &&
            !Failed(probe.pImg->GetRowBytes(&nTileRowBytes))) {
            nSide = nTileSide;
            nRowBytes = nTileRowBytes;
        }
    }
    std::ptrdiff_t nSide = 0;
    std::ptrdiff_t nRowBytes = 0;
};

struct CFreeBlock {
    void operator()(void* p) const { std::free(p); }
};
using BlockPtr = std::unique_ptr<uint8_t, CFreeBlock>;

// One block of kTileBytes a tile, each of its own allocation as the store
// makes them, holding the flat image's pixels at the tile's row padding;
// grid row by grid row, left to right. Empty when a block is not given.
std::vector<BlockPtr> TileBlocks(const CTileLayout& layout, const std::vector<uint8_t>& aryFlat) {
    std::vector<BlockPtr> aryBlocks;
    for (std::ptrdiff_t y0 = 0; y0 < kSide; y0 += layout.nSide) {
        for (std::ptrdiff_t x0 = 0; x0 < kSide; x0 += layout.nSide) {
            BlockPtr pBlock(static_cast<uint8_t*>(std::malloc(kTileBytes)));
            if (!pBlock)
                return {};
            std::memset(pBlock.get(), 0, kTileBytes);
            const std::ptrdiff_t nRows = std::min<std::ptrdiff_t>(layout.nSide, kSide - y0);
            const std::ptrdiff_t nBytes = std::min<std::ptrdiff_t>(layout.nSide, kSide - x0) * kPixelBytes;
            for (std::ptrdiff_t k = 0; k < nRows; ++k)
                std::memcpy(pBlock.get() + k * layout.nRowBytes, aryFlat.data() + (y0 + k) * kRowBytes + x0 * kPixelBytes,
                            static_cast<std::size_t>(nBytes));
            aryBlocks.push_back(std::move(pBlock));
        }
    }
    return aryBlocks;
}

// The walk of a tiled read with no lock and no call in it: bands of tiles
// top to bottom, the tiles of a band left to right, each tile's rows into
// the host buffer before the next tile.
void CopyFromBlocks(const CTileLayout& layout, const std::vector<BlockPtr>& aryBlocks, uint8_t* pHost) {
    std::size_t nBlock = 0;
    for (std::ptrdiff_t y0 = 0; y0 < kSide; y0 += layout.nSide) {
        const std::ptrdiff_t nRows = std::min<std::ptrdiff_t>(layout.nSide, kSide - y0);
        for (std::ptrdiff_t x0 = 0; x0 < kSide; x0 += layout.nSide) {
            const uint8_t* const pBlock = aryBlocks[nBlock++].get();
            const std::ptrdiff_t nBytes = std::min<std::ptrdiff_t>(layout.nSide, kSide - x0) * kPixelBytes;
            uint8_t* const pTarget = pHost + y0 * kRowBytes + x0 * kPixelBytes;
            for (std::ptrdiff_t k = 0; k < nRows; ++k)
                std::memcpy(pTarget + k * kRowBytes, pBlock + k * layout.nRowBytes, static_cast<std::size_t>(nBytes));
        }
    }
}

void BM_RegionFromTileBlocks(benchmark::State& state) {
    const CTileLayout layout;
    std::vector<uint8_t> aryFlat(kImageBytes);
    FillRandom(&aryFlat);
    const std::vector<BlockPtr> aryBlocks = layout.nSide > 0 ? TileBlocks(layout, aryFlat) : std::vector<BlockPtr>();
    if (aryBlocks.empty()) {
        state.SkipWithError("no tile layout or no blocks");
        return;
    }
    std::vector<uint8_t> aryTarget = TouchedBuffer(kImageBytes);
    uint8_t* pTarget = aryTarget.data();
    // One untimed pass, as the library's reads have.
    CopyFromBlocks(layout, aryBlocks, pTarget);
    const CStopwatch watch;
    for (auto _ : state) {
        benchmark::DoNotOptimize(pTarget);
        CopyFromBlocks(layout, aryBlocks, pTarget);
        benchmark::ClobberMemory();
    }
    Baselines()[kTileBlocks] = watch.Seconds() / static_cast<double>(state.iterations());
    if (aryTarget != aryFlat)
        state.SkipWithError("the blocks gave wrong bytes");
}
BENCHMARK(BM_RegionFromTileBlocks)->Iterations(kCopyIterations)->Unit(benchmark::kMillisecond);

// fnCopy(image, host buffer) moves the whole image one way; false on an
// error. The host buffer starts as the flat copy when it is the source, and
// ends up equal to it either way.
template <typename TCopy>
void MeasureRegionCopies(benchmark::State& state, bool bHostIsSource, TCopy fnCopy,
                         const char* pszTiledBaseline = nullptr) {
    const CNoValidation noValidation;
    CResidentImage image;
    std::vector<uint8_t> aryHost = bHostIsSource ? image.aryFlat : TouchedBuffer(kImageBytes);
    bool bOk = image.pImg != nullptr;
    // One untimed pass, so that the tiles are warm the way the flat buffers are.
    bOk = bOk && fnCopy(image, &aryHost);
    const CStopwatch watch;
    for (auto _ : state) {
        bOk = bOk && fnCopy(image, &aryHost);
        benchmark::ClobberMemory();
    }
    const double lfSeconds = watch.Seconds() / static_cast<double>(state.iterations());
    if (!bOk || aryHost != image.aryFlat) {
        state.SkipWithError("a transfer failed or moved wrong bytes");
        return;
    }
    state.counters["MiBps"] = static_cast<double>(kImageBytes) / lfSeconds / (1 << 20);
    ReportRatio(state, kRowCopies, "x_row_copies", lfSeconds, true);
    ReportRatio(state, kOneMemcpy, "x_memcpy", lfSeconds, true);
    if (pszTiledBaseline)
        ReportRatio(state, pszTiledBaseline, "x_tile_blocks", lfSeconds, true);
}

void BM_ResidentGetData(benchmark::State& state) {
    MeasureRegionCopies(state, false, [](const CResidentImage& image, std::vector<uint8_t>* pHost) {
        return !Failed(image.pImg->GetData(pHost->data(), static_cast<int32_t>(kRowBytes), CResidentImage::Whole()));
    }, kTileBlocks);
}
BENCHMARK(BM_ResidentGetData)->Iterations(kCopyIterations)->Unit(benchmark::kMillisecond);

void BM_ResidentSetData(benchmark::State& state) {
    MeasureRegionCopies(state, true, [](const CResidentImage& image, std::vector<uint8_t>* pHost) {
        return !Failed(image.pImg->SetData(pHost->data(), static_cast<int32_t>(kRowBytes), CResidentImage::Whole()));
    });
}
BENCHMARK(BM_ResidentSetData)->Iterations(kCopyIterations)->Unit(benchmark::kMillisecond);

void BM_RecursiveMutexPair(benchmark::State& state) { MeasureRecursiveMutexPair(state); }
BENCHMARK(BM_RecursiveMutexPair);

// Chases through a square of 2^nShift pixels at the image's top left corner
// with GetPixel and reports the time per read against pszBaseline's.
void MeasureGetPixelChase(benchmark::State& state, int32_t nShift, const char* pszBaseline, const char* pszCounter) {
    const CNoValidation noValidation;
    CResidentImage image;
    CChase chase(nShift);
    TavroPixel pixel{};
    bool bOk = image.pImg != nullptr;
    const CStopwatch watch;
    for (auto _ : state) {
        if (!bOk)
            break;
        int32_t x = 0;
        int32_t y = 0;
        chase.Next(pixel.aData, &x, &y);
        bOk = !Failed(image.pImg->GetPixel(&pixel, x, y));
    }
    const double lfSeconds = watch.Seconds() / static_cast<double>(state.iterations());
    benchmark::DoNotOptimize(pixel);
    if (!bOk) {
        state.SkipWithError("a pixel read failed");
        return;
    }
    ReportRatio(state, pszBaseline, pszCounter, lfSeconds);
}

void BM_GetPixelInWindow(benchmark::State& state) {
    MeasureGetPixelChase(state, kWindowShift, kMutexPairBaseline, "x_mutex_pair");
}
BENCHMARK(BM_GetPixelInWindow)->Iterations(kChaseIterations);

void BM_FlatChase(benchmark::State& state) {
    std::vector<uint8_t> aryFlat(kImageBytes);
    FillRandom(&aryFlat);
    CChase chase(kSideShift);
    uint8_t aPixel[kPixelBytes] = {};
    const CStopwatch watch;
    for (auto _ : state) {
        int32_t x = 0;
        int32_t y = 0;
        chase.Next(aPixel, &x, &y);
        std::memcpy(aPixel, aryFlat.data() + y * kRowBytes + x * kPixelBytes, kPixelBytes);
        benchmark::DoNotOptimize(aPixel);
    }
    Baselines()[kFlatReads] = watch.Seconds() / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FlatChase)->Iterations(kChaseIterations);

void BM_GetPixelWholeImage(benchmark::State& state) {
    MeasureGetPixelChase(state, kSideShift, kFlatReads, "x_flat_reads");
}
BENCHMARK(BM_GetPixelWholeImage)->Iterations(kChaseIterations);

} // namespace
