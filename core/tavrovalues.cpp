// The arithmetic operators of the exported point, size and rectangle: member
// by member, wrapping as 32-bit two's complement.
#include <tavro.h>

#include "core/tavroarith.h"

using namespace TavroArith;

// Each line reads only its own member of o, so o may be the same object: p += p doubles both
// coordinates.
TavroPoint& TavroPoint::operator+=(const TavroPoint& o) {
    x = Add(x, o.x);
    y = Add(y, o.y);
    return *this;
}
TavroPoint& TavroPoint::operator-=(const TavroPoint& o) {
    x = Sub(x, o.x);
    y = Sub(y, o.y);
    return *this;
}
// n comes by value, so p *= p.x uses the old x on both lines: (2, 3) becomes (4, 6).
TavroPoint& TavroPoint::operator*=(int32_t n) {
    x = Mul(x, n);
    y = Mul(y, n);
    return *this;
}
TavroPoint& TavroPoint::operator/=(int32_t n) {
    x = Div(x, n);
    y = Div(y, n);
    return *this;
}
// The binary operators change a temporary copy and return it by value, because the reference that
// += gives back would dangle once the temporary is gone.
const TavroPoint TavroPoint::operator+(const TavroPoint& o) const { return TavroPoint(*this) += o; }
const TavroPoint TavroPoint::operator-(const TavroPoint& o) const { return TavroPoint(*this) -= o; }
const TavroPoint TavroPoint::operator*(int32_t n) const { return TavroPoint(*this) *= n; }
const TavroPoint TavroPoint::operator/(int32_t n) const { return TavroPoint(*this) /= n; }
// The lowest int32_t has no positive counterpart, so negation wraps it back to itself.
const TavroPoint TavroPoint::operator-() const { return TavroPoint(Neg(x), Neg(y)); }

TavroSize& TavroSize::operator+=(const TavroSize& o) {
    cx = Add(cx, o.cx);
    cy = Add(cy, o.cy);
    return *this;
}
TavroSize& TavroSize::operator-=(const TavroSize& o) {
    cx = Sub(cx, o.cx);
    cy = Sub(cy, o.cy);
    return *this;
}
TavroSize& TavroSize::operator*=(int32_t n) {
    cx = Mul(cx, n);
    cy = Mul(cy, n);
    return *this;
}
TavroSize& TavroSize::operator/=(int32_t n) {
    cx = Div(cx, n);
    cy = Div(cy, n);
    return *this;
}
const TavroSize TavroSize::operator+(const TavroSize& o) const { return TavroSize(*this) += o; }
const TavroSize TavroSize::operator-(const TavroSize& o) const { return TavroSize(*this) -= o; }
const TavroSize TavroSize::operator*(int32_t n) const { return TavroSize(*this) *= n; }
const TavroSize TavroSize::operator/(int32_t n) const { return TavroSize(*this) /= n; }
const TavroSize TavroSize::operator-() const { return TavroSize(Neg(cx), Neg(cy)); }

// Point (10, 20) with size (100, 50) gives the edges 10, 20, 110, 70. A negative size puts right
// before left, as nothing reorders the edges.
TavroRect::TavroRect(const TavroPoint& pt, const TavroSize& sz)
    : left(pt.x), top(pt.y), right(Add(pt.x, sz.cx)), bottom(Add(pt.y, sz.cy)) {}

// Wrapping subtraction undoes the constructor's wrapping addition, so the cx passed in comes back
// even when right has wrapped.
int32_t TavroRect::Width() const { return Sub(right, left); }
int32_t TavroRect::Height() const { return Sub(bottom, top); }

namespace {
// Applies op to the four edges of r and o, each with its counterpart.
template <class Op>
TavroRect& EdgeByEdge(TavroRect& r, const TavroRect& o, Op op) {
    r.left = op(r.left, o.left);
    r.top = op(r.top, o.top);
    r.right = op(r.right, o.right);
    r.bottom = op(r.bottom, o.bottom);
    return r;
}
} // namespace

TavroRect& TavroRect::operator+=(const TavroRect& o) { return EdgeByEdge(*this, o, Add); }
TavroRect& TavroRect::operator-=(const TavroRect& o) { return EdgeByEdge(*this, o, Sub); }
// The point is applied to both corners, so the rectangle moves and keeps its size: (10, 20, 110,
// 70) += (5, -3) gives (15, 17, 115, 67).
TavroRect& TavroRect::operator+=(const TavroPoint& pt) { return *this += TavroRect(pt.x, pt.y, pt.x, pt.y); }
TavroRect& TavroRect::operator-=(const TavroPoint& pt) { return *this -= TavroRect(pt.x, pt.y, pt.x, pt.y); }
// Scales the edges, hence the position as well as the size: (10, 20, 30, 40) times 2 is (20, 40,
// 60, 80).
TavroRect& TavroRect::operator*=(int32_t n) { return EdgeByEdge(*this, TavroRect(n, n, n, n), Mul); }
// Each edge is divided separately, so the new width need not equal the old width divided by n.
TavroRect& TavroRect::operator/=(int32_t n) { return EdgeByEdge(*this, TavroRect(n, n, n, n), Div); }
const TavroRect TavroRect::operator+(const TavroRect& o) const { return TavroRect(*this) += o; }
const TavroRect TavroRect::operator-(const TavroRect& o) const { return TavroRect(*this) -= o; }
const TavroRect TavroRect::operator+(const TavroPoint& pt) const { return TavroRect(*this) += pt; }
const TavroRect TavroRect::operator-(const TavroPoint& pt) const { return TavroRect(*this) -= pt; }
const TavroRect TavroRect::operator*(int32_t n) const { return TavroRect(*this) *= n; }
const TavroRect TavroRect::operator/(int32_t n) const { return TavroRect(*this) /= n; }
// The edges are not swapped: (1, 2, 3, 4) turns into (-1, -2, -3, -4), whose Width is -2.
const TavroRect TavroRect::operator-() const { return TavroRect(Neg(left), Neg(top), Neg(right), Neg(bottom)); }
