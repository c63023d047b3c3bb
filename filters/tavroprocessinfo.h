// The record of one processing run of a filter chain: the run's source and
// destination, its active filters (those enabled when it started, in chain
// order, or one copy filter of its own), the temporary image that runs of
// more than one filter write in turns with the destination, and where the
// run stands.
//
// The filters write alternately into the temporary image and the
// destination, the first one into the temporary image when their number is
// even, so that the last always writes the destination. Each filter reads
// what the one before it wrote; the first reads the run's source.
#ifndef TAVRO_FILTERS_TAVROPROCESSINFO_H
#define TAVRO_FILTERS_TAVROPROCESSINFO_H

#include <tavro.h>

#include <cstdint>
#include <vector>

class CTavroProcessInfo {
public:
    // The filters of aryFilters that are enabled now, in their order. A
    // filter's IsEnabled that throws leaves the exception to the caller.
    CTavroProcessInfo(ITavroDataSource* pSource, const std::vector<ITavroFilter*>& aryFilters, ITavroImage* pImage);
    // Ends the run as End does; its errors are given back.
    ~CTavroProcessInfo();
    CTavroProcessInfo(const CTavroProcessInfo&) = delete;
    CTavroProcessInfo& operator=(const CTavroProcessInfo&) = delete;

    // With no active filter: pCopy becomes the only one, owned by the record
    // once this returns (it may throw std::bad_alloc, and then owns nothing).
    void AdoptCopy(ITavroFilter* pCopy);
    bool NeedsTemporaryImage() const { return m_aryActive.size() > 1; }
    // Owned from here on; the first filter writes it when their number is
    // even.
    void AdoptTemporaryImage(ITavroImage* pImage);
    int32_t ActiveCount() const { return static_cast<int32_t>(m_aryActive.size()); }
    bool HasFinished() const { return m_nCurFilter >= ActiveCount(); }

    // One step of the run (see the chain's StepProcess), with done and total
    // as the whole run's.
    ITavroError* Step(int32_t* pnDone, int32_t* pnTotal);
    // Ends the current filter's open process, releases the temporary image
    // and deletes the copy filter; the error of ending is returned. Whatever
    // the ending answers or throws, the record holds nothing afterwards.
    ITavroError* End();

    // Its address is the run's one-element source array.
    ITavroDataSource** SourceArray() { return &m_pSource; }
    ITavroImage* Destination() const { return m_pDstImage; }

private:
    // Moves on to the next filter, whose source is what this one wrote.
    void Advance();
    // The run's progress with the current filter at d of t, scaled in 64
    // bits, and kept below the whole when the filter has not finished.
    void Scale(int64_t nDone, int64_t nTotal, int32_t* pnDone, int32_t* pnTotal) const;
    // Ends the current filter's open process, if one is open; the record
    // forgets the process first, so a filter that throws is not ended twice.
    ITavroError* EndCurrent();

    ITavroDataSource* m_pSource;
    ITavroDataSource* m_pCurSource;
    ITavroImage* m_pDstImage;
    ITavroImage* m_pTmpImage = nullptr;
    ITavroImage* m_pCurImage;
    bool m_bCurIsTmp;
    bool m_bOwnsCopy = false;
    std::vector<ITavroFilter*> m_aryActive;
    int32_t m_nFilterID = 0;
    int32_t m_nCurFilter = 0;
};

#endif
