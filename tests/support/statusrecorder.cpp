/*
 * FailOn arms answers that Notify spends and Take drains the log, all under one mutex, so threads
 * may notify meanwhile.
 */
#include "statusrecorder.h"

namespace TavroTest {

void PrintTo(const CStatusEvent& e, std::ostream* pOut) {
    *pOut << "{" << e.nEvent << ", " << e.pObject << ", " << e.pParam << ", " << e.nParam << "}";
}

ITavroError* CStatusRecorder::Notify(ITavroStatus* pStatus, int32_t nEvent, void* pObject, void* pParam,
                                     int32_t nParam) {
    const CStatusEvent event{m_pStatus && pStatus != m_pStatus ? -1 : nEvent, pObject, pParam, nParam};
    int32_t nCode = 0;
    {
        std::lock_guard<std::mutex> hold(m_Mutex);
        m_aryEvents.push_back(event);
        // Looked up by the number as sent, so an event recorded as -1 can still be answered with
        // an error.
        auto it = m_mapFailures.find(nEvent);
        if (it != m_mapFailures.end()) {
            nCode = it->second.nCode;
            // A count of 2 drops to 1, then to 0 and is erased; -1 never counts down.
            if (it->second.nTimes > 0 && --it->second.nTimes == 0)
                m_mapFailures.erase(it);
        }
    }
    // Called with the mutex released, so the callback may itself call Take or FailOn.
    if (onEvent)
        onEvent(event);
    return nCode ? ITavroError::Add(nullptr, __FILE__, __LINE__, kTavErrorKind_Result, nCode) : nullptr;
}

std::vector<CStatusEvent> CStatusRecorder::Take() {
    std::lock_guard<std::mutex> hold(m_Mutex);
    std::vector<CStatusEvent> v;
    v.swap(m_aryEvents);
    return v;
}

void CStatusRecorder::FailOn(int32_t nEvent, int32_t nCode, int32_t nTimes) {
    std::lock_guard<std::mutex> hold(m_Mutex);
    // Replaces whatever remains of an earlier entry for this event.
    m_mapFailures[nEvent] = CFailure{nCode, nTimes};
}

} // namespace TavroTest
