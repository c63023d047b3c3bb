// The long randomized differential run, started by hand:
//   tavro_differential SEED [STEPS [WHAT...]]
// STEPS defaults to 1,000,000. WHAT mixes in more of the library: "chains"
// (processing runs of chains of host filters), "histograms" (checked against
// counts of the model), "faults" (page-file calls failing now and then),
// "idle" (idle steps), "purge" (a host allocator that purges blocks), or
// "all" for every one of them but "purge": a host allocator holds every tile,
// so nothing would reach the page file whose calls are made to fail. Prints the first disagreement between the
// library and its model (with the seed and the step) and exits with 1, or
// what the run met and exits with 0 when there was none.
#include "support/differential.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SEED [STEPS [chains|histograms|faults|idle|purge|all]...]\n", argv[0]);
        return 2;
    }
    const auto nSeed = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
    const int64_t nSteps = argc >= 3 ? std::strtoll(argv[2], nullptr, 10) : 1000000;
    unsigned nMix = 0;
    bool fIdle = false, fPurge = false;
    for (int i = 3; i < argc; ++i) {
        const std::string strWhat = argv[i];
        if (strWhat == "chains")
            nMix |= TavroTest::kDifferential_Chains;
        else if (strWhat == "histograms")
            nMix |= TavroTest::kDifferential_Histograms;
        else if (strWhat == "faults")
            nMix |= TavroTest::kDifferential_FileFaults;
        else if (strWhat == "idle")
            fIdle = true;
        else if (strWhat == "purge")
            fPurge = true;
        else if (strWhat == "all") {
            nMix = TavroTest::kDifferential_Everything;
            fIdle = true;
        } else {
            std::fprintf(stderr, "unknown mix: %s\n", strWhat.c_str());
            return 2;
        }
    }
    using TavroTest::eHousekeeping;
    const eHousekeeping eMode = fIdle && fPurge ? eHousekeeping::IdleAndPurge
                                : fIdle         ? eHousekeeping::Idle
                                : fPurge        ? eHousekeeping::Purge
                                                : eHousekeeping::None;
    TavroTest::CDifferentialRun run(nSeed, eMode, nMix);
    const std::string strFailure = run.Run(nSteps);
    if (!strFailure.empty()) {
        std::fprintf(stderr, "%s\n", strFailure.c_str());
        return 1;
    }
    std::printf("seed %u: agreed with the model: %s\n", nSeed, run.Summary().c_str());
    return 0;
}
