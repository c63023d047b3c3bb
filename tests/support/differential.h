// A randomized differential run: several images of different colour types
// (packed ones among them) on one manager whose budget holds only a few
// tiles, driven through a long random sequence of rectangle and pixel
// writes and reads, size changes and colour-type changes. Every read is
// checked against a flat in-memory model of its image.
//
// A size or colour-type change relays the tiles out and leaves the pixels
// of the tiles that remain unspecified, so the model forgets every pixel
// then and knows each again once it is written.
#ifndef TAVRO_TESTS_SUPPORT_DIFFERENTIAL_H
#define TAVRO_TESTS_SUPPORT_DIFFERENTIAL_H

#include <cstdint>
#include <memory>
#include <string>

namespace TavroTest {

// What else runs between the operations: nothing; idle housekeeping (the
// manager loads ahead, releases disk copies, moves and cuts slots, frees
// spare blocks); or a host allocator that purges the unlocked blocks of
// discardable images (every second image is one, and images change their
// discard mode now and then), whose pixels the model then forgets.
enum class eHousekeeping { None, Idle, Purge };

class CDifferentialRun {
public:
    // With fChains, now and then one image is rendered into another by a
    // processing run of a chain of host filters (some disabled, or none
    // enabled so that the copy filter stands in), stepped to its end or
    // ended half way; a finished run's destination must hold the source's
    // pixels through the filters, a run ended half way leaves it unknown.
    explicit CDifferentialRun(uint32_t nSeed, eHousekeeping eMode = eHousekeeping::None, bool fChains = false);
    ~CDifferentialRun();
    CDifferentialRun(const CDifferentialRun&) = delete;
    CDifferentialRun& operator=(const CDifferentialRun&) = delete;

    // Runs nSteps more operations. Empty when the library and the model
    // agreed throughout; otherwise the first disagreement or library error,
    // naming the seed and the step, after which the run stops.
    std::string Run(int64_t nSteps);

private:
    struct CState;
    std::unique_ptr<CState> m_pState;
};

} // namespace TavroTest

#endif
