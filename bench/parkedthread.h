// A second thread that sleeps until the process ends, started before any
// benchmark runs. Once a process has a second thread, the C library stops
// taking its single-thread shortcuts in locks and atomic operations, so the
// library's calls cost what they cost in a host that has threads.
#ifndef TAVRO_BENCH_PARKEDTHREAD_H
#define TAVRO_BENCH_PARKEDTHREAD_H

#include <condition_variable>
#include <mutex>
#include <thread>

namespace TavroBench {

class CParkedThread {
public:
    CParkedThread()
        : m_Thread([this] {
              std::unique_lock<std::mutex> lock(m_Mutex);
              m_Wake.wait(lock, [this] { return m_fStop; });
          }) {}
    ~CParkedThread() {
        {
            const std::lock_guard<std::mutex> lock(m_Mutex);
            m_fStop = true;
        }
        m_Wake.notify_one();
        m_Thread.join();
    }
    CParkedThread(const CParkedThread&) = delete;
    CParkedThread& operator=(const CParkedThread&) = delete;

private:
    std::mutex m_Mutex;
    std::condition_variable m_Wake;
    bool m_fStop = false; // guarded by m_Mutex
    std::thread m_Thread; // last: it starts once the members above exist
};

// One a process, made before main.
inline CParkedThread g_ParkedThread;

} // namespace TavroBench

#endif
