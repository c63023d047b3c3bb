// Raising, reading, walking, passing on and merging error chains.
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/tavroerror.h"
#include "core/tavroerrorpool.h"
#include "core/tavroerrorpooltesthooks.h"

namespace {

constexpr const char* kFile = "core/sample.cpp";
// Marked maybe_unused because the only uses sit in the branch compiled without NDEBUG.
// EXPECT_DEATH takes it as a regular expression, so each dot matches any character.
[[maybe_unused]] constexpr const char* kTextPrecondition = "e.nLine < 0 && e.nCode == kTavResult_StringError";

// What a host can read of one record.
struct Seen {
    int32_t nCode;
    int32_t nKind;
    std::string strText; // only for text records
    std::string strLocation;

    // Compares the four fields, which lets EXPECT_EQ check a whole walked chain against a vector
    // of expected records.
    bool operator==(const Seen&) const = default;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Seen.
// Without it a failed comparison would print raw bytes instead of code, kind, text and location.
void PrintTo(const Seen& s, std::ostream* os) {
    *os << "{" << s.nCode << ", " << s.nKind << ", \"" << s.strText << "\", \"" << s.strLocation << "\"}";
}

Seen Read(ITavroError* p) {
    char szWhere[128];
    // A non-fatal check, because ASSERT macros cannot be used in a function that returns a value.
    // A negative result means that the buffer was too small.
    EXPECT_GE(p->GetLocation(szWhere, sizeof szWhere), 0);
    const int32_t nCode = p->GetCode();
    // The text is asked for only when the code says it is a text record: on a code record
    // GetString fails an assertion in builds without NDEBUG. Code records therefore carry an empty
    // strText, as Code() expects.
    return {nCode, p->GetKind(), nCode == kTavResult_StringError ? p->GetString() : "", szWhere};
}

// Newest record first, as the host walks it.
std::vector<Seen> Walk(ITavroError* pError) {
    std::vector<Seen> seen;
    // GetNext hands out the same two view objects in turn, so a pointer kept from an earlier step
    // may show a later record. Reading the record into a Seen before stepping on is what makes the
    // result stable.
    for (ITavroError* p = pError; p != nullptr; p = p->GetNext())
        seen.push_back(Read(p));
    return seen;
}

// The expected form of a code record raised at kFile. Code(1005, 2) stands for code 1005, kind
// kTavErrorKind_Result, no text and the location "core/sample.cpp:2".
Seen Code(int32_t nCode, int32_t nLine, int32_t nKind = kTavErrorKind_Result) {
    return {nCode, nKind, "", std::string(kFile) + ":" + std::to_string(nLine)};
}
// The expected form of a text record raised at kFile. Its kind is 0 and its code
// kTavResult_StringError, whatever the text is.
Seen Text(const char* pszText, int32_t nLine) {
    return {kTavResult_StringError, 0, pszText, std::string(kFile) + ":" + std::to_string(nLine)};
}

// A host's own error object: the library may only release it.
class CHostError final : public ITavroError {
public:
    // Release only counts and does not delete, since the tests keep these objects on the stack.
    // The count shows that the library let go exactly once.
    int nReleases = 0;
    void Release() override { ++nReleases; }
    ITavroError* GetNext() override { return nullptr; }
    int32_t GetLocation(char*, int32_t) override { return 0; }
    int32_t GetKind() override { return 0; }
    const char* GetString() override { return ""; }
    // A value that no expected chain contains, so a record copied from a host object would show up
    // in the walk.
    int32_t GetCode() override { return 42; }
    const char* GetRootString() override { return ""; }
    int32_t GetRootCode() override { return 42; }
};

// Accepts the chain itself or one of its views, and gives the owning chain in both cases.
CTavroErrorChain* ChainOf(ITavroError* p) { return CTavroErrorChain::FromError(p); }

// Every test draws from a pool of its own, and must give back every chain.
class TavroErrorTest : public ::testing::Test {
protected:
    // gtest calls this before the fixture's members are destroyed, so the pool can still be asked.
    // A test that forgets to release its result fails here even if its own checks passed.
    void TearDown() override {
        EXPECT_EQ(m_Pool.Pool().GetUsedCount(), 0u) << "a chain was not given back";
    }

    // Add takes no pool argument; while this member lives, the chains it creates come from this
    // pool. As a fixture member it is built anew for each test.
    CTavroScopedErrorChainFactory m_Pool;
};

TEST_F(TavroErrorTest, CodeZeroAddsNothing) {
    EXPECT_EQ(ITavroError::Add(nullptr, kFile, 1, kTavErrorKind_Result, 0), nullptr);

    ITavroError* pError = ITavroError::Add(nullptr, kFile, 2, kTavErrorKind_Result, kTavResult_VersionMismatch);
    // A second pointer to the same chain, so that a change made through the in-out argument can be
    // told from the original value.
    ITavroError* pPending = pError;
    EXPECT_EQ(ITavroError::Add(&pPending, kFile, 3, kTavErrorKind_Errno, 0), pError);
    EXPECT_EQ(pPending, pError);
    EXPECT_EQ(Walk(pError), std::vector<Seen>{Code(kTavResult_VersionMismatch, 2)});
    pError->Release();
}

TEST_F(TavroErrorTest, RaiseGivesChainOfOneRecord) {
    ITavroError* pLocal = nullptr;
    // With a null pending error Add creates the chain, stores it through the pointer and also
    // returns it. Callers may use either result.
    ITavroError* pError = ITavroError::Add(&pLocal, kFile, 7, kTavErrorKind_Result, kTavResult_InvalidCacheRequest);
    ASSERT_NE(pError, nullptr);
    EXPECT_EQ(pLocal, pError);
    EXPECT_EQ(pError->GetCode(), kTavResult_InvalidCacheRequest);
    EXPECT_EQ(pError->GetRootCode(), kTavResult_InvalidCacheRequest);
    EXPECT_EQ(pError->GetNext(), nullptr);
    pError->Release();
}

TEST_F(TavroErrorTest, ErrnoRecordThenLibraryCode) {
    ITavroError* pError = nullptr;
    ITavroError::Add(&pError, kFile, 10, kTavErrorKind_Errno, ENOSPC);
    ITavroError::Add(&pError, kFile, 11, kTavErrorKind_Result, kTavResult_PageFileError);
    // GetCode and GetKind answer for the newest record and GetRootCode for the oldest. The kind is
    // stored per record, which keeps ENOSPC readable as an errno value beneath a library code.
    EXPECT_EQ(pError->GetCode(), kTavResult_PageFileError);
    EXPECT_EQ(pError->GetKind(), kTavErrorKind_Result);
    EXPECT_EQ(pError->GetRootCode(), ENOSPC);
    EXPECT_EQ(Walk(pError), (std::vector<Seen>{Code(kTavResult_PageFileError, 11), Code(ENOSPC, 10, kTavErrorKind_Errno)}));
    pError->Release();
}

TEST_F(TavroErrorTest, PassedOnTwoLevelsReadsAsStackTrace) {
    ITavroError* pRaised = ITavroError::Add(nullptr, kFile, 100, kTavErrorKind_Result, kTavResult_OutOfMemory);
    ITavroError* pLevel1 = nullptr;
    // pLevel1 is null, so the callee's chain is taken over and gets one more record. The next call
    // does the same without any pending pointer. From then on pRaised, pLevel1 and pLevel2 name
    // one object, which must be released once.
    ITavroError::Add(&pLevel1, kFile, 200, pRaised);
    ITavroError* pLevel2 = ITavroError::Add(nullptr, kFile, 300, pLevel1);

    // One chain travels up: the same object, grown by a record per level.
    EXPECT_EQ(pLevel2, pRaised);
    EXPECT_EQ(pLevel2->GetRootCode(), kTavResult_OutOfMemory);
    EXPECT_EQ(Walk(pLevel2), (std::vector<Seen>{Code(kTavResult_Chained, 300), Code(kTavResult_Chained, 200),
                                                Code(kTavResult_OutOfMemory, 100)}));
    pLevel2->Release();
}

TEST_F(TavroErrorTest, WalkAlternatesTheTwoViews) {
    ITavroError* pError = nullptr;
    for (int32_t nLine = 1; nLine <= 5; ++nLine)
        ITavroError::Add(&pError, kFile, nLine, kTavErrorKind_Result, 2000 + nLine);
    // Taken before the walk, as the reference against which each view's owner is compared.
    CTavroErrorChain* pChain = ChainOf(pError);

    std::vector<ITavroError*> views;
    std::vector<int32_t> codes{pError->GetCode()};
    // Codes are collected during the walk because the views are reused. Of the five records the
    // newest is read on the chain itself and the other four through views, which gives four
    // pointers but only two distinct ones.
    for (ITavroError* p = pError->GetNext(); p != nullptr; p = p->GetNext()) {
        views.push_back(p);
        codes.push_back(p->GetCode());
    }
    ASSERT_EQ(views.size(), 4u);
    EXPECT_NE(views[0], views[1]);
    EXPECT_EQ(views, (std::vector<ITavroError*>{views[0], views[1], views[0], views[1]}));
    for (ITavroError* pView : views)
        EXPECT_EQ(CTavroErrorChain::FromError(pView), pChain);
    // Reading through the pointers afterwards would not give this list, since the first and third
    // entries of views are the same object.
    EXPECT_EQ(codes, (std::vector<int32_t>{2005, 2004, 2003, 2002, 2001}));
    // Releasing through a view gives back the whole chain.
    views.back()->Release();
}

TEST_F(TavroErrorTest, TextRecordsReadBack) {
    ITavroError* pError = ITavroError::Add(nullptr, kFile, 120, "disk full");
    ITavroError::Add(&pError, kFile, 121, "");
    // The cast selects the text overload; a bare nullptr would fit the one taking an ITavroError
    // pointer just as well.
    ITavroError::Add(&pError, kFile, 122, static_cast<const char*>(nullptr));
    ITavroError::Add(&pError, kFile, 123, "retry later");
    EXPECT_EQ(Walk(pError), (std::vector<Seen>{Text("retry later", 123), Text("disk full", 120)}));
    EXPECT_STREQ(pError->GetRootString(), "disk full");
    pError->Release();
}

// Texts raised without a location, or with an odd line, are text records all
// the same; the location prints the line's absolute value.
TEST_F(TavroErrorTest, TextLinesOfEveryShape) {
    struct Case {
        const char* pszFile;
        int32_t nLine;
        const char* pszLocation;
    };
    // Zero, negative lines and both ends of the range are tried because kTextPrecondition looks at
    // the sign of a stored line. The absolute value of INT32_MIN, 2147483648, does not fit into
    // int32_t, so it must be formed in a wider or unsigned type.
    const Case cases[] = {
        {nullptr, 0, ":0"},
        {kFile, 0, "core/sample.cpp:0"},
        {kFile, -45, "core/sample.cpp:45"},
        {kFile, INT32_MIN, "core/sample.cpp:2147483648"},
        {kFile, INT32_MAX, "core/sample.cpp:2147483647"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszLocation);
        ITavroError* pError = ITavroError::Add(nullptr, c.pszFile, c.nLine, "note");
        EXPECT_EQ(Read(pError), (Seen{kTavResult_StringError, 0, "note", c.pszLocation}));
        pError->Release();
    }
    ITavroError* pError = ITavroError::Add(nullptr, "plain");
    EXPECT_EQ(Read(pError), (Seen{kTavResult_StringError, 0, "plain", ":0"}));
    pError->Release();
}

TEST_F(TavroErrorTest, LocationSizesOnAView) {
    ITavroError* pError = ITavroError::Add(nullptr, kFile, 77, kTavErrorKind_Result, kTavResult_VersionMismatch);
    ITavroError::Add(&pError, kFile, 78, kTavErrorKind_Result, kTavResult_PageFileError);
    ITavroError* pView = pError->GetNext();
    // The size asked for is a bound that does not depend on the line number. The file name has 15
    // characters, so 28 bytes are required although "core/sample.cpp:77" has only 18 characters.
    const int32_t nNeeded = static_cast<int32_t>(std::strlen(kFile)) + 13;

    EXPECT_EQ(pView->GetLocation(nullptr, 0), nNeeded);
    std::vector<char> buffer(nNeeded, 'x');
    // One byte short of the bound is refused, even though the text itself would fit. A view leaves
    // the buffer untouched in that case, unlike the chain, which empties it.
    EXPECT_EQ(pView->GetLocation(buffer.data(), nNeeded - 1), -1);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(pView->GetLocation(buffer.data(), nNeeded), static_cast<int32_t>(std::strlen("core/sample.cpp:77")));
    EXPECT_STREQ(buffer.data(), "core/sample.cpp:77");
    pError->Release();
}

TEST_F(TavroErrorTest, LocationSizesOnTheChain) {
    ITavroError* pError = ITavroError::Add(nullptr, kFile, 5, kTavErrorKind_Result, kTavResult_VersionMismatch);
    const int32_t nNeeded = static_cast<int32_t>(std::strlen(kFile)) + 13;
    char sz[64];

    EXPECT_EQ(pError->GetLocation(nullptr, 0), nNeeded);
    std::memset(sz, 'x', sizeof sz);
    // Size 0 is refused before anything is written, because there is no room even for a
    // terminator. With 27 bytes the chain stores an empty string and then refuses; with 28 it
    // succeeds and returns the length without the terminator.
    EXPECT_EQ(pError->GetLocation(sz, 0), -1);
    EXPECT_EQ(sz[0], 'x') << "a size below 1 writes nothing";
    EXPECT_EQ(pError->GetLocation(sz, nNeeded - 1), -1);
    EXPECT_EQ(sz[0], 0) << "the chain empties the buffer first";
    EXPECT_EQ(pError->GetLocation(sz, nNeeded), 17);
    EXPECT_STREQ(sz, "core/sample.cpp:5");
    pError->Release();
}

TEST_F(TavroErrorTest, LocationReadsTheFileNameAsItIsNow) {
    char szFile[] = "first.cpp";
    ITavroError* pError = ITavroError::Add(nullptr, szFile, 9, kTavErrorKind_Result, kTavResult_InvalidArgument);
    // The record keeps the pointer to the file name and not a copy, so the changed text appears in
    // the location. A file name passed to Add must therefore outlive the chain; string literals
    // do. Both words have five letters, which leaves ".cpp" and the terminator in place.
    std::memcpy(szFile, "other", 5);
    char sz[32];
    pError->GetLocation(sz, sizeof sz);
    EXPECT_STREQ(sz, "other.cpp:9");
    pError->Release();
}

TEST_F(TavroErrorTest, RecordArrayGrowsByFiftyWhenFull) {
    ITavroError* pError = nullptr;
    std::vector<size_t> capacities;
    // Counting starts at 1 because code 0 would add no record. Code and record number are equal,
    // so the root code 1 and newest code 251 at the end prove that growing kept both ends.
    for (int32_t n = 1; n <= 251; ++n) {
        ITavroError::Add(&pError, kFile, n, kTavErrorKind_Result, n);
        // Samples the last record that fits and the first that does not: 200 records fill 200
        // places, number 201 makes it 250, number 250 still fits, and number 251 makes it 300.
        if (n == 200 || n == 201 || n == 250 || n == 251)
            capacities.push_back(ChainOf(pError)->Records().capacity());
    }
    EXPECT_EQ(capacities, (std::vector<size_t>{200, 250, 250, 300}));
    EXPECT_EQ(pError->GetCode(), 251);
    EXPECT_EQ(pError->GetRootCode(), 1);
    pError->Release();
}

TEST_F(TavroErrorTest, TextArrayGrowsToTheExactSize) {
    const std::string strLong(1500, 'q');
    ITavroError* pError = ITavroError::Add(nullptr, kFile, 1, "short");
    ITavroError::Add(&pError, kFile, 2, strLong.c_str());
    // Texts lie in one array with their terminators: 5 + 1 bytes for "short" and 1500 + 1 for the
    // long one. The array grows to exactly 1507, without the spare room that the record array
    // gets.
    EXPECT_EQ(ChainOf(pError)->Texts().capacity(), 6u + 1501u);
    EXPECT_EQ(pError->GetString(), strLong);
    pError->Release();
}

// Builds a chain from a list of texts and codes (a text is any entry that is
// not a number), oldest first, at lines nFirstLine, nFirstLine + 1, ...
ITavroError* Raise(const std::vector<std::string>& entries, int32_t nFirstLine) {
    ITavroError* pError = nullptr;
    int32_t nLine = nFirstLine;
    for (const std::string& s : entries) {
        // The first character alone decides, so a text must not start with a digit. The entry "0"
        // must not be used either: Add would skip it while Expected still lists a record. The cast
        // is needed because isdigit is undefined for negative char values.
        if (!s.empty() && std::isdigit(static_cast<unsigned char>(s[0])))
            ITavroError::Add(&pError, kFile, nLine++, kTavErrorKind_Result, std::stoi(s));
        else
            ITavroError::Add(&pError, s.empty() ? nullptr : kFile, s.empty() ? 0 : nLine++, s.empty() ? "-" : s.c_str());
    }
    return pError;
}

std::vector<Seen> Expected(const std::vector<std::string>& entries, int32_t nFirstLine) {
    std::vector<Seen> seen;
    int32_t nLine = nFirstLine;
    for (const std::string& s : entries) {
        if (s.empty())
            seen.push_back({kTavResult_StringError, 0, "-", ":0"});
        else if (std::isdigit(static_cast<unsigned char>(s[0])))
            seen.push_back(Code(std::stoi(s), nLine++));
        else
            seen.push_back(Text(s.c_str(), nLine++));
    }
    // Entries are listed oldest first, but a walk starts at the newest, hence the reversal.
    return {seen.rbegin(), seen.rend()};
}

// The pending error's records, then the callee's, then the record of the
// passing level; every text reads back, wherever the merge put it. An empty
// entry is a text without a location.
TEST_F(TavroErrorTest, MergingTwoChains) {
    struct Case {
        const char* pszName;
        std::vector<std::string> outer, inner;
    };
    const std::string strLong(1100, 'w');
    const Case cases[] = {
        {"texts on both sides", {"alpha", "1006", "beta"}, {"gamma", "2", "delta"}},
        {"texts only in the callee", {"1005", "1"}, {"gamma", "delta"}},
        {"texts only in the pending error", {"alpha", "1"}, {"1007"}},
        {"texts without a location", {"alpha", ""}, {"", "1013", ""}},
        {"texts beyond the reserved bytes", {strLong, "1"}, {"gamma", strLong}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        ITavroError* pOuter = Raise(c.outer, 10);
        ITavroError* pInner = Raise(c.inner, 50);
        ITavroError* pPending = pOuter;
        ITavroError* pResult = ITavroError::AddWorker(&pPending, kFile, 99, pInner);

        EXPECT_EQ(pResult, pOuter);
        EXPECT_EQ(pPending, pOuter);
        // Newest first, the first case reads: the passing record at 99, "delta" at 52, code 2 at
        // 51, "gamma" at 50, "beta" at 12, code 1006 at 11, "alpha" at 10.
        std::vector<Seen> expected{Code(kTavResult_Chained, 99)};
        for (const auto& seen : {Expected(c.inner, 50), Expected(c.outer, 10)})
            expected.insert(expected.end(), seen.begin(), seen.end());
        EXPECT_EQ(Walk(pResult), expected);
        // The callee's chain went back to the pool, and is the next one out.
        ITavroError* pNext = ITavroError::Add(nullptr, kFile, 1, kTavErrorKind_Result, kTavResult_VersionMismatch);
        // Only the address is compared; pInner was given up by the merge and must not be used as
        // an error or released again.
        EXPECT_EQ(pNext, pInner);
        pNext->Release();
        pResult->Release();
    }
}

TEST_F(TavroErrorTest, MergeReservesExactlyTheSummedSizes) {
    // The numbers add up as follows: 150 codes and the long text make 151 records on the pending
    // side, and two texts and 98 codes make 100 on the callee's side.
    ITavroError* pOuter = Raise(std::vector<std::string>(150, "3"), 1);
    ITavroError* pInner = Raise({"abc", "def"}, 1);
    for (int i = 0; i < 98; ++i)
        ITavroError::Add(&pInner, kFile, 1, kTavErrorKind_Result, 4);
    ITavroError::Add(&pOuter, kFile, 1, std::string(1030, 'o').c_str());
    ITavroError::AddWorker(&pOuter, kFile, 2, pInner);
    // 151 + 100 records need 251; the record for the passing level then
    // finds the array full and adds 50.
    EXPECT_EQ(ChainOf(pOuter)->Records().size(), 252u);
    EXPECT_EQ(ChainOf(pOuter)->Records().capacity(), 301u);
    // The long text takes 1030 + 1 bytes, and "abc" and "def" take 4 each. The passing record has
    // no text, so nothing is added after the merge.
    EXPECT_EQ(ChainOf(pOuter)->Texts().capacity(), 1031u + 8u);
    pOuter->Release();
}

TEST_F(TavroErrorTest, NoPendingErrorMakesTheCalleesChainTheResult) {
    ITavroError* pInner = Raise({"why", "1005"}, 1);
    ITavroError* pPending = nullptr;
    // With nothing pending there is nothing to merge into, so the callee's chain is kept, gets the
    // passing record on top and is stored in pPending. A caller must not release pInner in
    // addition to the result.
    EXPECT_EQ(ITavroError::AddWorker(&pPending, kFile, 40, pInner), pInner);
    EXPECT_EQ(pPending, pInner);
    EXPECT_EQ(Walk(pInner), (std::vector<Seen>{Code(kTavResult_Chained, 40), Code(1005, 2), Text("why", 1)}));
    // A null callee's error passes nothing on.
    EXPECT_EQ(ITavroError::Add(&pPending, kFile, 41, static_cast<ITavroError*>(nullptr)), pInner);
    EXPECT_EQ(ITavroError::Add(nullptr, kFile, 41, static_cast<ITavroError*>(nullptr)), nullptr);
    pInner->Release();
}

// A view stands for its chain, as pending error and as callee's error alike.
TEST_F(TavroErrorTest, ViewsMergeLikeTheirChains) {
    for (bool bOuterView : {false, true}) {
        SCOPED_TRACE(bOuterView ? "pending error is a view" : "callee's error is a view");
        ITavroError* pOuter = Raise({"outer", "1"}, 1);
        ITavroError* pInner = Raise({"inner", "2"}, 5);
        // Exactly one side is a view in each round. The view points at the older record, yet the
        // whole chain takes part in the merge: the expected walk holds both records of both sides.
        ITavroError* pPending = bOuterView ? pOuter->GetNext() : pOuter;
        ITavroError* pCallee = bOuterView ? pInner : pInner->GetNext();
        ITavroError* pResult = ITavroError::Add(&pPending, kFile, 9, pCallee);
        // The result is the chain itself even if the caller passed a view as the pending error.
        EXPECT_EQ(pResult, pOuter);
        EXPECT_EQ(Walk(pResult), (std::vector<Seen>{Code(kTavResult_Chained, 9), Code(2, 6), Text("inner", 5),
                                                    Code(1, 2), Text("outer", 1)}));
        pResult->Release();
    }
}

// Another implementation's object is released and gives up its content; the
// library's records survive.
TEST_F(TavroErrorTest, HostErrorObjectsAreReleasedAndReplaced) {
    {
        CHostError host;
        ITavroError* pPending = &host;
        ITavroError* pResult = ITavroError::Add(&pPending, kFile, 3, kTavErrorKind_Result, kTavResult_InvalidArgument);
        // The host object is released once and its code 42 is not carried over; the new record
        // starts a chain of its own.
        EXPECT_EQ(host.nReleases, 1);
        EXPECT_EQ(Walk(pResult), std::vector<Seen>{Code(kTavResult_InvalidArgument, 3)});
        pResult->Release();
    }
    {
        CHostError host;
        ITavroError* pPending = &host;
        ITavroError* pResult = ITavroError::Add(&pPending, kFile, 3, "text");
        EXPECT_EQ(host.nReleases, 1);
        EXPECT_EQ(Walk(pResult), std::vector<Seen>{Text("text", 3)});
        pResult->Release();
    }
    {
        CHostError host;
        ITavroError* pPending = Raise({"kept"}, 1);
        // Here the host object is the callee's error. Its content is dropped, but the passing
        // record is still added, so the failure stays visible on top of "kept".
        ITavroError* pResult = ITavroError::Add(&pPending, kFile, 8, &host);
        EXPECT_EQ(host.nReleases, 1);
        EXPECT_EQ(Walk(pResult), (std::vector<Seen>{Code(kTavResult_Chained, 8), Text("kept", 1)}));
        pResult->Release();
    }
    {
        CHostError host;
        ITavroError* pPending = &host;
        ITavroError* pInner = Raise({"1005"}, 1);
        ITavroError* pResult = ITavroError::Add(&pPending, kFile, 8, pInner);
        EXPECT_EQ(host.nReleases, 1);
        // The released host object counts as no pending error, so the callee's chain becomes the
        // result, just as it does with a null one.
        EXPECT_EQ(pResult, pInner);
        EXPECT_EQ(Walk(pResult), (std::vector<Seen>{Code(kTavResult_Chained, 8), Code(1005, 1)}));
        pResult->Release();
    }
    {
        CHostError host;
        // No library record exists on either side, so a fresh chain holding only the passing
        // record is returned and the error does not turn into success.
        ITavroError* pResult = ITavroError::Add(nullptr, kFile, 8, &host);
        EXPECT_EQ(host.nReleases, 1);
        EXPECT_EQ(Walk(pResult), std::vector<Seen>{Code(kTavResult_Chained, 8)});
        pResult->Release();
    }
}

TEST_F(TavroErrorTest, ReservedErrorReadsOutOfMemory) {
    ITavroError* pReserved = CTavroErrorReserved::Instance();
    EXPECT_EQ(pReserved->GetCode(), kTavResult_OutOfMemory);
    EXPECT_EQ(pReserved->GetRootCode(), kTavResult_OutOfMemory);
    EXPECT_EQ(pReserved->GetKind(), kTavErrorKind_Result);
    EXPECT_EQ(pReserved->GetNext(), nullptr);
    // The first call asks for the size and the second fills the buffer. Only ".cpp:" is looked
    // for, which keeps the test independent of the file and line that the reserved error names.
    const int32_t nNeeded = pReserved->GetLocation(nullptr, 0);
    std::vector<char> sz(nNeeded);
    EXPECT_GT(pReserved->GetLocation(sz.data(), nNeeded), 0);
    EXPECT_NE(std::strstr(sz.data(), ".cpp:"), nullptr) << sz.data();
    pReserved->Release();
    EXPECT_EQ(pReserved->GetCode(), kTavResult_OutOfMemory) << "releasing it changes nothing";
}

// Whatever is added to the reserved error starts a chain whose root is the
// out-of-memory record; the reserved error itself never changes.
TEST_F(TavroErrorTest, AddingToTheReservedErrorStartsAChain) {
    ITavroError* pReserved = CTavroErrorReserved::Instance();
    // A snapshot by value: it serves as the expected oldest record in several cases and, after the
    // loop, as proof that the reserved error still reads the same.
    const Seen oom = Read(pReserved);
    struct Case {
        const char* pszName;
        // A plain function pointer, so the lambdas below cannot capture anything. The two that
        // ignore the argument set up their own pending error or use none.
        ITavroError* (*pfnAdd)(ITavroError** ppPending);
        std::vector<Seen> expected;
    };
    const Case cases[] = {
        {"code", [](ITavroError** pp) { return ITavroError::Add(pp, kFile, 1, kTavErrorKind_Result, 1006); },
         {Code(1006, 1), oom}},
        {"text", [](ITavroError** pp) { return ITavroError::Add(pp, kFile, 2, "why"); }, {Text("why", 2), oom}},
        {"passed on", [](ITavroError** pp) { return ITavroError::Add(pp, kFile, 3, Raise({"7"}, 4)); },
         {Code(kTavResult_Chained, 3), Code(7, 4), oom}},
        {"passed on as callee",
         [](ITavroError**) {
             // The reserved error is the callee here, so its record lands above the pending code 7
             // and below the passing record, and the root is 7.
             ITavroError* pPending = Raise({"7"}, 4);
             return ITavroError::Add(&pPending, kFile, 3, CTavroErrorReserved::Instance());
         },
         {Code(kTavResult_Chained, 3), oom, Code(7, 4)}},
        {"passed on alone",
         [](ITavroError**) { return ITavroError::Add(nullptr, kFile, 3, CTavroErrorReserved::Instance()); },
         {Code(kTavResult_Chained, 3), oom}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pszName);
        // A new copy for each case, because Add overwrites the pending pointer with the chain it
        // starts.
        ITavroError* pPending = pReserved;
        ITavroError* pResult = c.pfnAdd(&pPending);
        // FromError has to recognise the result as a real chain, since the reserved error cannot
        // take records. The check is fatal because the walk and the release make no sense without
        // one.
        ASSERT_NE(ChainOf(pResult), nullptr);
        EXPECT_EQ(Walk(pResult), c.expected);
        pResult->Release();
    }
    EXPECT_EQ(Read(pReserved), oom);
}

// The copy reads the same records through views of its own: walking it
// leaves the source's views where they stood.
TEST_F(TavroErrorTest, CopyWalksTheSameRecordsOnItsOwnViews) {
    // Three records plus 250 make 253, past both 200 and 250, so the source stands at a capacity
    // of 300 and the copy has to match a grown array.
    ITavroError* pError = Raise({"one", "2", "three"}, 1);
    for (int i = 0; i < 250; ++i)
        ITavroError::Add(&pError, kFile, 4, kTavErrorKind_Result, 5);
    CTavroErrorChain& source = *ChainOf(pError);
    const auto expected = Walk(pError);
    // Taken after the walk above, which moves the source's views. It points at the third newest
    // record and has to stay there while the copy is walked.
    ITavroError* const pSourceView = source.GetNext()->GetNext();
    const int32_t nSourceCode = pSourceView->GetCode();

    // A local object outside the pool, ended by its scope, so only the source is released below.
    CTavroErrorChain copy(source);
    EXPECT_EQ(Walk(&copy), expected);
    for (ITavroError* p = copy.GetNext(); p != nullptr; p = p->GetNext())
        EXPECT_EQ(CTavroErrorChain::FromError(p), &copy);
    EXPECT_EQ(pSourceView->GetCode(), nSourceCode);
    EXPECT_EQ(CTavroErrorChain::FromError(pSourceView), &source);
    EXPECT_EQ(copy.Records().capacity(), source.Records().capacity());
    // "one" and "three" need just 10 bytes, but the copy still reserves the usual minimum for
    // texts.
    EXPECT_GE(copy.Texts().capacity(), size_t{CTavroErrorChain::kMinTextBytes});
    pError->Release();
}

// A chain with no records is never handed to a host; should one be read, it
// answers without reading.
TEST_F(TavroErrorTest, EmptyChainAnswersWithoutReading) {
#ifndef NDEBUG
    CTavroErrorChain chain(nullptr);
    // The call aborts in a child process, and the pattern is matched against the assertion's
    // message. The parentheses are escaped because it is a regular expression.
    EXPECT_DEATH(chain.GetCode(), "!m_Errors.empty\\(\\)");
#else
    CTavroErrorChain chain(nullptr);
    // With assertions compiled out, the getters fall back to neutral answers: null, length 0, -1
    // or an empty string.
    EXPECT_EQ(chain.GetNext(), nullptr);
    EXPECT_EQ(chain.GetLocation(nullptr, 0), 0);
    EXPECT_EQ(chain.GetKind(), -1);
    EXPECT_EQ(chain.GetCode(), -1);
    EXPECT_EQ(chain.GetRootCode(), -1);
    EXPECT_STREQ(chain.GetString(), "");
    EXPECT_STREQ(chain.GetRootString(), "");
#endif
}

TEST_F(TavroErrorTest, TextOfACodeRecordIsAProgrammingError) {
    ITavroError* pError = ITavroError::Add(nullptr, kFile, 1, kTavErrorKind_Result, kTavResult_OutOfMemory);
#ifndef NDEBUG
    // The assertion ends only the child process, so pError is still valid here and has to be
    // released at the end of the test in both kinds of build.
    EXPECT_DEATH(pError->GetString(), kTextPrecondition);
    EXPECT_DEATH(pError->GetRootString(), kTextPrecondition);
    EXPECT_DEATH(CTavroErrorReserved::Instance()->GetString(), kTextPrecondition);
#else
    // Without assertions a code record answers with an empty string rather than null, so a host
    // can print the result directly.
    EXPECT_STREQ(pError->GetString(), "");
    EXPECT_STREQ(pError->GetRootString(), "");
    EXPECT_STREQ(CTavroErrorReserved::Instance()->GetString(), "");
#endif
    pError->Release();
}

} // namespace
