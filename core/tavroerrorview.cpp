// Reading an error: the record's location text, the two views that walk a
// chain, and the chain object, which reads its newest record through view A.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/tavroassert.h"
#include "core/tavroerror.h"
#include "core/tavroerrorpool.h"

namespace {

// The colon, room for any 32-bit number with its sign, and the terminator.
constexpr int32_t kLocationExtra = 13;

uint32_t AbsoluteLine(int32_t nLine) {
    return nLine < 0 ? 0u - static_cast<uint32_t>(nLine) : static_cast<uint32_t>(nLine);
}

} // namespace

int32_t CTavroError::FormatLocation(char* pLocation, int32_t nSize) const {
    const char* pszName = pszFile ? pszFile : "";
    const std::size_t nLength = std::strlen(pszName);
    if (nLength > static_cast<std::size_t>(INT32_MAX - kLocationExtra))
        return -1;
    const int32_t nNeeded = static_cast<int32_t>(nLength) + kLocationExtra;
    if (pLocation == nullptr)
        return nNeeded;
    if (nSize < nNeeded)
        return -1;
    return std::snprintf(pLocation, static_cast<std::size_t>(nSize), "%s:%" PRIu32, pszName, AbsoluteLine(nLine));
}

// --- views ---------------------------------------------------------------

const CTavroError* CTavroErrorProxy::Record() const {
    const CTavroError* pRecord = m_pChain->RecordAt(m_nIndex);
    TAVRO_ASSERT(pRecord != nullptr);
    return pRecord;
}

void CTavroErrorProxy::Release() { m_pChain->Release(); }

ITavroError* CTavroErrorProxy::GetNext() {
    if (m_nIndex <= 0)
        return nullptr;
    m_pOther->m_nIndex = m_nIndex - 1;
    return m_pOther;
}

int32_t CTavroErrorProxy::GetLocation(char* pLocation, int32_t nSize) {
    const CTavroError* pRecord = Record();
    return pRecord ? pRecord->FormatLocation(pLocation, nSize) : -1;
}

int32_t CTavroErrorProxy::GetKind() {
    const CTavroError* pRecord = Record();
    return pRecord ? pRecord->GetKind() : -1;
}

const char* CTavroErrorProxy::GetString() {
    const CTavroError* pRecord = Record();
    if (pRecord == nullptr)
        return "";
    TAVRO_ASSERT_TEXT(pRecord->IsText(), "e.nLine < 0 && e.nCode == kTavResult_StringError");
    return pRecord->IsText() ? m_pChain->TextAt(pRecord->nKind) : "";
}

int32_t CTavroErrorProxy::GetCode() {
    const CTavroError* pRecord = Record();
    return pRecord ? pRecord->nCode : -1;
}

const char* CTavroErrorProxy::GetRootString() { return m_pChain->GetRootString(); }

int32_t CTavroErrorProxy::GetRootCode() { return m_pChain->GetRootCode(); }

// --- the chain object ----------------------------------------------------

CTavroErrorProxy* CTavroErrorChain::ViewOfNewest() {
    TAVRO_ASSERT(!m_Errors.empty());
    if (m_Errors.empty())
        return nullptr;
    m_ProxyA.m_nIndex = static_cast<int32_t>(m_Errors.size() - 1);
    return &m_ProxyA;
}

CTavroErrorProxy* CTavroErrorChain::ViewOfRoot() {
    TAVRO_ASSERT(!m_Errors.empty());
    if (m_Errors.empty())
        return nullptr;
    m_ProxyA.m_nIndex = 0;
    return &m_ProxyA;
}

void CTavroErrorChain::Release() {
    if (m_pFactory != nullptr)
        m_pFactory->ReleaseChain(this);
}

ITavroError* CTavroErrorChain::GetNext() {
    CTavroErrorProxy* pView = ViewOfNewest();
    return pView ? pView->GetNext() : nullptr;
}

int32_t CTavroErrorChain::GetLocation(char* pLocation, int32_t nSize) {
    if (pLocation != nullptr && nSize >= 1)
        pLocation[0] = 0;
    CTavroErrorProxy* pView = ViewOfNewest();
    return pView ? pView->GetLocation(pLocation, nSize) : 0;
}

int32_t CTavroErrorChain::GetKind() {
    CTavroErrorProxy* pView = ViewOfNewest();
    return pView ? pView->GetKind() : -1;
}

const char* CTavroErrorChain::GetString() {
    CTavroErrorProxy* pView = ViewOfNewest();
    return pView ? pView->GetString() : "";
}

int32_t CTavroErrorChain::GetCode() {
    CTavroErrorProxy* pView = ViewOfNewest();
    return pView ? pView->GetCode() : -1;
}

const char* CTavroErrorChain::GetRootString() {
    CTavroErrorProxy* pView = ViewOfRoot();
    return pView ? pView->GetString() : "";
}

int32_t CTavroErrorChain::GetRootCode() {
    CTavroErrorProxy* pView = ViewOfRoot();
    return pView ? pView->GetCode() : -1;
}
