// The page store: opening, closing and removing the page files, slot reads
// and writes, and the idle work that shrinks the files.
#include "store/tavropagestore.h"

#include <cerrno>
#include <cstdlib>
#include <new>

#include "core/tavroassert.h"
#include "platform/tavro_file.h"
#include "store/tavrotilestack.h"

namespace {

ITavroError* RaiseResult(const char* pszFile, int nLine, int32_t nCode) {
    return ITavroError::Add(nullptr, pszFile, nLine, kTavErrorKind_Result, nCode);
}

// A failed file call: the errno record, then the library's code for it.
ITavroError* RaiseErrno(const char* pszFile, int nLine, int nErrno, int32_t nCode) {
    ITavroError* pError = nullptr;
    ITavroError::Add(&pError, pszFile, nLine, kTavErrorKind_Errno, nErrno);
    return ITavroError::Add(&pError, pszFile, nLine, kTavErrorKind_Result, nCode);
}

// Makes page file nIndex under the first of its derived names that is free
// and records that name; the errno of the last try otherwise. A name is
// taken when something is at the path already, or when another holder
// locked the file the moment it was made.
int CreateDerivedFile(const TavroFile& base, int32_t nIndex, CTavroPageFile* pFile) {
    int nError = EEXIST;
    for (int32_t nTry = 0; nTry < CTavroPageFile::kDerivedNameTries && (nError == EEXIST || nError == EWOULDBLOCK);
         ++nTry) {
        TavroFile name;
        if (!CTavroPageFile::DerivedName(base, nIndex, nTry, &name))
            return ENAMETOOLONG;
        nError = TavroPlatform::CreateExclusive(name, &pFile->m_hdlTempFile, &pFile->m_Identity);
        if (nError == 0)
            pFile->m_File = name;
    }
    return nError;
}

} // namespace

CTavroPageStore::CTavroPageStore(const TavroFile& path, int32_t nTileBytes)
    : m_nTileBytes(nTileBytes), m_Files(nTileBytes) {
    // Page file 0 takes the whole buffer as its path.
    m_Files.Append(path);
    if (nTileBytes > 0)
        m_pScratch = std::malloc(static_cast<size_t>(nTileBytes));
}

CTavroPageStore::~CTavroPageStore() {
    std::free(m_pScratch);
    m_pScratch = nullptr;
    CloseAndRemoveAll();
}

// Page file 0 is the host's own path. The others are files made here, so
// that under a derived name nothing of anybody else is opened, cut, written
// or removed. A failed open leaves the file not open, so that a later
// page-out tries again.
ITavroError* CTavroPageStore::OpenFile(int32_t nPageFile) {
    CTavroPageFile& pagefile = m_Files[nPageFile];
    const int nError =
        nPageFile == 0 ? TavroPlatform::OpenExclusive(pagefile.m_File, &pagefile.m_hdlTempFile, &pagefile.m_Identity)
                       : CreateDerivedFile(m_Files[0].m_File, nPageFile, &pagefile);
    if (nError != 0)
        return RaiseErrno(__FILE__, __LINE__, nError, kTavResult_PageFileError);
    return nullptr;
}

void CTavroPageStore::CloseAndRemoveAll() {
    for (int32_t k = 0; k < m_Files.size(); ++k) {
        CTavroPageFile& pagefile = m_Files[k];
        TavroPlatform::CloseAndRemove(pagefile.m_hdlTempFile, pagefile.m_File, pagefile.m_Identity);
        pagefile.m_hdlTempFile = TavroPlatform::kNoFile;
    }
}

int64_t CTavroPageStore::DiskMapEntries() const {
    int64_t n = m_Files.size() - 1;
    for (int32_t k = 0; k < m_Files.size(); ++k)
        n += m_Files[k].SlotCount();
    return n;
}

void CTavroPageStore::CopyDiskMap(ITavroTile** ppTile) const {
    ITavroTile** ppNext = ppTile;
    for (int32_t k = 0; k < m_Files.size(); ++k) {
        if (k > 0)
            *ppNext++ = reinterpret_cast<ITavroTile*>(intptr_t{k});
        const CTavroPageFile& pagefile = m_Files[k];
        for (int32_t s = 0; s < pagefile.SlotCount(); ++s)
            *ppNext++ = pagefile.TileAt(s);
    }
}

int64_t CTavroPageStore::HogCount() const {
    int64_t nHogs = 0;
    for (int32_t k = 0; k < m_Files.size(); ++k)
        nHogs += m_Files[k].SlotCount() - m_Files[k].m_nNotHogs;
    return nHogs;
}

ITavroError* CTavroPageStore::FindFreeSlot(int32_t* pnPageFile, int32_t* pnSlot) {
    *pnPageFile = -1;
    int32_t k = m_Files.FirstFileWithRoom();
    if (k < 0) {
        TavroFile name;
        if (!CTavroPageFile::DerivedName(m_Files[0].m_File, m_Files.size(), &name))
            return RaiseErrno(__FILE__, __LINE__, ENAMETOOLONG, kTavResult_PageFileError);
        try {
            k = m_Files.Append(name);
        } catch (const std::bad_alloc&) {
            return RaiseResult(__FILE__, __LINE__, kTavResult_OutOfMemory);
        }
    }
    if (!m_Files[k].IsOpen())
        if (ITavroError* pError = OpenFile(k))
            return pError;
    *pnPageFile = k;
    *pnSlot = m_Files[k].FirstFitSlot(m_nTileBytes);
    return nullptr;
}

ITavroError* CTavroPageStore::OpenFileUpTo(int32_t k) {
    while (m_Files.size() <= k) {
        TavroFile name;
        if (!CTavroPageFile::DerivedName(m_Files[0].m_File, m_Files.size(), &name))
            return RaiseErrno(__FILE__, __LINE__, ENAMETOOLONG, kTavResult_PageFileError);
        try {
            m_Files.Append(name);
        } catch (const std::bad_alloc&) {
            return RaiseResult(__FILE__, __LINE__, kTavResult_OutOfMemory);
        }
    }
    return m_Files[k].IsOpen() ? nullptr : OpenFile(k);
}

ITavroError* CTavroPageStore::WriteSlot(CTavroTile* pTile, const void* pData, int32_t nDiskLocation,
                                        int32_t nPageFile) {
    TAVRO_ASSERT_TEXT(nPageFile < m_Files.size(), "nPageFile < (long)m_PageFile.size()");
    if (nPageFile < 0 || nPageFile >= m_Files.size())
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    CTavroPageFile& pagefile = m_Files[nPageFile];
    TAVRO_ASSERT_TEXT(pagefile.IsOpen(), "pagefile.m_hdlTempFile != 0");
    TAVRO_ASSERT(nDiskLocation >= 0);
    TAVRO_ASSERT_TEXT(nDiskLocation <= pagefile.SlotCount(), "nDiskLocation <= (long)pagefile.m_aryDiskMap.size()");
    if (!pagefile.IsOpen() || nDiskLocation < 0 || nDiskLocation > pagefile.SlotCount())
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);

    const int nError = TavroPlatform::WriteFull(pagefile.m_hdlTempFile, pData, static_cast<size_t>(m_nTileBytes),
                                                int64_t{nDiskLocation} * m_nTileBytes);
    if (nError != 0)
        return RaiseErrno(__FILE__, __LINE__, nError, kTavResult_PageFileError);
    const CTavroSlotEnd end = CTavroSlotEnd::Of(pData, m_nTileBytes);

    // A move from the scratch buffer (compaction) keeps its own count.
    const bool bFillsFreeSlot = nDiskLocation < pagefile.SlotCount() && !pagefile.TileAt(nDiskLocation);
    try {
        m_Files.SetTile(nPageFile, nDiskLocation, pTile, end);
    } catch (const std::bad_alloc&) {
        return RaiseResult(__FILE__, __LINE__, kTavResult_OutOfMemory);
    }
    if (bFillsFreeSlot && pData != m_pScratch)
        --pagefile.m_nNotHogs;
    pTile->SetSlot(nPageFile, nDiskLocation);
    return nullptr;
}

ITavroError* CTavroPageStore::ReadSlot(const CTavroTile* pTile, void* pData) const {
    const int32_t k = pTile->PageFileNumber();
    const int32_t s = pTile->Slot();
    TAVRO_ASSERT_TEXT(k < m_Files.size(), "pTile->m_nPageFile < m_PageFile.size()");
    if (k < 0 || k >= m_Files.size())
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    const CTavroPageFile& pagefile = m_Files[k];
    TAVRO_ASSERT_TEXT(pagefile.IsOpen(), "pagefile.m_hdlTempFile != 0");
    TAVRO_ASSERT_TEXT(s >= 0, "pTile->m_nDiskLocation >= 0");
    TAVRO_ASSERT_TEXT(s < pagefile.SlotCount(), "pTile->m_nDiskLocation < (long)pagefile.m_aryDiskMap.size()");
    if (!pagefile.IsOpen() || s < 0 || s >= pagefile.SlotCount())
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    int nError =
        TavroPlatform::ReadFull(pagefile.m_hdlTempFile, pData, static_cast<size_t>(m_nTileBytes), int64_t{s} * m_nTileBytes);
    // A slot that the file lost to a cut from outside reads past the end,
    // or, once the file has grown past it again, as zeros: its end tells.
    if (nError == 0 && !pagefile.SlotReadsBack(s, pData))
        nError = EIO;
    if (nError != 0)
        return ITavroError::Add(nullptr, __FILE__, __LINE__, kTavErrorKind_Errno, nError);
    return nullptr;
}

CTavroPageStore::CFreedSlot CTavroPageStore::ReleaseSlot(CTavroTile* pTile) {
    CFreedSlot slot{pTile->PageFileNumber(), -1};
    const int32_t s = pTile->Slot();
    const int32_t k = pTile->PageFileNumber();
    if (s >= 0 && k >= 0 && k < m_Files.size() && s < m_Files[k].SlotCount()) {
        m_Files.SetTile(k, s, nullptr);
        pTile->ClearSlot();
        if (pTile->Block())
            ++m_Files[k].m_nNotHogs;
        slot.nSlot = s;
    }
    return slot;
}

void CTavroPageStore::NoteBlockGone(const CTavroTile* pTile) {
    if (pTile->HasSlot())
        ++m_Files[pTile->PageFileNumber()].m_nNotHogs;
}

void CTavroPageStore::NoteBlockCame(const CTavroTile* pTile) {
    if (pTile->HasSlot())
        --m_Files[pTile->PageFileNumber()].m_nNotHogs;
}

bool CTavroPageStore::ReleaseCopy(ITavroError** ppError, CTavroTile* pTile) {
    const int32_t k = pTile->PageFileNumber();
    const int32_t s = pTile->Slot();
    const bool bLast = s == m_Files[k].SlotCount() - 1;
    m_Files.SetTile(k, s, nullptr);
    ++m_Files[k].m_nNotHogs;
    pTile->ClearSlot();
    return bLast && CutFile(ppError, k, s);
}

bool CTavroPageStore::CompactOne(ITavroError** ppError, CMove* pMove) {
    for (int32_t k = 0; k < m_Files.size(); ++k) {
        const CTavroPageFile& pagefile = m_Files[k];
        const int32_t j = pagefile.FirstFreeSlot();
        const int32_t m = pagefile.LastUsedSlot();
        if (j < 0 || m < j)
            continue;
        CTavroTile* pTile = pagefile.TileAt(m);
        if (ITavroError* pRead = ReadSlot(pTile, m_pScratch)) {
            ITavroError::Add(ppError, __FILE__, __LINE__, pRead);
            return true;
        }
        if (ITavroError* pWrite = WriteSlot(pTile, m_pScratch, j, k)) {
            ITavroError::Add(ppError, __FILE__, __LINE__, pWrite);
            return true;
        }
        // The tile lives in slot j now. Slot m leaves the map with the cut,
        // which allocates nothing, so the map never keeps naming the tile
        // at its old slot.
        pMove->pTile = pTile;
        pMove->nPageFile = k;
        pMove->nTo = j;
        pMove->nCutTo = m;
        pMove->bMoved = true;
        pMove->bCut = CutMovedSlot(ppError, k, m);
        return true;
    }
    return false;
}

bool CTavroPageStore::CutTrailing(ITavroError** ppError, int32_t* pnPageFile, int32_t* pnSlotCount, bool* pbCut) {
    *pbCut = false;
    for (int32_t k = 0; k < m_Files.size(); ++k) {
        const CTavroPageFile& pagefile = m_Files[k];
        const int32_t nSlots = pagefile.SlotCount();
        if (nSlots == 0 || pagefile.TileAt(nSlots - 1))
            continue;
        const int32_t n = pagefile.LastUsedSlot() + 1;
        *pnPageFile = k;
        *pnSlotCount = n;
        *pbCut = CutFile(ppError, k, n);
        return true;
    }
    return false;
}

// Slot m of file k was the last used one and its tile has moved: the file is
// cut to m slots. A cut that fails keeps slot m in the map as a free slot
// (it is still on disk), unless that cannot be recorded for want of memory;
// then the map ends before it all the same (later writes overwrite it).
bool CTavroPageStore::CutMovedSlot(ITavroError** ppError, int32_t k, int32_t m) {
    CTavroPageFile& pagefile = m_Files[k];
    const int nError = TavroPlatform::Truncate(pagefile.m_hdlTempFile, int64_t{m} * m_nTileBytes);
    if (nError != 0) {
        ITavroError::Add(ppError, __FILE__, __LINE__, kTavErrorKind_Errno, nError);
        try {
            // Slot j stopped being free and slot m became free: the count
            // of slots that are not hogs is as before.
            m_Files.SetTile(k, m, nullptr);
            return false;
        } catch (const std::bad_alloc&) {
        }
    }
    pagefile.m_nNotHogs -= pagefile.SlotCount() - m;
    m_Files.DropTail(k, m);
    return nError == 0;
}

bool CTavroPageStore::CutFile(ITavroError** ppError, int32_t k, int32_t nSlotCount) {
    CTavroPageFile& pagefile = m_Files[k];
    if (const int nError = TavroPlatform::Truncate(pagefile.m_hdlTempFile, int64_t{nSlotCount} * m_nTileBytes)) {
        ITavroError::Add(ppError, __FILE__, __LINE__, kTavErrorKind_Errno, nError);
        return false;
    }
    pagefile.m_nNotHogs -= pagefile.SlotCount() - nSlotCount;
    m_Files.TruncateMap(k, nSlotCount);
    return true;
}

void CTavroPageStore::Validate() const {
#ifndef NDEBUG
    if (!CTavroTileStack::ValidationOn())
        return;
    for (int32_t k = 0; k < m_Files.size(); ++k) {
        const CTavroPageFile& pagefile = m_Files[k];
        int32_t nNotHogs = 0;
        int32_t nFree = 0;
        for (int32_t s = 0; s < pagefile.SlotCount(); ++s) {
            const CTavroTile* pTile = pagefile.TileAt(s);
            TAVRO_ASSERT_TEXT(!pTile || (pTile->Slot() == s && pTile->PageFileNumber() == k),
                              "F1: pTile->m_nDiskLocation == s && pTile->m_nPageFile == k");
            nFree += !pTile;
            // A block the host's allocator purged still counts until the
            // purge check finds it: the count follows what the manager knows.
            nNotHogs += !pTile || !pTile->Block();
        }
        TAVRO_ASSERT_TEXT(pagefile.FreeSlotCount() == nFree, "F2: pagefile.FreeSlotCount() == nFree");
        TAVRO_ASSERT_TEXT(pagefile.m_nNotHogs == nNotHogs, "F3: pagefile.m_nNotHogs == nNotHogs");
        TAVRO_ASSERT_TEXT(int64_t{pagefile.SlotCount()} * m_nTileBytes < kTavPageFileLimit,
                          "F4: m_aryDiskMap.size() * m_nTileBytes < kTavPageFileLimit");
        TAVRO_ASSERT_TEXT(pagefile.IsOpen() || pagefile.SlotCount() == 0, "F5: pagefile.IsOpen() || !SlotCount()");
    }
#endif
}
