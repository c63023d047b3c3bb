// What the registry costs over the work it organises: a send against calling
// the same handlers straight from a vector, and a count against walking a
// plain list of the same pairs. Read the ratio of each pair at equal sizes.
#include <benchmark/benchmark.h>

#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "connections/tavrocnx.h"
#include "parkedthread.h"
#include "support/silentsource.h"

namespace {

using TavroTest::CSilentSource;

// Each call adds the code to a running sum, so the handler has an effect but almost no cost of its
// own, and it returns null, so no error has to be released.
class CCountingDestination : public ITavroDataDestination {
public:
    ITavroError* ReceiveNotification(const ITavroDataSource*, int32_t nNotification, void*) override {
        m_nSum += nNotification;
        return nullptr;
    }
    int64_t m_nSum = 0;
};

// A fresh registry, current while the benchmark runs, with one source linked
// to nLinks destinations among other sources' links.
class CLinkedRegistry {
public:
    // The vector gets its full size here and must not grow afterwards: the registry is handed the
    // addresses of its elements.
    explicit CLinkedRegistry(int nLinks) : m_aDst(static_cast<size_t>(nLinks)) {
        ITavroConnections* pCreated = nullptr;
        ITavroConnections::CreateConnections(&pCreated);
        m_pRegistry = pCreated;
        // The connect calls below name no registry, so the new one has to be current before them;
        // the one it replaces is kept for the destructor to put back.
        m_pPrevious = TavroSetConnectionObject(m_pRegistry);
        for (CCountingDestination& dst : m_aDst) {
            TavroDataConnect(&m_Src, &dst);
            // Every destination is linked to both sources, so 64 links to m_Src sit among 128 in
            // all.
            TavroDataConnect(&m_Other, &dst);
        }
    }
    ~CLinkedRegistry() {
        // Both sources are forgotten while this registry is still current, and before the members
        // they and the links refer to are destroyed.
        TavroForgetDataSource(&m_Src);
        TavroForgetDataSource(&m_Other);
        TavroSetConnectionObject(m_pPrevious);
        m_pRegistry->Release();
    }

    CSilentSource m_Src;
    CSilentSource m_Other;
    std::vector<CCountingDestination> m_aDst;

private:
    ITavroConnections* m_pRegistry;
    ITavroConnections* m_pPrevious;
};

void BM_DirectCalls(benchmark::State& state) {
    CSilentSource src;
    std::vector<CCountingDestination> aDst(static_cast<size_t>(state.range(0)));
    std::vector<ITavroDataDestination*> vDst;
    for (CCountingDestination& dst : aDst)
        vDst.push_back(&dst);
    for (auto _ : state) {
        // The calls go through base class pointers, from the last destination to the first.
        for (auto it = vDst.rbegin(); it != vDst.rend(); ++it)
            benchmark::DoNotOptimize((*it)->ReceiveNotification(&src, kTavNotify_DataChanged, nullptr));
    }
}
BENCHMARK(BM_DirectCalls)->Arg(1)->Arg(8)->Arg(64);

void BM_SendNotification(benchmark::State& state) {
    // The links are made before the loop, so only the sends are timed.
    CLinkedRegistry linked(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(TavroSendDataNotification(&linked.m_Src, kTavNotify_DataChanged, nullptr));
}
BENCHMARK(BM_SendNotification)->Arg(1)->Arg(8)->Arg(64);

void BM_WalkPlainList(benchmark::State& state) {
    CSilentSource src;
    CSilentSource other;
    std::vector<CCountingDestination> aDst(static_cast<size_t>(state.range(0)));
    // Holds the same mix as CLinkedRegistry: for an argument of 8 the walk visits 16 pairs and n
    // ends at 8.
    std::list<std::pair<const ITavroDataSource*, ITavroDataDestination*>> pairs;
    for (CCountingDestination& dst : aDst) {
        pairs.emplace_back(&src, &dst);
        pairs.emplace_back(&other, &dst);
    }
    for (auto _ : state) {
        int32_t n = 0;
        for (const auto& pair : pairs)
            n += pair.first == &src ? 1 : 0;
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_WalkPlainList)->Arg(1)->Arg(8)->Arg(64);

void BM_GetDestinationCount(benchmark::State& state) {
    CLinkedRegistry linked(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The count comes back through n, which is kept from the optimiser along with the return
        // value.
        int32_t n = 0;
        benchmark::DoNotOptimize(TavroGetDataDestinationCount(&linked.m_Src, &n));
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_GetDestinationCount)->Arg(1)->Arg(8)->Arg(64);

} // namespace
