// The long threaded soak, started by hand:
//   tavro_soak [SECONDS [SEED]]
// SECONDS defaults to 300. Prints what the soak did and exits with 0, or
// prints the first disagreement with the model and exits with 1; a deadlock
// ends the process through the watchdog.
#include "support/soak.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc > 3) {
        std::fprintf(stderr, "usage: %s [SECONDS [SEED]]\n", argv[0]);
        return 2;
    }
    TavroTest::CSoakOptions options;
    options.lfSeconds = argc >= 2 ? std::strtod(argv[1], nullptr) : 300.0;
    options.nSeed = argc >= 3 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 1;
    const TavroTest::CSoakReport report = TavroTest::RunSoak(options);
    if (!report.strFailure.empty()) {
        std::fprintf(stderr, "%s\n(%s)\n", report.strFailure.c_str(), report.Text().c_str());
        return 1;
    }
    std::printf("seed %u, %.0f s: %s\n", options.nSeed, options.lfSeconds, report.Text().c_str());
    return 0;
}
