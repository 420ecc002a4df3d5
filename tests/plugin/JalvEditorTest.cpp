// The built LV2 plug-in in jalv, a real LV2 host run as a user runs it: its
// editor turns JUCE's message loop only when the host calls the editor's idle
// callback, at the host's own rate, and still follows a drag on screen.

#include "eq/OrvaneEQAP.h"
#include "eq_editor/OrvaneEditor.h"
#include "eq_editor/ParaFreqGraph.h"
#include "shell/AP_Layout.h"
#include "support/TestDisplay.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <utility>

#include "plugin/ExternalHost.h"
#include "plugin/HostedPlugins.h"
#include "plugin/ScreenCapture.h"
#include "plugin/ServerInput.h"

using namespace hosted;

namespace
{
float colourDistance (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getFloatRed() - b.getFloatRed()) + std::abs (a.getFloatGreen() - b.getFloatGreen())
           + std::abs (a.getFloatBlue() - b.getFloatBlue());
}

int changedPixels (const juce::Image& a, const juce::Image& b)
{
    if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
        return -1;

    int changed = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (colourDistance (a.getPixelAt (x, y), b.getPixelAt (x, y)) > 0.1f)
                ++changed;
    return changed;
}

/** The editor's own window: JUCE's, embedded in jalv's, the smallest of
    the host's windows that can hold the editor. */
ScreenWindow findEditorWindow (pid_t host)
{
    ScreenWindow editor;
    for (const auto& w : findWindowsOfProcess (host))
        if (w.viewable && w.bounds.getWidth() >= OrvaneEditor::defaultWidth
            && w.bounds.getHeight() >= OrvaneEditor::defaultHeight + AP_Layout::headerHeight
            && (editor.id == 0
                || w.bounds.getWidth() * w.bounds.getHeight() < editor.bounds.getWidth() * editor.bounds.getHeight()))
            editor = w;
    return editor;
}

/** How jalv is asked to drive the editor: its own default update rate, or
    the rate given with "-r". */
struct HostRate
{
    const char* name;
    const char* rate;
};

void PrintTo (const HostRate& hostRate, std::ostream* os)
{
    *os << hostRate.name;
}

class JalvEditor : public ::testing::TestWithParam<HostRate>
{
};
} // namespace

TEST_P (JalvEditor, ADraggedHandleMovesOnScreen)
{
    const auto jalv = findProgram ("jalv.gtk3");
    if (jalv == juce::File())
        GTEST_SKIP() << "needs jalv.gtk3 (.ci/packages)";

    ASSERT_TRUE (orvane::test::haveDisplay());
    ASSERT_TRUE (orvane::test::displayHasWindowManager()) << "the test display has no window manager";
    ASSERT_TRUE (haveServerInput());

    const auto folder =
        orvane::test::getTestRoot().getNonexistentChildFile (juce::String ("jalv-") + GetParam().name, {}, false);
    DummyJackServer jack ("orvane-jalv-" + juce::String (::getpid()), folder);
    ASSERT_TRUE (jack.isReady()) << "no JACK server with the dummy back end could be started";

    // The child inherits this process's display; its home and data roots
    // are fresh folders inside the test main's temporary one, so that it
    // opens at the design size whatever an earlier test in this process
    // left in the settings.
    juce::StringPairArray environment;
    for (const auto& [name, path] : { std::pair { "HOME", "home" },
                                      { "XDG_CONFIG_HOME", "home/.config" },
                                      { "ORVANE_USER_DATA_ROOT", "user-data" },
                                      { "ORVANE_COMMON_DATA_ROOT", "common-data" } })
    {
        folder.getChildFile (path).createDirectory();
        environment.set (name, folder.getChildFile (path).getFullPathName());
    }
    environment.set ("LV2_PATH", lv2Bundle().getParentDirectory().getFullPathName());
    environment.set ("JACK_DEFAULT_SERVER", jack.getName());
    environment.set ("JACK_NO_START_SERVER", "1");
    juce::StringArray arguments { jalv.getFullPathName() };
    if (GetParam().rate != nullptr)
        arguments.addArray ({ "-r", GetParam().rate });
    arguments.add (ORVANE_LV2_URI);

    ChildProgram host (arguments, environment, folder.getChildFile ("jalv.log"));
    ASSERT_TRUE (host.started());

    ScreenWindow window;
    waitUntil ([&] { return (window = findEditorWindow (host.getPid())).id != 0 || ! host.isRunning(); }, 60000);
    ASSERT_NE (window.id, 0u) << host.getOutput();

    // Band 2's handle at its default frequency and level, on the graph under
    // the header (the content's width less the collapsed side column); the
    // graph's level range is -24 .. 28.8 dB while every level is within
    // +-21 dB.
    auto local = makeInProcess();
    auto* localEq = dynamic_cast<OrvaneEQAP*> (local.get());
    ASSERT_NE (localEq, nullptr);
    const auto& frequency = localParameter (*local, "Freq 2");
    const float hz = frequency.convertFrom0to1 (frequency.getValue());
    const float level = ParaFreqGraph::levelForProportion (localEq->getBandParameter (1, 1)->getValue());
    const juce::Rectangle<int> graph ((window.bounds.getWidth() - OrvaneEditor::defaultWidth) / 2,
                                      AP_Layout::headerHeight, OrvaneEditor::defaultWidth - 28,
                                      OrvaneEditor::defaultHeight);
    const auto handleInGraph = juce::Point<float> (ParaFreqGraph::frequencyToProportion (hz) * (float) graph.getWidth(),
                                                   (1.0f - (level + 24.0f) / 52.8f) * (float) graph.getHeight())
                                   .roundToInt();
    const auto handle = handleInGraph + graph.getPosition();
    const int lift = 60;

    const auto capture = [&] { return captureWindowArea (window.id, graph); };
    const auto handleShows = [] (const juce::Image& image, juce::Point<int> p) {
        return image.isValid()
               && colourDistance (image.getPixelAt (p.x, p.y), image.getPixelAt (p.x, p.y - 25)) > 0.15f;
    };

    // The graph shows the handle and has come to rest.
    juce::Image before = capture(), next;
    const bool resting = waitUntil (
        [&]
        {
            juce::Thread::sleep (250);
            next = capture();
            const bool still = handleShows (next, handleInGraph) && changedPixels (before, next) == 0;
            before = next;
            return still;
        },
        30000);
    writePng (before, juce::String ("jalv_graph_before_drag_") + GetParam().name);
    ASSERT_TRUE (resting) << "the graph did not come to rest with band 2's handle at " << handleInGraph.toString();

    // A drag upwards on the handle, as a mouse makes it.
    serverPointerMove (window.id, handle);
    serverLeftButton (true);
    for (int step = 1; step <= 6; ++step)
    {
        juce::Thread::sleep (20);
        serverPointerMove (window.id, handle.translated (0, -lift * step / 6));
    }
    serverLeftButton (false);

    // The handle leaves its place and shows where the drag let go of it,
    // within any wait for the host's next turns. (The band panel over the
    // graph's corner follows the press on its own: only the graph's own
    // drawing is looked at.)
    const auto lifted = handleInGraph.translated (0, -lift);
    const auto changedAt = [&] (const juce::Image& image, juce::Point<int> p)
    { return colourDistance (image.getPixelAt (p.x, p.y), before.getPixelAt (p.x, p.y)) > 0.15f; };
    juce::Image after;
    const bool moved = waitUntil (
        [&]
        {
            after = capture();
            return handleShows (after, lifted) && changedAt (after, lifted) && changedAt (after, handleInGraph);
        },
        20000);
    writePng (after, juce::String ("jalv_graph_after_drag_") + GetParam().name);
    EXPECT_TRUE (moved) << "band 2's handle did not move from " << handleInGraph.toString() << " to "
                        << lifted.toString() << " on screen; " << changedPixels (before, after)
                        << " pixels of the graph changed";

    host.stop();
}

INSTANTIATE_TEST_SUITE_P (HostRates, JalvEditor,
                          ::testing::Values (HostRate { "DefaultRate", nullptr }, HostRate { "TenPerSecond", "10" }),
                          [] (const ::testing::TestParamInfo<HostRate>& param)
                          { return std::string (param.param.name); });
