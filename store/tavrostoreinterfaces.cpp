// Special members of the tile store's interfaces: they carry no state, so
// constructing, copying and assigning touch nothing.
#include <tavro.h>

#include "core/tavrointerfaces.h"

ITavroTileID::ITavroTileID() = default;
ITavroTileID::ITavroTileID(const ITavroTileID&) = default;
ITavroTileID::~ITavroTileID() = default;
const ITavroTileID& ITavroTileID::operator=(const ITavroTileID&) { return *this; }

TAVRO_PLAIN_INTERFACE(ITavroTile)
TAVRO_PLAIN_INTERFACE(ITavroStatusUser)
TAVRO_PLAIN_INTERFACE(ITavroStatus)
TAVRO_PLAIN_INTERFACE(ITavroManager)

// All seven pointers.
ITavroManager::TavroMemoryHandlers&
ITavroManager::TavroMemoryHandlers::operator=(const TavroMemoryHandlers&) = default;
