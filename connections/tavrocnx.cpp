// The registry object itself: making, destroying and inspecting it.
#include "connections/tavrocnx.h"

#include <new>

#include "core/tavroassert.h"
#include "core/tavroraise.h"

// Makes and ends registries: a host gets one from CreateConnections and gives it back through
// Release, which deletes any registry but the built-in one.
CTavroConnections::CTavroConnections() : m_Sync("CTavroConnections", -1) {
    m_Sync.SetOrderRole(Qx::CSyncCritical::eOrder::Registry);
}

CTavroConnections::~CTavroConnections() {
    // Done first, so that if this registry is current, exported calls fall back to the built-in
    // one instead of an object being destroyed.
    StopBeingCurrent();
    TAVRO_ASSERT(m_ConnectionList.size() == 0);
    TAVRO_ASSERT(m_NotificationPtrVec.size() == 0);
}

void CTavroConnections::Release() {
    if (this != &BuiltIn())
        delete this;
}

ITavroError* ITavroConnections::CreateConnections(ITavroConnections** ppConnections) {
    if (!TAVRO_REQUIRE(ppConnections))
        return TavroRaise(TAVRO_HERE, kTavResult_InvalidArgument);
    *ppConnections = nullptr;
    try {
        *ppConnections = new CTavroConnections;
    } catch (const std::bad_alloc&) {
        return TavroRaise(TAVRO_HERE, kTavResult_OutOfMemory);
    }
    return nullptr;
}
