// Delivering a notification: collect the destinations linked to the source,
// register the delivery so that removals can withdraw from it, call every
// handler in the sender's thread with no lock held, deregister.
#include <algorithm>
#include <new>

#include "connections/tavrocnx.h"
#include "core/tavroassert.h"
#include "core/tavroraise.h"

CTavroConnections::CNotification::CNotification(const ITavroDataSource* pSrcArg,
                                                CDestinationVec* pDstVecArg)
    : pSrc(pSrcArg), pDstVec(pDstVecArg), idThread(std::this_thread::get_id()) {}

ITavroDataDestination* CTavroConnections::CNotification::PopDestination() {
    ITavroDataDestination* const pDst = pDstVec->back();
    pDstVec->pop_back();
    return pDst;
}

void CTavroConnections::CNotification::RemoveDestination(const ITavroDataDestination* pDst) {
    pDstVec->erase(std::remove(pDstVec->begin(), pDstVec->end(), pDst), pDstVec->end());
}

ITavroError* CTavroConnections::SendNotification(const ITavroDataSource* pSrc, int32_t nNotification, void* pData) {
    TAVRO_ASSERT(pSrc);
    CDestinationVec vDst;
    CNotification note(pSrc, &vDst);
    try {
        vDst.reserve(4);
        Register(note);
    } catch (const std::bad_alloc&) {
        return TavroRaise(TAVRO_HERE, kTavResult_OutOfMemory);
    }
    // A handler that throws leaves the send through here too: the exception
    // reaches the sender, and the delivery is gone from the registry first.
    struct CRegistered {
        CTavroConnections& registry;
        CNotification& note;
        ~CRegistered() { registry.Deregister(note); }
    } registered{*this, note};

    ITavroError* pError = nullptr;
    while (pError == nullptr) {
        ITavroDataDestination* const pDst = NextDestination(note);
        if (pDst == nullptr)
            break;
        TavroPassOn(&pError, TAVRO_HERE, pDst->ReceiveNotification(pSrc, nNotification, pData));
    }
    return pError;
}

void CTavroConnections::Register(CNotification& note) {
    Qx::CSyncLock lock(&m_Sync);
    // One entry per matching record, whatever its count.
    for (const CConnection& r : m_ConnectionList) {
        if (r.MatchesSource(note.pSrc))
            note.pDstVec->push_back(r.pDst);
    }
    m_NotificationPtrVec.push_back(&note);
}

ITavroDataDestination* CTavroConnections::NextDestination(CNotification& note) {
    Qx::CSyncLock lock(&m_Sync);
    EndCall(note);
    if (!note.HasDestinations())
        return nullptr;
    note.pCalling = note.PopDestination();
    note.nCall = ++m_nLastCall;
    return note.pCalling;
}

void CTavroConnections::EndCall(CNotification& note) {
    if (note.pCalling == nullptr)
        return;
    note.pCalling = nullptr;
    if (AnyRemovalWaits())
        m_CallEnded.notify_all();
}

void CTavroConnections::Deregister(CNotification& note) {
    Qx::CSyncLock lock(&m_Sync);
    EndCall(note);
    // While one thread sends, the innermost delivery is the last one.
    if (!m_NotificationPtrVec.empty() && m_NotificationPtrVec.back() == &note) {
        m_NotificationPtrVec.pop_back();
        return;
    }
    const auto it = std::find(m_NotificationPtrVec.begin(), m_NotificationPtrVec.end(), &note);
    TAVRO_ASSERT(it != m_NotificationPtrVec.end());
    if (it != m_NotificationPtrVec.end())
        m_NotificationPtrVec.erase(it);
}
