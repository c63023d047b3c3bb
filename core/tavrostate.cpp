// Typed values in a host buffer, and the class identifier's operators.
//
// Integers travel most significant byte first, so that a buffer written on
// one machine reads back on any other; doubles and class identifiers are
// copied in memory order. Every call writes or reads its value whole, or
// answers false and leaves buffer, cursor and out-value as they were.
#include <tavro.h>

#include <cstring>

#include "core/tavroarith.h"
#include "core/tavroassert.h"

bool TavroClassID::operator==(const TavroClassID& other) const {
    for (size_t i = 0; i < sizeof(aData); ++i) {
        if (aData[i] != other.aData[i])
            return false;
    }
    return true;
}

bool TavroClassID::operator!=(const TavroClassID& other) const { return !(*this == other); }

namespace {

constexpr int32_t kBoolSize = 1;
constexpr int32_t kCharSize = 1;
constexpr int32_t kShortSize = 2;
constexpr int32_t kLongSize = 4;
constexpr int32_t kByteSize = 1;
constexpr int32_t kWordSize = 2;
constexpr int32_t kDwordSize = 4;
constexpr int32_t kDoubleSize = static_cast<int32_t>(sizeof(double));
constexpr int32_t kClassIDSize = static_cast<int32_t>(sizeof(TavroClassID));

static_assert(kDoubleSize == 8, "doubles are stored as their 8 IEEE bytes");

// Debug builds stop at the first null part; release builds refuse the call.
bool CursorUsable(uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed) {
    TAVRO_ASSERT(ppState);
    TAVRO_ASSERT(*ppState);
    TAVRO_ASSERT(pnAvailable);
    TAVRO_ASSERT(pnUsed);
    return ppState && *ppState && pnAvailable && pnUsed;
}

// A negative count of available bytes is never enough.
bool HasRoom(const int32_t* pnAvailable, int32_t nSize) { return *pnAvailable >= nSize; }

void Advance(int32_t nSize, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed) {
    *ppState += nSize;
    *pnAvailable -= nSize;
    // The used count is the host's running total; let it wrap rather than
    // overflow if the host started it near the limit.
    *pnUsed = TavroArith::Add(*pnUsed, nSize);
}

template <int32_t nSize>
bool StoreBigEndian(uint32_t nVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed) {
    if (!CursorUsable(ppState, pnAvailable, pnUsed) || !HasRoom(pnAvailable, nSize))
        return false;
    uint8_t* p = *ppState;
    for (int32_t i = nSize - 1; i >= 0; --i) {
        p[i] = static_cast<uint8_t>(nVal);
        nVal >>= 8;
    }
    Advance(nSize, ppState, pnAvailable, pnUsed);
    return true;
}

// The out-pointer has been checked by the caller, whose assertion names it.
template <int32_t nSize>
bool RetrieveBigEndian(uint32_t* pnVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed) {
    if (!CursorUsable(ppState, pnAvailable, pnUsed) || !HasRoom(pnAvailable, nSize))
        return false;
    const uint8_t* p = *ppState;
    uint32_t nVal = 0;
    for (int32_t i = 0; i < nSize; ++i)
        nVal = (nVal << 8) | p[i];
    *pnVal = nVal;
    Advance(nSize, ppState, pnAvailable, pnUsed);
    return true;
}

bool StoreBytes(const void* pVal, int32_t nSize, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed) {
    if (!CursorUsable(ppState, pnAvailable, pnUsed) || !HasRoom(pnAvailable, nSize))
        return false;
    std::memcpy(*ppState, pVal, static_cast<size_t>(nSize));
    Advance(nSize, ppState, pnAvailable, pnUsed);
    return true;
}

bool RetrieveBytes(void* pVal, int32_t nSize, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed) {
    if (!CursorUsable(ppState, pnAvailable, pnUsed) || !HasRoom(pnAvailable, nSize))
        return false;
    std::memcpy(pVal, *ppState, static_cast<size_t>(nSize));
    Advance(nSize, ppState, pnAvailable, pnUsed);
    return true;
}

} // namespace

int32_t ITavroState::SizeofBool() { return kBoolSize; }
int32_t ITavroState::SizeofChar() { return kCharSize; }
int32_t ITavroState::SizeofShort() { return kShortSize; }
int32_t ITavroState::SizeofLong() { return kLongSize; }
int32_t ITavroState::SizeofByte() { return kByteSize; }
int32_t ITavroState::SizeofWord() { return kWordSize; }
int32_t ITavroState::SizeofDword() { return kDwordSize; }
int32_t ITavroState::SizeofDouble() { return kDoubleSize; }
int32_t ITavroState::SizeofClassID() { return kClassIDSize; }
int32_t ITavroState::SizeofRect() { return 4 * SizeofLong(); }

bool ITavroState::StoreBool(bool fVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed) {
    return StoreBigEndian<kBoolSize>(fVal ? 1u : 0u, ppState, pnAvailable, pnUsed);
}

bool ITavroState::StoreChar(char cVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed) {
    return StoreBigEndian<kCharSize>(static_cast<uint8_t>(cVal), ppState, pnAvailable, pnUsed);
}

bool ITavroState::StoreShort(int16_t nVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed) {
    return StoreBigEndian<kShortSize>(static_cast<uint16_t>(nVal), ppState, pnAvailable, pnUsed);
}

bool ITavroState::StoreLong(int32_t lVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed) {
    return StoreBigEndian<kLongSize>(static_cast<uint32_t>(lVal), ppState, pnAvailable, pnUsed);
}

bool ITavroState::StoreByte(uint8_t bVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed) {
    return StoreBigEndian<kByteSize>(bVal, ppState, pnAvailable, pnUsed);
}

bool ITavroState::StoreWord(uint16_t wVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed) {
    return StoreBigEndian<kWordSize>(wVal, ppState, pnAvailable, pnUsed);
}

bool ITavroState::StoreDword(uint32_t dwVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed) {
    return StoreBigEndian<kDwordSize>(dwVal, ppState, pnAvailable, pnUsed);
}

bool ITavroState::StoreDouble(double lfVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed) {
    return StoreBytes(&lfVal, kDoubleSize, ppState, pnAvailable, pnUsed);
}

bool ITavroState::StoreClassID(const TavroClassID& val, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed) {
    return StoreBytes(val.aData, kClassIDSize, ppState, pnAvailable, pnUsed);
}

bool ITavroState::StoreRect(const TavroRect& val, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed) {
    if (!CursorUsable(ppState, pnAvailable, pnUsed) || !HasRoom(pnAvailable, SizeofRect()))
        return false;
    // Work on a copy of the cursor so that the caller's moves only once all
    // four edges are in.
    uint8_t* pState = *ppState;
    int32_t nAvailable = *pnAvailable;
    int32_t nUsed = *pnUsed;
    const bool fStored = StoreLong(val.left, &pState, &nAvailable, &nUsed) &&
                         StoreLong(val.top, &pState, &nAvailable, &nUsed) &&
                         StoreLong(val.right, &pState, &nAvailable, &nUsed) &&
                         StoreLong(val.bottom, &pState, &nAvailable, &nUsed);
    if (fStored) {
        *ppState = pState;
        *pnAvailable = nAvailable;
        *pnUsed = nUsed;
    }
    return fStored;
}

bool ITavroState::RetrieveBool(bool* pfVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed) {
    TAVRO_ASSERT(pfVal);
    uint32_t nVal = 0;
    if (!pfVal || !RetrieveBigEndian<kBoolSize>(&nVal, ppState, pnAvailable, pnUsed))
        return false;
    *pfVal = nVal != 0;
    return true;
}

bool ITavroState::RetrieveChar(char* pcVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed) {
    TAVRO_ASSERT(pcVal);
    uint32_t nVal = 0;
    if (!pcVal || !RetrieveBigEndian<kCharSize>(&nVal, ppState, pnAvailable, pnUsed))
        return false;
    *pcVal = static_cast<char>(nVal);
    return true;
}

bool ITavroState::RetrieveShort(int16_t* pnVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed) {
    TAVRO_ASSERT(pnVal);
    uint32_t nVal = 0;
    if (!pnVal || !RetrieveBigEndian<kShortSize>(&nVal, ppState, pnAvailable, pnUsed))
        return false;
    *pnVal = static_cast<int16_t>(nVal);
    return true;
}

bool ITavroState::RetrieveLong(int32_t* plVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed) {
    TAVRO_ASSERT(plVal);
    uint32_t nVal = 0;
    if (!plVal || !RetrieveBigEndian<kLongSize>(&nVal, ppState, pnAvailable, pnUsed))
        return false;
    *plVal = static_cast<int32_t>(nVal);
    return true;
}

bool ITavroState::RetrieveByte(uint8_t* pbVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed) {
    TAVRO_ASSERT(pbVal);
    uint32_t nVal = 0;
    if (!pbVal || !RetrieveBigEndian<kByteSize>(&nVal, ppState, pnAvailable, pnUsed))
        return false;
    *pbVal = static_cast<uint8_t>(nVal);
    return true;
}

bool ITavroState::RetrieveWord(uint16_t* pwVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed) {
    TAVRO_ASSERT(pwVal);
    uint32_t nVal = 0;
    if (!pwVal || !RetrieveBigEndian<kWordSize>(&nVal, ppState, pnAvailable, pnUsed))
        return false;
    *pwVal = static_cast<uint16_t>(nVal);
    return true;
}

bool ITavroState::RetrieveDword(uint32_t* pdwVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed) {
    TAVRO_ASSERT(pdwVal);
    return pdwVal && RetrieveBigEndian<kDwordSize>(pdwVal, ppState, pnAvailable, pnUsed);
}

bool ITavroState::RetrieveDouble(double* plfVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed) {
    TAVRO_ASSERT(plfVal);
    return plfVal && RetrieveBytes(plfVal, kDoubleSize, ppState, pnAvailable, pnUsed);
}

bool ITavroState::RetrieveClassID(TavroClassID* pVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed) {
    TAVRO_ASSERT(pVal);
    return pVal && RetrieveBytes(pVal->aData, kClassIDSize, ppState, pnAvailable, pnUsed);
}

bool ITavroState::RetrieveRect(TavroRect* pVal, uint8_t** ppState, int32_t* pnAvailable, int32_t* pnUsed) {
    TAVRO_ASSERT(pVal);
    if (!pVal || !CursorUsable(ppState, pnAvailable, pnUsed) || !HasRoom(pnAvailable, SizeofRect()))
        return false;
    uint8_t* pState = *ppState;
    int32_t nAvailable = *pnAvailable;
    int32_t nUsed = *pnUsed;
    int32_t nLeft = 0;
    int32_t nTop = 0;
    int32_t nRight = 0;
    int32_t nBottom = 0;
    const bool fRetrieved = RetrieveLong(&nLeft, &pState, &nAvailable, &nUsed) &&
                            RetrieveLong(&nTop, &pState, &nAvailable, &nUsed) &&
                            RetrieveLong(&nRight, &pState, &nAvailable, &nUsed) &&
                            RetrieveLong(&nBottom, &pState, &nAvailable, &nUsed);
    if (fRetrieved) {
        *pVal = TavroRect(nLeft, nTop, nRight, nBottom);
        *ppState = pState;
        *pnAvailable = nAvailable;
        *pnUsed = nUsed;
    }
    return fRetrieved;
}
