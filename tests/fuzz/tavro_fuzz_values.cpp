// Rectangles and palettes as a host passes them: the value types' operators
// against 32-bit wrapping arithmetic, TavroDblRect's rounding and
// saturation, palette comparison with any count, an image's SetPalette and
// GetPalette with their notification, and SetData/GetData rectangles and
// strides at the int32 extremes against a flat copy of the image.
#include "fuzzsupport.h"
#include "support/tempdir.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using TavroFuzz::CInput;
using TavroFuzz::RootCode;

// Reduces a 64-bit result modulo 2^32 into int32 range. Sums, differences and products of two
// int32 values are exact in int64, so the expected value never overflows on its way here:
// 2147483647 + 1 arrives as 2147483648 and leaves as -2147483648.
int32_t Wrap(int64_t n) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(n))); }
// INT32_MIN / -1 overflows in C++, so division by -1 is done as a 64-bit negation and wrapped,
// which gives INT32_MIN again. The divisor must not be 0; callers test for that first.
int32_t Quotient(int32_t a, int32_t b) { return b == -1 ? Wrap(-int64_t{a}) : a / b; }

// Takes the expected edges unwrapped, in the order left, top, right, bottom, so callers can pass
// plain 64-bit expressions.
bool Same(const TavroRect& r, int64_t l, int64_t t, int64_t rt, int64_t b) {
    return r.left == Wrap(l) && r.top == Wrap(t) && r.right == Wrap(rt) && r.bottom == Wrap(b);
}

// The first three edges are read in statements of their own because C++ leaves the evaluation
// order of call arguments open; one input thus means one rectangle with any compiler.
TavroRect AnyRect(CInput& in) {
    const int32_t l = in.Int32();
    const int32_t t = in.Int32();
    const int32_t r = in.Int32();
    return TavroRect(l, t, r, in.Int32());
}

void PointsAndSizes(CInput& in) {
    const TavroPoint a(in.Int32(), in.Int32());
    const TavroPoint b(in.Int32(), in.Int32());
    const int32_t n = in.Int32();
    const TavroPoint sum = a + b, diff = a - b, prod = a * n, neg = -a;
    TAVRO_FUZZ_CHECK(sum.x == Wrap(int64_t{a.x} + b.x) && sum.y == Wrap(int64_t{a.y} + b.y), "point +");
    TAVRO_FUZZ_CHECK(diff.x == Wrap(int64_t{a.x} - b.x) && diff.y == Wrap(int64_t{a.y} - b.y), "point -");
    TAVRO_FUZZ_CHECK(prod.x == Wrap(int64_t{a.x} * n) && prod.y == Wrap(int64_t{a.y} * n), "point *");
    TAVRO_FUZZ_CHECK(neg.x == Wrap(-int64_t{a.x}) && neg.y == Wrap(-int64_t{a.y}), "point unary -");
    if (n != 0) {
        const TavroPoint quot = a / n;
        TAVRO_FUZZ_CHECK(quot.x == Quotient(a.x, n) && quot.y == Quotient(a.y, n), "point /");
    }
    // Wrapping addition can be undone exactly: with a.x = 2147483647 and b.x = 1 the sum is
    // -2147483648, and taking 1 away again gives 2147483647. So the second check holds for
    // overflowing input too.
    TavroPoint c = a;
    c += b;
    TAVRO_FUZZ_CHECK(c == sum && !(c != sum), "point +=");
    c -= b;
    TAVRO_FUZZ_CHECK(c == a, "point -= undoes +=");
    // The sizes hold the same numbers as the points, so the point results checked above serve as
    // expected values. One member per operator is compared.
    const TavroSize s(a.x, a.y);
    const TavroSize t(b.x, b.y);
    TAVRO_FUZZ_CHECK((s + t).cx == sum.x && (s - t).cy == diff.y && (s * n).cx == prod.x && (-s).cy == neg.y,
                     "size operators");
    const tagPOINT pt = a;
    TAVRO_FUZZ_CHECK(TavroPoint(pt) == a, "point through tagPOINT");
    const tagSIZE sz = s;
    TAVRO_FUZZ_CHECK(TavroSize(sz) == s, "size through tagSIZE");
}

void Rectangles(CInput& in) {
    const TavroRect a = AnyRect(in);
    const TavroRect b = AnyRect(in);
    const TavroPoint p(in.Int32(), in.Int32());
    const int32_t n = in.Int32();
    TAVRO_FUZZ_CHECK(Same(a + b, int64_t{a.left} + b.left, int64_t{a.top} + b.top, int64_t{a.right} + b.right,
                          int64_t{a.bottom} + b.bottom),
                     "rect + rect");
    TAVRO_FUZZ_CHECK(Same(a - b, int64_t{a.left} - b.left, int64_t{a.top} - b.top, int64_t{a.right} - b.right,
                          int64_t{a.bottom} - b.bottom),
                     "rect - rect");
    TAVRO_FUZZ_CHECK(Same(a + p, int64_t{a.left} + p.x, int64_t{a.top} + p.y, int64_t{a.right} + p.x,
                          int64_t{a.bottom} + p.y),
                     "rect + point");
    TAVRO_FUZZ_CHECK(Same(a - p, int64_t{a.left} - p.x, int64_t{a.top} - p.y, int64_t{a.right} - p.x,
                          int64_t{a.bottom} - p.y),
                     "rect - point");
    TAVRO_FUZZ_CHECK(Same(a * n, int64_t{a.left} * n, int64_t{a.top} * n, int64_t{a.right} * n,
                          int64_t{a.bottom} * n),
                     "rect * n");
    TAVRO_FUZZ_CHECK(Same(-a, -int64_t{a.left}, -int64_t{a.top}, -int64_t{a.right}, -int64_t{a.bottom}), "-rect");
    if (n != 0) {
        const TavroRect q = a / n;
        TAVRO_FUZZ_CHECK(q.left == Quotient(a.left, n) && q.top == Quotient(a.top, n) &&
                             q.right == Quotient(a.right, n) && q.bottom == Quotient(a.bottom, n),
                         "rect / n");
    }
    // Both extents wrap like the other operators: left = -2147483648 with right = 2147483647 has a
    // width of -1, not 4294967295.
    TAVRO_FUZZ_CHECK(a.Width() == Wrap(int64_t{a.right} - a.left) && a.Height() == Wrap(int64_t{a.bottom} - a.top),
                     "width and height");
    const TavroRect fromCorner(p, TavroSize(b.left, b.top));
    TAVRO_FUZZ_CHECK(Same(fromCorner, p.x, p.y, int64_t{p.x} + b.left, int64_t{p.y} + b.top), "rect of point, size");
    const tagRECT rc = a;
    TAVRO_FUZZ_CHECK(TavroRect(rc) == a, "rect through tagRECT");
    CTavroRect c(a);
    TAVRO_FUZZ_CHECK(c == a && a == c && !(c != a), "CTavroRect against TavroRect");
    // Emptiness follows the wrapped extents, so a rectangle whose width overflows to -1 counts as
    // empty even though its right edge lies past its left one.
    TAVRO_FUZZ_CHECK(c.IsEmpty() == (a.Width() < 1 || a.Height() < 1), "IsEmpty");
    c.Empty();
    TAVRO_FUZZ_CHECK(c == TavroRect(0, 0, 0, 0) && c.IsEmpty(), "Empty");
    // Comparing bytes is a valid yardstick only while TavroRect is its four edges with no padding
    // or further members.
    TAVRO_FUZZ_CHECK((a == b) == (std::memcmp(&a, &b, sizeof a) == 0), "rect ==");
}

// Half away from zero, saturated, 0 for NaN.
int32_t Rounded(double v) {
    // NaN has to go first: it fails every comparison below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(v))
        return 0;
    // Ties move away from zero: 2.5 gives floor(3.0) = 3 and -2.5 gives ceil(-3.0) = -3.
    // Infinities pass through unchanged and are caught by the limits below, which must come before
    // the cast since converting an out-of-range double is undefined.
    const double r = v >= 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5);
    if (r >= 2147483647.0)
        return INT32_MAX;
    if (r <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(r);
}

void DoubleRectangles(CInput& in) {
    TavroDblRect d;
    d.left = in.Bool() ? in.Raw<double>() : in.Double();
    d.top = in.Bool() ? in.Raw<double>() : in.Double();
    // Right and bottom favour exact ties. Bottom also reaches just beyond the range: -2147483648 -
    // 0.5 rounds to -2147483649 and must saturate to INT32_MIN.
    d.right = in.Bool() ? in.Raw<double>() : in.Between(-1000, 1000) + 0.5;
    d.bottom = in.Bool() ? in.Raw<double>() : static_cast<double>(in.Int32()) - 0.5;
    const TavroRect r = d;
    const int32_t want[4] = {Rounded(d.left), Rounded(d.top), Rounded(d.right), Rounded(d.bottom)};
    const int32_t got[4] = {r.left, r.top, r.right, r.bottom};
    // The loops index from the address of left, so the four doubles have to stay adjacent and in
    // the order left, top, right, bottom, matching want and got.
    for (int i = 0; i < 4; ++i) {
        // floor(v + 0.5) and the cast of v + 0.5 part only where v + 0.5
        // is not exact; either is a rounding of v.
        const bool fNear = got[i] == want[i] ||
                           (std::isfinite((&d.left)[i]) && std::fabs(got[i] - (&d.left)[i]) <= 0.5 + 1e-9 &&
                            std::fabs((&d.left)[i]) < 2147483647.0);
        // For 0.49999999999999994 the sum with 0.5 becomes exactly 1.0, so Rounded gives 1, but 0
        // passes as well, being within half of the value. NaN, infinities and magnitudes from
        // 2147483647 up get no such slack and must match Rounded.
        TAVRO_FUZZ_CHECK(fNear, "TavroDblRect to TavroRect");
    }
    const TavroDblRect back(r);
    TAVRO_FUZZ_CHECK(TavroRect(TavroDblRect(back)) == r, "an int rectangle converts back to itself");
    // Equality of double rectangles allows 1e-10 either way on each edge, limits included. A NaN
    // edge fails both comparisons, so the rectangles are then unequal and != must answer true.
    bool fEqual = true;
    for (int i = 0; i < 4; ++i) {
        const double a = (&d.left)[i];
        const double b = (&back.left)[i];
        fEqual = fEqual && b - 1e-10 <= a && a <= b + 1e-10;
    }
    TAVRO_FUZZ_CHECK((d == back) == fEqual && (d != back) == !fEqual, "TavroDblRect ==");
}

// Data bytes of a palette entry that carry its colour.
size_t EntryBytes(int32_t nColorSpace) {
    // A result of 0 means that the entries are not compared at all: two palettes of such a type
    // are equal as soon as count and type agree. 16-bit colours take two bytes for each of three
    // channels, hence 6.
    switch (nColorSpace) {
    case kTavColorType_8x3_0201:
    case kTavColorType_8x3_0203:
    case kTavColorType_8x3_0204:
        return 3;
    case kTavColorType_8x4_0202:
        return 4;
    case kTavColorType_16x3_0201:
    case kTavColorType_16x3_0203:
    case kTavColorType_16x3_0204:
    case kTavColorType_16x3_0205:
        return 6;
    default:
        return 0;
    }
}

int32_t AnyColourType(CInput& in) {
    // Six of these types have colour bytes according to EntryBytes and the last three have none,
    // so both ways of comparing come up. One draw in four takes an arbitrary number instead.
    static constexpr int32_t kTypes[] = {kTavColorType_8x3_0201, kTavColorType_8x3_0203, kTavColorType_8x3_0204,
                                         kTavColorType_8x4_0202, kTavColorType_16x3_0201, kTavColorType_16x3_0205,
                                         kTavColorType_8x1_0100, kTavColorType_8x3_0206, kTavColorType_None};
    return in.Below(4) == 0 ? in.Int32() : kTypes[in.Below(static_cast<int32_t>(sizeof kTypes / sizeof kTypes[0]))];
}

void AnyPalette(CInput& in, TavroPalette& pal) {
    // Clearing first gives every byte a known value, padding included, which the whole-struct
    // memcmp in SetAndGetPalette relies on. The count may be negative or above 256, and filled
    // entries may lie past it.
    std::memset(&pal, 0, sizeof pal);
    pal.nCount = in.Bool() ? in.Between(0, 256) : in.Int32();
    pal.nColorSpace = AnyColourType(in);
    const int32_t nFilled = in.Between(0, 8);
    for (int32_t i = 0; i < nFilled; ++i)
        in.Bytes(&pal.aEntries[in.Below(256)], sizeof(TavroPixel));
}

bool ModelEqual(const TavroPalette& a, const TavroPalette& b) {
    // A count outside 0 to 256 makes a palette unequal even to its own copy, and the test keeps
    // the loop below within aEntries. With a count of 0, matching types are enough.
    if (a.nCount != b.nCount || a.nColorSpace != b.nColorSpace || a.nCount < 0 || a.nCount > 256)
        return false;
    const size_t nBytes = EntryBytes(a.nColorSpace);
    for (int32_t i = 0; i < a.nCount && nBytes; ++i)
        if (std::memcmp(a.aEntries[i].aData, b.aEntries[i].aData, nBytes) != 0)
            return false;
    return true;
}

void Palettes(CInput& in) {
    // Heap blocks of exactly one palette: a read past one stops the run.
    std::unique_ptr<TavroPalette> pA(new TavroPalette);
    std::unique_ptr<TavroPalette> pB(new TavroPalette);
    AnyPalette(in, *pA);
    // A copy with at most one changed byte probes the edge of equality. The XOR operand is 1 to
    // 255, so the byte really changes, but that matters only inside the compared part: with 3
    // colour bytes and a count of 10, byte 1 of entry 3 counts, while byte 5 or entry 10 does not.
    // An entry's own colour type never counts.
    if (in.Bool()) {
        *pB = *pA;
        if (in.Bool())
            pB->aEntries[in.Below(256)].aData[in.Below(8)] ^= static_cast<uint8_t>(1 + in.Below(255));
        if (in.Bool())
            pB->aEntries[in.Below(256)].nColorSpace ^= 1;
    } else {
        AnyPalette(in, *pB);
    }
    const bool fWant = ModelEqual(*pA, *pB);
    TAVRO_FUZZ_CHECK((*pA == *pB) == fWant && (*pB == *pA) == fWant, "palette ==");
    TAVRO_FUZZ_CHECK((*pA != *pB) == !fWant, "palette !=");
}

// One manager for the whole run, with an image for the palettes and one
// for the rectangles, and a destination that keeps what it hears.
class CPaletteListener : public ITavroDataDestination {
public:
    // Both images report here and the source is ignored, so a check has to compare against a count
    // taken just before its call. The palette data is copied, so it can be examined after the call
    // without relying on how long pData stays valid.
    ITavroError* ReceiveNotification(const ITavroDataSource*, int32_t nNotification, void* pData) override {
        if (nNotification == kTavNotify_PaletteChanged) {
            ++nPaletteNews;
            last = *static_cast<const TavroPaletteNotifyData*>(pData);
        } else if (nNotification == kTavNotify_DataChanged) {
            ++nDataNews;
        }
        return nullptr;
    }
    int32_t nPaletteNews = 0;
    int32_t nDataNews = 0;
    TavroPaletteNotifyData last;
};

// The three bytes per pixel belong to kTavColorType_8x3_0201, which CWorld sets on the pixel
// image; the two must change together. The model is then 40 * 30 * 3 = 3600 bytes.
constexpr int32_t kWidth = 40;
constexpr int32_t kHeight = 30;
constexpr int32_t kBytes = 3;

struct CWorld {
    // Declared first and so destroyed last: the folder goes only after the destructor body has
    // released the manager that has its page file there.
    TavroTest::CTempDir dir;
    ITavroManager* pMgr = nullptr;
    ITavroImage* pPalette = nullptr;
    ITavroImage* pPixels = nullptr;
    CPaletteListener listener;
    // Starts as zeros, so a new image is expected to read as zeros before its first SetData.
    std::vector<uint8_t> model = std::vector<uint8_t>(kWidth * kHeight * kBytes, 0);

    CWorld() {
        const TavroFile path(dir.File("tiles.tmp").c_str());
        TAVRO_FUZZ_CHECK(!ITavroManager::_CreateTavroManager(ITavroManager::GetTavroVersion(), &pMgr, path, 1, 1024, 0),
                         "manager");
        TAVRO_FUZZ_CHECK(!pMgr->CreateImage(&pPalette, 0) && !pMgr->CreateImage(&pPixels, 0), "images");
        TAVRO_FUZZ_CHECK(!pPalette->SetColorSpace(kTavColorType_8x3_0201) && !pPalette->SetSize(1, 1), "palette image");
        TAVRO_FUZZ_CHECK(!pPixels->SetColorSpace(kTavColorType_8x3_0201) && !pPixels->SetSize(kWidth, kHeight),
                         "pixel image");
        // The listener is connected last, so the set-up above does not reach its counters.
        TAVRO_FUZZ_CHECK(!TavroDataConnect(pPalette, &listener) && !TavroDataConnect(pPixels, &listener), "links");
    }
    // The body runs before any member is destroyed, so the listener is still alive while the
    // images it is linked to are released.
    ~CWorld() {
        pPalette->Release();
        pPixels->Release();
        pMgr->Release();
    }
    // The destructor releases the raw pointers, so a copy would release them twice.
    CWorld(const CWorld&) = delete;
    CWorld& operator=(const CWorld&) = delete;
};

// Given back, page file and folder included, when the run ends.
CWorld& World() {
    // Built on first use and kept across inputs, so palette, pixels and model carry over from one
    // input to the next. Checks therefore start from what was read or counted just before.
    static CWorld world;
    return world;
}

void SetAndGetPalette(CInput& in) {
    CWorld& w = World();
    std::unique_ptr<TavroPalette> pOld(new TavroPalette);
    TAVRO_FUZZ_CHECK(!w.pPalette->GetPalette(pOld.get()), "GetPalette");
    if (in.Below(8) == 0) {
        // A new colour type drops the count and the type, not the entries.
        const int32_t nColorSpace = in.Bool() ? kTavColorType_8x3_0201 : kTavColorType_8x1_0100;
        TAVRO_FUZZ_CHECK(!w.pPalette->SetColorSpace(nColorSpace), "SetColorSpace");
        std::unique_ptr<TavroPalette> pNow(new TavroPalette);
        TAVRO_FUZZ_CHECK(!w.pPalette->GetPalette(pNow.get()), "GetPalette");
        // This is required even when the type set is the one the image already had.
        TAVRO_FUZZ_CHECK(pNow->nCount == 0 && pNow->nColorSpace == kTavColorType_None &&
                             std::memcmp(pNow->aEntries, pOld->aEntries, sizeof pOld->aEntries) == 0,
                         "palette after a new colour type");
        return;
    }
    std::unique_ptr<TavroPalette> pNew(new TavroPalette);
    AnyPalette(in, *pNew);
    const int32_t nNews = w.listener.nPaletteNews;
    // Any palette must be accepted, including one with a count or type that makes no sense, and
    // each call must notify exactly once even if nothing changes.
    TAVRO_FUZZ_CHECK(!w.pPalette->SetPalette(*pNew), "SetPalette");
    TAVRO_FUZZ_CHECK(w.listener.nPaletteNews == nNews + 1, "one palette notification");
    TAVRO_FUZZ_CHECK(std::memcmp(&w.listener.last.oldPalette, pOld.get(), sizeof(TavroPalette)) == 0, "old palette");
    TAVRO_FUZZ_CHECK(std::memcmp(&w.listener.last.newPalette, pNew.get(), sizeof(TavroPalette)) == 0, "new palette");
    std::unique_ptr<TavroPalette> pBack(new TavroPalette);
    TAVRO_FUZZ_CHECK(!w.pPalette->GetPalette(pBack.get()), "GetPalette");
    TAVRO_FUZZ_CHECK(std::memcmp(pBack.get(), pNew.get(), sizeof(TavroPalette)) == 0, "palette read back");
}

// Rectangles and strides as a host might get them wrong. What is inside
// the image with room in the buffer moves; an empty rectangle is null; the
// rest is refused with 1014, the pixels, the buffer and the listeners as
// they were. Buffers are heap blocks of exactly the bytes the request
// reaches, so a stray access stops the run.
void Rectangle(CInput& in) {
    CWorld& w = World();
    TavroRect r;
    r.left = in.Near(kWidth);
    r.top = in.Near(kHeight);
    // The near variant gives a width of -1 to 6. It may wrap: left = 2147483647 plus 1 makes right
    // = -2147483648, which is an empty rectangle.
    r.right = in.Bool() ? in.Near(kWidth) : Wrap(int64_t{r.left} + in.Between(-1, 6));
    r.bottom = in.Bool() ? in.Near(kHeight) : Wrap(int64_t{r.top} + in.Between(-1, 6));
    // Unlike TavroRect::Width, the extents are kept in 64 bits. Edges at INT32_MIN and INT32_MAX
    // give 4294967295, so that rectangle is refused as outside the image and not taken for an
    // empty one.
    const int64_t nWidth = int64_t{r.right} - r.left;
    const int64_t nHeight = int64_t{r.bottom} - r.top;
    int32_t nStride = Wrap(std::max<int64_t>(nWidth, 0) * kBytes);
    // Half of the draws keep the tightest stride, 15 for a width of 5; the others take any number,
    // fall 1 to 4 bytes short, or leave a gap of 1 to 40 bytes.
    const int32_t nHow = in.Below(6);
    if (nHow == 0)
        nStride = in.Int32();
    else if (nHow == 1)
        nStride = Wrap(int64_t{nStride} - in.Between(1, 4));
    else if (nHow == 2)
        nStride = Wrap(int64_t{nStride} + in.Between(1, 40));
    // A valid stride that would need a block of gigabytes keeps its excess
    // small instead.
    if (nWidth > 0 && nHeight > 1 && int64_t{nStride} > nWidth * kBytes && (nHeight - 1) * nStride > (1 << 20))
        nStride = static_cast<int32_t>(nWidth * kBytes + nStride % 61);
    const bool fNull = in.Below(10) == 0;
    const bool fWrite = in.Bool();

    const bool fEmpty = nWidth <= 0 || nHeight <= 0;
    const bool fInside = r.left >= 0 && r.top >= 0 && r.right <= kWidth && r.bottom <= kHeight;
    // The last row counts only with its pixels: width 5, height 3 and stride 20 reach 2 * 20 + 15
    // = 55 bytes, not 60. With a single row the stride adds nothing, so it may stay huge.
    const bool fValid = !fEmpty && fInside && !fNull && int64_t{nStride} >= nWidth * kBytes;
    // The bytes the request reaches when valid; one byte otherwise.
    const size_t nBlock = fValid ? static_cast<size_t>((nHeight - 1) * nStride + nWidth * kBytes) : 1;
    std::unique_ptr<uint8_t[]> pBlock(new uint8_t[nBlock]);
    for (size_t i = 0; i < nBlock; ++i)
        pBlock[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::vector<uint8_t> block(pBlock.get(), pBlock.get() + nBlock);
    void* const pBuffer = fNull ? nullptr : pBlock.get();
    const int32_t nNews = w.listener.nDataNews;

    const int32_t nCode = fWrite ? RootCode(w.pPixels->SetData(pBuffer, nStride, r))
                                 : RootCode(w.pPixels->GetData(pBuffer, nStride, r));
    // Emptiness outranks every other defect: an empty rectangle succeeds even with a null buffer
    // or a stride that is too small.
    const int32_t nWant = fEmpty ? 0 : fValid ? 0 : kTavResult_InvalidArgument;
    TAVRO_FUZZ_CHECK(nCode == nWant, "answer " + std::to_string(nCode) + " to (" + std::to_string(r.left) + "," +
                                         std::to_string(r.top) + ")-(" + std::to_string(r.right) + "," +
                                         std::to_string(r.bottom) + ") stride " + std::to_string(nStride));
    // Only a valid write notifies; reads, empty rectangles and refusals must stay silent.
    TAVRO_FUZZ_CHECK(w.listener.nDataNews == nNews + (fWrite && fValid ? 1 : 0), "data notifications");
    if (fValid) {
        for (int64_t y = 0; y < nHeight; ++y) {
            uint8_t* pRow = pBlock.get() + y * nStride;
            // Finds the row in the tightly packed model: top 1 and left 2 start at (1 * 40 + 2) *
            // 3 = 126. A valid write updates the model and a valid read is checked against it. The
            // last row has no gap to check, since the block ends with its pixels.
            uint8_t* pModel = w.model.data() + ((r.top + y) * kWidth + r.left) * kBytes;
            if (fWrite)
                std::memcpy(pModel, pRow, static_cast<size_t>(nWidth * kBytes));
            else
                TAVRO_FUZZ_CHECK(std::memcmp(pModel, pRow, static_cast<size_t>(nWidth * kBytes)) == 0, "pixels read");
            // The gap between rows is the host's.
            if (y + 1 < nHeight)
                for (int64_t k = nWidth * kBytes; k < nStride; ++k)
                    TAVRO_FUZZ_CHECK(pRow[k] == block[static_cast<size_t>(y * nStride + k)], "a byte between rows");
        }
    } else {
        TAVRO_FUZZ_CHECK(std::memcmp(pBlock.get(), block.data(), nBlock) == 0, "a refused read wrote");
    }
    // Now and then the whole image against the model.
    if (in.Below(16) == 0) {
        // The model changes only on valid writes, so pixels altered outside a rectangle or by a
        // refused write show up here, or in a later read of the same place.
        std::vector<uint8_t> all(w.model.size());
        TAVRO_FUZZ_CHECK(!w.pPixels->GetData(all.data(), kWidth * kBytes, TavroRect(0, 0, kWidth, kHeight)),
                         "GetData of the whole image");
        TAVRO_FUZZ_CHECK(all == w.model, "the image against its model");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    CInput in(pData, nSize);
    // A run ends when the input is used up or after 64 operations, which bounds the time a long
    // input can take.
    for (int nOps = 0; in.More() && nOps < 64; ++nOps) {
        switch (in.Below(6)) {
        case 0:
            PointsAndSizes(in);
            break;
        case 1:
            Rectangles(in);
            break;
        case 2:
            DoubleRectangles(in);
            break;
        case 3:
            Palettes(in);
            break;
        case 4:
            SetAndGetPalette(in);
            break;
        default:
            Rectangle(in);
            break;
        }
    }
    return 0;
}
