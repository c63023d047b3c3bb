// The manager's factory of histograms, and the special members of the
// histogram interface.
#include <new>

#include "core/tavrointerfaces.h"
#include "core/tavroraise.h"
#include "filters/tavrohist.h"
#include "store/tavromgr.h"

TAVRO_PLAIN_INTERFACE(ITavroHistogram)

ITavroError* CTavroManager::CreateHistogram(ITavroHistogram** ppHist) {
    if (!TAVRO_REQUIRE(ppHist))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    *ppHist = new (std::nothrow) CTavroHistogram(this);
    if (!*ppHist)
        return TavroRaise(TAVRO_HERE, kTavResult_OutOfMemory);
    return nullptr;
}
