// The global operator new of the tests that make allocations fail.
#include "support/refusingnew.h"

#include <cstdlib>
#include <new>

namespace {

// Of this thread's allocations of at least t_nMinBytes, how many succeed
// before the rest fail; negative: none fails.
thread_local long t_nPassing = -1;
thread_local std::size_t t_nMinBytes = 0;
thread_local bool t_fRefused = false;

void* AllocateOrRefuse(std::size_t nBytes) noexcept {
    if (t_nPassing >= 0 && nBytes >= t_nMinBytes) {
        if (t_nPassing == 0) {
            t_fRefused = true;
            return nullptr;
        }
        --t_nPassing;
    }
    return std::malloc(nBytes == 0 ? 1 : nBytes);
}

[[gnu::noinline]] void FreeAllocation(void* p) noexcept { std::free(p); }

} // namespace

namespace TavroTest {

CRefuseAllocations::CRefuseAllocations(long nPassing, std::size_t nMinBytes) {
    t_fRefused = false;
    t_nMinBytes = nMinBytes;
    t_nPassing = nPassing;
}

CRefuseAllocations::~CRefuseAllocations() { t_nPassing = -1; }

bool CRefuseAllocations::Refused() { return t_fRefused; }

} // namespace TavroTest

// new and delete stay paired with malloc and free, also under the sanitizers.
void* operator new(std::size_t n) {
    void* p = AllocateOrRefuse(n);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return AllocateOrRefuse(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return AllocateOrRefuse(n); }
void operator delete(void* p) noexcept { FreeAllocation(p); }
void operator delete[](void* p) noexcept { FreeAllocation(p); }
void operator delete(void* p, std::size_t) noexcept { FreeAllocation(p); }
void operator delete[](void* p, std::size_t) noexcept { FreeAllocation(p); }
