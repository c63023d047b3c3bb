// Host sources and destinations for the registry's tests. A probe notes in a
// shared log everything the registry asks and tells it, as "Name.Event(Other)",
// and on request refuses, redirects or fails. A test owns a fresh registry
// through CCurrentRegistry, so nothing depends on what other tests left.
#ifndef TAVRO_TESTS_SUPPORT_PROBES_H
#define TAVRO_TESTS_SUPPORT_PROBES_H

#include <tavro.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "connections/tavrocnx.h"
#include "support/silentsource.h"
#include "support/inspector.h"

namespace TavroTest {

class CProbeLog {
public:
    // Notes nothing from now on: for probes that are asked and told too
    // often to keep a record of it.
    void Mute() { m_fMuted = true; }
    bool IsMuted() const { return m_fMuted; }
    void Note(std::string strEvent);
    // The events since the last call, oldest first.
    std::vector<std::string> Take();

    void Name(const void* p, std::string strName);
    // "-" for null, "?" for an object never named.
    std::string NameOf(const void* p) const;

private:
    std::atomic<bool> m_fMuted{false};
    mutable std::mutex m_Mutex;
    std::vector<std::string> m_Events;
    std::map<const void*, std::string> m_Names;
};

// What both kinds of probe can be told to do. A code of 0 means "accept" or
// "succeed"; any other code is raised as the error of that operation.
class CProbe {
public:
    int32_t nRefuseAdd = 0;
    int32_t nRefuseRemove = 0;
    int32_t nFailAdded = 0;
    int32_t nFailRemoved = 0;
    // How many more times the Add check redirects, when it has somewhere to
    // redirect to; negative for every time.
    mutable int32_t nRedirects = -1;
    // The Add check writes null through its out-pointer.
    bool fWriteNull = false;
    // Runs after each check or hook is noted, with the event's name
    // ("AddedSource", "RemoveDestinationCheck", ...), before it answers.
    std::function<void(const std::string& strEvent)> onEvent;

    const std::string& Name() const { return m_strName; }

protected:
    CProbe(CProbeLog& log, std::string strName) : m_Log(log), m_strName(std::move(strName)) {}

    // Notes "Name.strEvent(other)" and answers with nCode.
    ITavroError* Answer(const char* pszEvent, const void* pOther, int32_t nCode) const;
    bool TakeRedirect() const;

    CProbeLog& m_Log;
    std::string m_strName;
};

// A probe has no pixels.
class CProbeSource : public CSilentSource, public CProbe {
public:
    CProbeSource(CProbeLog& log, std::string strName);
    ~CProbeSource() override = default;

    // Where the Add check sends the link, or null for nowhere.
    ITavroDataSource* pRedirect = nullptr;

    ITavroError* TavroAddDataDestinationCheck(ITavroDataSource** ppSource,
                                              const ITavroDataDestination* pDst) const override;
    ITavroError* TavroRemoveDataDestinationCheck(const ITavroDataDestination* pDst) const override;
    ITavroError* TavroAddedDataDestination(const ITavroDataDestination* pDst) override;
    ITavroError* TavroRemovedDataDestination(const ITavroDataDestination* pDst) override;
};

class CProbeDestination : public ITavroDataDestination, public CProbe {
public:
    using Handler = std::function<ITavroError*(const ITavroDataSource* pSrc, int32_t nNotification, void* pData)>;

    CProbeDestination(CProbeLog& log, std::string strName);
    ~CProbeDestination() override = default;

    ITavroDataDestination* pRedirect = nullptr;
    // Runs after the notification is noted; its answer is the handler's.
    Handler onReceive;

    ITavroError* ReceiveNotification(const ITavroDataSource* pSrc, int32_t nNotification, void* pData) override;
    ITavroError* TavroAddDataSourceCheck(const ITavroDataSource* pSrc,
                                         ITavroDataDestination** ppDestination) const override;
    ITavroError* TavroRemoveDataSourceCheck(const ITavroDataSource* pSrc) const override;
    ITavroError* TavroAddedDataSource(const ITavroDataSource* pSrc) override;
    ITavroError* TavroRemovedDataSource(const ITavroDataSource* pSrc) override;
};

// A registry of its own, current for the lifetime of the object; the one it
// replaced is current again afterwards. Declare it before the probes, so that
// they forget their links while it is still current.
class CCurrentRegistry {
public:
    CCurrentRegistry();
    ~CCurrentRegistry();
    CCurrentRegistry(const CCurrentRegistry&) = delete;
    CCurrentRegistry& operator=(const CCurrentRegistry&) = delete;

    CTavroConnections& Get() { return *m_pRegistry; }

private:
    CTavroConnections* m_pRegistry;
    ITavroConnections* m_pPrevious;
};

// Runs fn in another thread and returns its answer; a call that does not come
// back within 30 s, such as one that waits for a lock this thread kept, ends
// the process with a message instead of hanging the test run.
ITavroError* CallFromAnotherThread(const std::function<ITavroError*()>& fn);

// A fresh current registry and a log for the probes of one test. Probes that
// a test declares are destroyed before the registry is put away.
class CRegistryTest : public ::testing::Test {
protected:
    CTavroConnections& Registry() { return m_Current.Get(); }
    std::vector<std::string> Records();
    std::vector<std::string> Log() { return m_Log.Take(); }
    // Links pSrc to pDst nTimes, each link expected to succeed; what the
    // negotiation logged is dropped.
    void Link(ITavroDataSource* pSrc, ITavroDataDestination* pDst, int nTimes = 1) {
        for (int i = 0; i < nTimes; ++i)
            ASSERT_EQ(TavroDataConnect(pSrc, pDst), nullptr);
        Log();
    }

    CCurrentRegistry m_Current;
    CProbeLog m_Log;
};

// The records of a registry, in list order, as "S->D x2 src:C dst:-,E": the
// effective pair, the count, and the original ends of each side that has any
// (the first original, "-" when it is empty, then the further ones).
std::vector<std::string> DescribeRecords(CTavroConnections& registry, const CProbeLog& log);

// The codes of an error's records from the newest to the root cause; the
// error is given back. Empty for null.
std::vector<int32_t> TakeCodes(ITavroError* pError);
// The root cause's code, 0 for null; the error is given back.
int32_t TakeRootCode(ITavroError* pError);
// A new error with one record of code nCode.
ITavroError* RaiseCode(int32_t nCode);

} // namespace TavroTest

#endif
