// Uses the library as a host does: only include/tavro.h, linked against the
// shared library. Built twice, as C++17 and as C++20, where comparisons meet
// their reversed forms.
#include <tavro.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#if __cplusplus < 201703L
#error "the public header is meant for C++17 and later"
#endif

// The size is added to the origin: left 2 + 10 gives right 12, and top 3 + 20 gives bottom 23.
TEST(PublicApi, RectArithmeticIsInline) {
    TavroRect r(TavroPoint(2, 3), TavroSize(10, 20));
    EXPECT_EQ(r, TavroRect(2, 3, 12, 23));
}

// The comparisons defined inside the library, reached through the exports.
TEST(PublicApi, PaletteComparisonIsExported) {
    TavroPalette a;
    // Zeroing the whole struct makes the fields set below the sole difference from an empty
    // palette, so nothing uninitialised can sway the comparison.
    std::memset(&a, 0, sizeof(a));
    // Two entries in use make aEntries[1], the one changed below, the last that counts.
    a.nCount = 2;
    a.nColorSpace = kTavColorType_8x3_0201;
    TavroPalette b = a;
    b.aEntries[1].aData[3] = 9; // not a byte of an 8x3 colour
    // A reference, not a copy: the write to aData[2] further down shows through cb and turns the
    // equal pair unequal.
    const TavroPalette& cb = b;
    EXPECT_TRUE(a == cb);
    b.aEntries[1].aData[2] = 9;
    EXPECT_TRUE(a != cb);
}

TEST(PublicApi, ClassIdComparisonIsExported) {
    TavroClassID a = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
    TavroClassID b = a;
    const TavroClassID& cb = b;
    EXPECT_TRUE(a == cb);
    // Changes the last of the sixteen bytes, from 16 to 0, so a comparison that stops short of the
    // end would still call the two equal.
    b.aData[15] = 0;
    EXPECT_TRUE(a != cb);
}

TEST(PublicApi, StateRoundTripThroughTheExports) {
    uint8_t aBuf[20];
    uint8_t* p = aBuf;
    // The rectangle takes 16 bytes and the long 4, which together fill aBuf exactly.
    int32_t nAvailable = ITavroState::SizeofRect() + ITavroState::SizeofLong();
    int32_t nUsed = 0;
    ASSERT_TRUE(ITavroState::StoreRect(TavroRect(1, 2, 3, 4), &p, &nAvailable, &nUsed));
    ASSERT_TRUE(ITavroState::StoreLong(258, &p, &nAvailable, &nUsed));
    EXPECT_EQ(nUsed, 20);
    // The long sits after the rectangle, in bytes 16 to 19, high byte first: 258 is 1 * 256 + 2,
    // so byte 18 holds 1 and byte 19 holds 2.
    EXPECT_EQ(aBuf[19], 0x02);
    EXPECT_EQ(aBuf[18], 0x01);

    // The stores moved p and added to nUsed, so both start over before reading, and nAvailable
    // becomes the 20 bytes written. The values must be retrieved in the order they were stored.
    p = aBuf;
    nAvailable = nUsed;
    nUsed = 0;
    TavroRect r(0, 0, 0, 0);
    int32_t n = 0;
    ASSERT_TRUE(ITavroState::RetrieveRect(&r, &p, &nAvailable, &nUsed));
    ASSERT_TRUE(ITavroState::RetrieveLong(&n, &p, &nAvailable, &nUsed));
    EXPECT_EQ(r, TavroRect(1, 2, 3, 4));
    EXPECT_EQ(n, 258);
}

// In C++20 the compiler also considers b == a when it sees a == b, so operators on mixed types
// such as CTavroRect and TavroRect must not become ambiguous there.
TEST(PublicApi, ComparisonsReadTheSameEitherWayRound) {
    CTavroRect a(TavroRect(1, 2, 3, 4));
    TavroRect b(1, 2, 3, 4);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(b == a);
    EXPECT_FALSE(a != b);
    TavroDblRect c(b), d(b);
    EXPECT_TRUE(c == d);
    // The empty braces zero both ids, which leaves byte 15 of f as the one difference.
    TavroClassID e{}, f{};
    f.aData[15] = 1;
    EXPECT_TRUE(e != f);
    EXPECT_FALSE(f == e);
}

namespace {

// A host filter written against the header alone: every pure operation
// answered, the public destructor and SurroundingPixelsNeeded from the
// library.
class CHostFilter : public ITavroFilter {
public:
    // The counter is borrowed: it must outlive the filter, because the destructor writes through
    // it.
    explicit CHostFilter(int* pnDestroyed) : m_pnDestroyed(pnDestroyed) {}
    ~CHostFilter() override { ++*m_pnDestroyed; }

    ITavroError* GetWidth(int32_t* pn) const override { return Zero(pn); }
    ITavroError* GetHeight(int32_t* pn) const override { return Zero(pn); }
    ITavroError* GetColorSpace(int32_t* pn) const override { return Zero(pn); }
    // A null error means success, yet this and similar stubs leave their outputs unwritten, so a
    // caller must not rely on them.
    ITavroError* GetResolution(double*) override { return nullptr; }
    ITavroError* GetFlip(bool*) const override { return nullptr; }
    ITavroError* GetRotation(double*) const override { return nullptr; }
    ITavroError* GetTileSize(int32_t* pn) const override { return Zero(pn); }
    ITavroError* GetPalette(TavroPalette*) override { return nullptr; }
    ITavroError* TileExists(bool*, const ITavroTileID&) override { return nullptr; }
    ITavroError* TileExists(bool*, int32_t, int32_t) override { return nullptr; }
    ITavroError* GetTile(ITavroTile**, const ITavroTileID&) override { return nullptr; }
    ITavroError* GetTile(ITavroTile**, int32_t, int32_t) override { return nullptr; }
    ITavroError* LockTileData(void**, TavroRect*, TavroRect*, int32_t*, const ITavroTileGrid&, int32_t, int32_t,
                              void**) const override {
        return nullptr;
    }
    ITavroError* LockTile(void**, const ITavroTileID&, void**) override { return nullptr; }
    ITavroError* LockTile(void**, int32_t, int32_t, void**) const override { return nullptr; }
    ITavroError* UnlockTileData(const ITavroTileGrid&, int32_t, int32_t) const override { return nullptr; }
    ITavroError* UnlockTile(const ITavroTileID&) override { return nullptr; }
    ITavroError* UnlockTile(int32_t, int32_t) const override { return nullptr; }
    // Clears the output so that the caller finds a null grid instead of whatever its pointer held
    // before.
    ITavroError* GetTileGrid(ITavroTileGrid** pp, const TavroRect&) const override {
        *pp = nullptr;
        return nullptr;
    }
    ITavroError* ReceiveNotification(const ITavroDataSource*, int32_t, void*) override { return nullptr; }
    ITavroError* SetEnabled(bool, bool) override { return nullptr; }
    bool IsEnabled() override { return true; }
    ITavroManager* GetManager() override { return nullptr; }
    int32_t GetInstanceID() override { return 1; }
    int32_t GetFilterType() override { return 0x686F7374; } // 'host'
    const char* GetFilterName() override { return "Host"; }
    ITavroError* MapPointToDestination(double*, double*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapPointToDestination(int32_t*, int32_t*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapRectToDestination(TavroDblRect*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapRectToDestination(TavroRect*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapPointToSource(double*, double*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapPointToSource(int32_t*, int32_t*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapRectToSource(TavroDblRect*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* MapRectToSource(TavroRect*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* ProcessTile(ITavroTile*, ITavroDataSource**, int32_t) override { return nullptr; }
    ITavroError* Process(ITavroDataSource**, int32_t, ITavroImage*) override { return nullptr; }
    ITavroError* StartProcess(int32_t*, ITavroDataSource**, int32_t, ITavroImage*) override { return nullptr; }
    ITavroError* StepProcess(int32_t, int32_t*, int32_t*) override { return nullptr; }
    ITavroError* GetProcessParams(int32_t, ITavroDataSource***, int32_t*, ITavroImage**) override { return nullptr; }
    ITavroError* EndProcess(int32_t) override { return nullptr; }

private:
    // Writes the output before reporting success; pn must not be null.
    static ITavroError* Zero(int32_t* pn) {
        *pn = 0;
        return nullptr;
    }
    int* m_pnDestroyed;
};

// Handed to the chain as its way to dispose of the filter, so the delete is made in the same code
// as the new. The public virtual destructor lets it work through the base pointer.
void DeleteHostFilter(ITavroFilter* pFilter) { delete pFilter; }

} // namespace

// Follows ownership: the test creates the filter, the chain takes it over together with a deleter,
// and releasing the chain must destroy it exactly once.
TEST(PublicApi, AHostFilterInAChainIsDisposedWithIt) {
    // A writable array, since mkdtemp replaces the X characters in place.
    char szDir[] = "/tmp/tavro-api-XXXXXX";
    ASSERT_NE(mkdtemp(szDir), nullptr);
    const std::string strPage = std::string(szDir) + "/tiles.tmp";
    ITavroManager* pMgr = nullptr;
    ASSERT_EQ(ITavroManager::_CreateTavroManager(ITavroManager::GetTavroVersion(), &pMgr,
                                                 TavroFile(strPage.c_str()), 1, 4096, 1000),
              nullptr);
    ITavroFilterChain* pChain = nullptr;
    ASSERT_EQ(pMgr->CreateFilterChain(&pChain), nullptr);
    EXPECT_EQ(pChain->GetFilterType(), kTavFilterType_Chain);
    int nDestroyed = 0;
    auto* pFilter = new CHostFilter(&nDestroyed);
    int32_t nX = 5, nY = 6;
    // CHostFilter does not override this call, so the library's own version answers. Starting from
    // 5 and 6, a version that wrote nothing would leave a sum of 11.
    pFilter->SurroundingPixelsNeeded(&nX, &nY);
    EXPECT_EQ(nX + nY, 0);
    ASSERT_EQ(pChain->InsertFilter(pFilter, DeleteHostFilter, -1), nullptr);
    // The searched type is the one GetFilterType returns above; the filter is the first one
    // inserted, hence 0.
    EXPECT_EQ(pChain->FindFilter(0x686F7374, 0), 0);
    // Drops the test's reference to the chain, which runs DeleteHostFilter; pFilter dangles from
    // here on. A count of 0 would mean a leak.
    pChain->Release();
    EXPECT_EQ(nDestroyed, 1);
    pMgr->Release();
    // The page file goes before its directory, because rmdir removes empty directories only.
    std::remove(strPage.c_str());
    rmdir(szDir);
}
