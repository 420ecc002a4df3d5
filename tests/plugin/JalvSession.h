#pragma once

#include "plugin/ExternalHost.h"
#include "plugin/ServerInput.h"
#include "support/TestDisplay.h"
#include "support/TestEnvironment.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>

namespace hosted
{
/** The built LV2 plug-in in jalv.gtk3, as a user runs it: a dummy JACK
    server of its own and jalv on it, with this process's display and a
    fresh home and data roots inside `folder` ("home", "user-data",
    "common-data"), so that the editor opens at its design size whatever an
    earlier test of this process left in the settings. Files a test wants
    the plug-in to find (presets, settings) go into those roots before
    `start`. Ends jalv and the server when it goes. */
class JalvSession
{
public:
    /** `name` names the folder (inside the test main's temporary one) and
        the JACK server. */
    explicit JalvSession (const juce::String& name);
    ~JalvSession();

    /** jalv.gtk3 on PATH, or an empty File (a test then skips). */
    static juce::File findJalv();

    const juce::File& getFolder() const noexcept { return folder; }
    juce::File getUserDataRoot() const { return folder.getChildFile ("user-data"); }

    /** Starts the JACK server and jalv with `arguments` before the plug-in's
        URI ("-r 10", say). False, with a reason in `getProblem`, when
        either could not be started. */
    bool start (const juce::StringArray& arguments = {});

    /** Waits up to `timeoutMs` for the editor's own window (JUCE's, embedded
        in jalv's: `findWindows().editor`) to show at least at its design
        size; a window with id 0 when none came or jalv ended. */
    ScreenWindow waitForEditorWindow (int timeoutMs);

    /** jalv's own window (the one the window manager frames), the editor's
        window (JUCE's, embedded) and the window jalv holds it in, whose size
        is the room jalv gives the editor. Ids 0 for those not found. */
    struct Windows
    {
        ScreenWindow topLevel, editor, editorArea;
    };
    Windows findWindows();

    /** Asks the window manager to give jalv's own window `size`, as a user
        dragging its frame does, and waits up to `timeoutMs` until it has
        taken it (see `takesSize`). */
    bool resizeWithWindowManager (juce::Point<int> size, int timeoutMs);

    /** Whether a window of `bounds` has taken the `size` a window manager
        gave it: that size, or one as large in one direction and smaller in
        the other, where the editor fills less of it (its shape is fixed) and
        has jalv's window follow it back. */
    static bool takesSize (juce::Rectangle<int> bounds, juce::Point<int> size);

    /** Asks the window manager to move jalv's own window, with its frame's
        top-left corner to `topLeft`, as a user dragging its title bar does,
        and to give it `size` too when one is given; waits up to `timeoutMs`
        until it is there (and has taken the size, see `takesSize`). */
    bool moveWithWindowManager (juce::Point<int> topLeft, int timeoutMs,
                                std::optional<juce::Point<int>> size = std::nullopt);

    /** jalv's own window with the window manager's frame around it, in root
        coordinates: what a user sees of it on the screen. Empty when not
        found. */
    juce::Rectangle<int> findFrame();

    /** The screen's work area as the window manager announces it
        (_NET_WORKAREA); empty without one. */
    static juce::Rectangle<int> findWorkArea();

    /** Writes the product's settings, as an earlier run would have left
        them, before `start`. */
    void writeProductSettings (const juce::ValueTree& settings) const;

    /** Asks the window manager to close jalv's own window, as a user
        closing it does, and waits up to `timeoutMs` for jalv to end (it
        saves the plug-in's settings on the way out). False when it did not
        end; `stop` ends it outright then. */
    bool closeWithWindowManager (int timeoutMs);

    /** The product's settings as jalv's instances left them on disk. */
    juce::ValueTree readProductSettings() const;

    ChildProgram& getHost() { return *host; }
    juce::String getProblem() const { return problem; }

    /** Asks jalv to end and waits for it up to `graceMs` (it saves the
        plug-in's settings on the way out); then ends it outright. */
    void stop (int graceMs = 5000);

private:
    /** Sends the root window a request about jalv's own window, as a
        user's tool (source 2) does. False without that window or a display. */
    bool askWindowManager (const char* messageType, const std::array<long, 5>& data);

    juce::File folder;
    juce::String serverName, problem;
    std::unique_ptr<DummyJackServer> jack;
    std::unique_ptr<ChildProgram> host;
};

/** A test of jalv's window, driven through the display server: skipped
    without jalv.gtk3, failed without a display, its window manager or the
    server's input extension. */
template <typename Base = ::testing::Test>
class InJalv : public Base
{
protected:
    void SetUp() override
    {
        if (JalvSession::findJalv() == juce::File())
            GTEST_SKIP() << "needs jalv.gtk3 (.ci/packages)";

        ASSERT_TRUE (orvane::test::haveDisplay());
        ASSERT_TRUE (orvane::test::displayHasWindowManager()) << "the test display has no window manager";
        ASSERT_TRUE (haveServerInput());
    }
};
} // namespace hosted
