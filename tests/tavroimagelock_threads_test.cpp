// Tiles of discardable images locked from several threads while another
// thread presses the store for memory. Such a tile is destroyed when it
// gives up its memory, so a tile that the image looked up to lock must not
// be robbed before the lock takes effect, whoever else locks and unlocks it
// meanwhile.
#include "store/tavroimage.h"
#include "store/tavrotileid.h"
#include "support/imageaccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using TavroTest::CImagePtr;
using TavroTest::CImageStore;

namespace {

// 4 KiB blocks of 8-bit pixels: tiles of 64 x 64.
constexpr int32_t kTileBytes = 4096;
constexpr auto kRunFor = std::chrono::milliseconds(500);

bool Failed(ITavroError* pError) {
    if (!pError)
        return false;
    pError->Release();
    return true;
}

// One thread's ways to the first tile of an image of 8-bit pixels; the
// thread writes only its own pixel, (nThread, 0).
class CImageTileUser {
public:
    enum { kWays = 6 };

    CImageTileUser(CTavroImage& image, int32_t nThread) : m_Image(image), m_ID(&image, 1), m_nThread(nThread) {}

    // True when every call of way nWay succeeded.
    bool Use(int32_t nWay) {
        TavroPixel pixel{};
        pixel.nColorSpace = kTavColorType_8x1_0100;
        pixel.aData[0] = static_cast<uint8_t>(nWay);
        uint8_t nByte = static_cast<uint8_t>(nWay);
        const TavroRect r(m_nThread, 0, m_nThread + 1, 1);
        switch (nWay) {
        case 0:
            return ByPosition();
        case 1:
            return ByID();
        case 2:
            return !Failed(m_Image.SetPixel(pixel, m_nThread, 0));
        case 3:
            return !Failed(m_Image.GetPixel(&pixel, m_nThread, 0));
        case 4:
            return !Failed(m_Image.SetData(&nByte, 1, r));
        default:
            return !Failed(m_Image.GetImageData(&nByte, 1, r));
        }
    }

private:
    bool ByPosition() {
        void* pData = nullptr;
        if (Failed(m_Image.LockTile(&pData, 0, 0, nullptr)))
            return false;
        static_cast<uint8_t*>(pData)[m_nThread] = 1;
        return !Failed(m_Image.UnlockTile(0, 0));
    }
    bool ByID() {
        void* pData = nullptr;
        if (Failed(m_Image.LockTile(&pData, m_ID, nullptr)))
            return false;
        static_cast<uint8_t*>(pData)[m_nThread] = 2;
        return !Failed(m_Image.UnlockTile(m_ID));
    }

    CTavroImage& m_Image;
    const CTavroTileID m_ID;
    const int32_t m_nThread;
};

class ImageLockThreads : public testing::TestWithParam<int32_t> {};

TEST_P(ImageLockThreads, TwoThreadsLockOneDiscardableTileWhileAThirdRobsTiles) {
    // No budget of its own: the store keeps about as many tiles in memory
    // as are locked at once, so an unlocked tile is robbed at the next lock
    // that needs memory.
    CImageStore store(kTileBytes, 0);
    CImagePtr pShared = store.NewImage(64, 64, kTavColorType_8x1_0100, GetParam());
    // Paged: its tiles are made once, so the presser's thread never reuses
    // the memory of a destroyed tile, and a tile used after its destruction
    // shows in every build, not only under a sanitizer.
    CImagePtr pOther = store.NewImage(8 * 64, 64, kTavColorType_8x1_0100, 0);

    std::atomic<bool> bStop{false};
    std::atomic<int32_t> nFailures{0};
    // Both reach the one tile of pShared through every operation of the
    // image that looks a tile up in order to lock it, in turn.
    const auto lockShared = [&](int32_t nThread) {
        CImageTileUser user(*pShared, nThread);
        for (int32_t n = 0; !bStop.load(); ++n)
            if (!user.Use(n % CImageTileUser::kWays))
                ++nFailures;
    };
    std::thread first(lockShared, 0);
    std::thread second(lockShared, 1);
    std::thread presser([&] {
        for (int32_t n = 0; !bStop.load(); n = (n + 1) % 8) {
            void* pData = nullptr;
            if (Failed(pOther->LockTile(&pData, n, 0, nullptr)) || Failed(pOther->UnlockTile(n, 0)))
                ++nFailures;
        }
    });
    std::this_thread::sleep_for(kRunFor);
    bStop.store(true);
    first.join();
    second.join();
    presser.join();
    EXPECT_EQ(nFailures.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(DiscardModes, ImageLockThreads, testing::Values(1, 2));

} // namespace
