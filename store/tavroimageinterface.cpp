// Special members of the image interface: constructing, copying and
// assigning it touches no state; the destructor only runs the data source's.
#include <tavro.h>

#include "core/tavrointerfaces.h"

TAVRO_PLAIN_INTERFACE(ITavroImage)
