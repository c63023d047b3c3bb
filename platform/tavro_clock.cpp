#include "platform/tavro_clock.h"
#include "platform/tavro_clock_testhooks.h"

#include <atomic>
#include <chrono>

namespace TavroPlatform {

namespace {

// A test's fixed value wins while g_bFixed is set. Both are atomics so that a
// test may set the clock while another thread of it reads it.
std::atomic<bool> g_bFixed{false};
std::atomic<uint32_t> g_dwFixed{0};

} // namespace

uint32_t MilliClock() {
    if (g_bFixed.load(std::memory_order_acquire))
        return g_dwFixed.load(std::memory_order_relaxed);
    // A steady clock never jumps with the wall clock; the cast keeps the
    // count modulo 2^32, which is how readers take differences.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint32_t>(static_cast<uint64_t>(ms.count()));
}

void SetClockForTest(uint32_t dwNow) {
    g_dwFixed.store(dwNow, std::memory_order_relaxed);
    g_bFixed.store(true, std::memory_order_release);
}

void ClearClockForTest() { g_bFixed.store(false, std::memory_order_release); }

} // namespace TavroPlatform
