// The host's status callback: installing it, and sending it events.
#include "core/tavroraise.h"
#include "store/tavromgr.h"

ITavroError* CTavroManager::SetStatusUser(ITavroStatusUser* pUser) {
    Qx::CSyncLock hold(&m_Lock);
    m_pStatusUser = pUser;
    ITavroError* pError = nullptr;
    SendStatus(&pError, kTavStatus_StatusUserSet, nullptr, nullptr, 0);
    return pError;
}

// Caller holds the lock, and the stack, the counts, the blocks and the page
// files are true when it calls: the callback may call the manager, its
// images and tiles. The callback's error joins *ppError, and so does an
// exception it throws, as an error of its own (the one that Idle gives for
// an exception): the sender goes on with its work either way.
void CTavroManager::NotifyStatusUser(ITavroError** ppError, int32_t nEvent, void* pObject, void* pParam,
                                     int32_t nParam) {
    ITavroError* pResult = nullptr;
    try {
        const Qx::CSyncCritical::CLentToHost lent;
        pResult = m_pStatusUser->Notify(this, nEvent, pObject, pParam, nParam);
    } catch (...) {
        pResult = TavroRaise(TAVRO_HERE, kTavResult_OutOfMemory);
    }
    TavroPassOn(ppError, TAVRO_HERE, pResult);
}
