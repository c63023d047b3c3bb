// Images while memory runs out: the image, its registration, a tile, a grid
// and a growing tile array are each made to fail, and every failure must
// read as 1005 with nothing half made.
#include "store/tavroimage.h"
#include "store/tavromgr.h"
#include "support/imageaccess.h"
#include "support/probes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

using TavroTest::CImagePtr;
using TavroTest::CImageStore;
using TavroTest::TakeRootCode;

namespace {

// Of this thread's allocations of at least t_nMinBytes, how many succeed
// before the rest fail; negative: none fails.
thread_local long t_nPassing = -1;
thread_local std::size_t t_nMinBytes = 0;
thread_local bool t_fRefused = false;

void* AllocateOrRefuse(std::size_t nBytes) noexcept {
    if (t_nPassing >= 0 && nBytes >= t_nMinBytes) {
        if (t_nPassing == 0) {
            t_fRefused = true;
            return nullptr;
        }
        --t_nPassing;
    }
    return std::malloc(nBytes == 0 ? 1 : nBytes);
}

[[gnu::noinline]] void FreeAllocation(void* p) noexcept { std::free(p); }

// From now on, the allocation of at least nMinBytes after nPassing such ones
// fails, and so does every later one, for the scope's lifetime.
class CRefuseAllocations {
public:
    CRefuseAllocations(long nPassing, std::size_t nMinBytes) {
        t_fRefused = false;
        t_nMinBytes = nMinBytes;
        t_nPassing = nPassing;
    }
    ~CRefuseAllocations() { t_nPassing = -1; }
    CRefuseAllocations(const CRefuseAllocations&) = delete;
    CRefuseAllocations& operator=(const CRefuseAllocations&) = delete;
    static bool Refused() { return t_fRefused; }
};

} // namespace

// new and delete stay paired with malloc and free, also under the sanitizers.
void* operator new(std::size_t n) {
    void* p = AllocateOrRefuse(n);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return AllocateOrRefuse(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return AllocateOrRefuse(n); }
void operator delete(void* p) noexcept { FreeAllocation(p); }
void operator delete[](void* p) noexcept { FreeAllocation(p); }
void operator delete(void* p, std::size_t) noexcept { FreeAllocation(p); }
void operator delete[](void* p, std::size_t) noexcept { FreeAllocation(p); }

namespace {

TEST(ImageAlloc, EveryAllocationOfCreateImageFailsCleanly) {
    CImageStore store;
    long nRefusals = 0;
    for (long nPassing = 0;; ++nPassing) {
        SCOPED_TRACE(nPassing);
        ITavroImage* pImage = reinterpret_cast<ITavroImage*>(&store);
        ITavroError* pError = nullptr;
        bool fRefused = false;
        {
            CRefuseAllocations refuse(nPassing, 1);
            pError = store.Manager().CreateImage(&pImage, 2);
            fRefused = CRefuseAllocations::Refused();
        }
        if (!fRefused) {
            ASSERT_EQ(pError, nullptr);
            pImage->Release();
            break;
        }
        EXPECT_EQ(TakeRootCode(pError), kTavResult_OutOfMemory);
        EXPECT_EQ(pImage, nullptr);
        ++nRefusals;
    }
    // The image itself and its registration at least.
    EXPECT_GE(nRefusals, 2);
    // No image was left registered, in discard-first mode or otherwise: a new
    // one is found by its ID and is the only one.
    CImagePtr pImage = store.NewImage();
    ITavroImage* pFound = nullptr;
    EXPECT_EQ(store.Manager().GetImageFromID(reinterpret_cast<intptr_t>(pImage.get()), &pFound), nullptr);
    EXPECT_EQ(pFound, pImage.get());
}

TEST(ImageAlloc, ATileArrayThatCannotGrowKeepsTheOldLayout) {
    TavroTest::CProbeLog log;
    TavroTest::CCurrentRegistry registry;
    TavroTest::CProbeDestination dst(log, "Dst");
    CImageStore store;
    CImagePtr pImage = store.NewImage(1000, 600, kTavColorType_8x1_0100);
    ITavroTile* pTile = nullptr;
    ASSERT_EQ(pImage->GetTile(&pTile, 3, 2), nullptr);
    pTile->ClearInvalid();
    ASSERT_EQ(TavroDataConnect(pImage.get(), &dst), nullptr);
    log.Take();

    ITavroError* pError = nullptr;
    {
        // The array of 40 x 24 entries is the only allocation this large.
        CRefuseAllocations refuse(0, 40 * 24 * sizeof(void*));
        pError = pImage->SetSize(10000, 6000);
    }
    EXPECT_EQ(TakeRootCode(pError), kTavResult_OutOfMemory);
    EXPECT_EQ(TavroTest::SizeOf(*pImage), TavroSize(1000, 600));
    EXPECT_EQ(pImage->TileCount(), 12);
    EXPECT_EQ(pImage->WidthInTiles(), 4);
    EXPECT_EQ(CTavroImageTestAccess::Entry(*pImage, 11), pTile);
    TavroRect r(0, 0, 0, 0);
    EXPECT_FALSE(pTile->GetInvalidRect(&r));
    EXPECT_TRUE(log.Take().empty());

    // A colour type that needs a larger array fails the same way.
    {
        CRefuseAllocations refuse(0, 8 * 5 * sizeof(void*));
        pError = pImage->SetColorSpace(kTavColorType_8x4_0202);
    }
    EXPECT_EQ(TakeRootCode(pError), kTavResult_OutOfMemory);
    int32_t nColorSpace = 0;
    EXPECT_EQ(pImage->GetColorSpace(&nColorSpace), nullptr);
    EXPECT_EQ(nColorSpace, kTavColorType_8x1_0100);
    EXPECT_EQ(pImage->TileCount(), 12);
    EXPECT_TRUE(log.Take().empty());
}

TEST(ImageAlloc, ATileOrAGridThatCannotBeMadeIsOutOfMemory) {
    CImageStore store;
    CImagePtr pImage = store.NewImage(1000, 600, kTavColorType_8x1_0100);
    ITavroTile* pTile = reinterpret_cast<ITavroTile*>(&store);
    ITavroTileGrid* pGrid = reinterpret_cast<ITavroTileGrid*>(&store);
    ITavroError* pTileError = nullptr;
    ITavroError* pGridError = nullptr;
    {
        CRefuseAllocations refuse(0, sizeof(void*));
        pTileError = pImage->GetTile(&pTile, 1, 1);
        pGridError = pImage->GetTileGrid(&pGrid, TavroRect(0, 0, 10, 10));
    }
    EXPECT_EQ(TakeRootCode(pTileError), kTavResult_OutOfMemory);
    EXPECT_EQ(TakeRootCode(pGridError), kTavResult_OutOfMemory);
    EXPECT_EQ(pTile, nullptr);
    EXPECT_EQ(pGrid, nullptr);
    EXPECT_EQ(CTavroImageTestAccess::Entry(*pImage, 5), nullptr);
    // Memory back: the tile is made.
    ASSERT_EQ(pImage->GetTile(&pTile, 1, 1), nullptr);
    EXPECT_EQ(CTavroImageTestAccess::Entry(*pImage, 5), pTile);
}

} // namespace
