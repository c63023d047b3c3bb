// Special members of the interfaces that carry no behaviour of their own:
// constructing, copying and assigning an interface touches no state, and the
// destructors only run the bases'.
#include <tavro.h>

#include "core/tavrointerfaces.h"

TAVRO_PLAIN_INTERFACE(ITavroError)
TAVRO_PLAIN_INTERFACE(ITavroState)
TAVRO_PLAIN_INTERFACE(ITavroTileGrid)
