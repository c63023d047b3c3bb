// The current registry: the one every exported connection function works on.
#include <atomic>

#include "connections/tavrocnx.h"
#include "core/tavroassert.h"

CTavroConnections* CTavroConnections::s_pBuiltIn = nullptr;

CTavroConnections& CTavroConnections::BuiltIn() {
    TAVRO_ASSERT_TEXT(s_pBuiltIn != nullptr, "the built-in registry is installed before any call reaches it");
    return *s_pBuiltIn;
}

void CTavroConnections::InstallBuiltIn(CTavroConnections* pBuiltIn) {
    TAVRO_ASSERT(s_pBuiltIn == nullptr);
    s_pBuiltIn = pBuiltIn;
}

namespace {
// Null stands for the built-in registry, so that it is current from the
// moment the library is loaded, whatever order the process objects are built
// in. Read at every exported call and swapped by hosts in any thread.
std::atomic<ITavroConnections*> s_pConnections{nullptr};

ITavroConnections* Designated(ITavroConnections* p) { return p != nullptr ? p : &CTavroConnections::BuiltIn(); }
} // namespace

ITavroConnections* TavroSetConnectionObject(ITavroConnections* pConnections) {
    return Designated(s_pConnections.exchange(pConnections));
}

ITavroConnections* TavroGetConnectionObject() { return Designated(s_pConnections.load()); }

void CTavroConnections::StopBeingCurrent() {
    // A registry that goes away while current hands the place back to the
    // built-in one; the built-in registry itself, at unload, changes nothing
    // anyone could still see.
    ITavroConnections* pExpected = this;
    s_pConnections.compare_exchange_strong(pExpected, nullptr);
}
