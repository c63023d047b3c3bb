/*
 * Sends the registry's checks and hooks and the mapping calls through Answer, which notes the
 * event, runs onEvent and then looks for a failure to return. Notifications and the type and
 * instance queries are noted on their own and do not reach Answer. Muting the log drops the notes
 * only: callbacks still run and failures are still used up.
 */
#include "support/probefilter.h"

#include <utility>

namespace TavroTest {

CProbeFilter::CProbeFilter(CProbeLog& log, std::string strName, int32_t nInstanceID, int32_t nType)
    : CPassThroughFilter(nInstanceID, nType), m_Log(log), m_strName(std::move(strName)) {
    // The log looks names up by exact address, and the two interface parts of one object can have
    // different addresses, so each is named.
    m_Log.Name(static_cast<ITavroDataSource*>(this), m_strName);
    m_Log.Name(static_cast<ITavroDataDestination*>(this), m_strName);
}

// Tells nothing while it is taken down: the registry still asks and tells
// the other ends.
CProbeFilter::~CProbeFilter() {
    mapFailures.clear();
    onEvent = nullptr;
    onReceive = nullptr;
}

ITavroError* CProbeFilter::Answer(const std::string& strEvent, const void* pOther) const {
    if (!m_Log.IsMuted())
        m_Log.Note(m_strName + "." + strEvent + "(" + m_Log.NameOf(pOther) + ")");
    // Runs before the lookup, so a callback can set or clear the failure of the very event being
    // answered.
    if (onEvent)
        onEvent(strEvent);
    const auto it = mapFailures.find(strEvent);
    // A used-up entry stays in the map with 0. With nTimes = 2 two calls fail and the third
    // succeeds; a negative count is never lowered.
    if (it == mapFailures.end() || it->second.nTimes == 0)
        return nullptr;
    if (it->second.nTimes > 0)
        --it->second.nTimes;
    return RaiseCode(it->second.nCode);
}

// The source pointer is left untouched, so this probe refuses or agrees but does not redirect.
ITavroError* CProbeFilter::TavroAddDataDestinationCheck(ITavroDataSource**, const ITavroDataDestination* pDst) const {
    return Answer("AddDestinationCheck", pDst);
}

ITavroError* CProbeFilter::TavroRemoveDataDestinationCheck(const ITavroDataDestination* pDst) const {
    return Answer("RemoveDestinationCheck", pDst);
}

ITavroError* CProbeFilter::TavroAddedDataDestination(const ITavroDataDestination* pDst) {
    return Answer("AddedDestination", pDst);
}

ITavroError* CProbeFilter::TavroRemovedDataDestination(const ITavroDataDestination* pDst) {
    return Answer("RemovedDestination", pDst);
}

ITavroError* CProbeFilter::TavroAddDataSourceCheck(const ITavroDataSource* pSrc, ITavroDataDestination**) const {
    return Answer("AddSourceCheck", pSrc);
}

ITavroError* CProbeFilter::TavroRemoveDataSourceCheck(const ITavroDataSource* pSrc) const {
    return Answer("RemoveSourceCheck", pSrc);
}

// The source is cached whatever the hook answers: the link stands.
ITavroError* CProbeFilter::TavroAddedDataSource(const ITavroDataSource* pSrc) {
    // The base's own error is dropped, so the caller sees only a failure the test asked for.
    if (ITavroError* pError = CPassThroughFilter::TavroAddedDataSource(pSrc))
        pError->Release();
    return Answer("AddedSource", pSrc);
}

ITavroError* CProbeFilter::TavroRemovedDataSource(const ITavroDataSource* pSrc) {
    // The base handles the removal first, so it has been done by the time onEvent runs, even if
    // the answer is a failure.
    if (ITavroError* pError = CPassThroughFilter::TavroRemovedDataSource(pSrc))
        pError->Release();
    return Answer("RemovedSource", pSrc);
}

ITavroError* CProbeFilter::ReceiveNotification(const ITavroDataSource* pSrc, int32_t nNotification, void* pData) {
    if (!m_Log.IsMuted())
        m_Log.Note(m_strName + ".Receive(" + m_Log.NameOf(pSrc) + "," + std::to_string(nNotification) + ")");
    // A handler replaces the base's forwarding altogether. Neither onEvent nor mapFailures plays a
    // part here.
    if (onReceive)
        return onReceive(pSrc, nNotification, pData);
    return CPassThroughFilter::ReceiveNotification(pSrc, nNotification, pData);
}

int32_t CProbeFilter::GetFilterType() {
    if (!m_Log.IsMuted())
        m_Log.Note(m_strName + ".GetFilterType");
    return CPassThroughFilter::GetFilterType();
}

int32_t CProbeFilter::GetInstanceID() {
    if (!m_Log.IsMuted())
        m_Log.Note(m_strName + ".GetInstanceID");
    return CPassThroughFilter::GetInstanceID();
}

// The coordinates stay as they are and the base is not called. The four overloads share one event
// name and thus one failure count: after Fail("MapToDestination", 2) the next two calls fail,
// whichever overloads they use. With no other end to name, the note reads "MapToDestination(-)".
ITavroError* CProbeFilter::MapPointToDestination(double*, double*, ITavroDataSource**, int32_t) {
    return Answer("MapToDestination", nullptr);
}
ITavroError* CProbeFilter::MapPointToDestination(int32_t*, int32_t*, ITavroDataSource**, int32_t) {
    return Answer("MapToDestination", nullptr);
}
ITavroError* CProbeFilter::MapRectToDestination(TavroDblRect*, ITavroDataSource**, int32_t) {
    return Answer("MapToDestination", nullptr);
}
ITavroError* CProbeFilter::MapRectToDestination(TavroRect*, ITavroDataSource**, int32_t) {
    return Answer("MapToDestination", nullptr);
}
// Has its own key, so failing this direction leaves the other one working.
ITavroError* CProbeFilter::MapPointToSource(double*, double*, ITavroDataSource**, int32_t) {
    return Answer("MapToSource", nullptr);
}
ITavroError* CProbeFilter::MapPointToSource(int32_t*, int32_t*, ITavroDataSource**, int32_t) {
    return Answer("MapToSource", nullptr);
}
ITavroError* CProbeFilter::MapRectToSource(TavroDblRect*, ITavroDataSource**, int32_t) {
    return Answer("MapToSource", nullptr);
}
ITavroError* CProbeFilter::MapRectToSource(TavroRect*, ITavroDataSource**, int32_t) {
    return Answer("MapToSource", nullptr);
}

} // namespace TavroTest
