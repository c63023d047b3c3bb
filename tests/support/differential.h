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
enum class eHousekeeping { None, Idle, Purge, IdleAndPurge };

// What else the run mixes in, as bits.
enum : unsigned {
    // Processing runs of chains of host filters (see the constructor).
    kDifferential_Chains = 1,
    // Each image has a histogram linked to it for the whole run; histograms
    // of random areas and components are checked against counts of the
    // model wherever it knows every pixel of the area.
    kDifferential_Histograms = 2,
    // Page-file calls fail now and then (EIO, ENOSPC, EINTR, short
    // transfers). An operation that meets one must answer an error naming
    // the errno, or succeed; it may leave the pixels it was writing unknown,
    // but no pixel the model holds as written elsewhere may change. (With a
    // host allocator every tile stays in memory and no fault is met.)
    kDifferential_FileFaults = 4,
    kDifferential_Everything = 7,
};

class CDifferentialRun {
public:
    // With fChains, now and then one image is rendered into another by a
    // processing run of a chain of host filters (some disabled, or none
    // enabled so that the copy filter stands in), stepped to its end or
    // ended half way; a finished run's destination must hold the source's
    // pixels through the filters, a run ended half way leaves it unknown.
    explicit CDifferentialRun(uint32_t nSeed, eHousekeeping eMode = eHousekeeping::None, bool fChains = false);
    // nMix: kDifferential_* bits.
    CDifferentialRun(uint32_t nSeed, eHousekeeping eMode, unsigned nMix);
    ~CDifferentialRun();
    CDifferentialRun(const CDifferentialRun&) = delete;
    CDifferentialRun& operator=(const CDifferentialRun&) = delete;

    // Runs nSteps more operations. Empty when the library and the model
    // agreed throughout; otherwise the first disagreement or library error,
    // naming the seed and the step, after which the run stops.
    std::string Run(int64_t nSteps);
    // What the run met so far, in words: faults armed and surfaced,
    // histograms checked.
    std::string Summary() const;

private:
    struct CState;
    std::unique_ptr<CState> m_pState;
};

} // namespace TavroTest

#endif
