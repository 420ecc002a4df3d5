#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

class MySharedData;

/** The standalone application's desktop window around the processor's editor.

    JUCE's own title bar (20 pixels, all buttons) and a resizable border; the
    window is first centred for max (editor width, 500) x max (editor height,
    200), then takes the editor's size plus title bar and border, keeping that
    top-left corner (moved and, where it must be, made smaller to lie inside
    the work area), and follows the editor's size from then on. The close
    button asks the application to quit.

    The window is never smaller than the product's editor shown whole (see
    `AP_Editor::keepWhole`), plus title bar and border: a drag of its border
    stops there, and after a smaller size from the window manager the
    window follows the editor back to it.
    When the editor grows by itself (its rows opening) and the window would
    pass the bottom of the work area, the editor narrows (as far as its whole
    layout goes) and the window moves up for what remains.

    "+" (or a double-click on the title bar) maximises: the editor takes the
    largest size it allows inside the work area of the window's display, and
    is fitted there again once it has changed its own shape (the modulation
    strip opening or closing), so that the window and the editor end as they
    would had the strip changed first; pressed again it restores the place
    the window had before, at the editor's width of then and the height the
    editor now takes for it. Resizing the window by hand (its border, or
    the editor's own grip) ends the maximised state.

    While the window manager holds the window at its size (maximised or full
    screen there), the window keeps that size: the editor takes the largest
    size it allows inside, centred at the top, instead of the window
    following the editor (which the window manager would refuse, again and
    again). The window counts as maximised then, and "+" shows it: "+" (or
    the double-click) asks the window manager to let go, which gives the
    window back the size and place it had before, and a drag of the border
    or of the editor's grip does too and then gives the window the dragged
    size. Message thread. */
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
    void maximiseButtonPressed() override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;

    /** Whether the window is maximised: by "+" (and nothing has resized it
        since), or by the window manager, which holds it at its size. */
    bool isMaximised() const noexcept { return maximised || heldByWindowManager; }

    /** The work area (without panels and docks) of the display the window is on. */
    juce::Rectangle<int> getWorkArea() const;

    /** A short note shown at the left of the title bar (the title keeps its
        place), e.g. that no audio device is open; empty hides it. */
    void setStatusNote (const juce::String& note);
    juce::String getStatusNote() const { return statusNote; }

private:
    /** Gives the editor the largest size it allows inside the work area and
        places the window there. */
    void fitToWorkArea();
    /** Gives the editor the largest size it allows inside `room`, keeping
        the window's size. */
    void fitEditorInto (juce::Component& editor, juce::Rectangle<int> room);
    /** Keeps the window whole inside the work area: moved inside, and the
        editor fitted in first where the window is larger. */
    void keepInsideWorkArea();
    /** Moves the window up where its bottom passes the work area's. */
    void liftAboveWorkAreaBottom();
    /** Fits the editor inside the window, centred at the top. */
    void fitEditorToWindow();
    /** The window takes the editor's size, unless the window manager holds
        it (then the editor is fitted in). */
    void followEditor();
    void restoreFromMaximised();
    /** The window takes the editor's size (plus title bar and border) with
        its top-left corner at `topLeft`, in one request. */
    void placeAroundEditor (juce::Point<int> topLeft);
    void showMaximisedState();
    /** A drag of the border (or of the editor's grip) asks for `bounds`:
        true when the window manager holds the window, which is then asked to
        let go (once), and the window takes the size the drag asks for last
        once it has. */
    bool waitForWindowManagerToLetGo (juce::Rectangle<int> bounds);
    /** A drag of the editor's own grip has given it a size while the window
        is maximised: ends the maximised state. True when the window manager
        holds the window: the window takes the editor's size (plus title bar
        and border, at its top-left corner) once it has let go. False when
        the window may follow the editor now. */
    bool endMaximiseByGripDrag (juce::Component& editor);

    /** The window's resize limits (a minimum size only), through which a
        drag of its border or title bar reaches it. */
    class BorderDrag : public juce::ComponentBoundsConstrainer
    {
    public:
        explicit BorderDrag (KW_Plugin_Standalone_Window& w) : window (w) {}
        void applyBoundsToComponent (juce::Component& component, juce::Rectangle<int> bounds) override;

    private:
        KW_Plugin_Standalone_Window& window;
    };

    std::shared_ptr<MySharedData> sharedData;
    juce::String statusNote;

    bool maximised = false;
    /** Set while the window changes its own size (fitting, following the editor). */
    bool adjusting = false;
    /** The window manager held the window at its size when it last resized it. */
    bool heldByWindowManager = false;
    /** Set while the window takes a size from outside (the window manager, a drag). */
    bool outsideSize = false;
    /** Set while the editor takes a size that the window then takes with its
        place, in one request (restoring, fitting to the work area). */
    bool placing = false;
    juce::Point<int> restorePosition;
    int restoreEditorWidth = 0;
    /** The window's size when it was last fitted to the work area. */
    juce::Point<int> fittedSize;
    BorderDrag borderDrag { *this };
    /** What a drag of the border or of the editor's grip asked for last
        while the window manager held the window, until it lets go. */
    std::optional<juce::Rectangle<int>> draggedBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KW_Plugin_Standalone_Window)
};
