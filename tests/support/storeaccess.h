// Read-only views of the manager's and the tiles' internals for the store's
// tests, and the few test-only switches they need. Friends of CTavroManager
// and CTavroTile; the library's classes keep their data private.
#ifndef TAVRO_TESTS_SUPPORT_STOREACCESS_H
#define TAVRO_TESTS_SUPPORT_STOREACCESS_H

#include <cstdint>
#include <iterator>
#include <vector>

#include "core/qxsync.h"
#include "store/tavromgr.h"
#include "store/tavrotile.h"

class CTavroStoreTestAccess {
public:
    // The tile stack, front to back.
    static std::vector<CTavroTile*> Stack(CTavroManager& mgr) {
        Qx::CSyncLock hold(&mgr.m_Lock);
        return {mgr.m_aryTileStack.begin(), mgr.m_aryTileStack.end()};
    }
    // Where the two positions stand, as indexes into Stack (its size for the end).
    static int32_t FirstUnlocked(CTavroManager& mgr) { return Index(mgr, mgr.m_iterFirstUnlockedTile); }
    static int32_t FirstNoMem(CTavroManager& mgr) { return Index(mgr, mgr.m_iterFirstNoMemTile); }
    static int32_t Locked(CTavroManager& mgr) { return Read(mgr, mgr.m_nLocked); }
    static int32_t InMem(CTavroManager& mgr) { return Read(mgr, mgr.m_nInMem); }
    static int32_t MaxTiles(CTavroManager& mgr) { return Read(mgr, mgr.m_nMaxTiles); }
    static int32_t MinTiles(CTavroManager& mgr) { return Read(mgr, mgr.m_nMinTiles); }
    static uint32_t LastActivity(CTavroManager& mgr) { return Read(mgr, mgr.m_dwLastActivity); }
    static int32_t IdleDelay(CTavroManager& mgr) { return mgr.m_nIdleDelay; }
    static std::vector<void*> FreeMem(CTavroManager& mgr) { return Read(mgr, mgr.m_aryFreeMem); }
    // Images of the manager not yet released.
    static int32_t ImageCount(CTavroManager& mgr) {
        Qx::CSyncLock hold(&mgr.m_Lock);
        return static_cast<int32_t>(mgr.m_setImages.size());
    }

    static int32_t PageFileCount(CTavroManager& mgr) {
        Qx::CSyncLock hold(&mgr.m_Lock);
        return mgr.m_PageFile.size();
    }
    static const CTavroPageFile& PageFile(CTavroManager& mgr, int32_t k) { return mgr.m_PageFile[k]; }
    // Slot s of page file k (null for a free slot).
    static std::vector<CTavroTile*> DiskMap(CTavroManager& mgr, int32_t k) {
        Qx::CSyncLock hold(&mgr.m_Lock);
        std::vector<CTavroTile*> v;
        for (int32_t s = 0; s < mgr.m_PageFile[k].SlotCount(); ++s)
            v.push_back(mgr.m_PageFile[k].TileAt(s));
        return v;
    }

    // Writes the block of p (in memory, without a slot) into a new slot at the
    // end of page file k, making the records of the files up to k first: a
    // short way to tiles in later files without filling the earlier ones.
    static ITavroError* WriteToPageFile(CTavroManager& mgr, CTavroTile* p, int32_t k) {
        Qx::CSyncLock hold(&mgr.m_Lock);
        while (mgr.m_PageFile.size() <= k) {
            TavroFile name;
            if (!CTavroPageFile::DerivedName(mgr.m_PageFile[0].m_File, mgr.m_PageFile.size(), &name))
                return CTavroManager::RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
            mgr.m_PageFile.Append(name);
        }
        if (!mgr.m_PageFile[k].IsOpen())
            if (ITavroError* pError = mgr.OpenPageFile(k))
                return pError;
        return mgr.WriteTileSlot(p, nullptr, mgr.m_PageFile[k].SlotCount(), k);
    }

    static int32_t Slot(const CTavroTile* p) { return p->m_nDiskLocation; }
    static int32_t PageFileOf(const CTavroTile* p) { return p->m_nPageFile; }
    static void* Block(const CTavroTile* p) { return p->m_hMem; }
    static int32_t LockCount(const CTavroTile* p) { return p->m_nLockCount; }
    static bool Wanted(const CTavroTile* p) { return p->m_fWanted; }
    // Sets or clears the wanted flag, as the image does when it hands a tile out.
    static void SetWanted(CTavroManager& mgr, CTavroTile* p, bool b) {
        Qx::CSyncLock hold(&mgr.m_Lock);
        p->SetWanted(b);
    }

private:
    template <typename T>
    static T Read(CTavroManager& mgr, const T& value) {
        Qx::CSyncLock hold(&mgr.m_Lock);
        return value;
    }
    static int32_t Index(CTavroManager& mgr, const CTavroTileStack::iterator& it) {
        Qx::CSyncLock hold(&mgr.m_Lock);
        return static_cast<int32_t>(std::distance(mgr.m_aryTileStack.begin(), it));
    }
};

#endif
