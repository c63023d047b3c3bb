// Typed values stored in and retrieved from a host buffer, and class IDs.
#include <tavro.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// One serialisation type, erased so that every type runs through the same
// cursor checks. The sample's encoding is chosen so that a wrong byte order
// or a wrong size shows.
struct TypeCase {
    // Also becomes the last part of the test's name, so it must be unique in the table and hold
    // only letters, digits or underscores, as gtest requires of parameter names.
    const char* pszName;
    // What the library's own size query answered when the case was built. It is kept apart from
    // nExpectedSize, which is written by hand, so that the two can be compared.
    int32_t nSizeof;
    int32_t nExpectedSize;
    Bytes encoded;
    // Compared byte for byte with what a retrieve wrote. It differs from encoded wherever the byte
    // order changes: Long 258 is 02 01 00 00 here and 00 00 01 02 in encoded.
    Bytes sampleObject; // the sample's own bytes in memory
    // The out-parameter's name as the debug assertion prints it; NullArgumentsAreRefused builds
    // its expected message from it.
    const char* pszOutName;
    std::function<bool(uint8_t**, int32_t*, int32_t*)> store;       // stores the sample
    // The void pointer must point to storage with the size and alignment of the case's type,
    // because it is cast straight back to that type.
    std::function<bool(void*, uint8_t**, int32_t*, int32_t*)> retrieve; // into an object of the type
};

// gtest finds this by its name and parameter types. Without it a failing case would be printed as
// a dump of the struct's raw bytes.
void PrintTo(const TypeCase& c, std::ostream* pOut) { *pOut << c.pszName; }

// T is named at each call rather than deduced, so that literals such as 258 or 1.0 take the exact
// type under test and sizeof(T) is right. The function types are deduced, which lets one template
// serve every signature in the table. The lambdas copy the sample and the function pointers, so a
// finished case depends on nothing that lived in the call.
template <class T, class Store, class Retrieve>
TypeCase MakeCase(const char* pszName, int32_t (*pfnSizeof)(), int32_t nExpectedSize, Store pfnStore,
                  Retrieve pfnRetrieve, T sample, Bytes encoded, const char* pszOutName) {
    Bytes object(sizeof(T));
    // Copying raw memory needs a trivially copyable T, and comparing the copy later needs a T
    // without padding bytes. A new type in the table has to meet both.
    std::memcpy(object.data(), &sample, sizeof(T));
    return TypeCase{pszName,
                    pfnSizeof(),
                    nExpectedSize,
                    std::move(encoded),
                    std::move(object),
                    pszOutName,
                    [pfnStore, sample](uint8_t** pp, int32_t* pa, int32_t* pu) { return pfnStore(sample, pp, pa, pu); },
                    [pfnRetrieve](void* pOut, uint8_t** pp, int32_t* pa, int32_t* pu) {
                        // A null void pointer stays null through the cast, so the null out-pointer
                        // test reaches the library's own check.
                        return pfnRetrieve(static_cast<T*>(pOut), pp, pa, pu);
                    }};
}

// Gives the bytes A0 to AF in order. All sixteen differ, so a swapped, shifted or dropped byte
// shows in a comparison.
TavroClassID SampleClassID() {
    TavroClassID id;
    for (int i = 0; i < 16; ++i)
        id.aData[i] = static_cast<uint8_t>(0xA0 + i);
    return id;
}

// One row for each of the ten types. The hand-written size and the length of the encoding must
// agree, since the store test cuts that many bytes out of the buffer and compares them with the
// encoding. Numbers are expected high byte first, apart from Double: Word 258 is 01 02 and Short
// -2 is FF FE. Rect is four such Longs, 16 bytes in all.
std::vector<TypeCase> AllTypes() {
    const TavroClassID id = SampleClassID();
    return {
        MakeCase<bool>("Bool", ITavroState::SizeofBool, 1, ITavroState::StoreBool, ITavroState::RetrieveBool, true,
                       {0x01}, "pfVal"),
        MakeCase<char>("Char", ITavroState::SizeofChar, 1, ITavroState::StoreChar, ITavroState::RetrieveChar,
                       static_cast<char>(0xF9), {0xF9}, "pcVal"),
        MakeCase<int16_t>("Short", ITavroState::SizeofShort, 2, ITavroState::StoreShort, ITavroState::RetrieveShort,
                          static_cast<int16_t>(-2), {0xFF, 0xFE}, "pnVal"),
        MakeCase<int32_t>("Long", ITavroState::SizeofLong, 4, ITavroState::StoreLong, ITavroState::RetrieveLong, 258,
                          {0x00, 0x00, 0x01, 0x02}, "plVal"),
        MakeCase<uint8_t>("Byte", ITavroState::SizeofByte, 1, ITavroState::StoreByte, ITavroState::RetrieveByte,
                          static_cast<uint8_t>(0xAB), {0xAB}, "pbVal"),
        MakeCase<uint16_t>("Word", ITavroState::SizeofWord, 2, ITavroState::StoreWord, ITavroState::RetrieveWord,
                           static_cast<uint16_t>(258), {0x01, 0x02}, "pwVal"),
        MakeCase<uint32_t>("Dword", ITavroState::SizeofDword, 4, ITavroState::StoreDword, ITavroState::RetrieveDword,
                           0x89ABCDEFu, {0x89, 0xAB, 0xCD, 0xEF}, "pdwVal"),
        // Doubles are not reordered: on this little-endian port 1.0 ends in F0 3F.
        MakeCase<double>("Double", ITavroState::SizeofDouble, 8, ITavroState::StoreDouble, ITavroState::RetrieveDouble,
                         1.0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}, "plfVal"),
        MakeCase<TavroClassID>("ClassID", ITavroState::SizeofClassID, 16, ITavroState::StoreClassID,
                               ITavroState::RetrieveClassID, id, Bytes(id.aData, id.aData + 16), "pVal"),
        MakeCase<TavroRect>("Rect", ITavroState::SizeofRect, 16, ITavroState::StoreRect, ITavroState::RetrieveRect,
                            TavroRect(1, 2, 3, 4),
                            {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4}, "pVal"),
    };
}

static_assert(std::endian::native == std::endian::little, "the Double encoding below is the little-endian one");

// Marks buffers and out objects before a call, so that a stray write shows. One sample does
// contain this value, the third byte of Dword, but its neighbours still differ from the fill.
constexpr uint8_t kFill = 0xCD;
// Being non-zero, it tells adding from assigning: after a Long the count must be 11, not 4.
constexpr int32_t kUsedBefore = 7; // the used count adds to what the host had
constexpr size_t kGuard = 4;       // bytes after the value that must stay untouched

// Holds no state; it only ties the tests below to the table, so each of them runs once for every
// type.
class StateTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(StateTypeTest, SizeQueryAnswersTheEncodedSize) {
    EXPECT_EQ(GetParam().nSizeof, GetParam().nExpectedSize);
    // Checks the table as well as the library: a row whose encoding has the wrong length fails
    // here, with a clearer message than in the buffer tests.
    EXPECT_EQ(static_cast<size_t>(GetParam().nSizeof), GetParam().encoded.size());
}

// The room equals the size, the smallest amount that must be accepted; TooLittleRoomChangesNothing
// covers one byte less. For Long the available count goes from 4 to 0, the used count from 7 to
// 11, and the pointer moves on by 4, which is what lets calls be chained on one cursor.
TEST_P(StateTypeTest, StoresWithExactlyEnoughRoom) {
    const TypeCase& c = GetParam();
    const int32_t n = c.nExpectedSize;
    Bytes buf(n + kGuard, kFill);
    uint8_t* p = buf.data();
    int32_t nAvailable = n;
    int32_t nUsed = kUsedBefore;
    ASSERT_TRUE(c.store(&p, &nAvailable, &nUsed));
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + n), c.encoded);
    // The guard bytes lie past the room the call was told about, so a store that writes too much
    // changes them while still inside the vector.
    EXPECT_EQ(Bytes(buf.begin() + n, buf.end()), Bytes(kGuard, kFill));
    EXPECT_EQ(p, buf.data() + n);
    EXPECT_EQ(nAvailable, 0);
    EXPECT_EQ(nUsed, kUsedBefore + n);
}

TEST_P(StateTypeTest, RetrievesWithExactlyEnoughRoom) {
    const TypeCase& c = GetParam();
    const int32_t n = c.nExpectedSize;
    // A copy, because the cursor takes a pointer to writable bytes. Comparing it with the encoding
    // at the end shows that retrieving leaves the source unchanged.
    Bytes buf = c.encoded;
    uint8_t* p = buf.data();
    int32_t nAvailable = n;
    int32_t nUsed = kUsedBefore;
    // Sixteen bytes hold the largest types, ClassID and Rect, and the alignment of 8 suits Double.
    alignas(8) uint8_t out[16];
    std::memset(out, kFill, sizeof(out));
    ASSERT_TRUE(c.retrieve(out, &p, &nAvailable, &nUsed));
    EXPECT_EQ(Bytes(out, out + c.sampleObject.size()), c.sampleObject);
    EXPECT_EQ(p, buf.data() + n);
    EXPECT_EQ(nAvailable, 0);
    EXPECT_EQ(nUsed, kUsedBefore + n);
    EXPECT_EQ(buf, c.encoded);
}

TEST_P(StateTypeTest, TooLittleRoomChangesNothing) {
    const TypeCase& c = GetParam();
    const int32_t n = c.nExpectedSize;
    // One byte short is the boundary; for the one-byte types that is 0, which then simply runs
    // twice. INT32_MIN catches a room check that subtracts the size from the available count,
    // since that subtraction would overflow.
    for (int32_t nShort : {n - 1, 0, -1, INT32_MIN}) {
        SCOPED_TRACE(nShort);
        Bytes storeBuf(n + kGuard, kFill);
        uint8_t* p = storeBuf.data();
        int32_t nAvailable = nShort;
        int32_t nUsed = kUsedBefore;
        EXPECT_FALSE(c.store(&p, &nAvailable, &nUsed));
        EXPECT_EQ(storeBuf, Bytes(n + kGuard, kFill));
        EXPECT_EQ(p, storeBuf.data());
        EXPECT_EQ(nAvailable, nShort);
        EXPECT_EQ(nUsed, kUsedBefore);

        // The retrieve goes on with the same two counters, which the refused store must have left
        // as they were; only the pointer is set anew.
        Bytes retrieveBuf = c.encoded;
        p = retrieveBuf.data();
        alignas(8) uint8_t out[16];
        std::memset(out, kFill, sizeof(out));
        EXPECT_FALSE(c.retrieve(out, &p, &nAvailable, &nUsed));
        // Looks at the whole array and not just the type's own size, so a partial or oversized
        // write before the refusal would show.
        EXPECT_EQ(Bytes(out, out + sizeof(out)), Bytes(sizeof(out), kFill));
        EXPECT_EQ(p, retrieveBuf.data());
        EXPECT_EQ(nAvailable, nShort);
        EXPECT_EQ(nUsed, kUsedBefore);
    }
}

// A null part of the cursor or a null out-pointer is a caller's bug: debug
// builds stop at the assertion that names it, release builds refuse.
TEST_P(StateTypeTest, NullArgumentsAreRefused) {
    const TypeCase& c = GetParam();
    Bytes buf(c.nExpectedSize + kGuard, kFill);
    uint8_t* p = buf.data();
    uint8_t* pNull = nullptr;
    // More than any type needs, so a lack of room can't be the reason for a refusal. It is also
    // more than the buffer holds, which does no harm as long as each call is refused before it
    // touches the bytes.
    int32_t nAvailable = 64;
    int32_t nUsed = kUsedBefore;
    alignas(8) uint8_t out[16];
    std::memset(out, kFill, sizeof(out));

    // pszNamed goes into a regular expression as it stands, which is why the star of *ppState is
    // escaped in the rows below.
    struct Call {
        const char* pszNamed;
        std::function<bool()> call;
    };
    // Four store calls and five retrieve calls, each with one null and the other arguments valid.
    // A null ppState and a ppState that points to a null pointer are separate cases with separate
    // assertions.
    const Call aCalls[] = {
        {"ppState", [&] { return c.store(nullptr, &nAvailable, &nUsed); }},
        {"\\*ppState", [&] { return c.store(&pNull, &nAvailable, &nUsed); }},
        {"pnAvailable", [&] { return c.store(&p, nullptr, &nUsed); }},
        {"pnUsed", [&] { return c.store(&p, &nAvailable, nullptr); }},
        {c.pszOutName, [&] { return c.retrieve(nullptr, &p, &nAvailable, &nUsed); }},
        {"ppState", [&] { return c.retrieve(out, nullptr, &nAvailable, &nUsed); }},
        {"\\*ppState", [&] { return c.retrieve(out, &pNull, &nAvailable, &nUsed); }},
        {"pnAvailable", [&] { return c.retrieve(out, &p, nullptr, &nUsed); }},
        {"pnUsed", [&] { return c.retrieve(out, &p, &nAvailable, nullptr); }},
    };
    for (const Call& call : aCalls) {
        SCOPED_TRACE(call.pszNamed);
#ifdef NDEBUG
        EXPECT_FALSE(call.call());
#else
        // The call runs in a child process that is expected to die, and its output must match. The
        // space and the bracket after the name pin the match to the whole name.
        EXPECT_DEATH(call.call(), std::string("assertion failed: ") + call.pszNamed + " \\(");
#endif
    }
    // In release builds this shows that the refused calls changed nothing. In debug builds the
    // calls ran in child processes, so the values here were out of their reach.
    EXPECT_EQ(buf, Bytes(c.nExpectedSize + kGuard, kFill));
    EXPECT_EQ(Bytes(out, out + sizeof(out)), Bytes(sizeof(out), kFill));
    EXPECT_EQ(p, buf.data());
    EXPECT_EQ(pNull, nullptr);
    EXPECT_EQ(nAvailable, 64);
    EXPECT_EQ(nUsed, kUsedBefore);
}

// Takes the last part of the test's name from the row, as in
// AllTypes/StateTypeTest.StoresWithExactlyEnoughRoom/Long, in place of a bare index.
INSTANTIATE_TEST_SUITE_P(AllTypes, StateTypeTest, ::testing::ValuesIn(AllTypes()),
                         [](const ::testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.pszName); });

TEST(StateDecodeTest, SignedValuesAndBoolsReadBack) {
    uint8_t aLong[] = {0xFF, 0xFF, 0xFF, 0xFE};
    uint8_t aShort[] = {0xFF, 0xFE};
    uint8_t aWord[] = {0x01, 0x02};
    uint8_t aDword[] = {0xFF, 0xFF, 0xFF, 0xFF};
    // Only zero reads as false; 02 and FF must both read as true, although StoreBool writes 01.
    uint8_t aBools[] = {0x02, 0x00, 0xFF};
    // Four Longs, high byte first: 80000000 is INT32_MIN, FFFFFFFF is -1, 7FFFFFFF is INT32_MAX,
    // and the last is 0.
    uint8_t aRect[] = {0x80, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};

    // One pair of counters serves all the arrays while the pointer is set anew for each. The reads
    // take 31 bytes together, so 64 is enough to the end.
    int32_t nAvailable = 64;
    int32_t nUsed = 0;
    uint8_t* p = aLong;
    int32_t lVal = 0;
    ASSERT_TRUE(ITavroState::RetrieveLong(&lVal, &p, &nAvailable, &nUsed));
    EXPECT_EQ(lVal, -2);

    p = aShort;
    int16_t nVal = 0;
    uint16_t wVal = 0;
    ASSERT_TRUE(ITavroState::RetrieveShort(&nVal, &p, &nAvailable, &nUsed));
    EXPECT_EQ(nVal, -2);
    p = aWord;
    ASSERT_TRUE(ITavroState::RetrieveWord(&wVal, &p, &nAvailable, &nUsed));
    EXPECT_EQ(wVal, 258);

    p = aDword;
    uint32_t dwVal = 0;
    ASSERT_TRUE(ITavroState::RetrieveDword(&dwVal, &p, &nAvailable, &nUsed));
    EXPECT_EQ(dwVal, 0xFFFFFFFFu);

    p = aBools;
    for (bool fExpected : {true, false, true}) {
        // Starts as the opposite of the expected value, so a call that succeeds without writing
        // fails the check.
        bool fVal = !fExpected;
        ASSERT_TRUE(ITavroState::RetrieveBool(&fVal, &p, &nAvailable, &nUsed));
        EXPECT_EQ(fVal, fExpected);
    }

    p = aRect;
    TavroRect r(9, 9, 9, 9);
    ASSERT_TRUE(ITavroState::RetrieveRect(&r, &p, &nAvailable, &nUsed));
    EXPECT_EQ(r, TavroRect(INT32_MIN, -1, INT32_MAX, 0));
}

TEST(StateDecodeTest, StoreBoolOfFalseWritesZero) {
    // Starts as the fill value, so the zero found afterwards must have been written by the store.
    uint8_t b = kFill;
    uint8_t* p = &b;
    int32_t nAvailable = 1;
    int32_t nUsed = 0;
    ASSERT_TRUE(ITavroState::StoreBool(false, &p, &nAvailable, &nUsed));
    EXPECT_EQ(b, 0);
}

// The ten types one after another fill a buffer of exactly their summed
// sizes and read back in the same order.
TEST(StateSequenceTest, TenTypesFillFiftyFiveBytesAndReadBack) {
    const TavroClassID id = SampleClassID();
    const TavroRect rc(-1, 20, 300, -4000);
    // 1+1+2+4+1+2+4+8+16+16 = 55. Values are packed without padding, so the Double begins at
    // offset 15 and the library has to cope with unaligned addresses.
    Bytes buf(55, kFill);
    uint8_t* p = buf.data();
    int32_t nAvailable = 55;
    int32_t nUsed = 0;
    ASSERT_TRUE(ITavroState::StoreBool(true, &p, &nAvailable, &nUsed));
    ASSERT_TRUE(ITavroState::StoreChar('q', &p, &nAvailable, &nUsed));
    ASSERT_TRUE(ITavroState::StoreShort(INT16_MIN, &p, &nAvailable, &nUsed));
    ASSERT_TRUE(ITavroState::StoreLong(-123456789, &p, &nAvailable, &nUsed));
    ASSERT_TRUE(ITavroState::StoreByte(200, &p, &nAvailable, &nUsed));
    ASSERT_TRUE(ITavroState::StoreWord(65535, &p, &nAvailable, &nUsed));
    ASSERT_TRUE(ITavroState::StoreDword(4000000000u, &p, &nAvailable, &nUsed));
    ASSERT_TRUE(ITavroState::StoreDouble(-0.125, &p, &nAvailable, &nUsed));
    ASSERT_TRUE(ITavroState::StoreClassID(id, &p, &nAvailable, &nUsed));
    ASSERT_TRUE(ITavroState::StoreRect(rc, &p, &nAvailable, &nUsed));
    EXPECT_EQ(nAvailable, 0);
    EXPECT_EQ(nUsed, 55);
    EXPECT_EQ(p, buf.data() + 55);
    // Nothing is left, so even a one-byte value must be refused; p now points just past the buffer
    // and must not be written through.
    EXPECT_FALSE(ITavroState::StoreBool(true, &p, &nAvailable, &nUsed));

    // Reading starts over from the first byte with fresh counts. The buffer carries no type marks,
    // so the calls must come in the order of the stores.
    p = buf.data();
    nAvailable = 55;
    nUsed = 0;
    bool fVal = false;
    char cVal = 0;
    int16_t nVal = 0;
    int32_t lVal = 0;
    uint8_t bVal = 0;
    uint16_t wVal = 0;
    uint32_t dwVal = 0;
    double lfVal = 0;
    TavroClassID idVal{};
    TavroRect rcVal(0, 0, 0, 0);
    ASSERT_TRUE(ITavroState::RetrieveBool(&fVal, &p, &nAvailable, &nUsed));
    ASSERT_TRUE(ITavroState::RetrieveChar(&cVal, &p, &nAvailable, &nUsed));
    ASSERT_TRUE(ITavroState::RetrieveShort(&nVal, &p, &nAvailable, &nUsed));
    ASSERT_TRUE(ITavroState::RetrieveLong(&lVal, &p, &nAvailable, &nUsed));
    ASSERT_TRUE(ITavroState::RetrieveByte(&bVal, &p, &nAvailable, &nUsed));
    ASSERT_TRUE(ITavroState::RetrieveWord(&wVal, &p, &nAvailable, &nUsed));
    ASSERT_TRUE(ITavroState::RetrieveDword(&dwVal, &p, &nAvailable, &nUsed));
    ASSERT_TRUE(ITavroState::RetrieveDouble(&lfVal, &p, &nAvailable, &nUsed));
    ASSERT_TRUE(ITavroState::RetrieveClassID(&idVal, &p, &nAvailable, &nUsed));
    ASSERT_TRUE(ITavroState::RetrieveRect(&rcVal, &p, &nAvailable, &nUsed));
    EXPECT_EQ(nAvailable, 0);
    EXPECT_EQ(nUsed, 55);
    EXPECT_TRUE(fVal);
    EXPECT_EQ(cVal, 'q');
    EXPECT_EQ(nVal, INT16_MIN);
    EXPECT_EQ(lVal, -123456789);
    EXPECT_EQ(bVal, 200);
    EXPECT_EQ(wVal, 65535);
    EXPECT_EQ(dwVal, 4000000000u);
    EXPECT_EQ(lfVal, -0.125);
    EXPECT_TRUE(idVal == id);
    EXPECT_EQ(rcVal, rc);
}

TEST(StateSequenceTest, UsedCountWrapsInsteadOfOverflowing) {
    uint8_t aBuf[4];
    uint8_t* p = aBuf;
    int32_t nAvailable = 4;
    // Adding 4 gives 2147483650, which wraps to -2147483646, that is INT32_MIN + 2. Overflow of a
    // signed addition is undefined in C++, so the sum can't be formed as a plain int32_t addition.
    int32_t nUsed = INT32_MAX - 1;
    ASSERT_TRUE(ITavroState::StoreLong(1, &p, &nAvailable, &nUsed));
    EXPECT_EQ(nUsed, INT32_MIN + 2);
}

// ------------------------------------------------------------- TavroClassID

TEST(TavroClassIDTest, EqualOnlyWhenAllSixteenBytesAgree) {
    const TavroClassID a = SampleClassID();
    TavroClassID b = a;
    EXPECT_TRUE(b == a);
    EXPECT_FALSE(b != a);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        // Restored on each pass, so the two IDs differ in exactly one bit of one byte and a
        // comparison that skips that byte is caught.
        b = a;
        b.aData[i] ^= 0x01;
        EXPECT_FALSE(b == a);
        EXPECT_TRUE(b != a);
    }
}

TEST(TavroClassIDTest, AssignmentCopiesTheBytes) {
    const TavroClassID a = SampleClassID();
    TavroClassID b{};
    // The assignment must return its left side, so that it can be chained like a built-in one.
    EXPECT_EQ(&(b = a), &b);
    EXPECT_EQ(0, std::memcmp(b.aData, a.aData, 16));
}

} // namespace
