/*
 * Writes a text progress bar to standard output. Show decides whether a step deserves output, by
 * elapsed time on a terminal and by tenths elsewhere, and Draw formats the line. Finish belongs
 * after the last Show, to close the line that Draw keeps rewriting.
 */
#include "progress_bar.h"

#include <cinttypes>
#include <cstdio>

#include <unistd.h>

namespace {

constexpr int kBarWidth = 30;

} // namespace

ProgressBar::ProgressBar(const char* pszUnit)
    : m_pszUnit(pszUnit), m_fTerminal(isatty(STDOUT_FILENO) == 1), m_tStart(std::chrono::steady_clock::now()) {}

void ProgressBar::Show(int32_t nDone, int32_t nTotal) {
    // The 64-bit product keeps 100 * nDone from overflowing; a total of zero or less counts as 100
    // percent.
    const int nPercent = nTotal > 0 ? static_cast<int>(int64_t{100} * nDone / nTotal) : 100;
    const auto tNow = std::chrono::steady_clock::now();
    if (m_fTerminal) {
        // Redrawing at every step would cost more than the step.
        if (m_fDrawn && nDone != nTotal && tNow - m_tDrawn < std::chrono::milliseconds(50))
            return;
        m_tDrawn = tNow;
        m_fDrawn = true;
        Draw(nDone, nTotal, nPercent);
        return;
    }
    // 34 and then 38 percent share tenth 3 and give one line; below 10 percent nothing is written.
    if (nPercent / 10 == m_nLastTenth || (nPercent < 10 && nDone != nTotal))
        return;
    m_nLastTenth = nPercent / 10;
    Draw(nDone, nTotal, nPercent);
}

void ProgressBar::Draw(int32_t nDone, int32_t nTotal, int nPercent) const {
    const double lfSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_tStart).count();
    char szBar[kBarWidth + 1];
    const int nFilled = nPercent * kBarWidth / 100;
    for (int i = 0; i < kBarWidth; ++i)
        szBar[i] = i < nFilled ? '#' : '.';
    szBar[kBarWidth] = 0;
    std::printf("%s[%s] %3d%%  %" PRId32 " of %" PRId32 " %s  %.2f s%s", m_fTerminal ? "\r" : "", szBar, nPercent,
                nDone, nTotal, m_pszUnit, lfSeconds, m_fTerminal ? "" : "\n");
    std::fflush(stdout);
}

void ProgressBar::Finish() {
    if (m_fTerminal && m_fDrawn)
        std::printf("\n");
}
