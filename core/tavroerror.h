// The library's implementation of ITavroError: records, the chain that holds
// them, the two views that walk it, and the reserved error that stands in when
// no chain can be had.
//
// A chain belongs to one thread at a time (the one that raised it, then the
// host) and takes no lock; only taking it from its pool and giving it back are
// guarded, by the pool.
#ifndef TAVRO_CORE_ERROR_H
#define TAVRO_CORE_ERROR_H

#include <tavro.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/tavroallocator.h"

class CTavroErrorChain;
class CTavroErrorChainFactory;

// One record. The default constructor leaves the fields unset.
struct CTavroError {
    const char* pszFile; // kept as a pointer: the text must outlive the error
    int32_t nLine;       // stored as -|line| (0 stays 0) for a text record
    int32_t nCode;       // result code, errno value, or kTavResult_StringError
    int32_t nKind;       // kind of a code record; text offset of a text record

    // Texts are raised with their line negated, so a text raised without a
    // location (line 0) counts as one too.
    bool IsText() const { return nCode == kTavResult_StringError && nLine <= 0; }
    // Kind as the host reads it: a text record's kind field holds its offset.
    int32_t GetKind() const { return IsText() ? int32_t{kTavErrorKind_Result} : nKind; }
    // "file:line" with the line's absolute value; see ITavroError::GetLocation.
    int32_t FormatLocation(char* pLocation, int32_t nSize) const;
};

// Reads one record of its chain. A chain carries two that take turns, so a
// walk never allocates.
class CTavroErrorProxy final : public ITavroError {
public:
    CTavroErrorProxy(CTavroErrorChain* pChain, CTavroErrorProxy* pOther) : m_pChain(pChain), m_pOther(pOther) {}
    ~CTavroErrorProxy() override = default;
    CTavroErrorProxy(const CTavroErrorProxy&) = delete;
    CTavroErrorProxy& operator=(const CTavroErrorProxy&) = delete;

    void Release() override;
    ITavroError* GetNext() override;
    int32_t GetLocation(char* pLocation, int32_t nSize) override;
    int32_t GetKind() override;
    const char* GetString() override;
    int32_t GetCode() override;
    const char* GetRootString() override;
    int32_t GetRootCode() override;

private:
    friend class CTavroErrorChain;

    CTavroErrorChain* m_pChain;
    CTavroErrorProxy* m_pOther;
    int32_t m_nIndex = 0;

    // Null when the index lies outside the chain's records (a view used
    // after its chain was released).
    const CTavroError* Record() const;
};

class CTavroErrorChain final : public ITavroError {
public:
    using CRecordArray = std::vector<CTavroError, _MyAllocator<CTavroError>>;
    using CTextArray = std::vector<char, _MyAllocator<char>>;

    enum : std::size_t { kMinRecords = 200, kMinTextBytes = 1024, kRecordGrowth = 50 };

    // A chain is given back to pFactory when released.
    explicit CTavroErrorChain(CTavroErrorChainFactory* pFactory);
    CTavroErrorChain();
    // A copy belongs to the pool of the moment, has views of its own, and
    // copies the records, the texts and where the views stand.
    CTavroErrorChain(const CTavroErrorChain& other);
    CTavroErrorChain& operator=(const CTavroErrorChain& other);
    ~CTavroErrorChain() override = default;

    // The object of the newest record.
    void Release() override;
    ITavroError* GetNext() override;
    int32_t GetLocation(char* pLocation, int32_t nSize) override;
    int32_t GetKind() override;
    const char* GetString() override;
    int32_t GetCode() override;
    const char* GetRootString() override;
    int32_t GetRootCode() override;

    // The chain an error object of this library belongs to (a chain or one of
    // its views); null for null, the reserved error and other implementations.
    static CTavroErrorChain* FromError(ITavroError* pError);
    // The chain to append to for the pending error pError: its own chain, or
    // one from the pool when there is none (another implementation's object is
    // released first; the reserved error becomes the root record of the new
    // chain). Null when the pool yields no chain.
    static CTavroErrorChain* FindOrStart(ITavroError* pError) noexcept;

    // Each either appends completely or, when memory runs out, leaves the
    // chain as it was and answers false.
    bool AppendRecord(const char* pszFile, int32_t nLine, int32_t nKind, int32_t nCode) noexcept;
    bool AppendText(const char* pszFile, int32_t nLine, const char* pszText) noexcept;
    // Appends the records and texts of another chain after this chain's own.
    bool AppendChain(const CTavroErrorChain& inner) noexcept;

    // Empties the chain for reuse; capacities stay.
    void Clear() noexcept;

    const CRecordArray& Records() const { return m_Errors; }
    const CTextArray& Texts() const { return m_ErrorStrings; }
    // Null outside the records.
    const CTavroError* RecordAt(int32_t nIndex) const;
    // The text at a text record's offset; "" when the offset is outside the texts.
    const char* TextAt(int32_t nOffset) const;

private:
    CTavroErrorChainFactory* m_pFactory;
    CTavroErrorProxy m_ProxyA;
    CTavroErrorProxy m_ProxyB;

    // View A aimed at the newest record or at the root; null on an empty chain.
    CTavroErrorProxy* ViewOfNewest();
    CTavroErrorProxy* ViewOfRoot();

    CRecordArray m_Errors;
    CTextArray m_ErrorStrings;
};

// What a raise returns when no chain can be had, so that running out of
// memory never reads as success: one record, code kTavResult_OutOfMemory.
// It is shared and never destroyed; releasing it does nothing, and adding to
// it starts a new chain whose root record is this one.
class CTavroErrorReserved final : public ITavroError {
public:
    static CTavroErrorReserved* Instance() noexcept;
    static const CTavroError& Record();

    void Release() override;
    ITavroError* GetNext() override;
    int32_t GetLocation(char* pLocation, int32_t nSize) override;
    int32_t GetKind() override;
    const char* GetString() override;
    int32_t GetCode() override;
    const char* GetRootString() override;
    int32_t GetRootCode() override;

private:
    CTavroErrorReserved() = default;
    ~CTavroErrorReserved() override = default;
};

#endif
