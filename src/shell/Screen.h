#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The dimming overlay that secondary panels open in: a temporary,
    always-on-top desktop window over the primary display, black at alpha
    0.7, with the panel (usually a `SettingsWindow`) centred on it.

    It owns the panel and deletes itself, and the panel with it, when the
    user presses beside the panel, when the panel is shown or hidden, or at
    shutdown. When the panel is deleted elsewhere or leaves it (a settings
    window torn off onto the desktop), the Screen lets go of it and deletes
    only itself: the dimming goes and the panel lives on.

    Create with `new`; it owns itself. Deletion happens on the next turn of
    the message loop, so nobody is left inside a deleted object. Message
    thread only. */
class Screen : public juce::Component,
               public juce::ComponentListener,
               public juce::DeletedAtShutdown
{
public:
    /** Takes `content` (owned; an unsized one becomes 300 x 450), puts itself
        on the desktop over the primary display and brings the content to the
        front with the keyboard focus. */
    explicit Screen (juce::Component* content);
    ~Screen() override;

    /** The panel, or null once it has gone. */
    juce::Component* getContent() const noexcept { return content.get(); }

    /** Deletes the Screen (and the panel it still holds) on the next turn of
        the message loop. */
    void closeSoon();

    void mouseDown (const juce::MouseEvent&) override;
    void childrenChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;

private:
    /** Stops listening and forgets the panel without deleting it. */
    void releaseContent();

    std::unique_ptr<juce::Component> content;
    bool closing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Screen)
};
