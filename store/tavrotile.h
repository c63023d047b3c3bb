// One tile of an image. The tile keeps the bookkeeping that the manager's
// tile-stack and page-file operations read and write (they are its friends);
// everything that moves memory or disk slots is the manager's.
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

using CTavroTileStack = std::list<CTavroTile*>;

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
    bool IsWanted() const { return m_fWanted; }

private:
    friend class CTavroManager;
    friend class CTavroStoreTestAccess;

    enum class eInvalid : uint8_t { None, Whole, Rect };

    CTavroManager* Manager() const;

    CTavroTileID m_ID;
    // Everything below up to m_nHogScore is guarded by the manager's lock.
    CTavroTileStack::iterator m_itStack{}; // the tile's own node on the manager's stack
    void* m_hMem = nullptr;                // block handle, null without memory
    void* m_pLocked = nullptr;             // the block's bytes while locked
    int32_t m_nDiskLocation = -1;          // slot in its page file, -1 without one
    int32_t m_nPageFile = 0;               // meaningful only with a slot
    int32_t m_nLockCount = 0;              // at most kMaxLockCount
    bool m_fWanted = false;                // just handed out: its memory is not taken
    int64_t m_nHogScore = 0;               // the idle work's own score (64 bits: it never wraps)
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
