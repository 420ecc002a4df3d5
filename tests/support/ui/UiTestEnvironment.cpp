// The test environment of every user-interface test program: registers the
// product's user interface with the engine before the first test, and runs a
// window manager beside the display when none runs (the test main gives each
// window test program a display of its own with one; without Xvfb the
// program uses the display it was given).

#include "eq_editor/OrvaneEditorRegistration.h"
#include "support/TestEnvironment.h"
#include "support/ui/UiTestSupport.h"
#include "support/TestDisplay.h"

#include <gtest/gtest.h>

#include <iostream>

namespace orvane::test
{
namespace
{
class UiTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        registerOrvaneEditors();

        if (haveDisplay() && ! displayHasWindowManager())
            ownWindowManager = startWindowManager();
    }

    void TearDown() override
    {
        stopWindowManager (ownWindowManager, 5000);
        ownWindowManager = -1;
    }

private:
    pid_t ownWindowManager = -1;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment (new UiTestEnvironment());
} // namespace

bool testsOpenWindows()
{
    return true;
}

juce::File getTestOutputFolder()
{
    const juce::File folder (ORVANE_TEST_OUTPUT_DIR);
    folder.createDirectory();
    return folder;
}

juce::File savePng (const juce::Image& image, const juce::String& name)
{
    auto file = getTestOutputFolder().getChildFile (name + ".png");
    file.deleteFile();

    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (out.openedOk())
        png.writeImageToStream (image, out);

    return file;
}

juce::Image saveSnapshot (juce::Component& component, const juce::String& name)
{
    auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    savePng (image, name);
    return image;
}

bool haveWindowSystem()
{
    return haveDisplay();
}

TestWindow::TestWindow (juce::Component& c, juce::Point<int> position)
    : content (c), managed (displayHasWindowManager())
{
    content.setTopLeftPosition (position);
    content.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    content.setVisible (true);
    content.toFront (true);
}

TestWindow::~TestWindow()
{
    content.removeFromDesktop();
}

bool TestWindow::waitUntilShowing (int timeoutMs)
{
    juce::String state;
    const bool showing = runMessageLoopUntil (
        [this, &state]
        {
            auto* peer = content.getPeer();
            if (peer == nullptr || ! content.isShowing())
            {
                state = peer == nullptr ? "has no window" : "is not showing";
                return false;
            }
            if (! managed)
                return true;

            // A window manager frames the window a while after it appears (on
            // a loaded machine, long after) and moves it into the frame; a
            // move JUCE learns of later repaints in the middle of a test. The
            // question's round trip reads every notice sent until then, and
            // JUCE reads them at once; if JUCE still places the window
            // elsewhere (the manager moved the frame without telling the
            // window), it is told to ask the server, and learns the answer
            // with the next round.
            const auto onScreen = askWindowPosition (*peer);
            readWindowEvents();

            if (! onScreen)
            {
                state = "is not framed by the window manager";
                return false;
            }
            if (*onScreen == content.getScreenPosition())
                return true;

            state = "is at " + onScreen->toString() + " but JUCE places it at " + content.getScreenPosition().toString();
            tellWindowItMoved (*peer);
            return false;
        },
        timeoutMs);

    if (! showing)
        std::cerr << "test window \"" << content.getName() << "\" " << state << " after " << timeoutMs << " ms\n";

    return showing;
}
} // namespace orvane::test
