// The objects that live as long as the library is loaded. They are members of
// one structure, so their order of construction, and the reverse order of
// destruction, is the order of the members below, whatever order the linker
// gives the translation units.
#ifndef TAVRO_CORE_PROCESS_H
#define TAVRO_CORE_PROCESS_H

#include "connections/tavrocnx.h"
#include "core/tavroerrorpool.h"

struct CTavroProcessObjects {
    // The built-in connection registry: constructed before the pool and
    // destroyed after it.
    CTavroConnections m_DefaultConnections;
    CTavroErrorChainFactory m_ErrorChainFactory;
};

namespace TavroProcess {

// Built while the library loads (or at the first call, should a load-time
// initialiser elsewhere get here first); destroyed at unload. Not to be called
// once unloading has begun.
CTavroProcessObjects& Objects();

// The pool that raises take chains from (s_pErrorChainFactory, which a test
// may replace), after making sure the process objects exist; null once they
// are destroyed. Safe to call at any time.
CTavroErrorChainFactory* ErrorChainFactory();

} // namespace TavroProcess

#endif
