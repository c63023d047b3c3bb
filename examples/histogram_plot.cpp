#include "histogram_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kWidth = 256; // one column a value
constexpr int kHeight = 200;
constexpr int kMargin = 8; // above the highest point
constexpr uint8_t kGround[3] = {24, 24, 28};
constexpr uint8_t kGrid[3] = {48, 48, 56};
constexpr uint8_t kInk[3][3] = {{235, 60, 60}, {70, 220, 90}, {80, 130, 255}};

class Canvas {
public:
    Canvas() : m_aryPixels(size_t{3} * kWidth * kHeight) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                Put(x, y, (x % 64 == 0 || y % 50 == 0) ? kGrid : kGround);
    }
    // Adds the colour, so that curves crossing each other stay visible.
    void Blend(int x, int y, const uint8_t (&aColor)[3]) {
        if (x < 0 || x >= kWidth || y < 0 || y >= kHeight)
            return;
        uint8_t* p = &m_aryPixels[size_t{3} * (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x))];
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<uint8_t>(std::min(255, p[c] + aColor[c]));
    }
    // A vertical run from y0 to y1, both included: joins neighbouring points.
    void Span(int x, int y0, int y1, const uint8_t (&aColor)[3]) {
        for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
            Blend(x, y, aColor);
    }
    bool Write(const char* pszPath) const {
        std::FILE* pFile = std::fopen(pszPath, "wb");
        if (pFile == nullptr)
            return false;
        bool fOk = std::fprintf(pFile, "P6\n%d %d\n255\n", kWidth, kHeight) > 0;
        fOk = fOk && std::fwrite(m_aryPixels.data(), 1, m_aryPixels.size(), pFile) == m_aryPixels.size();
        return std::fclose(pFile) == 0 && fOk;
    }

private:
    void Put(int x, int y, const uint8_t (&aColor)[3]) {
        uint8_t* p = &m_aryPixels[size_t{3} * (static_cast<size_t>(y) * kWidth + static_cast<size_t>(x))];
        std::copy(aColor, aColor + 3, p);
    }
    std::vector<uint8_t> m_aryPixels;
};

constexpr int kHalfWindow = 4;

// Each value's count averaged with its neighbours': a tone curve spreads
// some values apart and leaves the ones between empty, and drawn as they
// are, those gaps turn a curve into a comb.
std::array<double, 256> Smoothed(const HistogramCounts& counts) {
    std::array<double, 256> aSmoothed{};
    for (int i = 0; i < 256; ++i) {
        const int nFrom = std::max(0, i - kHalfWindow), nTo = std::min(255, i + kHalfWindow);
        double lfSum = 0;
        for (int j = nFrom; j <= nTo; ++j)
            lfSum += counts[static_cast<size_t>(j)];
        aSmoothed[static_cast<size_t>(i)] = lfSum / (nTo - nFrom + 1);
    }
    return aSmoothed;
}

// Heights follow the square root of the counts: a few tall peaks would
// otherwise flatten everything else to the bottom line.
int Row(double lfCount, double lfTop) {
    const double lfHeight = lfTop > 0 ? std::sqrt(lfCount) / lfTop : 0;
    return kHeight - 1 - static_cast<int>(std::lround(lfHeight * (kHeight - 1 - kMargin)));
}

} // namespace

bool WriteHistogramPlot(const char* pszPath, const HistogramCounts (&aCounts)[3]) {
    std::array<double, 256> aaSmoothed[3];
    double lfMax = 0;
    for (int c = 0; c < 3; ++c) {
        aaSmoothed[c] = Smoothed(aCounts[c]);
        lfMax = std::max(lfMax, *std::max_element(aaSmoothed[c].begin(), aaSmoothed[c].end()));
    }
    const double lfTop = std::sqrt(lfMax);
    Canvas canvas;
    for (int c = 0; c < 3; ++c) {
        int nPrevious = Row(aaSmoothed[c][0], lfTop);
        for (int x = 0; x < kWidth; ++x) {
            const int nRow = Row(aaSmoothed[c][static_cast<size_t>(x)], lfTop);
            canvas.Span(x, nPrevious, nRow, kInk[c]);
            canvas.Blend(x, nRow - 1, kInk[c]); // two pixels thick where it runs flat
            nPrevious = nRow;
        }
    }
    return canvas.Write(pszPath);
}
