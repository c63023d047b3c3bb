// Special members of the interfaces that carry no behaviour of their own:
// constructing, copying and assigning an interface touches no state, and the
// destructors only run the bases'.
#include <tavro.h>

#define TAVRO_PLAIN_INTERFACE(I)                                                                                    \
    I::I() = default;                                                                                               \
    I::I(const I&) = default;                                                                                       \
    I& I::operator=(const I&) = default;                                                                            \
    I::~I() = default;

TAVRO_PLAIN_INTERFACE(ITavroError)
TAVRO_PLAIN_INTERFACE(ITavroState)
TAVRO_PLAIN_INTERFACE(ITavroTileGrid)
