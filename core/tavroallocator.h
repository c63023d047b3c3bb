// The allocator of the error containers. It allocates as the standard
// allocator does and carries the name of the container it serves, so that a
// debugger or a heap report can tell the blocks of the error records, the
// error texts and the pool lists apart.
//
// Every instance compares equal to every other, whatever its name or element
// type: splicing list nodes and swapping arrays between containers of
// different names (the pool's two lists, an array and its temporary) is then
// well defined.
#ifndef TAVRO_CORE_ALLOCATOR_H
#define TAVRO_CORE_ALLOCATOR_H

#include <cstddef>
#include <memory>
#include <type_traits>

template <class T>
class _MyAllocator {
public:
    using value_type = T;
    using is_always_equal = std::true_type;

    explicit _MyAllocator(const char* pszName) noexcept : m_pszName(pszName) {}
    _MyAllocator(const _MyAllocator&) noexcept = default;
    // A list's node allocator is made from the list's allocator and keeps its name.
    template <class U>
    _MyAllocator(const _MyAllocator<U>& other) noexcept : m_pszName(other.m_pszName) {}
    _MyAllocator& operator=(const _MyAllocator&) noexcept = default;

    T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
    void deallocate(T* p, std::size_t n) noexcept { std::allocator<T>().deallocate(p, n); }

    const char* m_pszName;
};

template <class T, class U>
bool operator==(const _MyAllocator<T>&, const _MyAllocator<U>&) noexcept {
    return true;
}

#endif
