// Images: tile side and layout, geometry setters with their notifications,
// tile lookup and locks, destruction, and pixels that travel through tile
// locks and page files.
#include "store/tavroimage.h"
#include "store/tavromgr.h"
#include "store/tavrotile.h"
#include "support/imageaccess.h"
#include "support/probes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using TavroTest::CImagePtr;
using TavroTest::CImageStore;
using TavroTest::TakeCodes;
using TavroTest::TakeRootCode;

namespace {

using Access = CTavroImageTestAccess;

// The root code that every refused call in these tests must carry.
constexpr int32_t kRefused = kTavResult_InvalidArgument;

// Notes every tile destruction (event 263) in a probe log, so that its order
// against notifications can be read.
class CTileDestroyLog final : public ITavroStatusUser {
public:
    // The log is held by reference, so it has to outlive this object.
    explicit CTileDestroyLog(TavroTest::CProbeLog& log) : m_Log(log) {}
    ~CTileDestroyLog() override = default;
    // pObject is cast only for the tile event, since other events may pass something else there.
    // The null result reports success, so the log does not disturb the operation that it watches.
    ITavroError* Notify(ITavroStatus*, int32_t nEvent, void* pObject, void*, int32_t) override {
        if (nEvent == kTavStatus_TileDestroyed) {
            m_Log.Note("TileDestroyed");
            aryDestroyed.push_back(static_cast<ITavroTile*>(pObject));
        }
        return nullptr;
    }
    // Tiles in the order of their destruction. The tests compare these pointers with ones they
    // kept and do not follow them, because the objects are gone by then.
    std::vector<ITavroTile*> aryDestroyed;

private:
    TavroTest::CProbeLog& m_Log;
};

// Installs a status user for one scope.
class CStatusUserScope {
public:
    // The manager must outlive the scope, because the destructor calls it again. The status user
    // must be declared before the scope, so that it is taken out of the manager before it dies.
    CStatusUserScope(CTavroManager& mgr, ITavroStatusUser& user) : m_Mgr(mgr) {
        EXPECT_EQ(m_Mgr.SetStatusUser(&user), nullptr);
    }
    ~CStatusUserScope() { EXPECT_EQ(m_Mgr.SetStatusUser(nullptr), nullptr); }
    CStatusUserScope(const CStatusUserScope&) = delete;
    CStatusUserScope& operator=(const CStatusUserScope&) = delete;

private:
    CTavroManager& m_Mgr;
};

// GetTile makes the tile if its entry is empty, so some tests call this for that effect alone and
// ignore the result. A failed lookup is recorded and null comes back, which callers do not check
// before they use the tile.
ITavroTile* TileAt(CTavroImage& image, int32_t x, int32_t y) {
    ITavroTile* pTile = nullptr;
    EXPECT_EQ(image.GetTile(&pTile, x, y), nullptr);
    return pTile;
}

// Gives the tile's pixel rectangle in image coordinates, already cut at the right and bottom edges
// of the image.
TavroRect RectOf(const ITavroTile* pTile) {
    TavroRect r(0, 0, 0, 0);
    pTile->GetRect(&r);
    return r;
}

// ---------------------------------------------------------------------------
// Tile side and layout

struct TileSideCase {
    // Block size given to the store. It has to hold all rows of a tile and, for type 0x08060206,
    // the 40-byte area as well.
    int32_t nTileBytes;
    int32_t nColorSpace;
    int32_t nSide;
    // Bytes of one tile row, rounded up to a multiple of 4: 147 pixels of 3 bytes take 441 bytes
    // and give 444.
    int32_t nRowBytes;
};

// The side is limited by padded rows, not by pixel bits alone. For 3-byte pixels in 65536 bytes,
// 147 rows of 444 bytes take 65268 and fit, while 148 rows of 444 take 65712 and do not. For 1-bit
// pixels, 724 rows of 92 bytes would take 66608, and 712 rows take 65504.
TEST(ImageLayout, TileSideIsTheLargestPaddedSquareThatFitsTheBlock) {
    const TileSideCase cases[] = {
        {65536, kTavColorType_8x1_0100, 256, 256},
        {65536, kTavColorType_1x1_0001, 712, 92}, // the square root, 724, is reduced by the loop
        {65536, kTavColorType_2x1_0100, 512, 128},
        {65536, kTavColorType_4x1_0100, 360, 180},
        {65536, kTavColorType_16x1_0401, 180, 360},
        {65536, kTavColorType_8x3_0201, 147, 444},
        {65536, kTavColorType_8x3_0206, 147, 444}, // the 40-byte area does not change it here
        {65536, kTavColorType_8x4_0202, 128, 512},
        {65536, kTavColorType_16x3_0203, 104, 624},
        {65536, kTavColorType_ByteCountFlag | 3, 147, 444},
        {4096, kTavColorType_1x1_0100, 170, 24}, // square root 181
        {4096, kTavColorType_8x1_0001, 64, 64},
        {4096, kTavColorType_8x3_0201, 36, 108},
        {4096, kTavColorType_8x3_0206, 36, 108}, // sized from 4056 bytes
    };
    // Each case needs a store of its own, because the block size is fixed when the store is made.
    for (const TileSideCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nTileBytes << " bytes, type 0x" << std::hex << c.nColorSpace);
        CImageStore store(c.nTileBytes);
        CImagePtr pImage = store.NewImage();
        ASSERT_EQ(pImage->SetColorSpace(c.nColorSpace), nullptr);
        int32_t nSide = 0;
        int32_t nRowBytes = 0;
        EXPECT_EQ(pImage->GetTileSize(&nSide), nullptr);
        EXPECT_EQ(pImage->GetRowBytes(&nRowBytes), nullptr);
        EXPECT_EQ(nSide, c.nSide);
        EXPECT_EQ(nRowBytes, c.nRowBytes);
        // Rows never reach into the 0x08060206 tile information area.
        const int32_t nUsable = c.nTileBytes - (c.nColorSpace == kTavColorType_8x3_0206 ? 40 : 0);
        // The product is formed in 64 bits, so a wrong and very large side shows as a failure
        // instead of wrapping to a small number.
        EXPECT_LE(int64_t{nRowBytes} * nSide, nUsable);
    }
}

// The side is derived by a direct call, without a store, so no block of these sizes has to be
// allocated. For example, 0x10000000 x 8 is 0x80000000, one more than INT32_MAX.
TEST(ImageLayout, TileSideOfLargeBlocksIsWorkedOutInWideArithmetic) {
    // B x 8 passes 32 bits for these blocks.
    for (int32_t nTileBytes : {0x10000000, 0x6FFFFFFF}) {
        for (int32_t nColorSpace : {kTavColorType_1x1_0001, kTavColorType_8x3_0206, kTavColorType_16x3_0201}) {
            SCOPED_TRACE(testing::Message() << nTileBytes << " bytes, type 0x" << std::hex << nColorSpace);
            const int64_t nBits = ITavroDataSource::GetBitsPerPixel(nColorSpace);
            const int64_t nUsable = int64_t{nTileBytes} - (nColorSpace == kTavColorType_8x3_0206 ? 40 : 0);
            // The rule itself, stated apart from the derivation: a row is rounded up to whole
            // 32-bit words, and the rows of a square tile must fit the usable bytes.
            const auto fits = [&](int64_t nSide) { return (nSide * nBits + 31) / 32 * 4 * nSide <= nUsable; };
            const int32_t nSide = Access::DeriveTileSide(nColorSpace, nTileBytes);
            EXPECT_GT(nSide, 1000);
            EXPECT_TRUE(fits(nSide));
            // The side fits and the next larger one does not, which makes it the largest without
            // naming an expected number.
            EXPECT_FALSE(fits(int64_t{nSide} + 1));
        }
    }
}

// With a side of 256, 1000 pixels need 4 columns and 600 need 3 rows. The last column is 1000 -
// 768 = 232 pixels wide and the last row 600 - 512 = 88 high.
TEST(ImageLayout, ThousandBySixHundredHasTwelveTilesCutAtTheEdges) {
    CImageStore store;
    CImagePtr pImage = store.NewImage(1000, 600, kTavColorType_8x1_0100);
    EXPECT_EQ(pImage->TileCount(), 12);
    EXPECT_EQ(pImage->WidthInTiles(), 4);
    EXPECT_EQ(RectOf(TileAt(*pImage, 3, 0)), TavroRect(768, 0, 1000, 256));
    EXPECT_EQ(RectOf(TileAt(*pImage, 1, 2)), TavroRect(256, 512, 512, 600));
    EXPECT_EQ(RectOf(TileAt(*pImage, 3, 2)), TavroRect(768, 512, 1000, 600));
    // Index and number agree with the position.
    EXPECT_EQ(TileAt(*pImage, 3, 0)->GetID().GetTileNumber(), 4);
    // Indices run row by row from 0 and tile numbers from 1: column 1 of row 2 has index 2 x 4 + 1
    // = 9 and number 10.
    EXPECT_EQ(TileAt(*pImage, 1, 2)->GetID().GetTileNumber(), 10);
    TavroRect r(0, 0, 0, 0);
    pImage->GetTileRectByIndex(3, &r);
    EXPECT_EQ(r, TavroRect(768, 0, 1000, 256));
}

// Tiles are kept by index, not by position. Index 2 stands at column 2 of row 0 in the 4 x 3
// layout and at column 0 of row 1 in the 2 x 2 layout, so its old pixels no longer belong where it
// stands. That is why the kept tiles must become invalid.
TEST(ImageLayout, ShrinkingDestroysTilesPastTheCountAndInvalidatesTheRest) {
    TavroTest::CProbeLog log;
    CTileDestroyLog destroyed(log);
    CImageStore store;
    CStatusUserScope scope(store.Manager(), destroyed);
    CImagePtr pImage = store.NewImage(1000, 600, kTavColorType_8x1_0100);

    ITavroTile* aryKept[4];
    for (int32_t i = 0; i < 4; ++i) {
        ASSERT_EQ(pImage->GetTileByIndex(&aryKept[i], i), nullptr);
        // Cleared here so that an invalid rectangle found later can only come from SetSize.
        aryKept[i]->ClearInvalid();
    }
    ITavroTile* pLost5 = nullptr;
    ITavroTile* pLost11 = nullptr;
    ASSERT_EQ(pImage->GetTileByIndex(&pLost5, 5), nullptr);
    ASSERT_EQ(pImage->GetTileByIndex(&pLost11, 11), nullptr);

    // 2 x 2 tiles remain.
    ASSERT_EQ(pImage->SetSize(500, 300), nullptr);
    EXPECT_EQ(pImage->TileCount(), 4);
    // Only indices 5 and 11 held tiles past the new count of 4, so the empty entries around them
    // cause no event. The order of the two is checked as well.
    EXPECT_EQ(destroyed.aryDestroyed, (std::vector<ITavroTile*>{pLost5, pLost11}));
    TavroRect r(0, 0, 0, 0);
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Access::Entry(*pImage, i), aryKept[i]);
        EXPECT_TRUE(aryKept[i]->GetInvalidRect(&r));
        // The invalid part must be the whole rectangle of the new layout, not the one the tile had
        // before.
        EXPECT_EQ(r, RectOf(aryKept[i]));
        // Cleared again, so that the growth below has to set it anew.
        aryKept[i]->ClearInvalid();
    }
    // Index 3 is now column 1 of row 1, cut by the new size to 244 x 44 pixels.
    EXPECT_EQ(RectOf(aryKept[3]), TavroRect(256, 256, 500, 300));

    // Growing keeps every tile and makes each wholly invalid again.
    ASSERT_EQ(pImage->SetSize(1000, 600), nullptr);
    EXPECT_EQ(pImage->TileCount(), 12);
    // Still the two from the shrinking: growing destroys nothing.
    EXPECT_EQ(destroyed.aryDestroyed.size(), 2u);
    for (int32_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        // The entries added by growth stay empty until somebody asks for their tiles.
        EXPECT_EQ(Access::Entry(*pImage, i), i < 4 ? aryKept[i] : nullptr);
        if (i < 4) {
            EXPECT_TRUE(aryKept[i]->GetInvalidRect(&r));
        }
    }
    // The image goes while the status user is still installed, so the destruction of the four kept
    // tiles also passes through the log.
    pImage.reset();
}

// A new colour type changes the side from 256 to 128 for the same block, so the image has to be
// cut anew. The tile object at index 0 survives and takes on the smaller rectangle.
TEST(ImageLayout, ANewColourTypeRelaysTheTilesOut) {
    CImageStore store;
    CImagePtr pImage = store.NewImage(1000, 600, kTavColorType_8x1_0100);
    ITavroTile* pFirst = TileAt(*pImage, 0, 0);
    ASSERT_EQ(pImage->SetColorSpace(kTavColorType_8x4_0202), nullptr);
    // 8 x 5 tiles of 128 pixels.
    EXPECT_EQ(pImage->TileCount(), 40);
    EXPECT_EQ(pImage->WidthInTiles(), 8);
    EXPECT_EQ(Access::Entry(*pImage, 0), pFirst);
    EXPECT_EQ(RectOf(pFirst), TavroRect(0, 0, 128, 128));
}

TEST(ImageLayout, AnImageWithoutWidthHasNoTiles) {
    CImageStore store;
    CImagePtr pImage = store.NewImage(0, 600, kTavColorType_8x1_0100);
    EXPECT_EQ(pImage->TileCount(), 0);
    ITavroTileGrid* pGrid = nullptr;
    // An empty area is no error: the call succeeds and gives a null grid, so a caller has to look
    // at the pointer and not just at the result.
    EXPECT_EQ(pImage->GetTileGrid(&pGrid, TavroRect(0, 0, 0, 600)), nullptr);
    EXPECT_EQ(pGrid, nullptr);
}

// ---------------------------------------------------------------------------
// Refused geometry

TEST(ImageGeometry, ColourTypesWithoutAPositiveTileSideAreRefused) {
    CImageStore store;
    CImagePtr pImage = store.NewImage(1000, 600, kTavColorType_8x1_0100);
    const int32_t aryCodes[] = {
        kTavColorType_None,
        kTavColorType_ByteCountFlag,              // no bytes per pixel
        0x08000001,                               // no components
        static_cast<int32_t>(0xF8020001u),        // negative bits per component
    };
    // The type is changed on an image that already has a layout, so each refusal must leave the
    // old type, side and tile count in place.
    for (int32_t nCode : aryCodes) {
        SCOPED_TRACE(testing::Message() << "0x" << std::hex << nCode);
        // Comparing the whole list of codes also shows that the refusal adds a single entry, not a
        // chain.
        EXPECT_EQ(TakeCodes(pImage->SetColorSpace(nCode)), (std::vector<int32_t>{kRefused}));
        int32_t nColorSpace = 0;
        int32_t nSide = 0;
        EXPECT_EQ(pImage->GetColorSpace(&nColorSpace), nullptr);
        EXPECT_EQ(pImage->GetTileSize(&nSide), nullptr);
        EXPECT_EQ(nColorSpace, kTavColorType_8x1_0100);
        EXPECT_EQ(nSide, 256);
        EXPECT_EQ(pImage->TileCount(), 12);
    }
    // Blocks too small for one pixel, or for the information area and one
    // pixel.
    CImageStore small(4096);
    CImagePtr pSmall = small.NewImage();
    // One byte more than the block is refused, while a pixel of exactly 4096 bytes is accepted
    // below and fills the block as a tile of side 1.
    EXPECT_EQ(TakeCodes(pSmall->SetColorSpace(kTavColorType_ByteCountFlag | 4097)), (std::vector<int32_t>{kRefused}));
    EXPECT_EQ(pSmall->SetColorSpace(kTavColorType_ByteCountFlag | 4096), nullptr);
    CImageStore tiny(40);
    CImagePtr pTiny = tiny.NewImage();
    // The 40-byte area uses up the whole block, leaving nothing for a pixel. The 8-bit type has no
    // such area, and its rows fit the same 40 bytes.
    EXPECT_EQ(TakeCodes(pTiny->SetColorSpace(kTavColorType_8x3_0206)), (std::vector<int32_t>{kRefused}));
    EXPECT_EQ(pTiny->SetColorSpace(kTavColorType_8x1_0100), nullptr);
}

// Pixels the library cannot move between tiles and host buffers (sizes
// other than 1, 2 or 4 bits or whole bytes) would let SetData and GetData
// succeed without a byte copied: such colour types are refused.
TEST(ImageGeometry, ColourTypesWhosePixelsCannotBeCopiedAreRefused) {
    const int32_t aryCodes[] = {
        0x12345678, // 468 bits
        0x03020001, // 3 bits
        0x0C020001, // 12 bits
        0x05060001, // 15 bits
    };
    CImageStore store;
    CImagePtr pImage = store.NewImage(100, 50, kTavColorType_8x1_0100);
    // A value other than zero, so that bytes really copied can be told from the zeros the read
    // buffer starts with.
    const std::vector<uint8_t> written(100 * 50, 0x3C);
    ASSERT_EQ(pImage->SetData(written.data(), 100, TavroRect(0, 0, 100, 50)), nullptr);
    for (int32_t nCode : aryCodes) {
        SCOPED_TRACE(testing::Message() << "0x" << std::hex << nCode);
        EXPECT_EQ(TakeCodes(pImage->SetColorSpace(nCode)), (std::vector<int32_t>{kRefused}));
        int32_t nColorSpace = 0;
        EXPECT_EQ(pImage->GetColorSpace(&nColorSpace), nullptr);
        EXPECT_EQ(nColorSpace, kTavColorType_8x1_0100);
        std::vector<uint8_t> read(100 * 50, 0);
        EXPECT_EQ(pImage->GetData(read.data(), 100, TavroRect(0, 0, 100, 50)), nullptr);
        // The pixels written before are still there: a refused type neither drops the tiles nor
        // lays them out again.
        EXPECT_EQ(read, written);
    }
}

TEST(ImageGeometry, NegativeSizesAndTooManyTilesAreRefused) {
    CImageStore store;
    CImagePtr pImage = store.NewImage(1000, 600, kTavColorType_8x1_0100);
    struct SizeCase {
        int32_t nWidth;
        int32_t nHeight;
    };
    // The last passes INT32_MAX tiles by one row of them.
    const SizeCase cases[] = {{-1, 600}, {1000, -1}, {INT32_MAX, INT32_MAX}, {256 * 65536, 256 * 32768}};
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nWidth << " x " << c.nHeight);
        EXPECT_EQ(TakeRootCode(pImage->SetSize(c.nWidth, c.nHeight)), kRefused);
        EXPECT_EQ(TavroTest::SizeOf(*pImage), TavroSize(1000, 600));
        EXPECT_EQ(pImage->TileCount(), 12);
    }

    // A size is stored without tiles before a colour type; the colour type
    // that would make too many tiles is then refused and the image stays bare.
    CImagePtr pBare = store.NewImage();
    // Without a colour type there is no tile side and so no count to check, which is why even this
    // size is taken.
    ASSERT_EQ(pBare->SetSize(INT32_MAX, INT32_MAX), nullptr);
    // Now the size matters: with a side of 256 it would need 8388608 x 8388608 tiles.
    EXPECT_EQ(TakeRootCode(pBare->SetColorSpace(kTavColorType_8x1_0100)), kRefused);
    // The start values of -1 differ from both expected results, so a getter that wrote nothing
    // would be noticed.
    int32_t nColorSpace = -1;
    int32_t nSide = -1;
    EXPECT_EQ(pBare->GetColorSpace(&nColorSpace), nullptr);
    EXPECT_EQ(pBare->GetTileSize(&nSide), nullptr);
    EXPECT_EQ(nColorSpace, kTavColorType_None);
    EXPECT_EQ(nSide, 0);
    EXPECT_EQ(pBare->TileCount(), 0);
}

// ---------------------------------------------------------------------------
// Notifications

class ImageNotify : public TavroTest::CRegistryTest {
protected:
    // Gives each test a bare image, without size or colour type, linked to one destination. The
    // destination keeps a copy of each record and answers with m_nAnswer.
    void SetUp() override {
        m_pImage = m_Store.NewImage();
        // The cast matters: the destination is handed the ITavroDataSource pointer, and the log
        // must know the image by that address, which can differ from that of the whole object.
        m_Log.Name(static_cast<ITavroDataSource*>(m_pImage.get()), "Img");
        m_Dst.onReceive = [this](const ITavroDataSource*, int32_t nNotification, void* pData) -> ITavroError* {
            // Copied at once as bytes, so that nothing depends on how long the sender keeps its
            // record.
            m_aryRecords.push_back(Record(nNotification, pData));
            // Zero means success. Any other value is raised as a new error for each notification,
            // because the receiver of an error takes it over.
            return m_nAnswer ? TavroTest::RaiseCode(m_nAnswer) : nullptr;
        };
        Link(m_pImage.get(), &m_Dst);
    }
    // The image must go before the members do. Its destructor notifies m_Dst, and m_Dst and
    // m_aryRecords are declared after m_pImage, so they would already be destroyed if the image
    // were left to the member destructors.
    void TearDown() override { m_pImage.reset(); }

    // The record of a notification as bytes, so that each can be compared
    // whole (all of its bytes start at zero).
    static std::string Record(int32_t nNotification, const void* pData) {
        // Indexed by the notification number, so the order must follow the numbers 0 to 5.
        static const std::size_t arySizes[] = {sizeof(TavroRect),
                                               sizeof(TavroSizeNotifyData),
                                               sizeof(TavroColorSpaceNotifyData),
                                               sizeof(TavroResolutionNotifyData),
                                               sizeof(TavroTransformNotifyData),
                                               sizeof(TavroPaletteNotifyData)};
        // Notification 6, sent at destruction, comes without data and has no size in the table, so
        // it must not reach the lookup below.
        if (!pData || nNotification < 0 || nNotification > 5)
            return "null";
        // The length is given explicitly because the records contain zero bytes, at which a plain
        // C string would end.
        return std::string(static_cast<const char*>(pData), arySizes[nNotification]);
    }
    template <typename T>
    static std::string Bytes(const T& record) {
        return std::string(reinterpret_cast<const char*>(&record), sizeof(T));
    }

    // Declared before the image, so that the manager is destroyed after it.
    CImageStore m_Store;
    CImagePtr m_pImage;
    TavroTest::CProbeDestination m_Dst{m_Log, "Dst"};
    std::vector<std::string> m_aryRecords;
    // Result code that the destination answers with; 0 lets the setter succeed.
    int32_t m_nAnswer = 0;
};

// One setter call and the notification it must send.
struct SetterCase {
    const char* pszName;
    // Takes the image as an argument, so that the same case can run on a fresh image or on one
    // that other cases have already changed.
    std::function<ITavroError*(CTavroImage&)> set;
    int32_t nNotification;
    // The expected record as raw bytes. It covers the old value, the new value and any padding
    // between them.
    std::string strRecord;
    // True when the image holds the new value.
    std::function<bool(CTavroImage&)> holdsNewValue;
};

// Builds the five cases. In each record only the new value is filled in; the old one keeps its
// default, which is what a new image reports. The records therefore match only for the first call
// on a fresh image.
std::vector<SetterCase> SetterCases() {
    TavroSizeNotifyData size;
    size.nNewWidth = 1000;
    size.nNewHeight = 600;
    TavroColorSpaceNotifyData space;
    space.nNewColorSpace = kTavColorType_8x3_0206;
    TavroResolutionNotifyData resolution;
    resolution.lfNewResolution = 300.5;
    TavroTransformNotifyData transform;
    transform.fNewFlip = true;
    transform.lfNewRotation = 90;
    transform.bExtra = true;
    // Static, so that the lambdas below can use it without a capture and after this function has
    // returned. Each call stores the same values in it again.
    static TavroPaletteNotifyData palette;
    palette.newPalette.nCount = 2;
    palette.newPalette.nColorSpace = kTavColorType_8x3_0201;
    // A value inside the second entry, so that a palette copied only in part would not compare
    // equal.
    palette.newPalette.aEntries[1].aData[2] = 0x7F;
    const auto bytes = [](const auto& record) {
        return std::string(reinterpret_cast<const char*>(&record), sizeof(record));
    };
    // SetSize has to stay first when all cases share one image: its check expects no tiles, which
    // holds only while no colour type is set.
    return {
        {"SetSize", [](CTavroImage& img) { return img.SetSize(1000, 600); }, kTavNotify_SizeChanged, bytes(size),
         [](CTavroImage& img) { return TavroTest::SizeOf(img) == TavroSize(1000, 600) && img.TileCount() == 0; }},
        {"SetColorSpace", [](CTavroImage& img) { return img.SetColorSpace(kTavColorType_8x3_0206); },
         kTavNotify_ColorSpaceChanged, bytes(space),
         [](CTavroImage& img) {
             // 147 is the side for 3-byte pixels in the default block, so this also shows that the
             // layout was derived and not just the code stored.
             int32_t n = 0, s = 0;
             return img.GetColorSpace(&n) == nullptr && n == kTavColorType_8x3_0206 &&
                    img.GetTileSize(&s) == nullptr && s == 147;
         }},
        {"SetResolution", [](CTavroImage& img) { return img.SetResolution(300.5); }, kTavNotify_ResolutionChanged,
         bytes(resolution),
         [](CTavroImage& img) {
             double lf = 0;
             return img.GetResolution(&lf) == nullptr && lf == 300.5;
         }},
        {"SetTransform", [](CTavroImage& img) { return img.SetTransform(true, 90, true); },
         kTavNotify_TransformChanged, bytes(transform),
         [](CTavroImage& img) {
             bool f = false;
             double lf = 0;
             return img.GetTransform(&f, &lf) == nullptr && f && lf == 90;
         }},
        {"SetPalette", [](CTavroImage& img) { return img.SetPalette(palette.newPalette); },
         kTavNotify_PaletteChanged, bytes(palette),
         [](CTavroImage& img) {
             TavroPalette p;
             // Zeroed first, so that memcmp does not read indeterminate bytes.
             std::memset(&p, 0, sizeof(p));
             return img.GetPalette(&p) == nullptr && std::memcmp(&p, &palette.newPalette, sizeof(p)) == 0;
         }},
    };
}

TEST_F(ImageNotify, EachSetterSendsItsNotificationWithOldAndNewValues) {
    for (const SetterCase& c : SetterCases()) {
        SCOPED_TRACE(c.pszName);
        // A fresh image for each case, because the expected record holds the old values of a new
        // one. The assignment also releases the previous image, whose destruction notifies the
        // same destination.
        m_pImage = m_Store.NewImage();
        m_Log.Name(static_cast<ITavroDataSource*>(m_pImage.get()), "Img");
        Link(m_pImage.get(), &m_Dst);
        m_aryRecords.clear();
        // Reading the log empties it. This drops what the release of the previous image and the
        // new link left behind.
        Log();
        EXPECT_EQ(c.set(*m_pImage), nullptr);
        // A single line, so a setter may not send a second notification, for example one for the
        // layout that changes with it.
        EXPECT_EQ(Log(), (std::vector<std::string>{"Dst.Receive(Img," + std::to_string(c.nNotification) + ")"}));
        ASSERT_EQ(m_aryRecords.size(), 1u);
        EXPECT_EQ(m_aryRecords[0], c.strRecord);
        EXPECT_TRUE(c.holdsNewValue(*m_pImage));
        // Again with the same value: sent all the same, old equal to new.
        m_aryRecords.clear();
        EXPECT_EQ(c.set(*m_pImage), nullptr);
        ASSERT_EQ(m_aryRecords.size(), 1u);
        // A record is normally an old part followed by a new part of equal size. The transform
        // record has one extra flag after its two 16-byte parts, so it cannot be halved and is
        // compared by fixed offsets.
        const std::size_t nHalf = m_aryRecords[0].size() / 2;
        if (c.nNotification == kTavNotify_TransformChanged) {
            EXPECT_EQ(m_aryRecords[0].substr(0, 16), m_aryRecords[0].substr(16, 16));
        } else {
            EXPECT_EQ(m_aryRecords[0].substr(0, nHalf), m_aryRecords[0].substr(nHalf));
        }
        // Drops the line of the second call before the next case.
        Log();
    }
}

// The setters do not roll back: a caller that gets an error from one must not conclude that the
// old value is still in force.
TEST_F(ImageNotify, ADestinationsErrorIsTheSettersResultAndTheChangeStays) {
    m_nAnswer = kTavResult_InvalidCacheRequest;
    // All cases run on the one image here. That works because the records are only counted, not
    // compared with the old values of a new image.
    for (const SetterCase& c : SetterCases()) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(TakeRootCode(c.set(*m_pImage)), kTavResult_InvalidCacheRequest);
        EXPECT_TRUE(c.holdsNewValue(*m_pImage));
    }
    // One record for each of the five setters, so a failing destination is not notified a second
    // time.
    EXPECT_EQ(m_aryRecords.size(), 5u);
}

// The discard mode is stored without telling the destinations. The two refusals must come before
// any notification, or a destination would hear of a change that did not happen.
TEST_F(ImageNotify, RefusedSettersAndTheDiscardModeSendNothing) {
    EXPECT_EQ(m_pImage->SetDiscardMode(2), nullptr);
    EXPECT_EQ(m_pImage->GetDiscardMode(), 2);
    EXPECT_EQ(TakeRootCode(m_pImage->SetSize(-1, 1)), kRefused);
    EXPECT_EQ(TakeRootCode(m_pImage->SetColorSpace(kTavColorType_ByteCountFlag)), kRefused);
    EXPECT_EQ(Log(), (std::vector<std::string>{}));
}

TEST_F(ImageNotify, DestructionNotifiesWhileLinkedAndBeforeAnyTileGoes) {
    // Writes into the same log as the destination, which puts tile events and notifications into
    // one sequence.
    CTileDestroyLog destroyed(m_Log);
    CStatusUserScope scope(m_Store.Manager(), destroyed);
    // 600 x 300 pixels with a side of 256 give 3 x 2 tiles. Only two of the six are made below, so
    // two destructions are expected.
    ASSERT_EQ(m_pImage->SetSize(600, 300), nullptr);
    ASSERT_EQ(m_pImage->SetColorSpace(kTavColorType_8x1_0100), nullptr);
    TileAt(*m_pImage, 0, 0);
    TileAt(*m_pImage, 2, 1);
    // Drops the notifications of the two setters, so that the log starts with the destruction.
    Log();
    int32_t nLinksDuringSix = -1;
    // Replaces the handler from SetUp. It refers to locals of this test, so the image has to be
    // released before the test ends.
    m_Dst.onReceive = [&](const ITavroDataSource* pSrc, int32_t nNotification, void* pData) -> ITavroError* {
        EXPECT_EQ(pData, nullptr);
        if (nNotification == kTavNotify_Destroyed) {
            // Asked from inside the notification, to show that the link still stands at that
            // moment.
            EXPECT_EQ(TavroGetDataDestinationCount(pSrc, &nLinksDuringSix), nullptr);
        }
        // The destructor gives this back.
        return TavroTest::RaiseCode(kTavResult_InvalidCacheRequest);
    };
    m_pImage.reset();
    // The order is the contract: destinations hear of the end while links and tiles still exist,
    // then the tiles go, and the links are removed last. The error returned by the destination
    // stops none of these steps.
    EXPECT_EQ(Log(), (std::vector<std::string>{"Dst.Receive(Img,6)", "TileDestroyed", "TileDestroyed",
                                               "Dst.RemoveSourceCheck(Img)", "Dst.RemovedSource(Img)"}));
    EXPECT_EQ(nLinksDuringSix, 1);
    int32_t nSources = -1;
    // The destination's side of the link must be gone too, or it would keep naming a destroyed
    // source.
    EXPECT_EQ(TavroGetDataSourceCount(&m_Dst, &nSources), nullptr);
    EXPECT_EQ(nSources, 0);
}

// ---------------------------------------------------------------------------
// Tile lookup

TEST(ImageTiles, TileExistsNeverCreatesATile) {
    CImageStore store;
    CImagePtr pImage = store.NewImage(1000, 600, kTavColorType_8x1_0100);
    // Set to true before each question, so that the answer false must really have been written.
    bool fExists = true;
    EXPECT_EQ(pImage->TileExists(&fExists, 1, 1), nullptr);
    EXPECT_FALSE(fExists);
    // Number 6 is index 5, which is column 1 of row 1 in four columns: the same tile as the
    // position (1, 1) asked about above.
    const CTavroTileID id(pImage.get(), 6);
    fExists = true;
    EXPECT_EQ(pImage->TileExists(&fExists, id), nullptr);
    EXPECT_FALSE(fExists);
    // The entry is read directly, because GetTile would make the tile and hide the difference.
    EXPECT_EQ(Access::Entry(*pImage, 5), nullptr);
    // A number past the tile count is no tile.
    fExists = true;
    EXPECT_EQ(pImage->TileExists(&fExists, CTavroTileID(pImage.get(), 13)), nullptr);
    // Unlike GetTile, which refuses number 13, TileExists treats a number past the end as an
    // ordinary no.
    EXPECT_FALSE(fExists);

    ITavroTile* pTile = nullptr;
    ASSERT_EQ(pImage->GetTile(&pTile, id), nullptr);
    EXPECT_EQ(pTile, Access::Entry(*pImage, 5));
    // A second request, this time by position, gives the same object and not a new one.
    EXPECT_EQ(TileAt(*pImage, 1, 1), pTile);
    EXPECT_EQ(pImage->TileExists(&fExists, 1, 1), nullptr);
    EXPECT_TRUE(fExists);
    EXPECT_EQ(pImage->TileExists(&fExists, id), nullptr);
    EXPECT_TRUE(fExists);
    EXPECT_EQ(pTile->GetImage(), pImage.get());

    // A released tile leaves an empty entry; the next request makes a new one.
    pTile->Release();
    EXPECT_EQ(Access::Entry(*pImage, 5), nullptr);
    EXPECT_EQ(pImage->TileExists(&fExists, 1, 1), nullptr);
    EXPECT_FALSE(fExists);
    // Only checked against null: the new tile may be given the address of the released one, so
    // comparing the two pointers would prove nothing.
    EXPECT_NE(TileAt(*pImage, 1, 1), nullptr);
}

// An image ID is the image's address as a number. The manager therefore has to find it among its
// own live images before using it as a pointer.
TEST(ImageTiles, ImageIDsOfLiveImagesLeadBackAndOthersAreRefused) {
    CImageStore store;
    CImagePtr pImage = store.NewImage(100, 100, kTavColorType_8x1_0100);
    const intptr_t nID = TileAt(*pImage, 0, 0)->GetID().GetImageID();
    ITavroImage* pFound = nullptr;
    EXPECT_EQ(store.Manager().GetImageFromID(nID, &pFound), nullptr);
    EXPECT_EQ(pFound, pImage.get());

    int nNotAnImage = 0;
    // Starts as a valid image, so that the null expected after the refusal must have been written
    // by the call.
    pFound = pImage.get();
    // The address of an int: a lookup that read it as an image would go past the variable.
    EXPECT_EQ(TakeCodes(store.Manager().GetImageFromID(reinterpret_cast<intptr_t>(&nNotAnImage), &pFound)),
              (std::vector<int32_t>{kRefused}));
    EXPECT_EQ(pFound, nullptr);

    // An image of another manager, and one released, are not this manager's.
    CImageStore other;
    CImagePtr pOther = other.NewImage();
    EXPECT_EQ(TakeRootCode(store.Manager().GetImageFromID(reinterpret_cast<intptr_t>(pOther.get()), &pFound)),
              kRefused);
    pImage.reset();
    // The ID was good until the image was released, so the manager must have dropped the image
    // from its records by now.
    EXPECT_EQ(TakeRootCode(store.Manager().GetImageFromID(nID, &pFound)), kRefused);
    EXPECT_EQ(pFound, nullptr);
}

TEST(ImageTiles, PositionsOutsideTheLayoutAreRefused) {
    CImageStore store;
    CImagePtr pImage = store.NewImage(1000, 600, kTavColorType_8x1_0100);
    CImagePtr pBare = store.NewImage();
    ITavroTile* pTile = nullptr;
    void* pData = nullptr;
    bool fExists = false;
    TavroRect r(0, 0, 0, 0);
    // The order matters to the loop below: the first six calls are the ones whose pTile is checked
    // for null after the refusal. Columns run from 0 to 3 and rows from 0 to 2, so each call steps
    // just outside one limit, uses another image's identity, or asks an image without tiles.
    const std::vector<std::function<ITavroError*()>> calls = {
        [&] { return pImage->GetTile(&pTile, 4, 0); },
        [&] { return pImage->GetTile(&pTile, 0, 3); },
        [&] { return pImage->GetTile(&pTile, -1, 0); },
        [&] { return pImage->GetTile(&pTile, CTavroTileID(pImage.get(), 13)); },
        [&] { return pImage->GetTile(&pTile, CTavroTileID(pBare.get(), 1)); },
        [&] { return pImage->GetTileByIndex(&pTile, 12); },
        [&] { return pImage->TileExists(&fExists, 0, -1); },
        [&] { return pImage->TileExists(&fExists, CTavroTileID(pImage.get(), 0)); },
        [&] { return pImage->LockTile(&pData, 4, 2, nullptr); },
        [&] { return pImage->UnlockTile(0, 3); },
        [&] { return pImage->GetTileRect(4, 0, &r); },
        [&] { return pBare->GetTile(&pTile, 0, 0); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
#ifdef NDEBUG
        // Some address other than null, so that the null expected afterwards must come from the
        // call.
        pTile = reinterpret_cast<ITavroTile*>(&r);
        EXPECT_EQ(TakeRootCode(calls[i]()), kRefused);
        // Only these calls are checked for a null tile. The others up to the last have no tile
        // result.
        if (i < 6) {
            EXPECT_EQ(pTile, nullptr);
        }
#else
        // The call runs in a child process, so the image of this process stays as it was. The
        // empty pattern accepts any message.
        EXPECT_DEATH(calls[i](), "");
#endif
    }
    // None of the refused calls may have made a tile on its way to the refusal.
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(Access::Entry(*pImage, i), nullptr);
}

// No index is formed from a number below 1: number - 1 overflows for
// INT32_MIN. A debug build stops at the range check; a release build refuses.
TEST(ImageTiles, TileNumbersBelowOneAreRefusedBeforeAnyIndexIsFormed) {
    CImageStore store;
    CImagePtr pImage = store.NewImage(1000, 600, kTavColorType_8x1_0100);
    ITavroTile* pTile = nullptr;
    void* pData = nullptr;
    bool fExists = false;
    for (int32_t nNumber : {0, -1, INT32_MIN}) {
        SCOPED_TRACE(nNumber);
        // The identity itself accepts any number; the range is checked by the image when the
        // identity is used.
        const CTavroTileID id(pImage.get(), nNumber);
        // Each call is paired with a pattern for the text a debug build prints when it stops.
        // TileExists has a check of its own, so its text differs from the other three.
        const struct {
            std::function<ITavroError*()> call;
            const char* pszText;
        } calls[] = {
            {[&] { return pImage->GetTile(&pTile, id); }, "nIndex >= 0"},
            {[&] { return pImage->LockTile(&pData, id, nullptr); }, "nIndex >= 0"},
            {[&] { return pImage->UnlockTile(id); }, "nIndex >= 0"},
            {[&] { return pImage->TileExists(&fExists, id); }, "id\\.GetTileNumber\\(\\) >= 1"},
        };
        for (const auto& c : calls) {
#ifdef NDEBUG
            EXPECT_EQ(TakeRootCode(c.call()), kRefused);
#else
            // Matching the text proves that the range check ended the process and not some later
            // access with a bad index.
            EXPECT_DEATH(c.call(), c.pszText);
#endif
        }
    }
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(Access::Entry(*pImage, i), nullptr);
}

// A host's identity that answers its first question with nFirst and every
// later one with nLater.
class CChangingTileID final : public ITavroTileID {
public:
    CChangingTileID(const ITavroImage* pImage, int32_t nFirst, int32_t nLater)
        : m_nImageID(reinterpret_cast<intptr_t>(pImage)), m_nFirst(nFirst), m_nLater(nLater) {}
    ~CChangingTileID() override = default;
    CChangingTileID(const CChangingTileID&) = delete;
    CChangingTileID& operator=(const CChangingTileID&) = delete;

    // Refuses, so a call that tried to keep a copy of the identity would get an error and fail the
    // test.
    ITavroError* Clone(ITavroTileID**) const override {
        return ITavroError::Add(nullptr, __FILE__, __LINE__, kTavErrorKind_Result, kTavResult_InvalidArgument);
    }
    // Empty, because the tests make these objects as temporaries that are not on the heap.
    void Release() override {}
    intptr_t GetImageID() const override { return m_nImageID; }
    // Counts the questions in a const method, hence the mutable counter. The first call returns
    // m_nFirst and raises the count to 1, so all later ones return m_nLater.
    int32_t GetTileNumber() const override { return m_nAsked++ == 0 ? m_nFirst : m_nLater; }
    // The comparisons give fixed answers and report the identity as unequal to any other, so a
    // tile can be found only through the image ID and the number.
    bool operator==(const ITavroTileID&) const override { return false; }
    bool operator!=(const ITavroTileID&) const override { return true; }
    bool operator<(const ITavroTileID&) const override { return false; }
    bool operator>(const ITavroTileID&) const override { return false; }

private:
    const intptr_t m_nImageID;
    const int32_t m_nFirst;
    const int32_t m_nLater;
    mutable int32_t m_nAsked = 0;
};

// The number that passed the range check is the one used: an identity is
// asked once, whatever it answers afterwards.
TEST(ImageTiles, AnIdentityIsAskedItsNumberOnce) {
    CImageStore store;
    CImagePtr pImage = store.NewImage(1000, 600, kTavColorType_8x1_0100);
    // All three later answers are outside 1 to 12. A second question would therefore lead to a
    // refusal or to a wrong index, and not pass by luck.
    for (int32_t nLater : {0, INT32_MIN, 13}) {
        SCOPED_TRACE(nLater);
        bool fExists = true;
        // A new temporary for each call, because the count of questions must start at zero again.
        // Number 1 has no tile yet.
        EXPECT_EQ(pImage->TileExists(&fExists, CChangingTileID(pImage.get(), 1, nLater)), nullptr);
        EXPECT_FALSE(fExists);
        ITavroTile* pTile = nullptr;
        EXPECT_EQ(pImage->GetTile(&pTile, CChangingTileID(pImage.get(), 2, nLater)), nullptr);
        // Number 2 stands for index 1, so the first answer is the one that was used.
        EXPECT_EQ(pTile, Access::Entry(*pImage, 1));
        EXPECT_EQ(pImage->TileExists(&fExists, CChangingTileID(pImage.get(), 2, nLater)), nullptr);
        EXPECT_TRUE(fExists);
        void* pData = nullptr;
        EXPECT_EQ(pImage->LockTile(&pData, CChangingTileID(pImage.get(), 2, nLater), nullptr), nullptr);
        EXPECT_TRUE(pTile->IsLocked());
        EXPECT_EQ(pImage->UnlockTile(CChangingTileID(pImage.get(), 2, nLater)), nullptr);
        EXPECT_FALSE(pTile->IsLocked());
        // Empties the entry, so that the next round starts without a tile.
        pTile->Release();
    }
}

struct DiscardModeCase {
    int32_t nMode;
    bool fAccepted;
};

// Paged, discardable and discarded first are the only modes; any other code
// is refused when an image is made or switched, and nothing changes.
TEST(ImageTiles, OnlyTheThreeDiscardModesAreTaken) {
    const DiscardModeCase cases[] = {{0, true},   {1, true},        {2, true},        {3, false},
                                     {-1, false}, {INT32_MIN, false}, {INT32_MAX, false}};
    CImageStore store;
    // Made with mode 1, the value that the refused switches are compared with.
    CImagePtr pImage = store.NewImage(1);
    for (const DiscardModeCase& c : cases) {
        SCOPED_TRACE(c.nMode);
        // Starts as an address that is no image, so that a refused CreateImage must set it to
        // null.
        ITavroImage* pMade = reinterpret_cast<ITavroImage*>(&store);
        if (c.fAccepted) {
            ASSERT_EQ(store.Manager().CreateImage(&pMade, c.nMode), nullptr);
            ASSERT_NE(pMade, nullptr);
            EXPECT_EQ(pMade->GetDiscardMode(), c.nMode);
            // The image was made directly through the manager, without a CImagePtr, so it has to
            // be released by hand.
            pMade->Release();
            EXPECT_EQ(pImage->SetDiscardMode(c.nMode), nullptr);
            EXPECT_EQ(pImage->GetDiscardMode(), c.nMode);
            // Back to 1, so that a later refused mode is checked against a known value.
            EXPECT_EQ(pImage->SetDiscardMode(1), nullptr);
        } else {
            EXPECT_EQ(TakeRootCode(store.Manager().CreateImage(&pMade, c.nMode)), kRefused);
            EXPECT_EQ(pMade, nullptr);
            EXPECT_EQ(TakeRootCode(pImage->SetDiscardMode(c.nMode)), kRefused);
            EXPECT_EQ(pImage->GetDiscardMode(), 1);
        }
    }
}

// Three tiles compete for two blocks. They are locked in the order paged 0, other 0, paged 1, and
// the third lock forces one of the first two out. By age alone that would be paged 0; a
// discard-first tile goes before it.
TEST(ImageTiles, ASwitchToDiscardFirstMakesTheImagesTilesTheFirstVictims) {
    struct ModeCase {
        int32_t nCreatedMode;
        int32_t nSetMode;
    };
    // The second case switches the other way, which shows that the mode set last counts and not
    // the one given at creation.
    for (const ModeCase& c : {ModeCase{0, 2}, ModeCase{2, 0}}) {
        SCOPED_TRACE(c.nSetMode);
        // Half-megabyte blocks and one megabyte: two tiles in memory.
        CImageStore store(524288, 1);
        // 8-bit tiles of a 524288-byte block have a side of 724, so 1500 pixels make three
        // columns, of which two are used.
        CImagePtr pPaged = store.NewImage(1500, 100, kTavColorType_8x1_0100);
        CImagePtr pOther = store.NewImage(100, 100, kTavColorType_8x1_0100, c.nCreatedMode);
        ASSERT_EQ(pOther->SetDiscardMode(c.nSetMode), nullptr);
        void* pData = nullptr;
        for (const auto& [pImage, x] : {std::pair{pPaged.get(), 0}, std::pair{pOther.get(), 0},
                                        std::pair{pPaged.get(), 1}}) {
            ASSERT_EQ(pImage->LockTile(&pData, x, 0, nullptr), nullptr);
            // Unlocked at once, because a locked tile cannot give up its block.
            ASSERT_EQ(pImage->UnlockTile(x, 0), nullptr);
        }
        // The older paged tile is passed over for a discard-first one.
        const bool fDiscardFirst = c.nSetMode == 2;
        // A discarded tile is destroyed and leaves its entry empty, whereas a paged-out tile keeps
        // its object and only loses its memory.
        EXPECT_EQ(Access::Entry(*pOther, 0) == nullptr, fDiscardFirst);
        // The entry is used without a null check: in both cases the paged tile's object must still
        // exist.
        EXPECT_EQ(Access::Entry(*pPaged, 0)->InMemory(), fDiscardFirst);
    }
}

// ---------------------------------------------------------------------------
// Tile locks

TEST(ImageLocks, OnlyTheInfoTypeHandsOutItsTileInformationArea) {
    CImageStore store(4096);
    CImagePtr pInfo = store.NewImage(100, 100, kTavColorType_8x3_0206);
    CImagePtr pPlain = store.NewImage(100, 100, kTavColorType_8x3_0201);
    ITavroTileGrid* pGrid = nullptr;

    void* pData = nullptr;
    void* pTileInfo = nullptr;
    ASSERT_EQ(pInfo->LockTile(&pData, 1, 0, &pTileInfo), nullptr);
    // The area is the last 40 bytes of the block, here at offset 4056.
    EXPECT_EQ(pTileInfo, static_cast<uint8_t*>(pData) + 4096 - 40);
    EXPECT_EQ(pInfo->UnlockTile(1, 0), nullptr);
    // A null pointer locks all the same.
    ASSERT_EQ(pInfo->LockTile(&pData, CTavroTileID(pInfo.get(), 1), nullptr), nullptr);
    EXPECT_NE(pData, nullptr);
    EXPECT_EQ(pInfo->UnlockTile(CTavroTileID(pInfo.get(), 1)), nullptr);

    // With a side of 36, columns and rows 40 to 59 lie inside the tile that spans 36 to 72. The
    // grid is one tile, and its position 0, 0 is column 1, row 1 of the image.
    ASSERT_EQ(pInfo->GetTileGrid(&pGrid, TavroRect(40, 40, 60, 60)), nullptr);
    TavroRect rTile(0, 0, 0, 0);
    TavroRect rUsed(0, 0, 0, 0);
    pTileInfo = nullptr;
    ASSERT_EQ(pInfo->LockTileData(&pData, &rTile, &rUsed, nullptr, *pGrid, 0, 0, &pTileInfo), nullptr);
    EXPECT_EQ(pTileInfo, static_cast<uint8_t*>(pData) + 4096 - 40);
    EXPECT_EQ(pInfo->UnlockTileData(*pGrid, 0, 0), nullptr);
    // The grid belongs to the caller and has to be released after the last unlock that goes
    // through it.
    pGrid->Release();

    // Other types leave the caller's pointer alone.
    void* const pUntouched = &pGrid;
    // A marker address. The pointer is not set to null for other types, so a caller has to
    // initialise it before the call.
    pTileInfo = pUntouched;
    ASSERT_EQ(pPlain->LockTile(&pData, 0, 0, &pTileInfo), nullptr);
    EXPECT_EQ(pTileInfo, pUntouched);
    EXPECT_EQ(pPlain->UnlockTile(0, 0), nullptr);
    ASSERT_EQ(pPlain->GetTileGrid(&pGrid, TavroRect(0, 0, 100, 100)), nullptr);
    ASSERT_EQ(pPlain->LockTileData(&pData, &rTile, &rUsed, nullptr, *pGrid, 0, 0, &pTileInfo), nullptr);
    EXPECT_EQ(pTileInfo, pUntouched);
    EXPECT_EQ(pPlain->UnlockTileData(*pGrid, 0, 0), nullptr);
    pGrid->Release();
}

TEST(ImageLocks, LockTileDataGivesTheRowBytesAndTheUsedPart) {
    CImageStore store;
    CImagePtr pImage = store.NewImage(1000, 600, kTavColorType_8x3_0201);
    ITavroTileGrid* pGrid = nullptr;
    // 147-pixel tiles: columns 2 to 4, rows 0 to 2.
    ASSERT_EQ(pImage->GetTileGrid(&pGrid, TavroRect(300, 10, 700, 300)), nullptr);
    void* pData = nullptr;
    TavroRect rTile(0, 0, 0, 0);
    TavroRect rUsed(0, 0, 0, 0);
    int32_t nRowBytes = 0;
    // Positions are counted within the grid: 2, 2 is column 2 + 2 = 4 and row 0 + 2 = 2 of the
    // image.
    ASSERT_EQ(pImage->LockTileData(&pData, &rTile, &rUsed, &nRowBytes, *pGrid, 2, 2, nullptr), nullptr);
    EXPECT_EQ(nRowBytes, 444);
    EXPECT_EQ(rTile, TavroRect(588, 294, 735, 441));
    // The tile's rectangle cut to the requested one: columns 588 to 700 and rows 294 to 300. The
    // data pointer and the tile rectangle still describe the whole tile.
    EXPECT_EQ(rUsed, TavroRect(588, 294, 700, 300));
    // 1000 pixels with a side of 147 need 7 columns, so column 4 of row 2 has index 18.
    EXPECT_TRUE(Access::Entry(*pImage, 2 * 7 + 4)->IsLocked());
    EXPECT_EQ(pImage->UnlockTileData(*pGrid, 2, 2), nullptr);
    EXPECT_FALSE(Access::Entry(*pImage, 2 * 7 + 4)->IsLocked());
    pGrid->Release();
}

// ---------------------------------------------------------------------------
// Pixels through tile locks

uint8_t PatternByte(int32_t x, int32_t y, int32_t k) { return static_cast<uint8_t>(x * 7 + y * 13 + k * 101 + 5); }

// Writes the pattern into every tile of an image of 3-byte pixels through
// tile locks, one tile at a time.
void WritePattern(CTavroImage& image, int32_t nWidth, int32_t nHeight) {
    int32_t nSide = 0;
    int32_t nRowBytes = 0;
    ASSERT_EQ(image.GetTileSize(&nSide), nullptr);
    ASSERT_EQ(image.GetRowBytes(&nRowBytes), nullptr);
    for (int32_t ty = 0; ty * nSide < nHeight; ++ty) {
        for (int32_t tx = 0; tx * nSide < nWidth; ++tx) {
            void* pData = nullptr;
            ASSERT_EQ(image.LockTile(&pData, tx, ty, nullptr), nullptr);
            // Fetched while the lock is held, just to reach SetModified. The lock itself only
            // hands out the pixel pointer.
            ITavroTile* pTile = TileAt(image, tx, ty);
            auto* pBytes = static_cast<uint8_t*>(pData);
            // Edge tiles are wider and higher than their part of the image, so the loops stop at
            // the image's size. Offsets are taken from the tile's own corner and use its padded
            // row size.
            for (int32_t y = ty * nSide; y < std::min(nHeight, (ty + 1) * nSide); ++y)
                for (int32_t x = tx * nSide; x < std::min(nWidth, (tx + 1) * nSide); ++x)
                    for (int32_t k = 0; k < 3; ++k)
                        pBytes[(y - ty * nSide) * nRowBytes + (x - tx * nSide) * 3 + k] = PatternByte(x, y, k);
            // Bytes stored through the raw pointer do not pass through the tile, so it is marked
            // by hand. This is done before the unlock, after which the tile may be paged out.
            pTile->SetModified(true);
            ASSERT_EQ(image.UnlockTile(tx, ty), nullptr);
        }
    }
}

// Reads the image back in two ways, as one large copy and as single pixels. The image must be of
// type 0x08060201 and larger than 37 x 41 pixels.
void ExpectPattern(const CTavroImage& image, int32_t nWidth, int32_t nHeight) {
    // A stride with a gap, so that rows cannot run into each other.
    const int32_t nStride = nWidth * 3 + 5;
    // The fill value makes bytes that were not copied unlikely to match the pattern.
    std::vector<uint8_t> buffer(static_cast<std::size_t>(nStride) * nHeight, 0xCD);
    ASSERT_EQ(image.GetImageData(buffer.data(), nStride, TavroRect(0, 0, nWidth, nHeight)), nullptr);
    // Mismatches are counted and checked once, instead of reporting a failure for each of several
    // hundred thousand bytes.
    int32_t nWrong = 0;
    for (int32_t y = 0; y < nHeight; ++y)
        for (int32_t x = 0; x < nWidth; ++x)
            for (int32_t k = 0; k < 3; ++k)
                nWrong += buffer[static_cast<std::size_t>(y) * nStride + x * 3 + k] != PatternByte(x, y, k);
    EXPECT_EQ(nWrong, 0);
    // The first pixel, the last one in a cut corner tile, and one just past a tile border for a
    // side of 36.
    for (const TavroPoint& pt : {TavroPoint(0, 0), TavroPoint(nWidth - 1, nHeight - 1), TavroPoint(37, 41)}) {
        TavroPixel pixel{};
        ASSERT_EQ(image.GetPixel(&pixel, pt.x, pt.y), nullptr);
        EXPECT_EQ(pixel.nColorSpace, kTavColorType_8x3_0201);
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_EQ(pixel.aData[k], PatternByte(pt.x, pt.y, k));
    }
}

TEST(ImagePixels, WhatTileLocksWroteReadsBackAlsoAfterPagingOut) {
    // No budget to speak of: the store keeps only a few 4 KiB blocks, so
    // most of the 20 x 10 tiles are paged out and read back.
    CImageStore store(4096, 0);
    // With a side of 36, 700 pixels need 20 columns and 350 need 10 rows, and both last ones are
    // cut.
    constexpr int32_t nWidth = 700;
    constexpr int32_t nHeight = 350;
    CImagePtr pImage = store.NewImage(nWidth, nHeight, kTavColorType_8x3_0201);
    ASSERT_EQ(pImage->TileCount(), 20 * 10);
    WritePattern(*pImage, nWidth, nHeight);
    // WritePattern has locked each tile once, so no entry is empty. A tile that was paged out
    // keeps its object, which can still be asked.
    int32_t nInMemory = 0;
    for (int32_t i = 0; i < pImage->TileCount(); ++i)
        nInMemory += Access::Entry(*pImage, i)->InMemory();
    // Proves that paging took place. Without it, reading back could succeed from memory alone and
    // say nothing about the page files.
    EXPECT_LT(nInMemory, 10);
    ExpectPattern(*pImage, nWidth, nHeight);
    // And once more, now that every tile has been read back at least once.
    ExpectPattern(*pImage, nWidth, nHeight);
}

} // namespace
