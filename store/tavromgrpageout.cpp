// Page-out of a victim: its block's bytes written into a slot of the page
// store, and the event that tells the host where they went. Runs with the
// manager's lock held by its caller.
#include "store/tavromgr.h"

ITavroError* CTavroManager::PageOutTile(CTavroTile* pTile, bool* pbWritten) {
    *pbWritten = false;
    ITavroError* pError = nullptr;
    const bool bHadSlot = pTile->HasSlot();
    int32_t k = pTile->PageFileNumber();
    int32_t s = pTile->Slot();
    if (!bHadSlot && ITavroError::Add(&pError, __FILE__, __LINE__, m_PageStore.FindFreeSlot(&k, &s)))
        return pError;
    if (k < 0 || k >= m_PageStore.FileCount())
        return RaiseResult(__FILE__, __LINE__, kTavResult_InvalidArgument);
    const int32_t nOldSlotCount = m_PageStore.File(k).SlotCount();
    void* pData = m_Pool.Lock(pTile->Block());
    if (!pData) {
        // The host's lock handler gave no address: nothing is written, and
        // the tile keeps its block and pixels.
        TakeHandlerErrors(&pError);
        return pError ? pError : RaiseResult(__FILE__, __LINE__, kTavResult_OutOfMemory);
    }
    ITavroError* pWrite = m_PageStore.WriteSlot(pTile, pData, s, k);
    m_Pool.Unlock(pTile->Block());
    if (!pWrite) {
        // The slot holds the pixels: nothing is lost if the tile gives up
        // its block, even after the host heard of the write.
        pTile->SetModified(false);
        *pbWritten = true;
    }
    ValidateTileStack();
    ITavroError::Add(&pError, __FILE__, __LINE__, pWrite);
    // Reported after the write whatever its result.
    const int32_t nEvent = s == nOldSlotCount ? kTavStatus_TileAppended
                           : !bHadSlot        ? kTavStatus_TileWrittenToFreeSlot
                                              : kTavStatus_TileRewritten;
    SendStatus(&pError, nEvent, AsObject(pTile), PageFileParam(k), s);
    return pError;
}
