// The exported value types: paths, points, sizes, rectangles and palettes.
#include <tavro.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <type_traits>

namespace {

// Each comparison case checks == and != on the same pair of operands.
template <class T>
bool Equal(T lhs, const T& rhs) {
    // The left operand is passed by value and the right by const reference, so Equal(a, a) still
    // compares two distinct objects with the same content, never one object with itself.
    return lhs == rhs;
}
template <class T>
bool Unequal(T lhs, const T& rhs) {
    return lhs != rhs;
}

// All four checks are non-fatal, so one failure reports every wrong edge. The right edge is called
// rr because r is already the rectangle.
void ExpectRect(const TavroRect& r, int32_t l, int32_t t, int32_t rr, int32_t b) {
    EXPECT_EQ(r.left, l);
    EXPECT_EQ(r.top, t);
    EXPECT_EQ(r.right, rr);
    EXPECT_EQ(r.bottom, b);
}

// ---------------------------------------------------------------- TavroFile

TEST(TavroFileTest, DefaultIsEmptyPath) {
    TavroFile f;
    EXPECT_STREQ(static_cast<const char*>(f), "");
}

// The boundary is between 259 characters, which are kept, and 260, which are not. Text that is too
// long leaves an empty path, not a truncated one that might name some other file.
TEST(TavroFileTest, KeepsTextsThatFitAndEmptiesOnesThatDoNot) {
    struct Case {
        std::string text;
        bool fKept;
    };
    const Case aCases[] = {
        {"", true},
        {"/tmp/page.tvp", true},
        {std::string(259, 'a'), true},
        {std::string(260, 'b'), false},
        {std::string(1000, 'c'), false},
    };
    for (const Case& c : aCases) {
        // Only the length is traced, since the longest text would fill the failure message with
        // 1000 characters.
        SCOPED_TRACE(c.text.size());
        const std::string expected = c.fKept ? c.text : "";
        TavroFile constructed(c.text.c_str());
        EXPECT_EQ(std::string(constructed), expected);

        // An assignment replaces a path that was there before.
        TavroFile assigned("/previous/path");
        // Binding the result to a reference and comparing addresses shows that assignment returns
        // the object itself. A returned copy would have another address.
        const TavroFile& result = (assigned = c.text.c_str());
        EXPECT_EQ(&result, &assigned);
        EXPECT_EQ(std::string(assigned), expected);
    }
}

TEST(TavroFileTest, NullTextGivesEmptyPath) {
    TavroFile f("/previous/path");
    // The cast gives the null the type of a text pointer, so this goes through assignment from
    // text. The path set before must be gone afterwards, not left in place.
    f = static_cast<const char*>(nullptr);
    EXPECT_STREQ(f, "");
    EXPECT_STREQ(TavroFile(nullptr), "");
}

TEST(TavroFileTest, AssigningItsOwnTextKeepsIt) {
    TavroFile f("/data/image.tvp");
    // Source and destination are the same buffer here. An assignment that cleared the buffer
    // before reading the text would end up with an empty path.
    f = static_cast<const char*>(f);
    EXPECT_STREQ(f, "/data/image.tvp");
    // A tail of its own buffer overlaps the destination.
    f = static_cast<const char*>(f) + 6;
    // "/data/" is six characters long, so the source started at the "i" of "image.tvp". The nine
    // characters and the terminator move down by six within one buffer, which the assignment has
    // to survive without corrupting them.
    EXPECT_STREQ(f, "image.tvp");
}

TEST(TavroFileTest, ConversionsExposeTheBufferItself) {
    TavroFile f("abc");
    char* p = f;
    const TavroFile& cf = f;
    EXPECT_EQ(static_cast<const char*>(cf), p);
    // Writing through the mutable pointer must show up in the const view, which rules out a
    // conversion that hands out a temporary or cached copy.
    p[1] = 'X';
    EXPECT_STREQ(cf, "aXc");
}

TEST(TavroFileTest, CopyAssignmentCopiesTheWholeBuffer) {
    TavroFile src("ab");
    char* p = src;
    // Indexes 0 to 2 hold "ab" and its terminator, so the fill starts right behind the text.
    // Copying as a string would stop at index 2 and leave these bytes behind; only a copy of the
    // full buffer passes the memcmp below.
    for (int i = 3; i < TavroFile::kMaxPath; ++i)
        p[i] = static_cast<char>('0' + i % 10);
    // The longer text leaves different bytes in the destination past index 2, so a partial copy
    // cannot match by luck.
    TavroFile dst("a much longer path than the source");
    TavroFile& result = (dst = src);
    EXPECT_EQ(&result, &dst);
    EXPECT_EQ(0, std::memcmp(static_cast<char*>(dst), p, TavroFile::kMaxPath));
}

// --------------------------------------------------------- points and sizes

// TavroPoint and TavroSize share one contract under different member names.
template <class T>
struct PairTraits;
template <>
struct PairTraits<TavroPoint> {
    using Platform = tagPOINT;
    // First and Second are overloaded for the library type and for the platform record, so a typed
    // test can read either one with the same call and never name x, y, cx or cy.
    static int32_t First(const TavroPoint& p) { return p.x; }
    static int32_t Second(const TavroPoint& p) { return p.y; }
    static tagPOINT MakePlatform(int32_t a, int32_t b) { return tagPOINT{a, b}; }
    static int32_t First(const tagPOINT& p) { return p.x; }
    static int32_t Second(const tagPOINT& p) { return p.y; }
};
template <>
struct PairTraits<TavroSize> {
    using Platform = tagSIZE;
    static int32_t First(const TavroSize& s) { return s.cx; }
    static int32_t Second(const TavroSize& s) { return s.cy; }
    static tagSIZE MakePlatform(int32_t a, int32_t b) { return tagSIZE{a, b}; }
    static int32_t First(const tagSIZE& s) { return s.cx; }
    static int32_t Second(const tagSIZE& s) { return s.cy; }
};

// Fixture instantiated once per type in PairTypes. Test bodies reach Expect through this-> because
// the base class depends on the type parameter, and an unqualified name would not be looked up
// there.
template <class T>
class PairTest : public ::testing::Test {
protected:
    using Traits = PairTraits<T>;
    static void Expect(const T& v, int32_t a, int32_t b) {
        EXPECT_EQ(Traits::First(v), a);
        EXPECT_EQ(Traits::Second(v), b);
    }
};

using PairTypes = ::testing::Types<TavroPoint, TavroSize>;
// Every TYPED_TEST on this fixture runs once for TavroPoint and once for TavroSize, so a rule
// added here binds both types.
TYPED_TEST_SUITE(PairTest, PairTypes);

TYPED_TEST(PairTest, ConvertsToAndFromThePlatformRecord) {
    using Traits = typename TestFixture::Traits;
    // The two values differ in size and sign, so a conversion that swapped the members or dropped
    // a sign would be caught in either direction.
    const TypeParam v(Traits::MakePlatform(-4, 9));
    this->Expect(v, -4, 9);
    const typename Traits::Platform back = v;
    EXPECT_EQ(Traits::First(back), -4);
    EXPECT_EQ(Traits::Second(back), 9);
}

// One pair differs only in the second member and another only in the first, so a comparison that
// looks at just one of them fails.
TYPED_TEST(PairTest, ComparesBothMembers) {
    const TypeParam a(1, 2);
    EXPECT_TRUE(a == TypeParam(1, 2));
    EXPECT_FALSE(a != TypeParam(1, 2));
    EXPECT_FALSE(a == TypeParam(1, 3));
    EXPECT_FALSE(a == TypeParam(0, 2));
    EXPECT_TRUE(a != TypeParam(1, 3));
}

TYPED_TEST(PairTest, OperatorsWorkMemberByMember) {
    struct Case {
        const char* pszOp;
        // The operand comes in by value, so a compound operator changes only the lambda's own copy
        // and no case affects the next.
        std::function<TypeParam(TypeParam)> apply;
        int32_t nFirst;
        int32_t nSecond;
    };
    const TypeParam o(3, -5);
    // Each case starts from (10, 20). With o = (3, -5), adding gives (13, 15) and subtracting
    // gives (7, 25). Dividing by -4 gives (-2, -5), because -2.5 loses its fraction.
    const Case aCases[] = {
        {"+=", [&](TypeParam v) { return v += o; }, 13, 15},
        {"-=", [&](TypeParam v) { return v -= o; }, 7, 25},
        {"*=", [](TypeParam v) { return v *= -3; }, -30, -60},
        {"/=", [](TypeParam v) { return v /= 3; }, 3, 6},
        {"+", [&](TypeParam v) { return v + o; }, 13, 15},
        {"-", [&](TypeParam v) { return v - o; }, 7, 25},
        {"*", [](TypeParam v) { return v * 2; }, 20, 40},
        {"/", [](TypeParam v) { return v / -4; }, -2, -5},
        {"unary -", [](TypeParam v) { return -v; }, -10, -20},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszOp);
        this->Expect(c.apply(TypeParam(10, 20)), c.nFirst, c.nSecond);
    }
}

// The address checks require compound operators to return a reference to the left operand, so they
// can be chained. The const result type of the binary operators makes assigning to a temporary, as
// in (a + b) = c, a compile error.
TYPED_TEST(PairTest, CompoundOperatorsReturnTheObjectAndBinaryOnesAConstValue) {
    TypeParam v(1, 1);
    const TypeParam o(2, 2);
    EXPECT_EQ(&(v += o), &v);
    EXPECT_EQ(&(v -= o), &v);
    EXPECT_EQ(&(v *= 2), &v);
    EXPECT_EQ(&(v /= 2), &v);
    EXPECT_EQ(&(v = o), &v);
    static_assert(std::is_same_v<decltype(v + o), const TypeParam>);
    static_assert(std::is_same_v<decltype(v - o), const TypeParam>);
    static_assert(std::is_same_v<decltype(v * 2), const TypeParam>);
    static_assert(std::is_same_v<decltype(v / 2), const TypeParam>);
    static_assert(std::is_same_v<decltype(-v), const TypeParam>);
}

// -7 / 2 is -3.5 and must give -3; rounding down would give -4. With a divisor of -2 the results
// are 3 and -3.
TYPED_TEST(PairTest, DivisionTruncatesTowardZero) {
    this->Expect(TypeParam(-7, 7) / 2, -3, 3);
    this->Expect(TypeParam(-7, 7) / -2, 3, -3);
}

// Signed overflow is undefined in C++, so plain int arithmetic could not promise these results.
// INT32_MAX + 1 must become INT32_MIN, and 0x40000000 * 2 is 0x80000000, which reads as INT32_MIN.
// INT32_MIN * 2 keeps only 32 zero bits, and INT32_MIN negated stays itself.
TYPED_TEST(PairTest, OverflowWrapsAsTwosComplement) {
    this->Expect(TypeParam(INT32_MAX, INT32_MIN) + TypeParam(1, -1), INT32_MIN, INT32_MAX);
    this->Expect(TypeParam(INT32_MIN, INT32_MAX) - TypeParam(1, -1), INT32_MAX, INT32_MIN);
    this->Expect(TypeParam(0x40000000, INT32_MIN) * 2, INT32_MIN, 0);
    this->Expect(-TypeParam(INT32_MIN, INT32_MAX), INT32_MIN, -INT32_MAX);
    // The one quotient that does not fit.
    this->Expect(TypeParam(INT32_MIN, 6) / -1, INT32_MIN, -6);
}

// ---------------------------------------------------------------- TavroRect

TEST(TavroRectTest, FromPointAndSize) {
    // The size is added to the corner: right is 2 + 10 = 12 and bottom is 3 + 20 = 23. Width and
    // Height then give the size back.
    const TavroRect r(TavroPoint(2, 3), TavroSize(10, 20));
    ExpectRect(r, 2, 3, 12, 23);
    EXPECT_EQ(r.Width(), 10);
    EXPECT_EQ(r.Height(), 20);
}

TEST(TavroRectTest, ConvertsToAndFromThePlatformRecord) {
    const TavroRect r(tagRECT{1, -2, 3, -4});
    ExpectRect(r, 1, -2, 3, -4);
    const tagRECT back = r;
    EXPECT_EQ(back.left, 1);
    EXPECT_EQ(back.top, -2);
    EXPECT_EQ(back.right, 3);
    EXPECT_EQ(back.bottom, -4);
}

// Width is right minus left and Height is bottom minus top, neither swapped nor clamped: (5, 9, 2,
// 5) gives 2 - 5 = -3 and 5 - 9 = -4. Callers must expect negative values.
TEST(TavroRectTest, WidthAndHeightMayBeZeroOrNegative) {
    EXPECT_EQ(TavroRect(5, 5, 5, 9).Width(), 0);
    EXPECT_EQ(TavroRect(5, 9, 2, 5).Width(), -3);
    EXPECT_EQ(TavroRect(5, 9, 2, 5).Height(), -4);
}

TEST(TavroRectTest, ComparesAllFourEdges) {
    const TavroRect a(1, 2, 3, 4);
    EXPECT_TRUE(a == TavroRect(1, 2, 3, 4));
    EXPECT_FALSE(a != TavroRect(1, 2, 3, 4));
    // Each of these differs from a in exactly one edge, so leaving any edge out of the comparison
    // makes one of them fail.
    const TavroRect aOthers[] = {{0, 2, 3, 4}, {1, 0, 3, 4}, {1, 2, 0, 4}, {1, 2, 3, 0}};
    for (const TavroRect& b : aOthers) {
        EXPECT_FALSE(a == b);
        EXPECT_TRUE(a != b);
    }
}

TEST(TavroRectTest, OperatorsWorkEdgeByEdge) {
    struct Case {
        const char* pszOp;
        std::function<TavroRect(TavroRect)> apply;
        TavroRect expected;
    };
    const TavroRect o(1, 2, 3, 4);
    const TavroPoint pt(1, 2);
    // Each case starts from (1, 1, 5, 5). A rectangle operand acts edge on edge, so its size can
    // change: adding (1, 2, 3, 4) gives (2, 3, 8, 9). A point operand applies x to left and right
    // and y to top and bottom, which moves the rectangle and keeps its size: (2, 3, 6, 7).
    const Case aCases[] = {
        {"+= rect", [&](TavroRect r) { return r += o; }, {2, 3, 8, 9}},
        {"-= rect", [&](TavroRect r) { return r -= o; }, {0, -1, 2, 1}},
        {"+= point", [&](TavroRect r) { return r += pt; }, {2, 3, 6, 7}},
        {"-= point", [&](TavroRect r) { return r -= pt; }, {0, -1, 4, 3}},
        {"*=", [](TavroRect r) { return r *= 3; }, {3, 3, 15, 15}},
        {"/=", [](TavroRect r) { return r /= -2; }, {0, 0, -2, -2}},
        {"+ rect", [&](TavroRect r) { return r + o; }, {2, 3, 8, 9}},
        {"- rect", [&](TavroRect r) { return r - o; }, {0, -1, 2, 1}},
        {"+ point", [&](TavroRect r) { return r + pt; }, {2, 3, 6, 7}},
        {"- point", [&](TavroRect r) { return r - pt; }, {0, -1, 4, 3}},
        {"*", [](TavroRect r) { return r * -1; }, {-1, -1, -5, -5}},
        {"/", [](TavroRect r) { return r / 2; }, {0, 0, 2, 2}},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.pszOp);
        EXPECT_EQ(c.apply(TavroRect(1, 1, 5, 5)), c.expected);
    }
}

// The edges are negated where they stand, without swapping left with right, so a rectangle of
// width 2 turns into one of width -2.
TEST(TavroRectTest, NegationKeepsEdgeOrder) {
    const TavroRect r = -TavroRect(1, 2, 3, 4);
    ExpectRect(r, -1, -2, -3, -4);
    EXPECT_EQ(r.Width(), -2);
}

TEST(TavroRectTest, CompoundOperatorsReturnTheObjectAndBinaryOnesAConstValue) {
    TavroRect r(0, 0, 1, 1);
    const TavroRect o(1, 1, 1, 1);
    const TavroPoint pt(1, 1);
    EXPECT_EQ(&(r += o), &r);
    EXPECT_EQ(&(r -= o), &r);
    EXPECT_EQ(&(r += pt), &r);
    EXPECT_EQ(&(r -= pt), &r);
    EXPECT_EQ(&(r *= 2), &r);
    EXPECT_EQ(&(r /= 2), &r);
    EXPECT_EQ(&(r = o), &r);
    static_assert(std::is_same_v<decltype(r + o), const TavroRect>);
    static_assert(std::is_same_v<decltype(r - pt), const TavroRect>);
    static_assert(std::is_same_v<decltype(r * 2), const TavroRect>);
    static_assert(std::is_same_v<decltype(-r), const TavroRect>);
}

TEST(TavroRectTest, OverflowWrapsAsTwosComplement) {
    // The true width is 2^32 - 1, which wraps to -1. Adding the point (1, -1) takes top below
    // INT32_MIN to INT32_MAX and right above INT32_MAX to INT32_MIN. Doubling gives 0 for the low
    // edges and 2^32 - 2, read as -2, for the high ones.
    const TavroRect wide(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    EXPECT_EQ(wide.Width(), -1);
    EXPECT_EQ(wide.Height(), -1);
    ExpectRect(wide + TavroPoint(1, -1), INT32_MIN + 1, INT32_MAX, INT32_MIN, INT32_MAX - 1);
    ExpectRect(wide * 2, 0, 0, -2, -2);
    ExpectRect(-wide, INT32_MIN, INT32_MIN, -INT32_MAX, -INT32_MAX);
    ExpectRect(wide / -1, INT32_MIN, INT32_MIN, -INT32_MAX, -INT32_MAX);
    ExpectRect(TavroRect(TavroPoint(INT32_MAX, 0), TavroSize(1, 0)), INT32_MAX, 0, INT32_MIN, 0);
}

// --------------------------------------------------------------- CTavroRect

TEST(CTavroRectTest, DefaultAndEmptyAreAllZero) {
    CTavroRect r;
    ExpectRect(r, 0, 0, 0, 0);
    // Non-zero edges are put in first, so the check after Empty() shows that it resets them and
    // does not merely find zeros.
    r = CTavroRect(TavroRect(1, 2, 3, 4));
    ExpectRect(r, 1, 2, 3, 4);
    r.Empty();
    ExpectRect(r, 0, 0, 0, 0);
}

TEST(CTavroRectTest, IsEmptyWhenWidthOrHeightBelowOne) {
    struct Case {
        TavroRect r;
        bool fEmpty;
    };
    // One dimension below one is enough to be empty, whether it is zero or negative: (5, 5, 4, 10)
    // has width -1. Position does not matter: (-10, -10, -9, 5) is 1 wide and 15 high, so it is
    // not empty.
    const Case aCases[] = {
        {{0, 0, 0, 10}, true},
        {{0, 0, 10, 0}, true},
        {{5, 5, 4, 10}, true},
        {{5, 10, 10, 5}, true},
        {{0, 0, 1, 1}, false},
        {{-10, -10, -9, 5}, false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(::testing::PrintToString(c.r));
        EXPECT_EQ(CTavroRect(c.r).IsEmpty(), c.fEmpty);
    }
}

TEST(CTavroRectTest, ComparesAsTavroRect) {
    const CTavroRect b(TavroRect(1, 2, 3, 4));
    EXPECT_TRUE(Equal(CTavroRect(TavroRect(1, 2, 3, 4)), b));
    EXPECT_FALSE(Unequal(CTavroRect(TavroRect(1, 2, 3, 4)), b));
    EXPECT_FALSE(Equal(CTavroRect(TavroRect(1, 2, 3, 5)), b));
    EXPECT_TRUE(Unequal(CTavroRect(TavroRect(1, 2, 3, 5)), b));
}

// ------------------------------------------------------------- TavroDblRect

TEST(TavroDblRectTest, FromTavroRectIsExact) {
    // A double holds every 32-bit integer exactly, so even the extreme edges compare with == and
    // survive the way back unchanged.
    TavroDblRect d(TavroRect(INT32_MIN, -1, 0, INT32_MAX));
    EXPECT_EQ(d.left, -2147483648.0);
    EXPECT_EQ(d.top, -1.0);
    EXPECT_EQ(d.right, 0.0);
    EXPECT_EQ(d.bottom, 2147483647.0);
    EXPECT_EQ(static_cast<TavroRect>(d), TavroRect(INT32_MIN, -1, 0, INT32_MAX));
}

TEST(TavroDblRectTest, ConversionRoundsEachEdgeHalfAwayFromZero) {
    TavroDblRect d;
    // The halves tell the rounding modes apart: -0.5 must give -1 and 0.5 must give 1, where
    // rounding half to even would give 0 for both.
    d.left = -0.5;
    d.top = 0.5;
    d.right = 1.49;
    d.bottom = -1.5;
    EXPECT_EQ(static_cast<TavroRect>(d), TavroRect(-1, 1, 1, -2));
}

TEST(TavroDblRectTest, ConversionOfOneEdge) {
    const double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        double v;
        int32_t n;
    };
    // The cases close to the limits separate rounding from saturation. 2147483646.5 rounds up to
    // INT32_MAX and still fits, while 2147483647.5 would round to 2147483648 and is held at
    // INT32_MAX. Infinities go to the limit of their sign, and NaN of either sign gives 0.
    const Case aCases[] = {
        {0.0, 0},
        {-0.0, 0},
        {2.5, 3},
        {-2.5, -3},
        {2.49, 2},
        {-2.49, -2},
        {0.49, 0},
        {-0.49, 0},
        {2147483646.4, 2147483646},
        {2147483646.5, INT32_MAX},
        {2147483647.0, INT32_MAX},
        {-2147483647.4, -2147483647},
        {-2147483647.5, INT32_MIN},
        {-2147483648.0, INT32_MIN},
        // Out of range and not a number saturate instead of being undefined.
        {2147483647.5, INT32_MAX},
        {3e9, INT32_MAX},
        {1e300, INT32_MAX},
        {kInf, INT32_MAX},
        {-2147483648.5, INT32_MIN},
        {-3e9, INT32_MIN},
        {-kInf, INT32_MIN},
        {std::nan(""), 0},
        {-std::nan(""), 0},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(::testing::PrintToString(c.v));
        // Each edge on its own, the others at a plain value.
        TavroDblRect d;
        d.left = d.top = d.right = d.bottom = 7.0;
        d.left = c.v;
        EXPECT_EQ(static_cast<TavroRect>(d), TavroRect(c.n, 7, 7, 7));
        // Left returns to 7 first, so that the second check differs from the plain rectangle in
        // bottom alone.
        d.left = 7.0;
        d.bottom = c.v;
        EXPECT_EQ(static_cast<TavroRect>(d), TavroRect(7, 7, 7, c.n));
    }
}

TEST(TavroDblRectTest, EqualWithinToleranceBoundsIncluded) {
    struct Case {
        double a;
        double b;
        bool fEqual;
    };
    // A difference of 1e-10 still counts as equal and 2e-10 does not. NaN equals nothing, not even
    // another NaN.
    const Case aCases[] = {
        {0.0, 1e-10, true},
        {0.0, 2e-10, false},
        {5.0, 5.0, true},
        {-3.0, -3.0 + 5e-11, true},
        {1.0, 1.001, false},
        {std::nan(""), 0.0, false},
        {std::nan(""), std::nan(""), false},
    };
    for (const Case& c : aCases) {
        SCOPED_TRACE(::testing::PrintToString(c.a) + " vs " + ::testing::PrintToString(c.b));
        // The differing edge in each position, and both ways round.
        for (double TavroDblRect::*pEdge :
             {&TavroDblRect::left, &TavroDblRect::top, &TavroDblRect::right, &TavroDblRect::bottom}) {
            // Both rectangles start out identical and only the edge chosen by the member pointer
            // is overwritten, so the result depends on that edge alone.
            TavroDblRect a(TavroRect(1, 2, 3, 4));
            TavroDblRect b(a);
            a.*pEdge = c.a;
            b.*pEdge = c.b;
            const TavroDblRect ca(a);
            const TavroDblRect cb(b);
            EXPECT_EQ(Equal(a, cb), c.fEqual);
            EXPECT_EQ(Equal(b, ca), c.fEqual);
            EXPECT_EQ(Unequal(a, cb), !c.fEqual);
        }
    }
}

TEST(TavroDblRectTest, NotANumberIsUnequalToItself) {
    TavroDblRect d(TavroRect(1, 2, 3, 4));
    d.top = std::nan("");
    // The reference names the same object, so a shortcut that treats equal addresses as equal
    // values would break this case.
    const TavroDblRect& same = d;
    EXPECT_FALSE(d == same);
    EXPECT_TRUE(d != same);
}

TEST(TavroDblRectTest, AssignmentCopiesTheFourDoubles) {
    TavroDblRect src;
    // The values are picked to expose a detour through integers: 0.25 would lose its fraction and
    // 1e20 does not fit in 32 bits. The memcmp also tells -0.0 from 0.0, which == cannot.
    src.left = 0.25;
    src.top = -1.5;
    src.right = 1e20;
    src.bottom = -0.0;
    TavroDblRect dst(TavroRect(0, 0, 0, 0));
    EXPECT_EQ(&(dst = src), &dst);
    EXPECT_EQ(0, std::memcmp(&dst, &src, sizeof(TavroDblRect)));
}

// ------------------------------------------------------------- TavroPalette

TavroPalette MakePalette(int32_t nColorSpace, int32_t nCount) {
    // All 256 entries are filled whatever nCount says, so the entries past the count have known
    // content. The count is stored unchecked, which lets tests ask for 0, negative or oversized
    // palettes.
    TavroPalette p;
    p.nCount = nCount;
    p.nColorSpace = nColorSpace;
    for (int i = 0; i < 256; ++i) {
        p.aEntries[i].nColorSpace = nColorSpace;
        // The value is cut to one byte, so the pattern repeats every 32 entries: entry 32 starts
        // at 256, stored as 0.
        for (int j = 0; j < 8; ++j)
            p.aEntries[i].aData[j] = static_cast<uint8_t>(i * 8 + j);
    }
    return p;
}

// Test parameter that pairs a colour type with the number of leading data bytes, out of the eight
// in an entry, that equality has to look at.
struct PaletteType {
    int32_t nColorSpace;
    int nComparedBytes; // data bytes of an entry that count
};

// googletest finds this by argument-dependent lookup and uses it to print the parameter, instead
// of dumping its raw bytes.
void PrintTo(const PaletteType& t, std::ostream* pOut) { *pOut << "colour type 0x" << std::hex << t.nColorSpace; }

class PaletteCompareTest : public ::testing::TestWithParam<PaletteType> {};

TEST_P(PaletteCompareTest, ComparesOnlyTheBytesTheColourTypeReads) {
    const PaletteType t = GetParam();
    const TavroPalette a = MakePalette(t.nColorSpace, 3);
    for (int32_t nEntry = 0; nEntry < 3; ++nEntry) {
        for (int nByte = 0; nByte < 8; ++nByte) {
            SCOPED_TRACE("entry " + std::to_string(nEntry) + " byte " + std::to_string(nByte));
            // A fresh copy for each round keeps the flipped byte the only difference. With 3
            // compared bytes, flipping byte 0, 1 or 2 must make the palettes unequal, and flipping
            // bytes 3 to 7 must go unnoticed.
            TavroPalette b = a;
            b.aEntries[nEntry].aData[nByte] ^= 0x80;
            EXPECT_EQ(Equal(b, a), nByte >= t.nComparedBytes);
            EXPECT_EQ(Unequal(b, a), nByte < t.nComparedBytes);
        }
    }
}

TEST_P(PaletteCompareTest, IgnoresEntriesBeyondTheCountAndTheEntriesOwnColourType) {
    const TavroPalette a = MakePalette(GetParam().nColorSpace, 2);
    TavroPalette b = a;
    // With a count of 2 only entries 0 and 1 take part, so changes from index 2 on must not
    // matter.
    for (int i = 2; i < 256; ++i)
        b.aEntries[i].aData[0] ^= 0xFF;
    // This changes the counted entries too. Equality must go by the palette's own colour type and
    // not by the one stored in each entry.
    for (TavroPixel& e : b.aEntries)
        e.nColorSpace = kTavColorType_None;
    EXPECT_TRUE(Equal(b, a));
}

TEST_P(PaletteCompareTest, CountAndColourTypeMustAgree) {
    const TavroPalette a = MakePalette(GetParam().nColorSpace, 2);
    TavroPalette b = a;
    b.nCount = 1;
    EXPECT_FALSE(Equal(b, a));
    // Restores the count, so that the next check differs in the colour type only.
    b = a;
    // Picks a type that is sure to differ from the parameter yet is itself one of the tested
    // palette types: 8x4_0202 is exchanged for 8x3_0201, and any other for 8x4_0202.
    b.nColorSpace = GetParam().nColorSpace == kTavColorType_8x4_0202 ? kTavColorType_8x3_0201 : kTavColorType_8x4_0202;
    EXPECT_FALSE(Equal(b, a));
}

// 256 is the largest count that is accepted, and index 255 the last entry it covers. An off-by-one
// in the limit or in the loop shows up here.
TEST_P(PaletteCompareTest, FullPaletteComparesTheLastEntry) {
    const TavroPalette a = MakePalette(GetParam().nColorSpace, 256);
    EXPECT_TRUE(Equal(a, a));
    TavroPalette b = a;
    b.aEntries[255].aData[0] ^= 1;
    EXPECT_FALSE(Equal(b, a));
}

// Each TEST_P above runs once per value. The compared bytes are 3 for the 8x3 types, 4 for 8x4 and
// 6 for the 16x3 types; a further palette type needs its own line with its byte count.
INSTANTIATE_TEST_SUITE_P(ColourTypes, PaletteCompareTest,
                         ::testing::Values(PaletteType{kTavColorType_8x3_0201, 3}, PaletteType{kTavColorType_8x3_0203, 3},
                                           PaletteType{kTavColorType_8x3_0204, 3}, PaletteType{kTavColorType_8x4_0202, 4},
                                           PaletteType{kTavColorType_16x3_0201, 6},
                                           PaletteType{kTavColorType_16x3_0203, 6},
                                           PaletteType{kTavColorType_16x3_0204, 6},
                                           PaletteType{kTavColorType_16x3_0205, 6}));

// With a count of zero no entry takes part, so a difference in entry 0 has no effect.
TEST(TavroPaletteTest, EmptyPalettesAreEqualWhateverTheirEntries) {
    const TavroPalette a = MakePalette(kTavColorType_8x3_0201, 0);
    TavroPalette b = a;
    b.aEntries[0].aData[0] ^= 1;
    EXPECT_TRUE(Equal(b, a));
}

// A count below 0 or above 256 cannot index the entries, so such a palette equals nothing, not
// even a copy of itself. Code that relies on a == a must not be given one.
TEST(TavroPaletteTest, CountOutsideTheEntriesMakesPalettesUnequal) {
    for (int32_t nCount : {257, 1000, INT32_MAX, -1, INT32_MIN}) {
        SCOPED_TRACE(nCount);
        const TavroPalette a = MakePalette(kTavColorType_8x3_0201, nCount);
        EXPECT_FALSE(Equal(a, a));
        EXPECT_TRUE(Unequal(a, a));
    }
}

TEST(TavroPaletteTest, AssignmentCopiesEveryEntry) {
    const TavroPalette src = MakePalette(kTavColorType_8x4_0202, 1);
    TavroPalette dst = MakePalette(kTavColorType_16x3_0201, 200);
    // MakePalette stores 255 * 8 + 7 = 2047 here, cut to 255, so the source holds 255 and the
    // destination now 0. The source's count is 1, and only an assignment that ignores the count
    // makes this byte match.
    dst.aEntries[255].aData[7] = 0;
    EXPECT_EQ(&(dst = src), &dst);
    EXPECT_EQ(0, std::memcmp(&dst, &src, sizeof(TavroPalette)));
}

#ifdef NDEBUG
// With asserts compiled out, a colour type that has no palette layout compares by count and type
// alone, so the changed byte in entry 0 goes unnoticed.
TEST(TavroPaletteTest, ColourTypeWithoutPaletteComparesCountAndTypeOnly) {
    for (int32_t nColorSpace : {kTavColorType_8x3_0206, kTavColorType_8x1_0100, kTavColorType_None}) {
        SCOPED_TRACE(nColorSpace);
        const TavroPalette a = MakePalette(nColorSpace, 4);
        TavroPalette b = a;
        b.aEntries[0].aData[0] ^= 1;
        EXPECT_TRUE(Equal(b, a));
    }
}
#else
// With asserts enabled the same three types stop the program instead. EXPECT_DEATH runs the
// comparison in a child process and matches its error output, so the test program itself goes on.
TEST(TavroPaletteDeathTest, ColourTypeWithoutPaletteIsAsserted) {
    for (int32_t nColorSpace : {kTavColorType_8x3_0206, kTavColorType_8x1_0100, kTavColorType_None}) {
        SCOPED_TRACE(nColorSpace);
        const TavroPalette a = MakePalette(nColorSpace, 4);
        EXPECT_DEATH(Equal(a, a), "assertion failed: false ");
    }
}
#endif

} // namespace
