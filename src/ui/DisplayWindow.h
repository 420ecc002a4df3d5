#pragma once

#include "ui/ColorShiftingComponent.h"

/** The transient notice: a short text in a rounded pad, on top of everything
    in the middle of the main monitor, ignoring the mouse and the keyboard.
    (15 x text length + 80) x 60 pixels. On its first 50 ms tick it goes on
    the desktop and shrinks to half its size about its centre while it fades
    out over 2000 ms; when the animation is over it deletes itself. The
    creator keeps no pointer and never deletes it (JUCE does at shutdown when
    it is still alive).

    Create on the message thread; other threads post notices through
    `showDisplayMessage`, which hands them over without blocking. */
class DisplayWindow : public ColorShiftingComponent,
                      private juce::Timer,
                      public juce::DeletedAtShutdown
{
public:
    explicit DisplayWindow (const juce::String& message);
    ~DisplayWindow() override;

    void paint (juce::Graphics& g) override;

    const juce::String& getMessage() const noexcept { return message; }

    /** Ticks counted since the notice went on the desktop. */
    int getTicks() const noexcept { return ticks; }

    /** The notice's size for a text of `numCharacters`. */
    static juce::Rectangle<int> sizeFor (int numCharacters) { return { 15 * numCharacters + 80, 60 }; }

private:
    void timerCallback() override;

    int ticks = 0;
    juce::String message;
    juce::ComponentAnimator animator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DisplayWindow)
};
