// The threaded soak in its short form: eight threads over one manager for a
// few seconds (the long form is the tavro_soak program, tests/stress).
#include "support/soak.h"

#include <gtest/gtest.h>

namespace {

TEST(Soak, EightThreadsAgreeWithTheModelAndStayWithinTheBudget) {
    TavroTest::CSoakOptions options;
    options.lfSeconds = 3.0;
    const TavroTest::CSoakReport report = TavroTest::RunSoak(options);
    EXPECT_EQ(report.strFailure, "") << report.Text();
    EXPECT_GT(report.nPhases, 2) << report.Text();
    EXPECT_GT(report.nChecks, 0) << report.Text();
    EXPECT_GT(report.nPeakBlocks, 0) << report.Text();
    std::printf("%s\n", report.Text().c_str());
}

} // namespace
