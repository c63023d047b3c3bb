// The manager's factory of filter chains. It lives with the chains, since
// the store knows nothing of filters.
#include <new>

#include "core/tavroraise.h"
#include "filters/tavrofilterchain.h"
#include "store/tavromgr.h"

// A chain whose termini could not be linked is no chain: it is released and
// the link's error is returned.
ITavroError* CTavroManager::CreateFilterChain(ITavroFilterChain** ppChain) {
    if (!TAVRO_REQUIRE(ppChain))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    *ppChain = nullptr;
    CTavroFilterChain* pChain = new (std::nothrow) CTavroFilterChain(this);
    if (pChain == nullptr)
        return TavroRaise(TAVRO_HERE, kTavResult_OutOfMemory);
    ITavroError* pError = nullptr;
    if (TavroPassOn(&pError, TAVRO_HERE, pChain->LinkTermini())) {
        pChain->Release();
        return pError;
    }
    *ppChain = pChain;
    return nullptr;
}
