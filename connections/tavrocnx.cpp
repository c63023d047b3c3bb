// The registry object itself: making, destroying and inspecting it.
#include "connections/tavrocnx.h"

#include <new>

#include "core/tavroassert.h"

CTavroConnections::CTavroConnections() : m_Sync("CTavroConnections", -1) {
    m_Sync.SetOrderRole(Qx::CSyncCritical::eOrder::Registry);
}

CTavroConnections::~CTavroConnections() {
    StopBeingCurrent();
    TAVRO_ASSERT(m_ConnectionList.size() == 0);
    TAVRO_ASSERT(m_NotificationPtrVec.size() == 0);
}

void CTavroConnections::Release() {
    if (this != &BuiltIn())
        delete this;
}

ITavroError* ITavroConnections::CreateConnections(ITavroConnections** ppConnections) {
    TAVRO_ASSERT(ppConnections);
    if (ppConnections == nullptr)
        return ITavroError::Add(nullptr, __FILE__, __LINE__, kTavErrorKind_Result, kTavResult_InvalidArgument);
    *ppConnections = nullptr;
    try {
        *ppConnections = new CTavroConnections;
    } catch (const std::bad_alloc&) {
        return ITavroError::Add(nullptr, __FILE__, __LINE__, kTavErrorKind_Result, kTavResult_OutOfMemory);
    }
    return nullptr;
}
