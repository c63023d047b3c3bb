// The millisecond clock of the idle work. It wraps modulo 2^32; readers take
// the difference of two values as a signed 32-bit number.
#ifndef TAVRO_PLATFORM_CLOCK_H
#define TAVRO_PLATFORM_CLOCK_H

#include <cstdint>

namespace TavroPlatform {

uint32_t MilliClock();

// Tests: from now on MilliClock answers dwNow until the next call; ClearClock
// goes back to the system's clock.
void SetClockForTest(uint32_t dwNow);
void ClearClockForTest();

} // namespace TavroPlatform

#endif
