// A short randomized differential run: images of several colour types under
// a budget of a few tiles, every read checked against a flat model. The long
// run is the tavro_differential program (tests/stress).
#include "support/differential.h"

#include <gtest/gtest.h>

namespace {

TEST(ImageRandom, PixelsAgreeWithAFlatModelThroughWritesReadsAndNewLayouts) {
    for (uint32_t nSeed : {1u, 2u, 3u}) {
        TavroTest::CDifferentialRun run(nSeed);
        EXPECT_EQ(run.Run(4000), "");
    }
}

} // namespace
