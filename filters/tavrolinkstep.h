// One link or unlink of a chain edit, and what it really did. A step can
// fail after its change took effect (an Added or Removed hook that reports an
// error once the link is already made or already gone), so a failed step
// asks the registry whether the pair is linked now; an edit then undoes
// exactly the steps that took effect.
#ifndef TAVRO_FILTERS_TAVROLINKSTEP_H
#define TAVRO_FILTERS_TAVROLINKSTEP_H

#include <tavro.h>

class CTavroLinkStep {
public:
    enum eKind { kLink, kUnlink };

    CTavroLinkStep() = default;
    CTavroLinkStep(eKind eKindArg, ITavroDataSource* pSrc, ITavroDataDestination* pDst)
        : m_eKind(eKindArg), m_pSrc(pSrc), m_pDst(pDst) {}

    // Links or unlinks through the current registry; the step's error joins
    // *ppError. True when the step succeeded.
    bool Run(ITavroError** ppError);
    // Whether the change was made: after a success always; after a failure
    // when the registry shows the pair changed the way the step meant.
    bool TookEffect() const { return m_fTookEffect; }
    // The step that puts back what this one changed.
    CTavroLinkStep Inverse() const { return {m_eKind == kLink ? kUnlink : kLink, m_pSrc, m_pDst}; }

private:
    eKind m_eKind = kLink;
    ITavroDataSource* m_pSrc = nullptr;
    ITavroDataDestination* m_pDst = nullptr;
    bool m_fTookEffect = false;
};

#endif
