#include "platform/tavro_clock.h"
#include "platform/tavro_clock_testhooks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace {

// A test's value holds until it is cleared; then the clock runs on, in
// milliseconds, from the system's steady time.
TEST(MilliClockTest, TestValueThenSteadyMilliseconds) {
    TavroPlatform::SetClockForTest(0xFFFFFFF0u);
    EXPECT_EQ(TavroPlatform::MilliClock(), 0xFFFFFFF0u);
    EXPECT_EQ(TavroPlatform::MilliClock(), 0xFFFFFFF0u);
    // Readers take differences across the wrap as signed 32-bit numbers.
    const uint32_t dwThen = TavroPlatform::MilliClock();
    TavroPlatform::SetClockForTest(0x10u);
    EXPECT_EQ(static_cast<int32_t>(TavroPlatform::MilliClock() - dwThen), 0x20);
    TavroPlatform::ClearClockForTest();

    const uint32_t dwStart = TavroPlatform::MilliClock();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const int32_t nElapsed = static_cast<int32_t>(TavroPlatform::MilliClock() - dwStart);
    EXPECT_GE(nElapsed, 29);
    EXPECT_LT(nElapsed, 5000);
}

} // namespace
