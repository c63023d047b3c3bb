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

// The same with idle housekeeping, or a purging host allocator, between the
// operations: neither may change a pixel that the model knows.
TEST(ImageRandom, PixelsAgreeThroughIdleStepsAndPurges) {
    for (auto eMode : {TavroTest::eHousekeeping::Idle, TavroTest::eHousekeeping::Purge})
        for (uint32_t nSeed : {1u, 2u, 3u}) {
            TavroTest::CDifferentialRun run(nSeed, eMode);
            EXPECT_EQ(run.Run(4000), "");
        }
}

// Processing runs of chains of host filters between the images, stepped to
// the end or ended half way, among the other operations.
TEST(ImageRandom, PixelsAgreeThroughProcessingRuns) {
    for (auto eMode : {TavroTest::eHousekeeping::None, TavroTest::eHousekeeping::Idle})
        for (uint32_t nSeed : {1u, 2u, 3u}) {
            TavroTest::CDifferentialRun run(nSeed, eMode, true);
            EXPECT_EQ(run.Run(4000), "");
        }
}

// Histograms of random areas and components, linked for the whole run, agree
// with counts of the model through writes, new layouts, runs, idle steps and
// purges.
TEST(ImageRandom, HistogramsAgreeWithCountsOfTheModel) {
    for (auto eMode : {TavroTest::eHousekeeping::Idle, TavroTest::eHousekeeping::IdleAndPurge})
        for (uint32_t nSeed : {1u, 2u}) {
            TavroTest::CDifferentialRun run(nSeed, eMode, TavroTest::kDifferential_Chains | TavroTest::kDifferential_Histograms);
            EXPECT_EQ(run.Run(4000), "") << run.Summary();
        }
}

// Page-file calls fail now and then under all of it: each operation that
// meets a fault answers an errno, and no pixel held as written is lost.
TEST(ImageRandom, NoPixelIsLostThroughPageFileFaults) {
    for (uint32_t nSeed : {1u, 2u, 3u}) {
        TavroTest::CDifferentialRun run(nSeed, TavroTest::eHousekeeping::Idle, TavroTest::kDifferential_Everything);
        EXPECT_EQ(run.Run(4000), "") << run.Summary();
    }
}

} // namespace
