#include "connections/tavrocnxalloc.h"
#include "connections/tavrocnxalloctesthooks.h"

namespace TavroCnx {

namespace {
// Per thread, so that a test's countdown counts its own calls only.
thread_local int32_t t_nFailIn = 0;
} // namespace

bool AllocationFails() noexcept {
    if (t_nFailIn == 0)
        return false;
    return --t_nFailIn == 0;
}

void FailAllocation(int32_t nth) noexcept { t_nFailIn = nth < 0 ? 0 : nth; }

bool AllocationFailurePending() noexcept { return t_nFailIn != 0; }

} // namespace TavroCnx
