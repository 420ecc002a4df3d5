#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A secondary window of the editor that can be torn off onto the desktop.

    Every window that goes onto the desktop is recorded so that the master
    processor can take them all off before it goes away. Message thread. */
class SettingsWindow : public juce::Component
{
public:
    SettingsWindow();
    ~SettingsWindow() override;

    /** Puts this window on the desktop as a detached window and records it. */
    void detachToDesktop();

    /** Takes every recorded detached window that still exists off the desktop.
        Message thread. */
    static void removeAllFromDesktop();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsWindow)
};
