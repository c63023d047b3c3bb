// A data source without pixels, for tests and benchmarks that need only an
// end to link: every data operation succeeds and gives nothing. Header-only,
// so that the benchmarks use it without the test support library.
#ifndef TAVRO_TESTS_SUPPORT_SILENTSOURCE_H
#define TAVRO_TESTS_SUPPORT_SILENTSOURCE_H

#include <tavro.h>

namespace TavroTest {

// Each method here returns null, the no-error result, and writes through none of the pointers it
// receives. Output variables keep the values the caller gave them, so a caller has to initialise
// them before asking. The class holds no state of its own, and it leaves the linking checks and
// hooks to derived classes or to the interface.
class CSilentSource : public ITavroDataSource {
public:
    ITavroError* GetWidth(int32_t*) const override { return nullptr; }
    ITavroError* GetHeight(int32_t*) const override { return nullptr; }
    ITavroError* GetColorSpace(int32_t*) const override { return nullptr; }
    ITavroError* GetResolution(double*) override { return nullptr; }
    ITavroError* GetFlip(bool*) const override { return nullptr; }
    ITavroError* GetRotation(double*) const override { return nullptr; }
    ITavroError* GetTileSize(int32_t*) const override { return nullptr; }
    ITavroError* GetPalette(TavroPalette*) override { return nullptr; }
    // The flag is not even set to false: the caller's starting value is what it reads back.
    ITavroError* TileExists(bool*, const ITavroTileID&) override { return nullptr; }
    ITavroError* TileExists(bool*, int32_t, int32_t) override { return nullptr; }
    // Success without a tile: test the pointer for null before using it.
    ITavroError* GetTile(ITavroTile**, const ITavroTileID&) override { return nullptr; }
    ITavroError* GetTile(ITavroTile**, int32_t, int32_t) override { return nullptr; }
    // No memory is locked, and the unlocks below do not depend on an earlier lock.
    ITavroError* LockTileData(void**, TavroRect*, TavroRect*, int32_t*, const ITavroTileGrid&, int32_t, int32_t,
                              void**) const override {
        return nullptr;
    }
    ITavroError* LockTile(void**, const ITavroTileID&, void**) override { return nullptr; }
    ITavroError* LockTile(void**, int32_t, int32_t, void**) const override { return nullptr; }
    ITavroError* UnlockTileData(const ITavroTileGrid&, int32_t, int32_t) const override { return nullptr; }
    ITavroError* UnlockTile(const ITavroTileID&) override { return nullptr; }
    ITavroError* UnlockTile(int32_t, int32_t) const override { return nullptr; }
    ITavroError* GetTileGrid(ITavroTileGrid**, const TavroRect&) const override { return nullptr; }
};

} // namespace TavroTest

#endif
