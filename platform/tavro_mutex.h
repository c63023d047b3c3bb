// Re-entrant mutual exclusion with a non-blocking try, and the processor
// count: all the locks of the library need from the operating system.
#ifndef TAVRO_PLATFORM_MUTEX_H
#define TAVRO_PLATFORM_MUTEX_H

#include <cstdint>
#include <mutex>

namespace TavroPlatform {

class CRecursiveMutex {
public:
    CRecursiveMutex() = default;
    CRecursiveMutex(const CRecursiveMutex&) = delete;
    CRecursiveMutex& operator=(const CRecursiveMutex&) = delete;

    void Enter() { m_Mutex.lock(); }
    bool TryEnter() { return m_Mutex.try_lock(); }
    void Leave() { m_Mutex.unlock(); }

private:
    std::recursive_mutex m_Mutex;
};

// Processors online, at least 1.
int32_t ProcessorCount();

} // namespace TavroPlatform

#endif
