// Special members of the tile store's interfaces: they carry no state, so
// constructing, copying and assigning touch nothing.
#include <tavro.h>

ITavroTileID::ITavroTileID() = default;
ITavroTileID::ITavroTileID(const ITavroTileID&) = default;
ITavroTileID::~ITavroTileID() = default;
const ITavroTileID& ITavroTileID::operator=(const ITavroTileID&) { return *this; }

#define TAVRO_STORE_INTERFACE(I)                                                                                    \
    I::I() = default;                                                                                               \
    I::I(const I&) = default;                                                                                       \
    I& I::operator=(const I&) = default;                                                                            \
    I::~I() = default;

TAVRO_STORE_INTERFACE(ITavroTile)
TAVRO_STORE_INTERFACE(ITavroStatusUser)
TAVRO_STORE_INTERFACE(ITavroStatus)
TAVRO_STORE_INTERFACE(ITavroManager)

ITavroManager::TavroMemoryHandlers& ITavroManager::TavroMemoryHandlers::operator=(const TavroMemoryHandlers& other) {
    pfnAlloc = other.pfnAlloc;
    pfnFree = other.pfnFree;
    pfnLock = other.pfnLock;
    pfnUnlock = other.pfnUnlock;
    pfnSetDiscardable = other.pfnSetDiscardable;
    pfnIsDiscarded = other.pfnIsDiscarded;
    pfnTouch = other.pfnTouch;
    return *this;
}
