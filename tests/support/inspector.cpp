/*
 * Reads a registry's private state under its m_Sync and hands back copies or counts. Each call
 * takes the lock anew, so two calls in a row may describe different moments.
 */
#include "support/inspector.h"

std::vector<CTavroConnections::CConnection> CTavroConnectionsInspector::Records(CTavroConnections& registry) {
    Qx::CSyncLock lock(&registry.m_Sync);
    return std::vector<CTavroConnections::CConnection>(registry.m_ConnectionList.begin(),
                                                       registry.m_ConnectionList.end());
}

size_t CTavroConnectionsInspector::DeliveryCount(CTavroConnections& registry) {
    Qx::CSyncLock lock(&registry.m_Sync);
    return registry.m_NotificationPtrVec.size();
}

size_t CTavroConnectionsInspector::ListedRemovalCount(CTavroConnections& registry) {
    Qx::CSyncLock lock(&registry.m_Sync);
    size_t n = 0;
    // The lock has to last until the final pNext is read, as the chain is walked in place.
    for (const CTavroConnections::CRemoval* p = registry.m_pRemovals; p != nullptr; p = p->pNext)
        ++n;
    return n;
}

std::vector<void*> CTavroConnectionsInspector::Callers(CTavroConnections& registry, const ITavroDataSource* pSrc,
                                                       const ITavroDataDestination* pDst) {
    Qx::CSyncLock lock(&registry.m_Sync);
    for (const CTavroConnections::CConnection& r : registry.m_ConnectionList) {
        if (r.pSrc == pSrc && r.pDst == pDst)
            return std::vector<void*>(r.vCaller.begin(), r.vCaller.end());
    }
    // A pair without a record and a record without callers both give an empty vector.
    return {};
}
