#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MySharedData;

/** The standalone application's desktop window around the processor's editor.

    JUCE's own title bar (20 pixels, all buttons) and a resizable border; the
    window is first centred for max (editor width, 500) x max (editor height,
    200), then takes the editor's size plus title bar and border, keeping that
    top-left corner, and follows the editor's size from then on. The close
    button asks the application to quit. Message thread. */
class KW_Plugin_Standalone_Window : public juce::DocumentWindow
{
public:
    /** Title bar height in pixels. */
    static constexpr int titleBarHeight = 20;

    /** Owns `editor` (may be null) and holds `sharedData` for its life. Goes on
        the desktop and becomes visible. */
    KW_Plugin_Standalone_Window (const juce::String& title,
                                 juce::AudioProcessorEditor* editor,
                                 std::shared_ptr<MySharedData> sharedData);
    /** Deletes the editor before the window goes. */
    ~KW_Plugin_Standalone_Window() override;

    /** Fills the whole window with the framework's background colour (10000),
        then draws the border and title bar the way `juce::DocumentWindow` does. */
    void paint (juce::Graphics& g) override;

    void closeButtonPressed() override;

    /** A short note shown at the left of the title bar (the title keeps its
        place), e.g. that no audio device is open; empty hides it. */
    void setStatusNote (const juce::String& note);
    juce::String getStatusNote() const { return statusNote; }

private:
    std::shared_ptr<MySharedData> sharedData;
    juce::String statusNote;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KW_Plugin_Standalone_Window)
};
