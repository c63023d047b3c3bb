// Test access to the tile store: the stack, the disk maps and the spare
// blocks as the public inspection calls give them, and the few counts and
// steps of the manager's parts that no public call shows. The only friend of
// CTavroManager; tiles have none (their store bookkeeping is public to the
// library). Only tests and benchmarks include this header.
#ifndef TAVRO_TESTS_SUPPORT_STOREACCESS_H
#define TAVRO_TESTS_SUPPORT_STOREACCESS_H

#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/qxsync.h"
#include "core/tavrothreadsafety.h"
#include "store/tavromgr.h"
#include "store/tavrostoretesthooks.h"
#include "store/tavrotile.h"

class CTavroStoreTestAccess {
public:
    // The tile stack, front to back (GetTileStack).
    static std::vector<CTavroTile*> Stack(CTavroManager& mgr) {
        Qx::CSyncLock hold(&mgr.m_Lock);
        int32_t nCount = 0;
        std::vector<ITavroTile*> aryPublic;
        if (!Succeeded(mgr.GetTileStackCount(&nCount)))
            return {};
        aryPublic.resize(static_cast<size_t>(nCount));
        if (nCount > 0 && !Succeeded(mgr.GetTileStack(aryPublic.data(), nCount)))
            return {};
        std::vector<CTavroTile*> aryTiles;
        for (ITavroTile* p : aryPublic)
            aryTiles.push_back(static_cast<CTavroTile*>(p));
        return aryTiles;
    }
    // Where the two positions stand, as indexes into Stack (its size for the end).
    static int32_t FirstUnlocked(CTavroManager& mgr) {
        Qx::CSyncLock hold(&mgr.m_Lock);
        return Index(mgr, mgr.m_Stack.FirstUnlocked());
    }
    static int32_t FirstNoMem(CTavroManager& mgr) {
        Qx::CSyncLock hold(&mgr.m_Lock);
        return Index(mgr, mgr.m_Stack.FirstNoMem());
    }
    static int32_t Locked(CTavroManager& mgr) {
        Qx::CSyncLock hold(&mgr.m_Lock);
        return mgr.m_Stack.Locked();
    }
    static int32_t InMem(CTavroManager& mgr) {
        Qx::CSyncLock hold(&mgr.m_Lock);
        return mgr.m_Stack.InMem();
    }
    static int32_t MaxTiles(CTavroManager& mgr) {
        Qx::CSyncLock hold(&mgr.m_Lock);
        return mgr.m_Stack.MaxTiles();
    }
    static int32_t MinTiles(CTavroManager& mgr) {
        Qx::CSyncLock hold(&mgr.m_Lock);
        return mgr.m_Stack.MinTiles();
    }
    static uint32_t LastActivity(CTavroManager& mgr) {
        Qx::CSyncLock hold(&mgr.m_Lock);
        return mgr.m_dwLastActivity;
    }
    static int32_t IdleDelay(CTavroManager& mgr) { return mgr.m_nIdleDelay; }
    // The spare blocks, first to last (GetFreeMem).
    static std::vector<void*> FreeMem(CTavroManager& mgr) {
        Qx::CSyncLock hold(&mgr.m_Lock);
        int32_t nCount = 0;
        if (!Succeeded(mgr.GetFreeMemCount(&nCount)))
            return {};
        std::vector<void*> aryBlocks(static_cast<size_t>(nCount));
        if (nCount > 0 && !Succeeded(mgr.GetFreeMem(aryBlocks.data(), nCount)))
            return {};
        return aryBlocks;
    }
    // Images of the manager not yet released.
    static int32_t ImageCount(CTavroManager& mgr) {
        Qx::CSyncLock hold(&mgr.m_Lock);
        return static_cast<int32_t>(mgr.m_setImages.size());
    }

    static int32_t PageFileCount(CTavroManager& mgr) {
        Qx::CSyncLock hold(&mgr.m_Lock);
        return mgr.m_PageStore.FileCount();
    }
    // The record stays where it is while the manager lives; read it while no
    // other thread uses the manager.
    static const CTavroPageFile& PageFile(CTavroManager& mgr, int32_t k) {
        Qx::CSyncLock hold(&mgr.m_Lock);
        return mgr.m_PageStore.File(k);
    }
    // Slot s of page file k (null for a free slot): file k's part of the
    // public disk-map listing, which puts the file's number before the slots
    // of every file but the first.
    static std::vector<CTavroTile*> DiskMap(CTavroManager& mgr, int32_t k) {
        Qx::CSyncLock hold(&mgr.m_Lock);
        int32_t nCount = 0;
        if (!Succeeded(mgr.GetDiskMapCount(&nCount)))
            return {};
        std::vector<ITavroTile*> aryEntries(static_cast<size_t>(nCount));
        if (nCount > 0 && !Succeeded(mgr.GetDiskMap(aryEntries.data(), nCount)))
            return {};
        size_t nAt = 0;
        for (int32_t j = 0; j < k; ++j)
            nAt += static_cast<size_t>(mgr.m_PageStore.File(j).SlotCount()) + 1;
        std::vector<CTavroTile*> v;
        for (int32_t s = 0; s < mgr.m_PageStore.File(k).SlotCount(); ++s)
            v.push_back(static_cast<CTavroTile*>(aryEntries[nAt + static_cast<size_t>(s)]));
        return v;
    }

    // Writes the block of p (in memory, without a slot) into a new slot at the
    // end of page file k, making the records of the files up to k first: a
    // short way to tiles in later files without filling the earlier ones.
    static ITavroError* WriteToPageFile(CTavroManager& mgr, CTavroTile* p, int32_t k) {
        Qx::CSyncLock hold(&mgr.m_Lock);
        if (ITavroError* pError = mgr.m_PageStore.OpenFileUpTo(k))
            return pError;
        void* pData = mgr.m_Pool.Lock(p->Block());
        if (!pData)
            return CTavroManager::RaiseResult(__FILE__, __LINE__, kTavResult_OutOfMemory);
        ITavroError* pError = mgr.m_PageStore.WriteSlot(p, pData, mgr.m_PageStore.File(k).SlotCount(), k);
        mgr.m_Pool.Unlock(p->Block());
        mgr.ValidateTileStack();
        return pError;
    }

    // The first invariant of the tile stack, the counts, the spare list and
    // the page files that does not hold, in words; empty when all hold. The
    // library's own check is compiled out of release builds; this one is not.
    // Holds the lock for the whole walk; the analysis does not follow the
    // references to the parts taken under it.
    static std::string BrokenInvariant(CTavroManager& mgr) TAVRO_NO_THREAD_SAFETY_ANALYSIS {
        Qx::CSyncLock hold(&mgr.m_Lock);
        const CTavroTileStack& stack = mgr.m_Stack;
        const CTavroPageStore& pages = mgr.m_PageStore;
        int32_t i = 0;
        auto it = stack.begin();
        for (; it != stack.FirstUnlocked(); ++it, ++i) {
            if (it == stack.end())
                return "S2: first unlocked position is not on the stack";
            if ((*it)->LockCount() <= 0 || !(*it)->Block())
                return "S3: unlocked tile or tile without memory in the locked part";
        }
        if (i != stack.Locked())
            return "S3: locked part holds " + std::to_string(i) + " tiles, m_nLocked " +
                   std::to_string(stack.Locked());
        for (; it != stack.FirstNoMem(); ++it, ++i) {
            if (it == stack.end())
                return "S2: first no-memory position is not on the stack";
            if ((*it)->LockCount() != 0 || !(*it)->Block())
                return "S4: locked tile or tile without memory in the unlocked part";
        }
        if (i != stack.InMem())
            return "S6: tiles with memory " + std::to_string(i) + ", m_nInMem " + std::to_string(stack.InMem());
        for (; it != stack.end(); ++it)
            if ((*it)->Block() || (*it)->LockCount() != 0)
                return "S5: tile with memory or locked in the no-memory part";
        if (stack.Adjustment() < 0 || stack.Adjustment() > stack.MaxAdjustment() || stack.MinTiles() < 2)
            return "S7: adjustment outside 0 to the maximum";
        std::set<void*> setBlocks;
        std::set<const CTavroTile*> setTiles;
        for (auto itTile = stack.begin(); itTile != stack.end(); ++itTile) {
            const CTavroTile* p = *itTile;
            if (!p->IsOnStack() || p->StackNode() != itTile || !setTiles.insert(p).second)
                return "S1: tile does not know its own node";
            if (p->Block() && !setBlocks.insert(p->Block()).second)
                return "S6: block held by two tiles";
            const int32_t k = p->PageFileNumber();
            const int32_t s = p->Slot();
            if (s != -1 && (k < 0 || k >= pages.FileCount() || s >= pages.File(k).SlotCount() ||
                            pages.File(k).TileAt(s) != p))
                return "F1: tile's slot does not name it";
        }
        for (void* h : mgr.m_Pool.Spares())
            if (!h || !setBlocks.insert(h).second)
                return "P1: spare block null or also in use";
        if (mgr.m_Pool.HostAllocator() && mgr.m_Pool.HasSpare())
            return "P2: spare blocks with the host's allocator";
        for (int32_t k = 0; k < pages.FileCount(); ++k) {
            const CTavroPageFile& pagefile = pages.File(k);
            int32_t nNotHogs = 0;
            int32_t nFree = 0;
            for (int32_t s = 0; s < pagefile.SlotCount(); ++s) {
                const CTavroTile* p = pagefile.TileAt(s);
                if (p && (p->Slot() != s || p->PageFileNumber() != k))
                    return "F1: slot names a tile that does not name it";
                nFree += !p;
                nNotHogs += !p || !p->Block();
            }
            if (nFree != pagefile.FreeSlotCount())
                return "F2: page file " + std::to_string(k) + " counts " + std::to_string(pagefile.FreeSlotCount()) +
                       " free slots, has " + std::to_string(nFree);
            if (nNotHogs != pagefile.m_nNotHogs)
                return "F3: page file " + std::to_string(k) + " counts " + std::to_string(pagefile.m_nNotHogs) +
                       " slots that are not hogs, has " + std::to_string(nNotHogs);
            if (!pagefile.IsOpen() && pagefile.SlotCount() != 0)
                return "F5: page file " + std::to_string(k) + " has slots but is not open";
        }
        return {};
    }

    static int32_t Slot(const CTavroTile* p) { return p->Slot(); }
    static int32_t PageFileOf(const CTavroTile* p) { return p->PageFileNumber(); }
    static void* Block(const CTavroTile* p) { return p->Block(); }
    static int32_t LockCount(const CTavroTile* p) { return p->LockCount(); }
    static bool Wanted(const CTavroTile* p) { return p->IsWanted(); }
    // Sets or clears the wanted flag, as the image does when it hands a tile out.
    static void SetWanted(CTavroManager& mgr, CTavroTile* p, bool b) {
        Qx::CSyncLock hold(&mgr.m_Lock);
        p->SetWanted(b);
    }

private:
    static int32_t Index(CTavroManager& mgr, const CTavroTileStack::const_iterator& it) {
        Qx::CSyncLock hold(&mgr.m_Lock);
        return static_cast<int32_t>(std::distance(mgr.m_Stack.begin(), it));
    }
    static bool Succeeded(ITavroError* pError) {
        if (!pError)
            return true;
        pError->Release();
        return false;
    }
};

#endif
