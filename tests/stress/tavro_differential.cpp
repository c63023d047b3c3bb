// The long randomized differential run, started by hand:
//   tavro_differential SEED [STEPS [chains]]
// STEPS defaults to 1,000,000; "chains" mixes in processing runs of chains. Prints the first disagreement between the
// library and its model (with the seed and the step) and exits with 1, or
// exits with 0 when there was none.
#include "support/differential.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s SEED [STEPS [chains]]\n", argv[0]);
        return 2;
    }
    const auto nSeed = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10));
    const int64_t nSteps = argc >= 3 ? std::strtoll(argv[2], nullptr, 10) : 1000000;
    const bool fChains = argc == 4 && std::string(argv[3]) == "chains";
    TavroTest::CDifferentialRun run(nSeed, TavroTest::eHousekeeping::None, fChains);
    const std::string strFailure = run.Run(nSteps);
    if (!strFailure.empty()) {
        std::fprintf(stderr, "%s\n", strFailure.c_str());
        return 1;
    }
    std::printf("seed %u: %lld steps agreed with the model\n", nSeed, static_cast<long long>(nSteps));
    return 0;
}
