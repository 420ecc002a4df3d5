#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MySharedData;

/** Paced repaints for a component that cannot derive from
    SyncRepaintComponent: on each vertical blank of the target's display, the
    whole target repaints when it is enabled, the shared "No Graph Painting"
    switch is off, at least 1/40 s has passed and the paced views' gate
    lets it (PacedFrames::mayRepaint). The holder keeps the proxy
    as a member and destroys it before the target. Message thread. */
class SyncRepaintProxy
{
public:
    explicit SyncRepaintProxy (juce::Component& target);
    ~SyncRepaintProxy();

    /** One vertical blank at `nowSeconds` (high-resolution clock; JUCE 7's
        vertical blank carries no time stamp of its own). */
    void handleVerticalBlank (double nowSeconds);

    /** When the last paced repaint was asked for (seconds; 0 before any). */
    double getLastRepaintTime() const noexcept { return lastRepaintTime; }

private:
    juce::VBlankAttachment vblank;
    double lastRepaintTime = 0.0;
    juce::Component* target;
    float maxRepaintRate = 40.0f;
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SyncRepaintProxy)
};
