// The special members of an interface that carries no state: constructing,
// copying and assigning it touch nothing, and its destructor only runs the
// bases'. Each interface of the public header that has them defines them once,
// in the layer that implements it.
#ifndef TAVRO_CORE_INTERFACES_H
#define TAVRO_CORE_INTERFACES_H

#define TAVRO_PLAIN_INTERFACE(I)                                                                                    \
    I::I() = default;                                                                                               \
    I::I(const I&) = default;                                                                                       \
    I& I::operator=(const I&) = default;                                                                            \
    I::~I() = default;

#endif
