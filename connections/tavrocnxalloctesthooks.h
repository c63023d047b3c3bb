// Tests only: making an allocation of the registry's containers fail.
#ifndef TAVRO_CONNECTIONS_TAVROCNXALLOCTESTHOOKS_H
#define TAVRO_CONNECTIONS_TAVROCNXALLOCTESTHOOKS_H

#include <cstdint>

namespace TavroCnx {

// Makes the nth allocation of the registry from now on, in this thread,
// fail (1 for the next one); 0 for none.
void FailAllocation(int32_t nth) noexcept;
// Whether the allocation asked to fail is still to come.
bool AllocationFailurePending() noexcept;

} // namespace TavroCnx

#endif
