// A whole processing run in one call, as the library's filters make it:
// start, step while done is below total, end whatever happened.
#ifndef TAVRO_FILTERS_TAVROWHOLERUN_H
#define TAVRO_FILTERS_TAVROWHOLERUN_H

#include <tavro.h>

#include <cstdint>

// The first error is returned; a run that failed to start is not ended. When
// a step throws (a host filter or source), the run is ended all the same and
// the exception goes on to the caller.
ITavroError* TavroRunWholeProcess(ITavroFilter& filter, ITavroDataSource** apSource, int32_t nSources,
                                  ITavroImage* pImage);

#endif
