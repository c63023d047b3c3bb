// Every page-file call of one scripted scenario made to fail in turn: a
// manager with a budget of four tiles pages images of two colour types out
// and back, moves tiles of a third into a second page file, and lets idle
// steps compact and cut the files. The scenario first runs as it is, to
// count its calls; then once for each call of each kind and each way a call
// can go wrong. Every run must report the fault once with its records, lose
// or zero no pixel that was reported as written, work again at the next
// operation, and leave nothing behind.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/modelimage.h"
#include "support/scopedfilecalls.h"
#include "support/storeaccess.h"
#include "support/storefixture.h"
#include "support/tempdir.h"

namespace {

using TavroTest::CModelImage;
using TavroTest::CScopedFileCalls;
using TavroTest::CTempDir;
using TavroTest::eFileCall;
using TavroTest::TakeCauses;
using A = CTavroStoreTestAccess;
using Causes = std::vector<std::string>;

constexpr int32_t kTileBytes = 4096;
constexpr int32_t kBudgetTiles = 4;

const std::array<eFileCall, 6> kKinds = {eFileCall::Open,      eFileCall::Pread, eFileCall::Pwrite,
                                         eFileCall::Ftruncate, eFileCall::Flock, eFileCall::Unlink};

const char* KindName(eFileCall e) {
    switch (e) {
    case eFileCall::Open: return "open";
    case eFileCall::Pread: return "read";
    case eFileCall::Pwrite: return "write";
    case eFileCall::Ftruncate: return "truncate";
    case eFileCall::Flock: return "lock";
    case eFileCall::Unlink: return "unlink";
    default: return "other";
    }
}

// The ways one call goes wrong. Short and interrupted calls are completed
// by the library and must not show at all; a transfer that stalls (moves
// nothing) is a full disk for a write and the end of the file for a read.
enum class eFault { Fail, Short, Stall, NoSpace, IoError, Interrupt };
const std::array<eFault, 6> kFaults = {eFault::Fail,    eFault::Short,   eFault::Stall,
                                       eFault::NoSpace, eFault::IoError, eFault::Interrupt};

const char* FaultName(eFault e) {
    switch (e) {
    case eFault::Fail: return "fail";
    case eFault::Short: return "short";
    case eFault::Stall: return "stall";
    case eFault::NoSpace: return "ENOSPC";
    case eFault::IoError: return "EIO";
    case eFault::Interrupt: return "EINTR";
    }
    return "";
}

bool IsTransfer(eFileCall e) { return e == eFileCall::Pread || e == eFileCall::Pwrite; }

// Which faults a call kind can have: only transfers come up short.
bool Applies(eFileCall eKind, eFault eFault) {
    return (eFault != eFault::Short && eFault != eFault::Stall) || IsTransfer(eKind);
}

void Arm(CScopedFileCalls& calls, eFileCall eKind, int nNth, eFault e) {
    switch (e) {
    case eFault::Fail: calls.Fail(eKind, nNth, EACCES); break;
    case eFault::Short: calls.Short(eKind, nNth, kTileBytes / 3); break;
    case eFault::Stall: calls.Short(eKind, nNth, 0); break;
    case eFault::NoSpace: calls.Fail(eKind, nNth, ENOSPC); break;
    case eFault::IoError: calls.Fail(eKind, nNth, EIO); break;
    case eFault::Interrupt: calls.Fail(eKind, nNth, EINTR); break;
    }
}

// The errno the fault must come back as; 0 when it must not show. A failed
// removal at the manager's end is reported nowhere (nobody is left to hear
// of it).
int ExpectedErrno(eFileCall eKind, eFault e) {
    if (eKind == eFileCall::Unlink)
        return 0;
    switch (e) {
    case eFault::Fail: return EACCES;
    case eFault::Short: return 0;
    case eFault::Stall: return eKind == eFileCall::Pwrite ? ENOSPC : EIO;
    case eFault::NoSpace: return ENOSPC;
    case eFault::IoError: return EIO;
    case eFault::Interrupt: return 0;
    }
    return 0;
}

struct CStepCalls {
    std::array<int, 6> aryCounts{}; // by kKinds
};

// One run of the scenario, with or without a fault armed.
class CScenario {
public:
    struct CFailure {
        size_t nStep;
        Causes causes;
    };

    explicit CScenario(CScopedFileCalls& calls)
        : m_Calls(calls), m_Grey(kTavColorType_8x1_0100, 200, 150), m_Rgb(kTavColorType_8x3_0201, 90, 70),
          m_Second(kTavColorType_8x1_0100, 128, 64), m_Scratch(kTavColorType_8x3_0201, 64, 64) {}

    ~CScenario() { ReleaseAll(); }

    void Run() {
        const std::vector<CStep> arySteps = Steps();
        for (size_t i = 0; i < arySteps.size(); ++i) {
            SCOPED_TRACE(std::string("step ") + arySteps[i].pszName);
            const std::array<int, 6> aryBefore = Counts();
            ITavroError* pError = arySteps[i].fnRun();
            if (pError) {
                m_aryFailures.push_back({i, TakeCauses(pError)});
                if (arySteps[i].fnAfterFailure)
                    arySteps[i].fnAfterFailure();
                // The operation after the fault works.
                if (arySteps[i].bRetry) {
                    EXPECT_EQ(TakeCauses(arySteps[i].fnRun()), Causes{}) << "the retry after the fault";
                }
            }
            CStepCalls step;
            const std::array<int, 6> aryAfter = Counts();
            for (size_t k = 0; k < kKinds.size(); ++k)
                step.aryCounts[k] = aryAfter[k] - aryBefore[k];
            m_arySteps.push_back(step);
        }
    }

    // The manager's end: everything it made is released, and its page
    // files are gone with it.
    void ReleaseAll() {
        m_Grey.Release();
        m_Rgb.Release();
        m_Second.Release();
        m_Scratch.Release();
        if (m_pMgr)
            m_pMgr->Release();
        m_pMgr = nullptr;
    }

    const CTempDir& Dir() const { return m_Dir; }
    const std::vector<CFailure>& Failures() const { return m_aryFailures; }
    const std::vector<CStepCalls>& StepCalls() const { return m_arySteps; }
    int64_t Lost() const { return m_nLost; }
    int32_t PageFiles() const { return m_nPageFiles; }

private:
    struct CStep {
        CStep(const char* psz, std::function<ITavroError*()> fn, bool bRetryIt = true)
            : pszName(psz), fnRun(std::move(fn)), bRetry(bRetryIt) {}

        const char* pszName;
        std::function<ITavroError*()> fnRun;
        bool bRetry;
        std::function<void()> fnAfterFailure; // checks of what a failure left
    };

    std::array<int, 6> Counts() const {
        std::array<int, 6> a{};
        for (size_t k = 0; k < kKinds.size(); ++k)
            a[k] = m_Calls.Count(kKinds[k]);
        return a;
    }

    // A write of nSeed into r; after a failure, every byte is either what it
    // was or what the write was to put there.
    CStep Write(const char* pszName, CModelImage& image, TavroRect r, uint32_t nSeed) {
        CStep step{pszName, [&image, r, nSeed] { return image.Write(r, nSeed); }};
        step.fnAfterFailure = [this, &image, r, nSeed] {
            int64_t nBad = 0;
            EXPECT_EQ(TakeCauses(image.CountUnaccounted(r, nSeed, &nBad)), Causes{});
            EXPECT_EQ(nBad, 0) << "bytes that are neither old nor new after a failed write";
            m_nLost += nBad;
        };
        return step;
    }

    // Reads every image that was written (the second image is left alone
    // until its tiles have gone to page file 1).
    CStep ReadAll(const char* pszName, bool bWithSecond = true) {
        return {pszName, [this, bWithSecond]() -> ITavroError* {
                    for (CModelImage* p : {&m_Grey, &m_Rgb, &m_Second})
                        if (ITavroError* pError = p != &m_Second || bWithSecond ? Check(*p) : nullptr)
                            return pError;
                    return nullptr;
                }};
    }

    ITavroError* Check(CModelImage& image) {
        int64_t nLost = 0;
        if (ITavroError* pError = image.Read(image.Bounds(), &nLost))
            return pError;
        EXPECT_EQ(nLost, 0) << "bytes lost or changed";
        m_nLost += nLost;
        return nullptr;
    }

    CStep Idle(const char* pszName) {
        return {pszName, [this]() -> ITavroError* {
                    bool bMore = true;
                    for (int n = 0; bMore && n < 1000; ++n)
                        if (ITavroError* pError = m_pMgr->Idle(&bMore))
                            return pError;
                    EXPECT_FALSE(bMore) << "idle work never ended";
                    return nullptr;
                }};
    }

    // The second image's tiles that are in memory without a slot go to page
    // file 1 (made and opened on the way), as though file 0 were full.
    ITavroError* MoveToSecondFile() {
        int32_t nSide = 0;
        if (ITavroError* pError = m_Second.Image()->GetTileSize(&nSide))
            return pError;
        auto& mgr = *static_cast<CTavroManager*>(m_pMgr);
        for (int32_t x = 0; x * nSide < 128; ++x) {
            ITavroTile* pTile = nullptr;
            if (ITavroError* pError = m_Second.Image()->GetTile(&pTile, x, 0))
                return pError;
            if (pTile->InMemory() && !pTile->IsOnDisk())
                if (ITavroError* pError = A::WriteToPageFile(mgr, static_cast<CTavroTile*>(pTile), 1))
                    return pError;
        }
        return nullptr;
    }

    std::vector<CStep> Steps() {
        std::vector<CStep> v;
        // The factory hands out a working manager even when its page file
        // failed; the first page-out tries the file again.
        v.push_back({"factory",
                     [this] {
                         return ITavroManager::_CreateTavroManager(ITavroManager::GetTavroVersion(), &m_pMgr,
                                                                   TavroFile(m_Dir.File("tiles.tmp").c_str()), 1,
                                                                   kTileBytes, 0);
                     },
                     false});
        v.push_back({"budget", [this] {
                         return m_pMgr->SetAdjustment(A::MaxTiles(*static_cast<CTavroManager*>(m_pMgr)) -
                                                      kBudgetTiles);
                     }});
        v.push_back({"images",
                     [this]() -> ITavroError* {
                         for (CModelImage* p : {&m_Grey, &m_Rgb, &m_Second, &m_Scratch})
                             if (ITavroError* pError = p->Create(m_pMgr))
                                 return pError;
                         return nullptr;
                     },
                     false});
        v.push_back(Write("grey top", m_Grey, TavroRect(0, 0, 200, 75), 1));
        v.push_back(Write("grey bottom", m_Grey, TavroRect(0, 75, 200, 150), 2));
        v.push_back(Write("rgb", m_Rgb, m_Rgb.Bounds(), 3));
        v.push_back(Write("scratch", m_Scratch, m_Scratch.Bounds(), 4));
        v.push_back(ReadAll("read back", false));
        v.push_back(Write("grey across tiles", m_Grey, TavroRect(30, 40, 170, 110), 5));
        v.push_back(Write("second", m_Second, m_Second.Bounds(), 6));
        v.push_back({"to page file 1", [this] { return MoveToSecondFile(); }});
        v.push_back(Write("rgb across tiles", m_Rgb, TavroRect(10, 5, 80, 60), 7));
        v.push_back(Write("grey again", m_Grey, TavroRect(0, 0, 200, 150), 8));
        v.push_back(ReadAll("read back from both files"));
        // Holes in the page files and spare blocks for the idle steps.
        v.push_back({"scratch released",
                     [this]() -> ITavroError* {
                         m_Scratch.Release();
                         return nullptr;
                     },
                     false});
        v.push_back(Idle("idle"));
        v.push_back(ReadAll("read after idle"));
        v.push_back(Write("second again", m_Second, TavroRect(20, 10, 110, 60), 9));
        v.push_back(Write("rgb again", m_Rgb, m_Rgb.Bounds(), 10));
        v.push_back(Idle("idle again"));
        v.push_back(ReadAll("read at the end"));
        v.push_back({"page files", [this]() -> ITavroError* {
                         m_nPageFiles = A::PageFileCount(*static_cast<CTavroManager*>(m_pMgr));
                         return nullptr;
                     }});
        return v;
    }

    CScopedFileCalls& m_Calls;
    CTempDir m_Dir;
    ITavroManager* m_pMgr = nullptr;
    CModelImage m_Grey;
    CModelImage m_Rgb;
    CModelImage m_Second;
    CModelImage m_Scratch;
    std::vector<CFailure> m_aryFailures;
    std::vector<CStepCalls> m_arySteps;
    int64_t m_nLost = 0;
    int32_t m_nPageFiles = 0;
};

size_t KindIndex(eFileCall e) {
    for (size_t k = 0; k < kKinds.size(); ++k)
        if (kKinds[k] == e)
            return k;
    return 0;
}

// The step in which call nNth of a kind falls, from the counts of a run.
size_t StepOfCall(const std::vector<CStepCalls>& arySteps, size_t nKind, int nNth) {
    int nSeen = 0;
    for (size_t i = 0; i < arySteps.size(); ++i) {
        nSeen += arySteps[i].aryCounts[nKind];
        if (nSeen >= nNth)
            return i;
    }
    return arySteps.size(); // after the steps: the manager's end
}

// What a run leaves in its folder once the manager is gone.
std::vector<std::string> Leftovers(const CTempDir& dir) {
    std::vector<std::string> v;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        v.push_back(entry.path().filename().string());
    return v;
}

struct CBaseline {
    std::vector<CStepCalls> arySteps;
    std::array<int, 6> aryTotals{};
};

CBaseline CountCalls() {
    CBaseline base;
    CScopedFileCalls calls;
    CScenario scenario(calls);
    scenario.Run();
    EXPECT_TRUE(scenario.Failures().empty());
    EXPECT_EQ(scenario.PageFiles(), 2) << "the scenario no longer reaches a second page file";
    scenario.ReleaseAll();
    EXPECT_EQ(Leftovers(scenario.Dir()), std::vector<std::string>{});
    for (size_t k = 0; k < kKinds.size(); ++k)
        base.aryTotals[k] = calls.Count(kKinds[k]);
    base.arySteps = scenario.StepCalls();
    return base;
}

// A record "1006" must come just before (newer than) the errno record
// exactly when the failed call was a write, or a call of the opening of a
// page file (open, lock, and the cut that empties the file).
void ExpectRecords(const Causes& causes, int nErrno, bool bPageFileError) {
    const std::string strErrno = "errno " + std::to_string(nErrno);
    size_t i = 0;
    while (i < causes.size() && causes[i] != strErrno)
        ++i;
    ASSERT_LT(i, causes.size()) << "no record of " << strErrno << " in " << testing::PrintToString(causes);
    EXPECT_EQ(i > 0 && causes[i - 1] == "1006", bPageFileError) << testing::PrintToString(causes);
    EXPECT_EQ(i, causes.size() - 1) << "the errno is the root cause";
}

class PageFileFaultTest : public testing::TestWithParam<eFileCall> {};

TEST_P(PageFileFaultTest, EveryCallFailsInTurn) {
    const CBaseline base = CountCalls();
    const eFileCall eKind = GetParam();
    const size_t nKind = KindIndex(eKind);
    const int nCalls = base.aryTotals[nKind];
    ASSERT_GT(nCalls, 0) << "the scenario makes no " << KindName(eKind) << " call";
    int nRuns = 0;
    for (eFault e : kFaults) {
        if (!Applies(eKind, e))
            continue;
        for (int n = 1; n <= nCalls; ++n) {
            SCOPED_TRACE(std::string(KindName(eKind)) + " call " + std::to_string(n) + " of " +
                         std::to_string(nCalls) + ": " + FaultName(e));
            ++nRuns;
            CScopedFileCalls calls;
            Arm(calls, eKind, n, e);
            CScenario scenario(calls);
            scenario.Run();
            const int nErrno = ExpectedErrno(eKind, e);
            const size_t nStep = StepOfCall(base.arySteps, nKind, n);
            const bool bOpening =
                nStep < base.arySteps.size() && base.arySteps[nStep].aryCounts[KindIndex(eFileCall::Flock)] > 0;
            if (nErrno == 0) {
                EXPECT_TRUE(scenario.Failures().empty());
            } else {
                ASSERT_EQ(scenario.Failures().size(), 1u) << "the fault is reported once";
                EXPECT_EQ(scenario.Failures()[0].nStep, nStep) << "reported by the step that met it";
                const bool bPageFileError = eKind == eFileCall::Pwrite || eKind == eFileCall::Open ||
                                            eKind == eFileCall::Flock || (eKind == eFileCall::Ftruncate && bOpening);
                ExpectRecords(scenario.Failures()[0].causes, nErrno, bPageFileError);
            }
            EXPECT_EQ(scenario.Lost(), 0);
            scenario.ReleaseAll();
            // Only a removal that failed leaves its file (the folder goes
            // with the test).
            EXPECT_EQ(Leftovers(scenario.Dir()).size(), eKind == eFileCall::Unlink && e != eFault::Interrupt ? 1u : 0u)
                << testing::PrintToString(Leftovers(scenario.Dir()));
            if (HasFailure())
                return; // one failing run tells enough
        }
    }
    RecordProperty("runs", nRuns);
    std::printf("%s: %d calls, %d runs\n", KindName(eKind), nCalls, nRuns);
}

INSTANTIATE_TEST_SUITE_P(Calls, PageFileFaultTest, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<eFileCall>& info) { return KindName(info.param); });

} // namespace
