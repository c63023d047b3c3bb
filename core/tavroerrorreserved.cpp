#include <new>

#include "core/tavroassert.h"
#include "core/tavroerror.h"

namespace {
// The location names this file: the record stands for whichever raise found
// the pool unable to hand out a chain.
constexpr CTavroError s_ReservedRecord{__FILE__, __LINE__, kTavResult_OutOfMemory, kTavErrorKind_Result};
} // namespace

CTavroErrorReserved* CTavroErrorReserved::Instance() noexcept {
    // Built in place on first use and never destroyed, so that it is still
    // there for a raise made while the process shuts down. Building it
    // allocates nothing and cannot fail.
    alignas(CTavroErrorReserved) static unsigned char s_aStorage[sizeof(CTavroErrorReserved)];
    static CTavroErrorReserved* const s_pReserved = new (s_aStorage) CTavroErrorReserved();
    return s_pReserved;
}

const CTavroError& CTavroErrorReserved::Record() { return s_ReservedRecord; }

void CTavroErrorReserved::Release() {}

ITavroError* CTavroErrorReserved::GetNext() { return nullptr; }

int32_t CTavroErrorReserved::GetLocation(char* pLocation, int32_t nSize) {
    return s_ReservedRecord.FormatLocation(pLocation, nSize);
}

int32_t CTavroErrorReserved::GetKind() { return s_ReservedRecord.GetKind(); }

const char* CTavroErrorReserved::GetString() {
    TAVRO_ASSERT_TEXT(s_ReservedRecord.IsText(), "e.nLine < 0 && e.nCode == kTavResult_StringError");
    return "";
}

int32_t CTavroErrorReserved::GetCode() { return s_ReservedRecord.nCode; }

const char* CTavroErrorReserved::GetRootString() { return GetString(); }

int32_t CTavroErrorReserved::GetRootCode() { return s_ReservedRecord.nCode; }
