/*
 * Copies, clones and orders the pair of image address and tile number that names a tile. The
 * address is kept as an integer and never followed here, so an identity does not keep its image
 * alive. Comparisons and assignment from the interface read the other side through its getters,
 * and copies made by Clone are given back through Release.
 */
#include "store/tavrotileid.h"

#include <new>

#include "core/tavroassert.h"
#include "core/tavroraise.h"

CTavroTileID::CTavroTileID() : m_nImageID(0), m_nTileNumber(0) {}

CTavroTileID::CTavroTileID(ITavroImage* pImage, int32_t nTileNumber)
    : m_nImageID(reinterpret_cast<intptr_t>(pImage)), m_nTileNumber(nTileNumber) {}

CTavroTileID::CTavroTileID(const CTavroTileID& other)
    : ITavroTileID(other), m_nImageID(other.m_nImageID), m_nTileNumber(other.m_nTileNumber) {}

CTavroTileID::~CTavroTileID() = default;

CTavroTileID& CTavroTileID::operator=(const CTavroTileID& other) {
    ITavroTileID::operator=(other);
    m_nImageID = other.m_nImageID;
    m_nTileNumber = other.m_nTileNumber;
    return *this;
}

// The other identity is read through its interface, so that any
// implementation compares correctly.
const ITavroTileID& CTavroTileID::operator=(const ITavroTileID& other) {
    m_nImageID = other.GetImageID();
    m_nTileNumber = other.GetTileNumber();
    return *this;
}

// The caller owns the copy and ends it with Release. When the allocation fails, *ppTileID is null
// and the error says so.
ITavroError* CTavroTileID::Clone(ITavroTileID** ppTileID) const {
    if (!TAVRO_REQUIRE(ppTileID))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    *ppTileID = new (std::nothrow) CTavroTileID(*this);
    if (!*ppTileID)
        return TavroRaise(TAVRO_HERE, kTavResult_OutOfMemory);
    return nullptr;
}

// Only for an identity made with new, as Clone does; the one inside a CTavroTile is a member and
// goes with its tile.
void CTavroTileID::Release() { delete this; }

bool CTavroTileID::operator==(const ITavroTileID& other) const {
    return m_nImageID == other.GetImageID() && m_nTileNumber == other.GetTileNumber();
}

bool CTavroTileID::operator!=(const ITavroTileID& other) const { return !(*this == other); }

// Image addresses compare unsigned, tile numbers signed.
bool CTavroTileID::operator<(const ITavroTileID& other) const {
    // As a signed value an address with its top bit set would be negative and sort before the low
    // ones.
    const auto nMine = static_cast<uintptr_t>(m_nImageID);
    const auto nOther = static_cast<uintptr_t>(other.GetImageID());
    return nMine < nOther || (nMine == nOther && m_nTileNumber < other.GetTileNumber());
}

// Written out rather than as the negation of <, which would also hold for equal identities.
bool CTavroTileID::operator>(const ITavroTileID& other) const {
    const auto nMine = static_cast<uintptr_t>(m_nImageID);
    const auto nOther = static_cast<uintptr_t>(other.GetImageID());
    return nMine > nOther || (nMine == nOther && m_nTileNumber > other.GetTileNumber());
}
