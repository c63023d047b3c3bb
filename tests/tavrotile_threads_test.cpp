// A tile's invalid area from several threads: the host reads and changes it
// while another thread's lock zero-fills the tile, which makes it wholly
// invalid. Every access holds the manager's lock.
#include "store/tavroimage.h"
#include "store/tavrotile.h"
#include "support/imageaccess.h"
#include "support/statusrecorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

using TavroTest::CImagePtr;
using TavroTest::CImageStore;

namespace {

// 4 KiB blocks of 8-bit pixels: tiles of 64 x 64.
constexpr int32_t kTileBytes = 4096;

bool Failed(ITavroError* pError) {
    if (!pError)
        return false;
    pError->Release();
    return true;
}

bool SameRect(const TavroRect& a, const TavroRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(TileThreads, InvalidAreaChangedWhileAnotherThreadsLockZeroFillsTheTile) {
    CImageStore store(kTileBytes, 0);
    CImagePtr pImage = store.NewImage(64, 64, kTavColorType_8x1_0100, 1);
    ITavroTile* pTile = nullptr;
    ASSERT_EQ(pImage->GetTile(&pTile, 0, 0), nullptr);
    TavroRect rTile(0, 0, 0, 0);
    pTile->GetRect(&rTile);
    const TavroRect rSmall(3, 4, 10, 12);

    // A discardable tile without a slot is zero-filled at each lock after a
    // discard. Nothing else takes its memory, so the tile is never destroyed
    // and the pointer stays good.
    std::atomic<bool> bStop{false};
    std::atomic<int32_t> nFailures{0};
    std::atomic<int32_t> nFills{0};
    std::thread filler([&] {
        while (!bStop.load()) {
            void* pData = nullptr;
            if (Failed(pImage->LockTile(&pData, 0, 0, nullptr)) || Failed(pImage->UnlockTile(0, 0)) ||
                Failed(pTile->Discard()))
                ++nFailures;
            ++nFills;
        }
    });
    // Each round leaves either the small rectangle or, when a zero fill came
    // after the clear, the whole tile. The rounds go on until the other
    // thread has filled the tile often enough (or for a second at most).
    int32_t nOdd = 0;
    const auto start = std::chrono::steady_clock::now();
    while (nFills.load() < 5000 && std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) {
        pTile->ClearInvalid();
        pTile->AddInvalidRect(rSmall);
        TavroRect r(0, 0, 0, 0);
        const bool bInvalid = pTile->GetInvalidRect(&r);
        nOdd += !bInvalid || !(SameRect(r, rSmall) || SameRect(r, rTile));
    }
    bStop.store(true);
    filler.join();
    EXPECT_EQ(nFailures.load(), 0);
    EXPECT_EQ(nOdd, 0);
}

// While one thread holds the manager's lock (inside a status callback), an
// access of another thread to the invalid area must wait for it.
struct CInvalidAccess {
    const char* pszName;
    std::function<void(ITavroTile*)> access;
};

class TileInvalidAreaLock : public testing::TestWithParam<CInvalidAccess> {};

TEST_P(TileInvalidAreaLock, WaitsForTheManagersLock) {
    CImageStore store(kTileBytes, 0);
    CImagePtr pImage = store.NewImage(64, 64, kTavColorType_8x1_0100);
    ITavroTile* pTile = nullptr;
    ASSERT_EQ(pImage->GetTile(&pTile, 0, 0), nullptr);

    std::mutex mutex;
    std::condition_variable changed;
    bool bDone = false;
    bool bDoneWhileHeld = false;
    std::thread other;
    TavroTest::CStatusRecorder user;
    user.onEvent = [&](const TavroTest::CStatusEvent& e) {
        if (e.nEvent != kTavStatus_StatusUserSet)
            return;
        other = std::thread([&] {
            GetParam().access(pTile);
            std::lock_guard<std::mutex> guard(mutex);
            bDone = true;
            changed.notify_all();
        });
        // An access that does not wait is done within this time; one that
        // waits cannot be done before the callback returns.
        std::unique_lock<std::mutex> guard(mutex);
        bDoneWhileHeld = changed.wait_for(guard, std::chrono::milliseconds(200), [&] { return bDone; });
    };
    EXPECT_EQ(store.Manager().SetStatusUser(&user), nullptr);
    other.join();
    EXPECT_TRUE(bDone);
    EXPECT_FALSE(bDoneWhileHeld);
    EXPECT_EQ(store.Manager().SetStatusUser(nullptr), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Accesses, TileInvalidAreaLock,
    testing::Values(CInvalidAccess{"GetInvalidRect",
                                   [](ITavroTile* p) {
                                       TavroRect r(0, 0, 0, 0);
                                       p->GetInvalidRect(&r);
                                   }},
                    CInvalidAccess{"AddInvalidRect", [](ITavroTile* p) { p->AddInvalidRect(TavroRect(1, 1, 5, 5)); }},
                    CInvalidAccess{"ClearInvalid", [](ITavroTile* p) { p->ClearInvalid(); }}),
    [](const testing::TestParamInfo<CInvalidAccess>& info) { return std::string(info.param.pszName); });

} // namespace
