// The host's status callback: installing it, and sending it events.
#include "store/tavromgr.h"

ITavroError* CTavroManager::SetStatusUser(ITavroStatusUser* pUser) {
    Qx::CSyncLock hold(&m_Lock);
    m_pStatusUser = pUser;
    ITavroError* pError = nullptr;
    SendStatus(&pError, kTavStatus_StatusUserSet, nullptr, nullptr, 0);
    return pError;
}

// Caller holds the lock. The callback's error joins *ppError; the sender
// goes on with its work.
void CTavroManager::NotifyStatusUser(ITavroError** ppError, int32_t nEvent, void* pObject, void* pParam,
                                     int32_t nParam) {
    ITavroError::Add(ppError, __FILE__, __LINE__, m_pStatusUser->Notify(this, nEvent, pObject, pParam, nParam));
}
