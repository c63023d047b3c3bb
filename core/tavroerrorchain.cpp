#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/tavroassert.h"
#include "core/tavroerror.h"
#include "core/tavroerrorpool.h"

namespace {

// View indices and text offsets are 32-bit; a chain never grows past them.
constexpr std::size_t kMaxEntries = INT32_MAX;

// Makes room for exactly nCapacity elements: the elements move into a
// temporary of that capacity, which then changes places with the array. The
// array keeps its own allocator (all compare equal), only the block moves.
template <class TArray>
void GrowExactly(TArray& ary, std::size_t nCapacity, const char* pszTemporary) {
    if (nCapacity > kMaxEntries)
        throw std::bad_alloc();
    TArray tmp{typename TArray::allocator_type(pszTemporary)};
    tmp.reserve(nCapacity);
    tmp.assign(ary.begin(), ary.end());
    ary.swap(tmp);
}

template <class TArray>
void CopyWithCapacity(TArray& ary, const TArray& source, std::size_t nMinCapacity) {
    ary.reserve(std::max(nMinCapacity, source.capacity()));
    ary.assign(source.begin(), source.end());
}

// Re-bases the text offsets of records moved behind nOffset bytes of texts.
// Wraps rather than overflows: a code record that merely looks like a text
// (code 1000 at line 0) may carry any kind, and reading checks offsets anyway.
struct CAdjustStringOffset {
    int32_t nOffset;
    void operator()(CTavroError& e) const {
        if (e.IsText())
            e.nKind = static_cast<int32_t>(static_cast<uint32_t>(e.nKind) + static_cast<uint32_t>(nOffset));
    }
};

} // namespace

CTavroErrorChain::CTavroErrorChain(CTavroErrorChainFactory* pFactory)
    : m_pFactory(pFactory), m_ProxyA(this, &m_ProxyB), m_ProxyB(this, &m_ProxyA),
      m_Errors(_MyAllocator<CTavroError>("m_Errors")), m_ErrorStrings(_MyAllocator<char>("m_ErrorStrings")) {
    m_Errors.reserve(kMinRecords);
    m_ErrorStrings.reserve(kMinTextBytes);
}

CTavroErrorChain::CTavroErrorChain() : CTavroErrorChain(s_pErrorChainFactory) {}

CTavroErrorChain::CTavroErrorChain(const CTavroErrorChain& other)
    : ITavroError(other), m_pFactory(s_pErrorChainFactory), m_ProxyA(this, &m_ProxyB), m_ProxyB(this, &m_ProxyA),
      m_Errors(_MyAllocator<CTavroError>("m_Errors")), m_ErrorStrings(_MyAllocator<char>("m_ErrorStrings")) {
    *this = other;
}

CTavroErrorChain& CTavroErrorChain::operator=(const CTavroErrorChain& other) {
    if (this == &other)
        return *this;
    // Built aside first, so that running out of memory leaves this chain as it was.
    CRecordArray errors(m_Errors.get_allocator());
    CTextArray strings(m_ErrorStrings.get_allocator());
    CopyWithCapacity(errors, other.m_Errors, kMinRecords);
    CopyWithCapacity(strings, other.m_ErrorStrings, kMinTextBytes);
    m_Errors.swap(errors);
    m_ErrorStrings.swap(strings);
    m_ProxyA.m_nIndex = other.m_ProxyA.m_nIndex;
    m_ProxyB.m_nIndex = other.m_ProxyB.m_nIndex;
    return *this;
}

CTavroErrorChain* CTavroErrorChain::FromError(ITavroError* pError) {
    if (auto* pChain = dynamic_cast<CTavroErrorChain*>(pError))
        return pChain;
    if (auto* pView = dynamic_cast<CTavroErrorProxy*>(pError))
        return pView->m_pChain;
    return nullptr;
}

CTavroErrorChain* CTavroErrorChain::FindOrStart(ITavroError* pError) noexcept {
    if (CTavroErrorChain* pChain = FromError(pError))
        return pChain;
    const bool bReserved = pError == CTavroErrorReserved::Instance();
    if (pError != nullptr && !bReserved)
        pError->Release(); // another implementation's record is not carried over
    CTavroErrorChainFactory* pFactory = s_pErrorChainFactory;
    CTavroErrorChain* pChain = pFactory ? pFactory->GetChain() : nullptr;
    if (pChain != nullptr && bReserved) {
        // A fresh chain has room for its first records, so this cannot fail.
        const CTavroError& e = CTavroErrorReserved::Record();
        pChain->AppendRecord(e.pszFile, e.nLine, e.nKind, e.nCode);
    }
    return pChain;
}

bool CTavroErrorChain::AppendRecord(const char* pszFile, int32_t nLine, int32_t nKind, int32_t nCode) noexcept {
    try {
        // Grown by a fixed step rather than doubled: a chain keeps its
        // capacity in the pool for as long as the library is loaded.
        if (m_Errors.size() == m_Errors.capacity())
            GrowExactly(m_Errors, m_Errors.size() + kRecordGrowth, "tmp4");
    } catch (...) {
        return false;
    }
    m_Errors.push_back(CTavroError{pszFile, nLine, nCode, nKind});
    return true;
}

bool CTavroErrorChain::AppendText(const char* pszFile, int32_t nLine, const char* pszText) noexcept {
    const std::size_t nLength = std::strlen(pszText);
    const std::size_t nOffset = m_ErrorStrings.size();
    if (nLength >= kMaxEntries - nOffset)
        return false;
    const std::size_t nNeeded = nOffset + nLength + 1;
    // -|line| without overflow: INT32_MIN is its own negation here.
    const int32_t nStoredLine = nLine <= 0 ? nLine : -nLine;
    if (!AppendRecord(pszFile, nStoredLine, static_cast<int32_t>(nOffset), kTavResult_StringError))
        return false;
    try {
        if (m_ErrorStrings.capacity() < nNeeded)
            GrowExactly(m_ErrorStrings, nNeeded, "tmp3");
    } catch (...) {
        m_Errors.pop_back();
        return false;
    }
    m_ErrorStrings.insert(m_ErrorStrings.end(), pszText, pszText + nLength + 1);
    return true;
}

bool CTavroErrorChain::AppendChain(const CTavroErrorChain& inner) noexcept {
    TAVRO_ASSERT(&inner != this);
    if (&inner == this)
        return false;
    const std::size_t nRecords = m_Errors.size() + inner.m_Errors.size();
    const std::size_t nOuterText = m_ErrorStrings.size();
    const std::size_t nText = nOuterText + inner.m_ErrorStrings.size();
    // Both arrays get their room before either changes, so that a failure
    // leaves the records and the texts in step.
    try {
        if (m_Errors.capacity() < nRecords)
            GrowExactly(m_Errors, nRecords, "tmp1");
        if (m_ErrorStrings.capacity() < nText)
            GrowExactly(m_ErrorStrings, nText, "tmp2");
    } catch (...) {
        return false;
    }
    const auto itFirstInner = m_Errors.insert(m_Errors.end(), inner.m_Errors.begin(), inner.m_Errors.end());
    m_ErrorStrings.insert(m_ErrorStrings.end(), inner.m_ErrorStrings.begin(), inner.m_ErrorStrings.end());
    std::for_each(itFirstInner, m_Errors.end(), CAdjustStringOffset{static_cast<int32_t>(nOuterText)});
    return true;
}

void CTavroErrorChain::Clear() noexcept {
    m_Errors.clear();
    m_ErrorStrings.clear();
}

const CTavroError* CTavroErrorChain::RecordAt(int32_t nIndex) const {
    if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= m_Errors.size())
        return nullptr;
    return &m_Errors[static_cast<std::size_t>(nIndex)];
}

const char* CTavroErrorChain::TextAt(int32_t nOffset) const {
    if (nOffset < 0 || static_cast<std::size_t>(nOffset) >= m_ErrorStrings.size())
        return "";
    return &m_ErrorStrings[static_cast<std::size_t>(nOffset)];
}
