// The allocator of the registry's containers. It allocates as the standard
// allocator does, unless a test has asked that a coming allocation of this
// thread fail (tavrocnxalloctesthooks.h): that is how the tests walk the
// registry's out-of-memory paths.
#ifndef TAVRO_CONNECTIONS_TAVROCNXALLOC_H
#define TAVRO_CONNECTIONS_TAVROCNXALLOC_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

namespace TavroCnx {

// True when the allocation about to be made is the one a test asked to fail.
bool AllocationFails() noexcept;

template <class T>
class CAllocator {
public:
    using value_type = T;
    using is_always_equal = std::true_type;

    CAllocator() noexcept = default;
    template <class U>
    CAllocator(const CAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (AllocationFails())
            throw std::bad_alloc();
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
};

template <class T, class U>
bool operator==(const CAllocator<T>&, const CAllocator<U>&) noexcept {
    return true;
}

template <class T>
using CVector = std::vector<T, CAllocator<T>>;

} // namespace TavroCnx

#endif
