// A small picture of three histograms: red, green and blue curves of the
// 256 counts on a dark ground, written as a binary PPM.
#ifndef TAVRO_EXAMPLE_HISTOGRAM_PLOT_H
#define TAVRO_EXAMPLE_HISTOGRAM_PLOT_H

#include <array>
#include <cstdint>

using HistogramCounts = std::array<int32_t, 256>;

// Answers whether the file was written whole.
bool WriteHistogramPlot(const char* pszPath, const HistogramCounts (&aCounts)[3]);

#endif
