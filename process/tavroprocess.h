// The objects that live as long as the library is loaded. They are members of
// one structure, so their order of construction, and the reverse order of
// destruction, is the order of the members below, whatever order the linker
// gives the translation units.
//
// This unit sits above core/ and connections/ and ties them together at load:
// it installs the built-in registry into connections/ and the error-chain
// pool (which installs itself) into core/. Neither layer calls up into this
// one, so each links without it.
#ifndef TAVRO_PROCESS_PROCESS_H
#define TAVRO_PROCESS_PROCESS_H

#include "connections/tavrocnx.h"
#include "core/tavroerrorpool.h"

struct CTavroProcessObjects {
    CTavroProcessObjects();
    ~CTavroProcessObjects() = default;
    CTavroProcessObjects(const CTavroProcessObjects&) = delete;
    CTavroProcessObjects& operator=(const CTavroProcessObjects&) = delete;

    // The built-in connection registry: constructed before the pool and
    // destroyed after it.
    CTavroConnections m_DefaultConnections;
    CTavroErrorChainFactory m_ErrorChainFactory;
};

namespace TavroProcess {

// Built while the library loads, ahead of every other initialiser of the
// library; destroyed at unload. Not to be called once unloading has begun.
CTavroProcessObjects& Objects();

} // namespace TavroProcess

#endif
