// What the fuzz targets share: reading typed values out of the fuzzer's
// bytes, with a bias towards the values at the edges of their range, and a
// check that stops the run with a message libFuzzer keeps with the input.
#ifndef TAVRO_TESTS_FUZZ_FUZZSUPPORT_H
#define TAVRO_TESTS_FUZZ_FUZZSUPPORT_H

#include <tavro.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace TavroFuzz {

// Stops the run: the input is kept as a crash.
[[noreturn]] inline void Fail(const char* pszFile, int nLine, const std::string& strWhat) {
    std::fprintf(stderr, "%s:%d: %s\n", pszFile, nLine, strWhat.c_str());
    std::abort();
}

#define TAVRO_FUZZ_CHECK(cond, what)                                                                                   \
    do {                                                                                                               \
        if (!(cond))                                                                                                   \
            ::TavroFuzz::Fail(__FILE__, __LINE__, std::string(#cond ": ") + (what));                                 \
    } while (0)

// The root code of an error, which is given back; 0 for null.
inline int32_t RootCode(ITavroError* pError) {
    if (!pError)
        return 0;
    const int32_t nCode = pError->GetRootCode();
    pError->Release();
    return nCode;
}

class CInput {
public:
    CInput(const uint8_t* pData, size_t nSize) : m_Data(pData, nSize) {}

    bool More() { return m_Data.remaining_bytes() > 0; }
    size_t Remaining() { return m_Data.remaining_bytes(); }
    uint8_t Byte() { return m_Data.ConsumeIntegral<uint8_t>(); }
    bool Bool() { return m_Data.ConsumeBool(); }
    int32_t Below(int32_t n) { return m_Data.ConsumeIntegralInRange<int32_t>(0, n - 1); }
    int32_t Between(int32_t nLow, int32_t nHigh) { return m_Data.ConsumeIntegralInRange<int32_t>(nLow, nHigh); }
    double Double() { return m_Data.ConsumeFloatingPoint<double>(); }
    // Raw bytes, as a host's memory would hold them.
    void Bytes(void* p, size_t n) {
        const size_t nGot = m_Data.ConsumeData(p, n);
        std::memset(static_cast<uint8_t*>(p) + nGot, 0, n - nGot);
    }
    template <class T>
    T Raw() {
        T value;
        Bytes(&value, sizeof value);
        return value;
    }
    // Any int32, often one at or next to an edge of the range.
    int32_t Int32() {
        static constexpr int32_t kEdges[] = {0, 1, -1, 2, INT32_MIN, INT32_MAX, INT32_MIN + 1, INT32_MAX - 1,
                                             0x10000, -0x10000, 0x40000000, 0x7FFF, 0x8000, 255, 256};
        if (Bool())
            return kEdges[Below(static_cast<int32_t>(sizeof kEdges / sizeof kEdges[0]))];
        return m_Data.ConsumeIntegral<int32_t>();
    }
    // A coordinate near [0, nExtent], or sometimes anything.
    int32_t Near(int32_t nExtent) {
        if (Below(8) == 0)
            return Int32();
        return Between(-2, nExtent + 2);
    }

private:
    FuzzedDataProvider m_Data;
};

} // namespace TavroFuzz

#endif
