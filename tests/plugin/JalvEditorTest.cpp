// The built LV2 plug-in in jalv, a real LV2 host run as a user runs it: its
// editor turns JUCE's message loop only when the host calls the editor's idle
// callback, at the host's own rate, and still follows a drag on screen.

#include "eq/OrvaneEQAP.h"
#include "eq_editor/OrvaneEditor.h"
#include "eq_editor/ParaFreqGraph.h"
#include "shell/AP_Layout.h"
#include "support/TestDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "plugin/ExternalHost.h"
#include "plugin/HostedPlugins.h"
#include "plugin/JalvSession.h"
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

class JalvEditor : public InJalv<::testing::TestWithParam<HostRate>>
{
protected:
    /** Starts `jalv` at the case's rate and waits for the editor's window
        (id 0, the failure said, when none came). */
    ScreenWindow startAtRate (JalvSession& jalv)
    {
        juce::StringArray arguments;
        if (GetParam().rate != nullptr)
            arguments.addArray ({ "-r", GetParam().rate });
        if (! jalv.start (arguments))
        {
            ADD_FAILURE() << jalv.getProblem();
            return {};
        }
        const auto window = jalv.waitForEditorWindow (60000);
        if (window.id == 0)
            ADD_FAILURE() << jalv.getHost().getOutput();
        return window;
    }
};

/** The frequency graph in the editor's `window`: under the header, the
    content's width less the collapsed side column. */
juce::Rectangle<int> graphIn (const ScreenWindow& window)
{
    return { (window.bounds.getWidth() - OrvaneEditor::defaultWidth) / 2, AP_Layout::headerHeight,
             OrvaneEditor::defaultWidth - 28, OrvaneEditor::defaultHeight };
}

/** Band 2's handle on a graph of `size`, at the band's default frequency and
    level in `local` (an in-process twin); the graph's level range is
    -24 .. 28.8 dB while every level is within +-21 dB. */
juce::Point<int> bandTwoHandle (juce::AudioProcessor& local, juce::Point<int> size)
{
    auto& eq = dynamic_cast<OrvaneEQAP&> (local);
    const auto& frequency = localParameter (local, "Freq 2");
    const float hz = frequency.convertFrom0to1 (frequency.getValue());
    const float level = ParaFreqGraph::levelForProportion (eq.getBandParameter (1, 1)->getValue());
    return juce::Point<float> (ParaFreqGraph::frequencyToProportion (hz) * (float) size.x,
                               (1.0f - (level + 24.0f) / 52.8f) * (float) size.y)
        .roundToInt();
}
} // namespace

TEST_P (JalvEditor, ADraggedHandleMovesOnScreen)
{
    JalvSession jalv (GetParam().name);
    const auto window = startAtRate (jalv);
    ASSERT_NE (window.id, 0u);

    auto local = makeInProcess();
    ASSERT_NE (dynamic_cast<OrvaneEQAP*> (local.get()), nullptr);
    const auto graph = graphIn (window);
    const auto handleInGraph = bandTwoHandle (*local, { graph.getWidth(), graph.getHeight() });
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

    jalv.stop();
}

// jalv hands the editor the window system's input only from its idle time,
// so a drag's release may be handled once the user has already moved on.
// The pointer stays where the user took it, and the next press goes where
// they aimed it: not back onto the fader, which would jump back to where
// the drag began.
TEST_P (JalvEditor, AfterAFaderDragTheNextPressGoesWhereTheUserAimedIt)
{
    JalvSession jalv (juce::String ("fader-") + GetParam().name);
    const auto window = startAtRate (jalv);
    ASSERT_NE (window.id, 0u);

    auto local = makeInProcess();
    auto* localEq = dynamic_cast<OrvaneEQAP*> (local.get());
    ASSERT_NE (localEq, nullptr);
    const auto graph = graphIn (window);
    const auto content = graph.getPosition();
    // Band 2's handle, and the output fader in the middle of the column
    // right of the graph, its meter from a fifth of the graph's height down
    // to three fifths.
    const auto handle = bandTwoHandle (*local, { graph.getWidth(), graph.getHeight() }) + graph.getPosition();
    const juce::Point<int> fader (graph.getRight() + 14, graph.getY() + 2 * graph.getHeight() / 5 + 4);

    const auto showsPanelOf = [&] (int band)
    {
        return [&, band]
        {
            juce::Thread::sleep (100);
            const auto screen = captureWindowArea (window.id, window.bounds.withZeroOrigin());
            return screen.isValid() && bandPanelShows (screen, *localEq, content, band);
        };
    };
    if (! waitUntil (showsPanelOf (0), 30000))
    {
        writePng (captureWindowArea (window.id, window.bounds.withZeroOrigin()),
                  juce::String ("jalv_fader_start_") + GetParam().name);
        juce::String windows;
        for (const auto& w : findWindowsOfProcess (jalv.getHost().getPid()))
            windows << " [" << juce::String::toHexString ((juce::int64) w.id) << " " << w.bounds.toString() << " "
                    << (int) w.viewable << " '" << w.name << "']";
        FAIL() << "band 1's panel never showed in " << juce::String::toHexString ((juce::int64) window.id) << " "
               << window.bounds.toString() << "; the host's windows:" << windows;
    }

    // The fader dragged up; let go, the pointer leaves for band 2's handle
    // at once, and a moment later presses it.
    serverPointerMove (window.id, fader);
    serverLeftButton (true);
    for (int step = 1; step <= 4; ++step)
    {
        juce::Thread::sleep (20);
        serverPointerMove (window.id, fader.translated (0, -10 * step));
    }
    serverLeftButton (false);
    serverPointerMove (window.id, handle);
    juce::Thread::sleep (400);
    serverLeftButton (true);
    juce::Thread::sleep (100);
    serverLeftButton (false);

    EXPECT_TRUE (waitUntil (showsPanelOf (1), 20000)) << "the press aimed at band 2 did not select it";
    writePng (captureWindowArea (window.id, window.bounds.withZeroOrigin()),
              juce::String ("jalv_fader_then_band_") + GetParam().name);
    EXPECT_LE (serverPointerIn (window.id).getDistanceFrom (handle), 1) << "the pointer was taken away from band 2";

    jalv.stop();
}

INSTANTIATE_TEST_SUITE_P (HostRates, JalvEditor,
                          ::testing::Values (HostRate { "DefaultRate", nullptr }, HostRate { "TenPerSecond", "10" }),
                          [] (const ::testing::TestParamInfo<HostRate>& param)
                          { return std::string (param.param.name); });
