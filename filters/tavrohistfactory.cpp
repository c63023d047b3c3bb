// The manager's factory of histograms, and the special members of the
// histogram interface.
#include <new>

#include "core/tavrointerfaces.h"
#include "core/tavrorequire.h"
#include "filters/tavrohist.h"
#include "store/tavromgr.h"

TAVRO_PLAIN_INTERFACE(ITavroHistogram)

ITavroError* CTavroManager::CreateHistogram(ITavroHistogram** ppHist) {
    if (!TAVRO_REQUIRE(ppHist))
        return TavroRefused(__FILE__, __LINE__);
    *ppHist = new (std::nothrow) CTavroHistogram(this);
    if (!*ppHist)
        return RaiseResult(__FILE__, __LINE__, kTavResult_OutOfMemory);
    return nullptr;
}
