#pragma once

#include <optional>

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvane::test
{
/** The folder in the build tree that window tests write their pictures to
    (snapshots, contact sheets), created on first use. */
juce::File getTestOutputFolder();

/** Writes `image` as `<output folder>/<name>.png`; returns the file. */
juce::File savePng (const juce::Image& image, const juce::String& name);

/** What `component` shows on screen (`createComponentSnapshot`), also written
    as `<name>.png` into the output folder. */
juce::Image saveSnapshot (juce::Component& component, const juce::String& name);

/** True when the window tests can run: a display is there (the test
    environment has made sure a window manager runs beside it). */
bool haveWindowSystem();

/** Hands a mouse event to `peer` as the windowing system would: `position`
    in the peer's coordinates, `mods` the buttons and keys held, `timeMs` the
    event's time (now when 0). The message loop does not run. The X pointer
    moves there first, since JUCE reads the live pointer in places; the
    pointer events the X server made for this process's windows until then
    (this move, pointer moves made by the product, windows opened or closed
    under the pointer: none carries the button, and one would end a press half
    way) are dropped; and `mods` becomes JUCE's current modifier state, as a
    real press or release makes it. */
void deliverPointerEvent (juce::ComponentPeer& peer, juce::Point<float> position, juce::ModifierKeys mods, juce::int64 timeMs = 0);

/** Where `peer`'s window is on the screen once a window manager has framed
    it, asked of the X server now (JUCE keeps its own copy, which it updates
    from the server's notices); none while the window is not framed. The round
    trip reads every notice the server sent until then off the connection. */
std::optional<juce::Point<int>> askWindowPosition (juce::ComponentPeer& peer);

/** Where `peer`'s window is on the screen and its size, as `askWindowPosition`
    asks. */
std::optional<juce::Rectangle<int>> askWindowBounds (juce::ComponentPeer& peer);

/** Hands JUCE the X server's notices already read off its connection, now.
    JUCE reads them when the connection has something to read, so a notice
    that came in with a reply somebody waited for (askWindowPosition's, for
    one) would otherwise wait until the server sends another. */
void readWindowEvents();

/** Makes the X server tell `peer`'s window that its frame moved (a gravity
    notice), so that JUCE asks the server again where the window is. */
void tellWindowItMoved (juce::ComponentPeer& peer);

/** A top-level window for a window test: `content` on the desktop as a real,
    visible native window (with a title bar from the window manager), brought
    to the front. Removed from the desktop on destruction. */
class TestWindow
{
public:
    explicit TestWindow (juce::Component& content, juce::Point<int> position = { 40, 40 });
    ~TestWindow();

    /** Pumps the message loop until the window shows on screen (it has its
        native window and is visible) and, where a window manager runs, until
        JUCE knows where the manager put it, or `timeoutMs` ran out. A move
        that JUCE learns of later repaints the window in the middle of a test. */
    bool waitUntilShowing (int timeoutMs = 30000);

private:
    juce::Component& content;
    bool managed = false;

    JUCE_DECLARE_NON_COPYABLE (TestWindow)
};
} // namespace orvane::test
