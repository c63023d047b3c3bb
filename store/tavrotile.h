// One tile of an image. The tile keeps the bookkeeping that the store's parts
// read and write through the narrow interface below (its node and place on
// the tile stack, its block and lock count, its page-file slot); everything
// that moves memory or disk slots is the manager's and its parts'.
#ifndef TAVRO_STORE_TAVROTILE_H
#define TAVRO_STORE_TAVROTILE_H

#include <tavro.h>

#include <atomic>
#include <cstdint>
#include <list>

#include "store/tavrotileid.h"

class CTavroImage;
class CTavroManager;
class CTavroTile;

using CTavroTileStackList = std::list<CTavroTile*>;

class CTavroTile final : public ITavroTile {
public:
    // No memory, no slot, not locked, wholly invalid. Made only by the
    // manager's CreateTile.
    explicit CTavroTile(const CTavroTileID& id);
    // Has the image forget the tile, then has the manager destroy it.
    ~CTavroTile() override;
    CTavroTile(const CTavroTile&) = delete;
    CTavroTile& operator=(const CTavroTile&) = delete;

    void Release() override;
    const ITavroTileID& GetID() const override { return m_ID; }
    void GetRect(TavroRect* pr) const override;
    int32_t GetRowBytes() const override;
    ITavroImage* GetImage() const override;
    bool GetInvalidRect(TavroRect* pRect) const override;
    void AddInvalidRect(const TavroRect& r) override;
    void ClearInvalid() override;
    int32_t GetDiscardMode() const override;
    bool IsDiscardFirst() const override;
    bool IsDiscardable() const override;
    bool IsEmpty() const override;
    ITavroError* Discard() override;
    bool InMemory() const override;
    bool IsOnDisk() const override;
    ITavroError* Lock(void** ppMem, void** ppTileInfo) override;
    bool IsLocked() const override;
    ITavroError* Unlock() override;
    bool IsModified() const override { return m_fModified.load(std::memory_order_acquire); }
    void SetModified(bool b) override { m_fModified.store(b, std::memory_order_release); }

    CTavroImage* GetImagePtr() const;
    // The whole tile becomes invalid (layout rebuilt, or zero-filled memory).
    // Caller holds the manager's lock.
    void InvalidateAll();
    // Caller holds the manager's lock. Setting it touches the tile's block.
    void SetWanted(bool b);
    // SetWanted(false), which touches nothing. Caller holds the manager's lock.
    void ClearWanted() { m_fWanted = false; }
    bool IsWanted() const { return m_fWanted; }

    // The store's bookkeeping. Every call below needs the manager's lock.
    // The tile stack: the tile's own node, valid from Enter to Leave.
    bool IsOnStack() const { return m_bOnStack; }
    CTavroTileStackList::iterator StackNode() const { return m_itStack; }
    void EnterStack(CTavroTileStackList::iterator it) {
        m_itStack = it;
        m_bOnStack = true;
    }
    void LeaveStack(CTavroTileStackList::iterator itEnd) {
        m_itStack = itEnd;
        m_bOnStack = false;
    }
    // The block (null without memory) and its bytes while locked.
    void* Block() const { return m_hMem; }
    void SetBlock(void* hMem) { m_hMem = hMem; }
    void* LockedBytes() const { return m_pLocked; }
    void SetLockedBytes(void* p) { m_pLocked = p; }
    int32_t LockCount() const { return m_nLockCount; }
    // True for the lock that took the count from 0 to 1.
    bool AddLock() { return m_nLockCount++ == 0; }
    // True for the unlock that took the count to 0.
    bool DropLock() { return --m_nLockCount == 0; }
    void ClearLocks() { m_nLockCount = 0; }
    // The page-file slot: nSlot -1 without one; the file number is
    // meaningful only with a slot.
    bool HasSlot() const { return m_nDiskLocation != -1; }
    int32_t Slot() const { return m_nDiskLocation; }
    int32_t PageFileNumber() const { return m_nPageFile; }
    void SetSlot(int32_t nPageFile, int32_t nSlot) {
        m_nPageFile = nPageFile;
        m_nDiskLocation = nSlot;
    }
    void ClearSlot() { m_nDiskLocation = -1; }

private:
    enum class eInvalid : uint8_t { None, Whole, Rect };

    CTavroManager* Manager() const;

    CTavroTileID m_ID;
    // Everything below up to m_fModified is guarded by the manager's lock.
    CTavroTileStackList::iterator m_itStack{}; // the tile's own node on the manager's stack
    void* m_hMem = nullptr;                // block handle, null without memory
    void* m_pLocked = nullptr;             // the block's bytes while locked
    int32_t m_nDiskLocation = -1;          // slot in its page file, -1 without one
    int32_t m_nPageFile = 0;               // meaningful only with a slot
    int32_t m_nLockCount = 0;              // at most kMaxLockCount
    bool m_fWanted = false;                // just handed out: its memory is not taken
    bool m_bOnStack = false;               // from CreateTile until the manager lets it go
    // Written by pixel writers without the lock; read and cleared under it.
    std::atomic<bool> m_fModified{false};
    // Guarded by the manager's lock: any thread's lock that zero-fills the
    // tile makes it wholly invalid while the host may be reading it.
    eInvalid m_eInvalid = eInvalid::Whole;
    TavroRect m_rInvalid{0, 0, 0, 0};

public:
    enum : int32_t { kMaxLockCount = 32767 };
};

#endif
