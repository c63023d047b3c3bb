// Tests only: setting the millisecond clock.
#ifndef TAVRO_PLATFORM_CLOCK_TESTHOOKS_H
#define TAVRO_PLATFORM_CLOCK_TESTHOOKS_H

#include <cstdint>

namespace TavroPlatform {

// From now on MilliClock answers dwNow until the next call; ClearClock goes
// back to the system's clock.
void SetClockForTest(uint32_t dwNow);
void ClearClockForTest();

} // namespace TavroPlatform

#endif
