// Reading back a row of tiles that a test filled with one byte value each,
// so that tiles paged out and in again can be checked against that model.
#ifndef TAVRO_TESTS_SUPPORT_PAGEDTILES_H
#define TAVRO_TESTS_SUPPORT_PAGEDTILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "store/tavroimage.h"

namespace TavroTest {

// The tiles 0 .. nTiles - 1 of row 0 that cannot be locked or hold a byte
// other than pModel[x], each named once; empty when all read as the model.
std::vector<std::string> WrongTiles(CTavroImage& image, const uint8_t* pModel, int32_t nTiles, int32_t nTileBytes);

} // namespace TavroTest

#endif
