// Cost of saving a small host record through the typed store and retrieve
// functions, against copying the same record's bytes with memcpy. The ratio
// is the price of a portable byte order and the all-or-nothing cursor.
#include <tavro.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <type_traits>

#include "parkedthread.h"

namespace {

// A record a host might keep: a view rectangle, a zoom, a few flags and
// counters, and the identifier of the filter it belongs to.
struct HostRecord {
    TavroRect rView;
    double lfZoom;
    TavroClassID id;
    int32_t nFrame;
    uint32_t dwFlags;
    int16_t nLayer;
    uint16_t wMode;
    uint8_t bAlpha;
    char cChannel;
    bool fVisible;
};

// Field values reach into the ranges where signedness and width matter: negative coordinates and
// layer, and unsigned values with their top bit set.
HostRecord MakeRecord() {
    HostRecord r{};
    r.rView = TavroRect(-128, 64, 4096, 3072);
    r.lfZoom = 1.75;
    // 17 is the largest step that keeps all 16 bytes distinct without wrapping: i = 1 gives 0x11
    // and i = 15 gives 255, or 0xFF.
    for (int i = 0; i < 16; ++i)
        r.id.aData[i] = static_cast<uint8_t>(i * 17);
    r.nFrame = 123456;
    r.dwFlags = 0xDEADBEEFu;
    r.nLayer = -3;
    // Above 32767, so it fits uint16_t but not int16_t.
    r.wMode = 40000;
    r.bAlpha = 200;
    r.cChannel = 'g';
    r.fVisible = true;
    return r;
}

// Writes the fields in declaration order, each call continuing from the cursor the one before it
// left. The && chain stops at the first call that returns false. Retrieve reads in this same
// order, so a field added or moved here must change there too.
bool Store(const HostRecord& r, uint8_t** pp, int32_t* pnAvailable, int32_t* pnUsed) {
    return ITavroState::StoreRect(r.rView, pp, pnAvailable, pnUsed) &&
           ITavroState::StoreDouble(r.lfZoom, pp, pnAvailable, pnUsed) &&
           ITavroState::StoreClassID(r.id, pp, pnAvailable, pnUsed) &&
           ITavroState::StoreLong(r.nFrame, pp, pnAvailable, pnUsed) &&
           ITavroState::StoreDword(r.dwFlags, pp, pnAvailable, pnUsed) &&
           ITavroState::StoreShort(r.nLayer, pp, pnAvailable, pnUsed) &&
           ITavroState::StoreWord(r.wMode, pp, pnAvailable, pnUsed) &&
           ITavroState::StoreByte(r.bAlpha, pp, pnAvailable, pnUsed) &&
           ITavroState::StoreChar(r.cChannel, pp, pnAvailable, pnUsed) &&
           ITavroState::StoreBool(r.fVisible, pp, pnAvailable, pnUsed);
}

// Mirrors Store call for call. A failure midway returns false with the earlier fields already read
// into *r.
bool Retrieve(HostRecord* r, uint8_t** pp, int32_t* pnAvailable, int32_t* pnUsed) {
    return ITavroState::RetrieveRect(&r->rView, pp, pnAvailable, pnUsed) &&
           ITavroState::RetrieveDouble(&r->lfZoom, pp, pnAvailable, pnUsed) &&
           ITavroState::RetrieveClassID(&r->id, pp, pnAvailable, pnUsed) &&
           ITavroState::RetrieveLong(&r->nFrame, pp, pnAvailable, pnUsed) &&
           ITavroState::RetrieveDword(&r->dwFlags, pp, pnAvailable, pnUsed) &&
           ITavroState::RetrieveShort(&r->nLayer, pp, pnAvailable, pnUsed) &&
           ITavroState::RetrieveWord(&r->wMode, pp, pnAvailable, pnUsed) &&
           ITavroState::RetrieveByte(&r->bAlpha, pp, pnAvailable, pnUsed) &&
           ITavroState::RetrieveChar(&r->cChannel, pp, pnAvailable, pnUsed) &&
           ITavroState::RetrieveBool(&r->fVisible, pp, pnAvailable, pnUsed);
}

// Must hold everything Store writes for one record; a field added to HostRecord may need more room
// here.
constexpr int32_t kBufferBytes = 64;

// The baseline copies the record's bytes as they lie in memory.
static_assert(std::is_trivially_copyable<HostRecord>::value, "the baseline copies the record with memcpy");

void BM_MemcpyRecordRoundTrip(benchmark::State& state) {
    const HostRecord rec = MakeRecord();
    HostRecord back{};
    uint8_t aBuf[sizeof(HostRecord)];
    for (auto _ : state) {
        benchmark::DoNotOptimize(&rec);
        std::memcpy(aBuf, &rec, sizeof(rec));
        benchmark::ClobberMemory();
        std::memcpy(&back, aBuf, sizeof(back));
        benchmark::DoNotOptimize(&back);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sizeof(HostRecord)));
}
BENCHMARK(BM_MemcpyRecordRoundTrip);

void BM_StateRecordRoundTrip(benchmark::State& state) {
    HostRecord rec = MakeRecord();
    HostRecord back{};
    uint8_t aBuf[kBufferBytes];
    for (auto _ : state) {
        // The record's address escapes, so together with the clobber below its values are reloaded
        // on each pass rather than folded in as constants.
        benchmark::DoNotOptimize(&rec);
        // The calls move all three cursor variables, so each pass starts them afresh.
        uint8_t* p = aBuf;
        int32_t nAvailable = kBufferBytes;
        int32_t nUsed = 0;
        bool fOk = Store(rec, &p, &nAvailable, &nUsed);
        benchmark::ClobberMemory();
        p = aBuf;
        // Only the bytes just stored are offered for reading, not the whole buffer.
        nAvailable = nUsed;
        nUsed = 0;
        // Retrieve stands first so that it runs even after a failed Store; fOk keeps a failure of
        // either half.
        fOk = Retrieve(&back, &p, &nAvailable, &nUsed) && fOk;
        if (!fOk)
            state.SkipWithError("the record did not fit");
        benchmark::DoNotOptimize(&back);
    }
    // Counts the in-memory record size, as the baseline does, rather than nUsed, so the two byte
    // rates compare directly.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sizeof(HostRecord)));
}
BENCHMARK(BM_StateRecordRoundTrip);

} // namespace
