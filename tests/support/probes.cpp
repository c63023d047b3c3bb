/*
 * Gives tests the ends of a connection, a log of what the registry asks and tells them, and a
 * registry of their own to run in. Probes enter their names in the log by address, and their hooks
 * go through CProbe::Answer, which notes the event, runs onEvent and raises the code set for it.
 * DescribeRecords uses the same names to turn the registry's records into text. CCurrentRegistry
 * installs a registry for its own lifetime and puts the previous one back.
 */
#include "support/probes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <utility>

namespace TavroTest {

void CProbeLog::Note(std::string strEvent) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Events.push_back(std::move(strEvent));
}

std::vector<std::string> CProbeLog::Take() {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Fetching and emptying happen under one lock, so an event noted by another thread lands in
    // this batch or the next and is not lost.
    return std::exchange(m_Events, {});
}

void CProbeLog::Name(const void* p, std::string strName) {
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Naming an address again replaces the old name, so an object built where an earlier one stood
    // gets its own.
    m_Names[p] = std::move(strName);
}

// Takes the mutex itself, which is not recursive. Callers build their text with it before Note
// locks, so the two never nest.
std::string CProbeLog::NameOf(const void* p) const {
    if (p == nullptr)
        return "-";
    std::lock_guard<std::mutex> lock(m_Mutex);
    const auto it = m_Names.find(p);
    return it != m_Names.end() ? it->second : "?";
}

ITavroError* RaiseCode(int32_t nCode) {
    // File and line are those of this call for each raised error, so tests have to tell errors
    // apart by nCode.
    return ITavroError::Add(nullptr, __FILE__, __LINE__, kTavErrorKind_Result, nCode);
}

// nCode arrives by value, so a callback that changes the probe's settings affects later calls, not
// this answer.
ITavroError* CProbe::Answer(const char* pszEvent, const void* pOther, int32_t nCode) const {
    if (!m_Log.IsMuted())
        m_Log.Note(m_strName + "." + pszEvent + "(" + m_Log.NameOf(pOther) + ")");
    if (onEvent)
        onEvent(pszEvent);
    return nCode != 0 ? RaiseCode(nCode) : nullptr;
}

// Positive counts run down and negative ones never end: nRedirects = 1 gives true once, then
// false.
bool CProbe::TakeRedirect() const {
    if (nRedirects == 0)
        return false;
    if (nRedirects > 0)
        --nRedirects;
    return true;
}

CProbeSource::CProbeSource(CProbeLog& log, std::string strName) : CProbe(log, std::move(strName)) {
    m_Log.Name(static_cast<ITavroDataSource*>(this), m_strName);
}

ITavroError* CProbeSource::TavroAddDataDestinationCheck(ITavroDataSource** ppSource,
                                                        const ITavroDataDestination* pDst) const {
    // A refusal leaves *ppSource alone and uses up no redirect.
    if (ITavroError* pError = Answer("AddDestinationCheck", pDst, nRefuseAdd))
        return pError;
    // Writing null takes precedence over a redirect, and the count is touched only when there is a
    // target to hand out.
    if (fWriteNull)
        *ppSource = nullptr;
    else if (pRedirect != nullptr && TakeRedirect())
        *ppSource = pRedirect;
    return nullptr;
}

ITavroError* CProbeSource::TavroRemoveDataDestinationCheck(const ITavroDataDestination* pDst) const {
    return Answer("RemoveDestinationCheck", pDst, nRefuseRemove);
}

ITavroError* CProbeSource::TavroAddedDataDestination(const ITavroDataDestination* pDst) {
    return Answer("AddedDestination", pDst, nFailAdded);
}

ITavroError* CProbeSource::TavroRemovedDataDestination(const ITavroDataDestination* pDst) {
    return Answer("RemovedDestination", pDst, nFailRemoved);
}


CProbeDestination::CProbeDestination(CProbeLog& log, std::string strName) : CProbe(log, std::move(strName)) {
    m_Log.Name(static_cast<ITavroDataDestination*>(this), m_strName);
}

ITavroError* CProbeDestination::ReceiveNotification(const ITavroDataSource* pSrc, int32_t nNotification, void* pData) {
    if (!m_Log.IsMuted())
        m_Log.Note(m_strName + ".Receive(" + m_Log.NameOf(pSrc) + "," + std::to_string(nNotification) + ")");
    // Without a handler the notification counts as received without error.
    return onReceive ? onReceive(pSrc, nNotification, pData) : nullptr;
}

ITavroError* CProbeDestination::TavroAddDataSourceCheck(const ITavroDataSource* pSrc,
                                                        ITavroDataDestination** ppDestination) const {
    if (ITavroError* pError = Answer("AddSourceCheck", pSrc, nRefuseAdd))
        return pError;
    // Same precedence as in CProbeSource: null first, then a counted redirect.
    if (fWriteNull)
        *ppDestination = nullptr;
    else if (pRedirect != nullptr && TakeRedirect())
        *ppDestination = pRedirect;
    return nullptr;
}

ITavroError* CProbeDestination::TavroRemoveDataSourceCheck(const ITavroDataSource* pSrc) const {
    return Answer("RemoveSourceCheck", pSrc, nRefuseRemove);
}

ITavroError* CProbeDestination::TavroAddedDataSource(const ITavroDataSource* pSrc) {
    return Answer("AddedSource", pSrc, nFailAdded);
}

ITavroError* CProbeDestination::TavroRemovedDataSource(const ITavroDataSource* pSrc) {
    return Answer("RemovedSource", pSrc, nFailRemoved);
}

CCurrentRegistry::CCurrentRegistry() {
    ITavroConnections* pCreated = nullptr;
    ITavroError* pError = ITavroConnections::CreateConnections(&pCreated);
    EXPECT_EQ(pError, nullptr);
    m_pRegistry = static_cast<CTavroConnections*>(pCreated);
    // The previous registry is kept for the destructor, so nested objects must end in reverse
    // order.
    m_pPrevious = TavroSetConnectionObject(m_pRegistry);
}

CCurrentRegistry::~CCurrentRegistry() {
    // Has to come before Release, as it reads the registry's records.
    EXPECT_EQ(CTavroConnectionsInspector::Records(*m_pRegistry).size(), 0u) << "a test left links behind";
    // The previous registry goes back in before this one is released, so the current object is not
    // left pointing at a released one.
    TavroSetConnectionObject(m_pPrevious);
    m_pRegistry->Release();
}

namespace {

template <class T>
std::string DescribeOriginals(const char* pszSide, const T* pFirst, const TavroCnx::CVector<T*>& vFurther,
                              const CProbeLog& log) {
    // No originals add nothing to the line. Otherwise the text is like " src:A,B", and a null
    // first entry followed by others shows as "-".
    if (pFirst == nullptr && vFurther.empty())
        return "";
    std::string str = std::string(" ") + pszSide + ":" + log.NameOf(pFirst);
    for (const T* p : vFurther)
        str += "," + log.NameOf(p);
    return str;
}

} // namespace

std::vector<std::string> DescribeRecords(CTavroConnections& registry, const CProbeLog& log) {
    std::vector<std::string> v;
    for (const CTavroConnections::CConnection& r : CTavroConnectionsInspector::Records(registry)) {
        // The casts yield the interface addresses under which the probes were named. A record
        // reads like "A->B x2 src:C".
        v.push_back(log.NameOf(static_cast<const ITavroDataSource*>(r.pSrc)) + "->" +
                    log.NameOf(static_cast<const ITavroDataDestination*>(r.pDst)) + " x" + std::to_string(r.nCount) +
                    DescribeOriginals("src", r.pOrgSrc, r.vOrgSrc, log) +
                    DescribeOriginals("dst", r.pOrgDst, r.vOrgDst, log));
    }
    return v;
}

std::vector<std::string> CRegistryTest::Records() { return DescribeRecords(m_Current.Get(), m_Log); }

std::vector<int32_t> TakeCodes(ITavroError* pError) {
    std::vector<int32_t> v;
    if (pError == nullptr)
        return v;
    // The chain is read from its head onwards before the release, which may destroy it. The codes
    // keep that order.
    for (ITavroError* p = pError; p != nullptr; p = p->GetNext())
        v.push_back(p->GetCode());
    pError->Release();
    return v;
}

ITavroError* CallFromAnotherThread(const std::function<ITavroError*()>& fn) {
    std::packaged_task<ITavroError*()> task(fn);
    std::future<ITavroError*> done = task.get_future();
    std::thread caller(std::move(task));
    // A call stuck on a lock would otherwise hang the whole run.
    if (done.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        std::fprintf(stderr, "a call from another thread did not come back: a lock was kept\n");
        std::fflush(stderr);
        // The stuck thread can be neither joined nor destroyed while joinable, so the process ends
        // at once without destructors. That is why stderr is flushed first.
        std::_Exit(1);
    }
    caller.join();
    // Hands on the error, or rethrows what fn threw.
    return done.get();
}

int32_t TakeRootCode(ITavroError* pError) {
    if (pError == nullptr)
        return 0;
    // Read before Release, which may destroy the error. A result of 0 stands for no error.
    const int32_t nCode = pError->GetRootCode();
    pError->Release();
    return nCode;
}

} // namespace TavroTest
