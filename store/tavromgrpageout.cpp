// Page-out of tiles and the transfer of one slot between a tile's memory and
// its page file; opening, closing and removing the page files. Every
// function here but the destructor's step runs with the manager's lock held
// by its caller.
#include <cerrno>
#include <new>

#include "core/tavroassert.h"
#include "store/tavromgr.h"

namespace {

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

ITavroError* CTavroManager::OpenFirstPageFile() { return OpenPageFile(0); }

// Page file 0 is the host's own path. The others are files made here, so
// that under a derived name nothing of anybody else is opened, cut, written
// or removed. A failed open leaves the file not open, so that a later
// page-out tries again.
ITavroError* CTavroManager::OpenPageFile(int32_t nPageFile) {
    CTavroPageFile& pagefile = m_PageFile[nPageFile];
    const int nError =
        nPageFile == 0 ? TavroPlatform::OpenExclusive(pagefile.m_File, &pagefile.m_hdlTempFile, &pagefile.m_Identity)
                       : CreateDerivedFile(m_PageFile[0].m_File, nPageFile, &pagefile);
    if (nError != 0)
        return RaiseErrno(__FILE__, __LINE__, nError, kTavResult_PageFileError);
    return nullptr;
}

void CTavroManager::CloseAndRemovePageFiles() {
    for (int32_t k = 0; k < m_PageFile.size(); ++k) {
        CTavroPageFile& pagefile = m_PageFile[k];
        TavroPlatform::CloseAndRemove(pagefile.m_hdlTempFile, pagefile.m_File, pagefile.m_Identity);
        pagefile.m_hdlTempFile = TavroPlatform::kNoFile;
    }
}

// First fit: the lowest free slot of the lowest file that can take one; a
// new file only when no file can. *pnPageFile is -1 after an error.
ITavroError* CTavroManager::FindFreeSlot(int32_t* pnPageFile, int32_t* pnSlot) {
    *pnPageFile = -1;
    int32_t k = m_PageFile.FirstFileWithRoom();
    if (k < 0) {
        TavroFile name;
        if (!CTavroPageFile::DerivedName(m_PageFile[0].m_File, m_PageFile.size(), &name))
            return RaiseErrno(__FILE__, __LINE__, ENAMETOOLONG, kTavResult_PageFileError);
        try {
            k = m_PageFile.Append(name);
        } catch (const std::bad_alloc&) {
            return RaiseResult(__FILE__, __LINE__, kTavResult_OutOfMemory);
        }
    }
    if (!m_PageFile[k].IsOpen())
        if (ITavroError* pError = OpenPageFile(k))
            return pError;
    *pnPageFile = k;
    *pnSlot = m_PageFile[k].FirstFitSlot(m_nTileBytes);
    return nullptr;
}

ITavroError* CTavroManager::PageOutTile(CTavroTile* pTile, bool* pbWritten) {
    *pbWritten = false;
    ITavroError* pError = nullptr;
    const bool bHadSlot = pTile->m_nDiskLocation != -1;
    int32_t k = pTile->m_nPageFile;
    int32_t s = pTile->m_nDiskLocation;
    if (!bHadSlot && ITavroError::Add(&pError, __FILE__, __LINE__, FindFreeSlot(&k, &s)))
        return pError;
    if (k < 0 || k >= m_PageFile.size())
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    const int32_t nOldSlotCount = m_PageFile[k].SlotCount();
    void* pData = LockMem(pTile->m_hMem, true);
    if (!pData) {
        // The host's lock handler gave no address: nothing is written, and
        // the tile keeps its block and pixels.
        TakeHandlerErrors(&pError);
        return pError ? pError : RaiseResult(__FILE__, __LINE__, kTavResult_OutOfMemory);
    }
    ITavroError* pWrite = WriteTileSlot(pTile, pData, s, k);
    UnlockMem(pTile->m_hMem);
    if (!pWrite) {
        // The slot holds the pixels: nothing is lost if the tile gives up
        // its block, even after the host heard of the write.
        pTile->SetModified(false);
        *pbWritten = true;
    }
    ITavroError::Add(&pError, __FILE__, __LINE__, pWrite);
    // Reported after the write whatever its result.
    const int32_t nEvent = s == nOldSlotCount ? kTavStatus_TileAppended
                           : !bHadSlot        ? kTavStatus_TileWrittenToFreeSlot
                                              : kTavStatus_TileRewritten;
    SendStatus(&pError, nEvent, AsObject(pTile), PageFileParam(k), s);
    return pError;
}

ITavroError* CTavroManager::WriteTileSlot(CTavroTile* pTile, void* pData, int32_t nDiskLocation, int32_t nPageFile) {
    TAVRO_ASSERT_TEXT(nPageFile < m_PageFile.size(), "nPageFile < (long)m_PageFile.size()");
    if (nPageFile < 0 || nPageFile >= m_PageFile.size())
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    CTavroPageFile& pagefile = m_PageFile[nPageFile];
    TAVRO_ASSERT_TEXT(pagefile.IsOpen(), "pagefile.m_hdlTempFile != 0");
    TAVRO_ASSERT(nDiskLocation >= 0);
    TAVRO_ASSERT_TEXT(nDiskLocation <= pagefile.SlotCount(), "nDiskLocation <= (long)pagefile.m_aryDiskMap.size()");
    if (!pagefile.IsOpen() || nDiskLocation < 0 || nDiskLocation > pagefile.SlotCount())
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);

    const bool bOwnLock = pData == nullptr;
    if (bOwnLock && !(pData = LockMem(pTile->m_hMem, true))) {
        ITavroError* pError = nullptr;
        TakeHandlerErrors(&pError);
        return pError ? pError : RaiseResult(__FILE__, __LINE__, kTavResult_OutOfMemory);
    }
    const int nError = TavroPlatform::WriteFull(pagefile.m_hdlTempFile, pData, static_cast<size_t>(m_nTileBytes),
                                                int64_t{nDiskLocation} * m_nTileBytes);
    const CTavroSlotEnd end = nError == 0 ? CTavroSlotEnd::Of(pData, m_nTileBytes) : CTavroSlotEnd();
    if (bOwnLock)
        UnlockMem(pTile->m_hMem);
    if (nError != 0)
        return RaiseErrno(__FILE__, __LINE__, nError, kTavResult_PageFileError);

    // A move from the scratch buffer (compaction) keeps its own count.
    const bool bFillsFreeSlot = nDiskLocation < pagefile.SlotCount() && !pagefile.TileAt(nDiskLocation);
    try {
        m_PageFile.SetTile(nPageFile, nDiskLocation, pTile, end);
    } catch (const std::bad_alloc&) {
        return RaiseResult(__FILE__, __LINE__, kTavResult_OutOfMemory);
    }
    if (bFillsFreeSlot && pData != m_pScratch)
        --pagefile.m_nNotHogs;
    pTile->m_nPageFile = nPageFile;
    pTile->m_nDiskLocation = nDiskLocation;
    ValidateTileStack();
    return nullptr;
}

ITavroError* CTavroManager::ReadTileSlot(CTavroTile* pTile, void* pData) {
    const int32_t k = pTile->m_nPageFile;
    TAVRO_ASSERT(pTile->m_nPageFile < m_PageFile.size());
    if (k < 0 || k >= m_PageFile.size())
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    const CTavroPageFile& pagefile = m_PageFile[k];
    TAVRO_ASSERT_TEXT(pagefile.IsOpen(), "pagefile.m_hdlTempFile != 0");
    TAVRO_ASSERT(pTile->m_nDiskLocation >= 0);
    TAVRO_ASSERT_TEXT(pTile->m_nDiskLocation < pagefile.SlotCount(),
                      "pTile->m_nDiskLocation < (long)pagefile.m_aryDiskMap.size()");
    if (!pagefile.IsOpen() || pTile->m_nDiskLocation < 0 || pTile->m_nDiskLocation >= pagefile.SlotCount())
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    int nError = TavroPlatform::ReadFull(pagefile.m_hdlTempFile, pData, static_cast<size_t>(m_nTileBytes),
                                         int64_t{pTile->m_nDiskLocation} * m_nTileBytes);
    // A slot that the file lost to a cut from outside reads past the end,
    // or, once the file has grown past it again, as zeros: its end tells.
    if (nError == 0 && !pagefile.SlotReadsBack(pTile->m_nDiskLocation, pData))
        nError = EIO;
    if (nError != 0)
        return ITavroError::Add(nullptr, __FILE__, __LINE__, kTavErrorKind_Errno, nError);
    return nullptr;
}
