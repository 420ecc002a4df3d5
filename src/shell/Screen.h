#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The dimming overlay that secondary panels open in, with the panel
    (usually a `SettingsWindow`) on it.

    Where a compositing manager runs, it is a temporary, always-on-top
    desktop window over the primary display, black at alpha 0.7, with the
    panel centred on it. Without one, the X server would paint that
    translucent window solid black and hide the whole desktop (many audio
    machines run that way): the Screen is then a temporary, always-on-top
    window just the panel's size, centred over the window of the component
    it was opened for and kept inside the work area, and the dimming (black
    at alpha 0.7) is painted only over that window, inside it, by a child of
    its top-level component. Without such a window nothing is dimmed and the
    panel is centred on the primary display.

    It owns the panel and deletes itself, and the panel with it, when the
    user presses beside the panel (on the dimming), when the panel is shown
    or hidden, or at shutdown. When the panel is deleted elsewhere or leaves
    it (a settings window torn off onto the desktop), the Screen lets go of
    it and deletes only itself: the dimming goes and the panel lives on.

    Closing takes the panel and the dimming off the screen at once. A Screen
    that closes while a mouse button is held keeps its window, emptied,
    1 x 1 pixel and out of sight beyond the displays' top-left corner, until
    JUCE has seen the release: the press that closed it holds the X server's
    pointer grab on that window, and were the window gone the release would
    go to whatever lies under the pointer (another program, the desktop), or
    be dropped with the window's pending events, and JUCE would take the
    button as held and the next press anywhere for the rest of a drag. Should
    the release go elsewhere all the same, the Screen hands JUCE one itself
    once the pointer has shown no button held for a few ticks.

    Create with `new`; it owns itself. Deletion happens on a later turn of
    the message loop, so nobody is left inside a deleted object. Message
    thread only. */
class Screen : public juce::Component,
               public juce::ComponentListener,
               public juce::DeletedAtShutdown
{
public:
    /** Takes `content` (owned; an unsized one becomes 300 x 450), puts itself
        on the desktop and brings the content to the front with the keyboard
        focus. `origin` is the component the panel was opened for (the
        editor's layout, a knob): without a compositing manager the window
        it lies in is the one dimmed and the panel is centred over. Whether
        a compositing manager runs is asked here, once. */
    explicit Screen (juce::Component* content, juce::Component* origin = nullptr);
    ~Screen() override;

    /** The panel, or null once it has gone. */
    juce::Component* getContent() const noexcept { return content.get(); }

    /** Whether the Screen covers the primary display (a compositing manager
        ran when it opened), rather than dimming one window. */
    bool coversDisplay() const noexcept { return coveringDisplay; }

    /** The component painting the dimming over the origin's window, or null
        (covering the display, or no window to dim). */
    juce::Component* getWindowDimming() const noexcept;

    /** Takes the panel and the dimming off the screen and deletes the Screen
        (and the panel it still holds) on a later turn of the message loop,
        once no mouse button is held. */
    void closeSoon();

    void mouseDown (const juce::MouseEvent&) override;
    void childrenChanged() override;
    void childBoundsChanged (juce::Component*) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;

private:
    class Dimming;
    class ReleaseWatch;

    /** Stops listening and forgets the panel without deleting it. */
    void releaseContent();
    /** Takes the dimming out of the dimmed window and forgets that window. */
    void stopDimming();
    /** Without a compositing manager: the window's place, the panel's size
        centred over the dimmed window (or the primary display), inside the
        work area. */
    void placeOverDimmedWindow();
    /** Deletes the Screen on the next turn of the message loop. */
    void deleteSoon();
    /** The release of the held button never reached JUCE: hands JUCE one
        through this window. */
    void deliverMissedRelease();

    std::unique_ptr<juce::Component> content;
    /** The top-level component dimmed without a compositing manager, and
        the component the panel was opened for in it. */
    juce::Component::SafePointer<juce::Component> dimmed, dimmedFor;
    std::unique_ptr<Dimming> dimming;
    std::unique_ptr<ReleaseWatch> releaseWatch;
    bool coveringDisplay = true;
    bool closing = false;
    bool deleting = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Screen)
};
