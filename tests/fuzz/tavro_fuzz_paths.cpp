// Page-file paths as a host passes them: TavroFile's construction and
// assignment at and past its 259 characters, the names of further page
// files derived from the first, and the factory on any name inside a fresh
// folder. A made page file is a plain empty file of this manager alone and
// goes with it; a path that cannot be one is reported (errno, then 1006) and
// leaves nothing behind.
#include "fuzzsupport.h"
#include "store/tavropagefile.h"
#include "support/tempdir.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

namespace {

using TavroFuzz::CInput;

// Bytes up to the first NUL, as a C string would see them.
std::string Text(CInput& in, size_t nMax) {
    std::string str;
    const size_t nLength = static_cast<size_t>(in.Between(0, static_cast<int32_t>(nMax)));
    for (size_t i = 0; i < nLength && in.More(); ++i) {
        const uint8_t b = in.Byte();
        if (b == 0)
            break;
        // Mostly the characters of paths, so that folders and dots come up.
        static constexpr char kPathChars[] = "ab./.-_";
        str += b < 0x80 ? static_cast<char>(b) : kPathChars[b % (sizeof kPathChars - 1)];
    }
    return str;
}

void FileValue(CInput& in) {
    const std::string str = Text(in, 300);
    const bool fFits = str.size() < TavroFile::kMaxPath;
    TavroFile file(str.c_str());
    TAVRO_FUZZ_CHECK(std::strcmp(file, fFits ? str.c_str() : "") == 0, "TavroFile of a text");
    TavroFile other;
    TAVRO_FUZZ_CHECK(other.szPath[0] == 0, "an empty TavroFile");
    other = str.c_str();
    TAVRO_FUZZ_CHECK(std::strcmp(other, file) == 0, "TavroFile = text");
    other = static_cast<const char*>(other);
    TAVRO_FUZZ_CHECK(std::strcmp(other, file) == 0, "TavroFile = itself");
    // A text that starts inside the buffer, as a host might hand on its tail.
    if (!str.empty() && fFits) {
        const size_t nFrom = static_cast<size_t>(in.Below(static_cast<int32_t>(str.size())));
        other = other.szPath + nFrom;
        TAVRO_FUZZ_CHECK(std::strcmp(other, str.c_str() + nFrom) == 0, "TavroFile = its own tail");
    }
    TavroFile copy(file);
    TAVRO_FUZZ_CHECK(std::memcmp(&copy, &file, sizeof file) == 0, "copy");
    const TavroFile null(static_cast<const char*>(nullptr));
    TAVRO_FUZZ_CHECK(null.szPath[0] == 0, "TavroFile of null");
}

// The index goes before the last dot of the name part, or at its end.
void DerivedName(CInput& in) {
    const std::string strBase = Text(in, 262);
    const TavroFile base(strBase.c_str());
    const int32_t nIndex = in.Bool() ? in.Between(-2, 40) : in.Int32();
    TavroFile name("unchanged");
    const bool fMade = CTavroPageFile::DerivedName(base, nIndex, &name);
    const std::string strPath = base.szPath;
    const std::string strDigits = std::to_string(nIndex);
    if (nIndex < 1 || strPath.size() + strDigits.size() >= TavroFile::kMaxPath) {
        TAVRO_FUZZ_CHECK(!fMade && std::strcmp(name, "unchanged") == 0, "a name that cannot be made");
        return;
    }
    const size_t nSlash = strPath.rfind('/');
    const size_t nStart = nSlash == std::string::npos ? 0 : nSlash + 1;
    const size_t nDot = strPath.rfind('.');
    const size_t nAt = nDot != std::string::npos && nDot >= nStart ? nDot : strPath.size();
    const std::string strWant = strPath.substr(0, nAt) + strDigits + strPath.substr(nAt);
    TAVRO_FUZZ_CHECK(fMade && strWant == name.szPath, "derived name " + strWant + " against " + name.szPath);
}

struct CFolder {
    TavroTest::CTempDir dir;
};

// Removed with its contents when the run ends.
CFolder& Folder() {
    static CFolder folder;
    return folder;
}

// Entries of the folder, "." and ".." left out, to depth one.
int32_t EntryCount(const std::string& strDir) {
    int32_t nCount = 0;
    if (DIR* pDir = ::opendir(strDir.c_str())) {
        while (const dirent* pEntry = ::readdir(pDir))
            if (std::strcmp(pEntry->d_name, ".") != 0 && std::strcmp(pEntry->d_name, "..") != 0)
                ++nCount;
        ::closedir(pDir);
    }
    return nCount;
}

// Any name in the folder: ".." parts become "__", so nothing outside it is
// ever named.
std::string Inside(const std::string& strName) {
    std::string strSafe;
    size_t nPart = 0;
    for (size_t i = 0; i <= strName.size(); ++i) {
        if (i == strName.size() || strName[i] == '/') {
            std::string strPart = strName.substr(nPart, i - nPart);
            strSafe += strPart == ".." ? "__" : strPart;
            if (i < strName.size())
                strSafe += '/';
            nPart = i + 1;
        }
    }
    return Folder().dir.Path() + "/" + strSafe;
}

void Factory(CInput& in) {
    const std::string strPath = Inside(Text(in, 280));
    TAVRO_FUZZ_CHECK(EntryCount(Folder().dir.Path()) == 0, "the folder starts empty");
    const TavroFile file(strPath.c_str());
    ITavroManager* pMgr = nullptr;
    ITavroError* pError = ITavroManager::_CreateTavroManager(ITavroManager::GetTavroVersion(), &pMgr, file, 1, 4096, 0);
    TAVRO_FUZZ_CHECK(pMgr != nullptr, "every page-file failure still hands out a manager");
    if (pError) {
        TAVRO_FUZZ_CHECK(pError->GetCode() == kTavResult_PageFileError, "the failure is a page-file error");
        ITavroError* pRoot = pError;
        while (pRoot->GetNext())
            pRoot = pRoot->GetNext();
        TAVRO_FUZZ_CHECK(pRoot->GetKind() == kTavErrorKind_Errno && pRoot->GetCode() != 0, "an errno record first");
        pError->Release();
        TAVRO_FUZZ_CHECK(EntryCount(Folder().dir.Path()) == 0, "a failed page file left something");
    } else {
        struct stat st {};
        TAVRO_FUZZ_CHECK(::lstat(file, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0,
                         std::string("a plain empty page file at ") + file.szPath);
        // A second manager on the same path gets its own error, not the file.
        if (in.Bool()) {
            ITavroManager* pSecond = nullptr;
            const int32_t nCode = TavroFuzz::RootCode(
                ITavroManager::_CreateTavroManager(ITavroManager::GetTavroVersion(), &pSecond, file, 1, 4096, 0));
            TAVRO_FUZZ_CHECK(nCode == EWOULDBLOCK && pSecond, "a second manager on one path");
            pSecond->Release();
            TAVRO_FUZZ_CHECK(::lstat(file, &st) == 0, "the second manager removed the first one's file");
        }
    }
    pMgr->Release();
    TAVRO_FUZZ_CHECK(EntryCount(Folder().dir.Path()) == 0, "the page file outlived its manager");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    CInput in(pData, nSize);
    for (int nOps = 0; in.More() && nOps < 16; ++nOps) {
        switch (in.Below(3)) {
        case 0:
            FileValue(in);
            break;
        case 1:
            DerivedName(in);
            break;
        default:
            Factory(in);
            break;
        }
    }
    return 0;
}
