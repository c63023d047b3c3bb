// A pass-through filter that notes in a probe log everything the registry
// asks and tells it and every mapping call, as "Name.Event(Other)", and
// that refuses a check, fails a hook or fails a mapping on request.
#ifndef TAVRO_TESTS_SUPPORT_PROBEFILTER_H
#define TAVRO_TESTS_SUPPORT_PROBEFILTER_H

#include <tavro.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "support/probes.h"
#include "support/testfilters.h"

namespace TavroTest {

class CProbeFilter : public CPassThroughFilter {
public:
    // Both sides of the filter carry strName in the log.
    CProbeFilter(CProbeLog& log, std::string strName, int32_t nInstanceID = 1, int32_t nType = kPassThroughType);
    ~CProbeFilter() override;

    // How an event fails: with an error of nCode, the next nTimes times
    // (negative for every time).
    struct CFailure {
        int32_t nCode;
        int32_t nTimes;
    };
    // Events ("AddSourceCheck", "AddDestinationCheck", "RemoveSourceCheck",
    // "RemoveDestinationCheck", "AddedSource", "AddedDestination",
    // "RemovedSource", "RemovedDestination", "MapToDestination",
    // "MapToSource") that fail; the others succeed.
    mutable std::map<std::string, CFailure> mapFailures;
    // Runs after each event is noted, before it answers.
    std::function<void(const std::string& strEvent)> onEvent;
    // Runs when a notification arrives, after it is noted; its answer is the
    // handler's. Without it the notification is sent on.
    std::function<ITavroError*(const ITavroDataSource* pSrc, int32_t nNotification, void* pData)> onReceive;
    void Fail(const std::string& strEvent, int32_t nTimes = 1, int32_t nCode = kTavResult_OutOfMemory) {
        mapFailures[strEvent] = CFailure{nCode, nTimes};
    }

    ITavroError* TavroAddDataDestinationCheck(ITavroDataSource** ppSource,
                                              const ITavroDataDestination* pDst) const override;
    ITavroError* TavroRemoveDataDestinationCheck(const ITavroDataDestination* pDst) const override;
    ITavroError* TavroAddedDataDestination(const ITavroDataDestination* pDst) override;
    ITavroError* TavroRemovedDataDestination(const ITavroDataDestination* pDst) override;
    ITavroError* TavroAddDataSourceCheck(const ITavroDataSource* pSrc,
                                         ITavroDataDestination** ppDestination) const override;
    ITavroError* TavroRemoveDataSourceCheck(const ITavroDataSource* pSrc) const override;
    ITavroError* TavroAddedDataSource(const ITavroDataSource* pSrc) override;
    ITavroError* TavroRemovedDataSource(const ITavroDataSource* pSrc) override;
    ITavroError* ReceiveNotification(const ITavroDataSource* pSrc, int32_t nNotification, void* pData) override;

    int32_t GetFilterType() override;
    int32_t GetInstanceID() override;
    ITavroError* MapPointToDestination(double* plfX, double* plfY, ITavroDataSource**, int32_t) override;
    ITavroError* MapPointToDestination(int32_t* pnX, int32_t* pnY, ITavroDataSource**, int32_t) override;
    ITavroError* MapRectToDestination(TavroDblRect* pr, ITavroDataSource**, int32_t) override;
    ITavroError* MapRectToDestination(TavroRect* pr, ITavroDataSource**, int32_t) override;
    ITavroError* MapPointToSource(double* plfX, double* plfY, ITavroDataSource**, int32_t) override;
    ITavroError* MapPointToSource(int32_t* pnX, int32_t* pnY, ITavroDataSource**, int32_t) override;
    ITavroError* MapRectToSource(TavroDblRect* pr, ITavroDataSource**, int32_t) override;
    ITavroError* MapRectToSource(TavroRect* pr, ITavroDataSource**, int32_t) override;

private:
    // Notes "Name.strEvent(other)" and answers with the event's failure.
    ITavroError* Answer(const std::string& strEvent, const void* pOther) const;

    CProbeLog& m_Log;
    std::string m_strName;
};

} // namespace TavroTest

#endif
