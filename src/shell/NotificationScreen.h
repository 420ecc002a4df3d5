#pragma once

#include "ui/ColorShiftingComponent.h"

class InternalPlugin;

/** The busy overlay over the editor layout: while the processor uploads a
    preset or saves, the layout is dimmed and a box in the middle shows
    " Uploading " or " Saving " between two rows of one to four animated
    dots. In every other state (loads and downloads included, which run in
    the background) it is hidden. It never takes mouse clicks.

    It covers its parent (or, before it has one, the monitor) and holds the
    processor weakly: once the processor is gone it does nothing. Message
    thread only. */
class NotificationScreen : public ColorShiftingComponent,
                           private juce::Timer
{
public:
    explicit NotificationScreen (InternalPlugin* processor);
    ~NotificationScreen() override;

    /** What the overlay shows now: " Uploading ", " Saving ", or "" (hidden). */
    juce::String getBusyText() const;

    /** The text drawn with its dots, e.g. ".. Saving ..". */
    juce::String getDisplayedText() const;

    /** One timer tick: shows or hides the overlay and moves the dots on. */
    void tick();

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentSizeChanged() override;
    void parentHierarchyChanged() override;

private:
    void timerCallback() override { tick(); }

    juce::WeakReference<InternalPlugin> processor;
    int dots = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotificationScreen)
};
