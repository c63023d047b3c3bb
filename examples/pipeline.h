// The example host's pipeline: its picture through a filter chain with the
// host's tone curve, rendered tile by tile into a new image, written out,
// and the histograms of the result drawn.
#ifndef TAVRO_EXAMPLE_PIPELINE_H
#define TAVRO_EXAMPLE_PIPELINE_H

#include <tavro.h>

#include <string>

// strPicture is the path of the first picture; the two new files go next to
// it, named after it ("<name>_toned.ppm", "<name>_histogram.ppm").
bool RunPipeline(ITavroManager* pManager, ITavroImage* pPicture, const std::string& strPicture);

#endif
