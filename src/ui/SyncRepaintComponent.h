#pragma once

#include "ui/ColorShiftingComponent.h"
#include "ui/EdgeFadeFilter.h"

/** An animated view: repaints from the display's vertical blank, at most
    `maxRepaintRate` (40) times a second however fast the display refreshes,
    only while enabled and only when `hasNewFrame` says that what it shows
    changed, and not while the paced views' shared gate is shut after a
    dear frame, unless the floor under the gate is due
    (PacedFrames::mayRepaint). From each vertical blank it also hands on
    window-system input that waits unread (WindowSystemInput). May fade its
    edges by installing `edgeFade` as its component effect. Message thread. */
class SyncRepaintComponent : public ColorShiftingComponent
{
public:
    /** Starts the vertical-blank pacing at once. */
    SyncRepaintComponent();
    ~SyncRepaintComponent() override;

    /** One vertical blank at `nowSeconds` (high-resolution clock): repaints
        when enabled, at least 1 / maxRepaintRate has passed since the last
        repaint, the paced views' gate lets it (PacedFrames::mayRepaint)
        and `hasNewFrame` is true. Called by the vertical-blank
        attachment. */
    void handleVerticalBlank (double nowSeconds);

    /** Whether a repaint now would show something the last one did not
        (asked at most at the paced rate). True here: a view that cannot
        tell repaints at every paced blank. */
    virtual bool hasNewFrame() { return true; }

    /** When the last paced repaint was asked for (seconds; 0 before any). */
    double getLastRepaintTime() const noexcept { return lastRepaintTime; }

protected:
    EdgeFadeFilter edgeFade;
    juce::VBlankAttachment vblank;
    double lastRepaintTime = 0.0;
    /** Repaints per second at most. */
    float maxRepaintRate = 40.0f;
    std::shared_ptr<MySharedData> sharedDataForPacing;

private:

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncRepaintComponent)
};
