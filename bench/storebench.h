// What the tile-store benchmarks share: a fresh folder for page files, a
// manager made the way a host makes one, a stopwatch, the baselines measured
// earlier in the same run, and the process's peak resident memory. Including
// it starts the parked second thread of every benchmark process.
#ifndef TAVRO_BENCH_STOREBENCH_H
#define TAVRO_BENCH_STOREBENCH_H

#include <tavro.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "parkedthread.h"

namespace TavroBench {

class CBenchDir {
public:
    CBenchDir() {
        const char* pszBase = std::getenv("TMPDIR");
        std::string strTemplate = std::string(pszBase && *pszBase ? pszBase : "/tmp") + "/tavro-bench-XXXXXX";
        std::vector<char> aryName(strTemplate.begin(), strTemplate.end());
        aryName.push_back(0);
        if (mkdtemp(aryName.data()))
            m_strPath = aryName.data();
    }
    ~CBenchDir() {
        std::error_code ec;
        if (!m_strPath.empty())
            std::filesystem::remove_all(m_strPath, ec);
    }
    CBenchDir(const CBenchDir&) = delete;
    CBenchDir& operator=(const CBenchDir&) = delete;

    bool IsValid() const { return !m_strPath.empty(); }
    std::string File(const char* pszName) const { return m_strPath + "/" + pszName; }

private:
    std::string m_strPath;
};

// Gives the error back; true when there was one.
inline bool Failed(ITavroError* pError) {
    if (!pError)
        return false;
    pError->Release();
    return true;
}

inline ITavroManager* CreateManager(const CBenchDir& dir, uint32_t nMemMegaBytes, int32_t nTileBytes,
                                    int32_t nIdleDelay = 1000) {
    ITavroManager* pMgr = nullptr;
    const TavroFile path(dir.File("tiles.tmp").c_str());
    if (Failed(ITavroManager::_CreateTavroManager(ITavroManager::GetTavroVersion(), &pMgr, path, nMemMegaBytes,
                                                 nTileBytes, nIdleDelay)) &&
        pMgr) {
        pMgr->Release();
        pMgr = nullptr;
    }
    return pMgr;
}

// An image of nCols x nRows tiles (or of nCols x nRows pixels when
// bPixels); null when the layout comes out otherwise.
inline ITavroImage* CreateImage(ITavroManager* pMgr, int32_t nColorSpace, int32_t nCols, int32_t nRows,
                                bool bPixels = false) {
    ITavroImage* pImg = nullptr;
    if (Failed(pMgr->CreateImage(&pImg, 0)) || !pImg)
        return nullptr;
    int32_t nSide = 0;
    if (Failed(pImg->SetColorSpace(nColorSpace)) || Failed(pImg->GetTileSize(&nSide)) || nSide < 1 ||
        Failed(bPixels ? pImg->SetSize(nCols, nRows) : pImg->SetSize(nCols * nSide, nRows * nSide))) {
        pImg->Release();
        return nullptr;
    }
    return pImg;
}

// A folder, a manager in it and one image of it, released in that order's
// reverse; either pointer stays null when its making failed.
struct CBenchImage {
    CBenchImage(uint32_t nMemMegaBytes, int32_t nTileBytes) {
        pMgr = dir.IsValid() ? CreateManager(dir, nMemMegaBytes, nTileBytes) : nullptr;
    }
    ~CBenchImage() {
        if (pImg)
            pImg->Release();
        if (pMgr)
            pMgr->Release();
    }
    CBenchImage(const CBenchImage&) = delete;
    CBenchImage& operator=(const CBenchImage&) = delete;

    CBenchDir dir;
    ITavroManager* pMgr = nullptr;
    ITavroImage* pImg = nullptr;
};

class CStopwatch {
public:
    CStopwatch() : m_tStart(std::chrono::steady_clock::now()) {}
    double Seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_tStart).count();
    }

private:
    std::chrono::steady_clock::time_point m_tStart;
};

// Seconds per item of the baselines run so far in this process, by name.
// Benchmarks run in the order they are registered, so each baseline is
// registered just before what is compared with it.
inline std::map<std::string, double>& Baselines() {
    static std::map<std::string, double> mapBaselines;
    return mapBaselines;
}

// Sets counter strCounter to lfSeconds over the baseline's time (or the
// baseline's over ours when bSpeed: a throughput ratio, larger is better).
inline void ReportRatio(benchmark::State& state, const std::string& strBaseline, const char* pszCounter,
                        double lfSeconds, bool bSpeed = false) {
    const auto it = Baselines().find(strBaseline);
    if (it == Baselines().end() || it->second <= 0 || lfSeconds <= 0) {
        state.SetLabel("run the baseline " + strBaseline + " too for the ratio");
        return;
    }
    state.counters[pszCounter] = bSpeed ? it->second / lfSeconds : lfSeconds / it->second;
}

// The manager's lock is a std::recursive_mutex: one bare lock and unlock of
// one is what any call that takes the lock costs at least.
constexpr const char* kMutexPairBaseline = "recursive_mutex pair";

inline void MeasureRecursiveMutexPair(benchmark::State& state) {
    std::recursive_mutex mutex;
    const CStopwatch watch;
    for (auto _ : state) {
        mutex.lock();
        benchmark::ClobberMemory();
        mutex.unlock();
    }
    Baselines()[kMutexPairBaseline] = watch.Seconds() / static_cast<double>(state.iterations());
}

// The peak resident memory from now on (Linux: clear_refs 5 resets it to the
// current resident size).
inline void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

inline int64_t PeakResidentBytes() {
    std::ifstream in("/proc/self/status");
    std::string strKey;
    while (in >> strKey) {
        if (strKey == "VmHWM:") {
            int64_t nKiB = 0;
            in >> nKiB;
            return nKiB * 1024;
        }
        std::getline(in, strKey);
    }
    return 0;
}

} // namespace TavroBench

#endif
