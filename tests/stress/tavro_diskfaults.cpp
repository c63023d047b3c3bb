// Pages images through a page-file folder while the system itself fails,
// with the system's own calls (no replaced call table):
//  - a file-size limit (RLIMIT_FSIZE, SIGXFSZ ignored) that falls in the
//    middle of a slot, so that writes come up short and then fail with EFBIG;
//  - the folder removed, or replaced by a plain file, while the manager
//    needs a second page file;
//  - the page file cut short by another process.
// Each case runs in a child process of its own (the limit must not reach
// the caller) and reports one row: calls made and failed while the fault
// lasted, the records they came back with, the pixels that read back as
// something that was never written, and whether the manager worked again
// once the fault was gone. Exit status 0 only when no pixel was lost, no
// case crashed and every manager recovered.
//
//     tavro_diskfaults [OPERATIONS]   (operations a fault lasts; 2000 by default)
#include <tavro.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/modelimage.h"
#include "support/storeaccess.h"
#include "support/storefixture.h"
#include "support/tempdir.h"

namespace {

using TavroTest::CModelImage;
using TavroTest::TakeCauses;
using A = CTavroStoreTestAccess;

constexpr int32_t kTileBytes = 4096;
constexpr int32_t kBudgetTiles = 4;

// What a child reports back through its pipe.
struct CRow {
    char szFault[40] = {};
    int32_t nCalls = 0;
    int32_t nFailed = 0;
    char szCodes[200] = {};
    int64_t nLost = 0;
    bool bRecovered = false;
    bool bSetUp = false; // the case could be made real here
    char szNote[80] = {};
};

void CopyText(char* psz, size_t nSize, const std::string& str) {
    std::snprintf(psz, nSize, "%s", str.c_str());
}

// One manager with its images in a page-file folder, and the tally of the
// library calls made while a fault lasts.
class CDiskRun {
public:
    explicit CDiskRun(uint32_t nSeed) : m_Rng(nSeed) {
        m_strFolder = m_Dir.File("pages");
        ::mkdir(m_strFolder.c_str(), 0700);
    }
    ~CDiskRun() { Release(); }

    const std::string& Folder() const { return m_strFolder; }
    std::string PagePath() const { return m_strFolder + "/tiles.tmp"; }
    ITavroManager* Mgr() const { return m_pMgr; }

    bool Start() {
        if (TakeCauses(ITavroManager::_CreateTavroManager(ITavroManager::GetTavroVersion(), &m_pMgr,
                                                          TavroFile(PagePath().c_str()), 1, kTileBytes, 0))
                .size() != 0)
            return false;
        auto& mgr = *static_cast<CTavroManager*>(m_pMgr);
        if (TakeCauses(m_pMgr->SetAdjustment(A::MaxTiles(mgr) - kBudgetTiles)).size() != 0)
            return false;
        AddImage(kTavColorType_8x1_0100, 256, 192);
        AddImage(kTavColorType_8x3_0201, 100, 90);
        for (auto& p : m_aryImages)
            if (!Expect(p->Write(p->Bounds(), NextSeed())))
                return false;
        return true;
    }

    // An image of the run; its tiles are new, so they need new slots.
    CModelImage* AddImage(int32_t nColorType, int32_t nWidth, int32_t nHeight) {
        m_aryImages.push_back(std::make_unique<CModelImage>(nColorType, nWidth, nHeight));
        if (TakeCauses(m_aryImages.back()->Create(m_pMgr)).size() != 0)
            m_bBroken = true;
        return m_aryImages.back().get();
    }

    // A call made while the fault lasts: counted, and its records kept.
    bool Note(ITavroError* pError) {
        ++m_nCalls;
        if (!pError)
            return true;
        ++m_nFailed;
        std::string str;
        for (const std::string& s : TakeCauses(pError))
            str += (str.empty() ? "" : " ") + s;
        m_setCodes.insert(str);
        return false;
    }
    // A call made once the fault is gone: it must work.
    bool Expect(ITavroError* pError) {
        if (!pError)
            return true;
        std::string str;
        for (const std::string& s : TakeCauses(pError))
            str += (str.empty() ? "" : " ") + s;
        std::fprintf(stderr, "  call failed after the fault: %s\n", str.c_str());
        m_bBroken = true;
        return false;
    }

    // nOps random writes, reads and idle steps, each counted with Note (or
    // required to work with Expect once the fault is gone).
    void Operate(int nOps, bool bFaulty) {
        for (int i = 0; i < nOps; ++i) {
            CModelImage& image = *m_aryImages[m_Rng() % m_aryImages.size()];
            const TavroRect r = RandomRect(image);
            ITavroError* pError = nullptr;
            switch (m_Rng() % 8) {
            case 0: {
                bool bMore = false;
                pError = m_pMgr->Idle(&bMore);
                break;
            }
            case 1:
            case 2:
            case 3: pError = image.Write(r, NextSeed()); break;
            default: pError = Read(image, r); break;
            }
            if (bFaulty)
                Note(pError);
            else
                Expect(pError);
        }
    }

    // Reads r and adds what was lost.
    ITavroError* Read(const CModelImage& image, const TavroRect& r) {
        int64_t nLost = 0;
        ITavroError* pError = image.CountLost(r, &nLost);
        m_nLost += nLost;
        return pError;
    }

    // Every image read whole once the fault is gone; idle work run to its end.
    void Settle() {
        bool bMore = true;
        for (int n = 0; bMore && n < 10000 && !m_bBroken; ++n)
            Expect(m_pMgr->Idle(&bMore));
        for (auto& p : m_aryImages)
            Expect(Read(*p, p->Bounds()));
    }

    // The tiles of an image that no longer read back (their slots were cut
    // off by somebody else) are dropped and written anew: what a host does
    // to go on with the image. Their reads count as failed calls.
    void ReplaceUnreadableTiles() {
        for (auto& p : m_aryImages) {
            int32_t nSide = 0;
            if (!Expect(p->Image()->GetTileSize(&nSide)))
                return;
            const TavroRect b = p->Bounds();
            for (int32_t ty = 0; ty * nSide < b.bottom; ++ty)
                for (int32_t tx = 0; tx * nSide < b.right; ++tx) {
                    const TavroRect r(tx * nSide, ty * nSide, std::min(b.right, (tx + 1) * nSide),
                                      std::min(b.bottom, (ty + 1) * nSide));
                    if (Note(Read(*p, r)))
                        continue;
                    ITavroTile* pTile = nullptr;
                    if (!Expect(p->Image()->GetTile(&pTile, tx, ty)))
                        return;
                    pTile->Release();
                    Expect(p->Write(r, NextSeed()));
                }
        }
    }

    // A tile of a new image that is in memory without a slot goes to page
    // file 1, as though file 0 were full: the manager makes the file then.
    ITavroError* NeedSecondFile(CModelImage* pImage) {
        if (ITavroError* pError = pImage->Write(pImage->Bounds(), NextSeed()))
            return pError;
        ITavroTile* pTile = nullptr;
        if (ITavroError* pError = pImage->Image()->GetTile(&pTile, 0, 0))
            return pError;
        if (!pTile->InMemory() || pTile->IsOnDisk()) {
            std::fprintf(stderr, "  the new tile is not in memory without a slot\n");
            m_bBroken = true;
            return nullptr;
        }
        return A::WriteToPageFile(*static_cast<CTavroManager*>(m_pMgr), static_cast<CTavroTile*>(pTile), 1);
    }

    void Release() {
        m_aryImages.clear();
        if (m_pMgr)
            m_pMgr->Release();
        m_pMgr = nullptr;
    }

    // The row of this run so far.
    void Fill(CRow* pRow) const {
        pRow->nCalls = m_nCalls;
        pRow->nFailed = m_nFailed;
        std::string str;
        for (const std::string& s : m_setCodes)
            str += (str.empty() ? "" : ", ") + s;
        CopyText(pRow->szCodes, sizeof pRow->szCodes, str.empty() ? "-" : str);
        pRow->nLost = m_nLost;
        pRow->bRecovered = !m_bBroken;
    }
    bool Broken() const { return m_bBroken; }

private:
    TavroRect RandomRect(const CModelImage& image) {
        const TavroRect b = image.Bounds();
        const int32_t x0 = static_cast<int32_t>(m_Rng() % static_cast<uint32_t>(b.right));
        const int32_t y0 = static_cast<int32_t>(m_Rng() % static_cast<uint32_t>(b.bottom));
        const int32_t x1 = x0 + 1 + static_cast<int32_t>(m_Rng() % static_cast<uint32_t>(b.right - x0));
        const int32_t y1 = y0 + 1 + static_cast<int32_t>(m_Rng() % static_cast<uint32_t>(b.bottom - y0));
        return TavroRect(x0, y0, x1, y1);
    }
    uint32_t NextSeed() { return ++m_nSeed; }

    TavroTest::CTempDir m_Dir;
    std::string m_strFolder;
    std::mt19937 m_Rng;
    ITavroManager* m_pMgr = nullptr;
    std::vector<std::unique_ptr<CModelImage>> m_aryImages;
    uint32_t m_nSeed = 0;
    int32_t m_nCalls = 0;
    int32_t m_nFailed = 0;
    std::set<std::string> m_setCodes;
    int64_t m_nLost = 0;
    bool m_bBroken = false;
};

int64_t FileSize(const std::string& strPath) {
    struct stat st {};
    return ::stat(strPath.c_str(), &st) == 0 ? int64_t{st.st_size} : -1;
}

// A file-size limit a slot and a half past the page file's end: the next
// new slot fits, the one after comes up short in its middle and then fails
// with EFBIG, and so does every slot past it.
void SizeLimit(int nOps, CRow* pRow) {
    CopyText(pRow->szFault, sizeof pRow->szFault, "file-size limit mid-slot");
    CDiskRun run(1);
    if (!run.Start())
        return;
    pRow->bSetUp = true;
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    const int64_t nLimit = FileSize(run.PagePath()) + kTileBytes + kTileBytes / 2;
    rlimit limit = saved;
    limit.rlim_cur = static_cast<rlim_t>(nLimit);
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        CopyText(pRow->szNote, sizeof pRow->szNote, std::string("setrlimit: ") + std::strerror(errno));
        pRow->bSetUp = false;
        return;
    }
    run.Note(run.AddImage(kTavColorType_8x1_0100, 320, 256)->Write(TavroRect(0, 0, 320, 256), 1000));
    run.Operate(nOps, true);
    const bool bStayedBelow = FileSize(run.PagePath()) <= nLimit;
    ::setrlimit(RLIMIT_FSIZE, &saved);
    run.Operate(nOps / 4, false);
    run.Settle();
    run.Fill(pRow);
    if (!bStayedBelow) {
        CopyText(pRow->szNote, sizeof pRow->szNote, "page file grew past the limit");
        pRow->bRecovered = false;
    }
}

// The page-file folder goes (removed, or a plain file put in its place)
// while the manager needs a second page file: page file 0 stays usable
// through its open descriptor, file 1 cannot be made until the folder is
// back.
void FolderGone(int nOps, bool bReplacedByFile, CRow* pRow) {
    CopyText(pRow->szFault, sizeof pRow->szFault,
             bReplacedByFile ? "folder replaced by a file" : "folder removed");
    CDiskRun run(bReplacedByFile ? 3 : 2);
    if (!run.Start())
        return;
    pRow->bSetUp = true;
    std::error_code ec;
    std::filesystem::remove_all(run.Folder(), ec);
    if (bReplacedByFile) {
        const int fd = ::open(run.Folder().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd >= 0)
            ::close(fd);
    }
    run.Note(run.NeedSecondFile(run.AddImage(kTavColorType_8x1_0100, 64, 64)));
    run.Operate(nOps, true);
    run.Note(run.NeedSecondFile(run.AddImage(kTavColorType_8x3_0201, 30, 30)));
    std::filesystem::remove(run.Folder(), ec);
    ::mkdir(run.Folder().c_str(), 0700);
    run.Expect(run.NeedSecondFile(run.AddImage(kTavColorType_8x1_0100, 64, 64)));
    run.Operate(nOps / 4, false);
    run.Settle();
    run.Fill(pRow);
    if (A::PageFileCount(*static_cast<CTavroManager*>(run.Mgr())) < 2) {
        CopyText(pRow->szNote, sizeof pRow->szNote, "no second page file made");
        pRow->bRecovered = false;
    }
    run.Release();
    // The second page file goes with its manager.
    if (!std::filesystem::is_empty(run.Folder(), ec)) {
        CopyText(pRow->szNote, sizeof pRow->szNote, "files left in the folder");
        pRow->bRecovered = false;
    }
}

// Another process opens the page file by its path and cuts it in the
// middle of a slot: the slots past the cut must fail to read (EIO), never
// read back as zeros.
void CutByAnother(int nOps, CRow* pRow) {
    CopyText(pRow->szFault, sizeof pRow->szFault, "page file cut by another");
    CDiskRun run(4);
    if (!run.Start())
        return;
    pRow->bSetUp = true;
    const int64_t nSlots = FileSize(run.PagePath()) / kTileBytes;
    const int64_t nCut = nSlots / 2 * kTileBytes + kTileBytes / 2;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(run.PagePath().c_str(), O_RDWR);
        _exit(fd >= 0 && ::ftruncate(fd, nCut) == 0 ? 0 : 1);
    }
    int nStatus = 0;
    if (pid < 0 || ::waitpid(pid, &nStatus, 0) != pid || !WIFEXITED(nStatus) || WEXITSTATUS(nStatus) != 0) {
        CopyText(pRow->szNote, sizeof pRow->szNote, "the other process could not cut the file");
        pRow->bSetUp = false;
        return;
    }
    run.Operate(nOps, true);
    run.ReplaceUnreadableTiles();
    run.Operate(nOps / 4, false);
    run.Settle();
    run.Fill(pRow);
}

// Runs one case in a child and takes its row; a child that dies is a crash.
CRow RunChild(const char* pszFault, void (*pfnCase)(int, CRow*), int nOps) {
    CRow row;
    CopyText(row.szFault, sizeof row.szFault, pszFault);
    int fds[2];
    if (::pipe(fds) != 0) {
        CopyText(row.szNote, sizeof row.szNote, "no pipe");
        return row;
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        CRow mine;
        pfnCase(nOps, &mine);
        const ssize_t n = ::write(fds[1], &mine, sizeof mine);
        ::close(fds[1]);
        std::exit(n == static_cast<ssize_t>(sizeof mine) ? 0 : 1);
    }
    ::close(fds[1]);
    CRow got;
    size_t nRead = 0;
    while (pid > 0 && nRead < sizeof got) {
        const ssize_t n = ::read(fds[0], reinterpret_cast<char*>(&got) + nRead, sizeof got - nRead);
        if (n <= 0 && errno != EINTR)
            break;
        if (n > 0)
            nRead += static_cast<size_t>(n);
    }
    ::close(fds[0]);
    int nStatus = 0;
    if (pid > 0)
        ::waitpid(pid, &nStatus, 0);
    if (pid > 0 && nRead == sizeof got && WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0)
        return got;
    CopyText(row.szNote, sizeof row.szNote,
             WIFSIGNALED(nStatus) ? "crashed: signal " + std::to_string(WTERMSIG(nStatus)) : "child failed");
    return row;
}

void SizeLimitCase(int nOps, CRow* p) { SizeLimit(nOps, p); }
void FolderRemovedCase(int nOps, CRow* p) { FolderGone(nOps, false, p); }
void FolderReplacedCase(int nOps, CRow* p) { FolderGone(nOps, true, p); }
void CutCase(int nOps, CRow* p) { CutByAnother(nOps, p); }

} // namespace

int main(int argc, char** argv) {
    const int nOps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    const struct {
        const char* pszFault;
        void (*pfnCase)(int, CRow*);
    } aryCases[] = {{"file-size limit mid-slot", SizeLimitCase},
                    {"folder removed", FolderRemovedCase},
                    {"folder replaced by a file", FolderReplacedCase},
                    {"page file cut by another", CutCase}};
    std::printf("%-28s %7s %7s  %-12s %-9s %s\n", "fault", "calls", "failed", "pixels lost", "recovered", "codes");
    bool bAllGood = true;
    for (const auto& c : aryCases) {
        const CRow row = RunChild(c.pszFault, c.pfnCase, nOps);
        const bool bGood = row.bSetUp && row.nLost == 0 && row.bRecovered && row.nFailed > 0;
        bAllGood = bAllGood && bGood;
        std::printf("%-28s %7d %7d  %-12lld %-9s %s%s%s\n", row.szFault, row.nCalls, row.nFailed,
                    static_cast<long long>(row.nLost), row.bRecovered ? "yes" : "NO", row.szCodes,
                    row.szNote[0] ? "  -- " : "", row.szNote);
    }
    std::printf("%s\n", bAllGood ? "every case: no pixel lost, the manager works again"
                                 : "FAILED: a pixel was lost, a case crashed or did not recover, or no call failed");
    return bAllGood ? 0 : 1;
}
