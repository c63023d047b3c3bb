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

class CDifferentialRun {
public:
    explicit CDifferentialRun(uint32_t nSeed);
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
