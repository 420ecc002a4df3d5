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
            ownWindowManager = startWindowManager (20000);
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
    return runMessageLoopUntil ([this]
                                {
                                    auto* peer = content.getPeer();
                                    if (peer == nullptr || ! content.isShowing())
                                        return false;
                                    if (! managed)
                                        return true;

                                    // A window manager frames the window a while after it
                                    // appears (on a loaded machine, long after) and moves it into
                                    // the frame. JUCE learns of the move from a notice that may
                                    // sit unread in its queue (see wakeWindowEvents); a move it
                                    // learns of later repaints in the middle of a test.
                                    const auto onScreen = askWindowPosition (*peer);
                                    if (onScreen && *onScreen == content.getScreenPosition())
                                        return true;

                                    wakeWindowEvents (*peer);
                                    return false;
                                },
                                timeoutMs);
}
} // namespace orvane::test
