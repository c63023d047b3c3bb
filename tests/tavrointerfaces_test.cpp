// The special members that every interface exports: they carry no state, so
// constructing, copying and assigning through an interface never touches the
// implementing object's own members or its identity.
#include <tavro.h>

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

#include "support/ignoreerror.h"

namespace {

// Minimal implementations of each interface. kTag tells two implementing
// classes apart through one of the interface's own virtual operations.
template <int32_t kTag>
class ErrorProbe : public ITavroError {
public:
    // The interface's own assignment cannot reach m_nState, while ErrorProbe's defaulted one
    // copies it. A changed value after an assignment through ITavroError would therefore mean that
    // more than the interface part was written.
    explicit ErrorProbe(int32_t nState = 0) : m_nState(nState) {}
    ErrorProbe(const ErrorProbe&) = default;
    ErrorProbe& operator=(const ErrorProbe&) = default;
    ~ErrorProbe() override = default;
    void Release() override {}
    ITavroError* GetNext() override { return nullptr; }
    int32_t GetLocation(char*, int32_t) override { return 0; }
    int32_t GetKind() override { return 0; }
    const char* GetString() override { return nullptr; }
    int32_t GetCode() override { return kTag; }
    const char* GetRootString() override { return nullptr; }
    int32_t GetRootCode() override { return kTag; }
    int32_t m_nState;
};

// The tag leaves through GetStateSize's out parameter here, so a caller has to make the call and
// read the number back.
template <int32_t kTag>
class StateProbe : public ITavroState {
public:
    explicit StateProbe(int32_t nState = 0) : m_nState(nState) {}
    StateProbe(const StateProbe&) = default;
    StateProbe& operator=(const StateProbe&) = default;
    ~StateProbe() override = default;
    ITavroError* GetStateSize(int32_t* pnSize) const override {
        *pnSize = kTag;
        return nullptr;
    }
    ITavroError* StoreState(uint8_t**, int32_t*, int32_t*) const override { return nullptr; }
    ITavroError* RetrieveState(uint8_t**, int32_t*, int32_t*) override { return nullptr; }
    ITavroError* ResetState() override { return nullptr; }
    int32_t m_nState;
};

template <int32_t kTag>
class TileGridProbe : public ITavroTileGrid {
public:
    explicit TileGridProbe(int32_t nState = 0) : m_nState(nState) {}
    TileGridProbe(const TileGridProbe&) = default;
    TileGridProbe& operator=(const TileGridProbe&) = default;
    ~TileGridProbe() override = default;
    void Release() override {}
    // These answer nullptr, meaning no error, but write nothing through their out pointers. A test
    // that called them would read whatever its own variable held before.
    ITavroError* TileExists(bool*, int32_t, int32_t) const override { return nullptr; }
    ITavroError* GetTile(ITavroTile**, int32_t, int32_t) const override { return nullptr; }
    ITavroError* GetTileRect(TavroRect*, int32_t, int32_t) const override { return nullptr; }
    ITavroError* GetUsedRect(TavroRect*, int32_t, int32_t) const override { return nullptr; }
    int32_t GetCols() const override { return kTag; }
    int32_t GetRows() const override { return 0; }
    int32_t GetLeftInset() const override { return 0; }
    int32_t GetRightInset() const override { return 0; }
    int32_t GetTopInset() const override { return 0; }
    int32_t GetBottomInset() const override { return 0; }
    int32_t m_nState;
};

// Declared without a body, so an interface put into the Interfaces list without a specialization
// below fails to compile instead of running without a probe.
template <class I>
struct InterfaceTraits;
template <>
struct InterfaceTraits<ITavroError> {
    template <int32_t kTag>
    using Probe = ErrorProbe<kTag>;
    // Takes the interface by reference, so the call is dispatched through the object's table
    // pointer. The tag that comes back shows which class's table the object has at that moment.
    static int32_t Identity(ITavroError& e) { return e.GetCode(); }
};
template <>
struct InterfaceTraits<ITavroState> {
    template <int32_t kTag>
    using Probe = StateProbe<kTag>;
    static int32_t Identity(ITavroState& s) {
        // Starts at 0, which is neither of the tags in use (1 and 2), so a size that was never
        // written cannot pass for an identity.
        int32_t n = 0;
        TavroTest::IgnoreError(s.GetStateSize(&n));
        return n;
    }
};
template <>
struct InterfaceTraits<ITavroTileGrid> {
    template <int32_t kTag>
    using Probe = TileGridProbe<kTag>;
    static int32_t Identity(ITavroTileGrid& g) { return g.GetCols(); }
};

// Instantiates the probe with two tags, which gives two unrelated classes with different GetCode,
// GetStateSize or GetCols overrides. With one class for both objects, a table pointer copied by
// the assignment would go unnoticed.
template <class I>
class InterfaceTest : public ::testing::Test {
protected:
    using Traits = InterfaceTraits<I>;
    using ProbeA = typename Traits::template Probe<1>;
    using ProbeB = typename Traits::template Probe<2>;
};

using Interfaces = ::testing::Types<ITavroError, ITavroState, ITavroTileGrid>;
TYPED_TEST_SUITE(InterfaceTest, Interfaces);

// A data member added to an interface would shift every host's own members.
static_assert(sizeof(ITavroError) == sizeof(void*) && sizeof(ITavroState) == sizeof(void*) &&
                  sizeof(ITavroTileGrid) == sizeof(void*),
              "an interface holds only its table pointer");

// The numbers differ in both state and tag: a is 10 with tag 1, b is 20 with tag 2. A copy in
// either direction, of the member or of the identity, changes at least one of the four values
// checked at the end.
TYPED_TEST(InterfaceTest, AssignmentThroughTheInterfaceChangesNeitherObject) {
    typename TestFixture::ProbeA a(10);
    typename TestFixture::ProbeB b(20);
    TypeParam& ia = a;
    // ProbeA and ProbeB have no assignment between them, so it has to go through TypeParam. The
    // const source selects copy assignment, and binding the result shows that the operator answers
    // its left operand and not a temporary.
    TypeParam& result = (ia = std::as_const(b));
    EXPECT_EQ(&result, &ia);
    EXPECT_EQ(a.m_nState, 10);
    EXPECT_EQ(b.m_nState, 20);
    // Still the class it was constructed as, not the one assigned from.
    EXPECT_EQ(TestFixture::Traits::Identity(a), 1);
    EXPECT_EQ(TestFixture::Traits::Identity(b), 2);
}

} // namespace
