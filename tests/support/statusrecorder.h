// A status user that records every event it is sent, so that a test compares
// a whole sequence in one expectation, and that can answer chosen events
// with an error.
#ifndef TAVRO_TESTS_SUPPORT_STATUSRECORDER_H
#define TAVRO_TESTS_SUPPORT_STATUSRECORDER_H

#include <tavro.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <ostream>
#include <vector>

namespace TavroTest {

struct CStatusEvent {
    int32_t nEvent;
    const void* pObject;
    const void* pParam;
    int32_t nParam;

    bool operator==(const CStatusEvent& o) const {
        return nEvent == o.nEvent && pObject == o.pObject && pParam == o.pParam && nParam == o.nParam;
    }
};
void PrintTo(const CStatusEvent& e, std::ostream* pOut);

// A page-file number as events carry it.
inline const void* PageFileArg(intptr_t nPageFile) { return reinterpret_cast<const void*>(nPageFile); }

class CStatusRecorder final : public ITavroStatusUser {
public:
    // Events from any other sender than pStatus are recorded as event -1.
    explicit CStatusRecorder(const ITavroStatus* pStatus = nullptr) : m_pStatus(pStatus) {}
    ~CStatusRecorder() override = default;

    ITavroError* Notify(ITavroStatus* pStatus, int32_t nEvent, void* pObject, void* pParam, int32_t nParam) override;

    // The events since the last call, oldest first.
    std::vector<CStatusEvent> Take();
    // The next nTimes events numbered nEvent (every one with -1) are answered
    // with a new error of code nCode.
    void FailOn(int32_t nEvent, int32_t nCode, int32_t nTimes = 1);
    // Runs inside Notify after the event is recorded (for re-entrant calls).
    std::function<void(const CStatusEvent&)> onEvent;

private:
    struct CFailure {
        int32_t nCode;
        int32_t nTimes;
    };

    const ITavroStatus* m_pStatus;
    std::mutex m_Mutex;
    std::vector<CStatusEvent> m_aryEvents;
    std::map<int32_t, CFailure> m_mapFailures;
};

} // namespace TavroTest

#endif
