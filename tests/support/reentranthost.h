// A host whose status callback calls back into the manager at every event
// it hears: it locks, reads, writes and unlocks other tiles, creates and
// releases an image and runs idle work, and checks the store's invariants
// after each of these. Each thread that works with the manager has its own
// worker with its own images; the callback acts for the worker of the
// thread that sent the event, on that worker's tiles only, so the pixels a
// worker expects depend on nothing another thread does.
#ifndef TAVRO_TESTS_SUPPORT_REENTRANTHOST_H
#define TAVRO_TESTS_SUPPORT_REENTRANTHOST_H

#include <tavro.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "store/tavroimage.h"
#include "store/tavromgr.h"

namespace TavroTest {

class CReentrantWorker {
public:
    // Paged tiles of 64 x 64 grey pixels in one row; four discard-first tiles.
    enum : int32_t { kPagedTiles = 8, kDiscardTiles = 4, kSide = 64 };

    // Without the discard-first image when bDiscardable is false: its tiles
    // may be deleted between their lookup and their lock by another thread.
    CReentrantWorker(CTavroManager& mgr, uint32_t nSeed, bool bDiscardable = true);
    ~CReentrantWorker();
    CReentrantWorker(const CReentrantWorker&) = delete;
    CReentrantWorker& operator=(const CReentrantWorker&) = delete;

    // One step of the host's own work (outside any callback), then a check
    // of every paged tile with the callback quiet.
    void Step();
    // What the callback does at one event of this thread.
    void OnEvent(int32_t nEvent);
    // Every paged tile holds what was last written to it (zeros for a tile
    // never written or released).
    void VerifyAll();

    const std::vector<std::string>& Failures() const { return m_aryFailures; }
    int64_t Callbacks() const { return m_nCallbacks; }

private:
    void Fail(const std::string& strWhat);
    void Check(ITavroError* pError, const char* pszWhat);
    void CheckInvariants(const char* pszWhere);
    int32_t OtherTile();
    // Locks tile x of the paged image, checks its bytes, and writes a new
    // value when bWrite; unlocks unless ppTile is given (the caller then
    // holds the lock).
    void UseTile(int32_t x, bool bWrite, ITavroTile** ppTile = nullptr);
    void WriteDiscardable();
    void ShortLivedImage();
    void Idle();

    CTavroManager& m_Mgr;
    CTavroImage* m_pPaged = nullptr;
    CTavroImage* m_pDiscard = nullptr;
    uint8_t m_aryModel[kPagedTiles] = {};
    uint8_t m_nNextValue = 1;
    int32_t m_nBusy = -1; // the tile the host's own step is locking or holds
    bool m_bInside = false;
    bool m_bQuiet = true;
    std::mt19937 m_Random;
    std::vector<std::string> m_aryFailures;
    int64_t m_nCallbacks = 0;
};

// The status user: forwards each event to the calling thread's worker.
class CReentrantHost final : public ITavroStatusUser {
public:
    ~CReentrantHost() override = default;
    ITavroError* Notify(ITavroStatus* pStatus, int32_t nEvent, void* pObject, void* pParam, int32_t nParam) override;
    // The worker of the calling thread (null: the callback does nothing).
    static void SetWorker(CReentrantWorker* pWorker);
};

} // namespace TavroTest

#endif
