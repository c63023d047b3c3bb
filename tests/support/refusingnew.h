// Makes this thread's allocations fail on demand. Only the executables that
// link alloc/refusingnew.cpp have it: that file replaces the global operator
// new, which no other test may see.
#ifndef TAVRO_TESTS_SUPPORT_REFUSINGNEW_H
#define TAVRO_TESTS_SUPPORT_REFUSINGNEW_H

#include <cstddef>

namespace TavroTest {

// From now on, the allocation of at least nMinBytes after nPassing such ones
// fails, and so does every later one, for the scope's lifetime.
class CRefuseAllocations {
public:
    CRefuseAllocations(long nPassing, std::size_t nMinBytes);
    ~CRefuseAllocations();
    CRefuseAllocations(const CRefuseAllocations&) = delete;
    CRefuseAllocations& operator=(const CRefuseAllocations&) = delete;
    static bool Refused();
};

} // namespace TavroTest

#endif
