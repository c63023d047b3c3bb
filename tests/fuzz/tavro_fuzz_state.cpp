// Typed value retrieval from a host buffer. The buffer is a heap block of
// exactly the input's size, so a read past it stops the run; the host's count
// of available bytes is sometimes less than the block holds, or negative.
// Each retrieval either reads its whole value, as the byte format says, and
// moves the cursor by the value's size, or answers false and leaves the
// cursor and the out-value as they were. Reading a value back after storing
// it gives the same bytes.
#include "fuzzsupport.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

using TavroFuzz::CInput;

struct CCursor {
    uint8_t* pPos;
    int32_t nAvailable;
    int32_t nUsed;
};

uint32_t BigEndian(const uint8_t* p, int32_t nBytes) {
    uint32_t n = 0;
    for (int32_t i = 0; i < nBytes; ++i)
        n = (n << 8) | p[i];
    return n;
}

// One retrieval of kind nKind into the value's bytes at pOut; the size of
// its value in nSize, and what it should have read in aryWant.
bool Retrieve(int32_t nKind, uint8_t* pOut, CCursor& c, int32_t* pnSize, std::vector<uint8_t>& aryWant) {
    const uint8_t* const p = c.pPos;
    const int32_t nAvail = c.nAvailable;
    auto want = [&](const void* pValue, size_t n) {
        aryWant.assign(static_cast<const uint8_t*>(pValue), static_cast<const uint8_t*>(pValue) + n);
    };
    switch (nKind) {
    case 0: {
        *pnSize = ITavroState::SizeofBool();
        if (nAvail >= 1) {
            const bool f = p[0] != 0;
            want(&f, sizeof f);
        }
        return ITavroState::RetrieveBool(reinterpret_cast<bool*>(pOut), &c.pPos, &c.nAvailable, &c.nUsed);
    }
    case 1: {
        *pnSize = ITavroState::SizeofChar();
        if (nAvail >= 1)
            want(p, 1);
        return ITavroState::RetrieveChar(reinterpret_cast<char*>(pOut), &c.pPos, &c.nAvailable, &c.nUsed);
    }
    case 2: {
        *pnSize = ITavroState::SizeofShort();
        if (nAvail >= 2) {
            const auto n = static_cast<int16_t>(BigEndian(p, 2));
            want(&n, sizeof n);
        }
        return ITavroState::RetrieveShort(reinterpret_cast<int16_t*>(pOut), &c.pPos, &c.nAvailable, &c.nUsed);
    }
    case 3: {
        *pnSize = ITavroState::SizeofLong();
        if (nAvail >= 4) {
            const auto n = static_cast<int32_t>(BigEndian(p, 4));
            want(&n, sizeof n);
        }
        return ITavroState::RetrieveLong(reinterpret_cast<int32_t*>(pOut), &c.pPos, &c.nAvailable, &c.nUsed);
    }
    case 4: {
        *pnSize = ITavroState::SizeofByte();
        if (nAvail >= 1)
            want(p, 1);
        return ITavroState::RetrieveByte(pOut, &c.pPos, &c.nAvailable, &c.nUsed);
    }
    case 5: {
        *pnSize = ITavroState::SizeofWord();
        if (nAvail >= 2) {
            const auto n = static_cast<uint16_t>(BigEndian(p, 2));
            want(&n, sizeof n);
        }
        return ITavroState::RetrieveWord(reinterpret_cast<uint16_t*>(pOut), &c.pPos, &c.nAvailable, &c.nUsed);
    }
    case 6: {
        *pnSize = ITavroState::SizeofDword();
        if (nAvail >= 4) {
            const uint32_t n = BigEndian(p, 4);
            want(&n, sizeof n);
        }
        return ITavroState::RetrieveDword(reinterpret_cast<uint32_t*>(pOut), &c.pPos, &c.nAvailable, &c.nUsed);
    }
    case 7: {
        *pnSize = ITavroState::SizeofDouble();
        if (nAvail >= 8)
            want(p, 8);
        return ITavroState::RetrieveDouble(reinterpret_cast<double*>(pOut), &c.pPos, &c.nAvailable, &c.nUsed);
    }
    case 8: {
        *pnSize = ITavroState::SizeofClassID();
        if (nAvail >= 16)
            want(p, 16);
        return ITavroState::RetrieveClassID(reinterpret_cast<TavroClassID*>(pOut), &c.pPos, &c.nAvailable,
                                            &c.nUsed);
    }
    default: {
        *pnSize = ITavroState::SizeofRect();
        if (nAvail >= 16) {
            TavroRect r;
            r.left = static_cast<int32_t>(BigEndian(p, 4));
            r.top = static_cast<int32_t>(BigEndian(p + 4, 4));
            r.right = static_cast<int32_t>(BigEndian(p + 8, 4));
            r.bottom = static_cast<int32_t>(BigEndian(p + 12, 4));
            want(&r, sizeof r);
        }
        return ITavroState::RetrieveRect(reinterpret_cast<TavroRect*>(pOut), &c.pPos, &c.nAvailable, &c.nUsed);
    }
    }
}

// Stores the value just read into a fresh block of its size, which must
// hold the bytes it was read from.
void StoreBack(int32_t nKind, const uint8_t* pValue, const uint8_t* pSource, int32_t nSize) {
    std::vector<uint8_t> block(static_cast<size_t>(nSize));
    CCursor c{block.data(), nSize, 0};
    bool fStored = false;
    switch (nKind) {
    case 0: {
        bool f;
        std::memcpy(&f, pValue, sizeof f);
        fStored = ITavroState::StoreBool(f, &c.pPos, &c.nAvailable, &c.nUsed);
        // Any byte other than 0 reads as true, which is stored as 1.
        TAVRO_FUZZ_CHECK(block[0] == (pSource[0] != 0 ? 1 : 0), "bool stored back");
        TAVRO_FUZZ_CHECK(fStored, "bool stored");
        return;
    }
    case 1:
        fStored = ITavroState::StoreChar(static_cast<char>(*pValue), &c.pPos, &c.nAvailable, &c.nUsed);
        break;
    case 2: {
        int16_t n;
        std::memcpy(&n, pValue, sizeof n);
        fStored = ITavroState::StoreShort(n, &c.pPos, &c.nAvailable, &c.nUsed);
        break;
    }
    case 3: {
        int32_t n;
        std::memcpy(&n, pValue, sizeof n);
        fStored = ITavroState::StoreLong(n, &c.pPos, &c.nAvailable, &c.nUsed);
        break;
    }
    case 4:
        fStored = ITavroState::StoreByte(*pValue, &c.pPos, &c.nAvailable, &c.nUsed);
        break;
    case 5: {
        uint16_t n;
        std::memcpy(&n, pValue, sizeof n);
        fStored = ITavroState::StoreWord(n, &c.pPos, &c.nAvailable, &c.nUsed);
        break;
    }
    case 6: {
        uint32_t n;
        std::memcpy(&n, pValue, sizeof n);
        fStored = ITavroState::StoreDword(n, &c.pPos, &c.nAvailable, &c.nUsed);
        break;
    }
    case 7: {
        double d;
        std::memcpy(&d, pValue, sizeof d);
        fStored = ITavroState::StoreDouble(d, &c.pPos, &c.nAvailable, &c.nUsed);
        break;
    }
    case 8: {
        TavroClassID id;
        std::memcpy(&id, pValue, sizeof id);
        fStored = ITavroState::StoreClassID(id, &c.pPos, &c.nAvailable, &c.nUsed);
        break;
    }
    default: {
        TavroRect r;
        std::memcpy(&r, pValue, sizeof r);
        fStored = ITavroState::StoreRect(r, &c.pPos, &c.nAvailable, &c.nUsed);
        break;
    }
    }
    TAVRO_FUZZ_CHECK(fStored, "value stored back");
    TAVRO_FUZZ_CHECK(c.nAvailable == 0 && c.nUsed == nSize, "store cursor");
    TAVRO_FUZZ_CHECK(std::memcmp(block.data(), pSource, static_cast<size_t>(nSize)) == 0, "bytes stored back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize < 2)
        return 0;
    // The first bytes steer; the rest is the host's buffer.
    CInput steer(pData, std::min<size_t>(nSize / 2, 64));
    const size_t nSteer = std::min<size_t>(nSize / 2, 64);
    const size_t nBuffer = nSize - nSteer;
    std::unique_ptr<uint8_t[]> pBuffer(new uint8_t[nBuffer]);
    std::memcpy(pBuffer.get(), pData + nSteer, nBuffer);
    const std::vector<uint8_t> original(pBuffer.get(), pBuffer.get() + nBuffer);

    CCursor c{pBuffer.get(), static_cast<int32_t>(nBuffer), steer.Int32()};
    while (steer.More()) {
        const int32_t nKind = steer.Below(10);
        // The host may claim less than is left, or a negative count.
        const int32_t nLeft = static_cast<int32_t>(pBuffer.get() + nBuffer - c.pPos);
        const uint8_t nClaim = steer.Byte();
        c.nAvailable = nClaim < 200 ? nLeft : nClaim < 240 ? nLeft - (nClaim - 200) : -(nClaim - 239);
        if (c.nAvailable < -1)
            c.nAvailable = nClaim % 2 ? INT32_MIN : c.nAvailable;

        alignas(16) uint8_t aValue[16];
        std::memset(aValue, 0xA5, sizeof aValue);
        const CCursor before = c;
        int32_t nValueSize = 0;
        std::vector<uint8_t> want;
        const bool fRead = Retrieve(nKind, aValue, c, &nValueSize, want);
        if (!fRead) {
            TAVRO_FUZZ_CHECK(before.nAvailable < nValueSize, "refused a value that was there");
            TAVRO_FUZZ_CHECK(c.pPos == before.pPos && c.nAvailable == before.nAvailable && c.nUsed == before.nUsed,
                             "a refusal moved the cursor");
            for (uint8_t b : aValue)
                TAVRO_FUZZ_CHECK(b == 0xA5, "a refusal wrote the out-value");
            continue;
        }
        TAVRO_FUZZ_CHECK(before.nAvailable >= nValueSize, "read a value that was not there");
        TAVRO_FUZZ_CHECK(c.pPos == before.pPos + nValueSize, "position");
        TAVRO_FUZZ_CHECK(c.nAvailable == before.nAvailable - nValueSize, "available count");
        TAVRO_FUZZ_CHECK(c.nUsed == static_cast<int32_t>(static_cast<uint32_t>(before.nUsed) + nValueSize),
                         "used count");
        TAVRO_FUZZ_CHECK(std::memcmp(aValue, want.data(), want.size()) == 0, "value read");
        StoreBack(nKind, aValue, before.pPos, nValueSize);
    }
    // Retrieval never writes the host's buffer.
    TAVRO_FUZZ_CHECK(std::memcmp(pBuffer.get(), original.data(), nBuffer) == 0, "the buffer changed");

    // Null parts of the cursor are refused.
    int32_t nValue = 7;
    uint8_t* pNull = nullptr;
    int32_t nAvailable = static_cast<int32_t>(nBuffer);
    int32_t nUsed = 0;
    TAVRO_FUZZ_CHECK(!ITavroState::RetrieveLong(&nValue, &pNull, &nAvailable, &nUsed), "null position");
    uint8_t* pPos = pBuffer.get();
    TAVRO_FUZZ_CHECK(!ITavroState::RetrieveLong(&nValue, &pPos, nullptr, &nUsed), "null count");
    TAVRO_FUZZ_CHECK(!ITavroState::RetrieveLong(nullptr, &pPos, &nAvailable, &nUsed), "null value");
    TAVRO_FUZZ_CHECK(nValue == 7 && pPos == pBuffer.get() && nUsed == 0, "a refusal changed something");
    return 0;
}
