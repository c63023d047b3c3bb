// The allocation of the termini's end lists, with the failure a test can ask
// for (one countdown per thread, so tests in parallel do not meet).
#include "filters/tavroendlist.h"

#include <cstdlib>

namespace TavroFilters {

namespace {

thread_local int32_t t_nFailIn = 0;

} // namespace

void FailListAllocation(int32_t nth) noexcept { t_nFailIn = nth < 0 ? 0 : nth; }

void* AllocList(size_t nBytes) noexcept {
    if (t_nFailIn > 0 && --t_nFailIn == 0)
        return nullptr;
    return std::malloc(nBytes);
}

void FreeList(void* p) noexcept { std::free(p); }

} // namespace TavroFilters
