// The copy filter as a data source and destination: every request goes
// unchanged to its source, each answer gaining a record of this level when it
// is an error, and every notification is sent on with the filter as sender.
#include "filters/tavrocopyfilter.h"

namespace {

ITavroError* PassOn(int32_t nLine, ITavroError* pCallee) {
    ITavroError* pError = nullptr;
    return ITavroError::Add(&pError, __FILE__, nLine, pCallee);
}

} // namespace

CFltCopy::CFltCopy(ITavroManager* pManager, ITavroDataSource* pSource) : m_pManager(pManager), m_pSource(pSource) {}

// Runs still open go with their grids; the interface destructor then forgets
// the links a copy filter normally does not have.
CFltCopy::~CFltCopy() = default;

ITavroError* CFltCopy::GetWidth(int32_t* pnWidth) const { return PassOn(__LINE__, m_pSource->GetWidth(pnWidth)); }

ITavroError* CFltCopy::GetHeight(int32_t* pnHeight) const {
    return PassOn(__LINE__, m_pSource->GetHeight(pnHeight));
}

ITavroError* CFltCopy::GetColorSpace(int32_t* pnColorSpace) const {
    return PassOn(__LINE__, m_pSource->GetColorSpace(pnColorSpace));
}

ITavroError* CFltCopy::GetResolution(double* plfResolution) {
    return PassOn(__LINE__, m_pSource->GetResolution(plfResolution));
}

ITavroError* CFltCopy::GetFlip(bool* pfFlip) const { return PassOn(__LINE__, m_pSource->GetFlip(pfFlip)); }

ITavroError* CFltCopy::GetRotation(double* plfRotation) const {
    return PassOn(__LINE__, m_pSource->GetRotation(plfRotation));
}

ITavroError* CFltCopy::GetTileSize(int32_t* pnTileSize) const {
    return PassOn(__LINE__, m_pSource->GetTileSize(pnTileSize));
}

ITavroError* CFltCopy::GetPalette(TavroPalette* pPalette) { return PassOn(__LINE__, m_pSource->GetPalette(pPalette)); }

ITavroError* CFltCopy::TileExists(bool* pfExists, const ITavroTileID& id) {
    return PassOn(__LINE__, m_pSource->TileExists(pfExists, id));
}

ITavroError* CFltCopy::TileExists(bool* pfExists, int32_t x, int32_t y) {
    return PassOn(__LINE__, m_pSource->TileExists(pfExists, x, y));
}

ITavroError* CFltCopy::GetTile(ITavroTile** ppTile, const ITavroTileID& id) {
    return PassOn(__LINE__, m_pSource->GetTile(ppTile, id));
}

ITavroError* CFltCopy::GetTile(ITavroTile** ppTile, int32_t x, int32_t y) {
    return PassOn(__LINE__, m_pSource->GetTile(ppTile, x, y));
}

ITavroError* CFltCopy::LockTileData(void** ppData, TavroRect* prTile, TavroRect* prUsed, int32_t* pnRowBytes,
                                    const ITavroTileGrid& tileGrid, int32_t nGridX, int32_t nGridY,
                                    void** ppTileInfo) const {
    return PassOn(__LINE__,
                  m_pSource->LockTileData(ppData, prTile, prUsed, pnRowBytes, tileGrid, nGridX, nGridY, ppTileInfo));
}

ITavroError* CFltCopy::LockTile(void** ppData, const ITavroTileID& id, void** ppTileInfo) {
    return PassOn(__LINE__, m_pSource->LockTile(ppData, id, ppTileInfo));
}

ITavroError* CFltCopy::LockTile(void** ppData, int32_t x, int32_t y, void** ppTileInfo) const {
    return PassOn(__LINE__, m_pSource->LockTile(ppData, x, y, ppTileInfo));
}

ITavroError* CFltCopy::UnlockTileData(const ITavroTileGrid& tileGrid, int32_t nGridX, int32_t nGridY) const {
    return PassOn(__LINE__, m_pSource->UnlockTileData(tileGrid, nGridX, nGridY));
}

ITavroError* CFltCopy::UnlockTile(const ITavroTileID& id) { return PassOn(__LINE__, m_pSource->UnlockTile(id)); }

ITavroError* CFltCopy::UnlockTile(int32_t x, int32_t y) const {
    return PassOn(__LINE__, m_pSource->UnlockTile(x, y));
}

ITavroError* CFltCopy::GetTileGrid(ITavroTileGrid** ppTileGrid, const TavroRect& r) const {
    return PassOn(__LINE__, m_pSource->GetTileGrid(ppTileGrid, r));
}

ITavroError* CFltCopy::ReceiveNotification(const ITavroDataSource*, int32_t nNotification, void* pData) {
    return PassOn(__LINE__, TavroSendDataNotification(this, nNotification, pData));
}
