// Who is linked to whom: counts, lists into arrays of the caller's size, and
// the single source.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/probes.h"
#include "support/ignoreerror.h"

namespace {

using namespace TavroTest;
using Strings = std::vector<std::string>;

class QueryTest : public CRegistryTest {
protected:
    int32_t SourceCount(const ITavroDataDestination* pDst) {
        int32_t n = -1;
        EXPECT_EQ(TavroGetDataSourceCount(pDst, &n), nullptr);
        return n;
    }
    int32_t DestinationCount(const ITavroDataSource* pSrc) {
        int32_t n = -1;
        EXPECT_EQ(TavroGetDataDestinationCount(pSrc, &n), nullptr);
        return n;
    }
    template <class T, size_t N>
    Strings Names(const std::array<T*, N>& a) {
        Strings v;
        for (const T* p : a)
            v.push_back(m_Log.NameOf(p));
        return v;
    }

    CProbeSource S1{m_Log, "S1"};
    CProbeSource S2{m_Log, "S2"};
    CProbeSource S3{m_Log, "S3"};
    CProbeDestination D1{m_Log, "D1"};
    CProbeDestination D2{m_Log, "D2"};
    CProbeDestination D3{m_Log, "D3"};
    // Stands in an array entry that must stay as the caller left it.
    CProbeDestination Untouched{m_Log, "untouched"};
    CProbeSource UntouchedSource{m_Log, "untouched"};
};

struct ListCase {
    int nLinks;
    int32_t nCount;
    int nWritten;
    bool fTooSmall;
};

class ListTest : public QueryTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ListTest, ListsWriteTheMatchesThatFitAndRefuseWhenMoreMatch) {
    const ListCase& c = GetParam();
    ITavroDataSource* const apSrc[] = {&S1, &S2, &S3};
    ITavroDataDestination* const apDst[] = {&D1, &D2, &D3};
    // The first pair is linked twice, which the lists do not see.
    for (int i = 0; i < c.nLinks; ++i) {
        Link(apSrc[i], &D1);
        Link(&S1, apDst[i]);
    }
    Strings expectedSources{"S1", "S2", "S3"};
    Strings expectedDestinations{"D1", "D2", "D3"};
    expectedSources.resize(static_cast<size_t>(c.nWritten));
    expectedDestinations.resize(static_cast<size_t>(c.nWritten));
    expectedSources.resize(5, "untouched");
    expectedDestinations.resize(5, "untouched");
    const int32_t nExpected = c.fTooSmall ? kTavResult_InvalidArgument : 0;

    std::array<const ITavroDataSource*, 5> aSrcs;
    aSrcs.fill(&UntouchedSource);
    EXPECT_EQ(TakeRootCode(TavroGetDataSources(&D1, aSrcs.data(), c.nCount)), nExpected);
    EXPECT_EQ(Names(aSrcs), expectedSources);

    std::array<ITavroDataDestination*, 5> aDsts;
    aDsts.fill(&Untouched);
    EXPECT_EQ(TakeRootCode(TavroGetDataDestinations(&S1, aDsts.data(), c.nCount)), nExpected);
    EXPECT_EQ(Names(aDsts), expectedDestinations);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ListTest,
                         ::testing::Values(ListCase{0, 0, 0, false}, ListCase{1, 0, 0, true}, ListCase{3, 2, 2, true},
                                           ListCase{2, 5, 2, false}, ListCase{1, -1, 0, true}));

TEST_F(QueryTest, RefusalCarriesTheExportsRecord) {
    Link(&S1, &D1);
    const ITavroDataSource* pSrc = nullptr;
    EXPECT_EQ(TakeCodes(TavroGetDataSources(&D1, &pSrc, 0)), std::vector<int32_t>({1, kTavResult_InvalidArgument}));
}

TEST_F(QueryTest, EachRecordCountsOnceWhateverItsCount) {
    Link(&S1, &D1);
    Link(&S1, &D1);
    EXPECT_EQ(SourceCount(&D1), 1);
    EXPECT_EQ(DestinationCount(&S1), 1);
    std::array<const ITavroDataSource*, 2> aSrcs{&UntouchedSource, &UntouchedSource};
    EXPECT_EQ(TavroGetDataSources(&D1, aSrcs.data(), 1), nullptr);
    EXPECT_EQ(Names(aSrcs), Strings({"S1", "untouched"}));
}

TEST_F(QueryTest, RedirectedLinkIsReportedByItsEffectiveEnds) {
    // D2 stands in for a chain whose input terminus is D3.
    D2.pRedirect = &D3;
    Link(&S1, &D2);
    EXPECT_EQ(DestinationCount(&S1), 1);
    std::array<ITavroDataDestination*, 1> aDst{};
    EXPECT_EQ(TavroGetDataDestinations(&S1, aDst.data(), 1), nullptr);
    EXPECT_EQ(Names(aDst), Strings({"D3"}));
    for (const ITavroDataDestination* pDst :
         {static_cast<ITavroDataDestination*>(&D2), static_cast<ITavroDataDestination*>(&D3)}) {
        std::array<const ITavroDataSource*, 1> aSrc{};
        EXPECT_EQ(TavroGetDataSources(pDst, aSrc.data(), 1), nullptr);
        EXPECT_EQ(Names(aSrc), Strings({"S1"}));
    }
}

TEST_F(QueryTest, DestinationReachedAsEffectiveAndAsOriginalEndCountsTwice) {
    D1.pRedirect = &D2;
    D1.nRedirects = 1;
    Link(&S1, &D1);
    Link(&S2, &D1);
    ASSERT_EQ(Records(), Strings({"S1->D2 x1 dst:D1", "S2->D1 x1"}));
    EXPECT_EQ(SourceCount(&D1), 2);
    std::array<const ITavroDataSource*, 2> aSrcs{};
    EXPECT_EQ(TavroGetDataSources(&D1, aSrcs.data(), 2), nullptr);
    EXPECT_EQ(Names(aSrcs), Strings({"S1", "S2"}));
}

TEST_F(QueryTest, SingleSourceIsTheEffectiveSourceOfTheOneLink) {
    S1.pRedirect = &S2;
    Link(&S1, &D1);
    const ITavroDataSource* pSrc = nullptr;
    EXPECT_EQ(TavroGetDataSource(&D1, &pSrc), nullptr);
    EXPECT_EQ(pSrc, &S2);
}

TEST_F(QueryTest, QueriesLeaveTheListAsItWas) {
    Link(&S1, &D1);
    Link(&S2, &D1);
    Link(&S1, &D2);
    const Strings before = Records();
    Log();
    std::array<const ITavroDataSource*, 3> aSrcs{};
    std::array<ITavroDataDestination*, 3> aDsts{};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(SourceCount(&D1), 2);
        EXPECT_EQ(DestinationCount(&S1), 2);
        EXPECT_EQ(TavroGetDataSources(&D1, aSrcs.data(), 3), nullptr);
        EXPECT_EQ(TavroGetDataDestinations(&S1, aDsts.data(), 3), nullptr);
        EXPECT_EQ(Registry().GetSource(&D2), &S1);
    }
    EXPECT_EQ(Records(), before);
    EXPECT_EQ(Log(), Strings()) << "queries ask and tell nobody";
}

#ifndef NDEBUG
TEST_F(QueryTest, MisuseIsCaught) {
    const ITavroDataSource* pSrc = nullptr;
    EXPECT_DEATH(IgnoreError(TavroGetDataSource(&D1, &pSrc)), "GetSourceCount\\( pDst \\) == 1");
    EXPECT_DEATH(IgnoreError(TavroGetDataSourceCount(&D1, nullptr)), "pnCount");
    EXPECT_DEATH(IgnoreError(TavroGetDataDestinationCount(&S1, nullptr)), "pnCount");
    EXPECT_DEATH(IgnoreError(TavroGetDataSource(&D1, nullptr)), "ppSrc");
    EXPECT_DEATH(IgnoreError(TavroGetDataSources(&D1, nullptr, 1)), "ppSrcs");
    EXPECT_DEATH(IgnoreError(TavroGetDataDestinations(&S1, nullptr, 1)), "ppDsts");
}
#else
TEST_F(QueryTest, MissingArraysAndOutPointersAreRefused) {
    Link(&S1, &D1);
    EXPECT_EQ(TakeRootCode(TavroGetDataSourceCount(&D1, nullptr)), kTavResult_InvalidArgument);
    EXPECT_EQ(TakeRootCode(TavroGetDataDestinationCount(&S1, nullptr)), kTavResult_InvalidArgument);
    EXPECT_EQ(TakeRootCode(TavroGetDataSource(&D1, nullptr)), kTavResult_InvalidArgument);
    EXPECT_EQ(TakeRootCode(TavroGetDataSources(&D1, nullptr, 1)), kTavResult_InvalidArgument);
    EXPECT_EQ(TakeRootCode(TavroGetDataDestinations(&S1, nullptr, 1)), kTavResult_InvalidArgument);
    const ITavroDataSource* pSrc = &S3;
    EXPECT_EQ(TavroGetDataSource(&D2, &pSrc), nullptr);
    EXPECT_EQ(pSrc, nullptr) << "no source at all reads as null";
}
#endif

} // namespace
