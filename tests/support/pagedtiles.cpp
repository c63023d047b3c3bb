/*
 * Locks the tiles of row 0 one at a time and reports mismatches as texts, going on after a bad
 * tile so that the others are still checked.
 */
#include "pagedtiles.h"

#include <gtest/gtest.h>

namespace TavroTest {

std::vector<std::string> WrongTiles(CTavroImage& image, const uint8_t* pModel, int32_t nTiles, int32_t nTileBytes) {
    std::vector<std::string> v;
    for (int32_t x = 0; x < nTiles; ++x) {
        void* pMem = nullptr;
        if (ITavroError* pError = image.LockTile(&pMem, x, 0, nullptr)) {
            v.push_back("tile " + std::to_string(x) + " not locked");
            pError->Release();
            continue;
        }
        const auto* p = static_cast<const uint8_t*>(pMem);
        for (int32_t i = 0; i < nTileBytes; ++i)
            if (p[i] != pModel[x]) {
                v.push_back("tile " + std::to_string(x) + " byte " + std::to_string(i));
                // Leaves only the byte scan, so the tile is still unlocked below.
                break;
            }
        EXPECT_EQ(image.UnlockTile(x, 0), nullptr);
    }
    return v;
}

} // namespace TavroTest
