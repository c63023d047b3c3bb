// The objects that live as long as the library is loaded. They are members of
// one structure, so their order of construction, and the reverse order of
// destruction, is the order of the members below, whatever order the linker
// gives the translation units.
//
// This unit sits above core/ and connections/: it is what ties them together
// at load. They reach it only through the two functions they declare for it
// (TavroProcess::ErrorChainFactory and CTavroConnections::BuiltIn), which
// are defined here.
#ifndef TAVRO_PROCESS_PROCESS_H
#define TAVRO_PROCESS_PROCESS_H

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

} // namespace TavroProcess

#endif
