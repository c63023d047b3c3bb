// The copy filter as a data source and destination: every request goes
// unchanged to its source, each answer gaining a record of this level when it
// is an error, and every notification is sent on with the filter as sender.
#include "filters/tavrocopyfilter.h"
#include "core/tavroraise.h"

// Both pointers are stored as given, with no reference taken here. The methods below use m_pSource
// without a null check, so the source must be valid and outlive the filter. The chain's
// StartProcess refuses a null source before it makes a copy filter.
CFltCopy::CFltCopy(ITavroManager* pManager, ITavroDataSource* pSource) : m_pManager(pManager), m_pSource(pSource) {}

// Runs still open go with their grids; the interface destructor then forgets
// the links a copy filter normally does not have.
CFltCopy::~CFltCopy() = default;

// The pattern of all the forwarding methods: the source writes straight to the caller's pointer,
// and pError stays null unless the source's call fails, in which case TavroPassOn puts the error
// there for the return.
ITavroError* CFltCopy::GetWidth(int32_t* pnWidth) const {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_pSource->GetWidth(pnWidth));
    return pError;
}

ITavroError* CFltCopy::GetHeight(int32_t* pnHeight) const {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_pSource->GetHeight(pnHeight));
    return pError;
}

ITavroError* CFltCopy::GetColorSpace(int32_t* pnColorSpace) const {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_pSource->GetColorSpace(pnColorSpace));
    return pError;
}

ITavroError* CFltCopy::GetResolution(double* plfResolution) {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_pSource->GetResolution(plfResolution));
    return pError;
}

ITavroError* CFltCopy::GetFlip(bool* pfFlip) const {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_pSource->GetFlip(pfFlip));
    return pError;
}

ITavroError* CFltCopy::GetRotation(double* plfRotation) const {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_pSource->GetRotation(plfRotation));
    return pError;
}

// The tile size is the source's, so column and row numbers mean the same on both sides and the
// methods below pass x and y on without conversion.
ITavroError* CFltCopy::GetTileSize(int32_t* pnTileSize) const {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_pSource->GetTileSize(pnTileSize));
    return pError;
}

ITavroError* CFltCopy::GetPalette(TavroPalette* pPalette) {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_pSource->GetPalette(pPalette));
    return pError;
}

ITavroError* CFltCopy::TileExists(bool* pfExists, const ITavroTileID& id) {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_pSource->TileExists(pfExists, id));
    return pError;
}

ITavroError* CFltCopy::TileExists(bool* pfExists, int32_t x, int32_t y) {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_pSource->TileExists(pfExists, x, y));
    return pError;
}

// No pixels are copied and nothing about the tile is remembered here; the caller deals with
// whatever tile the source hands out.
ITavroError* CFltCopy::GetTile(ITavroTile** ppTile, const ITavroTileID& id) {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_pSource->GetTile(ppTile, id));
    return pError;
}

ITavroError* CFltCopy::GetTile(ITavroTile** ppTile, int32_t x, int32_t y) {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_pSource->GetTile(ppTile, x, y));
    return pError;
}

// The grid and the position in it go to the source as they are, so the grid has to be one the
// source understands, such as one from GetTileGrid below, which the source itself makes.
ITavroError* CFltCopy::LockTileData(void** ppData, TavroRect* prTile, TavroRect* prUsed, int32_t* pnRowBytes,
                                    const ITavroTileGrid& tileGrid, int32_t nGridX, int32_t nGridY,
                                    void** ppTileInfo) const {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE,
                m_pSource->LockTileData(ppData, prTile, prUsed, pnRowBytes, tileGrid, nGridX, nGridY, ppTileInfo));
    return pError;
}

// The filter keeps no count of locks. The lock exists at the source alone, and each successful
// call has to be matched by an UnlockTile for the same tile.
ITavroError* CFltCopy::LockTile(void** ppData, const ITavroTileID& id, void** ppTileInfo) {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_pSource->LockTile(ppData, id, ppTileInfo));
    return pError;
}

ITavroError* CFltCopy::LockTile(void** ppData, int32_t x, int32_t y, void** ppTileInfo) const {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_pSource->LockTile(ppData, x, y, ppTileInfo));
    return pError;
}

// Takes the same grid and position as the LockTileData call it ends; the filter has no record from
// which to check them.
ITavroError* CFltCopy::UnlockTileData(const ITavroTileGrid& tileGrid, int32_t nGridX, int32_t nGridY) const {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_pSource->UnlockTileData(tileGrid, nGridX, nGridY));
    return pError;
}

// Reaches the source that granted the lock, because no method here changes m_pSource after
// construction.
ITavroError* CFltCopy::UnlockTile(const ITavroTileID& id) {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_pSource->UnlockTile(id));
    return pError;
}

ITavroError* CFltCopy::UnlockTile(int32_t x, int32_t y) const {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_pSource->UnlockTile(x, y));
    return pError;
}

// The rectangle is passed on in the source's coordinates, as a copy neither moves nor scales the
// picture.
ITavroError* CFltCopy::GetTileGrid(ITavroTileGrid** ppTileGrid, const TavroRect& r) const {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, m_pSource->GetTileGrid(ppTileGrid, r));
    return pError;
}

// The sender's identity is ignored and not compared with m_pSource. Notifications follow the links
// registered for this object, while the requests above follow the pointer from the constructor, so
// changing one does not affect the other.
ITavroError* CFltCopy::ReceiveNotification(const ITavroDataSource*, int32_t nNotification, void* pData) {
    ITavroError* pError = nullptr;
    TavroPassOn(&pError, TAVRO_HERE, TavroSendDataNotification(this, nNotification, pData));
    return pError;
}
