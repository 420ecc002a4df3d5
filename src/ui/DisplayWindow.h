#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A short notice: a transient, always-on-top window that the mouse passes
    through, (15 x text length + 80) x 60 pixels, showing one text.

    On its first 50 ms timer tick it goes on the desktop, centred on the main
    display, and shrinks to half its size around the same centre over 2000 ms
    while its painting fades (1 - ticks / 15). When the animation has ended it
    deletes itself. The creator keeps no pointer and never deletes it.

    Create on the message thread (or under a `juce::MessageManagerLock`). */
class DisplayWindow : public juce::Component,
                      private juce::Timer
{
public:
    explicit DisplayWindow (const juce::String& message);
    ~DisplayWindow() override;

    void paint (juce::Graphics& g) override;

    /** The text shown. */
    const juce::String text;

private:
    void timerCallback() override;

    int ticks = 0;
    bool shown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayWindow)
};
