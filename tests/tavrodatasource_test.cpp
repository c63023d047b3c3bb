// The data-flow protocol's own members: bits per pixel from colour-type
// codes, the default checks and hooks, and what copying an end means.
#include "support/fakesource.h"
#include "support/probes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

using TavroTest::FakeSource;

namespace {

struct BitsCase {
    uint32_t nCode;
    int32_t nBits;
};

class DataSourceBitsPerPixel : public testing::TestWithParam<BitsCase> {};

TEST_P(DataSourceBitsPerPixel, DerivesFromTheCodeFields) {
    EXPECT_EQ(ITavroDataSource::GetBitsPerPixel(static_cast<int32_t>(GetParam().nCode)), GetParam().nBits);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DataSourceBitsPerPixel,
    testing::Values(BitsCase{kTavColorType_None, 0}, BitsCase{kTavColorType_1x1_0001, 1},
                    BitsCase{kTavColorType_2x1_0100, 2}, BitsCase{kTavColorType_4x1_0100, 4},
                    BitsCase{kTavColorType_8x1_0100, 8}, BitsCase{kTavColorType_16x1_0401, 16},
                    BitsCase{kTavColorType_8x3_0206, 24}, BitsCase{kTavColorType_8x4_0202, 32},
                    BitsCase{kTavColorType_16x3_0201, 48},
                    // Whole bytes per pixel: the low 16 bits count, the other fields not.
                    BitsCase{0x00010003, 24}, BitsCase{kTavColorType_ByteCountFlag, 0}, BitsCase{0x08070002, 16},
                    BitsCase{0x0001FFFF, 0xFFFF * 8},
                    // The model number does not enter; the component width is signed.
                    BitsCase{0x0806FFFF, 24}, BitsCase{0xF8020000, -8}, BitsCase{0x01FE0000, 127},
                    BitsCase{0x10060202, 48}),
    [](const testing::TestParamInfo<BitsCase>& info) {
        char szName[16];
        std::snprintf(szName, sizeof(szName), "Code%08X", info.param.nCode);
        return std::string(szName);
    });

class Listener : public ITavroDataDestination {
public:
    explicit Listener(int32_t nTag) : m_nTag(nTag) {}
    Listener(const Listener&) = default;
    ~Listener() override = default;
    ITavroError* ReceiveNotification(const ITavroDataSource*, int32_t, void*) override { return nullptr; }
    int32_t m_nTag;
};

// A class that has nothing to say about links keeps every default: each
// accepts, stays silent and redirects nothing.
// Two ends with the bare interface's checks and hooks: the link is made as
// given, with no original end recorded, and goes again on request.
TEST(DataSourceDefaults, ChecksAndHooksLinkAndUnlinkAsGiven) {
    TavroTest::CCurrentRegistry current;
    FakeSource src(1, 1, kTavColorType_8x1_0100, 16);
    Listener dst(1);
    ASSERT_EQ(TavroDataConnect(&src, &dst), nullptr);
    const std::vector<CTavroConnections::CConnection> records = CTavroConnectionsInspector::Records(current.Get());
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].pSrc, &src);
    EXPECT_EQ(records[0].pDst, &dst);
    EXPECT_EQ(records[0].pOrgSrc, nullptr);
    EXPECT_EQ(records[0].pOrgDst, nullptr);
    EXPECT_EQ(TavroDataDisconnect(&src, &dst), nullptr);
    EXPECT_TRUE(CTavroConnectionsInspector::Records(current.Get()).empty());
}

int32_t DestinationCount(const ITavroDataSource& src) {
    int32_t nCount = -1;
    ITavroError* pError = TavroGetDataDestinationCount(&src, &nCount);
    EXPECT_EQ(pError, nullptr);
    if (pError)
        pError->Release();
    return nCount;
}

int32_t SourceCount(const ITavroDataDestination& dst) {
    int32_t nCount = -1;
    ITavroError* pError = TavroGetDataSourceCount(&dst, &nCount);
    EXPECT_EQ(pError, nullptr);
    if (pError)
        pError->Release();
    return nCount;
}

// Links belong to objects: a copy starts with none, and assigning one end to
// another moves no link either way.
TEST(DataSourceCopies, CarryNoLinks) {
    FakeSource src(1, 1, kTavColorType_8x1_0100, 16);
    FakeSource other(2, 2, kTavColorType_8x1_0100, 16);
    Listener dst(1);
    Listener quiet(2);
    ASSERT_EQ(TavroDataConnect(&src, &dst), nullptr);

    FakeSource srcCopy(src);
    Listener dstCopy(dst);
    EXPECT_EQ(DestinationCount(srcCopy), 0);
    EXPECT_EQ(SourceCount(dstCopy), 0);

    ITavroDataSource& assignedSource = static_cast<ITavroDataSource&>(other) = src;
    ITavroDataDestination& assignedDestination = static_cast<ITavroDataDestination&>(quiet) = dst;
    EXPECT_EQ(&assignedSource, &other);
    EXPECT_EQ(&assignedDestination, &quiet);
    EXPECT_EQ(quiet.m_nTag, 2) << "the interface's assignment leaves the derived state alone";
    EXPECT_EQ(DestinationCount(other), 0);
    EXPECT_EQ(SourceCount(quiet), 0);
    EXPECT_EQ(DestinationCount(src), 1);
    EXPECT_EQ(SourceCount(dst), 1);
}

} // namespace
