// The manager's side of images: making them, and the register of live
// images that answers image IDs and counts the images whose tiles are robbed
// first (the memory search may stop early when there are none).
#include "core/tavroraise.h"
#include "store/tavromgr.h"

#include "core/tavroassert.h"
#include "store/tavroimage.h"

#include <new>

namespace {

constexpr int32_t kDiscardFirst = 2;

} // namespace

ITavroError* CTavroManager::CreateImage(ITavroImage** ppImg, int32_t nDiscardMode) {
    if (!TAVRO_REQUIRE(ppImg))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    *ppImg = nullptr;
    if (!CTavroImage::IsDiscardMode(nDiscardMode))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    try {
        // The image registers itself; both allocations fail the same way.
        *ppImg = new CTavroImage(this, nDiscardMode);
    } catch (const std::bad_alloc&) {
        return TavroRaise(TAVRO_HERE, kTavResult_OutOfMemory);
    }
    return nullptr;
}

ITavroError* CTavroManager::GetImageFromID(intptr_t nImageID, ITavroImage** ppImg) {
    if (!TAVRO_REQUIRE(ppImg))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    Qx::CSyncLock lock(&m_Lock);
    // Only the value is compared; an ID that is no live image is never
    // followed.
    const auto it = m_setImages.find(reinterpret_cast<const CTavroImage*>(nImageID));
    if (it == m_setImages.end()) {
        *ppImg = nullptr;
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    }
    *ppImg = const_cast<CTavroImage*>(*it);
    return nullptr;
}

void CTavroManager::RegisterImage(CTavroImage* pImage, int32_t nMode) {
    Qx::CSyncLock lock(&m_Lock);
    // May throw std::bad_alloc; nothing is counted then.
    m_setImages.insert(pImage);
    if (nMode == kDiscardFirst)
        ++m_nDiscardFirstImages;
}

void CTavroManager::UnregisterImage(CTavroImage* pImage, int32_t nMode) {
    Qx::CSyncLock lock(&m_Lock);
    if (m_setImages.erase(pImage) != 0 && nMode == kDiscardFirst)
        --m_nDiscardFirstImages;
}

void CTavroManager::NoteDiscardMode(int32_t nOldMode, int32_t nNewMode) {
    Qx::CSyncLock lock(&m_Lock);
    if (nOldMode == kDiscardFirst)
        --m_nDiscardFirstImages;
    if (nNewMode == kDiscardFirst)
        ++m_nDiscardFirstImages;
}
