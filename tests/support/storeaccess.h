// Read-only views of the manager's and the tiles' internals for the store's
// tests, and the few test-only switches they need. Friends of CTavroManager
// and CTavroTile; the library's classes keep their data private.
#ifndef TAVRO_TESTS_SUPPORT_STOREACCESS_H
#define TAVRO_TESTS_SUPPORT_STOREACCESS_H

#include <cstdint>
#include <iterator>
#include <set>
#include <string>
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

    // The first invariant of the tile stack, the counts, the spare list and
    // the page files that does not hold, in words; empty when all hold. The
    // library's own check is compiled out of release builds; this one is not.
    static std::string BrokenInvariant(CTavroManager& mgr) {
        Qx::CSyncLock hold(&mgr.m_Lock);
        int32_t i = 0;
        auto it = mgr.m_aryTileStack.begin();
        for (; it != mgr.m_iterFirstUnlockedTile; ++it, ++i) {
            if (it == mgr.m_aryTileStack.end())
                return "first unlocked position is not on the stack";
            if ((*it)->m_nLockCount <= 0 || !(*it)->m_hMem)
                return "unlocked tile or tile without memory in the locked part";
        }
        if (i != mgr.m_nLocked)
            return "locked part holds " + std::to_string(i) + " tiles, m_nLocked " + std::to_string(mgr.m_nLocked);
        for (; it != mgr.m_iterFirstNoMemTile; ++it, ++i) {
            if (it == mgr.m_aryTileStack.end())
                return "first no-memory position is not on the stack";
            if ((*it)->m_nLockCount != 0 || !(*it)->m_hMem)
                return "locked tile or tile without memory in the unlocked part";
        }
        if (i != mgr.m_nInMem)
            return "tiles with memory " + std::to_string(i) + ", m_nInMem " + std::to_string(mgr.m_nInMem);
        for (; it != mgr.m_aryTileStack.end(); ++it)
            if ((*it)->m_hMem || (*it)->m_nLockCount != 0)
                return "tile with memory or locked in the no-memory part";
        std::set<void*> setBlocks;
        for (CTavroTile* p : mgr.m_aryTileStack) {
            if (!p->m_bOnStack || *p->m_itStack != p)
                return "tile does not know its own node";
            if (p->m_hMem && !setBlocks.insert(p->m_hMem).second)
                return "block held by two tiles";
            const int32_t k = p->m_nPageFile;
            const int32_t s = p->m_nDiskLocation;
            if (s != -1 && (k < 0 || k >= mgr.m_PageFile.size() || s >= mgr.m_PageFile[k].SlotCount() ||
                            mgr.m_PageFile[k].TileAt(s) != p))
                return "tile's slot does not name it";
        }
        for (void* h : mgr.m_aryFreeMem)
            if (!h || !setBlocks.insert(h).second)
                return "spare block null or also in use";
        for (int32_t k = 0; k < mgr.m_PageFile.size(); ++k) {
            const CTavroPageFile& pagefile = mgr.m_PageFile[k];
            int32_t nNotHogs = 0;
            for (int32_t s = 0; s < pagefile.SlotCount(); ++s) {
                const CTavroTile* p = pagefile.TileAt(s);
                if (p && (p->m_nDiskLocation != s || p->m_nPageFile != k))
                    return "slot names a tile that does not name it";
                nNotHogs += !p || !p->m_hMem;
            }
            if (nNotHogs != pagefile.m_nNotHogs)
                return "page file " + std::to_string(k) + " counts " + std::to_string(pagefile.m_nNotHogs) +
                       " slots that are not hogs, has " + std::to_string(nNotHogs);
        }
        return {};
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
