// The registry object itself: making, destroying and inspecting it.
#include "connections/tavrocnx.h"

#include <new>

#include "core/tavroassert.h"
#include "core/tavroprocess.h"

CTavroConnections::CTavroConnections() : m_Sync("CTavroConnections", -1) {}

CTavroConnections::~CTavroConnections() {
    StopBeingCurrent();
    TAVRO_ASSERT(m_ConnectionList.size() == 0);
    TAVRO_ASSERT(m_NotificationPtrVec.size() == 0);
}

CTavroConnections& CTavroConnections::BuiltIn() {
    // Asked at every exported call while the built-in registry is current:
    // the process objects are looked up once.
    static CTavroConnections* const s_pBuiltIn = &TavroProcess::Objects().m_DefaultConnections;
    return *s_pBuiltIn;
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
