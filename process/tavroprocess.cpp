#include "process/tavroprocess.h"

#include <atomic>

namespace TavroProcess {

namespace {
// Set once the process objects exist; stays set after they are destroyed, so
// that nothing passes through the definition of a destroyed static again.
std::atomic<bool> s_bBuilt{false};
} // namespace

CTavroProcessObjects& Objects() {
    static CTavroProcessObjects s_Objects;
    s_bBuilt.store(true, std::memory_order_release);
    return s_Objects;
}

CTavroErrorChainFactory* ErrorChainFactory() {
    if (s_pErrorChainFactory == nullptr && !s_bBuilt.load(std::memory_order_acquire))
        Objects();
    return s_pErrorChainFactory;
}

namespace {
// Loading the library builds the process objects before any call reaches it.
[[maybe_unused]] const bool s_bBuiltAtLoad = (Objects(), true);
} // namespace

} // namespace TavroProcess

CTavroConnections& CTavroConnections::BuiltIn() {
    // Asked at every exported call while the built-in registry is current:
    // the process objects are looked up once.
    static CTavroConnections* const s_pBuiltIn = &TavroProcess::Objects().m_DefaultConnections;
    return *s_pBuiltIn;
}
