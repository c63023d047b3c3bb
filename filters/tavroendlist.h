// A terminus's copy of one of its lists of link ends (its sources or its
// destinations), kept so that forwarding asks the registry nothing. The
// array keeps its capacity apart from its count, so that filling it never
// writes past it, whatever an earlier growth that failed left behind; it
// grows when a list outgrows it and never shrinks.
#ifndef TAVRO_FILTERS_TAVROENDLIST_H
#define TAVRO_FILTERS_TAVROENDLIST_H

#include <cstddef>
#include <cstdint>

namespace TavroFilters {

// Makes the nth allocation of an end list from now on, in this thread, fail
// (1 for the next one); 0 for none. For the tests of the out-of-memory paths.
void FailListAllocation(int32_t nth) noexcept;
// malloc and free, with the failure a test asked for.
void* AllocList(size_t nBytes) noexcept;
void FreeList(void* p) noexcept;

template <class T>
class CEndList {
public:
    CEndList() = default;
    ~CEndList() { FreeList(m_ap); }
    CEndList(const CEndList&) = delete;
    CEndList& operator=(const CEndList&) = delete;

    int32_t Count() const { return m_nCount; }
    int32_t Capacity() const { return m_nCapacity; }
    T* First() const { return m_nCount > 0 ? m_ap[0] : nullptr; }
    T* At(int32_t i) const { return m_ap[i]; }
    bool Contains(const T* p) const {
        for (int32_t i = 0; i < m_nCount; ++i)
            if (m_ap[i] == p)
                return true;
        return false;
    }

    // Room for nCount ends; false, with the array and count unchanged, when
    // it has to grow and cannot.
    bool Reserve(int32_t nCount) {
        if (nCount <= m_nCapacity)
            return true;
        T** ap = static_cast<T**>(AllocList(sizeof(T*) * static_cast<size_t>(nCount)));
        if (ap == nullptr)
            return false;
        FreeList(m_ap);
        m_ap = ap;
        m_nCapacity = nCount;
        m_nCount = 0;
        return true;
    }
    void Clear() { m_nCount = 0; }
    // The first nCount entries, cleared, become the list, for the registry's
    // list query to fill (nCount is at most the capacity).
    T** BeginFill(int32_t nCount) {
        m_nCount = nCount < 0 ? 0 : (nCount > m_nCapacity ? m_nCapacity : nCount);
        for (int32_t i = 0; i < m_nCount; ++i)
            m_ap[i] = nullptr;
        return m_ap;
    }
    // The query does not say how many entries it wrote: those it left empty
    // (the list shrank in between) are dropped.
    void EndFill() {
        int32_t nKept = 0;
        for (int32_t i = 0; i < m_nCount; ++i)
            if (m_ap[i] != nullptr)
                m_ap[nKept++] = m_ap[i];
        m_nCount = nKept;
    }

private:
    T** m_ap = nullptr;
    int32_t m_nCount = 0;
    int32_t m_nCapacity = 0;
};

} // namespace TavroFilters

#endif
