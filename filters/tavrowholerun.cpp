// A whole processing run in one call.
#include "filters/tavrowholerun.h"

#include <exception>

#include "core/tavroraise.h"

ITavroError* TavroRunWholeProcess(ITavroFilter& filter, ITavroDataSource** apSource, int32_t nSources,
                                  ITavroImage* pImage) {
    ITavroError* pError = nullptr;
    int32_t nID = 0;
    int32_t nDone = 0;
    // Starting at 1 makes the first test 0 < 1, so one step runs and can store the real total;
    // from 0 no step would run.
    int32_t nTotal = 1;
    TavroPassOn(&pError, TAVRO_HERE, filter.StartProcess(&nID, apSource, nSources, pImage));
    try {
        while (!pError && nDone < nTotal)
            TavroPassOn(&pError, TAVRO_HERE, filter.StepProcess(nID, &nDone, &nTotal));
    } catch (...) {
        TavroIgnore(pError);
        std::exception_ptr pThrown = std::current_exception();
        // The step's exception is the one the caller hears of.
        try {
            TavroIgnore(filter.EndProcess(nID));
        } catch (...) {
        }
        std::rethrow_exception(pThrown);
    }
    // The number stays 0 when the start gave none out, leaving nothing to end; after a step that
    // returned an error it is still set, so the run ends here.
    if (nID != 0)
        TavroPassOn(&pError, TAVRO_HERE, filter.EndProcess(nID));
    return pError;
}
