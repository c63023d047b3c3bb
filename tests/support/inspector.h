// What the tests look at inside a registry, and nothing the library uses.
#ifndef TAVRO_TESTS_SUPPORT_INSPECTOR_H
#define TAVRO_TESTS_SUPPORT_INSPECTOR_H

#include <cstddef>
#include <vector>

#include "connections/tavrocnx.h"

class CTavroConnectionsInspector {
public:
    // Copies of the records in list order, taken under the registry's lock.
    static std::vector<CTavroConnections::CConnection> Records(CTavroConnections& registry);
    // The callers' addresses kept by the record of the effective pair (pSrc,
    // pDst); empty when there is none.
    static std::vector<void*> Callers(CTavroConnections& registry, const ITavroDataSource* pSrc,
                                      const ITavroDataDestination* pDst);
    // The sends in progress.
    static size_t DeliveryCount(CTavroConnections& registry);
    // The removals that are asking their checks or waiting.
    static size_t ListedRemovalCount(CTavroConnections& registry);
};

#endif
