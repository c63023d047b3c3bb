// The progress of a processing run on the terminal: percent, steps done of
// the total, time since the start. On a terminal the bar is drawn again in
// place; into a file or a pipe it is written as a line at every tenth.
#ifndef TAVRO_EXAMPLE_PROGRESS_BAR_H
#define TAVRO_EXAMPLE_PROGRESS_BAR_H

#include <chrono>
#include <cstdint>

class ProgressBar {
public:
    explicit ProgressBar(const char* pszUnit);
    void Show(int32_t nDone, int32_t nTotal);
    // Ends the bar's line on a terminal.
    void Finish();

private:
    void Draw(int32_t nDone, int32_t nTotal, int nPercent) const;

    const char* m_pszUnit;
    const bool m_fTerminal;
    const std::chrono::steady_clock::time_point m_tStart;
    std::chrono::steady_clock::time_point m_tDrawn;
    int m_nLastTenth = -1;
    bool m_fDrawn = false;
};

#endif
