// The millisecond clock of the idle work. It wraps modulo 2^32; readers take
// the difference of two values as a signed 32-bit number.
#ifndef TAVRO_PLATFORM_CLOCK_H
#define TAVRO_PLATFORM_CLOCK_H

#include <cstdint>

namespace TavroPlatform {

// The system's clock, unless a test has set it (tavro_clock_testhooks.h).
uint32_t MilliClock();

} // namespace TavroPlatform

#endif
